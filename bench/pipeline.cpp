// The 3D view pipeline alone: transform, cull, sort, clip, shade and hand
// polygons to a driver that discards them. About 2,000 polygons per frame
// (340 cubes of six quads, some crossing the screen sides and the near
// plane). Prints frames and polygons per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "Graph/gdriver.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"

namespace {

// The mesh points into this object's own vectors and `colour`, so a copied or moved Cube would
// still point at the old one; build it in place and keep it there.
struct Cube {
    std::vector<GVector> points;
    std::vector<std::vector<std::int32_t>> indices;
    std::vector<sShape_polygon> polys;
    std::vector<sShape_polygon*> ptrs;
    sShape_mesh mesh{};
    sColour colour{90, 120, 200, 255};

    explicit Cube(std::int32_t h)
    {
        // Bits 0, 1 and 2 of i pick the sign of x, y and z: corner 5 (binary 101) is (h, -h, h).
        for (int i = 0; i < 8; ++i)
            points.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
        // Quad i must match normals[i]: corners 0, 2, 3, 1 all have z = -h, hence (0, 0, -4096).
        indices = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        const GVector normals[] = {{0, 0, -4096}, {0, 0, 4096}, {0, -4096, 0}, {0, 4096, 0}, {-4096, 0, 0}, {4096, 0, 0}};
        // Sized before addresses are taken, since growing it later would invalidate ptrs.
        polys.resize(6);
        for (int i = 0; i < 6; ++i) {
            polys[i].colour = &colour;
            polys[i].count = 4;
            polys[i].indices = indices[i].data();
            polys[i].normal = normals[i];
            ptrs.push_back(&polys[i]);
        }
        mesh.point_count = 8;
        mesh.points = points.data();
        mesh.polygon_count = 6;
        mesh.polygons = ptrs.data();
        mesh.box_min = {-h, -h, -h};
        mesh.box_max = {h, h, h};
        // Covers the corners, which lie about 1.73h from the centre.
        mesh.radius = h * 2;
    }
};

std::int64_t polygons_sent = 0;

void count_polygon(std::int32_t, const GVertex*)
{
    ++polygons_sent;
}

void BM_ViewPipeline(benchmark::State& state)
{
    GConfig config;
    setup_graphics(config);
    gfx_driver_slots.drv_polygon_3d = count_polygon;
    Cube cube(400);
    std::vector<GElement*> elements;
    // Full size from the start, so the element addresses passed below stay valid.
    std::vector<GMatrix> matrices(340, identity_matrix);
    for (int i = 0; i < 340; ++i) {
        // For i = 45: column 5, row 2, giving x = -6500, y = -6000 and z = 15000.
        const std::int32_t x = (i % 20 - 10) * 1300, y = (i / 20 % 17 - 8) * 1000;
        const std::int32_t z = 3000 + (i % 7) * 4000;
        matrix_rotate_y(&matrices[i], i * 977);
        matrix_rotate_x(&matrices[i], i * 311);
        elements.push_back(add_shape_element(&cube.mesh, {x, y, z}, &matrices[i], i, 0));
    }
    GMatrix viewer = identity_matrix;
    std::int64_t frames = 0;
    // The library may call this function several times, and the global would carry over.
    polygons_sent = 0;
    for (auto _ : state) {
        // Steps z from 0 to 1260, then repeats every 64 frames.
        const GVector eye{0, 0, static_cast<std::int32_t>(frames % 64) * 20};
        move_viewer(eye, &viewer);
        draw_view_elements(nullptr, nullptr);
        show_frame();
        ++frames;
    }
    // Counts all 2,040 submitted quads a frame, culled or not; polygons_sent has those reaching
    // the driver.
    state.SetItemsProcessed(frames * 340 * 6);
    state.counters["polygons_drawn_per_frame"] = frames ? double(polygons_sent) / double(frames) : 0.0;
    state.counters["polygons_per_second"] = benchmark::Counter(double(frames * 340 * 6), benchmark::Counter::kIsRate);
    remove_all_elements();
    tidyup_graphics();
}

}  // namespace

BENCHMARK(BM_ViewPipeline)->Unit(benchmark::kMicrosecond);
