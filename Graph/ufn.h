// UFN fonts: proportional bitmap fonts ("%s.ufn") in the font folder. Loaded
// fonts stay in a list by name for the life of the program; one is current
// and every measure and draw uses it. Glyphs are drawn pixel by pixel through
// clip_pixel, so text is clipped to the 2D clip window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sColour;
struct spath;
struct UfnFont;

struct Ufn_glyph {
  const std::uint8_t* data = nullptr;  // into UfnFont::data
  std::int32_t stride = 0, rows = 0, y_offset = 0, advance = 0, code = 0, length = 0;
};

using Ufn_renderer = std::int32_t (*)(const UfnFont* font, std::int32_t x, std::int32_t y, std::int32_t code,
                                      const sColour* colour);

struct UfnFont {
  std::int32_t type = 0;
  std::int32_t height = 0;             // largest rows + y offset
  std::int32_t lowest = 0, highest = 0;
  std::int32_t extra_advance = 0, line_spacing = 0;
  std::vector<std::int32_t> code_table;  // code - lowest -> glyph index, -1 for none
  std::vector<Ufn_glyph> glyphs;
  std::vector<std::uint8_t> data;        // all glyph data
  Ufn_renderer render = nullptr;
};

struct Ufn_entry {
  UfnFont* font;
  std::string name;
};

// Parses the bytes of a font file; null when the file is bad (wrong magic, a
// type without renderer, a glyph whose data is shorter than its rows need).
UfnFont* ufn_parse(const std::uint8_t* data, std::size_t size);

// Once: remembers the font folder, loads "san8" and makes it current.
std::int32_t ufn_setup(const spath* font_folder);
void ufn_tidyup();
// Null path: the font folder. Answers the list entry, or null when not set up,
// missing or bad. The first font loaded becomes current.
Ufn_entry* ufn_load(const spath* path, const char* name);
std::int32_t ufn_select(const char* name);
UfnFont* ufn_current();
// Width of the widest line and total height; answers one line's height.
std::int32_t ufn_measure_text(const char* text, std::int32_t* width, std::int32_t* height);
void ufn_draw_text(const char* text, std::int32_t x, std::int32_t y, const sColour* colour);
