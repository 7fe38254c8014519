// mkstars: writes the star map, the animated surface types, and the surface
// shapes with the pictures of their cell sheets.
//
//   mkstars data_folder picture_folder
//
// data_folder gets "STARMAP.FSM" and "surfaces.dat", data_folder/shapes the
// surface shapes ("water.fsd", "lava.fsd", "screen.fsd" with their ".FSI"
// and ".FTI" companions); picture_folder gets the cell sheets as PNG, which
// make_data.sh turns into surface textures beside the shapes.
//
// The stars are a fixed pseudo-random sky: directions of length 2047 (so the
// game's 256-times scaling stays inside 32 bits), each in the octant of its
// signs, brighter ones rarer.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace {

constexpr int STAR_COUNT = 1800;
constexpr double PI = 3.14159265358979323846;

struct Rng {
  std::uint32_t x = 0x5EED1234u;
  double next() {  // 0 <= r < 1
    x = x * 1664525u + 1013904223u;
    return (x >> 8) / 16777216.0;
  }
};

std::string star_map() {
  std::array<std::vector<std::array<int, 4>>, 8> octants;
  Rng rng;
  for (int i = 0; i < STAR_COUNT; ++i) {
    const double z = rng.next() * 2 - 1, a = rng.next() * 2 * PI, r = std::sqrt(1 - z * z);
    const int v[3] = {static_cast<int>(std::lround(r * std::cos(a) * 2047)),
                      static_cast<int>(std::lround(r * std::sin(a) * 2047)), static_cast<int>(std::lround(z * 2047))};
    const int k = (v[0] > 0 ? 4 : 0) + (v[1] > 0 ? 2 : 0) + (v[2] > 0 ? 1 : 0);
    const int brightness = static_cast<int>(255 * std::pow(rng.next(), 3));
    octants[k].push_back({v[0], v[1], v[2], brightness});
  }
  std::string s = "STARMAP 2\n";
  char line[64];
  for (const auto& o : octants) {
    s += std::to_string(o.size()) + "\n";
    for (const auto& star : o) {
      std::snprintf(line, sizeof line, "%d %d %d %d\n", star[0], star[1], star[2], star[3]);
      s += line;
    }
  }
  return s;
}

struct Surface_kind {
  const char* name;
  int across, down, cells, delay, mode, pick;
  int r, g, b;  // base colour of the sheet
};

const Surface_kind kinds[] = {
    {"water", 4, 4, 16, 10, 0, 0, 40, 90, 200},
    {"lava", 2, 2, 4, 20, 1, 0, 230, 90, 20},
    {"screen", 4, 2, 8, 6, 0, 1, 60, 220, 200},
};

std::string surface_types() {
  std::string s = "# type name across down cells delay mode pick\n";
  char line[96];
  int type = 1;
  for (const Surface_kind& k : kinds) {
    std::snprintf(line, sizeof line, "%d %s %d %d %d %d %d %d\n", type++, k.name, k.across, k.down, k.cells, k.delay,
                  k.mode, k.pick);
    s += line;
  }
  return s;
}

// A sheet of cells, each the same ripple pattern a step further on, so that
// running through the cells moves the ripples.
tk::Image cell_sheet(const Surface_kind& k) {
  constexpr int CELL = 32;
  tk::Image img;
  img.w = k.across * CELL;
  img.h = k.down * CELL;
  img.bgra.resize(static_cast<std::size_t>(img.w) * img.h * 4);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const int c = (y / CELL) * k.across + x / CELL;
      const double phase = 2 * PI * c / k.cells;
      const double u = 2 * PI * (x % CELL) / CELL, v = 2 * PI * (y % CELL) / CELL;
      const double wave = 0.5 + 0.25 * std::sin(2 * u + phase) + 0.25 * std::sin(3 * v - phase + u);
      const double light = 0.55 + 0.45 * wave;
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(std::lround(std::min(255.0, k.b * light + 30 * wave)));
      p[1] = static_cast<std::uint8_t>(std::lround(std::min(255.0, k.g * light + 30 * wave)));
      p[2] = static_cast<std::uint8_t>(std::lround(std::min(255.0, k.r * light + 30 * wave)));
      p[3] = 255;
    }
  return img;
}

// A flat square of 8 x 8 units in the x-y plane, seen from both sides, every
// face carrying the whole sheet (the game moves the coordinates onto a cell).
std::string square_shape() {
  std::string s = "2 ZRQShape\n1\n2000\n4\n";
  const int h = 4 * 2048;  // half shape units
  s += std::to_string(-h) + " " + std::to_string(-h) + " 0\n" + std::to_string(h) + " " + std::to_string(-h) +
       " 0\n" + std::to_string(h) + " " + std::to_string(h) + " 0\n" + std::to_string(-h) + " " + std::to_string(h) +
       " 0\n";
  s += "2\n14c 4 0 3 2 1\n14c 4 0 1 2 3\n";
  return s;
}

bool save(const std::string& path, const std::string& text) {
  std::string error;
  if (tk::write_file(path, tk::Bytes(text.begin(), text.end()), error)) return true;
  std::fprintf(stderr, "mkstars: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkstars data_folder picture_folder\n");
    return 2;
  }
  const std::string data = std::string(argv[1]) + "/", pictures = std::string(argv[2]) + "/";
  bool ok = save(data + "STARMAP.FSM", star_map());
  ok &= save(data + "surfaces.dat", surface_types());
  for (const Surface_kind& k : kinds) {
    const std::string name = k.name;
    ok &= save(data + "shapes/" + name + ".fsd", square_shape());
    ok &= save(data + "shapes/" + name + ".FSI", "0 256 0 0\n");
    ok &= save(data + "shapes/" + name + ".FTI",
               name + " 4\n1 " + name + " 4  0 0  65535 0  65535 65535  0 65535\n");
    if (!tk::save_png(pictures + name + ".png", cell_sheet(k))) {
      std::fprintf(stderr, "mkstars: cannot write %s%s.png\n", pictures.c_str(), name.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
