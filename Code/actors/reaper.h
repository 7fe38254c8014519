// The Reaper family: attack robots with one aimed gun arm (Reaper, Nreaper,
// Killer, Wasp, Assasin, AssaJr, Zarn), and the helpers every robot family
// uses to write its class data at registration.
//
// A Reaper is a Robot whose animation reports a gun node: each time it does
// while the robot sees its target, the arm turns towards the craft within
// its limits and fires when due (aim_gun_arm). The arm's description is the
// class's Gun_arm (tuned by the "ac_" keys of "roco.dat"), its angles, sweep
// and timing are the robot's Gun_arm_state, saved after the Robot's lines.
//
// Two classes are named "Wasp": the first is only the parent of the second,
// which the name then stands for. Main thread only.
#pragma once

#include "Code/actors/robot.h"

struct sReaper : sRobot {
    Gun_arm_state arm_state;
};

extern sClass* reaper_class;

// Makes Reaper and its variants (after Robot).
sClass* define_reaper_class();
// The robot's arm state for the classes of the Reaper record; null for others.
sReaper* reaper_of(Object_id id);
// The Reaper family's gun-node event: aims and fires the arm while the robot
// sees its target; the animation's node takes the arm's turned matrix.
Msg reaper_gun_node(Object_id id, Msg frame_record);

// --- Shared by the families ---

// special_bounce of the classes that take collisions without harm: answers 1,
// so the struck object is not hurt and the robot not turned.
Msg robot_bounce_harmlessly(Object_id id, Msg struck);
// The open file of a save_state or load_state argument, else null.
sfile* robot_state_file(Msg file);

// The five sound names "<prefix>_af.wav", "_wu", "_hit", "_kill" and the
// motion sound (none when null).
void set_robot_sounds(sRobot_class* c, const char* prefix, const char* motion = nullptr);
// Turns the animation's frame record (the arm node's position and matrix)
// into the arm's node, aims the arm, and hands the turned matrix back.
void aim_arm_at_node(Object_id robot, const Gun_arm* arm, Gun_arm_state* state, Msg frame_record,
                     std::int32_t flags);
// The columns of motion, range and main gun that the Reaper and Troop tables
// share.
struct Robot_tuning {
    std::int32_t max_speed, attack_speed, retreat_speed, max_c_range, min_c_range, accel, reload_time;
    GVector gun_offset;
    std::int32_t rot_x, rot_y, proj_type, bounce_wait_time;
    GVector max_strafe, accel_strafe;
};
void write_robot_tuning(sRobot_class* c, const Robot_tuning& t);
// A gun arm from the columns of the families' tables (no first-x turn, no
// aiming error, no shape of its own).
constexpr Gun_arm make_arm(GVector offset, std::int32_t reload, std::int32_t kind, std::int32_t speed,
                           std::int32_t x_rate, std::int32_t y_rate, std::int32_t x_max, std::int32_t x_min,
                           std::int32_t y_max, std::int32_t y_min, std::int32_t x_sweep, std::int32_t y_sweep,
                           std::int32_t burst_size, std::int32_t burst_time)
{
    return {offset, reload, kind,     speed,   0,       x_rate,     y_rate,     x_max, x_min,
            y_max,  y_min,  x_sweep,  y_sweep, burst_size, burst_time, 0,       nullptr};
}
// A table of eight handlers with slot i for mode i.
struct Family_mode_table {
    Robot_mode_entry entries[ROBOT_MODE_COUNT];
};
Family_mode_table mode_table_of(const Robot_handler (&handlers)[ROBOT_MODE_COUNT]);
