// Gravity volumes: the accelerations and velocity pushes they give the objects
// inside over a run of frames, and their state lines.

#include "Code/app/gravity.h"
#include "app/volume_fixture.h"

namespace {

class Gravities : public Volume_kinds {
protected:
    static void expect(const GVector& got, const GVector& want, const char* what, int frame)
    {
        EXPECT_EQ(got.x, want.x) << what << " frame " << frame;
        EXPECT_EQ(got.y, want.y) << what << " frame " << frame;
        EXPECT_EQ(got.z, want.z) << what << " frame " << frame;
    }
};

TEST_F(Gravities, GravityAndRobgravityOverFrames)
{
    Object_id grav = volume(gravity_class, "( :radii 10 10 10 :g 1 -3 0 )");
    Object_id rob = volume(robgravity_class, "( :radii 10 10 10 :g -1 0 7 )");
    EXPECT_EQ(volume_of(grav)->vflags, VOL_GRAVITY);
    EXPECT_EQ(volume_of(rob)->vflags, VOL_ROBGRAVITY);
    EXPECT_FALSE(is_ancestor(robgravity_class, gravity_class));
    Object_id craft = mobile({0, 0, 0}, VOL_GRAVITY);
    Object_id robot = mobile({0, 0, 0}, VOL_ROBGRAVITY);
    Object_id both = mobile({0, 0, 0}, VOL_GRAVITY | VOL_ROBGRAVITY);
    // Accelerations gathered (nothing clears them between these passes) and
    // velocities pushed by Robgravity's g / 20 (truncated: -128/20 = -6,
    // 896/20 = 44) after N frames; add_velocity holds each axis within the
    // absolute maximum velocity (200).
    const struct {
        int frames;
        GVector craft_accel, robot_accel, robot_velocity, both_accel;
    } table[] = {
        {1, {128, -384, 0}, {-128, 0, 896}, {-6, 0, 44}, {0, -384, 896}},
        {2, {256, -768, 0}, {-256, 0, 1792}, {-12, 0, 88}, {0, -768, 1792}},
        {5, {640, -1920, 0}, {-640, 0, 4480}, {-30, 0, 200}, {0, -1920, 4480}},  // z held at the top speed
    };
    int done = 0;
    for (const auto& row : table) {
        for (; done < row.frames; ++done)
            update_volumes();
        expect(k_mobile_of(craft)->accel, row.craft_accel, "craft accel", row.frames);
        expect(k_mobile_of(craft)->velocity, {0, 0, 0}, "craft velocity", row.frames);
        expect(k_mobile_of(robot)->accel, row.robot_accel, "robot accel", row.frames);
        expect(k_mobile_of(robot)->velocity, row.robot_velocity, "robot velocity", row.frames);
        expect(k_mobile_of(both)->accel, row.both_accel, "both accel", row.frames);
    }
    // Out of the box: nothing more is added.
    k_mobile_of(craft)->pos.x = 20000;
    update_volumes();
    expect(k_mobile_of(craft)->accel, table[2].craft_accel, "craft outside", 6);
}

TEST_F(Gravities, PgravityPullsTowardsItsPositionAndNotWithinThreeUnits)
{
    Object_id p = volume(pgravity_class, "( :radii 100 100 100 :g 16 )");
    EXPECT_EQ(volume_of(p)->vflags, VOL_PGRAVITY);
    // g = 2048; at L the pull is g * 4096 / L along the axis.
    const struct {
        GVector pos;
        GVector accel;
    } cases[] = {
        {{8192, 0, 0}, {-1024, 0, 0}},
        {{0, -4096, 0}, {0, 2048, 0}},
        {{0, 0, 3071}, {0, 0, 0}},  // closer than three units: no pull
        {{0, 0, 40960}, {0, 0, -204}},
    };
    for (const auto& k : cases) {
        Object_id o = mobile(k.pos, VOL_PGRAVITY);
        update_volumes();
        expect(k_mobile_of(o)->accel, k.accel, "pull", 1);
        set_list_membership(o, 0);
    }
}

TEST_F(Gravities, StateLinesRoundTrip)
{
    expect_round_trip(volume(gravity_class, "( :g 1 2 3 )"));
    expect_round_trip(volume(robgravity_class, "( :g -1 0 2 )"));
    expect_round_trip(volume(pgravity_class, "( :g 9 )"));
    // A strength too large to scale is bounded instead of wrapping.
    EXPECT_GT(static_cast<sPgravity*>(static_cast<void*>(volume_of(volume(pgravity_class, "( :g 99999999 )"))))->g, 0);
}

}  // namespace
