// mkgui: writes the shapes of the front end's menu items: a plate with the
// item's word in block letters on both faces, in a normal and a brighter selected
// form ("<name>.fsd" and "<name>_s.fsd"), and the front-end craft.
//
//   mkgui out_folder
//
// The letters are 5 x 7 cells; the word faces -z, towards a craft flying up
// the hall from its origin, and reads the same from behind.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/shapes.h"

namespace {

struct Glyph {
  char c;
  const char* rows[7];
};

const Glyph glyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {".####", "#....", "#....", "#..##", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
};

const Glyph* glyph(char c) {
  for (const Glyph& g : glyphs)
    if (g.c == c) return &g;
  return nullptr;
}

constexpr double CELL = 0.5;  // world units per letter cell
constexpr double PLATE = 0.5;  // the plate's thickness
constexpr double LIFT = 0.05;  // how far a face's marks stand off the plate

// The items spin and have no depth test: the shape draw sorts a shape's
// polygons by their farthest point along one direction for each eighth of the
// space round it, and culls back faces. Letters standing out of the plate
// cannot be sorted that way (a letter's side seen past the plate's far corner
// sorts nearer than the plate's back and is drawn over it), so each face of
// the plate carries its marks as flat quads lifted a little off it: from
// either side the plate's face sorts behind every mark on it, the other face's
// marks are culled, and the marks never overlap each other.
//
// Marks of one face in cells of CELL: each cell's corners are shared with its
// neighbours', so neighbouring cells meet along whole edges and the
// rasteriser leaves no gap between them.
using Cell = std::pair<int, int>;  // column from the left, row from the bottom

struct Face_marks {
  tk::Level& l;
  tk::P origin;  // the lower left corner of cell (0, 0) as seen from the front
  bool front;    // faces -z (read from the front) or +z (read from behind)
  std::vector<std::pair<Cell, int>> corners;

  int corner(int cx, int cy) {
    for (const auto& c : corners)
      if (c.first == Cell{cx, cy}) return c.second;
    // Seen from behind the viewer's right is -x: the face is mirrored there,
    // which also turns its quads to face +z.
    const double x = origin.x + cx * CELL;
    l.points.push_back({front ? x : -x, origin.y + cy * CELL, origin.z});
    corners.push_back({{cx, cy}, static_cast<int>(l.points.size() - 1)});
    return corners.back().second;
  }
  void cell(Cell c, int id) {
    const int a = corner(c.first, c.second), b = corner(c.first + 1, c.second),
              d = corner(c.first + 1, c.second + 1), e = corner(c.first, c.second + 1);
    l.polys.push_back(tk::Poly{id, {a, e, d, b}});  // as add_box's face at lo.z turns
  }
};

// A plate from lo to hi (z from 0 to PLATE) with the cells from `origin` on
// marked on both faces, read the same way from either side.
std::string plate_shape(tk::P lo, tk::P hi, tk::P origin, const std::vector<Cell>& cells, int plate, int marks) {
  tk::Level l{400, {}, {}};
  tk::add_box(l, {lo.x, lo.y, 0}, {hi.x, hi.y, PLATE}, plate);
  for (const bool front : {true, false}) {
    Face_marks face{l, {origin.x, origin.y, front ? -LIFT : PLATE + LIFT}, front, {}};
    for (const Cell& c : cells) face.cell(c, marks);
  }
  return tk::shape_text({l});
}

// The word centred on the origin, its letters marked on a plate.
std::string item_shape(const char* word, int plate, int letters) {
  const int n = static_cast<int>(std::strlen(word));
  const double width = (n * 6 - 1) * CELL;
  const double x0 = -width / 2, y0 = 3.5 * CELL;
  std::vector<Cell> cells;
  for (int i = 0; i < n; ++i) {
    const Glyph* g = glyph(word[i]);
    if (!g) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (g->rows[row][col] == '#') cells.push_back({i * 6 + col, 6 - row});
  }
  return plate_shape({x0 - 1, -y0 - 1, 0}, {x0 + width + 1, y0 + 1, 0}, {x0, -y0, 0}, cells, plate, letters);
}

// A person of the crew gallery: a figure on a plate (the item shows its
// person's lines when the craft comes close).
std::string person_shape(int plate, int figure) {
  // The head 1.2 wide over shoulders 3 wide, in cells of 0.5 from (-1.5, -2.5).
  std::vector<Cell> cells;
  for (int y = 7; y < 10; ++y)  // head
    for (int x = 2; x < 4; ++x) cells.push_back({x, y});
  for (int y = 0; y < 7; ++y)  // shoulders and body
    for (int x = 0; x < 6; ++x) cells.push_back({x, y});
  return plate_shape({-2.5, -3.5, 0}, {2.5, 3.5, 0}, {-1.5, -2.5, 0}, cells, plate, figure);
}

// The front-end craft: a small wedge, seen only by outside cameras.
std::string craft_shape() {
  tk::Level l{400, {}, {}};
  tk::add_box(l, {-1.5, -0.4, -2}, {1.5, 0.4, 2}, tk::cube(2, 3, 5));
  return tk::shape_text({l});
}

struct Item {
  const char* file;
  const char* word;
};
const Item items[] = {{"m_easy", "EASY"},        {"m_normal", "NORMAL"},     {"m_hard", "HARD"},
                      {"m_load", "LOAD"},        {"m_exit", "EXIT"},         {"m_impos", "INSANE"},
                      {"m_net", "NETWORK"},      {"m_save", "SAVE"},         {"m_cont", "CONTINUE"},
                      {"m_crew", "CREW"},        {"m_replay", "REPLAY"},     {"m_savego", "SAVE GO"}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkgui out_folder\n");
    return 2;
  }
  const std::string out = argv[1];
  bool ok = true;
  for (const Item& it : items) {
    ok &= tk::save("mkgui", out + "/" + it.file + ".fsd", item_shape(it.word, tk::cube(1, 1, 2), tk::cube(3, 3, 4)));
    ok &= tk::save("mkgui", out + "/" + it.file + "_s.fsd", item_shape(it.word, tk::cube(1, 2, 4), tk::cube(5, 5, 1)));
  }
  ok &= tk::save("mkgui", out + "/m_person.fsd", person_shape(tk::cube(1, 1, 2), tk::cube(4, 3, 2)));
  ok &= tk::save("mkgui", out + "/m_person_s.fsd", person_shape(tk::cube(1, 2, 4), tk::cube(5, 5, 3)));
  ok &= tk::save("mkgui", out + "/guiship.fsd", craft_shape());
  return ok ? 0 : 1;
}
