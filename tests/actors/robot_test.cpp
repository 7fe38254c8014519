// A robot's life in a small level: two rooms joined by an opening in a
// wall, a navigation node in each room and one in the opening.

#include "Code/actors/robot_overlay.h"
#include "game/robot_fixture.h"

namespace {

class Robot_level : public Robots {
protected:
    void SetUp() override
    {
        Robots::SetUp();
        // The wall at z = 30000 with an opening 16000 wide about x = 0.
        for (auto [x0, x1] : {std::pair{-60000, -8000}, std::pair{8000, 60000}}) {
            walls.push_back(Test_mesh::quad(x0, -40000, x1, 40000));
            add_split_shape(&walls.back()->mesh, {0, 0, 30000}, nullptr, 0, 0);
        }
        robnav_file_loaded = 1;
        near_node = node_at("room1", {0, 0, 10000});
        door = node_at("door", {0, 0, 30000});
        robnav_of(door)->radius = 2048;  // passed in the opening itself
        far_node = node_at("room2", {0, 0, 55000});
        link(near_node, door);
        link(door, far_node);
        sRobot_class* c = C();
        c->max_speed = 200;
        c->attack_speed = 100;
        c->max_rot = {400, 800, 0};
        c->accel_strafe = {50, 50, 50};
        c->limit_strafe = {1000, 1000, 1000};
        frame_step = 40;
        frame_time = 5;
        parse_robot_pickups("PICKUP robot_ammo 1 ammo cube.fsd consumable 3 50", "pickups.dat");
        craft = craft_at({30000, 0, 100000});  // out of sight range
        robot = robot_at({0, 0, 0}, "( :activates_on_sight 1 :pickups 0 robot_ammo )");
    }
    sK_mobile* K() { return instance_of<sK_mobile>(craft); }
    Object_id near_node = 0, door = 0, far_node = 0, craft = 0, robot = 0;
};

TEST_F(Robot_level, WakesPursuesThroughTheOpeningFightsAndDiesLeavingItsPickup)
{
    sRobot* r = R(robot);
    tick(20);
    EXPECT_EQ(r->mode, ROBOT_SLEEPING);

    // The craft comes into the robot's room: seen, woken, fired at.
    K()->pos = {0, 0, 20000};
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT; }, 200));
    ASSERT_TRUE(run_until([&] { return !robot_records.shots.empty(); }, 200));
    EXPECT_EQ(robot_records.shots[0].robot, robot);

    // It leaves through the opening, passing the nodes: the robot follows the trail.
    passed({near_node, door, far_node});
    K()->pos = {30000, 0, 60000};
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_PURSUIT; }, 300));
    ASSERT_TRUE(run_until([&] { return r->pos.z > 30000; }, 600)) << r->pos.x << "," << r->pos.z;
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT; }, 300));
    robot_records.shots.clear();
    ASSERT_TRUE(run_until([&] { return !robot_records.shots.empty(); }, 300));

    // Hits: a hard one knocks it about, a fatal one kills it.
    send_msg2(robot, engine_sel.hit, craft, 100);
    tick();
    EXPECT_EQ(r->mode, ROBOT_RECOIL);
    EXPECT_EQ(r->strength, C()->max_damage - 100);
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT; }, 50));
    send_msg2(robot, engine_sel.hit, craft, C()->max_damage);
    tick(3);
    EXPECT_EQ(robot_of(robot), nullptr);
    EXPECT_EQ(robot_records.deceased, (std::vector<std::pair<Object_id, std::int32_t>>{{robot, 10}}));
    EXPECT_EQ(robot_records.pickups, (std::vector<std::string>{"consumable"}));
    EXPECT_EQ(robot_records.explosions.size(), 1u);
}

TEST_F(Robot_level, ARobotThatLosesTheCraftPatrolsRoundItsOwnPlace)
{
    // Put well away from the world's origin, with no patrol key, and a small
    // box so that a leg round the wrong centre cannot pass for one round it.
    const GVector start{-40000, 0, 10000};
    const Object_id guard = robot_at(start, "( :activates_on_sight 1 :patrol_rand 4 0 4 )");
    sRobot* g = R(guard);
    EXPECT_EQ(g->patrol_centre.x, start.x);
    EXPECT_EQ(g->patrol_centre.z, start.z);
    K()->pos = {-40000, 0, 20000};
    ASSERT_TRUE(run_until([&] { return g->mode == ROBOT_COMBAT; }, 200));
    // The craft slips behind the wall far off without passing a node: each
    // pursuit finds no trail and the guard falls back to patrolling, and
    // every leg it picks then lies round the place it was put.
    K()->pos = {50000, 0, 45000};
    int legs = 0;
    for (int i = 0; i < 400; ++i) {
        tick();
        if (g->mode != ROBOT_PATROL)
            continue;
        ++legs;
        EXPECT_LE(std::abs(g->steer_point.x - start.x), 4096) << "frame " << i;
        EXPECT_LE(std::abs(g->steer_point.z - start.z), 4096) << "frame " << i;
    }
    EXPECT_GE(legs, 2);
}

TEST_F(Robot_level, ASecondKillInOneFrameDoesNothingMore)
{
    send_msg0(robot, engine_sel.kill);
    send_msg0(robot, engine_sel.kill);
    EXPECT_EQ(robot_records.deceased.size(), 1u);
    EXPECT_EQ(robot_records.explosions.size(), 1u);
    EXPECT_EQ(robot_records.pickups.size(), 1u);
}

TEST_F(Robot_level, StateLinesRoundTripAndBadOnesAreRefused)
{
    sRobot* r = R(robot);
    r->mode = ROBOT_PURSUIT;
    r->pursuit_node = door;
    r->has_leg = 1;
    r->offscreen_time = 900;
    r->leg_direction = {0, 0, -4096};
    expect_round_trip(robot);
    const std::string text = save(robot);
    struct Case {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"a negative mode", "\n7\n", "\n-1\n"},
        {"five pickups", "\n1\n\"ammo\"", "\n5\n\"ammo\""},
        {"a name of 33 characters", "\"consumable\"", "\"" + std::string(33, 'x') + "\""},
    };
    for (const Case& c : cases) {
        std::string bad = read_text("state.txt");
        const std::size_t at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        bad.replace(at, c.from.size(), c.to);
        write("bad.txt", bad);
        Object_id copy = new_object(robot_class);
        sfile* f = sfopen(path, "bad.txt", "r");
        char cls[64];
        ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
        EXPECT_EQ(send_msg1(copy, engine_sel.load_state, to_msg(f)), 0) << c.what;
        sfclose(f);
    }
    (void)text;
}

TEST_F(Robot_level, ARobotHeldByAGeneratorLeavesTheRoleLists)
{
    // A stand-in generator that takes every robot offered.
    sClass* gen = new_class(k_world_class->record_size, "Gen", sizeof(sK_world), k_world_class);
    add_methods(gen, {method("add_to_gen_list", +[](Object_id, Msg) -> Msg { return 1; })});
    Object_id g = new_object(gen);
    world_part_of(g)->name = getsym("gen1");
    getsym("gen1")->value = make_object_cell(g);
    Object_id held = robot_at({0, 0, 0}, "( :generated_by gen1 )");
    EXPECT_FALSE(list_contains(std::uintptr_t(held), bodies_list));
    EXPECT_FALSE(list_contains(std::uintptr_t(held), targets_list));
    // A name that is no generator leaves the robot in the world.
    Object_id free_robot = robot_at({0, 0, 0}, "( :generated_by room1 )");
    EXPECT_TRUE(list_contains(std::uintptr_t(free_robot), bodies_list));
}

TEST_F(Robot_level, TheHudBracketSkipsARobotAtTheViewpoint)
{
    sRobot* r = R(robot);
    struct Case {
        GVector at;
        std::int32_t drawn;
    } cases[] = {
        {{0, 0, 0}, 0},         // no depth to project at: skipped, not fatal
        {{0, 0, 20480}, 1},     // 20 units ahead
        {{0, 0, 60 * 1024}, 0}, // beyond the 50 units of an inside view
        {{0, 0, -20480}, 0},    // behind
    };
    for (const Case& c : cases) {
        r->pos = c.at;
        EXPECT_EQ(robot_draw_overlay(robot), c.drawn) << c.at.z;
    }
    r->env_mask = ENV_SPACE;  // not the view's environment
    r->pos = {0, 0, 20480};
    EXPECT_EQ(robot_draw_overlay(robot), 0);
}

}  // namespace
