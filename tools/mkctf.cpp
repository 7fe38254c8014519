// mkctf: writes the capture-the-flag flag shapes of the arena: for each team
// a pole with a banner in the team's colour, standing on its foot at the
// shape's origin, and its carried form (the name with "c" before it), a
// smaller banner on a short pole that rides beside its carrier.
//
//   mkctf level_shapes_folder
#include <cstdio>
#include <string>

#include "tools/lib/shapes.h"

namespace {

using tk::add_box;
using tk::cube;
using tk::Level;
using tk::P;

constexpr const char* tool = "mkctf";

struct Team {
  const char* name;  // the flag shape's name without ".fsd"
  int r, g, b;       // colour cube components, 0..5
};
constexpr Team teams[] = {{"flagred", 5, 1, 0}, {"flagblue", 0, 1, 5}, {"flaggreen", 0, 5, 1}, {"flaggold", 5, 4, 0}};

// Pole height and banner size in world units.
Level flag(const Team& t, double scale) {
  Level l{200, {}, {}};
  const double h = 4 * scale, w = 2 * scale, d = 0.05;
  add_box(l, P{-0.1, 0, -0.1}, P{0.1, h, 0.1}, cube(4, 4, 4));
  add_box(l, P{0.1, h - 1.5 * scale, -d}, P{0.1 + w, h, d}, cube(t.r, t.g, t.b));
  add_box(l, P{-0.4, 0, -0.4}, P{0.4, 0.2, 0.4}, cube(2, 2, 2));
  return l;
}

bool save_shape(const std::string& folder, const std::string& name, const Level& l) {
  return tk::save(tool, folder + name + ".fsd", tk::shape_text({l})) &&
         tk::save(tool, folder + name + ".FSI", "0 256 0 0\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkctf level_shapes_folder\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  bool ok = true;
  for (const Team& t : teams) {
    ok &= save_shape(folder, t.name, flag(t, 1.0));
    ok &= save_shape(folder, std::string("c") + t.name, flag(t, 0.5));
  }
  return ok ? 0 : 1;
}
