// The engine class Mobile (see mobile.h).

#include "World/mobile.h"

#include "Graph/gview.h"
#include "core/fileio.h"

#include <cinttypes>
#include <cstdio>

// Defines the class of moving objects on top of World: its reset, its saved state as text, and the
// recording and replay of its position and orientation. define_mobile_class() copies World's
// record and then replaces slots, so world_class must be defined first. Saving and loading let
// World handle its items before Mobile's ten numbers, and both sides must keep that same order.
sClass* mobile_class = nullptr;

namespace {

// The size test refuses objects whose class makes a smaller instance; viewed as sMobile, those
// would be read past the end of their block.
sMobile* mobile_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sMobile)))
        return nullptr;
    return instance_of<sMobile>(id);
}

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Stops at the first number it cannot read, with the earlier ones already stored. Callers
// therefore read into a local array and change the object only after full success.
bool read_ints(sfile* f, std::int32_t* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::fscanf(f->stream, "%" SCNd32, &v[i]) != 1)
            return false;
    return true;
}

Msg mobile_reset(Object_id id)
{
    sMobile* m = mobile_of(id);
    if (!m)
        return 0;
    m->orientation = identity_matrix;
    m->matrix = &m->orientation;
    m->status |= BASE_MOVING;
    return 1;
}

Msg answer_zero(Object_id)
{
    return 0;
}

Msg mobile_collide(Object_id, Msg)
{
    return 0;
}

Msg mobile_draw(Object_id id)
{
    world_draw_method(id);
    return 1;
}

Msg mobile_video_record(Object_id id, Msg file)
{
    sMobile* m = mobile_of(id);
    sfile* f = file_arg(file);
    if (!m || !f)
        return 0;
    // The orientation in use may lie outside the object, so the matrix pointer is preferred.
    const GMatrix& o = m->matrix ? *m->matrix : m->orientation;
    return std::fprintf(f->stream,
                        "(%" PRId32 "\n%" PRId32 " %" PRId32 " %" PRId32 "\n%" PRId32 " %" PRId32 " %" PRId32
                        " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 "\n)\n",
                        id, m->pos.x, m->pos.y, m->pos.z, o.m[0], o.m[1], o.m[2], o.m[3], o.m[4], o.m[5], o.m[6],
                        o.m[7], o.m[8]) > 0;
}

// Reads 12 numbers, three for the position and nine for the matrix. The record also starts with a
// bracket and the id, which the caller must have consumed.
Msg mobile_video_replay(Object_id id, Msg file)
{
    sMobile* m = mobile_of(id);
    sfile* f = file_arg(file);
    if (!m || !f)
        return 0;
    std::int32_t v[12];
    if (!read_ints(f, v, 12))
        return 0;
    m->pos = {v[0], v[1], v[2]};
    // The replayed values go into the object's own orientation, so the pointer must lead there or
    // they would not be shown.
    m->matrix = &m->orientation;
    for (int i = 0; i < 9; ++i)
        m->orientation.m[i] = v[3 + i];
    m->status &= ~BASE_NOT_REPLAYED;
    if (m->render_node)
        move_element(m->render_node, m->pos, m->matrix);
    return 1;
}

Msg mobile_video_silent(Object_id)
{
    return 1;
}

Msg mobile_fd_read(Object_id id, Msg block)
{
    // The resend takes its selector from the message being handled, so this function must be
    // reached by a send.
    resend_msg_to_class1(world_class, id, block);
    return id;
}

Msg mobile_fd_write(Object_id id, Msg block)
{
    resend_msg_to_class1(world_class, id, block);
    return id;
}

}  // namespace

Msg mobile_save_state(Object_id id, Msg file)
{
    sMobile* m = mobile_of(id);
    sfile* f = file_arg(file);
    // World's method is named by class and selector, not by a resend, so a subclass may call this
    // function directly from any method.
    if (!m || !f || !send_msg_to_class1(world_class, id, engine_sel.save_state, file))
        return 0;
    return std::fprintf(f->stream,
                        "%" PRId32 " %" PRId32 " %" PRId32 "\n%" PRId32 " %" PRId32 " %" PRId32 "\n%" PRId32
                        " %" PRId32 " %" PRId32 "\n%" PRId32 "\n",
                        m->prev.x, m->prev.y, m->prev.z, m->spin.x, m->spin.y, m->spin.z, m->velocity.x,
                        m->velocity.y, m->velocity.z, m->speed) > 0;
}

Msg mobile_load_state(Object_id id, Msg file)
{
    sMobile* m = mobile_of(id);
    sfile* f = file_arg(file);
    if (!m || !f || !send_msg_to_class1(world_class, id, engine_sel.load_state, file))
        return 0;
    std::int32_t v[10];
    // On failure the motion fields keep their old values, but World's items have already been
    // loaded.
    if (!read_ints(f, v, 10))
        return 0;
    m->prev = {v[0], v[1], v[2]};
    m->spin = {v[3], v[4], v[5]};
    m->velocity = {v[6], v[7], v[8]};
    m->speed = v[9];
    return 1;
}

sClass* define_mobile_class()
{
    sClass* c = new_class(sizeof(sClass), "Mobile", sizeof(sMobile), world_class);
    add_method(c, "reset", 1, mobile_reset);
    add_method(c, "check_collide", 1, answer_zero);
    add_method(c, "collide", 2, mobile_collide);
    add_method(c, "draw", 1, mobile_draw);
    // Marked as taking pointers because the argument is the address of a file record; the same
    // holds for the other methods marked so below.
    add_method(c, "save_state", 2, mobile_save_state, Arg_kinds::pointers);
    add_method(c, "load_state", 2, mobile_load_state, Arg_kinds::pointers);
    add_method(c, "video_record", 2, mobile_video_record, Arg_kinds::pointers);
    add_method(c, "video_replay", 2, mobile_video_replay, Arg_kinds::pointers);
    add_method(c, "video_silent", 1, mobile_video_silent);
    add_method(c, "fd_read", 2, mobile_fd_read, Arg_kinds::pointers);
    add_method(c, "fd_write", 2, mobile_fd_write, Arg_kinds::pointers);
    mobile_class = c;
    return c;
}
