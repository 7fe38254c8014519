// The keybot: noticing the craft, acquiring, fleeing, bumping into walls,
// being cornered, being shot, being caught, and its state lines.

#include "game/special_fixture.h"

#include <cmath>

namespace {

// Kept outside the fixture because the method that fills it is a plain function; SetUp empties it
// for each test.
inline std::vector<std::tuple<Object_id, std::int32_t, std::int32_t>> keys_given;

Msg craft_give_key(Object_id craft, Msg a, Msg b)
{
    keys_given.emplace_back(craft, std::int32_t(a), std::int32_t(b));
    return 1;
}

// Adds keybot helpers to the special-object fixture and gives the craft a give_key method that
// only records its call.
class Keybots : public Special {
protected:
    void SetUp() override
    {
        Special::SetUp();
        keys_given.clear();
        add_methods(craft_class, {method("give_key", craft_give_key)});
    }
    // A block passed in replaces the default whole, so a keybot made with only :z_accel has no
    // action to give.
    Object_id keybot(const char* block = "( :action give_key 7 1 )", const GVector& at = {0, 0, 20000})
    {
        return place(keybot_class, at, block);
    }
    static sKeybot* K(Object_id id) { return keybot_of(id); }
    static GVector forward_of(const sWorld* w)
    {
        GVector f;
        rotate_vector({0, 0, 4096}, f, orientation_of(w));
        return f;
    }
    // Adds up the distances along the axes, which is enough to compare before and after. The
    // 64-bit arithmetic keeps far-apart positions from overflowing.
    static std::int64_t dist(const GVector& a, const GVector& b)
    {
        return std::llabs(std::int64_t{a.x} - b.x) + std::llabs(std::int64_t{a.y} - b.y) +
               std::llabs(std::int64_t{a.z} - b.z);
    }
};

TEST_F(Keybots, NoticesTheCraftFacesItAndFleesAfterAcquiring)
{
    const Object_id id = keybot();
    sKeybot* k = K(id);
    const GVector craft_pos{50000, 0, 20000};  // 50 units to its right
    craft_at({120000, 0, 20000});              // too far yet
    run(5);
    EXPECT_EQ(k->keybot_mode, KEYBOT_IDLE);
    instance_of<sK_mobile>(player_id)->pos = craft_pos;
    run();
    EXPECT_EQ(k->keybot_mode, KEYBOT_ACQUIRING);
    // Acquiring for 66 hundredths, turning to face the craft.
    run(65);
    EXPECT_EQ(k->keybot_mode, KEYBOT_ACQUIRING);
    // Full forward is 4096, so above 4000 means within about 12 degrees of the craft's direction.
    EXPECT_GT(forward_of(k).x, 4000);
    EXPECT_EQ(k->velocity.x, 0);
    run();
    EXPECT_EQ(k->keybot_mode, KEYBOT_CHOOSING);
    EXPECT_LT(k->dir.x, 0);  // away from the craft
    run();
    EXPECT_EQ(k->keybot_mode, KEYBOT_FLEEING);
    // Measured once it is fleeing, so the time spent acquiring does not count towards the distance
    // gained.
    const std::int64_t before = dist(k->pos, craft_pos);
    run(100);
    EXPECT_GT(dist(k->pos, craft_pos), before + 2000);
    EXPECT_LT(forward_of(k).x, 0);  // it turned to run
}

TEST_F(Keybots, WithoutThrustItTurnsButNeverMoves)
{
    const Object_id id = keybot("( :z_accel 0 )");
    craft_at({30000, 0, 20000});
    run(200);
    // Leaving idle shows that the craft was noticed, so the unchanged position comes from the
    // missing thrust and not from a keybot at rest.
    EXPECT_NE(K(id)->keybot_mode, KEYBOT_IDLE);
    EXPECT_EQ(K(id)->pos.x, 0);
    EXPECT_EQ(K(id)->pos.z, 20000);
}

TEST_F(Keybots, WithNoWayOutItIsCorneredAgainstTheWallFacingTheCraft)
{
    wall_at(23500);  // just behind it, facing it, the craft in front
    const Object_id id = keybot("( :acquire_time 2 )");
    sKeybot* k = K(id);
    craft_at({0, 0, -20000});
    // Waits for the mode instead of a fixed time, since acquiring, choosing and running to the
    // wall all come first.
    ASSERT_TRUE(run_until([&] { return k->keybot_mode == KEYBOT_CORNERED; }, 400));
    EXPECT_EQ(k->no_way_out, 1);
    EXPECT_LT(k->pos.z, 23500);
    EXPECT_GT(k->pos.z, 20000);
    // Cornered for 150 hundredths, turning back to the craft, then it starts over.
    run(140);
    EXPECT_EQ(k->keybot_mode, KEYBOT_CORNERED);
    EXPECT_LT(forward_of(k).z, -4000);
    // 160 runs in all take it past the 150. Only leaving the cornered mode is checked, because it
    // may already be in any of the others.
    run(20);
    EXPECT_NE(k->keybot_mode, KEYBOT_CORNERED);
}

TEST_F(Keybots, AWallMetWhileFleeingWithRoomToTurnMeansANewChoice)
{
    wall_at(23000, 3000);  // a small panel behind it: the level is open round it
    const Object_id id = keybot("( :dir 0 0 4096 )");
    sKeybot* k = K(id);
    craft_at({0, 0, -20000});
    // Puts it straight into flight towards the panel, skipping the acquiring and choosing stages.
    k->keybot_mode = KEYBOT_FLEEING;
    k->mode_timer = 75;
    k->velocity = {0, 0, 400};
    // A timer of -1 marks the bump: the keybot is still fleeing in that step and makes its new
    // choice in the next, which is why one more run follows.
    ASSERT_TRUE(run_until([&] { return k->mode_timer == -1 || k->keybot_mode != KEYBOT_FLEEING; }, 20));
    EXPECT_EQ(k->keybot_mode, KEYBOT_FLEEING);
    EXPECT_EQ(k->bumped, 0);
    const GVector old_dir = k->dir;
    run();
    // It chose again, a way the panel does not stop.
    EXPECT_EQ(k->keybot_mode, KEYBOT_CHOOSING);
    EXPECT_EQ(k->no_way_out, 0);
    EXPECT_FALSE(old_dir.x == k->dir.x && old_dir.y == k->dir.y && old_dir.z == k->dir.z);
}

TEST_F(Keybots, ShotsOnlySlowItDown)
{
    const Object_id id = keybot();
    const Object_id craft = craft_at({0, 0, 200000});
    // Each part is halved and cut towards zero, so -90 becomes -45 and 7 becomes 3.
    K(id)->velocity = {400, -90, 7};
    EXPECT_EQ(send_msg2(id, engine_sel.hit, craft, 500), 1);
    EXPECT_EQ(K(id)->velocity.x, 200);
    EXPECT_EQ(K(id)->velocity.y, -45);
    EXPECT_EQ(K(id)->velocity.z, 3);
    send_msg2(id, engine_sel.hit, craft, 0);  // no damage, no effect
    send_msg2(id, engine_sel.hit, 0, 500);    // no source, no effect
    EXPECT_EQ(K(id)->velocity.x, 200);
    run();
    EXPECT_TRUE(alive(id));
}

TEST_F(Keybots, CaughtItGivesItsActionToTheTakerAndDisappears)
{
    struct Case {
        const char* block;
        std::size_t given;
    };
    // With no action, or with nil as the action, nothing is given even if values are present, yet
    // the keybot disappears all the same.
    for (const Case& c : {Case{"( :action give_key 7 1 )", 1}, Case{"( )", 0}, Case{"( :action nil 1 2 )", 0}}) {
        keys_given.clear();
        const Object_id craft = craft_at({0, 0, 200000});
        const Object_id id = keybot(c.block);
        EXPECT_TRUE(on_list(id, pickups_list));
        EXPECT_TRUE(on_list(id, bodies_list));
        send1(id, "pickup", craft);
        // Flushed before looking, so that a removal waiting in the queues has taken place.
        world_flush_queues();
        EXPECT_FALSE(alive(id)) << c.block;
        // An assertion, because the entry is read by index just below.
        ASSERT_EQ(keys_given.size(), c.given) << c.block;
        if (c.given) {
            EXPECT_EQ(keys_given[0], std::make_tuple(craft, 7, 1));
        }
    }
}

TEST_F(Keybots, OutOfViewItStaysPutHoweverNearTheCraft)
{
    const Object_id id = keybot("( :acquire_time 1 :space_only )");
    craft_at({10000, 0, 20000});
    // The speed is set by hand, so an unchanged position shows that movement itself is skipped,
    // not merely that it never started.
    K(id)->velocity = {0, 0, 100};
    run(30);
    EXPECT_EQ(K(id)->keybot_mode, KEYBOT_IDLE);
    EXPECT_EQ(K(id)->pos.z, 20000);
}

TEST_F(Keybots, RandomTriesOutsideOneToTenMeanThree)
{
    // Values out of range fall back to 3 and are not held to the nearest bound: 11 gives 3, not
    // 10. The bounds 1 and 10 themselves are kept.
    for (auto [block, tries] : {std::pair{"( :num_rand_dirs 0 )", 3}, std::pair{"( :num_rand_dirs 11 )", 3},
                                std::pair{"( :num_rand_dirs 10 )", 10}, std::pair{"( :num_rand_dirs 1 )", 1}})
        EXPECT_EQ(K(keybot(block))->num_rand_dirs, tries) << block;
}

TEST_F(Keybots, RandomOffsetsSpanPlusOrMinus2048)
{
    std::int32_t lo = 0, hi = 0;
    // With evenly spread draws about one in 28 lands beyond 1900 on a given side, so 2000 draws
    // practically cannot miss either end.
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t v = keybot_random_offset();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -2048);
    EXPECT_LE(hi, 2048);
    EXPECT_LT(lo, -1900);
    EXPECT_GT(hi, 1900);
    sKeybot k{};
    k.z_accel = 5000;
    k.recheck_time = 75000;
    EXPECT_EQ(keybot_probe_range(&k), INT32_MAX);  // held to 32 bits
}

TEST_F(Keybots, StateLinesRoundTripAndABadModeIsRefused)
{
    const Object_id id = keybot("( :action give_key 3 4 :activation_dist 40000 :rot_speed 100 200 300 :dir 0 4096 0 )");
    craft_at({30000, 0, 20000});
    // At 30000 the craft is inside the activation distance of 40000, so by now the keybot is past
    // acquiring and the saved state is not just the starting one.
    run(70);
    expect_round_trip(id);
    const sKeybot* copy = K(load_copy(id));
    EXPECT_STREQ(copy->action->name, "give_key");
    EXPECT_EQ(copy->action_value2, 4);
    EXPECT_EQ(copy->rot_speed.roll, 300);
    EXPECT_EQ(copy->keybot_mode, K(id)->keybot_mode);
    // The mode is the tenth line after the Reporter's.
    K(id)->keybot_mode = 5;
    save(id);
    EXPECT_EQ(load_fresh(keybot_class), 0);
}

}  // namespace
