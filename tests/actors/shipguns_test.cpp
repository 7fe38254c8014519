// The player's craft with the demo arsenal: its guns and rows through its own
// messages, and what it carries into the next level and through a save.
#include "game/armed_craft_fixture.h"

#include "World/objfile.h"

namespace {

// Arms a player's craft and follows its guns through pickup messages, a change of level, and a
// save and load. The tests alter the craft's weapon state, let frames pass until the guns are
// mounted, then read the rows, slots and consumables back. Those that rebuild the world empty it
// first, so whatever is found afterwards came from the kept ship or the file.
class Craft_weapons : public Armed_craft {
protected:
    // A player's craft with the guns of a level start.
    Object_id armed()
    {
        const Object_id id = player_at({0, 0, 0});
        setup_cockpit(id);
        return id;
    }
    Weapon_state& weapons(Object_id id) { return *craft(id)->weapons; }
    sGun* gun(Object_id id, std::int32_t slot) { return gun_of(weapons(id).guns[slot]); }
    // Collecting a gun does not finish mounting it: that takes repeated updates with the step
    // clock moving on, so call this before checking a row or a mount state.
    void settle(Object_id id, int frames = 120)
    {
        for (int i = 0; i < frames; ++i) {
            update_weapon_state(&weapons(id));
            step_clock += frame_step;
        }
    }
};

TEST_F(Craft_weapons, ALevelStartsWithTheFirstPhotonGunInRowOne)
{
    const Object_id c = armed();
    settle(c);
    Weapon_state& s = weapons(c);
    // Each slot has a gun object from the start, owned or not, so possession is told by the owned
    // field and not by a null gun.
    for (std::int32_t slot = 0; slot < GUN_SLOTS; ++slot)
        ASSERT_NE(gun(c, slot), nullptr) << slot;
    EXPECT_EQ(gun(c, 1)->owned, 1);
    EXPECT_EQ(s.row_slot[1], 1);
    EXPECT_EQ(gun(c, 1)->mount_state, GUN_MOUNTED);
    EXPECT_EQ(s.row_enabled[1], 1);
    EXPECT_EQ(s.row_enabled[2], 0);
}

TEST_F(Craft_weapons, PickupMessagesArmTheCraft)
{
    const Object_id c = armed();
    EXPECT_EQ(send_msg2(c, getsym("new_gun_mount"), 0, 0), 1);
    EXPECT_EQ(weapons(c).row_enabled[2], 1);
    EXPECT_EQ(send_msg2(c, getsym("new_gun"), 7, 0), 1);
    settle(c);
    EXPECT_EQ(weapons(c).row_slot[2], 7);
    send_msg2(c, getsym("consumable"), 3, 50);
    // The stock already stands at four times the gun's cost_3 when the message comes, and the 50
    // is added to it rather than replacing it.
    EXPECT_EQ(weapons(c).consumable[3], 4 * gun(c, 7)->record->cost_3 + 50);
    send_msg2(c, getsym("inc_consumable"), 3, 5000);
    EXPECT_EQ(weapons(c).consumable_max[3], 15000);
    EXPECT_EQ(send_msg2(c, getsym("new_gun"), 99, 0), 0);  // no such slot
    // Row 2 holds gun 7 by now, so firing that row must draw on consumable 3. The message answers
    // with the craft's own id, not with 1.
    EXPECT_EQ(send_msg1(c, getsym("fire"), 2), c);
    EXPECT_LT(weapons(c).consumable[3], 4 * gun(c, 7)->record->cost_3 + 50);
}

TEST_F(Craft_weapons, WeaponsAndAmmunitionCarryIntoTheNextLevel)
{
    Object_id c = armed();
    Weapon_state* s = &weapons(c);
    // Row 2 is opened before gun 5 is collected so that 5 has a free row to go to; gun 19 then
    // finds both rows taken.
    enable_gun_row(s, 2);
    collect_gun(s, 5);
    settle(c);
    collect_gun(s, 19);
    settle(c);
    s->consumable[3] = 321;
    s->consumable_max[2] = 15000;
    s->has_homing = 1;
    craft(c)->strength = 12345;
    // What is kept is marked with the level to come, 2, and not the one being left.
    ASSERT_EQ(store_ship_for_next_level(c), 1);
    EXPECT_EQ(kept_ship.kept_level, 2);
    EXPECT_EQ(kept_ship.kept_episode, 1);
    // The next level: a new world, a new craft, its guns made again.
    world_kill_all();
    world_flush_queues();
    destroy_dynamic_objects();
    // The level is moved on to the kept number before the new craft is armed, as arming is when
    // the stored strength and guns come back.
    slot0->level = 2;
    c = armed();
    settle(c);
    // The old pointer led into the destroyed craft's weapons, so it has to be fetched again from
    // the new one.
    s = &weapons(c);
    EXPECT_EQ(craft(c)->strength, 12345);
    EXPECT_EQ(s->row_slot[1], 19);  // collected with no free row: it took row 1's place
    EXPECT_EQ(s->row_slot[2], 5);
    EXPECT_EQ(gun(c, 19)->mount_state, GUN_MOUNTED);
    EXPECT_EQ(s->row_enabled[2], 1);
    EXPECT_EQ(gun(c, 5)->mount_state, GUN_MOUNTED);
    EXPECT_EQ(gun(c, 19)->owned, 1);
    EXPECT_EQ(gun(c, 4)->owned, 0);
    EXPECT_EQ(s->consumable[3], 321);
    EXPECT_EQ(s->consumable_max[2], 15000);
    EXPECT_EQ(s->has_homing, 1);
}

TEST_F(Craft_weapons, AfterTheLastLevelNothingIsCarried)
{
    const Object_id c = armed();
    ASSERT_EQ(store_ship_for_next_level(c), 1);
    slot0->episode = 2;  // the network episode's only level: no next level
    slot0->level = 1;
    // The first store succeeded, so the zeros below show that a refused store also clears what was
    // kept before.
    EXPECT_EQ(store_ship_for_next_level(c), 0);
    EXPECT_EQ(kept_ship.kept_level, 0);
    EXPECT_EQ(kept_ship.kept_episode, 0);
}

TEST_F(Craft_weapons, WeaponsAndAmmunitionSurviveASaveAndALoad)
{
    const Object_id c = armed();
    Weapon_state* s = &weapons(c);
    enable_gun_row(s, 2);
    collect_gun(s, 11);
    settle(c);
    s->consumable[3] = 77;
    ASSERT_EQ(save_objects_file(path, "save1.sav"), 1);
    // The world is emptied before the load, in the same order as for a change of level, so that
    // nothing checked below can be left over from the old objects.
    world_kill_all();
    world_flush_queues();
    destroy_dynamic_objects();
    ASSERT_EQ(load_objects_file(path, "save1.sav"), 1);
    // The craft is looked up by the id it had before the save, so a load must give objects their
    // old ids back.
    const sBodyship* b = bodyship_of(c);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->weapons, nullptr);
    EXPECT_EQ(b->weapons->row_slot[2], 11);
    EXPECT_EQ(b->weapons->consumable[3], 77);
    ASSERT_NE(gun_of(b->weapons->guns[11]), nullptr);
    EXPECT_EQ(gun_of(b->weapons->guns[11])->owned, 1);
    // No frames are run after the load, so the mounted state has to come from the file itself.
    EXPECT_EQ(gun_of(b->weapons->guns[11])->mount_state, GUN_MOUNTED);
    EXPECT_EQ(gun_of(b->weapons->guns[1])->owned, 1);
}

}  // namespace
