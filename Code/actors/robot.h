// Robot: the base class of every enemy robot and turret. A robot is a
// Reporter with a mode machine: each class holds a table of eight entries,
// one per mode, naming an animation slot and a handler (robot_modes.h). Once
// per update the robot runs the handler of its mode, which decides where to
// steer, how fast, whether to fire and which mode comes next; `update` turns
// the wanted local velocity into motion with collision and applies a pending
// mode once its animation has taken over.
//
// The class data (sRobot_class) holds the defaults set here, tuned per class
// by "roco.dat" (roco.h). The robot's target is always the player's craft
// (player_id). What the robots need of classes built elsewhere (weapons,
// explosions, pickups, rooms, the craft's trail of nodes) goes through
// robot_links; an empty slot does nothing, so robots run and are tested
// before those classes exist. Main thread only.
#pragma once

#include "Code/objects/kbase.h"
#include "Code/objects/reporter.h"

#include <cstdint>

struct sShape;
struct sList_node;
struct GMatrix;

enum Robot_mode : std::int32_t {
    ROBOT_SLEEPING = 0,
    ROBOT_WAKING = 1,
    ROBOT_COMBAT = 2,
    ROBOT_PATROL = 3,
    ROBOT_RECOIL = 4,
    ROBOT_DYING = 5,
    ROBOT_DEAD = 6,
    ROBOT_PURSUIT = 7,
};
constexpr std::int32_t ROBOT_MODE_COUNT = 8;
extern const char* const robot_mode_names[ROBOT_MODE_COUNT];

// A handler answers non-zero when the robot is to move this update.
using Robot_handler = std::int32_t (*)(Object_id robot);
struct Robot_mode_entry {
    std::int32_t anim_slot;
    Robot_handler handler;
};

constexpr int ROBOT_SOUNDS = 5;  // about to fire, wake up, hit, kill, motion
enum Robot_sound : std::int32_t { RS_FIRE = 0, RS_WAKE = 1, RS_HIT = 2, RS_KILL = 3, RS_MOTION = 4 };
constexpr int ROBOT_PICKUPS_MAX = 4;

// A turning gun arm of the families with gun nodes (the auxiliary cannon).
struct Gun_arm {
    GVector offset;  // muzzle offset in the arm's frame
    std::int32_t reload_time;
    std::int32_t proj_type;
    std::int32_t launch_speed;
    std::int32_t x_first;
    std::int32_t x_rate, y_rate;
    std::int32_t x_max, x_min, y_max, y_min;
    std::int32_t x_sweep, y_sweep;
    std::int32_t burst_size, burst_time;
    std::int32_t fire_inacc;
    sShape* proj_shape;
};

// Per-robot state of one gun arm (six state lines).
struct Gun_arm_state {
    std::int32_t next_fire_time;
    std::int32_t x_angle, y_angle;
    std::int32_t y_sweep_dir, x_sweep_dir;
    std::int32_t burst_count;
};

struct sRobot_class : sRealobj_class {
    std::int32_t mode_count;
    const Robot_mode_entry* mode_table;
    std::int32_t min_speed, max_speed, attack_speed, retreat_speed;
    std::int32_t max_c_range, min_c_range;
    std::int32_t accel;
    std::int32_t reload_time;
    GVector gun_offset;
    GVector max_rot;
    std::int32_t proj_type, proj_del;
    std::int32_t patrol_range;
    std::int32_t bounce_wait_time;
    std::int32_t tgt_sight_range;
    std::int32_t attack_radius;
    std::int32_t inaccurate_fire;
    char sound_names[ROBOT_SOUNDS][SOUND_NAME_SIZE];
    GVector max_strafe, accel_strafe, limit_strafe;
    std::int32_t spiral_rate;
    std::int32_t sporad[2];
    std::int32_t polygon_shatter;
    std::int32_t bounce_radius;
    std::int32_t fire_inacc;
    std::int32_t max_damage;
    GVector min_r_turn, max_r_turn;
    std::int32_t min_r_dam, max_r_dam;
    sShape* proj_shape;
    std::int32_t fire_angle;
    std::int32_t fire_time_noise;
    std::int32_t burst_size, burst_time;
    std::int32_t pursuit_level;
    std::int32_t internal;
    std::int32_t flee_value;
    std::int32_t recoil_threshold;
    std::int32_t visi_check_lag;
    std::int32_t sound_near, sound_far;
    float sound_volume;
};

// The class record of the families with an auxiliary cannon.
struct sRobot_arm_class : sRobot_class {
    Gun_arm arm;
};

struct Robot_pickup {
    sSymbol* name;
    char shape[SOUND_NAME_SIZE];
    sSymbol* message;
    std::int32_t value1, value2;
};

struct sRobot : sReporter {
    std::int32_t mode, submode, mode_time, next_mode, next_submode, spare1;
    std::int32_t mode_change_due, blocked_count, mission_check_due, leg_time, next_fire_time;
    std::int32_t upright, keep_to_surface, bounced;
    Object_id target;
    std::int32_t can_see;
    GVector patrol_centre;
    Object_id patrol_object;
    sSymbol* patrol_object_name;
    GVector steer_point;
    Object_id restrict_volume;
    sSymbol* restrict_volume_name;
    std::int32_t first_time_due;
    std::int32_t pickup_count;
    Robot_pickup pickups[ROBOT_PICKUPS_MAX];
    GVector patrol_box;
    std::int32_t patrol_wait;
    std::int32_t activates_on_sight;
    std::int32_t activates_near_explosion;
    std::int32_t sight_360;
    Object_id blocking_body;
    char sound_names[ROBOT_SOUNDS][SOUND_NAME_SIZE];
    std::int32_t sound_ids[ROBOT_SOUNDS];
    std::int32_t motion_sound;
    GVector local_velocity, desired_velocity;
    std::int32_t strafe_direction, spare2, sporad_mode, sporad_timer, last_damage, burst_count;
    std::int32_t pursuit_level;
    Object_id pursuit_node;
    std::int32_t pursuit_node_radius;
    GVector leg_direction;
    std::int32_t pursuit_distance, leg_length, has_leg, pursuit_count, offscreen_time;
    sShape* shatter_shape;
    std::int32_t mode_gate;
    std::int32_t next_sight_check;
    std::int32_t is_active;
    std::int32_t can_shoot;
};

// Services of other modules. Every slot may be empty.
struct Robot_links {
    // Level-1 (aiming) speed of a weapon kind; 0 unknown.
    std::int32_t (*weapon_speed)(std::int32_t kind, std::int32_t level);
    // Launches a shot of the kind from the muzzle along the matrix's forward axis.
    void (*robot_fire)(Object_id robot, const GVector& muzzle, const GMatrix& direction, std::int32_t kind,
                       std::int32_t level);
    // A plain projectile with its own velocity (gun arms without the weapon operation).
    void (*new_projectile)(Object_id owner, std::int32_t kind, const GMatrix& matrix, const GVector& velocity,
                           const GVector& muzzle, std::int32_t level, sShape* shape);
    void (*new_explosion)(const GVector& pos, const GVector& velocity, std::int32_t size, std::int32_t kind);
    void (*drop_pickup)(sSymbol* message, std::int32_t value1, std::int32_t value2, Object_id from,
                        const GMatrix& matrix, const char* shape, sSymbol* name, std::int32_t env_mask);
    // Breaks the robot's render node into debris.
    void (*shatter)(Object_id robot);
    // Room and environment activity of a robot (the robot's room is updated first).
    std::int32_t (*env_active)(Object_id robot, std::int32_t env_mask);
    std::int32_t (*in_drawn_room)(Object_id id);
    Object_id (*find_room_containing)(const GVector& pos);
    // The craft's trail of navigation nodes, newest first; none without one.
    sList_node* (*pursuit_list)(Object_id craft);
    std::int32_t (*player_dead)();
    // The craft's weapon range, homing missile and lock (the HUD bracket).
    std::int32_t (*weapon_range)();
    std::int32_t (*has_homing)();
    std::int32_t (*homing_lock)();
    Object_id* homing_target_id;
    void (*stop_sound)(std::int32_t instance);
    std::int32_t (*sound_alive)(std::int32_t instance);
};
extern Robot_links robot_links;

// The frame's line-of-sight budget, shared by robots, trackers and homing
// shots (2 per frame), and the offscreen-pursuit count; the frame clears both.
constexpr std::int32_t SIGHT_CHECKS_PER_FRAME = 2;
extern std::int32_t sight_checks_this_frame;
extern std::int32_t offscreen_pursuits_this_frame;
void robot_frame_reset();

extern sClass* robot_class;
// The robots' navigation diagnostics (capacity 20), drawn by the debug overlay.
struct Event_message_handler;
extern Event_message_handler* robot_messages;
extern const Robot_mode_entry robot_mode_table[ROBOT_MODE_COUNT];
// The stationary robots' handler: classes whose SLEEPING entry is it skip the
// activity test (none until that family is registered).
extern Robot_handler robot_still_handler;

// Registers Robot (parent Reporter) with its defaults and reads the pickup
// tables from "pickups.dat".
sClass* define_robot_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_robot_links();
sRobot* robot_of(Object_id id);
sRobot_class* robot_class_of(Object_id id);  // null for a non-robot

// Applies the pending mode (see Robot.update).
void apply_robot_mode(Object_id robot);
// Takes the robot out of the world alive: no render node, hidden, off the
// role lists, detached at the end of the frame.
void robot_leave_world(Object_id id);
void tell_bodies_of_explosion(Object_id explosion);
// At most six streaks from the robot out along its six axis directions,
// orange fading to red (a dying robot's spray).
void spray_robot_debris_lines(Object_id robot, std::int32_t count, std::int32_t lifetime, std::int32_t spread_growth,
                              std::int32_t spread);
void write_gun_state(sfile* f, const Gun_arm_state* s);
std::int32_t read_gun_state(sfile* f, Gun_arm_state* s);
void clear_gun_state(Gun_arm_state* s);
// The 15-bit generator's value for patrol points, recoil rolls and break-offs.
std::int32_t robot_random();
// A length read from a world file (robots' and generators' keys), cut to whole
// units, in fixed point held at the 32-bit range; a word that is no number
// reads as 0.
std::int32_t whole_file_units(float v);
