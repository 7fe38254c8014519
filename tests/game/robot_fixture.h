// Robots on the world-object fixture: a craft stand-in (any K_mobile made the
// player's craft, with a trail of navigation nodes), recording stand-ins for
// the weapon, explosion and pickup services, walls as view geometry, and
// navigation nodes placed by name.
#pragma once

#include "Code/actors/gunarm.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/actors/robot_modes.h"
#include "Code/actors/roco.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/utils.h"
#include "core/random.h"
#include "framework/app_loop.h"
#include "game/world_objects_fixture.h"

#include <vector>

struct Shot {
    Object_id robot;
    GVector muzzle;
    std::int32_t kind, level;
};

struct Robot_records {
    std::vector<Shot> shots;
    std::vector<GVector> explosions;
    std::vector<std::string> pickups;  // the message names dropped
    std::vector<std::pair<Object_id, std::int32_t>> deceased;  // (robot, kill type) told to the craft
    sList_node* trail = nullptr;       // the craft's trail, newest first
};

inline Robot_records robot_records;

inline Msg craft_deceased(Object_id, Msg robot, Msg kill_type)
{
    robot_records.deceased.emplace_back(Object_id(robot), std::int32_t(kill_type));
    return 1;
}

class Robots : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        robot_records = {};
        robot_records.trail = list_new();
        robot_links = {};
        robot_links.weapon_speed = [](std::int32_t, std::int32_t) { return 400; };
        robot_links.robot_fire = [](Object_id r, const GVector& m, const GMatrix&, std::int32_t k, std::int32_t l) {
            robot_records.shots.push_back({r, m, k, l});
        };
        robot_links.new_explosion = [](const GVector& p, const GVector&, std::int32_t, std::int32_t) {
            robot_records.explosions.push_back(p);
        };
        robot_links.drop_pickup = [](sSymbol* msg, std::int32_t, std::int32_t, Object_id, const GMatrix&, const char*,
                                     sSymbol*, std::int32_t) { robot_records.pickups.push_back(msg->name); };
        robot_links.pursuit_list = [](Object_id) { return robot_records.trail; };
        craft_class = new_class(k_mobile_class->record_size, "Craftstub", sizeof(sK_mobile), k_mobile_class);
        add_methods(craft_class, {method("deceased", craft_deceased)});
        robot_frame_reset();
        robot_modes_reset_state();
        step_clock = 100000;
        game_clock = 100000;
        frame_step = 8;
        frame_time = 1;
        frame_count = 0;  // the mission checks and sight timing follow it
    }
    void TearDown() override
    {
        list_free(robot_records.trail);
        robot_records = {};
        robot_links = {};
        data_spath = nullptr;
        free_pickup_tables();
        player_id = 0;
        World_objects::TearDown();
    }
    // The player's craft stand-in at the point.
    Object_id craft_at(const GVector& p)
    {
        Object_id id = new_object(craft_class);
        instance_of<sK_mobile>(id)->pos = p;
        attach_object(id);
        player_id = id;
        return id;
    }
    // A robot with a cube for its shape (a robot without a render node is inactive).
    Object_id robot_at(const GVector& p, const char* block = "( )") { return robot_of_class(robot_class, p, block); }
    Object_id robot_of_class(sClass* cls, const GVector& p, const char* block = "( )")
    {
        Object_id id = new_object(cls);
        sRobot* r = robot_of(id);
        r->pos = p;
        r->shape = &body_shape.shape;
        read_block(id, block);
        attach_object(id);
        return id;
    }
    // One frame's updates: `update` to each attached robot.
    virtual void update_objects()
    {
        for (sList_node* l = active_world_list()->next; l != active_world_list(); l = l->next)
            if (robot_of(Object_id(l->data)))
                send_msg0(Object_id(l->data), engine_sel.update);
    }
    // n frames of play: draw, the updates, the queues, the clocks.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            frame();
            robot_frame_reset();
            update_objects();
            world_flush_queues();
            step_clock += frame_step;
            game_clock += frame_time;
            ++frame_count;
        }
    }
    // Ticks until the condition holds; false when it never did within the limit.
    template <class F>
    bool run_until(F done, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            tick();
        }
        return done();
    }
    Object_id node_at(const char* name, const GVector& p, std::int32_t level = 0)
    {
        Object_id id = new_object(robnav_class);
        sRobnav* n = robnav_of(id);
        n->pos = p;
        n->level = level;
        n->name = getsym(name);
        n->name->value = make_object_cell(id);
        add_to_robnav_list(id);
        return id;
    }
    static void link(Object_id a, Object_id b)
    {
        list_push_tail(std::uintptr_t(b), robnav_of(a)->neighbours);
        list_push_tail(std::uintptr_t(a), robnav_of(b)->neighbours);
    }
    // The trail, oldest first as the craft passed the nodes.
    static void passed(std::initializer_list<Object_id> nodes)
    {
        for (Object_id n : nodes)
            list_push_head(std::uintptr_t(n), robot_records.trail);
    }
    // A wall square across z at the depth, half size h.
    void wall_at(std::int32_t z, std::int32_t h = 40000)
    {
        walls.push_back(Test_mesh::quad(-h, -h, h, h));
        add_split_shape(&walls.back()->mesh, {0, 0, z}, nullptr, 0, 0);
        frame();
    }
    static sRobot* R(Object_id id) { return robot_of(id); }
    static sRobot_class* C() { return static_cast<sRobot_class*>(robot_class); }

    std::vector<std::unique_ptr<Test_mesh>> walls;
    sClass* craft_class = nullptr;
    std::unique_ptr<Test_mesh> body = Test_mesh::cube(1024);
    Test_shape body_shape{"robot.fsd", &body->mesh};
};
