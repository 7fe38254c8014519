// The Turret family: its classes and their tuning, a turret that never
// moves, the space turret's alert, the boxes of the big guns, and a turret
// turning to the craft and firing its arm.

#include "game/robot_families_fixture.h"

namespace {

class Turrets : public Robot_families {};

TEST_F(Turrets, EachClassIsMadeWithItsTuningSoundsArmAndModes)
{
    // Sight ranges are in units of 1024: 122880 is 120 of them and the space turret's 1536000 is
    // 1500. Reload, kind and range belong to the robot itself; the arm columns describe the gun
    // that a turret really fires.
    struct Case {
        const char* name;
        std::int32_t reload_time, proj_type, sight_range, internal, arm_reload, arm_kind, burst, burst_time;
        const char* fire_sound;
        Robot_handler sleeping, recoil;
    } cases[] = {
        {"Turret", 1600, 0, 122880, 1, 1600, 10, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"Turret1", 1600, 0, 122880, 1, 800, 8, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"Turret2", 1600, 0, 122880, 1, 1360, 9, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"Turret3", 1600, 0, 122880, 1, 1200, 10, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"NTurret", 1600, 0, 122880, 1, 80, 10, 2, 800, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        // Made before NTurret took its values: plain turrets.
        {"NTurret1", 1600, 0, 122880, 1, 1600, 10, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"NTurret2", 1600, 0, 122880, 1, 1600, 10, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"NTurret3", 1600, 0, 122880, 1, 1600, 10, 1, 0, "trt_af.wav", robot_state_sleep, robot_state_recoil_turn},
        {"SpaceTurret", 1600, 0, 1536000, 0, 800, 13, 1, 0, "trt_af.wav", robot_state_alert,
         robot_state_recoil_turn},
        {"Gunner", 200, 16, 307200, 1, 1600, 10, 1, 0, "bos_af.wav", robot_state_sleep, robot_state_recoil_resume},
        {"QReaper", 400, 16, 204800, 1, 1600, 12, 1, 0, "dpo_af.wav", robot_state_sleep,
         robot_state_recoil_resume},
    };
    for (const Case& c : cases) {
        sRobot_arm_class* k = arm_class(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        // Turret comes from reaper_class and the others from turret_class. That holds for NTurret1
        // to NTurret3 too, which are children of Turret and not of NTurret.
        EXPECT_EQ(k->parent, std::string(c.name) == "Turret" ? reaper_class : turret_class) << c.name;
        // Joining the five values by bits gives 0 only if each of them is 0, a negative one
        // included. A failure therefore does not say which value was wrong.
        EXPECT_EQ(k->max_speed | k->attack_speed | k->retreat_speed | k->accel | k->pursuit_level, 0) << c.name;
        EXPECT_EQ(k->class_mass, 500) << c.name;
        EXPECT_EQ(k->reload_time, c.reload_time) << c.name;
        EXPECT_EQ(k->proj_type, c.proj_type) << c.name;
        EXPECT_EQ(k->tgt_sight_range, c.sight_range) << c.name;
        EXPECT_EQ(k->internal, c.internal) << c.name;
        EXPECT_EQ(k->arm.reload_time, c.arm_reload) << c.name;
        EXPECT_EQ(k->arm.proj_type, c.arm_kind) << c.name;
        EXPECT_EQ(k->arm.burst_size, c.burst) << c.name;
        EXPECT_EQ(k->arm.burst_time, c.burst_time) << c.name;
        // The kill sound is built from the first four letters of the fire sound: "trt_af.wav"
        // gives "trt_" and so "trt_kill.wav".
        EXPECT_STREQ(k->sound_names[RS_KILL], (std::string(c.fire_sound).substr(0, 4) + "kill.wav").c_str())
            << c.name;
        EXPECT_STREQ(k->sound_names[RS_FIRE], c.fire_sound) << c.name;
        EXPECT_EQ(k->mode_table[ROBOT_SLEEPING].handler, c.sleeping) << c.name;
        // Patrol has the same handler as sleep and pursuit only rests, so no mode checked here
        // sets a turret moving.
        EXPECT_EQ(k->mode_table[ROBOT_PATROL].handler, c.sleeping) << c.name;
        EXPECT_EQ(k->mode_table[ROBOT_RECOIL].handler, c.recoil) << c.name;
        EXPECT_EQ(k->mode_table[ROBOT_PURSUIT].handler, robot_state_rest) << c.name;
    }
    EXPECT_EQ(arm_class("QReaper")->polygon_shatter, 0);
    // At 182 to the degree, 21840 is 120 degrees and the sweep of 910 below is 5.
    EXPECT_EQ(arm_class("QReaper")->fire_angle, 21840);
    EXPECT_EQ(arm_class("SpaceTurret")->arm.y_sweep, 910);
}

TEST_F(Turrets, CoefficientsRetuneATurretAndBadOnesStop)
{
    parse_robot_coefficients("NTurret1 ac_burst_size 3 ac_burst_time 50\nSpaceTurret tgt_sight_range 10\nEND",
                             "roco.dat");
    EXPECT_EQ(arm_class("NTurret1")->arm.burst_size, 3);
    // The burst time is stored eightfold, 50 * 8 = 400, and the sight range in units of 1024, 10 *
    // 1024 = 10240. NTurret2 keeps its burst of 1 because the classes hold separate arm data.
    EXPECT_EQ(arm_class("NTurret1")->arm.burst_time, 400);
    EXPECT_EQ(arm_class("NTurret2")->arm.burst_size, 1);
    EXPECT_EQ(arm_class("SpaceTurret")->tgt_sight_range, 10240);
    expect_coefficients_stop({
        {"Turret ac_burst_size 0", "roco.dat line 1: bad ac_burst_size 0 for class Turret"},
        {"Gunner\n\nac_proj_type 99", "roco.dat line 3: bad ac_proj_type 99 for class Gunner"},
        {"QReaper mass 0", "mass of zero ,QReaper"},
        {"NTurret proj_del 4", "bad proj_del 4.000000"},
    });
}

TEST_F(Turrets, ATurretIsNeitherPushedNorHurtByCollisions)
{
    const Object_id craft = craft_at({0, 0, 20000});
    const Object_id t = family_robot("Turret", {0, 0, 0});
    sRobot* r = R(t);
    GVector push{5000, 0, 5000};
    send_msg1(t, getsym("add_accel"), to_msg(&push));
    EXPECT_EQ(send_msg1(t, getsym("add_velocity"), to_msg(&push)), 0);
    // The mark is still set although no force was stored, so code that reads accel_applied must
    // not take it as proof of a push.
    EXPECT_EQ(r->accel_applied, 1) << "marked pending";
    EXPECT_EQ(r->accel.x, 0) << "the force is dropped";
    EXPECT_EQ(r->velocity.x, 0);
    k_mobile_of(craft)->strength = 1000;
    // The answer 1 reports the collision as dealt with, and the craft's strength shows that no
    // damage was given in return.
    EXPECT_EQ(send_msg1(t, getsym("special_bounce"), craft), 1);
    EXPECT_EQ(k_mobile_of(craft)->strength, 1000);
    // Thirty ticks follow so that a push kept back for later would show up as a change of place.
    tick(30);
    EXPECT_EQ(r->pos.x, 0);
    EXPECT_EQ(r->pos.z, 0);
}

TEST_F(Turrets, ASpaceTurretGoesStraightIntoCombat)
{
    // The environment is set before the turret is made. The craft at 200000 lies beyond a plain
    // turret's 122880 but well within the 1536000 of this one.
    current_environment = ENV_SPACE;
    craft_at({0, 0, 200000});
    const Object_id t = family_robot("SpaceTurret", {0, 0, 0});
    EXPECT_EQ(R(t)->env_mask, ENV_SPACE);
    // A change of mode takes two ticks: the first only notes combat in next_mode and the second
    // enters it.
    tick();
    EXPECT_EQ(R(t)->next_mode, ROBOT_COMBAT);
    tick();
    EXPECT_EQ(R(t)->mode, ROBOT_COMBAT);
}

TEST_F(Turrets, TheBigGunsCarryTwoBoxesOfTheirOwn)
{
    for (const char* name : {"Gunner", "QReaper"}) {
        const Object_id id = family_robot(name, {0, 0, 0});
        int boxes = 0;
        for (sList_node* n = active_world_list()->next; n != active_world_list(); n = n->next) {
            const Object_id box = Object_id(n->data);
            // The class is tested first, so that instance_of is applied only to real boxes. The
            // owner test matters as well, since the Gunner of the first pass is still in the world
            // while the QReaper's boxes are counted.
            boxes += object_class(box) == collvol_class && instance_of<sCollVol>(box)->owner == id;
        }
        EXPECT_EQ(boxes, 2) << name;
    }
    EXPECT_EQ(R(family_robot("QReaper", {0, 0, 0}))->sight_360, 1);
}

TEST_F(Turrets, ArmStateLinesRoundTrip)
{
    for (const char* name : {"Turret", "Turret1", "Turret2", "Turret3", "NTurret", "NTurret1", "NTurret2", "NTurret3",
                             "SpaceTurret", "Gunner", "QReaper"}) {
        const Object_id id = family_robot(name, {0, 0, 0});
        // The first value is an absolute time and the third the y angle; a negative angle shows
        // that its sign survives saving and loading.
        reaper_of(id)->arm_state = {100800, 300, -900, 0, 1, 1};
        expect_round_trip(id);
        EXPECT_EQ(reaper_of(load_copy(id))->arm_state.y_angle, -900) << name;
    }
}

TEST_F(Turrets, ATurretTurnsToTheCraftAndFiresItsArmInBursts)
{
    const Object_id t = animated_robot("NTurret", {0, 0, 0}, ":activates_on_sight 1");
    sReaper* r = reaper_of(t);
    craft_at({-8000, 0, 30000});
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT; }, 200));
    // Four shots make two bursts of two, enough to measure both the gap within a burst and the gap
    // between bursts.
    ASSERT_TRUE(run_until([&] { return family_shots.size() >= 4; }, 600));
    for (const Arm_shot& s : family_shots) {
        EXPECT_EQ(s.robot, t);
        EXPECT_EQ(s.kind, 10);
        EXPECT_LT(s.velocity.x, 0) << "towards the craft";
    }
    EXPECT_TRUE(robot_records.shots.empty()) << "no main gun";
    // Two shots 80 apart, then 800 more before the next pair.
    EXPECT_GE(family_shots[1].time - family_shots[0].time, 80);
    EXPECT_LT(family_shots[1].time - family_shots[0].time, 880);
    // The wait between bursts adds to the normal reload, 80 + 800 = 880. The same figure bounds
    // the gap inside the first burst from above, so the two kinds of gap cannot be confused.
    EXPECT_GE(family_shots[2].time - family_shots[1].time, 880);
    EXPECT_EQ(r->pos.x, 0);
}

}  // namespace
