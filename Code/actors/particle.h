// Particles: Particle, a short-lived cloud of small flat squares around a
// point (sparks, gun discharges), fading from a start colour to an end colour
// and thinning out as it ages; the parent of Partline (partline.h).
//
// A cloud is drawn by a callback view element: the squares' offsets come from
// one table of 2048 random numbers, read from the particle's own start index,
// so a cloud looks the same on every frame. The settings' "No_Particles"
// draws none at all and "Uncoloured_Particles" makes them grey. A particle is
// never drawn while its owner is the viewer object. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"

#include <cstdint>

constexpr std::int32_t PARTICLE_RANDOM_TABLE = 2048;
constexpr std::int32_t PARTICLE_DRAW_RANGE = 20480000;
constexpr std::int32_t PARTICLE_FAR = 10240000;  // no squares beyond this distance
constexpr std::int32_t PARTICLE_RADIUS = 1024;

struct sParticle : sK_mobile {
    std::int32_t draw_range;
    std::int32_t draw_flags;
    std::int32_t start_time;  // game_clock at the start of life
    sColour start_colour;
    sColour end_colour;
    std::int32_t lifetime;  // hundredths
    std::int32_t age;       // hundredths since start_time, negative before it
    std::int32_t random_start;
    std::int32_t spread_growth;
    std::int32_t spread;
    Object_id owner;
};

extern sClass* particle_class;

sClass* define_particle_class();
// The instance of a Particle or of a class derived from it; null otherwise.
sParticle* particle_of(Object_id id);

// Answers the particle, 0 when no object could be made. The matrix is not
// used; the velocity record's first three words are the velocity (units per
// hundredth of a second).
Object_id spawn_particles(Object_id owner, const GVector* position, const GMatrix* matrix,
                          const std::int32_t* velocity, std::int32_t delay, std::int32_t lifetime,
                          const sColour* start_colour, const sColour* end_colour, std::int32_t spread_growth,
                          std::int32_t spread);

// What spawn_particles fills in a new particle (or streak), with its own
// start time.
void fill_particle(sParticle* p, Object_id owner, const GVector* position, const std::int32_t* velocity,
                   std::int32_t start_time, std::int32_t lifetime, const sColour* start_colour,
                   const sColour* end_colour, std::int32_t spread_growth, std::int32_t spread);

// One frame's motion by a velocity in units per hundredth of a second.
void particle_move(GVector& v, const GVector& velocity);
// The end of every update: the node follows, the age counts from the start
// time, and past its life the object is sent `kill`.
void particle_age(Object_id id, sParticle* p);

// A point projected for the draw callbacks: view coordinates (12 fraction
// bits), screen pixels, depth and the CLIP_* flags.
struct Projected_point {
    std::int64_t vx, vy, vz;
    std::int32_t sx, sy;
    std::int32_t depth;
    std::int32_t clip;
};
// Projects a point given relative to the viewer; the scale divisor (view
// units per pixel, at least 1) into out_scale when given.
void project_point(const GVector& relative, Projected_point* p, std::int32_t* out_scale);
GVector relative_to_viewer(const GVector& world_position);

// The next number of the table (16 bits) and the table's cursor.
std::int32_t random_from_table();
void set_random_cursor(std::int32_t index);
// The offsets of the next two numbers of the table: the sum of their low
// bytes into a and of their second bytes into b, each byte signed.
void random_table_offsets(std::int32_t* a, std::int32_t* b);

// What both clouds share: the blended colour of the particle's age (grey
// under "Uncoloured_Particles"), with f = age x 256 / lifetime into out_f;
// lifetime must be above 0.
sColour particle_colour(const sParticle* p, std::int32_t* out_f);
// A filled square of side s at (x, y) through the driver's polygon slot,
// drawn only when that point (wrapped to 32 bits as positions are) lies inside
// the clip window and clear of its top-left corner by more than s.
void draw_particle_square(std::int64_t x, std::int64_t y, std::int32_t s, std::int32_t distance, const sColour& colour);
// The draw method shared with streaks: frees the node under "No_Particles"
// or while the owner is the viewer; else makes the callback element once.
Msg particle_draw_with(Object_id id, Element_draw callback);
// The particle's state items after Mobile's, and their reader.
std::int32_t particle_save_items(sParticle* p, sfile* f);
std::int32_t particle_load_items(sParticle* p, sfile* f);
