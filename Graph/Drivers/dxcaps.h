// Capability check of a 3D device: turns the device's published descriptions
// and its display driver's capabilities into the program's device flags,
// supported render flags, texture filters, texture-blend and address choices.
// Runs for every device during enumeration and again on the configuration in
// force when the 3D layer is built. Failures are warnings on the driver's
// channel and answer 0.
#pragma once

#include <cstdint>

#include "platform/device3d.h"
#include "platform/display.h"

// Device flag bits (the device list's flag word).
enum : std::uint32_t {
    DEVF_CHOSEN = 0x1,
    DEVF_SECONDARY = 0x2,
    DEVF_HARDWARE = 0x4,
    DEVF_PRIMARY_DRIVER = 0x40,
    DEVF_MONO_SOFTWARE = 0x80,
    DEVF_PALETTISED_MODES = 0x100,
    DEVF_OWN_TEXTURE_PALETTES = 0x200,  // clear on a mono device: one shared texture palette
    DEVF_RGB = 0x400,
    DEVF_KEYED_TEXTURES = 0x2000,
    DEVF_ALPHA_TEXTURES = 0x4000,
    DEVF_PALETTISED_TEXTURES = 0x8000,
    DEVF_POINTS_LINES = 0x10000,
    DEVF_TABLE_FOG = 0x20000,
    DEVF_VERTEX_FOG = 0x40000,
    DEVF_MIP_FILTERS = 0x80000,
    DEVF_MONO = 0x100000,
    DEVF_TEXTURES_IN_VIDEO = 0x200000,
    DEVF_WRAP = 0x400000,
    DEVF_START = 0x800A18,
};

// Texture-blend codes of the instruction stream.
enum : std::uint32_t { TBLEND_DECAL = 1, TBLEND_MODULATE = 2, TBLEND_MODULATEALPHA = 4, TBLEND_COPY = 7 };

struct Dx_caps_result {
    std::uint32_t device_flags = 0;
    std::uint32_t render_flags = 0;
    std::uint32_t filters = 0;
    // Texture-blend choices.
    std::uint32_t blend_plain = 0, blend_plain_alpha = 0, blend_lit = 0, blend_lit_alpha = 0, blend_alpha = 0;
    std::uint32_t address_default = 0, address_wrap = 0;  // 1 wrap, 2 mirror, 3 clamp
    bool bank_switched = false;
    bool execute_in_video = false;
    bool emulated_keys = false;
    bool keyed_textures = false;
    bool stippled_translucency = false;
    bool both_src_alpha_only = false;
    bool own_mip_levels = false;
    std::int32_t max_buffer_size = 65536;
    std::int32_t max_vertex_count = 1024;
};

// An optional card-quirk callback sees the configuration flags, the driver
// identifier (null for the primary driver) and a copy of the hardware
// description before the check reads it, and may correct the copy.
using Dx_caps_fixup = void (*)(std::uint32_t* config_flags, const plat::Disp_guid* driver,
                               plat::D3_device_desc* hardware);
void set_dx_caps_fixup(Dx_caps_fixup fixup);
Dx_caps_fixup dx_caps_fixup();

// config_flags is read and may lose or gain bits 0x100 and 0x200; 1 on success.
std::int32_t check_d3d_caps(std::uint32_t* config_flags, const plat::Disp_guid* driver,
                            const plat::D3_device_desc& hardware, const plat::D3_device_desc& emulation,
                            const plat::Disp_caps& dd_hardware, const plat::Disp_caps& dd_emulation,
                            Dx_caps_result* out);
