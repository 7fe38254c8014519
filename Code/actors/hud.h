// The player craft's cockpit and 2D head-up display: the crosshair with its
// drift colour and homing lock ring, the level title panel with the level's
// statistics, centred rules-file messages, the debug read-outs, the overlays
// of targets and beacons and the display-mode notice; the cockpit set-up of a
// level start and its break-up at the player's death; the HUD mode requests
// of the front end and of replays.
//
// The HUD texts are fetched once at class registration; the fonts "srf30" and
// "8x8" are loaded on the first draw. Main thread only.
#pragma once

#include <cstdint>

#include "World/object.h"

struct sBodyship;
struct GElement;

// Front-end and replay requests for the craft's HUD mode (1 shown, 2 hidden).
extern std::int32_t hud_request_pending, pending_hud_mode, pending_gravity;
extern std::int32_t replay_hud_request;
// 1 while a message shows, cleared on the third frame after it ends.
extern std::int32_t hud_message_showing;
// Debug read-outs and the display-mode notice (step units; kind 1 or 2 adds
// a line of string-library text 136 or 137).
extern std::int32_t craft_debug_display, sound_debug_display;
extern std::int32_t mode_notice_timer, mode_notice_kind;

// The crosshair's colour for a craft drifting by (sideways, vertical) in its
// own axes, and whether it has end bars.
struct Crosshair_look {
    std::uint8_t red, green, blue;
    bool end_bars;
};
Crosshair_look crosshair_look(std::int32_t sideways, std::int32_t vertical);
// The homing lock ring's radius, 0 when not drawn.
std::int32_t homing_ring_radius(std::int32_t lock_time, std::int32_t view_width);

// The debris maker of the effects module: breaks the craft's render node into
// pieces at the player's death. None: the body just goes.
using Shatter_hook = void (*)(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                              Object_id owner);
extern Shatter_hook shatter_shape_nodes_hook;

// The guns and the cockpit parts of a level start.
void setup_cockpit(Object_id craft);
// At the player's death: the craft's body breaks up and its guns go.
void free_cockpit(sBodyship* craft);
void player_hud_on();
void player_hud_off();

// The HUD fonts "srf30" and "8x8", loaded from the font folder the first time.
void load_hud_fonts();
// The text in the HUD colour, centred across the screen at y; answers its height.
std::int32_t draw_hud_text_centred(const char* text, std::int32_t y, std::int32_t screen_w);
// The display-mode notice while its timer runs (counted down here): the
// screen size, and the string-library line of the notice's kind one line
// lower; centred on the screen, or low on it (the craft's HUD).
void draw_mode_notice(std::int32_t screen_w, std::int32_t screen_h, bool centred);

void hud_reset_state();
