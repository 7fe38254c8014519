/*
 * Checks the telebomb, a growing volume that sends whatever enters it to the destination of one of
 * the level's transits, and the effect object shown with it. The tests build a level from named
 * objects and transits, make a bomb directly or through a dying projectile, then run frames and
 * the volume pass. The transits must exist before the bomb is made, because it picks its
 * destination at its creation. Frames make the bomb grow and age, while update_volumes does the
 * teleporting.
 */
#include "game/weapons_fixture.h"

#include "Code/actors/telebomb.h"
#include "Code/objects/transit.h"

namespace {

class Telebombs : public Weapon_objects {
protected:
    void SetUp() override
    {
        Weapon_objects::SetUp();
        // The volume lists are global, so entries from an earlier test must go before new transits
        // and bombs are added.
        reset_volume_lists();
        define_telebomb_class();
        define_tportobj_class();
        bind_telebomb_links();
    }
    // A named object at the position.
    Object_id named(const char* name, GVector pos)
    {
        const Object_id id = new_object(k_mobile_class);
        sSymbol* s = getsym(name);
        // The :moveto key gives a name, and the symbol's value is what leads from that name to the
        // object.
        s->value = make_object_cell(id);
        k_mobile_of(id)->name = s;
        k_mobile_of(id)->pos = pos;
        return id;
    }
    Object_id transit(const char* keys)
    {
        const Object_id id = new_object(transit_class);
        read_block(id, keys);
        return id;
    }
    // A moving object the volumes test, at the position.
    Object_id traveller(GVector pos)
    {
        const Object_id id = new_object(k_mobile_class);
        k_mobile_of(id)->pos = pos;
        // Both marks are needed: the list brings the object into the volume pass, and the flag
        // makes it a subject for transits.
        k_mobile_of(id)->vflags = VOL_TRANSIT;
        set_list_membership(id, LIST_VOLUME_TESTED);
        attach_object(id);
        return id;
    }
    Object_id bomb_at(GVector pos)
    {
        const Object_id source = new_object(k_mobile_class);
        k_mobile_of(source)->pos = pos;
        // The bomb takes its position from the source object. The numbers are the growth per
        // frame, 5120, the life, 1500, and the largest radius, 10240.
        return new_telebomb(player_id, source, 5120, 1500, 10240, 1);
    }
};

TEST_F(Telebombs, ALevelWithoutTransitsGetsNoTelebomb)
{
    // With no destination to pick, the answer is id 0 and no object is made.
    EXPECT_EQ(bomb_at({0, 0, 0}), 0);
}

TEST_F(Telebombs, TheBombGrowsAndSendsWhatEntersItToATransitsDestination)
{
    named("pad", {90000, 1000, -5000});
    transit("( :radii 10 10 10 :moveto pad )");
    const Object_id bomb = bomb_at({0, 0, 0});
    sTelebomb* t = telebomb_of(bomb);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->moveto, "pad");
    // The life is stored times eight: 1500 x 8 = 12000.
    EXPECT_EQ(t->time_left, 1500 * 8);
    EXPECT_NE(t->effect, 0);
    EXPECT_EQ(t->radii.x, 0);
    frames(1);
    EXPECT_EQ(t->radii.x, 5120);
    frames(1);
    EXPECT_EQ(t->radii.x, 10240);
    frames(1);
    // The radius has reached its limit after two frames, and the third adds nothing.
    EXPECT_EQ(t->radii.x, 10240);
    // The bomb's radius is 10240, so both objects, about 3000 and 3600 from its centre, are
    // inside. The transit's own volume is far too small to matter here.
    const Object_id first = traveller({3000, 0, 0}), second = traveller({-3000, 2000, 0});
    update_volumes();
    EXPECT_EQ(world(first)->pos.x, 90000);
    EXPECT_EQ(world(second)->pos.z, -5000);  // the same pass takes everyone inside
    EXPECT_EQ(t->used, 1);
    // The id is copied now, because t must not be read once the bomb is gone.
    const Object_id effect = t->effect;
    frames(1);  // used: it goes at its next update, with its effect
    EXPECT_EQ(object_instance(bomb), nullptr);
    EXPECT_EQ(object_instance(effect), nullptr);
}

TEST_F(Telebombs, ThePlayersTeleportBombLeavesATelebombWhereItDies)
{
    named("pad", {90000, 0, 0});
    transit("( :radii 10 10 10 :moveto pad )");
    const Object_id c = craft();
    const Object_id shot = new_projectile(c, 6, &identity_matrix, {0, 0, 100}, {0, 0, 7000}, 2, nullptr);
    projectile_dies(shot, 0);
    Object_id bomb = 0;
    // The projectile's death does not hand back the bomb's id, so every id in use is searched;
    // telebomb_of gives null for other objects.
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (telebomb_of(id))
            bomb = id;
    ASSERT_NE(bomb, 0);
    EXPECT_EQ(world(bomb)->pos.z, 7000);
    EXPECT_EQ(telebomb_of(bomb)->owner, c);
}

TEST_F(Telebombs, AnUnusedBombExpires)
{
    named("pad", {90000, 0, 0});
    transit("( :moveto pad )");
    const Object_id source = new_object(k_mobile_class);
    const Object_id bomb = new_telebomb(0, source, 5120, 10, 10240, 0);
    // A life of 10 is stored as 80, and a frame takes 8 from it: 8 are left after nine frames and
    // none after the tenth.
    frames(9);
    EXPECT_NE(object_instance(bomb), nullptr);
    frames(1);
    EXPECT_EQ(object_instance(bomb), nullptr);
}

TEST_F(Telebombs, WithSeveralTransitsTheLastOnTheListIsNeverChosen)
{
    named("a", {1024, 0, 0});
    named("b", {2048, 0, 0});
    named("c", {3072, 0, 0});
    transit("( :moveto a )");  // the list's tail: never chosen
    transit("( :moveto b )");
    transit("( :moveto c )");  // the head
    std::set<std::string> chosen;
    // Sixty draws make it very unlikely that one of the two eligible transits is missed by chance.
    for (int i = 0; i < 60; ++i) {
        const Object_id bomb = bomb_at({0, 0, 0});
        chosen.insert(telebomb_of(bomb)->moveto);
        // Each bomb is removed before the next is made, so the draws do not pile up in the world.
        send_msg0(bomb, engine_sel.kill);
        world_flush_queues();
    }
    EXPECT_EQ(chosen, (std::set<std::string>{"b", "c"}));
}

TEST_F(Telebombs, ATeleportEffectLivesItsLifeAndOneFromAFileWithoutLifeGoesAtOnce)
{
    const Object_id effect = spawn_teleport_effect({0, 0, 5000}, GAngles{0, 0, 0}, 0);
    ASSERT_NE(tportobj_of(effect), nullptr);
    EXPECT_EQ(tportobj_of(effect)->life, 3200);
    // 3200 at 8 a frame reaches 0 after 400 frames; the effect is still there at 0 and goes in the
    // next frame.
    frames(400);
    EXPECT_NE(object_instance(effect), nullptr);
    frames(1);
    EXPECT_EQ(object_instance(effect), nullptr);
    const Object_id read = new_object(tportobj_class);
    read_block(read, "( )");
    attach_object(read);
    frames(1);
    EXPECT_EQ(object_instance(read), nullptr);
    const Object_id kept = new_object(tportobj_class);
    read_block(kept, "( :life 100 )");
    EXPECT_EQ(tportobj_of(kept)->life, 800);
    // The saved line has to undo the times eight of the reading: 800 written as it stands would
    // load back as 6400.
    expect_round_trip(kept);
}

}  // namespace
