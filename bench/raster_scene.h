// The software rasteriser benchmark's fixed scene: 2,000 textured,
// Gouraud-lit, vertex-fogged quads covering the frame 1.3 times, far to near,
// made from the project's 15-bit generator so it is the same everywhere.
// Shared by the rasteriser and the whole-driver frame benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/raster3d.h"

namespace raster_scene {

using namespace plat;

constexpr int kPolygons = 2000;
constexpr double kOverdraw = 1.3;
constexpr int kTextures = 4;
constexpr int kTexSize = 64;

// The project's 15-bit generator, so the scene is the same everywhere.
struct Rand15 {
    std::uint32_t s = 12345;
    std::int32_t next() {
        s = s * 1103515245u + 12345u;
        return std::int32_t((s >> 16) & 0x7FFF);
    }
    float unit() { return float(next()) / 32767.0f; }
};

struct Poly {
    int texture;
    R3Vertex v[4];
};

struct Scene {
    int width, height;
    std::vector<std::vector<std::uint16_t>> tex_pixels;
    std::vector<R3Texture> textures;
    std::vector<Poly> polys;
    double pixels = 0;  // covered pixels per frame, overdraw included
    R3State state;
};

inline Scene make_scene(int width, int height) {
    Scene sc;
    sc.width = width;
    sc.height = height;
    Rand15 rnd;
    sc.tex_pixels.resize(kTextures);
    sc.textures.resize(kTextures);
    for (int t = 0; t < kTextures; ++t) {
        auto& px = sc.tex_pixels[t];
        px.resize(kTexSize * kTexSize);
        for (int y = 0; y < kTexSize; ++y)
            for (int x = 0; x < kTexSize; ++x) {
                std::uint32_t r = std::uint32_t((x * 31 / kTexSize) ^ (t * 7)) & 31;
                std::uint32_t g = std::uint32_t(((x ^ y) * 63 / kTexSize) + t * 9) & 63;
                std::uint32_t b = std::uint32_t(y * 31 / kTexSize) & 31;
                px[y * kTexSize + x] = std::uint16_t((r << 11) | (g << 5) | b);
            }
        r3_texture_load(sc.textures[t], R3Format::rgb565, px.data(), kTexSize, kTexSize, kTexSize * 2,
                        nullptr, false);
    }
    // Quads of about equal size, rotated and tilted, depth decreasing (far first).
    const double area = kOverdraw * width * height / kPolygons;
    const float side = float(std::sqrt(area));
    for (int i = 0; i < kPolygons; ++i) {
        Poly p;
        p.texture = i % kTextures;
        float cx = rnd.unit() * float(width), cy = rnd.unit() * float(height);
        float ang = rnd.unit() * 6.2831853f, c = std::cos(ang) * side * 0.5f, s = std::sin(ang) * side * 0.5f;
        float depth = 8.0f - 7.0f * float(i) / kPolygons;  // far to near
        const float dx[4] = {-c + s, c + s, c - s, -c - s}, dy[4] = {-s - c, s - c, s + c, -s + c};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            float z = depth * (1.0f + 0.15f * float(k & 1));
            std::uint32_t lit = std::uint32_t(96 + rnd.next() % 160);
            std::uint32_t fog = std::uint32_t(255 - std::min(255.0f, z * 24.0f));
            p.v[k] = R3Vertex{cx + dx[k], cy + dy[k], z / 10.0f, 1.0f / z,
                              0xFF000000u | lit << 16 | lit << 8 | lit, fog << 24,
                              uv[k][0] * 2, uv[k][1] * 2};
        }
        sc.polys.push_back(p);
        sc.pixels += area;
    }
    sc.state.fog_enable = true;
    sc.state.fog_color = 0x304050;
    sc.state.map_blend = r3::map_modulate;
    sc.state.perspective = true;
    return sc;
}

}  // namespace raster_scene
