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

// The word centred on the origin, its letters standing out of a plate.
std::string item_shape(const char* word, int plate, int letters) {
  tk::Level l{400, {}, {}};
  const int n = static_cast<int>(std::strlen(word));
  const double width = (n * 6 - 1) * CELL;
  const double x0 = -width / 2, y0 = 3.5 * CELL;
  tk::add_box(l, {x0 - 1, -y0 - 1, 0}, {x0 + width + 1, y0 + 1, 0.5}, plate);
  for (int i = 0; i < n; ++i) {
    const Glyph* g = glyph(word[i]);
    if (!g) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (g->rows[row][col] == '#') {
          // +x is on the viewer's right when the item faces the craft.
          const double x = x0 + (i * 6 + col) * CELL, y = y0 - (row + 1) * CELL;
          tk::add_box(l, {x, y, -0.5}, {x + CELL, y + CELL, 0}, letters);
        }
  }
  return tk::shape_text({l});
}

// A person of the crew gallery: a figure on a plate (the item shows its
// person's lines when the craft comes close).
std::string person_shape(int plate, int figure) {
  tk::Level l{400, {}, {}};
  tk::add_box(l, {-2.5, -3.5, 0}, {2.5, 3.5, 0.5}, plate);
  tk::add_box(l, {-0.6, 1.2, -0.5}, {0.6, 2.4, 0}, figure);   // head
  tk::add_box(l, {-1.5, -2.5, -0.5}, {1.5, 0.9, 0}, figure);  // shoulders and body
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
