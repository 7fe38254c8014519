#include "Graph/texfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/fileio.h"
#include "core/pool.h"
#include "Graph/gscreen.h"
#include "Graph/image.h"
#include "memory_driver.h"
#include "tools/lib/toolkit.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_memory_driver(false);
    dir = fs::temp_directory_path() / ("korv_tex_" + std::to_string(::getpid()) +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
    fileio_setup();
    alloc_colour_buffers();
    set_texture_detail(0);
    set_min_texture_width(1);
    set_texture_class(-1);
    gscreen.caps = 0x4000;  // textures of display class 3: classes 0, 1, 2, 3 in that order
  }
  void TearDown() override {
    free_all_surfaces();
    fileio_tidyup();
    fs::current_path(old);
    fs::remove_all(dir);
    set_texture_detail(0);
    set_min_texture_width(1);
    reset_driver_slots();
  }
  void write(const std::string& name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  fs::path dir, old;
};

// Levels where every pixel of level l carries l in blue and its x, y in red, green.
// Version 3 files store the chain down to 1 x 1 (stored = -1); others their mips only.
tk::SurFormat levels_format(int w, int h, int mips, bool indexed, bool rle, int format_class = 0, bool full = true) {
  tk::SurFormat f;
  f.indexed = indexed;
  f.rle = rle;
  f.format_class = format_class;
  for (int i = 0; i < 256; ++i) f.palette.rgb[i * 3] = static_cast<std::uint8_t>(i);
  int last = mips;
  if (full)
    while ((w >> (last + 1)) > 0 || (h >> (last + 1)) > 0) ++last;
  for (int l = 0; l <= last; ++l) {
    const int lw = std::max(1, w >> l), lh = std::max(1, h >> l);
    Bytes px;
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        if (indexed) {
          // Runs of 192, 193 and 255 exercise every run-length case.
          px.push_back(static_cast<std::uint8_t>(x < 2 ? 192 : x < 4 ? 193 : x < 6 ? 255 : l + 1));
        } else {
          px.insert(px.end(), {static_cast<std::uint8_t>(l * 16 + format_class * 64), static_cast<std::uint8_t>(y * 4),
                               static_cast<std::uint8_t>(x * 4), 255});
        }
      }
    f.levels.push_back(px);
  }
  return f;
}

Bytes texture(int version, int w, int h, int mips, std::vector<tk::SurFormat> formats) {
  tk::SurFile f;
  f.version = version;
  f.width = w;
  f.height = h;
  f.mip_count = mips;
  f.mip_distance = 8;
  f.flags = 0;
  f.formats = std::move(formats);
  return tk::build_ssurface(f);
}

TEST_F(Textures, IndexedRunLengthLevelsAndPalette) {
  write("i.sur", texture(3, 8, 8, 2, {levels_format(8, 8, 2, true, true)}));
  bind_memory_driver(true);
  sSurface* s = load_texture_file(current_dir_path, "i.sur", SURF_TEXTURE);
  ASSERT_TRUE(s) << texture_trace_message();
  EXPECT_EQ(s->top_mip_level, 2);
  EXPECT_EQ(s->mip_switch, 8 * 1024);
  EXPECT_EQ(pixel_index(s, 0, 0, 0), 192);
  EXPECT_EQ(pixel_index(s, 0, 2, 3), 193);
  EXPECT_EQ(pixel_index(s, 0, 5, 7), 255);
  EXPECT_EQ(pixel_index(s, 0, 7, 7), 1);
  EXPECT_EQ(pixel_index(s, 1, 3, 3), 193);
  EXPECT_EQ(pixel_index(s, 2, 1, 1), 192);
  EXPECT_EQ(s->palette->entries[40].red, 40);
  EXPECT_EQ(s->palette->entries[0].flag, 0);
  EXPECT_EQ(s->palette->entries[40].flag, 0xFF);
}

TEST_F(Textures, DetailSkipsTheLargestLevels) {
  struct Case {
    int version, width, mips, min_width, detail;
    int want_width, want_top, first_file_level;
  };
  const Case cases[] = {
      {3, 256, 3, 8, 2, 64, 3, 2},  // five halvings allowed: skip stays 2, all levels kept
      {2, 256, 3, 8, 5, 32, 0, 3},  // skip limited to the mip count, one level left
      {1, 64, 2, 1, 1, 32, 1, 1},
      {3, 64, 2, 1, 0, 64, 2, 0},
      {3, 16, 3, 0, 0, 16, 3, 0},   // a minimum of 0 counts as 1
      {3, 64, 2, 1, -1, 64, 2, 0},  // "-T-1": no detail
      {1, 64, 2, 1, 40, 16, 0, 2},  // a detail far beyond the levels keeps the last
  };
  for (const Case& c : cases) {
    set_min_texture_width(c.min_width);
    set_texture_detail(c.detail);
    write("d.sur", texture(c.version, c.width, c.width, c.mips, {levels_format(c.width, c.width, c.mips, false, c.version != 2, 0, c.version == 3)}));
    sSurface* s = load_texture_file(current_dir_path, "d.sur", SURF_TEXTURE);
    ASSERT_TRUE(s) << c.version << " " << texture_trace_message();
    EXPECT_EQ(s->width, c.want_width) << "version " << c.version;
    EXPECT_EQ(s->top_mip_level, c.want_top) << "version " << c.version;
    // Blue holds the file level a surface level came from.
    EXPECT_EQ(pixel_colour(s, 0, 1, 1).blue, (c.first_file_level * 16) & 0xF8) << "version " << c.version;
    EXPECT_EQ(pixel_colour(s, 0, 1, 2).green, 8) << "rows in step, version " << c.version;
    free_texture_file(s);
  }
}

TEST_F(Textures, StoredFormatIsChosenByClass) {
  // Tags of classes 1 and 0: a class-0 display takes class 1 first for textures.
  write("m.sur", texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false, 1), levels_format(4, 4, 0, false, false, 0)}));
  gscreen.caps = 0x80;
  sSurface* s = load_texture_file(current_dir_path, "m.sur", SURF_TEXTURE);
  ASSERT_TRUE(s);
  EXPECT_EQ(pixel_colour(s, 0, 1, 1).blue, 64) << "class 1 is stored with blue 64";
  set_texture_class(3);  // classes 0, 1, 2, 3 in that order
  sSurface* t = load_texture_file(current_dir_path, "m.sur", SURF_TEXTURE);
  ASSERT_TRUE(t);
  EXPECT_EQ(pixel_colour(t, 0, 1, 1).blue, 0);
  set_texture_class(-1);
}

// The data tools' texture files: a device that takes only palettised textures
// (display class 0, or 1 as the mono device's colour mode 0 sets it) reads the
// indexed copy, with the picture's own colours and a transparent index 0; a
// direct-colour device (class 3) reads the true colours.
TEST_F(Textures, ToolTextureFilesServePalettisedAndDirectColourDevices) {
  tk::Image img;
  img.w = img.h = 8;
  const std::uint8_t red[4] = {16, 48, 200, 255}, blue[4] = {224, 96, 8, 255}, clear[4] = {0, 0, 0, 0};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t* c = x == 7 && y == 7 ? clear : (x + y) % 2 ? blue : red;
      img.bgra.insert(img.bgra.end(), c, c + 4);
    }
  write("t.sur", tk::texture_file(img, 2));
  struct Case {
    std::uint32_t caps;
    std::int32_t class_override;
    bool palettised;
  };
  const Case cases[] = {{0x80 | 0x8000, -1, true}, {0x80 | 0x8000, 1, true}, {0x4000, -1, false}};
  for (const Case& c : cases) {
    bind_memory_driver(c.palettised);
    gscreen.caps = c.caps;
    set_texture_class(c.class_override);
    sSurface* s = load_texture_file(current_dir_path, "t.sur", SURF_TEXTURE);
    ASSERT_TRUE(s) << texture_trace_message();
    EXPECT_EQ(s->top_mip_level, 2);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{3, 6}}) {
      const std::uint8_t* want = (x + y) % 2 ? blue : red;
      sColour got = pixel_colour(s, 0, x, y);
      if (c.palettised) {
        got = s->palette->entries[pixel_index(s, 0, x, y)];
        EXPECT_EQ(got.flag, 0xFF);
      }
      const int mask = c.palettised ? 0xFF : 0xF8;  // 16-bit surfaces keep 5 or 6 bits
      EXPECT_EQ(got.blue, want[0] & mask) << "caps " << c.caps << " at " << x << ", " << y;
      EXPECT_EQ(got.green, want[1] & mask & (c.palettised ? 0xFF : 0xFC));
      EXPECT_EQ(got.red, want[2] & mask) << "caps " << c.caps;
    }
    if (c.palettised) {
      EXPECT_EQ(pixel_index(s, 0, 7, 7), 0) << "the clear pixel";
      EXPECT_EQ(s->palette->entries[0].flag, 0);
    }
    free_texture_file(s);
  }
  set_texture_class(-1);
}

// A tool texture of more shades than an indexed copy holds (a wall's stone,
// steel's blue-grey) keeps its hues on the palettised device: every pixel's
// palette colour lies near its own, not on the grey the display palette's
// coarse cube offers for it.
TEST_F(Textures, ToolTexturesOfManyShadesKeepTheirHuesWhenPalettised) {
  struct Case {
    const char* what;
    int base[3];  // red, green, blue of the darkest shade
    int by_x[3];  // added per column
    int by_y[3];  // added per row
  };
  // 32 x 32 pixels of as many shades (more than an indexed copy holds).
  const Case cases[] = {
      {"stone brown", {100, 88, 70}, {2, 0, 1}, {0, 2, 1}},
      {"steel blue-grey", {96, 100, 118}, {1, 0, 2}, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tk::Image img;
    img.w = img.h = 32;
    auto shade = [&c](int x, int y, int ch) { return c.base[ch] + c.by_x[ch] * x + c.by_y[ch] * y; };
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint8_t px[4] = {static_cast<std::uint8_t>(shade(x, y, 2)), static_cast<std::uint8_t>(shade(x, y, 1)),
                                    static_cast<std::uint8_t>(shade(x, y, 0)), 255};
        img.bgra.insert(img.bgra.end(), px, px + 4);
      }
    write("shades.sur", tk::texture_file(img, 2));
    bind_memory_driver(true);
    gscreen.caps = 0x80 | 0x8000;
    set_texture_class(1);
    sSurface* s = load_texture_file(current_dir_path, "shades.sur", SURF_TEXTURE);
    ASSERT_TRUE(s) << texture_trace_message();
    int worst = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const sColour got = s->palette->entries[pixel_index(s, 0, x, y)];
        worst = std::max({worst, std::abs(got.red - shade(x, y, 0)), std::abs(got.green - shade(x, y, 1)),
                          std::abs(got.blue - shade(x, y, 2))});
      }
    EXPECT_LE(worst, 8) << "the largest difference of a channel";
    free_texture_file(s);
    set_texture_class(-1);
  }
}

TEST_F(Textures, BadFilesAnswerNull) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* trace;
  };
  Bytes five_tags = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  five_tags[34] = 5;
  Bytes bad_magic = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  bad_magic[0] = 'X';
  Bytes bad_version = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  bad_version[8] = 4;
  Bytes short_data = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  short_data.resize(256 + 6 + 22 + 10);
  Bytes bad_pixels = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  bad_pixels[256 + 6 + 2] = 24;  // BGRA with 24 bits per pixel
  Bytes climbing = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  std::memcpy(&climbing[256 + 6 + 4], "../x.pcx", 8);
  // Two bytes of a good file edited: a mip count of 49, a side of 65535.
  Bytes many_mips = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  many_mips[30] = 49;
  Bytes many_mips_v1 = texture(1, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  many_mips_v1[22] = 49;
  Bytes huge = texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)});
  huge[26] = huge[27] = huge[28] = huge[29] = 0xFF;
  const std::vector<Case> cases = {
      {"five tags", five_tags, "Invalid Tag-Table Size [5]: bad.sur"},
      {"magic", bad_magic, "Invalid ID [3]: bad.sur"},
      {"version", bad_version, "Unsupported version [4]: bad.sur"},
      {"short pixel data", short_data, "Error reading level 0: bad.sur"},
      {"pixel size", bad_pixels, "Invalid BGRA8888 Pixel Size [24]: bad.sur"},
      {"image name leaving the folder", climbing, "Invalid image name in bad.sur"},
      {"header only", Bytes(100, 0), "Error reading header: bad.sur"},
      {"mip count", many_mips, "Invalid Mip Count [49]: bad.sur"},
      {"mip count, version 1", many_mips_v1, "Invalid Mip Count [49]: bad.sur"},
      {"65535 x 65535", huge, "Invalid Size [65535 x 65535]: bad.sur"},
  };
  for (const Case& c : cases) {
    write("bad.sur", c.bytes);
    EXPECT_EQ(load_texture_file(current_dir_path, "bad.sur", SURF_TEXTURE), nullptr) << c.what;
    EXPECT_STREQ(texture_trace_message(), c.trace) << c.what;
  }
  set_min_texture_width(8);
  write("small.sur", texture(3, 4, 4, 0, {levels_format(4, 4, 0, false, false)}));
  EXPECT_EQ(load_texture_file(current_dir_path, "small.sur", SURF_TEXTURE), nullptr);
  EXPECT_STREQ(texture_trace_message(), "Texture width [4] smaller than legal minimum [8] in small.sur");
}

TEST_F(Textures, FormatNamingAnImageReadsItAtTheFirstUsedLevel) {
  // The image holds levels 0 (8 wide) and 1 (4 wide) side by side.
  tk::Image img;
  img.w = 12;
  img.h = 8;
  img.bgra.assign(12 * 8 * 4, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[2] = x < 8 ? 0x10 : 0xF0;
      p[3] = 255;
    }
  write("pic.pcx", tk::build_pcx_rgb(img));
  tk::SurFormat f;
  f.image_name = "pic.pcx";
  write("named.sur", texture(3, 8, 8, 1, {f}));
  set_texture_detail(1);
  sSurface* s = load_texture_file(current_dir_path, "named.sur", SURF_TEXTURE);
  ASSERT_TRUE(s) << texture_trace_message();
  EXPECT_EQ(s->width, 4);
  EXPECT_EQ(pixel_colour(s, 0, 0, 0).red, 0xF0) << "read from x 8, where the first used level lies";
  // The header's 8 is in units of 1024, moved out by the one skipped level,
  // as for textures whose pixels follow in the file.
  EXPECT_EQ(s->mip_switch, 8 * 1024 * 2);
  set_texture_detail(0);
  // Freeing it gives its image loader record back to the pool (the pool
  // hands out the block freed last first).
  void* record = s->loader_record;
  ASSERT_TRUE(record);
  free_texture_file(s);
  void* again = block_alloc(sizeof(sFile_surface_record));
  EXPECT_EQ(again, record);
  block_free(again, sizeof(sFile_surface_record));
}

// A texture's pixels are read again whenever the display's surfaces are made
// anew (a change of 3D device), long after the search path it was loaded
// through was freed by its loader: the surface reads the file as it is then,
// through a path of its own, both for pixels in the texture file and for an
// image the file names.
TEST_F(Textures, ASurfaceReadsItsFileAgainAfterItsPathIsFreed) {
  // An 8 x 8 texture file in one colour (red), its pixels in the file or in a picture it names.
  auto write_texture = [&](bool image, std::uint8_t red) {
    tk::SurFormat f;
    if (image) {
      tk::Image img;
      img.w = img.h = 8;
      img.bgra.assign(8 * 8 * 4, 255);
      for (int i = 0; i < 64; ++i) img.bgra[i * 4 + 2] = red;
      write("pic.pcx", tk::build_pcx_rgb(img));
      f.image_name = "pic.pcx";
    } else {
      for (int w = 8; w >= 1; w /= 2) {
        Bytes px;
        for (int i = 0; i < w * w; ++i) px.insert(px.end(), {0, 0, red, 255});
        f.levels.push_back(px);
      }
    }
    write("t.sur", texture(3, 8, 8, 0, {f}));
  };
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "a named picture" : "pixels in the file");
    write_texture(image, 0x40);
    spath* folder = new_spath(dir.c_str(), nullptr);
    ASSERT_TRUE(folder);
    sSurface* s = load_texture_file(folder, "t.sur", SURF_TEXTURE);
    ASSERT_TRUE(s) << texture_trace_message();
    EXPECT_EQ(pixel_colour(s, 0, 3, 3).red, 0x40);
    free_spath(folder);
    spath* other = new_spath("/", nullptr);  // may take the freed path's place
    write_texture(image, 0xC0);
    ASSERT_TRUE(s->loader);
    EXPECT_EQ(s->loader(s, s->loader_record), 1);
    EXPECT_EQ(pixel_colour(s, 0, 3, 3).red, 0xC0);
    free_spath(other);
    free_texture_file(s);
  }
}

TEST_F(Textures, ReloadAppliesANewDetail) {
  write("r.sur", texture(3, 32, 32, 2, {levels_format(32, 32, 2, false, true)}));
  sSurface* s = load_texture_file(current_dir_path, "r.sur", SURF_TEXTURE);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 32);
  ASSERT_EQ(reload_textures(1), 1);
  EXPECT_EQ(pixel_colour(s, 0, 1, 1).blue, 16);
  ASSERT_EQ(reload_textures(0), 1);
  EXPECT_EQ(s->width, 32);
  EXPECT_EQ(pixel_colour(s, 0, 1, 1).blue, 0);
}

}  // namespace
