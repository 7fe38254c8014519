#include "game/world_objects_fixture.h"

#include "Code/objects/motion.h"

#include <cstdlib>

namespace {

// A closed box room of half size h seen from inside: six quads facing in.
std::unique_ptr<Test_mesh> room_mesh(std::int32_t h)
{
    auto m = std::make_unique<Test_mesh>();
    for (int i = 0; i < 8; ++i)
        m->points.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    m->add_polygon({1, 3, 2, 0}, {0, 0, 4096});   // z = -h
    m->add_polygon({6, 7, 5, 4}, {0, 0, -4096});  // z = +h
    m->add_polygon({4, 5, 1, 0}, {0, 4096, 0});   // floor
    m->add_polygon({3, 7, 6, 2}, {0, -4096, 0});  // ceiling
    m->add_polygon({2, 6, 4, 0}, {4096, 0, 0});   // x = -h
    m->add_polygon({5, 7, 3, 1}, {-4096, 0, 0});  // x = +h
    m->finish();
    return m;
}

class Motion : public World_objects {
protected:
    static constexpr std::int32_t H = 20000;
    std::vector<std::unique_ptr<Test_mesh>> meshes;

    void add_level(std::unique_ptr<Test_mesh> m, GVector at = {0, 0, 0})
    {
        add_split_shape(&m->mesh, at, nullptr, 0, 0);
        meshes.push_back(std::move(m));
    }
    Object_id mover(GVector pos, GVector velocity)
    {
        Object_id id = new_object(k_mobile_class);
        sK_mobile* m = k_mobile_of(id);
        m->pos = pos;
        m->velocity = velocity;
        m->speed = approx_length(velocity);
        return id;
    }
    static sK_mobile* mob(Object_id id) { return k_mobile_of(id); }
};

TEST_F(Motion, ReflectVelocityTable)
{
    struct Case {
        GVector v, n;
        std::int32_t dot;
        GVector after;
    };
    const Case cases[] = {
        {{0, 0, 100}, {0, 0, -4096}, -200, {0, 0, -100}},
        {{50, 0, 100}, {0, 0, -4096}, -200, {50, 0, -100}},
        {{0, 0, -100}, {0, 0, -4096}, 0, {0, 0, -100}},  // moving away
        {{100, 0, 0}, {0, 0, -4096}, 0, {100, 0, 0}},    // along the plane
        {{0, -100, 0}, {0, 2896, 2896}, -141, {0, -0, 99}},  // onto a slope
        {{0, 0, 1 << 24}, {0, 0, -4096}, -(1 << 25), {0, 0, -(1 << 24)}},  // no wrap
    };
    for (const Case& c : cases) {
        GVector v = c.v;
        EXPECT_EQ(reflect_velocity(v, c.n), c.dot) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(v.x, c.after.x);
        EXPECT_NEAR(v.y, c.after.y, 1);
        EXPECT_NEAR(v.z, c.after.z, 1);
    }
}

TEST_F(Motion, BounceOffAWallAsATable)
{
    auto wall = Test_mesh::quad(-8000, -8000, 8000, 8000);
    add_level(std::move(wall), {0, 0, 20000});
    frame();
    struct Case {
        GVector v;
        std::int32_t elasticity;
        GVector after;
        bool impact;
    };
    const Case cases[] = {
        {{0, 0, 100}, 256, {0, 0, -100}, true},
        {{0, 0, 100}, 1000, {0, 0, -100}, true},
        {{50, 0, 100}, 256, {50, 0, -100}, true},
        {{0, 0, 100}, 128, {0, 0, -50}, true},
        {{0, 0, 100}, 0, {0, 0, 0}, true},
        {{0, 0, -100}, 256, {0, 0, -100}, false},  // moving away: placed, not bounced
    };
    for (const Case& c : cases) {
        // 1100 from the wall: the first sub-step brings the sphere of 1024 within it.
        Object_id id = mover({0, 0, 20000 - 1100 - (c.v.z < 0 ? -200 : 0)}, c.v);
        const GVector start = mob(id)->pos;
        const std::int32_t impact = move_with_collision(id, 1024, c.elasticity);
        EXPECT_EQ(impact > 0, c.impact) << c.v.z << " e" << c.elasticity;
        EXPECT_EQ(mob(id)->velocity.x, c.after.x);
        EXPECT_EQ(mob(id)->velocity.z, c.after.z) << c.elasticity;
        // Placed one sub-step past the test that touched, then pushed out by the penetration.
        EXPECT_EQ(mob(id)->pos.z, c.v.z > 0 ? start.z + 200 - 24 : start.z - 200);
        EXPECT_EQ(mob(id)->prev.z, start.z);
        EXPECT_EQ(mob(id)->accel.z, -256);  // the push away from the wall
        EXPECT_EQ(mob(id)->speed, approx_length(mob(id)->velocity));
    }
}

TEST_F(Motion, SubStepsAndTheStartPosition)
{
    auto wall = Test_mesh::quad(-8000, -8000, 8000, 8000);
    add_level(std::move(wall), {0, 0, 20000});
    frame();
    // Standing inside the test radius at rest: tested where it stands, not moved.
    Object_id still = mover({0, 0, 19500}, {0, 0, 0});
    move_with_collision(still, 1024, 256);
    EXPECT_EQ(mob(still)->pos.z, 19500);
    EXPECT_EQ(mob(still)->accel.z, -256);
    // Moving away from inside the radius: the start is not tested, the first step is clear.
    Object_id leaving = mover({0, 0, 19500}, {0, 0, -600});
    move_with_collision(leaving, 1024, 256);
    EXPECT_EQ(mob(leaving)->pos.z, 18900);
    EXPECT_EQ(mob(leaving)->accel.z, 0);
    // After a push the start position is tested once.
    Object_id pushed = mover({0, 0, 19500}, {0, 0, 0});
    GVector away{0, 0, -600};
    send1(pushed, "add_velocity", to_msg(&away));
    EXPECT_EQ(mob(pushed)->velocity.z, -200);  // clamped
    mob(pushed)->velocity.z = -600;
    move_with_collision(pushed, 1024, 256);
    EXPECT_EQ(mob(pushed)->pos.z, 18900);
    EXPECT_EQ(mob(pushed)->accel.z, -256);
    EXPECT_EQ(mob(pushed)->velocity.z, -600);  // moving away: not bounced
    // A surface exactly one radius away does not count.
    Object_id exact = mover({0, 0, 20000 - 1024 - 10}, {0, 0, 10});
    move_with_collision(exact, 1024, 256);
    EXPECT_EQ(mob(exact)->pos.z, 20000 - 1024);
    EXPECT_EQ(mob(exact)->velocity.z, 10);
}

TEST_F(Motion, AFastObjectNeverLeavesTheRoom)
{
    add_level(room_mesh(H));
    frame();
    const GVector directions[] = {{200, 0, 0},  {-200, 0, 0},   {0, 200, 0},   {0, -200, 0},  {0, 0, 200},
                                  {0, 0, -200}, {200, 200, 200}, {-200, 150, 90}, {37, -200, -180}};
    for (std::int32_t step : {8, 80, 144})
        for (std::int32_t radius : {0, 1024, 2048})
            for (const GVector& v : directions) {
                frame_step = step;
                Object_id id = mover({0, 0, 0}, v);
                for (int frame = 0; frame < 150; ++frame) {
                    move_with_collision(id, radius, 256);
                    if (frame % 10 == 9) {  // a volume pushes it on toward where it first went
                        GVector push = v;
                        send1(id, "add_velocity", to_msg(&push));
                    }
                    const GVector p = mob(id)->pos;
                    ASSERT_TRUE(std::abs(p.x) < H && std::abs(p.y) < H && std::abs(p.z) < H)
                        << "step " << step << " radius " << radius << " v " << v.x << "," << v.y << "," << v.z
                        << " frame " << frame << " at " << p.x << "," << p.y << "," << p.z;
                }
                destroy_object(id);
            }
}

TEST_F(Motion, AnObjectLeftAgainstAWallItDidNotTestCannotStepThroughIt)
{
    // Two bounces (the x wall, then the ceiling) leave it 740 from the far z
    // wall, which no test of that move reached; the next sub-step is 900 long.
    add_level(room_mesh(H));
    frame();
    frame_step = 144;
    Object_id id = mover({-18000, 17100, 15660}, {-200, 200, 200});
    for (int i = 0; i < 6; ++i) {
        move_with_collision(id, 1024, 256);
        const GVector p = mob(id)->pos;
        ASSERT_TRUE(std::abs(p.x) < H && std::abs(p.y) < H && std::abs(p.z) < H)
            << i << ": " << p.x << "," << p.y << "," << p.z;
    }
}

TEST_F(Motion, ThroughADoorwayButNotThroughItsWall)
{
    // A wall across z = 0 with a doorway 8000 wide and high in its middle.
    auto wall = std::make_unique<Test_mesh>();
    const std::int32_t W = 30000, D = 4000;
    wall->points = {{-W, -W, 0}, {-W, W, 0}, {-D, W, 0}, {-D, -W, 0},  // left of the door
                    {D, -W, 0},  {D, W, 0},  {W, W, 0},  {W, -W, 0},   // right
                    {-D, D, 0},  {-D, W, 0}, {D, W, 0},  {D, D, 0}};   // above
    wall->add_polygon({0, 1, 2, 3}, {0, 0, -4096});
    wall->add_polygon({4, 5, 6, 7}, {0, 0, -4096});
    wall->add_polygon({8, 9, 10, 11}, {0, 0, -4096});
    wall->finish();
    add_level(std::move(wall));
    frame();
    frame_step = 80;
    Object_id through = mover({0, -2000, -10000}, {0, 0, 100});
    Object_id blocked = mover({10000, 0, -10000}, {0, 0, 100});
    for (int i = 0; i < 30; ++i) {
        move_with_collision(through, 1024, 256);
        move_with_collision(blocked, 1024, 256);
    }
    EXPECT_GT(mob(through)->pos.z, 10000);
    EXPECT_LT(mob(blocked)->pos.z, 0);
    EXPECT_LT(mob(blocked)->velocity.z, 0);
}

TEST_F(Motion, ASlopeTurnsAFallIntoASlide)
{
    // A floor rising toward +z at 45 degrees, through the origin.
    auto slope = std::make_unique<Test_mesh>();
    slope->points = {{-10000, -10000, -10000}, {-10000, 10000, 10000}, {10000, 10000, 10000}, {10000, -10000, -10000}};
    slope->add_polygon({0, 1, 2, 3}, {0, 2896, -2896});
    slope->finish();
    add_level(std::move(slope));
    frame();
    Object_id id = mover({0, 2000, 0}, {0, -100, 0});
    std::int32_t impact = 0;
    for (int i = 0; i < 20 && !impact; ++i)
        impact = move_with_collision(id, 1024, 256);
    EXPECT_GT(impact, 0);
    // Off down the slope, no longer falling (the normal is scaled by the
    // approximate length, so the mirror is not exact).
    EXPECT_GT(mob(id)->velocity.y, -10);
    EXPECT_LT(mob(id)->velocity.z, -90);
}

TEST_F(Motion, OtherObjectsAreSolidWhenTheySaySo)
{
    auto cube = Test_mesh::cube(1000);
    Object_id wall_obj = new_object(k_world_class);
    Object_id ghost = new_object(k_mobile_class);  // K_mobile does not answer treat_as_solid
    add_shape_element(&cube->mesh, {0, 0, 5000}, nullptr, wall_obj, 0);
    add_shape_element(&cube->mesh, {10000, 0, 5000}, nullptr, ghost, 0);
    frame();
    Object_id a = mover({0, 0, 2800}, {0, 0, 200});
    move_with_collision(a, 1024, 256);
    EXPECT_EQ(mob(a)->velocity.z, -200);
    EXPECT_EQ(collision_scratch.last_collision_object, wall_obj);
    Object_id b = mover({10000, 0, 2800}, {0, 0, 200});
    move_with_collision(b, 1024, 256);
    EXPECT_EQ(mob(b)->velocity.z, 200);
    EXPECT_EQ(mob(b)->pos.z, 3000);
    EXPECT_EQ(collision_scratch.last_collision_object, ghost);
}

TEST_F(Motion, CollisionBoxesStopMoversOnly)
{
    auto cube = Test_mesh::cube(500);
    Object_id door = new_object(k_world_class);
    world_part_of(door)->pos = {0, 0, 5000};
    world_part_of(door)->render_node = add_shape_element(&cube->mesh, {0, 0, 5000}, nullptr, door, 0);
    const GVector lo{-4096, -4096, -100}, hi{4096, 4096, 100};
    Object_id box = collvol_attach(door, nullptr, 1, &lo, &hi, COLLVOL_STOPS_MOVERS);
    ASSERT_NE(box, 0);
    world_part_of(door)->render_flags = EF_NOT_HIT;  // only the box counts
    world_part_of(door)->render_node->flags |= EF_NOT_HIT;
    // From local z -150 to +50: across the box's lower face at -100.
    Object_id a = mover({0, 0, 4850}, {0, 0, 200});
    const std::int32_t impact = move_with_collision(a, 1024, 256);
    EXPECT_GT(impact, 0);
    EXPECT_EQ(mob(a)->pos.z, 4850 - 1024);  // old position, a quarter of the face normal back
    EXPECT_EQ(mob(a)->velocity.z, -200);
    EXPECT_EQ(mob(a)->prev.z, 0);
    // Moving away from the face: not a hit, the move goes on.
    Object_id b = mover({0, 0, 4850}, {0, 0, -200});
    EXPECT_EQ(move_with_collision(b, 1024, 256), 0);
    EXPECT_EQ(mob(b)->pos.z, 4650);
    instance_of<sCollVol>(box)->type_mask = COLLVOL_STOPS_SHOTS;
    Object_id c = mover({0, 0, 4850}, {0, 0, 200});
    move_with_collision(c, 1024, 256);
    EXPECT_EQ(mob(c)->pos.z, 5050);
}

TEST_F(Motion, RadiiTooSmallForASubStepAreRefused)
{
    Object_id id = mover({0, 0, 0}, {0, 0, 100});
    EXPECT_EQ(move_with_collision(id, 1, 256), 0);
    EXPECT_EQ(mob(id)->pos.z, 0);
    player_id = id;
    EXPECT_EQ(move_with_collision(id, 3, 256), 0);
    EXPECT_EQ(mob(id)->pos.z, 0);
    move_with_collision(id, 4, 256);
    EXPECT_EQ(mob(id)->pos.z, 100);
}

}  // namespace
