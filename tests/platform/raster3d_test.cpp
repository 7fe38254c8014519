#include "platform/raster3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/raster_png.h"

using namespace plat;

namespace {

constexpr int kW = 64, kH = 64;

R3Vertex vtx(float x, float y, std::uint32_t color, float u = 0, float v = 0, float rhw = 1.0f,
             std::uint32_t specular = 0xFF000000u) {
    return R3Vertex{x, y, 0.5f, rhw, color, specular, u, v};
}

// A 565 target of w x h pixels over mem, filled with fill.
R3Target target565(std::vector<std::uint16_t>& mem, int w, int h, std::uint16_t fill) {
    mem.assign(std::size_t(w) * h, fill);
    R3Target t;
    t.pixels = mem.data();
    t.width = w;
    t.height = h;
    t.pitch = w * 2;
    return t;
}

// An 8x8 checker of two colours in 565, 16 texels square.
R3Texture checker565(std::uint16_t a, std::uint16_t b, int size = 16) {
    std::vector<std::uint16_t> px(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) px[y * size + x] = ((x / (size / 4) + y / (size / 4)) & 1) ? a : b;
    R3Texture t;
    r3_texture_load(t, R3Format::rgb565, px.data(), size, size, size * 2, nullptr, false);
    return t;
}

// 256 entries: a grey ramp in 0..39, a colour cube of 6x6x6 from 40.
std::vector<std::uint32_t> test_palette() {
    std::vector<std::uint32_t> p(256, 0xFF000000u);
    for (int i = 0; i < 40; ++i) {
        std::uint32_t g = std::uint32_t(i * 255 / 39);
        p[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p[40 + 36 * r + 6 * g + b] = 0xFF000000u | std::uint32_t(51 * r) << 16 | std::uint32_t(51 * g) << 8 | std::uint32_t(51 * b);
    return p;
}

std::vector<std::uint8_t> inverse_of(const std::vector<std::uint32_t>& pal) {
    std::vector<std::uint8_t> inv(32768);
    for (int c = 0; c < 32768; ++c) {
        int r = ((c >> 10) & 31) * 255 / 31, g = ((c >> 5) & 31) * 255 / 31, b = (c & 31) * 255 / 31;
        int best = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            int dr = int((pal[i] >> 16) & 255) - r, dg = int((pal[i] >> 8) & 255) - g, db = int(pal[i] & 255) - b;
            int d = dr * dr + dg * dg + db * db;
            if (d < best) best = d, inv[c] = std::uint8_t(i);
        }
    }
    return inv;
}

struct Scene {
    const char* name;
    int bpp;
    void (*draw)(const R3Target&);
};

void draw_flat_triangle(const R3Target& t) {
    R3State s;
    s.shade = r3::shade_flat;
    r3_triangle(t, s, vtx(4, 4, 0xFFFF2020), vtx(60, 20, 0xFF00FF00), vtx(20, 60, 0xFF0000FF));
}

void draw_gouraud_quad(const R3Target& t) {
    R3State s;
    R3Vertex a = vtx(8, 8, 0xFFFF0000), b = vtx(56, 8, 0xFF00FF00), c = vtx(56, 56, 0xFF0000FF),
             d = vtx(8, 56, 0xFFFFFFFF);
    r3_triangle(t, s, a, b, c);
    r3_triangle(t, s, a, c, d);
}

void draw_perspective_quad(const R3Target& t) {
    // A floor receding to the top: the far edge has a quarter of the near rhw.
    static const R3Texture tex = checker565(0xFFFF, 0x001F);
    R3State s;
    s.texture = &tex;
    s.map_blend = r3::map_modulate;
    R3Vertex a = vtx(24, 8, 0xFFFFFFFF, 0, 0, 0.25f), b = vtx(40, 8, 0xFFFFFFFF, 4, 0, 0.25f),
             c = vtx(62, 60, 0xFFFFFFFF, 4, 4, 1.0f), d = vtx(2, 60, 0xFFFFFFFF, 0, 4, 1.0f);
    r3_triangle(t, s, a, b, c);
    r3_triangle(t, s, a, c, d);
}

void draw_keyed_sprite(const R3Target& t) {
    r3_clear(t, 0, 0, kW, kH, 0xFF406080);
    // A ring: texels outside the ring are 0, the key.
    static const R3Texture tex = [] {
        std::vector<std::uint16_t> px(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
                px[y * 16 + x] = (d2 >= 16 && d2 < 49) ? 0xFFE0 : 0;
            }
        R3Texture t;
        r3_texture_load(t, R3Format::rgb565, px.data(), 16, 16, 32, nullptr, true);
        return t;
    }();
    R3State s;
    s.texture = &tex;
    s.blend_enable = true;
    s.map_blend = r3::map_decal;
    R3Vertex a = vtx(8, 8, 0xFFFFFFFF, 0, 0), b = vtx(56, 8, 0xFFFFFFFF, 1, 0),
             c = vtx(56, 56, 0xFFFFFFFF, 1, 1), d = vtx(8, 56, 0xFFFFFFFF, 0, 1);
    r3_triangle(t, s, a, b, c);
    r3_triangle(t, s, a, c, d);
}

void draw_alpha_polygon(const R3Target& t) {
    R3State bg;
    r3_triangle(t, bg, vtx(0, 0, 0xFFFF0000), vtx(64, 0, 0xFFFF0000), vtx(0, 64, 0xFF0000FF));
    r3_triangle(t, bg, vtx(64, 0, 0xFFFF0000), vtx(64, 64, 0xFF0000FF), vtx(0, 64, 0xFF0000FF));
    R3State s;
    s.blend_enable = true;
    s.src_blend = r3::blend_srcalpha;
    s.dest_blend = r3::blend_invsrcalpha;
    r3_triangle(t, s, vtx(10, 10, 0x80FFFFFF), vtx(54, 20, 0x20FFFFFF), vtx(30, 58, 0xE0FFFFFF));
}

void draw_vertex_fog(const R3Target& t) {
    static const R3Texture tex = checker565(0xF800, 0x07E0);
    R3State s;
    s.texture = &tex;
    s.fog_enable = true;
    s.fog_color = 0x808080;
    // Fog factor in the specular top byte: clear at the bottom, dense at the top.
    R3Vertex a = vtx(0, 0, 0xFFFFFFFF, 0, 0, 1, 0x00000000), b = vtx(64, 0, 0xFFFFFFFF, 2, 0, 1, 0x00000000),
             c = vtx(64, 64, 0xFFFFFFFF, 2, 2, 1, 0xFF000000), d = vtx(0, 64, 0xFFFFFFFF, 0, 2, 1, 0xFF000000);
    r3_triangle(t, s, a, b, c);
    r3_triangle(t, s, a, c, d);
}

void draw_table_fog_specular(const R3Target& t) {
    static const R3Texture tex = checker565(0x7BEF, 0x39E7);
    R3State s;
    s.texture = &tex;
    s.fog_enable = true;
    s.fog_table_mode = r3::fogtable_linear;
    s.fog_start = 1024.0f;  // eye depth 1024 / rhw
    s.fog_end = 4096.0f;
    s.fog_color = 0x2040C0;
    s.specular_enable = true;
    R3Vertex a = vtx(20, 4, 0xFFFFFFFF, 0, 0, 0.2f, 0xFF400000), b = vtx(44, 4, 0xFFFFFFFF, 4, 0, 0.2f, 0xFF400000),
             c = vtx(64, 64, 0xFFFFFFFF, 4, 4, 1.0f, 0xFF000040), d = vtx(0, 64, 0xFFFFFFFF, 0, 4, 1.0f, 0xFF000040);
    r3_triangle(t, s, a, b, c);
    r3_triangle(t, s, a, c, d);
}

void draw_lines(const R3Target& t) {
    R3State s;
    for (int i = 0; i < 8; ++i) {
        float a = float(i) * 0.785398f;
        r3_line(t, s, vtx(32, 32, 0xFFFFFFFF), vtx(32 + 30 * std::cos(a), 32 + 30 * std::sin(a), 0xFF00FF00 + 0x20 * i));
    }
    // Off the target on both sides: clipped, not wrapped.
    r3_line(t, s, vtx(-100, 3, 0xFFFF0000), vtx(200, 3, 0xFFFF0000));
    r3_point(t, s, vtx(2, 60, 0xFFFFFF00));
}

void draw_wire_frame(const R3Target& t) {
    R3State s;
    s.fill = r3::fill_wire;
    // Two triangles of a quad, the shared diagonal not drawn.
    R3Vertex a = vtx(8, 8, 0xFFFFFFFF), b = vtx(56, 8, 0xFFFF0000), c = vtx(56, 56, 0xFF00FF00),
             d = vtx(8, 56, 0xFF0000FF);
    r3_triangle(t, s, a, b, c, r3::edge1 | r3::edge2);
    r3_triangle(t, s, a, c, d, r3::edge2 | r3::edge3);
    s.fill = r3::fill_point;
    r3_triangle(t, s, vtx(20, 30, 0xFFFFFF00), vtx(44, 30, 0xFFFFFF00), vtx(32, 44, 0xFFFFFF00));
}

void draw_bilinear_clamp_mirror(const R3Target& t) {
    static const R3Texture tex = checker565(0xFFFF, 0x0000, 4);
    R3State s;
    s.texture = &tex;
    s.mag = r3::filter_linear;
    s.address = r3::addr_clamp;
    r3_triangle(t, s, vtx(0, 0, 0xFFFFFFFF, -0.25f, -0.25f), vtx(32, 0, 0xFFFFFFFF, 1.25f, -0.25f),
                vtx(0, 32, 0xFFFFFFFF, -0.25f, 1.25f));
    s.mag = r3::filter_nearest;
    s.address = r3::addr_mirror;
    r3_triangle(t, s, vtx(64, 32, 0xFFFFFFFF, 3, 3), vtx(64, 64, 0xFFFFFFFF, 3, 0),
                vtx(32, 64, 0xFFFFFFFF, 0, 0));
    // Wrap coordinates far from zero, as unsigned 16.16 values of small negatives arrive.
    s.address = r3::addr_wrap;
    r3_triangle(t, s, vtx(34, 2, 0xFFFFFFFF, 65535.5f, 65535.5f), vtx(62, 2, 0xFFFFFFFF, 65536.5f, 65535.5f),
                vtx(34, 30, 0xFFFFFFFF, 65535.5f, 65536.5f));
}

void draw_alpha_texture_stipple(const R3Target& t) {
    r3_clear(t, 0, 0, kW, kH, 0xFF203040);
    // 4444 texture whose alpha grows left to right.
    static const R3Texture tex = [] {
        std::vector<std::uint16_t> px(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px[y * 16 + x] = std::uint16_t((x << 12) | 0x0FF0);
        R3Texture t;
        r3_texture_load(t, R3Format::argb4444, px.data(), 16, 16, 32, nullptr, false);
        return t;
    }();
    R3State s;
    s.texture = &tex;
    s.blend_enable = true;
    s.src_blend = r3::blend_srcalpha;
    s.dest_blend = r3::blend_invsrcalpha;
    s.map_blend = r3::map_modulatealpha;
    r3_triangle(t, s, vtx(0, 0, 0xFFFFFFFF, 0, 0), vtx(64, 0, 0xFFFFFFFF, 1, 0), vtx(0, 32, 0xFFFFFFFF, 0, 1));
    r3_triangle(t, s, vtx(64, 0, 0xFFFFFFFF, 1, 0), vtx(64, 32, 0xFFFFFFFF, 1, 1), vtx(0, 32, 0xFFFFFFFF, 0, 1));
    R3State st;
    st.stippled_alpha = true;
    r3_triangle(t, st, vtx(0, 34, 0x00FF8000), vtx(64, 34, 0xFFFF8000), vtx(0, 64, 0x00FF8000));
    r3_triangle(t, st, vtx(64, 34, 0xFFFF8000), vtx(64, 64, 0xFFFF8000), vtx(0, 64, 0x00FF8000));
}

void draw_mono_8bit(const R3Target& t) {
    // Intensity shading: blue byte scales the material colour.
    R3State s;
    s.mono = true;
    s.material_color = 0xFFFF8000;
    r3_triangle(t, s, vtx(0, 0, 0xFF000000), vtx(64, 0, 0xFF0000FF), vtx(0, 30, 0xFF000080));
    // Palettised texture copied as indices.
    static const std::vector<std::uint32_t> pal = test_palette();
    static const R3Texture tex = [] {
        std::vector<std::uint8_t> px(16 * 16);
        for (int i = 0; i < 256; ++i) px[i] = std::uint8_t(40 + (i % 216));
        R3Texture t;
        r3_texture_load(t, R3Format::pal8, px.data(), 16, 16, 16, pal.data(), false);
        return t;
    }();
    R3State c;
    c.texture = &tex;
    c.map_blend = r3::map_copy;
    r3_triangle(t, c, vtx(0, 34, 0xFFFFFFFF, 0, 0), vtx(64, 34, 0xFFFFFFFF, 1, 0), vtx(64, 64, 0xFFFFFFFF, 1, 1));
    R3State g;
    r3_triangle(t, g, vtx(0, 34, 0xFFFF0000), vtx(60, 64, 0xFF00FF00), vtx(0, 64, 0xFF0000FF));
}

const Scene scenes[] = {
    {"flat_triangle", 16, draw_flat_triangle},
    {"gouraud_quad", 16, draw_gouraud_quad},
    {"textured_depth_quad", 16, draw_perspective_quad},
    {"keyed_sprite", 16, draw_keyed_sprite},
    {"alpha_polygon", 16, draw_alpha_polygon},
    {"vertex_fog", 16, draw_vertex_fog},
    {"table_fog_highlight", 16, draw_table_fog_specular},
    {"lines", 16, draw_lines},
    {"wire_frame", 16, draw_wire_frame},
    {"bilinear_clamp_mirror", 16, draw_bilinear_clamp_mirror},
    {"alpha_texture_stipple", 16, draw_alpha_texture_stipple},
    {"mono_8bit", 8, draw_mono_8bit},
    {"gouraud_quad_8bit", 8, draw_gouraud_quad},
};

TEST(Raster3d, ScenesMatchReferencePictures) {
    static const std::vector<std::uint32_t> pal = test_palette();
    static const std::vector<std::uint8_t> inv = inverse_of(pal);
    for (const Scene& sc : scenes) {
        SCOPED_TRACE(sc.name);
        std::vector<std::uint8_t> mem(std::size_t(kW) * kH * 2, 0);
        R3Target t;
        t.pixels = mem.data();
        t.width = kW;
        t.height = kH;
        t.bpp = sc.bpp;
        t.pitch = kW * sc.bpp / 8;
        t.palette = pal.data();
        t.inverse = inv.data();
        sc.draw(t);
        korv_test::RgbImage img = sc.bpp == 16 ? korv_test::rgb_from_565(mem.data(), kW, kH, t.pitch)
                                                : korv_test::rgb_from_8(mem.data(), kW, kH, t.pitch, pal.data());
        EXPECT_EQ(korv_test::compare_with_reference(img, std::string("raster/") + sc.name + ".png"), "");
    }
}

// The target sits inside a larger buffer filled with a canary; every primitive
// touching or crossing the edges, or with absurd coordinates, must leave it alone.
TEST(Raster3d, PrimitivesNeverWriteOutsideTheTargetOrClip) {
    struct Case {
        const char* what;
        R3Vertex a, b, c;
        std::uint32_t fill;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"covers everything", vtx(-500, -500, 0xFFFFFFFF), vtx(2000, -500, 0xFFFFFFFF), vtx(-500, 2000, 0xFFFFFFFF), r3::fill_solid},
        {"exactly the edges", vtx(0, 0, 0xFFFFFFFF), vtx(32, 0, 0xFFFFFFFF), vtx(0, 24, 0xFFFFFFFF), r3::fill_solid},
        {"far corner", vtx(32, 24, 0xFFFFFFFF), vtx(31.99f, 0, 0xFFFFFFFF), vtx(0, 23.99f, 0xFFFFFFFF), r3::fill_solid},
        {"huge", vtx(-1e9f, 5, 0xFFFFFFFF), vtx(1e9f, 6, 0xFFFFFFFF), vtx(3, 1e9f, 0xFFFFFFFF), r3::fill_solid},
        {"infinite", vtx(inf, 5, 0xFFFFFFFF), vtx(10, 6, 0xFFFFFFFF), vtx(3, 20, 0xFFFFFFFF), r3::fill_solid},
        {"nan", vtx(nan, 5, 0xFFFFFFFF), vtx(10, 6, 0xFFFFFFFF), vtx(3, 20, 0xFFFFFFFF), r3::fill_solid},
        {"sliver", vtx(-10, 12, 0xFFFFFFFF), vtx(50, 12.0001f, 0xFFFFFFFF), vtx(-10, 12.0002f, 0xFFFFFFFF), r3::fill_solid},
        {"wire across", vtx(-40, -40, 0xFFFFFFFF), vtx(80, 70, 0xFFFFFFFF), vtx(-3, 60, 0xFFFFFFFF), r3::fill_wire},
        {"points on edges", vtx(32, 0, 0xFFFFFFFF), vtx(0, 24, 0xFFFFFFFF), vtx(-0.5f, -0.5f, 0xFFFFFFFF), r3::fill_point},
    };
    constexpr int W = 32, H = 24, G = 8, PW = W + 2 * G, PH = H + 2 * G;
    const R3Texture tex = checker565(0x1234, 0x4321);
    for (int bpp : {16, 8}) {
        for (bool textured : {false, true}) {
            for (bool clipped : {false, true}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message() << c.what << " bpp " << bpp << " tex " << textured << " clip " << clipped);
                    const int bytes = bpp / 8;
                    std::vector<std::uint8_t> mem(std::size_t(PW) * PH * bytes, 0xA5);
                    std::vector<std::uint32_t> pal(256, 0xFFFFFFFF);
                    R3Target t;
                    t.pixels = mem.data() + (G * PW + G) * bytes;
                    t.width = W;
                    t.height = H;
                    t.pitch = PW * bytes;
                    t.bpp = bpp;
                    t.palette = pal.data();
                    if (clipped) t.clip_x0 = 4, t.clip_y0 = 4, t.clip_x1 = 20, t.clip_y1 = 16;
                    R3State s;
                    s.fill = c.fill;
                    s.texture = textured ? &tex : nullptr;
                    r3_triangle(t, s, c.a, c.b, c.c, r3::edge1 | r3::edge2 | r3::edge3);
                    r3_line(t, s, c.a, c.b);
                    for (int y = 0; y < PH; ++y)
                        for (int x = 0; x < PW; ++x) {
                            bool inside = x >= G && x < G + W && y >= G && y < G + H;
                            if (clipped) inside = x >= G + 4 && x < G + 20 && y >= G + 4 && y < G + 16;
                            if (inside) continue;
                            for (int k = 0; k < bytes; ++k)
                                ASSERT_EQ(mem[(std::size_t(y) * PW + x) * bytes + k], 0xA5) << "at " << x - G << "," << y - G;
                        }
                }
            }
        }
    }
}

// Two triangles sharing an edge cover each pixel once: blending them shows no seam.
TEST(Raster3d, SharedEdgesAreDrawnOnce) {
    std::vector<std::uint16_t> mem(64 * 64, 0);
    R3Target t;
    t.pixels = mem.data();
    t.width = 64;
    t.height = 64;
    t.pitch = 128;
    R3State s;
    s.blend_enable = true;
    s.src_blend = r3::blend_one;
    s.dest_blend = r3::blend_one;
    R3Vertex a = vtx(3.3f, 2.7f, 0xFF000010), b = vtx(60.1f, 9.4f, 0xFF000010), c = vtx(50.2f, 61.8f, 0xFF000010),
             d = vtx(5.5f, 40.6f, 0xFF000010);
    r3_triangle(t, s, a, b, c);
    r3_triangle(t, s, a, c, d);
    for (std::uint16_t p : mem) ASSERT_TRUE(p == 0 || p == 0x0002) << std::hex << p;
}

TEST(Raster3d, TextureLoadRefusesBadInput) {
    struct Case {
        const char* what;
        std::int32_t w, h, pitch;
        bool with_pixels;
        R3Format format;
    };
    const Case cases[] = {
        {"no pixels", 4, 4, 8, false, R3Format::rgb565},
        {"zero width", 0, 4, 8, true, R3Format::rgb565},
        {"pitch too small", 4, 4, 6, true, R3Format::rgb565},
        {"palettised without palette", 4, 4, 4, true, R3Format::pal8},
    };
    std::vector<std::uint8_t> px(64, 1);
    for (const Case& c : cases) {
        R3Texture t;
        r3_texture_load(t, c.format, c.with_pixels ? px.data() : nullptr, c.w, c.h, c.pitch, nullptr, false);
        EXPECT_TRUE(t.texels.empty()) << c.what;
    }
}

// A 96x72 target inside a guard band of 16 pixels left, right and below,
// all of it filled with 0xA5A5; its clip ends at clip_x1.
// Sets span routine number `routine`, 0 to twice the widest level: SSE2, then
// each wider instruction set with its texels by gathers and by loads; answers
// its name for a trace.
std::string use_span_routine(int routine) {
    const std::int32_t level = (routine + 1) / 2, gathers = routine & 1;
    EXPECT_EQ(r3_wide_level(level), level);
    EXPECT_EQ(r3_wide_gathers(gathers), gathers);
    return "level " + std::to_string(level) + (gathers ? " by gathers" : " by loads");
}

struct Guarded {
    static constexpr int W = 96, H = 72, G = 16, PW = W + 2 * G, PH = H + G;
    std::vector<std::uint16_t>& mem;
    std::int32_t clip_x1;
    R3Target target() const {
        mem.assign(std::size_t(PW) * PH, 0xA5A5);
        R3Target t;
        t.pixels = mem.data() + G;
        t.width = W;
        t.height = H;
        t.pitch = PW * 2;
        t.clip_x1 = clip_x1;
        return t;
    }
    // Fails at the first pixel outside the clip that changed.
    void expect_guard_kept() const {
        const int x1 = G + std::min<int>(W, clip_x1);
        for (int y = 0; y < PH; ++y)
            for (int x = 0; x < PW; ++x) {
                if (x >= G && x < x1 && y < H) continue;
                ASSERT_EQ(mem[std::size_t(y) * PW + x], 0xA5A5) << x - G << "," << y;
            }
    }
};

}  // namespace

// Plain modulated or decal, wrapped textures (with or without fog) take a path
// of their own (eight pixels a step for 565 textures, four lanes for the rest);
// adding a black highlight sends the same triangles down the general path,
// which must draw the same picture up to rounding.
TEST(Raster3d, CommonTexturedPathMatchesTheGeneralPath) {
    struct Case {
        const char* what;
        std::uint32_t filter;
        bool fog;
        bool perspective;
        std::uint32_t map;
        R3Format format;
    };
    const Case cases[] = {
        {"nearest", r3::filter_nearest, false, true, r3::map_modulate, R3Format::rgb565},
        {"nearest fogged", r3::filter_nearest, true, true, r3::map_modulate, R3Format::rgb565},
        {"bilinear", r3::filter_linear, false, true, r3::map_modulate, R3Format::rgb565},
        {"bilinear fogged affine", r3::filter_linear, true, false, r3::map_modulate, R3Format::rgb565},
        {"decal nearest", r3::filter_nearest, false, true, r3::map_decal, R3Format::rgb565},
        {"decal nearest fogged", r3::filter_nearest, true, true, r3::map_decal, R3Format::rgb565},
        {"decal bilinear fogged", r3::filter_linear, true, true, r3::map_decal, R3Format::rgb565},
        {"copy bilinear", r3::filter_linear, false, true, r3::map_copy, R3Format::rgb565},
        {"1555 nearest fogged", r3::filter_nearest, true, true, r3::map_modulate, R3Format::argb1555},
        {"1555 decal bilinear", r3::filter_linear, false, true, r3::map_decal, R3Format::argb1555},
    };
    // Texels of every channel and brightness, so a swapped or dropped channel shows.
    std::vector<std::uint16_t> px(32 * 32), px1555(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            px[y * 32 + x] = std::uint16_t((x << 11) | ((x ^ y) << 6) | (31 - y));
            px1555[y * 32 + x] = std::uint16_t(0x8000 | (x << 10) | ((x ^ y) << 5) | (31 - y));
        }
    R3Texture tex565, tex1555;
    r3_texture_load(tex565, R3Format::rgb565, px.data(), 32, 32, 64, nullptr, false);
    r3_texture_load(tex1555, R3Format::argb1555, px1555.data(), 32, 32, 64, nullptr, false);
    // Coloured light and fog varying over the quad; texture repeated and shifted.
    const R3Vertex quad[4] = {
        vtx(3, 2, 0xFFFF8040, -1.3f, 0.2f, 1.0f, 0xFF000000), vtx(61, 6, 0xFF40FF80, 1.7f, 0.1f, 0.5f, 0x80000000),
        vtx(58, 62, 0xFF8040FF, 1.9f, 2.4f, 0.3f, 0x20000000), vtx(1, 55, 0xFFFFFFFF, -1.1f, 2.2f, 0.8f, 0xC0000000)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint16_t> frame[2];
        for (int general = 0; general < 2; ++general) {
            const R3Target t = target565(frame[general], kW, kH, 0);
            R3State s;
            s.texture = c.format == R3Format::rgb565 ? &tex565 : &tex1555;
            s.map_blend = c.map;
            s.mag = s.min = c.filter;
            s.perspective = c.perspective;
            s.fog_enable = c.fog;
            s.fog_color = 0x20A0E0;
            s.specular_enable = general == 1;
            r3_triangle(t, s, quad[0], quad[1], quad[2]);
            r3_triangle(t, s, quad[0], quad[2], quad[3]);
        }
        int covered = 0;
        for (std::size_t i = 0; i < frame[0].size(); ++i) {
            const std::uint16_t a = frame[0][i], b = frame[1][i];
            covered += a != 0;
            const int dr = std::abs((a >> 11) - (b >> 11)), dg = std::abs(((a >> 5) & 63) - ((b >> 5) & 63)),
                      db = std::abs((a & 31) - (b & 31));
            ASSERT_TRUE(dr <= 1 && dg <= 2 && db <= 1)
                << "pixel " << i % kW << "," << i / kW << ": " << std::hex << a << " vs " << b;
        }
        EXPECT_GT(covered, kW * kH / 2);
    }
}

// The wide routines come in several instruction sets (eight pixels a step
// with SSE2, sixteen with AVX2, with or without 16-bit masked stores), chosen
// by the processor; each must draw exactly the pixels of the others. Rows of
// every length from one pixel up, perspective chunks of every length, rows
// ending at the clip's right edge with and without room after them, and
// texels at the texture's last index; nothing may change outside the clip.
TEST(Raster3d, WideRoutinesDrawTheSamePixelsWithEveryInstructionSet) {
    const std::int32_t best = r3_wide_level(2);
    if (best == 0) GTEST_SKIP() << "only SSE2 on this processor";
    struct Case {
        const char* what;
        std::uint32_t filter;
        bool fog;
        std::uint32_t map;
        bool checks = false;  // the black and white texture
    };
    const Case cases[] = {
        {"nearest", r3::filter_nearest, false, r3::map_modulate},
        {"nearest fogged", r3::filter_nearest, true, r3::map_modulate},
        {"bilinear", r3::filter_linear, false, r3::map_modulate},
        {"bilinear fogged", r3::filter_linear, true, r3::map_modulate},
        {"decal nearest fogged", r3::filter_nearest, true, r3::map_decal},
        {"decal bilinear", r3::filter_linear, false, r3::map_decal},
        {"decal bilinear, black and white checks", r3::filter_linear, false, r3::map_decal, true},
    };
    std::vector<std::uint16_t> px(32 * 32), checks(32 * 32);
    for (int i = 0; i < 32 * 32; ++i) px[i] = std::uint16_t(i * 0x9E37u + (i >> 5) * 0x1F);
    // One-texel checks of the darkest and brightest texel: every 2x2 block
    // weighs the channels' extremes against each other.
    for (int i = 0; i < 32 * 32; ++i) checks[i] = ((i ^ (i >> 5)) & 1) ? 0xFFFF : 0x0000;
    R3Texture tex, checks_tex;
    r3_texture_load(tex, R3Format::rgb565, px.data(), 32, 32, 64, nullptr, false);
    r3_texture_load(checks_tex, R3Format::rgb565, checks.data(), 32, 32, 64, nullptr, false);
    // A fan of rows one to about sixty pixels long, in depth, lit and fogged
    // unevenly; a triangle running past the clip's right edge; one reaching the
    // texture's last texel (u, v just under 1).
    const R3Vertex tris[][3] = {
        {vtx(1, 1, 0xFFFF8040, 0, 0, 1.0f, 0xFF000000), vtx(1, 70, 0xFF40FF80, 0, 3.1f, 0.4f, 0x30000000),
         vtx(66, 70, 0xFF8040FF, 2.7f, 3.0f, 0.2f, 0xC0000000)},
        {vtx(30, 3, 0xFFFFFFFF, 0.1f, 0.2f, 0.9f, 0x80000000), vtx(140, 20, 0xFF808080, 4.0f, 0.5f, 0.3f, 0xFF000000),
         vtx(35, 60, 0xFF202020, 0.3f, 2.5f, 0.6f, 0x10000000)},
        {vtx(40, 40, 0xFFFFFFFF, 0.9f, 0.9f), vtx(47, 40, 0xFFFFFFFF, 0.999f, 0.9f), vtx(40, 47, 0xFFFFFFFF, 0.9f, 0.999f)},
    };
    constexpr int W = Guarded::W, G = Guarded::G, PW = Guarded::PW;
    for (const Case& c : cases) {
        for (bool room : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (room ? ", clip inside the target" : ", clip at its edge"));
            std::vector<std::uint16_t> frames[6];
            for (int routine = 0; routine <= 2 * best; ++routine) {
                SCOPED_TRACE(use_span_routine(routine));
                std::vector<std::uint16_t>& mem = frames[routine];
                const Guarded guarded{mem, room ? W - 21 : 1 << 30};
                const R3Target t = guarded.target();
                R3State s;
                s.texture = c.checks ? &checks_tex : &tex;
                s.map_blend = c.map;
                s.mag = s.min = c.filter;
                s.fog_enable = c.fog;
                s.fog_color = 0x20A0E0;
                for (const auto& tri : tris) r3_triangle(t, s, tri[0], tri[1], tri[2]);
                ASSERT_NO_FATAL_FAILURE(guarded.expect_guard_kept());
                if (routine == 0) continue;
                for (std::size_t i = 0; i < mem.size(); ++i)
                    ASSERT_EQ(mem[i], frames[0][i]) << "at " << int(i % PW) - G << "," << i / PW;
            }
        }
    }
    r3_wide_level(2);
    r3_wide_gathers(-1);
}

// The measurement that picks how the sixteen-pixel routines fetch texels
// draws a scene of its own: it answers one of the two ways and tells no
// caller of a texture change (the 3D device would take its texture for one
// of its own).
TEST(Raster3d, MeasuringTheTexelFetchesTouchesNoCallersTexture) {
    static int changes;
    changes = 0;
    r3_on_texture_change([](const R3Texture&) { ++changes; });
    const std::int32_t way = r3_wide_gathers(-1);
    r3_on_texture_change(nullptr);
    EXPECT_TRUE(way == 0 || way == 1) << way;
    EXPECT_EQ(changes, 0);
}

// Clamped textures (every texture of the game) and untextured polygons are
// drawn eight pixels a step where the processor has AVX2, by the general
// path's own integer steps: the pixels must be exactly the general path's
// (sent there by a black highlight) at every instruction set. Texture coordinates run past both
// edges, so the clamped border rows and columns are read, at square,
// oblong and odd sizes; rows of every length up to about sixty, perspective,
// coloured light and vertex fog, keyed texels left out; nothing may change
// outside the clip.
TEST(Raster3d, ClampedAndUntexturedSpansDrawTheGeneralPathsPixelsWithEveryInstructionSet) {
    struct Case {
        const char* what;
        int w, h;
        std::uint32_t filter;
        std::uint32_t map;
        bool fog;
        bool keyed;
    };
    const Case cases[] = {
        {"64x64 bilinear modulate", 64, 64, r3::filter_linear, r3::map_modulate, false, false},
        {"64x64 bilinear modulate fogged", 64, 64, r3::filter_linear, r3::map_modulate, true, false},
        {"64x64 nearest modulate", 64, 64, r3::filter_nearest, r3::map_modulate, false, false},
        {"32x32 nearest modulate fogged", 32, 32, r3::filter_nearest, r3::map_modulate, true, false},
        {"128x64 bilinear decal", 128, 64, r3::filter_linear, r3::map_decal, false, false},
        {"256x256 bilinear decal keyed", 256, 256, r3::filter_linear, r3::map_decal, false, true},
        {"256x256 bilinear decal keyed fogged", 256, 256, r3::filter_linear, r3::map_decal, true, true},
        {"16x16 nearest decal keyed", 16, 16, r3::filter_nearest, r3::map_decal, false, true},
        {"24x40 bilinear modulate keyed", 24, 40, r3::filter_linear, r3::map_modulate, true, true},
        {"13x7 nearest copy", 13, 7, r3::filter_nearest, r3::map_copy, false, false},
        {"1x1 bilinear modulate", 1, 1, r3::filter_linear, r3::map_modulate, false, false},
        {"untextured", 0, 0, r3::filter_linear, r3::map_modulate, false, false},
        {"untextured fogged", 0, 0, r3::filter_linear, r3::map_decal, true, false},
    };
    // Triangles: a quad over most of the frame whose coordinates run from -0.6
    // to 1.7 in depth, lit and fogged unevenly; a fan of rows one pixel long
    // and up running past the clip's right edge.
    const R3Vertex tris[][3] = {
        {vtx(2, 1, 0xFFFF8040, -0.6f, -0.4f, 1.0f, 0xFF000000), vtx(90, 4, 0xFF40FF80, 1.7f, -0.5f, 0.5f, 0x80000000),
         vtx(85, 66, 0xFF8040FF, 1.6f, 1.4f, 0.3f, 0x20000000)},
        {vtx(2, 1, 0xFFFF8040, -0.6f, -0.4f, 1.0f, 0xFF000000), vtx(85, 66, 0xFF8040FF, 1.6f, 1.4f, 0.3f, 0x20000000),
         vtx(1, 60, 0xFFFFFFFF, -0.5f, 1.5f, 0.8f, 0xC0000000)},
        {vtx(30, 3, 0xFFFFFFFF, 0.1f, -0.3f, 0.9f, 0x80000000), vtx(140, 20, 0xFF808080, 1.3f, 0.5f, 0.3f, 0xFF000000),
         vtx(35, 60, 0xFF202020, -0.2f, 1.2f, 0.6f, 0x10000000)},
    };
    constexpr int W = Guarded::W, H = Guarded::H, G = Guarded::G, PW = Guarded::PW;
    const std::int32_t best = r3_wide_level(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Texels of every channel, with the key (0) scattered among them.
        std::vector<std::uint16_t> px(std::size_t(c.w) * c.h);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = (i * 7 + i / 5) % 11 == 3 ? 0 : std::uint16_t(i * 0x9E37u + (i >> 3) * 0x1F);
        R3Texture tex;
        r3_texture_load(tex, R3Format::rgb565, px.data(), c.w, c.h, c.w * 2, nullptr, c.keyed);
        for (int routine = 0; routine <= 2 * best; ++routine) {
            SCOPED_TRACE(use_span_routine(routine));
            std::vector<std::uint16_t> frames[2];
            for (int general = 0; general < 2; ++general) {
                const Guarded guarded{frames[general], W - 21};
                const R3Target t = guarded.target();
                R3State s;
                s.texture = c.w ? &tex : nullptr;
                s.address = r3::addr_clamp;
                s.map_blend = c.map;
                s.mag = s.min = c.filter;
                s.fog_enable = c.fog;
                s.fog_color = 0x20A0E0;
                s.blend_enable = c.keyed;  // the key applies to blended drawing; ONE, ZERO blends nothing
                s.specular_enable = general == 1;
                for (const auto& tri : tris) r3_triangle(t, s, tri[0], tri[1], tri[2]);
                ASSERT_NO_FATAL_FAILURE(guarded.expect_guard_kept());
            }
            int drawn = 0;
            for (std::size_t i = 0; i < frames[0].size(); ++i) {
                drawn += frames[0][i] != 0xA5A5;
                ASSERT_EQ(frames[0][i], frames[1][i]) << int(i % PW) - G << "," << i / PW;
            }
            EXPECT_GT(drawn, (W - 21) * H / 2);
        }
    }
    r3_wide_level(2);
    r3_wide_gathers(-1);
}

// Rows longer than the chunks the span routine hands the eight-pixel routine
// at once (rows of about 1,400 pixels, past 512): light, fog and the texel
// coordinates carry on across each hand-over as the general path steps them.
TEST(Raster3d, LongClampedRowsDrawTheGeneralPathsPixelsWithEveryInstructionSet) {
    struct Case {
        const char* what;
        std::uint32_t filter;
        bool textured, keyed;
    };
    const Case cases[] = {
        {"bilinear keyed", r3::filter_linear, true, true},
        {"bilinear", r3::filter_linear, true, false},
        {"nearest", r3::filter_nearest, true, false},
        {"untextured", r3::filter_linear, false, false},
    };
    constexpr int W = 1400, H = 6;
    std::vector<std::uint16_t> px(64 * 64);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = (i * 5 + i / 7) % 13 == 2 ? 0 : std::uint16_t(i * 0x9E37u + 0x1F);  // 0 is the key
    const R3Vertex quad[4] = {vtx(3, 0, 0xFFFF8040, -0.1f, 0.0f, 1.0f, 0xF0000000),
                              vtx(W - 2, 1, 0xFF2040FF, 7.3f, 0.1f, 0.4f, 0x30000000),
                              vtx(W - 5, H, 0xFF40FF20, 7.1f, 0.9f, 0.5f, 0x60000000),
                              vtx(0, H, 0xFFFFFFFF, 0.2f, 1.0f, 0.9f, 0xFF000000)};
    const std::int32_t best = r3_wide_level(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        R3Texture tex;
        r3_texture_load(tex, R3Format::rgb565, px.data(), 64, 64, 128, nullptr, c.keyed);
        for (int routine = 0; routine <= 2 * best; ++routine) {
            SCOPED_TRACE(use_span_routine(routine));
            std::vector<std::uint16_t> frames[2];
            for (int general = 0; general < 2; ++general) {
                const R3Target t = target565(frames[general], W, H, 0x1234);
                R3State s;
                s.texture = c.textured ? &tex : nullptr;
                s.address = r3::addr_clamp;
                s.mag = s.min = c.filter;
                s.fog_enable = true;
                s.fog_color = 0x20A0E0;
                s.blend_enable = c.keyed;
                s.specular_enable = general == 1;  // a black highlight: the general path alone
                r3_triangle(t, s, quad[0], quad[1], quad[2]);
                r3_triangle(t, s, quad[0], quad[2], quad[3]);
            }
            int drawn = 0;
            for (std::size_t i = 0; i < frames[0].size(); ++i) {
                drawn += frames[0][i] != 0x1234;
                ASSERT_EQ(frames[0][i], frames[1][i]) << i % W << "," << i / W;
            }
            EXPECT_GT(drawn, W * H * 3 / 4);
        }
    }
    r3_wide_level(2);
    r3_wide_gathers(-1);
}

// A clear fills its rectangle inside the clip with the colour's pixel and
// nothing else, whether or not the pixel's two bytes are alike.
TEST(Raster3d, ClearFillsItsRectangleInsideTheClip) {
    const std::uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0xFF406080, 0xFF081020};
    for (std::uint32_t argb : colours) {
        SCOPED_TRACE(testing::Message() << std::hex << argb);
        std::vector<std::uint16_t> mem(std::size_t(kW) * kH, 0xA5C3);
        R3Target t;
        t.pixels = mem.data();
        t.width = kW;
        t.height = kH;
        t.pitch = kW * 2;
        t.clip_x0 = 5, t.clip_y0 = 3, t.clip_x1 = 40, t.clip_y1 = 50;
        r3_clear(t, 2, 10, 47, 20, argb);
        const std::uint16_t pixel = std::uint16_t(r3_encode(t, argb));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= 5 && x < 40 && y >= 10 && y < 20;
                ASSERT_EQ(mem[std::size_t(y) * kW + x], inside ? pixel : 0xA5C3) << x << "," << y;
            }
    }
}

// Mono shading takes its colour from the material but keeps the vertex alpha:
// an untextured polygon of alpha 0x80 stipples about half its pixels, one of
// alpha 0xFF covers them all.
TEST(Raster3d, MonoUntexturedPolygonsKeepTheirTranslucency) {
    static const std::vector<std::uint32_t> pal = test_palette();
    static const std::vector<std::uint8_t> inv = inverse_of(pal);
    struct Case {
        std::uint32_t colour;
        int min_covered, max_covered;
    };
    const Case cases[] = {
        {0xFF0000FFu, kW * kH, kW * kH},
        {0x800000FFu, kW * kH * 3 / 8, kW * kH * 5 / 8},
        {0x000000FFu, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        std::vector<std::uint8_t> mem(std::size_t(kW) * kH, 0);
        R3Target t;
        t.pixels = mem.data();
        t.width = kW;
        t.height = kH;
        t.bpp = 8;
        t.pitch = kW;
        t.palette = pal.data();
        t.inverse = inv.data();
        R3State s;
        s.mono = true;
        s.material_color = 0xFFFFFFFFu;
        s.stippled_alpha = true;
        r3_triangle(t, s, vtx(0, 0, c.colour), vtx(kW, 0, c.colour), vtx(kW, kH, c.colour));
        r3_triangle(t, s, vtx(0, 0, c.colour), vtx(kW, kH, c.colour), vtx(0, kH, c.colour));
        int covered = 0;
        for (std::uint8_t p : mem) covered += p != 0;
        EXPECT_GE(covered, c.min_covered);
        EXPECT_LE(covered, c.max_covered);
    }
}

namespace {

// Wrapped textures on the wide routines, clamped ones on the eight-lane
// spans, untextured spans and the general path's blends, in one frame.
void draw_every_span_routine(const R3Target& t) {
    static const R3Texture tex = [] {
        std::vector<std::uint16_t> px(32 * 32);
        for (int i = 0; i < 32 * 32; ++i) px[i] = std::uint16_t(i * 0x9E37u + (i >> 5) * 0x1F);
        R3Texture r;
        r3_texture_load(r, R3Format::rgb565, px.data(), 32, 32, 64, nullptr, false);
        return r;
    }();
    const R3Vertex tris[][3] = {
        {vtx(1, 1, 0xFFFF8040, -0.6f, -0.4f, 1.0f, 0xFF000000), vtx(63, 3, 0xFF40FF80, 1.7f, -0.5f, 0.5f, 0x80000000),
         vtx(60, 62, 0xFF8040FF, 1.6f, 1.4f, 0.3f, 0x20000000)},
        {vtx(30, 3, 0xFFFFFFFF, 0.1f, -0.3f, 0.9f, 0x80000000), vtx(140, 20, 0xFF808080, 4.0f, 0.5f, 0.3f, 0xFF000000),
         vtx(5, 61, 0xFF202020, -0.2f, 3.2f, 0.6f, 0x10000000)},
    };
    struct Way {
        std::uint32_t address, filter;
        bool fog, textured, blend;
    };
    const Way ways[] = {
        {r3::addr_wrap, r3::filter_linear, false, true, false}, {r3::addr_wrap, r3::filter_nearest, true, true, false},
        {r3::addr_clamp, r3::filter_linear, true, true, false}, {r3::addr_clamp, r3::filter_nearest, false, true, false},
        {r3::addr_wrap, r3::filter_linear, false, false, false}, {r3::addr_clamp, r3::filter_linear, true, true, true},
    };
    for (const Way& w : ways) {
        R3State s;
        s.texture = w.textured ? &tex : nullptr;
        s.address = w.address;
        s.mag = s.min = w.filter;
        s.fog_enable = w.fog;
        s.fog_color = 0x20A0E0;
        s.blend_enable = w.blend;
        s.src_blend = r3::blend_srcalpha;
        s.dest_blend = r3::blend_invsrcalpha;
        for (const auto& tri : tris) r3_triangle(t, s, tri[0], tri[1], tri[2]);
    }
}

}  // namespace

// The 3D device draws again only the rows a frame changes, clipped to them: a
// target drawn band by band, each band with a clip of its own rows, must come
// out as the target drawn whole, on every path that fills triangles, at every
// instruction set. (Lines are clipped along their length, so a line cut by a
// band's edge may lose a pixel there: the device widens its bands over them.)
TEST(Raster3d, TrianglesDrawEachRowAsTheWholeTargetDoesWhateverRowsTheClipLeaves) {
    std::vector<std::pair<const char*, void (*)(const R3Target&)>> draws = {{"every span routine", draw_every_span_routine}};
    for (const Scene& sc : scenes)
        if (sc.bpp == 16 && sc.draw != draw_lines && sc.draw != draw_wire_frame) draws.emplace_back(sc.name, sc.draw);
    const std::int32_t best = r3_wide_level(2);
    for (int routine = 0; routine <= 2 * best; ++routine) {
        const std::string routine_name = use_span_routine(routine);
        for (const auto& [name, draw] : draws)
            for (const int band : {1, 3, 8, 13}) {
                SCOPED_TRACE(testing::Message() << name << ", " << routine_name << ", bands of " << band);
                std::vector<std::uint16_t> whole(std::size_t(kW) * kH, 0x5A5A), banded = whole;
                R3Target t;
                t.width = kW;
                t.height = kH;
                t.pitch = kW * 2;
                t.pixels = whole.data();
                draw(t);
                t.pixels = banded.data();
                for (int y = 0; y < kH; y += band) {
                    t.clip_y0 = y;
                    t.clip_y1 = y + band;
                    draw(t);
                }
                for (std::size_t i = 0; i < whole.size(); ++i)
                    ASSERT_EQ(banded[i], whole[i]) << i % kW << "," << i / kW;
            }
    }
    r3_wide_level(2);
    r3_wide_gathers(-1);
}
