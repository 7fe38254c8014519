// The teleport bomb and the teleport effect (see telebomb.h).

#include "Code/actors/telebomb.h"
#include "Code/objects/slots.h"

#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/list.h"
#include "Graph/gedit.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/object.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cstdio>

// Builds and runs a teleport volume that grows around a point and is spent by the first object it
// takes, plus the spinning effects seen at teleports. new_telebomb copies a destination from a
// Transit, puts the volume on volumes_list and gives it a separate effect object. Its update then
// turns that effect, counts the time down and grows the volume. An entry only sets `used`; the
// next update acts on it, so use and expiry share one way out. In a network game the machine that
// announced the volume removes it for all. The define functions must run first, since the lookups
// and makers answer null or 0 without their class.
sClass* telebomb_class = nullptr;
sClass* tportobj_class = nullptr;

namespace {

// At 8 step units per hundredth of a second this is the last 5 seconds. It pairs with the factor
// 0.00025 in telebomb_update: 4000 * 0.00025 = 1, so the shrinking begins at full size without a
// jump.
constexpr std::int32_t SHRINK_START = 4000;      // step units of the telebomb's effect
constexpr std::int32_t TPORT_LIFE = 3200;        // step units
constexpr std::int32_t TPORT_SHRINK_START = 1600;
// Values from other players are held to these.
constexpr std::int32_t DURATION_MAX = 60000;     // hundredths of a second
constexpr std::int32_t RADIUS_MAX = 1 << 24;

// Null until define_telebomb_class fills them, so no telebomb may be updated or killed before
// that.
struct {
    sSymbol *teleport, *kill, *remote_kill, *entry_action;
} sel;

sShape* teleport_shape()
{
    // The directory set must be chosen before the lookup, and it stays chosen afterwards: a caller
    // that loads from another set has to select its own again.
    shell_set_directories(2);
    return world_shape_find("teleport.fsd");
}

Msg telebomb_update(Object_id id)
{
    // Without an effect object the whole update is skipped, so neither the countdown nor the
    // growth runs.
    sTelebomb* t = telebomb_of(id);
    if (!t || !t->effect)
        return 0;
    resend_msg_to_class0(teleport_class, id);
    sK_mobile* e = k_mobile_of(t->effect);
    if (e) {
        if (t->time_left < SHRINK_START && e->render_node)
            scale_element(e->render_node, t->time_left * 0.00025);
        *e->matrix = identity_matrix;
        // The angle is kept in effect_spin and applied to a fresh identity matrix each time, so
        // rounding errors do not pile up in the matrix. With frame_step 8 (a hundredth of a
        // second) the step is 25464 / 100 = 254 angle units, about 140 degrees a second.
        t->effect_spin = signed_angle(t->effect_spin + ((frame_step * 25464) >> 3) / 100);
        matrix_rotate_z(e->matrix, static_cast<GAngle>(t->effect_spin));
        if (e->render_node)
            move_element(e->render_node, e->pos, e->matrix);
    }
    t->time_left -= frame_step;
    if (t->used || t->time_left <= 0) {
        if (net_game) {
            // The bit is set only where new_telebomb announced the object. Exactly that machine
            // may remove it; if a copy removed itself, the players' worlds would disagree.
            const bool mine = (t->list_flags & (LIST_NETMASTER << LIST_IN_SHIFT)) != 0;
            if (!mine) {
                // The request repeats on each update until the removal arrives, because `used`
                // stays set.
                if (t->used)
                    send_msg0(t->owner, sel.remote_kill);
                // A copy waits for its removal by its owner, and takes no one
                // in meanwhile.
                t->on = 0;
                return 0;
            }
            shell_send_object_remove(id);
        }
        send_msg0(id, sel.kill);
        return 0;
    }
    // Testing x is enough, since the three half sizes start at 0 and grow by the same step. With
    // growth 5120 and frame_step 8 the step is 5120, so a maximum of 10240 is reached on the
    // second update. The product is taken in 64 bits because growth may be as large as 1 << 24.
    if (t->radii.x < t->max_radius) {
        const std::int32_t step = narrow32((std::int64_t{t->growth} * frame_step) >> 3);
        t->radii = {t->radii.x + step, t->radii.y + step, t->radii.z + step};
        if (t->radii.x > t->max_radius)
            t->radii = {t->max_radius, t->max_radius, t->max_radius};
    }
    return id;
}

Msg telebomb_entry(Object_id id, Msg object)
{
    // Teleport's own entry action decides whether the object is taken; a 0 from it leaves the
    // telebomb unused and open to the next one. Removal is left to the update, so the volume is
    // not killed while the entry is still being handled.
    sTelebomb* t = telebomb_of(id);
    if (!t || !send_msg_to_class1(teleport_class, id, sel.entry_action, object))
        return 0;
    t->used = 1;
    return 1;
}

Msg telebomb_kill(Object_id id)
{
    sTelebomb* t = telebomb_of(id);
    if (!t)
        return 0;
    // The id must leave the list before the object goes, or the list would keep an id with nothing
    // behind it. The membership test lets a repeated kill pass.
    if (volumes_list && list_contains(static_cast<std::uintptr_t>(id), volumes_list)) {
        list_remove(static_cast<std::uintptr_t>(id), volumes_list);
        t->listed = 0;
    }
    // The effect is an object of its own and would outlive the telebomb. Clearing the id keeps a
    // second kill from reaching it again and makes telebomb_update return at once.
    if (t->effect) {
        send_msg0(t->effect, sel.kill);
        t->effect = 0;
    }
    return resend_msg_to_class0(teleport_class, id);
}

Msg tportobj_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(k_world_class, id, block_msg))
        return 0;
    sTportObj* t = tportobj_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!t)
        return 0;
    // Without a readable ":life" the object starts at 0 and goes on its first update that has a
    // positive frame_step.
    t->life = 0;
    std::int32_t life = 0;
    // A value of 400 gives 3200 step units. The product is made in 64 bits and held to 0 and the
    // 32-bit maximum, so 300000000 is capped instead of wrapping to a negative life.
    if (block && !queued_for_kill(id) && param_find_key(block, ":life") && param_read_int(block, &life))
        t->life = narrow32(std::clamp<std::int64_t>(std::int64_t{life} * 8, 0, 0x7FFFFFFF));
    return id;
}

Msg tportobj_update(Object_id id)
{
    sTportObj* t = tportobj_of(id);
    if (!t)
        return 0;
    // A life of exactly 0 still gets one more frame; only a negative one kills. At frame_step 8 a
    // life of 3200 reaches 0 on update 400 and ends on update 401.
    t->life -= frame_step;
    if (t->life < 0) {
        send_msg0(id, sel.kill);
        return id;
    }
    if (t->life < TPORT_SHRINK_START && t->render_node)
        scale_element(t->render_node, t->life * 0.125 * 0.000625);
    // The turn is added to the matrix as it stands, unlike the telebomb's effect, which is rebuilt
    // from an angle. With frame_step 8 it is -(32760) / 100 = -327 angle units, so the matrix
    // pointer must be set by now.
    matrix_rotate_z(t->matrix, static_cast<GAngle>(-(frame_step * 4095) / 100));
    return id;
}

Msg tportobj_save_state(Object_id id, Msg file)
{
    sTportObj* t = tportobj_of(id);
    auto* f = from_msg<sfile>(file);
    // The base class's state comes first and `life` after it; tportobj_load_state reads in the
    // same order, so the two must change together.
    if (!t || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    return write_state_ints(f, &t->life, 1);
}

Msg tportobj_load_state(Object_id id, Msg file)
{
    sTportObj* t = tportobj_of(id);
    auto* f = from_msg<sfile>(file);
    if (!t || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    return read_state_ints(f, &t->life, 1);
}

}  // namespace

sTelebomb* telebomb_of(Object_id id)
{
    // Accepts the class and its descendants. The cast happens only after this test, so an id of
    // another class gives null and not a misread object.
    sClass* cls = object_class(id);
    return cls && telebomb_class && is_ancestor(cls, telebomb_class) ? instance_of<sTelebomb>(id) : nullptr;
}

sTportObj* tportobj_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && tportobj_class && is_ancestor(cls, tportobj_class) ? instance_of<sTportObj>(id) : nullptr;
}

Object_id new_telebomb(Object_id owner, Object_id source, std::int32_t growth, std::int32_t duration,
                       std::int32_t max_radius, std::int32_t announce)
{
    // Everything that can be refused is checked before new_object, so a refusal leaves no
    // half-made telebomb behind.
    const std::int32_t n = transits_list ? list_count(transits_list) : 0;
    const sBase* from = source ? instance_of<sBase>(source) : nullptr;
    if (n <= 0 || !from || !telebomb_class)
        return 0;
    // The (k + 1)-th Transit from the head: with two or more the last is never chosen.
    const std::int32_t k = rand_percent_of(n - 1);
    // The list is a ring whose head node holds no object: the first Transit is at `next`, and
    // meeting the head again means the end.
    sList_node* node = transits_list->next;
    for (std::int32_t i = 0; i < k && node != transits_list; ++i)
        node = node->next;
    const auto transit = static_cast<Object_id>(node->data);
    const sTransit* chosen =
        is_ancestor(object_class(transit), transit_class) ? instance_of<sTransit>(transit) : nullptr;
    if (!chosen)
        return 0;
    const Object_id id = new_object(telebomb_class);
    sTelebomb* t = telebomb_of(id);
    if (!t)
        return 0;
    t->max_radius = std::clamp(max_radius, 0, RADIUS_MAX);
    t->growth = std::clamp(growth, 0, RADIUS_MAX);
    // 1500 hundredths become 12000 step units, of which the last 4000 shrink the effect. The limit
    // gives 60000 * 8 = 480000, well inside 32 bits.
    t->time_left = std::clamp(duration, 0, DURATION_MAX) * 8;
    t->pos = from->pos;
    t->owner = owner;
    t->radii = {0, 0, 0};
    t->offset = {0, 0, 0};
    t->vflags |= VOL_TRANSIT;
    if (!t->curr_list)
        t->curr_list = list_new();
    if (!t->prev_list)
        t->prev_list = list_new();
    t->on = 1;
    t->used = 0;
    if (volumes_list) {
        list_push_head(static_cast<std::uintptr_t>(id), volumes_list);
        t->listed = 1;
    }
    // Only the destination text is taken, cut to 30 characters, so the telebomb does not depend on
    // the Transit afterwards.
    std::snprintf(t->moveto, sizeof t->moveto, "%.30s", chosen->moveto);
    t->render_flags = 8;
    t->env_mask = ENV_ALL;
    // Needs `pos` set already, because the effect copies it once and does not follow the telebomb.
    t->effect = new_teleport_effect(id);
    video_record_create(id);
    attach_object(id);
    if (net_game && announce) {
        announce_object(id);
        // Marks this machine as the one that will remove the telebomb. A copy made with `announce`
        // 0 lacks the mark and waits in telebomb_update.
        set_list_membership(id, LIST_NETMASTER);
    }
    return id;
}

Object_id new_teleport_effect(Object_id telebomb)
{
    const sTelebomb* t = telebomb_of(telebomb);
    const Object_id id = t ? new_object(k_transient_class) : 0;
    sK_mobile* e = k_mobile_of(id);
    if (!e)
        return 0;
    e->pos = t->pos;
    e->shape = teleport_shape();
    e->render_flags = 10;
    // The matrix pointer has to aim at the object's own storage before anything is written or
    // turned through it.
    e->matrix = &e->orientation;
    *e->matrix = identity_matrix;
    e->env_mask = ENV_ALL;
    video_record_create(id);
    attach_object(id);
    return id;
}

Object_id spawn_teleport_effect(const GVector& position, const GAngles& angles, std::int32_t announce)
{
    const Object_id id = tportobj_class ? new_object(tportobj_class) : 0;
    sTportObj* t = tportobj_of(id);
    if (!t)
        return 0;
    t->pos = position;
    t->render_flags = 2;
    t->life = TPORT_LIFE;
    if (!t->matrix)
        t->matrix = &t->orientation;
    angles_to_matrix(angles, t->matrix);
    t->shape = teleport_shape();
    // Comes after the shape is assigned, since the size is taken from it.
    size_from_shape(id);
    if (announce)
        announce_object(id);
    video_record_create(id);
    attach_object(id);
    return id;
}

sClass* define_tportobj_class()
{
    sClass* c = new_class(sizeof(sClass), "TportObj", sizeof(sTportObj), k_world_class);
    add_methods(c, {
                       method("is_tport", answer_one),
                       pointer_method("fd_read", tportobj_fd_read),
                       method("update", tportobj_update),
                       method("draw", world_draw_method),
                       pointer_method("save_state", tportobj_save_state),
                       pointer_method("load_state", tportobj_load_state),
                       method("remove", remove_free_id),
                   });
    tportobj_class = c;
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_telebomb_links()
{
    // Callers through the link table always announce the effect; a null position or angles gives 0
    // and makes nothing.
    BIND_SLOT(shell_links.spawn_teleport_effect = [](const GVector* at, const GAngles* angles) -> std::int32_t {
        return at && angles ? spawn_teleport_effect(*at, *angles, 1) : 0;
    });
}

sClass* define_telebomb_class()
{
    sClass* c = new_class(sizeof(sClass), "Telebomb", sizeof(sTelebomb), teleport_class);
    add_methods(c, {
                       method("update", telebomb_update),
                       method("kill", telebomb_kill),
                       method("remove", remove_free_id),
                       method("entry_action", telebomb_entry),
                   });
    intern_selectors({"teleport", "kill", "remote_kill"});
    sel.teleport = getsym("teleport");
    sel.kill = getsym("kill");
    sel.remote_kill = getsym("remote_kill");
    sel.entry_action = getsym("entry_action");
    telebomb_class = c;
    return c;
}
