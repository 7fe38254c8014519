// Switches (see switch.h).

#include "Code/objects/switch.h"

#include "Code/objects/classdef.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/wall.h"
#include "core/stop.h"
#include "World/param.h"
#include "World/shape_hooks.h"

#include <cstring>

// Keeps a switch's two shapes and flips between them when it is hit. The parent class does the
// rest: a hit sets the shape and the count, then sends the switch activate or deactivate for the
// inherited event lists to act on. Reading a level fixes both shapes, and saved games carry them
// by name because pointers do not outlast a run.
sClass* switch_class = nullptr;

namespace {

constexpr std::int32_t SHAPE_IN_LEVEL_FOLDER = 0x200000;
constexpr std::int32_t ACTIVE_STATE_SENT = 0x100000;

struct Selectors {
    sSymbol *activate, *deactivate;
} sel{};

// A null shape becomes "nil", so a saved state still holds two strings.
const char* shape_name_of(const sShape* s)
{
    return s ? world_shape_name(s) : "nil";
}

// The count is first brought to the edge of the position being left, 1 before deactivate and 0
// before activate, so a count of 3 does not need three hits to turn off. The shape changes before
// the message goes out, so whatever reacts to it finds the new one.
Msg switch_hit(Object_id id, Msg, Msg)
{
    sSwitch* s = switch_of(id);
    if (!s)
        return 0;
    if (s->active > 0) {
        s->active = 1;
        s->shape = s->inactive_shape;
        return send_msg0(id, sel.deactivate);
    }
    s->active = 0;
    s->shape = s->active_shape;
    return send_msg0(id, sel.activate);
}

Msg switch_fd_read(Object_id id, Msg block_msg)
{
    // Active is the default, set before the parent reads the block so that a value read there
    // replaces it.
    if (sSwitch* s = switch_of(id))
        s->active = 1;
    resend_msg_to_class1(reporter_class, id, block_msg);
    sSwitch* s = switch_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!s || !block || queued_for_kill(id))
        return id;
    char name[PARAM_TOKEN_MAX + 1];
    if (!param_find_key(block, ":inactive_shape") || !param_read_string(block, name, sizeof name))
        stop("No inactive shape for Switch %s", shape_name_of(s->shape));
    // Other players find both shapes by the names of the creation record.
    for (const char* n : {static_cast<const char*>(name), shape_name_of(s->shape)})
        if (std::strlen(n) > SWITCH_SHAPE_NAME_MAX)
            stop("Switch %s: shape name %s is longer than %d characters", s->name ? s->name->name : "nil", n,
                 SWITCH_SHAPE_NAME_MAX);
    s->inactive_shape = world_shape_find(name);
    // Must be saved before the next lines, which may put the inactive shape in its place.
    s->active_shape = s->shape;
    if (s->active <= 0)
        s->shape = s->inactive_shape;
    s->list_flags |= SHAPE_IN_LEVEL_FOLDER | ACTIVE_STATE_SENT;
    if (net_game)
        set_list_membership(id, LIST_NETMASTER);
    return id;
}

Msg switch_save_state(Object_id id, Msg file)
{
    sSwitch* s = switch_of(id);
    sfile* f = state_file_arg(file);
    if (!s || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    // Active first, then inactive; switch_load_state reads them in this order.
    write_quoted_string(shape_name_of(s->active_shape), f);
    write_quoted_string(shape_name_of(s->inactive_shape), f);
    return id;
}

Msg switch_load_state(Object_id id, Msg file)
{
    sSwitch* s = switch_of(id);
    sfile* f = state_file_arg(file);
    if (!s || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    // One byte more than the limit of 32 passed below, for the terminator. Both names are read
    // before either field is set, so a failed read leaves the old shapes.
    char active[33], inactive[33];
    if (read_quoted_string(active, 32, f) < 0 || read_quoted_string(inactive, 32, f) < 0)
        return 0;
    s->active_shape = world_shape_find(active);
    s->inactive_shape = world_shape_find(inactive);
    return id;
}

Msg switch_active_shape(Object_id id)
{
    const sSwitch* s = switch_of(id);
    return s ? to_msg(s->active_shape) : 0;
}

Msg switch_inactive_shape(Object_id id)
{
    const sSwitch* s = switch_of(id);
    return s ? to_msg(s->inactive_shape) : 0;
}

// Both shapes are released, whichever is showing, and before the parent's destroy while the fields
// can still be read.
Msg switch_destroy(Object_id id)
{
    if (const sSwitch* s = switch_of(id)) {
        release_shape_later(s->active_shape);
        release_shape_later(s->inactive_shape);
    }
    return resend_msg_to_class0(reporter_class, id);
}

}  // namespace

sSwitch* switch_of(Object_id id)
{
    return instance_in_class<sSwitch>(id, switch_class);
}

// The methods find their instance through switch_class, so it must be set before any switch
// receives a message.
sClass* define_switch_class()
{
    sClass* c = new_class(sizeof(sRealobj_class), "Switch", sizeof(sSwitch), reporter_class);
    add_methods(c, {
                       method("hit", switch_hit),
                       pointer_method("save_state", switch_save_state),
                       pointer_method("load_state", switch_load_state),
                       pointer_method("fd_read", switch_fd_read),
                       method("draw", world_draw_per_poly),
                       method("pre_load", level_pre_load),
                       method("is_switch", answer_one),
                       method("active_shape", switch_active_shape),
                       method("inactive_shape", switch_inactive_shape),
                       method("destroy", switch_destroy),
                   });
    intern_selectors({"activate", "deactivate"});
    sel = {getsym("activate"), getsym("deactivate")};
    switch_class = c;
    return c;
}
