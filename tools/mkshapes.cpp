// mkshapes: writes the demo shapes of the data set, their companion files
// (".FSI", ".FTI"), the craft's canopy picture, the textures they use, and
// the anim lists of the robot and the door with the door's animations.
//
//   mkshapes out_folder
//
// Shapes are text "ZRQShape" files; coordinates are written in half shape
// units (1024 shape units = one world unit at scale shift 0).
#include <algorithm>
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
using tk::shape_text;
using tk::texture_file;

tk::Image procedural(int size, int kind) {
  tk::Image img;
  img.w = img.h = size;
  img.bgra.resize(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      std::uint8_t* p = img.at(x, y);
      int r, g, b;
      if (kind == 0) {  // crate: planks with a frame
        bool frame = x < size / 8 || y < size / 8 || x >= size - size / 8 || y >= size - size / 8 || x == y || x == size - 1 - y;
        int grain = ((y * 7 + (x * 3) / 5) % 16);
        r = frame ? 120 : 170 + grain;
        g = frame ? 80 : 120 + grain;
        b = frame ? 40 : 60;
      } else if (kind == 1) {  // door: panels with stripes
        bool stripe = ((x + y) / (size / 8)) % 2 == 0 && y > size * 3 / 4;
        bool seam = x % (size / 2) < 2 || y % (size / 4) < 2;
        r = stripe ? 230 : seam ? 60 : 110;
        g = stripe ? 200 : seam ? 60 : 120;
        b = stripe ? 30 : seam ? 70 : 140;
      } else {  // panel: a grid of lights
        bool light = (x % 16 > 4 && x % 16 < 11) && (y % 16 > 4 && y % 16 < 11);
        r = light ? 80 : 50;
        g = light ? 230 : 60;
        b = light ? 120 : 70;
      }
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
      p[3] = 255;
    }
  return img;
}

bool save(const std::string& path, const std::string& text) { return tk::save("mkshapes", path, text); }

bool save(const std::string& path, const tk::Bytes& bytes) { return tk::save("mkshapes", path, bytes); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkshapes out_folder\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  bool ok = true;

  // A textured crate, with a flat far level.
  {
    Level near{200, {}, {}}, far{1000, {}, {}};
    add_box(near, P{-1, -1, -1}, P{1, 1, 1}, (1 << 8) | cube(3, 2, 1));
    add_box(far, P{-1, -1, -1}, P{1, 1, 1}, cube(3, 2, 1));
    ok &= save(out + "cube.fsd", shape_text({far, near}));
    ok &= save(out + "cube.FSI", std::string("0 256 0 0\n"));
    ok &= save(out + "cube.FTI", std::string("crate 4\n1 crate 4  0 0  65535 0  65535 65535  0 65535\n"));
    ok &= save(out + "crate.SUR", tk::texture_file(procedural(64, 0), 3));
  }

  // The player's craft: a dart with a textured canopy from a PCX picture.
  {
    Level l{2000, {}, {}};
    l.points = {{0, 0, 3},     {-2.5, 0, -1.5}, {2.5, 0, -1.5}, {0, 0.7, -1}, {0, -0.4, -1.2},
                {0, 0.2, -2},  {0, 0.5, 1},     {-0.4, 0.35, 0}, {0.4, 0.35, 0}};
    const int hull = cube(2, 2, 3), belly = cube(1, 1, 2), wing = cube(4, 1, 1), canopy = (1 << 8) | cube(1, 3, 4);
    l.polys = {{hull, {0, 3, 1}}, {hull, {0, 2, 3}}, {belly, {0, 1, 4}}, {belly, {0, 4, 2}},
               {wing, {1, 3, 5}}, {wing, {2, 5, 3}}, {belly, {1, 5, 4}}, {belly, {2, 4, 5}},
               {canopy, {6, 7, 8}}};
    ok &= save(out + "craft.fsd", shape_text({l}));
    ok &= save(out + "craft.FSI", std::string("0 256 0 0\n"));
    ok &= save(out + "craft.FTI", std::string("canopy 2\ncanopy.pcx\n32 32\n1 3  0 0  31 0  16 31\n"));
    tk::Image pic = procedural(32, 2);
    tk::Palette pal = tk::palette_for(pic);
    ok &= save(out + "canopy.pcx", tk::build_pcx_indexed(pic.w, pic.h, tk::to_indices(pic, pal), pal));
  }

  // A robot: a body and an arm that the animation swings. The nodes have no
  // scale keys, so they keep their modelled size.
  {
    Level l{3000, {}, {}};
    add_box(l, P{-1, -1.5, -0.8}, P{1, 1.5, 0.8}, cube(2, 3, 2));
    l.polys[3].id = (1 << 8) | cube(2, 3, 2);  // the front carries the lights panel
    add_box(l, P{1, -1.2, -0.3}, P{1.6, 1.2, 0.3}, cube(4, 4, 1));
    ok &= save(out + "robot.fsd", shape_text({l}));
    ok &= save(out + "robot.FSI", std::string("0 256 0 0\n"));
    ok &= save(out + "robot.FTI", std::string("panel 4\n1 panel 4  0 0  65535 0  65535 65535  0 65535\n"));
    ok &= save(out + "panel.SUR", tk::texture_file(procedural(32, 2), 2));
    ok &= save(out + "robot.FKF", std::string("ZRQAnimation 1 2 0 40\n"
                                               "body \"Body\" 8 6  0 0 0\n"
                                               "0 2  0 0 0\n"
                                               "40 2  0 360 0\n"
                                               "40 End\n"
                                               "body.arm \"Arm\" 8 6  0 0 0\n"
                                               "0 0  2048 2458 0\n"
                                               "0 2  0 0 0\n"
                                               "20 2  60 0 0\n"
                                               "40 2  -60 0 0\n"
                                               "40 End\n"));
    // Its anim list: the swing in slot 0; the arm node reports while it plays.
    ok &= save(out + "robot.lst", std::string("0 robot.FKF 1 Arm,gun_node,0\n"));
  }

  // A door and its open form: the same points, the slab raised.
  {
    for (int open = 0; open < 2; ++open) {
      Level l{1500, {}, {}};
      const double lift = open ? 3.5 : 0;
      add_box(l, P{-2, -2 + lift, -0.2}, P{2, 2 + lift, 0.2}, (1 << 8) | cube(2, 2, 2));
      const std::string name = open ? "door_open" : "door";
      ok &= save(out + name + ".fsd", shape_text({l}));
      ok &= save(out + name + ".FSI", std::string("0 256 0 0\n"));
      ok &= save(out + name + ".FTI", std::string("door 4\n1 door 4  0 0  65535 0  65535 65535  0 65535\n"));
    }
    ok &= save(out + "door.SUR", tk::texture_file(procedural(64, 1), 3));
    // The door's four states for its anim list (slots 0 closed, 1 opening, 2
    // open, 3 closing): the slab held or raised by 3.5 units (7168 in the
    // file, which halves positions) over 40 frames.
    auto slab = [](int from, int to) {
      return "ZRQAnimation 1 1 0 40\nslab \"Slab\" 8 6  0 0 0\n0 0  0 " + std::to_string(from) + " 0\n40 0  0 " +
             std::to_string(to) + " 0\n40 End\n";
    };
    ok &= save(out + "dclose0.FKF", slab(0, 0));
    ok &= save(out + "dopen0.FKF", slab(0, 7168));
    ok &= save(out + "dopened0.FKF", slab(7168, 7168));
    ok &= save(out + "dshut0.FKF", slab(7168, 0));
    ok &= save(out + "door.lst", std::string("0 dclose0.FKF 0\n1 dopen0.FKF 0\n2 dopened0.FKF 0\n3 dshut0.FKF 0\n"));
  }
  return ok ? 0 : 1;
}
