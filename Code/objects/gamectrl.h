// The per-world game controller Gamectrl. The game keeps two worlds alive (the
// front end and the level); much of their state lives in globals the whole
// program reads (the player's craft, the look-around angles, the thirteen
// object lists, the render hook, the clocks, the cockpit spring). Each world
// has a controller that holds its copy: `get_vars` copies the globals into the
// controller of the world being left, `set_vars` copies them back from the
// controller of the world being entered. The controller also keeps its
// world's lists in state files and where the dynamic ids begin. Main thread
// only.
#pragma once

#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"

constexpr int GAMECTRL_LISTS = 13;  // bodies .. transits, then the active world list

struct sGamectrl_class : sClass {
    Object_id current_controller;
    sList_node* controllers;
};

struct sGamectrl : sK_base {
    Object_id player;
    std::int32_t spare[3];
    std::int32_t view_angles[3];
    sList_node* lists[GAMECTRL_LISTS];  // in the order of gamectrl_list_heads, active last
    Render_hook render_hook;
    float cockpit_state[6];
    Object_id dynamic_base;
    std::int32_t clock;
    std::int32_t steps;
};

extern sClass* gamectrl_class;
sClass* define_gamectrl_class();

sGamectrl* gamectrl_of(Object_id id);
Object_id current_controller();
// Forgets (without freeing) the twelve global list heads other than the
// active world list, before a state file is loaded.
void clear_world_lists();
