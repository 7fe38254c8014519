// The Troop family: how each member is made and tuned, the kept Dragon, the
// state lines, and a trooper firing its gun at the craft.

#include "game/robot_families_fixture.h"

#include "Code/shell/cheats.h"

namespace {

// The id of the kept Dragon is held in a global, so it is cleared after each test; otherwise the
// next one would start with a Dragon that no longer exists.
class Troops : public Robot_families {
protected:
    void TearDown() override
    {
        kept_dragon = 0;
        Robot_families::TearDown();
    }
};

constexpr const char* TROOP_FAMILY[] = {"Troop",      "Troop2",      "Troop3",      "Ntroop", "Repair",
                                        "Repair2",    "Flyer",       "Delta",       "Delta1", "Delta2",
                                        "Delta3",     "Delta4",      "Delta5",      "Delta6", "SpaceDelta",
                                        "SpaceDelta2", "SpaceDelta3", "Shark",       "DeepOne", "Streaker",
                                        "Dragon"};

TEST_F(Troops, EachMemberIsMadeWithItsTuningSoundsAndModes)
{
    // Members without a row, such as Repair and Delta1, are covered by the single checks below the
    // table or by the state line test. Speeds, times and kinds are the stored values, after any
    // scaling of the coefficient file's units.
    struct Case {
        const char* name;
        std::int32_t min_speed, max_speed, reload_time, proj_type, proj_del, max_damage;
        const char* hit_sound;
        const char* motion_sound;
        Robot_handler combat;
    } cases[] = {
        {"Troop", 0, 100, 800, 8, 1, 5000, "trp_hit.wav", "", robot_state_combat},
        {"Troop2", 0, 100, 800, 8, 3, 5000, "trp_hit.wav", "", robot_state_combat},
        {"Troop3", 0, 100, 600, 10, 1, 5000, "trp_hit.wav", "", robot_state_combat},
        {"Ntroop", 0, 100, 800, 8, 1, 5000, "trp_hit.wav", "", robot_state_combat},
        {"Repair2", 0, 100, 800, 8, 1, 5000, "trp_hit.wav", "", robot_state_combat},
        {"Flyer", 80, 200, 800, 8, 1, 5000, "trp_hit.wav", "", robot_state_approach},
        {"Delta", 50, 150, 800, 8, 1, 1500, "del_hit.wav", "", robot_state_combat},
        {"Delta2", 300, 800, 200, 8, 1, 1500, "del_hit.wav", "", robot_state_combat},
        {"Delta6", 50, 150, 800, 8, 1, 1500, "del_hit.wav", "", robot_state_combat},
        {"SpaceDelta3", 600, 1050, 200, 16, 1, 1500, "del_hit.wav", "pu_act.wav", robot_state_approach},
        {"Shark", 50, 150, 800, 8, 1, 1500, "shk_hit.wav", "", robot_state_approach},
        {"DeepOne", 50, 150, 800, 8, 1, 1500, "dpo_hit.wav", "", robot_state_approach},
        {"Streaker", 0, 150, 800, 1, 1, 5000, "skr_hit.wav", "", robot_state_combat},
        {"Dragon", 400, 1500, 2400, 12, 1, 5000, "trp_hit.wav", "", robot_state_approach},
    };
    for (const Case& c : cases) {
        sRobot_class* k = class_named(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        // Every listed class hangs directly from robot_class, even Troop2 or Delta6, which share
        // most values with a sibling. A change to Troop therefore does not reach Troop2 by
        // inheritance.
        EXPECT_EQ(k->parent, robot_class) << c.name;
        EXPECT_EQ(k->min_speed, c.min_speed) << c.name;
        EXPECT_EQ(k->max_speed, c.max_speed) << c.name;
        EXPECT_EQ(k->reload_time, c.reload_time) << c.name;
        EXPECT_EQ(k->proj_type, c.proj_type) << c.name;
        EXPECT_EQ(k->proj_del, c.proj_del) << c.name;
        EXPECT_EQ(k->max_damage, c.max_damage) << c.name;
        EXPECT_EQ(k->polygon_shatter, 2) << c.name;
        EXPECT_STREQ(k->sound_names[RS_HIT], c.hit_sound) << c.name;
        EXPECT_STREQ(k->sound_names[RS_MOTION], c.motion_sound) << c.name;
        EXPECT_EQ(k->mode_table[ROBOT_COMBAT].handler, c.combat) << c.name;
    }
    EXPECT_EQ(class_named("Delta1")->class_mass, 1);
    EXPECT_EQ(class_named("Delta")->class_mass, class_named("Troop")->class_mass);
    EXPECT_EQ(class_named("SpaceDelta2")->internal, 0);
    // Angles are stored at 182 to the degree, so 273 is 1.5 degrees and the Dragon's 12740 is 70.
    // Its sight range of 153600 is 150 units of 1024.
    EXPECT_EQ(class_named("SpaceDelta")->fire_inacc, 273);
    EXPECT_EQ(class_named("Dragon")->fire_angle, 12740);
    EXPECT_EQ(class_named("Dragon")->tgt_sight_range, 153600);
    // This compares addresses: Troop uses the common table itself, so writing a handler through
    // Troop's mode_table would change it for every class that shares the table.
    EXPECT_EQ(class_named("Troop")->mode_table, robot_mode_table);
}

TEST_F(Troops, ResetsSetSightAllRoundOrTheDeltasPatrolBox)
{
    // The two boxes are 50 and 40 units of 1024. Delta3 has the larger one although Delta has the
    // smaller, so the name alone does not tell which reset a class uses.
    struct Case {
        const char* name;
        std::int32_t patrol_x;
    } cases[] = {{"Troop", 51200}, {"Streaker", 51200}, {"Delta", 40960}, {"Shark", 40960}, {"Delta3", 51200}};
    for (const Case& c : cases) {
        const Object_id id = family_robot(c.name, {0, 0, 0});
        // Cleared by hand first, so that the 1 found afterwards can only come from the reset
        // message.
        R(id)->sight_360 = 0;
        send_msg0(id, getsym("reset"));
        EXPECT_EQ(R(id)->patrol_box.x, c.patrol_x) << c.name;
        EXPECT_EQ(R(id)->sight_360, 1) << c.name;
    }
}

TEST_F(Troops, CoefficientsRetuneOneCopyAndLeaveItsSource)
{
    parse_robot_coefficients("Troop3 reload_time 10 proj_del 2\nDeepOne max_damage 99 ac_burst_size 0\nEND",
                             "roco.dat");
    // Times are stored at eight times the file's value, 10 * 8 = 80, while proj_del is taken as
    // written. Troop2 and Shark are read as well to show that the change stays with the named
    // class.
    EXPECT_EQ(class_named("Troop3")->reload_time, 80);
    EXPECT_EQ(class_named("Troop3")->proj_del, 2);
    EXPECT_EQ(class_named("Troop2")->reload_time, 800);
    EXPECT_EQ(class_named("DeepOne")->max_damage, 99) << "an arm key is ignored for a trooper";
    EXPECT_EQ(class_named("Shark")->max_damage, 1500);
    // A class name and its key may stand on different lines, as for Flyer. The mass of zero has a
    // message of its own form, and a refused proj_del is printed as a fraction.
    expect_coefficients_stop({
        {"Dragon proj_type 18", "roco.dat line 1: bad proj_type 18 for class Dragon"},
        {"Delta4 burst_size 0", "bad burst_size 0"},
        {"SpaceDelta mass 0", "mass of zero ,SpaceDelta"},
        {"Flyer\nproj_del 3.5", "bad proj_del 3.500000"},
    });
}

TEST_F(Troops, ADragonFromAWorldFileWaitsOutOfTheWorldUntilReleased)
{
    const Object_id dragon = family_robot("Dragon", {0, 0, 20000});
    EXPECT_EQ(kept_dragon, dragon);
    EXPECT_TRUE(R(dragon)->render_flags & 0x04);
    // The Dragon leaves the world list only once the queues have run, so a tick must come before
    // the list is searched.
    tick();
    EXPECT_NE(robot_of(dragon), nullptr) << "alive";
    // The list is a ring whose head carries no object: the walk starts after the head and ends on
    // meeting it again.
    for (sList_node* n = active_world_list()->next; n != active_world_list(); n = n->next)
        EXPECT_NE(Object_id(n->data), dragon) << "out of the world";
    // A second Dragon's reset does not take the place of the kept one.
    const Object_id other = new_object(find_class("Dragon"));
    send_msg0(other, getsym("reset"));
    EXPECT_EQ(kept_dragon, dragon);
    // The end of a Dragon that is not the kept one must leave kept_dragon alone; the message has
    // to compare ids and not just forget whatever is held.
    queue_kill_object(other);
    world_flush_queues();
    EXPECT_EQ(kept_dragon, dragon);

    // The cheat word wakes it through the game's binding of the cheat slot.
    bind_cheat_hooks();
    handle_cheat_word("glom");
    EXPECT_EQ(kept_dragon, 0);
    sRobot* r = R(dragon);
    // The same bit was set while the Dragon waited. Its release clears it, wakes the robot and
    // starts a fade, so the Dragon does not appear all at once.
    EXPECT_FALSE(r->render_flags & 0x04);
    EXPECT_GT(r->active, 0) << "awake";
    EXPECT_EQ(r->alpha_on, 1);
    EXPECT_EQ(r->fade_time, 600);
    bool attached = false;
    for (sList_node* n = active_world_list()->next; n != active_world_list(); n = n->next)
        attached |= Object_id(n->data) == dragon;
    EXPECT_TRUE(attached);
    // With kept_dragon already 0 a second release has nothing to act on, so callers need not check
    // first.
    release_kept_dragon();  // nothing more
    EXPECT_EQ(kept_dragon, 0);
}

TEST_F(Troops, AKeptDragonReadFromAStateFileIsKeptAgain)
{
    const Object_id dragon = family_robot("Dragon", {0, 0, 20000});
    tick();
    save(dragon);
    const Object_id copy = load_copy(dragon);
    // Loading differs from a reset here: the copy takes the place of the kept Dragon although the
    // first one is still alive, whereas a second Dragon's reset leaves the kept one as it is.
    EXPECT_EQ(kept_dragon, copy);
    world_flush_queues();
    for (sList_node* n = active_world_list()->next; n != active_world_list(); n = n->next)
        EXPECT_NE(Object_id(n->data), copy) << "out of the world";
    // A released one loads as it flies.
    release_kept_dragon();
    // After the release above, the copy is saved as a Dragon in the world. Loading that state must
    // not fill kept_dragon again, so the waiting has to be part of what the state lines say.
    save(copy);
    EXPECT_EQ(kept_dragon, 0);
    load_copy(copy);
    EXPECT_EQ(kept_dragon, 0);
}

TEST_F(Troops, TheKeptDragonsEndForgetsIt)
{
    const Object_id dragon = family_robot("Dragon", {0, 0, 20000});
    tick();
    // The end of the object itself has to clear kept_dragon, or the release below would work on an
    // id that is no longer valid.
    queue_kill_object(dragon);
    world_flush_queues();
    EXPECT_EQ(kept_dragon, 0);
    release_kept_dragon();
    EXPECT_EQ(kept_dragon, 0);
}

TEST_F(Troops, StateLinesRoundTripForEveryMember)
{
    for (const char* name : TROOP_FAMILY) {
        const Object_id id = family_robot(name, {0, 0, 0});
        world_flush_queues();
        // For the other members kept_dragon is 0 and this does nothing, which lets one loop serve
        // the whole family.
        release_kept_dragon();  // a Dragon as it flies, in the world
        // Mode and strafe direction are written straight into the robot so that the lines carry
        // values set here and not just those of a new object.
        R(id)->mode = ROBOT_PATROL;
        R(id)->strafe_direction = 5;
        expect_round_trip(id);
    }
}

TEST_F(Troops, ATrooperTurnsToTheCraftAndFiresItsGunOfItsKind)
{
    struct Case {
        const char* name;
        std::int32_t kind, level;
    } cases[] = {{"Troop2", 8, 3}, {"Troop3", 10, 1}};
    for (const Case& c : cases) {
        // Emptied for each case because the first recorded shot is the one examined and must
        // belong to this trooper.
        robot_records.shots.clear();
        // The craft stands to one side, 6000 along x, so the trooper has to turn before its gun
        // bears. Kind and level of the shot should then equal the class's proj_type and proj_del:
        // 8 and 3 for Troop2.
        const Object_id craft = craft_at({6000, 0, 20000});
        const Object_id id = family_robot(c.name, {0, 0, 0}, "( :activates_on_sight 1 )");
        ASSERT_TRUE(run_until([&] { return R(id)->mode == ROBOT_COMBAT; }, 200)) << c.name;
        ASSERT_TRUE(run_until([&] { return !robot_records.shots.empty(); }, 300)) << c.name;
        const Shot& s = robot_records.shots.front();
        EXPECT_EQ(s.robot, id) << c.name;
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.level, c.level) << c.name;
        EXPECT_GT(s.muzzle.z, 0) << c.name << ": the gun points at the craft";
        // Both go before the next case, so that the next trooper meets one craft and no old
        // trooper adds shots.
        queue_kill_object(id);
        queue_kill_object(craft);
        world_flush_queues();
    }
}

}  // namespace
