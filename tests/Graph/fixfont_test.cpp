/*
 * Parses, selects and draws small fixed-width fonts built in memory. One byte builder feeds both
 * fixed_font_parse directly and the files that font_select reads from the scratch folder, and
 * drawing is judged by the calls the recorder keeps. The selected font persists between calls, so
 * the fixture frees all fonts after each test.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/stop.h"
#include "font_folder.h"
#include "Graph/fixfont.h"

namespace {

using namespace font_test;

class Fonts : public Font_folder {
 protected:
  void free_fonts() override { font_free_all(); }
};

// "1 8 8\n" fonts: rows of one byte, the upper half of the 16-bit row.
Bytes fixed_font(const std::string& head, int rows_per_glyph, int row_bytes, std::size_t glyphs) {
  Bytes b(head.begin(), head.end());
  for (std::size_t g = 0; g < glyphs; ++g)
    for (int r = 0; r < rows_per_glyph; ++r) {
      // Glyph '!' (1) has its rightmost pixel in column 3; 'A' (33) a full first row.
      std::uint16_t row = g == 1 && r == 2 ? 0x3000 : g == 33 && r == 0 ? 0xFF00 : 0;
      if (row_bytes == 1)
        b.push_back(static_cast<std::uint8_t>(row >> 8));
      else
        put16(b, row);
    }
  return b;
}

TEST_F(Fonts, FixedFontWidthsComeFromTheRightmostSetBit) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"one-byte rows", fixed_font("1 8 8\n", 8, 1, 96)},
      {"two-byte rows, low byte first", fixed_font("2 8 8\n", 8, 2, 96)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FixedFont> f(fixed_font_parse(c.bytes.data(), c.bytes.size()));
    ASSERT_TRUE(f) << c.what;
    // 0x3000 sets columns 2 and 3, counted from 0 at the left, so the width is 3 + 1 = 4.
    EXPECT_EQ(f->widths[1], 4) << c.what;
    EXPECT_EQ(f->widths[33], 8) << c.what;
    EXPECT_EQ(f->widths[2], 1) << c.what << ": an empty glyph is one pixel wide";
    EXPECT_EQ(f->widths[0], 7) << c.what << ": space is the width less one";
    EXPECT_EQ(f->rows[1 * 8 + 2], 0x3000) << c.what;
  }
  // Data ending early: later glyphs stay empty.
  Bytes early = fixed_font("1 8 8\n", 8, 1, 40);
  std::unique_ptr<FixedFont> f(fixed_font_parse(early.data(), early.size()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->widths[33], 8);
  // Glyph 50 lies beyond the 40 supplied; it takes the full width of 8, not the single pixel of an
  // empty glyph that was read.
  EXPECT_EQ(f->widths[50], 8);

  // Widths 0 and 17 and heights 0 and 65 are rejected; a row has only 16 bits.
  for (const char* head : {"1 0 8\n", "1 17 8\n", "1 8 0\n", "1 8 65\n", "x"}) {
    Bytes b = fixed_font(head, 8, 1, 96);
    EXPECT_EQ(fixed_font_parse(b.data(), b.size()), nullptr) << head;
  }
}

TEST_F(Fonts, FixedFontSelectFallsBackToTheDFolderAndCaches) {
  write("D/font69", fixed_font("1 8 8\n", 8, 1, 96));
  FixedFont* f = font_select("font69");
  ASSERT_TRUE(f);
  fs::remove(dir / "D/font69");
  EXPECT_EQ(font_select("font69"), f) << "cached under the plain name";
  EXPECT_EQ(font_select("nothing"), f) << "a missing font keeps the current one";
}

TEST_F(Fonts, FixedFontCharactersAreClippedToTheWindow) {
  write("font69", fixed_font("1 8 8\n", 8, 1, 96));
  ASSERT_TRUE(font_select("font69"));
  bind_draw_recorder(10, 100, 5, 50);
  EXPECT_EQ(font_draw_char(7, 5, 'A', &green), 8);
  // Row 0 of 'A' is full: three columns cut off at the left.
  ASSERT_FALSE(draw_calls().empty());
  // The character starts 3 columns left of 10, so 0xFF00 shifts left by 3 to 0xF800 and 5 columns
  // remain.
  EXPECT_EQ(draw_calls()[0], (Draw_call{"mask", 10, 5, 5, 0xF800}));
  draw_calls().clear();
  EXPECT_EQ(font_draw_char(97, 3, 'A', &green), 8);
  ASSERT_EQ(draw_calls().size(), 6u) << "rows above the window are skipped";
  // Columns 97 to 100 fit, hence width 4. Rows at y 3 and 4 are cut, so drawing begins at row 2 of
  // the glyph, which is empty but still drawn.
  EXPECT_EQ(draw_calls()[0], (Draw_call{"mask", 97, 5, 4, 0}));
  draw_calls().clear();
  font_draw_char(1, 5, 'A', &green);
  EXPECT_TRUE(draw_calls().empty()) << "wholly left";
  EXPECT_EQ(font_draw_char(20, 20, 200, &green), 0);

  draw_calls().clear();
  bind_draw_recorder(0, 10000, 0, 100);
  std::string text(150, 'A');
  // Only the first 100 of the 150 characters count, each advancing by its width of 8 plus 1.
  EXPECT_EQ(font_draw_text(0, 0, text.c_str(), &green), 100 * 9);
}

TEST_F(Fonts, FixedFontTextWithoutAFontStops) {
  // Throwing takes control out of font_draw_text and back to the test.
  stop_set_sink([](const char*, const char* message, int) { throw std::string(message); });
  try {
    font_draw_text(0, 0, "x", &green);
    FAIL() << "no stop";
  } catch (const std::string& message) {
    EXPECT_EQ(message, "No font selected");
  }
  stop_set_sink(nullptr);
  stop_reset();
}

}  // namespace
