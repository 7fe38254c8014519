// Shape textures: the companion values (".FSI"), the texture lists (".FTI")
// that define each texture id of a shape with its surface and coordinates,
// and the texture cache that shares surfaces between shapes by use count.
// The shape loader drives this module while it reads a shape's polygons.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Graph/gview.h"

struct sList_node;
struct sSurface;
struct spath;

struct sShape_texture {
  std::string name;          // the surface name as requested, whole
  sSurface* surface;
  std::int32_t use_count;
  std::int32_t kind;         // 1 made from an image, 2 a surface file
};

// One record of a texture list.
struct Texture_def {
  sSurface* surface;
  std::int32_t id;
  std::int32_t count;        // 1..4 pairs
  std::array<GTexpair, 4> pairs;  // 0x10000 = one texture width
};

enum : std::int32_t { SHAPE_TEXTURE_IMAGE = 1, SHAPE_TEXTURE_SURFACE = 2 };

// Companion values of the shape about to be read: from "<name>.FSI" when it
// exists, else 0, 256, 0, 0.
void read_shape_companion(const char* shape_name);
const std::array<std::int32_t, 4>& shape_companion();

// Starts and ends the reading of one shape level: textures made or found
// meanwhile go to `entries` (a list of sShape_texture pointers).
void shape_textures_begin_level(sList_node* entries);
void shape_textures_end_level();
// The definition of a texture id for a polygon of `shape_name`, reading the
// shape's texture list at the level's first textured polygon. A fault
// (shape_fault) "Cannot load .FTI file in <name>" when the list cannot be
// read, and "Bad texture id (<id>) in <name>" when the id is not defined.
const Texture_def* shape_texture_def(const char* shape_name, std::int32_t id);

// Forgets which shape's texture list was read last, so the next textured
// shape reads its own list again ("~view.tmp" otherwise keeps the list of the
// shape before it).
void shape_textures_forget_list();

// Reads a texture list into the current definitions; 1 on success.
std::int32_t fti_load(const char* list_name);
// Finds or makes the texture surface of that name (width and height for images).
sSurface* surface_cache_get(const char* name, std::int32_t width, std::int32_t height);
// Lowers the use counts of a level's entries and frees what nobody uses.
void release_shape_textures(sList_node* entries);
// Entries of the cache, for diagnostics and tests.
std::int32_t shape_texture_cache_count();
// Empties the cache without freeing its entries, whose surfaces belong to a
// graphics system that has ended: for tests that start one after another in
// one process.
void shape_textures_forget_cache();

// -T: image textures are made at half size with one mip level less.
void set_texture_halving(std::int32_t on);

// Counts and memory of the cached textures by width, drawn with the digits.
void draw_texture_stats(std::int32_t x, std::int32_t y, sSurface* surface);
