// mkgui: writes the shapes of the front end's menu items: a plate with the
// item's word in raised block letters, in a normal and a brighter selected
// form ("<name>.fsd" and "<name>_s.fsd"), and the front-end craft.
//
//   mkgui out_folder
//
// The letters are 5 x 7 cells; the word faces -z, towards a craft flying up
// the hall from its origin.
#include <cstdio>
#include <cstring>
#include <string>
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

// Back faces are culled and a shape's polygons are drawn in their order, with
// no depth test, so an item's parts are emitted as they must overlap: the
// plate without its back face, the raised letters of the front (without their
// faces against the plate), then the plate's back face, which hides those
// letters when the spinning item turns away from the craft, and the word laid
// flat on the back, reading from behind as the front does from the front.
void add_raised_block(tk::Level& l, tk::P lo, tk::P hi, int id) {
  tk::add_box(l, lo, hi, id);
  l.polys.erase(l.polys.end() - 5);  // add_box's second face: the one at hi.z
}

// A plate from lo to hi; answers its back face (at hi.z), left for the caller
// to add after what stands out of the front.
tk::Poly add_plate(tk::Level& l, tk::P lo, tk::P hi, int id) {
  tk::add_box(l, lo, hi, id);
  const tk::Poly back = *(l.polys.end() - 5);
  l.polys.erase(l.polys.end() - 5);
  return back;
}

// A flat rectangle at depth z facing +z; its corners are shared with the
// rectangles added before it from `first` on, which keeps the shape within
// its point limit.
void add_back_quad(tk::Level& l, std::size_t first, double x0, double y0, double x1, double y1, double z,
                   int id) {
  auto point = [&](double x, double y) {
    for (std::size_t i = first; i < l.points.size(); ++i)
      if (l.points[i].x == x && l.points[i].y == y && l.points[i].z == z) return static_cast<int>(i);
    l.points.push_back({x, y, z});
    return static_cast<int>(l.points.size() - 1);
  };
  const int a = point(x0, y0), b = point(x1, y0), c = point(x1, y1), d = point(x0, y1);
  l.polys.push_back(tk::Poly{id, {a, b, c, d}});
}

// The word centred on the origin, its letters standing out of a plate.
std::string item_shape(const char* word, int plate, int letters) {
  tk::Level l{400, {}, {}};
  const int n = static_cast<int>(std::strlen(word));
  const double width = (n * 6 - 1) * CELL;
  const double x0 = -width / 2, y0 = 3.5 * CELL, back_z = 0.5;
  const tk::Poly back = add_plate(l, {x0 - 1, -y0 - 1, 0}, {x0 + width + 1, y0 + 1, back_z}, plate);
  std::vector<tk::P> cells;  // lower left corners, as seen from the front
  for (int i = 0; i < n; ++i) {
    const Glyph* g = glyph(word[i]);
    if (!g) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (g->rows[row][col] == '#')
          // +x is on the viewer's right when the item faces the craft.
          cells.push_back({x0 + (i * 6 + col) * CELL, y0 - (row + 1) * CELL, 0});
  }
  for (const tk::P& c : cells) add_raised_block(l, {c.x, c.y, -0.5}, {c.x + CELL, c.y + CELL, 0}, letters);
  l.polys.push_back(back);
  // Seen from behind, the viewer's right is -x. A row's neighbouring cells
  // make one quad.
  const std::size_t first = l.points.size();
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i + 1;
    while (j < cells.size() && cells[j].y == cells[i].y && cells[j].x == cells[j - 1].x + CELL) ++j;
    add_back_quad(l, first, -cells[j - 1].x - CELL, cells[i].y, -cells[i].x, cells[i].y + CELL, back_z, letters);
    i = j;
  }
  return tk::shape_text({l});
}

// A person of the crew gallery: a figure on a plate (the item shows its
// person's lines when the craft comes close).
std::string person_shape(int plate, int figure) {
  tk::Level l{400, {}, {}};
  const tk::Poly back = add_plate(l, {-2.5, -3.5, 0}, {2.5, 3.5, 0.5}, plate);
  add_raised_block(l, {-0.6, 1.2, -0.5}, {0.6, 2.4, 0}, figure);   // head
  add_raised_block(l, {-1.5, -2.5, -0.5}, {1.5, 0.9, 0}, figure);  // shoulders and body
  l.polys.push_back(back);
  return tk::shape_text({l});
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
