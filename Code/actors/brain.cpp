// Brain and the shared pieces of the robots with several arms (see brain.h).

#include "Code/actors/brain.h"

#include "Code/actors/gunarm.h"
#include "Code/actors/robot_modes.h"
#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "core/fileio.h"
#include "World/anim.h"

#include <cstdio>
#include <cstring>

// Registers a robot class with two separately aimed gun arms and supplies arm helpers that other
// robot classes can call. The class record holds each arm's fixed data and the instance its
// changing state; one index pairs the two. A gun-node message goes through brain_gun_node to
// aim_arm_at_node, which aims a copy of the node and hands the turned matrix back to the
// animation. Save and load let robot_class handle its part first, then go through the arms in
// order. robot_class must exist before define_brain_class runs, and brain_of answers null until it
// has.
sClass* brain_class = nullptr;

namespace {

// Has static storage because the class record keeps a pointer to it after registration.
Robot_mode_entry brain_mode_table[ROBOT_MODE_COUNT];

// Null for an unknown id, another class, or before registration; classes derived from Brain pass,
// since their records begin with the same layout.
sBrain_class* brain_record(Object_id id)
{
    sClass* c = object_class(id);
    return c && brain_class && is_ancestor(c, brain_class) ? static_cast<sBrain_class*>(c) : nullptr;
}

Msg brain_reset(Object_id id)
{
    return resend_msg_to_class0(robot_class, id);
}

// n indexes both arm arrays and is not range checked, so callers must keep it below BRAIN_ARMS.
Msg brain_gun_node(Object_id id, Msg record, int n)
{
    sBrain* b = brain_of(id);
    sBrain_class* c = brain_record(id);
    return b && c ? aim_arm_at_node(id, &c->arms[n], &b->arm_states[n], record) : 0;
}

Msg brain_gun_node1(Object_id id, Msg record)
{
    return brain_gun_node(id, record, 0);
}

Msg brain_gun_node2(Object_id id, Msg record)
{
    return brain_gun_node(id, record, 1);
}

Msg brain_save_state(Object_id id, Msg file)
{
    sBrain* b = brain_of(id);
    return b ? save_arm_states(id, file, b->arm_states, BRAIN_ARMS) : 0;
}

Msg brain_load_state(Object_id id, Msg file)
{
    sBrain* b = brain_of(id);
    return b ? load_arm_states(id, file, b->arm_states, BRAIN_ARMS) : 0;
}

// The pushed acceleration is ignored; only the flag is raised, and the id is answered even when it
// is no robot.
Msg brain_add_accel(Object_id id, Msg)
{
    if (sRobot* r = robot_of(id))
        r->accel_applied = 1;
    return id;
}

}  // namespace

sBrain* brain_of(Object_id id)
{
    return brain_record(id) ? instance_of<sBrain>(id) : nullptr;
}

Msg aim_arm_at_node(Object_id robot, const Gun_arm* arm, Gun_arm_state* state, Msg record)
{
    sRobot* r = robot_of(robot);
    auto* frame = from_msg<sAnim_callback>(record);
    // A target whose object is gone has no class, so the arm then keeps its state and the node its
    // matrix.
    if (!r || !frame || !object_class(r->target))
        return 0;
    Gun_node node{frame->position, frame->matrix};
    aim_gun_arm(robot, arm, state, &node, 0);
    // Only the matrix goes back; the animation keeps its own node position.
    frame->matrix = node.matrix;
    return 0;
}

Msg save_arm_states(Object_id robot, Msg file, const Gun_arm_state* states, int n)
{
    sfile* f = from_msg<sfile>(file);
    // The robot's lines come first, and load_arm_states reads in this same order; if they fail, no
    // arm is written.
    if (!f || !resend_msg_to_class1(robot_class, robot, file))
        return 0;
    for (int i = 0; i < n; ++i)
        write_gun_state(f, &states[i]);
    return 1;
}

Msg load_arm_states(Object_id robot, Msg file, Gun_arm_state* states, int n)
{
    sfile* f = from_msg<sfile>(file);
    if (!f || !resend_msg_to_class1(robot_class, robot, file))
        return 0;
    // Stops at the first bad arm state; the arms before it already hold their loaded values.
    for (int i = 0; i < n; ++i)
        if (!read_gun_state(f, &states[i]))
            return 0;
    return 1;
}

void set_class_values(sRobot_class* c, const Robot_class_values& v)
{
    c->max_speed = v.max_speed;
    c->attack_speed = v.attack_speed;
    c->retreat_speed = v.retreat_speed;
    c->accel = v.accel;
    c->max_rot = v.max_rot;
    c->proj_type = v.proj_type;
    c->gun_offset = v.gun_offset;
    c->inaccurate_fire = v.inaccurate_fire;
    c->max_strafe = v.max_strafe;
    c->accel_strafe = v.accel_strafe;
    c->max_damage = v.max_damage;
    c->polygon_shatter = v.polygon_shatter;
    c->pursuit_level = v.pursuit_level;
}

void set_robot_sounds(sRobot_class* c, const char* const (&names)[ROBOT_SOUNDS])
{
    // Longer names are cut to fit and stay terminated; an empty string leaves the slot empty.
    for (int i = 0; i < ROBOT_SOUNDS; ++i)
        std::snprintf(c->sound_names[i], sizeof c->sound_names[i], "%s", names[i]);
}

void set_arm_data(Gun_arm* a, std::int32_t reload_time, std::int32_t proj_type, std::int32_t launch_speed,
                  std::int32_t x_rate, std::int32_t y_rate, std::int32_t x_limit, std::int32_t y_limit)
{
    *a = {};
    a->offset = {0, 0, 2048};
    a->burst_size = 1;
    a->reload_time = reload_time;
    a->proj_type = proj_type;
    a->launch_speed = launch_speed;
    a->x_rate = x_rate;
    a->y_rate = y_rate;
    a->x_max = x_limit;
    // Limits are symmetric about 0: an x_limit of 16380 gives the range -16380 to 16380.
    a->x_min = -x_limit;
    a->y_max = y_limit;
    a->y_min = -y_limit;
}

sClass* define_brain_class()
{
    sClass* cls = new_class(sizeof(sBrain_class), "Brain", sizeof(sBrain), robot_class);
    add_methods(cls, {
                         method("reset", brain_reset),
                         pointer_method("gun_node1", brain_gun_node1),
                         pointer_method("gun_node2", brain_gun_node2),
                         pointer_method("save_state", brain_save_state),
                         pointer_method("load_state", brain_load_state),
                         pointer_method("add_accel", brain_add_accel),
                     });
    add_method(cls, "add_velocity", 2, Method1{nullptr}, Arg_kinds::pointers);  // pushes do not move it
    intern_selectors({"aim_gun_arm"});
    auto* c = static_cast<sBrain_class*>(cls);
    // Its own copy of the table it inherited, waking and recoil replaced.
    std::memcpy(brain_mode_table, c->mode_table, sizeof brain_mode_table);
    // Changes the copy only, so robot classes using the inherited table keep their own waking and
    // recoil handlers.
    brain_mode_table[ROBOT_WAKING].handler = robot_state_wake_keep_speed;
    brain_mode_table[ROBOT_RECOIL].handler = robot_state_recoil_resume;
    c->mode_table = brain_mode_table;
    // Values go by position in Robot_class_values: the three speeds are 0, and max_rot is non-zero
    // only about y, at 27.
    set_class_values(c, {0, 0, 0, 3, {0, 27, 0}, 14, {0, 4096, 4096}, 1, {0, 0, 0}, {0, 0, 0}, 20000, 1, 1});
    set_robot_sounds(c, {"brn_af.wav", "brn_wu.wav", "brn_hit.wav", "brn_kill.wav", ""});
    for (Gun_arm& a : c->arms)
        set_arm_data(&a, 800, 8, 200, 27, 63, 16380, 8190);
    brain_class = cls;
    return cls;
}
