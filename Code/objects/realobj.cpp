// Physical objects Realobj (see realobj.h).

#include "Code/objects/realobj.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/random.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

sClass* realobj_class = nullptr;
// May stay none; realobj_kill then leaves no wreck.
New_deadobj_hook new_deadobj_hook = nullptr;

namespace {

struct Selectors {
    sSymbol *shock, *hit, *post_load;
} sel{};

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// A data or state file can set a mass of 0. It is replaced for good by 128, the value reset gives,
// because impulse divides by it.
std::int32_t mass_of(sRealobj* r)
{
    if (r->mass == 0)
        r->mass = 128;
    return r->mass;
}

Msg realobj_kill(Object_id id)
{
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    if (r->status & BASE_QUEUED)  // killed already this frame: no second wreck
        return id;
    // The scatter below goes into this copy, which is handed to the wreck; the object's own
    // velocity stays unchanged.
    GVector v = r->velocity;
    if (r->dead_life) {
        v.x += random_next() % 100 - 500;
        v.y += random_next() % 100 - 500;
        v.z += random_next() % 100 - 500;
    }
    // Set before the hook runs, since the hook is given the wreck's shape by name.
    shell_set_directories(SHAPES_LEVEL);
    Object_id wreck = 0;
    if (r->dead_shape[0] && new_deadobj_hook)
        wreck = new_deadobj_hook(id, v, r->matrix ? *r->matrix : r->orientation, r->dead_strength, r->dead_life,
                                 r->dead_shape);
    send_msg0(id, sel.post_load);
    // The wreck takes over the environment mask, so it belongs where the object was.
    if (sK_mobile* w = wreck ? k_mobile_of(wreck) : nullptr)
        w->env_mask = r->env_mask;
    // The inherited kill comes last, because the fields of r are read up to this point.
    return resend_msg_to_class0(k_mobile_class, id) ? id : 0;
}

Msg realobj_reset(Object_id id)
{
    // The inherited reset goes first, so that the values set below stand.
    resend_msg_to_class0(k_mobile_class, id);
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    // Taken from the object's own class, so a descendant can have another default. Each
    // descendant's class record must therefore be at least an sRealobj_class.
    r->kill_type = static_cast<sRealobj_class*>(object_class(id))->default_kill_type;
    r->mass = 128;
    r->shock_threshold = 64000;
    r->shock_divisor = 500;
    r->strength = 500;
    // The element is removed before the pointer is cleared; afterwards nothing here could find it.
    if (r->render_node)
        remove_element(r->render_node);
    r->render_node = nullptr;
    return id;
}

Msg realobj_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sRealobj* r = realobj_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!r || !block)
        return id;
    // Read even when the difficulty filter queued the object for killing.
    const struct {
        const char* key;
        std::int32_t* field;
    } ints[] = {{":active", &r->active}, {":kill_type", &r->kill_type}, {":side", &r->side},
                {":damage", &r->damage}, {":mass", &r->mass},           {":strength", &r->strength}};
    // A key that is absent leaves its field alone, so the values from reset remain.
    for (const auto& k : ints)
        if (param_find_key(block, k.key))
            param_read_int(block, k.field);
    // Unlike the fields above, these are cleared first: a block without ":dead" means no wreck,
    // whatever was set before.
    r->dead_shape[0] = '\0';
    r->dead_strength = 0;
    r->dead_life = 0;
    if (param_find_key(block, ":dead")) {
        param_read_string(block, r->dead_shape, sizeof r->dead_shape);
        param_read_int(block, &r->dead_strength);
    }
    std::int32_t n = 0;
    if (param_find_key(block, ":dead_life")) {
        param_read_int(block, &n);
        // A value of 100 becomes 800. The product is made in 64 bits and clamped, so 300000000
        // gives 2147483647 instead of overflowing.
        r->dead_life = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{n} * 8, INT32_MIN, INT32_MAX));
    }
    return id;
}

Msg realobj_save_state(Object_id id, Msg file)
{
    sRealobj* r = realobj_of(id);
    sfile* f = file_arg(file);
    if (!r || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // The order is the file format: inherited state, four integers, the shape name, seven
    // integers. realobj_load_state must read the same sequence.
    const std::int32_t a[] = {r->active, r->kill_type, r->side, r->damage};
    write_state_ints(f, a, 4);
    // No shape is written as "none" and turned back to an empty name on loading, so "none" cannot
    // serve as a real shape name.
    write_quoted_string(r->dead_shape[0] ? r->dead_shape : "none", f);
    const std::int32_t b[] = {r->dead_strength, r->mass,     r->shock_threshold, r->shock_divisor,
                              r->impulsed,      r->linked_object[0], r->linked_object[1]};
    return write_state_ints(f, b, 7) ? 1 : 0;
}

Msg realobj_load_state(Object_id id, Msg file)
{
    sRealobj* r = realobj_of(id);
    sfile* f = file_arg(file);
    if (!r || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // The array serves both groups of integers, so the first four are copied out before the second
    // read. A failure part way answers 0 and leaves the fields read so far changed.
    std::int32_t a[7] = {};
    if (!read_state_ints(f, a, 4))
        return 0;
    r->active = a[0];
    r->kill_type = a[1];
    r->side = a[2];
    r->damage = a[3];
    if (!read_state_name(f, r->dead_shape, DEAD_SHAPE_SIZE))
        return 0;
    if (std::strcmp(r->dead_shape, "none") == 0)
        r->dead_shape[0] = '\0';
    if (!read_state_ints(f, a, 7))
        return 0;
    r->dead_strength = a[0];
    r->mass = a[1];
    r->shock_threshold = a[2];
    r->shock_divisor = a[3];
    r->impulsed = a[4];
    r->linked_object[0] = a[5];
    r->linked_object[1] = a[6];
    // Not kept in the file, so the wreck of a loaded object gets no random scatter.
    r->dead_life = 0;
    return 1;
}

Msg realobj_activate(Object_id id)
{
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    // A counter, not a switch: from 0, two activate messages and one deactivate leave it at 1.
    ++r->active;
    return id;
}

Msg realobj_deactivate(Object_id id)
{
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    --r->active;
    return id;
}

Msg realobj_update(Object_id id)
{
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    // When this answers no, neither the animation nor the cloak fade moves on in this frame.
    if (!update_env_active(id, r->env_mask))
        return id;
    if (r->anims)
        step_object_anim(static_cast<Object_anim*>(r->anims), id);
    if (r->alpha_on && r->fade_time)
        step_cloak_fade(r);
    return id;
}

// Shared by add_impulse and sub_impulse, which differ in sign alone. It changes the velocity by
// vector / mass, brings speed and heading into line with it, then reports the blow as a shock.
Msg impulse(Object_id id, Msg vector, std::int64_t sign)
{
    sRealobj* r = realobj_of(id);
    const auto* p = from_msg<const GVector>(vector);
    if (!r || !p)
        return 0;
    const std::int64_t mass = mass_of(r);
    // The division drops the fraction before the sign is applied, so adding and subtracting the
    // same vector use equal steps. With mass 128, a component of 1000 adds 7 and one of 100 adds
    // nothing.
    auto add = [&](std::int32_t& c, std::int32_t d) { c = narrow32(c + sign * (d / mass)); };
    add(r->velocity.x, p->x);
    add(r->velocity.y, p->y);
    add(r->velocity.z, p->z);
    r->speed = approx_length(r->velocity);
    r->impulsed = 1;
    // Turns the object to face its motion, without roll. At speed 0 there is no direction, so the
    // old heading is kept.
    if (r->speed) {
        GAngles angles{};
        vector_to_angles(r->velocity, angles);
        angles.roll = 0;
        angles_to_matrix(angles, r->matrix ? r->matrix : &r->orientation);
    }
    // The shock is the length of the whole impulse, not divided by mass. It is sent last because
    // it can lead to a hit, and r is not used after it.
    send_msg1(id, sel.shock, approx_length(*p));
    return id;
}

Msg realobj_add_impulse(Object_id id, Msg vector)
{
    return impulse(id, vector, 1);
}

Msg realobj_sub_impulse(Object_id id, Msg vector)
{
    return impulse(id, vector, -1);
}

Msg realobj_get_v_and_m(Object_id id, Msg out_mass)
{
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    // The mass is optional: a caller that wants just the velocity passes no pointer.
    if (auto* out = from_msg<std::int32_t>(out_mass))
        *out = mass_of(r);
    // Points into the instance itself, so it holds only while the object lives, and a write
    // through it changes the velocity.
    return to_msg(&r->velocity);
}

Msg realobj_shock(Object_id id, Msg size)
{
    sRealobj* r = realobj_of(id);
    if (!r)
        return 0;
    if (size > r->shock_threshold) {
        // A divisor of 0 (a state file may carry one) counts as 1.
        const std::int64_t divisor = r->shock_divisor > 0 ? r->shock_divisor : 1;
        // With the values from reset, a shock of 69000 sends a hit of (69000 - 64000) / 500 = 10.
        // One of 64400 still sends a hit, of 0, while 64000 sends none.
        send_msg2(id, sel.hit, 0, static_cast<Msg>((size - r->shock_threshold) / divisor));
    }
    return id;
}

}  // namespace

sRealobj* realobj_of(Object_id id)
{
    sClass* cls = object_class(id);
    // Both classes are tested first because is_ancestor stops the program on a missing one.
    // Descendants of Realobj pass as well.
    if (!cls || !realobj_class || !is_ancestor(cls, realobj_class))
        return nullptr;
    return instance_of<sRealobj>(id);
}

sClass* define_realobj_class()
{
    // The class record is the larger sRealobj_class, which has room for default_kill_type.
    // k_mobile_class must be defined by now.
    auto* c = static_cast<sRealobj_class*>(
        new_class(sizeof(sRealobj_class), "Realobj", sizeof(sRealobj), k_mobile_class));
    add_methods(c, {
                       method("kill", realobj_kill),
                       method("reset", realobj_reset),
                       pointer_method("fd_read", realobj_fd_read),
                       pointer_method("save_state", realobj_save_state),
                       pointer_method("load_state", realobj_load_state),
                       method("activate", realobj_activate),
                       method("deactivate", realobj_deactivate),
                       method("update", realobj_update),
                       pointer_method("add_impulse", realobj_add_impulse),
                       pointer_method("sub_impulse", realobj_sub_impulse),
                       pointer_method("get_v_and_m", realobj_get_v_and_m),
                       method("shock", realobj_shock),
                   });
    c->default_kill_type = 0;
    intern_selectors({"shock", "pre_load", "post_load"});
    // Filled by position, so the order must match the members of Selectors.
    sel = {getsym("shock"), getsym("hit"), getsym("post_load")};
    // Until this is set, realobj_of answers none for every id and the handlers do nothing to the
    // object's Realobj fields.
    realobj_class = c;
    return c;
}
