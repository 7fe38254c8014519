// Text shape files ("ZRQShape") for the data-making tools: levels of points
// and polygons written in half shape units (1024 shape units = one world unit
// at scale shift 0), boxes, the palette's colour cube, shape textures, and
// file saving that reports its failure on stderr.
#pragma once

#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace tk {

struct P {
  double x, y, z;  // world units
};

struct Poly {
  int id;  // colour index, plus the texture id << 8
  std::vector<int> points;
};

struct Level {
  int switch_distance;  // world units
  std::vector<P> points;
  std::vector<Poly> polys;
};

std::string shape_text(const std::vector<Level>& levels);
// Colour index of the display palette's colour cube (components 0..5).
int cube(int r, int g, int b);
// A box's eight corners and six faces facing outward.
void add_box(Level& l, P lo, P hi, int id);
// The file, or false with the tool's name and the fault on stderr.
bool save(const char* tool, const std::string& path, const std::string& text);
bool save(const char* tool, const std::string& path, const Bytes& bytes);

}  // namespace tk
