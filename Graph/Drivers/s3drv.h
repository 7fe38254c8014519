// The S3 native display driver (screen type 1): its entry in the display
// device list and the fitting of a configuration to the S3 device.
//
// The device is probed through the S3 toolkit stand-in (platform/s3tk) and
// listed beside the 3D devices of the display drivers; the device choice of
// the DirectX driver never picks it, so it runs only when a configuration
// asks for screen type 1. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/Drivers/gdevice.h"
#include "Graph/gscreen.h"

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
    std::int32_t change_level;     // 1 or 2
    std::uint32_t render_flags;    // supported render flags for this configuration
    std::uint32_t filters;         // texture filters offered
    std::int32_t own_mips;         // the library makes the mip levels itself
};
const S3_choice& s3_last_choice();
