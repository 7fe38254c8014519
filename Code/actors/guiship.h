// The front-end craft: Guiship, a light craft that hovers over the floor of
// the front-end world, turns and moves with the flight controls, stays inside
// the rooms and cannot be hurt. Each frame it selects the GuiMenu item it
// points at; `guiaction` records the choice that the front-end frame hands
// to the dispatcher (frontend_result) with the new-game or save-slot numbers.
// Main thread only.
#pragma once

#include "Code/actors/ship.h"

#include <cstdint>

struct sGuiship : sShip {
    Object_id current_menu;   // where the menu navigation messages go; 0 none
    Object_id selected_item;  // the GuiMenu item selected by the latest update
    GVector room_position;    // the position at the latest update inside a room
};

extern sClass* guiship_class;
// The front end's version line is shown ("display_version" flips it).
extern std::int32_t version_display;

sClass* define_guiship_class();
sGuiship* guiship_of(Object_id id);  // null unless the object is a Guiship

// A new front-end craft at the position, attached to the world; 0 when none
// could be made.
Object_id new_guiship(const GVector& position);
// The item the player's front-end craft selects; 0 when none.
Object_id selected_menu_item();

// The item list is made again at the next update (a new front-end world).
void forget_gui_menus();

void guiship_reset_state();  // module state as at start (the tests use it)
