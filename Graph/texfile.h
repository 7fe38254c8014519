// Surface texture files ("SSURFACE", names ending ".sur"): one file holds one
// or more stored formats of a picture, each with its palette and mip levels.
// The loader picks the stored format that suits the display, skips the
// largest levels as the texture detail asks, and makes a surface whose loader
// reads the pixels again whenever the driver must refill it.
//
// Failures answer null or 0; their messages go to the image trace channel.
#pragma once

#include <cstdint>
#include <string>

#include "core/fileio.h"

struct sSurface;

constexpr int SURF_HEADER_BYTES = 256;
constexpr int SURF_MAX_TAGS = 4;
constexpr int SURF_NAME_BYTES = 16;
// Largest level 0 side and mip count a header may give; larger ones are refused.
constexpr int SURF_MAX_SIDE = 4096;
constexpr int SURF_MAX_MIPS = 15;

// The 22-byte stored-format record.
struct SurfFormat {
  std::uint16_t pixel_type;     // 0 indexed, 2 BGRA8888
  std::uint16_t bits_per_pixel; // 8 or 32
  char image_name[SURF_NAME_BYTES + 1];  // always terminated; empty: pixels follow
  std::uint16_t compression;    // 0 none, 1 run-length
};

// The header as versions 2 and 3 lay it out (version 1 is read into it).
struct Surf_header {
  std::uint16_t version;
  std::uint16_t width, height;  // level 0
  std::uint16_t mip_count;      // levels after level 0
  std::uint16_t mip_distance;   // of level 1, in element units / 1024
  std::uint16_t tag_count;
  std::uint32_t flags;
};

struct Surf_tag {
  std::uint16_t format_class;
  std::uint32_t offset;
};

// What load_texture_levels needs to read the file again, whenever the
// display's surfaces are made anew: a copy of the search path it was loaded
// through, so that the loader may free its path at once.
struct Texture_record {
  spath path;
  std::string name;
  std::int32_t skip;            // largest levels not used
  std::int32_t version;
  std::int32_t file_mip_count;  // the header's mip count
};

// Reads header, tags and the stored format that suits the display; the file
// is left just after that format record. 1, or 0 with a trace message.
std::int32_t read_surface_header(sfile* f, const char* name, Surf_header* header, Surf_tag* tags,
                                 SurfFormat* format, std::uint32_t surface_flags);
sSurface* load_texture_file(const spath* path, const char* name, std::uint32_t flags);
std::int32_t load_texture_levels(sSurface* surface, void* record);
void free_texture_file(sSurface* surface);
void set_texture_class(std::int32_t format_class);
// Applies a new texture detail to every texture loaded from a texture file.
std::int32_t reload_textures(std::int32_t detail);

// Number of largest mip levels to skip (0, 1 or 2 from the settings).
void set_texture_detail(std::int32_t detail);
std::int32_t get_texture_detail();
// The display driver's smallest texture width; at least 1.
void set_min_texture_width(std::int32_t width);
std::int32_t get_min_texture_width();

// The last message of this module's trace channel, for diagnostics.
const char* texture_trace_message();
