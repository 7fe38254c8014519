// Memory surfaces behind the 2D display interface. A surface is a byte array
// with a pitch; flip chains and mip chains hold a reference on each surface
// attached to them, so an attached surface lives while anyone holds it.
#include "platform/display.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace plat {

// Counted by reference: one for the creator and one more for each surface the palette is set on.
// The rgb table is derived from entries, so whatever writes entries must run palette_rgb
// afterwards, or 8-bit surfaces would be shown in the old colours.
struct Disp_palette {
    std::int32_t refs = 1;
    Disp_palette_entry entries[256] = {};
    std::uint32_t rgb[256] = {};
};

// Counted the same way as a palette: one reference for the creator and one for each surface that
// has it set.
struct Disp_clipper {
    std::int32_t refs = 1;
    Plat_window* window = nullptr;
};

// The pixel at x, y lies at y * pitch + x * bytes_of(bpp) in mem. The dd pointer holds no
// reference and becomes null when the driver object goes first, so code here must test it before
// use.
struct Disp_surface {
    std::int32_t refs = 1;
    Disp_dd* dd = nullptr;
    std::uint32_t caps = 0;
    std::int32_t width = 0, height = 0, pitch = 0, bpp = 16;
    Disp_pixel_format format;
    std::vector<std::uint8_t> mem;
    bool lost = false;
    bool locked = false;
    bool has_key = false;
    std::uint32_t key = 0;
    // Stays 0 for primaries, their back buffers and system memory surfaces. destroy gives back
    // exactly this amount.
    std::uint32_t budget = 0;          // bytes charged to the video budget
    Disp_palette* palette = nullptr;   // referenced
    Disp_clipper* clipper = nullptr;   // referenced
    Disp_surface* back = nullptr;      // flip chain: the back buffer (referenced)
    Disp_surface* next_mip = nullptr;  // mip chain: the next level (referenced)
    bool is_primary = false;
    // Each callback is kept with its context. It is called with false before the pixels are used
    // and with true once, when the surface is being destroyed.
    std::vector<std::pair<Disp_watcher, void*>> watchers;
};

struct Disp_dd {
    std::int32_t refs = 1;
    Disp_guid guid{};
    Plat_window* window = nullptr;
    std::uint32_t coop = 0;
    // Zero means that no display mode is set; sizes and depth then come from the desktop.
    std::int32_t mode_w = 0, mode_h = 0, mode_bpp = 0;
    Plat_window* full_screen = nullptr;  // the window this object made full screen
    Disp_surface* primary = nullptr;  // not referenced: cleared when it dies
    // The format of 16-bit primaries and of surfaces created without a format of their own at that
    // depth. It can change only while there is no primary.
    Disp_pixel_format format16 = disp_format_565();
};

namespace {

constexpr Disp_guid kSecondGuid = {{0x4B, 0x56, 0x53, 0x44, 0x02, 0x00, 0x10, 0x00, 0x80, 0x00, 0x4B,
                                    0x4F, 0x52, 0x56, 0x44, 0x32}};

struct Mode_size {
    std::int32_t w, h;
};
// The sizes of the game's windowed mode list and two larger ones, so that the
// full-screen list and the windowed one offer the same modes.
constexpr Mode_size kModes[] = {{320, 200}, {320, 240}, {320, 400}, {512, 384}, {640, 480},
                                {800, 600}, {1024, 768}, {1280, 960}, {1600, 1200}};

// The state shared by all driver objects: settings, counters, the list of live surfaces and a copy
// of the last picture shown.
struct State {
    Disp_options options;
    std::int32_t surfaces = 0;
    std::uint32_t video_used = 0;
    std::uint32_t frames_shown = 0;
    std::uint32_t blt_status_asks = 0;
    // Holds no references. make_surface enters each surface and destroy takes it out, so every
    // pointer in the list is to a live surface.
    std::vector<Disp_surface*> all;
    // Its pointers lead into shown_pixels and shown_palette below, so they hold only until the
    // next call of show refills those.
    Disp_shown shown{};
    std::vector<std::uint8_t> shown_pixels;
    std::uint32_t shown_palette[256] = {};
};
State& st() {
    static State s;
    return s;
}

bool same_guid(const Disp_guid& a, const Disp_guid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

// Any depth but 8 counts as two bytes, which holds because format_ok lets only 8 and 16 bits
// through.
std::int32_t bytes_of(std::int32_t bpp) { return bpp == 8 ? 1 : 2; }

// The palette flag is tested before the RGB flag because disp_format_8 sets both; the other way
// round, every 8-bit format would fail the test for 16 bits.
bool format_ok(const Disp_pixel_format& f) {
    if (f.flags & (DISP_PF_FOURCC | DISP_PF_ALPHA | DISP_PF_YUV | DISP_PF_ZBUFFER | DISP_PF_PALETTEINDEXEDTO8))
        return false;
    if (f.flags & DISP_PF_PALETTEINDEXED8) return f.bit_count == 8;
    return (f.flags & DISP_PF_RGB) && f.bit_count == 16;
}

// Declared ahead because release_ref and destroy call each other along the chains.
void destroy(Disp_surface* s);

// Lets the surface's watchers draw what they owe before its pixels are used.
void settle(Disp_surface* s) {
    // Null is accepted because a colour fill has no source and disp_surface_restore passes a back
    // buffer that may not exist.
    if (!s) return;
    // Walks by index and reads the size afresh each time, so a watcher that registers another one
    // during its call does not invalidate the loop.
    for (std::size_t i = 0; i < s->watchers.size(); ++i) s->watchers[i].first(s->watchers[i].second, false);
}

void release_ref(Disp_surface* s) {
    if (s && --s->refs == 0) destroy(s);
}

void destroy(Disp_surface* s) {
    // The list is moved out first, so a watcher that calls disp_surface_unwatch during this last
    // call changes the emptied member and not the list being walked.
    const auto watchers = std::move(s->watchers);
    s->watchers.clear();
    // True tells the watcher that the surface is going away. The pixels and the surface's other
    // fields are still intact at this moment.
    for (const auto& w : watchers) w.first(w.second, true);
    State& S = st();
    S.video_used -= s->budget;
    --S.surfaces;
    S.all.erase(std::remove(S.all.begin(), S.all.end(), s), S.all.end());
    // The driver object's pointer is not counted, so it must be cleared here; after that a new
    // primary can be created and the display format changed.
    if (s->dd && s->dd->primary == s) s->dd->primary = nullptr;
    if (s->palette) disp_palette_release(s->palette);
    if (s->clipper) disp_clipper_release(s->clipper);
    // The attached surfaces are read before the delete and released after it. A mip chain is freed
    // level by level this way, stopping at the first level that someone else still holds.
    Disp_surface* back = s->back;
    Disp_surface* mip = s->next_mip;
    delete s;
    release_ref(back);
    release_ref(mip);
}

// Makes a cleared surface with one reference, which belongs to the caller, and enters it in the
// list. It charges nothing to the video budget; disp_create_surface does that for the surfaces
// that count.
Disp_surface* make_surface(Disp_dd* dd, std::uint32_t caps, std::int32_t w, std::int32_t h,
                           const Disp_pixel_format& f) {
    auto* s = new Disp_surface;
    s->dd = dd;
    s->caps = caps;
    s->width = w;
    s->height = h;
    s->format = f;
    s->bpp = std::int32_t(f.bit_count);
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 16 bits take 10 bytes and get a
    // pitch of 12, 321 pixels of 8 bits get 324.
    s->pitch = (w * bytes_of(s->bpp) + 3) & ~3;
    s->mem.assign(std::size_t(s->pitch) * std::size_t(h), 0);
    st().all.push_back(s);
    ++st().surfaces;
    return s;
}

// The depth of a set mode wins over the desktop's. Depth 8 gives the palette format, any other
// depth the object's own 16-bit format.
Disp_pixel_format display_format(const Disp_dd* dd) {
    std::int32_t bpp = dd->mode_bpp ? dd->mode_bpp : st().options.desktop_bpp;
    return bpp == 8 ? disp_format_8() : dd->format16;
}

bool is_555(const Disp_pixel_format& f) { return f.bit_count == 16 && f.g_mask == 0x03E0 && f.r_mask == 0x7C00; }

// Packs each entry as 0xRRGGBB: red 192, green 220, blue 192 becomes 0xC0DCC0.
void palette_rgb(Disp_palette* p) {
    for (int i = 0; i < 256; ++i)
        p->rgb[i] = std::uint32_t(p->entries[i].red) << 16 | std::uint32_t(p->entries[i].green) << 8 |
                    p->entries[i].blue;
}

// Null means the whole surface. Right and bottom are exclusive and empty rectangles pass: on a 640
// x 480 surface a right edge of 640 is accepted and 641 is refused. Nothing is clipped, and out is
// filled even when the answer is false.
bool rect_of(const Disp_surface* s, const Disp_rect* r, Disp_rect& out) {
    out = r ? *r : Disp_rect{0, 0, s->width, s->height};
    return out.left >= 0 && out.top >= 0 && out.right <= s->width && out.bottom <= s->height &&
           out.left <= out.right && out.top <= out.bottom;
}

// Shows the primary (or the client-sized part of it when windowed).
void show(Disp_surface* primary) {
    State& S = st();
    std::int32_t w = primary->width, h = primary->height;
    Disp_dd* dd = primary->dd;
    // A windowed primary can be larger than the window, so only its top left part is shown: 1024 x
    // 768 with a client area of 640 x 480 gives 640 x 480. An empty client area leaves the full
    // size.
    if (dd && !(dd->coop & DISP_COOP_FULLSCREEN) && dd->window) {
        Plat_rect rc = plat_window_client_rect(dd->window);
        if (rc.right - rc.left > 0 && rc.bottom - rc.top > 0) {
            w = std::min(w, rc.right - rc.left);
            h = std::min(h, rc.bottom - rc.top);
        }
    }
    const std::uint32_t* pal = nullptr;
    if (primary->bpp == 8) {
        if (primary->palette) {
            std::memcpy(S.shown_palette, primary->palette->rgb, sizeof S.shown_palette);
        } else {
            // An 8-bit primary without a palette is shown as a grey ramp: index 128 becomes
            // 0x808080.
            for (std::uint32_t i = 0; i < 256; ++i) S.shown_palette[i] = i << 16 | i << 8 | i;
        }
        pal = S.shown_palette;
    }
    // The record is a copy of all the rows at the surface's own pitch, so disp_last_shown still
    // has the picture after the primary is drawn on or destroyed.
    S.shown_pixels.assign(primary->mem.begin(), primary->mem.end());
    const bool rgb555 = primary->bpp == 16 && is_555(primary->format);
    S.shown = {S.shown_pixels.data(), w, h, primary->pitch, primary->bpp, pal, rgb555};
    ++S.frames_shown;
    plat_window_present(primary->mem.data(), w, h, primary->pitch,
                        primary->bpp == 8 ? Plat_pixels::indexed8
                        : rgb555          ? Plat_pixels::rgb555
                                          : Plat_pixels::rgb565,
                        pal);
}

// Gives the raw stored value, an index or a packed 16-bit colour, with no conversion. Nothing is
// checked here: the caller must have had the rectangle accepted by rect_of.
std::uint32_t get_pixel(const Disp_surface* s, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = s->mem.data() + std::ptrdiff_t(y) * s->pitch;
    if (s->bpp == 8) return p[x];
    std::uint16_t v;
    // Copied by memcpy because reading the byte array through a 16-bit pointer would break the
    // language's aliasing rules.
    std::memcpy(&v, p + 2 * x, 2);
    return v;
}

// Bits above the surface's depth are dropped: 0x12345 is stored as 0x2345 at 16 bits and as 0x45
// at 8 bits.
void put_pixel(Disp_surface* s, std::int32_t x, std::int32_t y, std::uint32_t v) {
    std::uint8_t* p = s->mem.data() + std::ptrdiff_t(y) * s->pitch;
    if (s->bpp == 8) {
        p[x] = std::uint8_t(v);
    } else {
        std::uint16_t w = std::uint16_t(v);
        std::memcpy(p + 2 * x, &w, 2);
    }
}

// A display mode shows as desktop full screen on the window of the exclusive
// level; only the object that made a window full screen puts it back, so a
// second object probing modes leaves the display alone.
void leave_full_screen(Disp_dd* dd) {
    // The pointer is cleared afterwards, so a second call does nothing.
    if (dd->full_screen) plat_window_set_full_screen(dd->full_screen, false);
    dd->full_screen = nullptr;
}

}  // namespace

// Five bits of red, six of green and five of blue; pure green is 0x07E0.
Disp_pixel_format disp_format_565() {
    return {DISP_PF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0};
}

// Five bits for each colour, with the top bit in none of the masks; pure green is 0x03E0. is_555
// recognises the format by its red and green masks.
Disp_pixel_format disp_format_555() {
    return {DISP_PF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0};
}

// Carries both the RGB and the palette flag, with no colour masks, since a pixel is an index.
Disp_pixel_format disp_format_8() {
    return {DISP_PF_RGB | DISP_PF_PALETTEINDEXED8, 8, 0, 0, 0, 0};
}

// ---- drivers

Disp_result disp_enumerate(Disp_driver_cb cb, void* ctx) {
    if (!cb) return DISP_ERR_INVALIDPARAMS;
    // A null guid stands for the primary driver, as it does in disp_create. A false answer from
    // the callback ends the listing, which still counts as success.
    if (!cb(nullptr, "Primary Display Driver", "display", ctx)) return DISP_OK;
    if (st().options.second_driver) cb(&kSecondGuid, "Secondary Display Driver", "display2", ctx);
    return DISP_OK;
}

Disp_result disp_create(const Disp_guid* guid, Disp_dd** out) {
    if (!out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    // Null always gets the primary driver. Any other guid must be that of the second driver, and
    // only while the options offer one; on failure the caller's pointer is already null.
    if (guid && !(st().options.second_driver && same_guid(*guid, kSecondGuid)))
        return DISP_ERR_INVALIDDIRECTDRAWGUID;
    auto* dd = new Disp_dd;
    if (guid) dd->guid = *guid;
    *out = dd;
    return DISP_OK;
}

std::int32_t disp_add_ref(Disp_dd* dd) { return dd ? ++dd->refs : 0; }

std::int32_t disp_release(Disp_dd* dd) {
    if (!dd) return 0;
    if (--dd->refs > 0) return dd->refs;
    // Must come before the delete, since the object alone knows which window it made full screen.
    leave_full_screen(dd);
    // Surfaces outliving their driver object keep working as plain memory.
    for (Disp_surface* s : st().all)
        if (s->dd == dd) s->dd = nullptr;
    delete dd;
    return 0;
}

Disp_guid disp_driver_guid(Disp_dd* dd) { return dd ? dd->guid : Disp_guid{}; }

Disp_result disp_set_display_format(Disp_dd* dd, const Disp_pixel_format& format) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    // The depth is tested as well because format_ok also accepts 8-bit palette formats. A format
    // with an alpha mask is refused too.
    if (format.bit_count != 16 || !format_ok(format) || format.a_mask) return DISP_ERR_INVALIDPIXELFORMAT;
    // An existing primary keeps the format it was made with, so a change now would give later
    // surfaces a different default from the one on the screen.
    if (dd->primary) return DISP_ERR_SURFACEBUSY;
    dd->format16 = format;
    return DISP_OK;
}

Disp_result disp_get_caps(Disp_dd* dd, Disp_caps* hardware, Disp_caps* emulation) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    Disp_caps c;
    c.caps = DISP_CAPS_3D | DISP_CAPS_BLT | DISP_CAPS_BLTCOLORFILL | DISP_CAPS_BLTSTRETCH |
             DISP_CAPS_COLORKEY | DISP_CAPS_CANBLTSYSMEM;
    c.ckey_caps = DISP_CKEYCAPS_SRCBLT;
    c.fx_caps = DISP_FXCAPS_BLTSHRINKX | DISP_FXCAPS_BLTSHRINKY | DISP_FXCAPS_BLTSTRETCHX |
                DISP_FXCAPS_BLTSTRETCHY;
    // The copies between video and system memory, and within system memory, are reported with the
    // same abilities.
    c.svb = c.vsb = c.ssb = {c.caps, c.ckey_caps, c.fx_caps};
    if (st().options.mip_chains) c.surface_caps = DISP_SCAPS_MIPMAP;
    c.vid_mem_total = st().options.video_budget;
    // The minimum keeps the unsigned subtraction from wrapping when the budget has been set below
    // what is in use: a budget of 4 MB with 6 MB used reports 0 free.
    c.vid_mem_free = st().options.video_budget - std::min(st().options.video_budget, st().video_used);
    if (hardware) *hardware = c;
    if (emulation) *emulation = c;
    return DISP_OK;
}


Disp_result disp_set_cooperative_level(Disp_dd* dd, Plat_window* window, std::uint32_t flags) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    const bool full = flags & DISP_COOP_FULLSCREEN;
    // Full screen and exclusive must be given together or not at all.
    if (full != bool(flags & DISP_COOP_EXCLUSIVE)) return DISP_ERR_INVALIDPARAMS;
    if (!full && !(flags & DISP_COOP_NORMAL)) return DISP_ERR_INVALIDPARAMS;
    // Asking again for full screen on the same window leaves it as it is. Another window or the
    // normal level first takes the old window out of full screen.
    if (!full || window != dd->full_screen) leave_full_screen(dd);
    dd->window = window;
    dd->coop = flags;
    // Without full screen no mode applies, so display_format goes back to the desktop's depth.
    if (!full) dd->mode_w = dd->mode_h = dd->mode_bpp = 0;
    return DISP_OK;
}

Disp_result disp_enum_modes(Disp_dd* dd, Disp_mode_cb cb, void* ctx) {
    if (!dd || !cb) return DISP_ERR_INVALIDPARAMS;
    // Offers the nine sizes at 8 bits and then again at 16, up to 18 calls. A false answer from
    // the callback ends both loops at once and is not an error.
    for (std::int32_t bpp : {8, 16})
        for (const Mode_size& m : kModes)
            if (!cb(Disp_mode{m.w, m.h, bpp == 8 ? disp_format_8() : disp_format_565()}, ctx))
                return DISP_OK;
    return DISP_OK;
}

Disp_result disp_set_display_mode(Disp_dd* dd, std::int32_t width, std::int32_t height, std::int32_t bpp) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    // The exclusive level has to be set first, through disp_set_cooperative_level.
    if (!(dd->coop & DISP_COOP_EXCLUSIVE)) return DISP_ERR_NOEXCLUSIVEMODE;
    bool known = false;
    // Width and height must match one entry together: 640 x 480 is known, 640 x 400 is not.
    for (const Mode_size& m : kModes) known |= m.w == width && m.h == height;
    if (!known || (bpp != 8 && bpp != 16)) return DISP_ERR_INVALIDMODE;
    dd->mode_w = width;
    dd->mode_h = height;
    dd->mode_bpp = bpp;
    // The window is switched only if this object has not already done so. If the switch is refused
    // the mode is still recorded and the call succeeds, and the next mode change tries again.
    if (dd->window && !dd->full_screen && plat_window_set_full_screen(dd->window, true))
        dd->full_screen = dd->window;
    return DISP_OK;
}

Disp_result disp_restore_display_mode(Disp_dd* dd) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    // The cooperative level stays, so another mode can be set without asking for exclusive use
    // again.
    dd->mode_w = dd->mode_h = dd->mode_bpp = 0;
    leave_full_screen(dd);
    return DISP_OK;
}

Disp_result disp_wait_vblank(Disp_dd* dd) { return dd ? DISP_OK : DISP_ERR_INVALIDOBJECT; }

Disp_result disp_flip_to_gdi(Disp_dd* dd) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    // The surface the window system shows is the primary's front memory.
    if (dd->primary && !dd->primary->lost) show(dd->primary);
    return DISP_OK;
}

Disp_result disp_available_vid_mem(Disp_dd* dd, std::uint32_t caps, std::uint32_t* total,
                                   std::uint32_t* free) {
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    if (!(caps & DISP_SCAPS_VIDEOMEMORY)) return DISP_ERR_INVALIDCAPS;
    const std::uint32_t budget = st().options.video_budget;
    if (total) *total = budget;
    if (free) *free = budget - std::min(budget, st().video_used);
    return DISP_OK;
}

Disp_result disp_create_surface(Disp_dd* dd, const Disp_surface_desc& d, Disp_surface** out) {
    if (!dd || !out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(d.flags & DISP_SD_CAPS)) return DISP_ERR_INVALIDCAPS;
    const std::uint32_t caps = d.caps;
    // The two memory kinds exclude each other; with neither flag given the surface goes to video
    // memory.
    if ((caps & DISP_SCAPS_SYSTEMMEMORY) && (caps & DISP_SCAPS_VIDEOMEMORY)) return DISP_ERR_INVALIDCAPS;
    Disp_pixel_format f = (d.flags & DISP_SD_PIXELFORMAT) ? d.format : display_format(dd);
    if (!format_ok(f)) return DISP_ERR_INVALIDPIXELFORMAT;

    if (caps & DISP_SCAPS_PRIMARYSURFACE) {
        // One primary for each driver object; the old one must be destroyed before another can be
        // made.
        if (dd->primary) return DISP_ERR_PRIMARYSURFACEALREADYEXISTS;
        // The size and format of a primary come from the mode or the desktop, so a caller that
        // names them is refused.
        if (d.flags & (DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT)) return DISP_ERR_INVALIDPARAMS;
        const bool chain = caps & DISP_SCAPS_FLIP;
        // A flip chain needs the exclusive level, the complex flag and exactly one back buffer.
        if (chain && (!(dd->coop & DISP_COOP_EXCLUSIVE) || !(d.flags & DISP_SD_BACKBUFFERCOUNT) ||
                      d.back_buffer_count != 1 || !(caps & DISP_SCAPS_COMPLEX)))
            return DISP_ERR_INVALIDCAPS;
        std::int32_t w = dd->mode_w, h = dd->mode_h;
        // The mode's size counts only at the full-screen level with a mode set; otherwise the
        // primary is as large as the desktop.
        if (!(dd->coop & DISP_COOP_FULLSCREEN) || !w) {
            Disp_desktop desk = disp_desktop();
            w = desk.width;
            h = desk.height;
        }
        f = display_format(dd);
        Disp_surface* p = make_surface(dd, caps | DISP_SCAPS_VIDEOMEMORY, w, h, f);
        p->is_primary = true;
        if (chain) {
            // The single reference of the new back buffer belongs to the primary, whose destroy
            // releases it. Size and format are the same on both, which disp_surface_flip relies
            // on.
            p->back = make_surface(dd, (caps & ~(DISP_SCAPS_PRIMARYSURFACE | DISP_SCAPS_FLIP)) |
                                           DISP_SCAPS_BACKBUFFER | DISP_SCAPS_VIDEOMEMORY,
                                   w, h, f);
            p->caps |= DISP_SCAPS_FLIP;
            p->back->caps |= DISP_SCAPS_FLIP;
        }
        dd->primary = p;
        *out = p;
        return DISP_OK;
    }

    // The upper limit also keeps the size sums small: 4096 x 4096 at 16 bits is 33554432 bytes,
    // far within 32 bits.
    if (!(d.flags & DISP_SD_WIDTH) || !(d.flags & DISP_SD_HEIGHT) || d.width < 1 || d.height < 1 ||
        d.width > 4096 || d.height > 4096)
        return DISP_ERR_INVALIDPARAMS;
    std::int32_t levels = 1;
    if (caps & DISP_SCAPS_MIPMAP) {
        if (!(caps & DISP_SCAPS_COMPLEX) || !(caps & DISP_SCAPS_TEXTURE)) return DISP_ERR_INVALIDCAPS;
        levels = (d.flags & DISP_SD_MIPMAPCOUNT) ? d.mip_count : 1;
        // The smallest level must still be at least one pixel each way: 64 x 16 allows 5 levels,
        // the last being 4 x 1, and a sixth would have no height.
        if (levels < 1 || (d.width >> (levels - 1)) < 1 || (d.height >> (levels - 1)) < 1)
            return DISP_ERR_INVALIDPARAMS;
    }
    const bool video = !(caps & DISP_SCAPS_SYSTEMMEMORY);
    std::uint32_t need = 0;
    // Rounds rows as make_surface does, so this sum equals what is charged below: 64 x 64 at 16
    // bits with 3 levels needs 8192 + 2048 + 512 = 10752 bytes.
    for (std::int32_t l = 0; l < levels; ++l)
        need += std::uint32_t((((d.width >> l) * bytes_of(std::int32_t(f.bit_count))) + 3) & ~3) *
                std::uint32_t(d.height >> l);
    // The whole chain is checked before its first level is made, so a refusal leaves nothing to
    // undo.
    if (video && st().video_used + need > st().options.video_budget) return DISP_ERR_OUTOFVIDEOMEMORY;

    const std::uint32_t mem_caps = video ? DISP_SCAPS_VIDEOMEMORY : DISP_SCAPS_SYSTEMMEMORY;
    Disp_surface* top = nullptr;
    Disp_surface* prev = nullptr;
    for (std::int32_t l = 0; l < levels; ++l) {
        Disp_surface* s = make_surface(dd, caps | mem_caps, d.width >> l, d.height >> l, f);
        if (video) {
            s->budget = std::uint32_t(s->pitch) * std::uint32_t(s->height);
            st().video_used += s->budget;
        }
        // Every level gets the key, and only the low end of the range is used.
        if (d.flags & DISP_SD_CKSRCBLT) {
            s->has_key = true;
            s->key = d.ckey_low;
        }
        // The first level's reference goes to the caller and each further one to the level above
        // it, so releasing the top frees the chain unless a lower level is held elsewhere.
        if (prev)
            prev->next_mip = s;
        else
            top = s;
        prev = s;
    }
    *out = top;
    return DISP_OK;
}

Disp_result disp_create_palette(Disp_dd* dd, std::uint32_t flags, const Disp_palette_entry* entries,
                                Disp_palette** out) {
    if (!dd || !out || !entries) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    (void)flags;
    auto* p = new Disp_palette;
    // Always copies 256 entries, so the caller must supply that many.
    std::memcpy(p->entries, entries, sizeof p->entries);
    palette_rgb(p);
    *out = p;
    return DISP_OK;
}

Disp_result disp_create_clipper(Disp_dd* dd, Disp_clipper** out) {
    if (!dd || !out) return DISP_ERR_INVALIDPARAMS;
    *out = new Disp_clipper;
    return DISP_OK;
}

// ---- surfaces

std::int32_t disp_surface_add_ref(Disp_surface* s) { return s ? ++s->refs : 0; }

std::int32_t disp_surface_release(Disp_surface* s) {
    if (!s) return 0;
    // The answer is worked out first because the surface may no longer exist after release_ref.
    const std::int32_t left = s->refs - 1;
    release_ref(s);
    return left;
}

Disp_result disp_surface_attached(Disp_surface* s, std::uint32_t caps, Disp_surface** out) {
    if (!s || !out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    // When both kinds are asked for, the back buffer is looked up and the mip level is not. A mip
    // request gives only the next level, so a caller walks the chain by repeating it.
    Disp_surface* a = (caps & DISP_SCAPS_BACKBUFFER) ? s->back : (caps & DISP_SCAPS_MIPMAP) ? s->next_mip : nullptr;
    if (!a) return DISP_ERR_NOTFOUND;
    // The caller receives a reference of its own and must release it.
    ++a->refs;
    *out = a;
    return DISP_OK;
}

Disp_result disp_surface_lock(Disp_surface* s, const Disp_rect* rect, std::uint32_t flags, void** data,
                              std::int32_t* pitch) {
    if (!s || !data || !pitch) return DISP_ERR_INVALIDPARAMS;
    (void)flags;
    // Watchers draw before the state is tested, so what they owe is in the memory the caller gets.
    settle(s);
    if (s->lost) return DISP_ERR_SURFACELOST;
    if (s->locked) return DISP_ERR_SURFACEBUSY;
    Disp_rect r;
    if (!rect_of(s, rect, r)) return DISP_ERR_INVALIDRECT;
    // The pointer is to the rectangle's first pixel while the pitch is that of the whole surface:
    // left 10, top 5 at 16 bits and pitch 1280 starts at byte 5 * 1280 + 20 = 6420. One lock at a
    // time is allowed, whatever its rectangle.
    s->locked = true;
    *data = s->mem.data() + std::ptrdiff_t(r.top) * s->pitch + r.left * bytes_of(s->bpp);
    *pitch = s->pitch;
    return DISP_OK;
}

Disp_result disp_surface_unlock(Disp_surface* s) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    if (!s->locked) return DISP_ERR_NOTLOCKED;
    // Unlocking does not show anything. Pixels written to a locked primary reach the window with
    // the next blit to it or with disp_flip_to_gdi.
    s->locked = false;
    return DISP_OK;
}

Disp_result disp_surface_blt_status(Disp_surface* s) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    ++st().blt_status_asks;
    // Blits here are finished when they return, so a busy answer is only played: with
    // busy_blit_asks at 3, the next three calls, on any surface, report drawing and the fourth
    // gives the real state.
    if (st().options.busy_blit_asks > 0) {
        --st().options.busy_blit_asks;
        return DISP_ERR_WASSTILLDRAWING;
    }
    return s->lost ? DISP_ERR_SURFACELOST : DISP_OK;
}

std::uint32_t disp_blt_status_asks() { return st().blt_status_asks; }

Disp_result disp_surface_is_lost(Disp_surface* s) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    return s->lost ? DISP_ERR_SURFACELOST : DISP_OK;
}

Disp_result disp_surface_restore(Disp_surface* s) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    settle(s);
    settle(s->back);
    // The memory of a lost surface does not survive: it comes back cleared,
    // and so do the surfaces attached to it.
    for (Disp_surface* a : {s, s->back}) {
        if (!a) continue;
        // Only surfaces that were really lost are cleared; the others keep their pixels.
        if (a->lost) std::fill(a->mem.begin(), a->mem.end(), std::uint8_t(0));
        a->lost = false;
    }
    // The attached mip levels follow down the whole chain, starting with the one below this
    // surface.
    for (Disp_surface* m = s->next_mip; m; m = m->next_mip) {
        if (m->lost) std::fill(m->mem.begin(), m->mem.end(), std::uint8_t(0));
        m->lost = false;
    }
    return DISP_OK;
}

Disp_result disp_surface_flip(Disp_surface* p) {
    if (!p) return DISP_ERR_INVALIDPARAMS;
    if (!p->is_primary || !p->back) return DISP_ERR_INVALIDOBJECT;
    settle(p);
    settle(p->back);
    if (p->lost || p->back->lost) return DISP_ERR_SURFACELOST;
    if (p->locked || p->back->locked) return DISP_ERR_SURFACEBUSY;
    // Only the memory changes places, so surface pointers held by callers stay good. A data
    // pointer taken before the flip now leads to the other surface's pixels.
    std::swap(p->mem, p->back->mem);
    show(p);
    return DISP_OK;
}

Disp_result disp_surface_blt(Disp_surface* dst, const Disp_rect* dst_rect, Disp_surface* src,
                             const Disp_rect* src_rect, std::uint32_t flags, std::uint32_t fill) {
    if (!dst) return DISP_ERR_INVALIDPARAMS;
    // Both surfaces are settled before any test, since watchers may still owe pixels to be read or
    // to be drawn over.
    settle(dst);
    settle(src);
    if (dst->lost || (src && src->lost)) return DISP_ERR_SURFACELOST;
    if (dst->locked || (src && src->locked)) return DISP_ERR_SURFACEBUSY;
    Disp_rect dr;
    if (!rect_of(dst, dst_rect, dr)) return DISP_ERR_INVALIDRECT;
    const std::int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    // A fill writes the raw value to every pixel of the rectangle and takes nothing from a source.
    if (flags & DISP_BLT_COLORFILL) {
        for (std::int32_t y = dr.top; y < dr.bottom; ++y)
            for (std::int32_t x = dr.left; x < dr.right; ++x) put_pixel(dst, x, y, fill);
    } else {
        if (!src) return DISP_ERR_INVALIDPARAMS;
        // Only the depth has to match. Values are copied unchanged, with no conversion between
        // 16-bit formats.
        if (src->bpp != dst->bpp) return DISP_ERR_INVALIDPIXELFORMAT;
        Disp_rect sr;
        if (!rect_of(src, src_rect, sr)) return DISP_ERR_INVALIDRECT;
        const std::int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        // Asking for keying on a surface that has no key gives a plain copy.
        const bool keyed = (flags & DISP_BLT_KEYSRC) && src->has_key;
        // An empty rectangle on either side copies nothing and is not an error; the test also
        // keeps dw and dh from being zero in the divisions below.
        if (dw > 0 && dh > 0 && sw > 0 && sh > 0) {
            // Overlapping copies within one surface read from a copy of the source.
            const Disp_surface* from = src;
            Disp_surface tmp;
            if (src == dst) {
                tmp.width = src->width;
                tmp.height = src->height;
                tmp.pitch = src->pitch;
                tmp.bpp = src->bpp;
                tmp.mem = src->mem;
                from = &tmp;
            }
            for (std::int32_t y = 0; y < dh; ++y) {
                // Picks the nearest source row below: 4 rows drawn on 8 read 0, 0, 1, 1, 2, 2, 3,
                // 3, and 4 drawn on 2 read 0 and 2. The product is taken in 64 bits, and the
                // result stays under sh because y is under dh.
                const std::int32_t sy = sr.top + std::int32_t(std::int64_t(y) * sh / dh);
                // Rows of equal width without a key are copied whole; the height may still be
                // stretched, as sy is chosen for each row.
                if (!keyed && sw == dw && from->bpp == dst->bpp) {
                    std::memcpy(dst->mem.data() + std::ptrdiff_t(dr.top + y) * dst->pitch + dr.left * bytes_of(dst->bpp),
                                from->mem.data() + std::ptrdiff_t(sy) * from->pitch + sr.left * bytes_of(from->bpp),
                                std::size_t(dw) * std::size_t(bytes_of(dst->bpp)));
                    continue;
                }
                for (std::int32_t x = 0; x < dw; ++x) {
                    const std::uint32_t v = get_pixel(from, sr.left + std::int32_t(std::int64_t(x) * sw / dw), sy);
                    // The key is read from src because the temporary copy does not carry one.
                    if (keyed && v == src->key) continue;
                    put_pixel(dst, dr.left + x, dr.top + y, v);
                }
            }
        }
    }
    // Drawing on a primary shows it at once, after a fill as well as after a copy.
    if (dst->is_primary) show(dst);
    return DISP_OK;
}

Disp_result disp_surface_set_color_key(Disp_surface* s, std::uint32_t low, std::uint32_t high) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    (void)high;
    // The key is one exact raw value, the low end of the range, compared with each pixel as
    // stored.
    s->has_key = true;
    s->key = low;
    return DISP_OK;
}

Disp_result disp_surface_set_palette(Disp_surface* s, Disp_palette* p) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    // Null takes the palette off and is accepted at any depth.
    if (p && s->bpp != 8) return DISP_ERR_INVALIDPIXELFORMAT;
    // Watchers draw what they owe while the old palette is still set.
    settle(s);
    // The new reference is taken before the old one is dropped; otherwise setting the same palette
    // again could delete it in between.
    if (p) ++p->refs;
    if (s->palette) disp_palette_release(s->palette);
    s->palette = p;
    return DISP_OK;
}

Disp_result disp_surface_set_clipper(Disp_surface* s, Disp_clipper* c) {
    if (!s) return DISP_ERR_INVALIDPARAMS;
    // Taken before the old one is released, for the same reason as with palettes.
    if (c) ++c->refs;
    if (s->clipper) disp_clipper_release(s->clipper);
    s->clipper = c;
    return DISP_OK;
}

Disp_result disp_surface_pixel_format(Disp_surface* s, Disp_pixel_format* out) {
    if (!s || !out) return DISP_ERR_INVALIDPARAMS;
    *out = s->format;
    return DISP_OK;
}

Disp_surface_info disp_surface_info(Disp_surface* s) {
    if (!s) return {};
    // Settled first, so the pixels behind the returned pointer are complete. Neither that pointer
    // nor the palette comes with a reference; both depend on the surface staying alive.
    settle(s);
    return {s->mem.data(), s->width, s->height, s->pitch, s->bpp, s->caps,
            s->lost, s->locked, s->has_key, s->key, s->palette};
}

// ---- palettes and clipper

Disp_result disp_palette_set_entries(Disp_palette* p, std::int32_t first, std::int32_t count,
                                     const Disp_palette_entry* entries) {
    // The range must end within the table: first 250 with count 6 is accepted, count 7 is refused.
    if (!p || !entries || first < 0 || count < 0 || first + count > 256) return DISP_ERR_INVALIDPARAMS;
    std::memcpy(p->entries + first, entries, std::size_t(count) * sizeof *entries);
    // Brings the packed colours up to date. A picture already shown keeps its old colours until
    // the primary is shown again.
    palette_rgb(p);
    return DISP_OK;
}

Disp_result disp_palette_get_entries(Disp_palette* p, std::int32_t first, std::int32_t count,
                                     Disp_palette_entry* out) {
    if (!p || !out || first < 0 || count < 0 || first + count > 256) return DISP_ERR_INVALIDPARAMS;
    std::memcpy(out, p->entries + first, std::size_t(count) * sizeof *out);
    return DISP_OK;
}

// Points into the palette itself, so it follows later changes of the entries and ends with the
// palette.
const std::uint32_t* disp_palette_rgb(Disp_palette* p) { return p ? p->rgb : nullptr; }

std::int32_t disp_palette_release(Disp_palette* p) {
    if (!p) return 0;
    if (--p->refs > 0) return p->refs;
    delete p;
    return 0;
}

Disp_result disp_clipper_set_window(Disp_clipper* c, Plat_window* window) {
    if (!c) return DISP_ERR_INVALIDPARAMS;
    c->window = window;
    return DISP_OK;
}

std::int32_t disp_clipper_release(Disp_clipper* c) {
    if (!c) return 0;
    if (--c->refs > 0) return c->refs;
    delete c;
    return 0;
}

// ---- the machine

Disp_desktop disp_desktop() {
    std::int32_t w = 0, h = 0;
    plat_screen_size(&w, &h);
    // If either side is too small, both are replaced: 800 x 400, or 0 x 0 without a screen, reads
    // as 1024 x 768.
    if (w < 640 || h < 480) w = 1024, h = 768;
    return {w, h, st().options.desktop_bpp};
}

void disp_system_palette(Disp_palette_entry out[256]) {
    // Twenty fixed colours of the window system at both ends; the middle is
    // what the window system happens to hold (a grey ramp here).
    static const Disp_palette_entry low[10] = {
        {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},   {0, 0, 128, 0},
        {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0}};
    static const Disp_palette_entry high[10] = {
        {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},
        {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0}};
    // The ramp fills all 256 entries first; the copies below then replace 0 to 9 and 246 to 255,
    // leaving grey from 10 to 245.
    for (int i = 0; i < 256; ++i) {
        std::uint8_t g = std::uint8_t(i);
        out[i] = {g, g, g, 0};
    }
    std::memcpy(out, low, sizeof low);
    std::memcpy(out + 246, high, sizeof high);
}

// ---- settings and test hooks

void disp_set_options(const Disp_options& options) { st().options = options; }
Disp_options disp_options() { return st().options; }

void disp_lose_surfaces() {
    // All surfaces are settled before the first is marked, because a watcher that blits would be
    // refused once a surface it uses is lost. Watchers must not create or destroy surfaces here,
    // as that would change the list under the loop.
    for (Disp_surface* s : st().all) settle(s);
    for (Disp_surface* s : st().all) s->lost = true;
}

// Nothing is checked for duplicates: a pair registered twice is called twice.
void disp_surface_watch(Disp_surface* s, Disp_watcher before, void* ctx) {
    if (s && before) s->watchers.emplace_back(before, ctx);
}

void disp_surface_unwatch(Disp_surface* s, Disp_watcher before, void* ctx) {
    if (!s) return;
    auto& w = s->watchers;
    // Callback and context must both match, and every entry with that pair goes.
    w.erase(std::remove(w.begin(), w.end(), std::make_pair(before, ctx)), w.end());
}

std::int32_t disp_surface_count() { return st().surfaces; }
std::uint32_t disp_video_used() { return st().video_used; }
std::uint32_t disp_frames_shown() { return st().frames_shown; }
Disp_shown disp_last_shown() { return st().shown; }

}  // namespace plat
