// Text shape files for the data-making tools (see shapes.h).
#include "tools/lib/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tk {

std::string shape_text(const std::vector<Level>& levels) {
  std::string s = "2 ZRQShape\n" + std::to_string(levels.size()) + "\n";
  char line[128];
  for (const Level& l : levels) {
    s += std::to_string(l.switch_distance) + "\n" + std::to_string(l.points.size()) + "\n";
    for (const P& p : l.points) {
      // There are 2048 steps to a world unit, so x = 1.5 is written as 3072.
      std::snprintf(line, sizeof line, "%ld %ld %ld\n", std::lround(p.x * 2048), std::lround(p.y * 2048),
                    std::lround(p.z * 2048));
      s += line;
    }
    s += std::to_string(l.polys.size()) + "\n";
    for (const Poly& q : l.polys) {
      // The id is hexadecimal and the counts and point numbers are decimal: texture 3 with colour
      // 30 gives 31e.
      std::snprintf(line, sizeof line, "%x %zu", q.id, q.points.size());
      s += line;
      for (int i : q.points) s += " " + std::to_string(i);
      s += "\n";
    }
  }
  return s;
}

int cube(int r, int g, int b) { return 30 + 36 * r + 6 * g + b; }

void add_box(Level& l, P lo, P hi, int id) {
  const int base = static_cast<int>(l.points.size());
  // Bits 0, 1 and 2 of i pick hi over lo for x, y and z, so corner 5 is (hi.x, lo.y, hi.z).
  for (int i = 0; i < 8; ++i)
    l.points.push_back(P{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  // The corner order sets the facing: the cross product of a face's first two edges points out of
  // the box, as long as lo is below hi on every axis.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) l.polys.push_back(Poly{id, {base + f[0], base + f[1], base + f[2], base + f[3]}});
}

bool save(const char* tool, const std::string& path, const Bytes& bytes) {
  std::string error;
  if (write_file(path, bytes, error)) return true;
  std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
  return false;
}

bool save(const char* tool, const std::string& path, const std::string& text) {
  return save(tool, path, Bytes(text.begin(), text.end()));
}

}  // namespace tk
