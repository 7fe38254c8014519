// Set-up, configuration changes and tidy-up of the DirectX driver, and its
// dealings with the main window: placement, presentation, the hand-over to
// the window system and the small object-creation helpers.
#include "Graph/Drivers/dxdriver.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxerror.h"
#include "Graph/Drivers/dxpalette.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "core/stop.h"
#include "platform/menu.h"
#include "platform/window.h"

using namespace plat;

// Live objects of the driver. Releasing one also nulls its pointer here, so the release paths can
// run on a half-built set or run twice.
Dx_state dx{};
// window_* keeps the start-up placement for restore_window, while client_x and client_y move on
// with each windowed placement.
Dx_desktop_state dx_desktop{};

namespace {

std::int32_t last_result = 0;
char message[256];
std::int32_t ramp_size = 8;
GConfig in_force{};  // the configuration the layers were built for
// Driver part of dx.screen. level[0] only borrows dx.render, so whatever replaces, swaps or
// releases that surface must update it too.
Dx_surface_part screen_part{};

void format_message(std::int32_t append_result, const char* format, va_list args)
{
    // vsnprintf cuts long text and still terminates it, so used is at most 255 and the append
    // below has at least one byte for its terminator.
    std::vsnprintf(message, sizeof message, format, args);
    if (append_result) {
        const std::size_t used = std::strlen(message);
        std::snprintf(message + used, sizeof message - used, ": %s", dx_error_text(last_result));
    }
}

Plat_window* main_window() { return plat_main_window(); }

// These two follow dx_applied, not in_force, so during a change they describe the configuration
// being built.
bool full_screen() { return dx_applied.flags & DXF_FULL_SCREEN; }
bool palettised() { return dx_applied.flags & DXF_PALETTISED; }

// ---- layers

void init_screen_record()
{
    // Starts from an empty record at each surface build. The surface pointer and pixel format stay
    // unset until create_display_surfaces has a render surface to take them from.
    sSurface& s = dx.screen;
    s = sSurface{};
    s.width = std::uint16_t(dx_applied.width);
    s.height = std::uint16_t(dx_applied.height);
    s.pixel_flags = palettised() ? (8u | PIXF_PALETTISED) : 16u;
    s.palette = &system_palette;
    screen_part = Dx_surface_part{};
    screen_part.levels = 1;
    s.driver = &screen_part;
    gscreen.screen = &s;
}

std::int32_t create_render_surface(std::uint32_t memory)
{
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT;
    d.caps = DISP_SCAPS_OFFSCREENPLAIN | DISP_SCAPS_3DDEVICE | memory;
    d.width = dx_applied.width;
    d.height = dx_applied.height;
    return dx_keep(disp_create_surface(dx.dd, d, &dx.render)) == DISP_OK;
}

std::int32_t create_primary_alone()
{
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS;
    d.caps = DISP_SCAPS_PRIMARYSURFACE;
    return dx_keep(disp_create_surface(dx.dd, d, &dx.primary)) == DISP_OK;
}

void release_surface(Disp_surface*& s)
{
    // The reference lets the pointer be cleared for the caller, which makes a second release
    // harmless.
    if (s)
        disp_surface_release(s);
    s = nullptr;
}

std::int32_t dx_build_direct3d();
void teardown(int depth, std::uint32_t bits);

// Builds layer 2 and goes on to layer 3. The cooperative level comes before the mode, since
// DirectDraw changes modes only for an exclusive owner, and the palette comes before the surfaces
// because they get it attached when made. A failure at any step undoes the surfaces, the palette
// and the level, but leaves the driver object to the caller.
std::int32_t dx_build_surfaces()
{
    auto fail = [] {
        release_display_surfaces();
        release_display_palette();
        dx_keep(disp_set_cooperative_level(dx.dd, main_window(), DISP_COOP_NORMAL));
        dx.coop = DISP_COOP_NORMAL;
        return 0;
    };
    if (!set_cooperative_level())
        return fail();
    if (!create_display_palette())
        return fail();
    if (!set_display_mode_and_window())
        return fail();
    if (!create_display_surfaces())
        return fail();
    // Only a window needs the clipper: it keeps blits to the shared primary within the visible
    // part of the client area.
    if (!full_screen() && dx.clipper)
        dx_keep(disp_surface_set_clipper(dx.primary, dx.clipper));
    if (!dx_build_direct3d())
        return fail();
    return 1;
}

std::int32_t dx_build_directdraw()
{
    const Disp_guid* driver = dx_applied.secondary ? &dx_applied.driver : nullptr;
    if (!create_directdraw2(driver, &dx.dd))
        return 0;
    // The chain stops at the first failure. dx_build_surfaces has then already released its own
    // surfaces, so only this layer's objects remain to be freed.
    if (dx_keep(disp_create_clipper(dx.dd, &dx.clipper)) != DISP_OK ||
        dx_keep(disp_clipper_set_window(dx.clipper, main_window())) != DISP_OK || !get_direct3d(dx.dd, &dx.d3) ||
        !dx_build_surfaces()) {
        release_directdraw_objects();
        return 0;
    }
    return 1;
}

std::int32_t bind_all_slots()
{
    // Also the whole rebuild for a depth 0 change. If the texture slots fail, what the earlier
    // steps may have loaded is undone in the same order as in teardown.
    if (!bind_palette_slots())
        return 0;
    bind_surface_slots();
    if (!bind_texture_slots()) {
        unload_all_textures();
        free_driver_surfaces(0xF);
        release_shared_palette();
        return 0;
    }
    select_blits();
    bind_sw_2d();
    bind_3d_primitives();
    bind_device_slots();
    gfx_driver_slots.drv_switch_gdi = dx_switch_gdi;
    return 1;
}

// Needs dx.render, since the device is opened on it, so the surfaces must exist first. Reached
// from dx_build_surfaces, from a depth 1 change and from rebuild_direct3d.
std::int32_t dx_build_direct3d()
{
    GDevice* dev = dx_applied.current;
    if (!dev)
        return 0;
    // The device of the identifier, obtained from the render surface; its
    // descriptions and the driver's capabilities go through the check.
    if (!dx_open_device(&dx_applied.device, dx.render))
        return 0;
    Disp_caps hw{}, hel{};
    D3_device_desc device_hw, device_hel;
    // The check may alter the flags even when it fails, so it works on a copy that is stored only
    // once the device is accepted.
    std::uint32_t cfg = dx_applied.flags;
    Dx_caps_result caps;
    const Disp_guid* driver = dx_applied.secondary ? &dx_applied.driver : nullptr;
    if (!get_dd_caps(dx.dd, &hw, &hel) || !get_device_caps(dx3d.device, &device_hw, &device_hel) ||
        !check_d3d_caps(&cfg, driver, device_hw, device_hel, hw, hel, &caps)) {
        dx_release_3d();
        return 0;
    }
    dx_applied.flags = cfg;
    dev->caps = caps;
    gscreen.caps = caps.device_flags;
    gscreen.supported_flags = caps.render_flags;
    gscreen.filter_caps = caps.filters;
    screen_part.level[0] = dx.render;
    if (dx.render)
        dx_keep(disp_surface_pixel_format(dx.render, &screen_part.format));
    // The texture formats come from the device, and every surface made again
    // by the slot binding takes its format from them.
    if (!dx_finish_3d(caps))
        return 0;
    if (!choose_texture_formats()) {
        dx_release_3d();
        return 0;
    }
    set_surface_format(&dx.screen);
    // Copied back so that the device record agrees with gscreen.caps as it stands after the
    // formats were chosen.
    dev->caps.device_flags = gscreen.caps;
    if (!bind_all_slots()) {
        dx_release_3d();
        return 0;
    }
    d3_set_inverse_table(dx3d.device, system_palette.inverse_table);
    // Set last, so the flag is never raised for a device whose formats or slots failed.
    dx.d3d_ready = 1;
    return 1;
}

// Tear-down by depth: 0 textures only, 1 the 3D layer, 2 layers 2 and 3, 3 all layers.
void teardown(int depth, std::uint32_t bits)
{
    // The steps add up: each greater depth does all the work of the smaller ones first. Textures
    // go before the device and surfaces before the driver object, because each depends on what is
    // freed after it.
    release_2d_lock();
    // Selecting a target swaps dx.primary and dx.render; going back to null undoes the swap before
    // anything is freed. The slot is tested because a tear-down can come before the first binding.
    if (dx.alt_target && gfx_driver_slots.drv_select_target)
        gfx_driver_slots.drv_select_target(nullptr);
    if (dx_applied.current)
        dx_applied.current->device_flags &= ~DEVF_CHOSEN;
    unload_all_textures();
    free_driver_surfaces(bits);
    release_shared_palette();
    if (depth >= 1) {
        dx_release_3d();
        dx.d3d_ready = 0;
    }
    if (depth >= 2) {
        release_display_surfaces();
        release_display_palette();
        if (dx.dd && dx.coop != DISP_COOP_NORMAL)
            dx_keep(disp_set_cooperative_level(dx.dd, main_window(), DISP_COOP_NORMAL));
        dx.coop = DISP_COOP_NORMAL;
    }
    if (depth >= 3)
        release_directdraw_objects();
}

void config_from(const GConfig& c) { apply_device_config(c); }

}  // namespace

// ---- messages and results

std::int32_t dx_last_result() { return last_result; }

// Hands the result straight back, so a call can be wrapped inside a condition. Only the latest
// result is held, so dx_warn(1, ...) must come before another wrapped call.
std::int32_t dx_keep(std::int32_t result)
{
    last_result = result;
    return result;
}

// Only stores the text for dx_last_message; the caller still has to report the failure through its
// own return value.
void dx_warn(std::int32_t append_result, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    format_message(append_result, format, args);
    va_end(args);
    // The "DXVID" trace channel writes nothing in this build.
}

void dx_fatal(std::int32_t append_result, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    format_message(append_result, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished message is not read as a format.
    stop("%s", message);
}

const char* dx_last_message() { return message; }

void set_ramp_size(std::int32_t n)
{
    // Values outside 2 to 32 are ignored: after a call with 33 the former size, at first 8, still
    // holds.
    if (n >= 2 && n <= 32)
        ramp_size = n;
}

std::int32_t dx_ramp_size() { return ramp_size; }

// ---- set-up, configuration and tidy-up

void dx_register_driver()
{
    set_screen_driver(SCREEN_DX, {dx_setup, dx_config, dx_tidyup, [] { enumerate_dx_devices(); },
                                  [] {
                                      free_dx_devices();
                                      free_s3_device();
                                      free_display_device_list();
                                  }});
}

// A second call succeeds without looking at config. The desktop is saved first because the mode
// choice is given its size, and because a later mode or window change would hide the values that
// tidy-up restores.
std::int32_t dx_setup(GConfig& config)
{
    if (dx.initialised)
        return 1;
    if (!save_desktop_state())
        return 0;
    set_choice_desktop({dx_desktop.width, dx_desktop.height, dx_desktop.bpp});
    if (!choose_and_apply_config(config))
        return 0;
    if (!dx_build_directdraw())
        return 0;
    in_force = config;
    dx.initialised = 1;
    return 1;
}

// Works out how deep the new configuration differs from the one in force, tears down that far and
// rebuilds from there. If the rebuild fails, it tries a full set-up of the old configuration. A
// result of 1 therefore does not mean the request was granted; the caller must read config to see
// what holds.
std::int32_t dx_config(GConfig& config)
{
    if (!dx.initialised)
        return 0;
    const GConfig old = in_force;
    GConfig next = config;
    GDevice* const old_device = dx_applied.current;
    if (!choose_device_and_mode(next)) {
        // Nothing changes; the caller learns what stays in force.
        dx_applied.current = old_device;
        config = old;
        return 1;
    }

    // The deepest difference decides the tear-down and the rebuild.
    int depth = -1;
    std::uint32_t bits = 0;
    const std::uint32_t diff = old.flags ^ next.flags;
    // The tests run from shallow to deep, so a later match overrides the depth. A new width
    // together with a DXF_COPY_ONLY change gives depth 1 with bits 0x6, then depth 2 with bits
    // 0xE.
    if (diff & DXF_OWN_MIPS)
        depth = 0, bits = 6;
    if (diff & DXF_MONO_MODEL)
        depth = 0, bits = 0;
    // The second half of identity calls for a new 3D device only; a change in the first half,
    // tested below, calls for a new driver object.
    if ((diff & DXF_COPY_ONLY) || std::memcmp(old.identity + 16, next.identity + 16, 16) != 0)
        depth = 1, bits |= 6;
    // Compares the bytes from width to the end of GConfig, so a member added after width will also
    // force a surface rebuild when it changes.
    constexpr std::size_t from = offsetof(GConfig, width);
    if (std::memcmp(reinterpret_cast<const char*>(&old) + from, reinterpret_cast<const char*>(&next) + from,
                    sizeof(GConfig) - from) != 0 ||
        (diff & 0xC2)) {
        depth = 2;
        bits |= 0xC;
        if (old.depth != next.depth)
            bits |= 0xF;
    }
    if (std::memcmp(old.identity, next.identity, 16) != 0) {
        depth = 3;
        bits = 7;
    }
    if (depth < 0) {
        config = next;
        return 1;
    }

    // Both halves of identity count here: texture formats found for one driver and device cannot
    // be reused for another.
    if (std::memcmp(old.identity, next.identity, 32) != 0)
        dx.formats_known = 0;
    teardown(depth, bits);
    config_from(next);
    std::int32_t ok = 0;
    // Each build function carries on into the layers above it, so entering at the torn-down layer
    // restores everything. Depth 2, for instance, runs surfaces, then 3D, then slots.
    switch (depth) {
        case 0:
            ok = bind_all_slots();
            break;
        case 1:
            ok = dx_build_direct3d();
            break;
        case 2:
            ok = dx_build_surfaces();
            break;
        default:
            ok = dx_build_directdraw();
            break;
    }
    if (ok) {
        in_force = next;
        config = next;
        gscreen.screen_changed = 1;
        return 1;
    }
    if (!dx.initialised)
        return 0;
    // Back to the old configuration with a full set-up.
    teardown(3, 7);
    restore_window();
    dx.initialised = 0;
    // A copy, since the choice may adjust it. If this attempt fails as well, dx.initialised stays
    // 0, and later dx_config calls answer 0 until dx_setup succeeds.
    GConfig again = old;
    dx_applied.current = old_device;
    if (!choose_and_apply_config(again) || !dx_build_directdraw())
        return 0;
    dx.initialised = 1;
    in_force = again;
    config = again;
    gscreen.screen_changed = 1;
    return 1;
}

void dx_tidyup()
{
    // Goes on when a driver object exists even though initialised is 0, so an unfinished set-up is
    // released too.
    if (!dx.initialised && !dx.dd)
        return;
    teardown(3, 0xF);
    restore_window();
    dx.initialised = 0;
    dx.formats_known = 0;
    dx.alt_target = nullptr;
    gscreen.screen = nullptr;
    gfx_nearest_index = plain_nearest_index;
}

void hand_over_display(bool initialised, std::int32_t to_gdi, void (*taken_back)())
{
    // Nothing to hand over before set-up. Towards the window system the visible buffer is put
    // right before the palette; on the way back only the palette is restored, followed by the
    // optional callback.
    if (!initialised)
        return;
    if (to_gdi) {
        flip_to_gdi();
        gdi_palette();
    } else {
        restore_game_palette();
        if (taken_back)
            taken_back();
    }
}

void dx_switch_gdi(std::int32_t to_gdi) { hand_over_display(dx.initialised != 0, to_gdi, nullptr); }

void rebuild_direct3d()
{
    // Makes the surfaces and the 3D layer anew while keeping the driver object, clipper,
    // cooperative level and display mode. The old surfaces are gone before the new ones are tried,
    // so there is nothing to fall back on and a failure is fatal.
    if (!dx.dd)
        return;
    release_2d_lock();
    if (dx.alt_target && gfx_driver_slots.drv_select_target)
        gfx_driver_slots.drv_select_target(nullptr);
    // Loaded textures hold handles and materials of the device that goes.
    unload_all_textures();
    dx_release_3d();
    dx.d3d_ready = 0;
    release_display_surfaces();
    if (!create_display_surfaces())
        dx_fatal(0, "Unable to change palette on D3D device");
    // The clipper belonged to the released primary and must be attached to the new one.
    if (!full_screen() && dx.clipper)
        dx_keep(disp_surface_set_clipper(dx.primary, dx.clipper));
    if (!dx_build_direct3d())
        dx_fatal(0, "Unable to change palette on D3D device");
}

std::int32_t set_cooperative_level()
{
    std::uint32_t want = DISP_COOP_NORMAL;
    if (full_screen())
        want = (dx_applied.flags & DXF_NO_WINDOW_CHANGES) ? 0x57 : 0x53;
    // The level is set only when it differs from dx.coop, so dx.coop must be kept true wherever
    // the level changes. The two full-screen values differ only in bit 0x4.
    if (dx.coop == want)
        return 1;
    if (dx_keep(disp_set_cooperative_level(dx.dd, main_window(), want)) != DISP_OK) {
        dx_warn(1, "Unable to set cooperative level");
        return 0;
    }
    dx.coop = want;
    return 1;
}

std::int32_t set_display_mode_and_window()
{
    if (full_screen()) {
        if (dx_keep(disp_set_display_mode(dx.dd, dx_applied.width, dx_applied.height, dx_applied.depth)) != DISP_OK) {
            dx_warn(1, "Unable to set display mode");
            return 0;
        }
        dx.mode_changed = 1;
        gscreen.screen_changed = 1;
        // A secondary display with window changes forbidden keeps the window where it is; the mode
        // is still set.
        if (!((dx_applied.flags & DXF_SECONDARY) && (dx_applied.flags & DXF_NO_WINDOW_CHANGES)))
            place_window_fullscreen();
        return 1;
    }
    return place_window_windowed(dx_applied.width, dx_applied.height);
}

// Finds a workable pair of primary and render surfaces and records how frames reach the screen in
// present_mode. 0 flips a chain whose back buffer is the render surface, 1 blits in a window, 2
// blits full screen, and 3 copies a system-memory surface to the back buffer and then flips. Full
// screen tries the flip chain first; failing that, or in a window, a lone primary is tried with a
// system-memory and then a video-memory render surface.
std::int32_t create_display_surfaces()
{
    init_screen_record();
    dx.saved_back = nullptr;
    dx.render_in_video = 0;
    bool made = false;
    if (full_screen()) {
        Disp_surface_desc d;
        d.flags = DISP_SD_CAPS | DISP_SD_BACKBUFFERCOUNT;
        d.caps = DISP_SCAPS_PRIMARYSURFACE | DISP_SCAPS_FLIP | DISP_SCAPS_COMPLEX | DISP_SCAPS_3DDEVICE |
                 DISP_SCAPS_VIDEOMEMORY;
        d.back_buffer_count = 1;
        if (dx_keep(disp_create_surface(dx.dd, d, &dx.primary)) == DISP_OK &&
            dx_keep(disp_surface_attached(dx.primary, DISP_SCAPS_BACKBUFFER, &dx.render)) == DISP_OK) {
            made = true;
            if (dx_applied.flags & DXF_SYSMEM_RENDER) {
                // The back buffer moves to saved_back, because dx.render must be the surface that
                // is drawn on.
                dx.saved_back = dx.render;
                dx.render = nullptr;
                if (create_render_surface(DISP_SCAPS_SYSTEMMEMORY)) {
                    dx.present_mode = 3;
                } else {
                    // The flip chain owns the primary slot: release it whole
                    // before trying the windowed-style surfaces.
                    release_surface(dx.saved_back);
                    release_surface(dx.primary);
                    made = false;
                }
            } else {
                dx.present_mode = 0;
                dx.render_in_video = 1;
            }
        } else {
            release_surface(dx.render);
            release_surface(dx.primary);
        }
    }
    if (!made) {
        // DXF_NEVER_SYSMEM rules out this attempt and DXF_SYSMEM_RENDER the next one. With both
        // set in a window, neither runs and the function fails.
        if (!(dx_applied.flags & DXF_NEVER_SYSMEM) && create_primary_alone()) {
            if (create_render_surface(DISP_SCAPS_SYSTEMMEMORY)) {
                made = true;
                dx.present_mode = 2;
            } else {
                release_surface(dx.primary);
            }
        }
        if (!made && !(dx_applied.flags & DXF_SYSMEM_RENDER) && (dx.primary || create_primary_alone())) {
            if (create_render_surface(DISP_SCAPS_VIDEOMEMORY)) {
                made = true;
                dx.present_mode = 2;
                dx.render_in_video = 1;
            } else {
                release_surface(dx.primary);
            }
        }
        if (!made) {
            dx_warn(1, "Unable to create surface");
            return 0;
        }
    }
    if (dx.present_mode == 2 && !full_screen())
        dx.present_mode = 1;
    // True for mode 0 only. Mode 3 flips as well, but drawing stays on one surface there.
    dx.page_flipping = dx.present_mode == 0;
    dx.back_showing = 0;
    // saved_back is null except in mode 3, hence the test for each surface.
    if (dx.display_palette)
        for (Disp_surface* s : {dx.primary, dx.render, dx.saved_back})
            if (s)
                dx_keep(disp_surface_set_palette(s, dx.display_palette));
    screen_part.level[0] = dx.render;
    dx_keep(disp_surface_pixel_format(dx.render, &screen_part.format));
    return 1;
}

void release_display_surfaces()
{
    // The render surface may be the back buffer attached to the primary, so the primary is
    // released last.
    release_surface(dx.render);
    release_surface(dx.saved_back);
    release_surface(dx.primary);
    screen_part.level[0] = nullptr;
}

sSurface* dx_screen_surface() { return &dx.screen; }

// ---- window placement, presentation and object creation

std::int32_t save_desktop_state()
{
    const Disp_desktop d = disp_desktop();
    dx_desktop.width = d.width;
    dx_desktop.height = d.height;
    dx_desktop.bpp = d.bpp;
    disp_system_palette(dx_desktop.palette);
    for (auto& e : dx_desktop.palette)
        e.flags = 4;
    // The window is taken to be the client area with the menu bar on top and no borders. A client
    // area of 640 by 480 at (100, 120) with a 20-pixel bar gives a window at (100, 100) of 640 by
    // 500.
    if (Plat_window* w = main_window()) {
        const Plat_rect rc = plat_window_client_rect(w);
        dx_desktop.client_x = rc.left;
        dx_desktop.client_y = rc.top;
        dx_desktop.client_w = rc.right - rc.left;
        dx_desktop.client_h = rc.bottom - rc.top;
        dx_desktop.window_x = rc.left;
        dx_desktop.window_y = rc.top - plat_menu_bar_height();
        dx_desktop.window_w = dx_desktop.client_w;
        dx_desktop.window_h = dx_desktop.client_h + plat_menu_bar_height();
    }
    return 1;
}

std::int32_t place_window_fullscreen()
{
    Plat_window* w = main_window();
    if (!w)
        return 1;
    std::int32_t sw = 0, sh = 0;
    plat_screen_size(&sw, &sh);
    // Without a reported screen size the configured mode's size is used.
    if (sw <= 0 || sh <= 0)
        sw = dx_applied.width, sh = dx_applied.height;
    // The bar's height is added so that the client area below it still has the full screen height.
    plat_window_place(w, 0, 0, sw, sh + plat_menu_bar_height());
    return 1;
}

std::int32_t place_window_windowed(std::int32_t width, std::int32_t height)
{
    Plat_window* w = main_window();
    if (!w)
        return 1;
    const std::int32_t menu = plat_menu_bar_height();
    // The window was made (and its origin kept) for the start-up size: one
    // that a larger mode would carry past the screen's edge is centred on it.
    std::int32_t sw = 0, sh = 0;
    plat_screen_size(&sw, &sh);
    // client_y is the top of the client area, below the bar. On an 800 by 600 screen with a
    // 20-pixel bar, a 640 by 480 client at (200, 100) would end at x 840, so it moves to (80, 70).
    // A size larger than the screen is held at the top left by the max with 0.
    if (sw > 0 && sh > 0 &&
        (dx_desktop.client_x + width > sw || dx_desktop.client_y + height > sh || dx_desktop.client_x < 0 ||
         dx_desktop.client_y - menu < 0)) {
        dx_desktop.client_x = std::max(0, (sw - width) / 2);
        dx_desktop.client_y = std::max(0, (sh - height - menu) / 2) + menu;
    }
    plat_window_place(w, dx_desktop.client_x, dx_desktop.client_y - menu, width, height + menu);
    // A menu bar that wrapped takes more rows: grow by the difference once.
    // A bar put away for the while takes none, and comes back at its height.
    Plat_rect rc = plat_window_client_rect(w);
    // bar_rows is the height the bar really took. For 480 wanted and a 20-pixel bar, a client
    // height of 460 gives 40, so the window is placed again 520 high. A hidden bar gives 500 and
    // bar_rows 0, and nothing is changed.
    const std::int32_t got = rc.bottom - rc.top, bar_rows = height + menu - got;
    if (got > 0 && bar_rows > 0 && bar_rows != menu)
        plat_window_place(w, dx_desktop.client_x, dx_desktop.client_y - menu, width, height + bar_rows);
    // The position is read back, so the next placement starts from where the window really is.
    rc = plat_window_client_rect(w);
    dx_desktop.client_x = rc.left;
    dx_desktop.client_y = rc.top;
    return 1;
}

void restore_window()
{
    Plat_window* w = main_window();
    // window_w stays 0 if there was no window when the desktop was saved, so there is no placement
    // to return to.
    if (!w || dx_desktop.window_w <= 0)
        return;
    plat_window_place(w, dx_desktop.window_x, dx_desktop.window_y, dx_desktop.window_w, dx_desktop.window_h);
}

std::int32_t present_frame()
{
    // DirectDraw cannot flip or blit a surface that is still locked, so the 2D lock goes first.
    release_2d_lock();
    // With an alternative target selected nothing is shown; the call just waits for the blank and
    // keeps the frame pace.
    if (dx.alt_target) {
        dx_keep(disp_wait_vblank(dx.dd));
        return dx.back_showing;
    }
    switch (dx.present_mode) {
        case 0:
            dx_keep(disp_surface_flip(dx.primary));
            dx.back_showing ^= 1;
            return dx.back_showing;
        case 1:
        case 2: {
            // The client area starts at the primary's origin in this window model.
            Disp_rect r{0, 0, dx_applied.width, dx_applied.height};
            dx_keep(disp_surface_blt(dx.primary, &r, dx.render, nullptr, DISP_BLT_WAIT));
            return 0;
        }
        case 3:
            dx_keep(disp_surface_blt(dx.saved_back, nullptr, dx.render, nullptr, DISP_BLT_WAIT));
            dx_keep(disp_surface_flip(dx.primary));
            // The visible buffer has changed, which flip_to_gdi needs to know, but 0 is returned
            // because the surface drawn on is still the same.
            dx.back_showing ^= 1;
            return 0;
        default:
            return 0;
    }
}

void flip_to_gdi()
{
    // After an even number of flips the first buffer is already showing, so a primary display
    // needs no flip; after three flips back_showing is 1 and it does.
    if ((dx_applied.flags & DXF_SECONDARY) || dx.back_showing) {
        dx_keep(disp_flip_to_gdi(dx.dd));
        dx.back_showing = 0;
    }
}

// Layer 1's objects, in this order: the 3D interface, the clipper, the driver object.
void release_directdraw_objects()
{
    // Callers must have released the surfaces and the 3D device before this, as these objects are
    // what they were made from.
    if (dx.d3)
        d3_release(dx.d3);
    dx.d3 = nullptr;
    if (dx.clipper)
        disp_clipper_release(dx.clipper);
    dx.clipper = nullptr;
    if (dx.dd)
        disp_release(dx.dd);
    dx.dd = nullptr;
    // A driver object made later has no level of its own yet: the next set-up
    // must give it the window and its level, whatever this one had.
    dx.coop = 0;
}

std::int32_t create_directdraw2(const Disp_guid* driver, Disp_dd** out)
{
    *out = nullptr;
    // A null driver selects the primary display. Like the helpers below, it clears its output
    // first and turns the result into 1 or 0, leaving the code itself in dx_last_result.
    return dx_keep(disp_create(driver, out)) == DISP_OK;
}

std::int32_t get_dd_caps(Disp_dd* dd, Disp_caps* hardware, Disp_caps* emulation)
{
    *hardware = Disp_caps{};
    *emulation = Disp_caps{};
    return dx_keep(disp_get_caps(dd, hardware, emulation)) == DISP_OK;
}

std::int32_t get_direct3d(Disp_dd* dd, D3_object** out)
{
    *out = nullptr;
    return dx_keep(d3_query(dd, out)) == DISP_OK;
}

std::int32_t get_device_caps(D3_device* device, D3_device_desc* hardware, D3_device_desc* emulation)
{
    *hardware = D3_device_desc{};
    *emulation = D3_device_desc{};
    return dx_keep(d3_device_caps(device, hardware, emulation)) == DISP_OK;
}

std::int32_t create_material(D3_device* device, std::uint32_t* result, const D3_material_desc& desc)
{
    *result = d3_create_material(device);
    if (!*result)
        return 0;
    // A handle whose description was refused is released at once and the result zeroed, so the
    // caller has nothing to free after a 0.
    if (dx_keep(d3_material_set(device, *result, desc)) != DISP_OK) {
        d3_release_material(device, *result);
        *result = 0;
        return 0;
    }
    return 1;
}

D3_material_desc texture_material_desc(std::uint32_t texture_handle)
{
    D3_material_desc d;
    d.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    d.texture = texture_handle;
    // Read at the time of the call, so a new ramp size reaches only materials described
    // afterwards.
    d.ramp_size = std::uint32_t(dx_ramp_size());
    return d;
}

namespace {

void dx_wait_vblank() { dx_keep(disp_wait_vblank(dx.dd)); }
// Fills the slot but ignores the rectangle.
void dx_set_clip_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

std::int32_t dx_free_texture_memory()
{
    // 0 also stands for textures that do not live in video memory, not just for a full card or a
    // failed query.
    if (!(gscreen.caps & DEVF_TEXTURES_IN_VIDEO))
        return 0;
    std::uint32_t total = 0, free = 0;
    if (dx_keep(disp_available_vid_mem(dx.dd, DISP_SCAPS_TEXTURE | DISP_SCAPS_VIDEOMEMORY, &total, &free)) != DISP_OK) {
        dx_warn(1, "Unable to determine amount of available texture memory");
        return 0;
    }
    // Capped because the result is signed: 0xC0000000 free bytes would otherwise come out
    // negative.
    return std::int32_t(free > 0x7FFFFFFFu ? 0x7FFFFFFFu : free);
}

std::int32_t dx_select_target(sSurface* target)
{
    // A swap is needed only when going between no target and some target. Null to A swaps, A to B
    // just records B, and B to null swaps back.
    if ((target != nullptr) == (dx.alt_target != nullptr)) {
        dx.alt_target = target;
        return 1;
    }
    release_2d_lock();
    std::swap(dx.primary, dx.render);
    screen_part.level[0] = dx.render;
    if (target) {
        // The surface now drawn on is the former primary, so it counts as video memory; the render
        // surface's own answer is kept for the way back.
        dx.saved_render_in_video = dx.render_in_video;
        dx.render_in_video = 1;
    } else {
        dx.render_in_video = dx.saved_render_in_video;
    }
    dx.alt_target = target;
    return 1;
}

std::int32_t dx_present() { return present_frame(); }

}  // namespace

// Runs again at each rebuild through bind_all_slots and stores the same functions each time, so
// repeating it does no harm.
void bind_device_slots()
{
    gfx_driver_slots.drv_wait_vblank = dx_wait_vblank;
    gfx_driver_slots.drv_present = dx_present;
    gfx_driver_slots.drv_set_clip_rect = dx_set_clip_rect;
    gfx_driver_slots.drv_free_texture_memory = dx_free_texture_memory;
    gfx_driver_slots.drv_select_target = dx_select_target;
}
