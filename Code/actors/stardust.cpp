// Stardust (see stardust.h).

#include "Code/actors/stardust.h"
#include "Code/objects/slots.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/visual.h"
#include "core/random.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/replay.h"
#include "World/shape.h"

#include <cstdio>
#include <vector>

// Keeps a set of motes round the player's craft. stardust_create_all makes them, while the create
// and destroy handlers keep the class's dust_list in step; a null list is the sign that no motes
// exist. Each update streams a mote against the craft's velocity, has stardust_place move it once
// it is out of reach, and rebuilds its matrix for the view. define_stardust_class has to run
// first, since it finds the shapes and sets stardust_class.
sClass* stardust_class = nullptr;

namespace {

sShape* dust_shapes[3] = {};

sStardust_class* dust_class() { return static_cast<sStardust_class*>(stardust_class); }

// A 30-bit draw of the 15-bit generator.
std::int64_t rand30() { return (std::int64_t{random_next()} << 15) | random_next(); }

// The mote's fixed tilt about its z axis, a whole turn's worth of angles.
void new_tilt(sMobile* d) { d->spin = GVector{0, 0, static_cast<std::int32_t>(rand30() % 65537) & 0xFFFF}; }

sMobile* mote_of(Object_id id)
{
    // The class must match exactly; an object of a derived class would not count as a mote.
    return stardust_class && object_class(id) == stardust_class ? instance_of<sMobile>(id) : nullptr;
}

Msg stardust_create(Object_id id)
{
    resend_msg_to_class0(k_mobile_class, id);
    sStardust_class* c = dust_class();
    if (!c->dust_list)
        c->dust_list = list_new();
    list_push_head(static_cast<std::uintptr_t>(id), c->dust_list);
    return id;
}

Msg stardust_destroy(Object_id id)
{
    sStardust_class* c = dust_class();
    if (c->dust_list) {
        list_remove(static_cast<std::uintptr_t>(id), c->dust_list);
        // The list is circular with a head node, so a head that points to itself means the last
        // mote has gone. Setting the pointer to null lets stardust_create_all make a new set.
        if (c->dust_list->next == c->dust_list) {
            list_free(c->dust_list);
            c->dust_list = nullptr;
        }
    }
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg stardust_update(Object_id id)
{
    sMobile* d = mote_of(id);
    const sMobile* p = player_id && object_class(player_id) && is_ancestor(object_class(player_id), mobile_class)
                           ? instance_of<sMobile>(player_id)
                           : nullptr;
    if (!d || !p || !stardust_class)
        return 0;
    const std::int64_t k = dust_class()->dust_speed_factor;
    const GVector& v = p->velocity;
    // With a factor of 1, a frame_step of 8 and a craft velocity x of 400, the mote gets velocity
    // -400 and its x falls by 400 (-3200 >> 3). A zero factor or a craft at rest leaves position
    // and velocity as they were.
    if (k && (v.x || v.y || v.z)) {
        d->velocity = GVector{narrow32(-v.x * k), narrow32(-v.y * k), narrow32(-v.z * k)};
        d->pos.x = narrow32(d->pos.x + ((std::int64_t{d->velocity.x} * frame_step) >> 3));
        d->pos.y = narrow32(d->pos.y + ((std::int64_t{d->velocity.y} * frame_step) >> 3));
        d->pos.z = narrow32(d->pos.z + ((std::int64_t{d->velocity.z} * frame_step) >> 3));
    }
    auto beyond = [](std::int32_t a, std::int32_t b) {
        // The difference is taken in 64 bits because two 32-bit coordinates can lie further apart
        // than 32 bits hold. A distance of exactly 256000 is still within reach.
        const std::int64_t diff = std::int64_t{a} - b;
        return diff > STARDUST_REACH || diff < -STARDUST_REACH;
    };
    if (beyond(d->pos.x, p->pos.x) || beyond(d->pos.y, p->pos.y) || beyond(d->pos.z, p->pos.z)) {
        stardust_place(v, p, d);
        new_tilt(d);
    }
    // The matrix starts from identity each time, so spin acts as a fixed tilt and not as a rate,
    // and rounding errors do not build up.
    d->orientation = identity_matrix;
    d->matrix = &d->orientation;
    matrix_rotate_angles(GAngles{d->spin.x, d->spin.y, d->spin.z}, d->matrix);
    if (d->render_node)
        move_element(d->render_node, d->pos, d->matrix);
    return id;
}

}  // namespace

void stardust_place(const GVector& v, const sMobile* p, sMobile* d)
{
    // Division truncates toward zero, so components from -3 to 3 count as still.
    const bool still = v.x / 4 == 0 && v.y / 4 == 0 && v.z / 4 == 0;
    GVector offset{};
    if (still) {
        // The remainder runs from 0 to 512000, which gives offsets from -256000 to 256000 with
        // both ends included. A single 15-bit draw could not cover that range.
        offset.z = narrow32(-STARDUST_REACH + rand30() % (2 * STARDUST_REACH + 1));
        offset.x = narrow32(-STARDUST_REACH + rand30() % (2 * STARDUST_REACH + 1));
        offset.y = narrow32(-STARDUST_REACH + rand30() % (2 * STARDUST_REACH + 1));
    } else {
        // The cone is first laid along the z axis: z is 51200 to 256000, and x and y stay within a
        // third of it. At z = 51200, w is 17066.
        offset.z = narrow32(51200 + rand30() % 204801);
        const std::int64_t w = offset.z / 3;
        offset.x = narrow32(-w + rand30() % (2 * w + 1));
        offset.y = narrow32(-w + rand30() % (2 * w + 1));
        GAngles a{};
        // The offset is turned by the angles of the velocity, which swings the cone from the z
        // axis to the direction of flight.
        vector_to_angles(v, a);
        GMatrix m{};
        init_angle_matrix(a, &m);
        GVector turned{};
        rotate_vector(offset, turned, &m);
        offset = turned;
    }
    d->pos = GVector{narrow32(std::int64_t{p->pos.x} + offset.x), narrow32(std::int64_t{p->pos.y} + offset.y),
                     narrow32(std::int64_t{p->pos.z} + offset.z)};
}

void stardust_create_all(std::int32_t speed_factor)
{
    // While motes exist a second call does nothing at all, so the earlier speed factor stays too.
    if (!stardust_class || dust_class()->dust_list)
        return;
    dust_class()->dust_speed_factor = speed_factor;
    for (int i = 0; i < STARDUST_COUNT; ++i) {
        const Object_id id = new_object(stardust_class);
        sMobile* d = mote_of(id);
        if (!d)
            continue;
        const sClass* pc = object_class(player_id);
        if (pc && is_ancestor(pc, mobile_class)) {
            // The zero velocity picks the cube, so new motes surround the craft even when it is
            // moving.
            stardust_place(GVector{0, 0, 0}, instance_of<sMobile>(player_id), d);
            d->orientation = identity_matrix;
            d->matrix = &d->orientation;
            new_tilt(d);
            d->shape = dust_shapes[rand30() % 3];
            if (d->shape) {
                d->shape->switch_distance = STARDUST_REACH;
                // The element is built from the position and matrix, so both must be set by now.
                // The matrix is still identity here; the tilt enters it at the mote's next update.
                d->render_node = shape_pick_level_own_points(d->shape, d->pos, d->matrix, nullptr);
                d->render_flags = 10;  // not hit-tested, self-lit
                if (d->render_node) {
                    d->render_node->user = id;
                    d->render_node->flags = 10;
                }
            }
        }
        attach_object(id);
        video_record_create(id);
    }
}

void stardust_kill_all()
{
    if (!stardust_class || !dust_class()->dust_list)
        return;
    sList_node* list = dust_class()->dust_list;
    // The ids are copied first because destroying a mote unlinks its node, and the last one frees
    // the list, so walking the list itself while killing could read freed nodes.
    std::vector<Object_id> ids;
    for (sList_node* n = list->next; n != list; n = n->next)
        ids.push_back(static_cast<Object_id>(n->data));
    for (Object_id id : ids)
        send_msg0(id, engine_sel.kill);
}

std::int32_t stardust_count()
{
    sList_node* list = stardust_class ? dust_class()->dust_list : nullptr;
    return list ? static_cast<std::int32_t>(list_count(list)) : 0;
}

sClass* define_stardust_class()
{
    auto* c = static_cast<sStardust_class*>(
        new_class(sizeof(sStardust_class), "Stardust", sizeof(sK_mobile), k_mobile_class));
    add_methods(c, {
                       method("create", stardust_create),
                       method("destroy", stardust_destroy),
                       method("remove", remove_free_id),
                       method("update", stardust_update),
                   });
    c->dust_list = nullptr;
    c->dust_speed_factor = 0;
    for (int i = 0; i < 3; ++i) {
        char name[16];
        // The names come out as dust1.fsd to dust3.fsd. The shapes are found once here and shared
        // by the motes.
        std::snprintf(name, sizeof name, "%s%d.fsd", "dust", i + 1);
        dust_shapes[i] = shape_find(name, 1);
    }
    stardust_class = c;
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_stardust_links()
{
    BIND_SLOT(visual_links.stardust_create_all = stardust_create_all);
    BIND_SLOT(visual_links.stardust_kill_all = stardust_kill_all);
}
