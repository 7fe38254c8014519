// Distances, line of sight, aiming and turning, shared by robots, turrets,
// cameras, projectiles and the debug overlays, and the projection of a world
// point to the screen.
//
// Sight and projection read the current frame's view: line_of_sight casts its
// ray through the view elements drawn this frame (plus the collision boxes),
// so an object that has no render node cannot block or be seen. Products that
// can outgrow 32 bits are taken in 64. Main thread only.
#pragma once

#include "core/symbol.h"
#include "Graph/gmath.h"

#include <cstdint>

struct GMatrix;

// The hit point of the last sight ray of a turret (the debug overlay marks it).
extern GVector last_turret_ray_hit;

// Sum of the squared axis differences in file units; -1 for a missing object.
std::int64_t object_dist_sq(Object_id a, Object_id b);
std::int32_t vector_beyond(const GVector& v, const GVector& w);
std::int32_t line_of_sight(Object_id looker, Object_id target, std::int32_t range, std::int32_t any_element);
std::int32_t line_of_sight_ahead(Object_id looker, Object_id target, std::int32_t range,
                                 std::int32_t any_element);
// Nothing for a factor that is not a positive finite number.
void damp_velocity(Object_id id, float factor);
// One turning step toward the point (away from it when towards is 0), each
// angle limited by steps; the object is levelled in the same step.
void turn_towards(Object_id id, const GVector& point, const GAngles& steps, std::int32_t towards);
void face_point(Object_id id, const GVector& point, std::int32_t towards);
void matrix_from_direction(const GVector* direction, GVector* out, GMatrix* matrix);
std::int32_t one_slope_graph(std::int32_t low_in, std::int32_t high_in, std::int32_t low_out,
                             std::int32_t high_out, std::int32_t x);
// Screen pixel of a world point; 1 when it lies on screen inside the view
// border. depth (file units) is always written; x and y stay 0 off screen.
// Stops with "get screen coord zero pdiv" without a projection.
std::int32_t get_screen_coord(const GVector& point, std::int32_t* x, std::int32_t* y, std::int32_t* depth);
void gameutil_trace(std::int32_t channel, const char* message);

// A 16-bit angle as a signed number, -32768..32767.
inline std::int32_t signed_angle(GAngle a)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a & 0xFFFF));
}
