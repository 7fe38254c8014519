// Robot mode handlers and the navigation steps of pursuit and flight (see
// robot_modes.h).

#include "Code/actors/robot_modes.h"

#include "Code/actors/gunarm.h"
#include "Code/actors/robnav.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/messages.h"
#include "Code/objects/objlists.h"
#include "framework/app_loop.h"

#include <algorithm>
#include <cstdlib>

// Runs one step of a robot's behaviour according to its mode. Each handler looks up the robot and
// its class, sets the steer point and wanted velocity, and requests another mode through next_mode
// and mode_change_due; none of them writes the mode itself. COMBAT turns to PURSUIT when sight of
// the craft is lost, and the pursuit steps then walk the craft's trail node by node through
// navprev, which can hand back to COMBAT. Sight checks draw on a frame budget shared by all
// robots, so can_see may be older than the current step. The clock value mode_gate holds back node
// searches and new approach corners.
extern Event_message_handler* robot_messages;

namespace {

// The approach corners, one cursor shared by every robot.
constexpr GVector approach_corners[8] = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
                                         {1, -1, -1},  {1, -1, 1},  {1, 1, -1},  {1, 1, 1}};
// Stays in 0..7 through the mask in corner_point, so it is a valid table index. Two robots that
// ask one after the other get different corners.
std::int32_t corner_cursor = 0;

// Strafing directions in halves of max_strafe.
constexpr std::int32_t strafe_dirs[8][2] = {{2, 1}, {1, 2}, {-1, 2}, {-2, 1}, {-2, -1}, {-1, -2}, {1, -2}, {2, -1}};

struct Robot_ref {
    sRobot* r;
    sRobot_class* c;
};

// Callers must test r before they use c, since the id may belong to an object that is no robot.
Robot_ref ref(Object_id id)
{
    return {robot_of(id), robot_class_of(id)};
}

sK_mobile* craft()
{
    return player_id ? k_mobile_of(player_id) : nullptr;
}

std::int32_t distance(const GVector& a, const GVector& b)
{
    GVector d;
    return point_distance(a, b, d);
}

// Turning the result changes the robot in place, whether it uses a separate matrix or its own
// orientation.
GMatrix* matrix_of(sRobot* r)
{
    return r->matrix ? r->matrix : &r->orientation;
}

void play_robot_sound(Object_id id, const sRobot* r, const sRobot_class* c, Robot_sound which)
{
    if (r->sound_ids[which] && shell_links.add_object_sound)
        shell_links.add_object_sound(id, r->sound_ids[which], c->sound_volume, 4, 0, c->sound_near, c->sound_far);
}

void send_activate(Object_id id)
{
    send_msg0(id, getsym("activate"));
}

// The radius applies to each axis, so the point lies about 1.73 radii away: radius 1000 with the
// cursor at 0 gives (-1000, -1000, -1000) from the centre. The sums are made in 64 bits before
// narrowing.
GVector corner_point(const GVector& at, std::int32_t radius)
{
    const GVector& k = approach_corners[corner_cursor];
    corner_cursor = (corner_cursor + 1) & 7;
    return {narrow32(at.x + std::int64_t{k.x} * radius), narrow32(at.y + std::int64_t{k.y} * radius),
            narrow32(at.z + std::int64_t{k.z} * radius)};
}

// The self-activation of the sleeping and patrol handlers; 1 when it saw the craft.
bool activate_on_sight(Object_id id, sRobot* r)
{
    if (!r->activates_on_sight || !craft())
        return false;
    // The check can be skipped by its timer or the frame budget, in which case can_see still holds
    // the result of an earlier one.
    robot_sight_check(id, true);
    if (!r->can_see)
        return false;
    send_activate(id);
    return true;
}

// Alert the robot to fight when active.
void combat_when_active(sRobot* r)
{
    if (r->active > 0) {
        r->target = player_id;
        r->next_mode = ROBOT_COMBAT;
        r->mode_change_due = 1;
    }
}

// The patrol centre moves with the object. Once the object is gone the link is cleared and the
// last centre stays in use.
void follow_patrol_object(sRobot* r)
{
    if (!r->patrol_object)
        return;
    if (sWorld* p = world_part_of(r->patrol_object))
        r->patrol_centre = p->pos;
    else
        r->patrol_object = 0;
}

// The end of both patrol handlers: to COMBAT when active, a new leg when due.
std::int32_t end_patrol_step(Object_id id, sRobot* r, const sRobot_class* c, const GVector& box)
{
    combat_when_active(r);
    // The time is tested before this frame is taken off, so a leg that runs out now is replaced on
    // the next step. A class without speed gets no legs here.
    if (r->leg_time <= 0 && c->max_speed)
        robot_new_leg(id, box);
    r->leg_time -= frame_time;
    return 1;
}

// Sounds only after a long pause: with a reload time of 100 and next_fire_time at 1000, the clock
// must pass 1500. It has to run before robot_fire_main, which moves next_fire_time on.
void about_to_fire_sound(Object_id id, sRobot* r, sRobot_class* c, std::int32_t aligned)
{
    if (aligned && std::int64_t{c->reload_time} * 5 < std::int64_t{step_clock} - r->next_fire_time)
        play_robot_sound(id, r, c, RS_FIRE);
}

// Goes through the class's own table, so the recoil modes fight the way that class does. Without a
// table or a COMBAT handler the step counts as done.
std::int32_t run_combat_entry(Object_id id, sRobot_class* c)
{
    const Robot_mode_entry* t = c->mode_table;
    return t && t[ROBOT_COMBAT].handler ? t[ROBOT_COMBAT].handler(id) : 1;
}

// Asks for the mode; null for an object that is no robot.
sRobot* request_mode(Object_id id, std::int32_t mode)
{
    sRobot* r = robot_of(id);
    if (r) {
        r->mode_change_due = 1;
        r->next_mode = mode;
    }
    return r;
}

// Asks for COMBAT on every step and answers -1 for no robot, 1 on the first step of the mode and 0
// on later ones. Callers jolt on 1 and fight on 0.
std::int32_t recoil_start(Object_id id)
{
    sRobot* r = request_mode(id, ROBOT_COMBAT);
    if (!r)
        return -1;
    return r->mode_time == 0 ? 1 : 0;
}

// The one-axis recoil jolt of 30 degrees, on odd random values.
std::int32_t recoil_jolt(Object_id id, void (*turn)(GMatrix*, GAngle))
{
    const std::int32_t first = recoil_start(id);
    if (first < 0)
        return 0;
    auto [r, c] = ref(id);
    if (!first)
        return run_combat_entry(id, c);
    // One random value decides both things: bit 0 whether to turn, bit 1 which way. So 3 turns by
    // +5460, 1 by -5460, and 2 not at all.
    const std::int32_t v = robot_random();
    if (v & 1)
        turn(matrix_of(r), (v & 2) ? 5460 : -5460);
    return 1;
}

void strafe(sRobot* r, sRobot_class* c)
{
    // An odd sporad_mode means strafing. With max_strafe.x at 100, a table entry of 2 gives 100
    // and an entry of 1 gives 50.
    if (r->sporad_mode & 1) {
        const auto& d = strafe_dirs[r->strafe_direction & 7];
        r->desired_velocity.x = (d[0] * c->max_strafe.x) >> 1;
        r->desired_velocity.y = (d[1] * c->max_strafe.y) >> 1;
    }
    // Modes 0 and 1 alternate on the timer. Any other value is left alone, so an odd one strafes
    // constantly and an even one not at all.
    if (r->sporad_mode == 0 || r->sporad_mode == 1) {
        r->sporad_timer -= frame_step;
        if (r->sporad_timer < 0) {
            r->sporad_mode ^= 1;
            // The mode has already been flipped here, so the new duration comes from the class
            // entry of the phase just entered.
            r->sporad_timer = rand_percent_of(c->sporad[r->sporad_mode]);
        }
    }
}

void roll(sRobot* r, std::int32_t sign, const sRobot_class* c)
{
    if (c->spiral_rate)
        matrix_rotate_z(matrix_of(r), sign * ((c->spiral_rate * frame_step) >> 3));
}

// Leaves out the aim: each caller adds its own angle test.
bool may_fire(const sRobot* r, const sRobot_class* c)
{
    return r->can_see && r->can_shoot && r->target && r->next_fire_time < step_clock && c->proj_type != 0;
}

// Ends a node search that found nothing.
std::int32_t navprev_fail(sRobot* r)
{
    // navprev answers 0 until the clock reaches this gate, unless a caller reopens it as
    // robot_state_pursue does. The count limits the tries: combat refills it to 10 on sight and
    // starts no pursuit once it is 0.
    r->mode_gate = step_clock + 400;
    if (r->pursuit_count > 0)
        --r->pursuit_count;
    return 0;
}

// Stores the leg's length and its direction in 4096ths, from which offscreen_pursuit places the
// robot. The length is taken before the vector is normalised.
void set_leg(sRobot* r, const sBase* node, const sBase* before)
{
    if (!before) {
        r->has_leg = 0;
        return;
    }
    GVector d;
    r->has_leg = 1;
    r->leg_length = point_distance(node->pos, before->pos, d);
    normalise_vector(d);
    r->leg_direction = d;
}

}  // namespace

void robot_modes_reset_state()
{
    corner_cursor = 0;
}

void robot_sight_check(Object_id id, bool ahead)
{
    auto [r, c] = ref(id);
    // A skipped check leaves can_see as it was. A robot turned away by the frame budget keeps its
    // old due time, so it can try again on the next step.
    if (!r || r->next_sight_check >= game_clock || sight_checks_this_frame >= SIGHT_CHECKS_PER_FRAME)
        return;
    ++sight_checks_this_frame;
    r->can_see = ahead && !r->sight_360 ? line_of_sight_ahead(id, player_id, c->tgt_sight_range, 0)
                                        : line_of_sight(id, player_id, c->tgt_sight_range, 0);
    r->next_sight_check = game_clock + c->visi_check_lag;
}

void robot_new_leg(Object_id id, const GVector& half)
{
    auto [r, c] = ref(id);
    if (!r)
        return;
    // Spreads the random value over p - h to p + h: with h at 1000, a value of 0 gives p - 1000
    // and 32767 gives p + 1000. The clamp keeps a centre near the edge of the 32-bit range from
    // wrapping round.
    auto axis = [](std::int32_t p, std::int32_t h) {
        const std::int64_t v = p + std::int64_t{robot_random()} * h * 2 / 32767 - h;
        return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    r->steer_point.x = axis(r->patrol_centre.x, half.x);
    r->steer_point.y = axis(r->patrol_centre.y, half.y);
    r->steer_point.z = axis(r->patrol_centre.z, half.z);
    // Replaces the random height with the present one, so the leg is level. It must come before
    // the leg time, which is measured to the final point.
    if (r->keep_to_surface)
        r->steer_point.y = r->pos.y;
    // Flight time at full speed with 100 to spare: a distance of 50000 at speed 100 gives 600. A
    // class with no speed gets a flat 100, which also avoids dividing by zero.
    r->leg_time = c->max_speed ? distance(r->pos, r->steer_point) / c->max_speed + 100 : 100;
}

void robot_fire_main(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return;
    // Without a weapon speed nothing is fired and the reload is not started, so the next step may
    // try again.
    const std::int32_t speed = robot_links.weapon_speed ? robot_links.weapon_speed(c->proj_type, 1) : 0;
    if (!speed)
        return;
    GVector offset;
    // The gun offset is given in the robot's own frame and must be turned with it before it is
    // added to the world position.
    rotate_vector(c->gun_offset, offset, matrix_of(r));
    const GVector muzzle{r->pos.x + offset.x, r->pos.y + offset.y, r->pos.z + offset.z};
    GMatrix direction;
    aim_gun(muzzle, r->target, speed, c->fire_inacc, &direction);
    if (robot_links.robot_fire)
        robot_links.robot_fire(id, muzzle, direction, c->proj_type, c->proj_del);
    // Taking off half the noise lets it shorten the reload as well as lengthen it.
    r->next_fire_time = step_clock + c->reload_time + rand_percent_of(c->fire_time_noise) - c->fire_time_noise / 2;
    // With a burst size of 3 the count runs 1, 2, 0, and the third shot adds the longer burst
    // pause. The class's burst_size must not be 0, as it is the divisor.
    r->burst_count = (r->burst_count + 1) % c->burst_size;
    if (r->burst_count == 0)
        r->next_fire_time += c->burst_time;
}

std::int32_t robot_state_sleep(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return 0;
    if (activate_on_sight(id, r)) {
        // Puts the gate in the past, so neither navprev nor the choice of an approach corner has
        // to wait.
        r->mode_gate = step_clock - 1;
        r->target = player_id;
    }
    if (r->active > 0) {
        r->target = player_id;
        r->next_mode = ROBOT_WAKING;
        r->mode_change_due = 1;
    }
    return 1;
}

std::int32_t robot_state_patrol_here(Object_id id)
{
    sRobot* r = request_mode(id, ROBOT_PATROL);
    if (!r)
        return 0;
    r->next_submode = 0;
    // The robot patrols around the place where it stands now, unless a patrol object moves the
    // centre later.
    r->patrol_centre = r->steer_point = r->pos;
    return 1;
}

std::int32_t robot_state_wake_keep_speed(Object_id id)
{
    sRobot* r = request_mode(id, ROBOT_COMBAT);
    if (!r)
        return 0;
    r->next_submode = 0;
    return 1;
}

std::int32_t robot_state_wake(Object_id id)
{
    auto [r, c] = ref(id);
    // Confirms that the robot exists and requests COMBAT; only after that may r and c be used.
    // Sideways drift is then cancelled, while the forward velocity is left as it is.
    if (!robot_state_wake_keep_speed(id))
        return 0;
    r->local_velocity.x = r->local_velocity.y = 0;
    r->desired_velocity.z = c->attack_speed;
    return 1;
}

std::int32_t robot_state_dying(Object_id id)
{
    return request_mode(id, ROBOT_DEAD) ? 1 : 0;
}

std::int32_t robot_state_dead(Object_id id)
{
    if (!robot_of(id))
        return 0;
    // Nothing of the robot is read after this message.
    send_msg0(id, engine_sel.kill);
    return 1;
}

std::int32_t robot_state_rest(Object_id id)
{
    return request_mode(id, ROBOT_SLEEPING) ? 1 : 0;
}

// Tumbles on the first step of the mode and runs the class's combat handler on later ones. The
// heavier the last damage within the class limits, the larger the tumble can be.
std::int32_t robot_state_recoil(Object_id id)
{
    const std::int32_t first = recoil_start(id);
    if (first < 0)
        return 0;
    auto [r, c] = ref(id);
    if (!first)
        return run_combat_entry(id, c);
    // The tumble takes the y limits for all three axes.
    const std::int32_t n = one_slope_graph(c->min_r_dam, c->max_r_dam, c->min_r_turn.y, c->max_r_turn.y, r->last_damage);
    GMatrix* m = matrix_of(r);
    // Each axis gets its own random angle and its own random sign.
    for (void (*turn)(GMatrix*, GAngle) : {matrix_rotate_x, matrix_rotate_y, matrix_rotate_z}) {
        const std::int32_t a = rand_percent_of(n);
        turn(m, rand_percent_of(2) ? a : -a);
    }
    // The damage is used up, so it cannot feed a second tumble.
    r->last_damage = 0;
    return 1;
}

std::int32_t robot_state_recoil_roll(Object_id id)
{
    return recoil_jolt(id, matrix_rotate_z);
}

std::int32_t robot_state_recoil_turn(Object_id id)
{
    return recoil_jolt(id, matrix_rotate_y);
}

// The recoil without a jolt: it fights from the very first step and passes on the combat handler's
// answer.
std::int32_t robot_state_recoil_resume(Object_id id)
{
    if (recoil_start(id) < 0)
        return 0;
    return run_combat_entry(id, robot_class_of(id));
}

// Submode 0 attacks, 1 backs away and 2 flees from node to node. The step first chooses the steer
// point, then turns towards it, and sets speed and strafing from the distance that turn reports
// before it considers a shot.
std::int32_t robot_state_combat(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return 0;
    if (r->blocking_body) {
        push_off_body(id, r->blocking_body);
        // Backs away after a collision, unless a mode change is pending.
        if (!r->mode_change_due)
            r->submode = 1;
    }
    r->target = player_id;
    sK_mobile* k = craft();
    if (!k)
        return 1;
    // A fleeing robot steers for its node, holds its fire and makes no sight check.
    if (r->submode == 2) {
        r->can_shoot = 0;
        if (sWorld* node = world_part_of(r->pursuit_node))
            r->steer_point = node->pos;
    } else {
        robot_sight_check(id, false);
        if (r->can_see) {
            r->pursuit_count = 10;
            r->steer_point = k->pos;
            // Stays set when sight is lost, and the branch below depends on it: a robot that has
            // not had the craft in its sights does not start a pursuit.
            r->can_shoot = 1;
        } else if (r->pursuit_level && robnav_file_loaded && r->pursuit_count && r->can_shoot) {
            r->next_mode = ROBOT_PURSUIT;
            r->mode_change_due = 1;
        }
    }
    std::int32_t aligned = 0, dist = 0;
    const std::int32_t e = robot_orientate(id, &aligned, &dist);
    // On reaching the node a further one is chosen, which the next step steers for. With none left
    // the robot turns to attack again.
    if (r->submode == 2 && dist < c->min_c_range && !find_flee_target(id))
        r->submode = 0;
    r->desired_velocity.x = r->desired_velocity.y = 0;
    if (dist > c->max_c_range) {
        r->desired_velocity.z = c->max_speed;
        // Rolling while moving sideways at a constant speed bends the approach into a spiral.
        if (c->spiral_rate) {
            roll(r, 1, c);
            r->desired_velocity.x = c->max_strafe.x;
        }
    } else {
        // A fleeing robot keeps fleeing until no node is left to flee to.
        if (r->submode == 2)
            ;
        else if (dist < c->min_c_range)
            r->submode = 1;
        else if (dist > c->attack_radius)
            r->submode = 0;
        // Between min_c_range and attack_radius the submode is kept, which stops it flickering.
        // With 1000 and 3000, a robot closing in attacks down to 1000, backs away below that, and
        // attacks again beyond 3000. A fleeing robot takes the else branch and flies at
        // attack_speed.
        if (r->submode == 1) {
            r->desired_velocity.z = c->retreat_speed;
            roll(r, -1, c);
        } else {
            r->desired_velocity.z = c->attack_speed;
            roll(r, 1, c);
        }
        strafe(r, c);
    }
    // Four places on in the table is the opposite direction, such as {2, 1} and {-2, -1}, so a
    // bounce reverses the strafe; the random term varies it.
    if (r->bounced)
        r->strafe_direction = (r->strafe_direction + rand_percent_of(2) + 4) % 8;
    if (r->sound_ids[RS_FIRE]) {
        // Leaving here loses no shot, since may_fire requires can_see as well.
        if (!r->can_see)
            return 1;
        about_to_fire_sound(id, r, c, aligned);
    }
    if (may_fire(r, c) && (e < c->fire_angle || c->inaccurate_fire))
        robot_fire_main(id);
    return 1;
}

// Makes passes at the craft: submode 0 runs in, 1 breaks away to a point ahead, and 666 heads
// straight for the craft at raised speed. The switch chooses point and speed, and robot_fly_to_pos
// then carries them out.
std::int32_t robot_state_approach(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return 0;
    if (r->blocking_body)
        push_off_body(id, r->blocking_body);
    r->target = player_id;
    sK_mobile* k = craft();
    if (!k)
        return 1;
    const std::int32_t d = distance(r->pos, k->pos);
    std::int32_t s = c->max_speed;
    switch (r->submode) {
    case 0:
        s = d > c->max_c_range ? c->max_speed : c->attack_speed;
        // Breaks off when too close, or when the craft is less than 100 clock steps away at the
        // present speed: at speed 50 that is any distance below 5000.
        if (d < c->min_c_range || std::int64_t{d} < std::int64_t{r->speed} * 100) {
            r->submode = 1;
            const std::int32_t v = robot_random();
            // Works on a copy, so only the steer point swings aside and the robot itself is not
            // turned. At 182 angle units to the degree, the pitch is at least 30 degrees either
            // way.
            GMatrix turned = *matrix_of(r);
            matrix_rotate_x(&turned, ((v & 1) ? 1 : -1) * (30 + rand_percent_of(20)) * 182);
            matrix_rotate_y(&turned, ((v & 2) ? 1 : -1) * rand_percent_of(20) * 182);
            // 1000 units ahead along the turned copy's forward axis.
            GVector ahead;
            rotate_vector({0, 0, 4096}, ahead, &turned);
            // The rotated axis is 4096 long, so 250 times it is 1024000, or 1000 units of 1024.
            r->steer_point = {narrow32(r->pos.x + std::int64_t{ahead.x} * 250),
                              narrow32(r->pos.y + std::int64_t{ahead.y} * 250),
                              narrow32(r->pos.z + std::int64_t{ahead.z} * 250)};
            s = c->max_speed;
        } else if (d > c->max_c_range) {
            // Far out, a new corner is taken only after the gate has passed, so the robot holds
            // one course in between instead of switching corners every step.
            if (r->mode_gate < step_clock) {
                r->mode_gate = step_clock + 400;
                r->steer_point = corner_point(k->pos, c->attack_radius);
            }
        } else {
            r->steer_point = k->pos;
        }
        break;
    case 1:
        s = c->max_speed;
        // Keeps breaking away while the craft is within this reach, though a bounce close to it
        // starts a new run. Beyond the reach the robot turns back in by way of a corner.
        if (std::int64_t{d} <= std::int64_t{r->speed} * 128 + c->max_c_range) {
            if (r->bounced && d < c->min_c_range)
                r->submode = 0;
        } else {
            r->submode = 0;
            r->steer_point = corner_point(k->pos, c->attack_radius);
        }
        break;
    case 666:
        // 20 sixteenths is one and a quarter: a max_speed of 800 gives 1000.
        s = (c->max_speed * 20) >> 4;
        r->render_flags |= 0x08;
        r->steer_point = k->pos;
        break;
    // Keeps the steer point it already has and flies at max_speed, the value s started with.
    case 2:
        break;
    default:
        r->submode = 0;
        break;
    }
    std::int32_t aligned = 0;
    const std::int32_t dist = robot_fly_to_pos(id, s, &aligned);
    if (r->submode == 1 && dist < c->max_c_range)
        r->submode = 0;
    robot_sight_check(id, false);
    // Unlike in combat, the permission to shoot ends with the sight of the craft.
    r->can_shoot = r->can_see;
    if (r->sound_ids[RS_FIRE]) {
        if (!r->can_see)
            return 1;
        about_to_fire_sound(id, r, c, aligned);
    }
    // The aligned flag stands against fire_angle: every class fires at any angle.
    if (may_fire(r, c) && r->submode == 0 && aligned < c->fire_angle)
        robot_fire_main(id);
    return 1;
}

std::int32_t robot_state_patrol(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return 0;
    follow_patrol_object(r);
    r->desired_velocity.z = c->attack_speed;
    if (r->bounced && c->max_speed && craft()) {
        // A first bounce starts a wait and picks a new leg; another bounce during the wait ends
        // it.
        if (r->patrol_wait > 0) {
            r->patrol_wait = 0;
        } else {
            r->patrol_wait = c->bounce_wait_time;
            robot_new_leg(id, r->patrol_box);
        }
    }
    std::int32_t aligned = 0, dist = 0;
    if (r->patrol_wait == 0 && c->max_speed) {
        robot_orientate(id, &aligned, &dist);
        if (dist < 4096)
            robot_new_leg(id, r->patrol_box);
    } else {
        // While waiting, a class with a negative retreat speed backs off; others keep the attack
        // speed set above.
        if (c->retreat_speed < 0)
            r->desired_velocity.z = c->retreat_speed;
        robot_orientate(id, &aligned, &dist);
        // Stopping at exactly 0 matters, because the travelling branch tests for equality with 0.
        r->patrol_wait = std::max(0, r->patrol_wait - frame_time);
    }
    activate_on_sight(id, r);
    return end_patrol_step(id, r, c, r->patrol_box);
}

// Like the patrol, but roams a cube given by the class's patrol_range, steers through
// robot_fly_to_pos and wakes by nearness instead of sight. While it waits, the wanted speed is 0.
std::int32_t robot_state_wander(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return 0;
    follow_patrol_object(r);
    if (r->blocking_body)
        push_off_body(id, r->blocking_body);
    const GVector box{c->patrol_range, c->patrol_range, c->patrol_range};
    if (r->bounced && c->max_speed) {
        r->speed = 0;
        if (r->patrol_wait > 0) {
            r->patrol_wait = 0;
        } else {
            r->patrol_wait = c->bounce_wait_time;
            robot_new_leg(id, box);
        }
    }
    std::int32_t s = 0;
    if (r->patrol_wait == 0 && c->max_speed) {
        s = c->max_speed;
        // Arrival is tested axis by axis, so the target is a box of 4096 either way. The step that
        // picks the next leg flies at attack speed.
        if (std::abs(r->pos.x - r->steer_point.x) < 4096 && std::abs(r->pos.y - r->steer_point.y) < 4096 &&
            std::abs(r->pos.z - r->steer_point.z) < 4096) {
            robot_new_leg(id, box);
            s = c->attack_speed;
        }
    } else {
        r->patrol_wait = std::max(0, r->patrol_wait - frame_time);
    }
    std::int32_t aligned = 0;
    robot_fly_to_pos(id, s, &aligned);
    if (sK_mobile* k = craft(); k && r->activates_on_sight) {
        const std::int64_t lim = c->patrol_range;
        // No line of sight is needed. The differences are taken in 64 bits, as two far-apart
        // positions can exceed 32.
        if (std::llabs(std::int64_t{k->pos.x} - r->pos.x) < lim && std::llabs(std::int64_t{k->pos.y} - r->pos.y) < lim &&
            std::llabs(std::int64_t{k->pos.z} - r->pos.z) < lim)
            send_activate(id);
    }
    return end_patrol_step(id, r, c, box);
}

std::int32_t robot_state_pursue(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r)
        return 0;
    // Each step here restarts the 1600 that offscreen_pursuit waits out before it moves the robot.
    r->offscreen_time = 0;
    if (r->blocking_body) {
        push_off_body(id, r->blocking_body);
        if (!r->mode_change_due) {
            r->pursuit_node = 0;
            r->next_mode = ROBOT_COMBAT;
            r->mode_change_due = 1;
        }
    }
    r->target = player_id;
    if (!craft())
        return 1;
    robot_sight_check(id, false);
    if (r->can_see) {
        r->next_mode = ROBOT_COMBAT;
    } else {
        // A node already held counts as 1; otherwise navprev looks for one. Coming within the
        // node's radius asks for the next at once.
        std::int32_t n = r->pursuit_node ? 1 : navprev(id);
        if (n == 1) {
            std::int32_t aligned = 0;
            robot_orientate(id, &aligned, &r->pursuit_distance);
            r->desired_velocity = {0, 0, c->max_speed};
            if (r->pursuit_distance < r->pursuit_node_radius)
                n = navprev(id);
        }
        // Both 1 and -1 end the step here: with -1 navprev has already requested COMBAT. Only 0
        // means the trail is lost, and the robot goes on patrol.
        if (n)
            return 1;
        r->pursuit_node = 0;
        r->next_mode = ROBOT_PATROL;
    }
    r->mode_change_due = 1;
    // Cancels the wait that navprev_fail may have set, so a later search can start at once.
    r->mode_gate = step_clock - 1;
    return 1;
}

std::int32_t navprev(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r || step_clock < r->mode_gate)
        return 0;
    sK_mobile* k = craft();
    sList_node* trail = k && robot_links.pursuit_list ? robot_links.pursuit_list(player_id) : nullptr;
    if (!trail)
        return navprev_fail(r);
    Object_id node = 0;
    const sBase* before = nullptr;
    bool walked = false;
    if (r->pursuit_node) {
        sList_node* p = list_find_node(std::uintptr_t(r->pursuit_node), trail);
        if (!p)
            return navprev_fail(r);
        // The trail is a ring closed by its list head, and going to prev leads towards the craft.
        // With the head next, no node is left and the robot steers for the craft itself.
        if (p->prev == trail) {
            r->target = player_id;
            r->steer_point = k->pos;
            r->pursuit_node = 0;
            r->mode_gate = step_clock - 1;
            r->next_mode = ROBOT_COMBAT;
            r->mode_change_due = 1;
            return -1;
        }
        node = Object_id(p->prev->data);
        walked = true;
    } else {
        if (!nearest_visible_node(id, &node, trail, 76800))
            return navprev_fail(r);
        sList_node* p = list_find_node(std::uintptr_t(node), trail);
        // The entry on the far side from the craft serves as the start of the leg, unless that is
        // the list head.
        if (p && p->next != trail)
            before = world_part_of(Object_id(p->next->data));
    }
    sRobnav* n = robnav_of(node);
    if (!n) {
        r->pursuit_node = 0;
        return navprev_fail(r);
    }
    r->pursuit_node = node;
    r->steer_point = n->pos;
    r->pursuit_node_radius = n->radius;
    // A robot may use only nodes below its own level: pursuit_level 3 accepts a node of level 2
    // and refuses one of level 3.
    if (n->level >= r->pursuit_level) {
        r->pursuit_node = 0;
        return navprev_fail(r);
    }
    r->pursuit_distance = distance(r->pos, n->pos);
    if (walked) {
        Object_id prior = 0;
        // After a step along the trail, the leg starts at the nearest visible neighbour of the new
        // node. If there is none, or it answers that it is in a drawn room, set_leg gets null and
        // has_leg is cleared.
        if (!nearest_visible_node(id, &prior, n->neighbours, 51200)) {
            event_message_post(robot_messages, id, "navprev couldnt get nearest", 1);
        } else if (send_msg0(prior, getsym("in_drawn_room"))) {
            event_message_post(robot_messages, id, "navprev in drawn room", 1);
        } else {
            before = world_part_of(prior);
        }
    }
    set_leg(r, n, before);
    return 1;
}

std::int32_t offscreen_pursuit(Object_id id)
{
    auto [r, c] = ref(id);
    if (!r || !r->pursuit_node)
        return 0;
    sWorld* node = world_part_of(r->pursuit_node);
    r->offscreen_time += frame_step;
    // Until this time has built up the pursuit counts as alive but the robot is not moved.
    if (r->offscreen_time <= 1600)
        return 1;
    std::int32_t answer = 1;
    if (node) {
        // Capping at the leg length keeps the robot from being placed beyond the leg's start. The
        // advance is 3/32 of speed times step: 800 and 16 give 38400, then 4800, then 1200.
        r->pursuit_distance = std::min(r->leg_length, r->pursuit_distance) -
                              std::int32_t(((std::int64_t{c->max_speed} * frame_step * 3) >> 3) / 4);
        r->pos = {narrow32(node->pos.x + std::int64_t{r->leg_direction.x} * r->pursuit_distance / 4096),
                  narrow32(node->pos.y + std::int64_t{r->leg_direction.y} * r->pursuit_distance / 4096),
                  narrow32(node->pos.z + std::int64_t{r->leg_direction.z} * r->pursuit_distance / 4096)};
        if (r->pursuit_distance < 4096)
            answer = navprev(id);
    } else {
        answer = 0;
    }
    // A vanished node or a failed navprev ends the pursuit in SLEEPING, whereas robot_state_pursue
    // falls back to PATROL.
    if (answer == 0) {
        r->pursuit_node = 0;
        r->mode_change_due = 1;
        r->next_mode = ROBOT_SLEEPING;
    }
    return answer;
}

std::int32_t find_flee_target(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return 0;
    r->can_shoot = 0;
    // The first node is simply the nearest visible one; the craft's position plays no part until
    // the next choice.
    if (!r->pursuit_node) {
        Object_id node = 0;
        if (!robnavs_list || !nearest_visible_node(id, &node, robnavs_list, 76800))
            return 0;
        r->pursuit_node = node;
        return 1;
    }
    sRobnav* current = robnav_of(r->pursuit_node);
    sK_mobile* k = craft();
    if (!current || !k)
        return 0;
    // The neighbour farthest from the craft, when it is farther than the node.
    std::int32_t best = distance(k->pos, current->pos);
    Object_id pick = 0;
    // The ring ends at its head, so an empty neighbour list gives no pick. With the node 5000 from
    // the craft and neighbours at 4000, 7000 and 6000, the one at 7000 wins.
    for (sList_node* n = current->neighbours->next; n != current->neighbours; n = n->next)
        if (sWorld* w = world_part_of(Object_id(n->data))) {
            const std::int32_t d = distance(k->pos, w->pos);
            if (d > best) {
                best = d;
                pick = Object_id(n->data);
            }
        }
    if (!pick)
        return 0;
    r->pursuit_node = pick;
    return 1;
}

void push_off_body(Object_id id, Object_id body)
{
    auto [r, c] = ref(id);
    sK_mobile* b = k_mobile_of(body);
    if (!r || !b)
        return;
    const std::int32_t l = c->bounce_radius + 2048;
    const std::int32_t p0 = distance(r->saved_position, b->saved_position);
    GVector d;
    const std::int32_t p1 = point_distance(r->pos, b->pos, d);
    // The gap is already growing, so no push is needed; an unchanged gap still gets one.
    if (p0 < p1)
        return;
    // With a bounce_radius of 2048, l is 4096: a gap of 1000 gives 128, 3000 gives 256 and 5000
    // gives 0.
    const std::int32_t s = p1 < l / 2 ? 128 : p1 <= l ? 256 : 0;
    normalise_vector(d);
    // The normalised vector is 4096 long, so the push is about 256, directed away from the body.
    // It is a local variable, valid only until this function returns.
    GVector push{-(d.x / 16), -(d.y / 16), -(d.z / 16)};
    send_msg1(id, getsym("add_accel"), to_msg(&push));
    repulsive_shove(id, body, s);
    if (body == player_id)
        send_msg2(body, engine_sel.hit, id, 10);
}
