/*
 * Draws for a small 3D toolkit's callers with the software rasteriser, into 16-bit surfaces in
 * ordinary memory. A caller starts the library, then creates a renderer, which hands out a table
 * of functions. One global holds everything, so renderers share states, target and texture.
 * Setting a state stores its raw value; the target and the texture are also copied at that moment.
 * A fan drawn later uses those copies and translates the other states, while blits and fills work
 * only on the surfaces passed to them.
 */
#include "platform/s3tk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/raster3d.h"

namespace plat {

namespace {

constexpr std::size_t STATE_COUNT = 32;

struct S3tk {
    S3tk_options options;
    std::int32_t opened = 0;
    std::int32_t renderers = 0;
    std::array<std::uintptr_t, STATE_COUNT> state{};
    S3_surface target{};
    bool have_target = false;
    S3_surface texture_desc{};
    R3Texture texture;
    bool have_texture = false;
};
S3tk S;

S3_renderer functions_list{};

std::int32_t pitch_of(std::int32_t width) { return (width * 2 + 3) & ~3; }

// Offsets are used as plain addresses, so 0 counts as no surface. The size limit keeps byte counts
// within 32 bits: 16384 bytes by 8192 rows is 134217728.
bool surface_ok(const S3_surface& s)
{
    return s.offset != 0 && s.width > 0 && s.height > 0 && s.width <= 8192 && s.height <= 8192;
}

std::uint8_t* pixels_of(const S3_surface& s) { return reinterpret_cast<std::uint8_t*>(s.offset); }

R3Target target_of(const S3_surface& s)
{
    R3Target t;
    t.pixels = pixels_of(s);
    t.width = s.width;
    t.height = s.height;
    t.pitch = pitch_of(s.width);
    t.bpp = 16;
    return t;
}

// Starts from an empty texture, so an unusable description leaves fans untextured instead of
// keeping the previous picture. Texels are converted here, so memory changed afterwards is drawn
// only once the texture state is set again.
void load_texture(const S3_surface* desc)
{
    S.have_texture = false;
    S.texture = R3Texture{};
    if (!desc || !surface_ok(*desc))
        return;
    S.texture_desc = *desc;
    std::uint32_t code = desc->format & ~S3_FMT_SYSTEM;
    R3Format f = code == S3_FMT_4444 ? R3Format::argb4444 : R3Format::argb1555;
    r3_texture_load(S.texture, f, pixels_of(*desc), desc->width, desc->height, pitch_of(desc->width), nullptr,
                    false);
    S.have_texture = true;
}

std::int32_t set_state(std::uint32_t state, std::uintptr_t value)
{
    if (state >= STATE_COUNT)
        return 0;
    if (state == S3_STATE_TARGET) {
        auto* d = reinterpret_cast<const S3_surface*>(value);
        // A bad target is refused before anything is stored, so the earlier one stays in use. A
        // bad texture is still recorded and answers 1.
        if (!d || !surface_ok(*d))
            return 0;
        S.target = *d;
        S.have_target = true;
    } else if (state == S3_STATE_TEXTURE) {
        load_texture(reinterpret_cast<const S3_surface*>(value));
    }
    S.state[state] = value;
    return 1;
}

std::int32_t get_state(std::uint32_t state, std::uintptr_t* value)
{
    if (!value || state >= STATE_COUNT)
        return 0;
    // The frame buffer starts at address 0: offsets are addresses.
    *value = state == S3_STATE_FRAME_BUFFER ? 0 : S.state[state];
    return 1;
}

// Translates the states afresh for each fan, so filter, fog, blend and texture mode may be set in
// any order. Fields not set here keep their R3State defaults, such as wrapped addressing.
R3State draw_state()
{
    R3State st;
    std::uintptr_t mode = S.state[S3_STATE_TEXTURE_MODE];
    if (mode != 0 && S.have_texture) {
        st.texture = &S.texture;
        st.perspective = (mode & 0x20000000u) != 0;
    }
    const std::uintptr_t filter = S.state[S3_STATE_FILTER];
    st.mag = st.min = filter == 0x4000 || filter == 0 ? r3::filter_nearest : r3::filter_linear;
    const std::uintptr_t fog = S.state[S3_STATE_FOG_COLOUR];
    // Only 0xFFFFFFFF means no fog; 0 is black fog. Widening repeats each channel's top bits, so
    // 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
    if (fog != 0xFFFFFFFFu) {
        const std::uint32_t r5 = (fog >> 10) & 31, g5 = (fog >> 5) & 31, b5 = fog & 31;
        st.fog_enable = true;
        st.fog_color = (r5 << 3 | r5 >> 2) << 16 | (g5 << 3 | g5 >> 2) << 8 | (b5 << 3 | b5 >> 2);
    }
    std::uintptr_t blend = S.state[S3_STATE_BLEND];
    if (blend == 0x80000 || blend == 0xC0000) {
        st.blend_enable = true;
        st.src_blend = r3::blend_srcalpha;
        st.dest_blend = r3::blend_invsrcalpha;
    }
    st.map_blend = r3::map_modulatealpha;
    st.shade = r3::shade_gouraud;
    return st;
}

// u and v arrive in texels and leave as fractions of the texture: u = 32 on a 64-wide texture
// gives 0.5. A w that is not above 0 gives rhw 1, avoiding a division by zero.
R3Vertex r3_vertex_of(const S3_vertex& v, const R3State& st)
{
    R3Vertex r;
    r.sx = v.x;
    r.sy = v.y;
    r.sz = v.z;
    r.rhw = v.w > 0.0f ? 1.0f / v.w : 1.0f;
    r.color = std::uint32_t(v.alpha) << 24 | std::uint32_t(v.red) << 16 | std::uint32_t(v.green) << 8 | v.blue;
    // Fogged fans take their fog factor from the vertex alpha (255 no fog).
    r.specular = st.fog_enable ? std::uint32_t(v.alpha) << 24 : 0xFF000000u;
    float w = st.texture ? float(st.texture->width) : 1.0f;
    float h = st.texture ? float(st.texture->height) : 1.0f;
    r.tu = w > 0 ? v.u / w : 0.0f;
    r.tv = h > 0 ? v.v / h : 0.0f;
    return r;
}

// The rasteriser writes 565: display buffers hold 555, so the rows a fan can
// touch are turned to 565 before it is drawn and back afterwards. 555 values
// survive the round trip unchanged.
struct Rows {
    std::int32_t x0, y0, x1, y1;  // inclusive-exclusive, inside the surface
};

// Bounds the vertices with a small margin: x from 10.5 to 20.2 on a 640-wide surface gives 9 to
// 22, so columns 9 to 21. A coordinate that is not finite bounds nothing, so the whole surface is
// taken.
Rows rows_of(S3_vertex* const* vertices, std::int32_t count, const S3_surface& s)
{
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (std::int32_t i = 0; i < count; ++i) {
        const S3_vertex& v = *vertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            return {0, 0, s.width, s.height};
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
    auto fit = [](float v, std::int32_t size) {
        // Clamps before converting, since a float beyond the integer range has no defined int
        // value. A fan far to the right of a 640-wide surface gives x0 = 641 - 1 = 640 and x1 =
        // 640, an empty range.
        return std::int32_t(std::clamp(v, -1.0f, float(size) + 1.0f));
    };
    return {std::max(fit(x0, s.width) - 1, 0), std::max(fit(y0, s.height) - 1, 0),
            std::min(fit(x1, s.width) + 2, s.width), std::min(fit(y1, s.height) + 2, s.height)};
}

template <bool To565>
void convert_rows(const S3_surface& s, const Rows& r)
{
    const std::int32_t p = pitch_of(s.width);
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(pixels_of(s) + std::ptrdiff_t(y) * p);
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            // Red and green move one bit, blue stays: 0x7FFF becomes 0xFFDF and returns to 0x7FFF.
            // The way back drops the lowest green bit of 565; bit 15 of a 555 pixel comes back as
            // 0.
            const std::uint16_t v = row[x];
            row[x] = To565 ? std::uint16_t((v & 0x7FE0) << 1 | (v & 0x1F))
                           : std::uint16_t((v >> 1 & 0x7FE0) | (v & 0x1F));
        }
    }
}

std::int32_t draw_triangles(S3_vertex* const* vertices, std::int32_t count, std::uint32_t kind)
{
    if (!vertices || count < 3 || kind != S3_TRIANGLE_FAN || !S.have_target)
        return 0;
    // Pointers are checked before any pixel is converted: a return between the two conversions
    // would leave the rows in 565.
    for (std::int32_t i = 0; i < count; ++i)
        if (!vertices[i])
            return 0;
    R3Target t = target_of(S.target);
    R3State st = draw_state();
    const bool display = (S.target.format & ~S3_FMT_SYSTEM) == S3_FMT_DISPLAY;
    const Rows rows = rows_of(vertices, count, S.target);
    if (display)
        convert_rows<true>(S.target, rows);
    R3Vertex first = r3_vertex_of(*vertices[0], st);
    // The first vertex is shared: five vertices give triangles 0-1-2, 0-2-3 and 0-3-4.
    for (std::int32_t i = 1; i + 1 < count; ++i)
        r3_triangle(t, st, first, r3_vertex_of(*vertices[i], st), r3_vertex_of(*vertices[i + 1], st));
    if (display)
        convert_rows<false>(S.target, rows);
    return 1;
}

// Clips r to the surface; false when nothing is left.
bool clip(S3_rect& r, const S3_surface& s)
{
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > s.width) r.right = s.width;
    if (r.bottom > s.height) r.bottom = s.height;
    return r.left < r.right && r.top < r.bottom;
}

// Copies raw pixel values without converting formats. Unlike a fill it does not clip: rectangles
// of different size, or reaching past an edge, answer 0.
std::int32_t blit(const S3_surface* dest, const S3_surface* source, const S3_rect* rects)
{
    if (!dest || !source || !rects || !surface_ok(*dest) || !surface_ok(*source))
        return 0;
    S3_rect d = rects[0], s = rects[1];
    if (d.right - d.left != s.right - s.left || d.bottom - d.top != s.bottom - s.top)
        return 0;
    if (d.left < 0 || d.top < 0 || s.left < 0 || s.top < 0 || d.right > dest->width ||
        d.bottom > dest->height || s.right > source->width || s.bottom > source->height)
        return 0;
    std::int32_t dp = pitch_of(dest->width), sp = pitch_of(source->width);
    std::size_t bytes = std::size_t(d.right - d.left) * 2;
    for (std::int32_t y = 0; y < d.bottom - d.top; ++y)
        std::memmove(pixels_of(*dest) + std::ptrdiff_t(d.top + y) * dp + d.left * 2,
                     pixels_of(*source) + std::ptrdiff_t(s.top + y) * sp + s.left * 2, bytes);
    return 1;
}

std::int32_t fill_rect(const S3_surface* surface, const S3_rect* rect, std::uint32_t colour)
{
    if (!surface || !rect || !surface_ok(*surface))
        return 0;
    S3_rect r = *rect;
    // A rectangle wholly outside the surface still answers 1, with nothing painted.
    if (!clip(r, *surface))
        return 1;
    std::int32_t p = pitch_of(surface->width);
    auto value = std::uint16_t(colour);
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(pixels_of(*surface) + std::ptrdiff_t(y) * p);
        for (std::int32_t x = r.left; x < r.right; ++x)
            row[x] = value;
    }
    return 1;
}

}  // namespace

std::int32_t s3tk_init_lib(const S3_init_block* block)
{
    if (!S.options.present || !block)
        return 0;
    ++S.opened;
    return 1;
}

// The count stops at 0, so a surplus end cannot cancel a later start.
void s3tk_exit_lib()
{
    if (S.opened > 0)
        --S.opened;
}

// Planned test failures are used up only by calls that pass the other checks. Success resets the
// shared states, also for a renderer still alive.
std::int32_t s3tk_create_renderer(const S3_init_block* block, S3_renderer** functions)
{
    if (!functions || !block || S.opened == 0 || !S.options.renderer)
        return 0;
    if (S.options.renderer_failures > 0) {
        --S.options.renderer_failures;
        return 0;
    }
    functions_list = {set_state, get_state, draw_triangles, nullptr, blit, nullptr, fill_rect};
    S.state.fill(0);
    S.have_target = false;
    S.have_texture = false;
    *functions = &functions_list;
    ++S.renderers;
    return 1;
}

// Nulling the caller's pointer makes a second call with the same variable do nothing, so the
// renderer is counted down once.
void s3tk_destroy_renderer(S3_renderer** functions)
{
    if (!functions || !*functions)
        return;
    *functions = nullptr;
    if (S.renderers > 0)
        --S.renderers;
}

std::uintptr_t s3tk_linear_to_physical(std::uintptr_t linear) { return linear; }

void s3tk_set_options(const S3tk_options& options) { S.options = options; }
std::int32_t s3tk_open_count() { return S.opened; }
std::int32_t s3tk_renderer_count() { return S.renderers; }
std::uintptr_t s3tk_state(std::uint32_t state) { return state < STATE_COUNT ? S.state[state] : 0; }

}  // namespace plat
