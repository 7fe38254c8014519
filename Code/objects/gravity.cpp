// Gravity volumes Gravity, Robgravity and Pgravity (see gravity.h).

#include "Code/objects/gravity.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "Graph/gedit.h"
#include "Graph/gmath.h"
#include "Graph/gmatrix.h"
#include "World/object.h"
#include "World/replay.h"
#include "World/shape.h"

#include <algorithm>
#include <cstdlib>

// Makes volumes that change the motion of the objects inside them. The class definers bind the
// functions here to messages; on continuous_action each kind finds its own record, works out a
// vector and sends it to the object as add_accel, Robgravity as add_velocity too. A black hole is
// built by spawn_blkhole, aged by blkhole_update and taken apart by blkhole_kill, together with a
// second object that shows it. The definers must run parent first, and before a volume of their
// class is read or made.
sClass* gravity_class = nullptr;
sClass* robgravity_class = nullptr;
sClass* pgravity_class = nullptr;
sClass* blkhole_class = nullptr;

namespace {

// Shared by the kinds: define_gravity_class fills the first two and define_blkhole_class the
// third. A pull from a Pgravity or a Blkhole therefore needs define_gravity_class to have run as
// well.
sSymbol *sel_add_accel = nullptr, *sel_add_velocity = nullptr, *sel_kill = nullptr;

// A ":g" component scaled by 128, bounded first so that the product fits.
std::int32_t scale_g(std::int32_t v)
{
    // The limit is 16777215, which scales to 2147483520, just inside 32 bits. An ordinary 17
    // becomes 2176.
    constexpr std::int32_t limit = INT32_MAX / 128;
    return std::clamp(v, -limit, limit) * 128;
}

sGravity* gravity_of(Object_id id)
{
    sClass* cls = object_class(id);
    // Robgravity is a copy of Gravity's class, not a child of it, so both are tested; the record
    // is an sGravity either way.
    if (!cls || !(is_ancestor(cls, gravity_class) || is_ancestor(cls, robgravity_class)))
        return nullptr;
    return instance_of<sGravity>(id);
}

sPgravity* pgravity_of(Object_id id)
{
    return volume_kind_of<sPgravity>(id, pgravity_class);
}

Msg gravity_read(Object_id id, Msg block_msg, std::int32_t kind)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sGravity* v = gravity_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    // Zeroed first, so a block without the key leaves a volume that adds nothing. The flag is
    // or-ed in to keep those the volume reader has set.
    v->g = {0, 0, 0};
    v->vflags |= kind;
    // The volume reader may already have queued this object for a kill, and then the key is left
    // alone. The numbers are taken in the order x, y, z.
    if (block && !queued_for_kill(id) && param_find_key(block, ":g")) {
        param_read_int(block, &v->g.x);
        param_read_int(block, &v->g.y);
        param_read_int(block, &v->g.z);
    }
    v->g = {scale_g(v->g.x), scale_g(v->g.y), scale_g(v->g.z)};
    return id;
}

Msg gravity_fd_read(Object_id id, Msg block)
{
    return gravity_read(id, block, VOL_GRAVITY);
}

Msg robgravity_fd_read(Object_id id, Msg block)
{
    return gravity_read(id, block, VOL_ROBGRAVITY);
}

void add_gravity(const sGravity* v, Msg object)
{
    // The message carries an address, so it gets that of a copy and the receiver cannot alter the
    // volume's own vector.
    GVector g = v->g;
    send_msg1(static_cast<Object_id>(object), sel_add_accel, to_msg(&g));
}

Msg gravity_continuous(Object_id id, Msg object)
{
    const sGravity* v = gravity_of(id);
    if (!v)
        return 0;
    set_player_alert(static_cast<Object_id>(object), ALERT_GRAVITY);
    add_gravity(v, object);
    return id;
}

Msg robgravity_continuous(Object_id id, Msg object)
{
    const sGravity* v = gravity_of(id);
    if (!v)
        return 0;
    add_gravity(v, object);
    // Division drops the remainder: the 6000 of a slab made from a shape adds 300 to the velocity
    // each time, and a component smaller than 20 adds nothing.
    GVector push{v->g.x / 20, v->g.y / 20, v->g.z / 20};
    send_msg1(static_cast<Object_id>(object), sel_add_velocity, to_msg(&push));
    return id;
}

Msg gravity_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    // The volume's own state goes first and the vector after it. gravity_load_state reads in the
    // same order, so a change to one needs the same change to the other.
    sGravity* v = after_parent_state(gravity_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    return write_state_vector(f, v->g) ? 1 : 0;
}

Msg gravity_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sGravity* v = after_parent_state(gravity_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    return read_state_vector(f, &v->g) ? 1 : 0;
}

Msg pgravity_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sPgravity* v = pgravity_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->g = 0;
    v->vflags |= VOL_PGRAVITY;
    if (block && !queued_for_kill(id) && param_find_key(block, ":g"))
        param_read_int(block, &v->g);
    v->g = scale_g(v->g);
    return id;
}

// The pull towards the volume's position (not its box centre), falling with
// the distance and none within three units; halved for a black hole's owner.
void pull_towards(const sPgravity* v, Object_id object, bool halve)
{
    const sBase* o = object_class(object) ? instance_of<sBase>(object) : nullptr;
    if (!o)
        return;
    GVector d{};
    const std::int64_t len = point_distance(o->pos, v->pos, d);
    // Three units of 1024 each. The test also keeps len from being zero in the divisions below.
    if (len < 3072)
        return;
    // The direction, scaled so that a full component is 4096. The products are 64-bit, as a
    // coordinate times 4096 can pass 32 bits.
    const std::int64_t n[3] = {std::int64_t{d.x} * 4096 / len, std::int64_t{d.y} * 4096 / len,
                               std::int64_t{d.z} * 4096 / len};
    // Dividing by the distance once more makes the pull fall in proportion to it. With strength 17
    // (g 2176) and an object 10240 away along one axis, the size is 2176 * 4096 / 10240 = 870; at
    // 20480 it is 435.
    GVector a{narrow32(v->g * n[0] / len), narrow32(v->g * n[1] / len), narrow32(v->g * n[2] / len)};
    // The shift rounds down, so 435 becomes 217 and -435 becomes -218.
    if (halve)
        a = {a.x >> 1, a.y >> 1, a.z >> 1};
    // Far away the divisions reach zero, and then no message is sent.
    if (a.x || a.y || a.z)
        send_msg1(object, sel_add_accel, to_msg(&a));
}

Msg pgravity_continuous(Object_id id, Msg object)
{
    const sPgravity* v = pgravity_of(id);
    if (!v)
        return 0;
    set_player_alert(static_cast<Object_id>(object), ALERT_GRAVITY);
    pull_towards(v, static_cast<Object_id>(object), false);
    return id;
}

Msg pgravity_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sPgravity* v = after_parent_state(pgravity_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    return write_state_ints(f, &v->g, 1) ? 1 : 0;
}

Msg pgravity_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sPgravity* v = after_parent_state(pgravity_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    return read_state_ints(f, &v->g, 1) ? 1 : 0;
}

sBlkhole* blkhole_of(Object_id id)
{
    return volume_kind_of<sBlkhole>(id, blkhole_class);
}

Msg blkhole_continuous(Object_id id, Msg object)
{
    const sBlkhole* v = blkhole_of(id);
    if (!v)
        return 0;
    // An owner of 0 means that nobody is spared. Unlike pgravity_continuous, this lights no alert.
    pull_towards(v, static_cast<Object_id>(object), v->owner && static_cast<Object_id>(object) == v->owner);
    return id;
}

std::int32_t bounded(std::int32_t v, std::int32_t game_value)
{
    // Negative values become 0. A strength of 1000 is held at 17 * 4 = 68.
    return std::clamp(v, 0, game_value * ANNOUNCED_BLKHOLE_FACTOR);
}

Msg blkhole_update(Object_id id)
{
    sBlkhole* b = blkhole_of(id);
    // A kill already under way must not be sent again, nor the hole aged further.
    if (!b || (b->status & BASE_QUEUED))
        return 0;
    // Without its companion (gone, or a state file that named none) it
    // would pull for ever, so it goes.
    if (b->companion && object_class(b->companion) != k_transient_class)
        b->companion = 0;  // a state file's id that names something else
    // Also reached when make_blkhole_companion failed and answered 0: such a hole goes at its
    // first update.
    if (!b->companion) {
        send_msg0(id, sel_kill);
        return 0;
    }
    update_volume_activation(id, b);
    if (sK_mobile* c = k_mobile_of(b->companion)) {
        // 4000 units are the last five seconds. The factor runs from just under 1 down towards 0,
        // as 4000 * 0.00025 is 1, so the shrinking starts without a jump.
        if (b->lifetime < 4000 && c->render_node)
            scale_element(c->render_node, b->lifetime * 0.00025);
        // The matrix is rebuilt from identity each frame and turned by the whole angle, so
        // rounding errors do not pile up.
        c->orientation = identity_matrix;
        c->matrix = &c->orientation;
        // A frame of one hundredth (frame_step 8) adds 25464 / 100 = 254, about 2.6 seconds for a
        // full turn of 65536. The mask wraps the angle.
        b->spin = (b->spin + (frame_step * 25464 >> 3) / 100) & 0xFFFF;
        matrix_rotate_z(&c->orientation, b->spin);
    }
    b->lifetime -= frame_step;
    if (b->lifetime <= 0) {
        // Only a hole in netmaster_list is announced as gone; spawn_blkhole gives that membership
        // to the holes it announces itself. The notice is sent before the kill.
        if (net_game && netmaster_list && list_contains(static_cast<std::uintptr_t>(id), netmaster_list))
            shell_send_object_remove(id);
        send_msg0(id, sel_kill);
        return 0;
    }
    // The three half sizes are kept equal, so x stands for all of them. With the game's own values
    // and a frame_step of 8 they go 51200, 102400, 153600, and then 204800 is cut to 179200.
    if (b->radii.x < b->max_radius) {
        // Widened because growth may be four times the game's value: 204800 * 144 still fits 32
        // bits, but larger values from an announcing caller are not bounded.
        const std::int32_t grow = narrow32(std::int64_t{b->growth} * frame_step >> 3);
        b->radii = {b->radii.x + grow, b->radii.y + grow, b->radii.z + grow};
        if (b->radii.x > b->max_radius)
            b->radii = {b->max_radius, b->max_radius, b->max_radius};
    }
    return id;
}

Msg blkhole_kill(Object_id id)
{
    sBlkhole* b = blkhole_of(id);
    if (!b)
        return 0;
    // Undoes list_new_volume: the id leaves the shared list and the listed mark goes with it.
    if (volumes_list)
        list_remove(static_cast<std::uintptr_t>(id), volumes_list);
    b->listed = 0;
    if (b->companion) {
        // The class is checked again because the id may by now name some other object, which must
        // not be killed.
        if (object_class(b->companion) == k_transient_class)
            send_msg0(b->companion, sel_kill);
        b->companion = 0;
    }
    // The parent's kill comes last, after the links to the list and the companion are cut.
    return resend_msg_to_class0(pgravity_class, id);
}

// A hole goes on after a load as it was saved: its size, life and spin, the
// craft it spares by half, and its companion (loaded with its own id), which
// it goes on spinning, shrinking and at last killing with itself.
Msg blkhole_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sBlkhole* b = after_parent_state(blkhole_of(id), id, pgravity_class, file, &f);
    if (!b)
        return 0;
    // blkhole_load_state takes these six by position, so their order is part of the state format.
    const std::int32_t v[] = {b->max_radius, b->growth, b->lifetime, b->spin, b->owner, b->companion};
    return write_state_ints(f, v, 6) ? 1 : 0;
}

Msg blkhole_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sBlkhole* b = after_parent_state(blkhole_of(id), id, pgravity_class, file, &f);
    // Read into a local array first, so that a short file leaves these six fields as they were.
    std::int32_t v[6] = {};
    if (!b || !read_state_ints(f, v, 6))
        return 0;
    // From the file: sizes and life held to what a hole can have, ids that
    // can name objects.
    b->max_radius = bounded(v[0], BLKHOLE_MAX_RADIUS);
    b->growth = bounded(v[1], BLKHOLE_GROWTH);
    // Life is kept in frame_step units, eight to the hundredth, hence the factor: the most is 1500
    // * 8 * 4 = 48000, a minute.
    b->lifetime = bounded(v[2], BLKHOLE_LIFETIME * 8);
    b->spin = v[3] & 0xFFFF;
    b->owner = std::max(v[4], 0);
    // A negative id becomes 0, and the next update then ends the hole.
    b->companion = std::max(v[5], 0);
    return 1;
}

Msg blkhole_remove(Object_id id)
{
    return remove_free_id(id);
}

// A volume made by code: on, empty lists, at the head of volumes_list.
void list_new_volume(Object_id id, sVolume* v)
{
    v->curr_list = list_new();
    v->prev_list = list_new();
    v->on = 1;
    v->offset = {0, 0, 0};
    // The shared list is created when the first volume needs it.
    if (!volumes_list)
        volumes_list = list_new();
    list_push_head(static_cast<std::uintptr_t>(id), volumes_list);
    v->listed = 1;
    v->render_flags = 0x08;
}

Object_id make_blkhole_companion(const GVector& pos)
{
    Object_id id = new_object(k_transient_class);
    sK_mobile* c = k_mobile_of(id);
    if (!c)
        return 0;
    c->pos = pos;
    shell_set_directories(2);
    // The companion is still made when there is no shape folder or the shape is not found; it then
    // has no element and nothing to scale.
    c->shape = shape_dir() ? shape_try_find("blakhole.fsd") : nullptr;
    c->render_flags = 0x0a;
    // The matrix has to be set before the level is picked below, since that call is given it.
    c->orientation = identity_matrix;
    c->matrix = &c->orientation;
    c->env_mask = ENV_ALL;
    // Its element is its render node, so that its draw keeps this one.
    if (c->shape)
        if ((c->render_node = shape_pick_level(c->shape, c->pos, c->matrix, nullptr)))
            c->render_node->user = id;
    video_record_create(id);
    attach_object(id);
    return id;
}


}  // namespace

void set_player_alert(Object_id object, std::int32_t bit)
{
    // An empty craft_alerts slot ends here too, so volumes work without the craft module.
    if (!object || object != player_id || current_world == WORLD_GUI || !shell_links.craft_alerts)
        return;
    // The bit is only added; nothing here clears it. The answer is null for an object that is no
    // craft.
    if (std::int32_t* alerts = shell_links.craft_alerts(object))
        *alerts |= bit;
}

Object_id create_robgravity_volumes_from_shape(Object_id object, const GMatrix* matrix, const sShape* shape,
                                               std::int32_t depth, Object_id ids[2])
{
    if (!shape)
        stop("try a bit harder ...create_robgravity_volumes_from_shape");
    GVector lo{}, hi{};
    shape_bounds_min(&lo, shape);
    shape_bounds_max(&hi, shape);
    std::int32_t* mins[3] = {&lo.x, &lo.y, &lo.z};
    std::int32_t* maxs[3] = {&hi.x, &hi.y, &hi.z};
    int thin = 0;
    std::int64_t thinnest = 0;
    for (int i = 0; i < 3; ++i) {
        if (*mins[i] > *maxs[i])
            std::swap(*mins[i], *maxs[i]);
        const std::int64_t extent = std::int64_t{*maxs[i]} - *mins[i];
        // Axis 0 is the first candidate, and a later one has to be strictly thinner, so a tie goes
        // to the earlier axis.
        if (i == 0 || extent < thinnest) {
            thin = i;
            thinnest = extent;
        }
    }
    if (thinnest >= 512000)
        stop("difficulty generating robgravity");
    const sBase* base = object_class(object) ? instance_of<sBase>(object) : nullptr;
    // An id that names no object puts the slabs around the world's origin.
    const GVector at = base ? base->pos : GVector{0, 0, 0};
    Object_id made[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        std::int64_t p[3], q[3], g[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            p[i] = std::int64_t{*mins[i]} - 3072;
            q[i] = std::int64_t{*maxs[i]} + 3072;
        }
        // Side 0 lies below the thin axis and pushes down, side 1 above it and pushes up. For
        // bounds -1024..1024 and a depth of 4096 they span -5120..-1024 and 1024..5120.
        if (side == 0) {
            p[thin] = std::int64_t{*mins[thin]} - depth;
            q[thin] = *mins[thin];
            g[thin] = -6000;
        } else {
            p[thin] = *maxs[thin];
            q[thin] = std::int64_t{*maxs[thin]} + depth;
            g[thin] = 6000;
        }
        GVector P{narrow32(p[0]), narrow32(p[1]), narrow32(p[2])};
        GVector Q{narrow32(q[0]), narrow32(q[1]), narrow32(q[2])};
        GVector G{narrow32(g[0]), narrow32(g[1]), narrow32(g[2])};
        // The turn comes before the object's position is added, so it goes around the shape's own
        // origin. The push turns with the corners and so still points away from the face.
        if (matrix) {
            GVector t{};
            rotate_vector(P, t, matrix);
            P = t;
            rotate_vector(Q, t, matrix);
            Q = t;
            rotate_vector(G, t, matrix);
            G = t;
        }
        P = {narrow32(std::int64_t{P.x} + at.x), narrow32(std::int64_t{P.y} + at.y), narrow32(std::int64_t{P.z} + at.z)};
        Q = {narrow32(std::int64_t{Q.x} + at.x), narrow32(std::int64_t{Q.y} + at.y), narrow32(std::int64_t{Q.z} + at.z)};
        const Object_id id = new_object(robgravity_class);
        sGravity* v = gravity_of(id);
        if (!v)
            stop("difficulty generating robgravity");
        // A volume is stored as centre and half size: the span 1024..5120 gives centre 3072 and
        // half size 2048.
        v->pos = {narrow32((std::int64_t{P.x} + Q.x) / 2), narrow32((std::int64_t{P.y} + Q.y) / 2),
                  narrow32((std::int64_t{P.z} + Q.z) / 2)};
        // A matrix that reverses an axis swaps the corners: the half size is
        // the distance either way.
        v->radii = {narrow32(std::llabs((std::int64_t{Q.x} - P.x) / 2)), narrow32(std::llabs((std::int64_t{Q.y} - P.y) / 2)),
                    narrow32(std::llabs((std::int64_t{Q.z} - P.z) / 2))};
        // Already in internal units, so it does not pass through scale_g.
        v->g = G;
        v->vflags = VOL_ROBGRAVITY;
        // The volume is filled in and listed before it is recorded and attached.
        list_new_volume(id, v);
        v->env_mask = ENV_INSIDE;
        video_record_create(id);
        attach_object(id);
        made[side] = id;
    }
    if (ids) {
        ids[0] = made[0];
        ids[1] = made[1];
    }
    return made[0];
}

Object_id spawn_blkhole(Object_id owner, Object_id centre, std::int32_t growth, std::int32_t lifetime,
                        std::int32_t max_radius, std::int32_t strength, std::int32_t announce)
{
    // Values from a peer are bounded before anything is made from them; the caller's own holes
    // keep theirs.
    if (!announce) {
        growth = bounded(growth, BLKHOLE_GROWTH);
        lifetime = bounded(lifetime, BLKHOLE_LIFETIME);
        max_radius = bounded(max_radius, BLKHOLE_MAX_RADIUS);
        strength = bounded(strength, BLKHOLE_STRENGTH);
    }
    const Object_id id = blkhole_class ? new_object(blkhole_class) : 0;
    sBlkhole* b = blkhole_of(id);
    if (!b)
        return 0;
    const sBase* c = object_class(centre) ? instance_of<sBase>(centre) : nullptr;
    b->max_radius = max_radius;
    b->growth = growth;
    // 1500 hundredths become 12000 units, which blkhole_update counts down by frame_step.
    b->lifetime = narrow32(std::int64_t{lifetime} * 8);
    b->pos = c ? c->pos : GVector{0, 0, 0};
    b->owner = owner;
    b->g = scale_g(strength);
    b->vflags |= VOL_GRAVITY;
    // Starts as a point; blkhole_update grows it.
    b->radii = {0, 0, 0};
    list_new_volume(id, b);
    b->env_mask = ENV_ALL;
    // Needs the position set above. The companion is recorded and attached before the hole that
    // refers to it.
    b->companion = make_blkhole_companion(b->pos);
    video_record_create(id);
    attach_object(id);
    if (net_game && announce) {
        if (shell_links.send_object_create)
            shell_links.send_object_create(id);
        // The membership is what makes blkhole_update tell the other players when the hole ends.
        set_list_membership(id, LIST_NETMASTER);
    }
    if (shell_links.play_net_sound)
        shell_links.play_net_sound(0, game_sounds.blak_hole, id, 0.25f, id, -1);
    return id;
}

sClass* define_gravity_class()
{
    sClass* c = new_class(sizeof(sClass), "Gravity", sizeof(sGravity), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", gravity_fd_read),
                       method("entry_action", volume_no_action),
                       method("continuous_action", gravity_continuous),
                       method("exit_action", volume_no_action),
                       pointer_method("save_state", gravity_save_state),
                       pointer_method("load_state", gravity_load_state),
                   });
    intern_selectors({"add_accel", "add_velocity"});
    sel_add_accel = getsym("add_accel");
    sel_add_velocity = getsym("add_velocity");
    gravity_class = c;
    // Copied after the methods are added, so Robgravity starts with all six; the two added below
    // take the place of Gravity's.
    robgravity_class = copy_class(c, "Robgravity");
    add_methods(robgravity_class, {
                                      pointer_method("fd_read", robgravity_fd_read),
                                      method("continuous_action", robgravity_continuous),
                                  });
    return c;
}

sClass* define_pgravity_class()
{
    sClass* c = new_class(sizeof(sClass), "Pgravity", sizeof(sPgravity), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", pgravity_fd_read),
                       method("entry_action", volume_no_action),
                       method("continuous_action", pgravity_continuous),
                       method("exit_action", volume_no_action),
                       pointer_method("save_state", pgravity_save_state),
                       pointer_method("load_state", pgravity_load_state),
                   });
    intern_selectors({"add_accel"});
    pgravity_class = c;
    return c;
}

sClass* define_blkhole_class()
{
    // With Pgravity as parent it keeps that class's fd_read and its entry and exit actions, so
    // pgravity_class has to be defined first.
    sClass* c = new_class(sizeof(sClass), "Blkhole", sizeof(sBlkhole), pgravity_class);
    add_methods(c, {
                       method("update", blkhole_update),
                       method("continuous_action", blkhole_continuous),
                       method("kill", blkhole_kill),
                       method("remove", blkhole_remove),
                       pointer_method("save_state", blkhole_save_state),
                       pointer_method("load_state", blkhole_load_state),
                   });
    sel_kill = getsym("kill");
    blkhole_class = c;
    return c;
}
