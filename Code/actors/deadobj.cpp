// Wrecks Deadobj (see deadobj.h).

#include "Code/actors/deadobj.h"
#include "Code/objects/slots.h"

#include "Code/actors/explode.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/motion.h"
#include "Code/objects/objlists.h"
#include "Code/objects/realobj.h"
#include "Code/objects/utils.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

#include <cstring>

// Runs the wreck left behind by a destroyed object, from its creation to its final explosion.
// new_deadobj fills the object and attaches it to the world; from then on the update method
// tumbles, pushes and moves it. A hit takes strength at once but only stores its push in accel,
// and the next active update turns that into velocity. Death by countdown and death by damage both
// send "kill" from here. define_deadobj_class must run first, because it fills the selectors these
// messages use.
sClass* deadobj_class = nullptr;

namespace {

// Looked up once at registration, so updates and hits need no search by name.
struct Selectors {
    sSymbol *kill, *damping;
} sel{};

constexpr std::int32_t WRECK_EXPLOSION_SIZE = 2;
constexpr std::int32_t WRECK_RADIUS = 2048;
constexpr std::int32_t WRECK_ELASTICITY = 128;
constexpr GAngle IMPACT_TURN = 1820;  // 10 degrees
constexpr std::int32_t SOLID_POLYGONS_MAX = 6;

// Also null for a file record without an open stream, so save and load stop before writing or
// reading.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

bool moving(const GVector& v) { return v.x || v.y || v.z; }

void final_explosion(sDeadobj* d)
{
    static const GVector still{0, 0, 0};
    new_explosion(&d->pos, &still, WRECK_EXPLOSION_SIZE, EXPLODE_FIREBALL, 1, 0);
}

// What the wreck hit: its position when it does not move (blasts, volumes).
GVector source_position(Object_id source)
{
    // A moving source counts from its previous position, so the push follows its approach even if
    // it now overlaps the wreck.
    if (is_ancestor(object_class(source), mobile_class))
        return instance_of<sMobile>(source)->prev;
    return instance_of<sBase>(source)->pos;
}

// --- Methods ---

Msg deadobj_update(Object_id id)
{
    sDeadobj* d = deadobj_of(id);
    if (!d)
        return 0;
    // Dormant when env_mask shares no bit with the current environment; worked out before the
    // inert test, so inert wrecks keep the flag current too.
    d->dormant = (d->env_mask & current_environment) ? 0 : 1;
    if (d->dormant || d->strength == WRECK_INERT)
        return id;
    GMatrix* m = d->matrix ? d->matrix : &d->orientation;
    if (d->countdown != WRECK_NO_COUNTDOWN) {
        // With frame_step 8 the x turn is 72800 >> 3 = 9100, then / 100 = 91 units, about half a
        // degree; the y turn is 30 units.
        matrix_rotate_x(m, static_cast<GAngle>(((frame_step * 9100) >> 3) / 100));
        matrix_rotate_y(m, static_cast<GAngle>(((frame_step * 3094) >> 3) / 100));
        d->countdown -= frame_step;
        if (d->countdown <= 0) {
            d->strength = 0;
            // d is still read after this message, so the "kill" method has to leave the record in
            // place for the rest of the step.
            send_msg0(id, sel.kill);
            final_explosion(d);
        }
    }
    if (d->accel_applied) {
        // The product is taken in 64 bits before narrowing: an accel of 1024 at frame_step 8 adds
        // 8 to the velocity.
        auto push = [](std::int32_t& v, std::int32_t a) { v = narrow32(v + std::int64_t{a} * frame_step / 1024); };
        push(d->velocity.x, d->accel.x);
        push(d->velocity.y, d->accel.y);
        push(d->velocity.z, d->accel.z);
        d->accel_applied = 0;
        // Each push acts once: a later hit does not apply the earlier ones again.
        d->accel = {0, 0, 0};
    }
    if (moving(d->velocity)) {
        if (shell_links.damp_motion)
            shell_links.damp_motion(&d->velocity, 2, 0);
        // Measured after damping, so the speed matches the velocity used for the move.
        d->speed = approx_length(d->velocity);
        // A collision during the move adds a jolt of 10 degrees about x on top of any tumbling.
        if (move_with_collision(id, WRECK_RADIUS, WRECK_ELASTICITY))
            matrix_rotate_x(m, IMPACT_TURN);
        if (d->render_node)
            move_element(d->render_node, d->pos, m);
    }
    // The velocity goes by address, so the receiver can change it in place; it is sent for a
    // resting wreck as well.
    send_msg1(id, sel.damping, to_msg(&d->velocity));
    return id;
}

Msg deadobj_hit(Object_id id, Msg source_msg, Msg damage_msg)
{
    sDeadobj* d = deadobj_of(id);
    const auto source = static_cast<Object_id>(source_msg);
    const sClass* source_class = object_class(source);
    // source_position reads the source as an sBase, so classes with smaller instances are turned
    // away along with dead ids.
    if (!d || !source || !source_class || source_class->instance_size < static_cast<int>(sizeof(sBase)) ||
        !object_instance(source))
        return 0;
    if (d->strength == WRECK_INERT)
        return id;
    const std::int64_t damage = damage_msg;
    // Answers the unchanged strength for a harmless hit; otherwise the answer is what remains, or
    // 0 once broken.
    if (damage == 0 || d->strength < 0)
        return d->strength;
    const GVector from = source_position(source);
    // Points from the source to the wreck, so the push drives it away.
    GVector n{narrow32(std::int64_t{d->pos.x} - from.x), narrow32(std::int64_t{d->pos.y} - from.y),
              narrow32(std::int64_t{d->pos.z} - from.z)};
    normalise_vector(n);
    // Rounded toward zero on both sides.
    auto push = [damage](std::int32_t c) {
        // A unit vector is 4096 long, so damage 32 along one axis gives 131072 >> 17 = 1 and less
        // gives no push. Negating first matters: -200000 gives -1, where a plain shift would give
        // -2.
        const std::int64_t p = std::int64_t{c} * damage;
        return narrow32(p < 0 ? -((-p) >> 17) : p >> 17);
    };
    // Pushes of several hits add up here until the next active update applies and clears them.
    d->accel.x = narrow32(std::int64_t{d->accel.x} + push(n.x));
    d->accel.y = narrow32(std::int64_t{d->accel.y} + push(n.y));
    d->accel.z = narrow32(std::int64_t{d->accel.z} + push(n.z));
    if (moving(d->accel))
        d->accel_applied = 1;
    const std::int64_t left = std::int64_t{d->strength} - damage;
    // Damage equal to the strength leaves 0 and the wreck stands; the next damaging hit breaks it.
    if (left >= 0) {
        d->strength = static_cast<std::int32_t>(left);
        return d->strength;
    }
    d->strength = 0;
    send_msg0(id, sel.kill);
    // WRECK_NO_COUNTDOWN is not 0, so wrecks without a countdown explode here too; only a
    // countdown standing at exactly 0 skips it.
    if (d->countdown != 0)
        final_explosion(d);
    return 0;
}

Msg deadobj_treat_as_solid(Object_id id, Msg)
{
    sDeadobj* d = deadobj_of(id);
    const sShape_mesh* mesh = d && d->shape ? d->shape->mesh : nullptr;
    // Up to six polygons, or no mesh at all, counts as solid; a mesh of seven or more does not.
    return mesh && mesh->polygon_count > SOLID_POLYGONS_MAX ? 0 : 1;
}

Msg deadobj_save_state(Object_id id, Msg file)
{
    sDeadobj* d = deadobj_of(id);
    sfile* f = file_arg(file);
    // The inherited state goes first and the countdown last; deadobj_load_state depends on that
    // order.
    if (!d || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    return write_state_ints(f, &d->countdown, 1);
}

Msg deadobj_load_state(Object_id id, Msg file)
{
    sDeadobj* d = deadobj_of(id);
    sfile* f = file_arg(file);
    if (!d || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    return read_state_ints(f, &d->countdown, 1);
}

Msg deadobj_pre_load(Object_id id)
{
    shell_set_directories(SHAPES_LEVEL);
    return id;
}

Msg deadobj_destroy(Object_id id)
{
    // The shape is given back by name, and the name is read before the inherited destroy runs.
    if (sDeadobj* d = deadobj_of(id); d && d->shape)
        defer_shape_release(world_shape_name(d->shape));
    return resend_msg_to_class0(k_mobile_class, id);
}

// A Realobj's wreck, at the dead object's position.
Object_id wreck_of(Object_id from, const GVector& velocity, const GMatrix& matrix, std::int32_t strength,
                   std::int32_t life, const char* shape)
{
    const sBase* b = instance_of<sBase>(from);
    return b ? new_deadobj(&b->pos, &velocity, &matrix, strength, life, shape) : 0;
}

}  // namespace

sDeadobj* deadobj_of(Object_id id)
{
    // Matches this exact class, not derived ones. The null test keeps an unknown id, whose class
    // is null, from matching before registration.
    return deadobj_class && object_class(id) == deadobj_class ? instance_of<sDeadobj>(id) : nullptr;
}

sClass* define_deadobj_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Deadobj", sizeof(sDeadobj), k_mobile_class);
    add_methods(c, {
                       method("update", deadobj_update),
                       method("hit", deadobj_hit),
                       method("treat_as_solid", deadobj_treat_as_solid),
                       pointer_method("save_state", deadobj_save_state),
                       pointer_method("load_state", deadobj_load_state),
                       method("pre_load", deadobj_pre_load),
                       method("destroy", deadobj_destroy),
                   });
    // The names must be interned before getsym fetches them below.
    intern_selectors({"kill", "damping"});
    sel = {getsym("kill"), getsym("damping")};
    deadobj_class = c;
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_deadobj_links()
{
    BIND_SLOT(new_deadobj_hook = wreck_of);
}

Object_id new_deadobj(const GVector* position, const GVector* velocity, const GMatrix* matrix,
                      std::int32_t strength, std::int32_t countdown, const char* shape_name)
{
    if (!deadobj_class || !shape_name || !shape_name[0])
        return 0;
    const Object_id id = new_object(deadobj_class);
    sDeadobj* d = deadobj_of(id);
    if (!d)
        return 0;
    // A null position, velocity or matrix leaves the value new_object gave.
    if (position)
        d->pos = *position;
    if (velocity)
        d->velocity = *velocity;
    if (matrix)
        d->orientation = *matrix;
    // Points at the wreck's own copy, so the caller's matrix need not outlive this call.
    d->matrix = &d->orientation;
    // Stored as 0, the countdown would run out in the first active update.
    d->countdown = countdown ? countdown : WRECK_NO_COUNTDOWN;
    d->strength = strength;
    d->shape = world_shape_find(shape_name);
    // Needs the shape set above; the replay record and the world come last, when the wreck is
    // complete.
    size_from_shape(id);
    set_list_membership(id, LIST_TARGET | LIST_BODY);
    video_record_create(id);
    attach_object(id);
    return id;
}
