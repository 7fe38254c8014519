// The Reaper family: its classes and their tuning, its arm's state lines and
// the arm firing at the craft from the animation's gun node.

#include "game/robot_families_fixture.h"

namespace {

// Runs the arm-carrying robot classes through class lookup, coefficient text, messages, saved
// state and whole ticks. The class tests compare table rows with what the lookup returns, then
// change the tuning by text and check how far a change spreads. The state test fills the arm's
// fields, saves and loads them, and resets the copy. The last test lets an animated robot wake,
// see the craft and fire, then sends the gun-node message by hand with sight switched off. The
// bumping test depends on its order, since both robots hit one craft whose strength carries over.
class Reapers : public Robot_families {};

TEST_F(Reapers, EachClassIsMadeWithItsTuningSoundsAndArm)
{
    struct Case {
        const char* name;
        std::int32_t max_speed, reload_time, proj_type, arm_reload, arm_kind, arm_z, arm_x_max;
        const char* fire_sound;
        // The message carries 0 as the object hit, so the table records the answer for a bounce
        // with no partner: 1 for the Assasin, 0 for the other rows.
        Msg bounce;  // special_bounce into nothing
    } cases[] = {
        {"Reaper", 100, 1600, 8, 800, 8, 1024, 5460, "rpr_af.wav", 0},
        {"Nreaper", 100, 1600, 8, 800, 8, 0, 16380, "rpr_af.wav", 0},
        {"Killer", 200, 400, 8, 800, 10, -1024, 5460, "kil_af.wav", 0},
        {"Wasp", 100, 240, 9, 800, 8, 716, 1820, "wsp_af.wav", 0},
        {"Assasin", 80, 1600, 0, 800, 9, 10240, 3640, "asn_af.wav", 1},
        {"AssaJr", 50, 1600, 8, 1200, 8, 3072, 5460, "rpr_af.wav", 0},
        {"Zarn", 40, 1600, 0, 800, 10, 3072, 2730, "zarn_af.wav", 0},
    };
    for (const Case& c : cases) {
        sRobot_arm_class* k = arm_class(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        const std::string n = c.name;
        // The Wasp row takes its expected parent from the class found by name, so here it proves
        // just that both lookups agree. The checks after the loop pin that parent to another class
        // called Wasp, itself made from the Reaper.
        EXPECT_EQ(k->parent, n == "Reaper" ? robot_class : n == "Wasp" ? find_class("Wasp")->parent : reaper_class)
            << c.name;
        EXPECT_EQ(k->max_speed, c.max_speed) << c.name;
        EXPECT_EQ(k->reload_time, c.reload_time) << c.name;
        EXPECT_EQ(k->proj_type, c.proj_type) << c.name;
        EXPECT_EQ(k->arm.reload_time, c.arm_reload) << c.name;
        // The arm has its own projectile kind, apart from the body's: the Wasp row expects 9 for
        // the body and 8 for the arm.
        EXPECT_EQ(k->arm.proj_type, c.arm_kind) << c.name;
        EXPECT_EQ(k->arm.offset.z, c.arm_z) << c.name;
        EXPECT_EQ(k->arm.x_max, c.arm_x_max) << c.name;
        EXPECT_EQ(k->arm.burst_size, 1) << c.name;
        EXPECT_STREQ(k->sound_names[RS_FIRE], c.fire_sound) << c.name;
        EXPECT_STREQ(k->sound_names[RS_MOTION], "") << c.name;
        const Object_id id = family_robot(c.name, {0, 0, 0});
        EXPECT_EQ(send_msg1(id, getsym("special_bounce"), 0), c.bounce) << c.name;
    }
    // The name "Wasp" stands for the second class, made from the first.
    sClass* wasp = find_class("Wasp");
    EXPECT_STREQ(wasp->parent->name, "Wasp");
    EXPECT_EQ(wasp->parent->parent, reaper_class);
    EXPECT_EQ(class_named("Zarn")->mode_table[ROBOT_WAKING].handler, robot_state_wake_keep_speed);
    EXPECT_EQ(class_named("Zarn")->mode_table[ROBOT_RECOIL].handler, robot_state_recoil_resume);
    // This compares addresses: Killer uses the shared mode table itself and not a copy, so a
    // handler changed in that table changes Killer too.
    EXPECT_EQ(class_named("Killer")->mode_table, robot_mode_table);
}

TEST_F(Reapers, AssaJrHurtsTheCraftItBumpsAndTheAssasinDoesNot)
{
    const Object_id craft = craft_at({0, 0, 4000});
    // Both bumps hit this one craft. The Assasin goes first and must leave exactly 1000, so the
    // later drop can come from AssaJr alone.
    k_mobile_of(craft)->strength = 1000;
    send_msg1(family_robot("Assasin", {0, 0, 0}), getsym("special_bounce"), craft);
    EXPECT_EQ(k_mobile_of(craft)->strength, 1000);
    send_msg1(family_robot("AssaJr", {0, 0, 0}), getsym("special_bounce"), craft);
    EXPECT_LT(k_mobile_of(craft)->strength, 1000);
}

TEST_F(Reapers, CoefficientsRetuneTheNamedClassOnly)
{
    // The text holds file units, which the class stores scaled: speed 5 becomes 50, reload time
    // 150 becomes 1200 (times 8), x_max 30 becomes 5460 (times 182) and launch speed 12 becomes
    // 120. Burst size and projectile kind are stored as written.
    parse_robot_coefficients("Killer max_speed 5 ac_reload_time 150 ac_burst_size 2\n"
                             "Wasp ac_x_max 30 ac_l_speed 12\n"
                             "Reaper ac_proj_type 9\n"
                             "END\n",
                             "roco.dat");
    EXPECT_EQ(arm_class("Killer")->max_speed, 50);
    EXPECT_EQ(arm_class("Killer")->arm.reload_time, 1200);
    EXPECT_EQ(arm_class("Killer")->arm.burst_size, 2);
    EXPECT_EQ(arm_class("Wasp")->arm.x_max, 5460);
    EXPECT_EQ(arm_class("Wasp")->arm.launch_speed, 120);
    EXPECT_EQ(find_class("Wasp")->parent == nullptr, false);
    // The parent keeps the 1820 it was made with, which is 10 times 182, while the class found by
    // name has moved to 5460.
    EXPECT_EQ(static_cast<sRobot_arm_class*>(find_class("Wasp")->parent)->arm.x_max, 1820)
        << "the first Wasp is not named";
    EXPECT_EQ(arm_class("Reaper")->arm.proj_type, 9);
    // A class takes its parent's tuning when it is made. Changing Reaper afterwards does not reach
    // Nreaper, though Reaper is its parent.
    EXPECT_EQ(arm_class("Nreaper")->arm.proj_type, 8) << "made before the file was read";
}

TEST_F(Reapers, BadArmEntriesStopNamingTheClass)
{
    expect_coefficients_stop({
        {"Zarn ac_burst_size 0", "roco.dat line 1: bad ac_burst_size 0 for class Zarn"},
        {"Killer\nac_proj_type 18", "roco.dat line 2: bad ac_proj_type 18 for class Killer"},
        {"Wasp burst_size -2", "bad burst_size -2"},
        {"Assasin proj_type 40", "roco.dat line 1: bad proj_type 40 for class Assasin"},
        {"AssaJr ac_l_speed", "roco.dat line 1: <ac_l_speed> is neither a robot class nor a key with a number"},
    });
}

TEST_F(Reapers, ArmStateLinesRoundTripAndAResetClearsThem)
{
    for (const char* name : {"Reaper", "Nreaper", "Killer", "Wasp", "Assasin", "AssaJr", "Zarn"}) {
        const Object_id id = family_robot(name, {0, 0, 0});
        // The values differ from one another, so two fields swapped in saving or loading would
        // show up in the checks below.
        reaper_of(id)->arm_state = {100400, -2730, 910, 1, 0, 2};
        expect_round_trip(id);
        const Object_id copy = load_copy(id);
        const Gun_arm_state& s = reaper_of(copy)->arm_state;
        EXPECT_EQ(s.next_fire_time, 100400) << name;
        EXPECT_EQ(s.x_angle, -2730) << name;
        EXPECT_EQ(s.y_angle, 910) << name;
        EXPECT_EQ(s.y_sweep_dir, 1) << name;
        EXPECT_EQ(s.burst_count, 2) << name;
        // The reset goes to the loaded copy, whose y_angle was just seen to be 910, so the 0 that
        // follows is the work of the reset.
        send_msg0(copy, getsym("reset"));
        EXPECT_EQ(reaper_of(copy)->arm_state.y_angle, 0) << name;
    }
    // A state that ends inside the arm's lines is refused.
    const Object_id id = family_robot("Reaper", {0, 0, 0});
    std::string text = save(id);
    // The arm's lines come last in the saved text, so dropping four characters cuts into them and
    // leaves the robot's earlier lines whole.
    text.resize(text.size() - 4);
    write("short.txt", text);
    sfile* f = sfopen(path, "short.txt", "r");
    char cls[64];
    // The saved text begins with the class name. It is read off here because load_state expects
    // the file to stand just after it.
    ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
    EXPECT_EQ(send_msg1(new_object(reaper_class), engine_sel.load_state, to_msg(f)), 0);
    sfclose(f);
}

TEST_F(Reapers, TheArmTurnsToTheCraftAndFiresAtItsGunNodeOnlyWhileSeeingIt)
{
    const Object_id killer = animated_robot("Killer", {0, 0, 0}, ":activates_on_sight 1");
    sReaper* r = reaper_of(killer);
    // Shots come from the animation's gun-node events, so without an animation the waits below
    // could not succeed.
    ASSERT_NE(r->anims, nullptr);
    tick(5);
    EXPECT_TRUE(family_shots.empty()) << "asleep, no target";
    craft_at({6000, 2000, 20000});
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT && r->can_see; }, 200));
    // This has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_TRUE(run_until([&] { return !family_shots.empty(); }, 200));
    const Arm_shot& shot = family_shots.front();
    EXPECT_EQ(shot.robot, killer);
    EXPECT_EQ(shot.kind, 10);
    // The robot stands at the origin and the craft at positive x and z, so a shot aimed at it has
    // both parts positive.
    EXPECT_GT(shot.velocity.z, 0) << "towards the craft";
    EXPECT_GT(shot.velocity.x, 0);
    EXPECT_GT(r->arm_state.next_fire_time, step_clock) << "reloading";
    // Out of sight the gun-node events are ignored.
    tick(120);  // the arm reloads in 800 step units
    const std::size_t fired = family_shots.size();
    EXPECT_GT(fired, 1u);
    // No tick runs after this, so nothing looks for the craft again and can_see stays 0 while the
    // event is handled.
    r->can_see = 0;
    const Gun_arm_state before = r->arm_state;
    sAnim_callback record{};
    record.matrix = identity_matrix;
    send_msg1(killer, getsym("gun_node"), to_msg(&record));
    EXPECT_EQ(r->arm_state.y_angle, before.y_angle);
    EXPECT_EQ(family_shots.size(), fired);
}

}  // namespace
