// A robot on the game's own weapons, explosions and pickups: its shot is a
// projectile of the weapon tables, its death an explosion and a pickup.

#include "Code/actors/explode.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/robot.h"
#include "Code/actors/robot_modes.h"
#include "framework/app_loop.h"
#include "game/weapons_fixture.h"

namespace {

// Puts one robot and one craft into a world built on the real weapon tables, then counts what the
// robot leaves in the active world list. SetUp registers the projectile class and its links before
// the weapon files are read, and places both objects; the test then drives the robot by direct
// calls, without running frames.
class Robot_wired : public Weapon_tables {
protected:
    void SetUp() override
    {
        Weapon_tables::SetUp();
        define_project_class();  // the shots (the world-object classes leave them out)
        bind_project_links();
        // stop_message gives "<no stop>" when the call runs to its end, so a weapon file that
        // fails to read ends the set-up here with its own message.
        ASSERT_EQ(stop_message([] { read_weapon_files(); }), "<no stop>");
        bind_weapons_links();
        step_clock = 100000;
        game_clock = 100000;
        craft = new_object(k_mobile_class);
        k_mobile_of(craft)->pos = {0, 0, 20480};
        attach_object(craft);
        player_id = craft;
        robot = new_object(robot_class);
        robot_of(robot)->pos = {0, 0, 0};
        // The count of 1 means one record follows inline, and that record is the single pickup the
        // kill drops later.
        ASSERT_EQ(stop_message([&] { read_block(robot, "( :pickups 1 energy cube.fsd strength_pickup 500 0 )"); }),
                  "<no stop>");
        attach_object(robot);
    }
    void TearDown() override
    {
        player_id = 0;
        Weapon_tables::TearDown();
    }
    static int count_of(const sClass* cls)
    {
        int n = 0;
        // The list is circular and its head holds no object: the walk starts after the head and
        // ends on coming back to it. An entry without a class adds 0 and never reaches
        // is_ancestor.
        for (sList_node* l = active_world_list()->next; l != active_world_list(); l = l->next)
            n += object_class(Object_id(l->data)) && is_ancestor(object_class(Object_id(l->data)), cls);
        return n;
    }
    Object_id craft = 0, robot = 0;
};

TEST_F(Robot_wired, ItsShotIsAProjectileAndItsDeathAnExplosionAndAPickup)
{
    robot_frame_reset();
    const std::string why = stop_message([&] { robot_state_combat(robot); });
    ASSERT_EQ(why, "<no stop>");
    EXPECT_EQ(count_of(project_class), 1) << "the robot's weapon kind 8 is launched";
    // No frame runs between the kill and the counts, so the explosion and the pickup must both be
    // made while the message is handled.
    EXPECT_EQ(stop_message([&] { send_msg0(robot, engine_sel.kill); }), "<no stop>");
    EXPECT_EQ(count_of(explode_class), 1);
    EXPECT_EQ(count_of(pickup_class), 1);
}

}  // namespace
