// Wrecks: what a killed object leaves, how a wreck drifts, tumbles and ends,
// and how hits push and break it.

#include "game/effects_fixture.h"

namespace {

// Makes wrecks in two ways, by killing a world object whose block names a dead shape and by
// calling new_deadobj directly, then drives them with update and hit messages and reads their
// fields. A wreck that ends is only marked BASE_QUEUED and stays readable until
// world_flush_queues, so the tests go on using its pointer after its end. Countdowns run in the
// units of frame_step, and hits are checked through the strength they reply with and the
// acceleration they leave for the next update. Lengths are fixed point, 1024 to the unit.
constexpr std::int32_t U = 1024;

class Wrecks : public Effects {
protected:
    // Stands the wreck unturned on the z axis, so a source placed along one axis from it must give
    // a push along that axis alone.
    Object_id wreck(std::int32_t strength = 100, std::int32_t countdown = 0, GVector velocity = {0, 0, 0})
    {
        const GVector at{0, 0, 40 * U};
        return new_deadobj(&at, &velocity, &identity_matrix, strength, countdown, "wreck.fsd");
    }
    // A moving object standing at `at` whose previous position is `from`.
    Object_id source_at(GVector from)
    {
        const Object_id id = new_object(k_mobile_class);
        // The two positions differ by 7 units in x, so a push worked out from pos instead of prev
        // would show a sideways part.
        k_mobile_of(id)->prev = from;
        k_mobile_of(id)->pos = {from.x + 7 * U, from.y, from.z};
        return id;
    }
    static bool same_matrix(const GMatrix& a, const GMatrix& b) { return std::equal(a.m, a.m + 9, b.m); }
};

TEST_F(Wrecks, AKilledObjectLeavesAWreckWhereItStood)
{
    struct Case {
        const char* block;
        std::int32_t countdown;
        bool jitter;
    };
    // A dead_life of 10 becomes a countdown of 80, eight steps for each unit given; without the
    // word the wreck gets WRECK_NO_COUNTDOWN.
    const Case cases[] = {
        {":dead wreck.fsd 200 ", WRECK_NO_COUNTDOWN, false},
        {":dead wreck.fsd 200 :dead_life 10 ", 80, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const Object_id dying = new_object(realobj_class);
        read_block(dying, c.block);
        sRealobj* r = realobj_of(dying);
        r->pos = {3 * U, -U, 30 * U};
        r->velocity = {100, 0, -60};
        matrix_rotate_y(&r->orientation, 4000);
        r->env_mask = ENV_ALL;
        send_msg0(dying, engine_sel.kill);
        Object_id made = 0;
        // The kill message returns no id, so the new wreck is found by search. Ids start at 1
        // because 0 means no object.
        for (Object_id id = 1; id < object_capacity(); ++id)
            if (deadobj_of(id) && !(deadobj_of(id)->status & BASE_QUEUED))
                made = id;
        ASSERT_NE(made, 0);
        const sDeadobj* d = deadobj_of(made);
        EXPECT_EQ(d->pos.x, 3 * U);
        EXPECT_EQ(d->pos.z, 30 * U);
        // The dying object is read after its kill message, which works because its memory stays
        // until the flush at the end of the loop.
        EXPECT_TRUE(same_matrix(d->orientation, r->orientation));
        EXPECT_EQ(d->matrix, &d->orientation);
        EXPECT_EQ(d->strength, 200);
        EXPECT_EQ(d->countdown, c.countdown);
        EXPECT_EQ(d->shape, &shapes["wreck.fsd"]->shape);
        EXPECT_EQ(d->env_mask, ENV_ALL);
        EXPECT_NE(d->list_flags & (LIST_TARGET << LIST_IN_SHIFT), 0);
        EXPECT_NE(d->list_flags & (LIST_BODY << LIST_IN_SHIFT), 0);
        if (c.jitter) {
            // The jitter is random, so only its range is checked: 401 to 500 comes off x, which
            // turns 100 into -400 to -301.
            EXPECT_GE(d->velocity.x, 100 - 500);
            EXPECT_LE(d->velocity.x, 100 - 401);
        } else {
            EXPECT_EQ(d->velocity.x, 100);
            EXPECT_EQ(d->velocity.z, -60);
        }
        // The search above keeps the highest id it meets, so each case has to clear its wreck
        // before the next one starts.
        world_kill_all();
        world_flush_queues();
    }
    EXPECT_EQ(new_deadobj(nullptr, nullptr, &identity_matrix, 1, 0, ""), 0);
    // Without a shape name no wreck is made, and the caller gets id 0.
    EXPECT_EQ(new_deadobj(nullptr, nullptr, &identity_matrix, 1, 0, nullptr), 0);
}

TEST_F(Wrecks, WithACountdownAWreckTumblesAndExplodesWhereItIs)
{
    frame_step = 40;
    const Object_id id = wreck(100, 100);
    const sDeadobj* d = deadobj_of(id);
    GMatrix before = d->orientation;
    send_msg0(id, engine_sel.update);
    EXPECT_FALSE(same_matrix(d->orientation, before)) << "it tumbles";
    GMatrix expected = identity_matrix;
    // The tumble grows with frame_step: 40 * 9100 / 8 / 100 gives 455 about x, and 40 * 3094 / 8 /
    // 100 gives 154 about y. Rotations do not commute, so x has to come before y here as well.
    matrix_rotate_x(&expected, ((40 * 9100) >> 3) / 100);
    matrix_rotate_y(&expected, ((40 * 3094) >> 3) / 100);
    EXPECT_TRUE(same_matrix(d->orientation, expected));
    EXPECT_EQ(d->countdown, 60);
    EXPECT_TRUE(explosions().empty());
    // Each update takes 40 off, so the countdown goes 100, 60, 20, -20 and the third update is the
    // one that ends the wreck.
    send_msg0(id, engine_sel.update);
    send_msg0(id, engine_sel.update);
    EXPECT_NE(d->status & BASE_QUEUED, 0) << "killed when the countdown runs out";
    const auto made = explosions();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->size, 2);
    EXPECT_EQ(made[0]->kind, EXPLODE_FIREBALL);
    EXPECT_EQ(made[0]->pos.z, 40 * U);
    EXPECT_EQ(made[0]->moving, 0);
    EXPECT_EQ(d->pos.z, 40 * U) << "a still wreck stays where it was made";
}

TEST_F(Wrecks, WithoutACountdownAWreckNeitherTumblesNorExplodesUntilShotToPieces)
{
    const Object_id id = wreck(100, 0);
    const sDeadobj* d = deadobj_of(id);
    for (int i = 0; i < 50; ++i)
        send_msg0(id, engine_sel.update);
    EXPECT_TRUE(same_matrix(d->orientation, identity_matrix));
    EXPECT_TRUE(explosions().empty());
    EXPECT_EQ(d->pos.z, 40 * U);
    const Object_id gun = source_at({0, 0, 0});
    // The reply to a hit is the strength left: 100 - 60 is 40. The next hit of 41 overshoots by
    // one, yet the reply is 0 and not -1.
    EXPECT_EQ(send2(id, "hit", gun, 60), 40);
    EXPECT_EQ(send2(id, "hit", gun, 41), 0);
    EXPECT_NE(d->status & BASE_QUEUED, 0);
    ASSERT_EQ(explosions().size(), 1u);
    EXPECT_EQ(explosions()[0]->size, 2);
}

TEST_F(Wrecks, AnInertWreckAndANullHitChangeNothing)
{
    const Object_id inert = wreck(WRECK_INERT, 100, {300, 0, 0});
    const Object_id gun = source_at({0, 0, 0});
    // An inert wreck answers with its own id instead of a strength, and it ignores its velocity of
    // 300 and its countdown as well.
    EXPECT_EQ(send2(inert, "hit", gun, 5000), inert);
    for (int i = 0; i < 5; ++i)
        send_msg0(inert, engine_sel.update);
    const sDeadobj* d = deadobj_of(inert);
    EXPECT_EQ(d->pos.x, 0);
    EXPECT_EQ(d->countdown, 100);
    EXPECT_EQ(d->accel_applied, 0);

    const Object_id id = wreck(100);
    EXPECT_EQ(send2(id, "hit", gun, 0), 100);
    EXPECT_EQ(deadobj_of(id)->accel_applied, 0);
    // This 0 is not a strength left, which would be 50; a hit without a source gets it whatever
    // the damage.
    EXPECT_EQ(send2(id, "hit", 0, 50), 0) << "no source";
}

TEST_F(Wrecks, AHitPushesAwayFromTheSourceOnce)
{
    frame_step = 40;
    // Strong enough to outlast both hits: 64000 and 32000 leave 4000.
    const Object_id id = wreck(100000);
    sDeadobj* d = deadobj_of(id);
    // The source's previous position lies straight below the wreck, its
    // present one off to the side: the push follows the previous one.
    const Object_id gun = source_at({0, -40 * U, 40 * U});
    const std::int32_t damage = 64000;
    send2(id, "hit", gun, damage);
    EXPECT_EQ(d->accel.x, 0);
    // 64000 / 32 is 2000, with 250 either way allowed for rounding in the direction.
    EXPECT_NEAR(d->accel.y, damage / 32, damage / 256) << "about damage / 32 along the direction";
    EXPECT_EQ(d->accel_applied, 1);
    EXPECT_EQ(d->strength, 100000 - damage);
    const std::int32_t push = d->accel.y;
    send_msg0(id, engine_sel.update);
    // An update adds accel * frame_step / 1024, so a push of 2000 over a step of 40 gives a
    // velocity of 78.
    EXPECT_EQ(d->velocity.y, push * 40 / 1024);
    const std::int32_t speed = d->velocity.y;
    // The push acts once: a later hit adds only its own.
    send2(id, "hit", gun, damage / 2);
    EXPECT_NEAR(d->accel.y, push / 2, 2);
    send_msg0(id, engine_sel.update);
    EXPECT_NEAR(d->velocity.y, speed + push / 2 * 40 / 1024, 1);

    // Large damage does not overflow the push.
    const Object_id big = wreck(INT32_MAX);
    // Doubling this damage would already pass the 32-bit limit, so a product taken in 32 bits
    // could wrap and turn the push negative. The wreck's strength of INT32_MAX is still larger
    // than the hit.
    send2(big, "hit", gun, 2000000000);
    EXPECT_GT(deadobj_of(big)->accel.y, 0);
}

TEST_F(Wrecks, ASourceThatDoesNotMovePushesFromWhereItIs)
{
    const Object_id id = wreck(1000);
    const Object_id post = new_object(k_base_class);
    // This object is given only a position, to the left of the wreck at the same height and depth,
    // so the push must be along positive x with exactly nothing in y.
    k_base_of(post)->pos = {-40 * U, 0, 40 * U};
    send2(id, "hit", post, 64000);
    EXPECT_GT(deadobj_of(id)->accel.x, 0);
    EXPECT_EQ(deadobj_of(id)->accel.y, 0);
}

TEST_F(Wrecks, StateLinesKeepTheCountdownAndSmallShapesAreSolid)
{
    const Object_id id = wreck(100, 77);
    expect_round_trip(id);
    EXPECT_EQ(deadobj_of(load_copy(id))->countdown, 77);
    EXPECT_EQ(send1(id, "treat_as_solid", 0), 1) << "six polygons";
    auto many = std::make_unique<Test_mesh>();
    for (int i = 0; i < 7; ++i) {
        // One point per polygon is enough, since the answer turns on the number of polygons: six
        // are solid, seven are not.
        many->points.push_back({i * U, 0, 0});
        many->add_polygon({i}, {0, 0, 4096});
    }
    many->finish();
    add_shape("rubble.fsd", std::move(many));
    deadobj_of(id)->shape = &shapes["rubble.fsd"]->shape;
    EXPECT_EQ(send1(id, "treat_as_solid", 0), 0);
}

}  // namespace

namespace {

// The demo robot's wreck stands in the demo episode's level folder, where
// wrecks are looked up.
TEST_F(Wrecks, TheDemoRobotsWreckLoadsFromTheLevelFolder)
{
    setup_shape((std::string(KORV_SOURCE_DIR) + "/data/shapes/levels/Demo/").c_str());
    std::string why;
    const sShape* s = shape_try_find("robot_dead.fsd", &why);
    ASSERT_NE(s, nullptr) << why;
    const GVector at{0, 0, 20 * U};
    const Object_id id = new_deadobj(&at, nullptr, &identity_matrix, 200, 0, "robot_dead.fsd");
    ASSERT_NE(id, 0);
    // The wreck uses the very shape found above, not a second copy. A null velocity is accepted.
    EXPECT_EQ(deadobj_of(id)->shape, s);
    EXPECT_GT(deadobj_of(id)->radius, 0);
    EXPECT_EQ(send1(id, "treat_as_solid", 0), 0) << "seven polygons";
}

}  // namespace
