// The display-device list: one entry per usable 3D device of every display
// driver (and the S3 native driver's entry, which that driver adds), each
// with its display modes in descending order, and the choice of device and
// mode for a configuration.
//
// The list is built once by the enumeration and freed at graphics tidy-up.
// Single thread only.
#pragma once

#include <cstdint>

#include "Graph/Drivers/dxcaps.h"
#include "Graph/gscreen.h"
#include "platform/device3d.h"

struct sList_node;

// 12 bytes; written to the configuration file field by field.
struct GMode {
    std::uint32_t width, height, depth;
};

struct GDevice {
    std::uint32_t kind;          // 1 S3 native driver, 5 DirectX 3D device
    const char* description;     // "%s (%s)": device name, driver description
    std::uint32_t device_flags;  // DEVF_*
    std::uint32_t render_flags;
    std::uint32_t texture_filters;
    sList_node* modes;           // GMode* data, descending; null while not enumerated
    std::uint8_t identity[64];   // driver id (zero for the primary), device id, 32 zero bytes
    // Kept for the set-up of the 3D layer.
    plat::D3_device_desc hardware, emulation;
    Dx_caps_result caps;
};

enum : std::uint32_t { GDEVICE_S3 = 1, GDEVICE_DX = 5 };

// The list of GDevice* (data words); null before the enumeration.
sList_node* display_device_list();
// Appends an entry (the S3 driver's); makes the list when there is none.
void add_display_device(GDevice* device);

// Enumerates the display drivers' devices into the list; answers the last result.
std::int32_t enumerate_dx_devices();
// Removes the entries of kind 5 (freed) or of kind 1 (the S3 entry is static:
// only its node and mode list go).
void free_dx_devices();
void free_s3_device();
// Frees the list head itself (after both of the above).
void free_display_device_list();

sList_node* insert_mode(const GMode& mode, sList_node* list);
// Replaces the request by the best mode of the list; 0 when none fits.
std::int32_t find_mode(GMode& mode, sList_node* list);

// Picks a device and mode for a configuration and rewrites it to the pick; 0
// when no device fits. The change level (1 or 2) of the last choice:
std::int32_t choose_device_and_mode(GConfig& config);
std::int32_t last_change_level();
// The desktop the choice compares with (the display driver's saved desktop).
struct GDesktop {
    std::int32_t width, height, bpp;
};
void set_choice_desktop(const GDesktop& desktop);

// The configuration the DirectX driver builds next.
struct Dx_applied {
    bool secondary;                 // create the driver of `driver` instead of the primary
    plat::Disp_guid driver;
    plat::Disp_guid device;
    std::int32_t screen_type;
    std::uint32_t flags, render_flags;
    std::int32_t width, height, depth;
    std::int32_t mag_filter, min_filter;
    GDevice* current;               // the chosen entry
};
extern Dx_applied dx_applied;
void apply_device_config(const GConfig& config);
std::int32_t choose_and_apply_config(GConfig& config);
