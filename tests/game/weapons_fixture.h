// World objects with the weapon tables: every shape name the weapon code asks
// for is a small cube made in memory (unless the test lists it as missing),
// the data folder is the scratch folder, and a good set of the three weapon
// files is written there.
#pragma once

#include "Code/actors/weapons.h"
#include "Code/objects/notices.h"
#include "Code/objects/utils.h"
#include "game/world_objects_fixture.h"

#include <map>
#include <set>
#include <strings.h>

struct Weapon_shapes {
    std::map<std::string, std::unique_ptr<Test_shape>> shapes;
    std::vector<std::unique_ptr<Test_mesh>> meshes;
    std::set<std::string> missing;
    std::vector<std::string> asked;
};
inline Weapon_shapes* weapon_shapes = nullptr;

// One line per projectile kind: damage 100 + kind, life 2 s, contact fuse.
inline std::string good_weaps()
{
    std::string s = "# kind damage f8 bounce fixed ps pm pg pd life trail detonation shape\n";
    for (int k = 0; k < WEAPON_KINDS; ++k)
        s += std::to_string(k) + " " + std::to_string(100 + k) + " 0 0 0 0 0 0 0 200 0 ON_CONTACT shot" +
             std::to_string(k) + ".fsd\n";
    return s;
}

// The craft's slots, a few robot kinds and the ray at every level.
inline std::string good_delivery()
{
    std::string s = "0 0 flare NULL NULL 25 30 1 0 0 0 0 NULL\n";
    for (int k = 1; k <= 7; ++k)
        for (int l = 1; l <= 3; ++l)
            s += std::to_string(k) + " " + std::to_string(l) + " gun" + std::to_string(k) + std::to_string(l) +
                 " gun" + std::to_string(k) + ".fsd " + (l == 2 ? "fwd" + std::to_string(k) + ".fsd" : "NULL") +
                 " 30 40 " + (l == 3 ? "3" : "1") + " 0 0 10 1 flash.fsd\n";
    s += "15 2 space gun15.fsd NULL 20 60 1 0 0 0 0 flash.fsd\n";
    s += "17 1 homer gun17.fsd NULL 50 30 1 0 0 0 1 NULL\n";
    for (int k : {8, 9, 10, 11, 12, 13, 14, 16})
        s += std::to_string(k) + " 1 robo" + std::to_string(k) + " NULL NULL 40 25 1 0 0 0 0 NULL\n";
    return s;
}

inline std::string good_blast()
{
    return "3 rocket 2 6 400 50\n6 bomb 4 12 1000 100\n";
}

class Weapon_tables : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        // No rooms here: shots are not ended for lying outside one.
        rooms_in_use = 0;
        weapon_shapes = &shapes;
        world_shape_ops.find = [](const char* name) -> sShape* {
            if (!name || strcasecmp(name, "nil") == 0)
                return nullptr;
            std::string key(name);
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            weapon_shapes->asked.push_back(key);
            if (weapon_shapes->missing.count(key))
                return nullptr;
            auto& slot = weapon_shapes->shapes[key];
            if (!slot) {
                weapon_shapes->meshes.push_back(Test_mesh::cube(256));
                slot = std::make_unique<Test_shape>(key.c_str(), &weapon_shapes->meshes.back()->mesh);
            }
            return &slot->shape;
        };
        world_shape_ops.name = [](const sShape* s) -> const char* { return s->name; };
        data_spath = path;
        write_files(good_weaps(), good_delivery(), good_blast());
        rooms_in_use = 0;  // no rooms here: the room check would drop every shot
    }
    void TearDown() override
    {
        free_weapon_tables();
        notices_reset_state();  // a notice left over would be drawn by the next HUD, in its own font
        data_spath = nullptr;
        rooms_in_use = 1;
        World_objects::TearDown();
        weapon_shapes = nullptr;
    }
    void write_files(const std::string& weaps, const std::string& delivery, const std::string& blast)
    {
        write("weaps.dat", weaps);
        write("delivery.dat", delivery);
        write("blast.dat", blast);
    }
    sShape* shape(const std::string& name) { return world_shape_find(name.c_str()); }

    Weapon_shapes shapes;
};

#include "Code/actors/gun.h"
#include "Code/actors/homing.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/weapon_state.h"
#include "Code/objects/classdef.h"
#include "framework/app_loop.h"
#include "game/weapon_classes.h"

// The player's craft as the weapon code sees it: a moving object with a
// weapon state, the bomb and missile fields, and the messages guns send.
struct sTest_craft : sK_mobile {
    Weapon_state weapons;
    Object_id detonatable;
    Object_id guided_missile;
};

// What the stand-ins of the weapon links and the test classes saw.
struct Weapon_log {
    struct Hit {
        Object_id target, attacker;
        Msg damage;
    };
    std::vector<Hit> hits;
    std::vector<std::int32_t> explosion_sizes;
    std::vector<std::int32_t> messages;
    std::int32_t sounds = 0;
    std::vector<std::int32_t> sound_players;  // each sound's first argument: 0 all, -1 this machine only
};
inline Weapon_log* weapon_log = nullptr;
inline sClass* test_craft_class = nullptr;
inline sClass* target_class = nullptr;

inline sTest_craft* test_craft_of(Object_id id)
{
    return object_class(id) == test_craft_class ? instance_of<sTest_craft>(id) : nullptr;
}

class Weapon_objects : public Weapon_tables {
protected:
    void SetUp() override
    {
        Weapon_tables::SetUp();
        weapon_log = &log;
        define_weapon_classes();
        define_test_classes();
        weapon_hooks = {};
        shell_links.new_explosion = [](const GVector*, const GVector*, std::int32_t size, std::int32_t,
                                       std::int32_t, std::int32_t) -> Object_id {
            weapon_log->explosion_sizes.push_back(size);
            return 0;
        };
        shell_links.play_net_sound = [](std::int32_t player, std::int32_t, Object_id, float, Object_id,
                                        std::int32_t) -> std::int32_t {
            weapon_log->sound_players.push_back(player);
            return ++weapon_log->sounds;
        };
        weapon_hooks.detonatable_of = [](Object_id c) { return test_craft_of(c) ? &test_craft_of(c)->detonatable : nullptr; };
        weapon_hooks.guided_missile_of = [](Object_id c) {
            return test_craft_of(c) ? &test_craft_of(c)->guided_missile : nullptr;
        };
        weapon_hooks.weapons_of = [](Object_id c) { return test_craft_of(c) ? &test_craft_of(c)->weapons : nullptr; };
        step_clock = 1000;
        frame_step = 8;
    }
    void TearDown() override
    {
        weapon_hooks = {};
        reset_weapon_module();
        Weapon_tables::TearDown();
        weapon_log = nullptr;
    }
    static void define_test_classes()
    {
        test_craft_class = new_class(sizeof(sK_mobile_class), "TestCraft", sizeof(sTest_craft), k_mobile_class);
        add_methods(test_craft_class,
                    {
                        method("add_weapon",
                               +[](Object_id id, Msg gun, Msg slot) -> Msg {
                                   sTest_craft* c = test_craft_of(id);
                                   c->weapons.guns[slot] = static_cast<Object_id>(gun);
                                   return send_msg2(static_cast<Object_id>(gun), getsym("owner"), id,
                                                    to_msg(&c->weapons));
                               }),
                        method("change_weapon",
                               +[](Object_id id, Msg group, Msg row) -> Msg {
                                   return select_weapon_group(&test_craft_of(id)->weapons,
                                                              static_cast<std::int32_t>(group),
                                                              static_cast<std::int32_t>(row));
                               }),
                        method("display_message",
                               +[](Object_id, Msg, Msg number) -> Msg {
                                   weapon_log->messages.push_back(static_cast<std::int32_t>(number));
                                   return 1;
                               }),
                        method("release_control",
                               +[](Object_id id) -> Msg {
                                   test_craft_of(id)->weapons.guided_out = 0;
                                   return 1;
                               }),
                    });
        target_class = new_class(sizeof(sK_mobile_class), "Target", sizeof(sK_mobile), k_mobile_class);
        add_methods(target_class, {method("hit", +[](Object_id id, Msg attacker, Msg damage) -> Msg {
                                       weapon_log->hits.push_back({id, static_cast<Object_id>(attacker), damage});
                                       return damage;
                                   })});
    }
    // The player's craft at the origin facing +z, with its 22 guns.
    Object_id craft()
    {
        const Object_id id = new_object(test_craft_class);
        sTest_craft* c = test_craft_of(id);
        init_weapon_state(id, &c->weapons);
        enable_gun_row(&c->weapons, 1, 1);
        create_craft_guns(id, 1);
        attach_object(id);
        player_id = id;
        return id;
    }
    // A target with a cube shape at the position, on the targets list.
    Object_id target(GVector pos, std::int32_t radius = 1024)
    {
        const Object_id id = new_object(target_class);
        sK_mobile* m = k_mobile_of(id);
        m->pos = pos;
        m->shape = shape("target.fsd");
        m->radius = radius;
        set_list_membership(id, LIST_TARGET);
        attach_object(id);
        const GVector lo{-radius, -radius, -radius}, hi{radius, radius, radius};
        m->collvol = collvol_attach(id, nullptr, 1, &lo, &hi, COLLVOL_STOPS_SHOTS);
        return id;
    }
    Weapon_state& weapons(Object_id craft) { return test_craft_of(craft)->weapons; }
    // The answer of load_state of a new object of the class from "state.txt".
    Msg load_answer(sClass* cls)
    {
        const Object_id copy = new_object(cls);
        sfile* f = sfopen(path, "state.txt", "r");
        char name[64];
        EXPECT_EQ(std::fscanf(f->stream, "%63s", name), 1);
        const Msg answer = send_msg1(copy, engine_sel.load_state, to_msg(f));
        sfclose(f);
        return answer;
    }
    // Runs the world's updates for n frames with the view drawn first.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            reset_projectile_ray_budget();
            frame();
            world_update(frame_step / 8);
            world_flush_queues();
            step_clock += frame_step;
            ++frame_count;
        }
    }

    // The live objects of the class.
    std::vector<Object_id> objects_of(sClass* cls)
    {
        std::vector<Object_id> out;
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (object_class(id) == cls && !(world(id)->status & BASE_QUEUED))
                out.push_back(id);
        return out;
    }

    Weapon_log log;
};
