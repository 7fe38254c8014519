// Sled (see sled.h).

#include "Code/actors/sled.h"

#include "Code/actors/brain.h"
#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"


// Defines the Sled robot class and ties four animation events to its four gun arms. The fixed arm
// data lives in the class record and the firing state in each instance, so the handlers look both
// up from the object id and leave anything that is not a sled alone. The lookups depend on
// sled_class, so define_sled_class has to run before they find anything.
sClass* sled_class = nullptr;

namespace {

sSled_class* sled_record(Object_id id)
{
    // The ancestor test comes before the cast, and it also accepts classes derived from Sled.
    sClass* c = object_class(id);
    return c && sled_class && is_ancestor(c, sled_class) ? static_cast<sSled_class*>(c) : nullptr;
}

// N pairs the class's arm data with the instance's state for the same arm; gun_node_3, for
// example, uses index 2 of both.
template <int N>
Msg sled_gun_node(Object_id id, Msg record)
{
    sSled* s = sled_of(id);
    sSled_class* c = sled_record(id);
    return s && c ? aim_arm_at_node(id, &c->arms[N], &s->arm_states[N], record) : 0;
}

Msg sled_save_state(Object_id id, Msg file)
{
    sSled* s = sled_of(id);
    return s ? save_arm_states(id, file, s->arm_states, SLED_ARMS) : 0;
}

Msg sled_load_state(Object_id id, Msg file)
{
    sSled* s = sled_of(id);
    return s ? load_arm_states(id, file, s->arm_states, SLED_ARMS) : 0;
}

Msg sled_reset(Object_id id)
{
    // The Robot reset's answer is kept, so clearing the arms does not change what the sender gets
    // back.
    const Msg answer = resend_msg_to_class0(robot_class, id);
    if (sSled* s = sled_of(id))
        for (Gun_arm_state& a : s->arm_states)
            clear_gun_state(&a);
    return answer;
}

}  // namespace

sSled* sled_of(Object_id id)
{
    return sled_record(id) ? instance_of<sSled>(id) : nullptr;
}

sClass* define_sled_class()
{
    sClass* cls = new_class(sizeof(sSled_class), "Sled", sizeof(sSled), robot_class);
    add_methods(cls, {
                         pointer_method("gun_node_1", sled_gun_node<0>),
                         pointer_method("gun_node_2", sled_gun_node<1>),
                         pointer_method("gun_node_3", sled_gun_node<2>),
                         pointer_method("gun_node_4", sled_gun_node<3>),
                         pointer_method("save_state", sled_save_state),
                         pointer_method("load_state", sled_load_state),
                         method("reset", sled_reset),
                     });
    intern_selectors({"aim_gun_arm"});
    auto* c = static_cast<sSled_class*>(cls);
    set_class_values(c, {200, 100, -50, 2, {36, 81, 0}, 0, {0, 0, 0}, 0, {0, 0, 10}, {7, 5, 2}, 5000, 2, 1});
    set_robot_sounds(c, {"rpr_af.wav", "rpr_wu.wav", "rpr_hit.wav", "rpr_kill.wav", ""});
    set_arm_data(&c->arms[0], 400, 8, 300, 36, 9, 8190, 910);
    set_arm_data(&c->arms[1], 400, 8, 300, 36, 9, 8190, 910);
    set_arm_data(&c->arms[2], 2400, 10, 300, 36, 9, 8190, 910);
    set_arm_data(&c->arms[3], 2400, 10, 300, 36, 9, 8190, 910);
    sled_class = cls;
    return cls;
}
