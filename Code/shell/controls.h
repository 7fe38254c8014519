// The game's command bindings. The game never reads buttons itself: three map
// files name the physical buttons of each command ("base.iom" during play,
// "sim.iom" in a level or network game, "gui.iom" in the front end) and this
// module binds the command names to handlers. A handler sends a message to
// the player's craft, changes a flag here or in another module, or asks the
// dispatcher for another selection through request_state_change. The axes
// and the hat are bound here; the level frame turns them into motion.
//
// What the handlers reach in modules built elsewhere (the network game, the
// craft's insides, the dialogs, the robnav graph) goes through control_links:
// an empty slot does nothing and answers 0. Main thread only.
#pragma once

#include <cstdint>

#include "Code/objects/controllinks.h"
#include "Code/objects/playstate.h"
#include "World/class.h"
#include "World/object.h"

// The inputs the handlers set and the craft constants are in Code/objects/playstate.h.


void setup_base_controls();
void setup_sim_controls();
void setup_gui_controls();
void tidyup_base_controls();
bool sim_controls_loaded();  // the level commands are bound
void tidyup_sim_controls();
void tidyup_gui_controls();

// The handler of the state-request commands (flags: request bits 0xFF00, slot
// in the rest).
void request_state_change(std::int32_t flags, std::int32_t state = 1);
void reset_overlay_state();
void read_various_params(std::int32_t user = 0, std::int32_t state = 1);

// The instructions text of the `instructions` command.
const char* instructions_text();

void controls_reset_state();  // as at program start, links emptied
