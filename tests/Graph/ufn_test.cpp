/*
 * Builds small font files byte by byte and checks how they are parsed, measured, drawn, refused
 * and looked up by name. The bytes come from ufn_bytes, with small_font as the shared sample, and
 * go either straight to ufn_parse or to disk and then through ufn_setup and ufn_load. The load by
 * name needs the file written and the folder set up first. Drawing is checked through the list
 * behind draw_calls, which has to be cleared between two drawings in one test.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/stop.h"
#include "font_folder.h"
#include "Graph/gsurface.h"
#include "Graph/ufn.h"

namespace {

using namespace font_test;

// The data's length is written from data itself, so a case can hold fewer bytes than its rows
// need. The 15-bit and 24-bit glyphs leave stride at 0 and take their width from advance.
struct Glyph_spec {
  int code, stride, rows, y_offset, advance;
  Bytes data;
};

// Writes the header and then, for each glyph, its fields followed directly by its data. Stride,
// rows, offset and advance are cut to one byte each.
Bytes ufn_bytes(int type, int extra, int spacing, const std::vector<Glyph_spec>& glyphs) {
  Bytes b = {0x31, 0x4E, 0x46, 0x55};
  put16(b, type);
  put16(b, extra);
  put16(b, spacing);
  put16(b, static_cast<int>(glyphs.size()));
  for (const Glyph_spec& g : glyphs) {
    put16(b, g.code);
    b.push_back(static_cast<std::uint8_t>(g.stride));
    b.push_back(static_cast<std::uint8_t>(g.rows));
    b.push_back(static_cast<std::uint8_t>(g.y_offset));
    b.push_back(static_cast<std::uint8_t>(g.advance));
    put16(b, static_cast<int>(g.data.size()));
    b.insert(b.end(), g.data.begin(), g.data.end());
  }
  return b;
}

// Three one-bit glyphs (A 3 wide, B 4 wide, an e-acute above 127, no space) and a D.
Bytes small_font() {
  // Bits run from the high end of a byte: 0xA0 is 101, so A's top row sets columns 0 and 2. The
  // header's 1 widens each glyph and its 2 is the gap between lines.
  return ufn_bytes(2, 1, 2,
                   {{'A', 1, 2, 0, 3, {0xA0, 0xE0}},
                    {'B', 1, 3, 1, 4, {0xF0, 0x90, 0xF0}},
                    {0xE9, 1, 1, 0, 2, {0xC0}},
                    {'D', 1, 1, 0, 5, {0xF8}}});
}

// A set forgets order and repeats, so a pixel drawn twice looks the same as one drawn once.
std::set<std::pair<int, int>> pixels() {
  std::set<std::pair<int, int>> px;
  for (const Draw_call& c : draw_calls())
    if (c.kind == "pixel") px.insert({c.a, c.b});
  return px;
}

class UfnFonts : public Font_folder {
 protected:
  void free_fonts() override { ufn_tidyup(); }
};

TEST_F(UfnFonts, UfnMeasuresLinesWithCarriageReturnsAndHighCodes) {
  // Pointer and size come from two calls that build equal bytes; both temporaries last until the
  // parse has returned.
  std::unique_ptr<UfnFont> font(ufn_parse(small_font().data(), small_font().size()));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->height, 4);  // B: 3 rows below offset 1
  write("small.ufn", small_font());
  ufn_setup(current_dir_path);
  ASSERT_TRUE(ufn_load(nullptr, "small"));

  struct Case {
    const char* text;
    int width, height;
  };
  const int line = 2 + 4;  // spacing + height
  // A glyph counts its advance plus the header's 1: A is 3 + 1 = 4, B is 5, D is 6. "D\rAB" is
  // therefore max(6, 9) = 9 wide and 2 * 6 = 12 high.
  const Case cases[] = {
      {"AB", 4 + 5, line},
      {"AB\rD", 4 + 5, 2 * line},           // the wider of the two lines
      {"D\rAB", 9, 2 * line},
      {"A\nB", 4 + 5, line},                 // a line feed is ignored
      {"\xE9", 3, line},                     // codes above 127 have glyphs too
      {"A\fB", 4 + 5, line},                 // no space glyph: a form feed adds nothing
      {"AZ", 4, line},                       // no glyph: nothing
  };
  for (const Case& c : cases) {
    std::int32_t w = -1, h = -1;
    EXPECT_EQ(ufn_measure_text(c.text, &w, &h), line);
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(h, c.height) << c.text;
  }
}

TEST_F(UfnFonts, UfnDrawsGlyphBitsClippedToTheWindow) {
  write("small.ufn", small_font());
  ufn_setup(current_dir_path);
  ASSERT_TRUE(ufn_load(nullptr, "small"));
  // B starts one line down, at 20 + 6, and its offset of 1 puts its top row at 27. The e-acute
  // follows at x 10 + 5 = 15 with no offset, so at y 26.
  ufn_draw_text("A\rB\xE9", 10, 20, &green);
  EXPECT_EQ(pixels(), (std::set<std::pair<int, int>>{
                          {10, 20}, {12, 20}, {10, 21}, {11, 21}, {12, 21},                          // A
                          {10, 27}, {11, 27}, {12, 27}, {13, 27}, {10, 28}, {13, 28},               // B, next line
                          {10, 29}, {11, 29}, {12, 29}, {13, 29}, {15, 26}, {16, 26}}));             // e-acute

  draw_calls().clear();
  // The window's left edge 11 and top edge 21 still belong to it: A loses column 10 and row 20 and
  // keeps two pixels.
  bind_draw_recorder(11, 199, 21, 99);
  ufn_draw_text("A", 10, 20, &green);
  EXPECT_EQ(pixels(), (std::set<std::pair<int, int>>{{11, 21}, {12, 21}}));
}

TEST_F(UfnFonts, UfnRefusesBadFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes bad_magic = small_font();
  bad_magic[0] = 0;
  Bytes truncated = small_font();
  // The cut takes D's one data byte, while its length field still says 1.
  truncated.resize(truncated.size() - 1);
  // The sizes that fail: 3 rows of stride 1 need 3 bytes and get 2; an advance of 9 does not fit
  // the 8 bits of one byte; 2 x 2 pixels of 15-bit colour need 8 bytes and get 6.
  const Case cases[] = {
      {"magic", bad_magic},
      {"truncated", truncated},
      {"no renderer for the type", ufn_bytes(6, 0, 0, {{'A', 1, 1, 0, 1, {0x80}}})},
      {"data shorter than rows times stride", ufn_bytes(2, 0, 0, {{'A', 1, 3, 0, 8, {0xFF, 0xFF}}})},
      {"stride narrower than the advance", ufn_bytes(2, 0, 0, {{'A', 1, 1, 0, 9, {0xFF}}})},
      {"15-bit data short", ufn_bytes(8, 0, 0, {{'A', 0, 2, 0, 2, {1, 0, 1, 0, 1, 0}}})},
  };
  for (const Case& c : cases) {
    std::unique_ptr<UfnFont> font(ufn_parse(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(font) << c.what;
  }
}

// Every glyph type through its pixel decoder: a 3 x 2 glyph at (4, 6), drawn
// 1 lower by its offset, whose clear pixels draw nothing.
TEST_F(UfnFonts, UfnGlyphsOfEveryTypeDrawTheirPixels) {
  init_palettes();
  // Colours are listed blue, green, red, flag. The flag 0x77 differs from the 0xFF expected below,
  // which shows that drawing sets the flag itself.
  system_palette.entries[5] = sColour{0x10, 0x20, 0x30, 0x77};
  system_palette.entries[9] = sColour{0x40, 0x50, 0x60, 0x77};
  struct Case {
    const char* what;
    int type, stride;
    Bytes data;
    std::vector<Draw_call> drawn;  // pixel x, y, red, blue | flag << 8
  };
  // The 0xEE bytes fill each row up to its stride of 4 and must not be drawn. 15-bit values have
  // their low byte first: 0x1F, 0x00 is 0x001F, full blue, widened to 0xF8. Green is not recorded,
  // so the 0x03E0 pixel shows just its flag.
  const Case cases[] = {
      {"bits", 2, 1, {0xA0, 0x40}, {{"pixel", 4, 7, 0, 0xFF00}, {"pixel", 6, 7, 0, 0xFF00}, {"pixel", 5, 8, 0, 0xFF00}}},
      {"palette indices", 4, 4, {5, 0, 0, 0xEE, 0, 0, 9, 0xEE},
       {{"pixel", 4, 7, 0x30, 0xFF10}, {"pixel", 6, 8, 0x60, 0xFF40}}},
      {"15-bit colours", 8, 0, {0x1F, 0x00, 0, 0, 0x00, 0x7C, 0, 0, 0, 0, 0xE0, 0x03},
       {{"pixel", 4, 7, 0, 0xFFF8}, {"pixel", 6, 7, 0xF8, 0xFF00}, {"pixel", 6, 8, 0, 0xFF00}}},
      {"24-bit colours", 16, 0, {0x30, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
       {{"pixel", 4, 7, 0x30, 0xFF10}, {"pixel", 5, 8, 1, 0xFF00}}},
  };
  for (const Case& c : cases) {
    Bytes bytes = ufn_bytes(c.type, 0, 0, {{'A', c.stride, 2, 1, 3, c.data}});
    std::unique_ptr<UfnFont> font(ufn_parse(bytes.data(), bytes.size()));
    ASSERT_TRUE(font) << c.what;
    draw_calls().clear();
    // Takes the place of the fixture's pixel recorder to keep the colour too: blue 0x10 with flag
    // 0xFF becomes 0xFF10.
    gfx_driver_slots.drv_pixel = [](std::int32_t x, std::int32_t y, const sColour* p) {
      draw_calls().push_back({"pixel", x, y, p->red, p->blue | p->flag << 8});
    };
    EXPECT_EQ(font->render(font.get(), 4, 6, 'A', &green), 3) << c.what;
    EXPECT_EQ(draw_calls(), c.drawn) << c.what;
  }
}

TEST_F(UfnFonts, UfnLoadsOnceAndSelectsOnlyLoadedFonts) {
  // This file must exist before ufn_setup, which loads it.
  write("san8.ufn", small_font());
  write("other.ufn", ufn_bytes(2, 0, 0, {{'X', 1, 1, 0, 1, {0x80}}}));
  ufn_setup(current_dir_path);
  UfnFont* san8 = ufn_current();
  ASSERT_TRUE(san8) << "set-up loads san8 and makes it current";
  Ufn_entry* first = ufn_load(nullptr, "other");
  ASSERT_TRUE(first);
  // With the file gone, a second load can succeed just from memory.
  fs::remove(dir / "other.ufn");
  EXPECT_EQ(ufn_load(nullptr, "other"), first) << "a loaded name is not read again";
  EXPECT_EQ(ufn_current(), san8);
  EXPECT_EQ(ufn_select("missing"), 0);
  EXPECT_EQ(ufn_current(), san8);
  EXPECT_EQ(ufn_select("other"), 1);
  EXPECT_EQ(ufn_current(), first->font);
  EXPECT_EQ(ufn_load(nullptr, "absent"), nullptr);
}

}  // namespace
