// The network game's link tables bound for as long as the holder lives: a
// fixture that holds one as a member has them bound before its set-up
// defines the craft class (which takes the network methods only then), and
// empty again after its tear-down, so that no later case finds them bound.
#pragma once

#include "Code/actors/bodyship.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"

struct Net_links_bound {
    Net_links_bound() { bind_net_links(); }
    ~Net_links_bound()
    {
        net_player_links = {};
        craft_net_links = {};
        net_game_links = {};
        net_frame_links = {};
    }
    Net_links_bound(const Net_links_bound&) = delete;
    Net_links_bound& operator=(const Net_links_bound&) = delete;
};
