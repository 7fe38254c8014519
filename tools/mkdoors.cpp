// mkdoors: writes the shapes of the demo levels' moving structure with their
// companion files: a sliding gate with its anim list and four animations and
// a morphing door's closed and open shapes, each for the two doorway sizes, a
// switch's two positions, the blades of a small and a big fan and the discs
// they sweep, a lift platform, and the health and energy
// pickups, all in flat colours.
//
//   mkdoors level_folder common_folder
//
// The level folder gets everything placed by the level files; the common
// folder the pickups (dropped pickups load from there too).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/shapes.h"
#include "tools/lib/toolkit.h"

namespace {

using tk::add_box;
using tk::cube;
using tk::Level;
using tk::P;
using tk::Poly;

constexpr const char* tool = "mkdoors";

bool save(const std::string& path, const std::string& text) { return tk::save(tool, path, text); }

// A shape of one level in flat colours, with its companion.
bool save_shape(const std::string& folder, const std::string& name, const Level& l) {
  return save(folder + name + ".fsd", tk::shape_text({l})) && save(folder + name + ".FSI", "0 256 0 0\n");
}

// A leaf of a gate from lo to hi: grey plates with a yellow band along the foot.
void add_leaf(Level& l, P lo, P hi) {
  add_box(l, P{lo.x, lo.y + 1, lo.z}, hi, cube(3, 3, 3));
  add_box(l, lo, P{hi.x, lo.y + 1, hi.z}, cube(5, 4, 0));
}

// One node moved in y from `from` to `to` (half shape units) over frames 1
// to 30. The pose at frame 0 is the shape as modelled, from which the others
// are measured, so every animation keeps frame 0 at rest.
std::string lift_animation(int from, int to) {
  return "ZRQAnimation 1 1 0 30\ngate \"Gate\" 16 12  0 0 0\n0 0  0 0 0\n1 0  0 " + std::to_string(from) +
         " 0\n30 0  0 " + std::to_string(to) + " 0\n30 End\n";
}

// A flat disc of n corners in the plane z = 0, both faces.
void add_disc(Level& l, double radius, int n, int id) {
  const int base = static_cast<int>(l.points.size());
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    l.points.push_back(P{radius * std::cos(a), radius * std::sin(a), 0});
  }
  // Shape polygons hold at most four points: a fan of quads from corner 0.
  for (int i = 1; i + 2 < n + 1; i += 2) {
    const int c = std::min(i + 2, n - 1);
    l.polys.push_back(Poly{id, {base, base + i, base + i + 1, base + c}});
    l.polys.push_back(Poly{id, {base, base + c, base + i + 1, base + i}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdoors level_folder common_folder\n");
    return 2;
  }
  const std::string lvl = std::string(argv[1]) + "/", common = std::string(argv[2]) + "/";
  bool ok = true;

  // The doorways the doors fill: 10 x 10 (x -5..5, y -6..4) and the narrower
  // passages' 8 x 9 (x -4..4, y -5..4).
  const struct {
    const char* suffix;
    double half_width, foot, top;
  } doorways[] = {{"", 5, -6, 4}, {"8", 4, -5, 4}};
  for (const auto& w : doorways) {
    const std::string s = w.suffix;
    const double h = w.half_width;
    // The gate, half a unit thick; its animations hold it down or raise it
    // by 10 units (20480 in the file), every size through one anim list.
    Level gate{3000, {}, {}};
    add_leaf(gate, P{-h, w.foot, -0.25}, P{h, w.top, 0.25});
    ok &= save_shape(lvl, "gate" + s, gate);
    // A morphing door of two leaves: shut they meet at x = 0, open each is
    // pressed to a tenth of its width against its side of the doorway, so
    // that neither leaves the passage. Both shapes have the same polygons
    // over the same points.
    for (int open = 0; open < 2; ++open) {
      Level l{3000, {}, {}};
      const double inner = open ? h * 0.9 : 0;
      // One box a leaf: a morph matches at most 20 polygons.
      add_box(l, P{-h, w.foot, -0.25}, P{-inner, w.top, 0.25}, cube(4, 3, 0));
      add_box(l, P{inner, w.foot, -0.25}, P{h, w.top, 0.25}, cube(4, 3, 0));
      ok &= save_shape(lvl, (open ? "leaves" + s + "_open" : "leaves" + s), l);
    }
    // A shutter of one piece for the narrower doorway: open it is rolled up
    // into the top tenth of the doorway, and the door's collision box slides
    // up with it (":single_slide"), from the shut shape's bounds to the open one's.
    if (s == "8")
      for (int open = 0; open < 2; ++open) {
        Level l{3000, {}, {}};
        add_box(l, P{-h, open ? w.top - (w.top - w.foot) * 0.1 : w.foot, -0.25}, P{h, w.top, 0.25}, cube(4, 2, 0));
        ok &= save_shape(lvl, open ? "shutter8_open" : "shutter8", l);
      }
  }
  ok &= save(lvl + "gshut0.FKF", lift_animation(0, 0));
  ok &= save(lvl + "glift0.FKF", lift_animation(0, 20480));
  ok &= save(lvl + "gup0.FKF", lift_animation(20480, 20480));
  ok &= save(lvl + "gdrop0.FKF", lift_animation(20480, 0));
  ok &= save(lvl + "gate.lst", "0 gshut0.FKF 0\n1 glift0.FKF 0\n2 gup0.FKF 0\n3 gdrop0.FKF 0\n");

  // A wall switch: a plate with a lever, up and green when on, down and red when off.
  for (int on = 0; on < 2; ++on) {
    Level l{1500, {}, {}};
    add_box(l, P{-0.8, -0.8, -0.15}, P{0.8, 0.8, 0.15}, cube(2, 2, 2));
    const double y0 = on ? 0 : -0.7, y1 = on ? 0.7 : 0;
    add_box(l, P{-0.2, y0, -0.5}, P{0.2, y1, -0.15}, on ? cube(0, 5, 1) : cube(5, 0, 0));
    ok &= save_shape(lvl, on ? "swon" : "swoff", l);
  }

  // Fan blades about the z axis, and the disc they sweep (the fan door's
  // shape): the small fan's blades reach 4 units, the big fan's 5.5.
  const struct {
    const char* name;
    double reach;
  } fans[] = {{"fan", 4}, {"bigfan", 5.5}};
  for (const auto& f : fans) {
    const double r = f.reach;
    Level l{3000, {}, {}};
    add_box(l, P{-0.6, -0.6, -0.3}, P{0.6, 0.6, 0.3}, cube(1, 1, 1));
    add_box(l, P{0.6, -0.5, -0.05}, P{r, 0.5, 0.05}, cube(3, 3, 4));
    add_box(l, P{-r, -0.5, -0.05}, P{-0.6, 0.5, 0.05}, cube(3, 3, 4));
    add_box(l, P{-0.5, 0.6, -0.05}, P{0.5, r, 0.05}, cube(3, 3, 4));
    add_box(l, P{-0.5, -r, -0.05}, P{0.5, -0.6, 0.05}, cube(3, 3, 4));
    ok &= save_shape(lvl, f.name, l);
    Level disc{3000, {}, {}};
    add_disc(disc, r + 0.2, 8, cube(1, 1, 1));
    ok &= save_shape(lvl, std::string(f.name) + "_poly", disc);
  }

  // A lift platform, 6 x 6 units.
  {
    Level l{3000, {}, {}};
    add_box(l, P{-3, -0.25, -3}, P{3, 0.25, 3}, cube(2, 1, 0));
    add_box(l, P{-3.2, 0.25, -3.2}, P{3.2, 0.4, -2.8}, cube(5, 4, 0));
    ok &= save_shape(lvl, "lift", l);
  }

  // Pickups: a red cross (health) and a yellow cell (energy).
  {
    Level l{1500, {}, {}};
    add_box(l, P{-0.9, -0.3, -0.3}, P{0.9, 0.3, 0.3}, cube(5, 0, 0));
    add_box(l, P{-0.3, -0.9, -0.3}, P{0.3, 0.9, 0.3}, cube(5, 1, 1));
    ok &= save_shape(common, "health", l);
    Level e{1500, {}, {}};
    add_box(e, P{-0.4, -0.7, -0.4}, P{0.4, 0.7, 0.4}, cube(5, 5, 0));
    add_box(e, P{-0.2, 0.7, -0.2}, P{0.2, 0.9, 0.2}, cube(4, 4, 4));
    ok &= save_shape(common, "energy", e);
  }
  return ok ? 0 : 1;
}
