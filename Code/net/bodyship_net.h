// The player's craft in a network game: its start position, its reset and
// departure, its death out of the world, the host's team for it. The network
// game's binding step gives the craft these through craft_net_links.
#pragma once

#include "World/class.h"
#include "World/object.h"

// Adds net_reset, init_netpos and leave_net_game to the craft class.
void define_bodyship_net_methods(sClass* c);
// The craft's death in a network game: it waits out of the world, its guns
// shed, until it is revived; answers strength less damage.
Msg bodyship_net_death(Object_id id);
// On the machine that hosts a team game, a craft still of no team joins the
// first, and the message lines tell of team play and of its team. While the
// first team's craft cannot be loaded the craft stays as it is, untold.
void bodyship_host_team(Object_id id);
