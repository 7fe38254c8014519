// Animated surfaces: water, lava, force screens and other membranes, objects
// of class Surface. A surface is a flat shape whose texture is a sheet of
// cells; slow objects bounce off it (treat_as_solid), fast ones pass through,
// possibly taking damage and the membrane's damping.
//
// The animation belongs to surface types, not to objects: "surfaces.dat"
// describes each type (a grid of cells in one texture, the cells used, how
// long each shows and how the cells step), animate_surface_types() steps
// every type once a frame right after the draws, and every surface of a type
// shows its cell from the next frame's draw on. A surface rewrites its
// texture coordinates only in frames after its type stepped.
//
// "surfaces.dat", one type a line, '#' lines and blank lines skipped:
//   type name frames_across frames_down cell_count delay mode pick
// with types numbered from 1 (the table has as many entries as the largest
// number; numbers not given leave empty entries), a name of at most 19
// characters, delay in hundredths, mode 0 loop, 1 back and forth, other
// values frozen, pick 1 a random cell for each polygon (other values: the
// type's cell). Every fault stops the program with a message naming the line.
// Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

#include <cstdint>

constexpr const char* SURFACES_FILE = "surfaces.dat";
constexpr std::int32_t SURFACE_NAME_SIZE = 20;
constexpr std::int32_t SURFACE_TYPES_MAX = 1000;

struct sSurface_type {
    std::int32_t type;  // -1 for an entry no line gave
    char name[SURFACE_NAME_SIZE];
    std::int32_t frames_across;
    std::int32_t frames_down;
    std::int32_t cell;
    std::int32_t time_left;  // hundredths until the next step
    std::int32_t delay;
    std::int32_t cell_count;  // 1 .. frames_across x frames_down
    std::int32_t mode;
    std::int32_t direction;  // back and forth: 0 forward, 1 backward
    std::int32_t changed;    // the latest step pass stepped this type
    std::int32_t pick;
};

constexpr std::int32_t SURFACE_LOOP = 0;
constexpr std::int32_t SURFACE_BACK_AND_FORTH = 1;

// The instance of a Surface object.
struct sSurface_object : sK_mobile {
    std::int32_t damage_speed;  // an entering object faster than this is hit
    std::int32_t surface_type;  // 0 none
    std::int32_t entry_speed;   // objects slower than this collide
};

extern sClass* surface_class;
extern std::int32_t surface_type_count;

// Reads the type table from SURFACES_FILE through data_spath (the class
// registration does it once).
void read_surfaces_dat();
// Steps every type by this frame's frame_time.
void animate_surface_types();
// The record of type t (1-based); null outside 1..surface_type_count.
sSurface_type* surface_type_record(std::int32_t t);
// Frees the table.
void free_surface_types();

// Reads the type table, then makes the class.
sClass* define_surface_class();
