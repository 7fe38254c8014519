// F_door, Fan and F_doorFan (see fdoor.h).

#include "Code/objects/fdoor.h"
#include "Code/objects/slots.h"

#include "Code/objects/classdef.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Code/objects/wall.h"
#include "Code/objects/wind.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <cstring>

sClass* f_door_class = nullptr;
sClass* fan_class = nullptr;
sClass* f_doorfan_class = nullptr;

namespace {

constexpr std::int32_t NO_POINT_LIGHTS = 0x08;

// Filled by position in define_f_door_class and used by the fan's methods too, so the order here
// and there must agree.
struct Selectors {
    sSymbol *is_projectile, *is_mobile, *kill, *hit, *door_does_damage;
} sel{};

sMobile* mover_of(Object_id id)
{
    return instance_in_class<sMobile>(id, mobile_class);
}

// The door's message to what passes; refused when it takes pointers.
void send_sym(Object_id door, const sF_door* d, Object_id to)
{
    // The symbol comes from the level and may name any message. One that expects a pointer is
    // refused, because it would take the door's id or the plain number in `val` for an address.
    if (d->sym && !refuse_pointer_selector(d->sym, door, "door :sym"))
        send_msg2(to, d->sym, door, d->val);
}

// Answers 0 to let the mover through and 1 to stop it. The speed must exceed open_speed: with 500,
// a mover at 501 passes and one at 500 is stopped. Passing costs open_hit and sends the level's
// message; being stopped costs b_hit. Anything that is not a Mobile is stopped without further
// effect.
Msg f_door_treat_as_solid(Object_id id, Msg mover)
{
    sF_door* d = f_door_of(id);
    const auto m_id = static_cast<Object_id>(mover);
    const sMobile* m = mover_of(m_id);
    if (!d || !m)
        return 1;
    if (d->open_speed < m->speed) {
        // A door that hurts announces it with `door_does_damage`, so that a descendant can add its
        // own effect, as the fan door does with its sound. A harmless passage plays the plain door
        // sound instead.
        if (d->open_hit) {
            send_msg1(id, sel.door_does_damage, m_id);
            send_msg2(m_id, sel.hit, id, d->open_hit);
        } else {
            shell_play_net_sound(game_sounds.wang_1, id, 1.0f);
        }
        send_sym(id, d, m_id);
        return 0;
    }
    if (d->b_hit)
        send_msg2(m_id, sel.hit, id, d->b_hit);
    return 1;
}

Msg f_door_open_sesame(Object_id id, Msg object)
{
    sF_door* d = f_door_of(id);
    const auto m_id = static_cast<Object_id>(object);
    // Event lists send this with their sender, which may be a volume.
    sMobile* m = send_msg0(m_id, sel.is_mobile) ? mover_of(m_id) : nullptr;
    // Projectiles are turned away here and are also ignored by f_door_close_sesame, so a shot
    // neither opens the door nor shuts it behind someone else.
    if (!d || !m || send_msg0(m_id, sel.is_projectile))
        return 0;
    if (d->open_speed < m->speed) {
        if (d->open_hit)
            send_msg2(m_id, sel.hit, id, d->open_hit);
        send_sym(id, d, m_id);
        // Unlike treat_as_solid, which answers for a single test, this leaves the door open to
        // everything until close_sesame clears the flag.
        d->render_flags |= EF_NOT_HIT;
        return 1;
    }
    // Too slow to pass: the mover is put back where it was before this move, so it does not end up
    // inside the door.
    m->pos = m->prev;
    if (d->b_hit)
        send_msg2(m_id, sel.hit, id, d->b_hit);
    return 0;
}

Msg f_door_close_sesame(Object_id id, Msg object)
{
    sF_door* d = f_door_of(id);
    if (d && !send_msg0(static_cast<Object_id>(object), sel.is_projectile))
        d->render_flags &= ~EF_NOT_HIT;
    return 0;
}

Msg f_door_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(reporter_class, id, block_msg);
    sF_door* d = f_door_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!d || !block || queued_for_kill(id))
        return id;
    set_list_membership(id, LIST_TARGET);
    // The door starts out solid, the state close_sesame returns it to.
    d->render_flags &= ~EF_NOT_HIT;
    if (param_find_key(block, ":open_speed"))
        param_read_int(block, &d->open_speed);
    char word[PARAM_TOKEN_MAX + 1];
    if (param_find_key(block, ":sym") && param_read_string(block, word, sizeof word))
        d->sym = getsym(word);
    const struct {
        const char* key;
        std::int32_t* field;
    } ints[] = {{":val", &d->val}, {":open_hit", &d->open_hit}, {":b_hit", &d->b_hit}, {":invisible", &d->invisible}};
    // A key that is absent leaves its field as it was.
    for (const auto& k : ints)
        if (param_find_key(block, k.key))
            param_read_int(block, k.field);
    if (d->invisible)
        d->render_flags |= EF_HIDDEN;
    // Invincible unless the block says otherwise. With ":invincible 0" and no ":strength" the door
    // gets 2000, so four hits of 500 bring it to 0 and kill it.
    d->invincible = 1;
    if (param_find_key(block, ":invincible")) {
        param_read_int(block, &d->invincible);
        if (!d->invincible && !param_find_key(block, ":strength"))
            d->strength = 2000;
    }
    return id;
}

Msg f_door_save_state(Object_id id, Msg file)
{
    sF_door* d = f_door_of(id);
    sfile* f = state_file_arg(file);
    if (!d || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    // The symbol is written by name, as its address means nothing in another run. Loading turns
    // the name back into a symbol.
    write_quoted_string(d->sym ? d->sym->name : "nil", f);
    // f_door_load_state reads these by index, so the order is part of the file format.
    const std::int32_t v[] = {d->val, d->b_hit, d->open_hit, d->open_speed, d->invisible, d->invincible};
    return write_state_ints(f, v, 6) ? 1 : 0;
}

Msg f_door_load_state(Object_id id, Msg file)
{
    sF_door* d = f_door_of(id);
    sfile* f = state_file_arg(file);
    if (!d || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    char name[33];
    std::int32_t v[6];
    if (!read_state_name(f, name, sizeof name) || !read_state_ints(f, v, 6))
        return 0;
    d->sym = getsym(name);
    d->val = v[0];
    d->b_hit = v[1];
    d->open_hit = v[2];
    d->open_speed = v[3];
    d->invisible = v[4];
    d->invincible = v[5];
    // The hidden flag is derived from `invisible` again, just as when the level is read.
    if (d->invisible)
        d->render_flags |= EF_HIDDEN;
    return 1;
}

Msg f_door_hit(Object_id id, Msg, Msg damage)
{
    sF_door* d = f_door_of(id);
    if (!d)
        return 0;
    if (!d->invincible) {
        // Subtracts in 64 bits, so that a very large or negative damage cannot overflow the 32-bit
        // strength before the test.
        d->strength = narrow32(std::int64_t{d->strength} - damage);
        // Sent as a message and not called directly, so a fan door runs its own kill and takes the
        // fan and the wind with it.
        if (d->strength <= 0)
            send_msg0(id, sel.kill);
    }
    return id;
}

Msg f_door_update(Object_id id)
{
    sF_door* d = f_door_of(id);
    if (!d)
        return 0;
    // An invisible door skips the environment test and keeps its `dormant` value. The fan's door
    // is made invisible and inherits this update, so it falls under this rule.
    if (!d->invisible)
        structure_env_active(d);
    return id;
}

// --- Fan ---

Msg fan_update(Object_id id)
{
    // A dormant fan does not turn, and its orientation stays as it was.
    sFan* f = fan_of(id);
    if (!f)
        return 0;
    if (structure_env_active(f)) {
        GMatrix* m = f->matrix ? f->matrix : &f->orientation;
        // The product is taken in 64 bits, and the mask wraps the result to 16. At speed 327 and a
        // frame_step of 8 the turn is 2616 >> 3 = 327; at -327 it is 65209, the same turn the
        // other way.
        matrix_rotate_z(m, static_cast<GAngle>(((std::int64_t{f->rot_speed} * frame_step) >> 3) & 0xFFFF));
        // Repeated small rotations build up rounding errors, so the matrix is put right once in
        // 256 frames. The low byte of the id picks the frame, which spreads the work over the
        // fans: an id ending in hex 34 takes the frames ending in hex 34.
        if ((frame_count & 0xff) == (id & 0xff))
            normalise_matrix(m);
    }
    return id;
}

void make_fan_wind(sFan* f, Object_id wind_id, sParam_block* block)
{
    // Null when there was no wind class or no object could be made. The fan then simply has no
    // wind.
    sWind* w = instance_in_class<sWind>(wind_id, wind_class);
    if (!w)
        return;
    w->pos = f->pos;
    // The wind gets a copy of the fan's orientation and points its matrix at that copy. Sharing
    // the fan's matrix would make the wind turn with the blades.
    w->orientation = f->matrix ? *f->matrix : f->orientation;
    w->matrix = &w->orientation;
    // The default is in final units, while a value from the block is multiplied by 10: ":tgt_speed
    // 50" gives 500, and the default corresponds to 30.
    w->tgt_speed = 300;
    if (param_find_key(block, ":tgt_speed") && param_read_int(block, &w->tgt_speed))
        w->tgt_speed = narrow32(std::int64_t{w->tgt_speed} * 10);
    w->rel_accel = w->base_accel = 2;
    if (param_find_key(block, ":rel_accel"))
        param_read_int(block, &w->rel_accel);
    if (param_find_key(block, ":base_accel"))
        param_read_int(block, &w->base_accel);
    w->vflags |= VOL_WIND;
    w->on = 1;
    // The default radii are in world units and used as they are; the three numbers after ":radii"
    // are file units and are scaled after reading.
    w->radii = {102400, 102400, 102400};
    if (param_find_key(block, ":radii")) {
        param_read_int(block, &w->radii.x);
        param_read_int(block, &w->radii.y);
        param_read_int(block, &w->radii.z);
        w->radii = {scale_file_units(w->radii.x), scale_file_units(w->radii.y), scale_file_units(w->radii.z)};
    }
    w->render_flags |= EF_NOT_HIT;
    // Both lists must exist before the wind is put on volumes_list. One that is already there is
    // kept.
    if (!w->prev_list)
        w->prev_list = list_new();
    if (!w->curr_list)
        w->curr_list = list_new();
    w->listed = 1;
    if (volumes_list)
        list_push_head(static_cast<std::uintptr_t>(wind_id), volumes_list);
    video_record_create(wind_id);
    attach_object(wind_id);
}

// Builds the invisible door that stands in the fan's place to take hits and hurt what flies
// through. It is not read from a block of its own: its settings are filled in here from the fan
// and the fan's block.
void make_fan_door(Object_id fan_id, sFan* f, Object_id door_id, Object_id wind_id, sParam_block* block)
{
    sF_doorFan* d = f_doorfan_of(door_id);
    if (!d)
        return;
    d->pos = f->pos;
    d->orientation = f->matrix ? *f->matrix : f->orientation;
    d->matrix = &d->orientation;
    // The opposite of a plain F_door's default: a fan can be shot to pieces unless the block makes
    // it invincible.
    d->invincible = 0;
    if (param_find_key(block, ":invincible"))
        param_read_int(block, &d->invincible);
    // The fan's strength must be settled by now, which is why fan_fd_read sets its default before
    // calling this.
    d->strength = f->strength;
    // Together with an open_speed of 0 this lets any mover with a speed above 0 through and deals
    // it 10000, unless ":open_hit" gives another number. A mover at rest is held as by a wall,
    // without damage, since b_hit is 0.
    d->open_hit = 10000;
    if (param_find_key(block, ":open_hit"))
        param_read_int(block, &d->open_hit);
    d->b_hit = 0;
    d->open_speed = 0;
    char name[PARAM_TOKEN_MAX + 1] = "fan_poly.fsd";
    if (param_find_key(block, ":hit_shape"))
        param_read_string(block, name, sizeof name);
    d->shape = world_shape_find(name);
    // Assigned and not added, so EF_NOT_HIT is off and the door can be hit although it is not
    // drawn.
    d->render_flags = EF_HIDDEN | NO_POINT_LIGHTS;
    d->invisible = 1;
    // The two ids are what fandoor_kill uses to take the fan and the wind down with the door.
    d->wind = wind_id;
    d->fan = fan_id;
    set_list_membership(door_id, LIST_TARGET);
    video_record_create(door_id);
    attach_object(door_id);
}

Msg fan_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sFan* f = fan_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!f || !block || queued_for_kill(id))
        return id;
    f->rot_speed = 327;
    if (param_find_key(block, ":rot_speed"))
        param_read_int(block, &f->rot_speed);
    // The visible fan is left out of hits. Its strength counts through the copy that the door
    // receives.
    f->render_flags |= EF_NOT_HIT;
    if (!param_find_key(block, ":strength"))
        f->strength = 2000;
    if (param_find_key(block, ":shatter"))
        f->kill_flags |= 1;
    // Either id may be 0 when its class is not defined. The functions below then find no instance
    // and return, leaving the fan without that part.
    const Object_id door = f_doorfan_class ? new_object(f_doorfan_class) : 0;
    const Object_id wind = wind_class ? new_object(wind_class) : 0;
    make_fan_wind(f, wind, block);
    make_fan_door(id, f, door, wind, block);
    return id;
}

Msg fan_save_state(Object_id id, Msg file)
{
    sFan* f = fan_of(id);
    sfile* s = state_file_arg(file);
    if (!f || !s || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    const std::int32_t v[] = {f->rot_speed, f->kill_flags};
    return write_state_ints(s, v, 2) ? 1 : 0;
}

Msg fan_load_state(Object_id id, Msg file)
{
    sFan* f = fan_of(id);
    sfile* s = state_file_arg(file);
    std::int32_t v[2];
    if (!f || !s || !resend_msg_to_class1(k_mobile_class, id, file) || !read_state_ints(s, v, 2))
        return 0;
    f->rot_speed = v[0];
    f->kill_flags = v[1];
    // Set again after loading, since the fan must stay out of hits as it does when read from the
    // level.
    f->render_flags |= EF_NOT_HIT;
    return 1;
}

Msg fan_kill(Object_id id)
{
    sFan* f = fan_of(id);
    if (!f)
        return 0;
    // Shatters just once: when a kill comes for a fan that is already queued, the pieces are
    // skipped and the message goes on to the base class.
    if ((f->kill_flags & 1) && f->render_node && !(f->status & BASE_QUEUED))
        call_hook(shell_links.shatter_shape_nodes, f->render_node, 100, 5, 200, id);
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg fan_destroy(Object_id id)
{
    // Done before the base class destroys the object, while its shape can still be read.
    if (const sFan* f = fan_of(id))
        release_shape_later(f->shape);
    return resend_msg_to_class0(k_mobile_class, id);
}

// --- F_doorFan ---
// The fan door keeps K_mobile's whole-shape draw: motion asks `treat_as_solid`
// only of whole shapes, and takes the polygons of an object drawn polygon by
// polygon as solid walls, which would stop everything and hurt nothing.

Msg fandoor_kill(Object_id id)
{
    // Reached when f_door_hit has used up the strength. The first kill passes the message on to
    // the fan and the wind and sets off one explosion; the queued test keeps a second kill from
    // repeating any of this.
    sF_doorFan* d = f_doorfan_of(id);
    if (!d)
        return 0;
    if (!(d->status & BASE_QUEUED)) {
        send_msg0(d->fan, sel.kill);
        send_msg0(d->wind, sel.kill);
        const GVector still{0, 0, 0};
        call_hook(shell_links.new_explosion, &d->pos, &still, 3, 1, 1, 0);
    }
    return resend_msg_to_class0(f_door_class, id);
}

// Answers the message f_door_treat_as_solid sends when a mover passes and open_hit is not 0, and
// adds the sound of the blades. The damage itself is dealt by the sender.
Msg fandoor_does_damage(Object_id id, Msg)
{
    shell_play_net_sound(game_sounds.fanhit, id, 1.0f);
    return id;
}

Msg fandoor_save_state(Object_id id, Msg file)
{
    sF_doorFan* d = f_doorfan_of(id);
    sfile* f = state_file_arg(file);
    if (!d || !f || !resend_msg_to_class1(f_door_class, id, file))
        return 0;
    // The links are stored as ids, after the F_door part that the base class has written.
    const std::int32_t v[] = {d->fan, d->wind};
    return write_state_ints(f, v, 2) ? 1 : 0;
}

Msg fandoor_load_state(Object_id id, Msg file)
{
    sF_doorFan* d = f_doorfan_of(id);
    sfile* f = state_file_arg(file);
    std::int32_t v[2];
    if (!d || !f || !resend_msg_to_class1(f_door_class, id, file) || !read_state_ints(f, v, 2))
        return 0;
    d->fan = v[0];
    d->wind = v[1];
    return 1;
}

Msg fandoor_destroy(Object_id id)
{
    if (const sF_doorFan* d = f_doorfan_of(id))
        release_shape_later(d->shape);
    return resend_msg_to_class0(f_door_class, id);
}

}  // namespace

// Also finds a fan door, whose class descends from f_door_class, so the F_door methods serve both.
// f_doorfan_of below does not accept a plain F_door.
sF_door* f_door_of(Object_id id)
{
    return instance_in_class<sF_door>(id, f_door_class);
}

sFan* fan_of(Object_id id)
{
    return instance_in_class<sFan>(id, fan_class);
}

sF_doorFan* f_doorfan_of(Object_id id)
{
    return instance_in_class<sF_doorFan>(id, f_doorfan_class);
}

// Has to run before define_fan_classes, which uses f_door_class as a parent and relies on the
// selectors filled here.
sClass* define_f_door_class()
{
    sClass* c = new_class(sizeof(sRealobj_class), "F_door", sizeof(sF_door), reporter_class);
    add_methods(c, {
                       method("treat_as_solid", f_door_treat_as_solid),
                       method("open_sesame", f_door_open_sesame),
                       method("close_sesame", f_door_close_sesame),
                       pointer_method("fd_read", f_door_fd_read),
                       pointer_method("save_state", f_door_save_state),
                       pointer_method("load_state", f_door_load_state),
                       method("hit", f_door_hit),
                       method("update", f_door_update),
                       method("pre_load", level_pre_load),
                   });
    intern_selectors({"is_projectile", "kill", "door_does_damage", "is_mobile"});
    sel = {getsym("is_projectile"), getsym("is_mobile"), getsym("kill"), getsym("hit"), getsym("door_does_damage")};
    f_door_class = c;
    return c;
}

sClass* define_fan_classes()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Fan", sizeof(sFan), k_mobile_class);
    add_methods(c, {
                       method("update", fan_update),
                       pointer_method("fd_read", fan_fd_read),
                       pointer_method("save_state", fan_save_state),
                       pointer_method("load_state", fan_load_state),
                       method("kill", fan_kill),
                       method("pre_load", level_pre_load),
                       method("destroy", fan_destroy),
                   });
    fan_class = c;
    // Inherits the solidity test, hits and update from F_door and replaces just what concerns its
    // links, its end and its sound.
    f_doorfan_class = new_class(sizeof(sRealobj_class), "F_doorFan", sizeof(sF_doorFan), f_door_class);
    add_methods(f_doorfan_class, {
                                     method("kill", fandoor_kill),
                                     method("door_does_damage", fandoor_does_damage),
                                     pointer_method("save_state", fandoor_save_state),
                                     pointer_method("load_state", fandoor_load_state),
                                     method("destroy", fandoor_destroy),
                                 });
    intern_selectors({"kill"});
    return c;
}
