// The robot families on the robot fixture: robots of a named class with an
// animation whose node reports gun-node events in combat, a recorder of the
// arms' plain projectiles, and floors as view geometry.
#pragma once

#include "Code/actors/reaper.h"
#include "Code/actors/troop.h"
#include "Code/actors/turret.h"
#include "Code/actors/walker.h"
#include "game/robot_fixture.h"
#include "World/shape_hooks.h"

#include <fstream>
#include <map>

struct Arm_shot {
    Object_id robot;
    std::int32_t kind;
    GVector muzzle, velocity;
    std::int32_t time;  // step_clock
};

inline std::vector<Arm_shot> family_shots;
inline sShape* family_shape = nullptr;

class Robot_families : public Robots {
protected:
    void SetUp() override
    {
        Robots::SetUp();
        family_shots.clear();
        robot_links.new_projectile = [](Object_id owner, std::int32_t kind, const GMatrix&, const GVector& velocity,
                                        const GVector& muzzle, std::int32_t, sShape*) {
            family_shots.push_back({owner, kind, muzzle, velocity, step_clock});
        };
        old_dir = set_shape_dir(new_spath(dir.c_str(), nullptr));
        family_shape = &body_shape.shape;
        old_find = world_shape_ops.find;
        old_name = world_shape_ops.name;
        world_shape_ops.find = [](const char* name) -> sShape* {
            return std::string(name) == "robot.fsd" ? family_shape : nullptr;
        };
        world_shape_ops.name = [](const sShape* s) { return s->name; };
        std::ofstream(dir + "robot.fsd") << "shape";
        // An animation of a body with two arm nodes, none of them holding
        // points; in combat (slot 2) the arms report their gun-node events.
        std::ofstream(dir + "still.fkf") << "ZRQAnimation 1 3 0 4\n"
                                            "body \"body\" 0 0 0 0 0\n-2 x\n"
                                            "body.gun \"gun\" 0 0 0 0 0\n-2 x\n"
                                            "body.mini \"mini\" 0 0 0 0 0\n-2 x\n";
        std::string list;
        for (int slot = 0; slot < ROBOT_MODE_COUNT; ++slot)
            list += std::to_string(slot) + " still.fkf" +
                    (slot == ROBOT_COMBAT ? " 2 gun,gun_node,0 mini,mini_gun_node,0\n" : " 0\n");
        std::ofstream(dir + "family.lst") << list;
    }
    void TearDown() override
    {
        world_shape_ops.find = old_find;
        world_shape_ops.name = old_name;
        free_spath(set_shape_dir(old_dir));
        family_shape = nullptr;
        family_shots.clear();
        Robots::TearDown();
    }
    // A robot of the named class at the point, its block read and attached.
    Object_id family_robot(const char* cls, const GVector& p, const char* block = "( )")
    {
        EXPECT_NE(find_class(cls), nullptr) << cls;
        return robot_of_class(find_class(cls), p, block);
    }
    // The same, animated by the list above.
    Object_id animated_robot(const char* cls, const GVector& p, const char* keys = "")
    {
        return family_robot(cls, p, (std::string("( :anims family.lst ") + keys + " )").c_str());
    }
    // A floor tile over x0..x1, z0..z1 at height y0 at z0 rising to y1 at z1,
    // facing up, its polygons carrying the user value.
    void floor_tile(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1, std::int32_t y0,
                    std::int32_t y1, std::intptr_t user = 0)
    {
        auto m = std::make_unique<Test_mesh>();
        m->points = {{x0, y0, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z0}};
        GVector n{0, z1 - z0, -(y1 - y0)};
        normalise_vector(n);
        m->add_polygon({0, 1, 2, 3}, n);
        m->finish();
        add_split_shape(&m->mesh, {0, 0, 0}, nullptr, user, 0);
        floors.push_back(std::move(m));
    }
    // Each coefficient text stops with its message.
    struct Bad_entry {
        const char* text;
        const char* message;
    };
    void expect_coefficients_stop(std::initializer_list<Bad_entry> cases)
    {
        for (const Bad_entry& c : cases)
            EXPECT_EQ(stop_message([&] { parse_robot_coefficients(c.text, "roco.dat"); }), c.message) << c.text;
    }
    static sRobot_class* class_named(const char* name) { return static_cast<sRobot_class*>(find_class(name)); }
    static sRobot_arm_class* arm_class(const char* name)
    {
        return static_cast<sRobot_arm_class*>(find_class(name));
    }

    std::vector<std::unique_ptr<Test_mesh>> floors;
    spath* old_dir = nullptr;
    sShape* (*old_find)(const char*) = nullptr;
    const char* (*old_name)(const sShape*) = nullptr;
};
