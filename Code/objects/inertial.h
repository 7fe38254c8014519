// The inertial cockpit: a small spring model that lets the player's eye lag
// behind the craft's accelerations and turns. Its eleven coefficients come
// from the text file "inertial.dat" (one "key value" line each; keys missing
// from the file keep their defaults); its state, a velocity and an offset,
// belongs to the world being played: the game controller copies it out and
// in with cockpit_spring_get and cockpit_spring_set.
//
// Until the coefficients are read the step does nothing. Main thread only.
#pragma once

#include "Graph/gmath.h"

#include <cstdint>

struct Cockpit_coefficients {
    float len = 300.0f;  // lever length: scales the turn terms, adjacent side of the output angles
    float txs = 0.01f, tys = 0.01f, tzs = 0.01f;  // spring gains of the velocity inputs
    float rxs = 0.00002f, rys = 0.00001f, rzs = 0.00001f;  // gains of the spin inputs
    float xds = 0.001f, yds = 0.001f, zds = 0.001f;  // restoring stiffness
    float ff = 0.04f;  // friction: velocity damping per unit of time
};

constexpr int COCKPIT_SPRING_FLOATS = 6;  // vx, vy, vz, px, py, pz

// Reads the coefficients through the data folder. A line whose key is not one
// of the table, that has no number or whose number is not finite is passed
// over. Stops with "Could not open inertial cockpit coefficients file %s\n"
// when the file cannot be opened.
void load_cockpit_coefficients(const char* file_name = "inertial.dat");
const Cockpit_coefficients& cockpit_coefficients();
bool cockpit_coefficients_loaded();

// One step of the spring (frame_step units): inputs 1..6 are the changes of
// the craft's velocity (x, y, z) and spin (x, y, z) over the frame, per unit
// of time. Answers the eye's offset and its angles (pitch, heading, roll);
// both are left unchanged until the coefficients are read.
void cockpit_spring_step(GVector* offset, GAngles* angles, float i1, float i2, float i3, float i4, float i5,
                         float i6);
void cockpit_spring_get(float state[COCKPIT_SPRING_FLOATS]);
void cockpit_spring_set(const float state[COCKPIT_SPRING_FLOATS]);

// The eye's latest offset from the craft.
extern GVector cockpit_offset;

void inertial_reset_state();  // defaults, not loaded, spring at rest (the tests use it)
