// The robot's mode machine: what it sees, hears and suffers, over time, to
// the mode it passes to; and the handlers' own rules.

#include "game/robot_fixture.h"

namespace {

// Drives one robot through its modes and checks both the passage between modes and what single
// handlers do. The large table stages one event, runs whole ticks and compares mode and next_mode.
// The handler tests call the combat or sight function directly, so the clocks stand still and
// timers are set by hand to open or close a gate. Class tuning is shared by the robots of a class
// and is changed through C(), while R() reaches the single robot. Recorded shots, pickups and
// deaths show what the robot did to the world around it.
class Modes : public Robots {};

// The event is staged once, before the first tick. Unless it says otherwise, the craft stands in
// clear sight at 40000, so hits and activations are met with the craft in view.
enum class Event {
    none,
    craft_far,        // out of sight range
    craft_in_sight,   // near, in clear sight
    craft_behind_wall,
    hit_small,        // 10, below a recoil threshold of 50
    hit_big,          // 100
    hit_fatal,        // beyond max_damage
    explosion_near,
    made_active,
    goes_inactive,    // loses its render node
};

TEST_F(Modes, WhatTheRobotMeetsDecidesItsNextMode)
{
    struct Case {
        const char* what;
        std::int32_t mode;
        // Set by hand on the robot. The last two rows differ in this alone: with 1 the robot falls
        // asleep on going inactive, with 0 it keeps fighting.
        std::int32_t can_shoot;
        Event event;
        // Ticks to run from a fresh start. A row beginning with dots replays the row before it
        // with one tick more; it does not carry on from it.
        int updates;
        // A handler sets next_mode, and the following update makes it the mode, so the two are
        // checked apart. A sleeper that sees the craft shows sleeping and waking after one tick,
        // waking and combat after two, and combat in both after three.
        std::int32_t want_mode, want_next;
    } cases[] = {
        {"asleep, nothing near", ROBOT_SLEEPING, 0, Event::craft_far, 3, ROBOT_SLEEPING, ROBOT_SLEEPING},
        {"asleep, craft seen", ROBOT_SLEEPING, 0, Event::craft_in_sight, 1, ROBOT_SLEEPING, ROBOT_WAKING},
        {"... then wakes", ROBOT_SLEEPING, 0, Event::craft_in_sight, 2, ROBOT_WAKING, ROBOT_COMBAT},
        {"... then fights", ROBOT_SLEEPING, 0, Event::craft_in_sight, 3, ROBOT_COMBAT, ROBOT_COMBAT},
        {"asleep, craft behind a wall", ROBOT_SLEEPING, 0, Event::craft_behind_wall, 3, ROBOT_SLEEPING,
         ROBOT_SLEEPING},
        {"asleep, hit hard: woken, no recoil", ROBOT_SLEEPING, 0, Event::hit_big, 1, ROBOT_WAKING, ROBOT_COMBAT},
        {"asleep, explosion near", ROBOT_SLEEPING, 0, Event::explosion_near, 2, ROBOT_WAKING, ROBOT_COMBAT},
        {"asleep, activated by a message", ROBOT_SLEEPING, 0, Event::made_active, 2, ROBOT_WAKING, ROBOT_COMBAT},
        {"fighting, hit hard: recoils", ROBOT_COMBAT, 1, Event::hit_big, 1, ROBOT_RECOIL, ROBOT_COMBAT},
        {"... and fights again", ROBOT_COMBAT, 1, Event::hit_big, 2, ROBOT_COMBAT, ROBOT_COMBAT},
        {"fighting, hit lightly", ROBOT_COMBAT, 1, Event::hit_small, 1, ROBOT_COMBAT, ROBOT_COMBAT},
        {"fatal hit: dying", ROBOT_COMBAT, 1, Event::hit_fatal, 1, ROBOT_DYING, ROBOT_DEAD},
        {"... dead", ROBOT_COMBAT, 1, Event::hit_fatal, 2, ROBOT_DEAD, ROBOT_DEAD},
        {"fighting, the craft slips behind a wall", ROBOT_COMBAT, 1, Event::craft_behind_wall, 1, ROBOT_COMBAT,
         ROBOT_PURSUIT},
        {"... and is pursued", ROBOT_COMBAT, 1, Event::craft_behind_wall, 2, ROBOT_PURSUIT, ROBOT_PURSUIT},
        {"pursuing, the craft seen again", ROBOT_PURSUIT, 0, Event::craft_in_sight, 1, ROBOT_PURSUIT, ROBOT_COMBAT},
        {"patrolling, activated", ROBOT_PATROL, 0, Event::made_active, 1, ROBOT_PATROL, ROBOT_COMBAT},
        {"fighting with the target in sight, then inactive", ROBOT_COMBAT, 1, Event::goes_inactive, 1,
         ROBOT_SLEEPING, ROBOT_SLEEPING},
        {"fighting, target unseen, then inactive: keeps its mode", ROBOT_COMBAT, 0, Event::goes_inactive, 1,
         ROBOT_COMBAT, ROBOT_COMBAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a world of its own. The fixture is taken down and set up by hand, and the
        // framework's own TearDown then closes the last row's world.
        TearDown();
        SetUp();
        // Lies between the small hit of 10 and the big one of 100, so just the second can cause a
        // recoil. It is set after SetUp, which has just renewed the fixture.
        C()->recoil_threshold = 50;
        // Pursuit needs a graph and a trail. They are built for each row, so that losing sight of
        // the craft can lead to pursuit.
        robnav_file_loaded = 1;
        Object_id a = node_at("a", {0, 0, 10000}), b = node_at("b", {0, 0, 40000});
        link(a, b);
        passed({a, b});
        const bool far = c.event == Event::craft_far;
        craft_at({0, 0, far ? 200000 : 40000});
        // Stands halfway between the robot at 0 and the craft at 40000.
        if (c.event == Event::craft_behind_wall)
            wall_at(20000);
        Object_id id = robot_at({0, 0, 0}, "( :activates_near_explosion 30 )");
        sRobot* r = R(id);
        // Both fields get the same mode, so no change is waiting when the event arrives.
        r->mode = r->next_mode = c.mode;
        r->can_shoot = c.can_shoot;
        r->can_see = c.mode == ROBOT_COMBAT;
        r->activates_on_sight = 1;
        r->active = c.mode == ROBOT_SLEEPING ? 0 : 1;
        switch (c.event) {
        case Event::hit_small: send_msg2(id, engine_sel.hit, 0, 10); break;
        case Event::hit_big: send_msg2(id, engine_sel.hit, 0, 100); break;
        // More than the robot's full strength, which is its class's max_damage.
        case Event::hit_fatal: send_msg2(id, engine_sel.hit, 0, 6000); break;
        case Event::made_active: send_msg0(id, getsym("activate")); break;
        case Event::explosion_near: {
            // A second object stands for the explosion. At 20000 it lies inside the 30 units,
            // 30720, that the robot was given. The craft is then put out of sight range, so that
            // the explosion alone can wake the robot.
            Object_id bang = craft_at({20000, 0, 0});
            send_msg1(id, getsym("spotted_explosion"), bang);
            craft_at({0, 0, 200000});
            break;
        }
        case Event::goes_inactive:
            r->shape = nullptr;  // the next draw drops its render node
            break;
        default: break;
        }
        tick(c.updates);
        // Has to come before the checks below: the robot is gone by now and r points at nothing
        // that may be read.
        if (c.want_mode == ROBOT_DEAD) {
            EXPECT_EQ(robot_of(id), nullptr);  // killed and gone at the end of the frame
            continue;
        }
        EXPECT_EQ(r->mode, c.want_mode) << robot_mode_names[r->mode];
        EXPECT_EQ(r->next_mode, c.want_next) << robot_mode_names[r->next_mode];
    }
}

TEST_F(Modes, DeathSendsKillOnceAndTheCraftHearsOfIt)
{
    craft_at({0, 0, 40000});
    Object_id id = robot_at({0, 0, 0}, "( :pickups 1 ammo ammo.fsd consumable 3 50 )");
    sRobot* r = R(id);
    r->mode = r->next_mode = ROBOT_COMBAT;
    r->active = 1;
    send_msg2(id, engine_sel.hit, 0, 6000);
    // One tick to pass to dying and one to pass to dead, as in the table above.
    tick(2);
    EXPECT_EQ(robot_of(id), nullptr);
    // Comparing the whole vector proves that the death was reported once, with no second entry.
    EXPECT_EQ(robot_records.deceased, (std::vector<std::pair<Object_id, std::int32_t>>{{id, 10}}));
    EXPECT_EQ(robot_records.explosions.size(), 1u);
    EXPECT_EQ(robot_records.pickups, (std::vector<std::string>{"consumable"}));
}

TEST_F(Modes, AHitReappliesTheStaleNextModeAndResetsTheCombatGate)
{
    Object_id id = robot_at({0, 0, 0});
    craft_at({0, 0, 40000});
    sRobot* r = R(id);
    r->mode = r->next_mode = ROBOT_COMBAT;
    r->active = 1;
    C()->recoil_threshold = 50;
    r->mode_time = 900;
    // A leftover that entering combat must clear. Since the mode is combat before and after, the 0
    // at the end is what shows that the mode was entered anew.
    r->pursuit_node = 7;
    send_msg2(id, engine_sel.hit, 0, 0);  // damage 0: gate and target only
    EXPECT_EQ(r->mode_change_due, 0);
    // One step in the past, so the gate is already open.
    EXPECT_EQ(r->mode_gate, step_clock - 1);
    send_msg2(id, engine_sel.hit, 0, 10);
    EXPECT_EQ(r->mode_change_due, 1);
    // Ten below full strength: the first hit, with damage 0, took nothing.
    EXPECT_EQ(r->strength, C()->max_damage - 10);
    tick(1);
    EXPECT_EQ(r->mode, ROBOT_COMBAT);
    // The gate was set from the clock before the tick moved it on. Taking frame_step off again
    // gives that earlier time, and the gate lies 400 after it.
    EXPECT_EQ(r->mode_gate, step_clock - frame_step + 400);
    EXPECT_EQ(r->pursuit_node, 0);
}

TEST_F(Modes, StrafingSpellsBySporadMode)
{
    craft_at({0, 0, 15000});  // between min_c_range and attack_radius
    struct Case {
        std::int32_t sporad_mode;
        std::int32_t timer;
        std::int32_t want_mode;  // after one combat update
        bool strafes;
    } cases[] = {
        {2, 0, 2, false},       // never
        {3, 0, 3, true},        // always
        {0, 5000, 0, false},    // quiet spell goes on
        {0, 0, 1, false},       // quiet spell ends: strafing from the next update
        {1, 0, 0, true},        // strafing spell ends after this one
    };
    for (const Case& c : cases) {
        Object_id id = robot_at({0, 0, 0});
        sRobot* r = R(id);
        r->sporad_mode = c.sporad_mode;
        r->sporad_timer = c.timer;
        r->strafe_direction = 0;
        r->can_see = 1;
        // Puts the next look in the future, so the handler keeps the can_see of 1 set above and
        // spends no sight check.
        r->next_sight_check = game_clock + 100;
        robot_state_combat(id);
        EXPECT_EQ(r->sporad_mode, c.want_mode) << c.sporad_mode;
        // The sideways speed is (2 * 50) >> 1, which is 50, and 0 in a quiet spell. The forward
        // speed below is the same in both.
        EXPECT_EQ(r->desired_velocity.x, c.strafes ? (2 * 50) >> 1 : 0) << c.sporad_mode;
        EXPECT_EQ(r->desired_velocity.z, C()->attack_speed);
        // Removes the robot at once, so the next row starts with a single robot at the origin.
        world_destroy_now(id);
    }
    // A hit ends the quiet spell.
    Object_id id = robot_at({0, 0, 0});
    R(id)->sporad_mode = 0;
    R(id)->sporad_timer = 5000;
    // Even a damage of 1 clears the timer, so the quiet spell is over at the next combat update.
    send_msg2(id, engine_sel.hit, 0, 1);
    EXPECT_EQ(R(id)->sporad_timer, 0);
}

TEST_F(Modes, TheSightBudgetIsTwoChecksAFrame)
{
    craft_at({0, 0, 20000});
    Object_id ids[3];
    for (Object_id& id : ids)
        id = robot_at({0, 0, 0});
    for (Object_id id : ids)
        robot_sight_check(id, false);
    EXPECT_EQ(R(ids[0])->can_see, 1);
    EXPECT_EQ(R(ids[1])->can_see, 1);
    EXPECT_EQ(R(ids[2])->can_see, 0);  // no check left: keeps its last answer
    // Starts a new frame's budget without moving the clocks, so the first robot's waiting time has
    // not run out.
    robot_frame_reset();
    robot_sight_check(ids[0], false);  // checked already: waits visi_check_lag
    robot_sight_check(ids[2], false);
    EXPECT_EQ(R(ids[2])->can_see, 1);
    // The first robot was turned away by its own waiting time and used nothing of the budget; the
    // one check counted is the third robot's.
    EXPECT_EQ(sight_checks_this_frame, 1);
}

TEST_F(Modes, FiringNeedsSightAimAndTheReload)
{
    craft_at({0, 0, 20000});
    Object_id id = robot_at({0, 0, 0});
    sRobot* r = R(id);
    r->mode = ROBOT_COMBAT;
    // A burst of two lets the second shot show the pause that ends a burst, and 500 is easy to
    // tell from the reload of 800.
    C()->burst_size = 2;
    C()->burst_time = 500;
    robot_state_combat(id);
    ASSERT_EQ(robot_records.shots.size(), 1u);
    EXPECT_EQ(robot_records.shots[0].kind, 8);
    EXPECT_EQ(r->next_fire_time, step_clock + 800);
    // The clock has not moved since the shot, so this call finds the gun still loading.
    robot_state_combat(id);  // reloading
    EXPECT_EQ(robot_records.shots.size(), 1u);
    // Stands in for the passing of the reload time, as no tick runs in this test.
    r->next_fire_time = step_clock - 1;
    robot_state_combat(id);  // the burst's second shot: the burst pause follows
    EXPECT_EQ(robot_records.shots.size(), 2u);
    // The pause is added to the reload and does not replace it: 1300 steps after the second shot.
    EXPECT_EQ(r->next_fire_time, step_clock + 800 + 500);

    // Behind a wall: no sight, no shot.
    robot_records.shots.clear();
    wall_at(10000);
    // The gun is ready, a look is due and the frame's budget is fresh, so the wall is the one
    // thing left that can hold back the shot.
    r->next_fire_time = step_clock - 1;
    r->next_sight_check = 0;
    robot_frame_reset();
    robot_state_combat(id);
    EXPECT_EQ(r->can_see, 0);
    EXPECT_TRUE(robot_records.shots.empty());
}

TEST_F(Modes, AFleeingRobotNeitherLooksNorFires)
{
    craft_at({0, 0, 5000});
    Object_id hide = node_at("hide", {0, 0, -60000});
    Object_id id = robot_at({0, 0, 0});
    sRobot* r = R(id);
    C()->flee_value = 6000;  // above the robot's strength
    r->next_mode = ROBOT_COMBAT;
    // Strength is weighed against flee_value on entering combat, so the mode is applied here and
    // not just written into the field. Submode 2 is fleeing.
    apply_robot_mode(id);
    EXPECT_EQ(r->submode, 2);
    robot_state_combat(id);
    // The craft is ahead at 5000 and the node behind the robot at -60000, so the flight leads away
    // from the craft.
    EXPECT_EQ(r->pursuit_node, hide);
    EXPECT_EQ(r->can_shoot, 0);
    EXPECT_TRUE(robot_records.shots.empty());
    robot_state_combat(id);
    EXPECT_EQ(r->submode, 2);  // heading for the node
    // At the node, with no neighbour farther from the craft: it stops fleeing.
    r->pos = robnav_of(hide)->pos;
    robot_state_combat(id);
    EXPECT_EQ(r->submode, 1);  // fighting again, backing off from its steer point
}

TEST_F(Modes, PatrolPointsComeFromTheBoxAroundTheCentre)
{
    Object_id id = robot_at({0, 0, 0}, "( :patrol_around 10 0 -10 :patrol_rand 100 5 100 )");
    sRobot* r = R(id);
    // The middle number of the box is its height: 5 units, or 5120.
    EXPECT_EQ(r->patrol_box.y, 5120);
    // Seeding twice with the same number lets the test draw the three values first and then have
    // robot_new_leg draw the same ones. This also fixes the order of the draws: x, then y, then z.
    random_seed(7);
    const std::int32_t v[3] = {robot_random(), robot_random(), robot_random()};
    random_seed(7);
    robot_new_leg(id, r->patrol_box);
    // A draw runs from 0 to 32767 and spreads over twice the box size: 0 gives 10240 - 102400 =
    // -92160 and 32767 gives 10240 + 102400 = 112640. The product needs 64 bits, as 32767 * 204800
    // is about 6.7 billion.
    EXPECT_EQ(r->steer_point.x, 10240 + std::int32_t(std::int64_t{v[0]} * 102400 * 2 / 32767) - 102400);
    EXPECT_EQ(r->steer_point.y, std::int32_t(std::int64_t{v[1]} * 5120 * 2 / 32767) - 5120);
    // The default box of the widest classes would wrap 32 bits.
    robot_new_leg(id, {512000, 0, 512000});
    // Measured from the centre at 10240. A wrapped product could throw the point outside the box,
    // so staying within 512000 is what is checked.
    EXPECT_LE(std::abs(r->steer_point.x - 10240), 512000);
}

TEST_F(Modes, PatrolAndAlarmLengthsAreCutToWholeUnitsAndHeldAtTheEdge)
{
    // The fraction is dropped towards zero before scaling: 2.9 gives 2 * 1024 = 2048 and not 2969,
    // and -2.9 gives -2048 where rounding down would give -3072. Numbers too large for 32 bits
    // stop at the nearest limit, and nan counts as 0.
    struct Case {
        const char* word;
        std::int32_t fixed;
    } cases[] = {
        {"2.9", 2048},
        {"-2.9", -2048},
        {"1e30", INT32_MAX},
        {"-1e30", INT32_MIN},
        {"inf", INT32_MAX},
        {"nan", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string w = c.word;
        // The same word goes into four places, so the axis key, the whole-box key and the alarm
        // distance are seen to follow one rule for lengths.
        Object_id id = robot_at({0, 0, 0}, ("( :patrol_rand " + w + " 1 " + w + " :patrol_rand_y " + w +
                                            " :activates_near_explosion " + w + " )")
                                               .c_str());
        sRobot* r = R(id);
        EXPECT_EQ(r->patrol_box.x, c.fixed);
        EXPECT_EQ(r->patrol_box.y, 1024);  // the whole-box key is read after the axis keys
        EXPECT_EQ(r->patrol_box.z, c.fixed);
        EXPECT_EQ(r->activates_near_explosion, c.fixed);
    }
}

}  // namespace
