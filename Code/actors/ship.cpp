// Steered craft Ship (see ship.h).

#include "Code/actors/ship.h"
#include "Code/objects/camera.h"
#include "Code/objects/slots.h"

#include "Code/actors/partline.h"
#include "Code/actors/steering.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/inertial.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/registry.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/shape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Implements the steered craft as message handlers that define_ship_class registers on a class
// derived from realobj_class. Handlers that work on a craft find it through ship_of, which gives
// null until the class is defined, so definition must come first. Thrust and stop commands work
// only for the player's craft. A craft has its own shape and an alternative one shown while posed;
// the team, type and camera handlers switch between them and drop the render node as they do. The
// save and load handlers, like the video pair, must treat the same fields in the same order.
sClass* ship_class = nullptr;
// Index into the ship shape and animation names. It is shared by all craft, and changes only after
// the shape of the new type was found.
std::int32_t ship_type = 0;
// max_team counts only while team_game is set. team_game, fixed_ship_option and net_scored each
// block ship_next_ship, and net_player_dead makes ship_pose_for_camera treat the player as dead.
std::int32_t team_game = 0, max_team = 0, fixed_ship_option = 0, net_scored = 0, net_player_dead = 0,
             net_craft_waiting = 0;
// Reverse thrust in space is multiplied by the first and divided by the second: with 16 and 32 a
// thrust of -100 becomes -50.
std::int32_t space_rev_mul = 16, space_rev_div = 32;


namespace {

// Symbols of the messages sent from here, looked up once in define_ship_class. They are null
// before that.
struct Selectors {
    sSymbol *setrange, *draw_guns, *setanim, *display_message, *pose_for_camera;
} sel{};

// Gives null for a missing file and for one without an open stream, so the handlers need a single
// test.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Id 0 is refused explicitly, since player_id may itself be 0 when there is no player.
bool is_player(Object_id id) { return id != 0 && id == player_id; }

// One component scaled by (1024 - loss) / 1024, rounding towards zero.
std::int32_t scale_toward_zero(std::int32_t c, std::int32_t loss)
{
    // The shift is done on the magnitude because shifting a negative number rounds down: -5 with a
    // loss of 512 gives -2 here, where a direct shift would give -3 and small negative speeds
    // would never reach 0. The product is 64 bits wide so that it cannot overflow.
    const std::int64_t m = 1024 - loss;
    const std::int64_t v = c < 0 ? -((-std::int64_t{c} * m) >> 10) : (std::int64_t{c} * m) >> 10;
    return narrow32(v);
}

// Makes the symbol "player" refer to this craft and gives the craft that name. The previous holder
// is renamed to "nil" first; done in the other order, rebinding the same craft would leave it
// without its name.
void bind_player_symbol(Object_id id)
{
    sSymbol* player = getsym("player");
    if (player->value.tag == CELL_OBJECT) {
        // The symbol may still hold the id of an object that is gone, so the old name is touched
        // only when the object is found.
        if (sBase* old = instance_of<sBase>(static_cast<Object_id>(player->value.value)))
            if (object_class(static_cast<Object_id>(player->value.value)))
                old->name = getsym("nil");
    }
    player->value = make_object_cell(id);
    if (sShip* s = ship_of(id))
        s->name = player;
}

void drop_render_node(sShip* s)
{
    if (s->render_node)
        remove_element(s->render_node);
    // Cleared so that a second call does not remove the same node again.
    s->render_node = nullptr;
}

// Puts a craft into its starting state: upright, collidable, full strength, default visuals and
// the list memberships of a craft. Position and velocity are not touched here.
Msg ship_reset(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s)
        return 0;
    // The matrix pointer refers to storage inside the craft itself, so it must be set again if a
    // craft is ever copied or moved.
    s->matrix = &s->orientation;
    s->orientation = identity_matrix;
    s->collidable = 1;
    s->strength = 10000;
    unapply_visuals();
    s->visuals = default_visuals;
    s->visuals_extra[0] = s->visuals_extra[1] = 0;
    set_list_membership(id, LIST_TARGET | LIST_BODY | LIST_VOLUME_TESTED | LIST_NETMASTER);
    s->vflags |= 0x17F7F;
    return id;
}

Msg ship_create(Object_id id)
{
    // The base class goes first, and the craft's own fields are set on top of what it did.
    resend_msg_to_class0(realobj_class, id);
    if (sShip* s = ship_of(id)) {
        s->matrix = &s->orientation;
        // The defaults of a craft that no world file describes.
        s->booster_factor = 4;
        s->zoom = 1.0f;
    }
    return id;
}

Msg ship_destroy(Object_id id) { return resend_msg_to_class0(realobj_class, id); }

// Player id, viewer and the "player" symbol change together, so that controls, view and scripts
// agree on the craft.
Msg ship_become_player(Object_id id)
{
    if (!ship_of(id))
        return 0;
    player_id = id;
    set_viewer_object(id);
    bind_player_symbol(id);
    return id;
}

// Returns 1 when it has moved the viewer, and 0 when the craft is missing or when there is neither
// an inertial cockpit nor a look-around angle.
Msg ship_update_viewpos(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s)
        return 0;
    // The look-around angles of the controls.
    const bool looking = view_angles[0] || view_angles[1] || view_angles[2];
    if (looking)
        matrix_rotate_angles(GAngles{view_angles[0], view_angles[1], view_angles[2]}, &s->view_matrix);
    if (settings.inertial_cockpit || looking) {
        // The rotation matrix carries a position of its own, which must be brought up to
        // view_position before it is passed on.
        s->view_matrix.x = s->view_position.x;
        s->view_matrix.y = s->view_position.y;
        s->view_matrix.z = s->view_position.z;
        move_viewer(s->view_position, &s->view_matrix);
        return 1;
    }
    return 0;
}

// Maps the type to a range message for the craft's light: 1 sends 7, 2 sends 8 and anything else
// sends 6.
Msg ship_set_light(Object_id id, Msg type)
{
    sShip* s = ship_of(id);
    if (!s)
        return 0;
    send_msg1(s->light, sel.setrange, type == 1 ? 7 : type == 2 ? 8 : 6);
    return id;
}

// Reads the craft from its world file block. The base class reads its part first, and the craft's
// fields then start from defaults that the keys present in the block override.
Msg ship_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(realobj_class, id, block_msg);
    sShip* s = ship_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    // The base class may have queued the object for removal while reading; nothing more is set up
    // in that case.
    if (!s || !block || queued_for_kill(id))
        return id;
    s->booster_factor = 4;
    s->zoom = 1.0f;
    // Keys that simply fill an integer field. A key absent from the block leaves its field as it
    // was.
    const struct {
        const char* key;
        std::int32_t* field;
    } ints[] = {{":stopping", &s->stopping},
                {":collidable", &s->collidable},
                {":controls_overide", &s->controls_overide},
                {":booster_factor", &s->booster_factor},
                {":booster", &s->booster}};
    for (const auto& k : ints)
        if (param_find_key(block, k.key))
            param_read_int(block, k.field);
    s->team = 0;
    // The shape the base class left is remembered as the craft's own, because s->shape is replaced
    // while the craft is posed.
    s->own_shape = s->shape;
    char name[64];
    if (param_find_key(block, ":alt_shape")) {
        param_read_string(block, name, sizeof name);
        // At most 15 characters are accepted. A longer name is reported and leaves alt_shape
        // unchanged.
        if (std::strlen(name) < 16) {
            // The name is also entered as that of ship type 0, so ship_type_shape(0) finds this
            // shape later.
            set_ship_shape_name(0, name);
            s->alt_shape = shape_find(name, 1);
        } else {
            std::fprintf(stderr, "Ship: shape name %s too long, ignored\n", name);
        }
    }
    // Must come after ":alt_shape", since the animation is built on that shape. Without the shape
    // only the name is kept.
    if (param_find_key(block, ":alt_animation")) {
        param_read_string(block, name, sizeof name);
        if (std::strlen(name) < ALT_ANIMATION_SIZE) {
            std::snprintf(s->alt_animation, sizeof s->alt_animation, "%s", name);
            if (s->alt_shape) {
                // The craft owns its animation, so the old one is freed before the pointer is
                // replaced.
                if (s->anims)
                    free_object_anim(static_cast<Object_anim*>(s->anims));
                s->anims = new_single_anim(s->alt_shape, name);
            }
            set_ship_anim_name(0, name);
        } else {
            std::fprintf(stderr, "Ship: animation name %s too long, ignored\n", name);
        }
    }
    if (param_find_key(block, ":zoom"))
        param_read_float(block, &s->zoom);
    // The zoom stays within 1 to 4 everywhere: here, after loading and replay, and in
    // ship_update_zoom.
    s->zoom = std::clamp(s->zoom, 1.0f, 4.0f);
    s->light = find_object_light(id);
    set_list_membership(id, LIST_TARGET | LIST_BODY | LIST_VOLUME_TESTED | LIST_NETMASTER);
    return id;
}

// Stores a thrust for one axis, chosen by the member pointer, for the player's craft only. Any
// thrust, even 0, cancels a stop in progress; ship_stop does the reverse.
Msg set_thrust(Object_id id, std::int32_t sShip::*field, std::int32_t value)
{
    sShip* s = ship_of(id);
    if (!s || !is_player(id))
        return 0;
    s->*field = value;
    s->stopping = 0;
    s->thrusting = 1;
    return 1;
}

Msg ship_xthrust(Object_id id, Msg v) { return set_thrust(id, &sShip::x_thrust, static_cast<std::int32_t>(v)); }
Msg ship_ythrust(Object_id id, Msg v) { return set_thrust(id, &sShip::y_thrust, static_cast<std::int32_t>(v)); }

Msg ship_zthrust(Object_id id, Msg v)
{
    sShip* s = ship_of(id);
    if (!s || !is_player(id))
        return 0;
    // Worked out in 64 bits, as the booster and the reverse factor could overflow 32; the result
    // is clamped at the end.
    std::int64_t z = static_cast<std::int32_t>(v);
    if (s->booster)
        z *= s->booster_factor;
    // The booster applies before the reverse factor: -200 with a booster factor of 4 gives -800,
    // and 16/32 makes that -400. A divisor of 0 switches the reduction off.
    if (z < 0 && current_environment == ENV_SPACE && space_rev_div != 0)
        z = z * space_rev_mul / space_rev_div;
    return set_thrust(id, &sShip::z_thrust, narrow32(std::clamp<std::int64_t>(z, INT32_MIN, INT32_MAX)));
}

// Raises the stopping flag and leaves the stored thrust values alone; the next thrust command
// clears the flag.
Msg ship_stop(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s || !is_player(id))
        return 0;
    s->stopping = 1;
    s->thrusting = 0;
    return 1;
}

Msg ship_rot180(Object_id id)
{
    if (sShip* s = ship_of(id))
        matrix_rotate_y(s->matrix, 32760);
    return id;
}

// Toggles collision for the player's craft, so a second call restores it.
Msg ship_goanywhere(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s || !is_player(id))
        return 0;
    s->collidable = !s->collidable;
    return 1;
}

// Switches between the craft's own shape (flag 0) and its posed one. A repeated flag does nothing,
// so code that changes the state behind its back must also change posed, as ship_load_state does.
Msg ship_pose_for_camera(Object_id id, Msg flag_msg)
{
    sShip* s = ship_of(id);
    const auto flag = static_cast<std::int32_t>(flag_msg);
    if (!s || flag == s->posed)
        return id;
    drop_render_node(s);
    // While the player is dead the posed shape is used whatever the flag says, and the guns are
    // hidden.
    if (player_dead || net_player_dead) {
        send_msg1(id, sel.draw_guns, 0);
        s->shape = s->alt_shape;
    } else if (flag) {
        s->shape = s->alt_shape;
        send_msg3(id, sel.setanim, 0, 1, 1);
    } else {
        // Back to the own shape, the animation is only halted and not freed, so the next pose can
        // start it again.
        if (s->anims)
            static_cast<Object_anim*>(s->anims)->running = 0;
        s->shape = s->own_shape;
    }
    s->posed = flag;
    return id;
}

Msg ship_curfixedcam(Object_id id, Msg camera, Msg flag)
{
    sShip* s = ship_of(id);
    if (!s)
        return 0;
    if (flag)
        s->fixed_camera = static_cast<Object_id>(camera);
    else if (s->fixed_camera == static_cast<Object_id>(camera))
        s->fixed_camera = 0;
    return id;
}

Msg ship_fixed_toggle(Object_id id)
{
    if (sShip* s = ship_of(id))
        s->fixed_cams_on = !s->fixed_cams_on;
    return id;
}

// The position is required and the angles are optional; without them the craft keeps its heading.
// The velocity is cleared so that the craft does not drift on from its new place.
Msg ship_setposn(Object_id id, Msg position, Msg angles)
{
    sShip* s = ship_of(id);
    const auto* p = from_msg<const GVector>(position);
    if (!s || !p)
        return 0;
    s->pos = *p;
    if (const auto* a = from_msg<const GAngles>(angles))
        init_angle_matrix(*a, s->matrix);
    s->velocity = GVector{0, 0, 0};
    return id;
}

Msg ship_home(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s)
        return 0;
    s->pos = GVector{0, 0, 0};
    s->velocity = GVector{0, 0, 0};
    init_angle_matrix(GAngles{0, 0, 0}, s->matrix);
    return id;
}

// Returns the address of the craft's own record, not a copy: it is good only while the craft
// exists, and writing through it changes the craft.
Msg ship_get_visuals(Object_id id)
{
    sShip* s = ship_of(id);
    return s ? to_msg(&s->visuals) : 0;
}

Msg ship_update_zoom(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s)
        return 0;
    if (zoom_timer > 0)
        s->zoom = std::min(4.0f, s->zoom + frame_step * 0.04f * 0.125f);
    else if (s->zoom > 1.0f)
        s->zoom = std::max(1.0f, s->zoom - frame_step * 0.08f * 0.125f);
    // Other craft keep a zoom too, but only the one being viewed may set the camera.
    if (viewer_object() == id)
        camera_zoom = s->zoom;
    return id;
}

// Fetches the shape of a ship type from the common folder; null when missing.
sShape* ship_type_shape(std::int32_t type)
{
    const char* name = ship_shape_name(type);
    if (!name || !*name)
        return nullptr;
    set_directories(2);
    return shape_try_find(name);
}

// The shape the others see, and the one shown while posed.
void take_posed_shape(sShip* s, sShape* shape)
{
    drop_render_node(s);
    s->alt_shape = shape;
    // The shape shown changes at once only when posed is exactly 1. Otherwise alt_shape waits for
    // the next pose message.
    if (s->posed == 1)
        s->shape = shape;
}

// Gives the craft the posed shape of a type, with its animation list.
void take_type_shape(Object_id id, sShip* s, sShape* shape, std::int32_t anim_type)
{
    take_posed_shape(s, shape);
    if (s->anims)
        free_object_anim(static_cast<Object_anim*>(s->anims));
    // Cleared before the name is looked up, because a type without an animation name must not
    // leave a pointer to the freed list.
    s->anims = nullptr;
    const char* anim = ship_anim_name(anim_type);
    if (anim && *anim) {
        s->anims = attach_anim_list(anim, id);
        send_msg3(id, sel.setanim, 0, 1, 1);
    }
}

// Moves the craft to a team, with 0 for none, and gives it that team's ship type. Returns 0 and
// changes nothing when the team is the present one, out of range, not allowed in a team game, or
// without a shape.
Msg ship_select_team(Object_id id, Msg team_msg)
{
    sShip* s = ship_of(id);
    const auto team = static_cast<std::int32_t>(team_msg);
    if (!s || team == s->team || team < 0 || team > 8)
        return 0;
    if (team_game && (team == 0 || team > max_team))
        return 0;
    // Team n uses type n - 1, and no team uses type 8: team 3 gives type 2.
    const std::int32_t t = team == 0 ? 8 : team - 1;
    sShape* shape = ship_type_shape(t);
    if (!shape)
        return 0;
    ship_type = t;
    s->team = team;
    // The message number follows the team: team 3 shows 4003.
    send_msg2(id, sel.display_message, id, 4000 + team);
    take_type_shape(id, s, shape, t);
    shell_send_object_remove(id);
    return 1;
}

// Steps to the next ship type. Refused in team games, with a fixed ship, once net_scored is set,
// or while the craft has a team, because the team then decides the type.
Msg ship_next_ship(Object_id id)
{
    sShip* s = ship_of(id);
    if (!s || team_game || fixed_ship_option || net_scored || s->team)
        return 0;
    // There are 16 types, and 15 wraps round to 0.
    const std::int32_t t = (ship_type + 1) % 16;
    sShape* shape = ship_type_shape(t);
    if (!shape)
        return 0;
    ship_type = t;
    std::fprintf(stderr, "ship shape used = %d (%s)\n", t, ship_shape_name(t));
    take_type_shape(id, s, shape, t);
    shell_send_object_remove(id);
    return 1;
}

// 0 means either no team or no such craft.
Msg ship_get_team(Object_id id)
{
    sShip* s = ship_of(id);
    return s ? s->team : 0;
}

// Writes a missing shape as "nil", which load_named_shape turns back into null.
const char* shape_name_or_nil(const sShape* shape) { return shape ? shape->name : "nil"; }

// Writes the craft as text rows after the base class's own. ship_load_state reads them by position
// only, so a field added here must be added there at the same place.
Msg ship_save_state(Object_id id, Msg file)
{
    sShip* s = ship_of(id);
    sfile* f = file_arg(file);
    if (!s || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    const std::int32_t a[] = {s->controls_overide, s->stopping, s->thrusting, s->collidable, s->light};
    write_state_ints(f, a, 5);
    write_state_vector(f, s->view_position);
    const std::int32_t* m = s->view_matrix.m;
    // Only the nine rotation values are written. The matrix's own x, y and z are refilled from
    // view_position by ship_update_viewpos.
    std::fprintf(f->stream, "%d %d %d %d %d %d %d %d %d\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    write_state_float(f, s->zoom);
    const std::int32_t b[] = {s->fixed_camera, s->fixed_cams_on, s->team};
    write_state_ints(f, b, 3);
    write_quoted_string(shape_name_or_nil(s->alt_shape), f);
    write_quoted_string(shape_name_or_nil(s->own_shape), f);
    // Always written, "nil" without an animation, so the reader knows it is there.
    write_quoted_string(s->anims && s->alt_animation[0] ? s->alt_animation : "nil", f);
    const std::int32_t c[] = {s->posed, s->booster, s->booster_factor};
    write_state_ints(f, c, 3);
    visuals_save_state(f, &s->visuals);
    const std::int32_t d[] = {player_dead, death_timer, s->last_free_position.x};
    return write_state_ints(f, d, 3);
}

sShape* load_named_shape(const char* name)
{
    return std::strcmp(name, "nil") == 0 ? nullptr : shape_try_find(name);
}

// Reads the rows in the order ship_save_state wrote them. A failed read returns 0 at once, with
// the rows before it already applied.
Msg ship_load_state(Object_id id, Msg file)
{
    sShip* s = ship_of(id);
    sfile* f = file_arg(file);
    if (!s || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    std::int32_t a[5];
    if (!read_state_ints(f, a, 5) || !read_state_vector(f, &s->view_position))
        return 0;
    s->controls_overide = a[0];
    s->stopping = a[1];
    s->thrusting = a[2];
    s->collidable = a[3];
    s->light = a[4];
    std::int32_t* m = s->view_matrix.m;
    if (std::fscanf(f->stream, "%d %d %d %d %d %d %d %d %d", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7],
                    &m[8]) != 9)
        return 0;
    if (!read_state_float(f, &s->zoom))
        return 0;
    s->zoom = std::clamp(s->zoom, 1.0f, 4.0f);
    std::int32_t b[3];
    if (!read_state_ints(f, b, 3))
        return 0;
    s->fixed_camera = b[0];
    s->fixed_cams_on = b[1];
    // Held to the range that ship_select_team accepts, since the number comes from a file.
    s->team = std::clamp(b[2], 0, 8);
    char alt[ALT_ANIMATION_SIZE], own[ALT_ANIMATION_SIZE], anim[ALT_ANIMATION_SIZE];
    if (read_quoted_string(alt, 32, f) < 0 || read_quoted_string(own, 32, f) < 0 || read_quoted_string(anim, 32, f) < 0)
        return 0;
    s->alt_shape = load_named_shape(alt);
    s->own_shape = load_named_shape(own);
    // The shapes are loaded before this point because the new animation is built on alt_shape.
    if (s->anims)
        free_object_anim(static_cast<Object_anim*>(s->anims));
    s->anims = nullptr;
    s->alt_animation[0] = '\0';
    if (std::strcmp(anim, "nil") != 0) {
        std::snprintf(s->alt_animation, sizeof s->alt_animation, "%s", anim);
        if (s->alt_shape)
            s->anims = new_single_anim(s->alt_shape, anim);
    }
    std::int32_t c[3];
    if (!read_state_ints(f, c, 3))
        return 0;
    s->posed = c[0];
    s->booster = c[1];
    s->booster_factor = c[2];
    // The saved pose is needed only to decide whether the animation was running.
    if (s->anims && s->posed) {
        static_cast<Object_anim*>(s->anims)->running = 1;
        send_msg3(id, sel.setanim, 0, 1, 1);
    }
    // Neither 0 nor 1, the flags sent from here, so the next pose message is not taken for a
    // repeat and sets the shape afresh.
    s->posed = 999;
    if (!visuals_load_state(f, &s->visuals))
        return 0;
    std::int32_t d[3];
    if (!read_state_ints(f, d, 3))
        return 0;
    player_dead = d[0] != 0;
    death_timer = std::max(d[1], 0);
    // Only the first coordinate is stored: the whole loaded position stands
    // in for the last free one.
    s->last_free_position = s->pos;
    return 1;
}

// Writes one frame of the recording: the base class's data, then the view, zoom, fixed camera,
// visuals and death state. It holds less than a saved game, and ship_video_replay must read it in
// this order.
Msg ship_video_record_data(Object_id id, Msg file)
{
    sShip* s = ship_of(id);
    sfile* f = file_arg(file);
    if (!s || !f)
        return 0;
    send_msg_to_class1(realobj_class, id, getsym("video_record_data"), file);
    write_state_vector(f, s->view_position);
    const std::int32_t* m = s->view_matrix.m;
    std::fprintf(f->stream, "%d %d %d %d %d %d %d %d %d\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    write_state_float(f, s->zoom);
    write_state_ints(f, &s->fixed_camera, 1);
    visuals_video_record_data(f, &s->visuals);
    const std::int32_t d[] = {player_dead, death_timer};
    return write_state_ints(f, d, 2);
}

// Applies one recorded frame, then settles the viewer and the pose from it, since these follow
// from the data and are not recorded themselves.
Msg ship_video_replay(Object_id id, Msg file)
{
    sShip* s = ship_of(id);
    sfile* f = file_arg(file);
    if (!s || !f)
        return 0;
    send_msg_to_class1(realobj_class, id, getsym("video_replay"), file);
    std::int32_t* m = s->view_matrix.m;
    if (!read_state_vector(f, &s->view_position) ||
        std::fscanf(f->stream, "%d %d %d %d %d %d %d %d %d", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7],
                    &m[8]) != 9 ||
        !read_state_float(f, &s->zoom) || !read_state_ints(f, &s->fixed_camera, 1) ||
        !visuals_video_replay(f, &s->visuals))
        return 0;
    s->zoom = std::clamp(s->zoom, 1.0f, 4.0f);
    if (!player_dead && is_player(id)) {
        // The fixed camera is used only when the frame has one and the settings allow it;
        // otherwise the view is from the craft. The viewer is set only when it changes.
        const Object_id want = s->fixed_camera && settings.fixed_cams ? s->fixed_camera : id;
        if (viewer_object() != want)
            set_viewer_object(want);
    }
    const bool viewing = viewer_object() == id;
    // Seen from inside, the craft shows its own shape; seen from elsewhere, the posed one.
    send_msg1(id, sel.pose_for_camera, viewing ? 0 : 1);
    if (viewing)
        camera_zoom = s->zoom;
    std::int32_t d[2];
    if (!read_state_ints(f, d, 2))
        return 0;
    player_dead = d[0] != 0;
    death_timer = std::max(d[1], 0);
    return 1;
}

Msg ship_continued(Object_id id)
{
    // The guns are switched off first in every case, and on again only for a living player looking
    // out of this craft.
    send_msg1(id, sel.draw_guns, 0);
    if (viewer_object() == id && !player_dead)
        send_msg1(id, sel.draw_guns, 1);
    return id;
}

// Controls and commands frozen together: the commands' word is the
// steering word of the level frame, copied into controls_frozen each frame.
Msg ship_freeze_controls(Object_id)
{
    controls_frozen = steering_frozen = 1;
    return 1;
}

Msg ship_unfreeze_controls(Object_id)
{
    // Both words are cleared, because controls_frozen alone would be set again by the next frame's
    // copy.
    controls_frozen = steering_frozen = 0;
    return 0;
}

Msg ship_detaching(Object_id id, Msg leaving)
{
    // The debris record lets go of the leaving object before the base class handles the
    // detachment.
    forget_debris(static_cast<Object_id>(leaving));
    return resend_msg_to_class1(realobj_class, id, leaving);
}

}  // namespace

// Gives the craft the posed shape of the current ship_type without touching its team or animation.
// Returns 0 when the craft or the shape is missing.
Msg show_ship_type(Object_id id)
{
    sShip* s = ship_of(id);
    sShape* shape = s ? ship_type_shape(ship_type) : nullptr;
    if (!shape)
        return 0;
    take_posed_shape(s, shape);
    return 1;
}

// Resets only the record of the visuals last applied; the craft's own settings are not changed.
// ship_reset calls it before it restores the defaults.
void unapply_visuals()
{
    const sColour black{0, 0, 0, 255};
    applied_visuals = View_visuals{0, 0, 0, 0, black, -1, 0, 0, 0, black, ENV_INSIDE, 0};
}

// Slows each component over the frame, first by a fixed amount per unit of time and then by a
// proportion. Neither step can reverse a component's sign.
void damp_motion(GVector* v, std::int32_t proportional, std::int32_t absolute)
{
    std::int32_t* c[] = {&v->x, &v->y, &v->z};
    if (absolute) {
        // With absolute 2 and a frame of 5 the step is 10: 25 becomes 15, and -7, lying within the
        // step, becomes 0 instead of overshooting.
        const std::int64_t d = std::int64_t{absolute} * frame_time;
        for (std::int32_t* p : c) {
            if (*p > d)
                *p = narrow32(*p - d);
            else if (*p < -d)
                *p = narrow32(*p + d);
            else
                *p = 0;
        }
    }
    // The loss is p/256 for every 4 units of time. The limit of 256 keeps the factor in
    // scale_toward_zero from going negative.
    const std::int32_t p = std::clamp(proportional, 0, 256);
    if (!p)
        return;
    // The loss is compounded in blocks of 4 units, so long and short frames slow the craft nearly
    // alike. With p = 64 and a frame of 6, 1000 becomes 750 in the one full block, and the
    // remaining 2 units then make it 656.
    for (std::int32_t n = frame_time / 4; n > 0; --n)
        for (std::int32_t* q : c)
            *q = scale_toward_zero(*q, 4 * p);
    if (const std::int32_t r = frame_time % 4)
        for (std::int32_t* q : c)
            *q = scale_toward_zero(*q, p * r);
}

namespace {

// Shows the posed shape directly, without starting the animation. As posed is set to 1, a
// following pose message with flag 1 does nothing.
void ship_show_posed(Object_id craft)
{
    if (sShip* s = ship_of(craft)) {
        s->posed = 1;
        s->shape = s->alt_shape;
    }
}

// Changes the shape shown and leaves posed as it was.
void ship_show_own_shape(Object_id craft)
{
    if (sShip* s = ship_of(craft))
        s->shape = s->own_shape;
}

}  // namespace

// Returns the craft only when the id belongs to Ship or a class derived from it, which is what
// makes reading the instance as sShip valid. Otherwise, and before the class is defined, it
// returns null.
sShip* ship_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !ship_class || !is_ancestor(cls, ship_class))
        return nullptr;
    return instance_of<sShip>(id);
}

sClass* define_ship_class()
{
    sClass* c = new_class(sizeof(sRealobj_class), "Ship", sizeof(sShip), realobj_class);
    // pointer_method marks the handlers whose argument is an address, such as a file, a parameter
    // block or a vector; the others take plain numbers and ids.
    add_methods(c, {
                       method("reset", ship_reset),
                       method("create", ship_create),
                       method("destroy", ship_destroy),
                       method("become_player", ship_become_player),
                       method("update_viewpos", ship_update_viewpos),
                       method("set_light", ship_set_light),
                       pointer_method("fd_read", ship_fd_read),
                       method("xthrust", ship_xthrust),
                       method("ythrust", ship_ythrust),
                       method("zthrust", ship_zthrust),
                       method("stop", ship_stop),
                       method("rot180", ship_rot180),
                       method("goanywhere", ship_goanywhere),
                       method("pose_for_camera", ship_pose_for_camera),
                       method("curfixedcam", ship_curfixedcam),
                       method("fixed_toggle", ship_fixed_toggle),
                       pointer_method("setposn", ship_setposn),
                       method("home", ship_home),
                       method("get_visuals", ship_get_visuals),
                       method("update_zoom", ship_update_zoom),
                       method("select_team", ship_select_team),
                       method("next_ship", ship_next_ship),
                       method("get_team", ship_get_team),
                       pointer_method("save_state", ship_save_state),
                       pointer_method("load_state", ship_load_state),
                       pointer_method("video_replay", ship_video_replay),
                       pointer_method("video_record_data", ship_video_record_data),
                       method("continued", ship_continued),
                       method("freeze_controls", ship_freeze_controls),
                       method("freeze_controls_in", ship_freeze_controls),
                       method("unfreeze_controls", ship_unfreeze_controls),
                       method("detaching", ship_detaching),
                   });
    intern_selectors({"setrange", "fixed_toggle", "draw_guns", "update_zoom", "pose_for_camera", "setanim",
                      "display_message"});
    // The values are assigned by position, so their order must match the members of Selectors.
    sel = {getsym("setrange"), getsym("draw_guns"), getsym("setanim"), getsym("display_message"),
           getsym("pose_for_camera")};
    // From here on ship_of recognises craft.
    ship_class = c;
    load_cockpit_coefficients();
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_ship_links()
{
    // The booster volumes reach the flag through the shell's table.
    BIND_SLOT(shell_links.craft_booster = [](Object_id id) -> std::int32_t* {
        // Hands out the address of the flag inside the craft, so the caller can set it directly;
        // null for anything that is not a craft.
        sShip* s = ship_of(id);
        return s ? &s->booster : nullptr;
    });
    // The eye's spring: its state goes with each world, its coefficients are
    // read now (a missing file stops).
    BIND_SLOT(shell_links.cockpit_spring_get = cockpit_spring_get);
    BIND_SLOT(shell_links.cockpit_spring_set = cockpit_spring_set);
    BIND_SLOT(camera_craft_links.show_posed = ship_show_posed);
    BIND_SLOT(camera_craft_links.show_own_shape = ship_show_own_shape);
}

// Returns the module's globals to their starting values. With ship_class null, ship_of finds no
// craft until define_ship_class has run again.
void ship_reset_state()
{
    inertial_reset_state();
    ship_class = nullptr;
    ship_type = 0;
    team_game = max_team = fixed_ship_option = net_scored = net_player_dead = net_craft_waiting = 0;
    space_rev_mul = 16;
    space_rev_div = 32;
}
