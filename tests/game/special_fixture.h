// The stationary and special robots, the keybot, the generator and the
// tracking guns on the robots' fixture: objects of any class placed with a
// cube for their shape, and frames that update every object but the craft.
#pragma once

#include "Code/actors/brain.h"
#include "Code/actors/droidgen.h"
#include "Code/actors/keybot.h"
#include "Code/actors/sled.h"
#include "Code/actors/stillbot.h"
#include "Code/actors/tracker.h"
#include "game/robot_fixture.h"
#include "World/anim.h"
#include "World/shape_hooks.h"

#include <cstring>
#include <map>

// A projectile made with its own velocity (gun arms, tracking guns).
struct Projectile_shot {
    Object_id owner;
    std::int32_t kind;
    GMatrix matrix;
    GVector velocity, muzzle;
    std::int32_t level;
};
inline std::vector<Projectile_shot> arm_shots;
inline sShape* cube_shape = nullptr;

class Special : public Robots {
protected:
    void SetUp() override
    {
        Robots::SetUp();
        random_seed(1);
        // Every shape a class looks up by name is the cube.
        cube_shape = &body_shape.shape;
        world_shape_ops.find = [](const char*) { return cube_shape; };
        arm_shots = {};
        robot_links.new_projectile = [](Object_id owner, std::int32_t kind, const GMatrix& m, const GVector& v,
                                        const GVector& muzzle, std::int32_t level, sShape*) {
            arm_shots.push_back({owner, kind, m, v, muzzle, level});
        };
    }
    // An object of the class at the point, read from the block and attached.
    Object_id place(sClass* cls, const GVector& p, const char* block = "( )", sShape* shape = nullptr)
    {
        Object_id id = new_object(cls);
        sWorld* w = world_part_of(id);
        w->pos = p;
        w->shape = shape ? shape : &body_shape.shape;
        read_block(id, block);
        attach_object(id);
        return id;
    }
    // One frame's updates: `update` to every attached object but the craft.
    void update_objects() override
    {
        std::vector<Object_id> ids;
        for (sList_node* l = active_world_list()->next; l != active_world_list(); l = l->next)
            if (Object_id(l->data) != player_id)
                ids.push_back(Object_id(l->data));
        for (Object_id id : ids)
            send_msg0(id, engine_sel.update);
    }
    // n frames of play, as tick().
    void run(int n = 1) { tick(n); }
    // What load_state answers for "state.txt" loaded into a new object of the class.
    Msg load_fresh(sClass* cls)
    {
        const Object_id copy = new_object(cls);
        sfile* f = sfopen(path, "state.txt", "r");
        char name[64];
        if (!f || std::fscanf(f->stream, "%63s", name) != 1) {
            ADD_FAILURE() << "no state file";
            return -1;
        }
        const Msg answer = send_msg1(copy, engine_sel.load_state, to_msg(f));
        sfclose(f);
        return answer;
    }
    static const GMatrix* orientation_of(const sWorld* w) { return w->matrix ? w->matrix : &w->orientation; }
    static bool on_list(Object_id id, sList_node* list) { return list && list_contains(std::uintptr_t(id), list); }
    static bool alive(Object_id id) { return object_class(id) && !(instance_of<sBase>(id)->status & BASE_QUEUED); }
};
