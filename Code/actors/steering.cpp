/*
 * Turns a frame's keys, axes, hat and mouse into turn rates and thrust messages, and looks after
 * the cursor clip and the screen border. mouse_steer_event stores the cursor's offset from the
 * centre; update_control later picks it up through turning_step or joystrafe_step, then applies
 * the strafe bits they return as thrust or as look-around. Key and strafe inputs last one frame
 * and are cleared after use. The curves hold zeros until build_response_curves has run, so the
 * axes turn nothing before that.
 */
#include "Code/actors/steering.h"
#include "Code/objects/camera.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "Code/objects/gamevars.h"
#include "Code/objects/playstate.h"
#include "Code/objects/registry.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "Graph/gscreen.h"
#include "platform/window.h"
#include "platform/winmsg.h"
#include "World/class.h"

std::int32_t yaw_input = 0, pitch_input = 0, roll_input = 0;
std::int32_t pitch_mouse_in = 0;
std::int32_t rudder_axis_on = 1;
// The look-around pitch and heading are the view angles the world's
// controller keeps; their roll stays 0.
std::int32_t& view_pitch_offset = view_angles[0];
std::int32_t& view_yaw_offset = view_angles[1];
std::int32_t yaw_curve[256] = {}, pitch_curve[256] = {};
Plat_cursor_rect mouse_clip_rect{0, 0, 0, 0};
std::int32_t mouse_offset_x = 0, mouse_offset_y = 0;
// skip_next_move makes mouse_steer_event swallow one move, since setting the cursor position can
// itself raise a move event. cursor_released starts at 1, with no clip set.
std::int32_t mouse_moved = 0, skip_next_move = 0, cursor_released = 1;
std::int32_t key_config_open = 0;
std::int32_t border_x = 0, border_y = 0;
float base_projection_scale = 2.0f;

namespace {

constexpr std::int32_t THIRD_OF_FULL_SCALE = 0x2AAA;
constexpr std::int32_t LOOK_PITCH_LIMIT = 5460;
constexpr std::int32_t LOOK_YAW_LIMIT = 16384;
constexpr std::int32_t MOUSE_CAP = 200;

void send_thrust(const char* selector, std::int32_t amount)
{
    if (player_id && object_class(player_id))
        send_msg1(player_id, getsym(selector), amount);
}

// The mouse contribution to one pair of turn inputs: a positive offset sets
// the positive input, a negative one the negative input, each capped at 200.
void mouse_turn(std::int32_t offset, std::int32_t sensitivity, std::int32_t* positive, std::int32_t* negative)
{
    *positive = *negative = 0;
    // At sensitivity 8 an offset of 50 gives 100; at sensitivity 10 an offset of 100 gives 250,
    // cut to 200. The shift rounds down, so at sensitivity 1 an offset of 1 gives 0 but -1 gives
    // -1.
    const std::int32_t v = (sensitivity * offset) >> 2;
    if (offset > 0)
        *positive = std::min(v, MOUSE_CAP);
    else
        *negative = -std::min(std::abs(v), MOUSE_CAP);
}

// Moves an offset toward a limit by r, landing on it exactly.
void pan_toward(std::int32_t* offset, std::int32_t limit, std::int32_t r)
{
    // The sign of the limit gives the direction. An offset already at or past the limit is left
    // alone, and a limit of 0 does nothing.
    if (limit < 0 && *offset > limit)
        *offset = std::max(*offset - r, limit);
    else if (limit > 0 && *offset < limit)
        *offset = std::min(*offset + r, limit);
}

void spring_back(std::int32_t* offset, std::int32_t r)
{
    // The clamp at 0 stops the offset from swinging to the other side: 100 with a step of 182 ends
    // at 0, not -82.
    if (*offset > 0)
        *offset = std::max(*offset - r, 0);
    else if (*offset < 0)
        *offset = std::min(*offset + r, 0);
}

std::int32_t hat_bits(std::int32_t angle)
{
    // The four sectors share their edges, so an angle on an edge sets two bits: 0x2000 answers 9,
    // a diagonal. The first sector wraps through 0, hence its "or" test.
    std::int32_t bits = 0;
    if (angle >= 0xE000 || angle <= 0x2000)
        bits |= 1;
    if (angle >= 0x2000 && angle <= 0x6000)
        bits |= 8;
    if (angle >= 0x6000 && angle <= 0xA000)
        bits |= 2;
    if (angle >= 0xA000 && angle <= 0xE000)
        bits |= 4;
    return bits;
}

void clip_cursor()
{
    plat_cursor_clip(&mouse_clip_rect);
    if (cursor_released == 1)
        cursor_released = 0;
}

void centre_cursor()
{
    plat_cursor_set_pos((mouse_clip_rect.left + mouse_clip_rect.right) / 2,
                        (mouse_clip_rect.top + mouse_clip_rect.bottom) / 2);
}

std::int32_t turning_step()
{
    if (settings.using_mouse && mouse_moved) {
        // mouse_turn writes both inputs of the pair, so a mouse offset on an axis replaces
        // whatever the turn keys left there.
        if (mouse_offset_x != 0)
            mouse_turn(mouse_offset_x, settings.mouse_sens_x, &yaw_right_in, &yaw_left_in);
        if (mouse_offset_y != 0)
            mouse_turn(mouse_offset_y, settings.mouse_sens_y, &pitch_mouse_in, &pitch_key_in);
    }
    // The offset is used up here; otherwise one mouse move would go on turning the craft in later
    // frames.
    mouse_moved = mouse_offset_x = mouse_offset_y = 0;
    // One frame in 64 the rectangle is worked out again, so the clip follows a window that was
    // moved or resized.
    if ((frame_count & 63) == 4) {
        compute_mouse_clip_rect();
        if (settings.using_mouse)
            clip_cursor();
    }
    // Keys and mouse take precedence over the axis. Opposite inputs of equal size add up to 0, and
    // the axis is still ignored then.
    const std::int32_t s = (yaw_left_in || yaw_right_in) ? yaw_left_in + yaw_right_in
                                                         : curve_lookup(yaw_curve, control_z);
    if (roll_held) {
        yaw_input = 0;
        roll_input = s;
    } else {
        yaw_input = s;
        roll_input = 0;
    }
    pitch_input = (pitch_key_in || pitch_mouse_in) ? pitch_key_in + pitch_mouse_in
                                                   : curve_lookup(pitch_curve, control_x);
    // These two inputs replace the yaw even while roll_held has sent the ordinary turn to roll.
    if (rclock_in || raclock_in)
        yaw_input = rclock_in + raclock_in;
    rclock_in = raclock_in = pitch_mouse_in = pitch_key_in = yaw_right_in = yaw_left_in = 0;
    return strafe_bits;
}

std::int32_t joystrafe_step()
{
    // The stick adds to the strafe bits already set. The bits mean the same as in hat_bits and
    // update_control: 1 and 2 are the y pair, 4 and 8 the x pair.
    std::int32_t bits = strafe_bits;
    if (control_z > THIRD_OF_FULL_SCALE)
        bits |= 8;
    if (control_z < -THIRD_OF_FULL_SCALE)
        bits |= 4;
    if (control_x > THIRD_OF_FULL_SCALE)
        bits |= 1;
    if (control_x < -THIRD_OF_FULL_SCALE)
        bits |= 2;
    yaw_input = pitch_input = roll_input = 0;
    if (settings.using_mouse && mouse_moved) {
        if (std::abs(mouse_offset_x) > 50)
            send_thrust("xthrust", settings.mouse_sens_x * mouse_offset_x);
        // Screen y grows downward, so the sign is flipped to give an upward mouse move the same
        // thrust sign as bit 1. Offsets of 50 or less are ignored.
        if (std::abs(mouse_offset_y) > 50)
            send_thrust("ythrust", -(settings.mouse_sens_y * mouse_offset_y));
    }
    return bits;
}

}  // namespace

void build_response_curves()
{
    const Player_constants& k = player_constants;
    // The dead zone is counted in table steps of 128 axis units, matching the shift in
    // curve_lookup.
    const std::int64_t d = k.joy_deadzone >> 7, s = k.joy_sensitivity;
    std::int64_t v[256];
    // A shifted parabola, later divided by its last value so that index 255 yields exactly k.yaw
    // or k.pitch. With d = 4 and s = 100, v[4] is 124 * 124 - 10000 = 5376 and v[255] is 130625,
    // so a k.yaw of 1000 gives 41 at index 4.
    for (std::int64_t i = 0; i < 256; ++i)
        v[i] = (i - d + s + 24) * (i - d + s + 24) - s * s;
    // With a dead zone below 128, d is 0 and index 0 would pass the test below; this keeps a
    // centred stick at rest.
    v[0] = 0;
    for (std::int32_t i = 0; i < 256; ++i) {
        if (i < d || v[255] == 0) {
            yaw_curve[i] = pitch_curve[i] = 0;
            continue;
        }
        yaw_curve[i] = static_cast<std::int32_t>(v[i] * k.yaw / v[255]);
        pitch_curve[i] = static_cast<std::int32_t>(v[i] * k.pitch / v[255]);
    }
}

std::int32_t curve_lookup(const std::int32_t* curve, std::int32_t a)
{
    const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(a));
    // A full negative axis has magnitude 32768, and 32768 >> 7 is 256, one past the table, so
    // everything from 32640 up uses the last entry.
    const std::int32_t value = curve[magnitude >= 0x7F80 ? 255 : magnitude >> 7];
    return a <= 0 ? -value : value;
}

void update_control()
{
    // Returning here also leaves the strafe bits, the zoom timer and a stored mouse offset
    // untouched.
    if (steering_frozen) {
        yaw_input = pitch_input = roll_input = 0;
        return;
    }
    std::int32_t bits = joystrafe_held ? joystrafe_step() : turning_step();
    const Player_constants& k = player_constants;
    const bool craft = player_id && object_class(player_id);
    // A control_t of 16384 with a thrust of 1000 sends -500. The product is taken in 64 bits
    // before the division.
    if (throttle_axis_on && std::abs(control_t) > k.thrust_deadzone && craft)
        send_thrust("zthrust", -static_cast<std::int32_t>(std::int64_t(control_t) * k.thrust / 32768));
    if (rudder_axis_on && std::abs(control_r) > k.rudder_deadzone && craft) {
        const std::int64_t t = std::int64_t(control_r) * k.thrust / 32768;
        // A zero strafe_div means no sideways thrust here, and the same test guards the strafe
        // bits' division below.
        send_thrust("xthrust", static_cast<std::int32_t>(k.strafe_div ? t * k.strafe_mul / k.strafe_div : 0));
    }
    if (hat_angle != -1 && use_hat)
        bits |= hat_bits(hat_angle);
    // The look-around step grows with the frame's length: a frame_step of 8 gives 182, so the
    // pitch limit of 5460 takes 30 such frames.
    const std::int32_t r = static_cast<std::int32_t>(std::int64_t(frame_step) * 18200 / 800);
    // While look-around is held the bits move the view and send no thrust; on release the view
    // springs back and the bits strafe again.
    if (look_around_held) {
        if (bits & 1)
            pan_toward(&view_pitch_offset, -LOOK_PITCH_LIMIT, r);
        if (bits & 2)
            pan_toward(&view_pitch_offset, LOOK_PITCH_LIMIT, r);
        if (bits & 4)
            pan_toward(&view_yaw_offset, LOOK_YAW_LIMIT, r);
        if (bits & 8)
            pan_toward(&view_yaw_offset, -LOOK_YAW_LIMIT, r);
    } else {
        spring_back(&view_pitch_offset, r);
        spring_back(&view_yaw_offset, r);
        const std::int32_t s = k.strafe_div ? k.strafe_mul * k.thrust / k.strafe_div : 0;
        if (bits & 1)
            send_thrust("ythrust", s);
        if (bits & 2)
            send_thrust("ythrust", -s);
        if (bits & 4)
            send_thrust("xthrust", -s);
        if (bits & 8)
            send_thrust("xthrust", s);
    }
    strafe_bits = 0;
    if (zoom_timer > 0)
        zoom_timer = std::max(zoom_timer - frame_step, 0);
}

void compute_mouse_clip_rect()
{
    if (!app_main_window)
        return;
    // The client area: the window's frame, title and menu bar are outside it.
    const Plat_rect client = plat_window_client_rect(app_main_window);  // right, bottom exclusive
    std::int32_t sw = 0, sh = 0;
    plat_screen_size(&sw, &sh);
    mouse_clip_rect.left = std::max(client.left, 0);
    mouse_clip_rect.top = std::max(client.top, 0);
    // The client edge is exclusive and the clip edge inclusive, hence the -1: a client right of
    // 640 gives 639. A screen size of 0 leaves out the screen limit.
    mouse_clip_rect.right = sw > 0 ? std::min(client.right - 1, sw - 1) : client.right - 1;
    mouse_clip_rect.bottom = sh > 0 ? std::min(client.bottom - 1, sh - 1) : client.bottom - 1;
}

void setup_mouse_steering()
{
    set_mouse_event_callback(mouse_steer_event);
    compute_mouse_clip_rect();
    if (settings.using_mouse) {
        clip_cursor();
        centre_cursor();
    }
    // Swallows the first move event, which may stem from centring the cursor and not from the
    // player.
    skip_next_move = 1;
}

void reclip_mouse()
{
    centre_cursor();
    if (settings.using_mouse) {
        clip_cursor();
    } else {
        plat_cursor_clip(nullptr);
        if (cursor_released == 0)
            cursor_released = 1;
    }
}

void toggle_mouse_steering()
{
    settings.using_mouse = !settings.using_mouse;
    reclip_mouse();
}

std::int32_t release_mouse_clip(std::int32_t release)
{
    // The caller gets the flag as it was before the call. With release 0 only the flag changes; no
    // clip is set here.
    const std::int32_t previous = cursor_released;
    if (release) {
        plat_cursor_clip(nullptr);
        if (cursor_released == 0)
            cursor_released = 1;
    } else if (cursor_released == 1) {
        cursor_released = 0;
    }
    return previous;
}

std::int32_t mouse_steer_event(Mouse_event* event)
{
    if (!settings.using_mouse || !event)
        return 0;
    if (!app_active) {
        // The first move after the program becomes active again is dropped, so the cursor's
        // distance from the centre does not turn the craft.
        skip_next_move = 1;
        return 0;
    }
    if (key_config_open || event->message != static_cast<std::int32_t>(WM_MOUSEMOVE))
        return 0;
    if (skip_next_move) {
        skip_next_move = 0;
        return 0;
    }
    const Plat_cursor_rect& c = mouse_clip_rect;
    const std::int32_t cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
    // The event's position is relative to the window, while the centre is in screen coordinates,
    // so the clip corner is added before comparing.
    const std::int32_t x = c.left + event->x, y = c.top + event->y;
    if (x == cx && y == cy)
        return 0;
    // Each event replaces the stored offset and does not add to it. With a centre of 319, an x of
    // 500 is 181 away and is stored as 100.
    mouse_offset_x = std::clamp(x - cx, -100, 100);
    mouse_offset_y = std::clamp(y - cy, -100, 100);
    mouse_moved = skip_next_move = 1;
    plat_cursor_set_pos(cx, cy);
    return 0;
}

void apply_border(std::int32_t value)
{
    GConfig c;
    get_graphics_config(c);
    view_border = std::clamp(value, 0, 7);
    const View_geometry g = view_geometry(c.width, c.height, view_border);
    border_x = g.border_x;
    border_y = g.border_y;
    base_projection_scale = static_cast<float>(g.scale);
    set_screen_centre(c.width / 2, c.height / 2);
    // The zoom multiplies the new base scale by the camera's own zoom, so a border change keeps
    // the camera zoom.
    set_zoom(double(base_projection_scale) * camera_zoom);
    set_clip_window(5, c.width - 5, 5, c.height - 5);
    // The window's edges are inclusive: a width of 640 with a border of 40 spans 40 to 599.
    set_view_window(border_x, c.width - border_x - 1, border_y, c.height - border_y - 1);
}

void change_border(std::int32_t by)
{
    static const sColour black{0, 0, 0, 0};
    // Clearing and showing twice blanks both buffers; otherwise old picture could remain in the
    // border, outside the view window.
    for (int i = 0; i < 2; ++i) {
        clear_screen(&black);
        show_frame();
    }
    apply_border(view_border + by);
    mark_visuals_unapplied();
    set_background_colour(border_x == 0, &black);
}

void steering_reset_state()
{
    yaw_input = pitch_input = roll_input = pitch_mouse_in = 0;
    rudder_axis_on = 1;
    // These are references, so this also resets the first two view_angles.
    view_pitch_offset = view_yaw_offset = 0;
    std::fill(std::begin(yaw_curve), std::end(yaw_curve), 0);
    std::fill(std::begin(pitch_curve), std::end(pitch_curve), 0);
    mouse_clip_rect = {0, 0, 0, 0};
    mouse_offset_x = mouse_offset_y = mouse_moved = skip_next_move = 0;
    cursor_released = 1;
    key_config_open = 0;
    border_x = border_y = 0;
    base_projection_scale = 2.0f;
    camera_zoom = 1.0f;
}
