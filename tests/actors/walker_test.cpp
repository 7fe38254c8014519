// Walking robots: the classes and their tuning, the ground probe (standing,
// falling, leaning, stamping), the state lines and the Ed family's two arms.

#include "game/robot_families_fixture.h"

#include "Graph/gmatrix.h"

#include <set>

namespace {

// record_hit is a free function that cannot see the fixture, so it writes through this pointer.
// SetUp must point it at the test's own list before any hit arrives.
std::vector<std::pair<Object_id, std::int32_t>>* stamps;

// Installed as the "hit" method of a test class, it notes who was struck and how hard, and answers
// 1.
Msg record_hit(Object_id id, Msg, Msg damage)
{
    stamps->push_back({id, std::int32_t(damage)});
    return 1;
}

// With frame_time at 1, each call of walker_keep_to_surface stands for a hundredth of a second, so
// fall counts and turning limits can be checked call by call. Tests that need longer falls raise
// it themselves.
class Walkers : public Robot_families {
protected:
    void SetUp() override
    {
        Robot_families::SetUp();
        stamps = &hits;
        frame_time = 1;
    }
    static sWalker_class* WC(Object_id id) { return static_cast<sWalker_class*>(object_class(id)); }
    // A walker standing still above a floor at y = 0 (drawn into the view).
    Object_id walker_above(std::int32_t height, const char* cls = "Walker")
    {
        floor_tile(-40000, -40000, 40000, 40000, 0, 0);
        const Object_id w = family_robot(cls, {0, height, 0});
        // The probe finds the floor among the elements drawn in the frame, so a frame has to be
        // run after the tile and the walker are placed and before the first probe.
        frame();
        return w;
    }
    std::vector<std::pair<Object_id, std::int32_t>> hits;
};

TEST_F(Walkers, EachClassIsMadeWithItsTuningSoundsAndArms)
{
    // Unlike the troopers, these classes form a chain: Edjr2 comes from EdJr, that from Ed, and Ed
    // from Walker. The riding heights are 6, 3.8 and 4 units of 1024.
    struct Case {
        const char* name;
        const char* parent;
        std::int32_t max_speed, attack_speed, proj_type, ride_height;
        const char* stamp_sound;
        Robot_handler sleeping;
        std::int32_t main_reload;  // 0: no arms
    } cases[] = {
        {"Walker", "Robot", 150, 100, 8, 6144, "", robot_state_sleep, 0},
        {"Ed", "Walker", 150, 100, 0, 3891, "edb_stmp.wav", robot_state_sleep, 266},
        {"Ed2", "Ed", 150, 100, 0, 3891, "edb_stmp.wav", robot_state_sleep, 266},
        {"EdJr", "Ed", 50, 30, 0, 4096, "edj_stmp.wav", robot_state_patrol_here, 160},
        {"Edjr2", "EdJr", 50, 30, 0, 4096, "edj_stmp.wav", robot_state_patrol_here, 160},
    };
    for (const Case& c : cases) {
        auto* k = static_cast<sWalker_class*>(find_class(c.name));
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_STREQ(k->parent->name, c.parent) << c.name;
        EXPECT_EQ(k->max_speed, c.max_speed) << c.name;
        EXPECT_EQ(k->attack_speed, c.attack_speed) << c.name;
        EXPECT_EQ(k->proj_type, c.proj_type) << c.name;
        EXPECT_EQ(k->ride_height, c.ride_height) << c.name;
        EXPECT_EQ(k->stomp_damage, 500) << c.name;
        EXPECT_EQ(k->pursuit_level, 0) << c.name;
        EXPECT_EQ(k->max_rot.x, 0) << c.name;
        EXPECT_STREQ(k->sound_names[RS_MOTION], c.stamp_sound) << c.name;
        EXPECT_EQ(k->mode_table[ROBOT_SLEEPING].handler, c.sleeping) << c.name;
        // Walker has no arms and its class is no sEd_class, so the 0 in its row keeps it away from
        // the cast below.
        if (c.main_reload) {
            auto* e = static_cast<sEd_class*>(find_class(c.name));
            EXPECT_EQ(e->arm.reload_time, c.main_reload) << c.name;
            EXPECT_EQ(e->mini.reload_time, 80) << c.name;
            EXPECT_EQ(e->mini.proj_type, 2) << c.name;
        }
    }
    EXPECT_EQ(class_named("Walker")->mode_table[ROBOT_WAKING].handler, robot_state_wake_keep_speed);
    EXPECT_EQ(class_named("Ed2")->mode_table[ROBOT_WAKING].handler, robot_state_wake_keep_speed);
    EXPECT_EQ(class_named("Walker")->mode_table[ROBOT_COMBAT].handler, robot_state_combat);
    EXPECT_EQ(static_cast<sEd_class*>(find_class("EdJr"))->arm.y_sweep, 910);
}

TEST_F(Walkers, CoefficientsTuneTheMainArmOfTheEdFamilyAndBadOnesStop)
{
    // Walker takes no arm keys, so its ac_reload_time must be passed over together with its value
    // for max_speed to be read at all. Stored values are 50 * 8 = 400 for the reload, 20 * 182 =
    // 3640 for the angle and 20 * 10 = 200 for the speed.
    parse_robot_coefficients("EdJr ac_reload_time 50 ac_x_max 20\nWalker ac_reload_time 50 max_speed 20\nEND",
                             "roco.dat");
    auto* edjr = static_cast<sEd_class*>(find_class("EdJr"));
    EXPECT_EQ(edjr->arm.reload_time, 400);
    EXPECT_EQ(edjr->arm.x_max, 3640);
    EXPECT_EQ(edjr->mini.reload_time, 80) << "the mini gun has no keys";
    EXPECT_EQ(edjr->ride_height, 4096) << "the walker's own data stay";
    // Edjr2 keeps 160 although its parent was just changed: arm data are copied when the class is
    // made and not looked up through the parent.
    EXPECT_EQ(static_cast<sEd_class*>(find_class("Edjr2"))->arm.reload_time, 160);
    EXPECT_EQ(class_named("Walker")->max_speed, 200);
    expect_coefficients_stop({
        {"Ed ac_burst_size 0", "roco.dat line 1: bad ac_burst_size 0 for class Ed"},
        {"Edjr2 ac_proj_type 18", "roco.dat line 1: bad ac_proj_type 18 for class Edjr2"},
        {"Walker proj_type -1", "roco.dat line 1: bad proj_type -1 for class Walker"},
        {"Ed2 proj_del 0", "bad proj_del 0.000000"},
    });
}

TEST_F(Walkers, AGapBelowOneUnitSnapsAndOneUnitOrMoreFalls)
{
    // At 1023 over the riding height the walker is set down from 7167 to 6144; at 1024 it stays at
    // 7168 and a fall begins. At 2000 below, it is lifted to 6144, so the snap works in both
    // directions.
    struct Case {
        std::int32_t above;  // over the riding height
        bool falls;
    } cases[] = {{1023, false}, {1024, true}, {-2000, false}, {0, false}};
    const Object_id w = walker_above(6144);
    sWalker* k = walker_of(w);
    for (const Case& c : cases) {
        k->pos.y = 6144 + c.above;
        k->fall_time = 0;
        // A standing walker must keep its vertical speed, as only the end of a fall clears it. The
        // fall time is zeroed for each case, since a count left from the one before would turn a
        // snap into a landing.
        k->velocity.y = -30;
        EXPECT_EQ(walker_keep_to_surface(w), c.falls ? 1 : 0) << c.above;
        EXPECT_EQ(k->pos.y, c.falls ? 6144 + c.above : 6144) << c.above;
        EXPECT_EQ(k->fall_time, c.falls ? 1 : 0) << c.above;
        EXPECT_EQ(k->velocity.y, -30) << "no landing without a fall " << c.above;
    }
}

TEST_F(Walkers, AFallGathersSpeedEndsOnLandingRestartsOnABumpAndKillsAfterTenSeconds)
{
    frame_time = 10;
    const Object_id w = walker_above(40000);
    sWalker* k = walker_of(w);
    walker_keep_to_surface(w);
    walker_keep_to_surface(w);
    EXPECT_EQ(k->fall_time, 20);
    // Each probe adds half the fall time so far to the downward speed: 10 / 2 = 5, then 20 / 2 =
    // 10, 15 in all. The height is not changed by the probe itself, which only sets the speed.
    EXPECT_EQ(k->velocity.y, -5 - 10);
    k->bounced = 1;
    walker_keep_to_surface(w);
    // The count goes back to 0 and this probe adds its own 10, so a walker that is bumped during a
    // fall gets the full ten seconds again.
    EXPECT_EQ(k->fall_time, 10) << "a bump restarts the count";
    k->bounced = 0;
    // Landing: within a unit of the riding height the fall ends and stops.
    k->pos.y = 6144 + 500;
    walker_keep_to_surface(w);
    EXPECT_EQ(k->fall_time, 0);
    EXPECT_EQ(k->velocity.y, 0);
    EXPECT_EQ(k->pos.y, 6144);
    k->pos.y = 40000;
    for (int i = 0; i < 100; ++i)
        walker_keep_to_surface(w);
    // A hundred probes of 10 reach the limit of 1000 exactly, and that is still allowed; the next
    // makes 1010 and queues the walker. As the queue is not flushed, k can still be read
    // afterwards.
    EXPECT_EQ(k->fall_time, 1000);
    EXPECT_FALSE(k->status & BASE_QUEUED);
    walker_keep_to_surface(w);
    EXPECT_TRUE(k->status & BASE_QUEUED) << "killed after more than 1000 hundredths";
}

TEST_F(Walkers, NothingBelowLeavesTheWalkerWhereItIs)
{
    const Object_id w = family_robot("Walker", {0, 50000, 0});
    frame();
    // No floor tile is made here. A probe that finds nothing reports no fall and starts no count,
    // so a walker over undrawn ground hovers and is not killed by the ten second limit.
    EXPECT_EQ(walker_keep_to_surface(w), 0);
    EXPECT_EQ(walker_of(w)->pos.y, 50000);
    EXPECT_EQ(walker_of(w)->fall_time, 0);
}

TEST_F(Walkers, ItLeansTowardsTheSlopeAtALimitedRateAndStraightensOnSteepGround)
{
    // Both floors pass through height 0 at the walker's z. The gentle one rises 20000 in 40000,
    // about 27 degrees; the cliff rises 200000 in the same length, about 79 degrees.
    struct Case {
        const char* what;
        std::int32_t x;     // side by side
        std::int32_t rise;  // of the floor over 40000 along z
        bool leans;
    } cases[] = {{"a gentle slope", -20000, 20000, true}, {"a cliff", 20000, 200000, false}};
    for (const Case& c : cases)
        floor_tile(c.x - 20000, -20000, c.x + 20000, 20000, -c.rise / 2, c.rise / 2);
    for (const Case& c : cases) {
        const Object_id w = family_robot("Walker", {c.x, 9000, 0});
        sWalker* k = walker_of(w);
        frame();
        // Tip it sideways first, so that straightening shows too.
        matrix_rotate_z(&k->orientation, 3000);
        GVector before;
        unrotate_vector({0, 4096, 0}, before, &k->orientation);
        walker_keep_to_surface(w);
        GVector after;
        unrotate_vector({0, 4096, 0}, after, &k->orientation);
        // One probe turns each axis by 109 at most (frame_time 1).
        const std::int32_t turned = std::abs(signed_angle(atan2_angle(after.x, after.y)) -
                                             signed_angle(atan2_angle(before.x, before.y)));
        EXPECT_LE(turned, 109 + 8) << c.what;
        EXPECT_GT(turned, 100) << c.what;
        // At 109 a probe the sideways tip of 3000 needs 28 probes and the lean of some 27 degrees
        // about 45, so 200 leave the walker settled.
        for (int i = 0; i < 200; ++i)
            walker_keep_to_surface(w);
        GVector up;
        unrotate_vector({0, 4096, 0}, up, &k->orientation);
        GVector forward;
        rotate_vector({0, 0, 4096}, forward, &k->orientation);
        EXPECT_LT(std::abs(up.x), 200) << c.what;
        // With 4096 as full length, a complete lean along the gentle slope would give about 1832
        // here, well above the bound of 1000.
        if (c.leans)
            EXPECT_GT(forward.y, 1000) << c.what << ": nose up the slope";
        else
            EXPECT_LT(std::abs(forward.y), 200) << c.what << ": stands upright";
    }
}

TEST_F(Walkers, ItStampsOnWhatItStandsOnButNeverOnItself)
{
    // The ground belongs to an object with a recording "hit" method, so every stamp leaves an
    // entry. The tile is given this object as its owner.
    sClass* ground = new_class(sizeof(sK_mobile_class), "Stamped", sizeof(sK_mobile), k_mobile_class);
    add_methods(ground, {method("hit", record_hit)});
    const Object_id under = new_object(ground);
    floor_tile(-40000, -40000, 40000, 40000, 0, 0, under);
    const Object_id w = family_robot("Walker", {0, 6144, 0});
    frame();
    ASSERT_NE(R(w)->render_node, nullptr) << "its own body lies on the ray";
    EXPECT_EQ(stop_message([&] { walker_keep_to_surface(w); }), "<no stop>");
    walker_keep_to_surface(w);
    // Two probes give two stamps of 500, the class's stomp_damage. No entry names the walker,
    // although its own body lies between the start of the ray and the floor.
    EXPECT_EQ(hits, (std::vector<std::pair<Object_id, std::int32_t>>{{under, 500}, {under, 500}}));
    // If the flag stayed set after a probe, the walker could no longer be struck by others.
    EXPECT_EQ(R(w)->render_node->flags & EF_NOT_HIT, 0u) << "its own element is hit again afterwards";
}

TEST_F(Walkers, ACollisionStopsItSinkingAndHurtsNothing)
{
    const Object_id craft = craft_at({0, 0, 4000});
    k_mobile_of(craft)->strength = 1000;
    const Object_id w = family_robot("Ed", {0, 0, 0});
    // Only a downward speed is stopped: -40 becomes 0, while the sideways 10 and, in the second
    // collision, the upward 40 stay as they were.
    R(w)->velocity = {10, -40, 10};
    EXPECT_EQ(send_msg1(w, getsym("special_bounce"), craft), 1);
    EXPECT_EQ(R(w)->velocity.y, 0);
    EXPECT_EQ(R(w)->velocity.x, 10);
    R(w)->velocity.y = 40;
    send_msg1(w, getsym("special_bounce"), craft);
    EXPECT_EQ(R(w)->velocity.y, 40);
    EXPECT_EQ(k_mobile_of(craft)->strength, 1000);
}

TEST_F(Walkers, AWalkerStaysOnTheGroundOverUnevenFloorAsItWalks)
{
    // A step down, a step up (each less than a unit), a ramp and a drop of
    // four units, along +z.
    struct Tile {
        // The floor goes 600 down, 900 up, climbs by 5000 over 15000 and then drops from 5300 to
        // 1300. Only the last step exceeds 1024, so only there may a fall begin.
        std::int32_t z0, z1, y0, y1;
    } const tiles[] = {{-10000, 15000, 0, 0},       {15000, 30000, -600, -600}, {30000, 45000, 300, 300},
                       {45000, 60000, 300, 5300},   {60000, 90000, 1300, 1300}};
    for (const Tile& t : tiles)
        floor_tile(-20000, t.z0, 20000, t.z1, t.y0, t.y1);
    // Gives the height by straight interpolation: at z 52500, halfway up the ramp, 300 + 5000 *
    // 7500 / 15000 = 2800. INT32_MIN marks a place with no tile.
    auto floor_at = [&](std::int32_t z) {
        for (const Tile& t : tiles)
            if (z >= t.z0 && z < t.z1)
                return t.y0 + narrow32(std::int64_t{t.y1 - t.y0} * (z - t.z0) / (t.z1 - t.z0));
        return INT32_MIN;
    };
    frame_step = 40;
    frame_time = 5;
    craft_at({0, 8000, 160000});
    // The craft is 160000 away, so the range is raised to 200000 before the walker is made;
    // otherwise it might not wake and walk towards it.
    class_named("Walker")->tgt_sight_range = 200000;
    const Object_id w = family_robot("Walker", {0, 6144, 0}, "( :activates_on_sight 1 )");
    sWalker* k = walker_of(w);
    ASSERT_TRUE(run_until([&] { return k->mode == ROBOT_COMBAT; }, 100));
    std::int32_t last_z = k->pos.z, fell = 0;
    while (k->pos.z < 85000) {
        tick();
        // This must come before any use of k in the pass: if the walker has been killed, k no
        // longer points to a live object, and the ASSERT leaves the test.
        ASSERT_NE(walker_of(w), nullptr) << "alive at z " << last_z;
        ASSERT_GE(k->pos.z, last_z) << "walking on";
        // The bound also keeps floor_at within its tiles: the loop ends at 85000 and one tick adds
        // less than 2000, while the last tile reaches 90000.
        ASSERT_LT(k->pos.z - last_z, 2000);
        last_z = k->pos.z;
        const std::int32_t ground = floor_at(k->pos.z);
        if (k->fall_time) {
            ++fell;
            EXPECT_GT(k->pos.y, ground + 6144) << "falling at z " << k->pos.z;
        } else {
            EXPECT_NEAR(k->pos.y, ground + 6144, 40) << "standing at z " << k->pos.z;
        }
        // Ends the loop if the walker keeps moving too slowly, or not at all, to reach the end.
        ASSERT_LT(frame_count, 2000) << "stuck at z " << k->pos.z;
    }
    EXPECT_GT(fell, 0) << "off the end of the ramp";
    EXPECT_EQ(k->fall_time, 0) << "landed";
}

TEST_F(Walkers, StateLinesRoundTripWithTheFallAndTheArms)
{
    for (const char* name : {"Walker", "Ed", "EdJr", "Ed2", "Edjr2"}) {
        const Object_id id = family_robot(name, {0, 0, 0});
        walker_of(id)->fall_time = 240;
        // ed_of gives null for the plain Walker, which has no arms to fill. Main and mini arm get
        // different times, so a mix-up of the two in the state lines would show.
        if (sEd* e = ed_of(id)) {
            e->arm_state = {100100, 910, -910, 1, 0, 0};
            e->mini_state = {100200, -300, 300, 0, 1, 0};
        }
        expect_round_trip(id);
        const Object_id copy = load_copy(id);
        EXPECT_EQ(walker_of(copy)->fall_time, 240) << name;
        if (ed_of(id)) {
            EXPECT_EQ(ed_of(copy)->arm_state.next_fire_time, 100100) << name;
            EXPECT_EQ(ed_of(copy)->mini_state.next_fire_time, 100200) << name;
        }
    }
    // A negative fall time is refused.
    const Object_id id = family_robot("Walker", {0, 0, 0});
    walker_of(id)->fall_time = -5;
    save(id);
    sfile* f = sfopen(path, "state.txt", "r");
    char cls[64];
    // The class name leads the saved state and has to be read off first, as load_state expects the
    // stream just behind it. The width of 63 leaves room in cls for the closing zero.
    ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
    EXPECT_EQ(send_msg1(new_object(walker_class), engine_sel.load_state, to_msg(f)), 0);
    sfclose(f);
}

TEST_F(Walkers, EdsResetClearsItsArmsAndTheJuniorsKeepsThem)
{
    struct Case {
        const char* name;
        std::int32_t arm_after, patrol_x;
    } cases[] = {{"Ed", 0, 51200}, {"Ed2", 0, 51200}, {"EdJr", 910, 51200}, {"Edjr2", 910, 51200}};
    for (const Case& c : cases) {
        const Object_id id = family_robot(c.name, {0, 0, 0});
        // Both arms are turned to 910 and the patrol box is made tiny, so the reset's work shows:
        // Ed and Ed2 return the angles to 0, the juniors leave them, and all four restore a box of
        // 50 * 1024 = 51200.
        ed_of(id)->arm_state.x_angle = ed_of(id)->mini_state.x_angle = 910;
        R(id)->patrol_box = {1, 1, 1};
        send_msg0(id, getsym("reset"));
        EXPECT_EQ(ed_of(id)->arm_state.x_angle, c.arm_after) << c.name;
        EXPECT_EQ(ed_of(id)->mini_state.x_angle, c.arm_after) << c.name;
        EXPECT_EQ(R(id)->patrol_box.x, c.patrol_x) << c.name;
    }
}

TEST_F(Walkers, EdFiresItsMainArmAndItsSweepingMiniGunAtTheCraft)
{
    floor_tile(-40000, -40000, 40000, 60000, 0, 0);
    // Placed at its riding height of 3891 above the floor, so it stands from the start and no fall
    // disturbs the arms.
    const Object_id ed = animated_robot("Ed", {0, 3891, 0}, ":activates_on_sight 1");
    sEd* e = ed_of(ed);
    tick(10);
    EXPECT_TRUE(family_shots.empty() && robot_records.shots.empty()) << "asleep, no target";
    craft_at({-5000, 4000, 30000});
    ASSERT_TRUE(run_until([&] { return e->mode == ROBOT_COMBAT; }, 200));
    // The two guns are recorded in different lists: the main arm's shots in family_shots and the
    // mini gun's in robot_records.shots. Waiting for both proves that neither blocks the other.
    ASSERT_TRUE(run_until([&] { return !family_shots.empty() && robot_records.shots.size() >= 2; }, 400));
    // The main arm: plain shots of kind 8 towards the craft.
    for (const Arm_shot& s : family_shots) {
        EXPECT_EQ(s.robot, ed);
        EXPECT_EQ(s.kind, 8);
        EXPECT_GT(s.velocity.z, 0);
    }
    // The mini gun: kind 2 through the weapon operation, its y angle sweeping.
    for (const Shot& s : robot_records.shots) {
        EXPECT_EQ(s.robot, ed);
        EXPECT_EQ(s.kind, 2);
        EXPECT_EQ(s.level, 1);
    }
    // A set keeps each angle once, so its size counts the different positions of the mini gun. One
    // that stood still would leave a single entry after the 100 ticks.
    std::set<std::int32_t> sweep;
    for (int i = 0; i < 100; ++i) {
        tick();
        sweep.insert(e->mini_state.y_angle);
    }
    EXPECT_GT(sweep.size(), 5u);
    EXPECT_EQ(e->fall_time, 0);
    EXPECT_NEAR(e->pos.y, 3891, 40) << "on the ground throughout";
}

}  // namespace
