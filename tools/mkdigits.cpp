// mkdigits: draws the digits texture of the frame-rate read-out.
//
//   mkdigits font.ttf out.sur
//
// A 256 x 256 surface texture of 64 x 64 cells: glyph g ("0".."9", then "-"
// and ".") in column g % 4, row g / 4, light on a clear (alpha 0) ground.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace {

constexpr int CELL = 64;
constexpr int SIDE = 4 * CELL;
constexpr int PIXEL_SIZE = 60;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdigits font.ttf out.sur\n");
    return 2;
  }
  const std::string glyph_text = "0123456789-.";
  std::vector<int> codes(glyph_text.begin(), glyph_text.end());
  std::vector<tk::Glyph> glyphs;
  std::string error;
  if (!tk::render_glyphs(argv[1], PIXEL_SIZE, codes, glyphs, error) || glyphs.size() != codes.size()) {
    std::fprintf(stderr, "mkdigits: %s\n", error.empty() ? "the font lacks a digit" : error.c_str());
    return 1;
  }
  tk::Image img;
  img.w = img.h = SIDE;
  img.bgra.assign(static_cast<std::size_t>(SIDE) * SIDE * 4, 0);
  for (std::size_t g = 0; g < glyphs.size(); ++g) {
    const tk::Glyph& gl = glyphs[g];
    const int left = static_cast<int>(g % 4) * CELL + (CELL - gl.advance) / 2;
    const int top = static_cast<int>(g / 4) * CELL + (CELL - PIXEL_SIZE) / 2 + gl.y_offset;
    for (int r = 0; r < gl.rows; ++r)
      for (int c = 0; c < gl.advance; ++c) {
        const int x = left + c, y = top + r;
        if (x < 0 || y < 0 || x >= SIDE || y >= SIDE) continue;
        if (!(gl.bits[static_cast<std::size_t>(r) * gl.stride() + c / 8] & (0x80 >> (c % 8)))) continue;
        std::uint8_t* p = img.at(x, y);
        p[0] = 96;   // blue
        p[1] = 240;  // green
        p[2] = 255;  // red
        p[3] = 255;
      }
  }
  tk::SurFile file;
  file.version = 3;
  file.width = file.height = SIDE;
  file.flags = 4;  // a texture
  tk::SurFormat fmt;
  fmt.rle = true;
  fmt.levels.push_back(img.bgra);
  file.formats.push_back(fmt);
  file.formats.push_back(tk::indexed_texture_format({img}));
  if (!tk::write_file(argv[2], tk::build_ssurface(file), error)) {
    std::fprintf(stderr, "mkdigits: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
