// display: the stand-in for the 2D display interfaces the display drivers use
// (display drivers and their capability records, cooperative levels, display
// modes, memory surfaces with locks, flips, blits, colour keys, palettes, a
// clipper and lost surfaces), on plain memory.
//
// A display mode only sizes the virtual screen; the real window is never
// resized by it. Whatever reaches the primary surface (a flip, a blit onto it,
// a hand-over to the window system) is shown on the main window through
// plat_window_present(), scaled there. There is one display driver (the
// primary, null identifier) and, on request, a second one with a fixed
// identifier. Video-memory surfaces other than the primary chain draw on an
// emulated budget, so creating one can answer "out of video memory".
//
// Result codes are the published numeric values of the codes this module
// answers (signed 32-bit). Everything runs on the main thread.
#pragma once

#include <cstdint>

struct Plat_window;

namespace plat {

using Disp_result = std::int32_t;

constexpr Disp_result disp_code(std::uint32_t facility_code) {
    return static_cast<Disp_result>(0x88760000u | facility_code);
}

enum : Disp_result {
    DISP_OK = 0,
    DISP_ERR_INVALIDPARAMS = static_cast<Disp_result>(0x80070057u),
    DISP_ERR_OUTOFMEMORY = static_cast<Disp_result>(0x8007000Eu),
    DISP_ERR_UNSUPPORTED = static_cast<Disp_result>(0x80004001u),
    DISP_ERR_INVALIDCAPS = disp_code(100),
    DISP_ERR_INVALIDMODE = disp_code(120),
    DISP_ERR_INVALIDOBJECT = disp_code(130),
    DISP_ERR_INVALIDPIXELFORMAT = disp_code(145),
    DISP_ERR_INVALIDRECT = disp_code(150),
    DISP_ERR_NOEXCLUSIVEMODE = disp_code(225),
    DISP_ERR_NOTFOUND = disp_code(255),
    DISP_ERR_OUTOFVIDEOMEMORY = disp_code(380),
    DISP_ERR_SURFACEBUSY = disp_code(430),
    DISP_ERR_SURFACELOST = disp_code(450),
    DISP_ERR_WASSTILLDRAWING = disp_code(540),
    DISP_ERR_INVALIDDIRECTDRAWGUID = disp_code(561),
    DISP_ERR_PRIMARYSURFACEALREADYEXISTS = disp_code(564),
    DISP_ERR_NOTLOCKED = disp_code(584),
};

struct Disp_guid {
    std::uint8_t bytes[16];
};

// Driver capability words (hardware side and emulation side).
enum : std::uint32_t {
    DISP_CAPS_3D = 0x1,
    DISP_CAPS_BANKSWITCHED = 0x8000,
    DISP_CAPS_BLT = 0x40,
    DISP_CAPS_BLTCOLORFILL = 0x4000000,
    DISP_CAPS_BLTSTRETCH = 0x200,
    DISP_CAPS_COLORKEY = 0x400000,
    DISP_CAPS_CANBLTSYSMEM = 0x80000000u,
    DISP_CAPS_NOHARDWARE = 0x2000000,
    DISP_CKEYCAPS_SRCBLT = 0x200,
    DISP_FXCAPS_BLTSHRINKX = 0x200,
    DISP_FXCAPS_BLTSHRINKY = 0x800,
    DISP_FXCAPS_BLTSTRETCHX = 0x2000,
    DISP_FXCAPS_BLTSTRETCHY = 0x8000,
};

// Per kind of transfer: system to video, video to system, system to system.
struct Disp_transfer_caps {
    std::uint32_t caps = 0, ckey_caps = 0, fx_caps = 0;
};

struct Disp_caps {
    std::uint32_t caps = 0;        // DISP_CAPS_*, video to video
    std::uint32_t ckey_caps = 0;
    std::uint32_t fx_caps = 0;
    Disp_transfer_caps svb, vsb, ssb;
    std::uint32_t surface_caps = 0;  // DISP_SCAPS_MIPMAP when mip chains are offered
    std::uint32_t vid_mem_total = 0, vid_mem_free = 0;
};

// Surface capability bits.
enum : std::uint32_t {
    DISP_SCAPS_BACKBUFFER = 0x4,
    DISP_SCAPS_COMPLEX = 0x8,
    DISP_SCAPS_FLIP = 0x10,
    DISP_SCAPS_OFFSCREENPLAIN = 0x40,
    DISP_SCAPS_PRIMARYSURFACE = 0x200,
    DISP_SCAPS_SYSTEMMEMORY = 0x800,
    DISP_SCAPS_TEXTURE = 0x1000,
    DISP_SCAPS_3DDEVICE = 0x2000,
    DISP_SCAPS_VIDEOMEMORY = 0x4000,
    DISP_SCAPS_MIPMAP = 0x400000,
    DISP_SCAPS_ALLOCONLOAD = 0x4000000,
};

// Pixel-format flags.
enum : std::uint32_t {
    DISP_PF_ALPHAPIXELS = 0x1,
    DISP_PF_ALPHA = 0x2,
    DISP_PF_FOURCC = 0x4,
    DISP_PF_PALETTEINDEXED4 = 0x8,
    DISP_PF_PALETTEINDEXEDTO8 = 0x10,
    DISP_PF_PALETTEINDEXED8 = 0x20,
    DISP_PF_RGB = 0x40,
    DISP_PF_ZBUFFER = 0x400,
    DISP_PF_PALETTEINDEXED1 = 0x800,
    DISP_PF_PALETTEINDEXED2 = 0x1000,
    DISP_PF_YUV = 0x200,
};

struct Disp_pixel_format {
    std::uint32_t flags = 0;
    std::uint32_t bit_count = 0;
    std::uint32_t r_mask = 0, g_mask = 0, b_mask = 0, a_mask = 0;
};

Disp_pixel_format disp_format_565();
Disp_pixel_format disp_format_555();
Disp_pixel_format disp_format_8();

struct Disp_mode {
    std::int32_t width, height;
    Disp_pixel_format format;
};

// Surface description for creation; flags say which members are given.
enum : std::uint32_t {
    DISP_SD_CAPS = 0x1,
    DISP_SD_HEIGHT = 0x2,
    DISP_SD_WIDTH = 0x4,
    DISP_SD_PITCH = 0x8,
    DISP_SD_BACKBUFFERCOUNT = 0x20,
    DISP_SD_CKSRCBLT = 0x10000,
    DISP_SD_PIXELFORMAT = 0x1000,
    DISP_SD_MIPMAPCOUNT = 0x20000,
};

struct Disp_surface_desc {
    std::uint32_t flags = 0;
    std::uint32_t caps = 0;
    std::int32_t width = 0, height = 0, pitch = 0;
    std::int32_t mip_count = 0, back_buffer_count = 0;
    Disp_pixel_format format;
    std::uint32_t ckey_low = 0, ckey_high = 0;
};

// Cooperative levels.
enum : std::uint32_t {
    DISP_COOP_FULLSCREEN = 0x1,
    DISP_COOP_ALLOWREBOOT = 0x2,
    DISP_COOP_NOWINDOWCHANGES = 0x4,
    DISP_COOP_NORMAL = 0x8,
    DISP_COOP_EXCLUSIVE = 0x10,
    DISP_COOP_ALLOWMODEX = 0x40,
};

// Lock flags.
enum : std::uint32_t {
    DISP_LOCK_WAIT = 0x1,
    DISP_LOCK_READONLY = 0x10,
    DISP_LOCK_WRITEONLY = 0x20,
};

// Blit flags.
enum : std::uint32_t {
    DISP_BLT_COLORFILL = 0x400,
    DISP_BLT_KEYSRC = 0x8000,
    DISP_BLT_WAIT = 0x1000000,
};

struct Disp_rect {
    std::int32_t left, top, right, bottom;  // right and bottom exclusive
};

// Palette entry: red, green, blue, flags (0x80 reserved for 3D, 0x40/0x41 read only).
struct Disp_palette_entry {
    std::uint8_t red, green, blue, flags;
};

struct Disp_dd;       // a display driver object
struct Disp_surface;
struct Disp_palette;
struct Disp_clipper;

// ---- drivers
using Disp_driver_cb = bool (*)(const Disp_guid* guid, const char* description, const char* name,
                                void* ctx);  // answer true to go on
Disp_result disp_enumerate(Disp_driver_cb cb, void* ctx);
// guid null: the primary driver. The object starts with one reference.
Disp_result disp_create(const Disp_guid* guid, Disp_dd** out);
std::int32_t disp_add_ref(Disp_dd* dd);
std::int32_t disp_release(Disp_dd* dd);  // answers the references left
Disp_result disp_get_caps(Disp_dd* dd, Disp_caps* hardware, Disp_caps* emulation);
Disp_result disp_set_cooperative_level(Disp_dd* dd, Plat_window* window, std::uint32_t flags);
using Disp_mode_cb = bool (*)(const Disp_mode& mode, void* ctx);  // true to go on
Disp_result disp_enum_modes(Disp_dd* dd, Disp_mode_cb cb, void* ctx);
Disp_result disp_set_display_mode(Disp_dd* dd, std::int32_t width, std::int32_t height, std::int32_t bpp);
Disp_result disp_restore_display_mode(Disp_dd* dd);
Disp_result disp_wait_vblank(Disp_dd* dd);
Disp_result disp_flip_to_gdi(Disp_dd* dd);
Disp_result disp_available_vid_mem(Disp_dd* dd, std::uint32_t caps, std::uint32_t* total,
                                   std::uint32_t* free);
Disp_result disp_create_surface(Disp_dd* dd, const Disp_surface_desc& desc, Disp_surface** out);
Disp_result disp_create_palette(Disp_dd* dd, std::uint32_t flags, const Disp_palette_entry* entries,
                                Disp_palette** out);
Disp_result disp_create_clipper(Disp_dd* dd, Disp_clipper** out);
// The driver identifier of a driver object (zero for the primary).
Disp_guid disp_driver_guid(Disp_dd* dd);
// The 16-bit layout of a driver object's display: its primary, flip chain and
// the surfaces it makes without a pixel format. 565 unless set; a board that
// shows 555 pixels sets disp_format_555() before it makes any surface.
Disp_result disp_set_display_format(Disp_dd* dd, const Disp_pixel_format& format);

// ---- surfaces
std::int32_t disp_surface_add_ref(Disp_surface* s);
std::int32_t disp_surface_release(Disp_surface* s);
// caps DISP_SCAPS_BACKBUFFER: the flip chain's back buffer; DISP_SCAPS_MIPMAP: the next level.
Disp_result disp_surface_attached(Disp_surface* s, std::uint32_t caps, Disp_surface** out);
// rect null: the whole surface. data points at the rectangle's first byte.
Disp_result disp_surface_lock(Disp_surface* s, const Disp_rect* rect, std::uint32_t flags, void** data,
                              std::int32_t* pitch);
Disp_result disp_surface_unlock(Disp_surface* s);
Disp_result disp_surface_is_lost(Disp_surface* s);
Disp_result disp_surface_restore(Disp_surface* s);
Disp_result disp_surface_flip(Disp_surface* primary);
// Copy (optionally source-keyed), stretch (nearest) or colour fill
// (src null, DISP_BLT_COLORFILL with fill = the encoded pixel value).
Disp_result disp_surface_blt(Disp_surface* dst, const Disp_rect* dst_rect, Disp_surface* src,
                             const Disp_rect* src_rect, std::uint32_t flags, std::uint32_t fill = 0);
// Whether the surface's blits are done: DISP_OK, or DISP_ERR_WASSTILLDRAWING
// while a blit is still in progress (blits here finish at once, but the
// busy_blit_asks option makes the next asks answer still drawing).
Disp_result disp_surface_blt_status(Disp_surface* s);
Disp_result disp_surface_set_color_key(Disp_surface* s, std::uint32_t low, std::uint32_t high);
Disp_result disp_surface_set_palette(Disp_surface* s, Disp_palette* p);  // null detaches
Disp_result disp_surface_set_clipper(Disp_surface* s, Disp_clipper* c);
Disp_result disp_surface_pixel_format(Disp_surface* s, Disp_pixel_format* out);
// What the 3D device needs to draw into a surface (valid until the next flip or release).
struct Disp_surface_info {
    std::uint8_t* pixels;
    std::int32_t width, height, pitch, bpp;
    std::uint32_t caps;
    bool lost, locked;
    bool has_key;
    std::uint32_t key;
    Disp_palette* palette;
};
Disp_surface_info disp_surface_info(Disp_surface* s);
// A watcher of a surface's pixels, for a drawer that draws into it later than
// asked: before is called before anything reads or writes the pixels through
// this interface (a lock, a blit from or to it, a flip, its description, a
// restore, a palette, its loss) with gone false, so the drawer can draw what it
// owes first; and once with gone true as the surface ends, after which the
// watcher is dropped. disp_surface_unwatch drops it before that.
using Disp_watcher = void (*)(void* ctx, bool gone);
void disp_surface_watch(Disp_surface* s, Disp_watcher before, void* ctx);
void disp_surface_unwatch(Disp_surface* s, Disp_watcher before, void* ctx);

// ---- palettes and clipper
Disp_result disp_palette_set_entries(Disp_palette* p, std::int32_t first, std::int32_t count,
                                     const Disp_palette_entry* entries);
Disp_result disp_palette_get_entries(Disp_palette* p, std::int32_t first, std::int32_t count,
                                     Disp_palette_entry* out);
// 256 entries as 0x00RRGGBB, for presentation and the 3D device.
const std::uint32_t* disp_palette_rgb(Disp_palette* p);
std::int32_t disp_palette_release(Disp_palette* p);
Disp_result disp_clipper_set_window(Disp_clipper* c, Plat_window* window);
std::int32_t disp_clipper_release(Disp_clipper* c);

// ---- the machine the stand-in pretends to be
struct Disp_desktop {
    std::int32_t width, height, bpp;
};
// 16 bits per pixel; the real screen size, or 1024x768 without one.
Disp_desktop disp_desktop();
// The window system's 256 palette colours (the 20 reserved ones at 0..9 and 246..255).
void disp_system_palette(Disp_palette_entry out[256]);

// ---- settings and test hooks
struct Disp_options {
    bool second_driver = false;           // enumerate a secondary driver too
    std::uint32_t video_budget = 64u << 20;  // bytes for video-memory surfaces
    std::int32_t desktop_bpp = 16;
    std::int32_t busy_blit_asks = 0;      // the next n blit-status asks answer still drawing
    bool mip_chains = false;              // offer mip-map chains (and the 3D device's mip filters)
};
void disp_set_options(const Disp_options& options);
Disp_options disp_options();
// Marks every surface lost (as when another program took the display).
void disp_lose_surfaces();
// Surfaces alive, and the video budget in use (tests).
std::int32_t disp_surface_count();
std::uint32_t disp_video_used();
// Blit-status asks since start (tests).
std::uint32_t disp_blt_status_asks();
// Frames shown through the primary since start.
std::uint32_t disp_frames_shown();
// The pixels last shown (tests): 16-bit (565 unless rgb555) or 8-bit with the palette used.
struct Disp_shown {
    const std::uint8_t* pixels;
    std::int32_t width, height, pitch, bpp;
    const std::uint32_t* palette;
    bool rgb555;
};
Disp_shown disp_last_shown();

}  // namespace plat
