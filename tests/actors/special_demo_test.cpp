// The special robots and emplacements of the shipped demo levels: the
// classes they load as, the generator holding its robots, and the keybot
// whose capture opens the store gate of level 2.

#include "Code/actors/droidgen.h"
#include "Code/actors/keybot.h"
#include "Code/actors/stillbot.h"
#include "Code/actors/tracker.h"
#include "Code/objects/door.h"
#include "game/level_fixture.h"

namespace {

class Demo_special : public Level_run {
protected:
    static Object_id named(const char* name)
    {
        const sSymbol* s = getsym(name);
        // A symbol that holds no object gives id 0, which the callers' null and zero checks then
        // catch.
        return s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
    }
};

TEST_F(Demo_special, LevelOneHoldsItsGeneratorsRobotsAndPlacesTheGunsAndRobots)
{
    load_level("demo1.dat");
    const sDroidGen* g = droidgen_of(named("yard_gen"));
    ASSERT_NE(g, nullptr);
    // The generator keeps its robots in a list of its own; the loop below checks that two of them
    // are absent from the active world.
    EXPECT_EQ(list_count(g->gen_list), 4);
    EXPECT_EQ(g->gen_state, GEN_IDLE);
    EXPECT_LE(g->active, 0);  // the craft's arrival in the yard wakes it
    EXPECT_NE(rotstand_of(g->stand), nullptr);
    // Pending list changes are carried out first, so the membership checks see the settled world.
    world_flush_queues();
    for (const char* name : {"gen_bot1", "gen_bot4"})
        EXPECT_FALSE(list_contains(std::uintptr_t(named(name)), active_world_list())) << name;
    for (const char* name : {"hall_gun1", "hall_gun2"}) {
        const sTracker* t = tracker_of(named(name));
        ASSERT_NE(t, nullptr) << name;
        EXPECT_GT(t->on, 0);
        EXPECT_NE(t->shape, nullptr);
    }
    EXPECT_EQ(tracker_of(named("hall_gun2"))->fire_mode, TRACK_PREDICTIVE);
    // Both objects show the swap by shape size that happens while a level is read: the crate ends
    // as the per-polygon class, and the pylon keeps the plain one.
    EXPECT_EQ(object_class(named("hall_crate")), stillstat_class);  // six polygons
    EXPECT_EQ(object_class(named("hall_pylon")), stillbotp_class);
    for (const char* name : {"yard_brain", "yard_sled"}) {
        ASSERT_NE(robot_of(named(name)), nullptr) << name;
        EXPECT_NE(k_mobile_of(named(name))->anims, nullptr) << name;
    }
    clear_level();
}

TEST_F(Demo_special, CatchingLevelTwosKeybotOpensTheStoreGate)
{
    load_level("demo2.dat");
    const Object_id key = named("key_droid");
    const Object_id door = named("store_gate");
    ASSERT_NE(keybot_of(key), nullptr);
    ASSERT_NE(door, 0);
    // The keybot is a Reporter and not a pickup, yet it must be on this list.
    EXPECT_TRUE(list_contains(std::uintptr_t(key), pickups_list));
    EXPECT_STREQ(keybot_of(key)->action->name, "strength_pickup");
    const auto* d = instance_of<sDoor>(door);
    EXPECT_EQ(d->state, DOOR_CLOSED);
    // The message is sent directly, so no craft has to fly into the droid.
    send_msg1(key, getsym("pickup"), 0);
    // The capture only queues the droid's removal; its class reads as null after the flush.
    world_flush_queues();
    EXPECT_EQ(object_class(key), nullptr);
    // No frame has been run since the capture, so the check is on the state the gate is heading
    // for and not on its present one.
    EXPECT_EQ(d->target_state, DOOR_OPENING);
    clear_level();
}

}  // namespace
