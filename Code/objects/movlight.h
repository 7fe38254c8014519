// Lights placed by level designers that move and vary: a `MovLight` carries
// its `Light` along a path of up to 16 points (gliding or jumping, looping or
// back and forth, optionally hopping randomly around the path); a `VarLight`
// also steps or blends through up to 16 colours, each with its own fall-off
// kind, range and time, and may start with a flickering "motor" phase.
// Counts are kept at 1 or more, times at 1 or more and indexes inside their
// tables, whatever the world or state file says. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"
#include "Graph/gsurface.h"

#include <cstdint>

constexpr int MOVLIGHT_POINTS = 16;
constexpr int VARLIGHT_COLOURS = 16;

struct sMovLight : sK_mobile {
    std::int32_t jumps;
    std::int32_t path_dir;  // 0 loops; else 1 or -1, reversing at the ends
    std::int32_t t_p_loc;   // hundredths per leg
    std::int32_t point_count;
    GVector points[MOVLIGHT_POINTS];
    std::int32_t point_index;
    std::int32_t leg_time;
    Object_id light;
    std::int32_t rand;
    GVector rand_amp;
    GVector hop_from;
    GVector hop_to;
    std::int32_t hop_time;
    std::int32_t t_p_hop;
    std::int32_t on;
};

struct sVarLight : sMovLight {
    std::int32_t jumps_colours;
    std::int32_t colour_time;
    std::int32_t t_p_colour;
    std::int32_t rand_time;
    std::int32_t rand_colour;
    std::int32_t colour_count;
    sColour colours[VARLIGHT_COLOURS];
    std::int32_t colour_falloff[VARLIGHT_COLOURS];
    std::int32_t colour_range[VARLIGHT_COLOURS];
    std::int32_t colour_times[VARLIGHT_COLOURS];
    std::int32_t colour_index;
    std::int32_t next_colour;
    std::int32_t colour_elapsed;
    std::int32_t motor_time;  // frame_step units from 1; 0 no motor start
    std::int32_t flash_time;
    std::int32_t motor_end;
};

extern sClass* movlight_class;
extern sClass* varlight_class;

sClass* define_movlight_class();  // after Light
sClass* define_varlight_class();  // after MovLight
sMovLight* movlight_of(Object_id id);  // MovLight or VarLight
sVarLight* varlight_of(Object_id id);
