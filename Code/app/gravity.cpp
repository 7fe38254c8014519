// Gravity volumes Gravity, Robgravity and Pgravity (see gravity.h).

#include "Code/app/gravity.h"

#include "Code/app/classdef.h"
#include "Code/app/objlists.h"
#include "Code/app/utils.h"
#include "Graph/gmath.h"
#include "World/object.h"

#include <algorithm>

// Volumes that push the objects inside them: two kinds apply one fixed vector, the third a pull
// that depends on the distance to the volume's position. The fd_read handlers take ":g" from the
// parameter block and store it scaled by 128. The continuous handlers turn the stored value into
// add_accel or add_velocity messages to the object they are given. Every reader, saver and loader
// runs the volume_class method first and gives up with 0 if that does. define_gravity_class must
// run before a Pgravity volume acts, because it alone sets the selector both families send.
sClass* gravity_class = nullptr;
sClass* robgravity_class = nullptr;
sClass* pgravity_class = nullptr;

namespace {

sSymbol *sel_add_accel = nullptr, *sel_add_velocity = nullptr;

// Null when the message carries no file or the file has no open stream, so the state methods can
// refuse both with one test.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// A ":g" component scaled by 128, bounded first so that the product fits.
std::int32_t scale_g(std::int32_t v)
{
    // The limit is 16777215, whose product 2147483520 still fits 32 bits; a ":g" of 10 becomes
    // 1280.
    constexpr std::int32_t limit = INT32_MAX / 128;
    return std::clamp(v, -limit, limit) * 128;
}

// Both classes are accepted because they share the sGravity layout; an id of another class, or of
// none, gives null.
sGravity* gravity_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !(is_ancestor(cls, gravity_class) || is_ancestor(cls, robgravity_class)))
        return nullptr;
    return instance_of<sGravity>(id);
}

sPgravity* pgravity_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && is_ancestor(cls, pgravity_class) ? instance_of<sPgravity>(id) : nullptr;
}

// The kind bit is OR-ed in so that the flags left by the volume reader survive. Without a ":g"
// key, or once the object is queued for killing, the vector stays zero and the id is still
// returned.
Msg gravity_read(Object_id id, Msg block_msg, std::int32_t kind)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sGravity* v = gravity_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->g = {0, 0, 0};
    v->vflags |= kind;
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

// Entering and leaving have no effect of their own; the force comes from continuous_action alone.
Msg volume_no_action(Object_id id, Msg)
{
    return id;
}

// The player's alert bit is the craft's to set once the craft exists; the
// pull itself is here.
Msg gravity_continuous(Object_id id, Msg object)
{
    const sGravity* v = gravity_of(id);
    if (!v)
        return 0;
    // The message carries the address of a local copy, so a receiver that writes through it leaves
    // the volume's vector alone.
    GVector g = v->g;
    send_msg1(static_cast<Object_id>(object), sel_add_accel, to_msg(&g));
    return id;
}

// Adds a direct velocity push on top of the ordinary Gravity acceleration.
Msg robgravity_continuous(Object_id id, Msg object)
{
    if (!gravity_continuous(id, object))
        return 0;
    const sGravity* v = gravity_of(id);
    if (!v)
        return 0;
    // One twentieth of the stored vector, truncated toward zero: a ":g" of 10 is stored as 1280
    // and pushes by 64, a ":g" of 1 (128) by 6.
    GVector push{v->g.x / 20, v->g.y / 20, v->g.z / 20};
    send_msg1(static_cast<Object_id>(object), sel_add_velocity, to_msg(&push));
    return id;
}

// The resend stands last in the test, so nothing is written for a wrong object or a closed file.
// The vector follows the volume's own state, and gravity_load_state must read in the same order.
Msg gravity_save_state(Object_id id, Msg file)
{
    sGravity* v = gravity_of(id);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file))
        return 0;
    return write_state_vector(f, v->g) ? 1 : 0;
}

Msg gravity_load_state(Object_id id, Msg file)
{
    sGravity* v = gravity_of(id);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file))
        return 0;
    // The saved vector is already scaled, so it must not go through scale_g again.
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

// The pull weakens in proportion to distance. With a stored g of 1280 and the object straight
// along x, it is 1280 at distance 4096 and 640 at 8192.
Msg pgravity_continuous(Object_id id, Msg object)
{
    const sPgravity* v = pgravity_of(id);
    const sBase* o = object_class(static_cast<Object_id>(object)) ? instance_of<sBase>(static_cast<Object_id>(object))
                                                                  : nullptr;
    if (!v || !o)
        return 0;
    GVector d{};
    const std::int64_t len = point_distance(o->pos, v->pos, d);
    // Closer than 3072 there is no pull, which bounds its strength near the centre and keeps the
    // divisions below away from zero.
    if (len < 3072)
        return id;
    // The direction as a vector of length 4096, in 64 bits because the products can exceed 32.
    const std::int64_t n[3] = {std::int64_t{d.x} * 4096 / len, std::int64_t{d.y} * 4096 / len,
                               std::int64_t{d.z} * 4096 / len};
    GVector a{narrow32(v->g * n[0] / len), narrow32(v->g * n[1] / len), narrow32(v->g * n[2] / len)};
    // Far away the division truncates to nothing: a stored g of 128 along one axis gives 0 beyond
    // 524288, and no message is sent.
    if (a.x || a.y || a.z)
        send_msg1(static_cast<Object_id>(object), sel_add_accel, to_msg(&a));
    return id;
}

Msg pgravity_save_state(Object_id id, Msg file)
{
    sPgravity* v = pgravity_of(id);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file))
        return 0;
    return write_state_ints(f, &v->g, 1) ? 1 : 0;
}

Msg pgravity_load_state(Object_id id, Msg file)
{
    sPgravity* v = pgravity_of(id);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file))
        return 0;
    return read_state_ints(f, &v->g, 1) ? 1 : 0;
}

}  // namespace

sClass* define_gravity_class()
{
    sClass* c = new_class(sizeof(sClass), "Gravity", sizeof(sGravity), volume_class);
    add_methods(c, {
                       method("fd_read", gravity_fd_read),
                       method("entry_action", volume_no_action),
                       method("continuous_action", gravity_continuous),
                       method("exit_action", volume_no_action),
                       method("save_state", gravity_save_state),
                       method("load_state", gravity_load_state),
                   });
    intern_selectors({"add_accel", "add_velocity"});
    sel_add_accel = getsym("add_accel");
    sel_add_velocity = getsym("add_velocity");
    gravity_class = c;
    // Copied only after the methods above are added, so that Robgravity starts with them and
    // replaces just its reader and continuous action.
    robgravity_class = copy_class(c, "Robgravity");
    add_methods(robgravity_class, {
                                      method("fd_read", robgravity_fd_read),
                                      method("continuous_action", robgravity_continuous),
                                  });
    return c;
}

sClass* define_pgravity_class()
{
    sClass* c = new_class(sizeof(sClass), "Pgravity", sizeof(sPgravity), volume_class);
    add_methods(c, {
                       method("fd_read", pgravity_fd_read),
                       method("entry_action", volume_no_action),
                       method("continuous_action", pgravity_continuous),
                       method("exit_action", volume_no_action),
                       method("save_state", pgravity_save_state),
                       method("load_state", pgravity_load_state),
                   });
    // Only interns the name; pgravity_continuous sends through sel_add_accel, which
    // define_gravity_class fills.
    intern_selectors({"add_accel"});
    pgravity_class = c;
    return c;
}
