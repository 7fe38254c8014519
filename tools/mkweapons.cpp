// mkweapons: writes the weapon shapes of the demo data set: projectiles and
// bombs, gun barrels (each with its 'x' twin shown to outside cameras),
// muzzle flashes, the teleport effect and the pickups a lost gun leaves.
//
//   mkweapons out_folder [level_folder ...]
//
// The pickups go into each level folder too, where the level files' placed
// objects load their shapes from.
// Shapes are text "ZRQShape" files of one flat-shaded level; coordinates are
// written in half shape units (2048 per world unit). Colours are indices of
// the display palette's colour cube.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace {

struct Vertex {
  double x, y, z;
};

struct Face {
  int colour;
  std::vector<int> corners;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};

int colour(int r, int g, int b) { return 30 + 36 * r + 6 * g + b; }

// An axis-aligned block from its centre and half sizes, faces outward.
void block(Mesh& m, Vertex c, Vertex h, int col) {
  const int first = static_cast<int>(m.vertices.size());
  for (int i = 0; i < 8; ++i)
    m.vertices.push_back({c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)});
  static const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& s : sides) m.faces.push_back({col, {first + s[0], first + s[1], first + s[2], first + s[3]}});
}

// A double cone along z: a glowing shot when short, a missile when long.
void spindle(Mesh& m, double radius, double length, int col, int tip) {
  const int first = static_cast<int>(m.vertices.size());
  m.vertices.push_back({0, 0, length});
  m.vertices.push_back({0, 0, -length});
  m.vertices.push_back({radius, 0, 0});
  m.vertices.push_back({0, radius, 0});
  m.vertices.push_back({-radius, 0, 0});
  m.vertices.push_back({0, -radius, 0});
  for (int i = 0; i < 4; ++i) {
    const int a = first + 2 + i, b = first + 2 + (i + 1) % 4;
    m.faces.push_back({tip, {first, b, a}});
    m.faces.push_back({col, {first + 1, a, b}});
  }
}

std::string text_of(const Mesh& m, int switch_distance) {
  std::string s = "2 ZRQShape\n1\n" + std::to_string(switch_distance) + "\n" + std::to_string(m.vertices.size()) + "\n";
  char line[96];
  for (const Vertex& v : m.vertices) {
    std::snprintf(line, sizeof line, "%ld %ld %ld\n", std::lround(v.x * 2048), std::lround(v.y * 2048),
                  std::lround(v.z * 2048));
    s += line;
  }
  s += std::to_string(m.faces.size()) + "\n";
  for (const Face& f : m.faces) {
    std::snprintf(line, sizeof line, "%x %zu", f.colour, f.corners.size());
    s += line;
    for (int c : f.corners) s += " " + std::to_string(c);
    s += "\n";
  }
  return s;
}

bool ok = true;
std::string out;

void write_shape(const std::string& name, const Mesh& m, int switch_distance = 600) {
  std::string error;
  const std::string text = text_of(m, switch_distance);
  if (!tk::write_file(out + name, tk::Bytes(text.begin(), text.end()), error)) {
    std::fprintf(stderr, "mkweapons: %s\n", error.c_str());
    ok = false;
  }
}

Mesh shot(double radius, double length, int col, int tip) {
  Mesh m;
  spindle(m, radius, length, col, tip);
  return m;
}

Mesh cube(double half, int col) {
  Mesh m;
  block(m, {0, 0, 0}, {half, half, half}, col);
  return m;
}

// A barrel under the craft's nose: a long block of half width `half` with a
// darker breech of half width `breech`, its back at the barrel's foot.
Mesh barrel(double length, int col, double half, double breech) {
  Mesh m;
  block(m, {0, 0, length / 2}, {half, half, length / 2}, col);
  block(m, {0, 0, breech / 2}, {breech, breech, breech * 3 / 4}, colour(1, 1, 1));
  return m;
}

// A flash: two crossed flat blocks.
Mesh flash(int col) {
  Mesh m;
  block(m, {0, 0, 0.2}, {0.6, 0.08, 0.2}, col);
  block(m, {0, 0, 0.2}, {0.08, 0.6, 0.2}, col);
  return m;
}

// A pickup crate of a weapon group with one stripe per weapon level.
Mesh pickup(int col, int stripes) {
  Mesh m;
  block(m, {0, 0, 0}, {0.8, 0.5, 0.8}, col);
  for (int i = 0; i < stripes; ++i) block(m, {-0.5 + 0.5 * i, 0.55, 0}, {0.12, 0.05, 0.7}, colour(5, 5, 5));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkweapons out_folder [level_folder ...]\n");
    return 2;
  }
  out = std::string(argv[1]) + "/";

  // Projectiles.
  write_shape("flare.fsd", shot(0.25, 0.4, colour(5, 5, 2), colour(5, 5, 5)));
  write_shape("photon.fsd", shot(0.3, 0.6, colour(1, 4, 5), colour(4, 5, 5)));
  write_shape("pellet.fsd", shot(0.15, 0.3, colour(1, 5, 1), colour(4, 5, 4)));
  write_shape("sphot.fsd", shot(0.3, 0.7, colour(5, 1, 5), colour(5, 4, 5)));
  write_shape("robshot.fsd", shot(0.3, 0.6, colour(5, 1, 0), colour(5, 4, 2)));
  write_shape("rocket.fsd", shot(0.2, 1.2, colour(3, 3, 3), colour(5, 2, 0)));
  write_shape("gmissile.fsd", shot(0.3, 1.6, colour(4, 4, 4), colour(5, 0, 0)));
  write_shape("missile.fsd", shot(0.25, 1.4, colour(4, 4, 1), colour(5, 5, 0)));
  write_shape("bomb.fsd", cube(0.35, colour(5, 3, 0)));
  write_shape("blakbomb.fsd", cube(0.4, colour(1, 0, 2)));
  write_shape("telebomb.fsd", cube(0.4, colour(0, 2, 5)));
  {
    Mesh m = cube(0.3, colour(5, 0, 1));
    block(m, {0, 0, 0}, {0.45, 0.1, 0.1}, colour(5, 4, 4));
    write_shape("bbomb.fsd", m);
  }
  // The teleport effect: a flat star turned about z by its owner.
  {
    Mesh m;
    block(m, {0, 0, 0}, {2.0, 0.15, 0.1}, colour(2, 4, 5));
    block(m, {0, 0, 0}, {0.15, 2.0, 0.1}, colour(2, 4, 5));
    block(m, {0, 0, 0}, {0.6, 0.6, 0.6}, colour(4, 5, 5));
    write_shape("teleport.fsd", m, 2000);
  }

  // Gun barrels of the craft's kinds: "b<name>" and its outside twin
  // "x<name>", the forward barrel of level 2 "fw<name>" and "xw<name>". The
  // cockpit's barrels are slim: the right-hand row's, seen from the eye, runs
  // just below and left of the compass at the lower right of the view, and a
  // thicker barrel or breech covered the compass's foot.
  struct Gun {
    const char* name;
    int col;
  };
  const Gun guns[] = {{"phot", colour(1, 3, 4)}, {"bomb", colour(4, 2, 0)}, {"rock", colour(3, 3, 3)},
                      {"pelt", colour(1, 4, 1)}, {"bbom", colour(4, 0, 1)}, {"blak", colour(1, 0, 2)},
                      {"gmis", colour(4, 4, 4)}, {"spac", colour(4, 1, 4)}, {"homi", colour(4, 4, 1)}};
  for (const Gun& g : guns) {
    write_shape(std::string("b") + g.name + ".fsd", barrel(0.9, g.col, 0.045, 0.055), 200);
    write_shape(std::string("x") + g.name + ".fsd", barrel(1.1, g.col, 0.12, 0.2), 200);
    write_shape(std::string("fw") + g.name + ".fsd", barrel(0.6, g.col, 0.045, 0.055), 200);
    write_shape(std::string("xw") + g.name + ".fsd", barrel(0.8, g.col, 0.12, 0.2), 200);
  }

  // Muzzle flashes.
  write_shape("photmuzz.fsd", flash(colour(3, 5, 5)));
  write_shape("pellmuzz.fsd", flash(colour(3, 5, 3)));
  write_shape("bombmuzz.fsd", flash(colour(5, 4, 2)));
  write_shape("rockmuzz.fsd", flash(colour(5, 5, 3)));

  // Pickups of lost guns, by group and level.
  struct Drop {
    const char* name;
    int col, stripes;
  };
  const Drop drops[] = {
      {"zphot_si", colour(1, 3, 4), 1}, {"zphot_ri", colour(1, 3, 4), 2}, {"zphot_wi", colour(1, 3, 4), 3},
      {"zbomb_si", colour(4, 2, 0), 1}, {"zbomb_ri", colour(4, 2, 0), 2}, {"zbomb_wi", colour(4, 2, 0), 3},
      {"zrock_si", colour(3, 3, 3), 1}, {"zrock_ri", colour(3, 3, 3), 2}, {"zrock_wi", colour(3, 3, 3), 3},
      {"zpelt_si", colour(1, 4, 1), 1}, {"zpelt_ri", colour(1, 4, 1), 2}, {"zpelt_wi", colour(1, 4, 1), 3},
      {"zbbomb_s", colour(4, 0, 1), 1}, {"zbbomb_r", colour(4, 0, 1), 2}, {"zbbomb_w", colour(4, 0, 1), 3},
      {"zblak_wi", colour(1, 0, 2), 1}, {"ztele_wi", colour(0, 2, 5), 2}, {"zinvi_wi", colour(2, 2, 2), 3},
      {"zmissile", colour(4, 4, 1), 1}, {"numun", colour(5, 5, 0), 0}};
  // The gun-row pickup of the demo levels.
  const Drop row_pickup{"zmount", colour(5, 5, 5), 0};
  for (int folder = 1; folder < argc; ++folder) {
    out = std::string(argv[folder]) + "/";
    for (const Drop& d : drops) write_shape(std::string(d.name) + ".fsd", pickup(d.col, d.stripes), 1000);
    write_shape("zmount.fsd", pickup(row_pickup.col, 4), 1000);
  }
  return ok ? 0 : 1;
}
