// The rarer world-object and robot classes of the shipped demo levels: each
// stands in the level the player meets it in, whether placed by name or made
// by the game from what is placed, and the freighter of level 3 breaks up
// when its reactor pod is shot.

#include "Code/actors/debris.h"
#include "Code/actors/pickup.h"
#include "Code/actors/robot.h"
#include "Code/objects/gravity.h"
#include "Code/objects/kbase.h"
#include "Code/objects/wall.h"
#include "game/level_fixture.h"

#include <cstring>

namespace {

class Demo_classes : public Level_run {
protected:
    static Object_id named(const char* name)
    {
        const sSymbol* s = getsym(name);
        return s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
    }
    // How many live objects of the world are of exactly that class.
    static int count_of(const char* cls)
    {
        int n = 0;
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (const sClass* c = object_class(id); c && std::strcmp(c->name, cls) == 0)
                ++n;
        return n;
    }
};

TEST_F(Demo_classes, EachRareClassStandsInItsLevel)
{
    // A null name: the object is made by the game from what the level holds
    // (a fan's blade disc, a door's collision box, a generator's stand, the
    // lamps of the rooms).
    struct Met {
        const char* level;
        const char* cls;
        const char* name;
    } const met[] = {
        {"demo1.dat", "F_doorFan", nullptr},           {"demo1.dat", "RotStand", nullptr},
        {"demo1.dat", "MovLight", "hall_lamp1"},       {"demo2.dat", "CollVol", nullptr},
        {"demo2.dat", "ThruWall", "yard_holo"},        {"demo2.dat", "Damping", "yard_mire"},
        {"demo2.dat", "MovWallD", "yard_panel"},       {"demo2.dat", "VarLight", "reactor_alarm"},
        {"demo2.dat", "Transit", "store_return"},      {"demo2.dat", "Nreaper", "yard_nreaper"},
        {"demo2.dat", "Assasin", "reactor_assasin"},   {"demo2.dat", "SpaceTurret", "yard_spaceturret"},
        {"demo2.dat", "Gunner", "yard_gunner"},        {"demo2.dat", "QReaper", "yard_qreaper"},
        {"demo2.dat", "StillPstat", "store_crate"},    {"demo3.dat", "Stilldyn", "dock_pylon"},
        {"demo3.dat", "BigShip", "freighter"},
        {"demo3.dat", "Reporter", "freighter_pod"},    {"demo3.dat", "Excvol", "platform_box"},
        {"demo3.dat", "AssaJr", "upper_assajr"},       {"demo3.dat", "Zarn", "platform_zarn"},
        {"demo3.dat", "Ed2", "platform_ed2"},          {"demo3.dat", "Edjr2", "platform_edjr2"},
    };
    std::string loaded;
    for (const Met& m : met) {
        if (loaded != m.level) {
            if (!loaded.empty())
                clear_level();
            load_level(m.level);
            loaded = m.level;
        }
        if (!m.name) {
            EXPECT_GT(count_of(m.cls), 0) << m.level << " " << m.cls;
            continue;
        }
        const Object_id id = named(m.name);
        ASSERT_NE(object_class(id), nullptr) << m.name;
        EXPECT_STREQ(object_class(id)->name, m.cls) << m.name;
    }
    // Level 3's guns whose shots are the rarer projectile classes: the black
    // hole, the teleport bomb, the guided and (in open space) the homing
    // missile.
    const struct {
        const char* name;
        std::int32_t gun;
    } guns[] = {{"upper_blackhole", 16}, {"upper_telebomb", 17}, {"upper_guided", 19}, {"orbit_homing", 21}};
    for (const auto& g : guns) {
        const sPickup* p = pickup_of(named(g.name));
        ASSERT_NE(p, nullptr) << g.name;
        ASSERT_NE(p->message, nullptr) << g.name;
        EXPECT_STREQ(p->message->name, "new_gun") << g.name;
        EXPECT_EQ(p->first_value, g.gun) << g.name;
    }
    clear_level();
}

TEST_F(Demo_classes, ShootingTheFreightersPodBlowsTheFreighterUpAndEndsTheLevelLater)
{
    load_level("demo3.dat");
    const Object_id ship = named("freighter");
    const Object_id pod = named("freighter_pod");
    ASSERT_NE(k_world_of(ship), nullptr);
    frame_from({-35, 90, 235});
    ASSERT_NE(k_world_of(ship)->render_node, nullptr);  // drawn, so it breaks into debris
    const int explosions = count_of("Explode"), debris = count_of("BigExplode");
    ASSERT_EQ(count_of("CompLev"), 0);

    send_msg2(pod, getsym("hit"), 0, 100000);
    world_flush_queues();
    EXPECT_EQ(object_class(ship), nullptr);
    EXPECT_GT(count_of("Explode"), explosions);
    EXPECT_GT(count_of("BigExplode"), debris);
    ASSERT_EQ(count_of("CompLev"), 1);
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        if (object_class(id) == complev_class) {
            EXPECT_EQ(complev_of(id)->countdown, 1500);
        }
    }
    clear_level();
}

TEST_F(Demo_classes, ABlackHoleShowsItsSwirlWhereItOpens)
{
    load_level("demo3.dat");
    const auto centre_pixel = [](const korv_test::RgbImage& f) {
        const std::size_t at = (std::size_t(f.height / 2) * f.width + f.width / 2) * 3;
        return std::array<int, 3>{f.rgb[at], f.rgb[at + 1], f.rgb[at + 2]};
    };
    const GVector eye{0, 5, 160};  // the dock, facing its pad ten units ahead
    const auto before = centre_pixel(frame_from(eye));
    const Object_id hole =
        spawn_blkhole(0, named("dock_pad"), BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, 17, 1);
    const sBlkhole* b = static_cast<const sBlkhole*>(volume_of(hole));
    ASSERT_NE(b, nullptr);
    const sK_mobile* swirl = k_mobile_of(b->companion);
    ASSERT_NE(swirl, nullptr);
    ASSERT_NE(swirl->shape, nullptr);
    EXPECT_STREQ(swirl->shape->name, "blakhole.fsd");
    const auto after = centre_pixel(frame_from(eye));
    EXPECT_NE(after, before);
    EXPECT_GT(after[2], after[1]) << "violet or dark blue, not the dock behind";
    clear_level();
}

TEST_F(Demo_classes, ADestroyedRobotBreaksAlongItsAnimationsParts)
{
    load_level("demo1.dat");
    const Object_id guard = named("hall_guard");
    frame_from({0, 0, 300});  // the hall, facing the guard
    sK_mobile* m = k_mobile_of(guard);
    m->dormant = 0;  // seen: the craft the robots wake for is not here
    send_msg0(guard, getsym("draw"));
    auto* anims = static_cast<Object_anim*>(m->anims);
    ASSERT_NE(anims, nullptr);
    ASSERT_GE(anims->current, 0);
    const std::int32_t level = shape_level_index(guard);
    ASSERT_GE(level, 0);
    sAnim_node* animation = anims->states[anims->current][level];
    ASSERT_NE(animation, nullptr);

    send_msg0(guard, getsym("kill"));
    EXPECT_EQ(anims->states[anims->current][level], nullptr);  // the pieces own it now
    int pieces = 0;
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        if (const sBigExplode* p = bigexplode_of(id); p && p->split_share) {
            EXPECT_EQ(p->split_share->animation, animation);
            EXPECT_EQ(p->owner, guard);
            ++pieces;
        }
    }
    EXPECT_GT(pieces, 1);
    world_flush_queues();
    // The pieces fly, burst and go; the last frees the animation once.
    frame_time = 16;
    frame_step = 16;
    for (int frame = 0; frame < 200 && count_of("BigExplode") > 0; ++frame) {
        world_update(frame_time);
        world_flush_queues();
    }
    EXPECT_EQ(count_of("BigExplode"), 0);
    clear_level();
}

}  // namespace
