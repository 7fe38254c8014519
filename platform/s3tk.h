// s3tk: the stand-in for the S3 3D toolkit, drawn by the software rasteriser.
//
// Five library functions (start and end the library, make and destroy a
// renderer, turn a linear address into a physical one) and the renderer's
// function list with the entries the S3 native driver calls: set and get a
// state, draw a triangle fan, blit, paint a rectangle.
//
// There is no real frame buffer: linear and physical addresses are the same,
// the frame buffer starts at address 0, so a surface description's offset is
// the address of the surface's first pixel. Every surface is 16 bits per
// pixel with rows of (width * 2) rounded up to 4 bytes, as the display
// stand-in lays them out; display buffers (format 4) hold 555 pixels, the
// colours of fills and blits are taken as the pixel values they are.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat {

struct S3_init_block {
    std::uint32_t words[3];
};

// A surface as the renderer sees it.
struct S3_surface {
    std::uintptr_t offset;  // from the frame-buffer base (physical)
    std::int32_t width, height;
    std::uint32_t format;   // S3_FMT_*, plus S3_FMT_SYSTEM for system memory
};

enum : std::uint32_t {
    S3_FMT_DISPLAY = 4,      // 16-bit 555 display buffer
    S3_FMT_4444 = 32,
    S3_FMT_1555 = 64,        // 555 and 1555 textures
    S3_FMT_SYSTEM = 0x80000000u,
};

// Renderer states.
enum : std::uint32_t {
    S3_STATE_FRAME_BUFFER = 2,  // get: linear address of the frame buffer
    S3_STATE_TARGET = 4,        // const S3_surface*
    S3_STATE_TEXTURE_MODE = 10, // 0 none, 0x8000000 affine, 0x28000000 perspective
    S3_STATE_TEXTURE = 15,      // const S3_surface*, or 0
    S3_STATE_FILTER = 16,       // 0x4000 nearest, 0 mip nearest, anything else filtered
    S3_STATE_TEXTURE_BLEND = 17,
    S3_STATE_BLEND = 19,        // 0 opaque, 0x80000 texel alpha, 0xC0000 vertex alpha
    S3_STATE_FOG_COLOUR = 20,   // a 555 pixel value, fog factor from the vertex alpha; 0xFFFFFFFF: no fog
};

// 32 bytes; u and v in texels.
struct S3_vertex {
    float x, y, z, w;
    std::uint8_t blue, green, red, alpha;
    float u, v;
    std::uint32_t reserved;
};
static_assert(sizeof(S3_vertex) == 32);

struct S3_rect {
    std::int32_t left, top, right, bottom;  // right and bottom outside
};

enum : std::uint32_t { S3_TRIANGLE_FAN = 2 };

// The renderer's function list, by position; 1 answers success.
struct S3_renderer {
    std::int32_t (*set_state)(std::uint32_t state, std::uintptr_t value);           // 0
    std::int32_t (*get_state)(std::uint32_t state, std::uintptr_t* value);          // 1
    std::int32_t (*draw_triangles)(S3_vertex* const* vertices, std::int32_t count,  // 2
                                   std::uint32_t kind);
    void* unused3;
    // rects[0] destination, rects[1] source, of the same size.
    std::int32_t (*blit)(const S3_surface* dest, const S3_surface* source, const S3_rect* rects);  // 4
    void* unused5;
    std::int32_t (*fill_rect)(const S3_surface* surface, const S3_rect* rect, std::uint32_t colour);  // 6
};

std::int32_t s3tk_init_lib(const S3_init_block* block);
void s3tk_exit_lib();
std::int32_t s3tk_create_renderer(const S3_init_block* block, S3_renderer** functions);
void s3tk_destroy_renderer(S3_renderer** functions);
std::uintptr_t s3tk_linear_to_physical(std::uintptr_t linear);

// ---- test hooks
struct S3tk_options {
    bool present = true;    // false: the library answers 0 (no S3 card)
    bool renderer = true;   // false: renderer creation answers 0
    std::int32_t renderer_failures = 0;  // the next n renderer creations answer 0
};
void s3tk_set_options(const S3tk_options& options);
std::int32_t s3tk_open_count();      // library starts not yet ended
std::int32_t s3tk_renderer_count();  // renderers alive
// Last value set for a state (0 when never set).
std::uintptr_t s3tk_state(std::uint32_t state);

}  // namespace plat
