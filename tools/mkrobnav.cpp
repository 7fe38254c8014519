// mkrobnav: makes a level's robnav file from the rooms of its world file.
// Each Room with a box (":wholeroom2" corners or ":wholeroom" corner and
// sizes, in the room's frame, file units) gets a node at its box's centre.
// Given the level's source, each opening it declares between two rooms gets
// a node at the opening's centre, linked to both room nodes; without one, two
// rooms whose boxes touch are joined through the middle of the face they
// share. Rooms are taken as unturned. Placed Robnav objects of the world file
// are kept and linked to the node of the room they stand in and to the nodes
// of its openings, so that a trail through the room can pass over them.
//
//   mkrobnav level.dat out.dan [level.lvl]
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
  std::vector<int> doors;  // the nodes of its openings
};

struct Node {
  std::string name;
  double p[3];
  double radius;  // file units
  bool placed;  // from the world file: no ROBNEW record
  std::vector<int> links;
};

// The words of a world file, "(" and ")" as words of their own; a "#" that
// starts a word comments out the rest of its line.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  bool comment = false;
  for (char c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#' && w.empty()) {
      comment = true;
      continue;
    }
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

struct Opening {
  std::string a, b;  // the two rooms, in name order
  double p[3];
};

// "opening z=40 -4 4 0 6 corridor" lines of a level source, inside the block
// of the room they belong to ("room"/"corridor" name ... "end"); each opening
// once, though both rooms declare it.
std::vector<Opening> source_openings(const std::string& text) {
  std::vector<Opening> out;
  std::istringstream lines(text);
  std::string line, room;
  while (std::getline(lines, line)) {
    std::istringstream ws(line.substr(0, line.find('#')));
    std::string word;
    if (!(ws >> word)) continue;
    if (word == "room" || word == "corridor") {
      ws >> room;
    } else if (word == "end") {
      room.clear();
    } else if (word == "opening" && !room.empty()) {
      std::string plane, other;
      double r[4];
      if (!(ws >> plane >> r[0] >> r[1] >> r[2] >> r[3] >> other) || plane.size() < 3 || plane[1] != '=')
        continue;
      const int axis = plane[0] - 'x';
      if (axis < 0 || axis > 2) continue;
      Opening o{std::min(room, other), std::max(room, other), {}};
      o.p[axis] = std::atof(plane.c_str() + 2);
      for (int k = 0, n = 0; k < 3; ++k)
        if (k != axis) o.p[k] = (r[2 * n] + r[2 * n + 1]) / 2, ++n;
      bool seen = false;
      for (const Opening& e : out) seen |= e.a == o.a && e.b == o.b;
      if (!seen) out.push_back(o);
    }
  }
  return out;
}

bool read_text(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkrobnav: cannot read %s\n", path);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

void link(std::vector<Node>& nodes, int a, int b) {
  nodes[a].links.push_back(b);
  nodes[b].links.push_back(a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: mkrobnav level.dat out.dan [level.lvl]\n");
    return 2;
  }
  std::string text, source;
  if (!read_text(argv[1], text) || (argc == 4 && !read_text(argv[3], source))) return 1;
  const std::vector<std::string> w = words(text);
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
    if (cls == "Robnav") nodes.push_back({name, {pos[0], pos[1], pos[2]}, 5, true, {}});
  }
  const std::size_t placed = nodes.size();
  for (std::size_t r = 0; r < rooms.size(); ++r) {
    const Box& b = rooms[r].box;
    rooms[r].node = static_cast<int>(nodes.size());
    nodes.push_back({"rn" + std::to_string(r),
                     {(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2, (b.lo[2] + b.hi[2]) / 2},
                     5,
                     false,
                     {}});
  }
  std::vector<Opening> openings;
  if (argc == 4) openings = source_openings(source);
  for (std::size_t a = 0; a < rooms.size(); ++a)
    for (std::size_t b = a + 1; b < rooms.size(); ++b) {
      double p[3];
      if (argc == 4) {
        const std::string lo = std::min(rooms[a].name, rooms[b].name), hi = std::max(rooms[a].name, rooms[b].name);
        bool found = false;
        for (const Opening& o : openings)
          if (o.a == lo && o.b == hi) {
            std::copy(o.p, o.p + 3, p);
            found = true;
          }
        if (!found) continue;
      } else if (!shared_face(rooms[a].box, rooms[b].box, p)) {
        continue;
      }
      const int door = static_cast<int>(nodes.size());
      nodes.push_back({"rd" + std::to_string(a) + "_" + std::to_string(b), {p[0], p[1], p[2]}, 2, false, {}});
      link(nodes, door, rooms[a].node);
      link(nodes, door, rooms[b].node);
      rooms[a].doors.push_back(door);
      rooms[b].doors.push_back(door);
    }
  for (std::size_t n = 0; n < placed; ++n)
    for (const Room& r : rooms)
      if (inside(r.box, nodes[n].p)) {
        link(nodes, static_cast<int>(n), r.node);
        for (int door : r.doors) link(nodes, static_cast<int>(n), door);
        break;
      }
  std::string level = argv[1];
  level = level.substr(level.find_last_of('/') + 1);
  std::string out = "# Made by mkrobnav from the rooms of " + level + "\n";
  char line[256];
  for (const Node& n : nodes)
    if (!n.placed) {
      std::snprintf(line, sizeof line, "ROBNEW %s %f %f %f %f %d \n", n.name.c_str(), n.p[0], n.p[1], n.p[2],
                    n.radius, 0);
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
