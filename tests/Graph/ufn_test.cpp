#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "Graph/ufn.h"
#include "core/fileio.h"
#include "core/stop.h"
#include "draw_recorder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const sColour green{0, 255, 0, 255};

void put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct Glyph_spec {
  int code, stride, rows, y_offset, advance;
  Bytes data;
};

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
  return ufn_bytes(2, 1, 2,
                   {{'A', 1, 2, 0, 3, {0xA0, 0xE0}},
                    {'B', 1, 3, 1, 4, {0xF0, 0x90, 0xF0}},
                    {0xE9, 1, 1, 0, 2, {0xC0}},
                    {'D', 1, 1, 0, 5, {0xF8}}});
}

std::set<std::pair<int, int>> pixels() {
  std::set<std::pair<int, int>> px;
  for (const Draw_call& c : draw_calls())
    if (c.kind == "pixel") px.insert({c.a, c.b});
  return px;
}

class UfnFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_draw_recorder(0, 199, 0, 99);
    dir = fs::temp_directory_path() / ("korv_fonts_" + std::to_string(::getpid()));
    fs::create_directories(dir / "D");
    old_cwd = fs::current_path();
    fs::current_path(dir);
    fileio_setup();
  }
  void TearDown() override {
    ufn_tidyup();
    fileio_tidyup();
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    reset_driver_slots();
  }
  void write(const fs::path& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  fs::path dir, old_cwd;
};

TEST_F(UfnFonts, UfnMeasuresLinesWithCarriageReturnsAndHighCodes) {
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
  ufn_draw_text("A\rB\xE9", 10, 20, &green);
  EXPECT_EQ(pixels(), (std::set<std::pair<int, int>>{
                          {10, 20}, {12, 20}, {10, 21}, {11, 21}, {12, 21},                          // A
                          {10, 27}, {11, 27}, {12, 27}, {13, 27}, {10, 28}, {13, 28},               // B, next line
                          {10, 29}, {11, 29}, {12, 29}, {13, 29}, {15, 26}, {16, 26}}));             // e-acute

  draw_calls().clear();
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
  truncated.resize(truncated.size() - 1);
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
  Bytes good15 = ufn_bytes(8, 0, 0, {{'A', 0, 1, 0, 2, {0x1F, 0x00, 0x00, 0x7C}}});
  std::unique_ptr<UfnFont> font(ufn_parse(good15.data(), good15.size()));
  ASSERT_TRUE(font);
  std::vector<sColour> seen;
  gfx_driver_slots.drv_pixel = [](std::int32_t x, std::int32_t y, const sColour* c) {
    draw_calls().push_back({"pixel", x, y, c->red, c->blue});
  };
  font->render(font.get(), 0, 0, 'A', &green);
  EXPECT_EQ(draw_calls(), (std::vector<Draw_call>{{"pixel", 0, 0, 0, 0xF8}, {"pixel", 1, 0, 0xF8, 0}}));
}

TEST_F(UfnFonts, UfnLoadsOnceAndSelectsOnlyLoadedFonts) {
  write("san8.ufn", small_font());
  write("other.ufn", ufn_bytes(2, 0, 0, {{'X', 1, 1, 0, 1, {0x80}}}));
  ufn_setup(current_dir_path);
  UfnFont* san8 = ufn_current();
  ASSERT_TRUE(san8) << "set-up loads san8 and makes it current";
  Ufn_entry* first = ufn_load(nullptr, "other");
  ASSERT_TRUE(first);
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
