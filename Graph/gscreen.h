// Screen set-up, render states and projection.
//
// setup_graphics starts the graphics system for a display configuration and
// the display driver of its screen type (1 the S3 native driver, 5 the DirectX
// driver); config_graphics changes the configuration while running;
// tidyup_graphics stops everything. Between them this module keeps what all
// drawing shares: the render state bracketing a 3D scene (1 outside a scene,
// 2 inside, 3 ended; every change passes through 3), the render flags, texture
// filters and fill mode handed to the driver, the 2D clip window, and the
// projection (view window, centre, zoom, near and far distances, the four
// side planes and the point projection used by the raster dispatch).
// Single thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graph/gsurface.h"

struct GPoint;

// The display configuration. Its layout is fixed (32-bit fields and the
// identity block, no padding) because drivers compare parts of it bytewise.
struct GConfig {
    std::int32_t screen_type = 5;       // 1 S3 native, 5 DirectDraw/Direct3D
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::int32_t depth = 16;            // bits per pixel
    std::uint32_t flags = 0x0E;         // GCF_*; driver bits in the display drivers
    std::uint32_t render_flags = 0;     // requested render features
    std::int32_t mag_filter = 0;
    std::int32_t min_filter = 0;
    std::uint8_t identity[64] = {};     // the chosen device's identity block
};
static_assert(sizeof(GConfig) == 96);
static_assert(offsetof(GConfig, identity) == 32);

enum : std::int32_t {
    SCREEN_S3 = 1,
    SCREEN_DX = 5,
};

// Configuration flags read by the library.
enum : std::uint32_t {
    GCF_IDENTITY = 0x1,        // the identity names the device
    GCF_FULL_SCREEN = 0x2,
    GCF_SHAPE_GOURAUD = 0x10,  // render flag 0x1000 around every whole shape
    GCF_PICTURE_CLASS0 = 0x20, // pictures use surface format class 0
};

// Screen capability bits set by the driver.
enum : std::uint32_t {
    SCAP_PALETTE_TEXTURES = 0x80,
    SCAP_TRUE_COLOUR = 0x400,
    SCAP_TEXFMT_4000 = 0x4000,
    SCAP_TEXFMT_8000 = 0x8000,
    SCAP_FOG_TABLE = 0x20000,
    SCAP_FOG_VERTEX = 0x40000,
    SCAP_TEXTURE_MEMORY = 0x200000,
};

// Render flag bits the library itself tests.
enum : std::uint32_t {
    RF_PERSPECTIVE = 0x10,
    RF_FOG = 0x800,
    RF_GOURAUD = 0x1000,
    RF_ALLOWED_AT_SETUP = 0x13FF,
};

// Entry points of a display driver for one screen type. setup and config
// answer 1 when the driver runs with the configuration, 0 on failure;
// enumerate adds the driver's devices to the device list; free_devices
// releases them at tidy-up. Null members do nothing (setup and config fail).
struct GScreen_driver {
    std::int32_t (*setup)(GConfig& config);
    std::int32_t (*config)(GConfig& config);
    void (*tidyup)();
    void (*enumerate)();
    void (*free_devices)();
};

// Binds the entry points of a screen type (1 or 5). A driver module calls it
// before the first setup_graphics. Until a driver is bound, screen type 5 runs
// on the do-nothing driver slots and its set-up succeeds; type 1 fails.
void set_screen_driver(std::int32_t screen_type, const GScreen_driver& driver);
// Back to the entries at start (tests).
void reset_screen_drivers();

std::int32_t setup_graphics(GConfig& config);
std::int32_t config_graphics(GConfig& config);
void tidyup_graphics();
void get_graphics_config(GConfig& out);
void enumerate_display_devices();
void allow_s3_driver(std::int32_t allowed);
std::int32_t get_free_texture_memory();
std::int32_t texture_format_class();
std::int32_t picture_format_class();

std::int32_t set_render_state(std::int32_t state);
void show_frame();
std::int32_t set_fill_mode(std::int32_t mode);
std::uint32_t set_render_flags(std::uint32_t flags);
std::int32_t set_texture_filters(std::int32_t mag, std::int32_t min);
void set_background_colour(std::int32_t on, const sColour* colour);
void set_clip_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
void set_clip_and_view_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
void set_view_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
void set_screen_centre(std::int32_t x, std::int32_t y);
void set_zoom(double zoom);
void set_far_distance(std::int32_t distance);
// Clears rows first..last of the selected surface (the whole screen: 0, height - 1).
void clear_screen(const sColour* colour);

void project_gpoint_divide(GPoint* p);
void project_gpoint_shift(GPoint* p);
using Point_projection = void (*)(GPoint* p);

// The state shared by the pipeline (read-mostly outside this module).
struct GScreen_state {
    // Configuration in force.
    std::int32_t screen_type;
    std::int32_t width, height, depth;
    std::uint32_t flags;
    std::uint8_t identity[64];
    std::uint32_t caps;              // SCAP_*, set by the driver
    sSurface* screen;                // made by the driver
    std::int32_t ready;              // 1 while a configuration is in force
    std::int32_t s3_allowed;
    std::int32_t screen_changed;     // raised by a driver that changed the display mode
    std::int32_t pixel_format_changed;
    std::int32_t background_clear;
    sColour background;

    // Render features.
    std::uint32_t requested_flags;
    std::uint32_t supported_flags;   // set by the driver
    std::uint32_t effective_flags;
    std::uint32_t allowed_mask;
    std::uint32_t driver_flags;      // the driver's current flags
    std::int32_t mag_filter, min_filter;
    std::int32_t driver_mag, driver_min;
    std::uint32_t filter_caps;       // set by the driver
    std::int32_t fill_mode;
    std::int32_t render_state;

    std::uint32_t frame_counter;
    std::int32_t last_present;

    // 2D clip window, whole pixels, inclusive.
    std::int32_t clip_left, clip_right, clip_top, clip_bottom;

    // Projection.
    std::int32_t view_left, view_right, view_top, view_bottom;  // quarter pixels
    std::int32_t centre_x, centre_y;      // pixels
    std::int32_t centre_qx, centre_qy;    // quarter pixels (pixel x 4 + 2)
    double zoom;
    std::int32_t zoom_divisor;            // zoom x 1024.8
    std::int32_t focal_length;            // zoom x 256.2
    std::int32_t zoom_shift;
    std::int32_t shifting;                // 1: the shifting projection
    std::int32_t near_distance;           // 500
    std::int32_t depth_near;              // 500
    std::int32_t far_distance;
    std::int32_t Ls, Lz, Rs, Rz, Bs, Bz, Ts, Tz;  // side planes
    std::int32_t depth_shift;             // scale shift of the element being drawn
    Point_projection project;             // current point projection
};
extern GScreen_state gscreen;

// Side-plane distances of a view-space point (12 fraction bits), positive inside.
std::int64_t left_plane_distance(std::int64_t x, std::int64_t z);
std::int64_t right_plane_distance(std::int64_t x, std::int64_t z);
std::int64_t bottom_plane_distance(std::int64_t y, std::int64_t z);
std::int64_t top_plane_distance(std::int64_t y, std::int64_t z);
// The near plane's distance from the eye in world units: the near distance
// scaled with the zoom (its shift), the scaling held to at most NEAR_PLANE_CAP.
constexpr std::int32_t NEAR_PLANE_CAP = 1280;
std::int64_t near_plane_distance();
// Near limit and far limit of a point's view z for an element of scale shift k.
std::int64_t near_limit(std::int32_t k);
std::int64_t far_limit(std::int32_t k);
