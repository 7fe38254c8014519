// Projectiles and blasts (see project.h).

#include "Code/actors/project.h"
#include "Code/objects/slots.h"

#include "Code/actors/gun.h"
#include "Code/actors/partline.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gravity.h"
#include "Code/objects/light.h"
#include "Code/objects/motion.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/volume.h"
#include "framework/app_loop.h"
#include "Graph/gray.h"
#include "Graph/gview.h"
#include "World/object.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Runs shots from launch to impact and spreads blast damage. new_projectile fills an object
// through project_launch; each frame project_update ages it, applies pushes, tests for hits with
// check_coll and then moves it. Shots that strike something or run out of life go to
// projectile_dies, which decides between a hit message, a blast and a plain kill. Polygon rays are
// costly, so shots share projectile_ray_budget and remember a predicted impact between casts;
// reset_projectile_ray_budget has to refill the budget. define_project_class must run before
// anything is fired.
sClass* project_class = nullptr;
sClass* blast_class = nullptr;
std::int32_t projectile_ray_budget = 2;

namespace {

constexpr std::int32_t RAY_BUDGET = 2;
constexpr std::int32_t RECHECK_INTERVAL = 100;  // step units
constexpr std::int32_t STAGGER_STEP = 50;
constexpr std::int32_t FIRER_FORGOTTEN_AGE = 800;
constexpr std::int32_t BLAST_LIFE = 4000;

// Tracks the latest firer within one frame so that new_projectile can spread the first ray casts
// of a volley.
struct {
    std::uint32_t frame = 0xFFFFFFFF;
    Object_id firer = 0;
    std::int32_t count = 0;
} stagger;

sSymbol* sel_damping = nullptr;
sSymbol* sel_update_room = nullptr;
sSymbol* sel_in_drawn_room = nullptr;

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Velocity is distance per 8 step units: 400 at a frame_step of 16 moves 400 * 16 / 8 = 800. The
// product is taken in 64 bits before the shift.
GVector step_move(const GVector& v)
{
    return {narrow32((std::int64_t{v.x} * frame_step) >> 3), narrow32((std::int64_t{v.y} * frame_step) >> 3),
            narrow32((std::int64_t{v.z} * frame_step) >> 3)};
}

GVector add(const GVector& a, const GVector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The scalar form of step_move: a speed of 400 over 100 step units covers 5000.
std::int32_t travel(std::int32_t speed, std::int32_t steps)
{
    return narrow32((std::int64_t{speed} * steps) >> 3);
}

// The ray tests read speed, direction and direction_matrix instead of velocity, so a changed
// velocity has to be followed by this.
void rebuild_direction(sProject* p)
{
    p->speed = approximate_speed(p->velocity);
    matrix_from_direction(&p->velocity, &p->direction, &p->direction_matrix);
}

void move_to(sProject* p, const GVector& point)
{
    p->pos = point;
    if (p->render_node)
        move_element(p->render_node, p->pos, p->matrix);
}

// The object a wall element stands for: a moving object (a door, a robot)
// counts as struck; static walls count as no object.
Object_id struck_object(const GElement* e)
{
    if (!e)
        return 0;
    const auto id = static_cast<Object_id>(e->user);
    return id > 0 && k_mobile_of(id) ? id : 0;
}

bool detonates(const Projectile_kind& k)
{
    return k.detonation != NEVER_EXPLODE;
}

// Answers false with nothing changed when reflect_velocity refuses; the caller then decides what
// happens to the shot. After a bounce the old check time belongs to the old course, so next_check
// goes back to 0 to make a new ray due.
bool reflect_off(sProject* p, const GVector& normal)
{
    if (!reflect_velocity(p->velocity, normal))
        return false;
    rebuild_direction(p);
    p->next_check = 0;
    return true;
}

bool dying(const sProject* p)
{
    return (p->status & BASE_QUEUED) != 0;
}

// accel gathered from volumes: positive parts x step >> 10, negative parts
// rounded toward zero the same way.
std::int32_t accel_part(std::int32_t a)
{
    // A plain shift would round negative values away from zero and make pushes lopsided. With a
    // frame_step of 16, an accel of 100 gives 1600 >> 10 = 1 and -100 gives -1, where a plain
    // shift would give -2.
    const std::int64_t v = std::int64_t{a} * frame_step;
    return narrow32(v >= 0 ? v >> 10 : -((-(v >> 3)) >> 7));
}

}  // namespace

// Uses up the gathered acceleration once: accel and its flag are cleared so the next frame starts
// from nothing. The damping method gets the address of the velocity and can change it in place,
// which is why the direction is rebuilt after the message.
void project_push(Object_id id, sProject* p)
{
    const bool pushed = p->accel_applied != 0;
    if (pushed) {
        p->velocity.x += accel_part(p->accel.x);
        p->velocity.y += accel_part(p->accel.y);
        p->velocity.z += accel_part(p->accel.z);
        p->accel = {0, 0, 0};
        p->accel_applied = 0;
    }
    if (pushed || p->damping) {
        send_msg1(id, sel_damping, to_msg(&p->velocity));
        p->damping = 0;
        rebuild_direction(p);
    }
}

// The bare move without ageing, spin or hit tests. prev keeps the point the step started from.
void project_step(sProject* p)
{
    p->prev = p->pos;
    p->pos = add(p->pos, step_move(p->velocity));
    if (p->render_node)
        move_element(p->render_node, p->pos, p->matrix);
}

void project_launch(sProject* p, Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                    const GVector& position, std::int32_t subtype)
{
    // The shot starts in its firer's rooms and takes over its damping flag, which project_push
    // uses on the first update. With no firer these fields keep what the new object had.
    if (firer) {
        p->firer = firer;
        if (const sK_mobile* f = k_mobile_of(firer)) {
            p->damping = f->damping;
            p->room = f->room;
            p->second_room = f->second_room;
        }
    }
    p->kind = kind;
    p->pos = position;
    p->velocity = velocity;
    p->speed = approximate_speed(velocity);
    // The shot's matrix points at its own orientation unless one is already set, and a null
    // argument means identity. Direction is not derived here; new_projectile does that right
    // after.
    if (!p->matrix)
        p->matrix = &p->orientation;
    *p->matrix = matrix ? *matrix : identity_matrix;
    p->subtype = subtype;
    p->age = 0;
}

namespace {

void spin(sProject* p)
{
    // Adds about 140 degrees per second at 65536 units a turn: a frame_step of 80 adds 2546. For
    // kinds with fixed_orientation project_update has just reset the matrix to identity, so there
    // the running angle is the whole turn.
    p->spin_angle = signed_angle(p->spin_angle + ((frame_step * 25464) >> 3) / 100);
    switch (p->kind) {
    case 1: case 2: case 8: case 9:
        matrix_rotate_z(p->matrix, static_cast<GAngle>(p->spin_angle));
        break;
    case 5: case 11:
        matrix_rotate_x(p->matrix, static_cast<GAngle>(p->spin_angle));
        matrix_rotate_y(p->matrix, static_cast<GAngle>(p->spin_angle));
        break;
    default:
        break;
    }
}

Object_id explosion(const GVector& position, std::int32_t size, std::int32_t kind)
{
    return weapon_explosion(position, size, kind);
}

Msg project_update(Object_id id)
{
    sProject* p = project_of(id);
    const Projectile_kind* k = p ? projectile_kind(p->kind) : nullptr;
    if (!k)
        return 0;
    // The room test runs once in 8 frames for a given shot, spread by id. A shot that has left the
    // drawn rooms ends with no target.
    if (((static_cast<std::uint32_t>(id) ^ static_cast<std::uint32_t>(frame_count)) & 7) == 0 && current_environment != ENV_SPACE &&
        rooms_in_use) {
        send_msg0(id, sel_update_room);
        if (!send_msg0(id, sel_in_drawn_room)) {
            projectile_dies(id, 0);
            return 0;
        }
    }
    p->age += frame_step;
    if (p->age >= k->life) {
        // Passing the shot's own id as target means that it ran out of life. projectile_dies then
        // sends no hit, and just the kinds that go off on death or that bounce and detonate
        // explode.
        projectile_dies(id, id);
        return 0;
    }
    // The hit tests spare the firer. Replacing it with the shot's own id after one second lets the
    // shot strike whoever fired it.
    if (p->age > FIRER_FORGOTTEN_AGE)
        p->firer = id;
    project_push(id, p);
    // Makes a corkscrew path: in the shot's own axes the x part is dropped, y is held at 150 and z
    // is kept, then the matrix rolls at one and a half turns a second. The velocity is turned with
    // the matrix before the roll, so each frame pushes in a slightly newer direction.
    if (p->kind == 3 && p->subtype == 3 && p->age > 200) {
        GVector local;
        unrotate_vector(p->velocity, local, p->matrix);
        local.x = 0;
        local.y = 150;
        rotate_vector(local, p->velocity, p->matrix);
        matrix_rotate_z(p->matrix, static_cast<GAngle>(((frame_step * 0x18000) >> 3) / 100));
    }
    // A nonzero answer means that the shot has struck and been handed to projectile_dies, so it
    // must not be moved further.
    if (check_coll(id))
        return 0;
    // The impact foreseen by check_coll is now due; a predicted_time of 0 means none is pending.
    // The shot is first put on the stored point, since its own steps may have carried it past the
    // surface. Bouncing kinds reflect there, unless they detonate and the ray met an object.
    if (p->predicted_time && p->predicted_time < step_clock) {
        if (!k->bounces || (p->predicted_object && detonates(*k))) {
            move_to(p, p->predicted_point);
            projectile_dies(id, p->predicted_object);
            return 0;
        }
        if (reflect_off(p, p->predicted_normal))
            move_to(p, p->predicted_point);
        p->predicted_time = 0;
    }
    if (k->fixed_orientation)
        *p->matrix = identity_matrix;
    p->prev = p->pos;
    p->pos = add(p->pos, step_move(p->velocity));
    spin(p);
    if (p->render_node)
        move_element(p->render_node, p->pos, p->matrix);
    p->trail_timer = std::max(0, p->trail_timer - frame_step);
    // Kinds 12 and 14 leave a small explosion every 40 step units, about 20 a second at most. The
    // timer is held at 0 for the other kinds.
    if (p->trail_timer == 0 && (p->kind == 12 || p->kind == 14)) {
        explosion(p->pos, 1, p->kind == 12 ? 6 : 7);
        p->trail_timer = 40;
    }
    // The streak reaches from the previous position to four velocities ahead, which is the
    // distance covered in 32 step units. The age limit keeps it away from the muzzle.
    if (k->trail && p->age > 40) {
        const GVector end = add(p->pos, {p->velocity.x * 4, p->velocity.y * 4, p->velocity.z * 4});
        const std::int32_t still[3] = {0, 0, 0};
        const sColour orange{0x00, 0xC8, 0xFF, 0xFF}, red{0x00, 0x00, 0xFF, 0xFF};
        new_particle_line(id, &p->prev, &end, p->matrix, still, 0, 90, &orange, &red, 6, 60);
    }
    return id;
}

Msg project_video_replay(Object_id id, Msg file)
{
    const Msg r = resend_msg_to_class1(k_mobile_class, id, file);
    sProject* p = project_of(id);
    const Projectile_kind* k = p ? projectile_kind(p->kind) : nullptr;
    // Done after the base class has handled the record, so that its orientation does not win over
    // the fixed one.
    if (k && k->fixed_orientation)
        *p->matrix = identity_matrix;
    return r;
}

// A blast does not move or test for hits; it just ages for 4000 step units, 5 seconds, during
// which its id can stand as the hitter.
Msg blast_update(Object_id id)
{
    sProject* p = project_of(id);
    if (!p)
        return 0;
    p->age += frame_step;
    // A blast ends quietly: going through projectile_dies would treat it as
    // a kind-0 shot and could set off another blast.
    if (p->age >= BLAST_LIFE)
        send_msg0(id, engine_sel.kill);
    return id;
}

// Answers success without writing, which leaves blasts out of the recording.
Msg no_record(Object_id, Msg)
{
    return 1;
}

Msg hand_on_create(Object_id id)
{
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg hand_on_destroy(Object_id id)
{
    return resend_msg_to_class0(k_mobile_class, id);
}

std::int32_t write_matrix_line(sfile* f, const GMatrix& m)
{
    return std::fprintf(f->stream, "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                                   " %" PRId32 " %" PRId32 "\n",
                        m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5], m.m[6], m.m[7], m.m[8]) > 0;
}

std::int32_t read_matrix_line(sfile* f, GMatrix* m)
{
    return read_state_ints(f, m->m, 9);
}

}  // namespace

std::int32_t approximate_speed(const GVector& v)
{
    return approx_length(v);
}

sProject* project_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !project_class)
        return nullptr;
    // Blast is made by copying Project, so it is tested on its own instead of relying on Project
    // being its ancestor. Both use the sProject layout.
    return is_ancestor(cls, project_class) || (blast_class && is_ancestor(cls, blast_class))
               ? instance_of<sProject>(id)
               : nullptr;
}

void reset_projectile_ray_budget()
{
    projectile_ray_budget = RAY_BUDGET;
}

Object_id new_projectile(Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                         const GVector& position, std::int32_t subtype, sShape* shape)
{
    const Projectile_kind* k = projectile_kind(kind);
    if (!k || !project_class)
        return 0;
    const Object_id id = new_object(project_class);
    sProject* p = project_of(id);
    if (!p)
        return 0;
    // Kinds with fixed_orientation get a null matrix, which project_launch turns into identity.
    project_launch(p, firer, kind, k->fixed_orientation ? nullptr : matrix, velocity, position, subtype);
    matrix_from_direction(&p->velocity, &p->direction, &p->direction_matrix);
    p->render_flags = (k->flag_8 ? 8 : 0) | (kind == 2 || kind == 5 ? 0x20 : 0) | 2;
    if (shape)
        p->shape = shape;
    else if (kind == 6 && subtype == 1)
        p->shape = blakbomb_shape;
    else if (kind == 6 && subtype == 2)
        p->shape = telebomb_shape;
    else
        p->shape = k->shape;
    // The player's slot is filled when it is empty, so the first live bomb keeps it and later ones
    // cannot displace it. projectile_dies and detonate_player_bomb empty it again.
    if (kind == 6 && subtype != 3 && weapon_hooks.detonatable_of)
        if (Object_id* bomb = weapon_hooks.detonatable_of(player_id); bomb && *bomb == 0)
            *bomb = id;
    size_from_shape(id);
    set_list_membership(id, LIST_NETMASTER);
    p->list_flags |= 0x2000000;
    if (kind == 0 && lights_list)
        new_light_from_profile("Bright", id, 1, p->pos, nullptr, 0, 0);
    p->next_check = step_clock;
    // Shots of subtype 3 fired by one firer in one frame get their first ray 50 units apart: three
    // of them are due at the clock, at +50 and at +100. Without this they would compete for the
    // ray budget together. A new frame or another firer starts the count again.
    if (static_cast<std::uint32_t>(frame_count) != stagger.frame) {
        stagger = {static_cast<std::uint32_t>(frame_count), firer, 0};
    } else if (firer != stagger.firer) {
        stagger.firer = firer;
        stagger.count = 0;
    } else if (subtype == 3) {
        ++stagger.count;
        p->next_check += stagger.count * STAGGER_STEP;
    }
    p->predicted_time = 0;
    p->trail_timer = 0;
    video_record_create(id);
    attach_object(id);
    announce_object(id);
    return id;
}

// Answers the target when the shot went off near one. It answers 0 for a collision volume even
// when that killed the shot, so callers have to check dying as well.
Object_id projectile_hit_volumes(Object_id id)
{
    sProject* p = project_of(id);
    const Projectile_kind* k = p ? projectile_kind(p->kind) : nullptr;
    if (!k)
        return 0;
    // The trigger range grows with age once prox_delay has passed. With start 100, delay 50,
    // growth 4 and maximum 300, an age of 480 gives 480 / 8 = 60 and a range of 100 + 10 * 4 =
    // 140; the limit is reached at age 800. A maximum below the start counts as the start, and a
    // range of 0 turns the test off.
    std::int64_t range = k->prox_start;
    if (p->age / 8 >= k->prox_delay)
        range += std::int64_t{(p->age >> 3) - k->prox_delay} * k->prox_growth;
    range = std::min<std::int64_t>(range, k->prox_max > k->prox_start ? k->prox_max : k->prox_start);
    if (range > 0) {
        const std::int32_t r = narrow32(range);
        GVector point{};
        std::int32_t offset = 0;
        // The length passed is at least this frame's travel, so a fast shot with a short trigger
        // range does not step over a target.
        const Object_id hit = nearest_object_on_ray(id, p->firer, &p->direction_matrix, targets_list,
                                                    std::max(r, travel(p->speed, frame_step)), r, &offset, &point);
        if (hit && detonates(*k)) {
            move_to(p, point);
            projectile_dies(id, hit);
            return hit;
        }
    }
    GVector normal{}, at{};
    const Object_id owner =
        collvol_hit_test_all(p->pos, add(p->pos, step_move(p->velocity)), &normal, &at, p->firer, 1, 2);
    if (owner) {
        move_to(p, at);
        // Kinds that bounce and cannot explode reflect off the volume, and die if no reflection is
        // possible. The others die with the volume's owner as target.
        if (k->bounces && k->detonation == NEVER_EXPLODE) {
            if (!reflect_off(p, normal))
                projectile_dies(id, 0);
        } else {
            projectile_dies(id, owner);
        }
    }
    return 0;
}

// Answers nonzero when the shot has died. Volumes are tested on each call, while the polygon ray
// waits for next_check and for the shared budget.
std::int32_t check_coll(Object_id id)
{
    sProject* p = project_of(id);
    const Projectile_kind* k = p ? projectile_kind(p->kind) : nullptr;
    if (!k)
        return 0;
    if (const Object_id hit = projectile_hit_volumes(id))
        return hit;
    if (dying(p))
        return 1;
    // The difference is taken unsigned and then read as signed, so the comparison still works when
    // the clock wraps. A shot refused by the budget keeps its next_check and tries again on the
    // next call.
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(step_clock) - static_cast<std::uint32_t>(p->next_check)) <
            0 ||
        projectile_ray_budget <= 0)
        return 0;
    --projectile_ray_budget;
    p->next_check = step_clock + RECHECK_INTERVAL;
    GVector hit{}, normal{};
    // The ray reaches as far as the shot can fly until the next check plus one frame, so no
    // stretch is left untested between casts.
    GElement* e = ray_cast_polygons(p->pos, p->direction, travel(p->speed, RECHECK_INTERVAL + frame_step), hit, &normal);
    if (!e || (p->firer && static_cast<Object_id>(e->user) == p->firer))
        return 0;
    GVector d;
    const std::int32_t distance = point_distance(p->pos, hit, d);
    const Object_id object = struck_object(e);
    // The surface is beyond this frame's step, so the impact is stored for project_update. At
    // speed 400 a distance of 5000 is due in 5000 * 8 / 400 = 100 step units.
    if (distance > travel(p->speed, frame_step)) {
        const std::int32_t due = p->speed > 0 ? narrow32(std::int64_t{distance} * 8 / p->speed) : 0;
        p->predicted_time = step_clock + due;
        p->predicted_point = hit;
        p->predicted_normal = normal;
        p->predicted_object = object;
        // For a moving object or a bouncing shot the ray is cast again about one frame before
        // arrival instead of after the full interval.
        if (object || k->bounces)
            p->next_check = step_clock - frame_step + due;
        return 0;
    }
    // An immediate strike gives its ray back; misses and predictions are what use up the budget.
    ++projectile_ray_budget;
    if (k->bounces && (!object || !detonates(*k))) {
        if (reflect_off(p, normal))
            move_to(p, hit);
        return 0;
    }
    move_to(p, hit);
    projectile_dies(id, object);
    return 1;
}

// A variant of check_coll with no budget and no prediction: it casts a ray on each call, and a
// polygon hit kills even bouncing kinds.
std::int32_t check_vcoll(Object_id id)
{
    sProject* p = project_of(id);
    if (!p)
        return 0;
    if (const Object_id hit = projectile_hit_volumes(id))
        return hit;
    if (dying(p))
        return 1;
    GVector hit{}, normal{};
    // Looks 1.25 frames ahead: speed 400 and a frame_step of 16 give 1000, against 800 of real
    // travel.
    const std::int32_t range = narrow32(((std::int64_t{p->speed} * frame_step * 5) >> 3) / 4);
    GElement* e = ray_cast_polygons(p->pos, p->direction, range, hit, &normal);
    if (!e || (p->firer && static_cast<Object_id>(e->user) == p->firer))
        return 0;
    move_to(p, hit);
    projectile_dies(id, struck_object(e));
    return 1;
}

// The target carries the cause: 0 for nothing struck, the shot's own id for a life that ran out,
// otherwise the object struck. Messages to others go out first and the kill last, because the
// position and kind are needed until then.
void projectile_dies(Object_id id, Object_id target)
{
    sProject* p = project_of(id);
    const Projectile_kind* k = p ? projectile_kind(p->kind) : nullptr;
    if (!k) {
        send_msg0(id, engine_sel.kill);
        return;
    }
    // A shot killed earlier in the frame (one fired point blank dies as it is
    // made) is still updated until the frame ends: it has struck already.
    if (dying(p))
        return;
    // The second case is a bouncing kind that can detonate: it goes off when its life ends, even
    // though its detonation is not ON_DEATH.
    bool explode = k->detonation == ON_DEATH || (detonates(*k) && k->bounces && target == id);
    if (p->kind == 6) {
        if (Object_id* bomb = weapon_hooks.detonatable_of ? weapon_hooks.detonatable_of(player_id) : nullptr;
            bomb && *bomb == id)
            *bomb = 0;
        if (p->subtype == 1)
            spawn_blkhole(player_id, id, BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH, 1);
        else if (p->subtype == 2)
            new_telebomb(player_id, id, TELEBOMB_GROWTH, TELEBOMB_DURATION, TELEBOMB_MAX_RADIUS, 1);
    }
    // The death of a kind 0 shot ends the reload wait of the player's first gun, so it can fire
    // again at once.
    if (p->kind == 0)
        if (Weapon_state* s = weapon_hooks.weapons_of ? weapon_hooks.weapons_of(player_id) : nullptr)
            if (sGun* g = gun_of(s->guns[0]))
                g->reload_left = 0;
    // A direct hit message goes out just for kinds not already set to explode, so ON_DEATH kinds
    // do their damage through the blast alone. ON_CONTACT explodes with or without a target,
    // ON_OBJECTS needs one.
    if (!explode && target != id) {
        if (k->detonation == ON_CONTACT)
            explode = true;
        if (target) {
            send_msg2(target, engine_sel.hit, id, k->damage);
            if (k->detonation == ON_OBJECTS)
                explode = true;
        }
    }
    if (!explode) {
        send_msg0(id, engine_sel.kill);
        return;
    }
    const Blast_kind* b = blast_kind(p->kind);
    if (b && b->inner_radius) {
        // A proximity trigger can fire while the target is outside the inner radius. Moving the
        // blast to the target's centre makes the distance 0, so that the target takes full damage.
        if (k->prox_start > b->inner_radius && target)
            if (const sWorld* t = world_part_of(target))
                p->pos = t->pos;
        apply_blast(id, p, b);
    }
    // No explosion is shown when the player's own craft is struck, unless posed_for_camera answers
    // true. Damage and blast are already done at this point.
    const bool own_cockpit_hit = target && target == player_id &&
                                 !(weapon_hooks.posed_for_camera && weapon_hooks.posed_for_camera(player_id));
    if (!own_cockpit_hit) {
        if (p->kind == 1 || p->kind == 8 || p->kind == 16) {
            explosion(p->pos, 2, target ? 3 : 2);
        } else {
            const sWorld* t = target ? world_part_of(target) : nullptr;
            const std::int32_t r = t ? t->radius : 0;
            // The explosion size follows the target's radius in doubling steps: a radius of 5000
            // gives 5. No target, or a radius of 32768 and more, gives 2.
            const std::int32_t s = r <= 0 ? 2 : r < 4096 ? 4 : r < 8192 ? 5 : r < 16384 ? 6 : r < 32768 ? 7 : 2;
            explosion(p->pos, s, 1);
        }
    }
    send_msg0(id, engine_sel.kill);
}

Object_id new_blast(const sProject* source)
{
    if (!source || !blast_class)
        return 0;
    const Object_id id = new_object(blast_class);
    sProject* b = project_of(id);
    if (!b)
        return 0;
    b->kind = 0;
    b->shape = nullptr;
    b->age = 0;
    b->pos = source->pos;
    attach_object(id);
    announce_object(id);
    return id;
}

// Full damage inside the inner radius, then a straight fall to the edge damage, counted in steps
// of 64 distance units. With radii 8192 and 12288, full 1500 and edge 0, span is 64 and slope
// 1536000; at distance 10240 the fall is 32 * 1536000 / 65536 = 750, leaving 750. Radii less than
// 64 apart give slope 0, and the clamp holds the result between the two damages.
std::int32_t blast_damage(const Blast_kind& b, std::int32_t distance)
{
    if (distance < b.inner_radius)
        return b.full_damage;
    const std::int64_t span = std::min<std::int64_t>((std::int64_t{b.outer_radius} - b.inner_radius) >> 6, 32767);
    const std::int64_t drop = std::min<std::int64_t>(std::int64_t{b.full_damage} - b.edge_damage, 16383);
    const std::int64_t slope = span > 0 ? drop * 65536 / span : 0;
    const std::int64_t fall = ((std::int64_t{distance} - b.inner_radius) >> 6) * slope / 65536;
    const std::int64_t damage = std::int64_t{b.full_damage} - fall;
    return narrow32(std::clamp<std::int64_t>(damage, std::min(b.full_damage, b.edge_damage),
                                             std::max(b.full_damage, b.edge_damage)));
}

void apply_blast(Object_id source, const sWorld* src, const Blast_kind* blast)
{
    if (!src || !blast || !targets_list)
        return;
    sProject stand_in{};
    stand_in.pos = src->pos;
    // The hits need a projectile as hitter, while the source may be something else such as a
    // pickup, so one blast object is made for the whole round.
    const Object_id hitter = new_blast(&stand_in);
    // The ids are copied first because a hit can kill objects and change targets_list during the
    // walk. A target that is gone by its turn has no world part and is skipped.
    std::vector<Object_id> ids;
    for (sList_node* n = targets_list->next; n != targets_list; n = n->next)
        ids.push_back(static_cast<Object_id>(n->data));
    for (Object_id target : ids) {
        const sWorld* w = world_part_of(target);
        if (target == source || !w)
            continue;
        GVector offset;
        const std::int32_t d = point_distance(src->pos, w->pos, offset);
        if (d >= blast->outer_radius)
            continue;
        Blast_block block{blast, source, src->pos, offset, d, blast_damage(*blast, d)};
        // A target that answers accept_blast with nonzero has dealt with the blast itself; the
        // rest get an ordinary hit. The block lives on the stack, so its address is good just for
        // the length of the message.
        if (!send_msg1(target, weapon_sel.accept_blast, to_msg(&block)))
            send_msg2(target, engine_sel.hit, hitter, block.damage);
    }
}

// The blast's name is a writable string of its own, as the tables' names are.
namespace {
char pickup_blast_name[] = "pickup_blast";
}  // namespace
const Blast_kind pickup_blast{pickup_blast_name, 8192, 12288, 1500, 0};

// The pickup blast is tried first, then the weapon table in order, and the first match wins. An
// unknown name does nothing.
void apply_named_blast(Object_id from, const char* name)
{
    if (!name)
        return;
    const Blast_kind* b = std::strcmp(name, pickup_blast.name) == 0 ? &pickup_blast : nullptr;
    for (std::int32_t k = 0; !b && k < WEAPON_KINDS; ++k)
        if (blast_kind(k)->name && std::strcmp(blast_kind(k)->name, name) == 0)
            b = blast_kind(k);
    if (b)
        apply_blast(from, world_part_of(from), b);
}

void detonate_player_bomb()
{
    Object_id* bomb = weapon_hooks.detonatable_of ? weapon_hooks.detonatable_of(player_id) : nullptr;
    if (!bomb || replay_playing)
        return;
    // The id may belong to an object that no longer exists, so it is looked up before use. The
    // slot is emptied either way, which lets the next bomb take it.
    if (*bomb && project_of(*bomb))
        projectile_dies(*bomb, 0);
    *bomb = 0;
}

// The order of writes is the file format and must stay the same as in project_load_state. The
// first failed write stops the rest and answers 0.
Msg project_save_state(Object_id id, Msg file)
{
    sProject* p = project_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    const std::int32_t head[] = {p->kind, p->age, p->firer};
    const std::int32_t mid[] = {p->spin_angle, p->next_check, p->predicted_time};
    return write_state_ints(f, head, 3) && write_state_vector(f, p->direction) &&
                   write_matrix_line(f, p->direction_matrix) && write_state_ints(f, mid, 3) &&
                   write_state_vector(f, p->predicted_point) && write_state_ints(f, &p->predicted_object, 1) &&
                   write_state_vector(f, p->predicted_normal) && write_state_ints(f, &p->trail_timer, 1)
               ? 1
               : 0;
}

Msg project_load_state(Object_id id, Msg file)
{
    sProject* p = project_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // Everything is read into locals, so a short or wrong record leaves the projectile fields
    // unchanged, although the base class part has already been loaded.
    std::int32_t head[3] = {}, mid[3] = {}, object = 0, trail = 0;
    GVector direction{}, point{}, normal{};
    GMatrix m = identity_matrix;
    if (!read_state_ints(f, head, 3) || !read_state_vector(f, &direction) || !read_matrix_line(f, &m) ||
        !read_state_ints(f, mid, 3) || !read_state_vector(f, &point) || !read_state_ints(f, &object, 1) ||
        !read_state_vector(f, &normal) || !read_state_ints(f, &trail, 1))
        return 0;
    if (!projectile_kind(head[0]))  // a kind from the file indexes the tables
        return 0;
    p->kind = head[0];
    p->age = head[1];
    p->firer = head[2];
    p->direction = direction;
    p->direction_matrix = m;
    p->spin_angle = signed_angle(mid[0]);
    p->next_check = mid[1];
    p->predicted_time = mid[2];
    p->predicted_point = point;
    p->predicted_object = object;
    p->predicted_normal = normal;
    p->trail_timer = trail;
    return 1;
}

sClass* define_project_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Project", sizeof(sProject), k_mobile_class);
    add_methods(c, {
                       method("is_projectile", answer_one),
                       method("create", hand_on_create),
                       method("destroy", hand_on_destroy),
                       method("remove", remove_free_id),
                       pointer_method("save_state", project_save_state),
                       pointer_method("load_state", project_load_state),
                       pointer_method("video_replay", project_video_replay),
                       method("draw", world_draw_method),
                       method("update", project_update),
                   });
    project_class = c;
    // Copied after Project has its methods, so Blast starts with the same set; its update is then
    // replaced and its recording switched off. Adding methods to Project further down would leave
    // Blast without them.
    blast_class = copy_class(c, "Blast");
    add_methods(blast_class, {method("update", blast_update), pointer_method("video_record", no_record)});
    sel_damping = getsym("damping");
    sel_update_room = getsym("update_room");
    sel_in_drawn_room = getsym("in_drawn_room");
    intern_selectors({"accept_blast"});
    weapon_sel.accept_blast = getsym("accept_blast");
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_project_links()
{
    // The link takes the version that looks a blast up by name, so its callers need no Blast_kind.
    BIND_SLOT(shell_links.apply_blast = apply_named_blast);
}
