// Cameras (see camera.h).

#include "Code/objects/camera.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gray.h"
#include "World/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// Creates the camera objects, drives them through update methods and saves and loads their state.
// define_camera_classes must run first, because it sets the class pointers and the selectors in
// sel that the rest depends on. The new_ functions place a camera from the player's craft and give
// it a velocity, which its update method turns into movement until the camera stops, topples or
// hands the view back. Fixed cameras stay in place, track the craft's distance and write the
// shared camera_zoom while they are the viewer.
float camera_zoom = 1.0f;
sClass* fixedcam_class = nullptr;
sClass* trailcam_class = nullptr;
sClass* fallcam_class = nullptr;
sClass* startcam_class = nullptr;
Object_id death_camera = 0;

Camera_craft_links camera_craft_links{};

namespace {

// Filled by position in define_camera_classes, so a field added or moved here needs the same
// change in the getsym list there. Until that call all are null.
struct Selectors {
    sSymbol *curfixedcam, *video_record_data, *draw_2d_hud, *kill, *draw_guns, *entering_space, *setup_hudobjs,
        *get_visuals;
} sel{};

constexpr std::int32_t TRAIL_CLEAR_RANGE = 30720;  // 30 units must be free
constexpr std::int32_t TRAIL_REACH = 81920;
constexpr std::int32_t TRAIL_STOP = 5120;
constexpr std::int32_t FALL_RAY = 40960;

// Checks the object's class before the cast, so a wrong id, or a call before cls is defined, gives
// null. T must be the struct that cls was created with.
template <class T>
T* camera_of(Object_id id, sClass* cls)
{
    sClass* c = object_class(id);
    return c && cls && is_ancestor(c, cls) ? instance_of<T>(id) : nullptr;
}

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// The player's craft as a moving object; null when there is none.
sK_mobile* craft()
{
    return k_mobile_of(player_id);
}

// The craft's own record, or the default one when it answers none.
View_visuals craft_visuals()
{
    const auto* r = from_msg<const View_visuals>(send_msg0(player_id, sel.get_visuals));
    return r ? *r : default_visuals;
}

GVector add(const GVector& a, const GVector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Adds velocity x frame_step >> 3 to the position, keeping the old one as the
// previous position.
void step_position(sK_mobile* m, const GVector& velocity)
{
    // prev is taken before pos changes. The product is formed in 64 bits and the shift divides it
    // by 8: velocity 100 moves 100 at frame_step 8 and 50 at frame_step 4.
    m->prev = m->pos;
    auto move = [](std::int32_t p, std::int32_t v) {
        return narrow32(std::int64_t{p} + ((std::int64_t{v} * frame_step) >> 3));
    };
    m->pos = {move(m->pos.x, velocity.x), move(m->pos.y, velocity.y), move(m->pos.z, velocity.z)};
}

// A new moving camera at the craft, facing as it does, with its visuals.
template <class T>
T* new_moving_camera(sClass* cls, Object_id* id_out)
{
    const sK_mobile* c = craft();
    *id_out = c && cls ? new_object(cls) : 0;
    T* cam = *id_out ? instance_of<T>(*id_out) : nullptr;
    if (!cam)
        return nullptr;
    cam->visuals = craft_visuals();
    cam->pos = c->pos;
    cam->orientation = c->matrix ? *c->matrix : c->orientation;
    // matrix points at the camera's own copy of the orientation, so turning the camera through it
    // leaves the craft as it was.
    cam->matrix = &cam->orientation;
    return cam;
}

// The last call on the camera in each new_ function, made once its position, velocity and own
// fields are set.
void start_moving_camera(Object_id id)
{
    video_record_create(id);
    attach_object(id);
}

// --- Fixedcam ---

Msg fixedcam_entry(Object_id id, Msg object)
{
    // The second test matters when there is no player: object 0 would otherwise match a player_id
    // of 0.
    if (static_cast<Object_id>(object) == player_id && player_id)
        send_msg2(player_id, sel.curfixedcam, id, 1);
    return id;
}

Msg fixedcam_exit(Object_id id, Msg object)
{
    if (static_cast<Object_id>(object) == player_id && player_id)
        send_msg2(player_id, sel.curfixedcam, id, 0);
    return id;
}

// update_volume_activation runs before the craft is tested, so the volume's activation is handled
// even when there is no craft to follow.
Msg fixedcam_update(Object_id id)
{
    sFixedcam* v = camera_of<sFixedcam>(id, fixedcam_class);
    const sK_mobile* c = craft();
    if (!v || !update_volume_activation(id, v) || !c)
        return id;
    GVector d{};
    v->distance = point_distance(v->pos, c->pos, d);
    // The limit itself is outside: with maxdist 20480, a distance of 20479 is in range and 20480
    // is not.
    v->in_range = v->distance < v->maxdist ? 1 : 0;
    if (v->in_range)
        face_point(id, c->pos, 1);
    // camera_zoom is shared by the fixed cameras, so one that is not the viewer must leave it
    // alone or it would override the view in use.
    if (viewer_object() == id && v->in_range && v->distance > 1)
        camera_zoom = fixedcam_zoom(v->distance);
    return id;
}

// The visuals keys of a fixed camera's parameter block.
void read_visual_keys(sParam_block* block, View_visuals& r)
{
    // Reads four ints in the order a, red, g, b and stores them in the reverse order. Each is cut
    // to 8 bits, so 256 becomes 0.
    auto colour = [&](sColour& c) {
        std::int32_t a = 0, red = 0, g = 0, b = 0;
        param_read_int(block, &a);
        param_read_int(block, &red);
        param_read_int(block, &g);
        param_read_int(block, &b);
        c = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(red),
             static_cast<std::uint8_t>(a)};
    };
    // A missing key leaves the value already in r. The calls after a key read its values in
    // sequence, so their order is part of the block's format.
    if (param_find_key(block, ":fog")) {
        param_read_int(block, &r.fog_on);
        param_read_int(block, &r.fog_start);
        param_read_int(block, &r.fog_end);
        param_read_int(block, &r.fog_density);
        colour(r.fog_colour);
    }
    if (param_find_key(block, ":sun")) {
        param_read_int(block, &r.sun);
        colour(r.sun_colour);
    }
    const struct {
        const char* key;
        std::int32_t* field;
    } ints[] = {{":stars", &r.stars}, {":stardust", &r.stardust}, {":ambient", &r.ambient}, {":liquid", &r.liquid}};
    for (const auto& k : ints)
        if (param_find_key(block, k.key))
            param_read_int(block, k.field);
    if (param_find_key(block, ":space"))
        r.environment = ENV_SPACE;
    // Tested after :space, so :inside wins when a block has both.
    if (param_find_key(block, ":inside"))
        r.environment = ENV_INSIDE;
}

Msg fixedcam_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sFixedcam* v = camera_of<sFixedcam>(id, fixedcam_class);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->visuals = default_visuals;
    // The volume's radii give the range unless :maxdist replaces it, so the volume class has to
    // read its part first. Only the value from the block needs scaling from file units.
    v->maxdist = approx_length(v->radii);
    if (block && !queued_for_kill(id)) {
        if (param_find_key(block, ":maxdist")) {
            param_read_int(block, &v->maxdist);
            v->maxdist = scale_file_units(v->maxdist);
        }
        read_visual_keys(block, v->visuals);
    }
    // A light is added only when the camera has none, so reading a block again does not give it a
    // second one.
    if (!find_object_light(id) && lights_list)
        new_light_from_profile("Bright", id, 1, v->pos, nullptr, 0, 0);
    v->vflags |= VOL_FIXEDCAM;
    return id;
}

Msg fixedcam_setzoom(Object_id id)
{
    return id;
}

// Takes the address of the class pointer because the method tables name this function before the
// pointer is set. The answer points into the camera itself, so it is good only while the camera
// exists.
template <class T, sClass** cls>
Msg camera_get_visuals(Object_id id)
{
    T* cam = camera_of<T>(id, *cls);
    return cam ? to_msg(&cam->visuals) : 0;
}

// Writes the volume's part, then three ints, then the visuals. fixedcam_load_state reads in the
// same order, so the two must change together.
Msg fixedcam_save_state(Object_id id, Msg file)
{
    sFixedcam* v = camera_of<sFixedcam>(id, fixedcam_class);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file))
        return 0;
    const std::int32_t a[] = {v->maxdist, v->distance, v->in_range};
    if (!write_state_ints(f, a, 3))
        return 0;
    visuals_save_state(f, &v->visuals);
    return 1;
}

Msg fixedcam_load_state(Object_id id, Msg file)
{
    sFixedcam* v = camera_of<sFixedcam>(id, fixedcam_class);
    sfile* f = file_arg(file);
    std::int32_t a[3] = {};
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file) || !read_state_ints(f, a, 3))
        return 0;
    v->maxdist = a[0];
    v->distance = a[1];
    v->in_range = a[2];
    if (!visuals_load_state(f, &v->visuals))
        return 0;
    v->vflags |= VOL_FIXEDCAM;
    return 1;
}

Msg fixedcam_video_record(Object_id id, Msg file)
{
    const sFixedcam* v = camera_of<sFixedcam>(id, fixedcam_class);
    sfile* f = file_arg(file);
    if (!v || !f || !v->in_range)
        return 0;
    std::fprintf(f->stream, "(%" PRId32 ")\n", id);
    return 1;
}

Msg fixedcam_video_replay(Object_id id, Msg)
{
    sFixedcam* v = camera_of<sFixedcam>(id, fixedcam_class);
    if (!v)
        return 0;
    // A normal update recomputes distance, facing and zoom from the craft's position, which is why
    // the recorded line holds nothing but the id.
    v->status &= ~BASE_NOT_REPLAYED;
    send_msg0(id, engine_sel.update);
    return 1;
}

Msg fixedcam_draw_2d_hud(Object_id id)
{
    if (net_game && shell_links.draw_net_hud)
        shell_links.draw_net_hud();
    return id;
}

// The moving cameras keep the craft's HUD on screen.
Msg hud_of_craft(Object_id id)
{
    // Without this test a camera that was itself player_id would send the message back to itself
    // without end.
    if (player_id != id)
        send_msg0(player_id, sel.draw_2d_hud);
    return id;
}

// --- State lines of the moving cameras: K_mobile's, the visuals, then their own ---

template <class T, sClass** cls>
T* moving_save(Object_id id, Msg file, sfile** f_out)
{
    T* cam = camera_of<T>(id, *cls);
    sfile* f = file_arg(file);
    if (!cam || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return nullptr;
    visuals_save_state(f, &cam->visuals);
    *f_out = f;
    return cam;
}

template <class T, sClass** cls>
T* moving_load(Object_id id, Msg file, sfile** f_out)
{
    T* cam = camera_of<T>(id, *cls);
    sfile* f = file_arg(file);
    if (!cam || !f || !resend_msg_to_class1(k_mobile_class, id, file) || !visuals_load_state(f, &cam->visuals))
        return nullptr;
    *f_out = f;
    return cam;
}

// --- Trailcam ---

Msg trailcam_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    const sTrailcam* cam = moving_save<sTrailcam, &trailcam_class>(id, file, &f);
    return cam && write_state_vector(f, cam->target) && write_state_ints(f, &cam->stop_at_target, 1) ? 1 : 0;
}

Msg trailcam_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sTrailcam* cam = moving_load<sTrailcam, &trailcam_class>(id, file, &f);
    if (!cam || !read_state_vector(f, &cam->target) || !read_state_ints(f, &cam->stop_at_target, 1))
        return 0;
    set_viewer_object(id);
    return 1;
}

Msg trailcam_update(Object_id id)
{
    sTrailcam* cam = camera_of<sTrailcam>(id, trailcam_class);
    const sK_mobile* c = craft();
    if (!cam || !c)
        return id;
    turn_towards(id, c->pos, GAngles{1820, 1820, 0}, 1);
    cam->speed = approx_length(cam->velocity);
    if (cam->speed > 0) {
        if (cam->stop_at_target) {
            // The distance is tested on each axis separately, so the stopping zone is a cube
            // reaching just under 5120 to either side of the target.
            const auto near = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) < TRAIL_STOP; };
            if (near(cam->pos.x, cam->target.x) && near(cam->pos.y, cam->target.y) && near(cam->pos.z, cam->target.z))
                cam->velocity = {0, 0, 0};
        } else {
            GVector d = cam->velocity, hit{};
            normalise_vector(d);
            // The ray covers two steps of the current movement, so a wall is seen before the
            // camera reaches it: speed 200 at frame_step 8 gives 200 * 8 * 2 / 8 = 400.
            const std::int32_t range = narrow32((std::int64_t{cam->speed} * frame_step * 2) >> 3);
            if (ray_cast_bounds(cam->pos, d, range, hit, nullptr))
                cam->velocity = {0, 0, 0};
        }
    }
    // Measured again because the checks above may have cleared the velocity.
    cam->speed = approx_length(cam->velocity);
    if (cam->speed > 0) {
        step_position(cam, cam->velocity);
        if (shell_links.damp_motion)
            shell_links.damp_motion(&cam->velocity, 3, 0);
    }
    return id;
}

// --- Fallcam ---

Msg fallcam_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    const sFallcam* cam = moving_save<sFallcam, &fallcam_class>(id, file, &f);
    if (!cam)
        return 0;
    const std::int32_t a[] = {cam->landed, cam->fall_time};
    const GVector spare{cam->spare[0], cam->spare[1], cam->spare[2]};
    return write_state_ints(f, a, 2) && write_state_vector(f, spare) ? 1 : 0;
}

Msg fallcam_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sFallcam* cam = moving_load<sFallcam, &fallcam_class>(id, file, &f);
    std::int32_t a[2] = {};
    GVector spare{};
    if (!cam || !read_state_ints(f, a, 2) || !read_state_vector(f, &spare))
        return 0;
    cam->landed = a[0];
    cam->fall_time = a[1];
    cam->spare[0] = spare.x;
    cam->spare[1] = spare.y;
    cam->spare[2] = spare.z;
    set_viewer_object(id);
    // death_camera is not part of the camera's saved fields, so it is set again from the restored
    // id.
    death_camera = id;
    return 1;
}

// Works in two stages told apart by speed: above zero the camera drops, and once the velocity is
// cleared it rolls about z until landed is set, after which updates do nothing.
Msg fallcam_update(Object_id id)
{
    sFallcam* cam = camera_of<sFallcam>(id, fallcam_class);
    if (!cam || cam->landed)
        return id;
    cam->speed = approx_length(cam->velocity);
    if (cam->speed > 0) {
        step_position(cam, cam->velocity);
        cam->fall_time -= frame_time;
        if (cam->fall_time < 0) {
            cam->fall_time = 0;
            cam->velocity = {0, 0, 0};
        }
        return id;
    }
    GVector up{};
    rotate_vector({0, 4096, 0}, up, cam->matrix);
    // up is the camera's own up axis in world space and r its angle from +x in the x-y plane. An
    // upright camera starts a quarter turn away and has finished when the angle is used up.
    const std::int32_t r = signed_angle(atan2_angle(up.y, up.x));
    // At frame_step 8 the roll is 8 * 8190 / 8 / 100 = 81 angle units an update.
    const std::int32_t step = ((frame_step * 8190) >> 3) / 100;
    // A turn about z by a positive angle takes the up vector towards +x, so
    // r comes down by the angle: the camera rolls onto its side at +x.
    if (r > 0) {
        // The last roll is cut to the angle left so that it does not overshoot: with r = 50 and
        // step = 81 it turns by 50 and sets landed.
        matrix_rotate_z(cam->matrix, std::min(step, r));
        cam->landed = step >= r ? 1 : 0;
    } else if (r < 0) {
        matrix_rotate_z(cam->matrix, std::max(-step, r));
        cam->landed = r >= -step ? 1 : 0;
    }
    return id;
}

// --- Startcam ---

Msg startcam_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    const sStartcam* cam = moving_save<sStartcam, &startcam_class>(id, file, &f);
    return cam && write_state_ints(f, &cam->froze_controls, 1) ? 1 : 0;
}

Msg startcam_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sStartcam* cam = moving_load<sStartcam, &startcam_class>(id, file, &f);
    if (!cam || !read_state_ints(f, &cam->froze_controls, 1))
        return 0;
    set_viewer_object(id);
    return 1;
}

Msg startcam_update(Object_id id)
{
    sStartcam* cam = camera_of<sStartcam>(id, startcam_class);
    const sK_mobile* c = craft();
    level_loaded = 0;
    if (!cam || !c)
        return id;
    cam->speed = approx_length(cam->velocity);
    // The craft's velocity is added so that cam->velocity is motion relative to the craft. That
    // velocity was rotated once at creation and does not turn with the craft afterwards.
    if (cam->speed > 0)
        step_position(cam, add(cam->velocity, c->velocity));
    GVector rel{};
    // The offset is turned into the craft's own axes, where z is negative behind the craft and
    // positive ahead, whichever way it faces.
    unrotate_vector({cam->pos.x - c->pos.x, cam->pos.y - c->pos.y, cam->pos.z - c->pos.z}, rel,
                    c->matrix ? c->matrix : &c->orientation);
    if (rel.z < -1023)
        return id;
    // Reached once the camera is no more than 1023 behind the craft, and again on each later
    // update up to the handover, so the hook has to accept repeated calls.
    if (camera_craft_links.show_own_shape)
        camera_craft_links.show_own_shape(player_id);
    if (rel.z <= 0)
        return id;
    // Past the craft's nose: the view goes back to the cockpit.
    set_viewer_object(player_id);
    send_msg1(player_id, sel.draw_guns, 1);
    // Frees the controls only if this camera froze them, so a freeze that was already in force
    // stays.
    if (cam->froze_controls)
        controls_frozen = steering_frozen = 0;
    send_msg0(player_id, sel.setup_hudobjs);
    send_msg0(id, sel.kill);
    return id;
}

}  // namespace

// A distance of 20480 gives 1.0; the result stays at 0.8 below 16384 and at 4.0 above 81920.
float fixedcam_zoom(std::int32_t distance)
{
    return std::clamp(static_cast<float>(distance) / 20480.0f, 0.8f, 4.0f);
}

Object_id new_trailcam()
{
    Object_id id = 0;
    sTrailcam* cam = new_moving_camera<sTrailcam>(trailcam_class, &id);
    if (!cam)
        return 0;
    const sK_mobile* c = craft();
    const GVector tries[] = {{0, 0, -200}, {0, 0, 200}, {-200, 0, 0}, {200, 0, 0}};
    const GMatrix* m = c->matrix ? c->matrix : &c->orientation;
    // Places the camera half a step along direction t and answers the unit direction.
    auto aim = [&](const GVector& t) {
        // Also leaves the rotated direction in cam->velocity, so the direction aimed at last is
        // the one the camera travels.
        rotate_vector(t, cam->velocity, m);
        GVector d = cam->velocity;
        normalise_vector(d);
        cam->pos = {c->pos.x + (d.x >> 1), c->pos.y + (d.y >> 1), c->pos.z + (d.z >> 1)};
        return d;
    };
    // Puts the target at the surface hit within TRAIL_REACH. When nothing is hit, keep_origin
    // leaves the target unchanged instead of setting a far point along d.
    auto reach = [&](const GVector& d, bool keep_origin) {
        GVector hit{};
        if (ray_cast_bounds(cam->pos, d, TRAIL_REACH, hit, nullptr))
            cam->target = hit;
        else if (!keep_origin)
            cam->target = {narrow32(cam->pos.x + std::int64_t{d.x} * 20480),
                           narrow32(cam->pos.y + std::int64_t{d.y} * 20480),
                           narrow32(cam->pos.z + std::int64_t{d.z} * 20480)};
    };
    bool placed = false;
    // The directions are in the craft's axes, starting behind it; the first whose ray runs
    // TRAIL_CLEAR_RANGE without a hit is taken.
    for (const GVector& t : tries) {
        const GVector d = aim(t);
        GVector hit{};
        if (ray_cast_bounds(cam->pos, d, TRAIL_CLEAR_RANGE, hit, nullptr))
            continue;
        reach(d, false);
        placed = true;
        break;
    }
    // With all four blocked the first direction is aimed again, because the failed tries left
    // position and velocity set for the last one. Its wall, found within 30720, then serves as the
    // target.
    if (!placed)
        reach(aim(tries[0]), true);
    cam->stop_at_target = 1;
    start_moving_camera(id);
    return id;
}

Object_id new_fallcam()
{
    Object_id id = 0;
    sFallcam* cam = new_moving_camera<sFallcam>(fallcam_class, &id);
    if (!cam)
        return 0;
    cam->velocity = {0, -100, 0};
    GVector hit{};
    // With no floor within reach the camera does not fall at all.
    if (ray_cast_bounds(cam->pos, {0, -4096, 0}, FALL_RAY, hit, nullptr)) {
        // Raising hit by 2048 and taking off 4096 more ends the fall above the floor. With the
        // floor 20480 straight below, the time is about (18432 - 4096) / 100 = 143, the divisor
        // being the fall speed set above.
        hit.y += 2048;
        GVector d{};
        cam->fall_time = (point_distance(cam->pos, hit, d) - 4096) / 100;
    } else {
        cam->fall_time = 0;
    }
    cam->landed = 0;
    start_moving_camera(id);
    return id;
}

Object_id new_startcam()
{
    Object_id id = 0;
    sStartcam* cam = new_moving_camera<sStartcam>(startcam_class, &id);
    if (!cam)
        return 0;
    const sK_mobile* c = craft();
    if (cam->visuals.environment == ENV_SPACE)
        send_msg0(player_id, sel.entering_space);
    if (camera_craft_links.show_posed)
        camera_craft_links.show_posed(player_id);
    send_msg1(player_id, sel.draw_guns, 0);
    // A freeze already in force is not this camera's, and 0 here keeps startcam_update from
    // lifting it.
    if (steering_frozen) {
        cam->froze_controls = 0;
    } else {
        cam->froze_controls = 1;
        controls_frozen = steering_frozen = 1;
    }
    const GMatrix* m = c->matrix ? c->matrix : &c->orientation;
    GVector offset{};
    // In the craft's axes the camera starts 11264 up and 30720 behind, then moves 150 forward and
    // 50 down. At frame_step 8 and a steady heading it passes the craft after 205 updates (205 *
    // 150 = 30750), about 1014 above it.
    rotate_vector({-50, 11264, -30720}, offset, m);
    cam->pos = add(c->pos, offset);
    rotate_vector({0, -50, 150}, cam->velocity, m);
    cam->vflags &= ~(VOL_GRAVITY | VOL_PGRAVITY | VOL_WIND);
    start_moving_camera(id);
    return id;
}

sClass* define_camera_classes()
{
    sClass* fixed = new_class(sizeof(sClass), "Fixedcam", sizeof(sFixedcam), volume_class);
    add_methods(fixed, {
                           method("entry_action", fixedcam_entry),
                           method("exit_action", fixedcam_exit),
                           method("update", fixedcam_update),
                           pointer_method("fd_read", fixedcam_fd_read),
                           method("setzoom", fixedcam_setzoom),
                           method("get_visuals", camera_get_visuals<sFixedcam, &fixedcam_class>),
                           method("is_fixedcam", answer_one),
                           pointer_method("save_state", fixedcam_save_state),
                           pointer_method("load_state", fixedcam_load_state),
                           pointer_method("video_record", fixedcam_video_record),
                           pointer_method("video_replay", fixedcam_video_replay),
                           method("draw_2d_hud", fixedcam_draw_2d_hud),
                       });
    fixedcam_class = fixed;
    sClass* trail = new_class(sizeof(sK_mobile_class), "Trailcam", sizeof(sTrailcam), k_mobile_class);
    add_methods(trail, {
                           method("get_visuals", camera_get_visuals<sTrailcam, &trailcam_class>),
                           method("update", trailcam_update),
                           pointer_method("load_state", trailcam_load_state),
                           pointer_method("save_state", trailcam_save_state),
                           method("draw_2d_hud", hud_of_craft),
                       });
    trailcam_class = trail;
    sClass* fall = new_class(sizeof(sK_mobile_class), "Fallcam", sizeof(sFallcam), k_mobile_class);
    add_methods(fall, {
                          method("get_visuals", camera_get_visuals<sFallcam, &fallcam_class>),
                          pointer_method("load_state", fallcam_load_state),
                          pointer_method("save_state", fallcam_save_state),
                          method("update", fallcam_update),
                          method("draw_2d_hud", hud_of_craft),
                      });
    fallcam_class = fall;
    sClass* start = new_class(sizeof(sK_mobile_class), "Startcam", sizeof(sStartcam), k_mobile_class);
    add_methods(start, {
                           method("get_visuals", camera_get_visuals<sStartcam, &startcam_class>),
                           pointer_method("load_state", startcam_load_state),
                           pointer_method("save_state", startcam_save_state),
                           method("update", startcam_update),
                       });
    startcam_class = start;
    intern_selectors({"curfixedcam", "video_record_data", "draw_2d_hud", "kill", "draw_guns", "entering_space",
                      "setup_hudobjs"});
    sel = {getsym("curfixedcam"),    getsym("video_record_data"), getsym("draw_2d_hud"),
           getsym("kill"),           getsym("draw_guns"),         getsym("entering_space"),
           getsym("setup_hudobjs"),  getsym("get_visuals")};
    return fixed;
}
