// The network frame: one pass of a network game per pass of the main loop,
// the dispatcher's ENTER_NETWORK selection. It runs the passes of the level
// frame with its own clamps (frame time 3..18 hundredths) and, between the
// simulation and the HUD, sends this machine's share of the world: every
// netmaster object's state, the sound keep-alives, the game state, pending
// chat and lock-on lines, to a budget of recipients per frame (about
// `saturation` players every `update_time` frame-step units). Main thread only.
#pragma once

#include <cstdint>

#include "World/object.h"

// What the frame calls of the network game's other parts (an empty slot does nothing).
struct Net_frame_links {
    void (*update_ctf_flags)();
    void (*fire_holdoff)(std::int32_t frame_time);
    void (*draw_net_hud)();
    std::int32_t (*visuals_mode)();  // the viewpoint's visuals mode (2: long-range markers)
};
extern Net_frame_links net_frame_links;

extern std::int32_t net_first_frame;  // set by the network level's load

// The next selection: ENTER_NETWORK, or SWITCH_SIM after the game ended.
std::int32_t net_sim_frame();
void send_netmaster_updates();
// This frame's recipients from the budget (the accumulator keeps its fraction).
std::uint32_t net_frame_recipients(std::int32_t step, std::int32_t others);

void netframe_reset_state();
