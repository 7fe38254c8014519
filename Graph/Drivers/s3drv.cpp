/*
 * Brings the display up on the S3 toolkit and carries it through changes of configuration. A
 * request passes through s3_choose_mode, which notes what was granted in choice, and apply_config
 * hands it to the DirectX parts. s3_open_directdraw, s3_reset_display and s3_init are nested
 * stages of the set-up, and teardown takes the same layers down by depth. The global s3 holds the
 * renderer, the state sent to it and the indices of the front and back buffers, which presenting
 * and target selection swap. s3_init reads in_force, so that must be set before it runs.
 */
#include "Graph/Drivers/s3drv.h"

#include <cstddef>
#include <cstring>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxerror.h"
#include "Graph/Drivers/dxpalette.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/gdriver.h"
#include "core/list.h"
#include "platform/s3tk.h"
#include "platform/window.h"

using namespace plat;

// Starts zeroed: with fn null the drawing functions return early until s3_init has made a
// renderer.
S3_driver_state s3{};

namespace {

constexpr std::uint32_t S3_DEVICE_FLAGS = 0x256C6C;
constexpr std::uint32_t S3_RENDER_FLAGS = 0x1AF0;
constexpr std::uint32_t S3_FILTERS = 3;
constexpr GMode S3_MODES[] = {{320, 200, 16}, {512, 384, 16}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}};

GDevice s3_entry{GDEVICE_S3, "S3 Native Driver.", S3_DEVICE_FLAGS, S3_RENDER_FLAGS, S3_FILTERS,
                 nullptr,    {},                   {},              {},              {}};
S3_choice choice{};

GConfig in_force{};            // the configuration the driver runs with
std::uint32_t in_force_asked;  // the flags it was asked with (choice drops some)
const S3_init_block lib_block{{0, 0, 0}};
const S3_init_block renderer_block{{2, 0, 0}};
// The DirectX function behind the target slot, kept so that s3_select_target can call it before
// moving the renderer.
std::int32_t (*dx_select_target_op)(sSurface*) = nullptr;

// S3 kinds 0 to 2 of surface formats: the display buffers' layout.
const Disp_pixel_format s3_display_format = disp_format_555();

// The display device list is a ring whose head carries no device, so the walk starts after the
// head and stops on reaching it again.
GDevice* first_s3_device()
{
    sList_node* list = display_device_list();
    if (!list)
        return nullptr;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* d = reinterpret_cast<GDevice*>(n->data);
        if (d->kind == GDEVICE_S3)
            return d;
    }
    return nullptr;
}

}  // namespace

GDevice* s3_device() { return &s3_entry; }
const S3_choice& s3_last_choice() { return choice; }

void probe_s3_device()
{
    const S3_init_block block{{0, 0, 0}};
    // The device is entered only if the toolkit opens and no S3 device is listed yet, so a second
    // probe adds no duplicate.
    if (s3tk_init_lib(&block) == 1 && !first_s3_device()) {
        s3_entry.device_flags = S3_DEVICE_FLAGS;
        s3_entry.render_flags = S3_RENDER_FLAGS;
        s3_entry.texture_filters = S3_FILTERS;
        std::memset(s3_entry.identity, 0xFF, sizeof s3_entry.identity);
        add_display_device(&s3_entry);
        s3_entry.modes = list_new();
        for (const GMode& m : S3_MODES)
            insert_mode(m, s3_entry.modes);
    }
    s3tk_exit_lib();
}

// Rewrites config to what the driver can run and returns 0 when there is no S3 device or the
// full-screen mode is not listed. Limits that hold for this configuration alone go into choice.
std::int32_t s3_choose_mode(GConfig& config)
{
    const GConfig request = config;
    GDevice* dev = first_s3_device();
    if (!dev)
        return 0;
    choice.device = dev;

    std::uint32_t flags = request.flags & ~0x1Cu;
    if (dev->device_flags & 0x4) {
        flags |= 0x88;
        flags &= ~0x40u;
    }
    flags &= ~0x320u;
    // describe_buffer accepts 16-bit buffers alone, so a desktop of another depth rules out a
    // window.
    if (dx_desktop.bpp != 16)
        flags |= GCF_FULL_SCREEN;

    GMode mode{std::uint32_t(request.width), std::uint32_t(request.height), 16};
    // A request lacking either side falls back as a whole: 800 by 0 becomes 640 by 480.
    if (mode.width == 0 || mode.height == 0)
        mode = {640, 480, 16};
    if (flags & GCF_FULL_SCREEN) {
        if (!find_mode(mode, dev->modes))
            return 0;
    } else if (std::int32_t(mode.width) >= dx_desktop.width || std::int32_t(mode.height) >= dx_desktop.height) {
        // A window must be smaller than the desktop in both directions; 800 by 600 on a desktop of
        // that size takes one of these two sizes instead.
        mode = (flags & 0x8) ? GMode{640, 480, 16} : GMode{512, 384, 16};
    }

    // Fields left at 0 express no wish, so filling them in does not count as a difference.
    bool differs = (request.depth && std::uint32_t(request.depth) != mode.depth) ||
                   (request.width && std::uint32_t(request.width) != mode.width) ||
                   (request.height && std::uint32_t(request.height) != mode.height) ||
                   ((flags ^ request.flags) & 0x3A);
    // 1 means the request was met, 2 that something was changed. s3_config sets 0 when it stays
    // with the old configuration.
    choice.change_level = 1;
    if (differs || ((request.flags & GCF_IDENTITY) && std::memcmp(request.identity, dev->identity, 32) != 0))
        choice.change_level = 2;

    // The device record is shared by every configuration: reductions for this
    // one stay in the choice.
    dev->device_flags |= DEVF_CHOSEN;
    std::uint32_t render = dev->render_flags;
    std::uint32_t filters = dev->texture_filters;
    if (request.flags & 0x100) {
        render &= ~0x1F80u;
        filters &= ~0x3Au;
    }
    choice.own_mips = 0;
    // With the device's filters of 3, bit 4 is missing, so own mips are switched on and 4 and 8
    // are added, giving 0xF. If request flag 0x100 has already cut the 3 down to 1, the result is
    // 5.
    if ((request.flags & 0x400) || !(filters & 4)) {
        choice.own_mips = 1;
        filters |= 4;
        if (filters & 2)
            filters |= 8;
        filters &= ~0x30u;
    }
    choice.filters = filters;
    choice.render_flags = render;

    std::uint32_t wanted = request.render_flags ? request.render_flags : 0x1BF0;
    // A request of 0 asks for the defaults: 0x1BF0 limited by the device's 0x1AF0 gives 0x1AF0.
    config.render_flags = wanted & render;
    if (config.mag_filter == 0 || !(std::uint32_t(config.mag_filter) & filters))
        config.mag_filter = ((dev->device_flags & 0x4) && (filters & 8)) ? 8 : 4;
    if (config.min_filter == 0 || !(std::uint32_t(config.min_filter) & filters))
        config.min_filter = config.mag_filter;

    config.width = std::int32_t(mode.width);
    config.height = std::int32_t(mode.height);
    config.depth = std::int32_t(mode.depth);
    // Some of the asked bits do not survive into the result, which is why s3_config compares the
    // flags as asked, from in_force_asked, and not these.
    config.flags = flags & ~0x301u;
    return 1;
}

namespace {

// The renderer description of a display buffer; false when it is unusable.
bool describe_buffer(Disp_surface* surface, S3_surface& desc, bool primary)
{
    void* data = nullptr;
    std::int32_t pitch = 0;
    if (dx_keep(disp_surface_lock(surface, nullptr, 0, &data, &pitch)) != DISP_OK) {
        if (primary)
            dx_warn(0, "ps lock failed: %s \n\t%s %d", dx_error_text(dx_last_result()), __FILE__, __LINE__);
        else
            dx_warn(0, "back buff lock failed: %s \n\t%s %d", dx_error_text(dx_last_result()), __FILE__,
                    __LINE__);
        return false;
    }
    // A failed unlock is reported but not treated as an error, as the address is already known.
    if (dx_keep(disp_surface_unlock(surface)) != DISP_OK) {
        if (primary)
            dx_warn(0, "ps unlock failed: %s \n\t%s %d", dx_error_text(dx_last_result()), __FILE__, __LINE__);
        else
            dx_warn(0, "back buff unlock failed: %s \n\t%s %d", dx_error_text(dx_last_result()), __FILE__,
                    __LINE__);
    }
    Disp_pixel_format f{};
    dx_keep(disp_surface_pixel_format(surface, &f));
    const bool display = f.flags == s3_display_format.flags && f.bit_count == 16 &&
                         f.r_mask == s3_display_format.r_mask && f.g_mask == s3_display_format.g_mask &&
                         f.b_mask == s3_display_format.b_mask && f.a_mask == 0;
    if (!display)
        return false;
    const Disp_surface_info info = disp_surface_info(surface);
    const auto linear = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t physical = s3tk_linear_to_physical(linear & ~std::uintptr_t{4095}) + (linear & 4095);
    desc = {physical - s3.fb_base, info.width, info.height, S3_FMT_DISPLAY};
    return true;
}

void set_target_state()
{
    if (s3.fn)
        s3.fn->set_state(S3_STATE_TARGET, reinterpret_cast<std::uintptr_t>(&s3.desc[s3.back]));
}

// The alternative render target swaps the buffers drawn into: the renderer
// follows to the front buffer and back.
std::int32_t s3_select_target(sSurface* target)
{
    const bool was = dx.alt_target != nullptr;
    const std::int32_t r = dx_select_target_op ? dx_select_target_op(target) : 0;
    // Compares before and after the call: going from one alternative target to another, or
    // clearing one that was not set, leaves the buffers as they are.
    if (was != (dx.alt_target != nullptr)) {
        std::swap(s3.front, s3.back);
        set_target_state();
    }
    return r;
}

// The shared DirectX slots are bound first and the S3 ones over them, so a different order would
// leave DirectX drawing in place. Surfaces are created again only after s3_bind_drawing has
// emptied the texture lists.
void s3_bind_slots()
{
    GDriver_slots& d = gfx_driver_slots;
    bind_palette_slots();
    // Locks and unlocks only: creation, freeing and restores are rebound
    // below, and the surfaces without a part get S3 ones, with their records.
    bind_surface_access_slots();
    select_blits();
    bind_3d_primitives();  // the shared depth mapping; 39 to 42 are rebound below
    bind_device_slots();
    s3_bind_drawing();
    s3_recreate_driver_surfaces();
    // Read before the next line replaces the slot; read after it, s3_select_target would call
    // itself without end.
    dx_select_target_op = d.drv_select_target;
    d.drv_select_target = s3_select_target;
    d.drv_present = s3_present;
    d.drv_switch_gdi = s3_switch_gdi;
}

// The renderer goes before the library it came from. The two flags make a second call harmless,
// and it may also follow a set-up that stopped half-way.
void end_toolkit()
{
    if (s3.renderer_made)
        s3tk_destroy_renderer(&s3.fn);
    if (s3.lib_open)
        s3tk_exit_lib();
    s3.fn = nullptr;
    s3.renderer_made = s3.lib_open = false;
}

std::int32_t s3_init()
{
    // Has to precede the reset of s3, which would otherwise lose the renderer and the open library
    // without closing them.
    end_toolkit();
    const std::int32_t initialised = s3.initialised;
    s3 = S3_driver_state{};
    s3.initialised = initialised;
    s3.sent = {0x1F, {0, 0x8000, 0x80000, 0xFFFFFFFFu, 0x4000}};
    s3.perspective = s3.transparent = s3.alpha = 1;
    s3.fill_mode = 3;
    s3.scene = 3;
    s3.lib_open = s3tk_init_lib(&lib_block) == 1;
    if (!s3.lib_open)
        return 0;
    s3.renderer_made = s3tk_create_renderer(&renderer_block, &s3.fn) == 1;
    if (!s3.renderer_made || !s3.fn) {
        end_toolkit();
        return 0;
    }
    // Needs the renderer made above, because the frame buffer's address is asked from it.
    if (!s3_lock_buffers()) {
        end_toolkit();
        return 0;
    }
    gscreen.caps = choice.device->device_flags;
    gscreen.supported_flags = choice.render_flags;
    gscreen.filter_caps = choice.filters;
    if (!s3_set_surface_format(dx_screen_surface())) {
        end_toolkit();
        return 0;
    }

    // The choice turned a request of 0 into the device's default flags.
    gscreen.requested_flags = in_force.render_flags;
    // The flags narrow in steps: what was requested, cut to what the device supports, then to what
    // allowed_mask lets through.
    gscreen.effective_flags = gscreen.requested_flags & gscreen.supported_flags;
    gscreen.driver_flags = gscreen.effective_flags & gscreen.allowed_mask;
    s3.render_flags = gscreen.driver_flags;
    // The words follow the flags in force, so the first primitive draws as
    // the flags say: started at fixed values, a word would stay wrong until
    // its flag changed twice, since an unchanged flag leaves it alone.
    s3.perspective = (s3.render_flags & 0x10) != 0;
    s3.transparent = (s3.render_flags & 0x40) != 0;
    s3.alpha = (s3.render_flags & 0x80) != 0;
    s3.translucent = (s3.render_flags & 0x200) != 0;
    s3.fog = (s3.render_flags & 0x800) != 0;
    // Keeps a filter the device offers; a value of 0 or one not offered becomes 4, or 1 where 4 is
    // missing too.
    auto offered = [](std::int32_t f) {
        if (f > 0 && (std::uint32_t(f) & gscreen.filter_caps))
            return f;
        return (gscreen.filter_caps & 4) ? 4 : 1;
    };
    gscreen.mag_filter = offered(in_force.mag_filter);
    gscreen.min_filter = offered(in_force.min_filter);
    gscreen.driver_mag = gscreen.driver_min = 0;
    s3_bind_render_states();
    s3.scene = 2;
    // Forced, since a new renderer has not been sent the words that s3.sent claims it has.
    s3_apply_state_block(s3.sent, true);
    s3_bind_slots();
    return 1;
}

// Builds the display from the cooperative level up, each step needing the one before. On failure
// the surfaces and palette are released and the cooperative level goes back to normal, so the
// caller has only the DirectDraw objects left to release.
std::int32_t s3_reset_display()
{
    reset_driver_slots();
    if (set_cooperative_level() && set_display_mode_and_window() && create_display_surfaces()) {
        if (!(dx_applied.flags & GCF_FULL_SCREEN) && dx.clipper)
            dx_keep(disp_surface_set_clipper(dx.primary, dx.clipper));
        if (s3_init())
            return 1;
    }
    release_display_surfaces();
    release_display_palette();
    if (dx.dd)
        dx_keep(disp_set_cooperative_level(dx.dd, plat_main_window(), DISP_COOP_NORMAL));
    dx.coop = DISP_COOP_NORMAL;
    return 0;
}

std::int32_t s3_open_directdraw()
{
    // A null driver stands for the primary display.
    const Disp_guid* driver = dx_applied.secondary ? &dx_applied.driver : nullptr;
    if (!create_directdraw2(driver, &dx.dd))
        return 0;
    if (dx_keep(disp_set_display_format(dx.dd, s3_display_format)) != DISP_OK ||
        dx_keep(disp_create_clipper(dx.dd, &dx.clipper)) != DISP_OK ||
        dx_keep(disp_clipper_set_window(dx.clipper, plat_main_window())) != DISP_OK || !s3_reset_display()) {
        release_directdraw_objects();
        return 0;
    }
    return 1;
}

// The configuration the DirectX parts build: the S3 device on the primary
// display driver unless the device says otherwise.
void apply_config(const GConfig& c)
{
    dx_applied.current = choice.device;
    apply_device_config(c);
    dx_applied.secondary = choice.device && (choice.device->device_flags & DEVF_SECONDARY);
    if (choice.device)
        std::memcpy(dx_applied.device.bytes, choice.device->identity + 16, 16);
}

// Tear-downs by depth: 0 textures, 1 the renderer, 2 the display, 3 the
// display driver object; each includes the ones before it.
void teardown(int depth, std::uint32_t bits)
{
    if (s3.scene != 3 && s3.fn)
        s3_set_render_param(RPARAM_SCENE, 3);
    release_2d_lock();
    // Done through the slot while the renderer still exists, so that s3_select_target can swap the
    // buffers back and set the target.
    if (dx.alt_target)
        gfx_driver_slots.drv_select_target(nullptr);
    if (choice.device)
        choice.device->device_flags &= ~DEVF_CHOSEN;
    // Unloading comes before surfaces are freed and before the renderer ends; after it no texture
    // is selected and the lists are empty.
    s3_release_all_textures();
    s3_free_driver_surfaces(bits);
    release_shared_palette();
    if (depth >= 1)
        end_toolkit();
    if (depth >= 2) {
        release_display_surfaces();
        release_display_palette();
        if (dx.dd)
            dx_keep(disp_set_cooperative_level(dx.dd, plat_main_window(), DISP_COOP_NORMAL));
        dx.coop = DISP_COOP_NORMAL;
    }
    if (depth >= 3) {
        release_directdraw_objects();
        dx.coop = 0;
    }
}

void shut_down()
{
    if (s3.initialised) {
        teardown(3, 7);
        restore_window();
        s3.initialised = 0;
    }
    end_toolkit();
}

// A whole set-up for the configuration, which is rewritten to what runs.
std::int32_t start(GConfig& config)
{
    if (!save_desktop_state())
        return 0;
    // Taken before s3_choose_mode rewrites the flags.
    in_force_asked = config.flags;
    if (!s3_choose_mode(config))
        return 0;
    apply_config(config);
    // Must be in place before the display is opened, because s3_init takes its render flags and
    // filters from it.
    in_force = config;
    if (!s3_open_directdraw())
        return 0;
    s3.initialised = 1;
    return 1;
}

}  // namespace

// Finds the two display buffers and points the renderer at the back one. It needs a renderer, a
// render surface in video memory and present mode 0 or 1, and returns 0 otherwise.
std::int32_t s3_lock_buffers()
{
    if ((dx.present_mode != 0 && dx.present_mode != 1) || !dx.render_in_video || !dx.primary || !dx.render ||
        !s3.fn)
        return 0;
    std::uintptr_t linear = 0;
    if (s3.fn->get_state(S3_STATE_FRAME_BUFFER, &linear) != 1)
        return 0;
    s3.fb_linear = linear;
    // Set before the buffers are described, as their offsets are counted from this base.
    s3.fb_base = s3tk_linear_to_physical(linear & ~std::uintptr_t{4095}) + (linear & 4095);
    s3.front = 0;
    s3.back = 1;
    if (!describe_buffer(dx.primary, s3.desc[0], true) || !describe_buffer(dx.render, s3.desc[1], false))
        return 0;
    return s3.fn->set_state(S3_STATE_TARGET, reinterpret_cast<std::uintptr_t>(&s3.desc[s3.back]));
}

std::int32_t s3_setup(GConfig& config)
{
    if (s3.initialised)
        return 1;
    return start(config);
}

std::int32_t s3_config(GConfig& config)
{
    if (!s3.initialised)
        return 0;
    const GConfig old = in_force;
    const std::uint32_t old_asked = in_force_asked;
    const std::uint32_t asked = config.flags;
    GConfig next = config;
    if (!s3_choose_mode(next)) {
        choice.change_level = 0;
        config = old;
        return 1;
    }

    // Each difference that fires replaces the rebuild chosen before it.
    int depth = -1;
    std::uint32_t bits = 0;
    const std::uint32_t diff = old_asked ^ asked;
    // Worked through: a change of 0x400 alone gives depth 0 with bits 6, so the textures are made
    // again. With 0x200 changed as well bits falls to 0 and they are kept.
    if (diff & 0x400)
        depth = 0, bits = 6;
    if (diff & 0x200)
        depth = 0, bits = 0;
    if ((diff & 0x100) || std::memcmp(old.identity + 16, next.identity + 16, 16) != 0)
        depth = 1, bits |= 6;
    // Every field from the width on but the flag word, which is tested by bits.
    const bool fields = old.width != next.width || old.height != next.height || old.depth != next.depth ||
                        old.render_flags != next.render_flags || old.mag_filter != next.mag_filter ||
                        old.min_filter != next.min_filter ||
                        std::memcmp(old.identity, next.identity, sizeof old.identity) != 0;
    if (fields || ((old.flags ^ next.flags) & GCF_FULL_SCREEN) || ((next.flags & 0x40) && dx.render_in_video) ||
        ((next.flags & 0x80) && !dx.render_in_video)) {
        depth = 2;
        bits |= 0xC;
        if (old.depth != next.depth)
            bits |= 0xF;
    }
    if (std::memcmp(old.identity, next.identity, 16) != 0)
        depth = 3, bits = 7;
    // Nothing needs rebuilding, but the new values are stored so that the next request is compared
    // with them.
    if (depth < 0) {
        in_force = next;
        in_force_asked = asked;
        config = next;
        return 1;
    }

    teardown(depth, bits);
    apply_config(next);
    in_force = next;
    in_force_asked = asked;
    std::int32_t ok = 0;
    switch (depth) {
        case 0:
            // Binding the slots also gives new parts to the surfaces teardown freed, so nothing
            // more is needed at this depth.
            s3_bind_slots();
            ok = 1;
            break;
        case 1:
            ok = s3_init();
            break;
        case 2:
            ok = s3_reset_display();
            break;
        default:
            ok = s3_open_directdraw();
            break;
    }
    if (ok) {
        config = next;
        if (depth >= 2)
            gscreen.screen_changed = 1;
        return 1;
    }

    // Back to the old configuration with a whole new set-up.
    shut_down();
    GConfig again = old;
    // start puts the configuration through s3_choose_mode once more, so it needs the flags as
    // first asked and not the reduced ones. If this fails too, 0 is returned and the driver is
    // down.
    again.flags = old_asked;
    if (!start(again))
        return 0;
    choice.change_level = 0;
    config = again;
    gscreen.screen_changed = 1;
    return 1;
}

void s3_tidyup()
{
    shut_down();
    dx.alt_target = nullptr;
    gscreen.screen = nullptr;
}

std::int32_t s3_present()
{
    release_2d_lock();
    // With an alternative target nothing is flipped or copied; the call just waits for the
    // vertical blank.
    if (dx.alt_target) {
        dx_keep(disp_wait_vblank(dx.dd));
        return dx.back_showing;
    }
    // The descriptions stay with their memory while a flip changes which buffer is shown, so the
    // indices swap: after the first flip front is 1 and back is 0, after the second they are 0 and
    // 1 again. A blit leaves both buffers in their roles.
    if (dx.present_mode == 0) {
        dx_keep(disp_surface_flip(dx.primary));
        dx.back_showing ^= 1;
        std::swap(s3.front, s3.back);
    } else {
        if (dx.present_mode == 1) {
            Disp_rect r{0, 0, dx_applied.width, dx_applied.height};
            dx_keep(disp_surface_blt(dx.primary, &r, dx.render, nullptr, DISP_BLT_WAIT));
        }
        dx.back_showing = 0;
    }
    // Without this the renderer would go on drawing into the buffer that a flip has just put on
    // show.
    set_target_state();
    return dx.back_showing;
}

// Taking the display back finds the buffers again: their addresses may have
// changed while the window system had it.
void s3_switch_gdi(std::int32_t to_gdi)
{
    // s3_lock_buffers also sets front to 0 and back to 1 again, matching the primary and render
    // surfaces it describes.
    hand_over_display(s3.initialised != 0, to_gdi, [] { s3_lock_buffers(); });
}

void s3_register_driver()
{
    set_screen_driver(SCREEN_S3, {s3_setup, s3_config, s3_tidyup, probe_s3_device, free_s3_device});
}
