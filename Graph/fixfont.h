// Fixed-height fonts: small monochrome fonts of the characters 32..127, at
// most 16 pixels per row, for message lines and debug overlays. Loaded fonts
// are cached by name; one is current. Glyphs are clipped to the 2D clip
// window and drawn one masked span per row through the driver.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct sColour;

constexpr int FIXED_FONT_GLYPHS = 96;  // characters 32..127

struct FixedFont {
  std::int32_t width = 0;                     // glyph width from the file, 1..16
  std::int32_t height = 0;                    // rows per glyph, 1..64
  std::array<std::uint8_t, FIXED_FONT_GLYPHS> widths{};
  std::vector<std::uint16_t> rows;            // 96 * height; bit 15 is the leftmost pixel
};

// Parses a font file's bytes: "%d %d %d" (row format, width, height), one
// separator byte, then the rows (one byte, the upper half, for row format 1,
// else two bytes low first). Data may end early. Null for a bad header.
FixedFont* fixed_font_parse(const std::uint8_t* data, std::size_t size);

// Makes the named font current, loading it through the current folder (or as
// "D\name") when not cached. Answers the current font afterwards, which stays
// unchanged when the font cannot be had.
FixedFont* font_select(const char* name);
FixedFont* font_current();
// Draws one character; answers its glyph width (0 outside 32..127 or with no font).
std::int32_t font_draw_char(std::int32_t x, std::int32_t y, std::int32_t code, const sColour* colour);
// Draws at most 100 characters; answers the x after the text. Stops the
// program when no font is selected.
std::int32_t font_draw_text(std::int32_t x, std::int32_t y, const char* text, const sColour* colour);
// Forgets every cached font.
void font_free_all();
