// Moving walls: scenery that travels along a closed path of points, turning
// as it goes (lifts, sliding blocks, rotating platforms, crushers, mines that
// blow up when the player's craft comes near). The wall moves linearly from
// point to point, each segment taking its own time, and loops (mode 0), goes
// back and forth (1), runs once to its last point (2) or stops at every point
// until `do_step` names it (3). Its velocity is what the motion code sees, so
// craft it runs into are pushed out of its way. MovWallD is the same class
// except that it loses strength when hit and dies.
//
// The path (":path x y z time ...", file units and hundredths) must be the
// block's last key; a path of no points, of a count of values that is not a
// multiple of 4, followed by another key, or with a time below 1 stops the
// program while the world file is read. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

struct sMovWall : sK_mobile {
    std::int32_t point_count;
    GVector* points;           // absolute, world units
    GVector* rots;             // turning rates of the segment from each point (angle units per hundredth)
    std::int32_t* step_times;  // hundredths of a second, each 1 or more
    std::int32_t on;
    std::int32_t path_time;    // frame_step units into the current segment
    std::int32_t current_point;
    std::int32_t cycle_mode;   // 0 loop, 1 back and forth, 2 once, 3 step by step
    std::int32_t cycle_state;  // 1: stopped (modes 2, 3) or going back (mode 1)
    GMatrix base_matrix;
    std::int32_t kill_flags;   // 1 explode, 2 shatter, 4 mine
    std::int32_t mine_range;   // world units
    std::int32_t mine_damage;
};

// Longest path a state file may give.
constexpr std::int32_t MOVWALL_POINTS_MAX = 1000;

extern sClass* movwall_class;
extern sClass* movwalld_class;

// MovWall, then MovWallD as its copy.
sClass* define_movwall_classes();
sMovWall* movwall_of(Object_id id);
