// The shipped levels as a whole: every world-object class stands in some
// level's world file or the arena's, every gun slot and pickup kind is laid
// out somewhere, each demo level loads different objects and robot families
// at easy, normal and hard (and fewer supplies on hard), and the levels' pools, cameras and hall
// gate work with their design.

#include "Code/actors/pickup.h"
#include "Code/actors/robot.h"
#include "Code/objects/camera.h"
#include "Code/objects/collvol.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/movwall.h"
#include "Code/objects/room.h"
#include "Code/objects/volume.h"
#include "framework/app_loop.h"
#include "game/level_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Level {
    const char* file;
    const char* folder;
};
const Level demo_levels[] = {{"demo1.dat", "shapes/levels/Demo"},
                             {"demo2.dat", "shapes/levels/Demo"},
                             {"demo3.dat", "shapes/levels/Demo"}};

// What one load of a level holds.
struct Loaded {
    std::set<std::string> objects;  // "class name" of each named object
    std::multiset<std::string> robots;  // the class of each robot
    std::multiset<std::string> pickups;  // "message value" of each placed pickup
    std::set<std::string> robot_tables;  // the robots' pickup messages
};

std::int32_t difficulty = DIFFICULTY_NORMAL;

class Demo_data : public Level_run {
protected:
    void TearDown() override
    {
        shell_links.difficulty = nullptr;
        Level_run::TearDown();
    }
    static bool is_robot(const sClass* c)
    {
        for (; c; c = c->parent)
            if (std::strcmp(c->name, "Robot") == 0)
                return true;
        return false;
    }
    Loaded load_at(const Level& level, std::int32_t d)
    {
        difficulty = d;
        shell_links.difficulty = [] { return difficulty; };
        Loaded l;
        load_level(level.file, level.folder);
        world_flush_queues();  // the objects the difficulty rejected go
        for (Object_id id = 1; id <= object_highest_id(); ++id) {
            const sClass* c = object_class(id);
            const sBase* b = c ? instance_of<sBase>(id) : nullptr;
            if (!b || (b->status & BASE_QUEUED))
                continue;
            if (b->name && b->name != nil)
                l.objects.insert(std::string(c->name) + " " + b->name->name);
            if (is_robot(c)) {
                l.robots.insert(c->name);
                const sRobot* r = robot_of(id);
                for (std::int32_t i = 0; r && i < r->pickup_count; ++i)
                    if (r->pickups[i].message)
                        l.robot_tables.insert(r->pickups[i].message->name);
            }
            if (c == pickup_class) {
                const sPickup* p = pickup_of(id);
                if (p && p->message)
                    l.pickups.insert(std::string(p->message->name) + " " + std::to_string(p->first_value));
            }
        }
        clear_level();
        return l;
    }
    // The classes of the objects a world file of the data folder places.
    static std::set<std::string> placed_classes(const char* file)
    {
        std::ifstream in(std::string(KORV_SOURCE_DIR) + "/data/" + file);
        EXPECT_TRUE(in.good()) << file;
        std::set<std::string> classes;
        std::string line;
        for (int n = 0; std::getline(in, line); ++n) {
            std::istringstream words(line);
            std::string cls;
            if (n > 0 && words >> cls && cls[0] != '#')
                classes.insert(cls);
        }
        return classes;
    }
};

TEST_F(Demo_data, EachLevelLoadsDifferentObjectsAndRobotFamiliesAtTheThreeDifficultiesAndFewerSuppliesOnHard)
{
    for (const Level& level : demo_levels) {
        SCOPED_TRACE(level.file);
        const Loaded easy = load_at(level, DIFFICULTY_EASY), normal = load_at(level, DIFFICULTY_NORMAL),
                     hard = load_at(level, DIFFICULTY_HARD), impossible = load_at(level, DIFFICULTY_IMPOSSIBLE);
        const std::pair<const Loaded*, const Loaded*> pairs[] = {{&easy, &normal}, {&normal, &hard}, {&easy, &hard}};
        for (const auto& [a, b] : pairs) {
            EXPECT_NE(a->objects, b->objects);
            EXPECT_NE(std::set<std::string>(a->robots.begin(), a->robots.end()),
                      std::set<std::string>(b->robots.begin(), b->robots.end()))
                << "the same robot families";
        }
        // Hard takes supplies away.
        EXPECT_NE(normal.pickups, hard.pickups);
        EXPECT_NE(easy.pickups, hard.pickups);
        // Easy is the lighter game, hard the heavier; what hard adds stays
        // at the difficulty above it.
        EXPECT_LT(easy.robots.size(), hard.robots.size());
        EXPECT_EQ(std::set<std::string>(hard.robots.begin(), hard.robots.end()),
                  std::set<std::string>(impossible.robots.begin(), impossible.robots.end()));
    }
}

// Whether the point lies in the volume's box.
bool volume_contains(Object_id id, const GVector& p)
{
    const sVolume* z = instance_of<sVolume>(id);
    const auto within = [](std::int32_t q, std::int32_t centre, std::int32_t half) {
        return q >= centre - half && q <= centre + half;
    };
    return within(p.x, z->pos.x + z->offset.x, z->radii.x) && within(p.y, z->pos.y + z->offset.y, z->radii.y) &&
           within(p.z, z->pos.z + z->offset.z, z->radii.z);
}

TEST_F(Demo_data, PoolsActOnWhatEntersThemCamerasKeepTheirRoomsEnvironmentAndTheHallGateWaitsForItsSwitch)
{
    // A surface's own damping and damage reach nothing that flies into it:
    // water is held back by a damping zone over it, lava burns through a
    // message zone there.
    const std::map<std::int32_t, std::string> zone_of_type = {{1, "Damping"}, {2, "Message"}};
    int pools = 0;
    for (const Level& level : demo_levels) {
        SCOPED_TRACE(level.file);
        load_level(level.file, level.folder);
        for (Object_id id = 1; id <= object_highest_id(); ++id) {
            const sClass* c = object_class(id);
            if (c && std::strcmp(c->name, "Fixedcam") == 0) {
                // Open space where a Visual of open space holds the camera,
                // else inside.
                const GVector at = instance_of<sFixedcam>(id)->pos;
                std::int32_t room_env = ENV_INSIDE;
                for (Object_id v = 1; v <= object_highest_id(); ++v)
                    if (object_class(v) && std::strcmp(object_class(v)->name, "Visual") == 0 &&
                        instance_of<sVolume>(v)->env_mask == ENV_SPACE && volume_contains(v, at))
                        room_env = ENV_SPACE;
                EXPECT_EQ(instance_of<sFixedcam>(id)->visuals.environment, room_env)
                    << instance_of<sBase>(id)->name->name;
            }
            const auto* s = c == surface_class ? instance_of<sSurface_object>(id) : nullptr;
            if (!s || !zone_of_type.count(s->surface_type))
                continue;
            ++pools;
            bool covered = false;
            for (Object_id v = 1; v <= object_highest_id(); ++v) {
                const sClass* vc = object_class(v);
                if (!vc || zone_of_type.at(s->surface_type) != vc->name)
                    continue;
                const sVolume* z = instance_of<sVolume>(v);
                // Water's zone reaches three units over it: a craft (two
                // units from its centre to the floor) resting low in the pool
                // stays held until it climbs out.
                const bool deep = s->surface_type != 1 || z->pos.y + z->offset.y + z->radii.y >= s->pos.y + 3 * 1024;
                covered |= volume_contains(v, s->pos) && deep;
            }
            EXPECT_TRUE(covered) << instance_of<sBase>(id)->name->name << " has no " << zone_of_type.at(s->surface_type)
                                 << " zone";
        }
        clear_level();
    }
    EXPECT_EQ(pools, 3);  // the two pools and the lava
    load_level("demo1.dat");
    const sSymbol* gate = getsym("hall_gate");
    ASSERT_EQ(gate->value.tag, CELL_OBJECT);
    EXPECT_EQ(door_of(cell_object_id(gate->value))->open_on_hit, 0) << "the gate opens without its switch";
    clear_level();
}

// Level 3's way from the dock through the passage to the vault leaves out
// the open platform above it through the box round the platform, not by its
// name: each of the three rooms names the box in the world file, and from
// each the platform is hidden.
TEST_F(Demo_data, LevelThreesRouteLeavesOutThePlatformThroughItsExclusionBox)
{
    std::ifstream file(std::string(KORV_SOURCE_DIR) + "/data/demo3.dat");
    std::map<std::string, std::string> room_lines;
    for (std::string line; std::getline(file, line);)
        if (line.rfind("Room ", 0) == 0)
            room_lines[line.substr(5, line.find(' ', 5) - 5)] = line;
    load_level("demo3.dat");
    const sSymbol* box = getsym("platform_box");
    ASSERT_EQ(box->value.tag, CELL_OBJECT);
    ASSERT_STREQ(object_class(cell_object_id(box->value))->name, "Excvol");
    sRoom* platform = room_of(cell_object_id(getsym("platform")->value));
    ASSERT_NE(platform, nullptr);
    for (const char* name : {"dock", "passage", "vault"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(room_lines[name].find(":exclude 1 platform_box )"), std::string::npos) << room_lines[name];
        platform->hidden = platform->excluded = 0;
        apply_room_exclusions(cell_object_id(getsym(name)->value));
        EXPECT_EQ(platform->excluded, 1);
    }
    clear_level();
}

// Level 2's gallery shutter, touched, rolls up into the top tenth of its
// doorway, and what stops the craft rises with it: open, the doorway below
// is free; shut again, it is whole.
TEST_F(Demo_data, LevelTwosGalleryShutterTakesItsCollisionBoxUpWithIt)
{
    load_level("demo2.dat");
    const std::int32_t old_frame_ms = frame_ms;
    frame_ms = 100;
    const sSymbol* s = getsym("gallery_door");
    ASSERT_EQ(s->value.tag, CELL_OBJECT);
    const Object_id id = cell_object_id(s->value);
    const sMorpDoor* d = morpdoor_of(id);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->single_slide, 1);
    const sCollVol* box = instance_of<sCollVol>(d->collvol);
    ASSERT_NE(box, nullptr);
    const std::int32_t foot = box->box_min.y, top = box->box_max.y;
    ASSERT_LT(foot, top);
    std::vector<std::int32_t> floors;  // the box's lowest point after each update
    send_msg0(id, getsym("open"));
    for (int i = 0; i < 100 && d->state != DOOR_OPEN; ++i) {
        send_msg0(id, getsym("update"));
        floors.push_back(box->box_min.y);
    }
    ASSERT_EQ(d->state, DOOR_OPEN);
    EXPECT_TRUE(box->enabled);
    EXPECT_GE(box->box_min.y, top - (top - foot) / 10 - (top - foot) / 100)
        << "the open shutter leaves the doorway below it free";
    EXPECT_TRUE(std::is_sorted(floors.begin(), floors.end())) << "the box rises with the shutter";
    EXPECT_GT(std::count_if(floors.begin(), floors.end(),
                            [&](std::int32_t y) { return y > foot && y < box->box_min.y; }),
              0)
        << "the box passes through the heights between";
    send_msg0(id, getsym("close"));
    for (int i = 0; i < 100 && d->state != DOOR_CLOSED; ++i)
        send_msg0(id, getsym("update"));
    frame_ms = old_frame_ms;
    ASSERT_EQ(d->state, DOOR_CLOSED);
    EXPECT_EQ(box->box_min.y, foot);
    clear_level();
}

// Level 2's yard bridge: each hit of its switch moves it on one step and
// it stops there; the second step brings it up to the top of its path, and
// further hits leave it there.
TEST_F(Demo_data, LevelTwosBridgeClimbsOneStepAtEachHitOfItsSwitchUpToItsTop)
{
    load_level("demo2.dat");
    const std::int32_t old_frame_ms = frame_ms;
    frame_ms = 100;
    const sSymbol* sw = getsym("yard_step_switch");
    const sSymbol* br = getsym("yard_stepper");
    ASSERT_EQ(sw->value.tag, CELL_OBJECT);
    ASSERT_EQ(br->value.tag, CELL_OBJECT);
    const Object_id switch_id = cell_object_id(sw->value), bridge = cell_object_id(br->value);
    const sMovWall* w = movwall_of(bridge);
    ASSERT_NE(w, nullptr);
    const std::int32_t foot = w->pos.y;
    std::vector<std::int32_t> heights;  // the bridge's rise after each hit, in units
    for (int hit = 0; hit < 3; ++hit) {
        send_msg2(switch_id, engine_sel.hit, 0, 100);
        for (int i = 0; i < 200; ++i)
            send_msg0(bridge, engine_sel.update);
        heights.push_back((w->pos.y - foot) / 1024);
    }
    frame_ms = old_frame_ms;
    EXPECT_EQ(heights, (std::vector<std::int32_t>{12, 24, 24}));
    clear_level();
}

TEST_F(Demo_data, EveryGunSlotAndPickupKindIsLaidOut)
{
    std::set<std::int32_t> slots;
    std::set<std::string> kinds, robot_tables;
    const Level levels[] = {demo_levels[0], demo_levels[1], demo_levels[2], {"arena1.dat", "shapes/levels/Arena"}};
    for (const Level& level : levels)
        for (const std::int32_t d : {DIFFICULTY_EASY, DIFFICULTY_NORMAL, DIFFICULTY_HARD}) {
            const Loaded l = load_at(level, d);
            for (const std::string& p : l.pickups) {
                const std::string kind = p.substr(0, p.find(' '));
                kinds.insert(kind);
                if (kind == "new_gun")
                    slots.insert(std::stoi(p.substr(p.find(' ') + 1)));
            }
            robot_tables.insert(l.robot_tables.begin(), l.robot_tables.end());
        }
    std::set<std::int32_t> every_slot;
    for (std::int32_t s = 1; s <= 21; ++s)  // slot 0 is the basic gun the craft always has
        every_slot.insert(s);
    EXPECT_EQ(slots, every_slot);
    const std::set<std::string> every_kind = {"consumable",       "dec_pickup_time", "inc_consumable",
                                              "inc_max_strength", "new_gun",         "new_gun_mount",
                                              "strength_pickup"};
    EXPECT_EQ(kinds, every_kind);
    // A robot's own list and a table of the pickups file both leave pickups.
    EXPECT_EQ(robot_tables.count("strength_pickup"), 1u);
    std::ifstream in(std::string(KORV_SOURCE_DIR) + "/data/demo3.dat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(":pickups 0 robot_ammo"), std::string::npos);
}

TEST_F(Demo_data, EveryWorldObjectClassStandsInALevelOrTheArena)
{
    // Classes no world file places, each with its reason.
    static const std::map<std::string, const char*> made_by_the_game = {
        {"Base", "the engine's root class"},
        {"World", "the engine's class of placed objects"},
        {"Mobile", "the engine's class of moving objects"},
        {"K_base", "a base class"},
        {"K_transient", "made for short-lived objects"},
        {"Realobj", "a base class"},
        {"Light", "made for each lamp, MovLight and lit object"},
        {"Gamectrl", "made by the game for each world"},
        {"ObjSound", "made for an object's :sound"},
        {"CollVol", "made for a door's or moving wall's collision box"},
        {"Deadobj", "a wreck, made when a robot dies"},
        {"Explode", "made when something blows up"},
        {"BigExplode", "debris, made when something breaks apart"},
        {"Particle", "made by explosions and hits"},
        {"Partline", "made by trails and liquid streaks"},
        {"RotStand", "made by a robot generator with a turning stand"},
        {"F_doorFan", "made by a fan for its blade disc"},
        {"Stillstat", "a simple Stillbot becomes one when read"},
        {"StillPstat", "a simple StillbotP becomes one when read"},
        {"GuiWall", "the front end's hall has no solid wall of its own, only a pass-through curtain"},
        {"Blkhole", "made where a black-hole bomb dies"},
        {"Robgravity", "made by robots that pull"},
        {"Trailcam", "the camera that follows the craft"},
        {"Fallcam", "the death camera"},
        {"Startcam", "the camera of a level's start"},
    };
    std::set<std::string> placed;
    for (const char* file : {"demo1.dat", "demo2.dat", "demo3.dat", "arena1.dat", "arena1n.dat", "gui.dat"}) {
        const std::set<std::string> c = placed_classes(file);
        placed.insert(c.begin(), c.end());
    }
    std::set<std::string> registered, missing;
    for (int i = 1; i < class_count(); ++i)
        registered.insert(class_at(i)->name);
    for (const std::string& name : registered)
        if (!placed.count(name) && !made_by_the_game.count(name))
            missing.insert(name);
    EXPECT_EQ(missing, std::set<std::string>{}) << "registered classes that no level places";
    for (const auto& [name, why] : made_by_the_game) {
        EXPECT_TRUE(registered.count(name) || std::string(why).find("engine") != std::string::npos)
            << name << " is no class of the game";
        EXPECT_FALSE(placed.count(name)) << name << " is placed after all: take it off the list";
    }
    // Every placed class is one the game knows.
    for (const std::string& name : placed)
        EXPECT_TRUE(registered.count(name) || name == "Paths" || name == "CtfBase") << name;
}

}  // namespace
