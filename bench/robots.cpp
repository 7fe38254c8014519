// The robot update cycle: 10, 50 or 200 robots in a closed room of 400 units
// with a wall across its middle, a navigation graph of 25 linked nodes and
// the player's craft circling on a trail through them. A third of the robots
// fight, a third pursue along the trail and a third patrol; each frame the
// view is drawn (not timed) and every robot gets its update. The time per
// robot per frame covers the handlers, the sight checks of the frame's
// budget, the steering and the motion with collision.
//
//   bench_robots [--benchmark_filter=200]
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_world.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "core/list.h"
#include "core/symbol.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/base.h"
#include "World/object.h"
#include "World/shape.h"

namespace {

constexpr std::int32_t HALF = 200 * 1024;

// A quad mesh: one polygon of four points in the plane z = 0, facing -z or +z.
struct Quad {
    sShape_mesh mesh{};
    GVector points[4];
    std::int32_t indices[4] = {0, 1, 2, 3};
    sShape_polygon poly{};
    sShape_polygon* ptr = &poly;
    sColour colour{90, 90, 90, 255};
    Quad(std::int32_t hx, std::int32_t hy, bool back)
    {
        points[0] = {-hx, -hy, 0};
        points[1] = {-hx, hy, 0};
        points[2] = {hx, hy, 0};
        points[3] = {hx, -hy, 0};
        if (back)
            std::swap(points[1], points[3]);
        poly.colour = &colour;
        poly.normal = {0, 0, back ? 4096 : -4096};
        poly.indices = indices;
        poly.count = 4;
        mesh.point_count = 4;
        mesh.points = points;
        mesh.polygon_count = 1;
        mesh.polygons = &ptr;
        mesh.box_min = {-hx, -hy, 0};
        mesh.box_max = {hx, hy, 0};
        mesh.radius = hx + hy;
    }
};

std::vector<GMatrix>& wall_matrices()
{
    static std::vector<GMatrix> m;
    return m;
}

// The room's six faces and the dividing wall (an opening of 100 units at one side).
void build_level(std::vector<std::unique_ptr<Quad>>& quads)
{
    auto& mats = wall_matrices();
    mats.clear();
    mats.reserve(16);
    auto place = [&](std::int32_t hx, std::int32_t hy, const GVector& at, GAngle turn_y, GAngle turn_x, bool back) {
        quads.push_back(std::make_unique<Quad>(hx, hy, back));
        mats.push_back(identity_matrix);
        matrix_rotate_y(&mats.back(), turn_y);
        matrix_rotate_x(&mats.back(), turn_x);
        add_split_shape(&quads.back()->mesh, at, &mats.back(), 0, 0);
    };
    place(HALF, HALF, {0, 0, HALF}, 0, 0, false);
    place(HALF, HALF, {0, 0, -HALF}, 0, 0, true);
    place(HALF, HALF, {HALF, 0, 0}, 16384, 0, false);
    place(HALF, HALF, {-HALF, 0, 0}, 16384, 0, true);
    place(HALF, HALF, {0, HALF, 0}, 0, 16384, false);
    place(HALF, HALF, {0, -HALF, 0}, 0, 16384, true);
    place(HALF - 51200, HALF, {-51200, 0, 0}, 0, 0, false);
    place(HALF - 51200, HALF, {-51200, 0, 0}, 0, 0, true);
}

Robot_links bench_links()
{
    Robot_links l{};
    l.weapon_speed = [](std::int32_t, std::int32_t) { return 400; };
    l.pursuit_list = [](Object_id) {
        static sList_node* trail = list_new();
        return trail;
    };
    return l;
}

struct Level {
    std::vector<std::unique_ptr<Quad>> quads;
    std::unique_ptr<Quad> body = std::make_unique<Quad>(1024, 1024, false);
    sShape body_shape{};
    std::vector<Object_id> nodes;
    Object_id craft = 0;
};

Level& level()
{
    static Level lv;
    static const bool ready = [] {
        setup_bench_world({0, 0, -HALF + 1024}, [] {
            define_realobj_class();
            define_reporter_class();
            define_robot_class();
            bind_robot_links();
            define_robnav_class();
            bind_robnav_links();
        });
        build_level(lv.quads);
        lv.body_shape.mesh = &lv.body->mesh;
        lv.body_shape.switch_distance = 0x7FFFFFFF;
        // A 5 x 5 grid of nodes, each linked to its grid neighbours.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                Object_id n = new_object(robnav_class);
                sRobnav* r = robnav_of(n);
                r->pos = {-HALF + 40960 + i * 81920, 0, -HALF + 40960 + j * 81920};
                char name[16];
                std::snprintf(name, sizeof name, "n%d", i * 5 + j);
                r->name = getsym(name);
                r->name->value = make_object_cell(n);
                add_to_robnav_list(n);
                lv.nodes.push_back(n);
            }
        for (int i = 0; i < 25; ++i) {
            if (i % 5 < 4)
                list_push_tail(std::uintptr_t(lv.nodes[i + 1]), robnav_of(lv.nodes[i])->neighbours);
            if (i < 20)
                list_push_tail(std::uintptr_t(lv.nodes[i + 5]), robnav_of(lv.nodes[i])->neighbours);
        }
        robnav_file_loaded = 1;
        robot_links = bench_links();
        sList_node* trail = robot_links.pursuit_list(0);
        for (int k : {0, 5, 10, 15, 20, 21, 22, 23, 24})
            list_push_head(std::uintptr_t(lv.nodes[k]), trail);
        lv.craft = new_object(k_mobile_class);
        k_mobile_of(lv.craft)->pos = {HALF - 40960, 0, HALF - 40960};
        attach_object(lv.craft);
        player_id = lv.craft;
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    return lv;
}

void BM_robot_update(benchmark::State& state)
{
    Level& lv = level();
    const int count = static_cast<int>(state.range(0));
    std::vector<Object_id> robots;
    for (int i = 0; i < count; ++i) {
        Object_id id = new_object(robot_class);
        sRobot* r = robot_of(id);
        r->pos = {-HALF + 20480 + (i * 7919) % (2 * HALF - 40960), (i * 104729) % 40960 - 20480,
                  -HALF + 20480 + (i * 1299709) % (2 * HALF - 40960)};
        r->shape = &lv.body_shape;
        r->active = 1;
        r->mode = r->next_mode = i % 3 == 0 ? ROBOT_COMBAT : i % 3 == 1 ? ROBOT_PURSUIT : ROBOT_PATROL;
        r->can_shoot = 1;
        r->patrol_centre = r->pos;
        attach_object(id);
        robots.push_back(id);
    }
    frame_step = 16;
    frame_time = 2;
    std::int32_t t = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The craft circles the room; the view is drawn for the sight rays.
        ++t;
        k_mobile_of(lv.craft)->pos = {gsin(t * 300) * 40, 0, gcos(t * 300) * 40};
        world_draw();
        draw_view_elements(nullptr, nullptr);
        robot_frame_reset();
        state.ResumeTiming();
        for (Object_id id : robots)
            send_msg0(id, engine_sel.update);
        step_clock += frame_step;
        game_clock += frame_time;
        ++frame_count;
    }
    int active = 0;
    for (Object_id id : robots)
        active += robot_of(id)->is_active;
    state.counters["robots"] = count;
    state.counters["active"] = active;
    state.counters["us_per_robot"] = benchmark::Counter(static_cast<double>(count) * 1e-6,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    for (Object_id id : robots)
        destroy_object(id);
}

}  // namespace

BENCHMARK(BM_robot_update)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
