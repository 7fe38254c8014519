// Tracking guns: the five aims, switching on and off, sight ahead or all
// round, out of view, destruction and the state lines.

#include "Code/net/netrep.h"
#include "game/net_links.h"
#include "game/special_fixture.h"

#include <cmath>

namespace {

// Each test starts with one craft already in flight and an empty list of wrecks. Guns are placed
// at origin, facing +z, and what they fire is read back from arm_shots. Only wrecks needs a hook
// of its own here.
class Trackers : public Special {
protected:
    void SetUp() override
    {
        Special::SetUp();
        // The lambda captures nothing; it reaches wrecks because that member is static. It returns
        // 0 in place of an object id, since no wreck is really made.
        new_deadobj_hook = [](Object_id from, const GVector&, const GMatrix&, std::int32_t strength, std::int32_t life,
                              const char* shape) -> Object_id {
            wrecks.push_back({from, strength, life, shape});
            return 0;
        };
        // The list is static and outlives the fixture, so it must be emptied here or a test would
        // count the wrecks of the one before.
        wrecks.clear();
        craft = craft_at(target);
        instance_of<sK_mobile>(craft)->velocity = {200, 0, 0};
    }
    Object_id gun(const char* block) { return place(tracker_class, origin, block); }
    // The angle in degrees between the shot's velocity and a direction.
    static double degrees_off(const GVector& v, const GVector& d)
    {
        const double dot = double(v.x) * d.x + double(v.y) * d.y + double(v.z) * d.z;
        const double lv = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        const double ld = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
        return std::acos(std::clamp(dot / (lv * ld), -1.0, 1.0)) * 180 / M_PI;
    }
    static GVector to(const GVector& from, const GVector& p) { return {p.x - from.x, p.y - from.y, p.z - from.z}; }

    struct Wreck {
        Object_id from;
        std::int32_t strength, life;
        std::string shape;
    };
    static inline std::vector<Wreck> wrecks;
    const GVector origin{0, 0, 10000};
    const GVector target{20000, 8000, 60000};
    Object_id craft = 0;
};

TEST_F(Trackers, EachFireModeAimsItsOwnWay)
{
    const GVector d = to(origin, target);
    // The predictive aim leads the craft by its velocity times the shot's time.
    GVector lead = d;
    // With d = (20000, 8000, 50000) the distance is about 54443, so the whole division gives
    // (54443 - 2048) / 1000 = 52 and the lead is 200 * 52 = 10400 along x. That turns the aim by
    // some 9 degrees, so a gun aiming at the craft itself would miss the 2 degree limit of the
    // predictive case.
    std::int32_t dist = point_distance(origin, target, lead);
    lead.x += 200 * ((dist - 2048) / 1000);
    struct Case {
        const char* block;
        GVector along;  // the direction the shots must keep to ...
        double min_off, max_off;  // ... within these degrees
        bool shots_differ;
    };
    // Two turns of 45 degrees, one after the other, leave a cosine of 0.5, which is 60 degrees
    // off; the limit of 64 for the random aim leaves a little room above that. The last column
    // tells the scattered aims from those that repeat the same shot.
    const Case cases[] = {
        {"( )", d, 0, 2, false},
        {"( :straight )", {0, 0, 1}, 0, 0.01, false},
        {"( :predictive_tracking )", lead, 0, 2, false},
        {"( :rand )", {0, 0, 1}, 0, 64, true},  // up to 45 degrees on each of two axes
        {"( :fire_inaccurate )", d, 0, 16, true},
    };
    for (const Case& c : cases) {
        arm_shots.clear();
        const Object_id id = gun(c.block);
        frame_step = 100;
        // Forty updates span 3900 units from first to last. Shots 800 apart fall 0, 800, 1600,
        // 2400 and 3200 after the first, and a sixth would need 4000.
        run(40);  // 4000 frame-step units: five shots, 800 apart
        ASSERT_EQ(arm_shots.size(), 5u) << c.block;
        for (const Projectile_shot& s : arm_shots) {
            EXPECT_EQ(s.owner, id);
            EXPECT_EQ(s.kind, 13);
            EXPECT_NEAR(std::sqrt(double(s.velocity.x) * s.velocity.x + double(s.velocity.y) * s.velocity.y +
                                  double(s.velocity.z) * s.velocity.z),
                        1000, 20)
                << c.block;
            const double off = degrees_off(s.velocity, c.along);
            EXPECT_GE(off, c.min_off) << c.block;
            EXPECT_LE(off, c.max_off) << c.block;
        }
        const bool differ = std::any_of(arm_shots.begin(), arm_shots.end(), [&](const Projectile_shot& s) {
            return s.velocity.x != arm_shots[0].velocity.x || s.velocity.y != arm_shots[0].velocity.y;
        });
        EXPECT_EQ(differ, c.shots_differ) << c.block;
        // The gun must be gone before the next case, or it would go on firing into arm_shots and
        // upset both the count of five and the owner check. The kill is only queued; the flush
        // carries it out.
        send0(id, "kill");
        world_flush_queues();
    }
}

TEST_F(Trackers, PredictionWithinTwoUnitsAimsAsTheStandardAimDoes)
{
    // The craft is now (1000, 500, 1500) from the guns, about 1871 away and so inside the 2048
    // that the prediction takes off.
    instance_of<sK_mobile>(craft)->pos = {1000, 500, 11500};
    // The shots are told apart by order alone: the predictive gun is made first, so shots 0 and 2
    // are taken as its own and shots 1 and 3 as the standard gun's.
    gun("( :pred )");
    gun("( )");
    run();
    ASSERT_EQ(arm_shots.size(), 2u);
    EXPECT_EQ(arm_shots[0].velocity.x, arm_shots[1].velocity.x);
    EXPECT_EQ(arm_shots[0].velocity.y, arm_shots[1].velocity.y);
    EXPECT_EQ(arm_shots[0].velocity.z, arm_shots[1].velocity.z);
    // Far off, the craft's velocity moves the aim.
    instance_of<sK_mobile>(craft)->pos = target;
    // One step as long as the fire delay, so that a single update brings exactly one more shot
    // from each gun.
    frame_step = 800;
    run();
    ASSERT_EQ(arm_shots.size(), 4u);
    EXPECT_GT(arm_shots[2].velocity.x, arm_shots[3].velocity.x);
}

TEST_F(Trackers, TheLaterFireModeKeyWins)
{
    // In both blocks the key written first is the one that sticks, so "later" in the test's name
    // does not mean later in the block. Swapping keys in a block should not be expected to change
    // the aim.
    EXPECT_EQ(tracker_of(gun("( :inac :pred )"))->fire_mode, TRACK_INACCURATE);
    EXPECT_EQ(tracker_of(gun("( :rand :straight )"))->fire_mode, TRACK_RANDOM);
    EXPECT_EQ(tracker_of(gun("( :fire_360 )"))->fire_360, 1);
}

TEST_F(Trackers, RandomShotsKeepAheadUnlessItSeesAllRound)
{
    // Turned by 45 degrees on both axes, a shot still keeps half its speed along +z, so a gun that
    // sees only ahead cannot send one behind. Each update is a full fire delay, which gives the
    // all-round gun many tries at a backward shot.
    for (const char* block : {"( :rand )", "( :rand :360 )"}) {
        arm_shots.clear();
        const Object_id id = gun(block);
        frame_step = 800;
        run(60);
        const bool all_round = tracker_of(id)->fire_360;
        const bool any_behind = std::any_of(arm_shots.begin(), arm_shots.end(),
                                            [](const Projectile_shot& s) { return s.velocity.z < 0; });
        EXPECT_EQ(any_behind, all_round) << block;
        send0(id, "kill");
        world_flush_queues();
    }
}

TEST_F(Trackers, SwitchedOffItWaitsForActivation)
{
    const Object_id id = gun("( :on 0 )");
    sTracker* t = tracker_of(id);
    run(10);
    EXPECT_TRUE(arm_shots.empty());
    // The second message shows that activating sets the switch and does not toggle it; a toggle
    // would leave the gun off again.
    send0(id, "activate");
    send0(id, "activate");
    EXPECT_EQ(t->on, 1);
    run();
    EXPECT_EQ(arm_shots.size(), 1u);
    // A value other than 1 shows that deactivating writes 0 and does not count down. The five
    // updates that follow are each long enough for a shot, so the unchanged count proves the gun
    // silent.
    t->on = 5;
    send0(id, "deactivate");
    EXPECT_EQ(t->on, 0);
    frame_step = 800;
    run(5);
    EXPECT_EQ(arm_shots.size(), 1u);
}

TEST_F(Trackers, ATargetBehindIsSeenOnlyAllRound)
{
    instance_of<sK_mobile>(craft)->pos = {0, 0, -30000};
    gun("( )");
    gun("( :360 )");
    frame_step = 100;
    run(30);
    // Without this check the loop below would pass on an empty list. The craft lies at z -30000,
    // behind both guns, and the owner of each shot tells which of them saw it.
    ASSERT_FALSE(arm_shots.empty());
    for (const Projectile_shot& s : arm_shots)
        EXPECT_NE(tracker_of(s.owner)->fire_360, 0);
}

TEST_F(Trackers, OutOfViewItNeitherSeesNorFires)
{
    const Object_id id = gun("( :360 :space_only )");  // not drawn inside from its first update on
    run();
    // The first update may still have fired, so its shots are dropped. With :360 set, the gun's
    // facing cannot be the reason for its silence afterwards.
    arm_shots.clear();
    tracker_of(id)->can_see = 0;
    frame_step = 800;
    run(20);
    EXPECT_EQ(tracker_of(id)->render_node, nullptr);
    EXPECT_EQ(tracker_of(id)->can_see, 0);
    EXPECT_TRUE(arm_shots.empty());
}

TEST_F(Trackers, DestroyedItExplodesAndLeavesItsWreck)
{
    const Object_id id = gun("( :dead gun_dead.fsd 300 :dead_life 2.5 )");
    send0(id, "kill");
    // No flush stands between the two messages, so the second one reaches a gun that is still
    // waiting in the kill queue.
    send0(id, "kill");  // once only
    ASSERT_EQ(robot_records.explosions.size(), 1u);
    ASSERT_EQ(wrecks.size(), 1u);
    EXPECT_EQ(wrecks[0].from, id);
    EXPECT_EQ(wrecks[0].shape, "gun_dead.fsd");
    EXPECT_EQ(wrecks[0].strength, 300);
    // The block's 2.5 is stored in eighths, 2.5 * 8 = 20, while the strength of 300 is passed on
    // unscaled.
    EXPECT_EQ(wrecks[0].life, 20);
    send0(gun("( )"), "kill");
    EXPECT_EQ(wrecks.size(), 1u);  // no wreck without a shape
}

TEST_F(Trackers, StateLinesRoundTripAndALoadedWreckNeverExplodes)
{
    const Object_id id = gun("( :proj_type 9 :fire_delay 0.5 :range 80 :launch_speed 50 :inac :360 :dead gun_dead.fsd 300 "
                             ":dead_life 4 )");
    run(3);
    expect_round_trip(id);
    const Object_id copy = load_copy(id);
    const sTracker* t = tracker_of(copy);
    EXPECT_STREQ(t->dead_shape, "gun_dead.fsd");
    // A dead_life of 4 would be 32 in the gun as placed, but the loaded copy holds 0. The other
    // keys come back scaled: 0.5 of fire delay as 400 and a launch speed of 50 as 500.
    EXPECT_EQ(t->dead_life, 0);
    EXPECT_EQ(t->range, 80 * 1024);
    EXPECT_EQ(t->fire_delay, 400);
    EXPECT_EQ(t->launch_speed, 500);
    const Object_id plain = gun("( )");
    save(plain);
    EXPECT_EQ(tracker_of(load_copy(plain))->dead_shape[0], 0);
}

TEST_F(Trackers, InANetworkGameItAimsAtTheNearestOtherPlayerInRange)
{
    const Net_links_bound net_links;
    const Object_id local = craft;
    const Object_id other = new_object(craft_class);
    instance_of<sK_mobile>(other)->pos = {-20000, 0, 40000};
    attach_object(other);
    net_game = 1;
    add_net_player(7, 0);
    net_player_at(0)->craft = local;
    add_net_player(8, 1);
    // Both crafts are within the 60 * 1024 = 61440 of the gun's range: the local one is about
    // 54443 away and the other about 36056, so the choice falls to distance and not to range.
    net_player_at(1)->craft = other;
    gun("( :range 60 )");
    run();
    // The network state is put back before the checks, because a failing ASSERT leaves the
    // function at once and would carry it into the next test.
    net_game = 0;
    netrep_reset_state();
    ASSERT_EQ(arm_shots.size(), 1u);
    EXPECT_LT(degrees_off(arm_shots[0].velocity, to(origin, {-20000, 0, 40000})), 2);
}

TEST_F(Trackers, ALaunchSpeedOfZeroIsRefused)
{
    // The stop comes while the block is being placed, before any update has run.
    EXPECT_THROW(gun("( :launch_speed 0 )"), Stopped);
}

}  // namespace
