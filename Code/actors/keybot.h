// Keybot: a small droid carrying something the player needs (a key,
// typically). It sits still until the player's craft comes near and in
// sight, watches it for a moment, then flees along directions it finds free
// by probing the level with rays; run into walls with no way out, it stops,
// cornered, facing the craft, and then starts over. The craft catches it by
// touching it like a pickup: the keybot sends its stored message with two
// values to the craft and disappears (its kill fires its destroy list).
// Shots only slow it down. Times are in hundredths of a second. Main thread
// only.
#pragma once

#include "Code/objects/reporter.h"

enum Keybot_mode : std::int32_t {
    KEYBOT_IDLE = 0,
    KEYBOT_ACQUIRING = 1,
    KEYBOT_CHOOSING = 2,
    KEYBOT_FLEEING = 3,
    KEYBOT_CORNERED = 4,
};

struct sKeybot : sReporter {
    std::int32_t activation_dist;  // position units
    GVector dir;                   // flee direction, 4096 = 1
    std::int32_t keybot_mode;
    sSymbol* action;  // sent to the craft that catches it; null none
    std::int32_t action_value1, action_value2;
    std::int32_t mode_timer;
    std::int32_t acquire_time;
    std::int32_t cornered_time;
    std::int32_t recheck_time;
    std::int32_t no_way_out;
    std::int32_t bumped;
    GVector reserved;
    std::int32_t z_accel;
    GAngles rot_speed;
    std::int32_t num_rand_dirs;  // 1..10
};

extern sClass* keybot_class;

sClass* define_keybot_class();
sKeybot* keybot_of(Object_id id);

// The probe range of the flee directions: z_accel x recheck_time squared,
// held to 32 bits.
std::int32_t keybot_probe_range(const sKeybot* k);
// One random offset in -2048..2048 of a flee direction.
std::int32_t keybot_random_offset();
