// mkcraft: writes the shapes of the player's craft: the cockpit shell
// "co_pit.fsd", the cockpit's computer and panel parts (and the alternative
// panel set with the "a" names), the stardust motes and the waypoint marker.
//
//   mkcraft out_folder
//
// Shapes are text "ZRQShape" files of one level, untextured; coordinates are
// written in half shape units (1024 shape units = one world unit). Faces the
// eye sees from inside the craft are written with both windings.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace {

struct P {
  double x, y, z;  // world units
};

struct Poly {
  int colour;
  std::vector<int> points;
};

struct Shape {
  std::vector<P> points;
  std::vector<Poly> polys;

  int point(P p) {
    points.push_back(p);
    return static_cast<int>(points.size()) - 1;
  }
  // A quad seen from both sides.
  void quad(P a, P b, P c, P d, int colour) {
    const int i = point(a), j = point(b), k = point(c), l = point(d);
    polys.push_back(Poly{colour, {i, j, k, l}});
    polys.push_back(Poly{colour, {l, k, j, i}});
  }
  void triangle(P a, P b, P c, int colour) {
    const int i = point(a), j = point(b), k = point(c);
    polys.push_back(Poly{colour, {i, j, k}});
    polys.push_back(Poly{colour, {k, j, i}});
  }
  // A flat panel facing the eye (-z), centred at c.
  void panel(P c, double w, double h, int colour) {
    quad({c.x - w, c.y - h, c.z}, {c.x + w, c.y - h, c.z}, {c.x + w, c.y + h, c.z}, {c.x - w, c.y + h, c.z},
         colour);
  }

  std::string text(int switch_distance) const {
    std::string s = "2 ZRQShape\n1\n" + std::to_string(switch_distance) + "\n" + std::to_string(points.size()) + "\n";
    char line[128];
    for (const P& p : points) {
      std::snprintf(line, sizeof line, "%ld %ld %ld\n", std::lround(p.x * 2048), std::lround(p.y * 2048),
                    std::lround(p.z * 2048));
      s += line;
    }
    s += std::to_string(polys.size()) + "\n";
    for (const Poly& q : polys) {
      std::snprintf(line, sizeof line, "%x %zu", q.colour, q.points.size());
      s += line;
      for (int i : q.points) s += " " + std::to_string(i);
      s += "\n";
    }
    return s;
  }
};

// Colour index of the display palette's colour cube (components 0..5).
int cube(int r, int g, int b) { return 30 + 36 * r + 6 * g + b; }
// The grey ramp 10..29.
int grey(int level) { return 10 + level; }

// The cockpit shell: a dashboard below the view and the canopy frame around
// its edges, all within reach of the eye at the craft's centre.
Shape cockpit() {
  Shape s;
  const int frame = grey(6), dash = grey(4), trim = cube(1, 2, 3);
  // Dashboard, sloping towards the eye.
  s.quad({-1.6, -0.95, 1.2}, {1.6, -0.95, 1.2}, {1.6, -0.55, 2.0}, {-1.6, -0.55, 2.0}, dash);
  s.quad({-1.6, -0.55, 2.0}, {1.6, -0.55, 2.0}, {1.6, -0.6, 2.1}, {-1.6, -0.6, 2.1}, trim);
  // Canopy struts left and right, and the top bow.
  for (const double side : {-1.0, 1.0}) {
    s.quad({side * 1.55, -0.55, 2.0}, {side * 1.45, -0.55, 2.0}, {side * 0.95, 1.0, 2.0}, {side * 1.05, 1.0, 2.0},
           frame);
    s.triangle({side * 1.6, -0.95, 1.2}, {side * 1.6, -0.55, 2.0}, {side * 1.6, 0.9, 1.2}, dash);
  }
  s.quad({-1.05, 1.0, 2.0}, {1.05, 1.0, 2.0}, {1.0, 0.93, 2.0}, {-1.0, 0.93, 2.0}, frame);
  return s;
}

Shape box_panel(double w, double h, int face, int edge) {
  Shape s;
  s.panel({0, 0, 0}, w, h, edge);
  s.panel({0, 0, -0.01}, w * 0.85, h * 0.8, face);
  return s;
}

// A mote of dust: two crossed slivers.
Shape mote(double size, int colour) {
  Shape s;
  s.triangle({-size, 0, 0}, {size, 0, 0}, {0, size * 0.3, 0}, colour);
  s.triangle({0, -size, 0}, {0, size, 0}, {size * 0.3, 0, 0}, colour);
  return s;
}

// The waypoint marker: an eight-faced diamond.
Shape diamond() {
  Shape s;
  const P top{0, 1.2, 0}, bottom{0, -1.2, 0};
  const P ring[4] = {{0.6, 0, 0}, {0, 0, 0.6}, {-0.6, 0, 0}, {0, 0, -0.6}};
  for (int i = 0; i < 4; ++i) {
    const P a = ring[i], b = ring[(i + 1) % 4];
    s.triangle(top, a, b, i % 2 ? cube(5, 4, 0) : cube(5, 5, 1));
    s.triangle(bottom, b, a, i % 2 ? cube(4, 2, 0) : cube(5, 3, 0));
  }
  return s;
}

bool save(const std::string& path, const std::string& text) {
  std::string error;
  if (tk::write_file(path, tk::Bytes(text.begin(), text.end()), error)) return true;
  std::fprintf(stderr, "mkcraft: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkcraft out_folder\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const int far = 10240000;
  bool ok = save(out + "co_pit.fsd", cockpit().text(far));
  ok &= save(out + "comp.fsd", box_panel(0.35, 0.25, cube(0, 2, 1), grey(3)).text(far));
  const struct {
    const char* name;
    int face;
  } panels[] = {{"co_pb1", cube(0, 3, 1)}, {"co_pb2", cube(3, 2, 0)}, {"co_pb4", cube(1, 2, 4)},
                {"co_pb5", cube(3, 0, 0)}};
  for (const auto& p : panels) {
    ok &= save(out + p.name + ".fsd", box_panel(0.3, 0.2, p.face, grey(5)).text(far));
    ok &= save(out + p.name + "a.fsd", box_panel(0.3, 0.2, p.face, grey(9)).text(far));
  }
  ok &= save(out + "dust1.fsd", mote(0.15, grey(19)).text(far));
  ok &= save(out + "dust2.fsd", mote(0.1, grey(16)).text(far));
  ok &= save(out + "dust3.fsd", mote(0.2, cube(4, 4, 5)).text(far));
  ok &= save(out + "waypt.fsd", diamond().text(far));
  return ok ? 0 : 1;
}
