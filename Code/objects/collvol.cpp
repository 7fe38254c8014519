// Collision boxes (see collvol.h).

#include "Code/objects/collvol.h"

#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"

#include <algorithm>
#include <cstdlib>

// Tests points and segments against boxes that follow an owner object. collvol_attach builds a box
// from a shape's bounds or given corners, and list_step keeps it in collvols_list while it is
// enabled and its owner has a render_node. collvol_hit_test turns the query into the owner's axes
// and checks whether a thick box contains the point or the segment enters a thin one. A hit is
// answered with the owner's id, a miss with 0.
sClass* collvol_class = nullptr;

namespace {

sCollVol* collvol_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !collvol_class || !is_ancestor(cls, collvol_class))
        return nullptr;
    return instance_of<sCollVol>(id);
}

std::int32_t& axis(GVector& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

std::int32_t axis(const GVector& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// One face of a thin box: crossed from outside by the segment A'..B'.
bool cross_face(const sCollVol* c, const sWorld* o, const GVector& a, const GVector& b, int t, bool lower,
                GVector* normal, GVector* hit)
{
    const std::int32_t m = lower ? axis(c->box_min, t) : axis(c->box_max, t);
    // The start must lie strictly outside while the end may lie on the face. A segment ending on
    // it counts, the next one starting there does not, and span below cannot be zero.
    const bool crosses = lower ? (axis(a, t) < m && axis(b, t) >= m) : (axis(a, t) > m && axis(b, t) <= m);
    if (!crosses)
        return false;
    GVector at{};
    const std::int64_t span = std::int64_t{axis(b, t)} - axis(a, t);
    for (int i = 0; i < 3; ++i) {
        if (i == t)
            continue;
        // Finds where the segment meets the face plane. With t = z, z from -3000 to 1000, m =
        // -1000 and x from 0 to 800, x is 0 + 800 * 2000 / 4000 = 400.
        const std::int64_t c64 =
            axis(a, i) + (std::int64_t{axis(b, i)} - axis(a, i)) * (std::int64_t{m} - axis(a, t)) / span;
        if (c64 < axis(c->box_min, i) || c64 > axis(c->box_max, i))
            return false;
        axis(at, i) = static_cast<std::int32_t>(c64);
    }
    // The reported point is moved 2048 outwards, so a lower face at -1000 gives -3048.
    axis(at, t) = lower ? m - 2048 : m + 2048;
    const GMatrix* mat = o->matrix ? o->matrix : &o->orientation;
    if (hit) {
        GVector w{};
        rotate_vector(at, w, mat);
        *hit = {w.x + o->pos.x, w.y + o->pos.y, w.z + o->pos.z};
    }
    if (normal) {
        GVector n{};
        axis(n, t) = lower ? -4096 : 4096;
        rotate_vector(n, *normal, mat);
    }
    return true;
}

void list_step(Object_id id, sCollVol* c)
{
    sWorld* o = world_part_of(c->owner);
    // A box does not outlive its owner: once the owner is gone, the next step kills the box.
    if (!o) {
        send_msg0(id, engine_sel.kill);
        return;
    }
    if (!collvols_list)
        return;
    auto data = static_cast<std::uintptr_t>(id);
    if (o->render_node && c->enabled)
        list_add_unique(data, collvols_list);
    else
        list_remove(data, collvols_list);
}

Msg collvol_update(Object_id id)
{
    sCollVol* c = collvol_of(id);
    // Spreads the work so that a box is checked once in 16 frames, when the low four bits match:
    // id 35 is due at frames 3, 19 and 35. collvol_update_active does it at once.
    if (c && ((id ^ frame_count) & 15) == 0)
        list_step(id, c);
    return id;
}

Msg collvol_save_state(Object_id id, Msg file)
{
    sCollVol* c = collvol_of(id);
    auto* f = from_msg<sfile>(file);
    if (!c || !send_msg_to_class1(k_world_class, id, engine_sel.save_state, file))
        return 0;
    // collvol_load_state reads in this same order. Membership of collvols_list is not saved.
    write_state_ints(f, &c->box_radius, 1);
    write_state_vector(f, c->box_min);
    write_state_vector(f, c->box_max);
    const std::int32_t v[] = {c->owner, c->thin_axis, c->enabled, c->type_mask};
    return write_state_ints(f, v, 4);
}

Msg collvol_load_state(Object_id id, Msg file)
{
    sCollVol* c = collvol_of(id);
    auto* f = from_msg<sfile>(file);
    if (!c || !send_msg_to_class1(k_world_class, id, engine_sel.load_state, file))
        return 0;
    std::int32_t v[4] = {};
    if (!read_state_ints(f, &c->box_radius, 1) || !read_state_vector(f, &c->box_min) ||
        !read_state_vector(f, &c->box_max) || !read_state_ints(f, v, 4))
        return 0;
    c->owner = v[0];
    c->thin_axis = v[1];
    c->enabled = v[2];
    c->type_mask = v[3];
    return 1;
}

Msg collvol_kill(Object_id id)
{
    resend_msg_to_class0(k_world_class, id);
    if (collvols_list)
        list_remove(static_cast<std::uintptr_t>(id), collvols_list);
    return id;
}

}  // namespace

bool is_collvol(Object_id id)
{
    return collvol_of(id) != nullptr;
}

sClass* define_collvol_class()
{
    sClass* c = new_class(sizeof(sClass), "CollVol", sizeof(sCollVol), k_world_class);
    add_methods(c, {
                       method("update", collvol_update),
                       pointer_method("save_state", collvol_save_state),
                       pointer_method("load_state", collvol_load_state),
                       method("kill", collvol_kill),
                   });
    intern_selectors({"kill"});
    collvol_class = c;
    return c;
}

Object_id collvol_attach(Object_id owner, const sShape* shape, std::int32_t enabled, const GVector* lower,
                         const GVector* upper, std::int32_t type_mask)
{
    Object_id id = collvol_class ? new_object(collvol_class) : 0;
    sCollVol* c = collvol_of(id);
    if (!c)
        return 0;
    c->type_mask = type_mask;
    if (shape) {
        shape_bounds_min(&c->box_min, shape);
        shape_bounds_max(&c->box_max, shape);
    }
    if (lower)
        c->box_min = *lower;
    if (upper)
        c->box_max = *upper;
    // Lengths are measured from the owner's origin, and the 4096 is a margin for the rough test in
    // collvol_hit_test.
    c->box_radius = std::max(approx_length(c->box_min), approx_length(c->box_max)) + 4096;
    c->thin_axis = 0;
    // A later thin axis replaces an earlier one, so at most one bit is set: extents 3000, 20000
    // and 1000 first give 1 for x, then 4 for z.
    for (int i = 0; i < 3; ++i)
        if (std::abs(std::int64_t{axis(c->box_max, i)} - axis(c->box_min, i)) < 4096)
            c->thin_axis = 1 << i;
    c->owner = owner;
    c->enabled = enabled;
    if (!collvols_list)
        collvols_list = list_new();
    // enabled is not looked at here; a disabled box may enter the list, but collvol_hit_test
    // refuses it and the next list_step takes it out.
    if (sWorld* o = world_part_of(owner); o && o->render_node)
        list_push_tail(static_cast<std::uintptr_t>(id), collvols_list);
    attach_object(id);
    return id;
}

void collvol_update_active(Object_id box)
{
    if (sCollVol* c = collvol_of(box))
        list_step(box, c);
}

Object_id collvol_hit_test(Object_id box, const GVector& a, const GVector& b, GVector* normal, GVector* hit,
                           Object_id ignore, std::int32_t rough, std::int32_t mask)
{
    sCollVol* c = collvol_of(box);
    if (!c || ignore == c->owner || !(mask & c->type_mask))
        return 0;
    sWorld* o = world_part_of(c->owner);
    if (!o || !c->enabled)
        return 0;
    if (rough)
        for (int i = 0; i < 3; ++i) {
            // Only the start point a is compared, axis by axis, so a segment starting outside this
            // cube is dropped wherever it ends.
            const std::int64_t d = std::int64_t{axis(o->pos, i)} - axis(a, i);
            if (d >= c->box_radius || d <= -c->box_radius)
                return 0;
        }
    const GMatrix* mat = o->matrix ? o->matrix : &o->orientation;
    GVector la{};
    unrotate_vector({a.x - o->pos.x, a.y - o->pos.y, a.z - o->pos.z}, la, mat);
    // For a thick box b plays no part: a inside or on the box is a hit, with a zero normal and a
    // itself as the hit point.
    if (!c->thin_axis) {
        for (int i = 0; i < 3; ++i)
            if (axis(la, i) < axis(c->box_min, i) || axis(la, i) > axis(c->box_max, i))
                return 0;
        if (normal)
            *normal = {0, 0, 0};
        if (hit)
            *hit = a;
        return c->owner;
    }
    GVector lb{};
    unrotate_vector({b.x - o->pos.x, b.y - o->pos.y, b.z - o->pos.z}, lb, mat);
    for (int t : {2, 1, 0}) {
        if (!(c->thin_axis & (1 << t)))
            continue;
        if (cross_face(c, o, la, lb, t, true, normal, hit) || cross_face(c, o, la, lb, t, false, normal, hit))
            return c->owner;
    }
    return 0;
}

Object_id collvol_hit_test_all(const GVector& a, const GVector& b, GVector* normal, GVector* hit, Object_id ignore,
                               std::int32_t rough, std::int32_t mask)
{
    if (!collvols_list)
        return 0;
    // The list is a ring that ends at its own head. The answer is the first hit in list order,
    // which need not be the nearest.
    for (sList_node* n = collvols_list->next; n != collvols_list; n = n->next)
        if (Object_id owner = collvol_hit_test(static_cast<Object_id>(n->data), a, b, normal, hit, ignore, rough, mask))
            return owner;
    return 0;
}
