// Software rasteriser: scan conversion by spans with attribute planes set up
// once per triangle, 16.16 fixed-point stepping inside a span, perspective
// division once per 16 pixels, and one span routine per (texture filter,
// target depth) chosen before the span loop, so there is no per-pixel
// indirect call. Opaque wrapped textures, modulated or not, fogged or not,
// into 565 take fast paths of their own: eight pixels a step for 565
// textures (sixteen with AVX2 where the processor has it, their texels by
// gathers or, where a short measurement at the start finds that faster, by
// one load a texel), four lanes for the others. Untextured and
// clamped-texture polygons keep the general span routine, whose chunks'
// pixels AVX2 draws eight at a time by the same integer steps.
#include "platform/raster3d.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#include <immintrin.h>

namespace plat {
namespace {

constexpr int kChunk = 16;  // pixels between two exact perspective divisions
constexpr float kInverse[kChunk + 1] = {0, 1.f / 1, 1.f / 2, 1.f / 3, 1.f / 4, 1.f / 5, 1.f / 6,
                                        1.f / 7, 1.f / 8, 1.f / 9, 1.f / 10, 1.f / 11, 1.f / 12,
                                        1.f / 13, 1.f / 14, 1.f / 15, 1.f / 16};

// The set bits of each 8-bit mask, in order, one a byte (the rest 0).
constexpr auto kReachSlots = [] {
    struct Table {
        std::uint64_t v[256];
        constexpr std::uint64_t operator[](int i) const { return v[i]; }
    } t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int b = 0; b < 8; ++b)
            if (m >> b & 1) t.v[m] |= std::uint64_t(b) << (8 * n++);
    }
    return t;
}();

// Attribute planes of a triangle.
enum Attr { A_Q, A_U, A_V, A_RHW, A_R, A_G, A_B, A_A, A_SR, A_SG, A_SB, A_F, kAttrs };

struct Plane {
    float c = 0, dx = 0, dy = 0;  // value(x, y) = c + dx * x + dy * y
    float at(float x, float y) const { return c + dx * x + dy * y; }
};

constexpr std::uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline std::int32_t clamp_i(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Written with min and max so it compiles to two instructions, not branches.
inline float clamp_f(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Ceiling of a value already clamped to 0 .. 2^30.
// Without a branch: the comparison is as good as random along a triangle's edge.
inline std::int32_t ceil_pos(float v) {
    const std::int32_t i = static_cast<std::int32_t>(v);
    return i + std::int32_t(float(i) < v);
}

// Float to 16.16, saturated so the conversion is always defined.
inline std::int32_t to_fix(float v) {
    return static_cast<std::int32_t>(clamp_f(v * 65536.0f, -2.0e9f, 2.0e9f));
}

// to_fix of four values, each lane by the very same operations (NaN included:
// the operand order of the minimum and maximum is clamp_f's).
inline __m128i to_fix4(__m128 v) {
    const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(65536.0f));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(2.0e9f), _mm_max_ps(_mm_set1_ps(-2.0e9f), scaled)));
}

inline std::uint32_t pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
inline std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }
inline std::uint32_t expand4(std::uint32_t v) { return (v << 4) | v; }

inline std::uint32_t decode565(std::uint32_t p) {
    return pack(255, expand5((p >> 11) & 31), expand6((p >> 5) & 63), expand5(p & 31));
}

inline std::uint16_t encode565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

std::uint8_t nearest_index(const std::uint32_t* palette, std::uint32_t r, std::uint32_t g,
                           std::uint32_t b) {
    if (!palette) return 0;
    std::int32_t best = 1 << 30;
    std::uint8_t best_i = 0;
    for (int i = 0; i < 256; ++i) {
        std::int32_t dr = std::int32_t((palette[i] >> 16) & 255) - std::int32_t(r);
        std::int32_t dg = std::int32_t((palette[i] >> 8) & 255) - std::int32_t(g);
        std::int32_t db = std::int32_t(palette[i] & 255) - std::int32_t(b);
        std::int32_t d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            best_i = static_cast<std::uint8_t>(i);
            if (d == 0) break;
        }
    }
    return best_i;
}

inline std::uint8_t encode8(const R3Target& t, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (t.inverse) return t.inverse[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
    return nearest_index(t.palette, r, g, b);
}

// Texel address by mode for a coordinate already in whole texels.
inline std::int32_t address(std::int32_t i, std::int32_t size, std::uint32_t mode) {
    switch (mode) {
        case r3::addr_clamp:
            return clamp_i(i, 0, size - 1);
        case r3::addr_mirror: {
            std::int32_t p = i % (2 * size);
            if (p < 0) p += 2 * size;
            return p < size ? p : 2 * size - 1 - p;
        }
        default: {
            std::int32_t p = i % size;
            return p < 0 ? p + size : p;
        }
    }
}

struct Shader;

// One chunk's pixels of a span: the attributes at its first pixel and their
// steps per pixel, in 16.16, as the span routine steps them.
struct ChunkIn {
    std::int32_t u, v, du, dv;  // stored together, as one vector
    std::int32_t r, g, b, f;
    std::int32_t dr, dg, db, df;
};
// The n pixels of a span from out, as consecutive chunks: chunk k is pixels
// 16k .. 16k + 15 (the last one shorter). Light and fog step alike over the
// whole span, so only the first chunk's r, g, b, f and steps are read (and
// set).
using ChunkFn = void (*)(const Shader&, std::uint16_t* out, const ChunkIn* chunks, std::int32_t n);
constexpr int kRunChunks = 32;  // chunks handed over at once

// Everything a span routine needs, decoded once per primitive.
struct Shader {
    const R3Target* t = nullptr;
    const R3Texture* tex = nullptr;
    std::uint32_t address = r3::addr_wrap;
    bool fast_wrap = false;   // pow2 texture with wrap: address by mask
    std::uint32_t wshift = 0; // log2 of a pow2 texture's width
    bool key = false;         // colour-key test on texel alpha
    bool tex_alpha = false;   // texture carries alpha
    std::uint32_t map = r3::map_modulate;
    bool mono = false;
    std::uint32_t mat_r = 255, mat_g = 255, mat_b = 255, mat_a = 255;
    bool spec = false;
    bool fog = false;
    std::uint32_t fog_rb = 0, fog_g = 0;  // fog colour, red|blue lanes and green
    bool stipple = false;
    bool blend = false;       // read-modify-write with the factors below
    std::uint32_t src = r3::blend_one, dst = r3::blend_zero;
    bool copy_index = false;  // 8-bit target, palettised texture, COPY: write indices
    ChunkFn chunk = nullptr;  // the pixels of a chunk, where a wide routine draws them
};

struct Frag {
    std::uint32_t r, g, b, a;
};

inline std::uint32_t fetch(const Shader& s, std::int32_t x, std::int32_t y) {
    const R3Texture& t = *s.tex;
    if (s.fast_wrap)
        return t.texels[(std::uint32_t(y) & t.hmask) * std::uint32_t(t.width) + (std::uint32_t(x) & t.wmask)];
    return t.texels[std::size_t(address(y, t.height, s.address)) * std::size_t(t.width) +
                    std::size_t(address(x, t.width, s.address))];
}

inline std::uint32_t fetch_index(const Shader& s, std::int32_t x, std::int32_t y) {
    const R3Texture& t = *s.tex;
    return t.index[std::size_t(address(y, t.height, s.address)) * std::size_t(t.width) +
                   std::size_t(address(x, t.width, s.address))];
}

inline std::uint32_t lerp_argb(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
    std::uint32_t nf = 256 - f;
    std::uint32_t rb = (((a & 0x00FF00FF) * nf + (b & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
    std::uint32_t ag = ((((a >> 8) & 0x00FF00FF) * nf + ((b >> 8) & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
    return rb | (ag << 8);
}

template <bool Linear>
inline std::uint32_t sample(const Shader& s, std::int32_t u, std::int32_t v) {
    if constexpr (!Linear) {
        return fetch(s, u >> 16, v >> 16);
    } else {
        u -= 0x8000;
        v -= 0x8000;
        std::int32_t x = u >> 16, y = v >> 16;
        std::uint32_t fx = (std::uint32_t(u) >> 8) & 255, fy = (std::uint32_t(v) >> 8) & 255;
        std::uint32_t top = lerp_argb(fetch(s, x, y), fetch(s, x + 1, y), fx);
        std::uint32_t bot = lerp_argb(fetch(s, x, y + 1), fetch(s, x + 1, y + 1), fx);
        return lerp_argb(top, bot, fy);
    }
}

inline std::uint32_t factor(std::uint32_t code, std::uint32_t a) {
    std::uint32_t a256 = a + (a >> 7);
    switch (code) {
        case r3::blend_zero: return 0;
        case r3::blend_srcalpha: return a256;
        case r3::blend_invsrcalpha: return 256 - a256;
        case r3::blend_bothsrcalpha: return a256;
        default: return 256;
    }
}

// Blends, encodes and writes one finished fragment. x, y only for the stipple.
template <bool Dst16>
inline void put(const Shader& s, std::uint8_t* row, std::int32_t x, std::int32_t y, Frag f) {
    if (s.stipple && f.a < std::uint32_t(kBayer[y & 3][x & 3]) * 16 + 8) return;
    if (s.blend) {
        std::uint32_t d;
        if constexpr (Dst16)
            d = decode565(reinterpret_cast<std::uint16_t*>(row)[x]);
        else
            d = s.t->palette ? s.t->palette[row[x]] : 0;
        std::uint32_t fs = factor(s.src, f.a);
        std::uint32_t fd = s.src == r3::blend_bothsrcalpha ? 256 - fs : factor(s.dst, f.a);
        f.r = std::min<std::uint32_t>(255, (f.r * fs + ((d >> 16) & 255) * fd) >> 8);
        f.g = std::min<std::uint32_t>(255, (f.g * fs + ((d >> 8) & 255) * fd) >> 8);
        f.b = std::min<std::uint32_t>(255, (f.b * fs + (d & 255) * fd) >> 8);
    }
    if constexpr (Dst16)
        reinterpret_cast<std::uint16_t*>(row)[x] = encode565(f.r, f.g, f.b);
    else
        row[x] = encode8(*s.t, f.r, f.g, f.b);
}

// Colour before blending: texture combine, specular, fog. Returns false when
// the fragment is keyed out.
template <bool Tex>
inline bool combine(const Shader& s, std::uint32_t texel, std::uint32_t r, std::uint32_t g,
                    std::uint32_t b, std::uint32_t a, std::uint32_t sr, std::uint32_t sg,
                    std::uint32_t sb, std::uint32_t fog, Frag& out) {
    if (s.mono) {
        // Intensity shading: the blue byte scales the material (or the texel).
        std::uint32_t i = b + (b >> 7);
        if constexpr (!Tex) {
            r = (s.mat_r * i) >> 8;
            g = (s.mat_g * i) >> 8;
            b = (s.mat_b * i) >> 8;
            // The vertex alpha carries translucency; the material's only scales it.
            a = (s.mat_a * (a + 1)) >> 8;
        } else {
            r = g = b = std::min<std::uint32_t>(255, i);
        }
    }
    if constexpr (Tex) {
        std::uint32_t ta = texel >> 24;
        if (s.key && ta < 128) return false;
        std::uint32_t tr = (texel >> 16) & 255, tg = (texel >> 8) & 255, tb = texel & 255;
        switch (s.map) {
            case r3::map_decal:
            case r3::map_copy:
                r = tr; g = tg; b = tb;
                a = s.tex_alpha ? ta : 255;
                break;
            case r3::map_modulatealpha:
                r = (tr * (r + 1)) >> 8; g = (tg * (g + 1)) >> 8; b = (tb * (b + 1)) >> 8;
                a = s.tex_alpha ? (ta * (a + 1)) >> 8 : a;
                break;
            default:  // modulate
                r = (tr * (r + 1)) >> 8; g = (tg * (g + 1)) >> 8; b = (tb * (b + 1)) >> 8;
                if (s.tex_alpha) a = ta;
                break;
        }
    }
    if (s.spec) {
        r = std::min<std::uint32_t>(255, r + sr);
        g = std::min<std::uint32_t>(255, g + sg);
        b = std::min<std::uint32_t>(255, b + sb);
    }
    if (s.fog) {
        std::uint32_t f = fog + (fog >> 7), nf = 256 - f;
        std::uint32_t rb = ((((r << 16) | b) * f + s.fog_rb * nf) >> 8) & 0x00FF00FF;
        g = (g * f + s.fog_g * nf) >> 8;
        r = rb >> 16;
        b = rb & 255;
    }
    out = {r, g, b, a};
    return true;
}

struct Tri {
    Plane p[kAttrs];
    // Linear attributes in 16.16: value at pixel (x, y) = base + step * x + step_y * y.
    std::int32_t step[kAttrs] = {};
    std::int64_t step_y[kAttrs] = {};
    std::int64_t base[kAttrs] = {};
    bool table_fog = false;
    float fog_start = 0, fog_end = 1, fog_floor = 0;
    bool linear = false;
};

inline float table_fog_factor(const Tri& tri, float rhw) {
    // Eye depth in the library's units; 255 = clear, floor = densest.
    float d = rhw > 1e-12f ? 1024.0f / rhw : 1e12f;
    float span = tri.fog_end - tri.fog_start;
    float k = span > 0 ? (tri.fog_end - d) / span : (d < tri.fog_end ? 1.0f : 0.0f);
    k = clamp_f(k, 0.0f, 1.0f);
    return tri.fog_floor + k * (255.0f - tri.fog_floor);
}

// Start value and step of a linear attribute over the span of n pixels from
// pixel xs on row y. The triangle's own step is used unless rounding would
// carry either end of the span out of 0..255, in which case the step is
// refitted to the clamped ends.
inline void span_attr(const Tri& tri, int a, std::int32_t xs, std::int32_t y, std::int32_t n,
                      std::int32_t& start, std::int32_t& step) {
    constexpr std::int64_t hi = 255 << 16;
    const std::int64_t v0 = tri.base[a] + std::int64_t(tri.step[a]) * xs + tri.step_y[a] * y;
    const std::int64_t v1 = v0 + std::int64_t(tri.step[a]) * (n - 1);
    step = tri.step[a];
    start = std::int32_t(v0);
    if (v0 < 0 || v0 > hi || v1 < 0 || v1 > hi) {
        const std::int64_t c0 = std::clamp<std::int64_t>(v0, 0, hi), c1 = std::clamp<std::int64_t>(v1, 0, hi);
        start = std::int32_t(c0);
        step = n > 1 ? std::int32_t((c1 - c0) / (n - 1)) : 0;
    }
}

template <bool Tex, bool Linear, bool Dst16, bool Chunked = false>
void draw_span(const Shader& s, const Tri& tri, std::uint8_t* row, std::int32_t y,
               std::int32_t xs, std::int32_t xe) {
    const float yc = float(y) + 0.5f;
    const std::int32_t n = xe - xs;
    const float x0 = float(xs) + 0.5f;
    std::int32_t r, g, b, a = 0, sr = 0, sg = 0, sb = 0, f = 255 << 16;
    std::int32_t dr, dg, db, da = 0, dsr = 0, dsg = 0, dsb = 0, df = 0;
    span_attr(tri, A_R, xs, y, n, r, dr);
    span_attr(tri, A_G, xs, y, n, g, dg);
    span_attr(tri, A_B, xs, y, n, b, db);
    if constexpr (!Chunked) span_attr(tri, A_A, xs, y, n, a, da);  // the chunk routines draw opaque
    if (s.spec) {
        span_attr(tri, A_SR, xs, y, n, sr, dsr);
        span_attr(tri, A_SG, xs, y, n, sg, dsg);
        span_attr(tri, A_SB, xs, y, n, sb, dsb);
    }
    if (s.fog && !tri.table_fog) span_attr(tri, A_F, xs, y, n, f, df);

    // Texture coordinates and table fog are exact at chunk boundaries.
    float q = tri.p[A_Q].at(x0, yc), uq = tri.p[A_U].at(x0, yc), vq = tri.p[A_V].at(x0, yc);
    float rhw = tri.p[A_RHW].at(x0, yc);
    const float qdx = tri.p[A_Q].dx, udx = tri.p[A_U].dx, vdx = tri.p[A_V].dx, rdx = tri.p[A_RHW].dx;
    float u0 = 0, v0 = 0, fog0 = 255;
    if constexpr (Tex) {
        float iq = q > 1e-20f ? 1.0f / q : 0.0f;
        u0 = uq * iq;
        v0 = vq * iq;
    }
    if (s.fog && tri.table_fog) fog0 = table_fog_factor(tri, rhw);

    std::int32_t x = xs;
    [[maybe_unused]] ChunkIn run[Chunked ? kRunChunks : 1];
    [[maybe_unused]] std::int32_t run_x = xs, run_n = 0;
    while (x < xe) {
        const std::int32_t len = std::min(kChunk, xe - x);
        const float lenf = float(len), inv_len = kInverse[len];
        // The chunk's far end is one pixel past its last; the next chunk starts there.
        q += qdx * lenf; uq += udx * lenf; vq += vdx * lenf;
        if constexpr (!Chunked) rhw += rdx * lenf;  // for table fog, which the chunk routines do not draw
        std::int32_t u = 0, v = 0, du = 0, dv = 0;
        __m128i uv = _mm_setzero_si128();  // u, v, du, dv
        if constexpr (Tex) {
            float iq = q > 1e-20f ? 1.0f / q : 0.0f;
            float u1 = uq * iq, v1 = vq * iq;
            uv = to_fix4(_mm_setr_ps(u0, v0, (u1 - u0) * inv_len, (v1 - v0) * inv_len));
            if constexpr (!Chunked) {
                u = _mm_cvtsi128_si32(uv), v = _mm_cvtsi128_si32(_mm_shuffle_epi32(uv, 1));
                du = _mm_cvtsi128_si32(_mm_shuffle_epi32(uv, 2)), dv = _mm_cvtsi128_si32(_mm_shuffle_epi32(uv, 3));
            }
            u0 = u1; v0 = v1;
        }
        if (!Chunked && s.fog && tri.table_fog) {
            float fog1 = table_fog_factor(tri, rhw);
            f = to_fix(fog0);
            df = to_fix((fog1 - fog0) * inv_len);
            fog0 = fog1;
        }
        if constexpr (Chunked) {
            // The same pixels, drawn by a routine of their own, a run of
            // chunks at a time: the attributes then step over the whole
            // chunk at once (wrapping as they would pixel by pixel).
            ChunkIn& in = run[run_n];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&in.u), uv);
            if (run_n++ == 0) {
                // Light and fog at the run's first pixel: read from its first chunk only.
                const std::uint32_t on = std::uint32_t(x - xs);
                auto at = [on](std::int32_t start, std::int32_t d) {
                    return std::int32_t(std::uint32_t(start) + std::uint32_t(d) * on);
                };
                in.r = at(r, dr), in.g = at(g, dg), in.b = at(b, db), in.f = at(f, df);
                in.dr = dr, in.dg = dg, in.db = db, in.df = df;
            }
            x += len;
            if (run_n == kRunChunks) {
                s.chunk(s, reinterpret_cast<std::uint16_t*>(row) + run_x, run, x - run_x);
                run_x = x, run_n = 0;
            }
            continue;
        }
        for (std::int32_t i = 0; i < len; ++i, ++x) {
            std::uint32_t texel = 0;
            if constexpr (Tex) texel = sample<Linear>(s, u, v);
            if (s.copy_index && !Dst16) {
                if (!(s.key && (texel >> 24) < 128))
                    row[x] = static_cast<std::uint8_t>(fetch_index(s, u >> 16, v >> 16));
            } else {
                Frag fr;
                if (combine<Tex>(s, texel, std::uint32_t(r) >> 16, std::uint32_t(g) >> 16,
                                 std::uint32_t(b) >> 16, std::uint32_t(a) >> 16,
                                 std::uint32_t(sr) >> 16, std::uint32_t(sg) >> 16,
                                 std::uint32_t(sb) >> 16, std::uint32_t(clamp_i(f, 0, 255 << 16)) >> 16, fr))
                    put<Dst16>(s, row, x, y, fr);
            }
            r += dr; g += dg; b += db; a += da;
            sr += dsr; sg += dsg; sb += dsb; f += df;
            if constexpr (Tex) { u += du; v += dv; }
        }
    }
    if constexpr (Chunked)
        if (run_n) s.chunk(s, reinterpret_cast<std::uint16_t*>(row) + run_x, run, xe - run_x);
}

using SpanFn = void (*)(const Shader&, const Tri&, std::uint8_t*, std::int32_t, std::int32_t,
                        std::int32_t);

SpanFn pick_span(bool tex, bool linear, bool dst16) {
    if (!tex) return dst16 ? draw_span<false, false, true> : draw_span<false, false, false>;
    if (linear) return dst16 ? draw_span<true, true, true> : draw_span<true, true, false>;
    return dst16 ? draw_span<true, false, true> : draw_span<true, false, false>;
}

struct Clip {
    std::int32_t x0, y0, x1, y1;
};

Clip clip_of(const R3Target& t) {
    return {std::max(0, t.clip_x0), std::max(0, t.clip_y0), std::min(t.width, t.clip_x1),
            std::min(t.height, t.clip_y1)};
}

bool usable(const R3Target& t) {
    return t.pixels && t.width > 0 && t.height > 0 && (t.bpp == 16 || t.bpp == 8) &&
           t.pitch >= t.width * (t.bpp / 8);
}

Shader make_shader(const R3Target& t, const R3State& st, bool textured) {
    Shader s;
    s.t = &t;
    s.tex = textured ? st.texture : nullptr;
    s.address = st.address;
    if (s.tex) {
        s.fast_wrap = s.tex->pow2 && st.address == r3::addr_wrap;
        s.wshift = std::uint32_t(std::bit_width(std::uint32_t(s.tex->width - 1)));
        s.key = s.tex->keyed && st.blend_enable;
        s.tex_alpha = s.tex->has_alpha;
        s.copy_index = st.map_blend == r3::map_copy && s.tex->palettised && t.bpp == 8;
    }
    s.map = st.map_blend;
    s.mono = st.mono;
    s.mat_r = (st.material_color >> 16) & 255;
    s.mat_g = (st.material_color >> 8) & 255;
    s.mat_b = st.material_color & 255;
    s.mat_a = st.material_color >> 24;
    s.spec = st.specular_enable;
    s.fog = st.fog_enable;
    s.fog_rb = st.fog_color & 0x00FF00FF;
    s.fog_g = (st.fog_color >> 8) & 255;
    s.stipple = st.stippled_alpha;
    s.src = st.src_blend;
    s.dst = st.dest_blend;
    s.blend = st.blend_enable && !st.stippled_alpha &&
              !(st.src_blend == r3::blend_one && st.dest_blend == r3::blend_zero);
    if (s.copy_index) s.blend = false;
    return s;
}

bool finite_vertex(const R3Vertex& v) {
    return std::isfinite(v.sx) && std::isfinite(v.sy) && std::isfinite(v.rhw) &&
           std::isfinite(v.tu) && std::isfinite(v.tv) && std::fabs(v.sx) < 1e7f &&
           std::fabs(v.sy) < 1e7f;
}

struct VAttr {
    float x, y, a[kAttrs];
};

void vertex_attrs(const R3Vertex& v, const R3Vertex& flat, bool gouraud, VAttr& out) {
    out.x = v.sx;
    out.y = v.sy;
    const R3Vertex& c = gouraud ? v : flat;
    out.a[A_RHW] = v.rhw;
    out.a[A_R] = float((c.color >> 16) & 255);
    out.a[A_G] = float((c.color >> 8) & 255);
    out.a[A_B] = float(c.color & 255);
    out.a[A_A] = float(c.color >> 24);
    out.a[A_SR] = float((c.specular >> 16) & 255);
    out.a[A_SG] = float((c.specular >> 8) & 255);
    out.a[A_SB] = float(c.specular & 255);
    out.a[A_F] = float(v.specular >> 24);
}

// Plane through three values at three points; false when the points are collinear.
bool make_plane(const VAttr& p0, const VAttr& p1, const VAttr& p2, int a, float inv_area, Plane& pl) {
    float d1 = p1.a[a] - p0.a[a], d2 = p2.a[a] - p0.a[a];
    float x1 = p1.x - p0.x, y1 = p1.y - p0.y, x2 = p2.x - p0.x, y2 = p2.y - p0.y;
    pl.dx = (d1 * y2 - d2 * y1) * inv_area;
    pl.dy = (d2 * x1 - d1 * x2) * inv_area;
    pl.c = p0.a[a] - pl.dx * p0.x - pl.dy * p0.y;
    return std::isfinite(pl.dx) && std::isfinite(pl.dy) && std::isfinite(pl.c);
}

struct Edges {
    float tx, ty, mx, my;  // top and middle corners
    float long_dx, upper_dx, lower_dx;  // x per row of the edges top-bottom, top-middle, middle-bottom
    float cx0, cx1;
    std::int32_t y0, y1;  // rows [y0, y1)
};

// A triangle's edges for walking its rows; false when the clip is empty.
[[gnu::always_inline]] inline bool edges_of(const Clip& c, const float (&px)[3], const float (&py)[3], Edges& e) {
    int top = 0, mid = 1, bot = 2;
    if (py[mid] < py[top]) std::swap(mid, top);
    if (py[bot] < py[top]) std::swap(bot, top);
    if (py[bot] < py[mid]) std::swap(bot, mid);
    const float tx = px[top], ty = py[top], mx = px[mid], my = py[mid], bx = px[bot], by = py[bot];
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return false;
    e.tx = tx, e.ty = ty, e.mx = mx, e.my = my;
    e.y0 = ceil_pos(clamp_f(ty - 0.5f, float(c.y0), float(c.y1)));
    e.y1 = ceil_pos(clamp_f(by - 0.5f, float(c.y0), float(c.y1)));
    e.long_dx = (bx - tx) / (by - ty);
    e.upper_dx = my > ty ? (mx - tx) / (my - ty) : 0.0f;
    e.lower_dx = by > my ? (bx - mx) / (by - my) : 0.0f;
    e.cx0 = float(c.x0), e.cx1 = float(c.x1);
    return true;
}

// Pixels of one row: rows are walked top to bottom, calling op(y, xs, xe) for
// every non-empty run [xs, xe) inside the clip. A pixel is covered when its
// centre is inside the triangle, with the top-left rule on ties, so triangles
// sharing an edge cover each pixel once.
template <class SpanOp>
[[gnu::always_inline]] inline void walk_rows(const Clip& c, const float (&px)[3], const float (&py)[3], SpanOp op) {
    Edges e;
    if (!edges_of(c, px, py, e)) return;
    for (std::int32_t y = e.y0; y < e.y1; ++y) {
        float yc = float(y) + 0.5f;
        float xl = e.tx + (yc - e.ty) * e.long_dx;
        float xr = yc < e.my ? e.tx + (yc - e.ty) * e.upper_dx : e.mx + (yc - e.my) * e.lower_dx;
        if (xl > xr) std::swap(xl, xr);
        std::int32_t xs = ceil_pos(clamp_f(xl - 0.5f, e.cx0, e.cx1));
        std::int32_t xe = ceil_pos(clamp_f(xr - 0.5f, e.cx0, e.cx1));
        if (xs < xe) op(y, xs, xe);
    }
}

// The common case of a frame: an opaque, wrapped power-of-two texture
// modulated by the diffuse colour, with or without vertex fog, into 565. It
// sets up only the planes it reads, has no state tests inside a row, and
// works on the three colour channels at once in 16-bit lanes, in the byte
// order of a texel (blue, green, red, unused), as fractions of 0xFFFF.
enum FastAttr { F_B, F_G, F_R, F_F, F_Q, F_U, F_V, kFastAttrs };

struct FastTri {
    // value(x, y) = c + dx * x + dy * y; colour and fog planes in 0..0xFFFF.
    // The spare last lane is set to 0 (fast_triangle): garbage there could be
    // a denormal, which slows every vector operation on it many times over.
    // Not zeroed whole on construction: that costs a triangle more than its
    // planes do.
    alignas(16) float c[8];
    alignas(16) float dx[8];
    alignas(16) float dy[8];
    alignas(16) std::uint16_t fog[8];  // fog colour lanes
};

// Start and step of lanes that are v0 at the first pixel and v1 at the last,
// inv_steps being 1 / (pixels - 1). Both ends are kept within 1 .. 65534 and
// the step is rounded toward zero, so no lane leaves 0 .. 0xFFFF on the way
// and wraps.
inline void lane_ramp(__m128 v0, __m128 v1, __m128 inv_steps, __m128i& start, __m128i& step) {
    const __m128 lo = _mm_set1_ps(1.0f), hi = _mm_set1_ps(65534.0f);
    v0 = _mm_min_ps(_mm_max_ps(v0, lo), hi);
    v1 = _mm_min_ps(_mm_max_ps(v1, lo), hi);
    // The low 16 bits of each 32-bit value, sign-extended so that the pack
    // keeps them: negative steps then wrap as the lanes do.
    auto low16 = [](__m128i i) { return _mm_srai_epi32(_mm_slli_epi32(i, 16), 16); };
    const __m128i both = _mm_packs_epi32(low16(_mm_cvttps_epi32(v0)),
                                         low16(_mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(v1, v0), inv_steps))));
    start = both;
    step = _mm_unpackhi_epi64(both, both);
}

template <bool Linear, bool Fog>
inline void fast_span(const Shader& s, const FastTri& ft, std::uint16_t* out, std::int32_t y,
                      std::int32_t xs, std::int32_t xe) {
    const std::int32_t n = xe - xs;
    const float xc = float(xs) + 0.5f, yc = float(y) + 0.5f;
    const __m128 dx = _mm_load_ps(ft.dx);
    const __m128 v0 = _mm_add_ps(_mm_load_ps(ft.c), _mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(xc)),
                                                               _mm_mul_ps(_mm_load_ps(ft.dy), _mm_set1_ps(yc))));
    const __m128 v1 = _mm_add_ps(v0, _mm_mul_ps(dx, _mm_set1_ps(float(n - 1))));
    // Lanes blue, green, red of the diffuse colour and the fog factor.
    __m128i light, dlight;
    lane_ramp(v0, v1, _mm_set1_ps(n > 1 ? 1.0f / float(n - 1) : 0.0f), light, dlight);
    const __m128i fog_color = _mm_load_si128(reinterpret_cast<const __m128i*>(ft.fog));
    const __m128i ones = _mm_set1_epi16(-1);
    const __m128i top_bits = _mm_setr_epi16(-0x800, -0x400, -0x800, 0, 0, 0, 0, 0);  // F800 FC00 F800
    const __m128i shift_down = _mm_setr_epi16(1 << 5, 1 << 11, 0, 0, 0, 0, 0, 0);

    const std::uint32_t* tx = s.tex->texels.data();
    // Texel index: v keeps its row bits in place, shifted to sit above u's.
    const std::uint32_t wm = s.tex->wmask, vshift = 16 - s.wshift, vmask = s.tex->hmask << s.wshift;
    // Texture coordinates: lanes q, u * q, v * q, exact at chunk ends and
    // stepped linearly in between.
    const __m128 dquv = _mm_load_ps(ft.dx + 4);
    __m128 quv = _mm_add_ps(_mm_add_ps(_mm_load_ps(ft.c + 4), _mm_mul_ps(dquv, _mm_set1_ps(xc))),
                            _mm_mul_ps(_mm_load_ps(ft.dy + 4), _mm_set1_ps(yc)));
    // (u, v, u, v) of a (q, u * q, v * q) point; 0 where q is not positive.
    auto project = [](__m128 p) {
        const __m128 qq = _mm_shuffle_ps(p, p, 0);
        const __m128 r = _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), qq), _mm_cmpgt_ps(qq, _mm_set1_ps(1e-20f)));
        return _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 1, 2, 1)), r);
    };
    __m128 uv0 = project(quv);
    out += xs;
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t len = std::min(kChunk, n - i);
        // The chunk's far end is one pixel past its last; the next chunk starts there.
        quv = _mm_add_ps(quv, _mm_mul_ps(dquv, _mm_set1_ps(float(len))));
        const __m128 uv1 = project(quv);
        // u, v at the chunk's first pixel and their steps, in 16.16, saturated.
        const __m128 fix = _mm_mul_ps(_mm_movelh_ps(uv0, _mm_mul_ps(_mm_sub_ps(uv1, uv0), _mm_set1_ps(kInverse[len]))),
                                      _mm_set1_ps(65536.0f));
        const __m128i fi = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(fix, _mm_set1_ps(-2.0e9f)), _mm_set1_ps(2.0e9f)));
        std::int32_t u = _mm_cvtsi128_si32(fi), v = _mm_cvtsi128_si32(_mm_shuffle_epi32(fi, 1));
        const std::int32_t du = _mm_cvtsi128_si32(_mm_shuffle_epi32(fi, 2));
        const std::int32_t dv = _mm_cvtsi128_si32(_mm_shuffle_epi32(fi, 3));
        uv0 = uv1;
        for (const std::int32_t end = i + len; i < end; ++i) {
            __m128i c;
            if constexpr (!Linear) {
                c = _mm_cvtsi32_si128(std::int32_t(tx[(std::uint32_t(v) >> vshift & vmask) | (std::uint32_t(u) >> 16 & wm)]));
                c = _mm_unpacklo_epi8(c, c);  // each byte b as b * 257
            } else {
                const std::uint32_t uu = std::uint32_t(u - 0x8000), vv = std::uint32_t(v - 0x8000);
                const std::uint32_t x0 = uu >> 16 & wm, x1 = (x0 + 1) & wm;
                const std::uint32_t y0 = vv >> vshift & vmask, y1 = (vv + 0x10000) >> vshift & vmask;
                const std::int32_t fx = std::int32_t(uu >> 8) & 255, fy = std::int32_t(vv >> 8) & 255;
                // Each row: the two texels' channels side by side, weighted
                // (256 - fx, fx) by one multiply-add; then the rows by fy.
                auto row = [&](std::uint32_t yi) {
                    const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(std::int32_t(tx[yi | x0])),
                                                           _mm_cvtsi32_si128(std::int32_t(tx[yi | x1])));
                    return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(pair, _mm_setzero_si128()),
                                                         _mm_set1_epi32((fx << 16) | (256 - fx))), 8);
                };
                const __m128i rows = _mm_packs_epi32(row(y0), row(y1));
                c = _mm_madd_epi16(_mm_unpacklo_epi16(rows, _mm_unpackhi_epi64(rows, rows)),
                                   _mm_set1_epi32((fy << 16) | (256 - fy)));
                c = _mm_srli_epi32(c, 8);
                c = _mm_packs_epi32(c, c);
                c = _mm_or_si128(c, _mm_slli_epi16(c, 8));
            }
            if constexpr (Fog) {
                // Fog keeps factor f of the lit texel and adds 1 - f of the fog colour.
                const __m128i f = _mm_shufflelo_epi16(light, 0xFF);
                c = _mm_adds_epu16(_mm_mulhi_epu16(c, _mm_mulhi_epu16(light, f)),
                                   _mm_mulhi_epu16(fog_color, _mm_xor_si128(f, ones)));
            } else {
                c = _mm_mulhi_epu16(c, light);
            }
            light = _mm_add_epi16(light, dlight);
            // 565: the top bits of each lane, blue and green shifted down by
            // a multiply, red moved down two lanes, then the lanes merged.
            c = _mm_and_si128(c, top_bits);
            c = _mm_or_si128(_mm_mulhi_epu16(c, shift_down), _mm_srli_epi64(c, 32));
            c = _mm_or_si128(c, _mm_srli_epi64(c, 16));
            out[i] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(c));
            u += du;
            v += dv;
        }
    }
}

// Eight pixels at a time, for 565 textures (R3Texture::t565 and quad565): the
// channels sit in separate registers of eight 16-bit lanes, as fractions of
// 0x10000. Light and fog planes here are value * 256 + 128, so that rounding
// in the set-up cannot carry a lane past 0 or 0xFFFF, and they step by the
// triangle's own x slope rounded toward zero: no division per row.
// Texels K0 and K1 of the 16-bit indices at, in the low 32 bits.
template <int K0, int K1>
inline __m128i texel_pair(const std::uint16_t* t, __m128i at) {
    return _mm_cvtsi32_si128(std::int32_t(t[_mm_extract_epi16(at, K0)] | std::uint32_t(t[_mm_extract_epi16(at, K1)]) << 16));
}

// 2x2 blocks K0 and K1 of the 16-bit indices at, one a 64-bit half.
template <int K0, int K1>
inline __m128i block_pair(const double* q, __m128i at) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_load_sd(q + _mm_extract_epi16(at, K0)), q + _mm_extract_epi16(at, K1)));
}

template <bool Linear>
[[gnu::always_inline]] inline void wide_fetch(const R3Texture& tex, __m128i u0, __m128i u1, __m128i v0, __m128i v1,
                       std::uint32_t vshift, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i wm = _mm_set1_epi32(std::int32_t(tex.wmask));
    const __m128i vm = _mm_set1_epi32(std::int32_t(tex.hmask << (16 - vshift)));
    const __m128i vs = _mm_cvtsi32_si128(std::int32_t(vshift));
    auto index = [&](__m128i u, __m128i v) {
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 16), wm), _mm_and_si128(_mm_srl_epi32(v, vs), vm));
    };
    // Indices below 0x10000 (at most 65536 texels): packed to 16 bits, offset
    // so that the signed saturation of the pack keeps them.
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i at = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(index(u0, v0), half), _mm_sub_epi32(index(u1, v1), half)),
                                     _mm_set1_epi16(std::int16_t(0x8000)));
    const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
    if constexpr (!Linear) {
        const std::uint16_t* t = tex.t565.data();
        const __m128i c = _mm_unpacklo_epi64(_mm_unpacklo_epi32(texel_pair<0, 1>(t, at), texel_pair<2, 3>(t, at)),
                                             _mm_unpacklo_epi32(texel_pair<4, 5>(t, at), texel_pair<6, 7>(t, at)));
        // Each 5- or 6-bit channel spread over 16 bits (bit copies by multiply;
        // the multipliers kept in registers, or the compiler makes each
        // multiply a longer run of shifts and adds).
        __m128i k2114 = _mm_set1_epi16(2114), k1040 = _mm_set1_epi16(1040);
        asm("" : "+x"(k2114), "+x"(k1040));
        r = _mm_mullo_epi16(_mm_srli_epi16(c, 11), k2114);
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(c, 5), m6);
        g = _mm_add_epi16(_mm_mullo_epi16(g6, k1040), _mm_srli_epi16(g6, 2));
        b = _mm_mullo_epi16(_mm_and_si128(c, m5), k2114);
    } else {
        const double* q = reinterpret_cast<const double*>(tex.quad565.data());
        const __m128i p01 = block_pair<0, 1>(q, at), p23 = block_pair<2, 3>(q, at), p45 = block_pair<4, 5>(q, at),
                      p67 = block_pair<6, 7>(q, at);
        const __m128i a = _mm_unpacklo_epi16(p01, p23), bb = _mm_unpackhi_epi16(p01, p23);
        const __m128i c = _mm_unpacklo_epi16(p45, p67), d = _mm_unpackhi_epi16(p45, p67);
        const __m128i w1 = _mm_unpacklo_epi16(a, bb), w2 = _mm_unpackhi_epi16(a, bb);
        const __m128i w3 = _mm_unpacklo_epi16(c, d), w4 = _mm_unpackhi_epi16(c, d);
        const __m128i k00 = _mm_unpacklo_epi64(w1, w3), k10 = _mm_unpackhi_epi64(w1, w3);
        const __m128i k01 = _mm_unpacklo_epi64(w2, w4), k11 = _mm_unpackhi_epi64(w2, w4);
        // 8-bit weights of the four corners, summing to 256.
        const __m128i m8 = _mm_set1_epi32(255);
        const __m128i fx = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(u0, 8), m8), _mm_and_si128(_mm_srli_epi32(u1, 8), m8));
        const __m128i fy = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(v0, 8), m8), _mm_and_si128(_mm_srli_epi32(v1, 8), m8));
        const __m128i w11 = _mm_srli_epi16(_mm_mullo_epi16(fx, fy), 8);
        const __m128i w10 = _mm_sub_epi16(fx, w11), w01 = _mm_sub_epi16(fy, w11);
        const __m128i w00 = _mm_sub_epi16(_mm_add_epi16(_mm_set1_epi16(256), w11), _mm_add_epi16(fx, fy));
        auto mix = [&](auto channel) {
            return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(channel(k00), w00), _mm_mullo_epi16(channel(k10), w10)),
                                 _mm_add_epi16(_mm_mullo_epi16(channel(k01), w01), _mm_mullo_epi16(channel(k11), w11)));
        };
        const __m128i rs = mix([](__m128i k) { return _mm_srli_epi16(k, 11); });
        const __m128i gs = mix([&](__m128i k) { return _mm_and_si128(_mm_srli_epi16(k, 5), m6); });
        const __m128i bs = mix([&](__m128i k) { return _mm_and_si128(k, m5); });
        // Sums are channel * 256: times 65535 / 31 / 256 (about 8.25) or 65535 / 63 / 256.
        r = _mm_add_epi16(_mm_slli_epi16(rs, 3), _mm_srli_epi16(rs, 2));
        g = _mm_add_epi16(_mm_slli_epi16(gs, 2), _mm_srli_epi16(gs, 4));
        b = _mm_add_epi16(_mm_slli_epi16(bs, 3), _mm_srli_epi16(bs, 2));
    }
}

// Loaded at 8 - n: lanes n..7 set, the lanes of a tail of n pixels clear.
alignas(16) constexpr std::uint16_t kTailMask[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// Lane k of a 16-bit vector in all eight lanes.
template <int K>
inline __m128i splat16(__m128i v) {
    const __m128i lo = _mm_shufflelo_epi16(v, K * 0x55);
    return _mm_unpacklo_epi64(lo, lo);
}

// Lanes start + i * step (i = 0..7) of lane K, and the step of eight pixels.
template <int K>
inline void ramp8(__m128i start, __m128i step, __m128i& lanes, __m128i& step8) {
    const __m128i s = splat16<K>(step);
    lanes = _mm_add_epi16(splat16<K>(start), _mm_mullo_epi16(s, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    step8 = _mm_slli_epi16(s, 3);
}

// What a wide row needs of a triangle beyond its planes: the light and fog
// lanes' offsets from a row's first pixel (i * step for lane i) and their
// step over eight pixels, lanes blue, green, red, fog.
struct WideRamp {
    __m128i off[4], step8[4];
};

inline WideRamp wide_ramp(const FastTri& ft) {
    WideRamp w;
    alignas(16) std::int32_t step[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(step), _mm_cvttps_epi32(_mm_load_ps(ft.dx)));
    for (int k = 0; k < 4; ++k) {
        const __m128i s = _mm_set1_epi16(std::int16_t(step[k]));
        w.off[k] = _mm_mullo_epi16(s, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        w.step8[k] = _mm_slli_epi16(s, 3);
    }
    return w;
}

// Lanes of a row's first eight pixels for lane K of start (32-bit lanes).
template <int K>
inline __m128i light_lane(__m128i start, const WideRamp& wr) {
    const __m128i w = _mm_shuffle_epi32(start, K * 0x55);  // the value in the low half of each 32 bits
    return _mm_add_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0), 0), wr.off[K]);
}

// (u, v) of two (q, u * q, v * q) points by one division; 0 where q is not positive.
[[gnu::always_inline]] inline __m128 project2(__m128 a, __m128 b) {
    const __m128 qq = _mm_shuffle_ps(a, b, 0);
    return _mm_and_ps(_mm_div_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 2, 1)), qq), _mm_cmpgt_ps(qq, _mm_set1_ps(1e-20f)));
}

// u, v of a chunk's first four pixels and their step over four, in 16.16.
struct ChunkLanes {
    __m128i u0, v0, du4, dv4;
};

// From u, v at the chunk's first pixel and one past its last (len pixels on),
// kept short as a chain of dependent steps: a row's time is mostly latency.
// Out-of-range values convert to 0x80000000, which the texel masks keep
// inside the texture. Bilinear samples around the pixel centre: corners half
// a texel up and left.
template <bool Linear>
[[gnu::always_inline]] inline ChunkLanes chunk_lanes(__m128 ends, std::int32_t len) {
    const float k = kInverse[len] * 65536.0f;
    const __m128 k4 = _mm_setr_ps(0, k, 2 * k, 3 * k), four = _mm_set1_ps(4 * k);
    const __m128 start = _mm_add_ps(_mm_mul_ps(ends, _mm_set1_ps(65536.0f)), _mm_set1_ps(Linear ? -32768.0f : 0.0f));
    const __m128 d = _mm_sub_ps(_mm_movehl_ps(ends, ends), ends);
    const __m128 du = _mm_shuffle_ps(d, d, 0x00), dv = _mm_shuffle_ps(d, d, 0x55);
    return {_mm_cvttps_epi32(_mm_add_ps(_mm_shuffle_ps(start, start, 0x00), _mm_mul_ps(du, k4))),
            _mm_cvttps_epi32(_mm_add_ps(_mm_shuffle_ps(start, start, 0x55), _mm_mul_ps(dv, k4))),
            _mm_cvttps_epi32(_mm_mul_ps(du, four)), _mm_cvttps_epi32(_mm_mul_ps(dv, four))};
}

// A row's start, worked out while the row before is drawn, so that its
// division is under way before its pixels need it.
struct WideRow {
    __m128 p1;        // q, u * q, v * q one past the first chunk
    __m128 ends;      // u, v at the first chunk's first pixel and one past its last
    ChunkLanes lanes; // of the first chunk
    __m128i st;       // light and fog at the first pixel, lanes blue, green, red, fog
    std::uint16_t* out;
    std::int32_t room, n, len;
};

template <bool Linear, bool Shaded>
[[gnu::always_inline]] inline WideRow wide_row(const FastTri& ft, std::uint16_t* out, std::int32_t room, std::int32_t y,
                                               std::int32_t xs, std::int32_t xe) {
    WideRow w;
    w.out = out + xs;
    w.room = room;
    w.n = xe - xs;
    const float yc = float(y) + 0.5f;
    if constexpr (Shaded) {
        const __m128 dx = _mm_load_ps(ft.dx);
        const __m128 row = _mm_add_ps(_mm_load_ps(ft.c), _mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(0.5f)),
                                                                    _mm_mul_ps(_mm_load_ps(ft.dy), _mm_set1_ps(yc))));
        const __m128 v0 = _mm_add_ps(row, _mm_mul_ps(dx, _mm_set1_ps(float(xs))));
        w.st = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v0, _mm_setzero_ps()), _mm_set1_ps(65535.0f)));
    } else {
        w.st = _mm_setzero_si128();
    }
    const __m128 dquv = _mm_load_ps(ft.dx + 4);
    // The row's part first: the pixel's part waits for xs.
    const __m128 row = _mm_add_ps(_mm_load_ps(ft.c + 4), _mm_add_ps(_mm_mul_ps(dquv, _mm_set1_ps(0.5f)),
                                                                    _mm_mul_ps(_mm_load_ps(ft.dy + 4), _mm_set1_ps(yc))));
    const __m128 p0 = _mm_add_ps(row, _mm_mul_ps(dquv, _mm_set1_ps(float(xs))));
    w.len = std::min(kChunk, w.n);
    w.p1 = _mm_add_ps(p0, _mm_mul_ps(dquv, _mm_set1_ps(float(w.len))));
    w.ends = project2(p0, w.p1);
    w.lanes = chunk_lanes<Linear>(w.ends, w.len);
    return w;
}

template <bool Linear, bool Fog, bool Lit>
[[gnu::always_inline]] inline void wide_span(const Shader& s, const FastTri& ft, const WideRamp& wr, const WideRow& w) {
    __m128i lr = _mm_setzero_si128(), lg = lr, lb = lr, lf = lr;
    if constexpr (Lit) {
        lr = light_lane<F_R>(w.st, wr);
        lg = light_lane<F_G>(w.st, wr);
        lb = light_lane<F_B>(w.st, wr);
    }
    if constexpr (Fog) lf = light_lane<F_F>(w.st, wr);
    const __m128i fog_r = _mm_set1_epi16(std::int16_t(ft.fog[2])), fog_g = _mm_set1_epi16(std::int16_t(ft.fog[1])),
                  fog_b = _mm_set1_epi16(std::int16_t(ft.fog[0]));
    const __m128i ones = _mm_set1_epi16(-1);
    const std::uint32_t vshift = 16 - s.wshift;
    const __m128 dquv = _mm_load_ps(ft.dx + 4);
    std::uint16_t* const out = w.out;
    const std::int32_t n = w.n, room = w.room;
    std::int32_t i = 0, len = w.len;
    __m128 p1 = w.p1, ends = w.ends;
    ChunkLanes lanes = w.lanes;
    for (;;) {
        __m128i u0 = lanes.u0, v0 = lanes.v0;
        const __m128i du4 = lanes.du4, dv4 = lanes.dv4;
        const std::int32_t end = i + len;
        for (; i < end; i += 8) {
            const __m128i u1 = _mm_add_epi32(u0, du4), v1 = _mm_add_epi32(v0, dv4);
            __m128i r, g, b;
            wide_fetch<Linear>(*s.tex, u0, u1, v0, v1, vshift, r, g, b);
            u0 = _mm_add_epi32(u1, du4);
            v0 = _mm_add_epi32(v1, dv4);
            // Light times fog first, apart from the texels' chain of latency.
            __m128i kr = lr, kg = lg, kb = lb;
            if constexpr (Fog) {
                if constexpr (Lit) {
                    kr = _mm_mulhi_epu16(lr, lf);
                    kg = _mm_mulhi_epu16(lg, lf);
                    kb = _mm_mulhi_epu16(lb, lf);
                } else {
                    kr = kg = kb = lf;
                }
            }
            if constexpr (Lit || Fog) {
                r = _mm_mulhi_epu16(r, kr);
                g = _mm_mulhi_epu16(g, kg);
                b = _mm_mulhi_epu16(b, kb);
            }
            if constexpr (Fog) {
                const __m128i nf = _mm_xor_si128(lf, ones);
                r = _mm_adds_epu16(r, _mm_mulhi_epu16(fog_r, nf));
                g = _mm_adds_epu16(g, _mm_mulhi_epu16(fog_g, nf));
                b = _mm_adds_epu16(b, _mm_mulhi_epu16(fog_b, nf));
                lf = _mm_add_epi16(lf, wr.step8[F_F]);
            }
            if constexpr (Lit) {
                lr = _mm_add_epi16(lr, wr.step8[F_R]);
                lg = _mm_add_epi16(lg, wr.step8[F_G]);
                lb = _mm_add_epi16(lb, wr.step8[F_B]);
            }
            const __m128i px = _mm_or_si128(_mm_or_si128(_mm_and_si128(r, _mm_set1_epi16(std::int16_t(0xF800))),
                                                         _mm_and_si128(_mm_srli_epi16(g, 5), _mm_set1_epi16(0x07E0))),
                                            _mm_srli_epi16(b, 11));
            const std::int32_t left = end - i;
            if (left >= 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), px);
            } else if (room - i >= 8) {
                // The row goes on: merge the last pixels into the eight already there.
                const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + 8 - left));
                __m128i* at = reinterpret_cast<__m128i*>(out + i);
                _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(keep, px), _mm_and_si128(keep, _mm_loadu_si128(at))));
            } else {
                alignas(16) std::uint16_t tmp[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(tmp), px);
                std::memcpy(out + i, tmp, std::size_t(left) * 2);
            }
        }
        i = end;
        if (i >= n) break;
        len = std::min(kChunk, n - i);
        p1 = _mm_add_ps(p1, _mm_mul_ps(dquv, _mm_set1_ps(float(len))));
        const __m128 next = project2(p1, p1);
        ends = _mm_shuffle_ps(ends, next, _MM_SHUFFLE(1, 0, 3, 2));
        lanes = chunk_lanes<Linear>(ends, len);
    }
}

// Kept out of line: inlined into the triangle set-up, the pixel loop loses
// registers to it.
template <bool Linear, bool Fog>
[[gnu::noinline]] void fast_rows(const R3Target& t, const Shader& s, const FastTri& ft, const float (&px)[3],
               const float (&py)[3]) {
    auto* base = static_cast<std::uint8_t*>(t.pixels);
    walk_rows(clip_of(t), px, py, [&](std::int32_t y, std::int32_t xs, std::int32_t xe) {
        fast_span<Linear, Fog>(s, ft, reinterpret_cast<std::uint16_t*>(base + std::ptrdiff_t(y) * t.pitch), y, xs, xe);
    });
}

template <bool Linear, bool Fog, bool Lit>
[[gnu::noinline]] void wide_rows(const R3Target& t, const Shader& s, const FastTri& ft, const float (&px)[3],
                                 const float (&py)[3]) {
    auto* base = static_cast<std::uint8_t*>(t.pixels);
    const Clip c = clip_of(t);
    const WideRamp wr = wide_ramp(ft);
    // Each row's start is set up before the row above it is drawn.
    WideRow rows[2];
    unsigned k = 0;
    walk_rows(c, px, py, [&](std::int32_t y, std::int32_t xs, std::int32_t xe) {
        rows[k & 1] = wide_row<Linear, Lit || Fog>(ft, reinterpret_cast<std::uint16_t*>(base + std::ptrdiff_t(y) * t.pitch),
                                                   c.x1 - xs, y, xs, xe);
        if (k++) wide_span<Linear, Fog, Lit>(s, ft, wr, rows[k & 1]);
    });
    if (k) wide_span<Linear, Fog, Lit>(s, ft, wr, rows[(k - 1) & 1]);
}

// The same rows sixteen pixels a step, with AVX2 and, where the processor
// has them, AVX-512's 16-bit masked stores. A step is one whole chunk between
// two divisions, and every lane is worked out as the eight-pixel routine
// works it out, so all of them draw the same pixels.
static_assert(kChunk == 16, "one sixteen-pixel step is one chunk");

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr bool kMaskedStores = false, kGathers = true;
#include "platform/raster3d_wide16.inc"
}  // namespace avx2
namespace avx2_loads {
constexpr bool kMaskedStores = false, kGathers = false;
#include "platform/raster3d_wide16.inc"
}  // namespace avx2_loads
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,avx512bw,avx512vl"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,avx512bw,avx512vl")
// AVX-512 brings fused multiply-adds: kept apart, as the other routines keep them.
#pragma GCC optimize("fp-contract=off")
#endif
namespace avx512 {
constexpr bool kMaskedStores = true, kGathers = true;
#include "platform/raster3d_wide16.inc"
}  // namespace avx512
namespace avx512_loads {
constexpr bool kMaskedStores = true, kGathers = false;
#include "platform/raster3d_wide16.inc"
}  // namespace avx512_loads
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The widest routines the processor and its system support, unless turned off.
enum class Wide { sse2, avx2, avx512 };

Wide best_wide() {
    __builtin_cpu_init();  // may run before the library's own constructors
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) return Wide::avx512;
    return __builtin_cpu_supports("avx2") ? Wide::avx2 : Wide::sse2;
}

Wide g_wide = best_wide();

// Whether the sixteen-pixel routines fetch texels by gathers: on some
// processors a gather is slower than its loads one by one. Unknown (-1) until
// a 3D device's set-up (r3_wide_prepare) or else the first wide drawing
// measures both (gathers_probe), unless set.
int g_gathers = -1;
bool gathers_probe();
inline bool use_gathers() {
    if (g_gathers < 0) g_gathers = gathers_probe() ? 1 : 0;
    return g_gathers != 0;
}

template <bool Linear, bool Fog>
void wide_pick(const R3Target& t, const Shader& s, const FastTri& ft, const float (&px)[3], const float (&py)[3],
               bool lit) {
    using Rows = void (*)(const R3Target&, const Shader&, const FastTri&, const float (&)[3], const float (&)[3]);
    static constexpr Rows kRows[2][2][2] = {
        {{avx2_loads::wide_rows16<Linear, Fog, false>, avx2_loads::wide_rows16<Linear, Fog, true>},
         {avx2::wide_rows16<Linear, Fog, false>, avx2::wide_rows16<Linear, Fog, true>}},
        {{avx512_loads::wide_rows16<Linear, Fog, false>, avx512_loads::wide_rows16<Linear, Fog, true>},
         {avx512::wide_rows16<Linear, Fog, false>, avx512::wide_rows16<Linear, Fog, true>}},
    };
    if (g_wide == Wide::sse2)
        lit ? wide_rows<Linear, Fog, true>(t, s, ft, px, py) : wide_rows<Linear, Fog, false>(t, s, ft, px, py);
    else
        kRows[g_wide == Wide::avx512][use_gathers()][lit](t, s, ft, px, py);
}

void fast_triangle(const R3Target& t, const R3State& st, const Shader& s, const R3Vertex& va,
                   const R3Vertex& vb, const R3Vertex& vc, bool gouraud) {
    const R3Vertex* v[3] = {&va, &vb, &vc};
    const float w = float(st.texture->width), h = float(st.texture->height);
    const float su = std::floor(std::min({va.tu, vb.tu, vc.tu}));
    const float sv = std::floor(std::min({va.tv, vb.tv, vc.tv}));
    const bool wide = !st.texture->t565.empty();
    const bool lit = s.map == r3::map_modulate;
    // Planes of 0..255 values: 16-bit fractions for the four-lane routine,
    // value * 256 + 128 for the wide one (see there). Unlit texels take full light.
    const float scale = wide ? 256.0f : 257.0f, offset = wide ? 128.0f : 0.0f;
    alignas(16) float a[3][8];  // the planes' values at the corners; lane 7 spare, 0
    float px[3], py[3];
    bool fogged = false;
    for (int i = 0; i < 3; ++i) {
        const R3Vertex& vi = *v[i];
        const std::uint32_t col = !lit ? 0xFFFFFFFFu : gouraud ? vi.color : va.color;
        px[i] = vi.sx;
        py[i] = vi.sy;
        float q = st.perspective ? vi.rhw : 1.0f;
        if (!(q > 0)) q = 1e-6f;
        a[i][F_Q] = q;
        a[i][F_U] = (vi.tu - su) * w * q;
        a[i][F_V] = (vi.tv - sv) * h * q;
        a[i][F_R] = float((col >> 16) & 255) * scale + offset;
        a[i][F_G] = float((col >> 8) & 255) * scale + offset;
        a[i][F_B] = float(col & 255) * scale + offset;
        a[i][F_F] = float(vi.specular >> 24) * scale + offset;
        a[i][7] = 0;
        fogged |= (vi.specular >> 24) != 255;
    }
    const float x1 = px[1] - px[0], y1 = py[1] - py[0], x2 = px[2] - px[0], y2 = py[2] - py[0];
    const float area = x1 * y2 - x2 * y1;
    if (!(std::fabs(area) > 1e-6f)) return;
    const float inv_area = 1.0f / area;
    FastTri ft;
    static_assert(kFastAttrs == 7, "one spare lane");
    auto fog_lane = [&](int k) { return std::uint16_t(((st.fog_color >> (8 * k)) & 255) * 257); };
    const std::uint16_t fog_lanes[8] = {fog_lane(0), fog_lane(1), fog_lane(2), 0, 0, 0, 0, 0};
    std::memcpy(ft.fog, fog_lanes, sizeof fog_lanes);
    // Four planes a step; the spare lane comes out 0.
    alignas(16) float sums[8];
    for (int k = 0; k < 8; k += 4) {
        auto splat = [](float v) { return _mm_set1_ps(v); };
        const __m128 a0 = _mm_load_ps(a[0] + k);
        const __m128 d1 = _mm_sub_ps(_mm_load_ps(a[1] + k), a0), d2 = _mm_sub_ps(_mm_load_ps(a[2] + k), a0);
        const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, splat(y2)), _mm_mul_ps(d2, splat(y1))), splat(inv_area));
        const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, splat(x1)), _mm_mul_ps(d1, splat(x2))), splat(inv_area));
        const __m128 c0 = _mm_sub_ps(_mm_sub_ps(a0, _mm_mul_ps(dx, splat(px[0]))), _mm_mul_ps(dy, splat(py[0])));
        _mm_store_ps(ft.dx + k, dx);
        _mm_store_ps(ft.dy + k, dy);
        _mm_store_ps(ft.c + k, c0);
        _mm_store_ps(sums + k, _mm_add_ps(_mm_add_ps(dx, dy), c0));
    }
    float sum = 0;  // NaN or infinite when any plane is
    for (float v : sums) sum += v;
    if (!std::isfinite(sum)) return;

    // Minifying when a pixel covers more than one texel (area ratio, per triangle).
    float tex_area = std::fabs(ft.dx[F_U] * ft.dy[F_V] - ft.dy[F_U] * ft.dx[F_V]);
    const float qc = (a[0][F_Q] + a[1][F_Q] + a[2][F_Q]) / 3.0f;
    tex_area /= qc * qc;
    const bool linear = (tex_area > 1.0f ? st.min : st.mag) == r3::filter_linear;
    // Fog factor 255 at every corner is no fog anywhere.
    const bool fog = s.fog && (fogged || !wide);

    if (wide) {
        if (linear)
            fog ? wide_pick<true, true>(t, s, ft, px, py, lit) : wide_pick<true, false>(t, s, ft, px, py, lit);
        else
            fog ? wide_pick<false, true>(t, s, ft, px, py, lit) : wide_pick<false, false>(t, s, ft, px, py, lit);
    } else if (linear) {
        fog ? fast_rows<true, true>(t, s, ft, px, py) : fast_rows<true, false>(t, s, ft, px, py);
    } else {
        fog ? fast_rows<false, true>(t, s, ft, px, py) : fast_rows<false, false>(t, s, ft, px, py);
    }
}

// The wide routines' tables of a 565 texture, from its texels (decode565
// keeps each channel's top bits, so the 565 value comes back exactly).
void build_wide_tables(const R3Texture& t) {
    t.wide_pending = false;
    const std::int32_t width = t.width, height = t.height;
    t.t565.resize(t.texels.size() + 1);  // a spare, so that a 32-bit read at the last texel stays inside
    for (std::size_t i = 0; i < t.texels.size(); ++i) {
        const std::uint32_t c = t.texels[i];
        t.t565[i] = static_cast<std::uint16_t>(encode565((c >> 16) & 255, (c >> 8) & 255, c & 255));
    }
    t.quad565.resize(t.texels.size());
    for (std::uint32_t y = 0; y < std::uint32_t(height); ++y)
        for (std::uint32_t x = 0; x < std::uint32_t(width); ++x) {
            auto at = [&](std::uint32_t xi, std::uint32_t yi) {
                return std::uint64_t(t.t565[(yi & t.hmask) * std::uint32_t(width) + (xi & t.wmask)]);
            };
            t.quad565[y * std::uint32_t(width) + x] =
                at(x, y) | at(x + 1, y) << 16 | at(x, y + 1) << 32 | at(x + 1, y + 1) << 48;
        }
    const std::size_t texels = t.texels.size();
    t.bilerp565.assign(4 * texels, 0);
    for (std::size_t i = 0; i < texels; ++i) {
        const std::uint64_t q = t.quad565[i];
        const int shift[3] = {11, 5, 0}, mask[3] = {31, 63, 31};
        for (int ch = 0; ch < 3; ++ch) {
            auto k = [&](int corner) { return int(q >> (16 * corner + shift[ch])) & mask[ch]; };
            const int k00 = k(0), k10 = k(1), k01 = k(2), k11 = k(3);
            auto byte = [](int v) { return std::uint32_t(v) & 255; };
            t.bilerp565[4 * i + std::size_t(ch)] =
                byte(k10 - k00) | byte(2 * k00) << 8 | byte(k01 - k00) << 16 | byte(k00 + k11 - k10 - k01) << 24;
        }
    }
}

// The texels with each edge repeated one texel out (R3Texture::bordered).
void build_bordered(const R3Texture& t) {
    const std::int32_t w = t.width, h = t.height, stride = w + 2;
    t.bordered.resize(std::size_t(stride) * std::size_t(h + 2));
    for (std::int32_t y = -1; y <= h; ++y) {
        const std::uint32_t* from = t.texels.data() + std::size_t(std::clamp(y, 0, h - 1)) * std::size_t(w);
        std::uint32_t* to = t.bordered.data() + std::size_t(y + 1) * std::size_t(stride);
        to[0] = from[0];
        std::memcpy(to + 1, from, std::size_t(w) * sizeof *from);
        to[w + 1] = from[w - 1];
    }
}

void fill_triangle(const R3Target& t, const R3State& st, const R3Vertex& va, const R3Vertex& vb,
                   const R3Vertex& vc) {
    const bool textured = st.texture && !st.texture->texels.empty();
    const bool gouraud = st.shade != r3::shade_flat;
    Shader s = make_shader(t, st, textured);
    const bool table_fog = st.fog_enable && st.fog_table_mode == r3::fogtable_linear;
    if (textured && s.fast_wrap && !s.mono && !s.key && !s.spec && !s.stipple && !s.blend &&
        !s.copy_index && !table_fog && t.bpp == 16 &&
        (s.map == r3::map_modulate || s.map == r3::map_decal || s.map == r3::map_copy)) {
        if (st.texture->wide_pending)
            build_wide_tables(*st.texture);
        fast_triangle(t, st, s, va, vb, vc, gouraud);
        return;
    }
    VAttr p[3];
    vertex_attrs(va, va, gouraud, p[0]);
    vertex_attrs(vb, va, gouraud, p[1]);
    vertex_attrs(vc, va, gouraud, p[2]);

    // Texture coordinates in texels; wrap and mirror are shifted by a whole
    // period toward 0 so large coordinates keep their precision.
    Tri tri;
    if (textured) {
        const R3Vertex* v[3] = {&va, &vb, &vc};
        float w = float(st.texture->width), h = float(st.texture->height);
        float su = 0, sv = 0;
        if (st.address != r3::addr_clamp) {
            float mu = std::min({va.tu, vb.tu, vc.tu}), mv = std::min({va.tv, vb.tv, vc.tv});
            float period = st.address == r3::addr_mirror ? 2.0f : 1.0f;
            su = std::floor(mu / period) * period;
            sv = std::floor(mv / period) * period;
        }
        for (int i = 0; i < 3; ++i) {
            float q = st.perspective ? v[i]->rhw : 1.0f;
            if (!(q > 0)) q = 1e-6f;
            p[i].a[A_Q] = q;
            p[i].a[A_U] = (v[i]->tu - su) * w * q;
            p[i].a[A_V] = (v[i]->tv - sv) * h * q;
        }
    } else {
        for (auto& pi : p) pi.a[A_Q] = 1, pi.a[A_U] = 0, pi.a[A_V] = 0;
    }

    float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (!(std::fabs(area) > 1e-6f)) return;
    float inv_area = 1.0f / area;
    for (int a = 0; a < kAttrs; ++a)
        if (!make_plane(p[0], p[1], p[2], a, inv_area, tri.p[a])) return;

    tri.table_fog = table_fog;
    tri.fog_start = st.fog_start;
    tri.fog_end = st.fog_end;
    tri.fog_floor = clamp_f(st.fog_density, 0.0f, 1.0f) * 255.0f;

    if (textured) {
        // Minifying when a pixel covers more than one texel (area ratio, per triangle).
        float tex_area = std::fabs(tri.p[A_U].dx * tri.p[A_V].dy - tri.p[A_U].dy * tri.p[A_V].dx);
        float qc = (p[0].a[A_Q] + p[1].a[A_Q] + p[2].a[A_Q]) / 3.0f;
        tex_area /= qc * qc;
        std::uint32_t filter = tex_area > 1.0f ? st.min : st.mag;
        tri.linear = filter == r3::filter_linear;
    }
    for (int a = A_R; a < kAttrs; ++a) {
        const Plane& pl = tri.p[a];
        auto fix64 = [](double v) { return std::int64_t(std::clamp(v * 65536.0, -4.0e18, 4.0e18)); };
        tri.step[a] = to_fix(pl.dx);
        tri.step_y[a] = fix64(pl.dy);
        tri.base[a] = fix64(double(pl.c) + 0.5 * pl.dx + 0.5 * pl.dy);
    }
    SpanFn span = pick_span(textured, tri.linear, t.bpp == 16);
    if (g_wide != Wide::sse2 && t.bpp == 16 && !s.mono && !s.spec && !s.stipple && !s.blend && !table_fog &&
        (!textured || (st.address == r3::addr_clamp && !s.tex_alpha))) {
        // Untextured and clamped-texture spans with their pixels drawn eight at a time.
        const int set = (g_wide == Wide::avx512 ? 2 : 0) + (textured && use_gathers() ? 1 : 0);
        if (!textured) {
            s.chunk = set >= 2 ? avx512::pick_untextured(s.fog) : avx2::pick_untextured(s.fog);
            span = draw_span<false, false, true, true>;
        } else {
            using Pick = ChunkFn (*)(bool, bool, bool);
            static constexpr Pick kPick[4][2] = {
                {avx2_loads::pick_clamped<false>, avx2_loads::pick_clamped<true>},
                {avx2::pick_clamped<false>, avx2::pick_clamped<true>},
                {avx512_loads::pick_clamped<false>, avx512_loads::pick_clamped<true>},
                {avx512::pick_clamped<false>, avx512::pick_clamped<true>},
            };
            const bool lit = s.map != r3::map_decal && s.map != r3::map_copy;
            s.chunk = kPick[set][tri.linear](lit, s.fog, s.key);
            if (tri.linear && st.texture->bordered.empty())
                build_bordered(*st.texture);
            span = tri.linear ? draw_span<true, true, true, true> : draw_span<true, false, true, true>;
        }
    }
    const float px[3] = {p[0].x, p[1].x, p[2].x}, py[3] = {p[0].y, p[1].y, p[2].y};
    auto* base = static_cast<std::uint8_t*>(t.pixels);
    walk_rows(clip_of(t), px, py, [&](std::int32_t y, std::int32_t xs, std::int32_t xe) {
        span(s, tri, base + std::ptrdiff_t(y) * t.pitch, y, xs, xe);
    });
}

// Untextured fragment at one pixel, for lines and points.
void plot(const Shader& s, const R3Target& t, std::int32_t x, std::int32_t y, const float* a) {
    auto u8 = [](float v) { return std::uint32_t(clamp_f(v, 0, 255) + 0.5f) & 255; };
    Frag fr;
    if (!combine<false>(s, 0, u8(a[A_R]), u8(a[A_G]), u8(a[A_B]), u8(a[A_A]), u8(a[A_SR]),
                        u8(a[A_SG]), u8(a[A_SB]), u8(a[A_F]), fr))
        return;
    auto* row = static_cast<std::uint8_t*>(t.pixels) + std::ptrdiff_t(y) * t.pitch;
    if (t.bpp == 16)
        put<true>(s, row, x, y, fr);
    else
        put<false>(s, row, x, y, fr);
}

}  // namespace

namespace {

R3TextureChange g_texture_change = nullptr;
std::uint64_t g_texture_contents = 0;

// The texels of pixels as r3_texture_load takes them into t (empty when they are unusable).
void convert_texture(R3Texture& t, R3Format format, const void* pixels, std::int32_t width,
                     std::int32_t height, std::int32_t pitch, const std::uint32_t* palette,
                     bool colour_key) {
    const std::int32_t bpp = format == R3Format::pal8 ? 1 : 2;
    if (!pixels || width < 1 || height < 1 || width > 4096 || height > 4096 || pitch < width * bpp)
        return;
    if (format == R3Format::pal8 && !palette) return;
    t.width = width;
    t.height = height;
    t.pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    t.wmask = std::uint32_t(width - 1);
    t.hmask = std::uint32_t(height - 1);
    t.keyed = colour_key;
    t.has_alpha = format == R3Format::argb1555 || format == R3Format::argb4444;
    t.palettised = format == R3Format::pal8;
    t.texels.resize(std::size_t(width) * std::size_t(height));
    if (t.palettised) t.index.resize(t.texels.size());
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = src + std::ptrdiff_t(y) * pitch;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t raw, argb;
            if (format == R3Format::pal8) {
                raw = row[x];
                t.index[std::size_t(y) * width + x] = static_cast<std::uint8_t>(raw);
                argb = palette[raw] | 0xFF000000u;
            } else {
                std::uint16_t p;
                std::memcpy(&p, row + 2 * x, 2);
                raw = p;
                if (format == R3Format::rgb565)
                    argb = decode565(p);
                else if (format == R3Format::argb1555)
                    argb = pack((p & 0x8000) ? 255 : 0, expand5((p >> 10) & 31), expand5((p >> 5) & 31),
                                expand5(p & 31));
                else
                    argb = pack(expand4(p >> 12), expand4((p >> 8) & 15), expand4((p >> 4) & 15),
                                expand4(p & 15));
            }
            if (colour_key) argb = (argb & 0x00FFFFFF) | (raw == 0 ? 0u : 0xFF000000u);
            t.texels[std::size_t(y) * width + x] = argb;
        }
    }
    t.wide_pending = format == R3Format::rgb565 && t.pow2 && width * height <= 0x10000;
}

// Whether a and b draw alike: the rest of a texture follows from these (the
// wide tables are made from the texels, wide_pending from the size and the
// source format, which keyed, has_alpha and palettised tell apart as far as
// it matters).
bool same_texels(const R3Texture& a, const R3Texture& b) {
    return a.width == b.width && a.height == b.height && a.keyed == b.keyed && a.has_alpha == b.has_alpha &&
           a.palettised == b.palettised && a.texels == b.texels && a.index == b.index;
}

}  // namespace

void r3_texture_load(R3Texture& t, R3Format format, const void* pixels, std::int32_t width,
                     std::int32_t height, std::int32_t pitch, const std::uint32_t* palette,
                     bool colour_key) {
    R3Texture n;
    convert_texture(n, format, pixels, width, height, pitch, palette, colour_key);
    if (same_texels(t, n) && (t.content != 0) == !n.texels.empty()) return;
    if (g_texture_change) g_texture_change(t);
    n.content = n.texels.empty() ? 0 : ++g_texture_contents;
    t = std::move(n);
}

void r3_on_texture_change(R3TextureChange hook) { g_texture_change = hook; }

namespace {

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Draws a small scene with the texels fetched both ways and answers whether
// gathers were the faster: a minified 64x64 texture, wrapped bilinear and
// nearest, then clamped bilinear, over a 128x96 frame (some 0.1 ms a round on
// a fast processor), rounds alternating, the best round of each kept.
bool gathers_probe() {
    constexpr std::int32_t kW = 128, kH = 96, kT = 64;
    std::vector<std::uint16_t> texels(kT * kT), frame(kW * kH);
    std::uint32_t seed = 0x2545F491u;
    for (auto& p : texels) {
        seed = seed * 1664525u + 1013904223u;
        p = std::uint16_t(seed >> 16);
    }
    R3Texture tex;
    convert_texture(tex, R3Format::rgb565, texels.data(), kT, kT, kT * 2, nullptr, false);
    R3Target target;
    target.pixels = frame.data();
    target.width = kW;
    target.height = kH;
    target.pitch = kW * 2;
    auto corner = [](float x, float y, float tu, float tv, float rhw, std::uint32_t colour) {
        return R3Vertex{x, y, 0.5f, rhw, colour, 0xFF000000u, tu, tv};
    };
    const R3Vertex quad[4] = {corner(0, 0, 0.1f, 0.2f, 1.0f, 0xFFFFC080), corner(kW, 0, 4.3f, 0.4f, 0.6f, 0xFF80FFC0),
                              corner(kW, kH, 4.1f, 3.6f, 0.4f, 0xFFC080FF), corner(0, kH, 0.3f, 3.1f, 0.8f, 0xFFFFFFFF)};
    auto draw = [&] {
        R3State s;
        s.texture = &tex;
        s.min = s.mag = r3::filter_linear;
        for (std::uint32_t address : {r3::addr_wrap, r3::addr_clamp}) {
            s.address = address;
            r3_triangle(target, s, quad[0], quad[1], quad[2]);
            r3_triangle(target, s, quad[0], quad[2], quad[3]);
        }
        s.address = r3::addr_wrap;
        s.min = s.mag = r3::filter_nearest;
        r3_triangle(target, s, quad[0], quad[1], quad[2]);
        r3_triangle(target, s, quad[0], quad[2], quad[3]);
    };
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < 6; ++round)
        for (int gathers = 0; gathers < 2; ++gathers) {
            g_gathers = gathers;
            const double t0 = thread_seconds();
            draw();
            // The first round of each warms the tables and caches.
            if (round) best[gathers] = std::min(best[gathers], thread_seconds() - t0);
        }
    return best[1] <= best[0];
}

}  // namespace

std::int32_t r3_wide_level(std::int32_t level) {
    const Wide best = best_wide();
    g_wide = level >= 2 && best == Wide::avx512 ? Wide::avx512 : level >= 1 && best != Wide::sse2 ? Wide::avx2 : Wide::sse2;
    return static_cast<std::int32_t>(g_wide);
}

std::int32_t r3_wide_gathers(std::int32_t mode) {
    g_gathers = mode == -2 ? -1 : mode < 0 ? (gathers_probe() ? 1 : 0) : mode ? 1 : 0;
    return g_gathers;
}

std::int32_t r3_wide_fetch() { return g_gathers; }

void r3_wide_prepare() {
    if (g_wide != Wide::sse2) use_gathers();
}

std::uint32_t r3_encode(const R3Target& target, std::uint32_t argb) {
    std::uint32_t r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    if (target.bpp == 16) return encode565(r, g, b);
    return encode8(target, r, g, b);
}

void r3_triangle(const R3Target& target, const R3State& state, const R3Vertex& a,
                 const R3Vertex& b, const R3Vertex& c, std::uint32_t edge_flags) {
    if (!usable(target) || !finite_vertex(a) || !finite_vertex(b) || !finite_vertex(c)) return;
    switch (state.fill) {
        case r3::fill_point:
            r3_point(target, state, a);
            r3_point(target, state, b);
            r3_point(target, state, c);
            return;
        case r3::fill_wire:
            if (edge_flags & r3::edge1) r3_line(target, state, a, b);
            if (edge_flags & r3::edge2) r3_line(target, state, b, c);
            if (edge_flags & r3::edge3) r3_line(target, state, c, a);
            return;
        default:
            fill_triangle(target, state, a, b, c);
    }
}

void r3_line(const R3Target& target, const R3State& state, const R3Vertex& a, const R3Vertex& b) {
    if (!usable(target) || !finite_vertex(a) || !finite_vertex(b)) return;
    const Clip c = clip_of(target);
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
    const bool gouraud = state.shade != r3::shade_flat;
    VAttr pa{}, pb{};
    vertex_attrs(a, a, gouraud, pa);
    vertex_attrs(b, a, gouraud, pb);
    // Pixel coordinates of the end points' centres.
    float x0 = std::floor(a.sx), y0 = std::floor(a.sy), x1 = std::floor(b.sx), y1 = std::floor(b.sy);
    float dx = x1 - x0, dy = y1 - y0;
    // Clip the segment parametrically to the clip rectangle (Liang-Barsky).
    float t0 = 0, t1 = 1;
    auto edge = [&](float p, float q) {
        if (p == 0) return q >= 0;
        float r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, x0 - float(c.x0)) || !edge(dx, float(c.x1 - 1) - x0) ||
        !edge(-dy, y0 - float(c.y0)) || !edge(dy, float(c.y1 - 1) - y0))
        return;
    Shader s = make_shader(target, state, false);
    const float steps = std::max(std::fabs(dx), std::fabs(dy));
    const std::int32_t i0 = static_cast<std::int32_t>(std::ceil(t0 * steps - 1e-4f));
    const std::int32_t i1 = static_cast<std::int32_t>(std::floor(t1 * steps + 1e-4f));
    float attr[kAttrs];
    for (std::int32_t i = i0; i <= i1; ++i) {
        float t = steps > 0 ? float(i) / steps : 0.0f;
        std::int32_t x = static_cast<std::int32_t>(std::lround(x0 + dx * t));
        std::int32_t y = static_cast<std::int32_t>(std::lround(y0 + dy * t));
        if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) continue;
        for (int k = 0; k < kAttrs; ++k) attr[k] = pa.a[k] + (pb.a[k] - pa.a[k]) * t;
        plot(s, target, x, y, attr);
    }
}

void r3_point(const R3Target& target, const R3State& state, const R3Vertex& p) {
    if (!usable(target) || !finite_vertex(p)) return;
    const Clip c = clip_of(target);
    float fx = std::floor(p.sx), fy = std::floor(p.sy);
    if (fx < float(c.x0) || fx >= float(c.x1) || fy < float(c.y0) || fy >= float(c.y1)) return;
    VAttr pa{};
    vertex_attrs(p, p, true, pa);
    Shader s = make_shader(target, state, false);
    plot(s, target, static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy), pa.a);
}

void r3_clear(const R3Target& target, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, std::uint32_t argb) {
    if (!usable(target)) return;
    const Clip c = clip_of(target);
    x0 = std::max(x0, c.x0);
    y0 = std::max(y0, c.y0);
    x1 = std::min(x1, c.x1);
    y1 = std::min(y1, c.y1);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t v = r3_encode(target, argb);
    for (std::int32_t y = y0; y < y1; ++y) {
        auto* row = static_cast<std::uint8_t*>(target.pixels) + std::ptrdiff_t(y) * target.pitch;
        if (target.bpp == 16 && (v & 255) != v >> 8)
            std::fill_n(reinterpret_cast<std::uint16_t*>(row) + x0, x1 - x0, static_cast<std::uint16_t>(v));
        else if (target.bpp == 16)  // both bytes alike (black, white): a byte fill is several times faster
            std::memset(row + 2 * x0, int(v & 255), std::size_t(x1 - x0) * 2);
        else
            std::memset(row + x0, int(v), std::size_t(x1 - x0));
    }
}

}  // namespace plat
