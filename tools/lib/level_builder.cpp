/*
 * Compiles a line-based level description into the files of a playable level. read_source parses
 * the text into a Source, check tests how rooms, openings and objects fit together, and
 * make_output turns rooms and walls into tiled polygon shapes, texture pictures and world-file
 * lines. These three run in that order, since the later ones rely on sorted corners, anticlockwise
 * footprints and matched openings. A broken rule throws Refused, which build_level turns into its
 * error text. Output is gathered in memory first, so a refused level writes nothing.
 */
#include "tools/lib/level_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/lib/toolkit.h"

namespace tk {

namespace {

// Slack for comparing coordinates, so that planes and corners that differ by rounding alone count
// as the same.
constexpr double EPS = 1e-6;
constexpr int SHAPE_POINT_LIMIT = 1200;   // points of one shape level the game reads
constexpr int TEXTURE_SIZE = 64;
constexpr int UV_STEPS = 64;              // texture coordinates are kept to 1/64 of a tile
constexpr int SWITCH_DISTANCE = 30000;    // world units: the shapes are always drawn

using Vec3 = std::array<double, 3>;
using Vec2 = std::array<double, 2>;

// An area on a plane, in the two axes other_axis() gives for it. The readers sort the corners, so
// lo is not above hi.
struct Rect {
  Vec2 lo, hi;
};

// One side of a passage. The room named in `to` must have an opening of the same plane and
// rectangle that names this room, or check() refuses the level.
struct Opening {
  int line = 0;
  int axis = 0;        // 0 x, 1 y, 2 z
  double value = 0;
  Rect rect;           // the two other axes in x, y, z order
  std::string to;
};

// For a prism, lo and hi are the box around the footprint, worked out by read_room; the overlap
// test and the shape's centre use that box. The footprint itself runs anticlockwise, which the
// inside test and the wall directions depend on.
struct Room {
  int line = 0;
  std::string name;
  bool prism = false;
  Vec3 lo{}, hi{};
  std::vector<Vec2> footprint;  // prism: x, z in order round the room
  std::string walls, floor, ceiling;
  double tile = 0;
  bool open = false;
  bool sized = false;  // box written as a corner and sizes, not two corners
  std::vector<std::string> exclude;
  std::vector<Opening> openings;
};

struct Block {
  int line = 0;
  std::string name, cls, texture;
  std::string keys = "( )";  // the wall's parameter block
  Vec3 lo{}, hi{};
};

struct Placed {
  int line = 0;
  std::string text;  // the world-file line
  Vec3 pos{};
  int room = -1;     // the room block it stands in, -1 at top level
  bool network = false;  // in the network file
};

struct Texture {
  std::string pattern;
  int r = 0, g = 0, b = 0;
};

struct Source {
  std::string path;
  std::string world;
  std::string network;  // the network file, none when empty
  std::vector<std::string> folders;
  std::string room_class = "Room", wall_class = "Wall";
  double tile = 8;
  std::map<std::string, Texture> textures;
  // Kept apart from the map, which is sorted by name and so cannot tell which texture was declared
  // first.
  std::string first_texture;  // the default of every surface
  std::vector<std::pair<int, std::string>> forced;  // textures loaded with the level, by line
  std::vector<Room> rooms;
  std::vector<Block> blocks;
  std::vector<Placed> placed;
};

struct Refused {
  std::string message;
};

// Marked noreturn so that callers can go on after the test as if the condition held, without a
// return of their own.
[[noreturn]] void refuse(const Source& s, int line, const std::string& what) {
  throw Refused{s.path + ":" + std::to_string(line) + ": " + what};
}

// The whole word must be a number: "1e3" is 1000 and "12x" is refused. The limit of 1e6 also keeps
// later steps in range: 1e6 * 2048 = 2048000000 still fits a 32-bit long, and colours can be cast
// to int before their own range check.
double number(const Source& s, int line, const std::string& word) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (word.empty() || *end || !std::isfinite(v) || std::fabs(v) > 1e6)
    refuse(s, line, "\"" + word + "\" is not a number");
  return v;
}

// Asks without refusing, so that a prism can tell where its corners end and its keys begin. Words
// such as "inf" pass here and are refused by number().
bool is_number(const std::string& word) {
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return !word.empty() && !*end;
}

std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Three decimals without the trailing zeros: 12.500 becomes "12.5" and 3.000 becomes "3". The
// decimal point stops the loop, so 100.000 keeps its own zeros, and -0.0001 comes out as "0"
// instead of "-0".
std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

void need(const Source& s, int line, const std::vector<std::string>& w, std::size_t n, const char* form) {
  if (w.size() < n) refuse(s, line, std::string("expected ") + form);
}

// The room keys after the geometry: walls, floor, ceiling, tile, exclude, open,
// sized.
void room_keys(const Source& s, int line, const std::vector<std::string>& w, std::size_t at, Room& r) {
  // "open" and "sized" stand alone, while the other keys take the next word as their value. A
  // texture must be declared above the room, since the name is looked up now.
  for (std::size_t i = at; i < w.size(); ++i) {
    const std::string& k = w[i];
    if (k == "open" || k == "sized") {
      (k == "open" ? r.open : r.sized) = true;
      continue;
    }
    if (i + 1 >= w.size()) refuse(s, line, "\"" + k + "\" needs a value");
    const std::string& v = w[++i];
    if (k == "walls" || k == "floor" || k == "ceiling") {
      if (!s.textures.count(v)) refuse(s, line, "no texture \"" + v + "\"");
      (k == "walls" ? r.walls : k == "floor" ? r.floor : r.ceiling) = v;
    } else if (k == "tile") {
      r.tile = number(s, line, v);
      if (r.tile < 1) refuse(s, line, "a tile is at least 1 unit");
    } else if (k == "exclude") {
      std::stringstream names(v);
      // The list is one word, so its names are split at commas without spaces; empty names as in
      // "a,,b" are passed over.
      for (std::string n; std::getline(names, n, ',');)
        if (!n.empty()) r.exclude.push_back(n);
    } else {
      refuse(s, line, "unknown room key \"" + k + "\"");
    }
  }
}

// Two numbers of a prism footprint in turn, then the keys.
void read_room(Source& s, int line, const std::vector<std::string>& w) {
  need(s, line, w, 4, "room <name> box|prism ...");
  Room r;
  r.line = line;
  r.name = w[1];
  r.tile = s.tile;
  // Names must be unique because openings and exclusions refer to rooms by name and the shape
  // files are named after them.
  for (const Room& o : s.rooms)
    if (o.name == r.name) refuse(s, line, "a second room \"" + r.name + "\"");
  std::size_t at;
  if (w[2] == "box") {
    need(s, line, w, 9, "room <name> box x0 y0 z0 x1 y1 z1");
    for (int i = 0; i < 3; ++i) {
      const double a = number(s, line, w[3 + i]), b = number(s, line, w[6 + i]);
      r.lo[i] = std::min(a, b);
      r.hi[i] = std::max(a, b);
      if (r.hi[i] - r.lo[i] < 1) refuse(s, line, "a room is at least 1 unit on each axis");
    }
    at = 9;
  } else if (w[2] == "prism") {
    need(s, line, w, 11, "room <name> prism y0 y1 x z x z x z ...");
    r.prism = true;
    const double y0 = number(s, line, w[3]), y1 = number(s, line, w[4]);
    r.lo[1] = std::min(y0, y1);
    r.hi[1] = std::max(y0, y1);
    at = 5;
    // Corners are taken in pairs. A lone number left over ends the loop and goes to room_keys,
    // which refuses it as a key.
    while (at + 1 < w.size() && is_number(w[at]) && is_number(w[at + 1])) {
      r.footprint.push_back({number(s, line, w[at]), number(s, line, w[at + 1])});
      at += 2;
    }
    const std::size_t n = r.footprint.size();
    if (n < 3) refuse(s, line, "a prism needs at least three corners");
    // Convex, and turned so that the corners run anticlockwise seen from above.
    double area = 0;
    // Sums to twice the signed area, positive when the corners run anticlockwise with x to the
    // right and z up. The corners (0,0), (0,4), (4,4) give -16, so they are reversed.
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2 &a = r.footprint[i], &b = r.footprint[(i + 1) % n];
      area += a[0] * b[1] - b[0] * a[1];
    }
    if (std::fabs(area) < 1) refuse(s, line, "the prism's footprint has no area");
    if (area < 0) std::reverse(r.footprint.begin(), r.footprint.end());
    // With the direction settled, each corner must turn left or go straight on; the cross product
    // of two edges in a row is negative at a right turn. Clipping in add_face works for convex
    // outlines alone, so other footprints stop here.
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2 &a = r.footprint[i], &b = r.footprint[(i + 1) % n], &c = r.footprint[(i + 2) % n];
      if ((b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) < -EPS)
        refuse(s, line, "the prism's footprint is not convex");
    }
    // Start values outside the range number() accepts, so the first corner replaces them.
    r.lo[0] = r.lo[2] = 1e9;
    r.hi[0] = r.hi[2] = -1e9;
    for (const Vec2& p : r.footprint) {
      r.lo[0] = std::min(r.lo[0], p[0]);
      r.hi[0] = std::max(r.hi[0], p[0]);
      r.lo[2] = std::min(r.lo[2], p[1]);
      r.hi[2] = std::max(r.hi[2], p[1]);
    }
  } else {
    refuse(s, line, "a room is a box or a prism");
  }
  room_keys(s, line, w, at, r);
  for (std::string* t : {&r.walls, &r.floor, &r.ceiling})
    if (t->empty()) {
      if (s.textures.empty()) refuse(s, line, "no texture declared before the room");
      *t = s.first_texture;
    }
  s.rooms.push_back(r);
}

void read_opening(Source& s, int line, const std::vector<std::string>& w, Room* room) {
  if (!room) refuse(s, line, "an opening stands inside a room");
  need(s, line, w, 7, "opening <axis>=<value> a0 a1 b0 b1 <room>");
  Opening o;
  o.line = line;
  const std::string& plane = w[1];
  if (plane.size() < 3 || plane[1] != '=' || (plane[0] != 'x' && plane[0] != 'y' && plane[0] != 'z'))
    refuse(s, line, "an opening's plane is x=, y= or z=");
  // Gives 0, 1 or 2 from the letter. For "z=12.5" the axis is 2, and the four numbers after it are
  // a range in x and then one in y.
  o.axis = plane[0] - 'x';
  o.value = number(s, line, plane.substr(2));
  for (int i = 0; i < 2; ++i) {
    const double a = number(s, line, w[2 + 2 * i]), b = number(s, line, w[3 + 2 * i]);
    o.rect.lo[i] = std::min(a, b);
    o.rect.hi[i] = std::max(a, b);
  }
  o.to = w[6];
  room->openings.push_back(o);
}

// The parameter block "( ... )" that runs from the line's word `at` to its
// end and must close there; `what` names the line's kind in the refusal.
std::string parameter_block(Source& s, int line, const std::string& text, const std::vector<std::string>& w,
                            std::size_t at, const std::string& what) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || w.size() <= at || w[at] != "(" ||
      split(text.substr(close + 1)).size() > 0)
    refuse(s, line, what + " parameter block is \"( ... )\" at the end of its line");
  int depth = 0;
  // Depth may return to zero at the last parenthesis and not before, so "( a ) ( b )" is refused
  // although its parentheses are balanced.
  for (std::size_t i = open; i <= close; ++i) {
    depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
    if (depth == 0 && i < close) refuse(s, line, "the parameter block closes before the line ends");
  }
  if (depth != 0) refuse(s, line, "the parameter block's parentheses do not match");
  if (close - open + 1 > 1024) refuse(s, line, "a parameter block holds at most 1024 characters");
  std::string block = text.substr(open, close - open + 1);
  // Sets the closing parenthesis apart as a word of its own: "( :a 1)" becomes "( :a 1 )".
  if (block.size() >= 2 && block[block.size() - 2] != ' ') block.insert(block.size() - 1, " ");
  return block;
}

// wall <name> box x0 y0 z0 x1 y1 z1 [texture T] [class C] [( params )]
void read_block(Source& s, int line, const std::string& text, const std::vector<std::string>& w) {
  need(s, line, w, 9, "wall <name> box x0 y0 z0 x1 y1 z1");
  if (w[2] != "box") refuse(s, line, "a wall is a box");
  Block b;
  b.line = line;
  b.name = w[1];
  // Copied when the line is read, so a later wall_class line affects the walls below it and not
  // this one.
  b.cls = s.wall_class;
  for (int i = 0; i < 3; ++i) {
    const double x = number(s, line, w[3 + i]), y = number(s, line, w[6 + i]);
    b.lo[i] = std::min(x, y);
    b.hi[i] = std::max(x, y);
    if (b.hi[i] - b.lo[i] < 0.1) refuse(s, line, "a wall has a thickness");
  }
  std::size_t keys_end = w.size();
  // Finds where the parameter block starts, so that the pairs of keys are read up to there and
  // words inside the block are not taken for keys.
  for (std::size_t i = 9; i < w.size(); ++i)
    if (w[i] == "(") {
      keys_end = i;
      b.keys = parameter_block(s, line, text, w, i, "a wall's");
      break;
    }
  for (std::size_t i = 9; i < keys_end; i += 2) {
    if (i + 1 >= keys_end) refuse(s, line, "\"" + w[i] + "\" needs a value");
    if (w[i] == "texture") {
      if (!s.textures.count(w[i + 1])) refuse(s, line, "no texture \"" + w[i + 1] + "\"");
      b.texture = w[i + 1];
    } else if (w[i] == "class") {
      b.cls = w[i + 1];
    } else {
      refuse(s, line, "unknown wall key \"" + w[i] + "\"");
    }
  }
  if (b.texture.empty()) {
    if (s.textures.empty()) refuse(s, line, "no texture declared before the wall");
    b.texture = s.first_texture;
  }
  s.blocks.push_back(b);
}

// object <Class> <name> x y z a b c <shape> ( params ): the block runs to the
// line's end and must close there.
void read_object(Source& s, int line, const std::string& text, const std::vector<std::string>& w, int room) {
  need(s, line, w, 11, "object <Class> <name> x y z a b c <shape> ( params )");
  Placed p;
  p.line = line;
  p.room = room;
  for (int i = 0; i < 3; ++i) p.pos[i] = number(s, line, w[3 + i]);
  // The three angles are checked as numbers and the results dropped; the words themselves go into
  // the world line as written.
  for (int i = 0; i < 3; ++i) number(s, line, w[6 + i]);
  std::string head;
  // Words 1 to 9, from the class to the shape, each followed by one space. check() relies on this
  // form when it looks for an exclusion box by the start of the text.
  for (int i = 1; i < 10; ++i) head += w[i] + " ";
  p.text = head + parameter_block(s, line, text, w, 10, "an object's");
  s.placed.push_back(p);
}

void read_light(Source& s, int line, const std::vector<std::string>& w, int room) {
  need(s, line, w, 6, "light <name> x y z <profile>");
  Placed p;
  p.line = line;
  p.room = room;
  for (int i = 0; i < 3; ++i) p.pos[i] = number(s, line, w[2 + i]);
  // A light is an ordinary object line with zero angles, no shape and the profile in its parameter
  // block.
  p.text = "MovLight " + w[1] + " " + fmt(p.pos[0]) + " " + fmt(p.pos[1]) + " " + fmt(p.pos[2]) +
           " 0 0 0 nil ( :light " + w[5] + " )";
  s.placed.push_back(p);
}

Source read_source(const std::string& path) {
  Source s;
  s.path = path;
  std::ifstream in(path);
  if (!in) throw Refused{path + ": cannot be read"};
  std::string text;
  int line = 0;
  // An index rather than a pointer, because adding a room can move the others in memory; `current`
  // is worked out afresh for each line.
  int room = -1;
  while (std::getline(in, text)) {
    ++line;
    const std::size_t hash = text.find('#');
    // Without a '#', find gives npos and substr keeps the whole line. Line numbers still count the
    // blank and comment lines, so a refusal points at the right place.
    const std::string code = text.substr(0, hash);
    const std::vector<std::string> w = split(code);
    if (w.empty()) continue;
    const std::string& k = w[0];
    Room* current = room >= 0 ? &s.rooms[static_cast<std::size_t>(room)] : nullptr;
    if (k == "world") {
      need(s, line, w, 2, "world <file>");
      s.world = w[1];
    } else if (k == "folder") {
      need(s, line, w, 2, "folder <shape folder>");
      s.folders.insert(s.folders.end(), w.begin() + 1, w.end());
    } else if (k == "room_class" || k == "wall_class") {
      need(s, line, w, 2, "room_class|wall_class <Class>");
      (k == "room_class" ? s.room_class : s.wall_class) = w[1];
    } else if (k == "tile") {
      need(s, line, w, 2, "tile <units>");
      s.tile = number(s, line, w[1]);
      if (s.tile < 1) refuse(s, line, "a tile is at least 1 unit");
    } else if (k == "texture") {
      need(s, line, w, 6, "texture <name> <pattern> r g b");
      static const std::set<std::string> patterns = {"plates", "grid", "stripes", "tiles", "rock", "glow"};
      if (!patterns.count(w[2])) refuse(s, line, "unknown pattern \"" + w[2] + "\"");
      Texture t{w[2], static_cast<int>(number(s, line, w[3])), static_cast<int>(number(s, line, w[4])),
                static_cast<int>(number(s, line, w[5]))};
      for (int c : {t.r, t.g, t.b})
        if (c < 0 || c > 255) refuse(s, line, "colour components are 0..255");
      if (s.textures.empty()) s.first_texture = w[1];
      s.textures[w[1]] = t;
    } else if (k == "room" || k == "corridor") {
      if (current) refuse(s, line, "room \"" + current->name + "\" has no \"end\"");
      read_room(s, line, w);
      room = static_cast<int>(s.rooms.size()) - 1;
    } else if (k == "end") {
      if (!current) refuse(s, line, "\"end\" outside a room");
      room = -1;
    } else if (k == "opening") {
      read_opening(s, line, w, current);
    } else if (k == "wall") {
      read_block(s, line, code, w);
    } else if (k == "light") {
      read_light(s, line, w, room);
    } else if (k == "force") {
      need(s, line, w, 2, "force <texture>");
      // Only the number of textures is limited here. Whether one is on a surface cannot be known
      // until the whole level is read, so make_output checks that, with the line number kept here.
      if (s.forced.size() == 20) refuse(s, line, "at most 20 textures are loaded with the level");
      s.forced.push_back({line, w[1]});
    } else if (k == "network") {
      need(s, line, w, 2, "network <file>");
      s.network = w[1];
    } else if (k == "object" || k == "netobject") {
      read_object(s, line, code, w, room);
      // read_object has just added the entry at the back, so the mark goes on that one.
      s.placed.back().network = k == "netobject";
      if (k == "netobject" && s.network.empty()) refuse(s, line, "a netobject before the \"network\" line");
    } else {
      refuse(s, line, "unknown line \"" + k + "\"");
    }
  }
  if (room >= 0) refuse(s, line, "room \"" + s.rooms[static_cast<std::size_t>(room)].name + "\" has no \"end\"");
  if (s.world.empty()) refuse(s, line, "no \"world\" line");
  if (s.folders.empty()) refuse(s, line, "no \"folder\" line");
  if (s.rooms.empty()) refuse(s, line, "a level has at least one room");
  return s;
}

// --- Checks ---

bool in_footprint(const Room& r, double x, double z) {
  // A point is inside when it lies to the left of each edge of the anticlockwise footprint; points
  // on an edge count as inside.
  const std::size_t n = r.footprint.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 &a = r.footprint[i], &b = r.footprint[(i + 1) % n];
    if ((b[0] - a[0]) * (z - a[1]) - (b[1] - a[1]) * (x - a[0]) < -EPS) return false;
  }
  return true;
}

bool in_room(const Room& r, const Vec3& p) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < r.lo[i] - EPS || p[i] > r.hi[i] + EPS) return false;
  return !r.prism || in_footprint(r, p[0], p[2]);
}

// The two axes other than `axis`, in ascending order: 0 gives 1 and 2, 1 gives 0 and 2, 2 gives 0
// and 1. Openings, faces and holes share this order, so their rectangles can be compared directly.
int other_axis(int axis, int k) { return k == 0 ? (axis == 0 ? 1 : 0) : (axis == 2 ? 1 : 2); }

// The extent of the room's wall on the plane, or false when it has none there.
bool face_on_plane(const Room& r, int axis, double value, Rect& face) {
  const int a = other_axis(axis, 0), b = other_axis(axis, 1);
  if (std::fabs(r.lo[axis] - value) < EPS || std::fabs(r.hi[axis] - value) < EPS) {
    if (!r.prism || axis == 1) {
      face = {{r.lo[a], r.lo[b]}, {r.hi[a], r.hi[b]}};
      return true;
    }
  }
  // What is left are the upright walls of a prism, one for each footprint edge. A slanted edge has
  // no constant x or z, so no opening can be placed on it.
  if (!r.prism || axis == 1) return false;
  const std::size_t n = r.footprint.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 &p = r.footprint[i], &q = r.footprint[(i + 1) % n];
    // A footprint point holds x and z, so the z axis, number 2, is found at index 1.
    const int fa = axis == 0 ? 0 : 1;  // footprint index of the plane's axis
    if (std::fabs(p[fa] - value) < EPS && std::fabs(q[fa] - value) < EPS) {
      const double s0 = std::min(p[1 - fa], q[1 - fa]), s1 = std::max(p[1 - fa], q[1 - fa]);
      // Other axes in x, y, z order: plane x gives (y, z), plane z gives (x, y).
      face = axis == 0 ? Rect{{r.lo[1], s0}, {r.hi[1], s1}} : Rect{{s0, r.lo[1]}, {s1, r.hi[1]}};
      return true;
    }
  }
  return false;
}

// Touching the border is allowed, but an opening without width or height is refused.
bool rect_inside(const Rect& in, const Rect& out) {
  for (int i = 0; i < 2; ++i)
    if (in.lo[i] < out.lo[i] - EPS || in.hi[i] > out.hi[i] + EPS || in.hi[i] - in.lo[i] < EPS) return false;
  return true;
}

bool same_opening(const Opening& a, const Opening& b) {
  if (a.axis != b.axis || std::fabs(a.value - b.value) > EPS) return false;
  for (int i = 0; i < 2; ++i)
    if (std::fabs(a.rect.lo[i] - b.rect.lo[i]) > EPS || std::fabs(a.rect.hi[i] - b.rect.hi[i]) > EPS) return false;
  return true;
}

const Room* find_room(const Source& s, const std::string& name) {
  for (const Room& r : s.rooms)
    if (r.name == name) return &r;
  return nullptr;
}

void check(const Source& s) {
  for (std::size_t i = 0; i < s.rooms.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const Room &a = s.rooms[i], &b = s.rooms[j];
      bool apart = false;
      // Two rooms are apart when a gap or a shared plane separates them on at least one axis: x
      // from 0 to 8 and x from 8 to 12 may touch. Prisms are tested by their surrounding boxes, so
      // two whose boxes cross are refused even if the footprints do not meet.
      for (int k = 0; k < 3; ++k) apart |= a.lo[k] >= b.hi[k] - EPS || b.lo[k] >= a.hi[k] - EPS;
      if (!apart) refuse(s, a.line, "room \"" + a.name + "\" overlaps room \"" + b.name + "\"");
    }
  for (const Room& r : s.rooms) {
    for (const Opening& o : r.openings) {
      Rect face;
      if (!face_on_plane(r, o.axis, o.value, face) || !rect_inside(o.rect, face))
        refuse(s, o.line, "the opening is not on a wall of room \"" + r.name + "\"");
      const Room* other = find_room(s, o.to);
      if (!other) refuse(s, o.line, "no room \"" + o.to + "\"");
      bool matched = false;
      // A passage is written in both rooms, so that each of the two shapes gets its hole in the
      // same place.
      for (const Opening& back : other->openings) matched |= back.to == r.name && same_opening(o, back);
      if (!matched)
        refuse(s, o.line, "the opening to \"" + o.to + "\" has no matching opening in room \"" + o.to + "\"");
    }
    // A room leaves out the rooms it names, or those inside an exclusion box.
    for (const std::string& e : r.exclude) {
      bool box = false;
      // A test for the start of the line. The space after the name keeps "gap" from matching a box
      // called "gap2". Objects of the network file do not count.
      for (const Placed& p : s.placed) box |= !p.network && p.text.rfind("Excvol " + e + " ", 0) == 0;
      if (!find_room(s, e) && !box)
        refuse(s, r.line, "room \"" + r.name + "\" excludes no room or exclusion box \"" + e + "\"");
    }
  }
  // An object written inside a room block must be in that very room, while one at top level may be
  // in whichever room holds it.
  auto inside_some = [&](const Vec3& p, int room) {
    if (room >= 0) return in_room(s.rooms[static_cast<std::size_t>(room)], p);
    for (const Room& r : s.rooms)
      if (in_room(r, p)) return true;
    return false;
  };
  for (const Placed& p : s.placed)
    if (!inside_some(p.pos, p.room))
      refuse(s, p.line,
             p.room >= 0 ? "the object is not inside room \"" + s.rooms[static_cast<std::size_t>(p.room)].name + "\""
                         : "the object is not inside a room");
  for (const Block& b : s.blocks) {
    // A wall is judged by its centre, so its ends may reach into or past the room's own surfaces.
    const Vec3 c{(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2, (b.lo[2] + b.hi[2]) / 2};
    if (!inside_some(c, -1)) refuse(s, b.line, "the wall is not inside a room");
  }
}

// --- Shapes ---

struct Face {
  // A point (s, t) of the face lies at origin + u * s + v * t in the world.
  Vec3 origin{}, u{}, v{}, normal{};  // normal: the side the face is seen from
  std::vector<Vec2> poly;            // convex, in (s, t)
  std::vector<Rect> holes;
  std::string texture;
};

// Points are shared between the polygons: `index` finds a point by its coordinates in 1/2048
// units, and the polygons hold positions in `points`.
struct Mesh {
  std::vector<Vec3> points;
  std::map<std::array<long, 3>, int> index;
  std::vector<std::pair<int, std::vector<int>>> polys;  // id, points
};

// `records` holds the lines in the order of their ids, which start at 1; `ids` is keyed by the
// same text without the id, so that equal records are found again.
struct Textures {
  std::map<std::string, int> ids;  // record text -> texture id
  std::vector<std::string> records;
};

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 unit(int axis) {
  Vec3 v{};
  v[static_cast<std::size_t>(axis)] = 1;
  return v;
}

// A face on the plane axis = value, seen from the side of `sign`.
Face plane_face(int axis, double value, int sign, const std::vector<Vec2>& poly, const std::string& texture) {
  Face f;
  // The origin is zero on the other two axes, so s and t are world coordinates and openings can
  // serve as holes without conversion.
  f.origin[static_cast<std::size_t>(axis)] = value;
  f.u = unit(other_axis(axis, 0));
  f.v = unit(other_axis(axis, 1));
  f.normal = scale(unit(axis), sign);
  f.poly = poly;
  f.texture = texture;
  return f;
}

std::vector<Vec2> rect_poly(const Rect& r) {
  // Anticlockwise in (s, t), as the clipping in add_face expects of a face's outline.
  return {{r.lo[0], r.lo[1]}, {r.hi[0], r.lo[1]}, {r.hi[0], r.hi[1]}, {r.lo[0], r.hi[1]}};
}

// Clips a convex polygon to the half plane a*s + b*t <= c.
std::vector<Vec2> clip(const std::vector<Vec2>& in, double a, double b, double c) {
  std::vector<Vec2> out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Vec2 &p = in[i], &q = in[(i + 1) % in.size()];
    const double dp = a * p[0] + b * p[1] - c, dq = a * q[0] + b * q[1] - c;
    if (dp <= EPS) out.push_back(p);
    // A new corner is made where an edge truly crosses the line; an end lying on the line has
    // already been kept as it is. From (0,0) to (4,0) with the limit s <= 3, dp is -3 and dq is 1,
    // so k = 0.75 and the corner is (3,0).
    if ((dp < -EPS && dq > EPS) || (dp > EPS && dq < -EPS)) {
      const double k = dp / (dp - dq);
      out.push_back({p[0] + (q[0] - p[0]) * k, p[1] + (q[1] - p[1]) * k});
    }
  }
  return out;
}

std::vector<double> cuts(double lo, double hi, double tile, const std::vector<double>& extra) {
  std::vector<double> c{lo, hi};
  // Cuts fall on multiples of the tile size, not on steps from lo, so patterns on faces in the
  // same plane meet. From 3 to 20 with tile 8 and a hole from 10 to 14, the result is 3, 8, 10,
  // 14, 16, 20.
  for (double x = std::ceil(lo / tile) * tile; x < hi; x += tile) c.push_back(x);
  for (double x : extra)
    if (x > lo && x < hi) c.push_back(x);
  std::sort(c.begin(), c.end());
  std::vector<double> out;
  // Cuts that nearly coincide, such as a hole's edge on a tile line, become one, which avoids
  // cells of almost no width.
  for (double x : c)
    if (out.empty() || x - out.back() > 1e-4) out.push_back(x);
  return out;
}

int colour_index(const Texture& t) {
  // Rounds a component from 0..255 to one of six steps, 128 to 3 for example. The index therefore
  // lies between 30 and 245 and fits the low eight bits of a polygon id.
  auto q = [](int c) { return std::clamp((c * 5 + 127) / 255, 0, 5); };
  return 30 + 36 * q(t.r) + 6 * q(t.g) + q(t.b);
}

int point_of(Mesh& m, const Vec3& p) {
  // The same rounding as in shape_text, so points that would be written alike share one entry and
  // count once towards the point limit.
  const std::array<long, 3> key{std::lround(p[0] * 2048), std::lround(p[1] * 2048), std::lround(p[2] * 2048)};
  auto it = m.index.find(key);
  if (it != m.index.end()) return it->second;
  const int i = static_cast<int>(m.points.size());
  m.points.push_back(p);
  m.index[key] = i;
  return i;
}

int texture_id(Textures& tx, const std::string& name, const std::vector<Vec2>& uv) {
  // The record lists the texture, the number of corners and each corner in 65535ths of a tile, so
  // (1, 0.5) is written as 65535 32768. Polygons with the same record share an id.
  std::string rec = name + " " + std::to_string(uv.size());
  for (const Vec2& p : uv)
    rec += "  " + std::to_string(std::lround(p[0] * 65535)) + " " + std::to_string(std::lround(p[1] * 65535));
  auto it = tx.ids.find(rec);
  if (it != tx.ids.end()) return it->second;
  const int id = static_cast<int>(tx.records.size()) + 1;
  tx.ids[rec] = id;
  tx.records.push_back(std::to_string(id) + " " + rec);
  return id;
}

// One face cut into tiles, each a polygon of at most four points whose
// texture covers its part of one tile.
void add_face(Mesh& m, Textures& tx, const Source& s, const Face& f, double tile, const Vec3& centre) {
  double s0 = 1e9, s1 = -1e9, t0 = 1e9, t1 = -1e9;
  for (const Vec2& p : f.poly) {
    s0 = std::min(s0, p[0]);
    s1 = std::max(s1, p[0]);
    t0 = std::min(t0, p[1]);
    t1 = std::max(t1, p[1]);
  }
  std::vector<double> es, et;
  for (const Rect& h : f.holes) {
    es.insert(es.end(), {h.lo[0], h.hi[0]});
    et.insert(et.end(), {h.lo[1], h.hi[1]});
  }
  // The edges of the holes are cuts too, so a cell lies wholly inside or wholly outside a hole and
  // testing its middle is enough.
  const std::vector<double> cs = cuts(s0, s1, tile, es), ct = cuts(t0, t1, tile, et);
  const Texture& t = s.textures.at(f.texture);
  for (std::size_t i = 0; i + 1 < cs.size(); ++i)
    for (std::size_t j = 0; j + 1 < ct.size(); ++j) {
      const double ms = (cs[i] + cs[i + 1]) / 2, mt = (ct[j] + ct[j + 1]) / 2;
      bool hole = false;
      for (const Rect& h : f.holes) hole |= ms > h.lo[0] && ms < h.hi[0] && mt > h.lo[1] && mt < h.hi[1];
      if (hole) continue;
      std::vector<Vec2> cell = rect_poly({{cs[i], ct[j]}, {cs[i + 1], ct[j + 1]}});
      // Trims the cell to the outline, one edge at a time. Cells of a rectangular face come
      // through unchanged, while those at a slanted prism edge can lose or gain corners, or
      // vanish.
      for (std::size_t k = 0; k < f.poly.size() && cell.size() >= 3; ++k) {
        const Vec2 &a = f.poly[k], &b = f.poly[(k + 1) % f.poly.size()];
        // Inside lies to the left of each edge of the anticlockwise polygon.
        const double na = b[1] - a[1], nb = -(b[0] - a[0]);
        cell = clip(cell, na, nb, na * a[0] + nb * a[1]);
      }
      if (cell.size() < 3) continue;
      double area = 0;
      for (std::size_t k = 0; k < cell.size(); ++k)
        area += cell[k][0] * cell[(k + 1) % cell.size()][1] - cell[(k + 1) % cell.size()][0] * cell[k][1];
      // Drops slivers left by the clipping; the sum is twice the area.
      if (std::fabs(area) < 1e-4) continue;
      // The corner of the tile that holds the cell's middle. With tile 8, a cell from 10 to 14 has
      // ks = 8 and takes the texture from 0.25 to 0.75.
      const double ks = std::floor(ms / tile) * tile, kt = std::floor(mt / tile) * tile;
      // A polygon is seen from the side its points' cross product points to.
      if (dot(cross(f.u, f.v), f.normal) < 0) std::reverse(cell.begin(), cell.end());
      // A fan from corner 0, two triangles at a time: five corners give the quad 0 1 2 3 and the
      // triangle 0 3 4. This holds because the cell is convex.
      for (std::size_t k = 1; k + 1 < cell.size(); k += 2) {
        std::vector<std::size_t> corners{0, k, k + 1};
        if (k + 2 < cell.size()) corners.push_back(k + 2);
        std::vector<int> pts;
        std::vector<Vec2> uv;
        for (std::size_t c : corners) {
          const Vec2& q = cell[c];
          // Points are stored relative to the centre, because the world line places the shape
          // there.
          pts.push_back(point_of(m, sub(add(f.origin, add(scale(f.u, q[0]), scale(f.v, q[1]))), centre)));
          uv.push_back({std::round((q[0] - ks) / tile * UV_STEPS) / UV_STEPS,
                        std::round((q[1] - kt) / tile * UV_STEPS) / UV_STEPS});
        }
        // The texture id sits above the eight bits of the colour: texture 3 with colour 245 gives
        // hexadecimal 3f5, as shape_text prints it.
        m.polys.push_back({(texture_id(tx, f.texture, uv) << 8) | colour_index(t), pts});
      }
    }
}

std::vector<Face> room_faces(const Room& r) {
  std::vector<Face> faces;
  auto holes_on = [&](Face& f, int axis, double value) {
    for (const Opening& o : r.openings)
      if (o.axis == axis && std::fabs(o.value - value) < EPS) f.holes.push_back(o.rect);
  };
  if (!r.prism) {
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        if (axis == 1 && side == 1 && r.open) continue;  // no ceiling over an open space
        const double value = side ? r.hi[axis] : r.lo[axis];
        const int a = other_axis(axis, 0), b = other_axis(axis, 1);
        const std::string& tex = axis == 1 ? (side ? r.ceiling : r.floor) : r.walls;
        // A room is seen from within, so the low side faces up its axis and the high side down;
        // block_faces uses the opposite signs.
        Face f = plane_face(axis, value, side ? -1 : 1, rect_poly({{r.lo[a], r.lo[b]}, {r.hi[a], r.hi[b]}}), tex);
        holes_on(f, axis, value);
        faces.push_back(f);
      }
    return faces;
  }
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && r.open) continue;
    const double y = side ? r.hi[1] : r.lo[1];
    Face f = plane_face(1, y, side ? -1 : 1, r.footprint, side ? r.ceiling : r.floor);
    holes_on(f, 1, y);
    faces.push_back(f);
  }
  const std::size_t n = r.footprint.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 &p = r.footprint[i], &q = r.footprint[(i + 1) % n];
    Face f;
    // Edges parallel to an axis become plane faces in world coordinates, which lets openings be
    // cut into them. Slanted edges need directions of their own, in the branch below.
    if (std::fabs(p[0] - q[0]) < EPS || std::fabs(p[1] - q[1]) < EPS) {
      const int axis = std::fabs(p[0] - q[0]) < EPS ? 0 : 2;
      const double value = axis == 0 ? p[0] : p[1];
      const std::size_t along = axis == 0 ? 1 : 0;  // the footprint coordinate the edge runs along
      const double s0 = std::min(p[along], q[along]), s1 = std::max(p[along], q[along]);
      // The inside lies to the left of the edge of the anticlockwise footprint.
      const double inward = axis == 0 ? (q[1] > p[1] ? -1 : 1) : (q[0] > p[0] ? 1 : -1);
      const Rect rect = axis == 0 ? Rect{{r.lo[1], s0}, {r.hi[1], s1}} : Rect{{s0, r.lo[1]}, {s1, r.hi[1]}};
      f = plane_face(axis, value, static_cast<int>(inward), rect_poly(rect), r.walls);
      holes_on(f, axis, value);
    } else {
      const double len = std::hypot(q[0] - p[0], q[1] - p[1]);
      // Here s is the distance along the edge from p, and t is the world height, since the origin
      // has y = 0. Tiles are therefore counted from the corner p.
      f.origin = {p[0], 0, p[1]};
      f.u = {(q[0] - p[0]) / len, 0, (q[1] - p[1]) / len};
      f.v = {0, 1, 0};
      // The edge direction turned a quarter to the left, which is inward for an anticlockwise
      // footprint.
      f.normal = {-f.u[2], 0, f.u[0]};
      f.poly = rect_poly({{0, r.lo[1]}, {len, r.hi[1]}});
      f.texture = r.walls;
    }
    faces.push_back(f);
  }
  return faces;
}

std::vector<Face> block_faces(const Block& b) {
  std::vector<Face> faces;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int a = other_axis(axis, 0), c = other_axis(axis, 1);
      faces.push_back(plane_face(axis, side ? b.hi[axis] : b.lo[axis], side ? 1 : -1,
                                 rect_poly({{b.lo[a], b.lo[c]}, {b.hi[a], b.hi[c]}}), b.texture));
    }
  return faces;
}

std::string shape_text(const Mesh& m) {
  std::string out = "2 ZRQShape\n1\n" + std::to_string(SWITCH_DISTANCE) + "\n" + std::to_string(m.points.size()) + "\n";
  char line[96];
  for (const Vec3& p : m.points) {
    // Coordinates are whole numbers of 1/2048 unit: 1.5 is written as 3072.
    std::snprintf(line, sizeof line, "%ld %ld %ld\n", std::lround(p[0] * 2048), std::lround(p[1] * 2048),
                  std::lround(p[2] * 2048));
    out += line;
  }
  out += std::to_string(m.polys.size()) + "\n";
  for (const auto& [id, pts] : m.polys) {
    std::snprintf(line, sizeof line, "%x %zu", id, pts.size());
    out += line;
    for (int i : pts) out += " " + std::to_string(i);
    out += "\n";
  }
  return out;
}

struct Output {
  std::vector<std::pair<std::string, Bytes>> files;  // path below the data folder, bytes
  void add(const std::string& path, const std::string& text) { files.push_back({path, Bytes(text.begin(), text.end())}); }
};

// The shape of faces around `centre`, with a tile that keeps it within the
// point limit; its name is `name`.fsd in every folder.
void write_shape(Output& out, const Source& s, int line, const std::string& name, const std::vector<Face>& faces,
                 double tile, const Vec3& centre) {
  // Each try starts with an empty mesh and doubles the tile, 8, 16, 32 and so on, until the points
  // fit. The loop ends with a refusal at the tenth try, when the tile is 512 times its first size.
  for (int attempt = 0;; ++attempt, tile *= 2) {
    Mesh m;
    Textures tx;
    for (const Face& f : faces) add_face(m, tx, s, f, tile, centre);
    if (m.points.size() > SHAPE_POINT_LIMIT) {
      if (attempt > 8) refuse(s, line, "the shape has too many points even with large tiles");
      continue;
    }
    std::string fti = "level 4\n";
    for (const std::string& r : tx.records) fti += r + "\n";
    // The same three files go into each shape folder, built from one mesh so that the ids in the
    // shape match the records in its texture list.
    for (const std::string& folder : s.folders) {
      out.add(folder + "/" + name + ".fsd", shape_text(m));
      out.add(folder + "/" + name + ".FSI", "0 256 0 0\n");
      out.add(folder + "/" + name + ".FTI", fti);
    }
    return;
  }
}

Image pattern_image(const Texture& t) {
  Image img;
  img.w = img.h = TEXTURE_SIZE;
  img.bgra.resize(static_cast<std::size_t>(TEXTURE_SIZE) * TEXTURE_SIZE * 4);
  const int n = TEXTURE_SIZE;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double k = 1.0;
      // Depends on the position alone and uses unsigned arithmetic that wraps round, so a texture
      // comes out the same on each build. The values are 0 to 16.
      const unsigned noise = (static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u) % 17;
      if (t.pattern == "plates") {
        const bool seam = x % 32 < 2 || y % 32 < 2;
        const bool rivet = (x % 32 == 5 || x % 32 == 27) && (y % 32 == 5 || y % 32 == 27);
        k = seam ? 0.55 : rivet ? 1.35 : 0.95 + (noise % 5) * 0.02;
      } else if (t.pattern == "grid") {
        k = (x % 16 < 2 || y % 16 < 2) ? 0.6 : 1.0 + (noise % 3) * 0.03;
      } else if (t.pattern == "stripes") {
        k = ((x + y) / 8) % 2 ? 1.1 : 0.75;
        if (y < 4 || y >= n - 4) k = 0.5;
      } else if (t.pattern == "tiles") {
        const bool grout = x % 16 == 0 || y % 16 == 0;
        k = grout ? 0.5 : ((x / 16 + y / 16) % 2 ? 1.05 : 0.9);
      } else if (t.pattern == "rock") {
        // Brightness runs from 0.75 to about 1.23, as the remainder goes from 0 to 22.
        k = 0.75 + ((x * 7 + y * 13 + static_cast<int>(noise) * 5) % 23) / 46.0;
      } else {  // glow: a bright band with a dark frame
        const int d = std::min({x, y, n - 1 - x, n - 1 - y});
        k = d < 3 ? 0.5 : d < 10 ? 1.0 : 1.3;
      }
      std::uint8_t* p = img.at(x, y);
      // Bytes go in the order blue, green, red, alpha. Factors above 1 need the clamp: 230 on a
      // rivet would be 310 and becomes 255.
      p[0] = static_cast<std::uint8_t>(std::clamp(t.b * k, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(t.g * k, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(t.r * k, 0.0, 255.0));
      p[3] = 255;
    }
  return img;
}

Vec3 centre_of(const Vec3& lo, const Vec3& hi) { return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}; }

std::string stem(const Source& s) {
  // Cuts the extension off the world file's name; the result starts the names of the shapes and of
  // the texture list. A name without a dot is used whole.
  const std::size_t dot = s.world.rfind('.');
  return dot == std::string::npos ? s.world : s.world.substr(0, dot);
}

Output make_output(const Source& s) {
  Output out;
  // Without a slash, rfind gives npos and npos + 1 is 0, so the whole path is taken as the file
  // name.
  std::string world = "ZRQPC 5\n# Made by mklevel from " + s.path.substr(s.path.rfind('/') + 1) + "\n";
  std::set<std::string> used;
  for (const Room& r : s.rooms) {
    const Vec3 c = centre_of(r.lo, r.hi);
    const std::string shape = stem(s) + "_" + r.name;
    write_shape(out, s, r.line, shape, room_faces(r), r.tile, c);
    // Collects the textures on the level's surfaces. The set holds each name once, so a texture
    // shared by several rooms is made once per folder, and "force" lines are checked against it.
    used.insert({r.walls, r.floor, r.ceiling});
    std::string block;
    if (r.sized) {
      // The far corner and sizes back from it: the game turns negative
      // sizes round, so the box is the same as the two corners give.
      block = "( :wholeroom";
      // On an axis from 6 to 14 with its centre at 10, this form writes the corner 4 and the size
      // -8, where the other form writes -4 and 4.
      for (int i = 0; i < 3; ++i) block += " " + fmt(r.hi[i] - c[i]);
      for (int i = 0; i < 3; ++i) block += " " + fmt(r.lo[i] - r.hi[i]);
    } else {
      block = "( :wholeroom2";
      for (int i = 0; i < 3; ++i) block += " " + fmt(r.lo[i] - c[i]);
      for (int i = 0; i < 3; ++i) block += " " + fmt(r.hi[i] - c[i]);
    }
    if (!r.exclude.empty()) {
      block += " :exclude " + std::to_string(r.exclude.size());
      for (const std::string& e : r.exclude) block += " " + e;
    }
    if (r.open) block += " :all_environments";
    world += s.room_class + " " + r.name + " " + fmt(c[0]) + " " + fmt(c[1]) + " " + fmt(c[2]) + " 0 0 0 " + shape +
             ".fsd " + block + " )\n";
  }
  for (const Block& b : s.blocks) {
    const Vec3 c = centre_of(b.lo, b.hi);
    const std::string shape = stem(s) + "_" + b.name;
    // Walls have no tile key, so they are cut with the tile size that stands at the end of the
    // source.
    write_shape(out, s, b.line, shape, block_faces(b), s.tile, c);
    used.insert(b.texture);
    world += b.cls + " " + b.name + " " + fmt(c[0]) + " " + fmt(c[1]) + " " + fmt(c[2]) + " 0 0 0 " + shape +
             ".fsd " + b.keys + "\n";
  }
  std::string network = "ZRQPC 5\n# Made by mklevel from " + s.path.substr(s.path.rfind('/') + 1) + "\n";
  // Objects keep the order of the source within whichever of the two files they belong to.
  for (const Placed& p : s.placed) (p.network ? network : world) += p.text + "\n";
  world += "Paths\n";
  network += "Paths\n";
  if (!s.network.empty()) out.files.push_back({s.network, Bytes(network.begin(), network.end())});
  // The textures the level loads into the display at once, beside the world
  // file under its name with ".sat": only those of its own surfaces.
  if (!s.forced.empty()) {
    std::string list = "# Made by mklevel from " + s.path.substr(s.path.rfind('/') + 1) +
                       ": the textures loaded with the level\n";
    for (const auto& [line, name] : s.forced) {
      // Runs after the rooms and walls above, because `used` is complete only then.
      if (!used.count(name)) refuse(s, line, "texture \"" + name + "\" is on no surface of the level");
      list += "FORCE " + name + ".SUR\n";
    }
    out.files.push_back({stem(s) + ".sat", Bytes(list.begin(), list.end())});
  }
  for (const std::string& name : used)
    for (const std::string& folder : s.folders)
      out.files.push_back({folder + "/" + name + ".SUR", texture_file(pattern_image(s.textures.at(name)), 3)});
  // The world file must come first, since build_level reports the first file written as the
  // level's world file.
  out.files.insert(out.files.begin(), {s.world, Bytes(world.begin(), world.end())});
  return out;
}

}  // namespace

bool build_level(const std::string& source, const std::string& data_dir, Level_build& result, std::string& error) {
  Output out;
  // Refusals can come from the three steps in here, all before the first write, and they leave
  // `result` as it was.
  try {
    const Source s = read_source(source);
    check(s);
    out = make_output(s);
  } catch (const Refused& r) {
    error = r.message;
    return false;
  }
  result = {};
  for (const auto& [path, bytes] : out.files) {
    const std::string full = data_dir + "/" + path;
    const std::string dir = full.substr(0, full.rfind('/'));
    std::error_code ec;
    // With an error code passed in, a folder that cannot be made does not throw; the write that
    // follows decides whether the build fails.
    std::filesystem::create_directories(dir, ec);
    // Stops at the first failed write. Files written before it stay on disk and are listed in
    // result.written, while world_file is still unset.
    if (!write_file(full, bytes, error)) return false;
    result.written.push_back(full);
  }
  result.world_file = result.written.front();
  return true;
}

}  // namespace tk
