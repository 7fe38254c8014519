// The DirectX display driver (screen type 5), on the display and 3D device
// stand-ins of platform/. It builds the running display in three layers
// (display driver object, display surfaces, 3D device), binds its operations
// into the driver slots, changes the configuration by rebuilding only the
// layers a change touches, and hands the display to the window system around
// dialogs. Soft failures are traced on the "DXVID" channel (kept for tests as
// the last message) and answer 0; fatal ones end the program through stop().
// Single thread only.
#pragma once

#include <cstdint>

#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "platform/device3d.h"
#include "platform/display.h"

// Configuration flag bits the driver reads.
enum : std::uint32_t {
    DXF_FULL_SCREEN = 0x2,
    DXF_SECONDARY = 0x4,
    DXF_HARDWARE = 0x8,
    DXF_MONO = 0x10,
    DXF_PALETTISED = 0x20,
    DXF_SYSMEM_RENDER = 0x40,
    DXF_NEVER_SYSMEM = 0x80,
    DXF_COPY_ONLY = 0x100,
    DXF_MONO_MODEL = 0x200,
    DXF_OWN_MIPS = 0x400,
    DXF_NO_WINDOW_CHANGES = 0x1000,
};

// Registers the driver's entry points for screen type 5 (before setup_graphics).
void dx_register_driver();

std::int32_t dx_setup(GConfig& config);
std::int32_t dx_config(GConfig& config);
void dx_tidyup();
void dx_switch_gdi(std::int32_t to_gdi);
// The hand-over of the display around the game's pauses, for both drivers:
// nothing unless initialised; 1 shows the window system's surface with its
// colours; 0 puts the game palette back, then runs taken_back (may be null).
void hand_over_display(bool initialised, std::int32_t to_gdi, void (*taken_back)());
void set_ramp_size(std::int32_t n);
// After the display palette changed under a running 3D device: the device and
// the display surfaces are made again (driver surfaces kept); failure stops
// the program.
void rebuild_direct3d();
std::int32_t dx_ramp_size();

// Shared with the S3 native driver.
std::int32_t set_cooperative_level();
std::int32_t set_display_mode_and_window();
std::int32_t create_display_surfaces();
void release_display_surfaces();

// Result of the most recent display or 3D call; dx_keep stores and answers it.
std::int32_t dx_last_result();
std::int32_t dx_keep(std::int32_t result);
// Formats into the 256-character message buffer (cut when longer), adding ": "
// and the last result's name when append_result is set; dx_warn traces it,
// dx_fatal stops the program with it.
void dx_warn(std::int32_t append_result, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void dx_fatal(std::int32_t append_result, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
const char* dx_last_message();  // the last traced or fatal text (tests)

// ---- window placement, presentation and object creation
struct Dx_desktop_state {
    std::int32_t width, height, bpp;
    plat::Disp_palette_entry palette[256];  // the window system's colours, flag byte 4
    std::int32_t client_x, client_y, client_w, client_h;
    std::int32_t window_x, window_y, window_w, window_h;
};
extern Dx_desktop_state dx_desktop;
std::int32_t save_desktop_state();
std::int32_t place_window_fullscreen();
std::int32_t place_window_windowed(std::int32_t width, std::int32_t height);
void restore_window();
std::int32_t present_frame();
void flip_to_gdi();
std::int32_t create_directdraw2(const plat::Disp_guid* driver, plat::Disp_dd** out);
// Releases the 3D interface, the clipper and the driver object, in that order.
void release_directdraw_objects();
std::int32_t get_dd_caps(plat::Disp_dd* dd, plat::Disp_caps* hardware, plat::Disp_caps* emulation);
// The 3D interface of a display driver object. 1 or 0.
std::int32_t get_direct3d(plat::Disp_dd* dd, plat::D3_object** out);
// A device's hardware and emulation descriptions, cleared first. 1 or 0.
std::int32_t get_device_caps(plat::D3_device* device, plat::D3_device_desc* hardware, plat::D3_device_desc* emulation);
// A material with the description set; on failure none is left behind. 1 or 0.
std::int32_t create_material(plat::D3_device* device, std::uint32_t* result, const plat::D3_material_desc& desc);
// A texture material: white, the texture's handle and the ramp size in force.
plat::D3_material_desc texture_material_desc(std::uint32_t texture_handle);
void bind_device_slots();

// ---- driver state read by the other parts of the driver
struct Dx_state {
    plat::Disp_dd* dd;
    plat::Disp_clipper* clipper;
    plat::D3_object* d3;              // the 3D interface of dd
    plat::Disp_surface* primary;
    plat::Disp_surface* render;       // drawn into
    plat::Disp_surface* saved_back;   // the flip chain's back buffer while rendering to system memory
    plat::Disp_palette* display_palette;
    std::int32_t present_mode;        // 0 flip, 1 blit to the client area, 2 blit to the primary, 3 blit then flip
    std::int32_t render_in_video;     // bit 0
    std::int32_t saved_render_in_video;
    std::uint32_t coop;               // 0 none, 8, 0x53, 0x57
    std::int32_t mode_changed;
    std::int32_t initialised;
    std::int32_t formats_known;
    std::int32_t back_showing;
    std::int32_t page_flipping;
    sSurface* alt_target;             // selected alternative render target, or null
    sSurface screen;                  // the display's surface record
    std::int32_t d3d_ready;           // layer 3 built
};
extern Dx_state dx;

// Driver record of an sSurface (the display surfaces' too).
struct Dx_surface_part {
    plat::Disp_pixel_format format;
    std::uint32_t flags;              // DXS_*
    std::int32_t levels;
    plat::Disp_surface* level[16];    // one surface per mip level, 0 = top
    plat::Disp_palette* palette;      // the texture's palette, when palettised
    struct Dx_texture* texture;       // interfaces and video copy while loaded for drawing
};
enum : std::uint32_t {
    DXS_VIDEO = 0x1,
    DXS_KEYED_FORMAT = 0x4,
    DXS_ALPHA_FORMAT = 0x8,
    DXS_LOAD_FAILED = 0x10,
    DXS_SHARED_PALETTE = 0x20,  // `palette` is the shared texture palette, not owned
    DXS_MIP_CHAIN = 0x40,       // the levels are one chain: key and palette on the top only
};

// Surfaces, blits and 2D drawing.
// The five surface slots alone; bind_surface_slots also gives every surface
// without a driver part a DirectX one.
void bind_surface_access_slots();
void bind_surface_slots();
void free_driver_surfaces(std::uint32_t bits);
std::int32_t select_blits();
void bind_sw_2d();
void release_2d_lock();
// The display surface's record (its driver part is the render surface).
sSurface* dx_screen_surface();
