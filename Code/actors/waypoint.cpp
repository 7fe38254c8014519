// Waypoints (see waypoint.h).

#include "Code/actors/waypoint.h"

#include "Code/actors/bodyship.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/objsound.h"
#include "Code/objects/registry.h"
#include "Code/objects/sounds.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/replay.h"
#include "World/shape.h"

// Makes and runs the marker a craft leaves behind. drop_waypoint checks the time since the last
// drop, creates the object, fills it in and puts it into the world; after that the update message
// moves and turns it, and hit messages add up damage until it is killed. last_waypoint_drop is one
// limit shared by all craft. Until define_waypoint_class has set waypoint_class, a drop is
// refused.
sClass* waypoint_class = nullptr;
// With the clock at 0 the difference is exactly 12000, which is still refused; the first drop
// succeeds from step 1.
std::int32_t last_waypoint_drop = -12000;
Waypoint_explosion_hook waypoint_explosion_hook = nullptr;

namespace {

constexpr std::int32_t DROP_INTERVAL = 12000;

sWaypoint* waypoint_of(Object_id id)
{
    // An exact match: a class derived from Waypoint would not be recognised.
    return waypoint_class && object_class(id) == waypoint_class ? instance_of<sWaypoint>(id) : nullptr;
}

// v x frame_step / 1024, the negative products rounded as the markers always were.
std::int32_t accel_step(std::int32_t accel)
{
    const std::int64_t p = std::int64_t{accel} * frame_step;
    // For a product of -8000 this gives -7, where a plain shift would give -8, so pushes in
    // opposite directions have matching effect.
    return narrow32(p >= 0 ? p >> 10 : -((-(p >> 3)) >> 7));
}

Msg waypoint_update(Object_id id)
{
    resend_msg_to_class0(k_mobile_class, id);
    sWaypoint* w = waypoint_of(id);
    if (!w)
        return 0;
    if (w->accel_applied) {
        w->velocity.x += accel_step(w->accel.x);
        w->velocity.y += accel_step(w->accel.y);
        w->velocity.z += accel_step(w->accel.z);
    }
    // A push is applied once, whatever its sign.
    w->accel = GVector{0, 0, 0};
    w->accel_applied = 0;
    // The handler gets the velocity's address and can change it in place. Sent after the push and
    // before the move, so the new position uses the result.
    send_msg1(id, getsym("damping"), to_msg(&w->velocity));
    w->pos.x = narrow32(w->pos.x + ((std::int64_t{w->velocity.x} * frame_step) >> 3));
    w->pos.y = narrow32(w->pos.y + ((std::int64_t{w->velocity.y} * frame_step) >> 3));
    w->pos.z = narrow32(w->pos.z + ((std::int64_t{w->velocity.z} * frame_step) >> 3));
    // 1820 of 65536 is about 10 degrees per update, whatever the step length.
    matrix_rotate_y(w->matrix, 1820);
    if (w->render_node)
        move_element(w->render_node, w->pos, w->matrix);
    return id;
}

// Answers the strength left, or 0 once destroyed or when nothing was done. With strength 3000,
// three hits of 1000 answer 2000, 1000 and 0.
Msg waypoint_hit(Object_id id, Msg, Msg damage_msg)
{
    sWaypoint* w = waypoint_of(id);
    const auto damage = static_cast<std::int32_t>(damage_msg);
    if (!w || damage == 0)
        return 0;
    w->damage_taken = narrow32(std::int64_t{w->damage_taken} + damage);
    if (w->damage_taken < w->strength)
        return w->strength - w->damage_taken;
    // Comes before the kill, while the position can still be read from the marker.
    if (waypoint_explosion_hook)
        waypoint_explosion_hook(w->pos, 2, 1);
    send_msg0(id, engine_sel.kill);
    return 0;
}

}  // namespace

Msg drop_waypoint(Object_id craft)
{
    sBodyship* b = bodyship_of(craft);
    if (!b || !waypoint_class)
        return 0;
    // Subtracting as unsigned keeps the difference right when step_clock wraps round.
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(step_clock) - static_cast<std::uint32_t>(last_waypoint_drop)) <=
        DROP_INTERVAL) {
        craft_play_sound(game_sounds.no_ammo, 0, 0.8f, 0);
        return 0;
    }
    last_waypoint_drop = step_clock;
    const Object_id id = new_object(waypoint_class);
    sWaypoint* w = waypoint_of(id);
    if (!w)
        return 0;
    w->pos = b->pos;
    w->strength = 3000;
    w->damage_taken = 0;
    w->damping = 40;
    set_list_membership(id, LIST_TARGET | LIST_BODY | LIST_VOLUME_TESTED);
    w->vflags |= 0x43;
    w->render_flags = (w->render_flags | 8) & ~2;
    w->shape = shape_find("waypt.fsd", 1);
    if (const std::int32_t hum = find_or_add_sound("waypt.wav"))
        add_object_sound(id, hum, 0.3f, 1, -1, 10240, 51200);
    if (settings.pickup_messages)
        send_msg2(player_id, getsym("display_message"), 0, 3006);
    // Needs the shape assigned above; the object is attached last, when it is complete.
    size_from_shape(id);
    video_record_create(id);
    attach_object(id);
    return id;
}

sClass* define_waypoint_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Waypoint", sizeof(sWaypoint), k_mobile_class);
    add_methods(c, {
                       method("hit", waypoint_hit),
                       method("update", waypoint_update),
                       method("remove", remove_free_id),
                   });
    intern_selectors({"display_message"});
    waypoint_class = c;
    return c;
}

// Puts the last drop back to its starting value too; otherwise a clock that starts again from 0
// would lie behind it and drops would be refused for a long time.
void waypoint_reset_state()
{
    waypoint_class = nullptr;
    last_waypoint_drop = -12000;
    waypoint_explosion_hook = nullptr;
}
