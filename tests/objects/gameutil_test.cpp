/*
 * Checks the helpers that measure distances, damp speed, turn objects, project points onto the
 * screen and decide whether one object sees another. Positions are in world units, of which 1024
 * make one file unit, and unit directions and matrix rows have length 4096. The Geometry fixture
 * places objects and reads back where their nose points; Sight builds on it with a wall across the
 * view and runs a frame before sight is tested. Expected values are worked out by hand or in
 * floating point, with a tolerance where the helpers round.
 */
#include "game/world_objects_fixture.h"

#include "Code/objects/gameutil.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

class Geometry : public World_objects {
protected:
    Object_id at(GVector pos, sClass* cls = nullptr)
    {
        Object_id id = new_object(cls ? cls : k_mobile_class);
        world_part_of(id)->pos = pos;
        return id;
    }
    // The third row of an object's matrix is the direction of its nose, 4096 long; an unturned
    // object gives 0, 0, 4096.
    static GVector forward(Object_id id)
    {
        const GMatrix* m = world_part_of(id)->matrix;
        return {m->m[6], m->m[7], m->m[8]};
    }
};

TEST_F(Geometry, DistancesSlopesAndBeyond)
{
    // Offsets are cut to whole file units before squaring: 2047 / 1024 gives 1, and -1 rounds down
    // to -1, whose square is 1.
    EXPECT_EQ(object_dist_sq(at({0, 0, 0}), at({2047, 0, 0})), 1);
    EXPECT_EQ(object_dist_sq(at({0, 0, 0}), at({-1, 0, 0})), 1);  // rounds down
    EXPECT_EQ(object_dist_sq(at({0, 0, 0}), at({100000 * 1024, 0, 0})), 10000000000LL);  // no wrap
    // -1 cannot be a squared distance, so it marks a missing object.
    EXPECT_EQ(object_dist_sq(at({0, 0, 0}), 0), -1);

    struct Slope {
        std::int32_t x, y;
    };
    // Outside 0 to 100 the graph stays flat at 10 or 20, so -5 gives 10 and 200 gives 20.
    for (const Slope& s : {Slope{50, 15}, Slope{-5, 10}, Slope{200, 20}, Slope{0, 10}, Slope{100, 20}})
        EXPECT_EQ(one_slope_graph(0, 100, 10, 20, s.x), s.y) << s.x;
    EXPECT_EQ(one_slope_graph(0, 3, 0, 10, 1), 3);  // toward zero

    struct Beyond {
        GVector v, w;
        std::int32_t answer;
    };
    // Each component of w must reach at least as far as that of v in v's direction. In the third
    // case y passes with -5 against -1, but x has 0 where 1 is needed, so the answer is 0.
    const Beyond cases[] = {
        {{1, -1, 0}, {1, -1, 0}, 1},
        {{1, -1, 0}, {2, -5, -3}, 1},
        {{1, -1, 0}, {0, -5, 0}, 0},
        {{1, -1, 0}, {2, -5, 1}, 0},  // a zero component needs w <= 0
    };
    for (const Beyond& c : cases)
        EXPECT_EQ(vector_beyond(c.v, c.w), c.answer);
}

TEST_F(Geometry, DampVelocityAlwaysTakesSomethingAndRefusesBadFactors)
{
    Object_id id = at({});
    sMobile* m = instance_of<sMobile>(id);
    struct Case {
        GVector v;
        float factor;
        GVector after;
    };
    // The loss is cut to a whole number but is at least 1: 7 at factor 0.5 would lose 3.5, loses 3
    // and ends at 4, while 1 at 0.0001 still loses 1 and stops.
    const Case cases[] = {
        {{1, -1, 0}, 0.0001f, {0, 0, 0}},
        {{100, -100, 7}, 0.5f, {50, -50, 4}},
        {{100, 0, 0}, 2.0f, {0, 0, 0}},   // f above 1 stops the component
        {{100, 0, 0}, 0.0f, {100, 0, 0}},  // refused: the loop would never end
        {{100, 0, 0}, std::numeric_limits<float>::quiet_NaN(), {100, 0, 0}},
    };
    for (const Case& c : cases) {
        m->velocity = c.v;
        damp_velocity(id, c.factor);
        EXPECT_EQ(m->velocity.x, c.after.x) << c.factor;
        EXPECT_EQ(m->velocity.y, c.after.y) << c.factor;
        EXPECT_EQ(m->velocity.z, c.after.z) << c.factor;
    }
}

TEST_F(Geometry, TurnTowardsStepsThenHalvesAndLevels)
{
    struct Case {
        GVector point;
        std::int32_t towards;
        GVector facing;  // where the nose ends up after many steps
    };
    // With towards at 0 the nose ends up pointing away from the point, hence -4096 for a point on
    // the positive side. A diagonal gives 4096 / sqrt(2) = 2896 on both axes.
    const Case cases[] = {
        {{100000, 0, 0}, 1, {4096, 0, 0}},
        {{-100000, 0, 0}, 1, {-4096, 0, 0}},
        {{0, 100000, 100000}, 1, {0, 2896, 2896}},
        {{100000, 0, 0}, 0, {-4096, 0, 0}},
    };
    for (const Case& c : cases) {
        Object_id id = at({});
        turn_towards(id, c.point, {1000, 1000, 0}, c.towards);
        const GVector first = forward(id);
        EXPECT_NE(first.z, 4096) << "one step turns";
        for (int i = 0; i < 200; ++i)
            turn_towards(id, c.point, {1000, 1000, 0}, c.towards);
        const GVector f = forward(id);
        EXPECT_NEAR(f.x, c.facing.x, 60) << c.point.x;
        EXPECT_NEAR(f.y, c.facing.y, 60) << c.point.y;
        EXPECT_NEAR(f.z, c.facing.z, 60);
    }
    // Straight ahead: nothing, not even the roll; a turn levels the roll at once.
    Object_id rolled = at({});
    matrix_rotate_z(world_part_of(rolled)->matrix, 8000);
    const GMatrix before = *world_part_of(rolled)->matrix;
    turn_towards(rolled, {0, 0, 100000}, {1000, 1000, 0}, 1);
    EXPECT_EQ(std::memcmp(&before, world_part_of(rolled)->matrix, sizeof before), 0);
    turn_towards(rolled, {100000, 0, 100000}, {1000, 1000, 0}, 1);
    GAngles a{};
    matrix_to_angles(*world_part_of(rolled)->matrix, a);
    EXPECT_LT(std::abs(signed_angle(a.roll)), 546);
}

TEST_F(Geometry, FacePointAndMatrixFromDirection)
{
    for (GVector p : {GVector{100000, 0, 0}, GVector{0, 0, -5000}, GVector{3000, 3000, 0}, GVector{0, 70000, 70000}}) {
        const double len = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        // The wanted nose direction is p scaled to length 4096; (3000, 3000, 0) gives 2896 on x
        // and y.
        const double want[3] = {4096 * p.x / len, 4096 * p.y / len, 4096 * p.z / len};
        Object_id id = at({});
        face_point(id, p, 1);
        const GVector f = forward(id);
        EXPECT_NEAR(f.x, want[0], 60) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(f.y, want[1], 60);
        EXPECT_NEAR(f.z, want[2], 60);
        GMatrix m{};
        GVector unit{};
        matrix_from_direction(&p, &unit, &m);
        EXPECT_NEAR(approx_length(unit), 4096, 1);
        EXPECT_NEAR(m.m[6], want[0], 60) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(m.m[7], want[1], 60);
        EXPECT_NEAR(m.m[8], want[2], 60);
    }
}

TEST_F(Geometry, ScreenCoordinatesAndTheBorder)
{
    struct Case {
        GVector point;
        std::int32_t border;
        std::int32_t on, x, y;
    };
    const std::int32_t cx = gscreen.centre_x, cy = gscreen.centre_y, w = gscreen.width;
    // Pixels per unit of sideways offset at a depth: the renderer's projection.
    const std::int32_t div = gscreen.shifting ? 1 << (gscreen.zoom_shift + 8) : gscreen.focal_length;
    // edge projects to about 8 pixels inside the right-hand side of the screen: it counts as on
    // screen with border 0 and off with border 2, and x is written either way.
    const std::int32_t z = 20480, edge = (w / 2 - 8) * z / div;
    const Case cases[] = {
        {{0, 0, z}, 0, 1, cx, cy},
        {{0, 0, -z}, 0, 0, 0, 0},  // behind the viewer
        {{2048, 1024, z}, 0, 1, cx + 2048 * div / z, cy - 1024 * div / z},
        {{z * 4, 0, z}, 0, 0, cx + 4 * div, cy},  // beside the screen: x still written
        {{edge, 0, z}, 0, 1, cx + edge * div / z, cy},
        {{edge, 0, z}, 2, 0, cx + edge * div / z, cy},
    };
    for (const Case& c : cases) {
        view_border = c.border;
        // depth starts at -1, so the check below shows it is written even for a point behind the
        // viewer.
        std::int32_t x = -1, y = -1, depth = -1;
        EXPECT_EQ(get_screen_coord(c.point, &x, &y, &depth), c.on) << c.point.x << "," << c.point.z;
        EXPECT_NEAR(x, c.x, 1) << c.point.x;
        EXPECT_NEAR(y, c.y, 1);
        EXPECT_GE(depth, 0);
    }
    std::int32_t x, y, depth;
    get_screen_coord({0, 0, 20480}, &x, &y, &depth);
    EXPECT_EQ(depth, 20);  // file units
}

class Sight : public Geometry {
protected:
    std::unique_ptr<Test_mesh> wall = Test_mesh::quad(-4000, -4000, 4000, 4000);
    void SetUp() override
    {
        Geometry::SetUp();
        add_split_shape(&wall->mesh, {0, 0, 20000}, nullptr, 0, 0);
        frame();
    }
};

TEST_F(Sight, TheWallTheRangeAndTheNearRule)
{
    struct Case {
        GVector looker, target;
        std::int32_t range;
        std::int32_t seen;
    };
    // The wall stands at z 20000 and reaches 4000 to each side. The fourth case crosses it and is
    // still seen, since 20120 - 15001 = 5119 is under the limit of 5120; one unit further back the
    // ray is cast and meets the wall.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10000}, 100000, 1},
        {{0, 0, 0}, {0, 0, 40000}, 100000, 0},    // behind the wall
        {{0, 0, 0}, {0, 0, 10000}, 9000, 0},      // out of range
        {{0, 0, 15001}, {0, 0, 20120}, 100000, 1},  // 5119 apart: no ray
        {{0, 0, 15000}, {0, 0, 20120}, 100000, 0},  // 5120: the ray decides
        {{9000, 0, 0}, {9000, 0, 40000}, 100000, 1},  // beside the wall
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_of_sight(at(c.looker), at(c.target), c.range, 0), c.seen) << c.looker.z << " " << c.target.z;
    EXPECT_EQ(line_of_sight(at({}), 0, 100000, 0), 0);
}

TEST_F(Sight, CollisionBoxesBlockAndTheTargetsOwnShapeCounts)
{
    Object_id looker = at({9000, 0, 0}), target = at({9000, 0, 40000});
    Object_id door = at({9000, 0, 20000}, k_world_class);
    auto cube = Test_mesh::cube(1000);
    // The door's shape is put far off at x 50000, so the box is all that can block the ray along x
    // 9000.
    world_part_of(door)->render_node = add_shape_element(&cube->mesh, {50000, 0, 0}, nullptr, door, 0);
    const GVector lo{-4096, -4096, -1000}, hi{4096, 4096, 1000};
    Object_id box = collvol_attach(door, nullptr, 1, &lo, &hi, COLLVOL_STOPS_SHOTS);
    ASSERT_NE(box, 0);
    EXPECT_EQ(line_of_sight(looker, target, 100000, 0), 0);
    EXPECT_EQ(line_of_sight(door, target, 100000, 0), 1);  // the owner's own box does not blind it
    instance_of<sCollVol>(box)->enabled = 0;
    EXPECT_EQ(line_of_sight(looker, target, 100000, 0), 1);

    // The first element the ray meets is the target itself.
    Object_id shaped = at({9000, 0, 60000});
    add_shape_element(&cube->mesh, {9000, 0, 60000}, nullptr, shaped, 0);
    frame();
    EXPECT_EQ(line_of_sight(looker, shaped, 100000, 1), 1);
}

TEST_F(Sight, AheadIsASquareConeOf45Degrees)
{
    Object_id looker = at({9000, 0, 0});
    // The sideways offset is compared with the depth: 39000 - 9000 = 30000 against 30000 still
    // passes, against 29000 it fails. The range is ample, so the angle decides.
    EXPECT_EQ(line_of_sight_ahead(looker, at({9000, 0, 30000}), 100000, 0), 1);
    EXPECT_EQ(line_of_sight_ahead(looker, at({39000, 0, 30000}), 100000, 0), 1);  // exactly 45 degrees
    EXPECT_EQ(line_of_sight_ahead(looker, at({39000, 0, 29000}), 100000, 0), 0);
    EXPECT_EQ(line_of_sight_ahead(looker, at({39000, 0, 0}), 100000, 0), 0);  // to the side
}

}  // namespace
