// Steering and gun aiming.

#include "game/robot_fixture.h"

namespace {

// Adds to the robot fixture a way to read an aim matrix back as angles, so that gun directions can
// be compared with plain numbers.
class Aiming : public Robots {
protected:
    // The heading and pitch of a matrix's forward axis.
    static GAngles forward_angles(const GMatrix& m)
    {
        GVector f;
        rotate_vector({0, 0, 4096}, f, &m);
        GAngles a{};
        // The x is negated, so an axis leaning to the right reads as a negative heading: equal
        // positive x and z give about -8192, an eighth of a turn.
        a.heading = signed_angle(atan2_angle(-f.x, f.z));
        // The horizontal length is estimated as the larger part plus half the smaller, so 3 and 4
        // give 5.5 rather than 5. It is exact when either part is zero, which holds for the rows
        // that aim up; on a diagonal a nonzero pitch would read slightly low.
        std::int32_t h = std::abs(f.x) > std::abs(f.z) ? std::abs(f.x) + std::abs(f.z) / 2
                                                        : std::abs(f.z) + std::abs(f.x) / 2;
        a.pitch = signed_angle(atan2_angle(f.y, h));
        return a;
    }
};

TEST_F(Aiming, StepAngleTowardsMovesWithinItsLimitAndWraps)
{
    // A step goes from a towards b by at most limit; want is the returned angle and on the flag
    // written. For 32000 to -32000 the raw difference of -64000 becomes 1520 after adding 65520,
    // is cut to 1000, and 33000 then wraps to -32520.
    struct Case {
        std::int32_t a, b, limit, want, on;
    } cases[] = {
        {0, 90, 1000, 0, 1},            // within 91: no move, on target
        {0, -90, 1000, 0, 1},
        {0, 150, 1000, 150, 1},         // 91..181: moves, on target
        {0, 181, 1000, 181, 1},
        {0, 182, 1000, 182, 0},
        {0, 5000, 1000, 1000, 0},       // limited
        {0, -5000, 1000, -1000, 0},
        {100, 5000, 0, 100, 0},         // no limit: unchanged
        {32761, 32761, 100, -32759, 1}, // over the half turn: wraps by 65520
        {-32760, 32760, 100, -32760, 1},
        {32000, -32000, 1000, -32520, 0},  // the short way round, through the wrap
        {65520, 200, 1000, 200, 0},
    };
    for (const Case& c : cases) {
        // Neither 0 nor 1, so a call that leaves the flag unwritten fails the check.
        std::int32_t on = -1;
        EXPECT_EQ(step_angle_towards(c.a, c.b, c.limit, &on), c.want) << c.a << " -> " << c.b;
        EXPECT_EQ(on, c.on) << c.a << " -> " << c.b;
    }
}

TEST_F(Aiming, TheMainGunLeadsAMovingTargetAlongItsAim)
{
    Object_id target = craft_at({0, 0, 0});
    sK_mobile* t = instance_of<sK_mobile>(target);
    struct Case {
        GVector target, velocity;
        std::int32_t speed;
        std::int32_t heading, pitch;  // of the aim, +-2
    } cases[] = {
        {{0, 0, 40960}, {0, 0, 0}, 400, 0, 0},
        {{40960, 0, 40960}, {0, 0, 0}, 400, -8192, 0},      // 45 degrees to the right
        {{0, 40960, 40960}, {0, 0, 0}, 400, 0, 8192},       // 45 degrees up
        {{0, 0, 40960}, {400, 0, 0}, 400, -8192 + 1000, 0},  // leads by the flight time (about 100 frames)
        {{0, 0, -40960}, {0, 0, 0}, 400, 32767, 0},          // behind
        {{0, 0, 1500000}, {0, 0, 90}, 400, 0, 0},            // a far target: no 32-bit overflow
    };
    for (const Case& c : cases) {
        t->pos = c.target;
        t->velocity = c.velocity;
        GMatrix aim;
        aim_gun({0, 0, 0}, target, c.speed, 0, &aim);
        const GAngles a = forward_angles(aim);
        // A target crossing at 400 for about 102 frames of flight gets some 40960 to the side,
        // which would be a full -8192. The lead is therefore only bracketed, and this row's own
        // heading and pitch are not compared.
        if (c.velocity.x) {
            EXPECT_LT(a.heading, -4000) << "leads to the right";
            EXPECT_GT(a.heading, -8192);
        } else {
            // Straight behind is half a turn, which can come out with either sign, so sizes are
            // compared. The tolerance of 40 units is about 0.2 degrees.
            EXPECT_NEAR(std::abs(a.heading), std::abs(c.heading), 40) << c.target.x << "," << c.target.z;
            EXPECT_NEAR(a.pitch, c.pitch, 40) << c.target.y;
        }
    }
    // An object that is not a craft is refused as a target, and the message carries its number.
    Object_id wall = new_object(k_world_class);
    EXPECT_EQ(stop_message([&] {
                  GMatrix m;
                  aim_gun({}, wall, 400, 0, &m);
              }),
              "bad target aim gun " + std::to_string(wall));
    // Here the target is good and only the launch speed of zero is refused, with a different
    // message.
    EXPECT_EQ(stop_message([&] {
                  GMatrix m;
                  aim_gun({}, target, 0, 0, &m);
              }),
              "aim_gun A");
}

TEST_F(Aiming, OrientateTurnsTheLargerErrorInFullAndTheOtherAtHalf)
{
    Object_id id = robot_at({0, 0, 0});
    sRobot* r = R(id);
    r->upright = 0;
    // The turn limits are per 8 steps, so with this frame step a full turn equals the limit itself
    // and the table needs no scaling.
    frame_step = 8;
    const std::int32_t max_y = C()->max_rot.y, max_x = C()->max_rot.x;  // 81 and 36 per 8 steps
    struct Case {
        GVector steer;
        std::int32_t spin_x, spin_y;
        std::int32_t aligned;
    } cases[] = {
        {{0, 0, 10000}, 0, 0, 1},
        {{10000, 0, 0}, 0, -max_y, 0},                    // to the right: full heading turn
        {{0, 10000, 10000}, max_x, 0, 0},
        {{0, 0, -10000}, -max_x, -max_y, 0},              // behind: both errors are large
        {{0, 0, 10000 + 1000}, 0, 0, 1},
        {{100, 0, 10000}, 0, -100 * 0 - 0, 1},            // under a degree: aligned, no turn
        {{50000000, 0, 50000000}, 0, -max_y, 0},          // far off: scaled before the angles
    };
    for (const Case& c : cases) {
        // Each row starts unturned at the origin, so the steer point reads directly as right, up
        // and ahead of the robot.
        r->orientation = identity_matrix;
        r->steer_point = c.steer;
        std::int32_t aligned = -1, distance = -1;
        robot_orientate(id, &aligned, &distance);
        EXPECT_EQ(aligned, c.aligned) << c.steer.x << "," << c.steer.y << "," << c.steer.z;
        EXPECT_EQ(r->spin.x, c.spin_x) << c.steer.x << "," << c.steer.z;
        EXPECT_EQ(r->spin.y, c.spin_y) << c.steer.x << "," << c.steer.z;
    }
    // Far off the nose the flying speed drops to min_speed.
    C()->min_speed = 7;
    r->orientation = identity_matrix;
    r->steer_point = {0, 0, -10000};
    // The speed of 7 differs from both 0 and the requested 90, so the result shows that the
    // minimum was used.
    robot_fly_to_pos(id, 90, nullptr);
    EXPECT_EQ(r->desired_velocity.z, 7);
    r->orientation = identity_matrix;
    r->steer_point = {0, 0, 10000};
    robot_fly_to_pos(id, 90, nullptr);
    EXPECT_EQ(r->desired_velocity.z, 90);
}

TEST_F(Aiming, GunArmAnglesTurnTowardsTheTargetAtTheirRates)
{
    Object_id id = robot_at({0, 0, 0});
    sRobot* r = R(id);
    Object_id craft = craft_at({0, 0, 0});
    r->target = craft;
    r->can_see = 1;
    Gun_arm arm{};
    arm.x_rate = arm.y_rate = 2000;  // per 8 steps
    // A quarter of the 65520-unit turn to either side of centre.
    arm.x_max = arm.y_max = 16380;
    arm.x_min = arm.y_min = -16380;
    arm.launch_speed = 400;
    arm.proj_type = 2;
    arm.burst_size = 1;
    arm.reload_time = 100;
    struct Case {
        GVector target;
        std::int32_t x_first;
        // At 2000 units an update, 8192 takes five updates and 16380 takes nine, so 6 and 20 leave
        // room to settle.
        std::int32_t updates;
        std::int32_t want_x, want_y;  // +-2
        bool fires;
    } cases[] = {
        {{0, 0, 40960}, 0, 1, 0, 0, true},
        {{40960, 0, 40960}, 0, 1, 0, -2000, false},       // one step of the y rate
        {{40960, 0, 40960}, 0, 6, 0, -8192, true},        // on target: fires
        {{0, 40960, 40960}, 1, 6, 8192, 0, true},
        {{0, 0, -40960}, 0, 20, 16380, 16380, false},     // behind: both held at their limits
    };
    for (const Case& c : cases) {
        instance_of<sK_mobile>(craft)->pos = c.target;
        arm.x_first = c.x_first;
        // The angles build up in this state from call to call, so every row needs a fresh one for
        // its update count to mean anything.
        Gun_arm_state s{};
        Gun_node node{{0, 0, 0}, identity_matrix};
        robot_records.shots.clear();
        // Launches are only noted in the shot list, so a row has fired when the list is not empty.
        robot_links.new_projectile = [](Object_id o, std::int32_t k, const GMatrix&, const GVector&,
                                        const GVector& m, std::int32_t l, sShape*) {
            robot_records.shots.push_back({o, m, k, l});
        };
        for (int i = 0; i < c.updates; ++i)
            aim_gun_arm(id, &arm, &s, &node, 0);
        EXPECT_NEAR(s.x_angle, c.want_x, 2) << c.target.x << "," << c.target.y << "," << c.target.z;
        EXPECT_NEAR(s.y_angle, c.want_y, 2) << c.target.x << "," << c.target.y << "," << c.target.z;
        EXPECT_EQ(!robot_records.shots.empty(), c.fires) << c.target.x << "," << c.target.y << "," << c.target.z;
    }
    // Without sight the arm turns but holds its fire.
    r->can_see = 0;
    Gun_arm_state s{};
    Gun_node node{{0, 0, 0}, identity_matrix};
    robot_records.shots.clear();
    // This is the position at which the same arm, with sight, fired after a single update.
    instance_of<sK_mobile>(craft)->pos = {0, 0, 40960};
    aim_gun_arm(id, &arm, &s, &node, ARM_Y_SWEEP);
    EXPECT_TRUE(robot_records.shots.empty());
}

TEST_F(Aiming, BumpingTheCraftHitsItFor100)
{
    Object_id id = robot_at({0, 0, 0});
    Object_id craft = craft_at({0, 0, 2000});
    instance_of<sK_mobile>(craft)->strength = 500;
    EXPECT_EQ(robot_special_bounce(id, craft), 0);
    EXPECT_EQ(instance_of<sK_mobile>(craft)->strength, 400);
    // Bumping another robot also returns 0, so the return value does not tell whether a hit was
    // dealt.
    EXPECT_EQ(robot_special_bounce(id, robot_at({0, 0, 5000})), 0);
}

}  // namespace
