// Cockpit parts: HudObj, a shape that rides with its owner (the player's
// craft) at a fixed offset in the owner's frame. The body (kind 0) keeps the
// world's orientation, so it shows the craft's heading and attitude; the four
// panels swing into view when they have something to show and out again.
// Their instruments move the texture coordinates of chosen polygons over the
// cockpit's texture sheet: weapon-slot lights, a pickup radar blip and bar
// gauges for shield, strength, munitions and the pickup's timers. Polygons
// are found by the stored mesh coordinates of their first points.
//
// A part whose owner is gone does nothing. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

#include <cstdint>

enum Hud_part_kind : std::int32_t {
    HUD_BODY = 0,
    HUD_ALERT_PANEL,
    HUD_WEAPON_PANEL,
    HUD_GAUGE_PANEL,
    HUD_PICKUP_PANEL,
};

enum Hud_swing_state : std::int32_t {
    SWING_OUT = 0,
    SWING_IN,
    SWING_OUTWARD,
    SWING_SHOWN,
};

constexpr std::int32_t HUD_SWING_FULL = 0x4000;  // a quarter turn: in view
constexpr std::int32_t HUD_ALERT_TIME = 640;      // frame_step units an alert shows

struct sHudObj : sK_mobile {
    Object_id owner;
    GVector offset;  // in the owner's frame
    sShape* part_shape;
    std::int32_t unused;
    std::int32_t part_kind;
    std::int32_t swing;  // 0 out of view .. HUD_SWING_FULL in view
    std::int32_t swing_state;
    std::int32_t alert_timer;  // frame_step units to the next alert
    std::int32_t alert_index;  // 0 none, 1 or 2
};

extern sClass* hudobj_class;

sClass* define_hudobj_class();
sHudObj* hudobj_of(Object_id id);  // null unless the object is a HudObj

// A new part of the owner at the offset with the shape (from the main shape
// folder) and kind, attached to the world; 0 when none could be made. Stops
// as shape_find does when the shape is missing.
Object_id hudobj_attach(Object_id owner, const GVector* offset, const char* shape_name, std::int32_t kind);

// The texture rectangle (x0, y0, x1, y1 in texels of the cockpit sheet) of a
// bar gauge showing n of 23 with the capacity `top`.
struct Hud_rect {
    std::int32_t x0, y0, x1, y1;
};
Hud_rect hud_bar_gauge(std::int32_t n, std::int32_t top);

// Bits 0 to 2: which of the cockpit parts 1 to 3 show, swung in (what the
// craft carries into its next level).
std::int32_t shown_hud_parts(const Object_id* parts, int count);

void hudobj_reset_state();  // the class forgotten (a new object table; the tests use it)
