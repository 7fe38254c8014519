// Gravity volumes: the accelerations and velocity pushes they give the objects
// inside over a run of frames, and their state lines.

#include "Code/objects/gravity.h"
#include "Code/shell/dispatch.h"
#include "game/craft_standin.h"

namespace {

class Gravities : public Craft_volumes {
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

TEST_F(Gravities, BlackHolePullsItsOwnerByHalfAndNotWithinThreeUnits)
{
    Object_id centre = mobile({0, 0, 0}, 0);
    Object_id owner = mobile({0, 0, 0}, VOL_GRAVITY);
    Object_id hole = spawn_blkhole(owner, centre, BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, 16, 1);
    ASSERT_NE(hole, 0);
    EXPECT_EQ(volume_of(hole)->vflags, VOL_GRAVITY);
    frame_step = 16;
    send0(hole, "update");  // grown to 102400 on each axis
    ASSERT_EQ(volume_of(hole)->radii.x, 102400);
    // g = 2048: g * 4096 / L along the axis, the owner's halved.
    const struct {
        GVector pos;
        std::int32_t other, owners;
    } cases[] = {
        {{8192, 0, 0}, -1024, -512},
        {{-40960, 0, 0}, 204, 102},
        {{3071, 0, 0}, 0, 0},
    };
    for (const auto& k : cases) {
        Object_id other = mobile(k.pos, VOL_GRAVITY);
        k_mobile_of(owner)->pos = k.pos;
        k_mobile_of(owner)->accel = {0, 0, 0};
        update_volumes();
        EXPECT_EQ(k_mobile_of(other)->accel.x, k.other) << k.pos.x;
        EXPECT_EQ(k_mobile_of(owner)->accel.x, k.owners) << k.pos.x;
        set_list_membership(other, 0);
    }
}

TEST_F(Gravities, BlackHoleGrowsToItsSizeAndEndsWithItsCompanion)
{
    Object_id centre = mobile({5000, 0, 0}, 0);
    Object_id hole = spawn_blkhole(0, centre, BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, 17, 1);
    const sBlkhole* b = static_cast<const sBlkhole*>(volume_of(hole));
    const Object_id companion = b->companion;
    ASSERT_NE(companion, 0);
    EXPECT_EQ(b->pos.x, 5000);
    EXPECT_EQ(b->lifetime, 12000);
    EXPECT_EQ(k_mobile_of(companion)->pos.x, 5000);
    frame_step = 16;
    // Updates sent -> half size; 12000 units of life at 16 a frame last 750.
    const struct {
        int updates;
        std::int32_t radius;
        bool alive;
    } table[] = {{1, 102400, true}, {2, 179200, true}, {10, 179200, true}, {749, 179200, true}, {750, 179200, false}};
    int done = 0;
    for (const auto& row : table) {
        for (; done < row.updates; ++done)
            send0(hole, "update");
        EXPECT_EQ(volume_of(hole)->radii.x, row.radius) << row.updates;
        EXPECT_EQ(!(volume_of(hole)->status & BASE_QUEUED), row.alive) << row.updates;
        EXPECT_EQ(!(k_mobile_of(companion)->status & BASE_QUEUED), row.alive) << row.updates;
    }
    EXPECT_FALSE(list_contains(static_cast<std::uintptr_t>(hole), volumes_list));
    world_flush_queues();
    EXPECT_EQ(object_class(hole), nullptr);
    EXPECT_EQ(object_class(companion), nullptr);
}

// A black hole saved mid-life and loaded goes on as it was: its size, life
// and companion; at its end it takes the companion with it.
TEST_F(Gravities, RestoredBlackHoleGoesOnWithItsCompanionAndEndsWithIt)
{
    Object_id centre = mobile({0, 0, 0}, 0);
    Object_id hole = spawn_blkhole(0, centre, BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, 17, 1);
    frame_step = 16;
    for (int i = 0; i < 10; ++i)
        send0(hole, "update");
    const std::string saved = save(hole);
    Object_id copy = load_copy(hole);
    EXPECT_EQ(save(copy, "again.txt"), saved);
    const sBlkhole* b = static_cast<const sBlkhole*>(volume_of(copy));
    const Object_id companion = static_cast<const sBlkhole*>(volume_of(hole))->companion;
    EXPECT_EQ(b->g, 17 * 128);
    EXPECT_EQ(b->lifetime, 12000 - 10 * 16);
    EXPECT_EQ(b->companion, companion);
    // 11840 units of life left at 16 a frame: 740 updates.
    for (int i = 0; i < 739; ++i)
        send0(copy, "update");
    EXPECT_FALSE(volume_of(copy)->status & BASE_QUEUED);
    EXPECT_FALSE(k_mobile_of(companion)->status & BASE_QUEUED);
    send0(copy, "update");
    EXPECT_TRUE(volume_of(copy)->status & BASE_QUEUED);
    EXPECT_TRUE(k_mobile_of(companion)->status & BASE_QUEUED) << "the companion outlives its hole";
}

// Read from a state file, a companion id that names no companion leaves the
// hole to go at its first update, and nothing else goes with it.
TEST_F(Gravities, RestoredBlackHoleWithoutItsCompanionGoesAlone)
{
    Object_id centre = mobile({0, 0, 0}, 0);
    Object_id hole = spawn_blkhole(0, centre, BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, 17, 1);
    static_cast<sBlkhole*>(volume_of(hole))->companion = centre;
    save(hole);
    Object_id copy = load_copy(hole);
    send0(copy, "update");
    EXPECT_TRUE(volume_of(copy)->status & BASE_QUEUED);
    EXPECT_FALSE(k_mobile_of(centre)->status & BASE_QUEUED);
}

TEST_F(Gravities, AnnouncedBlackHoleIsHeldToTheGamesLimits)
{
    Object_id centre = mobile({0, 0, 0}, 0);
    Object_id hole = spawn_blkhole(0, centre, 1 << 30, 1 << 30, 1 << 30, 1 << 30, 0);
    const sBlkhole* b = static_cast<const sBlkhole*>(volume_of(hole));
    EXPECT_EQ(b->growth, BLKHOLE_GROWTH * ANNOUNCED_BLKHOLE_FACTOR);
    EXPECT_EQ(b->lifetime, BLKHOLE_LIFETIME * ANNOUNCED_BLKHOLE_FACTOR * 8);
    EXPECT_EQ(b->max_radius, BLKHOLE_MAX_RADIUS * ANNOUNCED_BLKHOLE_FACTOR);
    EXPECT_EQ(b->g, BLKHOLE_STRENGTH * ANNOUNCED_BLKHOLE_FACTOR * 128);
    Object_id bad = spawn_blkhole(0, centre, -5, -5, -5, -5, 0);
    EXPECT_EQ(static_cast<const sBlkhole*>(volume_of(bad))->lifetime, 0);
}

TEST_F(Gravities, PullsAndWindsLightThePlayersAlertInPlayOnly)
{
    volume(gravity_class, "( :radii 10 10 10 :g 0 -1 0 )");
    volume(pgravity_class, "( :radii 10 10 10 :g 1 )");
    volume(wind_class, "( :radii 10 10 10 :tgt_speed 100 :base_accel 1 )");
    const struct {
        std::int32_t mask;
        std::int32_t world;
        bool player;
        std::int32_t alerts;
    } cases[] = {
        {VOL_GRAVITY, WORLD_SIM, true, ALERT_GRAVITY},
        {VOL_PGRAVITY, WORLD_NET, true, ALERT_GRAVITY},
        {VOL_WIND, WORLD_SIM, true, ALERT_GRAVITY},
        {VOL_GRAVITY | VOL_WIND, WORLD_GUI, true, 0},  // the front end
        {VOL_GRAVITY, WORLD_SIM, false, 0},           // another craft
        {VOL_DAMPING, WORLD_SIM, true, 0},            // none of them
    };
    for (const auto& k : cases) {
        current_world = k.world;
        player_id = 0;
        Object_id c = craft({0, 0, 5000}, k.mask, k.player);
        update_volumes();
        EXPECT_EQ(standin_of(c)->alerts, k.alerts) << k.mask << " world " << k.world;
        set_list_membership(c, 0);
    }
    current_world = WORLD_NONE;
}

// A shape of two corner points.
struct Box_shape {
    GVector points[2];
    sShape_mesh mesh{};
    Test_shape shape{"door.fsd", &mesh};
    Box_shape(GVector lo, GVector hi) : points{lo, hi}
    {
        mesh.point_count = 2;
        mesh.points = points;
    }
};

TEST_F(Gravities, RobgravitySlabsOnBothFacesOfTheThinnestAxis)
{
    // 20 units wide (x), 4 thick (y), 40 deep (z), slabs 8 units deep.
    Box_shape door({-10240, -2048, -20480}, {10240, 2048, 20480});
    Object_id owner = mobile({100000, 0, 0}, 0);
    GMatrix half_turn = identity_matrix;
    matrix_rotate_z(&half_turn, 0x8000);  // x and y reversed
    const struct {
        const GMatrix* matrix;
        GVector pos[2];
        std::int32_t gy[2];
    } cases[] = {
        {nullptr, {{100000, -6144, 0}, {100000, 6144, 0}}, {-6000, 6000}},
        {&half_turn, {{100000, 6144, 0}, {100000, -6144, 0}}, {6000, -6000}},
    };
    for (const auto& k : cases) {
        Object_id ids[2] = {};
        const Object_id first = create_robgravity_volumes_from_shape(owner, k.matrix, &door.shape.shape, 8192, ids);
        EXPECT_EQ(first, ids[0]);
        for (int side = 0; side < 2; ++side) {
            const sGravity* v = static_cast<const sGravity*>(volume_of(ids[side]));
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(object_class(ids[side]), robgravity_class);
            EXPECT_EQ(v->vflags, VOL_ROBGRAVITY);
            EXPECT_EQ(v->env_mask, ENV_INSIDE);
            EXPECT_TRUE(list_contains(static_cast<std::uintptr_t>(ids[side]), volumes_list));
            EXPECT_NEAR(v->pos.x, k.pos[side].x, 2) << side;
            EXPECT_NEAR(v->pos.y, k.pos[side].y, 2) << side;
            EXPECT_NEAR(v->radii.x, 13312, 2) << side;
            EXPECT_NEAR(v->radii.y, 4096, 2) << side;
            EXPECT_EQ(v->radii.z, 23552) << side;
            EXPECT_NEAR(v->g.y, k.gy[side], 2) << side;
            EXPECT_NEAR(v->g.x, 0, 2) << side;
        }
    }
    // A robot below the door is inside the lower slab of both sets, each
    // pushing it away from the door.
    Object_id robot = mobile({100000, -5000, 0}, VOL_ROBGRAVITY);
    update_volumes();
    EXPECT_EQ(k_mobile_of(robot)->accel.y, -12000);
    EXPECT_EQ(k_mobile_of(robot)->velocity.y, -200);  // -300 held at the top speed
}

TEST_F(Gravities, RobgravitySlabsTieAndFaults)
{
    Box_shape square({-2048, -2048, -20480}, {2048, 2048, 20480});  // x and y tie: x
    Object_id ids[2] = {};
    create_robgravity_volumes_from_shape(0, nullptr, &square.shape.shape, 1024, ids);
    EXPECT_EQ(static_cast<const sGravity*>(volume_of(ids[0]))->g.x, -6000);
    Box_shape huge({-512000, -512000, -512000}, {512000, 512000, 512000});
    EXPECT_EQ(stop_message([&] { create_robgravity_volumes_from_shape(0, nullptr, &huge.shape.shape, 1024); }),
              "difficulty generating robgravity");
    EXPECT_EQ(stop_message([&] { create_robgravity_volumes_from_shape(0, nullptr, nullptr, 1024); }),
              "try a bit harder ...create_robgravity_volumes_from_shape");
}

}  // namespace
