// device3d: the stand-in for the 3D devices reached through a display driver
// object. Two devices, each with a fixed identifier so a saved configuration
// matches on the next start: a "hardware" device of the RGB colour model
// drawing 16-bit targets, and a "mono" (intensity ramp) software device that
// also draws 8-bit palettised targets. Both are drawn by raster3d; their
// capability records describe what raster3d does.
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace plat {

// Which members of a device description are filled.
enum : std::uint32_t {
    D3_DD_COLORMODEL = 0x1,
    D3_DD_DEVCAPS = 0x2,
    D3_DD_LINECAPS = 0x20,
    D3_DD_TRICAPS = 0x40,
    D3_DD_DEVICERENDERBITDEPTH = 0x80,
    D3_DD_MAXBUFFERSIZE = 0x200,
    D3_DD_MAXVERTEXCOUNT = 0x400,
};

enum : std::uint32_t { D3_COLOR_MONO = 1, D3_COLOR_RGB = 2 };

// Device capabilities.
enum : std::uint32_t {
    D3_DEVCAPS_FLOATTLVERTEX = 0x1,
    D3_DEVCAPS_EXECUTESYSTEMMEMORY = 0x10,
    D3_DEVCAPS_EXECUTEVIDEOMEMORY = 0x20,
    D3_DEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
    D3_DEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
};

// Rasterisation capabilities.
enum : std::uint32_t {
    D3_RASTER_DITHER = 0x1,
    D3_RASTER_SUBPIXEL = 0x20,
    D3_RASTER_SUBPIXELX = 0x40,
    D3_RASTER_FOGVERTEX = 0x80,
    D3_RASTER_FOGTABLE = 0x100,
};

// Shading capabilities.
enum : std::uint32_t {
    D3_SHADE_COLORFLATMONO = 0x1,
    D3_SHADE_COLORFLATRGB = 0x2,
    D3_SHADE_COLORGOURAUDMONO = 0x4,
    D3_SHADE_COLORGOURAUDRGB = 0x8,
    D3_SHADE_SPECULARGOURAUDMONO = 0x100,
    D3_SHADE_SPECULARGOURAUDRGB = 0x200,
    D3_SHADE_ALPHAFLATBLEND = 0x1000,
    D3_SHADE_ALPHAFLATSTIPPLED = 0x2000,
    D3_SHADE_ALPHAGOURAUDBLEND = 0x4000,
    D3_SHADE_ALPHAGOURAUDSTIPPLED = 0x8000,
    D3_SHADE_FOGGOURAUD = 0x80000,
    D3_SHADE_FOGPHONG = 0x100000,
};

// Source and destination blend capabilities.
enum : std::uint32_t {
    D3_BLEND_ZERO = 0x1,
    D3_BLEND_ONE = 0x2,
    D3_BLEND_SRCALPHA = 0x10,
    D3_BLEND_INVSRCALPHA = 0x20,
    D3_BLEND_BOTHSRCALPHA = 0x800,
};

// Texture capabilities.
enum : std::uint32_t {
    D3_TEX_PERSPECTIVE = 0x1,
    D3_TEX_ALPHA = 0x4,
    D3_TEX_TRANSPARENCY = 0x8,
};

// Texture filters: the same bits as the device list's filter word.
enum : std::uint32_t {
    D3_FILTER_NEAREST = 0x1,
    D3_FILTER_LINEAR = 0x2,
    D3_FILTER_MIPNEAREST = 0x4,
    D3_FILTER_MIPLINEAR = 0x8,
    D3_FILTER_LINEARMIPNEAREST = 0x10,
    D3_FILTER_LINEARMIPLINEAR = 0x20,
};

// Texture blend capabilities.
enum : std::uint32_t {
    D3_TBLEND_DECAL = 0x1,
    D3_TBLEND_MODULATE = 0x2,
    D3_TBLEND_MODULATEALPHA = 0x8,
    D3_TBLEND_COPY = 0x40,
};

// Texture address capabilities.
enum : std::uint32_t {
    D3_TADDRESS_WRAP = 0x1,
    D3_TADDRESS_MIRROR = 0x2,
    D3_TADDRESS_CLAMP = 0x4,
};

// Render depths.
enum : std::uint32_t { D3_BD_8 = 0x800, D3_BD_16 = 0x400 };

struct D3_prim_caps {
    std::uint32_t raster = 0, shade = 0, src_blend = 0, dest_blend = 0;
    std::uint32_t texture = 0, texture_filter = 0, texture_blend = 0, texture_address = 0;
};

struct D3_device_desc {
    std::uint32_t flags = 0;  // D3_DD_*; zero: the side describes nothing
    std::uint32_t color_model = 0;
    std::uint32_t dev_caps = 0;
    D3_prim_caps line_caps, tri_caps;
    std::uint32_t render_bit_depth = 0;
    std::uint32_t max_buffer_size = 0, max_vertex_count = 0;
};

// Fixed device identifiers.
Disp_guid d3_hardware_guid();
Disp_guid d3_mono_guid();

// Per device: identifier, description, name, hardware and emulation descriptions
// (a hardware device fills only the first, a software device only the second).
using D3_device_cb = bool (*)(const Disp_guid* guid, const char* description, const char* name,
                              const D3_device_desc* hardware, const D3_device_desc* emulation, void* ctx);
Disp_result d3_enum_devices(Disp_dd* dd, D3_device_cb cb, void* ctx);

}  // namespace plat
