// Door and MorpDoor (see door.h).

#include "Code/objects/door.h"

#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gravity.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/objlists.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Code/objects/volume.h"
#include "Code/objects/wall.h"
#include "core/stop.h"
#include "World/param.h"
#include "World/shape_hooks.h"

#include <algorithm>

// Both pointers stay null until define_door_classes fills them. door_of answers null while
// door_class is unset.
sClass* door_class = nullptr;
sClass* morpdoor_class = nullptr;

namespace {

constexpr std::int32_t SHAPE_IN_LEVEL_FOLDER = 0x200000;

// Filled by define_door_classes with a positional initialiser, so a member added or moved here
// must be moved there as well; a mismatch would still compile and send the wrong message.
struct Selectors {
    sSymbol *open, *close, *setanim, *getcuranim, *is_gun, *is_projectile;
} sel{};

// Null when the door has no collision box, for instance because collvol_attach could make none and
// left the id 0. Callers test for it.
sCollVol* box_of(const sDoor* d)
{
    return instance_in_class<sCollVol>(d->collvol, collvol_class);
}

// Takes the corners as minimum, then maximum, the order in which open_box and closed_box are
// filled. It changes only the bounds, not whether the box is enabled.
void set_box(sCollVol* box, const GVector corners[2])
{
    box->box_min = corners[0];
    box->box_max = corners[1];
}

// Both repulsion volumes on or off; a missing one is a broken level.
void switch_volumes(const sDoor* d, std::int32_t on)
{
    static const char* const faults[2] = {"oops vola prob door", "oops volb prob door"};
    for (int i = 0; i < 2; ++i) {
        sVolume* vol = volume_of(d->linked_object[i]);
        if (!vol)
            stop("%s", faults[i]);
        vol->on = on;
    }
}

void make_volumes(Object_id id, sDoor* d, sParam_block* block)
{
    // The default is already in world units and skips scale_file_units; a width from the block is
    // in file units and is scaled.
    std::int32_t depth = 15360;
    if (param_find_key(block, ":repulse_width")) {
        param_read_int(block, &depth);
        depth = scale_file_units(depth);
    }
    create_robgravity_volumes_from_shape(id, d->matrix, d->shape, depth, d->linked_object);
}

// Used while reading the level. It first checks that both volumes exist, because switch_volumes
// stops the program on a missing one.
void volumes_for_state(const sDoor* d)
{
    if (volume_of(d->linked_object[0]) && volume_of(d->linked_object[1]))
        switch_volumes(d, d->state == DOOR_CLOSED);
}

// The end of entering a state, shared by both classes: the sound, the next
// state of an opening or closing, the autoclose count.
void after_entering(Object_id id, sDoor* d)
{
    // The sound belongs to the start of a movement. Arriving at open or closed makes none here.
    if (d->state == DOOR_OPENING || d->state == DOOR_CLOSING)
        shell_play_net_sound(game_sounds.door_1, id, 1.0f);
    // Entering a moving state queues its end state at once, so one request runs through two
    // changes. A closed door told to open goes 0 to 1 in one update with target 2 and `changing`
    // set again; when the movement is over, a later update goes from 1 to 2, and nothing more is
    // queued.
    if (d->state == DOOR_OPENING) {
        d->target_state = DOOR_OPEN;
        d->changing = 1;
    } else if (d->state == DOOR_CLOSING) {
        d->target_state = DOOR_CLOSED;
        d->changing = 1;
    }
    // Reloads the full count on each arrival at open. A time of 0 means the door stays open until
    // told otherwise.
    if (d->state == DOOR_OPEN && d->autoclose_time)
        d->autoclose_left = d->autoclose_time;
}

// Zero means no count is running. Since the count is loaded earlier in the same update, the first
// frame_step comes off at once. A negative autoclose time therefore runs out on that first step.
void count_down_autoclose(Object_id id, sDoor* d)
{
    if (!d->autoclose_left)
        return;
    d->autoclose_left -= frame_step;
    if (d->autoclose_left <= 0) {
        d->autoclose_left = 0;
        // Sends `close` as a message, which merely records the request. The change itself is made
        // by the next update, because the state block has already run in this one.
        send_msg0(id, sel.close);
    }
}

Msg door_update(Object_id id)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    // While the door is dormant nothing below runs: the animation, a pending change and the
    // autoclose count all stand still and go on from the same point later.
    if (!structure_env_active(d))
        return id;
    // Stepped before the pending change is looked at, so the question about the current animation
    // below sees this frame's progress.
    if (d->anims)
        step_object_anim(static_cast<Object_anim*>(d->anims), id);
    if (d->changing) {
        // Animation slots carry the same numbers as the states, so target_state serves as both.
        // The change goes through when the wanted animation is already current or when `setanim`
        // answers 0. With another answer `changing` stays set and the request is repeated next
        // update.
        if (send_msg0(id, sel.getcuranim) == d->target_state ||
            send_msg3(id, sel.setanim, d->target_state, 0, 0) == 0)
            d->changing = 0;
        if (!d->changing) {
            d->state = d->target_state;
            // The box counts only while the door is closed. Turning it on is followed by an
            // immediate refresh of its list membership, since the regular refresh comes every 16th
            // frame and shots could pass a closed door until then.
            if (sCollVol* box = box_of(d)) {
                box->enabled = d->state == DOOR_CLOSED;
                if (box->enabled)
                    collvol_update_active(d->collvol);
            }
            switch_volumes(d, d->state == DOOR_CLOSED);
            after_entering(id, d);
        }
    }
    count_down_autoclose(id, d);
    return id;
}

// The box follows a running morph from one shape's bounds to the other's.
void slide_box(sMorpDoor* d, const Object_morph* m)
{
    // Called after the morph has been stepped and before a state change is made, so the box
    // matches the shape of this frame. It does nothing for a morph that has stopped;
    // morpdoor_update then sets the exact end bounds.
    sCollVol* box = box_of(d);
    if (!box || !m || !m->running)
        return;
    // Progress is counted in tenths of the duration's unit. With a duration of 200 and a progress
    // of 1000, f is 100 and f / e is one half, so a corner moving from 0 to 4000 stands at 2000.
    // The test on e below also keeps the division from meeting zero.
    const std::int64_t e = m->duration[m->current], f = m->progress / 10;
    if (e <= 0 || (d->state != DOOR_OPENING && d->state != DOOR_CLOSING))
        return;
    const GVector* from = d->state == DOOR_OPENING ? d->closed_box : d->open_box;
    const GVector* to = d->state == DOOR_OPENING ? d->open_box : d->closed_box;
    // Works in 64 bits, as the difference of two coordinates times f can exceed 32. Each corner is
    // computed from the fixed end bounds and not from its last position, so rounding does not add
    // up over the frames.
    auto mix = [&](std::int32_t a, std::int32_t b) { return narrow32(a + (std::int64_t{b} - a) * f / e); };
    for (int i = 0; i < 2; ++i) {
        GVector& c = i == 0 ? box->box_min : box->box_max;
        c = {mix(from[i].x, to[i].x), mix(from[i].y, to[i].y), mix(from[i].z, to[i].z)};
    }
}

Msg morpdoor_update(Object_id id)
{
    sMorpDoor* d = morpdoor_of(id);
    if (!d)
        return 0;
    if (!structure_env_active(d))
        return id;
    // The morph is stepped first: both the sliding box and morph_done below must see this frame's
    // progress.
    auto* m = static_cast<Object_morph*>(d->morph);
    if (m) {
        step_morph(m, id);
        if (d->single_slide)
            slide_box(d, m);
    }
    if (d->changing) {
        // A door at rest changes at once, a moving one waits for its morph to end. So a `close`
        // that comes during opening replaces the queued target; the opening runs to its end, and
        // the door goes straight from opening to closing without entering open.
        if ((d->state != DOOR_OPENING && d->state != DOOR_CLOSING) || morph_done(m))
            d->changing = 0;
        if (!d->changing) {
            // Morph 0 leads from closed to open and morph 1 back, the order in which
            // morpdoor_fd_read adds them.
            if (d->target_state == DOOR_OPENING)
                start_morph(m, 0);
            else if (d->target_state == DOOR_CLOSING)
                start_morph(m, 1);
            d->state = d->target_state;
            sCollVol* box = box_of(d);
            // An ordinary door drops its box as soon as it leaves closed. A single_slide door
            // keeps it enabled, and on reaching open it gets the exact open bounds, because
            // slide_box stops following once the morph is no longer running.
            if (d->state != DOOR_CLOSED) {
                if (box && !d->single_slide)
                    box->enabled = 0;
                else if (box && d->state == DOOR_OPEN)
                    set_box(box, d->open_box);
            } else if (box) {
                // The sliding box was enabled all along and needs just its exact closed bounds.
                // The ordinary one is switched on again and put on the list without waiting for
                // its turn.
                if (d->single_slide) {
                    set_box(box, d->closed_box);
                } else {
                    box->enabled = 1;
                    collvol_update_active(d->collvol);
                }
            }
            switch_volumes(d, d->state == DOOR_CLOSED);
            after_entering(id, d);
        }
    }
    count_down_autoclose(id, d);
    return id;
}

// Records the request for update to carry out. It is ignored while `on` is 0 or less, and for a
// door that is already open or opening, so repeated calls do not restart the movement or its
// sound.
Msg door_open(Object_id id)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    if (d->on > 0 && d->state != DOOR_OPEN && d->state != DOOR_OPENING) {
        d->target_state = DOOR_OPENING;
        d->changing = 1;
    }
    return id;
}

// Unlike door_open it does not ask for `on`. door_deactivate depends on this: it has lowered the
// count to 0 or less by the time it sends `close`.
Msg door_close(Object_id id)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    if (d->state != DOOR_CLOSED && d->state != DOOR_CLOSING) {
        d->target_state = DOOR_CLOSING;
        d->changing = 1;
    }
    return id;
}

// Reverses by the current state, with a moving door counted as being where it is heading: closed
// and closing lead to opening, open and opening to closing. `on` is not consulted, so a toggle
// also works on a door that `open` would leave shut.
Msg door_toggle(Object_id id)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    d->changing = 1;
    d->target_state = d->state == DOOR_CLOSED || d->state == DOOR_CLOSING ? DOOR_OPENING : DOOR_CLOSING;
    return id;
}

Msg door_hit(Object_id id, Msg sender, Msg)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    // The sender is asked by message whether it is a gun or a projectile, so other sources of a
    // hit leave the door alone. Opening goes through `open` and is thus still subject to `on`.
    const auto from = static_cast<Object_id>(sender);
    if (d->open_on_hit && (send_msg0(from, sel.is_gun) || send_msg0(from, sel.is_projectile)))
        send_msg0(id, sel.open);
    return id;
}

// Answers 1 in each case: the touch that starts the opening is still stopped, and the way becomes
// free only as the door moves. The test of player_id against 0 keeps a mover of id 0 from matching
// when there is no player.
Msg treat_as_solid(Object_id id, Msg mover, bool in_network_game_too)
{
    sDoor* d = door_of(id);
    if (d && d->open_on_hit && static_cast<Object_id>(mover) == player_id && player_id &&
        (in_network_game_too || !net_game))
        send_msg0(id, sel.open);
    return 1;
}

Msg door_treat_as_solid(Object_id id, Msg mover)
{
    return treat_as_solid(id, mover, true);
}

// In a network game touching a MorpDoor does not open it, though a shot still can, as door_hit
// makes no such distinction.
Msg morpdoor_treat_as_solid(Object_id id, Msg mover)
{
    return treat_as_solid(id, mover, false);
}

// `on` is a count, not a flag. A door read with ":on -1" goes to 0 on the first activation and
// stays shut, then to 1 on the second and opens if open_on_activate is set.
Msg door_activate(Object_id id)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    if (++d->on > 0 && d->open_on_activate)
        send_msg0(id, sel.open);
    return id;
}

// The counterpart of door_activate: a door activated up to 2 stays as it is on the first
// deactivation, which leaves 1, and is told to close on the second, which leaves 0.
Msg door_deactivate(Object_id id)
{
    sDoor* d = door_of(id);
    if (!d)
        return 0;
    if (--d->on <= 0 && d->open_on_activate)
        send_msg0(id, sel.close);
    return id;
}

// The start of both readers: the repulsion volumes, `on` and the inside-only
// default; false when the object reads no further key.
bool read_common_start(Object_id id, sDoor* d, sParam_block* block)
{
    // The base class reader has run by now. An object it left queued for kill gets no volumes, and
    // the callers return before making a box.
    if (queued_for_kill(id))
        return false;
    make_volumes(id, d, block);
    d->on = 1;
    // Without either key the mask is set to inside only, whatever it held before. With one of them
    // the mask is left as it stands.
    if (!param_find_key(block, ":space_only") && !param_find_key(block, ":all_environments"))
        d->env_mask = ENV_INSIDE;
    return true;
}

// A state outside 0..3 is taken as the nearest.
void read_state_key(sDoor* d, sParam_block* block)
{
    if (param_find_key(block, ":state"))
        param_read_int(block, &d->state);
    // The clamp matters because the state is used as an animation slot and selects the case in
    // morpdoor_fd_read.
    d->state = std::clamp(d->state, 0, 3);
}

// The flags, the autoclose time (seconds x scale) and ":on".
void read_common_end(sDoor* d, sParam_block* block, float autoclose_scale)
{
    // Must follow read_state_key, since the autoclose count starts at once for a door placed open
    // or opening. ":autoclose 5" gives 500 with a scale of 100 and 4000 with 800.
    if (param_find_key(block, ":open_on_hit"))
        d->open_on_hit = 1;
    if (param_find_key(block, ":open_on_activate"))
        d->open_on_activate = 1;
    d->autoclose_left = 0;
    float seconds = 0;
    if (param_find_key(block, ":autoclose") && param_read_float(block, &seconds)) {
        // Clamped before the cast, because converting a float beyond the range of a 32-bit integer
        // is undefined. The limit of 2.0e9 lies just inside that range.
        d->autoclose_time = static_cast<std::int32_t>(std::clamp(seconds * autoclose_scale, -2.0e9f, 2.0e9f));
        if (d->state == DOOR_OPEN || d->state == DOOR_OPENING)
            d->autoclose_left = d->autoclose_time;
    }
    // Replaces the 1 set by read_common_start, so a level can start a door switched off or with a
    // negative count.
    if (param_find_key(block, ":on"))
        param_read_int(block, &d->on);
}

// A door placed in a moving state has not gone through after_entering, so its end state is queued
// here. Without this update would see no pending change and leave it half way.
void continue_half_way(sDoor* d)
{
    if (d->state == DOOR_OPENING || d->state == DOOR_CLOSING) {
        d->target_state = d->state == DOOR_OPENING ? DOOR_OPEN : DOOR_CLOSED;
        d->changing = 1;
    }
}

Msg door_fd_read(Object_id id, Msg block_msg)
{
    // The base reader goes first, as the volumes and the box below are built from the shape and
    // matrix.
    resend_msg_to_class1(realobj_class, id, block_msg);
    sDoor* d = door_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!d || !block || !read_common_start(id, d, block))
        return id;
    read_state_key(d, block);
    // No corners are given, so the box takes the shape's bounds. Its mask covers shots alone;
    // movers are not stopped by this box.
    d->collvol = collvol_attach(id, d->shape, d->state == DOOR_CLOSED, nullptr, nullptr, COLLVOL_STOPS_SHOTS);
    continue_half_way(d);
    volumes_for_state(d);
    send_msg3(id, sel.setanim, d->state, 1, 0);
    read_common_end(d, block, 100.0f);
    return id;
}

Msg morpdoor_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(realobj_class, id, block_msg);
    sMorpDoor* d = morpdoor_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!d || !block || !read_common_start(id, d, block))
        return id;
    // The default of 200 hundredths is two seconds each way.
    d->open_time = d->close_time = 200;
    if (param_find_key(block, ":open_time"))
        param_read_int(block, &d->open_time);
    if (param_find_key(block, ":close_time"))
        param_read_int(block, &d->close_time);
    sShape* closed = d->shape;
    char name[PARAM_TOKEN_MAX + 1];
    if (!param_find_key(block, ":open_shape") || !param_read_string(block, name, sizeof name))
        stop("No open shape for MorpDoor %s", closed ? world_shape_name(closed) : "nil");
    sShape* open = world_shape_find(name);
    auto* m = new_morph(id);
    // The order of these two calls fixes the morph numbers: start_morph with 0 opens, with 1
    // closes.
    add_morph_target(m, closed, open, d->open_time, 1);
    add_morph_target(m, open, closed, d->close_time, 1);
    d->morph = m;
    if (param_find_key(block, ":single_slide")) {
        d->single_slide = 1;
        shape_bounds_min(&d->closed_box[0], closed);
        shape_bounds_max(&d->closed_box[1], closed);
        shape_bounds_min(&d->open_box[0], open);
        shape_bounds_max(&d->open_box[1], open);
    }
    read_state_key(d, block);
    // Doubles as the enabled flag of the boxes below. Off the closed state an ordinary door gets a
    // disabled box with the closed bounds, ready for when it shuts; a sliding one gets an enabled
    // box with the bounds of the shape its movement starts from or rests in.
    const std::int32_t slide = d->single_slide;
    switch (d->state) {
    case DOOR_CLOSED:
        d->collvol = collvol_attach(id, closed, 1, nullptr, nullptr, COLLVOL_STOPS_SHOTS);
        d->shape = closed;
        break;
    case DOOR_OPENING:
        d->collvol = collvol_attach(id, closed, slide, nullptr, nullptr, COLLVOL_STOPS_SHOTS);
        start_morph(m, 0);
        break;
    case DOOR_OPEN:
        d->collvol = collvol_attach(id, slide ? open : closed, slide, nullptr, nullptr, COLLVOL_STOPS_SHOTS);
        d->shape = open;
        break;
    // The state is clamped to 0..3, so this case is closing: the morph starts from the open shape.
    default:
        d->collvol = collvol_attach(id, slide ? open : closed, slide, nullptr, nullptr, COLLVOL_STOPS_SHOTS);
        start_morph(m, 1);
        break;
    }
    continue_half_way(d);
    volumes_for_state(d);
    read_common_end(d, block, 800.0f);
    set_list_membership(id, LIST_BODY);
    d->list_flags |= SHAPE_IN_LEVEL_FOLDER;
    return id;
}

// Fills the first seven entries and leaves the rest of the array to the caller. The order is that
// of the state file and must agree with set_door_fields. open_on_activate is not among them, as
// Door keeps it at index 7 and MorpDoor at 9.
std::int32_t door_fields(sDoor* d, std::int32_t* v)
{
    const std::int32_t fields[] = {d->state,          d->target_state,   d->changing, d->open_on_hit,
                                   d->autoclose_time, d->autoclose_left, d->on};
    std::copy(std::begin(fields), std::end(fields), v);
    return 7;
}

void set_door_fields(sDoor* d, const std::int32_t* v)
{
    d->state = std::clamp(v[0], 0, 3);
    d->target_state = std::clamp(v[1], 0, 3);
    d->changing = v[2];
    d->open_on_hit = v[3];
    d->autoclose_time = v[4];
    d->autoclose_left = v[5];
    d->on = v[6];
}

Msg door_save_state(Object_id id, Msg file)
{
    sDoor* d = door_of(id);
    sfile* f = state_file_arg(file);
    // The base class writes its part first, and loading reads it back in the same order. If it
    // answers 0 the door writes nothing.
    if (!d || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    std::int32_t v[8];
    door_fields(d, v);
    v[7] = d->open_on_activate;
    return write_state_ints(f, v, 8) ? 1 : 0;
}

Msg door_load_state(Object_id id, Msg file)
{
    sDoor* d = door_of(id);
    sfile* f = state_file_arg(file);
    std::int32_t v[8];
    // The tests run from left to right, so the base part is read before the eight integers, and no
    // field of the door is touched if either fails.
    if (!d || !f || !resend_msg_to_class1(realobj_class, id, file) || !read_state_ints(f, v, 8))
        return 0;
    set_door_fields(d, v);
    d->open_on_activate = v[7];
    return 1;
}

Msg morpdoor_save_state(Object_id id, Msg file)
{
    sMorpDoor* d = morpdoor_of(id);
    sfile* f = state_file_arg(file);
    if (!d || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    std::int32_t v[11];
    door_fields(d, v);
    v[7] = d->open_time;
    v[8] = d->close_time;
    v[9] = d->open_on_activate;
    v[10] = d->single_slide;
    write_state_ints(f, v, 11);
    // Open minimum and maximum, then closed minimum and maximum; morpdoor_load_state reads them in
    // this order.
    for (const GVector& c : {d->open_box[0], d->open_box[1], d->closed_box[0], d->closed_box[1]})
        write_state_vector(f, c);
    return 1;
}

Msg morpdoor_load_state(Object_id id, Msg file)
{
    sMorpDoor* d = morpdoor_of(id);
    sfile* f = state_file_arg(file);
    std::int32_t v[11];
    if (!d || !f || !resend_msg_to_class1(realobj_class, id, file) || !read_state_ints(f, v, 11))
        return 0;
    set_door_fields(d, v);
    d->open_time = v[7];
    d->close_time = v[8];
    d->open_on_activate = v[9];
    d->single_slide = v[10];
    for (GVector* c : {&d->open_box[0], &d->open_box[1], &d->closed_box[0], &d->closed_box[1]})
        if (!read_state_vector(f, c))
            return 0;
    return 1;
}

Msg morpdoor_destroy(Object_id id)
{
    // The shape names are handed over before the base class destroys the object, while the
    // instance and its morph can still be read.
    if (sMorpDoor* d = morpdoor_of(id))
        if (const auto* m = static_cast<const Object_morph*>(d->morph))
            for (int i = 0; i < m->count && i < 2; ++i)
                release_shape_later(m->to[i]);
    return resend_msg_to_class0(realobj_class, id);
}

// Both classes answer the same messages and differ in the five passed in. Methods whose argument
// is a pointer are registered with pointer_method, and a new one of that kind must be too.
void add_door_methods(sClass* c, Msg (*update)(Object_id), Msg (*solid)(Object_id, Msg), Msg (*fd_read)(Object_id, Msg),
                      Msg (*save)(Object_id, Msg), Msg (*load)(Object_id, Msg))
{
    add_methods(c, {
                       method("update", update),
                       method("open", door_open),
                       method("close", door_close),
                       method("hit", door_hit),
                       method("toggle", door_toggle),
                       pointer_method("save_state", save),
                       pointer_method("load_state", load),
                       pointer_method("fd_read", fd_read),
                       method("treat_as_solid", solid),
                       method("activate", door_activate),
                       method("deactivate", door_deactivate),
                       method("pre_load", level_pre_load),
                   });
}

}  // namespace

sDoor* door_of(Object_id id)
{
    sClass* cls = object_class(id);
    // Both classes must be tested: MorpDoor's class descends from realobj_class and not from
    // door_class, although its struct extends sDoor. That shared beginning is what lets the door
    // methods work on either.
    if (!cls || !door_class || !(is_ancestor(cls, door_class) || is_ancestor(cls, morpdoor_class)))
        return nullptr;
    return instance_of<sDoor>(id);
}

sMorpDoor* morpdoor_of(Object_id id)
{
    return instance_in_class<sMorpDoor>(id, morpdoor_class);
}

bool structure_env_active(sK_mobile* m)
{
    // The object acts when its mask shares at least one bit with the current environment. An
    // inside-only door gives 0 while the environment is outside and becomes dormant. The flag is
    // written on each call, so a moving object has to call this from its update.
    m->dormant = (m->env_mask & current_environment) ? 0 : 1;
    return !m->dormant;
}

sfile* state_file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

void release_shape_later(const sShape* shape)
{
    if (shape)
        defer_shape_release(world_shape_name(shape));
}

// Needs realobj_class to exist already, as both classes are built on it.
sClass* define_door_classes()
{
    intern_selectors({"setanim", "getcuranim", "open", "close", "hit", "is_projectile", "is_gun"});
    sel = {getsym("open"), getsym("close"), getsym("setanim"), getsym("getcuranim"), getsym("is_gun"),
           getsym("is_projectile")};
    door_class = new_class(sizeof(sRealobj_class), "Door", sizeof(sDoor), realobj_class);
    add_door_methods(door_class, door_update, door_treat_as_solid, door_fd_read, door_save_state, door_load_state);
    morpdoor_class = new_class(sizeof(sRealobj_class), "MorpDoor", sizeof(sMorpDoor), realobj_class);
    add_door_methods(morpdoor_class, morpdoor_update, morpdoor_treat_as_solid, morpdoor_fd_read,
                     morpdoor_save_state, morpdoor_load_state);
    add_methods(morpdoor_class, {method("destroy", morpdoor_destroy)});
    return door_class;
}
