// device3d: the stand-in for the 3D devices reached through a display driver
// object. Two devices, each with a fixed identifier so a saved configuration
// matches on the next start: a "hardware" device of the RGB colour model
// drawing 16-bit targets, and a "mono" (intensity ramp) software device that
// also draws 8-bit palettised targets. Both are drawn by raster3d; their
// capability records describe what raster3d does.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/raster3d.h"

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

// The 3D interface of a display driver object: it lists the devices and
// makes viewports. It keeps the driver object, which must outlive it.
struct D3_object;
Disp_result d3_query(Disp_dd* dd, D3_object** out);
void d3_release(D3_object* d3);

// Per device: identifier, description, name, hardware and emulation descriptions
// (a hardware device fills only the first, a software device only the second).
using D3_device_cb = bool (*)(const Disp_guid* guid, const char* description, const char* name,
                              const D3_device_desc* hardware, const D3_device_desc* emulation, void* ctx);
Disp_result d3_enum_devices(D3_object* d3, D3_device_cb cb, void* ctx);

// ---- the 3D device operations: execute buffers, viewport, materials.
// An execute buffer is a block of bytes: 32-byte transformed vertices at
// byte n x 32 for vertex n, and an instruction stream of 4-byte heads
// {u8 opcode, u8 record size, u16 record count} followed by their records.
enum : std::uint8_t {
    D3_OP_POINT = 1,          // {u16 count, u16 first vertex}
    D3_OP_LINE = 2,           // {u16 first, u16 second}
    D3_OP_TRIANGLE = 3,       // {u16 v1, u16 v2, u16 v3, u16 flags}
    D3_OP_STATELIGHT = 7,     // {u32 state, u32 value}
    D3_OP_STATERENDER = 8,    // {u32 state, u32 value}
    D3_OP_PROCESSVERTICES = 9,  // {u32 flags, u16 start, u16 dest, u32 count, u32 reserved}
    D3_OP_EXIT = 11,
};
enum : Disp_result {
    D3_ERR_EXECUTE_CREATE_FAILED = disp_code(710),
    D3_ERR_EXECUTE_LOCKED = disp_code(714),
    D3_ERR_EXECUTE_NOT_LOCKED = disp_code(715),
    D3_ERR_EXECUTE_FAILED = disp_code(716),
    D3_ERR_SCENE_IN_SCENE = disp_code(760),
    D3_ERR_SCENE_NOT_IN_SCENE = disp_code(761),
};
// Triangle flags: start-flat code in the low 5 bits, 0x1F the even code.
enum : std::uint32_t { D3_TRIFLAG_EVEN = 0x1F };
// Render states the device reads (by their stream numbers).
enum : std::uint32_t {
    D3_RS_TEXTUREHANDLE = 1, D3_RS_ANTIALIAS = 2, D3_RS_TEXTUREADDRESS = 3, D3_RS_TEXTUREPERSPECTIVE = 4,
    D3_RS_FILLMODE = 8, D3_RS_SHADEMODE = 9, D3_RS_MONOENABLE = 11, D3_RS_TEXTUREMAG = 17,
    D3_RS_TEXTUREMIN = 18, D3_RS_SRCBLEND = 19, D3_RS_DESTBLEND = 20, D3_RS_TEXTUREMAPBLEND = 21,
    D3_RS_DITHERENABLE = 26, D3_RS_BLENDENABLE = 27, D3_RS_FOGENABLE = 28, D3_RS_SPECULARENABLE = 29,
    D3_RS_SUBPIXEL = 31, D3_RS_SUBPIXELX = 32, D3_RS_STIPPLEDALPHA = 33, D3_RS_FOGCOLOR = 34,
    D3_RS_FOGTABLEMODE = 35, D3_RS_FOGTABLESTART = 36, D3_RS_FOGTABLEEND = 37, D3_RS_FOGTABLEDENSITY = 38,
    D3_RS_COUNT = 40,
    D3_LS_MATERIAL = 1,
};

struct D3_device;
struct D3_exec_buffer;

// The device draws into target (16-bit, or 8-bit with its palette attached).
Disp_result d3_create_device(const Disp_guid* guid, Disp_surface* target, D3_device** out);
void d3_device_release(D3_device* device);
// The surface the device draws into.
Disp_surface* d3_device_target(const D3_device* device);
// The device's descriptions, as the enumeration gives them.
Disp_result d3_device_caps(const D3_device* device, D3_device_desc* hardware, D3_device_desc* emulation);
Disp_result d3_begin_scene(D3_device* device);
Disp_result d3_end_scene(D3_device* device);
// Inverse colour table (32768 entries) for 8-bit targets; null: nearest search.
void d3_set_inverse_table(D3_device* device, const std::uint8_t* inverse);
// Viewports: made by the 3D interface, added to one device, described by
// their rectangle and scales, cleared with their background material.
struct D3_viewport;
struct D3_viewport_data {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    float scale_x = 0, scale_y = 0, max_x = 0, max_y = 0, min_z = 0, max_z = 0;
};
Disp_result d3_create_viewport(D3_object* d3, D3_viewport** out);
void d3_viewport_release(D3_viewport* viewport);
Disp_result d3_add_viewport(D3_device* device, D3_viewport* viewport);
Disp_result d3_delete_viewport(D3_device* device, D3_viewport* viewport);
Disp_result d3_viewport_set_data(D3_viewport* viewport, const D3_viewport_data& data);
D3_viewport_data d3_viewport_data(const D3_viewport* viewport);
Disp_result d3_viewport_set_background(D3_viewport* viewport, std::uint32_t material);
// Clears rectangle [x0,x1) x [y0,y1) of the device's target, within the
// viewport, with the background material's colour.
Disp_result d3_viewport_clear(D3_viewport* viewport, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                              std::int32_t y1);
// Materials: handle 0 is none. The background material colours the clears.
// A material's description: colours as red, green, blue, alpha in 0..1, the
// texture handle (0 none), and the ramp size: the mono device shades a
// material's polygons in that many steps of intensity (0 or 1: unstepped).
struct D3_colour {
    float r = 0, g = 0, b = 0, a = 0;
};
struct D3_material_desc {
    D3_colour diffuse, ambient, specular, emissive;
    float power = 0;
    std::uint32_t texture = 0;
    std::uint32_t ramp_size = 0;
};
std::uint32_t d3_create_material(D3_device* device);
Disp_result d3_material_set(D3_device* device, std::uint32_t handle, const D3_material_desc& desc);
Disp_result d3_material_get(const D3_device* device, std::uint32_t handle, D3_material_desc* out);
void d3_release_material(D3_device* device, std::uint32_t handle);
// Textures are referred to by handle (0 none); the device keeps no copy of the texels.
// What the device draws into a 16-bit target is drawn when the target's pixels
// are next used through the display interface (a lock, a blit, a flip, its
// description), so until its handle is released a texture changes only through
// r3_texture_load (which lets the device draw what it owes first) and lives.
// A frame drawn from a clear of the whole target on is drawn again only in the
// rows where its drawing differs from the last such frame's; the other rows
// are put back from that frame's pixels, which they would be again.
std::uint32_t d3_texture_handle(D3_device* device, const R3Texture* texture);
void d3_release_texture_handle(D3_device* device, std::uint32_t handle);
// A texture's handle stops naming it once released.

Disp_result d3_create_exec_buffer(D3_device* device, std::uint32_t size, std::uint32_t caps, D3_exec_buffer** out);
void d3_exec_release(D3_exec_buffer* buffer);
Disp_result d3_exec_lock(D3_exec_buffer* buffer, std::uint8_t** data);
Disp_result d3_exec_unlock(D3_exec_buffer* buffer);
struct D3_exec_data {
    std::uint32_t size = 48, vertex_offset = 0, vertex_count = 0;
    std::uint32_t instruction_offset = 0, instruction_length = 0;
};
Disp_result d3_exec_set_data(D3_exec_buffer* buffer, const D3_exec_data& data);
// Decodes and draws the buffer; a malformed stream (opcode 0, unknown opcode,
// a record running past the end, a vertex number beyond the processed ones)
// stops drawing it and answers D3_ERR_EXECUTE_FAILED.
Disp_result d3_execute(D3_device* device, D3_exec_buffer* buffer);

// The texture formats the device draws from, one call per format: the
// hardware device 565, 1555 and 4444; the mono device 8-bit palettised.
using D3_texture_format_cb = bool (*)(const Disp_pixel_format& format, void* ctx);  // true to go on
Disp_result d3_enum_texture_formats(D3_device* device, D3_texture_format_cb cb, void* ctx);

// Statistics and the last stream decoded (tests).
struct D3_stats {
    std::int32_t executes = 0, triangles = 0, lines = 0, points = 0, state_records = 0;
};
D3_stats d3_stats(const D3_device* device);
const std::vector<std::uint8_t>& d3_last_stream(const D3_device* device);
std::uint32_t d3_render_state(const D3_device* device, std::uint32_t state);

}  // namespace plat
