// Shape animations ("ZRQAnimation" files): a hierarchy of named nodes that
// share out a shape's points and polygons, each with position, scale and
// rotation keyframes. Playback evaluates the hierarchy at a time, moves the
// points of a view element, and can call a game object at named nodes so it
// can steer a node itself. Hierarchies can be saved as state lines, copied
// with shared keyframes, or split into per-node pieces.
#pragma once

#include <cstdint>

#include "Graph/gmath.h"
#include "Graph/gmatrix.h"

struct GElement;
struct sList_node;
struct sShape;
struct sSymbol;
struct sfile;

struct sKeyframe {
  sKeyframe* next;
  std::int32_t use_count;  // copies sharing the chain (first key only)
  std::int32_t frame;
  std::int32_t x, y, z;
  GMatrix* matrix;         // rotation keys only
};

struct sAnim_points {
  std::int32_t use_count;  // copies sharing the block
  std::int32_t count;
  GVector* points;         // relative to the pivot, unrotated
};

// Change flags of a node.
enum : std::uint32_t {
  ANIM_TIME_SET = 0x01,
  ANIM_MATRIX_CHANGED = 0x02,
  ANIM_POSITION_CHANGED = 0x04,
  ANIM_SCALE_CHANGED = 0x08,
  ANIM_TIME_IN_TENTHS = 0x10,
};

constexpr int ANIM_NAME_CHARS = 32;

struct sAnim_node {
  char name[ANIM_NAME_CHARS + 1];
  std::int32_t frame;        // current time in whole frames
  std::int32_t frame_count;
  std::int32_t time;         // tenths of a frame
  std::int32_t depth;        // 1 + dots in the path
  sAnim_node* parent;
  sList_node* children;      // sAnim_node pointers
  GMatrix matrix;            // translation = position
  GVector position;          // pivot, at the shape's unshifted scale
  GVector scale;             // 4096 = 1.0
  std::int32_t first_point, point_count;
  sAnim_points* local;
  std::int32_t first_polygon, polygon_count;
  sShape* shape;
  sKeyframe* position_keys;
  sKeyframe* scale_keys;
  sKeyframe* rotation_keys;
  sSymbol* callback;
  std::int32_t callback_object;
  std::intptr_t callback_value;
  std::uint32_t flags;
};

// What a node callback receives (by pointer, as the message's one argument)
// and may change.
struct sAnim_callback {
  std::intptr_t value;
  sAnim_node* node;
  std::int32_t frame;
  std::int32_t time;
  GVector position;
  GVector scale;
  GMatrix parent_matrix;
  GMatrix matrix;
  GVector position_copy;
};

// One piece of anim_split_parts.
struct sAnim_part {
  sShape* piece;
  GVector position;
  GVector scale;
  GMatrix matrix;
};

sAnim_node* anim_load(sShape* shape, const char* file_name);
std::int32_t anim_frame_count(const sAnim_node* node);
void anim_set_time(sAnim_node* node, std::int32_t time);
void anim_apply_points(sAnim_node* node, GElement* element);
std::int32_t anim_set_callback(sAnim_node* root, const char* node_name, const char* selector,
                               std::int32_t object, std::intptr_t value);
sAnim_node* anim_find_node(sAnim_node* root, const char* name);
sAnim_node* anim_copy(const sAnim_node* root, std::int32_t share, std::int32_t keep_callbacks);
void anim_free(sAnim_node* root);
// Appends sAnim_part pointers to `list` (made when null); answers the list.
sList_node* anim_split_parts(sAnim_node* root, sList_node* list);
void shape_free_piece(sShape* piece);
void anim_save_state(sAnim_node* root, sfile* f);
void anim_load_state(sAnim_node* root, sfile* f);
