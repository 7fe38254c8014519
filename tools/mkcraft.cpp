// mkcraft: writes the shapes of the player's craft: the cockpit shell
// "co_pit.fsd", the cockpit's compass and instrument panels (and the
// alternative panel set with the "a" names) with their companions and the
// cockpit's texture sheet, the stardust motes, the waypoint marker and the
// craft of the sixteen ship types as the other players see them.
//
//   mkcraft out_folder
//
// Shapes are text "ZRQShape" files of one level; coordinates are written in
// half shape units (1024 shape units = one world unit). Faces the eye sees
// from inside the craft are written with both windings, except the panels'
// faces, which are seen from the front only.
//
// The panels' instruments are polygons that the cockpit finds by the mesh
// coordinates of their first points and whose texture rectangles it moves
// over the 128-texel sheet "cockpit.sur"; the panels are modelled as they
// rest, swung out of view, so the coordinates below are in that frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/shapes.h"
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
  // A quad seen from its front only: a, b, c, d clockwise as the eye sees
  // them (left to right along the top, then back along the bottom), so that
  // the texture's rows run left to right and its columns top to bottom.
  void face(P a, P b, P c, P d, int id) {
    const int i = point(a), j = point(b), k = point(c), l = point(d);
    polys.push_back(Poly{id, {i, j, k, l}});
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

// A point in shape units (1024 a world unit).
P su(int x, int y, int z) { return P{x / 1024.0, y / 1024.0, z / 1024.0}; }

// Colour index of the display palette's colour cube (components 0..5).
int cube(int r, int g, int b) { return 30 + 36 * r + 6 * g + b; }
// The grey ramp 10..29.
int grey(int level) { return 10 + level; }

// The cockpit shell: a low dashboard along the foot of the view and the
// canopy frame around its edges, all within reach of the eye at the craft's
// centre. The dashboard's back edge lies below the compass and the gun
// barrels (which stand further out), so that it frames them and hides neither.
Shape cockpit() {
  Shape s;
  const int frame = grey(6), dash = grey(4), trim = cube(1, 2, 3);
  const double sill = -0.84;  // the dashboard's back edge, 2 units ahead
  // Dashboard, sloping towards the eye.
  s.quad({-1.6, -0.95, 1.2}, {1.6, -0.95, 1.2}, {1.6, sill, 2.0}, {-1.6, sill, 2.0}, dash);
  s.quad({-1.6, sill, 2.0}, {1.6, sill, 2.0}, {1.6, sill - 0.05, 2.1}, {-1.6, sill - 0.05, 2.1}, trim);
  // Canopy struts left and right, and the top bow.
  for (const double side : {-1.0, 1.0}) {
    s.quad({side * 1.55, sill, 2.0}, {side * 1.45, sill, 2.0}, {side * 0.95, 1.0, 2.0}, {side * 1.05, 1.0, 2.0},
           frame);
    s.triangle({side * 1.6, -0.95, 1.2}, {side * 1.6, sill, 2.0}, {side * 1.6, 0.9, 1.2}, dash);
  }
  s.quad({-1.05, 1.0, 2.0}, {1.05, 1.0, 2.0}, {1.0, 0.93, 2.0}, {-1.0, 0.93, 2.0}, frame);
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

// A craft as the other players see it: a dart with swept wings, a fin and a
// canopy, nose along +z, in a body and a wing colour.
Shape outside_craft(int body, int wing) {
  Shape s;
  const P nose{0, 0, 3}, left{-2.5, 0, -1.5}, right{2.5, 0, -1.5}, top{0, 0.7, -1}, belly{0, -0.4, -1.2},
      tail{0, 0.2, -2}, fin{0, 1.3, -2.2};
  const int canopy = cube(2, 3, 4);
  s.triangle(nose, top, left, body);
  s.triangle(nose, right, top, body);
  s.triangle(nose, left, belly, wing);
  s.triangle(nose, belly, right, wing);
  s.triangle(left, top, tail, wing);
  s.triangle(right, tail, top, wing);
  s.triangle(left, tail, belly, wing);
  s.triangle(right, belly, tail, wing);
  s.triangle(top, tail, fin, body);
  s.triangle({0, 0.35, 1.2}, {-0.4, 0.4, 0}, {0.4, 0.4, 0}, canopy);
  return s;
}

// The craft of each ship type, "ship1.fsd" to "ship16.fsd": a team's craft
// (types 0 to 7 for teams 1 to 8) wears its team's colour, type 8 (no team)
// grey, and the other types are the craft a player picks outside team play.
struct Livery {
  int body, wing;
};
const Livery liveries[16] = {
    {cube(5, 0, 0), cube(3, 0, 0)}, {cube(0, 1, 5), cube(0, 0, 3)}, {cube(0, 5, 0), cube(0, 3, 0)},
    {cube(5, 4, 0), cube(3, 2, 0)}, {cube(4, 0, 5), cube(2, 0, 3)}, {cube(0, 5, 5), cube(0, 3, 3)},
    {grey(19), grey(14)},           {grey(2), grey(6)},             {grey(12), grey(8)},
    {cube(5, 2, 0), cube(3, 1, 0)}, {cube(5, 2, 4), cube(3, 1, 2)}, {cube(3, 5, 0), cube(2, 3, 0)},
    {cube(0, 3, 2), cube(0, 2, 1)}, {cube(2, 0, 2), cube(1, 0, 1)}, {cube(5, 5, 3), cube(3, 3, 1)},
    {cube(1, 2, 3), cube(0, 1, 2)},
};

// --- The cockpit's texture sheet and instruments ---

constexpr int SHEET = 128;
constexpr int TEXEL = 512;  // 16.16 texture units per texel of the sheet

struct Rect {
  int x0, y0, x1, y1;
};

// Texture ids of the panels' ".FTI" lists.
enum Tex { PLATE = 1, PLATE_ALT, LAMP_OFF, WEAPON_LIGHT, RADAR, SHIELD, GAUGE, ALERT };
const struct {
  Tex id;
  Rect r;
} tex_rects[] = {{PLATE, {0, 0, 63, 40}},          {PLATE_ALT, {0, 80, 95, 127}},  {LAMP_OFF, {99, 42, 105, 46}},
                 {WEAPON_LIGHT, {0, 51, 6, 55}},   {RADAR, {104, 61, 115, 72}},    {SHIELD, {82, 35, 87, 31}},
                 {GAUGE, {122, 104, 111, 126}},    {ALERT, {36, 45, 61, 70}}};

struct Rgb {
  int r, g, b;
};

void fill(tk::Image& img, Rect r, Rgb c) {
  for (int y = std::max(0, r.y0); y <= std::min(SHEET - 1, r.y1); ++y)
    for (int x = std::max(0, r.x0); x <= std::min(SHEET - 1, r.x1); ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
      p[3] = 255;
    }
}

// The sheet: panel metal, the weapon-slot lights, the two alert signs, the
// radar scope with its blip, the shield's colour strip, the strength lamps
// and the bar gauges' strip (filled above row 104, empty below).
tk::Image cockpit_sheet() {
  tk::Image img;
  img.w = img.h = SHEET;
  img.bgra.assign(static_cast<std::size_t>(SHEET) * SHEET * 4, 0);
  fill(img, {0, 0, SHEET - 1, SHEET - 1}, {34, 38, 46});
  // Plate metal with a rim and rivets; the alternative set's lighter plate.
  fill(img, {0, 0, 63, 40}, {58, 64, 74});
  fill(img, {2, 2, 61, 38}, {46, 52, 62});
  for (int x : {5, 58})
    for (int y : {5, 35}) fill(img, {x - 1, y - 1, x + 1, y + 1}, {120, 126, 136});
  fill(img, {0, 80, 95, 127}, {110, 104, 92});
  fill(img, {3, 83, 92, 124}, {88, 84, 76});
  // Weapon lights: not owned, owned, mounted in row 3, row 1, row 2.
  fill(img, {0, 51, 6, 55}, {24, 24, 28});
  fill(img, {0, 56, 6, 62}, {200, 140, 30});
  fill(img, {0, 63, 6, 69}, {40, 200, 230});
  fill(img, {6, 63, 12, 69}, {40, 230, 60});
  fill(img, {12, 63, 18, 69}, {230, 230, 60});
  // Alerts: 1 (damage) a red sign, 2 (controls held) an amber one.
  const struct {
    int x;
    Rgb c;
  } alerts[] = {{36, {230, 40, 30}}, {65, {240, 170, 20}}};
  for (const auto& a : alerts) {
    fill(img, {a.x, 45, a.x + 25, 70}, {20, 16, 16});
    for (int y = 0; y < 20; ++y) fill(img, {a.x + 12 - y / 2, 48 + y, a.x + 13 + y / 2, 48 + y}, a.c);
    fill(img, {a.x + 12, 53, a.x + 13, 62}, {20, 16, 16});
    fill(img, {a.x + 12, 65, a.x + 13, 66}, {20, 16, 16});
  }
  // Radar scope with cross hairs and the blip at its centre.
  fill(img, {98, 55, 121, 78}, {8, 40, 16});
  fill(img, {98, 66, 121, 67}, {20, 80, 30});
  fill(img, {109, 55, 110, 78}, {20, 80, 30});
  fill(img, {109, 66, 110, 67}, {200, 255, 120});
  // Shield strip: green (full, top) to red (empty, bottom).
  for (int y = 0; y <= 35; ++y) fill(img, {82, y, 87, y}, {40 + y * 190 / 35, 220 - y * 190 / 35, 40});
  // Strength lamps: lit and unlit.
  fill(img, {99, 34, 105, 40}, {60, 240, 80});
  fill(img, {99, 42, 105, 46}, {70, 20, 20});
  // Bar gauges: filled above row 104, empty below.
  fill(img, {111, 81, 127, 103}, {240, 150, 30});
  fill(img, {111, 104, 127, 126}, {30, 24, 20});
  return img;
}

std::string fti() {
  std::string s = "cockpit 4\n";
  char line[160];
  for (const auto& t : tex_rects) {
    const Rect& r = t.r;
    std::snprintf(line, sizeof line, "%d cockpit 4  %d %d  %d %d  %d %d  %d %d\n", t.id, r.x0 * TEXEL, r.y0 * TEXEL,
                  r.x1 * TEXEL, r.y0 * TEXEL, r.x1 * TEXEL, r.y1 * TEXEL, r.x0 * TEXEL, r.y1 * TEXEL);
    s += line;
  }
  return s;
}

int textured(Tex t, int colour) { return (t << 8) | colour; }

// The weapon panel, above the view: at rest a ceiling strip (y = 0, the face
// up), swung down about x into view. A row of lights for slots 1 to 19 at
// x = -1005 + 300k + 90j (slot 3k + j + 1; 795 is slot 19), their top edge at
// z -108.
Shape weapon_panel(Tex plate) {
  Shape s;
  s.face(su(-1150, 0, 100), su(950, 0, 100), su(950, 0, -700), su(-1150, 0, -700), textured(plate, grey(6)));
  for (int slot = 1; slot <= 19; ++slot) {
    const int x = slot == 19 ? 795 : -1005 + 300 * ((slot - 1) / 3) + 90 * ((slot - 1) % 3);
    s.face(su(x, 8, -108), su(x + 60, 8, -108), su(x + 60, 8, -168), su(x, 8, -168),
           textured(WEAPON_LIGHT, grey(3)));
  }
  return s;
}

// The alert panel, right of the view: at rest a wall (x = 0, the face
// towards +x) along -z, swung about y into view. The sign's first point is
// (10, 110).
Shape alert_panel(Tex plate) {
  Shape s;
  s.face(su(0, 350, -1050), su(0, 350, 50), su(0, -450, 50), su(0, -450, -1050), textured(plate, grey(6)));
  s.face(su(10, 110, -750), su(10, 110, -250), su(10, -390, -250), su(10, -390, -750), textured(ALERT, cube(4, 0, 0)));
  return s;
}

// A vertical bar gauge whose first point is its bottom right corner (the
// texture turned half a turn, so that it fills from the bottom); the panels
// left of the view face -x, and their right is -z.
void bar_gauge(Shape& s, int x, int bottom, int right, int width, int height) {
  s.face(su(x, bottom, right), su(x, bottom, right + width), su(x, bottom + height, right + width),
         su(x, bottom + height, right), textured(GAUGE, grey(2)));
}

// The gauge panel, low left: at rest a wall facing -x, swung about y into
// view and tilted. Munitions (left) and energy (right) bars, the shield
// strip with the two strength lamps below it.
Shape gauge_panel(Tex plate) {
  Shape s;
  s.face(su(66, -60, -260), su(66, -60, -1150), su(66, -480, -1150), su(66, -480, -260), textured(plate, grey(6)));
  bar_gauge(s, 58, -430, -400, 80, 300);
  bar_gauge(s, 58, -430, -1090, 80, 300);
  s.face(su(58, -150, -450), su(58, -150, -950), su(58, -230, -950), su(58, -230, -450), textured(SHIELD, cube(0, 4, 0)));
  s.face(su(58, -312, -473), su(58, -312, -593), su(58, -392, -593), su(58, -392, -473), textured(LAMP_OFF, cube(2, 0, 0)));
  s.face(su(58, -314, -783), su(58, -314, -903), su(58, -394, -903), su(58, -394, -783), textured(LAMP_OFF, cube(2, 0, 0)));
  return s;
}

// The pickup panel, above the gauges: the radar's top-down scope (first
// point z -10) and side scope (z -350), the pickup's countdown and the
// collection timer bars.
Shape pickup_panel(Tex plate) {
  Shape s;
  s.face(su(8, 140, 40), su(8, 140, -880), su(8, -260, -880), su(8, -260, 40), textured(plate, grey(6)));
  for (int z : {-10, -350})
    s.face(su(0, 90, z), su(0, 90, z - 140), su(0, -50, z - 140), su(0, -50, z), textured(RADAR, cube(0, 2, 0)));
  bar_gauge(s, 0, -210, -830, 80, 300);
  bar_gauge(s, 0, -210, -740, 80, 300);
  return s;
}

// The compass: a diamond that keeps the world's orientation, north (+z) red.
Shape compass() {
  Shape s;
  const P top = su(0, 300, 0), bottom = su(0, -300, 0);
  const P ring[4] = {su(0, 0, 420), su(300, 0, 0), su(0, 0, -300), su(-300, 0, 0)};
  for (int i = 0; i < 4; ++i) {
    const P a = ring[i], b = ring[(i + 1) % 4];
    const bool north = i == 0 || i == 3;
    s.triangle(top, a, b, north ? cube(5, 1, 0) : grey(18));
    s.triangle(bottom, b, a, north ? cube(3, 0, 0) : grey(12));
  }
  return s;
}

bool save(const std::string& path, const tk::Bytes& bytes) { return tk::save("mkcraft", path, bytes); }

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
  // A shape's switch distance also sets how often its coordinates are halved
  // when it is read (any distance beyond 256 units halves them): the shell
  // and the cockpit parts stay within 200 units of the eye, which keeps their
  // meshes unscaled (the instruments are found by their coordinates).
  const int near = 200;
  bool ok = save(out + "co_pit.fsd", cockpit().text(near));
  ok &= save(out + "comp.fsd", compass().text(near));
  ok &= save(out + "cockpit.SUR", tk::texture_file(cockpit_sheet(), 1));
  const struct {
    const char* name;
    Shape (*make)(Tex plate);
  } panels[] = {{"co_pb1", weapon_panel}, {"co_pb2", gauge_panel}, {"co_pb4", pickup_panel}, {"co_pb5", alert_panel}};
  for (const auto& p : panels)
    for (const bool alt : {false, true}) {
      const std::string name = out + p.name + (alt ? "a" : "");
      ok &= save(name + ".fsd", p.make(alt ? PLATE_ALT : PLATE).text(near));
      ok &= save(name + ".FSI", std::string("0 256 0 0\n"));
      ok &= save(name + ".FTI", fti());
    }
  // The motes drift about the craft; the waypoint marker is seen across a
  // level, its coordinates halved twice.
  ok &= save(out + "dust1.fsd", mote(0.15, grey(19)).text(near));
  ok &= save(out + "dust2.fsd", mote(0.1, grey(16)).text(near));
  ok &= save(out + "dust3.fsd", mote(0.2, cube(4, 4, 5)).text(near));
  ok &= save(out + "waypt.fsd", diamond().text(1000));
  // The ship types' craft are seen across the arena as well.
  for (int t = 0; t < 16; ++t)
    ok &= save(out + "ship" + std::to_string(t + 1) + ".fsd",
               outside_craft(liveries[t].body, liveries[t].wing).text(1000));
  return ok ? 0 : 1;
}
