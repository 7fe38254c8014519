// The S3 native display driver (screen type 1): its entry in the display
// device list, the fitting of a configuration to the S3 device, set-up,
// configuration changes by the least rebuild that covers them, tidy-up, and
// (s3draw.cpp) the render states, 2D and 3D drawing and textures it binds
// into the driver slots.
//
// The device is probed through the S3 toolkit stand-in (platform/s3tk) and
// listed beside the 3D devices of the display drivers; the device choice of
// the DirectX driver never picks it, so it runs only when a configuration
// asks for screen type 1. The display itself (driver object, clipper,
// primary and back buffer, locks, blits, window placement) is the DirectX
// driver's, on a display object that shows 555 pixels; the toolkit renderer
// draws every pixel of the frame. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/Drivers/gdevice.h"
#include "Graph/gscreen.h"
#include "platform/s3tk.h"

// Registers the entry points of screen type 1 (before setup_graphics).
void s3_register_driver();

// Adds the S3 entry with its five built-in modes when the toolkit answers.
void probe_s3_device();
// The static S3 entry (listed or not).
GDevice* s3_device();

// Fits the configuration to the S3 device (the first kind 1 entry of the
// device list, which becomes the current device); 0 when there is none or no
// mode fits. Compares with the desktop saved by save_desktop_state.
std::int32_t s3_choose_mode(GConfig& config);

// What the last s3_choose_mode chose beyond the configuration itself.
struct S3_choice {
    GDevice* device;
    std::int32_t change_level;     // 0 nothing changed, 1 or 2
    std::uint32_t render_flags;    // supported render flags for this configuration
    std::uint32_t filters;         // texture filters offered
    std::int32_t own_mips;         // the library makes the mip levels itself
};
const S3_choice& s3_last_choice();

// 1 when the driver runs with the configuration (rewritten to what runs).
std::int32_t s3_setup(GConfig& config);
// 1 when the new configuration, or after a failed rebuild the old one, runs.
std::int32_t s3_config(GConfig& config);
void s3_tidyup();
std::int32_t s3_present();
void s3_switch_gdi(std::int32_t to_gdi);
// Finds the front and back buffers' renderer descriptions; 1 or 0.
std::int32_t s3_lock_buffers();

// ---- state shared by set-up and drawing

// Renderer states of the render-state block, by mask bit 0x1 .. 0x10.
constexpr std::uint32_t S3_BLOCK_STATES[5] = {plat::S3_STATE_TEXTURE_MODE, plat::S3_STATE_TEXTURE_BLEND,
                                               plat::S3_STATE_BLEND, plat::S3_STATE_FOG_COLOUR,
                                               plat::S3_STATE_FILTER};
struct S3_state_block {
    std::uint32_t mask;
    std::uint32_t value[5];
};

struct S3_driver_state {
    std::uintptr_t fb_base, fb_linear;     // frame buffer: physical base, linear address
    std::int32_t front, back;              // indices of desc: shown, drawn into
    plat::S3_surface desc[2];
    plat::S3_renderer* fn;
    bool lib_open, renderer_made;
    S3_state_block sent;                   // the values last sent
    std::int32_t perspective, transparent, alpha, translucent, fog;  // render-flag words
    std::uint32_t fog_colour;
    std::int32_t fill_mode;                // 1 points, 2 wire frame, 3 solid
    std::int32_t scene;                    // 1 outside, 2 inside, 3 ended
    std::uint32_t render_flags;            // the driver's current render flags
    sSurface* texture;                     // current texture, or null
    std::int32_t texture_level;
    std::int32_t mip_choice;               // per-polygon mip-level choice on
    std::int32_t initialised;
};
extern S3_driver_state s3;

// Texture record flags.
enum : std::uint32_t {
    S3T_VIDEO = 0x1,        // created in video memory
    S3T_ALPHA = 0x8,        // alpha pixels
    S3T_FAILED = 0x10,      // loading failed in the frame of its stamp
};
// sSurface flags of textures.
enum : std::uint16_t {
    S3SF_NO_EVICT = 0x8,
    S3SF_WANTS_VIDEO = 0x100,
    S3SF_LOADED = 0x400,
    S3SF_UPLOAD = 0x800,
};

// s3draw.cpp
void s3_bind_render_states();
void s3_bind_drawing();           // 2D and 3D slots, surface creation and textures
void s3_apply_state_block(const S3_state_block& block, bool forced);
std::int32_t s3_set_render_param(std::int32_t kind, std::int32_t value);
std::int32_t s3_set_surface_format(sSurface* s);
// Frees the driver parts of the library's surfaces by bits (1 plain, 2
// textures in system memory, 4 textures in video memory).
void s3_free_driver_surfaces(std::uint32_t bits);
void s3_release_all_textures();   // unloads every loaded texture, empties both lists
void s3_recreate_driver_surfaces();
// Texture lists (tests): resident (least recently selected first) and loaded.
std::int32_t s3_resident_count();
sSurface* s3_resident_at(std::int32_t i);
std::int32_t s3_loaded_count();
