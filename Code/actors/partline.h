// Particle streaks: Partline, a particle whose squares lie along a line from
// a start point to an end point (engine exhaust, projectile trails, robot
// effects), and the liquid streaks: while the view is under liquid, slowly
// rising white streaks keep appearing in front of the viewer.
//
// The liquid module runs from start_liquid_particles to stop_liquid_particles
// and keeps the ids of the streaks it made; forget_debris takes an object that
// leaves the world off that list, so stopping never kills a freed id. At most
// 64 squares are drawn per streak and frame. Main thread only.
#pragma once

#include "Code/actors/particle.h"

#include <cstdint>

constexpr std::int32_t PARTLINE_SQUARES_MAX = 64;
constexpr std::int32_t LIQUID_INTERVAL = 160;  // frame_step units between streaks
constexpr std::int32_t LIQUID_LIFETIME = 700;

struct sPartline : sParticle {
    GVector line_start;
    GVector line_end;
    std::int32_t growth_delay;  // age after which the spread grows
};

extern sClass* partline_class;

sClass* define_partline_class();
sPartline* partline_of(Object_id id);

// Answers the streak, 0 when no object could be made. The matrix is not used.
Object_id new_particle_line(Object_id owner, const GVector* start, const GVector* end, const GMatrix* matrix,
                            const std::int32_t* velocity, std::int32_t growth_delay, std::int32_t lifetime,
                            const sColour* start_colour, const sColour* end_colour, std::int32_t spread_growth,
                            std::int32_t spread);

void start_liquid_particles();
void liquid_particles_step();  // once a frame
void stop_liquid_particles();
void forget_debris(Object_id id);
std::int32_t liquid_particles_running();
std::int32_t liquid_streak_count();  // streaks on the list
