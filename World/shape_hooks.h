// What the engine classes need of the shape cache, as one table of functions
// that the shape module fills when it is set up.
//
// Until it is filled, no shape is ever found: objects load without shapes,
// draw nothing and get zero sizes. Tests install their own functions.
#pragma once

#include "Graph/gmath.h"

struct sShape;
struct sShape_mesh;
struct GElement;
struct GMatrix;

struct World_shape_ops {
    // The cached or newly loaded shape of a file name; null for "nil" (the
    // shape module stops on any other missing shape).
    sShape* (*find)(const char* name);
    // The file name the shape was loaded under.
    const char* (*name)(const sShape* shape);
    // The mesh of the last level of the chain (the one used nearest the viewer).
    const sShape_mesh* (*last_level)(const sShape* shape);
    // The view element of the level of detail for an object at position with
    // the matrix, reusing old when it shows that level; null when the object is
    // too far to draw (old is then freed).
    GElement* (*pick_level)(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old);
};

extern World_shape_ops world_shape_ops;

// Calls through the table, safe while it is empty.
sShape* world_shape_find(const char* name);
const char* world_shape_name(const sShape* shape);  // "" for null
