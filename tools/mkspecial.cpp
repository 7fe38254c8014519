// mkspecial: writes the shapes and animations of the stationary and special
// robots, the keybot, the robot generator and the tracking guns:
//   common folder: brain.fsd with brain0.FKF and brain.lst (its two arms
//     report gun_node1 and gun_node2), sled.fsd with sled0.FKF and sled.lst
//     (four arms, gun_node_1 .. gun_node_4), keybot.fsd, tracker.fsd;
//   level folder: still.fsd (six polygons: drawn polygon by polygon),
//     stillbig.fsd (a pylon of three blocks), gen.fsd and stand.fsd (the
//     generator and its turning stand), tracker.fsd again (network copies
//     look their shape up there) and tracker_dead.fsd, its wreck.
// Flat colours only, so no texture companions are needed.
//
//   mkspecial common_folder level_folder
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/shapes.h"

namespace {

using tk::add_box;
using tk::cube;
using tk::Level;
using tk::P;
using tk::shape_text;

bool save(const std::string& path, const std::string& text) { return tk::save("mkspecial", path, text); }

struct Arm {
  const char* name;  // the node's name, which the anim list's events name
  P pivot;           // world units
  int swing;         // degrees of the to-and-fro turn about y
};

// An animation of a body and its arms (each node one box: 8 points, 6
// polygons), the arms swinging while it plays.
std::string arms_fkf(const std::vector<Arm>& arms, int length) {
  std::string s = "ZRQAnimation 1 " + std::to_string(arms.size() + 1) + " 0 " + std::to_string(length) + "\n";
  const std::string end = std::to_string(length) + " End\n";
  s += "body \"Body\" 8 6  0 0 0\n0 2  0 0 0\n" + std::to_string(length) + " 2  0 0 0\n" + end;
  char line[160];
  for (const Arm& a : arms) {
    std::snprintf(line, sizeof line, "body.%s \"%s\" 8 6  0 0 0\n0 0  %ld %ld %ld\n", a.name, a.name,
                  std::lround(a.pivot.x * 1024), std::lround(a.pivot.y * 1024), std::lround(a.pivot.z * 1024));
    s += line;
    std::snprintf(line, sizeof line, "0 2  0 %d 0\n%d 2  0 %d 0\n%d 2  0 %d 0\n", -a.swing, length / 2, a.swing,
                  length, -a.swing);
    s += line + end;
  }
  return s;
}

// The anim list: the same animation in each of the eight mode slots, every
// arm reporting its gun node while it plays.
std::string arms_list(const char* fkf, const std::vector<std::pair<const char*, const char*>>& events) {
  std::string s;
  for (int slot = 0; slot < 8; ++slot) {
    s += std::to_string(slot) + " " + fkf + " " + std::to_string(events.size());
    for (const auto& [node, selector] : events) s += std::string(" ") + node + "," + selector + ",0";
    s += "\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkspecial common_folder level_folder\n");
    return 2;
  }
  const std::string common = std::string(argv[1]) + "/", level = std::string(argv[2]) + "/";
  bool ok = true;

  // The brain: a dome-topped core with a gun arm on each side.
  {
    Level l{4000, {}, {}};
    add_box(l, P{-2, -1.5, -2}, P{2, 1.5, 2}, cube(4, 1, 3));
    add_box(l, P{-3, -0.3, -0.3}, P{-2, 0.3, 1.5}, cube(3, 3, 3));
    add_box(l, P{2, -0.3, -0.3}, P{3, 0.3, 1.5}, cube(3, 3, 3));
    ok &= save(common + "brain.fsd", shape_text({l}));
    const std::vector<Arm> arms{{"Arm1", {-2.5, 0, 0}, 15}, {"Arm2", {2.5, 0, 0}, 15}};
    ok &= save(common + "brain0.FKF", arms_fkf(arms, 60));
    ok &= save(common + "brain.lst", arms_list("brain0.FKF", {{"Arm1", "gun_node1"}, {"Arm2", "gun_node2"}}));
  }

  // The sled: a flat hull with two light guns forward and two launchers aft.
  {
    Level l{4000, {}, {}};
    add_box(l, P{-2.5, -0.5, -3}, P{2.5, 0.5, 3}, cube(1, 2, 4));
    add_box(l, P{-2.2, 0.5, 1}, P{-1.6, 0.9, 3}, cube(4, 4, 1));
    add_box(l, P{1.6, 0.5, 1}, P{2.2, 0.9, 3}, cube(4, 4, 1));
    add_box(l, P{-1.5, 0.5, -3}, P{-0.7, 1.1, -1}, cube(4, 2, 0));
    add_box(l, P{0.7, 0.5, -3}, P{1.5, 1.1, -1}, cube(4, 2, 0));
    ok &= save(common + "sled.fsd", shape_text({l}));
    const std::vector<Arm> arms{{"Gun1", {-1.9, 0.7, 2}, 10},
                                {"Gun2", {1.9, 0.7, 2}, 10},
                                {"Pod1", {-1.1, 0.8, -2}, 5},
                                {"Pod2", {1.1, 0.8, -2}, 5}};
    ok &= save(common + "sled0.FKF", arms_fkf(arms, 40));
    ok &= save(common + "sled.lst", arms_list("sled0.FKF", {{"Gun1", "gun_node_1"},
                                                              {"Gun2", "gun_node_2"},
                                                              {"Pod1", "gun_node_3"},
                                                              {"Pod2", "gun_node_4"}}));
  }

  // The keybot: a small yellow droid with a fin.
  {
    Level l{2000, {}, {}};
    add_box(l, P{-0.6, -0.4, -0.8}, P{0.6, 0.4, 0.8}, cube(5, 5, 0));
    add_box(l, P{-0.1, 0.4, -0.6}, P{0.1, 0.9, 0.2}, cube(5, 2, 0));
    ok &= save(common + "keybot.fsd", shape_text({l}));
  }

  // The tracking gun: a squat base with its barrel along z; and its wreck.
  {
    Level l{3000, {}, {}};
    add_box(l, P{-1.2, -1, -1.2}, P{1.2, 0.4, 1.2}, cube(2, 2, 2));
    add_box(l, P{-0.25, -0.1, 0}, P{0.25, 0.3, 2.5}, cube(5, 1, 1));
    const std::string text = shape_text({l});
    ok &= save(common + "tracker.fsd", text);
    ok &= save(level + "tracker.fsd", text);
    Level dead{3000, {}, {}};
    add_box(dead, P{-1.2, -1, -1.2}, P{1.2, -0.2, 1.2}, cube(1, 1, 1));
    add_box(dead, P{0.3, -0.2, -0.2}, P{0.7, 0.1, 2}, cube(2, 0, 0));
    ok &= save(level + "tracker_dead.fsd", shape_text({dead}));
  }

  // The stationary robots: a crate of six faces and a pylon of three blocks.
  {
    Level l{3000, {}, {}};
    add_box(l, P{-1.5, -1.5, -1.5}, P{1.5, 1.5, 1.5}, cube(3, 1, 1));
    ok &= save(level + "still.fsd", shape_text({l}));
    Level big{3000, {}, {}};
    add_box(big, P{-1.5, -2, -1.5}, P{1.5, -1, 1.5}, cube(2, 2, 2));
    add_box(big, P{-0.6, -1, -0.6}, P{0.6, 2, 0.6}, cube(3, 1, 1));
    add_box(big, P{-1, 2, -1}, P{1, 2.6, 1}, cube(5, 1, 0));
    ok &= save(level + "stillbig.fsd", shape_text({big}));
  }

  // The generator: a pad with four corner posts; its stand a turntable above it.
  {
    Level l{4000, {}, {}};
    add_box(l, P{-3, -0.5, -3}, P{3, 0, 3}, cube(1, 1, 2));
    for (double x : {-2.6, 2.2})
      for (double z : {-2.6, 2.2}) add_box(l, P{x, 0, z}, P{x + 0.4, 1.5, z + 0.4}, cube(3, 3, 4));
    ok &= save(level + "gen.fsd", shape_text({l}));
    Level s{4000, {}, {}};
    add_box(s, P{-1.5, -0.2, -1.5}, P{1.5, 0.2, 1.5}, cube(0, 3, 3));
    add_box(s, P{-0.2, 0.2, 0.8}, P{0.2, 0.6, 1.5}, cube(5, 5, 5));
    ok &= save(level + "stand.fsd", shape_text({s}));
  }
  return ok ? 0 : 1;
}
