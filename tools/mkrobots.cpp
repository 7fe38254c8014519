// mkrobots: writes the generic robot's mode animations and their anim list.
// The robot's shape (robot.fsd, a body with an arm) is mkshapes'; each of the
// eight robot modes gets an animation of the same two nodes in the slot of its
// mode number, so a robot placed with ":anims robot_modes.lst" shows its mode:
//   0 sleeping   arm lowered, still          4 recoil   body shaken
//   1 waking     arm raised                  5 dying    body spun fast
//   2 combat     arm swung, reporting its    6 dead     as dying
//                gun node while it plays     7 pursuit  as patrol
//   3 patrol     body turning to and fro
//
//   mkrobots out_folder
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace {

struct Key {
  int time;
  int x, y, z;  // degrees
};

struct Mode_anim {
  const char* file;
  int length;
  std::vector<Key> body, arm;
  bool gun_node;
};

std::string keys_text(const std::vector<Key>& keys) {
  std::string s;
  char line[64];
  for (const Key& k : keys) {
    std::snprintf(line, sizeof line, "%d 2  %d %d %d\n", k.time, k.x, k.y, k.z);
    s += line;
  }
  return s;
}

// The two nodes of robot.fsd: the body at the origin, the arm at its side.
std::string fkf_text(const Mode_anim& a) {
  const std::string end = std::to_string(a.length) + " End\n";
  return "ZRQAnimation 1 2 0 " + std::to_string(a.length) + "\n" +
         "body \"Body\" 8 6  0 0 0\n" + keys_text(a.body) + end +
         "body.arm \"Arm\" 8 6  0 0 0\n0 0  2048 2458 0\n" + keys_text(a.arm) + end;
}

bool save(const std::string& path, const std::string& text) {
  std::string error;
  if (tk::write_file(path, tk::Bytes(text.begin(), text.end()), error)) return true;
  std::fprintf(stderr, "mkrobots: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkrobots out_folder\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const std::vector<Key> still{{0, 0, 0, 0}, {40, 0, 0, 0}};
  const std::vector<Key> turning{{0, 0, -20, 0}, {40, 0, 20, 0}, {80, 0, -20, 0}};
  const std::vector<Key> spin{{0, 0, 0, 0}, {20, 0, 360, 0}};
  const Mode_anim anims[] = {
      {"rob_sleep.FKF", 40, still, {{0, 60, 0, 0}, {40, 60, 0, 0}}, false},
      {"rob_wake.FKF", 40, still, {{0, 60, 0, 0}, {40, 0, 0, 0}}, false},
      {"rob_fight.FKF", 40, still, {{0, -20, 0, 0}, {20, 20, 0, 0}, {40, -20, 0, 0}}, true},
      {"rob_patrol.FKF", 80, turning, {{0, 30, 0, 0}, {80, 30, 0, 0}}, false},
      {"rob_recoil.FKF", 20, {{0, 0, 0, 0}, {5, 10, 0, 15}, {10, -10, 0, -15}, {20, 0, 0, 0}},
       {{0, -40, 0, 0}, {20, 0, 0, 0}}, false},
      {"rob_die.FKF", 20, spin, {{0, 90, 0, 0}, {20, 90, 0, 0}}, false},
  };
  bool ok = true;
  for (const Mode_anim& a : anims) ok &= save(out + a.file, fkf_text(a));
  // Slots by mode number; dead repeats dying, pursuit repeats patrol.
  const int slot_anim[8] = {0, 1, 2, 3, 4, 5, 5, 3};
  std::string list;
  for (int slot = 0; slot < 8; ++slot) {
    const Mode_anim& a = anims[slot_anim[slot]];
    list += std::to_string(slot) + " " + a.file + (a.gun_node ? " 1 Arm,gun_node,0\n" : " 0\n");
  }
  ok &= save(out + "robot_modes.lst", list);
  return ok ? 0 : 1;
}
