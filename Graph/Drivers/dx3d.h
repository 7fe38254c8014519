// The DirectX driver's 3D layer: the ring of execute buffers into which every
// 3D instruction is written, the points, lines and polygons of the library as
// transformed vertices with mapped depth, and the render-state table from
// which every state record of the buffers is written. The 3D device, its
// viewport materials and the buffers live from dx_create_3d to dx_release_3d.
#pragma once

#include <cstdint>

#include "Graph/Drivers/dxcaps.h"
#include "platform/device3d.h"

struct Dx3d_state {
    plat::D3_device* device;
    plat::D3_viewport* viewport;
    std::uint32_t background_material;
    std::uint32_t background_colour;  // cached clear colour; top byte 1 while unset
    std::uint32_t render_states[plat::D3_RS_COUNT];
    std::uint32_t light_states[8];
    std::uint32_t render_flags;       // in force: requested & supported
    std::uint32_t blend_bits;         // 1 translucency, 2 lit textures
    std::uint32_t texture_bits;       // 4 keyed, 8 alpha: of the selected texture
    std::int32_t texture_selected;
    std::int32_t scene;               // 1 outside, 2 inside, 3 end of scene
    std::int32_t stippled_alpha;      // STIPPLEDALPHA's value in force
    bool per_polygon_mips;            // own mip levels picked per polygon (by the filters)
    Dx_caps_result caps;
};
extern Dx3d_state dx3d;

// The 3D layer in two steps: the device of the identifier drawing into the
// target, then (after the capability check) its background material,
// viewport, execute buffers and render states. Each 1 or 0; a failure
// releases what was built. The primitives are bound apart (bind_3d_primitives).
std::int32_t dx_open_device(const plat::Disp_guid* device, plat::Disp_surface* target);
std::int32_t dx_finish_3d(const Dx_caps_result& caps);
// Both steps at once.
std::int32_t dx_create_3d(const plat::Disp_guid* device, plat::Disp_surface* target, const Dx_caps_result& caps);
void dx_release_3d();

// ---- execute buffers
std::int32_t create_execute_buffers();
void flush_execute_buffer();
void begin_scene_buffer();
void end_scene_buffer();
void release_execute_buffers();
void set_material_batch(std::uint32_t material);
void add_render_state(std::uint32_t state);
void add_light_state(std::uint32_t state);

// Writer helpers for the primitives.
std::int32_t exec_bytes_free();
std::uint8_t exec_open_opcode();
// Opens an instruction {opcode, size, count 0}; records follow with exec_record.
void exec_open(std::uint8_t opcode, std::uint8_t record_size);
// Appends one record of the open instruction's size and raises its count.
std::uint8_t* exec_record();
// Allocates count vertices below the lowest; answers the first number and its memory.
std::uint32_t exec_vertices(std::uint32_t count, std::uint8_t** memory);
std::int32_t exec_buffer_size();
std::int32_t exec_ring_size();
std::int32_t exec_ring_position();
std::uint32_t exec_instruction_offset();

// ---- primitives and depth mapping
void bind_3d_primitives();
double depth_of(std::uint32_t z);
double unsigned_to_double(std::uint32_t word);
float quarter_pixels_to_float(std::uint32_t word);
float fixed_to_float(std::uint32_t word);
struct Dx_blend_entry {
    std::uint32_t enable, src, dest, texture_blend;
};
const Dx_blend_entry& dx_blend_entry(std::uint32_t index);
void build_blend_table();

// ---- scene and render states
void bind_render_states();
std::int32_t dx_set_render_param(std::int32_t kind, std::int32_t value);
std::int32_t dx_set_render_flag(std::uint32_t flag, std::int32_t on);
std::uint32_t dx_set_render_flags(std::uint32_t flags);
void dx_set_texture_filters(std::int32_t mag, std::int32_t min);
// With own mip levels and a mip filter, each polygon draws from its own level.
bool dx_per_polygon_mips();
