// The player's craft in flight: its per-frame update (control rates into
// spin, auto-levelling, damping, thrust into momentum, momentum into motion
// with collision, the engine sounds and streaks, the eye, the hit flash), the
// collection of pickups by approach, the pursuit trail, and its hits.
//
// Two time bases: damping and countdowns run on frame_time (hundredths),
// thrust, turning and motion on frame_step (8 per hundredth). A product
// "x step / 8" is shifted after the multiplication, in 64 bits.

#include "Code/actors/bodyship.h"
#include "Code/actors/project.h"
#include "Code/actors/steering.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/inertial.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/kbase.h"
#include "Code/objects/motion.h"
#include "Code/objects/objlists.h"
#include "Code/objects/objsound.h"
#include "Code/objects/playstate.h"
#include "Code/objects/registry.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/shape.h"

#include <algorithm>
#include <cstdlib>

// Both hooks start null and are optional: without the first, make_streaks draws nothing, and
// without the second, pursuit_step leaves the trail as it is.
New_particle_line_hook new_particle_line_hook = nullptr;
Robnav_nearest_hook robnav_nearest_hook = nullptr;

namespace {

const Bodyship_constants& K() { return bodyship_constants; }

// v x step / 8, the product in 64 bits and shifted arithmetically.
std::int32_t by_step(std::int64_t v) { return narrow32((v * frame_step) >> 3); }

std::int32_t sign(std::int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// A world without rooms (or without room tracking) counts as one room.
bool world_has_rooms()
{
    // The list is circular and starts at its own head, so a next pointer that leads back to the
    // head means an empty list. Without this test, a craft in a world with no rooms would look as
    // if it had left them, and motion_step would pin it to its last free position.
    return shell_links.track_object_room && rooms_list && rooms_list->next != rooms_list;
}


// The message names sent from here. They are null until bind_flight_selectors fills them by
// position, so the order of the fields must match the order of the getsym calls there.
struct Selectors {
    sSymbol *update_room, *pose_for_camera, *is_fixedcam, *damping, *update_zoom, *update_hud, *cloak, *pickup,
        *kill;
};
Selectors selectors{};
Selectors& sel() { return selectors; }

// Step 7: auto-levelling of pitch and roll towards the upright.
void auto_level(sBodyship* b)
{
    if (roll_held || current_environment == ENV_SPACE)
        return;
    GAngles a{};
    matrix_to_angles(*b->matrix, a);
    const std::int32_t p = signed_angle(a.pitch);
    if (settings.auto_pitch) {
        // Proportional part: the further the nose is from level, the stronger the pull back, with
        // the negative divisor turning it against the angle. With pitch 1000 and a constant of 256
        // the rate is 1000 * 256 / -25600 = -10; at a frame_step of 16, by_step makes that -20.
        b->spin.x += by_step(std::int64_t{p} * K().ald_pitch / -25600);
        // A constant part brings the last stretch to an end where the proportional part has become
        // tiny. The dead band of 60 keeps it from pushing back and forth across level.
        if (std::abs(p) > 60)
            b->spin.x += by_step(-(sign(p) * std::int64_t{K().ald_p_r} * 182) / 100);
    }
    // A craft that ignores gravity still has its pitch levelled, but keeps whatever roll it has.
    if (b->ignore_gravity)
        return;
    std::int32_t r = signed_angle(a.roll);
    // A full turn is 65520 units here, so the two loops bring the roll into -32760..32760, the
    // range the fold below expects.
    while (r > 32760)
        r -= 65520;
    while (r < -32760)
        r += 65520;
    // Beyond a quarter turn the roll is folded back, so the proportional pull peaks at 16380 and
    // fades towards upside down: 30000 gives 2760, and -20000 gives -12760. The constant part
    // below uses the sign of the unfolded roll, so an inverted craft still turns over.
    const std::int32_t rr = std::abs(r) > 16380 ? sign(r) * (32760 - std::abs(r)) : r;
    // With the nose close to vertical, roll taken from Euler angles swings wildly for small
    // movements, so it is not corrected there.
    if (std::abs(p) < 13650) {
        b->spin.z += narrow32(-((std::int64_t{rr} * K().ald_roll * frame_step) >> 3) / 25600);
        // Here the step is multiplied in and shifted before the division. Roll 1000 with a
        // constant of 10 and a frame_step of 16 gives 10 * 16 * 182 = 29120, shifted to 3640, then
        // -36.
        if (std::abs(r) > 60)
            b->spin.z += narrow32(((sign(r) * std::int64_t{K().ald_r_r} * frame_step * 182) >> 3) / -100);
    }
}

// Step 12's streak pair at two engine points in craft axes.
void make_streaks(Object_id id, sBodyship* b, const GVector points[2], bool forward_pair)
{
    if (!new_particle_line_hook)
        return;
    GVector local{};
    unrotate_vector(b->velocity, local, b->matrix);
    // Only the z-axis thrust asks for the long form, and it gets it only while the craft really
    // moves towards its own positive z.
    const bool long_trail = forward_pair && local.z > 0;
    static const sColour orange{0, 220, 255, 255}, red{0, 0, 255, 255};
    for (int i = 0; i < 2; ++i) {
        GVector w{};
        rotate_vector(points[i], w, b->matrix);
        const GVector from{b->pos.x + w.x, b->pos.y + w.y, b->pos.z + w.z};
        // Each streak spans the distance its engine point covers in this frame. thrust_step runs
        // before momentum_step, so the velocity used is still the one from before this frame's
        // push.
        const GVector to{from.x + by_step(b->velocity.x), from.y + by_step(b->velocity.y),
                         from.z + by_step(b->velocity.z)};
        if (long_trail)
            new_particle_line_hook(id, from, to, orange, red, 0, 20, 0, 40);
        else
            new_particle_line_hook(id, from, to, orange, red, 6, 8, 4, 20);
    }
}

// Turns the thrust demands, given in craft axes, into world momentum, and handles the streaks and
// engine sounds that go with them. It must run after the craft has turned, so that the push
// follows the new heading, and before momentum_step, which derives the velocity from the sum.
void thrust_step(Object_id id, sBodyship* b)
{
    b->streak_timer = std::max(0, b->streak_timer - frame_time);
    // Streaks normally come at most once every 10 hundredths; a posed value of 1 lifts that limit
    // and draws them on each thrusting frame.
    const bool due = b->streak_timer == 0 || b->posed == 1;
    GVector local{};
    unrotate_vector(b->velocity, local, b->matrix);
    static const GVector front_points[2] = {{-1536, 819, -2553}, {1536, 819, -2553}};
    static const GVector rear_points[2] = {{-1536, 819, 307}, {1536, 819, 307}};
    if (b->z_thrust) {
        if (due) {
            b->streak_timer = 10;
            // The streaking end is chosen by the actual motion along the craft's z axis, not by
            // the sign of the thrust. A craft still moving at local z 500 while thrusting the
            // other way uses the points at z -2553.
            make_streaks(id, b, local.z > 0 ? front_points : rear_points, true);
        }
        // The handle is kept so that a sound still playing is not started again on the next frame,
        // and so that bodyship_update can stop it once the thrust is gone.
        if (!craft_sound_plays(b->thrust_sound))
            b->thrust_sound = static_cast<std::int32_t>(craft_play_sound(game_sounds.engine, id, 0.2f, -1));
    }
    if (b->x_thrust || b->y_thrust) {
        if (due) {
            b->streak_timer = 10;
            make_streaks(id, b, rear_points, false);
        }
        if (!craft_sound_plays(b->reverse_sound))
            b->reverse_sound = static_cast<std::int32_t>(craft_play_sound(game_sounds.side_eng, id, 0.2f, -1));
    }
    const GVector demand{by_step(b->x_thrust), by_step(b->y_thrust), by_step(b->z_thrust)};
    GVector world{};
    rotate_vector(demand, world, b->matrix);
    b->momentum.x = narrow32(std::int64_t{b->momentum.x} + world.x);
    b->momentum.y = narrow32(std::int64_t{b->momentum.y} + world.y);
    b->momentum.z = narrow32(std::int64_t{b->momentum.z} + world.z);
    // The demands last for one frame. Whatever sets them must set them again, along with
    // thrusting, for the push to go on; left in place they would accelerate the craft without
    // input.
    b->thrusting = 0;
    b->x_thrust = b->y_thrust = b->z_thrust = 0;
}

// Damps the momentum and derives velocity and speed from it. Momentum is the master value and
// carries 128 times the resolution of velocity, so small pushes add up instead of being lost to
// rounding.
void momentum_step(Object_id id, sBodyship* b)
{
    GVector& m = b->momentum;
    if (!m.x && !m.y && !m.z) {
        b->speed = 0;
        craft_stop_sound(&b->engine_sound);
        return;
    }
    std::int32_t p = K().proportional_damping, a = K().abs_damping;
    // Liquid is tested first and so wins over space; ordinary air keeps the defaults.
    if (b->visuals.liquid > 0) {
        p = K().proportional_damping_liquid;
        a = K().abs_damping_liquid;
    } else if (b->visuals.environment == ENV_SPACE) {
        p = K().proportional_damping_outside;
        a = K().abs_damping_outside;
    }
    if (b->stopping) {
        p *= 2;
        a *= 2;
    }
    damp_motion(&m, p, a);
    // The message carries a pointer to the momentum itself, so a receiver can alter it in place.
    // It therefore has to go out before the velocity is computed.
    send_msg1(id, sel().damping, to_msg(&m));
    // Division truncates towards zero: momentum 1280 gives 10, while anything between -127 and 127
    // gives no motion though the momentum is still there.
    b->velocity = GVector{m.x / 128, m.y / 128, m.z / 128};
    b->speed = approx_length(m) / 128;
    // The level grows as speed / 600 and reaches its cap of 0.3 at speed 180. It is taken when the
    // sound starts; while the sound plays, later changes of speed do not touch it here.
    if (!craft_sound_plays(b->engine_sound))
        b->engine_sound = static_cast<std::int32_t>(
            craft_play_sound(game_sounds.wind, id, std::min(0.3f, b->speed * 0.0016666667f), -1));
}

void motion_step(Object_id id, sBodyship* b)
{
    // A craft that does not collide is moved directly, and prev has to be kept here because
    // move_with_collision is not called.
    if (!b->collidable) {
        b->prev = b->pos;
        b->pos.x += by_step(b->velocity.x);
        b->pos.y += by_step(b->velocity.y);
        b->pos.z += by_step(b->velocity.z);
        return;
    }
    // Indoors, a craft without a room has slipped out of the world. It goes back to the last place
    // where bodyship_update found it in a room and does not move this frame; its momentum stays.
    // Dead or waiting network craft are exempt.
    if (b->visuals.environment != ENV_SPACE && world_has_rooms() && !b->room && !net_player_dead &&
        !net_craft_waiting) {
        b->pos = b->last_free_position;
        return;
    }
    const std::int32_t c = move_with_collision(id, 2048, K().elasticity);
    if (c > 0) {
        // The level runs from 0.2 to 1.0, since the added part is c / 64 capped at 0.8: a result
        // of 32 gives 0.2 + 0.5 = 0.7.
        craft_play_sound(game_sounds.bounce, id, 0.2f + std::min(2 * c * 0.0078125f, 0.8f), 0);
        // The collision changed the velocity, so the momentum is rebuilt from it. Otherwise
        // momentum_step would restore the old course on the next frame and drive the craft back
        // into what it hit.
        b->momentum = GVector{b->velocity.x * 128, b->velocity.y * 128, b->velocity.z * 128};
    }
}

// The test is a cube, not a sphere, and excludes its faces. The differences are taken in 64 bits
// so that far apart positions cannot overflow.
bool in_box(const GVector& a, const GVector& b, std::int64_t half)
{
    return std::abs(std::int64_t{a.x} - b.x) < half && std::abs(std::int64_t{a.y} - b.y) < half &&
           std::abs(std::int64_t{a.z} - b.z) < half;
}

void set_pickup_alpha(Object_id pickup, std::int32_t alpha)
{
    if (sK_mobile* m = k_mobile_of(pickup)) {
        m->alpha = alpha;
        m->alpha_on = 1;
        m->alpha_dirty = 1;
    }
}

// The nearest pickup (approximate distance below 102400) inside the box.
Object_id nearest_pickup(const sBodyship* b, std::int64_t half)
{
    Object_id best = 0;
    // Doubles as the distance limit: a pickup inside the box but at 102400 or more is not found.
    // On equal distances the one earlier in the list stays.
    std::int32_t best_d = 102400;
    if (!pickups_list)
        return 0;
    for (sList_node* n = pickups_list->next; n != pickups_list; n = n->next) {
        const auto p = static_cast<Object_id>(n->data);
        const sWorld* w = world_part_of(p);
        if (!w || !in_box(w->pos, b->pos, half))
            continue;
        GVector d{};
        const std::int32_t dist = point_distance(b->pos, w->pos, d);
        if (dist < best_d) {
            best_d = dist;
            best = p;
        }
    }
    return best;
}

// Approach happens in two zones. A pickup within twice the range becomes the target, its countdown
// runs only within the range itself, and leaving the outer zone drops it. The gap between the
// zones keeps a craft hovering at the edge from gaining and losing the target repeatedly.
void pickup_step(Object_id id, sBodyship* b)
{
    // The list is walked on one frame in eight, when the low three bits of the frame count and the
    // id agree, which spreads the work of different craft. Id 13 searches on frames 5, 13, 21 and
    // so on.
    const bool search_frame = ((static_cast<std::uint32_t>(frame_count) ^ static_cast<std::uint32_t>(id)) & 7) == 0;
    const std::int64_t range = b->pickup_range;
    // The class lookup checks that the target still exists, as something else may have removed it
    // since the last frame.
    if (b->pickup_target && object_class(b->pickup_target)) {
        const sWorld* t = world_part_of(b->pickup_target);
        // Tested before the distance, so a countdown with less than one step left completes even
        // if the craft has just moved out of range.
        if (b->pickup_timer < frame_step) {
            send_msg1(b->pickup_target, sel().pickup, id);
            b->pickup_target = 0;
            b->pickup_timer = 0;
        } else if (t && in_box(t->pos, b->pos, range)) {
            b->pickup_timer -= frame_step;
            // The pickup fades out as the countdown runs: 100 left of 400 gives alpha 63. The max
            // keeps a pickup_time of zero from dividing by zero.
            set_pickup_alpha(b->pickup_target,
                             narrow32(std::int64_t{b->pickup_timer} * 255 / std::max(b->pickup_time, 1)));
        } else if (t && in_box(t->pos, b->pos, 2 * range)) {
            // Between the two zones the countdown stands still. A pickup inside the inner box
            // takes over with a full countdown, and the abandoned one becomes opaque again.
            if (search_frame)
                if (const Object_id p = nearest_pickup(b, range)) {
                    if (p != b->pickup_target)
                        set_pickup_alpha(b->pickup_target, 255);
                    b->pickup_target = p;
                    b->pickup_timer = b->pickup_time;
                }
        } else {
            set_pickup_alpha(b->pickup_target, 255);
            b->pickup_target = 0;
        }
        return;
    }
    b->pickup_target = 0;
    if (!search_frame || !pickups_list)
        return;
    // With no target left, every pickup in the list that is not opaque is restored, which also
    // catches one whose fade was cut short.
    for (sList_node* n = pickups_list->next; n != pickups_list; n = n->next)
        if (sK_mobile* m = k_mobile_of(static_cast<Object_id>(n->data)); m && m->alpha != 255) {
            m->alpha = 255;
            m->alpha_dirty = 1;
        }
    if (const Object_id p = nearest_pickup(b, 2 * range)) {
        b->pickup_target = p;
        b->pickup_timer = b->pickup_time;
        play_voice(game_sounds.piknrang);
    }
}

// Step 21: the trail of navigation nodes pursuing robots follow.
void pursuit_step(Object_id id, sBodyship* b)
{
    // The hook stores the node in robnav_node; when it answers 0 the trail stays unchanged.
    if (!robnav_nearest_hook || !b->pursuit_list || !robnav_nearest_hook(id, &b->robnav_node))
        return;
    sList_node* l = b->pursuit_list;
    // A missing entry counts as differing.
    auto entry = [l](int i) -> std::intptr_t {
        sList_node* n = l->next;
        for (; i > 0 && n != l; --i)
            n = n->next;
        return n == l ? -1 : static_cast<std::intptr_t>(n->data);
    };
    // The newest node is at the head. A craft shuttling between two nodes would fill the trail
    // with repeats, so the head is removed instead: with 7, 4, 7 stored and 4 arriving, the trail
    // becomes 4, 7, which still starts at the current node.
    if (b->pursuit_count > 1 && entry(1) == b->robnav_node && entry(2) != -1 && entry(2) == entry(0)) {
        list_pop_head(l);
        --b->pursuit_count;
        return;
    }
    list_push_head(static_cast<std::uintptr_t>(b->robnav_node), l);
    // The new node goes in first and the oldest is dropped from the tail, so the count never stays
    // above PURSUIT_MAX.
    if (++b->pursuit_count >= PURSUIT_MAX + 1) {
        list_pop_tail(l);
        b->pursuit_count = PURSUIT_MAX;
    }
}

void eye_step(sBodyship* b, const GVector& old_velocity, const GVector& old_spin)
{
    b->view_position = b->pos;
    b->view_matrix = *b->matrix;
    // This is the plain eye, fixed to the craft. The frame_step test also protects the division in
    // rate below.
    if (!settings.inertial_cockpit || frame_step <= 0)
        return;
    // Change per hundredth rather than per frame, so the spring reacts alike at different frame
    // rates: a change of 10 at a frame_step of 16 gives 5.
    auto rate = [](std::int32_t now, std::int32_t before) {
        return static_cast<float>(std::int64_t{now} - before) * 8.0f / static_cast<float>(frame_step);
    };
    GVector offset{0, 0, 0};
    GAngles turn{0, 0, 0};
    cockpit_spring_step(&offset, &turn, rate(b->velocity.x, old_velocity.x), rate(b->velocity.y, old_velocity.y),
                        rate(b->velocity.z, old_velocity.z), rate(b->spin.x, old_spin.x),
                        rate(b->spin.y, old_spin.y), rate(b->spin.z, old_spin.z));
    cockpit_offset = offset;
    b->view_position = GVector{narrow32(std::int64_t{b->pos.x} + offset.x), narrow32(std::int64_t{b->pos.y} + offset.y),
                               narrow32(std::int64_t{b->pos.z} + offset.z)};
    matrix_rotate_angles(turn, &b->view_matrix);
}

void flash_step(sBodyship* b)
{
    if (b->flash_on != 1)
        return;
    b->flash_timer -= frame_time;
    // The timer is lowered first, so the final call sees zero or less and turns the fog off. Later
    // frames return early and would leave it on.
    set_hit_flash_fog(b);
    if (b->flash_timer <= 0)
        b->flash_on = 0;
}

}  // namespace

void set_hit_flash_fog(const sBodyship* b)
{
    hit_flash_visuals.fog_on = 1;
    hit_flash_visuals.fog_start = 0;
    hit_flash_visuals.fog_end = 30720;
    hit_flash_visuals.fog_density = 128;
    // The fog fades from full red to black over 20 hundredths. Timer 20 gives level 257 and red
    // 255, timer 10 gives 129 and 128, timer 0 gives 1 and 0.
    const std::int32_t level = std::clamp(b->flash_timer, 0, 20) * 256 / 20 + 1;
    hit_flash_visuals.fog_colour.red = static_cast<std::uint8_t>(std::clamp(255 * level / 256, 0, 255));
    hit_flash_visuals.fog_colour.green = hit_flash_visuals.fog_colour.blue = 0;
    if (b->flash_on != 1 || b->flash_timer <= 0)
        hit_flash_visuals.fog_on = 0;
}

// Runs one frame of the craft and answers its id, or 0 for anything that is not a Bodyship. The
// order of steps matters: room and free position come before motion, turning before thrust, thrust
// before damping, and the render node and eye only after the final position is known.
Msg bodyship_update(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    // 1. A team on the host.
    call_hook(craft_net_links.host_team, id);
    // 2. The cloak fade, followed by the cockpit.
    if (b->alpha_on && b->fade_time) {
        // The cockpit parts are separate objects, so a changed alpha has to be flagged on each of
        // them as well.
        step_cloak_fade(b);
        if (b->alpha_dirty)
            for (Object_id part : b->hud_parts)
                if (sK_mobile* m = k_mobile_of(part))
                    m->alpha_dirty = 1;
    }
    // 3. Where the craft last moved freely.
    if (b->visuals.environment == ENV_SPACE) {
        b->last_free_position = b->pos;
    } else {
        send_msg0(id, sel().update_room);
        // Without a room the old free position is kept, because it is where motion_step returns
        // the craft to.
        if (b->room || !world_has_rooms())
            b->last_free_position = b->pos;
    }
    // 4. The viewpoint.
    const Object_id viewer = viewer_object();
    // While the view rides on the guided missile it is left alone. Otherwise an enabled fixed
    // camera takes it, and a fixed camera no longer wanted hands it back to the craft.
    if (!b->guided_missile || viewer != b->guided_missile) {
        if (b->fixed_camera && b->fixed_cams_on) {
            if (viewer != b->fixed_camera)
                set_viewer_object(b->fixed_camera);
        } else if (viewer && viewer != id && send_msg0(viewer, sel().is_fixedcam)) {
            set_viewer_object(id);
        }
    }
    send_msg1(id, sel().pose_for_camera, viewer_object() != id ? 1 : 0);
    if (b->anims)
        step_object_anim(static_cast<Object_anim*>(b->anims), id);
    // 5. Before this frame, for the eye.
    const GVector old_velocity = b->velocity, old_spin = b->spin;
    // 6. Control rates.
    if (!b->controls_overide) {
        // controls_overide was set near the end of the previous frame, so steering moves to or
        // from a guided missile one frame late. Levelling and damping go on meanwhile.
        b->spin.x += by_step(pitch_input);
        b->spin.y += narrow32((-(std::int64_t{yaw_input} * frame_step)) >> 3);
        b->spin.z += by_step(roll_input);
    }
    auto_level(b);
    // 8, 9. Spin damping and turning. The spin is (pitch, yaw, roll) about
    // the craft's x, y and z axes.
    if (b->spin.x || b->spin.y || b->spin.z)
        damp_motion(&b->spin, K().proportional_damping_turn, K().abs_damping_turn);
    // Spin is damped before it is used. The divisor 64 turns it into this frame's angle: spin 80
    // at a frame_step of 16 turns the craft by 20.
    const GAngles turn{narrow32(std::int64_t{b->spin.x} * frame_step / 64),
                       narrow32(std::int64_t{b->spin.y} * frame_step / 64),
                       narrow32(std::int64_t{b->spin.z} * frame_step / 64)};
    if (turn.pitch || turn.heading || turn.roll)
        matrix_rotate_angles(turn, b->matrix);
    // 10. Outside forces left by the volumes.
    if (b->accel_applied) {
        b->momentum.x = narrow32(std::int64_t{b->momentum.x} + by_step(b->accel.x));
        b->momentum.y = narrow32(std::int64_t{b->momentum.y} + by_step(b->accel.y));
        b->momentum.z = narrow32(std::int64_t{b->momentum.z} + by_step(b->accel.z));
        // The volumes' force is used up here; it has to be supplied again for the next frame, or
        // it ends.
        b->accel = GVector{0, 0, 0};
        b->accel_applied = 0;
    }
    // 11. Engines that no longer push fall silent.
    if (craft_sound_plays(b->thrust_sound) && !b->z_thrust)
        craft_stop_sound(&b->thrust_sound);
    if (craft_sound_plays(b->reverse_sound) && !b->x_thrust && !b->y_thrust)
        craft_stop_sound(&b->reverse_sound);
    if (b->thrusting)
        thrust_step(id, b);
    momentum_step(id, b);
    motion_step(id, b);
    // 15. The render node follows.
    if (b->render_node)
        move_element(b->render_node, b->pos, b->matrix);
    else if (!b->shape && (static_cast<std::uint32_t>(frame_count) & 0xFF) == (static_cast<std::uint32_t>(id) & 0xFF))
        normalise_matrix(b->matrix);
    // 16. The eye: on the inertial cockpit's spring, driven by this frame's
    // changes of velocity and spin per unit of time.
    eye_step(b, old_velocity, old_spin);
    send_msg0(id, sel().update_zoom);
    // 17. The guided missile takes the controls.
    b->controls_overide = weapon_links.guided_out && b->weapons ? weapon_links.guided_out(b->weapons) : 0;
    if (weapon_links.update && b->weapons)
        weapon_links.update(id, b->weapons);
    // 18. The cloak's energy runs out.
    if ((b->list_flags & LIST_CLOAKED) && weapon_links.consumable && b->weapons) {
        // Consumable 2 is the cloak's remaining time, run down in hundredths and held at zero. The
        // frame that reaches zero switches the cloak off, through the weapon module if it is
        // linked and otherwise by message.
        const std::int32_t left = std::max(0, weapon_links.consumable(b->weapons, 2) - frame_time);
        if (weapon_links.set_consumable)
            weapon_links.set_consumable(b->weapons, 2, left);
        if (left == 0) {
            if (weapon_links.cloak_off)
                weapon_links.cloak_off(b->weapons);
            else
                send_msg1(id, sel().cloak, 0);
        }
    }
    for (Object_id part : b->hud_parts)
        send_msg0(part, sel().update_hud);
    if (!player_dead)
        pickup_step(id, b);
    pursuit_step(id, b);
    if (b->posed == 1 || b->hud_mode == 2)
        b->render_flags &= ~4;
    else
        b->render_flags |= 4;
    flash_step(b);
    return id;
}

namespace {

// The push direction of a hit: away from a blast, along a projectile's (or a
// remote shot's) velocity; none for other attackers.
bool push_direction(const sBodyship* b, Object_id attacker, GVector* out)
{
    sClass* cls = object_class(attacker);
    if (!cls)
        return false;
    // The classes are looked up by name, and one that is not registered gives null, so its case is
    // simply skipped.
    const sClass* blast = find_class("Blast");
    const sClass* project = find_class("Project");
    const sClass* netobj = find_class("Netobj");
    const sMobile* m = is_ancestor(cls, mobile_class) ? instance_of<sMobile>(attacker) : nullptr;
    // Uses m, so it may be called only after the null test below. The factor 2 has no effect on
    // the push, as bodyship_hit normalises the vector.
    auto away = [&] {
        *out = GVector{narrow32((std::int64_t{b->pos.x} - m->pos.x) * 2), narrow32((std::int64_t{b->pos.y} - m->pos.y) * 2),
                       narrow32((std::int64_t{b->pos.z} - m->pos.z) * 2)};
    };
    if (!m)
        return false;
    if (blast && is_ancestor(cls, blast)) {
        away();
        return true;
    }
    if (project && is_ancestor(cls, project)) {
        *out = m->velocity;
        return true;
    }
    if (netobj && is_ancestor(cls, netobj)) {
        if (m->shape)
            *out = m->velocity;
        else
            away();
        return true;
    }
    return false;
}

// The hit sound by what hit: the blast's, a projectile's by its weapon kind,
// a random one for anything else; none for a projectile already gone.
std::int32_t player_hit_sound(Object_id attacker)
{
    const sClass* blast = find_class("Blast");
    const sClass* project = find_class("Project");
    sClass* cls = object_class(attacker);
    // Minus one means no sound chosen yet. It survives for other attackers and for weapon kinds
    // the switch does not list, and leads to the random pick.
    std::int32_t index = -1;
    if (cls && blast && is_ancestor(cls, blast)) {
        index = 0;
    } else if (cls && project && is_ancestor(cls, project)) {
        const sProject* p = project_of(attacker);
        if (!p)
            return 0;
        switch (p->kind) {
        case 1: case 8: index = 3; break;
        case 2: case 5: case 9: case 11: index = 1; break;
        case 4: index = 2; break;
        case 3: case 7: case 10: case 12: case 14: index = 4; break;
        case 13: case 16: case 17: index = 5; break;
        default: break;
        }
    }
    if (index < 0)
        index = rand_percent_of(PLAYER_HIT_SOUNDS);
    return game_sounds.player_hit[std::clamp(index, 0, PLAYER_HIT_SOUNDS - 1)];
}

}  // namespace

// Damage adds up in its own field and strength is left unchanged; their difference is what
// remains. Answers 1 for an ignored hit, 0 for a death, and otherwise what remains, which can be
// zero or negative for an invulnerable craft.
Msg bodyship_hit(Object_id id, Msg attacker_msg, Msg damage_msg)
{
    sBodyship* b = bodyship_of(id);
    const auto attacker = static_cast<Object_id>(attacker_msg);
    const auto damage = static_cast<std::int32_t>(damage_msg);
    // A hit of no damage, or a negative one (a peer may send it), does nothing.
    if (!b || damage <= 0 || (net_game && net_player_dead))
        return 1;
    b->damage = narrow32(std::int64_t{b->damage} + damage);
    GVector d{};
    if (attacker != 1 && push_direction(b, attacker, &d)) {
        normalise_vector(d);
        const std::int64_t push =
            one_slope_graph(K().min_push_val, K().max_push_val, K().min_push_res, K().max_push_res, damage);
        // The direction has a length of 4096, and the 128 converts velocity to momentum. With d.x
        // 4096 and a push of 10 the momentum gains 1280, which is 10 units of velocity.
        b->momentum.x = narrow32(b->momentum.x + d.x * push / 4096 * 128);
        b->momentum.y = narrow32(b->momentum.y + d.y * push / 4096 * 128);
        b->momentum.z = narrow32(b->momentum.z + d.z * push / 4096 * 128);
    }
    b->flash_on = 1;
    // Matches the full range of set_hit_flash_fog, so another hit during a flash starts it again
    // at full red.
    b->flash_timer = 20;
    const std::int32_t twist =
        one_slope_graph(K().min_twist_val, K().max_twist_val, K().min_twist_res, K().max_twist_res, damage);
    // Each axis gets its own random sign and amount, so the craft is thrown off in an
    // unpredictable direction.
    for (std::int32_t* c : {&b->spin.x, &b->spin.y, &b->spin.z}) {
        const std::int32_t s = rand_percent_of(2) ? 1 : -1;
        *c += s * rand_percent_of(twist);
    }
    if (rand_percent_of(100) <
            one_slope_graph(K().min_gun_val, K().max_gun_val, K().min_gun_res, K().max_gun_res, damage) &&
        K().vulnerable) {
        const std::int32_t row = rand_percent_of(3) + 1;
        if (weapon_links.lose_gun && b->weapons)
            weapon_links.lose_gun(id, b->weapons, row);
    }
    if (attacker != 1)
        if (const std::int32_t sound = player_hit_sound(attacker))
            add_object_sound(id, sound, 1.0f, 6, 0, 0, 0);
    const std::int64_t left = std::int64_t{b->strength} - b->damage;
    // With 600 left the first warning plays, with 150 the critical one; a fatal hit also gets the
    // critical one.
    if (left < 1000)
        play_voice(left < 200 ? game_sounds.war_crit : game_sounds.war_loe);
    if (left > 0)
        return narrow32(left);
    if (!K().vulnerable)
        return narrow32(left);
    if (net_game) {
        // A death by another player's object (a copy of it here) is told by
        // the network module's hit record; the id 1 stands for a hitter the
        // network module could not name.
        const sWorld* by = attacker > 1 ? world_part_of(attacker) : nullptr;
        if (attacker != 1 && !(by && (static_cast<std::uint32_t>(by->list_flags) & NET_LIST_COPY)))
            call_hook(craft_net_links.suicide_notice);
        send_msg0(id, sel().kill);
        return 0;
    }
    // Only the first fatal hit starts the break-up. Further hits on a dead craft must not reset
    // break_up_done, or the sequence would begin again.
    if (!player_dead) {
        player_dead = 1;
        break_up_done = 0;
    }
    return 0;
}

// The selectors the craft sends, interned again with each registration (a
// new symbol table makes new symbols).
void bind_flight_selectors()
{
    // Filled by position, so a new name has to be added at the same place here and in Selectors; a
    // mismatch would compile and send the wrong messages.
    selectors = Selectors{getsym("update_room"), getsym("pose_for_camera"), getsym("is_fixedcam"),
                       getsym("damping"),     getsym("update_zoom"),     getsym("update_hud"),
                       getsym("cloak"),       getsym("pickup"),          getsym("kill")};
}
