// The robot families in the shipped demo levels: each placed robot is of its
// class with its animation, and the walkers stand on the levels' floors.

#include "Code/actors/reaper.h"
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

}  // namespace
