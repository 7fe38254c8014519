// Collision boxes: an object of class CollVol holds an oriented box in its
// owner's frame. The boxes that count now stand on collvols_list (their owner
// is drawn this frame and the box is enabled); motion, shots, guns and sight
// test a point or a segment against all of them.
//
// A thick box is hit by a start point inside it; a box thinner than 4 file
// units on an axis is a panel that a segment must cross from outside. List
// membership is refreshed every 16th frame per box, staggered by id. Main
// thread only.
#pragma once

#include "Code/objects/kbase.h"

struct sShape;

// What a box stops (type_mask).
constexpr std::int32_t COLLVOL_STOPS_MOVERS = 1;
constexpr std::int32_t COLLVOL_STOPS_SHOTS = 2;

struct sCollVol : sK_world {
    std::int32_t box_radius;
    GVector box_min;
    GVector box_max;
    Object_id owner;
    std::int32_t thin_axis;  // 1 x, 2 y, 4 z
    std::int32_t enabled;
    std::int32_t type_mask;
};

extern sClass* collvol_class;
sClass* define_collvol_class();
// Whether the id names a live collision box.
bool is_collvol(Object_id id);

// A new box for the owner, from the shape's bounds and/or the given corners;
// 0 when none could be made.
Object_id collvol_attach(Object_id owner, const sShape* shape, std::int32_t enabled, const GVector* lower,
                         const GVector* upper, std::int32_t type_mask);
void collvol_update_active(Object_id box);
// The owner's id when the box is hit, else 0.
Object_id collvol_hit_test(Object_id box, const GVector& a, const GVector& b, GVector* normal, GVector* hit,
                           Object_id ignore, std::int32_t rough, std::int32_t mask);
// The owner of the first box of collvols_list that is hit, else 0.
Object_id collvol_hit_test_all(const GVector& a, const GVector& b, GVector* normal, GVector* hit, Object_id ignore,
                               std::int32_t rough, std::int32_t mask);
