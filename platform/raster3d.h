// raster3d: the software rasteriser behind the 3D device stand-in.
//
// It draws what the display driver hands it: triangles, lines and points whose
// vertices are already transformed, projected, clipped, lit and fogged, sorted
// far to near by the caller. There is no depth buffer: draw order decides.
// Targets are 16-bit RGB565 or 8-bit palettised memory surfaces; nothing is
// ever written outside the target or its clip rectangle, whatever coordinates
// arrive (non-finite or far-off vertices are dropped or clipped).
//
// Render-state codes below are the numbers the driver writes into its
// instruction streams, so a decoder can store them without translation.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

// Transformed-and-lit vertex, 32 bytes, laid out as the instruction stream holds it.
// color is ARGB; specular is RGB with the fog factor (255 = no fog) in the top byte.
struct R3Vertex {
    float sx, sy, sz, rhw;
    std::uint32_t color;
    std::uint32_t specular;
    float tu, tv;
};
static_assert(sizeof(R3Vertex) == 32, "instruction streams hold 32-byte vertices");

// Source pixel layouts a texture can be loaded from.
enum class R3Format : std::uint8_t { rgb565, argb1555, argb4444, pal8 };

// The rasteriser's own copy of one texture level. Texels are kept as ARGB8888;
// a colour-keyed texture stores alpha 0 in its key texels (source value 0) and
// 255 elsewhere. Palettised sources also keep their indices for index copies.
struct R3Texture {
    std::int32_t width = 0, height = 0;
    std::uint32_t wmask = 0, hmask = 0;  // size - 1 when pow2
    bool pow2 = false;
    bool keyed = false;       // loaded with a source colour key
    bool has_alpha = false;   // 1555 or 4444 source
    bool palettised = false;
    std::vector<std::uint32_t> texels;
    std::vector<std::uint8_t> index;
    // 565 sources of power-of-two size, 65536 texels at most, also keep, for the wide span routines
    // of wrapped textures, their 565 texels (and a spare 0 after the last) and, per texel, the
    // wrapped 2x2 block it starts (itself, right, below, below right), one 64-bit load for bilinear.
    // Some 1.4 MB for a 256x256 texture, so they are made the first time the texture is drawn
    // wrapped (wide_pending until then), not at load: clamped drawing never reads them.
    mutable bool wide_pending = false;
    mutable std::vector<std::uint16_t> t565;
    mutable std::vector<std::uint64_t> quad565;
    // The same blocks as one 32-bit word per channel (red, green, blue, then a spare 0: four words a
    // texel, side by side), for bilinear weighting by byte multiply-adds: bytes k10 - k00, 2 * k00,
    // k01 - k00, k00 + k11 - k10 - k01 of the channel's values k00 (the texel), k10 (right), k01
    // (below), k11 (below right).
    mutable std::vector<std::uint32_t> bilerp565;
    // The texels with the edges repeated one texel out all round ((width + 2) x (height + 2)), for
    // the wide routines' clamped bilinear samples: made the first time the texture is drawn so.
    mutable std::vector<std::uint32_t> bordered;
    // Names what the texture holds: 0 when empty, else a number r3_texture_load gives each new
    // content (loading the same texels again keeps it), so two textures of one number draw alike.
    std::uint64_t content = 0;
};

// Converts pixels into t. palette (ARGB, 256 entries) is needed for pal8 only.
// A null pixel pointer or a size below 1 leaves t empty (drawn untextured).
// Pixels that give the texture it holds already leave t untouched.
void r3_texture_load(R3Texture& t, R3Format format, const void* pixels, std::int32_t width,
                     std::int32_t height, std::int32_t pitch, const std::uint32_t* palette,
                     bool colour_key);
// Called with a texture just before r3_texture_load changes what it holds, for
// a caller that draws later than it is asked to (null: none).
using R3TextureChange = void (*)(const R3Texture& texture);
void r3_on_texture_change(R3TextureChange hook);

// A render target: a locked memory surface. For 8 bits, palette is 256 ARGB
// entries and inverse the 32768-entry table indexed (r>>3)<<10 | (g>>3)<<5 | b>>3.
struct R3Target {
    void* pixels = nullptr;
    std::int32_t width = 0, height = 0, pitch = 0;
    std::int32_t bpp = 16;
    const std::uint32_t* palette = nullptr;
    const std::uint8_t* inverse = nullptr;
    // Clip rectangle, inclusive-exclusive; clamped to the target when drawing.
    std::int32_t clip_x0 = 0, clip_y0 = 0, clip_x1 = 1 << 30, clip_y1 = 1 << 30;
};

namespace r3 {
// Render-state values as the instruction stream carries them.
enum : std::uint32_t {
    addr_wrap = 1, addr_mirror = 2, addr_clamp = 3,
    fill_point = 1, fill_wire = 2, fill_solid = 3,
    shade_flat = 1, shade_gouraud = 2,
    filter_nearest = 1, filter_linear = 2,
    blend_zero = 1, blend_one = 2, blend_srcalpha = 5, blend_invsrcalpha = 6,
    blend_bothsrcalpha = 12,
    map_decal = 1, map_modulate = 2, map_modulatealpha = 4, map_copy = 7,
    fogtable_none = 0, fogtable_linear = 3,
    // Edge-enable bits of a triangle's flags (wire frame).
    edge1 = 0x100, edge2 = 0x200, edge3 = 0x400,
};
}  // namespace r3

struct R3State {
    const R3Texture* texture = nullptr;
    std::uint32_t address = r3::addr_wrap;
    bool perspective = true;
    std::uint32_t fill = r3::fill_solid;
    std::uint32_t shade = r3::shade_gouraud;
    bool mono = false;                       // intensity from the diffuse blue byte
    std::uint32_t material_color = 0xFFFFFFFF;  // base colour of mono shading (ARGB)
    std::uint32_t mag = r3::filter_nearest, min = r3::filter_nearest;
    std::uint32_t src_blend = r3::blend_one, dest_blend = r3::blend_zero;
    std::uint32_t map_blend = r3::map_modulate;
    bool blend_enable = false;
    bool fog_enable = false;
    bool specular_enable = false;
    bool stippled_alpha = false;
    std::uint32_t fog_color = 0;             // RGB
    std::uint32_t fog_table_mode = r3::fogtable_none;
    float fog_start = 0.0f, fog_end = 1.0f, fog_density = 0.0f;
};

// One triangle. edge_flags matter in wire-frame fill only (r3::edge1..3).
void r3_triangle(const R3Target& target, const R3State& state, const R3Vertex& a,
                 const R3Vertex& b, const R3Vertex& c, std::uint32_t edge_flags = 0);
// One line, both end points drawn; untextured.
void r3_line(const R3Target& target, const R3State& state, const R3Vertex& a, const R3Vertex& b);
// One point of one pixel; untextured.
void r3_point(const R3Target& target, const R3State& state, const R3Vertex& p);
// Fills the rectangle [x0, x1) x [y0, y1) (clipped) with an ARGB colour.
void r3_clear(const R3Target& target, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, std::uint32_t argb);
// The instruction set of the wide texture routines, at most level (0 SSE2,
// 1 AVX2, 2 AVX-512 masked stores) and at most what the processor has; they
// start at the best it has. Answers the level now in use. Every level draws
// the same pixels.
std::int32_t r3_wide_level(std::int32_t level);
// How the sixteen-pixel routines (AVX2 and up) fetch texels: 1 by gathers, 0
// by one load a texel (faster where gathers are slow), -1 as a short
// measurement of both finds faster, now; -2 forgets the way, as at the start.
// Until set, that measurement is made by r3_wide_prepare or at the first
// drawing that needs it. Answers the way now in use (-1: not known yet); both
// draw the same pixels.
std::int32_t r3_wide_gathers(std::int32_t mode);
// The way of r3_wide_gathers in use, without measuring: 1, 0, or -1 not known yet.
std::int32_t r3_wide_fetch();
// Makes that measurement (some milliseconds) unless the way is known already or
// no sixteen-pixel routine is in use: a 3D device's set-up calls it, so that
// no frame it draws waits for it.
void r3_wide_prepare();
// Encodes an ARGB colour as a target pixel (565 value or nearest palette index).
std::uint32_t r3_encode(const R3Target& target, std::uint32_t argb);

}  // namespace plat
