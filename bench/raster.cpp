// Software rasteriser speed: a fixed scene of 2,000 textured, Gouraud-lit,
// vertex-fogged polygons (quads of two triangles) covering the frame 1.3 times,
// drawn far to near into a 565 frame at 640x480 and 1280x960, single-threaded;
// at 640x480 also unlit (decal), the same scene without the vertex colours.
// Prints milliseconds per frame (ms_per_frame) and megapixels per second (Mpix_s).
//
//   bench_raster [--scene-out=FILE] [--wide-level=N] [--gathers=0|1] [Google Benchmark options]
//
// --scene-out writes the 640x480 scene (vertices, states, textures) in the
// plain text format of bench/README.md and carries on with the benchmarks.
// --wide-level keeps the wide routines to an instruction set (0 SSE2, 1 AVX2,
// 2 AVX-512 stores; the processor's best by default) and prints the one used.
// --gathers fetches the sixteen-pixel routines' texels by gathers (1) or one
// load a texel (0); by default a short measurement at the start picks, and
// the choice is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/raster_scene.h"
#include "platform/raster3d.h"

using namespace plat;
using namespace raster_scene;

namespace {

void draw_scene(const Scene& sc, const R3Target& t, std::uint32_t filter, std::uint32_t map) {
    R3State st = sc.state;
    st.mag = st.min = filter;
    st.map_blend = map;
    for (const Poly& p : sc.polys) {
        st.texture = &sc.textures[p.texture];
        r3_triangle(t, st, p.v[0], p.v[1], p.v[2]);
        r3_triangle(t, st, p.v[0], p.v[2], p.v[3]);
    }
}

// A cleared 565 frame of width x height, each iteration drawn by draw(target);
// the counters take pixels drawn a frame, overdraw included.
template <class Draw>
void frames(benchmark::State& state, int width, int height, double pixels, Draw draw) {
    std::vector<std::uint16_t> frame(std::size_t(width) * height);
    R3Target t;
    t.pixels = frame.data();
    t.width = width;
    t.height = height;
    t.pitch = width * 2;
    for (auto _ : state) {
        r3_clear(t, 0, 0, width, height, 0xFF000000);
        draw(t);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    using C = benchmark::Counter;
    state.counters["ms_per_frame"] = C(double(state.iterations()) / 1000.0, C::kIsRate | C::kInvert);
    state.counters["Mpix_s"] = C(pixels * double(state.iterations()) / 1e6, C::kIsRate);
}

void run(benchmark::State& state, int width, int height, std::uint32_t filter,
         std::uint32_t map = r3::map_modulate) {
    const Scene sc = make_scene(width, height);
    frames(state, width, height, sc.pixels, [&](const R3Target& t) { draw_scene(sc, t, filter, map); });
}

void BM_Raster640Nearest(benchmark::State& s) { run(s, 640, 480, r3::filter_nearest); }
void BM_Raster640NearestDecal(benchmark::State& s) { run(s, 640, 480, r3::filter_nearest, r3::map_decal); }
void BM_Raster640LinearDecal(benchmark::State& s) { run(s, 640, 480, r3::filter_linear, r3::map_decal); }
void BM_Raster640Linear(benchmark::State& s) { run(s, 640, 480, r3::filter_linear); }
void BM_Raster1280Nearest(benchmark::State& s) { run(s, 1280, 960, r3::filter_nearest); }
void BM_Raster1280Linear(benchmark::State& s) { run(s, 1280, 960, r3::filter_linear); }
BENCHMARK(BM_Raster640Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster640Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster1280Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster1280Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster640NearestDecal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster640LinearDecal)->Unit(benchmark::kMillisecond);

// A near wall: a colour-keyed 256x256 texture, clamped and bilinear (as the
// game draws its textures), magnified about 2.5 times over the whole 640x480
// frame in depth, lit and fogged, four times over (the key leaves some texels
// out, so each layer shows through the others).
void BM_RasterNearWall640(benchmark::State& state) {
    constexpr int kW = 640, kH = 480, kT = 256;
    std::vector<std::uint16_t> texels(kT * kT);
    std::uint32_t seed = 12345;
    for (auto& p : texels) {
        seed = seed * 1664525u + 1013904223u;
        p = (seed >> 24) < 20 ? 0 : std::uint16_t(seed >> 8);  // about one texel in thirteen keyed out
    }
    R3Texture tex;
    r3_texture_load(tex, R3Format::rgb565, texels.data(), kT, kT, kT * 2, nullptr, true);
    R3State st;
    st.texture = &tex;
    st.address = r3::addr_clamp;
    st.mag = st.min = r3::filter_linear;
    st.blend_enable = true;
    st.fog_enable = true;
    st.fog_color = 0x304050;
    auto v = [](float x, float y, float tu, float tv, float rhw, std::uint32_t colour, std::uint32_t fog) {
        return R3Vertex{x, y, 0.5f, rhw, colour, fog << 24, tu, tv};
    };
    frames(state, kW, kH, 4.0 * kW * kH, [&](const R3Target& t) {
        for (int layer = 0; layer < 4; ++layer) {
            const float d = 0.02f * float(layer);
            const R3Vertex q[4] = {v(0, 0, d, d, 1.0f, 0xFFFFE0C0, 0xF0), v(kW, 0, 1.0f - d, d, 0.8f, 0xFFC0E0FF, 0xC0),
                                   v(kW, kH, 1.0f - d, 1.0f - d, 0.7f, 0xFFA0A0A0, 0x90),
                                   v(0, kH, d, 1.0f - d, 0.9f, 0xFFFFFFFF, 0xE0)};
            r3_triangle(t, st, q[0], q[1], q[2]);
            r3_triangle(t, st, q[0], q[2], q[3]);
        }
    });
}
BENCHMARK(BM_RasterNearWall640)->Unit(benchmark::kMillisecond);

void put_vertex(std::FILE* f, const R3Vertex& v) {
    std::fprintf(f, " %.9g %.9g %.9g %.9g %08" PRIX32 " %08" PRIX32 " %.9g %.9g", v.sx, v.sy, v.sz, v.rhw,
                 v.color, v.specular, v.tu, v.tv);
}

bool write_scene(const char* path) {
    const Scene sc = make_scene(640, 480);
    std::FILE* f = std::fopen(path, "w");
    if (!f) return false;
    std::fprintf(f, "korv-raster-scene 1\n");
    std::fprintf(f, "target %d %d 16\n", sc.width, sc.height);
    std::fprintf(f, "clear 000000\n");
    for (int t = 0; t < kTextures; ++t) {
        std::fprintf(f, "texture %d %d %d rgb565\n", t, kTexSize, kTexSize);
        for (int y = 0; y < kTexSize; ++y) {
            for (int x = 0; x < kTexSize; ++x)
                std::fprintf(f, "%s%04X", x ? " " : "", unsigned(sc.tex_pixels[t][y * kTexSize + x]));
            std::fprintf(f, "\n");
        }
    }
    std::fprintf(f, "state perspective 1\nstate shade gouraud\nstate map modulate\nstate filter nearest\n");
    std::fprintf(f, "state address wrap\nstate fog vertex %06" PRIX32 "\n", sc.state.fog_color);
    int current = -1;
    for (const Poly& p : sc.polys) {
        if (p.texture != current) std::fprintf(f, "state texture %d\n", current = p.texture);
        const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& tri : order) {
            std::fprintf(f, "tri");
            for (int k : tri) put_vertex(f, p.v[k]);
            std::fprintf(f, "\n");
        }
    }
    std::fprintf(f, "end\n");
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    std::int32_t forced_gathers = -1;
    for (int i = 0; i < argc; ++i) {
        const char* opt = "--scene-out=";
        if (std::strncmp(argv[i], opt, std::strlen(opt)) == 0) {
            if (!write_scene(argv[i] + std::strlen(opt))) {
                std::fprintf(stderr, "cannot write scene to %s\n", argv[i] + std::strlen(opt));
                return 1;
            }
            continue;
        }
        const char* level = "--wide-level=";
        if (std::strncmp(argv[i], level, std::strlen(level)) == 0) {
            std::printf("wide routines: level %d\n", int(r3_wide_level(std::atoi(argv[i] + std::strlen(level)))));
            continue;
        }
        const char* gathers = "--gathers=";
        if (std::strncmp(argv[i], gathers, std::strlen(gathers)) == 0) {
            forced_gathers = std::atoi(argv[i] + std::strlen(gathers)) != 0;
            continue;
        }
        rest.push_back(argv[i]);
    }
    const std::int32_t fetch = r3_wide_gathers(forced_gathers);
    std::printf("wide routines: texels by %s%s\n", fetch ? "gathers" : "loads", forced_gathers < 0 ? " (measured)" : "");
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
