// Tracker: a fixed gun emplacement. It never moves or turns; while it is
// switched on, drawn and in sight of its target it fires a projectile every
// `fire_delay`, aimed in one of five ways: at the target, straight ahead, at
// where the target will be, in a random direction, or at the target with a
// random error. Event lists switch it with `activate` and `deactivate`; it is
// a target for the player's weapons and, destroyed, explodes and may leave a
// wreck. Its target is the player's craft; in a network game the nearest
// other player's craft within its range. The shot goes through
// robot_links.new_projectile, its explosion through robot_links.new_explosion.
// Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

enum Tracker_fire_mode : std::int32_t {
    TRACK_STANDARD = 0,
    TRACK_STRAIGHT = 1,
    TRACK_PREDICTIVE = 2,
    TRACK_RANDOM = 3,
    TRACK_INACCURATE = 4,
};

constexpr int TRACKER_DEAD_SHAPE_SIZE = 32;  // 31 characters and the terminator

struct sTracker_class : sK_mobile_class {
    std::int32_t sight_check_interval;  // hundredths of a second
};

struct sTracker : sK_mobile {
    std::int32_t proj_type;
    std::int32_t fire_delay;      // frame_step units
    std::int32_t fire_countdown;  // frame_step units
    std::int32_t on;
    std::int32_t range;  // position units
    std::int32_t launch_speed;
    std::int32_t fire_mode;
    std::int32_t fire_360;
    char dead_shape[TRACKER_DEAD_SHAPE_SIZE];  // empty: no wreck
    std::int32_t dead_strength;
    std::int32_t dead_life;  // frame_step units; not in state files
    std::int32_t next_sight_check;  // game_clock
    std::int32_t can_see;
    std::int32_t room_done;
};

extern sClass* tracker_class;

sClass* define_tracker_class();
sTracker* tracker_of(Object_id id);

// The direction a shot leaves along (its z axis) for the tracker's fire mode,
// against the target's position and velocity; draws the random values the
// random and inaccurate modes take.
GMatrix tracker_aim(const sTracker* t, const GVector& target_pos, const GVector& target_velocity);
