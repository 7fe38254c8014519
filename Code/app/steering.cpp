// The per-frame control integration (see steering.h).

#include "Code/app/steering.h"

#include "Code/app/bodyship.h"
#include "Code/app/controls.h"
#include "Code/app/gamesetup.h"
#include "Code/app/gamevars.h"
#include "Code/app/levelframe.h"
#include "World/base.h"

#include <algorithm>
#include <cstdlib>

// Works out one frame of steering in update_control, which leaves the turn rates in three globals
// and sends thrust to player_id as messages. Key turns and strafe bits are input for one frame:
// they are used and then zeroed, so their handlers must set them again before the next call. While
// steering is frozen the function returns early, so no thrust is sent, the view does not pan and
// the zoom timer stands still.
std::int32_t yaw_input = 0, pitch_input = 0, roll_input = 0;
std::int32_t rudder_axis_on = 1;

namespace {

struct Selectors {
    sSymbol *xthrust, *ythrust, *zthrust;
};
Selectors& sel()
{
    // The symbols are looked up at the first use, not during static initialisation.
    static Selectors s{getsym("xthrust"), getsym("ythrust"), getsym("zthrust")};
    return s;
}

bool craft_exists() { return player_id && object_class(player_id); }

// Moves the offset by r towards the limit, stopping on it.
void pan_towards(std::int32_t& offset, std::int32_t limit, std::int32_t r)
{
    if (offset < limit)
        offset = std::min(offset + r, limit);
    else if (offset > limit)
        offset = std::max(offset - r, limit);
}

}  // namespace

// The size of the value becomes a step i from 0 to 255, and the answer is rate * v(i) / v(255), so
// full deflection gives exactly the rate. With d = 10, s = 100 and rate 1000, v(255) = 369 * 369 -
// 10000 = 126161; a value of 12800 is step 100, v = 35796, and the answer is 283. Steps below d
// give 0, and the sign follows the value.
std::int32_t axis_response(std::int32_t value, std::int32_t rate)
{
    const Bodyship_constants& k = bodyship_constants;
    const std::int64_t d = k.joy_deadzone >> 7, s = k.joy_sensitivity;
    auto v = [&](std::int64_t i) { return i == 0 ? 0 : (i - d + s + 24) * (i - d + s + 24) - s * s; };
    const std::int64_t top = v(255);
    const std::int64_t i = std::abs(std::int64_t{value}) >= 0x7F80 ? 255 : std::abs(std::int64_t{value}) >> 7;
    const std::int64_t r = i < d || top == 0 ? 0 : v(i) * rate / top;
    return static_cast<std::int32_t>(value <= 0 ? -r : r);
}

void update_control()
{
    const Bodyship_constants& k = bodyship_constants;
    if (steering_frozen) {
        yaw_input = pitch_input = roll_input = 0;
        return;
    }
    std::int32_t bits = strafe_bits;
    // Past a third of full travel the stick sets strafe bits instead of turning the craft.
    if (joystrafe_held) {
        if (control_z > 10922)
            bits |= 8;
        if (control_z < -10922)
            bits |= 4;
        if (control_x > 10922)
            bits |= 1;
        if (control_x < -10922)
            bits |= 2;
        yaw_input = pitch_input = roll_input = 0;
    } else {
        // A turn key overrides the stick. While roll_held is set the same rate goes to roll and
        // yaw stays 0.
        const std::int32_t s = yaw_left_in || yaw_right_in ? yaw_left_in + yaw_right_in : axis_response(control_z, k.yaw);
        yaw_input = roll_held ? 0 : s;
        roll_input = roll_held ? s : 0;
        pitch_input = pitch_key_in ? pitch_key_in : axis_response(control_x, k.pitch);
        if (rclock_in || raclock_in)
            yaw_input = rclock_in + raclock_in;
        rclock_in = raclock_in = pitch_key_in = yaw_right_in = yaw_left_in = 0;
    }
    if (throttle_axis_on && std::abs(control_t) > k.thrust_deadzone && craft_exists())
        send_msg1(player_id, sel().zthrust, static_cast<Msg>(-(std::int64_t{control_t} * k.thrust / 32768)));
    if (rudder_axis_on && std::abs(control_r) > k.rudder_deadzone && craft_exists() && k.strafe_div) {
        // Widened to 64 bits before multiplying. The strafe_div test above guards the division
        // below.
        const std::int64_t t = std::int64_t{control_r} * k.thrust / 32768;
        send_msg1(player_id, sel().xthrust, static_cast<Msg>(t * k.strafe_mul / k.strafe_div));
    }
    // An angle of -1 means the hat is centred. The quarters share their end points, so 0x2000 sets
    // both 1 and 8, while 0x1000 sets only 1.
    if (hat_angle != -1 && use_hat) {
        const std::int32_t a = hat_angle;
        if (a >= 0xE000 || a <= 0x2000)
            bits |= 1;
        if (a >= 0x2000 && a <= 0x6000)
            bits |= 8;
        if (a >= 0x6000 && a <= 0xA000)
            bits |= 2;
        if (a >= 0xA000 && a <= 0xE000)
            bits |= 4;
    }
    // With frame_step 8 this is 182, so the view needs 30 frames to reach 5460.
    const std::int32_t r = frame_step * 18200 / 800;
    if (look_around_held) {
        if (bits & 1)
            pan_towards(view_angles[0], -5460, r);
        if (bits & 2)
            pan_towards(view_angles[0], 5460, r);
        if (bits & 4)
            pan_towards(view_angles[1], 16384, r);
        if (bits & 8)
            pan_towards(view_angles[1], -16384, r);
    } else {
        // Once look-around is released the view glides back to the centre, and the same bits give
        // thrust again.
        pan_towards(view_angles[0], 0, r);
        pan_towards(view_angles[1], 0, r);
        if (k.strafe_div) {
            const auto s = static_cast<Msg>(std::int64_t{k.strafe_mul} * k.thrust / k.strafe_div);
            if (bits & 1)
                send_msg1(player_id, sel().ythrust, s);
            if (bits & 2)
                send_msg1(player_id, sel().ythrust, -s);
            if (bits & 4)
                send_msg1(player_id, sel().xthrust, -s);
            if (bits & 8)
                send_msg1(player_id, sel().xthrust, s);
        }
    }
    strafe_bits = 0;
    if (zoom_timer > 0)
        zoom_timer = std::max(0, zoom_timer - frame_step);
}

void steering_reset_state()
{
    yaw_input = pitch_input = roll_input = 0;
    rudder_axis_on = 1;
}
