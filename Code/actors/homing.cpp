// Homing and guided missiles (see homing.h).

#include "Code/actors/homing.h"

#include "Code/objects/visual.h"

#include "Code/actors/steering.h"
#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/volume.h"
#include "core/stop.h"
#include "Graph/draw2d.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "Graph/ufn.h"
#include "World/object.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <cstdio>
#include <cstdlib>

// Runs two kinds of steered projectile, one chasing a target object and one flown by the control
// inputs. A launch creates the object, fills it through the shared projectile code, then attaches
// and announces it. From then on the class's update ages the missile, turns its matrix, rebuilds
// the velocity along the forward axis, tests for a collision and moves it last. A guided missile
// also takes the view and writes its id into its owner's weapon fields, which its kill handler
// undoes. Both classes need project_class defined first, and the guided update uses selectors that
// define_homing_class binds.
sClass* homing_class = nullptr;
sClass* guided_class = nullptr;

namespace {

// Ages count in eighths of a hundredth of a second, as frame_step does, so 800 is one second.
constexpr std::int32_t FIRER_FORGOTTEN_AGE = 800;
constexpr std::int32_t NO_TURN_CONE = 1820;    // about 10 degrees
// In 65536ths of a turn: 163 per hundredth is 16300 a second, just under a quarter turn.
constexpr std::int32_t TURN_RATE = 163;        // per hundredth of a second
constexpr std::int32_t GUIDED_THRUST = 3;

sSymbol* sel_damping = nullptr;
sSymbol* sel_update_room = nullptr;
sSymbol* sel_in_drawn_room = nullptr;
sSymbol* sel_release_control = nullptr;

// Ages the missile; true when it died of age.
bool age_out(Object_id id, sProject* p)
{
    const Projectile_kind* k = projectile_kind(p->kind);
    p->age += frame_step;
    // A kind without a table entry has no lifetime to compare with, so such a missile ends at
    // once.
    if (!k || p->age >= k->life) {
        projectile_dies(id, id);
        return true;
    }
    // After its first second the missile counts as its own firer, so p->firer no longer names the
    // craft that shot it.
    if (p->age > FIRER_FORGOTTEN_AGE)
        p->firer = id;
    return false;
}

// The kind's entry is dereferenced without a test, so callers must refuse unknown kinds first, as
// both launch functions do. The shape set here is what size_from_shape needs afterwards.
void launch(sProject* p, Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
            const GVector& position, std::int32_t subtype)
{
    project_launch(p, firer, kind, matrix, velocity, position, subtype);
    p->shape = projectile_kind(kind)->shape;
}

void announce(Object_id id)
{
    video_record_create(id);
    attach_object(id);
    announce_object(id);
}

// Steering comes before the collision test because it renews the direction that test looks along.
// When age or a collision ends the update, the function returns at once without touching the
// missile again.
Msg homing_update(Object_id id)
{
    sHoming* h = homing_of(id);
    if (!h || age_out(id, h))
        return 0;
    project_push(id, h);
    homing_steer(h);
    if (check_vcoll(id))
        return 0;
    const Projectile_kind* k = projectile_kind(h->kind);
    // The velocity has already been taken from the steered matrix, so this reset leaves it as it
    // is.
    if (k && k->fixed_orientation)
        *h->matrix = identity_matrix;
    project_step(h);
    return id;
}

// Scales a control rate by the frame time, dividing by 32 with negative products handled apart so
// that small ones do not creep downwards. A product of 40 gives 1; -40 gives -5 after the first
// shift, then 5 >> 2 = 1, so -1, where a plain shift by 5 would give -2.
std::int32_t guided_spin_part(std::int32_t rate)
{
    const std::int64_t product = std::int64_t{rate} * frame_step;
    return narrow32(product >= 0 ? product >> 5 : -((-(product >> 3)) >> 2));
}

Msg guided_update(Object_id id)
{
    sGuided* g = guided_of(id);
    if (!g)
        return 0;
    // Outside net games and space, the missile lives only while its room is among the drawn ones.
    // The room must be brought up to date first, or the answer would be for the room it has left.
    if (!net_game && rooms_in_use && current_environment != ENV_SPACE) {
        send_msg0(id, sel_update_room);
        if (!send_msg0(id, sel_in_drawn_room)) {
            projectile_dies(id, 0);
            return 0;
        }
    }
    if (age_out(id, g))
        return 0;
    // The inputs add to the spin instead of replacing it, so a turn goes on after the input stops
    // until damping wears it down. Yaw is subtracted, as its input runs against the matrix's
    // heading.
    g->spin.x += guided_spin_part(pitch_input);
    g->spin.y -= guided_spin_part(yaw_input);
    g->spin.z += guided_spin_part(roll_input);
    if ((g->spin.x || g->spin.y || g->spin.z) && shell_links.damp_motion)
        shell_links.damp_motion(&g->spin, 15, 1);
    send_msg1(id, sel_damping, to_msg(&g->spin));
    // Spin x turns the pitch, y the heading, z the roll.
    matrix_rotate_angles(GAngles{g->spin.x, g->spin.y, g->spin.z}, g->matrix);
    // Thrust is a gain in speed per hundredth of a second, applied for one frame: a thrust of 3 at
    // a frame_step of 16 adds 6. Clearing it makes each command count once.
    if (g->thrust) {
        g->speed += narrow32((std::int64_t{g->thrust} * frame_step) >> 3);
        g->thrust = 0;
    }
    // The velocity is rebuilt from speed and heading each frame, so the push and the damping
    // applied to it below do not carry over into the next frame.
    rotate_vector({0, 0, g->speed}, g->velocity, g->matrix);
    // Pushes gathered in accel since the last update are spent here and cleared, or they would act
    // again next frame.
    if (g->accel_applied) {
        g->velocity = {g->velocity.x + narrow32((std::int64_t{g->accel.x} * frame_step) >> 5),
                       g->velocity.y + narrow32((std::int64_t{g->accel.y} * frame_step) >> 5),
                       g->velocity.z + narrow32((std::int64_t{g->accel.z} * frame_step) >> 5)};
        g->accel = {0, 0, 0};
        g->accel_applied = 0;
    }
    send_msg1(id, sel_damping, to_msg(&g->velocity));
    // The proximity ray looks where the missile now flies.
    matrix_from_direction(&g->velocity, &g->direction, &g->direction_matrix);
    if (check_vcoll(id))
        return 0;
    project_step(g);
    return id;
}

Msg guided_kill(Object_id id)
{
    sGuided* g = guided_of(id);
    // The owner's side is undone only for a missile that has an owner and is not yet BASE_QUEUED;
    // the class's own kill below runs in either case. An id field is cleared only while it still
    // holds this missile, so a later one's id survives.
    if (g && g->owner && !(g->status & BASE_QUEUED)) {
        send_msg0(g->owner, sel_release_control);
        // Neither the steering nor the detonate command may reach an id that
        // a later object can take.
        for (auto* field : {weapon_hooks.guided_missile_of, weapon_hooks.detonatable_of})
            if (Object_id* m = field ? field(g->owner) : nullptr; m && *m == id)
                *m = 0;
        // The view goes back to the player only if this missile still holds it.
        if (viewer_object() == id)
            set_viewer_object(player_id);
    }
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg guided_zthrust(Object_id id, Msg value)
{
    sGuided* g = guided_of(id);
    if (!g)
        return 0;
    // The value replaces one still pending: two commands between updates do not add up.
    g->thrust = static_cast<std::int32_t>(value);
    return 1;
}

Msg guided_save_state(Object_id id, Msg file)
{
    // The order is project state, visuals, owner; guided_load_state must read in the same order.
    sGuided* g = guided_of(id);
    auto* f = from_msg<sfile>(file);
    if (!g || !f || !project_save_state(id, file))
        return 0;
    visuals_save_state(f, &g->visuals);
    return write_state_ints(f, &g->owner, 1);
}

Msg guided_load_state(Object_id id, Msg file)
{
    sGuided* g = guided_of(id);
    auto* f = from_msg<sfile>(file);
    // The owner is read into a local so that a failed read leaves the field alone; a negative id
    // becomes 0, meaning no owner.
    Object_id owner = 0;
    if (!g || !f || !project_load_state(id, file) || !visuals_load_state(f, &g->visuals) ||
        !read_state_ints(f, &owner, 1))
        return 0;
    g->owner = owner < 0 ? 0 : owner;
    return 1;
}

Msg guided_get_visuals(Object_id id)
{
    sGuided* g = guided_of(id);
    return g ? to_msg(&g->visuals) : 0;
}

Msg guided_video_record_data(Object_id id, Msg file)
{
    sGuided* g = guided_of(id);
    auto* f = from_msg<sfile>(file);
    if (!g || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    visuals_video_record_data(f, &g->visuals);
    return 1;
}

Msg guided_video_replay(Object_id id, Msg file)
{
    sGuided* g = guided_of(id);
    auto* f = from_msg<sfile>(file);
    if (!g || !f || !resend_msg_to_class1(project_class, id, file))
        return 0;
    return visuals_video_replay(f, &g->visuals);
}

// The missile's screen: the hundredths of a second it has left above the
// view, and a ring with a cross at the centre, sized by the view's width.
Msg guided_draw_2d_hud(Object_id id)
{
    const sGuided* g = guided_of(id);
    const Projectile_kind* k = g ? projectile_kind(g->kind) : nullptr;
    if (!k)
        return 0;
    // The border counts sixteenths of the screen on each side: at width 640 and border 2, left is
    // 80 and the view 480 wide, which picks the 8x8 font and a radius of 25.
    const std::int32_t left = view_border * gscreen.width / 16, top = view_border * gscreen.height / 16;
    const std::int32_t view_w = gscreen.width - 2 * left;
    const char* font = view_w <= 512 ? "8x8" : "srf30";
    const std::int32_t radius = view_w <= 320 ? 10 : view_w <= 512 ? 25 : 50;
    const std::int32_t half = view_w <= 320 ? 2 : view_w <= 512 ? 5 : 10;
    ufn_load(nullptr, font);
    ufn_select(font);
    const sColour green{0, 255, 0, 255};
    char text[16];
    std::snprintf(text, sizeof text, "%d", (k->life - g->age) >> 3);
    std::int32_t w = 0, h = 0;
    ufn_measure_text(text, &w, &h);
    ufn_draw_text(text, gscreen.width / 2 - w / 2, h / 2 + top, &green);
    const std::int32_t cx = gscreen.width / 2, cy = gscreen.height / 2;
    draw_circle(cx, cy, radius, &green);
    draw_line(cx + half, cy, cx - half, cy, &green);
    draw_line(cx, cy + half, cx, cy - half, &green);
    return 1;
}

}  // namespace

// Null for an object of another class, and for every id until homing_class is defined.
sHoming* homing_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && homing_class && is_ancestor(cls, homing_class) ? instance_of<sHoming>(id) : nullptr;
}

sGuided* guided_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && guided_class && is_ancestor(cls, guided_class) ? instance_of<sGuided>(id) : nullptr;
}

// Without a target that has a world part the missile keeps its course. Otherwise the offset is
// taken into the missile's own frame, where yaw and pitch are the angles off the nose, and the
// matrix is turned by a limited part of them.
void homing_steer(sHoming* h)
{
    const sWorld* t = h->target ? world_part_of(h->target) : nullptr;
    if (!t)
        return;
    GVector offset, local;
    point_distance(h->pos, t->pos, offset);
    unrotate_vector(offset, local, h->matrix);
    local = {local.x >> 8, local.y >> 8, local.z >> 8};
    std::int32_t yaw = signed_angle(atan2_angle(-local.x, local.z));
    std::int32_t pitch = signed_angle(atan2_angle(local.y, local.z));
    // Both angles must be inside the cone; if only one is, both axes still turn.
    if (std::abs(pitch) < NO_TURN_CONE && std::abs(yaw) < NO_TURN_CONE) {
        h->spin.x = h->spin.y = 0;
    } else {
        // The limit grows with the frame time: a frame_step of 16 allows 16 * 163 >> 3 = 326,
        // about 1.8 degrees.
        const std::int32_t limit = (frame_step * TURN_RATE) >> 3;
        auto clamp_turn = [limit](std::int32_t a) { return std::abs(a) > limit ? (a < 0 ? -limit : limit) : a; };
        yaw = clamp_turn(yaw);
        pitch = clamp_turn(pitch);
        // The larger turn is applied first and the smaller one halved. On a tie, common once both
        // are clamped, yaw is halved: 5000 and 3000 at a limit of 326 become a pitch of 326 and a
        // yaw of 163.
        if (std::abs(pitch) < std::abs(yaw)) {
            pitch /= 2;
            matrix_rotate_y(h->matrix, static_cast<GAngle>(yaw));
            matrix_rotate_x(h->matrix, static_cast<GAngle>(pitch));
        } else {
            yaw /= 2;
            matrix_rotate_x(h->matrix, static_cast<GAngle>(pitch));
            matrix_rotate_y(h->matrix, static_cast<GAngle>(yaw));
        }
        h->spin.x = pitch;
        h->spin.y = yaw;
    }
    rotate_vector({0, 0, h->speed}, h->velocity, h->matrix);
    matrix_from_direction(&h->velocity, &h->direction, &h->direction_matrix);
}

// Answers 0 when the kind is unknown, the class is undefined or no object could be made. A target
// of 0 gives a missile that flies straight.
Object_id fire_projectile(Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                          const GVector& position, std::int32_t subtype, Object_id target)
{
    if (!projectile_kind(kind) || !homing_class)
        return 0;
    const Object_id id = new_object(homing_class);
    sHoming* h = homing_of(id);
    if (!h)
        return 0;
    launch(h, firer, kind, matrix, velocity, position, subtype);
    matrix_from_direction(&h->velocity, &h->direction, &h->direction_matrix);
    h->target = target;
    size_from_shape(id);
    h->render_flags = 2;
    set_list_membership(id, LIST_NETMASTER);
    announce(id);
    return id;
}

// The view moves to the new missile whoever the owner is. The owner need not be a ship; one that
// is not gets the default visuals.
Object_id launch_guided(Object_id owner, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                        const GVector& position)
{
    if (!projectile_kind(kind) || !guided_class)
        return 0;
    const Object_id id = new_object(guided_class);
    sGuided* g = guided_of(id);
    if (!g)
        return 0;
    g->render_flags = 0;
    launch(g, owner, kind, matrix, velocity, position, 1);
    g->owner = owner;
    const sShip* steering = ship_of(owner);
    g->visuals = steering ? steering->visuals : default_visuals;
    g->direction = velocity;
    normalise_vector(g->direction);
    GAngles angles{};
    vector_to_angles(g->direction, angles);
    g->direction_matrix = identity_matrix;
    matrix_rotate_angles(angles, &g->direction_matrix);
    if (!g->shape)
        stop("Created a guided without a shape!\n");
    set_viewer_object(id);
    // Moves the missile one frame along its path at launch; velocity is distance per hundredth of
    // a second, hence the shift by 3.
    g->pos = {g->pos.x + narrow32((std::int64_t{velocity.x} * frame_step) >> 3),
              g->pos.y + narrow32((std::int64_t{velocity.y} * frame_step) >> 3),
              g->pos.z + narrow32((std::int64_t{velocity.z} * frame_step) >> 3)};
    if (lights_list)
        new_light_from_profile("Red", id, 1, g->pos, nullptr, 0, 0);
    // These fields are overwritten without a look at their old value, so a missile still in flight
    // would lose its entry.
    for (auto* field : {weapon_hooks.guided_missile_of, weapon_hooks.detonatable_of})
        if (Object_id* f = field ? field(owner) : nullptr)
            *f = id;
    size_from_shape(id);
    g->render_flags |= 2;
    g->vflags |= 0x43;
    set_list_membership(id, LIST_NETMASTER | LIST_VOLUME_TESTED);
    g->list_flags |= 0x2000000;
    // Announced last, when shape, size, flags and lists are all set.
    announce(id);
    return id;
}

// Also binds the selectors guided_update sends, so it must run before a guided missile updates.
sClass* define_homing_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Homing", sizeof(sHoming), project_class);
    add_methods(c, {method("update", homing_update)});
    homing_class = c;
    sel_damping = getsym("damping");
    sel_update_room = getsym("update_room");
    sel_in_drawn_room = getsym("in_drawn_room");
    return c;
}

sClass* define_guided_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Guided", sizeof(sGuided), project_class);
    add_methods(c, {
                       method("update", guided_update),
                       method("get_visuals", guided_get_visuals),
                       pointer_method("save_state", guided_save_state),
                       pointer_method("load_state", guided_load_state),
                       pointer_method("video_replay", guided_video_replay),
                       pointer_method("video_record_data", guided_video_record_data),
                       method("draw_2d_hud", guided_draw_2d_hud),
                       method("kill", guided_kill),
                       method("zthrust", guided_zthrust),
                   });
    // The name is interned before getsym looks it up.
    intern_selectors({"release_control"});
    sel_release_control = getsym("release_control");
    guided_class = c;
    return c;
}
