// World objects with the weapon tables: every shape name the weapon code asks
// for is a small cube made in memory (unless the test lists it as missing),
// the data folder is the scratch folder, and a good set of the three weapon
// files is written there.
#pragma once

#include "app/world_objects_fixture.h"
#include "Code/app/weapons.h"
#include "Code/app/utils.h"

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
    }
    void TearDown() override
    {
        free_weapon_tables();
        data_spath = nullptr;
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
