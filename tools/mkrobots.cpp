// mkrobots: writes the robots' mode animations and anim lists, and the
// shapes and textures of the robot families.
//
// The generic robot's shape (robot.fsd, a body with an arm) is mkshapes';
// each of the eight robot modes gets an animation of the same two nodes in
// the slot of its mode number, so a robot placed with ":anims
// robot_modes.lst" shows its mode:
//   0 sleeping   arm lowered, still          4 recoil   body shaken
//   1 waking     arm raised                  5 dying    body spun fast
//   2 combat     arm swung, reporting its    6 dead     as dying
//                gun node while it plays     7 pursuit  as patrol
//   3 patrol     body turning to and fro
//
// The families' shapes share that layout of nodes, so robot_modes.lst serves
// the Reaper, Troop and Turret families (a turret's arm is its barrel). The
// walkers stand on legs, part of their body node, and get lists of their
// own: walker_modes.lst, and ed_modes.lst, whose combat animation reports
// both of the Ed family's arms ("Arm" its main arm, "Mini" its mini gun).
// Variants of a family share its form and are told apart by their texture.
// Each family shape has its wreck, "<shape>_dead.fsd", in the wreck folder;
// the flyer also has a husk, "flyer_husk.fsd", beside it.
//
//   mkrobots out_folder wreck_folder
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

struct Key {
  int time;
  int x, y, z;  // degrees
};
using Keys = std::vector<Key>;

std::string keys_text(const Keys& keys) {
  std::string s;
  char line[64];
  for (const Key& k : keys) {
    std::snprintf(line, sizeof line, "%d 2  %d %d %d\n", k.time, k.x, k.y, k.z);
    s += line;
  }
  return s;
}

// One animated node: the points and polygons it owns (consecutive, after
// those of the nodes before it), its pivot in the file's half units (none:
// the origin, written without a position key) and its rotation keys.
struct Node {
  std::string path, name;
  int points, polys;
  const char* pivot;
  Keys keys;
};

std::string fkf_text(int length, const std::vector<Node>& nodes) {
  const std::string end = std::to_string(length) + " End\n";
  std::string s = "ZRQAnimation 1 " + std::to_string(nodes.size()) + " 0 " + std::to_string(length) + "\n";
  for (const Node& n : nodes) {
    s += n.path + " \"" + n.name + "\" " + std::to_string(n.points) + " " + std::to_string(n.polys) + "  0 0 0\n";
    if (n.pivot) s += std::string("0 0  ") + n.pivot + "\n";
    s += keys_text(n.keys) + end;
  }
  return s;
}

bool save(const std::string& path, const std::string& text) { return tk::save("mkrobots", path, text); }
bool save(const std::string& path, const tk::Bytes& bytes) { return tk::save("mkrobots", path, bytes); }

// A mode's animation: the body's keys and those of each arm.
struct Mode_anim {
  const char* name;  // the file name after the family's prefix
  int length;
  Keys body, arm;
  bool gun_node;
};

const Keys still{{0, 0, 0, 0}, {40, 0, 0, 0}};
const Keys turning{{0, 0, -20, 0}, {40, 0, 20, 0}, {80, 0, -20, 0}};
const Keys spin{{0, 0, 0, 0}, {20, 0, 360, 0}};

const Mode_anim mode_anims[] = {
    {"sleep", 40, still, {{0, 60, 0, 0}, {40, 60, 0, 0}}, false},
    {"wake", 40, still, {{0, 60, 0, 0}, {40, 0, 0, 0}}, false},
    {"fight", 40, still, {{0, -20, 0, 0}, {20, 20, 0, 0}, {40, -20, 0, 0}}, true},
    {"patrol", 80, turning, {{0, 30, 0, 0}, {80, 30, 0, 0}}, false},
    {"recoil", 20, {{0, 0, 0, 0}, {5, 10, 0, 15}, {10, -10, 0, -15}, {20, 0, 0, 0}}, {{0, -40, 0, 0}, {20, 0, 0, 0}},
     false},
    {"die", 20, spin, {{0, 90, 0, 0}, {20, 90, 0, 0}}, false},
};
// Slots by mode number; dead repeats dying, pursuit repeats patrol.
constexpr int slot_anim[8] = {0, 1, 2, 3, 4, 5, 5, 3};

// The body node and the arm nodes of a family's form, and the events its
// combat animation reports.
struct Rig {
  const char* prefix;  // of the animation files
  const char* list;
  int body_points, body_polys;
  std::vector<std::pair<std::string, const char*>> arms;  // name, pivot
  const char* events;
};

bool write_rig(const std::string& out, const Rig& rig) {
  bool ok = true;
  std::string list;
  for (int slot = 0; slot < 8; ++slot) {
    const Mode_anim& a = mode_anims[slot_anim[slot]];
    const std::string file = std::string(rig.prefix) + a.name + ".FKF";
    if (slot == slot_anim[slot]) {
      std::vector<Node> nodes{{"body", "Body", rig.body_points, rig.body_polys, nullptr, a.body}};
      for (const auto& [name, pivot] : rig.arms) {
        std::string path = "body.";
        for (char c : name) path += static_cast<char>(c | 0x20);
        nodes.push_back({path, name, 8, 6, pivot, a.arm});
      }
      ok &= save(out + file, fkf_text(a.length, nodes));
    }
    list += std::to_string(slot) + " " + file + (a.gun_node ? std::string(" ") + rig.events + "\n" : " 0\n");
  }
  return ok && save(out + rig.list, list);
}

// A family's texture: plates of its colour with a lit seam and rivets.
tk::Image plates(int r, int g, int b) {
  tk::Image img;
  img.w = img.h = 32;
  img.bgra.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool seam = x % 16 == 0 || y % 16 == 0;
      const bool rivet = (x % 16 == 3 || x % 16 == 12) && (y % 16 == 3 || y % 16 == 12);
      const bool stripe = y >= 22 && y < 26;
      const int k = seam ? 40 : rivet ? 150 : stripe ? 200 : 100 + (x * 7 + y * 3) % 12;
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(b * k / 150 > 255 ? 255 : b * k / 150);
      p[1] = static_cast<std::uint8_t>(g * k / 150 > 255 ? 255 : g * k / 150);
      p[2] = static_cast<std::uint8_t>(r * k / 150 > 255 ? 255 : r * k / 150);
      p[3] = 255;
    }
  return img;
}

struct Box {
  P lo, hi;
  bool textured;
};

// The forms: the body's boxes (first), then each arm's box.
struct Form {
  std::vector<Box> body;
  std::vector<Box> arms;
};

const Form reaper_form{{{{-1.4, -0.8, -1.2}, {1.0, 0.8, 1.2}, true}}, {{{1.0, -1.2, -0.3}, {1.6, 1.2, 0.3}, false}}};
const Form troop_form{{{{-0.9, -1.8, -0.7}, {0.9, 1.6, 0.7}, true}}, {{{1.0, -1.2, -0.3}, {1.6, 1.2, 0.3}, false}}};
const Form turret_form{{{{-1.5, -1.4, -1.5}, {1.5, 0.9, 1.5}, true}}, {{{0.8, 0.9, -0.3}, {1.2, 1.5, 3.5}, false}}};
const Form walker_form{{{{-1.2, -0.8, -1.0}, {1.0, 1.2, 1.0}, true},
                        {{-0.9, -6.0, -0.4}, {-0.4, -0.8, 0.4}, false},
                        {{0.1, -6.0, -0.4}, {0.6, -0.8, 0.4}, false}},
                       {{{1.0, -1.2, -0.3}, {1.6, 1.2, 0.3}, false}}};
const Form ed_form{{{{-1.3, -0.6, -1.0}, {1.3, 1.4, 1.0}, true},
                    {{-1.0, -3.8, -0.4}, {-0.4, -0.6, 0.4}, false},
                    {{0.4, -3.8, -0.4}, {1.0, -0.6, 0.4}, false}},
                   {{{-1.9, 0.2, -0.3}, {-1.3, 0.8, 1.8}, false}, {{1.3, 0.2, -0.2}, {1.7, 0.6, 1.5}, false}}};

struct Family_shape {
  const char* name;
  const Form* form;
  int r, g, b;  // the texture's colour
};

const Family_shape family_shapes[] = {
    {"reaper", &reaper_form, 200, 60, 50},  {"killer", &reaper_form, 220, 200, 60},
    {"troop", &troop_form, 70, 170, 80},    {"flyer", &troop_form, 80, 200, 200},
    {"turret", &turret_form, 150, 150, 160}, {"walker", &walker_form, 70, 100, 220},
    {"ed", &ed_form, 230, 130, 40},         {"edjr", &ed_form, 180, 90, 200},
};

bool write_shape(const std::string& out, const Family_shape& f) {
  Level l{3000, {}, {}};
  const int metal = cube(2, 2, 3), textured = (1 << 8) | cube(3, 3, 3);
  for (const Box& b : f.form->body) add_box(l, b.lo, b.hi, b.textured ? textured : metal);
  for (const Box& b : f.form->arms) add_box(l, b.lo, b.hi, cube(1, 1, 2));
  const std::string tex = std::string(f.name) + "_t";
  bool ok = save(out + f.name + ".fsd", tk::shape_text({l}));
  ok &= save(out + f.name + ".FSI", std::string("0 256 0 0\n"));
  ok &= save(out + f.name + ".FTI", tex + " 4\n1 " + tex + " 4  0 0  65535 0  65535 65535  0 65535\n");
  return ok && save(out + tex + ".SUR", tk::texture_file(plates(f.r, f.g, f.b), 2));
}

// A family's wreck: its body slumped to a third of its height on the ground
// it stood on, charred, with the first arm torn to a stub. Flat colours, so
// it needs no companions; wrecks load from the level's folder.
bool write_wreck(const std::string& out, const Family_shape& f) {
  Level l{3000, {}, {}};
  const int hull = cube(1, 1, 1), burnt = cube(1, 0, 0), stub = cube(2, 1, 0);
  bool first = true;
  for (const Box& b : f.form->body) {
    const double h = (b.hi.y - b.lo.y) / 3;
    add_box(l, b.lo, {b.hi.x, b.lo.y + h, b.hi.z}, first ? hull : burnt);
    first = false;
  }
  const Box& arm = f.form->arms.front();
  add_box(l, arm.lo, {arm.hi.x, arm.lo.y + (arm.hi.y - arm.lo.y) / 4, arm.hi.z}, stub);
  return save(out + f.name + "_dead.fsd", tk::shape_text({l}));
}

// A family's husk, the shape a robot given it takes as it is shot down (its
// parts then fly apart): the whole body and arms, charred. Robots load their
// shapes from this folder, so it goes beside the family shape.
bool write_husk(const std::string& out, const Family_shape& f) {
  Level l{3000, {}, {}};
  const int burnt = cube(1, 0, 0);
  for (const Box& b : f.form->body) add_box(l, b.lo, b.hi, burnt);
  for (const Box& a : f.form->arms) add_box(l, a.lo, a.hi, burnt);
  return save(out + f.name + "_husk.fsd", tk::shape_text({l}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkrobots out_folder wreck_folder\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const std::string wrecks = std::string(argv[2]) + "/";
  const Rig rigs[] = {
      {"rob_", "robot_modes.lst", 8, 6, {{"Arm", "2048 2458 0"}}, "1 Arm,gun_node,0"},
      {"walk_", "walker_modes.lst", 24, 18, {{"Arm", "2048 2458 0"}}, "0"},
      {"ed_", "ed_modes.lst", 24, 18, {{"Arm", "-3276 1024 0"}, {"Mini", "3072 819 0"}},
       "2 Arm,gun_node,0 Mini,mini_gun_node,0"},
  };
  bool ok = true;
  for (const Rig& r : rigs) ok &= write_rig(out, r);
  for (const Family_shape& f : family_shapes) {
    ok &= write_shape(out, f) && write_wreck(wrecks, f);
    // Level 3's delta breaks up as a husk.
    if (std::string(f.name) == "flyer") ok &= write_husk(out, f);
  }
  return ok ? 0 : 1;
}
