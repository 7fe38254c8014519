// mkfont: renders a TrueType font into the game's bitmap font formats.
//
//   mkfont ufn font.ttf pixel_size out.ufn [--extra N] [--spacing N]
//   mkfont fixed font.ttf pixel_size width height out
//
// "ufn" writes a one-bit proportional font of the printable ASCII and Latin-1
// characters. "fixed" writes a fixed-height font of the characters 32..127
// in cells of width x height pixels (width at most 16).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/lib/toolkit.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mkfont ufn font.ttf pixel_size out.ufn [--extra N] [--spacing N]\n"
               "       mkfont fixed font.ttf pixel_size width height out\n");
  return 2;
}

std::vector<int> printable_codes() {
  std::vector<int> codes;
  for (int c = 32; c < 127; ++c) codes.push_back(c);
  for (int c = 160; c < 256; ++c) codes.push_back(c);
  return codes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  std::string mode = argv[1], ttf = argv[2];
  int size = std::atoi(argv[3]);
  if (size < 4 || size > 128) return usage();
  std::string error;
  tk::Bytes bytes;
  std::string out;
  if (mode == "ufn") {
    out = argv[4];
    int extra = 0, spacing = 1;
    for (int i = 5; i + 1 < argc; i += 2) {
      std::string a = argv[i];
      if (a == "--extra") extra = std::atoi(argv[i + 1]);
      else if (a == "--spacing") spacing = std::atoi(argv[i + 1]);
      else return usage();
    }
    std::vector<tk::Glyph> glyphs;
    if (!tk::render_glyphs(ttf, size, printable_codes(), glyphs, error)) {
      std::fprintf(stderr, "mkfont: %s\n", error.c_str());
      return 1;
    }
    bytes = tk::build_ufn(extra, spacing, glyphs);
  } else if (mode == "fixed") {
    if (argc < 7) return usage();
    tk::FixedGlyphs font;
    font.width = std::atoi(argv[4]);
    font.height = std::atoi(argv[5]);
    out = argv[6];
    if (font.width < 1 || font.width > 16 || font.height < 1 || font.height > 64) return usage();
    std::vector<int> codes;
    for (int c = 32; c < 128; ++c) codes.push_back(c);
    std::vector<tk::Glyph> glyphs;
    if (!tk::render_glyphs(ttf, size, codes, glyphs, error)) {
      std::fprintf(stderr, "mkfont: %s\n", error.c_str());
      return 1;
    }
    font.rows.assign(96 * font.height, 0);
    for (const tk::Glyph& g : glyphs) {
      if (g.code < 32 || g.code > 127) continue;
      for (int r = 0; r < g.rows; ++r) {
        int y = g.y_offset + r;
        if (y >= font.height) break;
        std::uint16_t row = 0;
        for (int x = 0; x < std::min(g.advance, font.width); ++x)
          if (g.bits[r * g.stride() + x / 8] & (0x80 >> (x % 8))) row |= static_cast<std::uint16_t>(0x8000 >> x);
        font.rows[(g.code - 32) * font.height + y] = row;
      }
    }
    bytes = tk::build_fixed_font(font);
  } else {
    return usage();
  }
  if (!tk::write_file(out, bytes, error)) {
    std::fprintf(stderr, "mkfont: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
