// The graphics options: a property sheet of four pages (display, render,
// filters, detail) that records the player's choices, applied by
// apply_graphics_config on the next frame outside the sheet; the fall-back
// through safer display modes when a mode cannot be set up at start; the
// start-up question that offers the sheet; and the centring of dialogs.
// Main thread only.
#pragma once

#include <cstdint>

struct GConfig;
struct GDevice;
struct Plat_dialog;

extern std::int32_t options_apply_pending;   // a graphics change waits for apply_graphics_config
extern std::int32_t texture_reload_pending;  // the texture detail changed
extern std::int32_t particles_changed;
extern std::int32_t display_change_timer;    // the HUD's display-change notice, 1600 after a change
extern std::int32_t renderer_notice;         // 1 or 2 with the timer: the kind of renderer now in use
extern std::int32_t cockpit_shading;         // 1 without the mono flag

// Runs the sheet from a page (0..3); answers its result (1 OK, 0 Cancel, -1
// when it could not be shown).
std::intptr_t open_options_sheet(std::int32_t start_page);
// The start of every front-end and level frame: the pending change, if any.
// Answers 1 when the new screen type is the native S3 driver.
std::int32_t apply_graphics_config();
// The frames' texture step: the texture detail when it changed, then the above.
void options_frame_step();
// The graphics fall-back at start-up: nonzero when the configuration was
// changed for another try.
std::int32_t next_fallback_mode(GConfig* config);
// The start-up question (template 116): 1 OK (also when it cannot be shown),
// 0 Cancel.
std::int32_t confirm_options_dialog_run();
// The warning about little texture memory (template 115); its box stops it
// coming again ("Mip_warning" 0).
void texture_warning();
// Centres a dialog on its owner, else on the screen.
// The screen type's name: string 94 (S3), 99 (type 4) or 100.
void screen_type_name(std::int32_t type, char out[32]);

// The windowed mode list for a desktop width (the newest entry first).
struct Options_mode {
    std::int32_t width, height, depth;
};
std::int32_t windowed_modes(std::int32_t desktop_width, Options_mode* out, std::int32_t max);

// The filter pair for the render page's two boxes.
void filters_from_boxes(bool mip, bool bilinear, std::uint32_t caps, bool clicked_mip, std::int32_t* mag,
                        std::int32_t* min);

void options_reset_state();
