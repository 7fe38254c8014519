/*
 * Owns the shared gscreen state, starts and switches the display driver, and turns view-space
 * points into quarter-pixel screen positions. setup_graphics resets the state, lets the chosen
 * driver fill in its capabilities, then builds projection, matrices, view and lights. The window,
 * centre and zoom setters each recompute the side planes, so the last one called leaves a
 * consistent set. Render flags and filters set outside state 2 are only recorded; entering state 2
 * sends what differs from the values last sent. Presenting a frame advances frame_counter, which
 * makes points stamped earlier count as stale.
 */
#include "Graph/gscreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/stop.h"
#include "Graph/draw2d.h"
#include "Graph/gdriver.h"
#include "Graph/glight.h"
#include "Graph/gmath.h"
#include "Graph/gview.h"

GScreen_state gscreen = [] {
    GScreen_state s{};
    s.s3_allowed = 1;
    s.background = {0, 0, 0, 0xFF};
    s.render_state = 3;
    s.fill_mode = 3;
    s.allowed_mask = RF_ALLOWED_AT_SETUP;
    s.mag_filter = 1;
    s.min_filter = 1;
    s.near_distance = 500;
    s.depth_near = 500;
    s.far_distance = 1024000;
    s.zoom = 1.0;
    s.zoom_divisor = 1024;
    s.focal_length = 256;
    s.shifting = 1;
    s.project = project_gpoint_shift;
    return s;
}();

namespace {

// Until a driver binds type 5, the graphics system runs on the slot stubs.
std::int32_t headless_setup(GConfig&) { return 1; }
std::int32_t headless_config(GConfig&) { return 1; }

const GScreen_driver initial_drivers[2] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},                 // type 1
    {headless_setup, headless_config, nullptr, nullptr, nullptr},  // type 5
};
GScreen_driver screen_drivers[2] = {initial_drivers[0], initial_drivers[1]};

// Cleared only by tidyup_graphics, so a second setup_graphics without a tidy-up does not list the
// devices again.
bool devices_listed = false;

GScreen_driver* driver_for(std::int32_t type)
{
    if (type == SCREEN_S3)
        return &screen_drivers[0];
    if (type == SCREEN_DX)
        return &screen_drivers[1];
    return nullptr;
}

void take_config(const GConfig& c)
{
    gscreen.screen_type = c.screen_type;
    gscreen.width = c.width;
    gscreen.height = c.height;
    gscreen.depth = c.depth;
    gscreen.flags = c.flags;
    std::memcpy(gscreen.identity, c.identity, sizeof gscreen.identity);
}

// Set-up step 3 for the screen type now in force: 1 on success.
std::int32_t start_driver(GConfig& config)
{
    GScreen_driver* d = driver_for(gscreen.screen_type);
    if (!d)
        return 0;  // unknown screen types are refused before this point
    if (gscreen.screen_type == SCREEN_S3 && !gscreen.s3_allowed)
        return 0;
    if (!d->setup)
        return 0;
    if (!d->setup(config))
        return 0;
    // Taken after the driver's setup, which gets config by reference and may adjust it; on failure
    // gscreen keeps its former values.
    take_config(config);
    return 1;
}

void stop_driver()
{
    GScreen_driver* d = driver_for(gscreen.screen_type);
    if (!d || (gscreen.screen_type == SCREEN_S3 && !gscreen.s3_allowed))
        return;
    if (d->tidyup)
        d->tidyup();
}

// The clip window comes first because it clamps to the screen, and the view window is built from
// the clamped values. At 640 x 480 the centre becomes 320, 240 and the zoom 2.0.
void whole_screen_projection()
{
    set_clip_window(0, gscreen.width - 1, 0, gscreen.height - 1);
    set_view_window(gscreen.clip_left, gscreen.clip_right, gscreen.clip_top, gscreen.clip_bottom);
    set_screen_centre(gscreen.width / 2, gscreen.height / 2);
    set_zoom(gscreen.width >= 400 ? 2.0 : 1.0);
}

// Compares with the values last sent, so an unchanged setting costs no driver call. Zeroing the
// driver_ fields makes the filters go out again.
void send_render_features()
{
    // Effective flags 0x1810 under the set-up mask 0x13FF give 0x1010: the fog bit 0x800 is held
    // back.
    const std::uint32_t want = gscreen.allowed_mask & gscreen.effective_flags;
    if (want != gscreen.driver_flags) {
        gfx_driver_slots.drv_set_render_flags(want);
        gscreen.driver_flags = want;
    }
    if (gscreen.mag_filter != gscreen.driver_mag || gscreen.min_filter != gscreen.driver_min) {
        gfx_driver_slots.drv_set_texture_filters(gscreen.mag_filter, gscreen.min_filter);
        gscreen.driver_mag = gscreen.mag_filter;
        gscreen.driver_min = gscreen.min_filter;
    }
}

// Side-plane bisection. `project(f)` is the quarter-pixel position of slope f
// (24 fraction bits); `inside(p)` tells whether it lies on the kept side of
// the edge. The search range starts at +-0x2000000 and is widened only when a
// wide view window lies beyond it.
std::int64_t bisect_slope(std::int64_t sign, std::int64_t q, std::int32_t centre, std::int32_t edge, bool vertical)
{
    auto project = [&](std::int64_t f) -> std::int64_t { return vertical ? centre - f / q : centre + f / q; };
    // Inside = between the centre and the edge.
    auto inside = [&](std::int64_t p) { return edge >= centre ? p <= edge : p >= edge; };
    std::int64_t range = 0x2000000;
    while (range < (std::int64_t{1} << 50) && inside(project(sign * range)) && project(sign * range) != edge)
        range *= 2;
    std::int64_t keep = 0, away = sign * range;
    std::int64_t current = project(0);
    for (int i = 0; i < 32 && current != edge; ++i) {
        const std::int64_t sum = keep + away;
        // Halves the magnitude, so negative slopes round toward zero just as positive ones do.
        const std::int64_t f = sum < 0 ? -((-sum) >> 1) : sum >> 1;
        const std::int64_t p = project(f);
        if (inside(p)) {
            keep = f;
            current = p;
        } else {
            away = f;
        }
    }
    return keep >> 12;
}

// Scales the pair (s, 4096) to length 4096, so that a plane distance takes two products and a
// shift by 12. For s = 2554 the length is about 4827, giving 2167 and 3475.
void plane_from_slope(std::int64_t s, std::int32_t& slope_part, std::int32_t& z_part)
{
    const double l = std::sqrt(double(s) * double(s) + 4096.0 * 4096.0);
    slope_part = static_cast<std::int32_t>(double(s) * 4096.0 / l);
    z_part = static_cast<std::int32_t>(4096.0 * 4096.0 / l);
}

// Depends on view window, centre and zoom divisor together, hence the call from each of their
// setters. The lower bounds of 1 keep the divisions defined.
void compute_side_planes()
{
    const std::int64_t d = std::max(gscreen.zoom_divisor, 1);
    const std::int64_t q = std::max<std::int64_t>(0x1000000 / d, 1);
    // Each edge keeps the slopes between the centre and itself; a left edge
    // lies at negative slopes, a top edge at positive ones (y grows upward).
    const std::int64_t right = bisect_slope(1, q, gscreen.centre_qx, gscreen.view_right, false);
    const std::int64_t left = bisect_slope(-1, q, gscreen.centre_qx, gscreen.view_left, false);
    const std::int64_t top = bisect_slope(1, q, gscreen.centre_qy, gscreen.view_top, true);
    const std::int64_t bottom = bisect_slope(-1, q, gscreen.centre_qy, gscreen.view_bottom, true);
    plane_from_slope(right, gscreen.Rs, gscreen.Rz);
    plane_from_slope(left, gscreen.Ls, gscreen.Lz);
    plane_from_slope(top, gscreen.Ts, gscreen.Tz);
    plane_from_slope(bottom, gscreen.Bs, gscreen.Bz);
}

// Clip flags for the sides of a projected point.
std::int32_t side_flags(std::int64_t sx, std::int64_t sy)
{
    std::int32_t c = 0;
    if (sx < gscreen.view_left || sx > gscreen.view_right)
        c |= CLIP_X;
    if (sy < gscreen.view_top || sy > gscreen.view_bottom)
        c |= CLIP_Y;
    return c;
}

// Narrowing without the clamp would wrap a point far off screen round to the wrong side.
std::int32_t clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Common steps of the two point projections; d_of(z) gives the divisor.
template <typename Divisor>
void project_point(GPoint* p, Divisor d_of)
{
    // Stamped before the near test, so a point behind the near plane also counts as done for this
    // frame.
    p->stamp = gscreen.frame_counter;
    p->clip = 0;
    const std::int32_t k = gscreen.depth_shift;
    std::int64_t tx, ty, tz;
    current_translation64(tx, ty, tz);
    const GMatrix* m = current_matrix();
    const std::int64_t px = p->pos.x, py = p->pos.y, pz = p->pos.z;
    p->view.x = px * m->m[0] + py * m->m[3] + pz * m->m[6] + tx;
    p->view.y = px * m->m[1] + py * m->m[4] + pz * m->m[7] + ty;
    p->view.z = px * m->m[2] + py * m->m[5] + pz * m->m[8] + tz;
    const std::int64_t z = p->view.z;
    if (z < near_limit(k)) {
        // sx, sy and depth keep their old contents here; code that uses them has to check
        // CLIP_NEAR first.
        p->clip = CLIP_NEAR;
        return;
    }
    // far_limit has 8 bits fewer than z, hence the shift. A far point is still projected and
    // merely carries the flag.
    if (far_limit(k) < z >> 8)
        p->clip = CLIP_FAR;
    // Large scale shifts can make the divisor 0 just beyond the near limit.
    const std::int64_t d = std::max<std::int64_t>(d_of(z), 1);
    const std::int64_t sx = gscreen.centre_qx + p->view.x / d;
    const std::int64_t sy = gscreen.centre_qy - p->view.y / d;
    p->sx = clamp32(sx);
    p->sy = clamp32(sy);
    p->depth = clamp32(z >> 12);
    p->clip |= side_flags(sx, sy);
}

}  // namespace

// A craft's collision sphere (2048) keeps the eye that far from a wall it
// presses against, and a wall that far lies no nearer than 2048 / 1.27 at
// the picture's corners (whose directions are 0.625 and 0.47 of the depth
// aside at every screen size): a near plane beyond that, as 500 << 2 = 2000
// at zooms from 3 on (1024 wide and up) put it, cut the wall open and left the
// picture black there. So the zoom's scaling stops at 1280.
std::int64_t near_plane_distance()
{
    const std::int64_t scaled = std::int64_t{gscreen.near_distance} << gscreen.zoom_shift;
    // The outer maximum keeps the result from falling below near_distance. With 500, shift 1 gives
    // 1000 and shift 2 gives 1280.
    return std::max<std::int64_t>(gscreen.near_distance, std::min<std::int64_t>(scaled, NEAR_PLANE_CAP));
}

std::int64_t near_limit(std::int32_t k)
{
    return (near_plane_distance() << 12) >> k;
}

std::int64_t far_limit(std::int32_t k)
{
    // Not in the units of near_limit: the value is 256 times smaller, to be compared with z >> 8.
    // For 1024000 and k = 0 it is 4000 << 12 = 16384000.
    return (std::int64_t{gscreen.far_distance} >> (k + 8)) << 12;
}

std::int64_t left_plane_distance(std::int64_t x, std::int64_t z)
{
    return (x * gscreen.Lz - z * gscreen.Ls) >> 12;
}

std::int64_t right_plane_distance(std::int64_t x, std::int64_t z)
{
    // With Rs = 2167 and Rz = 3475, the point x = 500, z = 1000 gives 429500 >> 12 = 104, inside;
    // x = 1000 gives -320, outside.
    return (z * gscreen.Rs - x * gscreen.Rz) >> 12;
}

std::int64_t bottom_plane_distance(std::int64_t y, std::int64_t z)
{
    return (y * gscreen.Bz - z * gscreen.Bs) >> 12;
}

std::int64_t top_plane_distance(std::int64_t y, std::int64_t z)
{
    return (z * gscreen.Ts - y * gscreen.Tz) >> 12;
}

void set_screen_driver(std::int32_t screen_type, const GScreen_driver& driver)
{
    if (GScreen_driver* d = driver_for(screen_type))
        *d = driver;
}

void reset_screen_drivers()
{
    screen_drivers[0] = initial_drivers[0];
    screen_drivers[1] = initial_drivers[1];
}

void enumerate_display_devices()
{
    if (devices_listed)
        return;
    devices_listed = true;
    if (gscreen.s3_allowed && screen_drivers[0].enumerate)
        screen_drivers[0].enumerate();
    if (screen_drivers[1].enumerate)
        screen_drivers[1].enumerate();
}

void allow_s3_driver(std::int32_t allowed)
{
    gscreen.s3_allowed = allowed != 0;
}

// config is in and out: the driver may change it, and its render flags become the defaults when
// none were requested. If the driver fails, 0 is returned before projection, matrices, view and
// lights are built.
std::int32_t setup_graphics(GConfig& config)
{
    gscreen.requested_flags = config.render_flags;
    gscreen.effective_flags = gscreen.requested_flags;
    if (config.mag_filter > 0)
        gscreen.mag_filter = config.mag_filter;
    if (config.min_filter > 0)
        gscreen.min_filter = config.min_filter;
    gscreen.fill_mode = 3;
    gscreen.render_state = 3;
    gscreen.allowed_mask = RF_ALLOWED_AT_SETUP;
    gscreen.near_distance = gscreen.depth_near = 500;
    gscreen.far_distance = 1024000;
    gscreen.caps = 0;
    gscreen.supported_flags = 0;
    gscreen.driver_flags = 0;
    gscreen.driver_mag = gscreen.driver_min = 0;

    init_trig_tables();
    init_palettes();
    init_surface_list();
    // Comes before start_driver, since a reset after it would discard entries the driver had
    // bound.
    reset_driver_slots();
    gscreen.pixel_format_changed = 1;
    enumerate_display_devices();

    if (!driver_for(config.screen_type))
        stop("Unknown graphics screen type for setup");
    gscreen.screen_type = config.screen_type;
    take_config(config);
    if (!start_driver(config))
        return 0;

    // A request of no render flags asks for the device's defaults: the
    // driver's choice wrote them into the configuration.
    if (gscreen.requested_flags == 0)
        gscreen.requested_flags = config.render_flags;
    gscreen.effective_flags = gscreen.requested_flags & gscreen.supported_flags;
    // Uses the size taken over from the driver, which may differ from the one asked for.
    whole_screen_projection();
    init_matrix_stack();
    select_digit_strokes();
    init_view();
    init_lights();
    set_render_state(1);
    gscreen.ready = 1;
    return 1;
}

// Reports the requested render flags, not the reduced effective ones. config_graphics uses such a
// copy to restart the old driver.
void get_graphics_config(GConfig& out)
{
    out.screen_type = gscreen.screen_type;
    out.width = gscreen.width;
    out.height = gscreen.height;
    out.depth = gscreen.depth;
    out.flags = gscreen.flags | GCF_IDENTITY;
    out.render_flags = gscreen.requested_flags;
    out.mag_filter = gscreen.mag_filter;
    out.min_filter = gscreen.min_filter;
    std::memcpy(out.identity, gscreen.identity, sizeof out.identity);
}

// Within one screen type the running driver is asked to change; otherwise the old driver is
// stopped and the new one started. If that start fails, the old driver is restarted with the kept
// configuration, so a result of 1 can mean that the former configuration is back.
std::int32_t config_graphics(GConfig& config)
{
    gscreen.ready = 0;
    // Ends the scene before the driver is touched. The state is still 3 on return.
    if (gscreen.render_state != 3) {
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
        gscreen.render_state = 3;
    }
    gscreen.screen_changed = 0;
    std::int32_t result = 0;
    if (config.screen_type == gscreen.screen_type) {
        GScreen_driver* d = driver_for(config.screen_type);
        if (!d)
            stop("Unknown graphics screen type for config");
        if (d->config && !(config.screen_type == SCREEN_S3 && !gscreen.s3_allowed)) {
            result = d->config(config);
            if (result)
                take_config(config);
        }
    } else {
        GConfig kept;
        get_graphics_config(kept);
        if (!driver_for(gscreen.screen_type))
            stop("Unknown graphics screen type for tidyup");
        // Has to run while gscreen.screen_type still names the old driver, which is how
        // stop_driver finds it.
        stop_driver();
        gscreen.pixel_format_changed = 1;
        reset_driver_slots();
        if (!driver_for(config.screen_type))
            stop("Unknown graphics screen type for setup");
        gscreen.screen_type = config.screen_type;
        result = start_driver(config);
        if (!result) {
            gscreen.pixel_format_changed = 1;
            reset_driver_slots();
            gscreen.screen_type = kept.screen_type;
            result = start_driver(kept);
            // With the old driver back, the windows, centre and zoom from before the call are kept
            // instead of rebuilt.
            gscreen.screen_changed = 0;
        }
    }
    if (!result) {
        gscreen.ready = 0;
        return 0;
    }
    gscreen.effective_flags = gscreen.requested_flags & gscreen.supported_flags;
    // The driver may have made its 3D device again, which knows none of the
    // render features and filters sent before: the next frame sends them anew.
    gscreen.driver_flags = 0;
    gscreen.driver_mag = gscreen.driver_min = 0;
    // A changed mode resets window, centre and zoom to the full screen, replacing any the caller
    // had set.
    if (gscreen.screen_changed) {
        whole_screen_projection();
        select_digit_strokes();
    }
    gscreen.ready = result;
    return result;
}

// Surfaces go first, while the driver still runs and its slots are bound. Devices are released for
// both drivers, because both may have listed some.
void tidyup_graphics()
{
    gscreen.ready = 0;
    free_all_surfaces();
    stop_driver();
    for (GScreen_driver& d : screen_drivers)
        if (d.free_devices)
            d.free_devices();
    devices_listed = false;
    reset_driver_slots();
    free_palette_table(&system_palette);
}

std::int32_t get_free_texture_memory()
{
    if (gscreen.caps & SCAP_TEXTURE_MEMORY)
        return gfx_driver_slots.drv_free_texture_memory();
    return -1;
}

// The order of the tests decides: caps with both 0x8000 and 0x4000 give 1, and 2 is left for
// neither.
std::int32_t texture_format_class()
{
    if (gscreen.caps & SCAP_PALETTE_TEXTURES)
        return 0;
    if (gscreen.caps & SCAP_TEXFMT_8000)
        return 1;
    return (gscreen.caps & SCAP_TEXFMT_4000) ? 3 : 2;
}

std::int32_t picture_format_class()
{
    return (gscreen.flags & GCF_PICTURE_CLASS0) ? 0 : 1;
}

// Returns the state before the call, so a caller can put it back. Going from 1 to 2 sends 3, then
// 2, then the pending render features; asking for the current state sends nothing.
std::int32_t set_render_state(std::int32_t state)
{
    const std::int32_t previous = gscreen.render_state;
    if (state == previous)
        return state;
    if (previous != 3)
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    if (state != 3) {
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, state);
        if (state == 2)
            send_render_features();
    }
    gscreen.render_state = state;
    return previous;
}

// The scene is ended before the present. The new frame_counter outdates the stamps of points
// projected so far, so they are projected again when next drawn.
void show_frame()
{
    set_render_state(3);
    gscreen.last_present = gfx_driver_slots.drv_present();
    ++gscreen.frame_counter;
    set_render_state(1);
}

// Enters state 2 to send the mode, then restores the caller's state. Called in state 1, the driver
// sees 3, 2, any pending features, the fill mode, 3 and 1.
std::int32_t set_fill_mode(std::int32_t mode)
{
    const std::int32_t previous_state = set_render_state(2);
    const std::int32_t previous = gscreen.fill_mode;
    gscreen.fill_mode = mode;
    gfx_driver_slots.drv_set_render_param(RPARAM_FILL_MODE, mode);
    set_render_state(previous_state);
    return previous;
}

// Unsupported bits stay in requested_flags, so a later reconfiguration that supports them brings
// them into effect.
std::uint32_t set_render_flags(std::uint32_t flags)
{
    const std::uint32_t previous = gscreen.requested_flags;
    gscreen.requested_flags = flags;
    gscreen.effective_flags = flags & gscreen.supported_flags;
    if (gscreen.render_state == 2) {
        const std::uint32_t want = gscreen.allowed_mask & gscreen.effective_flags;
        if (want != gscreen.driver_flags) {
            gfx_driver_slots.drv_set_render_flags(want);
            gscreen.driver_flags = want;
        }
    }
    return previous;
}

// Folds mag 8 and 32 to 2, and 4 and 16 to 1, then falls back on filter_caps. Mag 16 with
// filter_caps = 2 becomes 1, which is not offered, and ends as 2. An unsupported min takes the
// value the driver last received.
std::int32_t set_texture_filters(std::int32_t mag, std::int32_t min)
{
    if (mag == 8 || mag == 32)
        mag = 2;
    else if (mag == 4 || mag == 16)
        mag = 1;
    if (!(gscreen.filter_caps & static_cast<std::uint32_t>(mag)))
        mag = mag == 2 ? 1 : 2;
    if (!(gscreen.filter_caps & static_cast<std::uint32_t>(min)))
        min = gscreen.driver_min;
    gscreen.mag_filter = mag;
    gscreen.min_filter = min;
    if (gscreen.render_state == 2 && (mag != gscreen.driver_mag || min != gscreen.driver_min)) {
        gfx_driver_slots.drv_set_texture_filters(mag, min);
        gscreen.driver_mag = mag;
        gscreen.driver_min = min;
    }
    return 1;
}

void set_background_colour(std::int32_t on, const sColour* colour)
{
    gscreen.background_clear = on != 0;
    if (colour)
        gscreen.background = *colour;
}

// Coordinates are clamped, not refused: at width 640 a right edge of 700 becomes 639.
void set_clip_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom)
{
    auto fit = [](std::int32_t v, std::int32_t size) { return v < 0 ? 0 : v >= size ? size - 1 : v; };
    gscreen.clip_left = fit(left, gscreen.width);
    gscreen.clip_right = fit(right, gscreen.width);
    gscreen.clip_top = fit(top, gscreen.height);
    gscreen.clip_bottom = fit(bottom, gscreen.height);
    gfx_driver_slots.drv_set_clip_rect(gscreen.clip_left, gscreen.clip_right, gscreen.clip_top, gscreen.clip_bottom);
}

void set_clip_and_view_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom)
{
    set_clip_window(left, right, top, bottom);
    set_view_window(gscreen.clip_left, gscreen.clip_right, gscreen.clip_top, gscreen.clip_bottom);
}

// A pixel spans four quarter-pixel positions and both ends are inclusive, so a right edge of 639
// becomes 639 * 4 + 3 = 2559. No clamping is done here.
void set_view_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom)
{
    gscreen.view_left = left * 4;
    gscreen.view_right = right * 4 + 3;
    gscreen.view_top = top * 4;
    gscreen.view_bottom = bottom * 4 + 3;
    compute_side_planes();
    gfx_driver_slots.drv_set_depth_range(gscreen.view_left, gscreen.view_right, gscreen.view_top, gscreen.view_bottom,
                                         gscreen.depth_near, gscreen.far_distance);
}

void set_screen_centre(std::int32_t x, std::int32_t y)
{
    gscreen.centre_x = x;
    gscreen.centre_y = y;
    // The added 2 aims at the middle of the pixel: 320 gives 1282, within 1280 to 1283.
    gscreen.centre_qx = x * 4 + 2;
    gscreen.centre_qy = y * 4 + 2;
    compute_side_planes();
}

// A power of two, or a zoom less than 0.01 above one, gets the shifting projection, others the
// dividing one. 2.0 gives shift 1; 1.5 is 0.5 away from 1 and divides by 1537.
void set_zoom(double zoom)
{
    const std::int32_t n = static_cast<std::int32_t>(zoom);
    const std::int32_t p = int_log2(n);
    gscreen.zoom = zoom;
    if (std::fabs(zoom - double(1 << p)) < 0.01) {
        gscreen.shifting = 1;
        gscreen.zoom_shift = p;
        gscreen.project = project_gpoint_shift;
    } else {
        gscreen.shifting = 0;
        const std::int32_t m = static_cast<std::int32_t>(zoom + 0.5);
        // The dividing projection does not use this shift, but near_plane_distance does: zoom 3.0
        // gives m = 3 and shift 2.
        gscreen.zoom_shift = m < 2 ? 0 : m < 3 ? 1 : m < 6 ? 2 : m < 12 ? 3 : m < 24 ? 4 : 5;
        gscreen.project = project_gpoint_divide;
    }
    gscreen.focal_length = static_cast<std::int32_t>(zoom * 256.2);
    gscreen.zoom_divisor = static_cast<std::int32_t>(zoom * 1024.8);
    compute_side_planes();
}

void set_far_distance(std::int32_t distance)
{
    // A far distance at or inside the near distance is refused: it would
    // freeze the far distance for good and invert the driver's depth range.
    if (distance == gscreen.far_distance || distance <= gscreen.near_distance)
        return;
    gscreen.far_distance = distance;
    // The side planes do not depend on the far distance, so they need no update; far_limit reads
    // the new value directly.
    gfx_driver_slots.drv_set_depth_range(gscreen.view_left, gscreen.view_right, gscreen.view_top, gscreen.view_bottom,
                                         gscreen.depth_near, distance);
}

void clear_screen(const sColour* colour)
{
    static const sColour black{0, 0, 0, 0xFF};
    gfx_driver_slots.drv_clear(0, gscreen.height - 1, colour ? colour : &black);
}

void project_gpoint_divide(GPoint* p)
{
    project_point(p, [](std::int64_t z) { return z / gscreen.zoom_divisor; });
}

// The 10 stands for the 1024 of zoom 1.0, so zoom 2.0 shifts by 11. Correct only with a zoom_shift
// from the shifting branch of set_zoom.
void project_gpoint_shift(GPoint* p)
{
    project_point(p, [](std::int64_t z) { return z >> (gscreen.zoom_shift + 10); });
}
