// Stardust: twelve small dust motes kept round the player's craft while the
// viewpoint's visuals ask for them, for a sense of motion in open space.
// A mote the craft leaves more than 256000 units behind on an axis is placed
// anew, ahead of the craft when it moves; with a positive speed factor the
// motes also stream towards the craft. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

struct sStardust_class : sK_mobile_class {
    std::int32_t dust_speed_factor;
    sList_node* dust_list;  // the live motes, none while there are none
};

constexpr int STARDUST_COUNT = 12;
constexpr std::int32_t STARDUST_REACH = 256000;

extern sClass* stardust_class;

sClass* define_stardust_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_stardust_links();

// Makes the twelve motes with the speed factor, unless motes exist already
// or the class is not registered.
void stardust_create_all(std::int32_t speed_factor);
void stardust_kill_all();
// Places a mote round the craft: anywhere in the cube of half size 256000
// while the craft is still, else ahead of it in a cone along its velocity.
void stardust_place(const GVector& velocity, const sMobile* player, sMobile* dust);
// The number of live motes.
std::int32_t stardust_count();
