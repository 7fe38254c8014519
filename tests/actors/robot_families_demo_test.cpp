// The robot families in the shipped demo levels: each placed robot is of its
// class with its animation, the walkers stand on the levels' floors, and the
// robots name wrecks the level folder holds.

#include <cstring>
#include <string>

#include "Code/actors/reaper.h"
#include "Code/actors/robot.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/realobj.h"
#include "World/shape.h"
#include "Code/actors/walker.h"
#include "game/level_fixture.h"

namespace {

class Demo_families : public Level_run {};

TEST_F(Demo_families, EveryFamilyStandsInTheEpisodeAndTheWalkersOnItsFloors)
{
    struct Placed {
        const char* level;
        const char* name;
        const char* cls;
    } const placed[] = {
        {"demo1.dat", "hall_reaper", "Reaper"},      {"demo1.dat", "hall_turret", "Turret"},
        {"demo1.dat", "yard_walker", "Walker"},      {"demo2.dat", "reactor_trooper", "Troop"},
        {"demo2.dat", "reactor_flyer", "Flyer"},     {"demo2.dat", "reactor_killer", "Killer"},
        {"demo2.dat", "yard_ed", "Ed"},              {"demo2.dat", "yard_turret", "Turret"},
        {"demo3.dat", "upper_edjr", "EdJr"},         {"demo3.dat", "upper_wasp", "Wasp"},
        {"demo3.dat", "platform_turret", "NTurret"}, {"demo3.dat", "platform_delta", "Delta"},
        {"demo3.dat", "vault_walker", "Walker"},
    };
    std::string loaded;
    for (const Placed& p : placed) {
        if (loaded != p.level) {
            if (!loaded.empty())
                clear_level();
            load_level(p.level);
            loaded = p.level;
        }
        const sSymbol* s = getsym(p.name);
        ASSERT_EQ(s->value.tag, CELL_OBJECT) << p.name;
        const Object_id id = cell_object_id(s->value);
        ASSERT_NE(object_class(id), nullptr) << p.name;
        EXPECT_STREQ(object_class(id)->name, p.cls) << p.name;
        EXPECT_NE(k_mobile_of(id)->anims, nullptr) << p.name;
        EXPECT_NE(find_room_containing(world_part_of(id)->pos), 0) << p.name;
        if (sWalker* w = walker_of(id)) {
            const GVector at = w->pos;
            frame_from({at.x / 1024, at.y / 1024 + 20, at.z / 1024 - 60});
            // Lifted half a unit, it finds the floor and stands on it again.
            const std::int32_t y = w->pos.y;
            w->pos.y += 512;
            walker_keep_to_surface(id);
            EXPECT_EQ(w->fall_time, 0) << p.name;
            EXPECT_NEAR(w->pos.y, y, 200) << p.name << " stands at its riding height";
        }
    }
    clear_level();
}

// Every robot of the episode but the stillbots (crates and pylons) leaves a
// wreck: its level names one, and the level folder holds that shape.
TEST_F(Demo_families, EveryRobotOfTheEpisodeNamesAWreckItsLevelFolderHolds)
{
    for (const char* level : {"demo1.dat", "demo2.dat", "demo3.dat"}) {
        load_level(level);
        std::int32_t robots = 0;
        for (Object_id id = 1; id <= object_highest_id(); ++id) {
            const sRobot* r = robot_of(id);
            if (!r || std::strncmp(object_class(id)->name, "Still", 5) == 0)
                continue;
            ++robots;
            const std::string name = r->name && r->name != nil ? r->name->name : "?";
            const sRealobj* o = realobj_of(id);
            ASSERT_NE(o, nullptr) << level << ' ' << name;
            EXPECT_NE(o->dead_shape[0], '\0') << level << ' ' << name << " (" << object_class(id)->name << ")";
            shell_links.set_directories(SHAPES_LEVEL);  // where the wreck is made
            if (o->dead_shape[0])
                EXPECT_NE(shape_find(o->dead_shape), nullptr) << level << ' ' << name << ": " << o->dead_shape;
        }
        EXPECT_GT(robots, 0) << level;
        clear_level();
    }
}

}  // namespace
