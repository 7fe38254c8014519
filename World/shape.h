// Shapes: chains of levels of detail, each a mesh of points and polygons of
// one to four points, read from shape files (text "ZRQShape" or binary
// ".FSB") through the shape search path and cached by file name. At draw
// time the level is picked by the viewer's distance and handed to the
// graphics library as a view element.
//
// Every count and point index read from a file is checked; a bad file stops
// the program with "Shape <name> - <fault>".
#pragma once

#include <cstdint>
#include <string>

#include "Graph/gmath.h"
#include "Graph/gview.h"

struct sList_node;
struct spath;

constexpr int SHAPE_NAME_CHARS = 128;
constexpr int SHAPE_MAX_POINTS = 1200;

struct sShape {
  char name[SHAPE_NAME_CHARS];  // the requested file name (first level only)
  sShape_mesh* mesh;
  std::int32_t switch_distance;  // world units x 1024
  std::int32_t spare;
  sList_node* textures;          // the sShape_texture entries this level uses
  sShape* next;                  // the next (nearer) level, null at the last
};

// Folder of the shapes and their textures, under the current data folder
// when relative. Drops the loaded-shapes list (the shapes are not freed).
void setup_shape(const char* folder);
// Frees the two search paths; the file layer's tidy-up frees every search
// path, so this must come before it.
void shape_tidyup();
spath* set_shape_dir(spath* path);          // answers the previous path
spath* set_shape_texture_dir(spath* path);  // answers the previous path
spath* shape_dir();
spath* shape_texture_dir();

// Finds a loaded shape (case-insensitive; names holding "~view" are always
// read again) or loads it, binary first. "nil" answers null; any other shape
// that cannot be loaded stops the program.
sShape* shape_find(const char* name, std::int32_t unused = 0);
// As shape_find, but a shape that is missing or cannot be read answers null
// instead of stopping the program; `why`, when given, receives the fault's
// message (empty for "nil"). Nothing of a bad file stays loaded.
sShape* shape_try_find(const char* name, std::string* why = nullptr);
// While one lives, shape_find answers as shape_try_find does: null for a
// shape that is missing or cannot be read (a saved state's objects are read
// so: a save never ends the game).
class Shape_finds_forgiving {
public:
    Shape_finds_forgiving();
    ~Shape_finds_forgiving();
    Shape_finds_forgiving(const Shape_finds_forgiving&) = delete;
    Shape_finds_forgiving& operator=(const Shape_finds_forgiving&) = delete;
};
// A fault in a shape file or its texture list: stops the program with the
// message, or, while shape_try_find runs, makes it answer null.
[[noreturn]] void shape_fault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Loads one file (null for "nil" or a missing file); binary when `binary`.
sShape* shape_load(const char* name, bool binary);
// The loaded shape of that name (case-insensitive), never read; null when none.
sShape* shape_loaded(const char* name);
void shape_free(sShape* shape);

// Distance-based level choice: a is shifted right by detail / 2 when the
// detail is 2 or more.
void set_shape_detail(std::int32_t detail);

// Picks the level for an object at `position` and answers its view element:
// the old one when it already shows that level, else a new one (the old one
// is removed). Null when the object lies beyond the first level's distance.
GElement* shape_pick_level(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old);
GElement* shape_pick_level_own_points(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old);
GElement* shape_pick_level_per_poly(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old);
// The level an element made by shape_pick_level shows.
sShape* element_shape_level(const GElement* e);

// Blends an element's own points between the same level of shapes a and b:
// factor 65536 shows a, 0 shows b.
void shape_morph(GElement* element, sShape* a, sShape* b, std::int32_t factor);
