/*
 * Checks how PCX and Targa pictures are read into surfaces, how runs and screenshots are written
 * out as PCX, and how palette files are loaded. A typical test writes its input bytes into a
 * private directory, binds the memory driver in 8-bit or 565 form, loads through
 * create_file_surface and compares the stored pixels. The library's stop call is turned into a C++
 * exception, so a fatal message can be compared as a string. Driver slots, surfaces and the system
 * palette are global, so the fixture rebuilds them before a test and releases them in a fixed
 * order afterwards.
 */
#include "Graph/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/fileio.h"
#include "core/stop.h"
#include "Graph/gscreen.h"
#include "memory_driver.h"
#include "tools/lib/toolkit.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Thrown by the stop sink, so control leaves the library at the point of the stop. It owns a copy
// of the text, which therefore outlives the buffer the sink was given.
struct Stopped {
  std::string message;
};

// Makes a private directory the working directory for the length of one test and puts back the
// global state afterwards. A test that needs 8-bit surfaces calls bind_memory_driver(true) itself,
// since set-up binds the 565 form.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_memory_driver(false);
    // Process id plus test name keeps test programs running side by side out of each other's
    // files.
    dir = fs::temp_directory_path() /
          ("korv_img_" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    // Saved before the change of directory, because TearDown has to return there.
    old = fs::current_path();
    fs::current_path(dir);
    fileio_setup();
    alloc_colour_buffers();
    stop_set_sink([](const char*, const char* m, int) { throw Stopped{m}; });
  }
  void TearDown() override {
    // Dropped before the clean-up calls, so that a stop raised by one of them does not throw
    // Stopped.
    stop_set_sink(nullptr);
    stop_reset();
    // Must run while the driver slots are still bound, because freeing a surface goes through
    // drv_free_surface; the slots are reset last.
    free_all_surfaces();
    fileio_tidyup();
    // Leave the directory before deleting it: some platforms refuse to remove the working
    // directory of a running process.
    fs::current_path(old);
    fs::remove_all(dir);
    reset_driver_slots();
  }
  // Binary mode keeps bytes such as 0x0A unchanged. The temporary stream closes at the end of the
  // statement, so the file is complete before a reader opens it.
  void write(const std::string& name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Runs f and returns the text of the stop it raised, or "(no stop)" if it returned normally.
  // Other exceptions pass through and fail the test.
  std::string stop_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const Stopped& s) {
      return s.message;
    }
    return "(no stop)";
  }
  fs::path dir, old;
};

// Builds a picture in which, at the sizes used here (5 x 3 and 14 x 8), no two pixels share a
// colour, so a pixel read from the wrong place shows up.
tk::Image pattern(int w, int h) {
  tk::Image img;
  img.w = w;
  img.h = h;
  img.bgra.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      // Bytes run blue, green, red, alpha. The casts wrap past 255: at x 7 blue is 280 - 256 = 24.
      p[0] = static_cast<std::uint8_t>(x * 40);
      p[1] = static_cast<std::uint8_t>(y * 60);
      p[2] = static_cast<std::uint8_t>(200 - x * 30 - y * 10);
      p[3] = 255;
    }
  return img;
}

TEST_F(Images, PcxReadsBackPixelForPixel) {
  const tk::Image img = pattern(5, 3);  // odd width: lines are padded to 6
  tk::Palette pal = tk::palette_for(img);
  const Bytes indices = tk::to_indices(img, pal);
  write("p8.pcx", tk::build_pcx_indexed(5, 3, indices, pal));
  write("p24.pcx", tk::build_pcx_rgb(img));

  // Rebinding sets the format for surfaces made from here on; the palettised form lets the test
  // compare raw indices.
  bind_memory_driver(true);
  sSurface* s8 = create_file_surface(0, 5, 3, 0, 0, current_dir_path, "p8.pcx", 0, 0);
  ASSERT_TRUE(s8);
  // The index array has no padding, so its row step is 5 although the file's lines take 6 bytes:
  // pixel (4,1) is indices[9]. A reader that kept the pad byte would shift the later rows.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel_index(s8, 0, x, y), indices[y * 5 + x]) << x << "," << y;
  EXPECT_EQ(s8->palette->entries[0].flag, 0) << "entry 0 is transparent";
  EXPECT_EQ(s8->palette->entries[1].flag, 0xFF);
  // rgb is packed three bytes to an entry, so entry 1 begins at 3.
  EXPECT_EQ(s8->palette->entries[1].red, pal.rgb[3]);

  // This clears the memory driver's storage, so the pixels of s8 must not be read after it.
  bind_memory_driver(false);
  sSurface* s16 = create_file_surface(0, 5, 3, 0, 0, current_dir_path, "p24.pcx", 0, 0);
  ASSERT_TRUE(s16);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const sColour c = pixel_colour(s16, 0, x, y);
      const std::uint8_t* want = img.at(x, y);
      // A 565 surface keeps five bits of red and blue and six of green, and the decoder returns
      // the lost bits as zero. Red 170 (0xAA) at (1,0) comes back as 168 (0xA8).
      EXPECT_EQ(c.red, want[2] & 0xF8) << x << "," << y;
      EXPECT_EQ(c.green, want[1] & 0xFC) << x << "," << y;
      EXPECT_EQ(c.blue, want[0] & 0xF8) << x << "," << y;
    }
}

TEST_F(Images, HandWrittenPcxWithPaletteAndSmallerImage) {
  // 4 x 2, 8 bits, one plane, run-length: row 0 = 1 1 1 2, row 1 = 3 x4.
  Bytes b(128, 0);
  // Header fields by offset: 0 maker, 1 version, 2 run-length coding, 3 bits per pixel, 8 xmax, 10
  // ymax, 65 planes, 66 bytes per line. The maxima are inclusive, so 3 and 1 describe a 4 x 2
  // picture.
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8, b[8] = 3, b[10] = 1, b[65] = 1, b[66] = 4;
  // A byte with both top bits set is a count in its low six bits, followed by the value: 0xC3, 1
  // gives three 1s. The plain 2 completes row 0, and 0xC4, 3 gives the four pixels of row 1.
  for (std::uint8_t v : {0xC3, 1, 2, 0xC4, 3}) b.push_back(v);
  // The marker 12 stands just before the 768 palette bytes that end the file.
  b.push_back(12);
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i)});
  write("hand.pcx", b);
  bind_memory_driver(true);
  // The surface is larger than the picture: only the overlap is written.
  sSurface* s = create_file_surface(0, 6, 3, 0, 0, current_dir_path, "hand.pcx", 0, 0);
  ASSERT_TRUE(s);
  // Zeros are what the driver filled the surface with, so they prove that column 4 onward and row
  // 2 were left alone.
  const std::uint8_t want[3][6] = {{1, 1, 1, 2, 0, 0}, {3, 3, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel_index(s, 0, x, y), want[y][x]) << x << "," << y;
  EXPECT_EQ(s->palette->entries[0].flag, 0);
  EXPECT_EQ(s->palette->entries[200].flag, 0xFF);
  EXPECT_EQ(s->palette->entries[200].red, 200);
  EXPECT_EQ(s->palette->entries[200].blue, 55);
}

TEST_F(Images, TextureLevelsComeFromOnePictureSideBySide) {
  // Level 0 (8 x 8) at x 0, level 1 (4 x 4) at x 8, level 2 (2 x 2) at x 12.
  tk::Image img = pattern(14, 8);
  tk::Palette pal = tk::palette_for(img);
  const Bytes idx = tk::to_indices(img, pal);
  write("mips.pcx", tk::build_pcx_indexed(14, 8, idx, pal));
  bind_memory_driver(true);
  // Top mip level 2 makes the driver hold three levels, 8, 4 and 2 pixels wide.
  sSurface* s = create_file_surface(SURF_TEXTURE, 8, 8, 2, 0, current_dir_path, "mips.pcx", 0, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(pixel_index(s, 0, 7, 7), idx[7 * 14 + 7]);
  EXPECT_EQ(pixel_index(s, 1, 0, 0), idx[8]);
  // Level 1 starts at column 8, so its pixel (3,3) is column 11 of row 3: 3 * 14 + 11 = 53. Level
  // 2 starts at column 12, which puts its (1,1) at 27.
  EXPECT_EQ(pixel_index(s, 1, 3, 3), idx[3 * 14 + 11]);
  EXPECT_EQ(pixel_index(s, 2, 1, 1), idx[1 * 14 + 13]) << "a narrow last level keeps the stream in step";
}

// Builds an 18-byte Targa header followed by blue, green, red, alpha pixels. The type, bits and
// id_length arguments change the header alone, so a test can claim a format that the data does not
// have.
Bytes targa(int w, int h, const std::vector<sColour>& bottom_up, std::uint8_t type = 2, std::uint8_t bits = 32,
            std::uint8_t id_length = 0) {
  Bytes b(18, 0);
  // The width takes two bytes, low one first: 5000 is 0x1388, stored as 0x88, 0x13. Height gets
  // its low byte only, so h must stay below 256.
  b[0] = id_length, b[2] = type, b[12] = static_cast<std::uint8_t>(w), b[13] = static_cast<std::uint8_t>(w >> 8);
  b[14] = static_cast<std::uint8_t>(h), b[16] = bits;
  for (const sColour& c : bottom_up) b.insert(b.end(), {c.blue, c.green, c.red, c.flag});
  return b;
}

TEST_F(Images, TargaRowsAreStoredBottomFirst) {
  // 3 x 2: the file's first row is the picture's bottom row.
  const std::vector<sColour> px = {{0, 0, 10, 255}, {0, 0, 20, 255}, {0, 0, 30, 255},
                                   {0, 0, 40, 255}, {0, 0, 50, 255}, {0, 0, 60, 255}};
  write("t.tga", targa(3, 2, px));
  bind_memory_driver(false);
  // The 2 x 2 rectangle at x offset 1.
  sSurface* s = create_file_surface(0, 2, 2, 0, 0, current_dir_path, "t.tga", 1, 0);
  ASSERT_TRUE(s);
  // Surface row 0 comes from the file's second row, and x offset 1 skips its first pixel, which
  // leaves 50 and 60. The mask is the 565 loss: 50 becomes 48.
  EXPECT_EQ(pixel_colour(s, 0, 0, 0).red, 50 & 0xF8);
  EXPECT_EQ(pixel_colour(s, 0, 1, 0).red, 60 & 0xF8);
  EXPECT_EQ(pixel_colour(s, 0, 0, 1).red, 20 & 0xF8);
  EXPECT_EQ(pixel_colour(s, 0, 1, 1).red, 30 & 0xF8);
}

TEST_F(Images, ImageNamesAreKeptWholeOrRefused) {
  // 16 characters fill a stored-format name field; texture lists give longer ones.
  const std::vector<sColour> px = {{0, 0, 80, 255}};
  for (const std::string name : {"sixteen_char.tga", "a_picture_with_a_long_name.tga"}) {
    write(name, targa(1, 1, px));
    sSurface* s = create_file_surface(0, 1, 1, 0, 0, current_dir_path, name.c_str(), 0, 0);
    ASSERT_TRUE(s) << name;
    // 80 is 0x50 with its low three bits clear, so it survives 565 unchanged and needs no mask.
    EXPECT_EQ(pixel_colour(s, 0, 0, 0).red, 80) << name;
    free_file_surface(s);
  }
  // A 200-character name is refused with a null surface and not with a stop; a stop would throw
  // here and fail the test.
  EXPECT_EQ(create_file_surface(0, 1, 1, 0, 0, current_dir_path, std::string(200, 'x').c_str(), 0, 0), nullptr);
}

TEST_F(Images, BadHeadersStopWithTheirMessage) {
  // A valid 4 x 2 picture that the PCX cases damage a few bytes at a time, so that a refusal can
  // be traced to the bytes changed.
  Bytes pcx = tk::build_pcx_indexed(4, 2, Bytes(8, 1), tk::game_palette());
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  Bytes bad_maker = pcx, bad_version = pcx, narrow_lines = pcx, huge_lines = pcx, huge_picture = pcx;
  bad_maker[0] = 9;
  bad_version[1] = 3;
  narrow_lines[66] = 2;  // bytes per line below the width
  // Width 65535 (xmax 0xFFFE plus one) equals the line length 0xFFFF, so the refusal cannot come
  // from lines being shorter than the picture is wide.
  huge_lines[66] = 0xFF, huge_lines[67] = 0xFF, huge_lines[8] = 0xFE, huge_lines[9] = 0xFF;
  // 60000 x 60000 (xmax = ymax = 59999, bytes per line 60000).
  huge_picture[8] = huge_picture[10] = 0x5F, huge_picture[9] = huge_picture[11] = 0xEA;
  huge_picture[66] = 0x60, huge_picture[67] = 0xEA;
  // 100 bytes end inside the 128-byte header.
  const Bytes truncated(pcx.begin(), pcx.begin() + 100);
  // Targa messages carry the file name and PCX ones do not. The e.pcx case has the right first
  // byte, 10, but is shorter than a header.
  const std::vector<Case> cases = {
      {"a.pcx", bad_maker, "Not recognised as a PCX image file"},
      {"b.pcx", bad_version, "Bad PCX version: 3"},
      {"c.pcx", narrow_lines, "Not recognised as a PCX image file"},
      {"d.pcx", huge_lines, "Not recognised as a PCX image file"},
      {"e.pcx", Bytes(20, 10), "Not recognised as a PCX image file"},
      {"f.pcx", huge_picture, "Not recognised as a PCX image file"},
      {"g.pcx", truncated, "Not recognised as a PCX image file"},
      {"a.tga", targa(1, 1, {{}}, 2, 32, 1), "Not a supported TARGA image file a.tga"},
      {"b.tga", targa(1, 1, {{}}, 2, 24), "Not 32 bit pixels in b.tga"},
      {"c.tga", targa(1, 1, {{}}, 10), "Bad TARGA image type: c.tga: 10"},
      {"d.tga", targa(5000, 1, {}), "Not a supported TARGA image file d.tga"},
      {"e.tga", Bytes(40, 0x5A), "Not a supported TARGA image file e.tga"},
  };
  // Puts a bad file through three routes: the stopping load, the try_ function, and a load under
  // soft faults. All must give the same text.
  for (const Case& c : cases) {
    write(c.name, c.bytes);
    EXPECT_EQ(stop_of([&] { create_file_surface(0, 4, 2, 0, 0, current_dir_path, c.name, 0, 0); }), c.message)
        << c.name;
    // The non-stopping forms answer -1 with the same message.
    const bool is_pcx = std::string(c.name).ends_with(".pcx");
    std::string why;
    // Both readers have one signature, so the extension picks the function. -1 means a bad file,
    // while 0 means a file that is not there, as the end of the test checks.
    EXPECT_EQ((is_pcx ? try_read_pcx_image : try_read_targa_image)(current_dir_path, c.name, nullptr, 0, 0, 1, 1,
                                                                    nullptr, &why),
              -1)
        << c.name;
    EXPECT_EQ(why, c.message) << c.name;
    // Surfaces made under soft faults are kept without pixels and marked.
    Soft_image_faults soft;
    // Declared outside the lambda because stop_of hands back only a string.
    sSurface* s = nullptr;
    EXPECT_EQ(stop_of([&] { s = create_file_surface(SURF_TEXTURE, 4, 2, 1, 0, current_dir_path, c.name, 0, 0); }),
              "(no stop)")
        << c.name;
    ASSERT_TRUE(s) << c.name;
    EXPECT_TRUE(s->unreadable) << c.name;
    // The surface has two levels, yet one message is expected: a bad file is reported once, not
    // once per level.
    ASSERT_EQ(soft.messages().size(), 1u) << c.name;
    EXPECT_EQ(soft.messages()[0], std::string(c.name) + ": " + c.message);
    // A refill reads nothing and answers success.
    EXPECT_EQ(s->loader(s, s->loader_record), 1) << c.name;
    EXPECT_EQ(soft.messages().size(), 1u) << c.name;
    free_file_surface(s);
  }
  // Outside the scope the stop is back.
  EXPECT_EQ(stop_of([&] { create_file_surface(0, 4, 2, 0, 0, current_dir_path, "a.pcx", 0, 0); }),
            "Not recognised as a PCX image file");
  // A missing file is neither a stop nor -1, and the message pointer may be null.
  EXPECT_EQ(try_read_pcx_image(current_dir_path, "missing.pcx", nullptr, 0, 0, 1, 1, nullptr, nullptr), 0);
  EXPECT_EQ(read_pcx_image(current_dir_path, "missing.pcx", nullptr, 0, 0, 1, 1), 0);
  EXPECT_EQ(read_targa_image(current_dir_path, "missing.tga", nullptr, 0, 0, 1, 1), 0);
}

TEST_F(Images, RunsAreCodedAsTheReaderExpects) {
  struct Case {
    Bytes in, out;
  };
  // A run holds at most 63, written 0xFF, so 130 splits into 63 + 63 + 4. A lone 0xC5 would read
  // as a count and is written as a run of one, 193 then 0xC5; 0x41 has no such clash and stays a
  // single byte.
  const Case cases[] = {
      {Bytes(130, 7), {255, 7, 255, 7, 0xC4, 7}},
      {{0xC5}, {193, 0xC5}},
      {{0x41}, {0x41}},
      {{1, 2, 2}, {1, 0xC2, 2}},
      {Bytes(63, 9), {0xFF, 9}},
  };
  for (const Case& c : cases) {
    Bytes out;
    pcx_encode_runs(c.in.data(), c.in.size(), out);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(Images, ScreenshotOfOddWidthReadsBackWithItsTrueRows) {
  bind_memory_driver(false);
  sSurface* screen = create_surface(0, 5, 3, 0, 0, 256, nullptr, nullptr);
  ASSERT_TRUE(screen);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const sColour c{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 100), 0x80, 255};
      const std::uint32_t v = screen->encoder(screen, &c);
      // The 565 value is stored low byte first, the order in which pixel_colour puts it together
      // again.
      std::uint8_t* p = Memory_surfaces::get().pixel(screen, 0, x, y);
      p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
    }
  gscreen.screen = screen;
  gscreen.width = 5;
  gscreen.height = 3;
  save_screen_pcx(current_dir_path, "GRAB00.PCX");
  // Cleared so that the global does not keep pointing at a surface that tear-down frees.
  gscreen.screen = nullptr;

  std::ifstream in(dir / "GRAB00.PCX", std::ios::binary);
  // The extra parentheses stop this line from being parsed as a function declaration.
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An assert, since the checks below index into the header.
  ASSERT_GE(file.size(), 128u);
  EXPECT_EQ(file[8] | file[9] << 8, 4) << "xmax is the width less one";
  EXPECT_EQ(file[66] | file[67] << 8, 6) << "planes padded to an even width";
  EXPECT_EQ(file[65], 3);

  sSurface* back = create_file_surface(0, 5, 3, 0, 0, current_dir_path, "GRAB00.PCX", 0, 0);
  ASSERT_TRUE(back);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Both surfaces are 565, so the colours already carry the same rounding and must match
      // exactly.
      const sColour a = pixel_colour(screen, 0, x, y), b = pixel_colour(back, 0, x, y);
      EXPECT_EQ(a.red, b.red) << x << "," << y;
      EXPECT_EQ(a.green, b.green) << x << "," << y;
      EXPECT_EQ(a.blue, b.blue) << x << "," << y;
    }
}

TEST_F(Images, PaletteFileSetsEntriesFlagsAndInverseTable) {
  // Two lists, headed by their row counts 3 and 2: index with hexadecimal red, green, blue, then
  // index with flag. Index 300 lies outside the requested range 0 to 255.
  const std::string text = "# test palette\n3\n0,10,20,30\n5, FF,80,00\n300,01,02,03\n2\n5,01\n7,02\n";
  write("COLS.FCD", Bytes(text.begin(), text.end()));
  // One byte for each 15-bit colour. The loader is given just the .FCD name and finds this file by
  // the shared stem.
  Bytes fpi(0x8000, 0);
  for (int c = 0; c < 0x8000; ++c) fpi[c] = static_cast<std::uint8_t>(c & 0xFF);
  write("COLS.FPI", fpi);
  // Dirties an entry that the file does not mention, to show that loading clears it.
  system_palette.entries[9] = sColour{1, 1, 1, 1};
  ASSERT_EQ(load_palette_file(current_dir_path, "COLS.FCD", 0, 255), 1);
  // Points into the global palette, so it shows the result of the later loads too.
  const sColour* e = system_palette.entries;
  EXPECT_EQ(e[0].red, 0x10);
  EXPECT_EQ(e[0].flag, 0) << "entry 0 keeps flag 0";
  EXPECT_EQ(e[5].red, 0xFF);
  EXPECT_EQ(e[5].green, 0x80);
  EXPECT_EQ(e[5].flag, 1) << "the flag list overrides";
  EXPECT_EQ(e[7].flag, 2);
  EXPECT_EQ(e[9].flag, 0) << "entries in the range are cleared first";
  ASSERT_TRUE(system_palette.inverse_table);
  EXPECT_EQ(system_palette.inverse_table[0x7FFF], 0xFF);

  // With the file gone, a second load must also drop the table left by the first.
  fs::remove(dir / "COLS.FPI");
  ASSERT_EQ(load_palette_file(current_dir_path, "COLS.FCD", 0, 255), 1);
  EXPECT_EQ(system_palette.inverse_table, nullptr) << "no table file, no table";
  EXPECT_EQ(load_palette_file(current_dir_path, "NONE.FCD", 0, 255), 0);

  // Over-long values: eight digits keep their low byte, a ninth ends the list.
  const std::string big = "3\n1,FFFFFFFF,7FFFFFFF,80000000\n2,123456789,00,00\n3,01,02,03\n";
  write("COLS.FCD", Bytes(big.begin(), big.end()));
  // The load still answers 1 although the list breaks off at entry 2.
  ASSERT_EQ(load_palette_file(current_dir_path, "COLS.FCD", 0, 255), 1);
  EXPECT_EQ(e[1].red, 0xFF);
  EXPECT_EQ(e[1].green, 0xFF);
  EXPECT_EQ(e[1].blue, 0x00);
  // The zeros in entries 2 and 3 come from the clearing that precedes the list.
  EXPECT_EQ(e[2].red, 0) << "a nine-digit value is refused";
  EXPECT_EQ(e[3].red, 0) << "and reading stops there";
}

}  // namespace
