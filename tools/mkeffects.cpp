// mkeffects: writes the explosion shapes (one camera-facing quad each, on a
// 4 x 4 atlas of animation frames), their companions and atlas textures, and
// the wreck shape of the demo robot (wrecks load from the level's folder),
// the swirl that shows a black hole and the glowing core of level 3's breach.
//
//   mkeffects shapes_folder wreck_folder
//
// The atlases are drawn here from a fixed-seed noise, so the output is the
// same on every machine. Pixels left black are the textures' colour key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/shapes.h"

namespace {

using tk::cube;

constexpr int CELL = 64;   // pixels per animation frame
constexpr int GRID = 4;    // frames per row and column
constexpr double PI = 3.14159265358979323846;

// Smooth value noise over a 16 x 16 lattice that wraps.
struct Noise {
  std::vector<double> lattice;
  explicit Noise(std::uint32_t seed) : lattice(256) {
    for (double& v : lattice) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<double>((seed >> 16) & 0x7fff) / 32767.0;
    }
  }
  double at(double x, double y) const {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto v = [&](int i, int j) { return lattice[static_cast<std::size_t>(((j & 15) << 4) | (i & 15))]; };
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    const double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * s(fx);
    const double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * s(fx);
    return a + (b - a) * s(fy);
  }
  double turbulence(double x, double y) const { return 0.6 * at(x, y) + 0.3 * at(2 * x, 2 * y) + 0.1 * at(4 * x, 4 * y); }
};

struct Rgb {
  double r, g, b;
};

// A colour ramp from dark to hot, by heat 0..1.
using Ramp = Rgb (*)(double heat);

Rgb fire(double h) { return {std::min(1.0, h * 2.2), std::clamp(h * 1.6 - 0.35, 0.0, 1.0), std::clamp(h * 2 - 1.3, 0.0, 1.0)}; }
Rgb photon(double h) { return {std::clamp(h * 1.8 - 0.8, 0.0, 1.0), std::clamp(h * 1.8 - 0.5, 0.0, 1.0), std::min(1.0, h * 1.8)}; }
Rgb mind(double h) { return {std::min(1.0, h * 1.5), std::clamp(h * 2 - 1.0, 0.0, 1.0), std::min(1.0, h * 2.0)}; }

// One animation: per frame a ball that grows, with a ragged edge, a core that
// cools and (for rings) a hollow centre.
struct Look {
  Ramp ramp;
  double start_radius, end_radius;  // of the cell's half width
  double raggedness;
  bool ring;
  std::uint32_t seed;
};

tk::Image atlas(const Look& look) {
  tk::Image img;
  img.w = img.h = CELL * GRID;
  img.bgra.assign(static_cast<std::size_t>(img.w) * img.h * 4, 0);
  const Noise noise(look.seed);
  for (int f = 0; f < GRID * GRID; ++f) {
    const double t = f / double(GRID * GRID - 1);
    const double radius = look.start_radius + (look.end_radius - look.start_radius) * std::sqrt(t);
    const double cool = 1.0 - 0.85 * t;
    for (int y = 0; y < CELL; ++y)
      for (int x = 0; x < CELL; ++x) {
        const double dx = (x + 0.5) / (CELL / 2.0) - 1, dy = (y + 0.5) / (CELL / 2.0) - 1;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double angle = std::atan2(dy, dx);
        const double n = noise.turbulence(4 + 3 * std::cos(angle) + 5 * t, 4 + 3 * std::sin(angle) + 7 * t);
        const double edge = radius * (1 - look.raggedness + look.raggedness * 2 * n);
        if (d >= edge) continue;
        double heat = (1 - d / edge) * cool * (0.55 + 0.6 * noise.turbulence(x * 0.12 + f, y * 0.12 - f));
        if (look.ring) heat *= std::clamp((d / edge - 0.35) * 3, 0.0, 1.0) * 1.3;
        if (heat < 0.06) continue;
        const Rgb c = look.ramp(std::min(heat * 1.4, 1.0));
        auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 8L, 255L)); };
        std::uint8_t* p = img.at((f % GRID) * CELL + x, (f / GRID) * CELL + y);
        p[0] = byte(c.b);
        p[1] = byte(c.g);
        p[2] = byte(c.r);
        p[3] = 255;
      }
  }
  return img;
}

bool save(const std::string& path, const tk::Bytes& bytes) { return tk::save("mkeffects", path, bytes); }
bool save(const std::string& path, const std::string& text) { return tk::save("mkeffects", path, text); }

// A square of half width h world units facing -z (towards the eye), its
// corners in the order of the atlas cell's texture pairs.
std::string quad_shape(double h, int colour) {
  tk::Level l{5000, {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}}, {{(1 << 8) | colour, {0, 1, 2, 3}}}};
  return tk::shape_text({l});
}

// The robot's wreck: its body box slumped and charred, the arm torn to a stub.
std::string wreck_shape() {
  const int hull = cube(1, 1, 1), burnt = cube(1, 0, 0), stub = cube(2, 1, 0);
  tk::Level l{3000,
              {{-1.1, -1.5, -0.9}, {1.0, -1.5, -0.8}, {-0.9, 0.6, -0.7}, {1.1, 0.9, -0.9},
               {-1.0, -1.5, 0.8}, {0.9, -1.5, 0.9}, {-1.0, 0.8, 0.8}, {0.8, 0.4, 0.7},
               {1.0, -0.6, -0.3}, {1.4, -0.4, 0.0}, {1.0, -0.2, 0.3}},
              {{hull, {0, 2, 3, 1}}, {hull, {4, 5, 7, 6}}, {burnt, {0, 1, 5, 4}}, {burnt, {2, 6, 7, 3}},
               {hull, {0, 4, 6, 2}}, {burnt, {1, 3, 7, 5}}, {stub, {8, 9, 10}}}};
  return tk::shape_text({l});
}

// The black hole's swirl: a disc of radius 3 facing -z in twelve arms of
// alternating violet and near-black, seen from both sides; it spins about z.
std::string blackhole_shape() {
  constexpr int ARMS = 12;
  const int bright = cube(2, 0, 3), dark = cube(0, 0, 1);
  tk::Level l{4000, {{0, 0, 0}}, {}};
  for (int i = 0; i < ARMS; ++i) {
    const double a = 2 * PI * i / ARMS;
    l.points.push_back({3 * std::cos(a), 3 * std::sin(a), 0});
  }
  for (int i = 0; i < ARMS; ++i) {
    const int here = 1 + i, next = 1 + (i + 1) % ARMS, colour = i % 2 ? dark : bright;
    l.polys.push_back({colour, {0, next, here}});  // the face towards -z
    l.polys.push_back({colour, {0, here, next}});  // and its back
  }
  return tk::shape_text({l});
}

// The breach's core: a faceted ball of radius 2, six bands of ten facets
// (quads, and triangles round the poles). Its object shades it by point
// normals, so it shows round and smooth rather than cut.
std::string core_shape() {
  constexpr int BANDS = 6, FACETS = 10;
  constexpr double R = 2.0;
  const int glow = cube(5, 2, 0);
  tk::Level l{4000, {{0, R, 0}, {0, -R, 0}}, {}};
  for (int b = 1; b < BANDS; ++b)
    for (int f = 0; f < FACETS; ++f) {
      const double up = PI * b / BANDS, round = 2 * PI * f / FACETS;
      l.points.push_back({R * std::sin(up) * std::cos(round), R * std::cos(up), R * std::sin(up) * std::sin(round)});
    }
  auto ring = [](int b, int f) { return 2 + (b - 1) * FACETS + (f % FACETS); };
  // Every facet wound so that its first edges' cross product points out.
  auto add = [&](std::vector<int> points) {
    const tk::P a = l.points[points[0]], b = l.points[points[1]], c = l.points[points[2]];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    if (nx * (a.x + b.x + c.x) + ny * (a.y + b.y + c.y) + nz * (a.z + b.z + c.z) < 0)
      std::reverse(points.begin(), points.end());
    l.polys.push_back({glow, points});
  };
  for (int f = 0; f < FACETS; ++f) {
    add({0, ring(1, f), ring(1, f + 1)});
    for (int b = 1; b + 1 < BANDS; ++b) add({ring(b, f), ring(b + 1, f), ring(b + 1, f + 1), ring(b, f + 1)});
    add({1, ring(BANDS - 1, f + 1), ring(BANDS - 1, f)});
  }
  return tk::shape_text({l});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkeffects shapes_folder wreck_folder\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const std::string wrecks = std::string(argv[2]) + "/";
  struct Effect {
    const char* shape;
    const char* texture;
    double half_width;
    int colour;
    Look look;
  };
  const Effect effects[] = {
      {"BANG", "bang", 2.0, cube(5, 3, 0), {fire, 0.35, 0.95, 0.35, false, 11}},
      {"PHOTFIZZ", "photfizz", 1.2, cube(2, 3, 5), {photon, 0.3, 0.9, 0.25, true, 23}},
      {"PHOTHIT", "phothit", 1.6, cube(3, 4, 5), {photon, 0.45, 0.95, 0.4, false, 37}},
      {"FIRETRL", "firetrl", 0.8, cube(5, 2, 0), {fire, 0.5, 0.8, 0.3, false, 41}},
      {"MINDTRL", "mindtrl", 0.8, cube(4, 1, 5), {mind, 0.5, 0.8, 0.3, false, 53}},
  };
  bool ok = true;
  for (const Effect& e : effects) {
    const std::string name = e.shape;
    ok &= save(out + name + ".FSD", quad_shape(e.half_width, e.colour));
    ok &= save(out + name + ".FSI", std::string("0 256 0 0\n"));
    ok &= save(out + name + ".FTI", std::string(e.texture) + " 4\n1 " + e.texture + " 4  0 0  16383 0  16383 16383  0 16383\n");
    ok &= save(out + e.texture + ".SUR", tk::texture_file(atlas(e.look), 2, 1));
  }
  ok &= save(out + "blakhole.fsd", blackhole_shape());
  ok &= save(out + "breach_core.fsd", core_shape());
  ok &= save(wrecks + "robot_dead.fsd", wreck_shape());
  return ok ? 0 : 1;
}
