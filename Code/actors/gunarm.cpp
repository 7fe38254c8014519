// Robot movement and gun aiming (see gunarm.h).

#include "Code/actors/gunarm.h"

#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "core/stop.h"
#include "Graph/gmatrix.h"
#include "World/replay.h"

#include <algorithm>
#include <cstdlib>

namespace {

// 65520 divides evenly into 360 parts of 182, so on this scale 182 is one degree, 91 half a degree
// and 5460 thirty degrees.
constexpr std::int32_t ARM_HALF_TURN = 32760;
constexpr std::int32_t ARM_TURN = 65520;

std::int32_t abs32(std::int32_t v)
{
    return v < 0 ? -v : v;
}

// Halves all three until each fits atan2_angle's range.
GVector prescale(GVector64 v)
{
    // All three are halved together, so their ratios, and with them the angles, survive apart from
    // rounding: (100000, 40, -8) becomes (25000, 10, -2) after two rounds.
    while (std::llabs(v.x) >= 32768 || std::llabs(v.y) >= 32768 || std::llabs(v.z) >= 32768) {
        v.x >>= 1;
        v.y >>= 1;
        v.z >>= 1;
    }
    return {std::int32_t(v.x), std::int32_t(v.y), std::int32_t(v.z)};
}

std::int32_t wrap_arm(std::int32_t v)
{
    // Brings any angle into -32760..32760 by taking off whole turns: 40000 gives (40000 + 32759) /
    // 65520 = 1 turn, so -25520. Both ends stay as they are, though they are the same direction.
    if (v > ARM_HALF_TURN)
        v -= std::int32_t((std::uint32_t(v) + 32759u) / std::uint32_t(ARM_TURN)) * ARM_TURN;
    else if (v < -ARM_HALF_TURN)
        v += std::int32_t((32759u - std::uint32_t(v)) / std::uint32_t(ARM_TURN)) * ARM_TURN;
    return v;
}

std::int32_t limited(std::int32_t error, std::int32_t limit)
{
    if (abs32(error) <= limit)
        return error;
    return error < 0 ? -limit : limit;
}

std::int32_t noise(std::int32_t inaccuracy)
{
    return rand_percent_of(2 * inaccuracy) - inaccuracy;
}

// One arm angle stepped towards its goal, clamped, with the sweep direction kept.
void step_arm_angle(std::int32_t* angle, std::int32_t goal, std::int32_t rate, std::int32_t lo, std::int32_t hi,
                    bool sweep, std::int32_t sweep_width, std::int32_t* sweep_dir, std::int32_t* on)
{
    // A sweeping arm aims to one side of the target, sweep_width above the goal when the direction
    // is 1 and below it otherwise.
    if (sweep)
        goal += *sweep_dir == 1 ? sweep_width : -sweep_width;
    *angle = step_angle_towards(*angle, goal, (rate * frame_step) >> 3, on);
    if (*angle > hi)
        *angle = hi;
    if (*angle < lo)
        *angle = lo;
    if (!sweep)
        return;
    // The limits come before the on-goal test, so an arm stopped by a limit is sent back inward
    // even if its offset goal lies out of reach. Between the limits the direction flips once the
    // arm was within a degree of the offset goal.
    if (*angle >= hi)
        *sweep_dir = 0;
    else if (*angle <= lo)
        *sweep_dir = 1;
    else if (*on)
        *sweep_dir ^= 1;
}

}  // namespace

// Turns the robot one frame step towards steer_point and returns the heading and pitch errors
// added together. The errors and aligned describe the robot before this turn. Both pointers may be
// null, and they are left unwritten when the robot is not found.
std::int32_t robot_orientate(Object_id robot, std::int32_t* aligned, std::int32_t* distance)
{
    sRobot* r = robot_of(robot);
    sRobot_class* c = robot_class_of(robot);
    if (!r || !c)
        return 0;
    GMatrix* m = r->matrix ? r->matrix : &r->orientation;
    GVector d;
    const std::int32_t dist = point_distance(r->pos, r->steer_point, d);
    if (distance)
        *distance = dist;
    GVector local;
    unrotate_vector(d, local, m);
    local = prescale({local.x, local.y, local.z});
    const std::int32_t h = signed_angle(atan2_angle(-local.x, local.z));
    const std::int32_t p = signed_angle(atan2_angle(local.y, local.z));
    const bool is_aligned = abs32(p) < 182 && abs32(h) < 182;
    if (aligned)
        *aligned = is_aligned ? 1 : 0;
    if (!is_aligned) {
        r->spin.y = limited(h, (c->max_rot.y * frame_step) >> 3);
        r->spin.x = limited(p, (c->max_rot.x * frame_step) >> 3);
        // The larger turn goes first and in full, the smaller follows at half: spins of y 300 and
        // x -100 turn 300 about y, then -50 about x. The spin fields keep the unhalved values.
        if (abs32(r->spin.x) < abs32(r->spin.y)) {
            matrix_rotate_y(m, r->spin.y);
            matrix_rotate_x(m, r->spin.x / 2);
        } else {
            matrix_rotate_x(m, r->spin.x);
            matrix_rotate_y(m, r->spin.y / 2);
        }
    } else {
        r->spin.x = r->spin.y = 0;
    }
    // Roll spin loses an eighth each call, and integer division lets it die out at zero. A lean
    // whose sideways part exceeds 400 of 4096 adds a counter-roll: with frame_step 8 and down.x
    // 2048 it adds -37.
    if (r->upright) {
        r->spin.z = r->spin.z * 7 / 8;
        GVector down;
        unrotate_vector({0, -4096, 0}, down, m);
        if (abs32(down.x) > 400)
            r->spin.z += std::int32_t(((std::int64_t{frame_step} * down.x * 182) >> 3) / -10000);
        if (r->spin.z)
            matrix_rotate_z(m, r->spin.z);
    }
    return abs32(h) + abs32(p);
}

std::int32_t robot_fly_to_pos(Object_id robot, std::int32_t speed, std::int32_t* aligned)
{
    sRobot* r = robot_of(robot);
    sRobot_class* c = robot_class_of(robot);
    if (!r || !c)
        return 0;
    std::int32_t distance = 0;
    // The robot has already been turned when this is tested. 23660 is about 130 degrees: a point
    // behind the robot makes heading and pitch both large, so it slows to min_speed while coming
    // round.
    if (robot_orientate(robot, aligned, &distance) > 23660)
        speed = c->min_speed;
    r->desired_velocity = {0, 0, speed};
    if (r->bounced)
        r->strafe_direction = rand_percent_of(8);
    return distance;
}

std::int32_t robot_special_bounce(Object_id robot, Object_id struck)
{
    // The first test keeps a zero id from matching when player_id is itself zero.
    if (struck && struck == player_id)
        send_msg2(struck, engine_sel.hit, robot, 100);
    return 0;
}

void aim_gun(const GVector& muzzle, Object_id target, std::int32_t speed, std::int32_t inaccuracy,
             GMatrix* direction)
{
    sK_mobile* t = k_mobile_of(target);
    if (!t)
        stop("bad target aim gun %d", target);
    if (speed == 0)
        stop("aim_gun A");
    const std::int64_t dx = std::int64_t{t->pos.x} - muzzle.x, dy = std::int64_t{t->pos.y} - muzzle.y,
                       dz = std::int64_t{t->pos.z} - muzzle.z;
    const std::uint64_t ax = std::uint64_t(std::llabs(dx)), ay = std::uint64_t(std::llabs(dy)),
                        az = std::uint64_t(std::llabs(dz));
    // Distances are estimated without square roots. For dx 300, dy 0, dz 400, horizontal is 400 +
    // 150 = 550 and length is 400 + 75 = 475, where the true value is 500.
    const std::uint64_t hmax = ax > az ? ax : az, hmin = ax > az ? az : ax;
    const std::int64_t horizontal = std::int64_t(hmax + hmin - (hmin >> 1));
    std::uint64_t axes[3] = {ax, ay, az};
    std::sort(axes, axes + 3);
    const std::int64_t length = std::int64_t(axes[2] + (axes[1] >> 2) + (axes[0] >> 2));
    // Whole time units the shot needs to arrive; the target is aimed at where its velocity will
    // have carried it by then. A speed of 0 was stopped above, before this division.
    const std::int64_t lead = length / speed;
    const GVector pitch_v = prescale({0, dy + lead * t->velocity.y, horizontal});
    const GVector head_v = prescale({-(dx + lead * t->velocity.x), 0, dz + lead * t->velocity.z});
    GAngles angles{};
    angles.pitch = atan2_angle(pitch_v.y, pitch_v.z) + noise(inaccuracy);
    angles.heading = atan2_angle(head_v.x, head_v.z) + noise(inaccuracy);
    angles.roll = 0;
    *direction = identity_matrix;
    angles_to_matrix(angles, direction);
}

// Moves a towards b the short way round by at most limit, and returns it wrapped. on is set when
// the gap before the step was under one degree.
std::int32_t step_angle_towards(std::int32_t a, std::int32_t b, std::int32_t limit, std::int32_t* on)
{
    *on = 0;
    // With no movement allowed, on stays 0 even if the angle is already at its goal.
    if (limit == 0)
        return a;
    a = wrap_arm(a);
    b = wrap_arm(b);
    // Going from 30000 to -30000 gives -60000, which becomes 5520, so the step runs forward across
    // the half turn. Gaps under half a degree are not closed, which keeps the angle from
    // jittering.
    std::int32_t d = b - a;
    if (d > ARM_HALF_TURN)
        d -= ARM_TURN;
    else if (d < -ARM_HALF_TURN)
        d += ARM_TURN;
    if (d > 0) {
        if (d < 182)
            *on = 1;
        if (d < 91)
            d = 0;
        if (d > limit)
            d = limit;
    } else {
        if (d > -182)
            *on = 1;
        if (d > -91)
            d = 0;
        if (d < -limit)
            d = -limit;
    }
    return wrap_arm(a + d);
}

void aim_gun_arm(Object_id robot, const Gun_arm* arm, Gun_arm_state* s, Gun_node* node, std::int32_t flags)
{
    sRobot* r = robot_of(robot);
    sRobot_class* c = robot_class_of(robot);
    if (!r || !c || !arm || !s || !node)
        return;
    // Without a target the node's matrix and the arm's angles stay as they were, and nothing is
    // fired.
    sK_mobile* t = k_mobile_of(r->target);
    const GMatrix* m = r->matrix ? r->matrix : &r->orientation;
    GVector muzzle = r->pos, v{};
    std::int32_t on_x = 0, on_y = 0;
    if (t) {
        GVector offset;
        rotate_vector(node->pos, offset, m);
        muzzle = {r->pos.x + offset.x, r->pos.y + offset.y, r->pos.z + offset.z};
        point_distance(muzzle, t->pos, v);
        GVector local;
        unrotate_vector(v, local, m);
        local = {local.x >> 8, local.y >> 8, local.z >> 8};
        node->matrix = identity_matrix;
        // The second angle's goal comes from the target seen in the arm's turned
        // frame once the first angle is large.
        auto turned = [&](bool keep_x) {
            // The component left unshifted is the one the following step does not read.
            GMatrix w;
            matrix_multiply(&node->matrix, m, &w);
            GVector l;
            unrotate_vector(v, l, &w);
            return keep_x ? GVector{l.x >> 8, l.y, l.z >> 8} : GVector{l.x, l.y >> 8, l.z >> 8};
        };
        auto do_x = [&](const GVector& lv) {
            step_arm_angle(&s->x_angle, signed_angle(atan2_angle(lv.y, lv.z)), arm->x_rate, arm->x_min, arm->x_max,
                           flags & ARM_X_SWEEP, arm->x_sweep, &s->x_sweep_dir, &on_x);
            matrix_rotate_x(&node->matrix, s->x_angle);
        };
        auto do_y = [&](const GVector& lv) {
            step_arm_angle(&s->y_angle, signed_angle(atan2_angle(-lv.x, lv.z)), arm->y_rate, arm->y_min, arm->y_max,
                           flags & ARM_Y_SWEEP, arm->y_sweep, &s->y_sweep_dir, &on_y);
            matrix_rotate_y(&node->matrix, s->y_angle);
        };
        // The first step must run before the second, because it writes its rotation into
        // node->matrix, which turned reads. Up to 30 degrees the plain robot-frame direction is
        // used for the second angle too.
        if (arm->x_first) {
            do_x(local);
            do_y(abs32(s->x_angle) > 5460 ? turned(true) : local);
        } else {
            do_y(local);
            do_x(abs32(s->y_angle) > 5460 ? turned(false) : local);
        }
    }
    const bool player_dead = robot_links.player_dead && robot_links.player_dead();
    // The arm has already moved by now, so it tracks even when it may not fire. Any flag lifts the
    // need to be on the goal, so a sweeping arm fires as it swings.
    if (!t || !r->can_see || player_dead || !(flags || (on_x && on_y)) || s->next_fire_time >= step_clock ||
        replay_playing)
        return;
    GMatrix w;
    matrix_multiply(&node->matrix, m, &w);
    GVector off;
    rotate_vector(arm->offset, off, &w);
    const GVector muzzle2{muzzle.x + off.x, muzzle.y + off.y, muzzle.z + off.z};
    GVector velocity;
    // With flags the shot leaves along the arm's own forward axis. Without them it heads for the
    // target, with noise on x and y of a direction of length 4096: launch_speed 800 and u.x 2048
    // give 400.
    if (flags) {
        rotate_vector({0, 0, arm->launch_speed}, velocity, &w);
    } else {
        GVector u = v;
        normalise_vector(u);
        u.x += noise(arm->fire_inacc);
        u.y += noise(arm->fire_inacc);
        velocity = {std::int32_t(std::int64_t{arm->launch_speed} * u.x / 4096),
                    std::int32_t(std::int64_t{arm->launch_speed} * u.y / 4096),
                    std::int32_t(std::int64_t{arm->launch_speed} * u.z / 4096)};
    }
    if (flags & ARM_WEAPON_OP) {
        if (robot_links.robot_fire)
            robot_links.robot_fire(robot, muzzle2, w, arm->proj_type, 1);
    } else if (robot_links.new_projectile) {
        robot_links.new_projectile(robot, arm->proj_type, w, velocity, muzzle2, 1, arm->proj_shape);
    }
    // The reload starts even if no fire link is set. Half of fire_time_noise is taken off so the
    // random part can shorten the wait as well as lengthen it.
    s->next_fire_time = step_clock + arm->reload_time + rand_percent_of(c->fire_time_noise) - c->fire_time_noise / 2;
    // With burst_size 3 the count runs 1, 2, 0, and the third shot adds burst_time. The test also
    // keeps the remainder from dividing by zero.
    if (arm->burst_size > 0) {
        s->burst_count = (s->burst_count + 1) % arm->burst_size;
        if (s->burst_count == 0)
            s->next_fire_time += arm->burst_time;
    }
}
