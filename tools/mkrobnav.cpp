// mkrobnav: makes a level's robnav file from the rooms of its world file.
// Each Room with a box (":wholeroom2" corners or ":wholeroom" corner and
// sizes, in the room's frame, file units) gets a node at its box's centre;
// two rooms whose boxes touch get a node in the middle of the face they share
// (their opening), linked to both room nodes. Rooms are taken as unturned.
// Placed Robnav objects of the world file are kept and linked to the node of
// the room they stand in.
//
//   mkrobnav level.dat out.dan
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Box {
  double lo[3], hi[3];
};

struct Room {
  std::string name;
  Box box;
  int node = -1;
};

struct Node {
  std::string name;
  double p[3];
  bool placed;  // from the world file: no ROBNEW record
  std::vector<int> links;
};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')') {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (c == '(' || c == ')') out.push_back(std::string(1, c));
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// The values after a key of the block, or none.
bool key_values(const std::vector<std::string>& block, const char* key, int n, double* out) {
  for (std::size_t i = 0; i + n < block.size(); ++i)
    if (block[i] == key) {
      for (int k = 0; k < n; ++k) out[k] = std::atof(block[i + 1 + k].c_str());
      return true;
    }
  return false;
}

bool room_box(const std::vector<std::string>& block, const double pos[3], Box& b) {
  double v[6];
  if (key_values(block, ":wholeroom2", 6, v)) {
    for (int a = 0; a < 3; ++a) {
      b.lo[a] = pos[a] + std::min(v[a], v[a + 3]);
      b.hi[a] = pos[a] + std::max(v[a], v[a + 3]);
    }
    return true;
  }
  if (key_values(block, ":wholeroom", 6, v)) {
    for (int a = 0; a < 3; ++a) {
      const double c = v[3 + a] < 0 ? v[a] + v[3 + a] : v[a];
      b.lo[a] = pos[a] + c;
      b.hi[a] = b.lo[a] + std::abs(v[3 + a]);
    }
    return true;
  }
  return false;
}

// The middle of the face two boxes share, when they touch (within 1 unit)
// on one axis and overlap on the other two.
bool shared_face(const Box& a, const Box& b, double out[3]) {
  int touching = -1;
  for (int k = 0; k < 3; ++k) {
    const double lo = std::max(a.lo[k], b.lo[k]), hi = std::min(a.hi[k], b.hi[k]);
    if (hi < lo - 1) return false;
    if (hi - lo <= 1) {
      if (touching >= 0) return false;  // an edge or a corner, no opening
      touching = k;
    }
    out[k] = (lo + hi) / 2;
  }
  return touching >= 0;
}

bool inside(const Box& b, const double p[3]) {
  for (int k = 0; k < 3; ++k)
    if (p[k] < b.lo[k] || p[k] > b.hi[k]) return false;
  return true;
}

void link(std::vector<Node>& nodes, int a, int b) {
  nodes[a].links.push_back(b);
  nodes[b].links.push_back(a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkrobnav level.dat out.dan\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkrobnav: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> w = words(text.str());
  std::vector<Room> rooms;
  std::vector<Node> nodes;
  // ZRQPC version, then: class name x y z rx ry rz shape ( block ) ... Paths
  std::size_t i = 2;
  while (i + 9 <= w.size() && w[i] != "Paths") {
    const std::string cls = w[i], name = w[i + 1];
    const double pos[3] = {std::atof(w[i + 2].c_str()), std::atof(w[i + 3].c_str()), std::atof(w[i + 4].c_str())};
    i += 9;
    std::vector<std::string> block;
    if (i < w.size() && w[i] == "(") {
      int depth = 0;
      do {
        if (w[i] == "(") ++depth;
        if (w[i] == ")") --depth;
        block.push_back(w[i++]);
      } while (depth > 0 && i < w.size());
    }
    Box b;
    if (cls == "Room" && room_box(block, pos, b)) rooms.push_back({name, b});
    if (cls == "Robnav") nodes.push_back({name, {pos[0], pos[1], pos[2]}, true, {}});
  }
  const std::size_t placed = nodes.size();
  for (std::size_t r = 0; r < rooms.size(); ++r) {
    const Box& b = rooms[r].box;
    rooms[r].node = static_cast<int>(nodes.size());
    nodes.push_back({"rn" + std::to_string(r),
                     {(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2, (b.lo[2] + b.hi[2]) / 2},
                     false,
                     {}});
  }
  for (std::size_t a = 0; a < rooms.size(); ++a)
    for (std::size_t b = a + 1; b < rooms.size(); ++b) {
      double p[3];
      if (!shared_face(rooms[a].box, rooms[b].box, p)) continue;
      const int door = static_cast<int>(nodes.size());
      nodes.push_back({"rd" + std::to_string(a) + "_" + std::to_string(b), {p[0], p[1], p[2]}, false, {}});
      link(nodes, door, rooms[a].node);
      link(nodes, door, rooms[b].node);
    }
  for (std::size_t n = 0; n < placed; ++n)
    for (const Room& r : rooms)
      if (inside(r.box, nodes[n].p)) {
        link(nodes, static_cast<int>(n), r.node);
        break;
      }
  std::string level = argv[1];
  level = level.substr(level.find_last_of('/') + 1);
  std::string out = "# Made by mkrobnav from the rooms of " + level + "\n";
  char line[256];
  for (const Node& n : nodes)
    if (!n.placed) {
      std::snprintf(line, sizeof line, "ROBNEW %s %f %f %f %f %d \n", n.name.c_str(), n.p[0], n.p[1], n.p[2], 5.0, 0);
      out += line;
    }
  for (const Node& n : nodes) {
    out += "ROBNAV " + n.name + " " + std::to_string(n.links.size()) + " ";
    for (int l : n.links) out += nodes[l].name + " ";
    out += "\n";
  }
  std::ofstream(argv[2], std::ios::binary) << out;
  return 0;
}
