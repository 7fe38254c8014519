// Moving objects K_mobile and K_transient (see kmobile.h).

#include "Code/objects/kmobile.h"

#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "Graph/gedit.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Implements the message handlers of objects that move: they read world-file keys, write and
// restore saved games and replay records, and keep each object's render element in step with its
// shape, position and alpha. The handlers are reached by name through the class table that
// define_k_mobile_class fills. That function must run first, because k_mobile_of answers null
// until k_mobile_class is set and sel is empty until then. Animation, morph, light and room
// tracking are reached through shell_links, whose hooks are tested before use. Damage runs from
// do_damage to hit to kill, as messages, so a subclass can replace any step.
sClass* k_mobile_class = nullptr;
sClass* k_transient_class = nullptr;

namespace {

// Method names looked up once, so that sending needs no search by name. define_k_mobile_class
// fills the fields by position, so their order here must match its list.
struct Selectors {
    sSymbol *video_record_data, *hit, *is_gui_object, *kill, *is_drawn, *add_velocity;
} sel{};

// Turns a message argument into a file. A null file and one without an open stream both give null,
// so callers need one test only.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

std::int32_t write_line(sfile* f, std::int32_t v)
{
    return write_state_ints(f, &v, 1);
}

// Writes the nine elements on one line in array order; mobile_video_replay reads them back as a
// single group of nine. Answers 1 when the print succeeded.
std::int32_t write_matrix(sfile* f, const GMatrix& m)
{
    return std::fprintf(f->stream, "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                                   " %" PRId32 " %" PRId32 "\n",
                        m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5], m.m[6], m.m[7], m.m[8]) > 0;
}

// Runs the parent's reader first, then the shared first keys, which may reject the object. The
// answer is the id in every case, so a subclass has to ask queued_for_kill to learn of a
// rejection.
Msg mobile_fd_read(Object_id id, Msg block_msg)
{
    send_msg_to_class1(mobile_class, id, engine_sel.fd_read, block_msg);
    sK_mobile* m = k_mobile_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!m || !block)
        return id;
    if (!read_first_keys(id, m, block))
        return id;
    if (param_find_key(block, ":accel_applied"))
        param_read_int(block, &m->accel_applied);
    if (param_find_key(block, ":accel")) {
        param_read_int(block, &m->accel.x);
        param_read_int(block, &m->accel.y);
        param_read_int(block, &m->accel.z);
    }
    if (param_find_key(block, ":vflags"))
        param_read_int(block, &m->vflags);
    float f = 0;
    // The file gives a factor and the field holds it in 128ths: 0.5 becomes 64 and 1.0 becomes
    // 128, the divisor mobile_damping uses. The bounds are the largest floats that still fit 32
    // bits, so the cast cannot overflow. A failed read leaves the old value.
    if (param_find_key(block, ":damping") && param_read_float(block, &f))
        m->damping = static_cast<std::int32_t>(std::clamp(f * 128.0f, -2147483520.0f, 2147483520.0f));
    if (param_find_key(block, ":light") && shell_links.attach_light)
        shell_links.attach_light(id, block);
    read_sound_keys(block, m->sound_name, &m->sound_volume, &m->sound_atten_start, &m->sound_atten_end);
    read_environment_keys(block, &m->env_mask);
    char word[PARAM_TOKEN_MAX + 1];
    if (param_find_key(block, ":anims") && shell_links.attach_anim_list) {
        param_read_string(block, word, sizeof word);
        m->anims = shell_links.attach_anim_list(word, id);
    }
    if (param_find_key(block, ":prime_shape"))
        param_read_string(block, m->prime_shape, sizeof m->prime_shape);
    if (param_find_key(block, ":second_shape"))
        param_read_string(block, m->second_shape, sizeof m->second_shape);
    // Keys that ask for generated normals or texture coordinates. Their flags add up, so ":rmx"
    // and ":rmy" together equal ":rm".
    const struct {
        const char* key;
        std::int32_t flags;
    } normals[] = {{":vn", EF_POINT_NORMALS}, {":rmx", EF_GEN_U}, {":rmy", EF_GEN_V}, {":rm", EF_GEN_U | EF_GEN_V}};
    for (const auto& k : normals)
        if (param_find_key(block, k.key)) {
            // Only an element that already exists can get its normals here. Otherwise mobile_draw
            // computes them when it picks a level, if EF_POINT_NORMALS is set.
            if (m->render_node)
                compute_point_normals(m->render_node);
            m->render_flags |= k.flags;
        }
    if (param_find_key(block, ":alpha")) {
        param_read_int(block, &m->alpha);
        m->alpha_on = 1;
        // The polygons do not have the new value yet; the mark makes apply_object_alpha write it
        // at the next draw.
        m->alpha_dirty = 1;
    }
    return id;
}

// Adds to the present acceleration instead of replacing it, so several calls accumulate.
// accel_applied is raised even for a zero vector.
Msg mobile_add_accel(Object_id id, Msg vector)
{
    sK_mobile* m = k_mobile_of(id);
    const auto* v = from_msg<const GVector>(vector);
    if (!m || !v)
        return 0;
    m->accel = {m->accel.x + v->x, m->accel.y + v->y, m->accel.z + v->z};
    m->accel_applied = 1;
    return id;
}

// Adds a velocity change and bounds each axis on its own, so the length of the whole vector may
// exceed the limit. With a limit of 1000, 900 plus 300 gives 1000. The sum is made in 64 bits so
// that it cannot wrap before it is bounded; absolute_maximum_velocity must not be negative.
Msg mobile_add_velocity(Object_id id, Msg vector)
{
    sK_mobile* m = k_mobile_of(id);
    const auto* v = from_msg<const GVector>(vector);
    if (!m || !v)
        return 0;
    const std::int64_t limit = absolute_maximum_velocity;
    auto add = [&](std::int32_t& c, std::int32_t d) {
        c = static_cast<std::int32_t>(std::clamp(std::int64_t{c} + d, -limit, limit));
    };
    add(m->velocity.x, v->x);
    add(m->velocity.y, v->y);
    add(m->velocity.z, v->z);
    m->velocity_pushed = 1;
    return id;
}

// Wraps the record in brackets with the id in front. The contents come from a message, so a
// subclass can write its own data, and the closing bracket is written whatever that message
// answers. GUI objects write nothing.
Msg mobile_video_record(Object_id id, Msg file)
{
    sfile* f = file_arg(file);
    if (!k_mobile_of(id) || !f || send_msg0(id, sel.is_gui_object))
        return 0;
    std::fprintf(f->stream, "(%" PRId32 "\n", id);
    Msg answer = send_msg1(id, sel.video_record_data, file);
    std::fprintf(f->stream, ")\n");
    return answer;
}

// Writes one frame of the object in the exact order mobile_video_replay reads it. A change to
// either method needs the same change in the other.
Msg mobile_video_record_data(Object_id id, Msg file)
{
    sK_mobile* m = k_mobile_of(id);
    sfile* f = file_arg(file);
    if (!m || !f)
        return 0;
    // An object that has a shape but no element is not being drawn: a lone 0 stands for it, and
    // replay turns it dormant. An object without a shape still gets the full record.
    if (m->shape && !m->render_node)
        return write_line(f, 0);
    write_line(f, 1);
    write_state_vector(f, m->pos);
    write_matrix(f, *m->matrix);
    // No flag in the record tells whether animation data follows, so the replayed object must have
    // an animation record exactly when the recorded one had.
    if (m->anims && shell_links.record_anim)
        shell_links.record_anim(m->anims, id, f);
    write_line(f, m->render_flags);
    if (id != player_id) {
        // The name is written only when the shape differs from the last one recorded, otherwise a
        // 0 stands in its place. The player's shape is left out altogether, and replay skips it by
        // the same id test.
        if (m->shape != m->recorded_shape) {
            write_line(f, 1);
            m->recorded_shape = m->shape;
            write_quoted_string(m->shape ? world_shape_name(m->shape) : "nil", f);
        } else {
            write_line(f, 0);
        }
    }
    if (shell_links.record_morph)
        shell_links.record_morph(m->morph, f);
    else
        write_line(f, 0);  // no morph record
    write_line(f, m->alpha_on);
    if (m->alpha_on) {
        write_line(f, m->alpha);
        write_line(f, m->alpha_dirty);
    }
    return write_line(f, m->per_poly);
}

// Applies one frame written by mobile_video_record_data. A failed read answers 0 at once, and the
// fields read up to then keep their new values.
Msg mobile_video_replay(Object_id id, Msg file)
{
    sK_mobile* m = k_mobile_of(id);
    sfile* f = file_arg(file);
    std::int32_t v[12] = {};
    if (!m || !f || !read_state_ints(f, v, 1))
        return 0;
    // Nothing follows a leading 0, so the method ends here. It leaves BASE_NOT_REPLAYED as it was;
    // only a full record clears it.
    if (!v[0]) {
        m->dormant = 1;
        return 1;
    }
    m->dormant = 0;
    m->status &= ~BASE_NOT_REPLAYED;
    if (!read_state_vector(f, &m->pos) || !read_state_ints(f, v, 9))
        return 0;
    std::memcpy(m->orientation.m, v, sizeof m->orientation.m);
    m->matrix = &m->orientation;
    if (m->render_node) {
        move_element(m->render_node, m->pos, m->matrix);
        // The element normalises the matrix it is given: the object keeps the
        // recorded one, as it had it in play.
        std::memcpy(m->orientation.m, v, sizeof m->orientation.m);
    }
    if (m->anims && shell_links.replay_anim && !shell_links.replay_anim(m->anims, f))
        return 0;
    if (!read_state_ints(f, &m->render_flags, 1))
        return 0;
    if (id != player_id) {
        if (!read_state_ints(f, v, 1))
            return 0;
        if (v[0]) {
            char name[33];
            if (read_quoted_string(name, 32, f) < 0)
                return 0;
            // "nil" stands for no shape. A name equal to the present shape's, ignoring case,
            // changes nothing; for any other name pre_load is sent while the old shape is still in
            // place, and then the new one is looked up.
            if (::strcasecmp(name, "nil") == 0) {
                m->shape = nullptr;
            } else if (!m->shape || ::strcasecmp(name, world_shape_name(m->shape)) != 0) {
                send_msg0(id, engine_sel.pre_load);
                m->shape = world_shape_find(name);
            }
        }
    }
    if (shell_links.replay_morph) {
        if (!shell_links.replay_morph(m->morph, f))
            return 0;
    } else if (!read_state_ints(f, v, 1) || (v[0] && !read_state_ints(f, v, 1))) {  // morph record flag
        return 0;
    }
    if (!read_state_ints(f, &m->alpha_on, 1))
        return 0;
    // These two numbers are in the record only when alpha_on is not 0.
    if (m->alpha_on && (!read_state_ints(f, &m->alpha, 1) || !read_state_ints(f, &m->alpha_dirty, 1)))
        return 0;
    return read_state_ints(f, &m->per_poly, 1);
}

// Appends the K_mobile fields after the parent's part. mobile_load_state_method reads the groups
// in the same order and sizes, so a field added here must be added there at the same place.
Msg mobile_save_state_method(Object_id id, Msg file)
{
    sK_mobile* m = k_mobile_of(id);
    sfile* f = file_arg(file);
    if (!m || !f || !mobile_save_state(id, file))
        return 0;
    const std::int32_t a[] = {m->strength, m->kpval, m->accel_applied};
    write_state_ints(f, a, 3);
    write_state_vector(f, m->accel);
    const std::int32_t b[] = {m->vflags, m->damping, m->render_flags};
    write_state_ints(f, b, 3);
    write_quoted_string(m->sound_name, f);
    write_state_float(f, m->sound_volume);
    const std::int32_t c[] = {m->sound_atten_start, m->sound_atten_end, m->room, m->previous_room,
                              m->second_room,       m->env_mask,        m->dormant};
    write_state_ints(f, c, 7);
    // The loader reads one number first and calls load_anim only if it is not 0, so a plain 0
    // means no animation. The morph part below works the same way.
    if (m->anims && shell_links.save_anim)
        shell_links.save_anim(m->anims, f);
    else
        write_line(f, 0);
    write_quoted_string(m->prime_shape, f);
    write_quoted_string(m->second_shape, f);
    if (m->morph && shell_links.save_morph)
        shell_links.save_morph(m->morph, f);
    else
        write_line(f, 0);
    const std::int32_t d[] = {m->velocity_pushed, m->alpha_on, m->alpha, m->alpha_dirty, m->fade_time, m->fade_elapsed};
    write_state_ints(f, d, 6);
    // Makes the saved shape the reference for replay: the next record names the shape only if it
    // has changed since this save.
    m->recorded_shape = m->shape;
    write_state_vector(f, m->saved_position);
    const std::int32_t e[] = {m->per_poly, m->collvol};
    return write_state_ints(f, e, 2);
}

// Restores what mobile_save_state_method wrote. A failed read answers 0 and leaves the object
// partly loaded.
Msg mobile_load_state_method(Object_id id, Msg file)
{
    sK_mobile* m = k_mobile_of(id);
    sfile* f = file_arg(file);
    if (!m || !f || !mobile_load_state(id, file))
        return 0;
    shell_progress_step();
    // Scratch space used again for each group of numbers; the largest group has seven.
    std::int32_t a[7] = {};
    if (!read_state_ints(f, a, 3))
        return 0;
    m->strength = a[0];
    m->kpval = a[1];
    m->accel_applied = a[2];
    if (!read_state_vector(f, &m->accel) || !read_state_ints(f, a, 3))
        return 0;
    m->vflags = a[0];
    m->damping = a[1];
    m->render_flags = a[2];
    if (!read_state_name(f, m->sound_name, SOUND_NAME_SIZE) || !read_state_float(f, &m->sound_volume) ||
        !read_state_ints(f, a, 7))
        return 0;
    m->sound_atten_start = a[0];
    m->sound_atten_end = a[1];
    m->room = a[2];
    m->previous_room = a[3];
    m->second_room = a[4];
    m->env_mask = a[5];
    m->dormant = a[6];
    if (!read_state_ints(f, a, 1))
        return 0;
    // A saved animation cannot be skipped without its hook, so a missing hook fails the load. A
    // null answer from load_anim is accepted, whereas a null morph record fails the load.
    if (a[0]) {
        if (!shell_links.load_anim)
            return 0;
        m->anims = shell_links.load_anim(id, f);
    }
    if (!read_state_name(f, m->prime_shape, SOUND_NAME_SIZE) || !read_state_name(f, m->second_shape, SOUND_NAME_SIZE) ||
        !read_state_ints(f, a, 1))
        return 0;
    if (a[0]) {
        if (!shell_links.load_morph)
            return 0;
        m->morph = shell_links.load_morph(id, f);
        if (!m->morph)
            return 0;
    }
    if (!read_state_ints(f, a, 6))
        return 0;
    m->velocity_pushed = a[0];
    m->alpha_on = a[1];
    m->alpha = a[2];
    m->alpha_dirty = a[3];
    m->fade_time = a[4];
    m->fade_elapsed = a[5];
    if (!read_state_vector(f, &m->saved_position) || !read_state_ints(f, a, 2))
        return 0;
    m->per_poly = a[0];
    m->collvol = a[1];
    return 1;
}

// Takes damage off the strength and answers the amount taken, or 0 when the object was killed.
// Damage equal to the strength kills: with strength 50, damage 50 kills, while damage 20 leaves 30
// and answers 20.
Msg mobile_hit(Object_id id, Msg, Msg damage)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    if (m->strength <= damage) {
        send_msg0(id, sel.kill);
        return 0;
    }
    m->strength -= static_cast<std::int32_t>(damage);
    return damage;
}

// Turns a damage rate into this frame's damage and sends it as a hit. Rate 80 with a frame_step of
// 10 gives 800 >> 3 = 100; a product from 0 to 7 gives 0.
Msg mobile_do_damage(Object_id id, Msg sender, Msg rate)
{
    return send_msg2(id, sel.hit, sender, (rate * frame_step) >> 3);
}

// Scales the caller's vector in place by damping / 128: with damping 64, a component of 1000
// becomes 500. The division drops the fraction, so a component of 1 becomes 0. A damping of 0
// means none is applied, not a full stop; the answer is 1 only when the vector was processed.
Msg mobile_damping(Object_id id, Msg vector)
{
    sK_mobile* m = k_mobile_of(id);
    auto* v = from_msg<GVector>(vector);
    if (!m || !m->damping || !v || (!v->x && !v->y && !v->z))
        return 0;
    auto damp = [&](std::int32_t& c) { c = narrow32(std::int64_t{c} * m->damping / 128); };
    damp(v->x);
    damp(v->y);
    damp(v->z);
    return 1;
}

// Queues the object for killing, after its collision box, the replay record and the network have
// been dealt with. The BASE_QUEUED test turns a further kill of a queued object into a plain
// answer, so none of this is done twice.
Msg mobile_kill(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    if (m->status & BASE_QUEUED)  // killed already this frame
        return id;
    // A restored game names the box by id: only a live box is killed with its owner.
    if (is_collvol(m->collvol))
        send_msg0(m->collvol, sel.kill);
    video_record_kill(id);
    // In a net game the removal is announced only for objects that carry one of these two list
    // flags.
    if (net_game && (m->list_flags & (LIST_NETMASTER | LIST_PICKUP)))
        shell_send_object_remove(id);
    queue_kill_object(id);
    return id;
}

Msg mobile_switching_worlds(Object_id id)
{
    if (sK_mobile* m = k_mobile_of(id))
        start_looping_sound(id, m->sound_name, m->sound_volume, m->sound_atten_start, m->sound_atten_end);
    return id;
}

// Answers 1 only when every room the object is in is drawn; an object that stands in two rooms
// needs both, and one without a first room gets 0.
Msg mobile_in_drawn_room(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m || !m->room || !send_msg0(m->room, sel.is_drawn))
        return 0;
    // The conditional binds weaker than ||, so the whole test before the question mark decides
    // between 1 and 0.
    return !m->second_room || send_msg0(m->second_room, sel.is_drawn) ? 1 : 0;
}

Msg mobile_update_room(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    // Must come before the hook, which receives the address of room and may overwrite it. Without
    // a hook the room stays, and both fields hold the same id afterwards.
    m->previous_room = m->room;
    if (shell_links.track_object_room)
        shell_links.track_object_room(id, &m->room, &m->second_room);
    return id;
}

// Drawn means that the object holds a render element, which forget_node takes away when
// mobile_draw finds nothing to show.
Msg mobile_is_drawn(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    return m && m->render_node ? 1 : 0;
}

Msg mobile_where_am_i(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    return m ? m->room : 0;
}

Msg mobile_has_anim(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    return m && m->anims ? 1 : 0;
}

Msg mobile_has_morph(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    return m && m->morph ? 1 : 0;
}

// The animation methods answer their "no animation" values without a record.
Msg mobile_setanim(Object_id id, Msg slot, Msg start_now, Msg restart)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m || !m->anims || !shell_links.set_anim)
        return 0;
    return shell_links.set_anim(m->anims, narrow32(slot), narrow32(start_now), narrow32(restart));
}

// Common path of the four animation queries below. It answers -1 without an animation record or
// hook, unlike mobile_setanim, which answers 0. The frame matters only to the query that sets one.
Msg anim_query(Object_id id, std::int32_t query, Msg frame = 0)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m || !m->anims || !shell_links.anim_query)
        return -1;
    return shell_links.anim_query(m->anims, query, narrow32(frame));
}

Msg mobile_getcuranimframe(Object_id id)
{
    return anim_query(id, ANIM_QUERY_FRAME);
}

Msg mobile_setcuranimframe(Object_id id, Msg frame)
{
    return anim_query(id, ANIM_QUERY_SET_FRAME, frame);
}

Msg mobile_getcuranim(Object_id id)
{
    return anim_query(id, ANIM_QUERY_CURRENT);
}

Msg mobile_getnextanim(Object_id id)
{
    return anim_query(id, ANIM_QUERY_NEXT);
}

// Frees the animation and morph records while the instance is still there, and only then passes
// the message to the parent class.
Msg mobile_destroy(Object_id id)
{
    if (sK_mobile* m = k_mobile_of(id)) {
        if (m->anims && shell_links.free_object_anim)
            shell_links.free_object_anim(m->anims);
        if (m->morph && shell_links.free_morph)
            shell_links.free_morph(m->morph);
        m->anims = m->morph = nullptr;
    }
    return resend_msg_to_class0(mobile_class, id);
}

// Removes the element and clears the pointer, so that the next draw starts with a new element
// instead of a removed one.
void forget_node(sK_mobile* m)
{
    if (m->render_node)
        remove_element(m->render_node);
    m->render_node = nullptr;
}

// Replaces the lower 16 flag bits by the object's and keeps the element's upper 16. Element flags
// 0x00050003 with object flags 0x0010 give 0x00050010.
void copy_flags(GElement* e, std::int32_t flags)
{
    e->flags = (e->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(flags) & 0xFFFFu);
}

// Keeps one element from frame to frame and hands it back to the shape picker. There are four ways
// through: nothing to show, one view element per polygon, drawing by the animation hook, and the
// plain or morphed shape. The answer is 1 on every path.
Msg mobile_draw(Object_id id)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 1;
    if (m->dormant || !m->shape) {
        forget_node(m);
        return 1;
    }
    // Remembered before the picker runs, to notice a change of level afterwards. With no element
    // it is null, so a freshly made one counts as changed.
    const sShape* before = m->render_node ? element_shape_level(m->render_node) : nullptr;
    if (m->per_poly) {
        // A split element and a whole one cannot stand in for each other. When per_poly has
        // changed since the last draw, the old element is dropped and a new one is made; the test
        // further down covers the opposite change.
        if (m->render_node && m->render_node->state != E_SPLIT) {
            forget_node(m);
            before = nullptr;
        }
        m->render_node = shape_pick_level_per_poly(m->shape, m->pos, m->matrix, m->render_node);
        if (GElement* e = m->render_node) {
            e->user = id;
            copy_flags(e, m->render_flags);
            // New parts appear only with a new level, so the id is written into them just then.
            // The list is a ring whose head holds no part: the walk starts after the head and ends
            // on coming back to it.
            if (element_shape_level(e) != before && e->shape() && e->shape()->parts)
                for (sList_node* n = e->shape()->parts->next; n != e->shape()->parts; n = n->next)
                    reinterpret_cast<GElement*>(n->data)->user = id;
        }
        return 1;
    }
    if (m->render_node && m->render_node->state == E_SPLIT) {
        forget_node(m);
        before = nullptr;
    }
    // A nonzero answer means that the hook has drawn the object, which leaves only alpha to apply.
    // On 0 the object is drawn as a plain shape below.
    if (m->anims && shell_links.draw_anim && shell_links.draw_anim(m->anims, id)) {
        if (m->render_node && m->alpha_on) {
            if (element_shape_level(m->render_node) != before)
                m->alpha_dirty = 1;
            apply_object_alpha(id, m, 0);
        }
        return 1;
    }
    m->render_node = m->morph ? shape_pick_level_own_points(m->shape, m->pos, m->matrix, m->render_node)
                              : shape_pick_level(m->shape, m->pos, m->matrix, m->render_node);
    GElement* e = m->render_node;
    if (!e)
        return 1;
    e->user = id;
    copy_flags(e, m->render_flags);
    const bool level_changed = element_shape_level(e) != before;
    if (level_changed && (m->render_flags & EF_POINT_NORMALS))
        compute_point_normals(e);
    if (m->morph && shell_links.draw_morph)
        shell_links.draw_morph(m->morph, id, level_changed);
    if (m->alpha_on) {
        // The polygons of the new level have not been given the object's alpha, so it has to be
        // written again even though the value is the same.
        if (level_changed)
            m->alpha_dirty = 1;
        // Comes after copy_flags, which would overwrite whatever flags this call sets in the lower
        // half.
        apply_object_alpha(id, m, 0);
    }
    return 1;
}

// Lets the parent reset first, so that these starting values are not overwritten by it.
Msg mobile_reset(Object_id id)
{
    resend_msg_to_class0(mobile_class, id);
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    m->env_mask = ENV_INSIDE;
    m->velocity_pushed = 0;
    m->alpha = 255;
    return id;
}

Msg mobile_prime_shape(Object_id id)
{
    if (sK_mobile* m = k_mobile_of(id))
        m->shape = shape_find(m->prime_shape);
    return id;
}

Msg mobile_second_shape(Object_id id)
{
    if (sK_mobile* m = k_mobile_of(id))
        m->shape = shape_find(m->second_shape);
    return id;
}

// Stores the value and marks it for the next draw. It does not set alpha_on, and mobile_draw
// ignores alpha while that is 0.
Msg mobile_set_alpha(Object_id id, Msg value)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    m->alpha = static_cast<std::int32_t>(value);
    m->alpha_dirty = 1;
    return id;
}

// Starts a fade that step_cloak_fade carries on. The sign of fade_time gives the direction:
// negative fades out, positive fades in. With alpha_on set, cloaking starts only from 255 and
// uncloaking only from 0, so a request in the middle of a fade is ignored. Values of `on` other
// than 0 and 1 do nothing.
Msg mobile_cloak(Object_id id, Msg on)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    if (on == 1) {
        if (!m->alpha_on || m->alpha == 255) {
            m->alpha_on = m->alpha_dirty = 1;
            m->fade_time = -2400;
            m->fade_elapsed = 0;
            m->list_flags |= LIST_CLOAKED;
        }
    } else if (on == 0) {
        if (!m->alpha_on || m->alpha == 0) {
            m->alpha_on = m->alpha_dirty = 1;
            m->fade_time = 1600;
            m->fade_elapsed = 0;
            m->list_flags &= ~LIST_CLOAKED;
        }
    }
    return id;
}

// Turns the object to face the same way as the other one, not towards it: the aim point lies 4096
// units from the object's own position, along the other's forward axis.
Msg mobile_turn_to(Object_id id, Msg other)
{
    sK_mobile* m = k_mobile_of(id);
    sWorld* o = world_part_of(static_cast<Object_id>(other));
    if (!m || !o)
        return 0;
    GVector forward{};
    rotate_vector({0, 0, 4096}, forward, o->matrix ? o->matrix : &o->orientation);
    const GVector aim{m->pos.x + forward.x, m->pos.y + forward.y, m->pos.z + forward.z};
    // The turn allowed in this frame grows with frame_step: 80 gives 1310400 >> 3 = 163800, and
    // divided by 100 that is 1638. The third axis gets 0, so it is not turned.
    const std::int32_t limit = (frame_step * 16380 >> 3) / 100;
    turn_towards(id, aim, {limit, limit, 0}, 1);
    return id;
}

}  // namespace

// Answers the instance only for K_mobile and the classes derived from it. The handlers rely on the
// null answer to refuse other ids.
sK_mobile* k_mobile_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !k_mobile_class || !is_ancestor(cls, k_mobile_class))
        return nullptr;
    return instance_of<sK_mobile>(id);
}

// The mass belongs to the class, not to the object; ids of other classes give 0. The cast needs
// every derived class record to be at least as large as sK_mobile_class, as K_transient's is.
std::int32_t class_mass_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !k_mobile_class || !is_ancestor(cls, k_mobile_class))
        return 0;
    return static_cast<sK_mobile_class*>(cls)->class_mass;
}

// Moves a cloak fade on by one frame. Call it only while fade_time is not 0, because at 0 the last
// branch runs and sets alpha to 0. Time is added after alpha is worked out, so the first step
// shows the starting value.
void step_cloak_fade(sK_mobile* m)
{
    if (!m)
        return;
    if (m->fade_time > 0) {
        if (m->fade_elapsed < m->fade_time) {
            // Rises from 0: 400 of 1600 gives 400 * 255 / 1600 = 63.
            m->alpha = narrow32(std::int64_t{m->fade_elapsed} * 255 / m->fade_time);
        } else {
            m->fade_time = 0;
            m->alpha = 255;
            m->fade_elapsed = 0;
        }
    } else if (m->fade_elapsed < -std::int64_t{m->fade_time}) {
        // fade_time is negative here, so the two signs cancel and alpha falls from 255. With -2400
        // and 600 elapsed, -1800 * 255 / -2400 gives 191.
        m->alpha = narrow32((std::int64_t{m->fade_time} + m->fade_elapsed) * 255 / m->fade_time);
    } else {
        m->fade_time = 0;
        m->alpha = 0;
        m->fade_elapsed = 0;
    }
    m->alpha_dirty = 1;
    m->fade_elapsed += frame_step;
}

// Writes alpha into every polygon of the element's shape. Split elements are left alone, and only
// the low 8 bits of the value are kept.
void set_shape_alpha(Object_id id, std::int32_t alpha)
{
    sWorld* w = world_part_of(id);
    if (!w || !w->render_node || w->render_node->state != E_SHAPE || !w->render_node->shape())
        return;
    for (GPolygon* p = w->render_node->shape()->chain; p; p = p->next)
        p->colour.flag = static_cast<std::uint8_t>(alpha);
}

// Writes the polygons only when alpha is marked dirty or the caller forces it, but sets the
// element's flags on each call, since mobile_draw copies the object's flags over them every frame.
void apply_object_alpha(Object_id id, sK_mobile* m, std::int32_t force)
{
    if (!m)
        return;
    if (force)
        m->alpha_dirty = 1;
    if (m->alpha_dirty) {
        set_shape_alpha(id, m->alpha);
        m->alpha_dirty = 0;
    }
    GElement* e = m->render_node;
    if (!e)
        return;
    // At 0 the element is hidden, and at 255 it is drawn without translucency; only values between
    // need blending.
    if (m->alpha == 0)
        e->flags |= EF_HIDDEN;
    else if (m->alpha == 255)
        e->flags &= ~EF_TRANSLUCENT;
    else
        e->flags |= EF_TRANSLUCENT;
}

// Pushes two moving objects apart along the line between their centres. The strength grows with k,
// the elasticity and the size of their velocity difference. That size has no sign, so objects
// already moving apart are pushed as well.
void repulsive_shove(Object_id a, Object_id b, std::int32_t k)
{
    sK_mobile* pa = k_mobile_of(a);
    sK_mobile* pb = k_mobile_of(b);
    if (!pa || !pb)
        stop("repulsive_shove problem");
    // Bounds the global itself, so the corrected value stays for later users.
    robot_elasticity = std::clamp(robot_elasticity, 0, 256);
    const std::int64_t force = robot_elasticity;
    GVector dv{};
    const std::int64_t c = point_distance(pa->velocity, pb->velocity, dv);
    const std::int64_t ma = class_mass_of(a), mb = class_mass_of(b);
    // Guards the division by the total mass in push.
    if (ma + mb == 0)
        return;
    GVector d{pb->pos.x - pa->pos.x, pb->pos.y - pa->pos.y, pb->pos.z - pa->pos.z};
    normalise_vector(d);
    // Each object is pushed in proportion to the other's mass. With masses 10 and 30, the heavier
    // takes 10/40 of the push and the lighter 30/40.
    auto push = [&](std::int32_t dir, std::int64_t other_mass) {
        const std::int64_t base = std::int64_t{dir} * k * c / 65536;
        return narrow32(base * other_mass * force / ((ma + mb) * 4096));
    };
    // Both pushes are worked out before either is sent, so the first message cannot affect the
    // second. The vectors are locals: a receiver must not keep their addresses.
    GVector to_b{push(d.x, ma), push(d.y, ma), push(d.z, ma)};
    GVector to_a{push(-d.x, mb), push(-d.y, mb), push(-d.z, mb)};
    send_msg1(b, sel.add_velocity, to_msg(&to_b));
    send_msg1(a, sel.add_velocity, to_msg(&to_a));
}

// Builds both classes and answers K_mobile. The parent mobile_class must exist by then. Handlers
// that take a pointer argument are registered with pointer_method, those that take ids or numbers
// with method.
sClass* define_k_mobile_class()
{
    auto* c = static_cast<sK_mobile_class*>(
        new_class(sizeof(sK_mobile_class), "K_mobile", sizeof(sK_mobile), mobile_class));
    add_methods(c, {
                       pointer_method("file_read", k_file_read),
                       method("pre_load", k_pre_load),
                       method("post_load", k_pre_load),
                       pointer_method("fd_read", mobile_fd_read),
                       pointer_method("add_accel", mobile_add_accel),
                       pointer_method("add_velocity", mobile_add_velocity),
                       pointer_method("video_record", mobile_video_record),
                       pointer_method("video_record_data", mobile_video_record_data),
                       pointer_method("video_replay", mobile_video_replay),
                       pointer_method("save_state", mobile_save_state_method),
                       pointer_method("load_state", mobile_load_state_method),
                       method("hit", mobile_hit),
                       method("do_damage", mobile_do_damage),
                       pointer_method("damping", mobile_damping),
                       method("kill", mobile_kill),
                       method("switching_worlds", mobile_switching_worlds),
                       method("in_drawn_room", mobile_in_drawn_room),
                       method("update_room", mobile_update_room),
                       method("is_drawn", mobile_is_drawn),
                       method("where_am_i", mobile_where_am_i),
                       method("has_anim", mobile_has_anim),
                       method("has_morph", mobile_has_morph),
                       method("setanim", mobile_setanim),
                       method("getcuranimframe", mobile_getcuranimframe),
                       method("setcuranimframe", mobile_setcuranimframe),
                       method("getcuranim", mobile_getcuranim),
                       method("getnextanim", mobile_getnextanim),
                       method("destroy", mobile_destroy),
                       method("draw", mobile_draw),
                       method("reset", mobile_reset),
                       method("prime_shape", mobile_prime_shape),
                       method("second_shape", mobile_second_shape),
                       method("set_alpha", mobile_set_alpha),
                       method("cloak", mobile_cloak),
                       method("is_mobile", answer_one),
                       method("turn_to", mobile_turn_to),
                       method("draw_debug_overlay", k_draw_debug_overlay),
                   });
    c->class_mass = 10;
    intern_selectors({"video_record_data", "fd_read", "damping", "is_drawn", "add_velocity", "hit", "is_mobile",
                      "is_gui_object", "pre_load"});
    sel = {getsym("video_record_data"), getsym("hit"),      getsym("is_gui_object"),
           getsym("kill"),              getsym("is_drawn"), getsym("add_velocity")};
    // From here on k_mobile_of and class_mass_of recognise objects of this class.
    k_mobile_class = c;
    // The short-lived variant: ids go back to the free list when destroyed.
    k_transient_class = new_class(sizeof(sK_mobile_class), "K_transient", sizeof(sK_mobile), c);
    // This is the only method K_transient adds; everything else comes from K_mobile.
    add_methods(k_transient_class, {method("remove", remove_free_id)});
    return c;
}
