// View elements and the distance-sorted draw.
//
// The owners of visible things (shapes, the game's draw methods) keep view
// elements in the library from frame to frame: they add an element once, move
// it when its object moves and remove it when the object goes. The library
// keeps the elements in 1024 distance buckets around the viewer and draws them
// from the farthest bucket to the nearest, far to near inside a bucket, so a
// painter's order comes out without a depth buffer.
//
// Elements, shapes, polygons and points come from pools refilled 64 records at
// a time and are never given back to the allocator. The library keeps a
// reference to an element's matrix, never a copy: the owner keeps the matrix
// alive as long as the element. Draw callbacks must not add or remove
// elements. Single thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graph/gmath.h"
#include "Graph/gmatrix.h"
#include "Graph/gsurface.h"

struct GVertex;
struct sList_node;

// Element states.
enum : std::uint32_t {
    E_FREE = 0,
    E_POLYGON = 1,
    E_SHAPE = 2,
    E_SPLIT = 3,
    E_CALLBACK = 5,
};

// Element flags: the owner sets the low bits, the draw rewrites 16..21.
enum : std::uint32_t {
    EF_TRANSLUCENT = 0x1,
    EF_NOT_HIT = 0x2,
    EF_HIDDEN = 0x4,
    EF_UNLIT = 0x8,
    EF_NO_FOG = 0x10,
    EF_POINT_NORMALS = 0x20,
    EF_GEN_U = 0x40,
    EF_GEN_V = 0x80,
    EF_CLIP_NEAR = 0x10000,
    EF_CLIP_FAR = 0x20000,
    EF_CLIP_X = 0xC0000,
    EF_CLIP_Y = 0x300000,
    EF_CLIP_ALL = 0x3F0000,
};

// Point clip flags.
enum : std::int32_t {
    CLIP_NEAR = 1,
    CLIP_X = 2,
    CLIP_Y = 4,
    CLIP_FAR = 8,
};

constexpr int VIEW_BUCKETS = 1024;
constexpr int VIEW_POOL_BLOCK = 64;
constexpr int SCRATCH_POINT_TABLE = 1200;
constexpr int VIEW_OCTANTS = 8;

struct GPoint {
    std::uint32_t stamp;  // frame counter at its last projection
    std::int32_t shift;   // the element's scale shift; -1 while free
    std::int32_t clip;    // CLIP_*
    GVector pos;          // element units and orientation
    GVector64 view;       // view space, 12 extra fraction bits
    std::int32_t sx, sy;  // quarter pixels
    std::int32_t depth;   // view z >> 12
    GVector normal;       // 4096 = 1.0
    GPoint* pool_next;    // free chain; kept apart so `shift` marks a free point
};

struct GTexpair {
    std::int32_t u, v;  // 16.16
};

struct GPolygon {
    GPolygon* next;        // the shape's chain
    std::int32_t count;    // 2 to 4 (a one-point polygon has normal 0 and never draws)
    GPoint* points[4];
    GVector normal;        // element orientation
    sColour colour;
    sSurface* texture;     // null: untextured
    GTexpair tex[4];
    GPolygon* pool_next;
    // The shape's colour it was made from (null: none), and whether `colour`
    // holds it per channel (1) or as an intensity in blue (0), as the device
    // in force shades.
    const sColour* source;
    std::uint8_t true_colour;
};

struct GShape {
    std::int32_t point_count;  // of `points`, when the shape owns a point table
    GPoint** points;           // null unless made with a point table of its own
    GPolygon* chain;
    sList_node* orders[VIEW_OCTANTS];  // polygon orders per viewing octant, built on first use
    sList_node* parts;                 // E_SPLIT: its E_POLYGON elements
    GShape* pool_next;
};

struct GElement;

// (element, centre depth, radius), both in element units.
using Element_draw = std::int32_t (*)(GElement* element, std::int32_t depth, std::int32_t radius);
// Shaders of Part lights/shading (glight.h): (point, view normal, vertex).
using Point_shader = void (*)(const GPoint* point, const GVector& normal, GVertex* vertex);
using Line_shader = void (*)(const GPoint* a, const GPoint* b, const GVector& normal, GVertex* va,
                             GVertex* vb);

struct GElement {
    GElement* next;
    GElement* prev;
    GVector position;      // world
    GVector centre;        // offset of the sphere centre, units of 2^shift: world orientation,
                           // but an E_POLYGON's lies in its own frame (element_centre_offset)
    GVector box_min, box_max;  // relative to the position, element orientation and units
    GMatrix* matrix;       // owned by the caller; null = not rotated
    std::uint32_t state;
    std::uint32_t flags;
    std::int32_t shift;    // scale shift
    std::int32_t radius;   // world units
    std::int32_t order_radius;
    std::intptr_t user;    // not interpreted (E_CALLBACK: the callback's data)
    std::int32_t bucket;   // 1..1024, 0 when in none
    void* record;          // GShape (E_SHAPE, E_SPLIT) or GPolygon (E_POLYGON)
    Element_draw draw;
    std::intptr_t owner_value;
    void* owner_record;
    Point_shader point_shader;
    Line_shader line_shader;
    GElement* pool_next;

    GShape* shape() const { return static_cast<GShape*>(record); }
    GPolygon* polygon() const { return static_cast<GPolygon*>(record); }
};

// The mesh of one shape level, as the shape loader makes it.
struct sShape_texture_rec {
    sSurface* surface;
    GTexpair tex[4];
    std::int32_t switch_distance;  // the level's switch distance x 1024, halved
    std::int32_t spare;
};

struct sShape_polygon {
    const sColour* colour;       // entry of the system colour table
    std::int32_t count;          // 1..4
    std::int32_t* indices;
    GVector normal;
    sShape_texture_rec* texture; // null for flat polygons
    std::int32_t spare[2];
};

struct sShape_mesh {
    std::int32_t point_count;
    GVector* points;
    std::int32_t polygon_count;
    sShape_polygon** polygons;
    sSurface* texture;           // of the last textured polygon read
    GVector box_min, box_max;
    std::int32_t shift;
    std::int32_t radius;
};

// --- Pools ---
GElement* new_element();  // cleared
void free_element(GElement* e);
GShape* new_gshape();
void free_gshape(GShape* s);  // its chain, points, point table and orders too
GPolygon* new_gpolygon_record();
void free_gpolygon(GPolygon* p);  // its points too (each once)
GPoint* new_gpoint();  // stamp = frame counter - 1
void free_gpoint(GPoint* p);  // a point already free is left alone

// --- Elements ---
// Shape levels of more than 1200 points get a point table of their own.
GElement* add_shape_element(const sShape_mesh* mesh, const GVector& position, GMatrix* matrix,
                            std::intptr_t user, std::int32_t own_points);
GElement* make_shape_element(const sShape_mesh* mesh, const GVector& position, GMatrix* matrix,
                             std::intptr_t user, std::int32_t own_points);
// Each part gets points of its own, the parent's user value and the given
// matrix: the parts' points stay in the shape's own frame and are turned as
// they are drawn and tested, so the parts follow the matrix as it changes.
GElement* add_split_shape(const sShape_mesh* mesh, const GVector& position, GMatrix* matrix,
                          std::intptr_t user, std::int32_t own_points);
GElement* add_callback_element(Element_draw draw, const GVector& position, GMatrix* matrix,
                               std::int32_t radius, std::intptr_t user, std::int32_t shift);
// A given matrix is re-normalised in place. The parts of an E_SPLIT take the
// same position and matrix.
std::int32_t move_element(GElement* e, const GVector& position, GMatrix* matrix);
std::int32_t remove_element(GElement* e);
void remove_all_elements();
GPolygon* new_gpolygon(const sShape_polygon* src, const sShape_mesh* mesh, const GElement* e, GPoint** table);
// Box and centre of the polygon's points; answers the radius.
std::int32_t polygon_bounds(const GPolygon* p, GVector* box_min, GVector* box_max, GVector& centre);
// The element's centre offset in world orientation: a part's offset lies in
// its own frame and is turned by its matrix.
GVector element_centre_offset(const GElement* e);
// Makes the polygon's colour that of the colour model in force again when it
// was made under the other one (a device of the other model was chosen since),
// keeping its alpha.
void keep_colour_model(GPolygon* p);
void put_in_bucket(GElement* e);
void take_from_bucket(GElement* e);

// --- Viewpoint and drawing ---
// Corrects the caller's matrix in place; stops on a null matrix.
std::int32_t move_viewer(const GVector& position, GMatrix* matrix);
using View_callback = void (*)();
std::int32_t draw_view_elements(View_callback before, View_callback after);
void set_view_range(std::int32_t range);
void init_view();

// --- View state, read by the raster dispatch, lights and ray tests ---
struct GView_state {
    GVector viewer;
    GMatrix viewer_matrix;
    std::int32_t range;
    std::int32_t bucket_shift;
    std::int32_t coord_shift;
    std::int32_t highest_bucket;
    std::int32_t largest_reach;
    GElement* buckets[VIEW_BUCKETS + 1];  // nearest element of each circular list
    GElement* split_list;                 // E_SPLIT parents
};
extern GView_state gview;

std::int32_t element_bucket_index(const GElement* e);
std::int64_t element_key(const GElement* e);
