// Motion with collision: 100 moving objects bouncing inside a closed room
// whose walls are tessellated into 2,000, 8,000 or 32,000 polygons, each
// moved once per frame with move_with_collision at the top speed (200 units a
// hundredth) and a long frame (frame step 80). The time per object per frame
// shows how the tests grow with the level's size.
//
//   bench_motion [--benchmark_filter=32000]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_world.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/motion.h"
#include "core/symbol.h"
#include "Graph/gmath.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/base.h"
#include "World/object.h"

namespace {

constexpr std::int32_t HALF = 200 * 1024;  // the room: 400 file units across
constexpr int MOVERS = 100;

// The walls of the room are wall pieces of 4 x 4 quads each, as a level's
// walls are objects of their own: one mesh per face direction, placed at each
// piece's centre, so a level of n polygons holds n / 16 pieces.
constexpr int PIECE = 4;

struct Face_piece {
    sShape_mesh mesh{};
    std::vector<GVector> points;
    std::vector<std::vector<std::int32_t>> indices;
    std::vector<sShape_polygon> polys;
    std::vector<sShape_polygon*> ptrs;
    sColour colour{90, 90, 90, 255};

    // A piece in the plane of `axis` = 0, facing along -sign on that axis.
    Face_piece(int axis, int sign, std::int32_t cell_u, std::int32_t cell_v)
    {
        const std::int32_t hu = PIECE * cell_u / 2, hv = PIECE * cell_v / 2;
        for (int i = 0; i < PIECE; ++i)
            for (int j = 0; j < PIECE; ++j) {
                auto at = [&](int a, int b) {
                    std::int32_t c[3];
                    c[axis] = 0;
                    c[(axis + 1) % 3] = -hu + a * cell_u;
                    c[(axis + 2) % 3] = -hv + b * cell_v;
                    return GVector{c[0], c[1], c[2]};
                };
                const auto base = static_cast<std::int32_t>(points.size());
                points.insert(points.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
                if (sign > 0)
                    indices.push_back({base, base + 1, base + 2, base + 3});
                else
                    indices.push_back({base + 3, base + 2, base + 1, base});
                std::int32_t n[3] = {0, 0, 0};
                n[axis] = -sign * 4096;
                sShape_polygon p{};
                p.colour = &colour;
                p.normal = {n[0], n[1], n[2]};
                polys.push_back(p);
            }
        for (std::size_t i = 0; i < polys.size(); ++i) {
            polys[i].indices = indices[i].data();
            polys[i].count = 4;
            ptrs.push_back(&polys[i]);
        }
        mesh.point_count = static_cast<std::int32_t>(points.size());
        mesh.points = points.data();
        mesh.polygon_count = static_cast<std::int32_t>(polys.size());
        mesh.polygons = ptrs.data();
        GVector lo{}, hi{};
        for (const GVector& p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        mesh.box_min = lo;
        mesh.box_max = hi;
        mesh.radius = hu + hv;
    }
};

// Places the pieces of the six faces; answers the polygon count.
int build_level(int polygons, std::vector<std::unique_ptr<Face_piece>>& meshes)
{
    const double pieces = std::max(1.0, polygons / (6.0 * PIECE * PIECE));
    const int rows = std::max(1, static_cast<int>(std::lround(std::sqrt(pieces))));
    const int cols = std::max(1, static_cast<int>(std::lround(pieces / rows)));
    const std::int32_t cell_u = 2 * HALF / (rows * PIECE), cell_v = 2 * HALF / (cols * PIECE);
    const std::int32_t step_u = cell_u * PIECE, step_v = cell_v * PIECE;
    int count = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {-1, 1}) {
            meshes.push_back(std::make_unique<Face_piece>(axis, sign, cell_u, cell_v));
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j) {
                    std::int32_t c[3];
                    c[axis] = sign * HALF;
                    c[(axis + 1) % 3] = -HALF + step_u / 2 + i * step_u;
                    c[(axis + 2) % 3] = -HALF + step_v / 2 + j * step_v;
                    add_split_shape(&meshes.back()->mesh, {c[0], c[1], c[2]}, nullptr, 0, 0);
                    count += PIECE * PIECE;
                }
        }
    return count;
}

void BM_move_with_collision(benchmark::State& state)
{
    static const bool ready = [] {
        setup_bench_world({0, 0, 0});
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    remove_all_elements();
    std::vector<std::unique_ptr<Face_piece>> meshes;
    const int polygons = build_level(static_cast<int>(state.range(0)), meshes);
    draw_view_elements(nullptr, nullptr);

    std::vector<Object_id> movers;
    for (int i = 0; i < MOVERS; ++i) {
        Object_id id = new_object(k_mobile_class);
        sK_mobile* m = k_mobile_of(id);
        const std::int32_t spread = HALF / 2;
        m->pos = {(i * 7919) % (2 * spread) - spread, (i * 104729) % (2 * spread) - spread,
                  (i * 1299709) % (2 * spread) - spread};
        m->velocity = {200 - (i * 37) % 400, 200 - (i * 91) % 400, 200 - (i * 53) % 400};
        m->speed = approx_length(m->velocity);
        movers.push_back(id);
    }
    frame_step = 80;
    for (auto _ : state)
        for (Object_id id : movers)
            benchmark::DoNotOptimize(move_with_collision(id, 1024, 256));
    state.counters["polygons"] = polygons;
    state.counters["us_per_object"] = benchmark::Counter(
        static_cast<double>(MOVERS) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    for (Object_id id : movers)
        destroy_object(id);
}

}  // namespace

BENCHMARK(BM_move_with_collision)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMicrosecond);
