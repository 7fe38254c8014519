// Copies of other players' objects (see netobj.h).

#include "Code/net/netobj.h"
#include "Code/objects/slots.h"

#include <algorithm>
#include <cstdlib>

#include "Code/actors/explode.h"
#include "Code/actors/partline.h"
#include "Code/actors/robot.h"
#include "Code/net/netsound.h"
#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/objlists.h"
#include "Code/objects/sounds.h"
#include "framework/app_loop.h"
#include "Graph/draw2d.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "World/shape.h"

// Stands in for objects that other players own: between their updates a copy is moved, faded and
// drawn here, and what befalls it here is reported to its owner instead of being settled locally.
// The handlers are registered in define_netobj_class and run as messages, and netobj_update does
// the work of a frame. The record receivers in netrep.cpp refill a copy's timeout and overwrite
// its position and velocity; netobj_update counts the timeout down and retires the copy when it
// runs out. The class and its selectors must be set up before a copy is made.
sClass* netobj_class = nullptr;
std::int32_t net_visuals_mode = 0;

// Entries 2 * mount and 2 * mount + 1 belong to one mount, at x 0, 800 and -800, and differ in z
// alone. handle_update fills the second of a pair for a gun shape and the first as well when the
// code is 2, so the order here must match its indexing.
const GVector net_mount_offsets[NET_WEAPON_ELEMENTS] = {
    {0, -900, 2380},   {0, -900, 1950},   {800, -900, 2380},
    {800, -900, 1950}, {-800, -900, 2380}, {-800, -900, 1950},
};

namespace {

// Filled by define_netobj_class; the pointers are null until then.
struct Selectors {
    sSymbol *get_team, *homing_target, *kill;
} sel{};

// Shared by the markers of all copies, so it advances once for each marker drawn in weapon range,
// not once a frame.
std::int32_t red_pulse = 0;
// Measured in frame_step units since the last update, not in frames.
constexpr std::int32_t EXTRAPOLATION_WINDOW = 100;
// A limit on each axis, so the reach is a box around the craft and not a sphere; a distance of
// exactly 20479 still counts.
constexpr std::int32_t PICKUP_REACH = 20479;

constexpr sColour rgb(int r, int g, int b)
{
    // sColour is filled blue first, so the arguments are turned round here; the fourth byte stays
    // 0.
    return {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r), 0};
}

// Hits, pickups and kill requests are sent once and not repeated like updates, hence the
// guaranteed delivery.
void send_to_owner(const sNetobj* n, std::int32_t type, std::uint8_t* rec, std::uint32_t length)
{
    net_send(n->owner_player, type, rec, length, NET_SEND_GUARANTEED);
}

// 0 stands for no team, and is also the answer while there is no local craft.
std::int32_t local_team() { return player_id ? static_cast<std::int32_t>(send_msg0(player_id, sel.get_team)) : 0; }

// Brings the weapon elements in line with the copy's alpha during a cloak fade. Bit 4 is set at
// alpha 0 and cleared otherwise; bit 1 is set between the two ends, cleared at 255 and left as it
// was at 0.
void fade_weapon_elements(sNetobj* n)
{
    for (GElement* e : n->weapon_elements) {
        if (!e)
            continue;
        if (n->alpha == 0) {
            e->flags |= 4;
        } else if (n->alpha == 255) {
            e->flags &= ~1u;
            e->flags &= ~4u;
        } else {
            e->flags |= 1;
            e->flags &= ~4u;
        }
    }
}

// A projectile's trail and a craft's exhaust: a colour running from start to end.
struct Streak_colours {
    sColour start, end;
};
constexpr Streak_colours TRAIL_COLOURS{rgb(255, 200, 0), rgb(255, 0, 0)};
// A craft copy's exhaust; a flag carrier's stands out.
constexpr Streak_colours EXHAUST_COLOURS{rgb(255, 220, 0), rgb(255, 0, 0)};
constexpr Streak_colours CARRIER_EXHAUST_COLOURS{rgb(255, 255, 255), rgb(0, 80, 255)};
constexpr std::int32_t THRUSTER_INTERVAL = 10;  // frame-time units between puffs

// The engine points of a craft, in its frame: two per engine set. The side
// thrusters share the backward set's points, as on the craft itself.
constexpr GVector FORWARD_ENGINES[2] = {{-1536, 819, -2553}, {1536, 819, -2553}};
constexpr GVector BACKWARD_ENGINES[2] = {{-1536, 819, 307}, {1536, 819, 307}};

// The numeric arguments that streak hands to new_particle_line. The initialisers below are
// positional, so a new or moved field changes their meaning.
struct Streak_shape {
    std::int32_t growth_delay, life, spread_growth, spread;
};
constexpr Streak_shape LONG_EXHAUST{0, 20, 0, 40};
constexpr Streak_shape SHORT_EXHAUST{6, 8, 4, 20};
constexpr Streak_shape PROJECTILE_TRAIL{16, 128, 8, 30};

void streak(Object_id owner, const GVector& from, const GVector& to, const Streak_colours& c, const Streak_shape& s)
{
    static const std::int32_t still[3] = {0, 0, 0};
    new_particle_line(owner, &from, &to, nullptr, still, s.growth_delay, s.life, &c.start, &c.end, s.spread_growth,
                      s.spread);
}

// Does this craft copy carry a flag? The session's creator asks its flags;
// the others the carriers of the last game state.
bool carries_flag(Object_id id, const sNetobj* n)
{
    // Teams are numbered from 1, and entry 0 is skipped. A carrier entry of 0 means nobody, so it
    // is tested before it is compared with the owner.
    for (std::int32_t team = 1; team <= NET_MAX_TEAMS; ++team) {
        if (net_vars.is_host) {
            if (net_game_links.flag_carrier && net_game_links.flag_carrier(team) == id)
                return true;
        } else if (net_vars.flag_carriers[team] && net_vars.flag_carriers[team] == n->owner_player) {
            return true;
        }
    }
    return false;
}

// Two streaks from a set of engine points, one frame step of the copy's
// velocity long.
void exhaust(Object_id id, const sNetobj* n, const GVector (&engines)[2], const Streak_colours& c,
             const Streak_shape& s)
{
    // Positions wrap at the edge of the world as the motion's do.
    const auto step = [](std::int32_t v) { return (std::int64_t{v} * frame_step) >> 3; };
    const auto at = [](std::int32_t a, std::int64_t b) { return narrow32(a + b); };
    for (const GVector& engine : engines) {
        GVector w{};
        // The engine points are in the craft's frame and have to be turned into the world before
        // the position is added.
        rotate_vector(engine, w, &n->orientation);
        const GVector from{at(n->pos.x, w.x), at(n->pos.y, w.y), at(n->pos.z, w.z)};
        const GVector to{at(from.x, step(n->velocity.x)), at(from.y, step(n->velocity.y)),
                         at(from.z, step(n->velocity.z))};
        streak(id, from, to, c, s);
    }
}

// A craft copy's thrusters puff as its velocity shows it thrusting: forward or
// backward along its nose, and sideways.
void thruster_step(Object_id id, sNetobj* n)
{
    const Streak_colours& c = carries_flag(id, n) ? CARRIER_EXHAUST_COLOURS : EXHAUST_COLOURS;
    // Taken before the countdown is lowered, yet the frame that brings it to 0 also goes on. With
    // 10 left and a frame_time of 4 it runs 6, 2, 0, and the third frame may puff. A copy that is
    // not thrusting stays at 0 and is tested again every frame.
    const bool due = n->thruster_countdown <= 0;
    n->thruster_countdown = std::max(0, n->thruster_countdown - frame_time);
    if (!due && n->thruster_countdown > 0)
        return;
    GVector local{};
    // Velocity is in world axes; turned back into the craft's frame, z runs along its nose and x
    // to its sides.
    unrotate_vector(n->velocity, local, &n->orientation);
    // Backward motion shows from a lower speed than forward: -21 puffs, while 21 does not and 51
    // does.
    if (local.z > 50 || local.z < -20) {
        n->thruster_countdown = THRUSTER_INTERVAL;
        if (local.z < 1)
            exhaust(id, n, BACKWARD_ENGINES, c, SHORT_EXHAUST);
        else
            exhaust(id, n, FORWARD_ENGINES, c, LONG_EXHAUST);
    }
    // Tested apart from the forward motion, so a craft that moves diagonally can give both puffs
    // in one frame.
    if (std::abs(local.x) > 20) {
        n->thruster_countdown = THRUSTER_INTERVAL;
        exhaust(id, n, BACKWARD_ENGINES, c, SHORT_EXHAUST);
    }
}

// Pickups: on the pickups list only while they can be taken and the craft is near.
void pickup_step(Object_id id, sNetobj* n)
{
    // Without a live local craft the pointer is null and the pickup counts as out of reach.
    const sWorld* craft = player_id && object_class(player_id) ? instance_of<sWorld>(player_id) : nullptr;
    bool near = false;
    // netobj_pickup clears pickup_message, so a taken pickup leaves the list here at the next
    // step.
    if (craft && n->pickup_message) {
        // The differences are taken in 64 bits because two positions at opposite ends of the range
        // would overflow 32.
        near = std::abs(std::int64_t{craft->pos.x} - n->pos.x) <= PICKUP_REACH &&
               std::abs(std::int64_t{craft->pos.y} - n->pos.y) <= PICKUP_REACH &&
               std::abs(std::int64_t{craft->pos.z} - n->pos.z) <= PICKUP_REACH;
    }
    set_list_membership(id, near ? n->list_flags | LIST_PICKUP : n->list_flags & ~LIST_PICKUP);
    // The list kind bit stays: the copy is still a pickup, only off the list.
    n->list_flags |= LIST_PICKUP;
    // The spin follows elapsed time: a frame_step of 8 gives 9100 / 100 = 91 about x and 3094 /
    // 100 = 30 about y.
    matrix_rotate_x(&n->orientation, (frame_step * 9100 >> 3) / 100);
    matrix_rotate_y(&n->orientation, (frame_step * 3094 >> 3) / 100);
    // Repeated small rotations build up rounding errors. Each copy is normalised once in 256
    // frames, and the low byte of its id spreads that work over the frames.
    if ((frame_count & 0xFF) == (id & 0xFF))
        normalise_matrix(&n->orientation);
}

// Retires a copy whose owner has gone quiet. References to it are dropped before the kill message,
// so that the player table does not go on naming an object that has ended.
void time_out(Object_id id, sNetobj* n)
{
    if (n->kind & NET_KIND_CRAFT) {
        netobj_remove_weapon_elements(n);
        if (net_vars.is_host && net_game_links.drop_flag)
            net_game_links.drop_flag(id);
    }
    for (std::int32_t i = 0; i < net_player_entries(); ++i) {
        Net_player* p = net_player_at(i);
        if (p->player != n->owner_player)
            continue;
        if (p->craft == id)
            p->craft = 0;
        // With the entry at 0, a later update of the same object finds no copy and makes
        // handle_update ask the owner for a new create. The call is false for an id beyond the
        // table's cap, which guards the index.
        if (grow_remote_table(i, n->owner_object))
            p->remote[n->owner_object] = 0;
    }
    set_list_membership(id, 0);
    send_msg0(id, sel.kill);
}

// A morphing copy's box acts only while the morph stands on its target's shape.
void morph_box(sNetobj* n)
{
    const auto* m = static_cast<const Object_morph*>(n->morph);
    if (!m || !n->collvol)
        return;
    // The index is checked before to[] is read. A morph that has stopped part way leaves the box
    // off, because the copy does not yet have the target's shape.
    const std::int32_t active =
        !m->running && m->current >= 0 && m->current < m->count && n->shape == m->to[m->current] ? 1 : 0;
    // The collision volume is touched only when the state changes, not on every frame.
    if (active == n->collvol_active)
        return;
    n->collvol_active = active;
    if (sCollVol* box = object_class(n->collvol) ? instance_of<sCollVol>(n->collvol) : nullptr) {
        box->enabled = active;
        collvol_update_active(n->collvol);
    }
}

// Nothing is taken from the copy itself: the owner judges the hit and applies the damage. A copy
// that is not a Netobj answers 0; otherwise the id comes back, even when a team mate's craft was
// hit and nothing was sent.
Msg netobj_hit(Object_id id, Msg hitter, Msg damage)
{
    sNetobj* n = netobj_of(id);
    if (!n)
        return 0;
    if ((n->kind & NET_KIND_CRAFT) && n->team != 0 && n->team == local_team())
        return id;
    std::uint8_t rec[NETMSG_HIT_BYTES];
    net_write_hit({local_player_id(), n->owner_object, static_cast<std::uint32_t>(hitter),
                   static_cast<std::int32_t>(damage)},
                  rec);
    send_to_owner(n, NETMSG_HIT, rec, sizeof rec);
    // The time noted here lets receive_frag_notice accept the local player as the killer if the
    // owner soon reports its death.
    net_hit_sent(n->owner_player);
    return id;
}

// The order matters: the old position is kept for the trail, the motion is carried on, the timeout
// is lowered, and the effects then use the new position.
Msg netobj_update(Object_id id)
{
    sNetobj* n = netobj_of(id);
    if (!n)
        return 0;
    n->prev = n->pos;
    bool moved = false;
    const bool has_velocity = n->velocity.x || n->velocity.y || n->velocity.z;
    // start - timeout is the time since the last update. At a frame_step of 8 it reads 0, 8 and so
    // on up to 96, so a silent copy drifts for 13 frames and then stands still until it is updated
    // or times out.
    if (has_velocity && netobj_timeout_start(n) - n->timeout < EXTRAPOLATION_WINDOW) {
        const auto carry = [](std::int32_t& p, std::int32_t v) {
            p = static_cast<std::int32_t>(p + ((std::int64_t{v} * frame_step) >> 3));
        };
        carry(n->pos.x, n->velocity.x);
        carry(n->pos.y, n->velocity.y);
        carry(n->pos.z, n->velocity.z);
        moved = true;
    }
    n->timeout -= frame_step;
    // A copy with the KEEP bit outlives its timeout; its silence is not taken as its end.
    if (n->timeout > 0 || (n->kind & NET_KIND_KEEP)) {
        if (n->fade_time) {
            step_cloak_fade(n);
            if (n->kind & NET_KIND_CRAFT)
                fade_weapon_elements(n);
        }
        if ((n->kind & NET_KIND_TRAIL) && has_velocity)
            streak(id, n->prev, n->pos, TRAIL_COLOURS, PROJECTILE_TRAIL);
        if (n->kind & NET_KIND_CRAFT) {
            netobj_move_weapon_elements(n);
            thruster_step(id, n);
        }
        if (n->list_flags & LIST_PICKUP) {
            pickup_step(id, n);
            moved = true;
        }
    } else {
        time_out(id, n);
        // The copy has been sent its kill, so the element and the morph box are left alone.
        return id;
    }
    if (moved && n->render_node)
        move_element(n->render_node, n->pos, &n->orientation);
    morph_box(n);
    return id;
}

// Gives the pickup to the taker at once and tells the owner, which ends the original. Clearing the
// message last makes a second touch return 0, so one copy cannot be taken twice here.
Msg netobj_pickup(Object_id id, Msg taker)
{
    sNetobj* n = netobj_of(id);
    if (!n || !n->pickup_message)
        return 0;
    send_msg2(static_cast<Object_id>(taker), n->pickup_message, n->pickup_args[0], n->pickup_args[1]);
    play_net_sound(0, game_sounds.pickup, id, 1.0f, nullptr, 0);
    std::uint8_t rec[NETMSG_PICKUP_BYTES];
    net_write_pickup_taken({n->owner_object}, rec);
    send_to_owner(n, NETMSG_PICKUP_TAKEN, rec, sizeof rec);
    n->pickup_message = nullptr;
    return id;
}

Msg netobj_is_projectile(Object_id id)
{
    const sNetobj* n = netobj_of(id);
    return n && (n->kind & NET_KIND_PROJECTILE) ? 1 : 0;
}

Msg netobj_treat_as_solid(Object_id id, Msg)
{
    const sNetobj* n = netobj_of(id);
    return n && (n->kind & NET_KIND_SOLID) ? 1 : 0;
}

// Only asks the owner. The copy stays until the owner's remove record arrives or its timeout runs
// out.
Msg netobj_remote_kill(Object_id id)
{
    sNetobj* n = netobj_of(id);
    if (!n)
        return 0;
    std::uint8_t rec[NETMSG_OBJECT_REF_BYTES];
    net_write_object_ref({NETMSG_REMOTE_KILL, local_player_id(), n->owner_object}, rec);
    send_to_owner(n, NETMSG_REMOTE_KILL, rec, sizeof rec);
    return id;
}

Msg netobj_get_team(Object_id id)
{
    const sNetobj* n = netobj_of(id);
    return n ? n->team : 0;
}

// net_copy_gone gives back the place this copy took in its owner's share, which make_copy checks
// before it makes another. The inherited destroy comes last, while the fields are still needed
// above it.
Msg netobj_destroy(Object_id id)
{
    if (sNetobj* n = netobj_of(id)) {
        netobj_remove_weapon_elements(n);
        net_copy_gone(n->owner_player);
    }
    return resend_msg_to_class0(k_mobile_class, id);
}

// The lock itself is kept by the local craft; this tells it to take or release the object.
void send_homing(Object_id id, std::int32_t on)
{
    if (player_id)
        send_msg2(player_id, sel.homing_target, id, on);
}

// Draws the marker and also runs the lock-on, so a copy that is not drawn cannot be locked on to.
// The return value is 0 when no marker is drawn.
Msg netobj_draw_overlay(Object_id id)
{
    sNetobj* n = netobj_of(id);
    if (!n)
        return 0;
    std::int32_t x = 0, y = 0, depth = 0;
    const std::int32_t on = get_screen_coord(n->pos, &x, &y, &depth);
    // The greatest depth at which a marker is shown; it also scales the marker's size below.
    const std::int32_t limit = net_visuals_mode == 2 ? 2000 : 50;
    Object_id* homing = robot_links.homing_target_id;
    if (!on || depth <= 0 || depth >= limit) {
        // A target that left the view is released on one frame in 16, so a brief loss need not
        // break the lock.
        if (homing && *homing == id && ((id ^ frame_count) & 15) == 0)
            send_homing(id, 0);
        return 0;
    }
    // Markers shrink with depth: in mode 2 a depth of 40 gives 2000 / 100 + 4 = 24, and 940 gives
    // 2 + 4 = 6.
    const std::int32_t a = std::clamp(limit / (depth + 60) + 4, 4, 60);
    sColour colour = rgb(0, 255, 0);
    const std::int32_t range = robot_links.weapon_range ? robot_links.weapon_range() : 0;
    // Depth is scaled by 1024 to compare it with the weapon's range. The red then falls from 255
    // to 156 and starts again.
    if (std::int64_t{depth} * 1024 < range) {
        red_pulse = (red_pulse + 1) % 100;
        colour = rgb(255 - red_pulse, 0, 10);
    }
    const bool has_homing = player_id && robot_links.has_homing && robot_links.has_homing();
    // One target at a time: a copy is considered only when nothing is locked or when it is the
    // locked one itself.
    if (homing && has_homing && (*homing == 0 || *homing == id)) {
        if (*homing == id) {
            send_homing(id, 1);
            const std::int32_t lock = robot_links.homing_lock ? robot_links.homing_lock() : 0;
            if (lock > 30) {
                const sColour yellow = rgb(255, 255, 0);
                for (int sx : {-1, 1})
                    for (int sy : {-1, 1})
                        draw_line(x + sx * 5, y + sy * 5, x + sx * 12, y + sy * 12, &yellow);
                draw_circle(x, y, 10, &yellow);
            }
        } else if (std::abs(x - gscreen.width / 2) < 40 && std::abs(y - (gscreen.height / 2 + 10)) < 40 &&
                   std::int64_t{depth} * 1024 < 818177) {
            send_homing(id, 1);
            if (n->kind & NET_KIND_CRAFT) {
                net_vars.lock_on_pending = 1;
                net_vars.lock_on_player = n->owner_player;
            }
        }
    }
    const std::int32_t half = a / 2 - 1;
    for (int s : {-1, 1}) {
        draw_line(x + s * 5, y, x + s * a, y, &colour);
        draw_line(x, y + s * 5, x, y + s * a, &colour);
        draw_line(x + s * a, y - half, x + s * a, y + half, &colour);
        draw_line(x - half, y + s * a, x + half, y + s * a, &colour);
    }
    return id;
}

}  // namespace

// The null test matters before the class is defined: an id without a class would otherwise equal
// the null netobj_class and be read as a Netobj.
sNetobj* netobj_of(Object_id id)
{
    return netobj_class && object_class(id) == netobj_class ? instance_of<sNetobj>(id) : nullptr;
}

// handle_update refills the timeout with the same two values, so the start less the timeout is the
// time since the last update.
std::int32_t netobj_timeout_start(const sNetobj* n)
{
    return (n->list_flags & LIST_PICKUP) ? NET_PICKUP_TIMEOUT : NET_TIMEOUT;
}

// Sets each pointer to null, so calling it again, as netobj_destroy may after time_out, removes
// nothing twice.
void netobj_remove_weapon_elements(sNetobj* n)
{
    for (GElement*& e : n->weapon_elements) {
        if (e)
            remove_element(e);
        e = nullptr;
    }
}

void netobj_move_weapon_elements(sNetobj* n)
{
    for (int i = 0; i < NET_WEAPON_ELEMENTS; ++i) {
        GElement* e = n->weapon_elements[i];
        if (!e)
            continue;
        GVector at;
        // The offset is turned with the craft first and moved to its position afterwards; the
        // other order would swing the guns about the world's origin.
        rotate_vector(net_mount_offsets[i], at, &n->orientation);
        at.x += n->pos.x;
        at.y += n->pos.y;
        at.z += n->pos.z;
        move_element(e, at, &n->orientation);
    }
}

// Registers the message handlers and must run before a copy can be made, since netobj_of answers
// null until netobj_class is set.
sClass* define_netobj_class()
{
    auto* c = static_cast<sK_mobile_class*>(
        new_class(sizeof(sK_mobile_class), "Netobj", sizeof(sNetobj), k_mobile_class));
    add_methods(c, {
                       method("hit", netobj_hit),
                       method("update", netobj_update),
                       method("pickup", netobj_pickup),
                       method("is_projectile", netobj_is_projectile),
                       method("treat_as_solid", netobj_treat_as_solid),
                       method("remove", remove_free_id),
                       method("remote_kill", netobj_remote_kill),
                       method("draw_overlay", netobj_draw_overlay),
                       method("get_team", netobj_get_team),
                       method("destroy", netobj_destroy),
                   });
    intern_selectors({"is_projectile", "is_explode", "identify", "treat_as_solid", "is_tport", "has_anim",
                      "has_morph", "setanim", "getcuranim", "getcuranimframe", "setcuranimframe", "get_team",
                      "leave_net_game", "cloak", "select_team", "is_switch", "active_shape", "inactive_shape",
                      "homing_target"});
    sel = {getsym("get_team"), getsym("homing_target"), getsym("kill")};
    netobj_class = c;
    // The player table starts out empty, with no entry left that names an object of an earlier
    // game.
    clear_remote_objects();
    return c;
}

// Fills this module's slots of the link tables (called by the network binding step).
void bind_netobj_links()
{
    // The objects of the game announce themselves through the shell's table.
    BIND_SLOT(shell_links.send_object_create = [](Object_id id) {
        // Destination 0 addresses all the other players. An object without a shape is sent with an
        // empty name, which make_copy accepts as a copy without one.
        const sWorld* w = object_class(id) ? instance_of<sWorld>(id) : nullptr;
        send_object_create(0, id, w && w->shape ? w->shape->name : "");
    });
    BIND_SLOT(shell_links.send_object_remove = send_object_remove);
    BIND_SLOT(shell_links.forget_object_update = forget_object_update);
    BIND_SLOT(explosion_announce_hook = send_explosion_create);
}
