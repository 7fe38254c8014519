/*
 * Turns pictures and font outlines into the bytes of game data files: SSURFACE textures, PCX
 * pictures and two kinds of bitmap font. Pictures are held as BGRA bytes, and the builders return
 * a whole file in memory, which write_file then puts on disk. The longest path is texture_file,
 * which halves a picture down to one pixel, reduces each size to palette indices as well, and
 * hands both forms to build_ssurface. Palette index 0 is kept for transparent pixels throughout,
 * so colour matching for opaque pixels starts at index 1.
 */
#include "tools/lib/toolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb_image.h>
#include <stb_image_write.h>

namespace tk {

bool load_png(const std::string& path, Image& out, std::string& error) {
  int w = 0, h = 0, n = 0;
  // The last argument makes stb_image deliver four channels whatever the file holds, so n, the
  // file's own count, is not needed for the copy.
  unsigned char* rgba = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!rgba) {
    error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot read");
    return false;
  }
  out.w = w;
  out.h = h;
  out.bgra.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < out.bgra.size(); i += 4) {
    // stb_image delivers red first and Image keeps blue first, so the outer two channels change
    // places; rgba_of undoes this for saving.
    out.bgra[i + 0] = rgba[i + 2];
    out.bgra[i + 1] = rgba[i + 1];
    out.bgra[i + 2] = rgba[i + 0];
    out.bgra[i + 3] = rgba[i + 3];
  }
  stbi_image_free(rgba);
  return true;
}

namespace {
Bytes rgba_of(const Image& img) {
  Bytes rgba(img.bgra.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i + 0] = img.bgra[i + 2];
    rgba[i + 1] = img.bgra[i + 1];
    rgba[i + 2] = img.bgra[i + 0];
    rgba[i + 3] = img.bgra[i + 3];
  }
  return rgba;
}
}  // namespace

bool save_png(const std::string& path, const Image& img) {
  const Bytes rgba = rgba_of(img);
  return stbi_write_png(path.c_str(), img.w, img.h, 4, rgba.data(), img.w * 4) != 0;
}

bool save_bmp(const std::string& path, const Image& img) {
  Bytes rgb;
  const Bytes rgba = rgba_of(img);
  // Three of every four bytes are copied, which drops alpha.
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    rgb.insert(rgb.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i), rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3);
  return stbi_write_bmp(path.c_str(), img.w, img.h, 3, rgb.data()) != 0;
}

// Averages blocks of two by two pixels, each channel by itself, alpha included. An odd size rounds
// down, so a width of 5 gives 2 and the last column is not used; a side of 1 stays 1.
Image half_size(const Image& img) {
  Image out;
  out.w = std::max(1, img.w / 2);
  out.h = std::max(1, img.h / 2);
  out.bgra.resize(static_cast<std::size_t>(out.w) * out.h * 4);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0, n = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            // The clamp takes effect only when a side is 1 pixel: that row or column is then
            // counted twice, so n is still 4.
            int sx = std::min(img.w - 1, x * 2 + dx), sy = std::min(img.h - 1, y * 2 + dy);
            sum += img.at(sx, sy)[c];
            ++n;
          }
        // Adding half the divisor rounds to nearest: a sum of 10 gives (10 + 2) / 4 = 3.
        out.at(x, y)[c] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
  return out;
}

// Writes to a temporary name beside the target and renames it at the end, so a write that breaks
// off does not leave a half-written file under the final name.
bool write_file(const std::string& path, const Bytes& bytes, std::string& error) {
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + tmp;
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and the result counts, because buffered bytes may
  // reach the disk only here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Appends the low byte first, whatever the host's byte order, and drops everything above 16 bits:
// 0x1234 becomes 34 12.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Overwrites bytes that must already exist, as b does not grow; used for header fields and for
// offsets known only later.
static void set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

static void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

// Fills all 256 entries: 0 to 9 fixed colours, 10 to 29 greys from black to white, 30 to 245 a
// cube of six steps per channel, 246 to 255 a brown ramp. The cube's index formula must stay the
// same as in cube() of the shape tools.
Palette game_palette() {
  Palette p;
  auto set = [&](int i, int r, int g, int b) {
    p.rgb[i * 3 + 0] = static_cast<std::uint8_t>(r);
    p.rgb[i * 3 + 1] = static_cast<std::uint8_t>(g);
    p.rgb[i * 3 + 2] = static_cast<std::uint8_t>(b);
  };
  static const int extra[][3] = {
      {0, 0, 0},       {255, 255, 255}, {255, 64, 32},  {255, 200, 0},  {64, 255, 64},
      {64, 160, 255},  {255, 96, 192},  {32, 224, 224}, {160, 96, 48},  {96, 96, 128},
  };
  for (int i = 0; i < 10; ++i) set(i, extra[i][0], extra[i][1], extra[i][2]);
  for (int i = 0; i < 20; ++i) set(10 + i, 255 * i / 19, 255 * i / 19, 255 * i / 19);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) set(30 + 36 * r + 6 * g + b, 51 * r, 51 * g, 51 * b);
  for (int i = 0; i < 10; ++i) set(246 + i, 128 + 12 * i, 96 + 8 * i, 48 + 4 * i);
  return p;
}

// Searches first to last inclusive by squared distance. On a tie the lowest index wins, and an
// empty range returns first.
int nearest_index(const Palette& pal, int r, int g, int b, int first, int last) {
  int best = first, best_d = 1 << 30;
  for (int i = first; i <= last; ++i) {
    int dr = r - pal.rgb[i * 3], dg = g - pal.rgb[i * 3 + 1], db = b - pal.rgb[i * 3 + 2];
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

Bytes to_indices(const Image& img, const Palette& pal) {
  Bytes out(static_cast<std::size_t>(img.w) * img.h);
  // Remembers the index found for each colour, since a search may compare 255 entries and pictures
  // repeat their colours.
  std::map<std::uint32_t, std::uint8_t> cache;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* px = &img.bgra[i * 4];
    // Alpha is cut at 128: anything below becomes index 0, whatever its colour.
    if (px[3] < 128) {
      out[i] = 0;
      continue;
    }
    std::uint32_t key = px[0] | px[1] << 8 | px[2] << 16;
    auto it = cache.find(key);
    // The search starts at 1, so an opaque black pixel cannot turn into the transparent index.
    if (it == cache.end())
      it = cache.emplace(key, static_cast<std::uint8_t>(nearest_index(pal, px[2], px[1], px[0], 1, 255))).first;
    out[i] = it->second;
  }
  return out;
}

// Gives each distinct opaque colour its own entry from index 1 up, in ascending order of red, then
// green, then blue. With more than 255 such colours it falls back to the game palette.
Palette palette_for(const Image& img) {
  std::map<std::uint32_t, int> colours;
  for (std::size_t i = 0; i < img.bgra.size(); i += 4) {
    if (img.bgra[i + 3] < 128) continue;
    colours.emplace(img.bgra[i] | img.bgra[i + 1] << 8 | img.bgra[i + 2] << 16, 0);
    if (colours.size() > 255) return game_palette();
  }
  Palette p;
  int i = 1;
  for (auto& [key, unused] : colours) {
    p.rgb[i * 3 + 0] = static_cast<std::uint8_t>(key >> 16);
    p.rgb[i * 3 + 1] = static_cast<std::uint8_t>(key >> 8);
    p.rgb[i * 3 + 2] = static_cast<std::uint8_t>(key);
    ++i;
  }
  return p;
}

// A run of up to 63 equal bytes becomes 192 plus its length, then the value. A lone byte up to 192
// stands for itself, while a larger one needs a run of 1 so that it is not read as a length: 7 7 7
// 5 200 becomes 195 7 5 193 200.
Bytes sur_rle(const std::uint8_t* data, std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; i < n;) {
    std::size_t run = 1;
    while (i + run < n && run < 63 && data[i + run] == data[i]) ++run;
    if (run == 1 && data[i] <= 192) {
      out.push_back(data[i]);
    } else {
      out.push_back(static_cast<std::uint8_t>(192 + run));
      out.push_back(data[i]);
    }
    i += run;
  }
  return out;
}

// Takes exactly 16 bytes: at most 15 characters, then zeros, so the field always ends in a zero.
static void put_name16(Bytes& b, const std::string& name) {
  for (int i = 0; i < 16; ++i)
    b.push_back(i < static_cast<int>(name.size()) && i < 15 ? static_cast<std::uint8_t>(name[i]) : 0);
}

// Writes all 256 reds, then the greens, then the blues, unlike the PCX palette, which keeps each
// colour's three bytes together.
static void put_palette_planes(Bytes& b, const Palette& pal) {
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) b.push_back(pal.rgb[i * 3 + c]);
}

// Levels one after another, each as planes (one indexed, four BGRA), optionally coded.
static void put_levels_planar(Bytes& b, const SurFile& file, const SurFormat& fmt) {
  // Every stored level is written: version 3 readers may go below the mip count
  // when the texture detail skips the largest levels.
  for (int level = 0; level < static_cast<int>(fmt.levels.size()); ++level) {
    // Shifting gives the same sizes as repeated half_size calls, so each level must hold w * h
    // pixels of that size.
    std::size_t w = std::max(1, file.width >> level), h = std::max(1, file.height >> level);
    const Bytes& px = fmt.levels[level];
    int planes = fmt.indexed ? 1 : 4;
    for (int p = 0; p < planes; ++p) {
      Bytes plane(w * h);
      // Four-channel pixels are split into planes in the order blue, green, red, alpha.
      for (std::size_t i = 0; i < w * h; ++i) plane[i] = fmt.indexed ? px[i] : px[i * 4 + p];
      if (fmt.rle) {
        // Each plane is coded by itself, so no run crosses into the next plane or level.
        Bytes coded = sur_rle(plane.data(), plane.size());
        b.insert(b.end(), coded.begin(), coded.end());
      } else {
        b.insert(b.end(), plane.begin(), plane.end());
      }
    }
  }
}

// Version 2: one record per row of level 0 holding that row of every level.
static void put_levels_interleaved(Bytes& b, const SurFile& file, const SurFormat& fmt) {
  int bpp = fmt.indexed ? 1 : 4;
  // Levels 0 to mip_count inclusive are read, so fmt.levels needs mip_count + 1 entries.
  for (int j = 0; j < file.height; ++j)
    for (int level = 0; level <= file.mip_count; ++level) {
      int w = std::max(1, file.width >> level), h = std::max(1, file.height >> level);
      std::size_t row = static_cast<std::size_t>(w) * bpp;
      if (j < h)
        b.insert(b.end(), fmt.levels[level].begin() + j * row, fmt.levels[level].begin() + (j + 1) * row);
      else
        b.insert(b.end(), row, 0);
    }
}

static void put_pixels(Bytes& b, const SurFile& file, const SurFormat& fmt) {
  // A format that names an image carries neither palette nor pixels.
  if (!fmt.image_name.empty()) return;
  if (fmt.indexed) put_palette_planes(b, fmt.palette);
  if (file.version == 2)
    put_levels_interleaved(b, file, fmt);
  else
    put_levels_planar(b, file, fmt);
}

// Starts with a 256-byte header. Version 1 holds a single format right after it; the other
// versions use different header offsets and a table that points to each format's block.
Bytes build_ssurface(const SurFile& file) {
  Bytes b(256, 0);
  std::memcpy(b.data(), "SSURFACE", 8);
  set16(b, 8, file.version);
  if (file.version == 1) {
    // Only the first format is written, and at() throws when there is none.
    const SurFormat& fmt = file.formats.at(0);
    set16(b, 18, file.width);
    set16(b, 20, file.height);
    set16(b, 22, file.mip_count);
    set16(b, 24, file.mip_distance);
    set32(b, 28, file.flags);
    put32(b, fmt.format_class);
    put32(b, 0);
    put32(b, fmt.indexed ? 0 : 2);
    put16(b, fmt.indexed ? 8 : 32);
    put_name16(b, fmt.image_name);
    put16(b, fmt.rle ? 1 : 0);
    put_pixels(b, file, fmt);
    return b;
  }
  set16(b, 26, file.width);
  set16(b, 28, file.height);
  set16(b, 30, file.mip_count);
  set16(b, 32, file.mip_distance);
  set16(b, 34, file.formats.size());
  set32(b, 36, file.flags);
  // The table has six bytes per format, a 16-bit class and a 32-bit offset. The offsets start as
  // zeros because the block positions are not known yet.
  std::size_t tags = b.size();
  for (std::size_t i = 0; i < file.formats.size(); ++i) {
    put16(b, file.formats[i].format_class);
    put32(b, 0);
  }
  for (std::size_t i = 0; i < file.formats.size(); ++i) {
    const SurFormat& fmt = file.formats[i];
    // Fills in the offset from the start of the file now that the block begins here; for the
    // second format it lands at 256 + 6 + 2 = 264.
    set32(b, tags + i * 6 + 2, static_cast<std::uint32_t>(b.size()));
    put16(b, fmt.indexed ? 0 : 2);
    put16(b, fmt.indexed ? 8 : 32);
    put_name16(b, fmt.image_name);
    // Version 2 rows are stored uncoded by put_levels_interleaved, so the flag must be 0 there
    // even if the format asks for coding.
    put16(b, fmt.rle && file.version != 2 ? 1 : 0);
    put_pixels(b, file, fmt);
  }
  return b;
}

// Differs from sur_rle in that a lone 192 is also escaped, and a run of any length is taken whole
// and split while writing.
Bytes pcx_runs(const std::uint8_t* data, std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; i < n;) {
    std::size_t run = 1;
    while (i + run < n && data[i + run] == data[i]) ++run;
    std::uint8_t v = data[i];
    if (run == 1) {
      if (v >= 192) out.push_back(193);
      out.push_back(v);
    } else {
      // Dividing run - 1 keeps the last piece between 1 and 63, never 0. A run of 130 gives two
      // full pieces of 63 and one of 4; a run of 63 gives a single piece.
      for (std::size_t k = 0; k < (run - 1) / 63; ++k) {
        out.push_back(255);
        out.push_back(v);
      }
      out.push_back(static_cast<std::uint8_t>(0xC0 + (run - 1) % 63 + 1));
      out.push_back(v);
    }
    i += run;
  }
  return out;
}

static Bytes pcx_header(int w, int h, int planes) {
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  // PCX stores the last column and row, not the size, hence the minus one.
  set16(b, 8, w - 1);
  set16(b, 10, h - 1);
  set16(b, 12, w);
  set16(b, 14, h);
  b[65] = static_cast<std::uint8_t>(planes);
  // Bytes per line must be even, so a width of 5 gives 6; both builders pad their lines to the
  // same figure.
  set16(b, 66, (w + 1) & ~1);
  set16(b, 68, 1);
  return b;
}

Bytes build_pcx_indexed(int w, int h, const Bytes& indices, const Palette& pal) {
  Bytes b = pcx_header(w, h, 1);
  int bpl = (w + 1) & ~1;
  // For an odd width the extra last byte stays 0, as each row overwrites only the first w bytes.
  Bytes line(bpl, 0);
  for (int y = 0; y < h; ++y) {
    std::copy(indices.begin() + y * w, indices.begin() + (y + 1) * w, line.begin());
    // Coding row by row keeps runs from crossing into the next row.
    Bytes coded = pcx_runs(line.data(), line.size());
    b.insert(b.end(), coded.begin(), coded.end());
  }
  // The byte 12 marks the 768 palette bytes that end the file.
  b.push_back(12);
  b.insert(b.end(), pal.rgb.begin(), pal.rgb.end());
  return b;
}

Bytes build_pcx_rgb(const Image& img) {
  Bytes b = pcx_header(img.w, img.h, 3);
  int bpl = (img.w + 1) & ~1;
  // One line holds the whole red row, then green, then blue, each bpl bytes long, and is coded in
  // one go.
  Bytes line(static_cast<std::size_t>(bpl) * 3, 0);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      line[x] = img.at(x, y)[2];
      line[bpl + x] = img.at(x, y)[1];
      line[2 * bpl + x] = img.at(x, y)[0];
    }
    Bytes coded = pcx_runs(line.data(), line.size());
    b.insert(b.end(), coded.begin(), coded.end());
  }
  return b;
}

Bytes build_ufn(int extra_advance, int line_spacing, const std::vector<Glyph>& glyphs) {
  Bytes b;
  put32(b, 0x55464E31);
  put16(b, 2);
  put16(b, extra_advance);
  put16(b, line_spacing);
  put16(b, glyphs.size());
  for (const Glyph& g : glyphs) {
    put16(b, g.code);
    // These four fields have one byte each, so larger values would be cut; render_glyphs clamps
    // its rows, offset and advance to 255 for this.
    b.push_back(static_cast<std::uint8_t>(g.stride()));
    b.push_back(static_cast<std::uint8_t>(g.rows));
    b.push_back(static_cast<std::uint8_t>(g.y_offset));
    b.push_back(static_cast<std::uint8_t>(g.advance));
    put16(b, g.bits.size());
    b.insert(b.end(), g.bits.begin(), g.bits.end());
  }
  return b;
}

// Writes a text line with row format, width and height, then the rows in binary. Up to 8 pixels
// wide, only the upper byte of each row is kept; wider fonts store both bytes, low byte first.
Bytes build_fixed_font(const FixedGlyphs& font) {
  int row_format = font.width <= 8 ? 1 : 2;
  char head[32];
  std::snprintf(head, sizeof head, "%d %d %d\n", row_format, font.width, font.height);
  Bytes b(head, head + std::strlen(head));
  for (std::uint16_t row : font.rows) {
    if (row_format == 1) {
      b.push_back(static_cast<std::uint8_t>(row >> 8));
    } else {
      put16(b, row);
    }
  }
  return b;
}

// Appends one glyph to out for each code the font can supply. Codes without a glyph, or that fail
// to load, are skipped, so out may gain fewer entries than codes has.
bool render_glyphs(const std::string& ttf, int pixel_size, const std::vector<int>& codes,
                   std::vector<Glyph>& out, std::string& error) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    error = "FreeType did not start";
    return false;
  }
  FT_Face face;
  if (FT_New_Face(lib, ttf.c_str(), 0, &face)) {
    FT_Done_FreeType(lib);
    error = "cannot open font " + ttf;
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, pixel_size);
  // FreeType measures in 64ths of a pixel, so the shift gives whole pixels.
  int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  for (int code : codes) {
    if (FT_Get_Char_Index(face, code) == 0) continue;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // A glyph that would start left of the pen is moved right to column 0, as the cell has no room
    // before it.
    int left = std::max(0, static_cast<int>(slot->bitmap_left));
    Glyph g;
    g.code = code;
    // The advance is widened to cover the bitmap: advance 6 with left 1 and width 7 becomes 8.
    g.advance = std::clamp(std::max(static_cast<int>(slot->advance.x >> 6), left + static_cast<int>(bm.width)), 1, 255);
    g.y_offset = std::clamp(ascender - slot->bitmap_top, 0, 255);
    // Keeps offset plus rows within 255, cutting rows off the bottom if needed.
    g.rows = std::min(static_cast<int>(bm.rows), 255 - g.y_offset);
    g.bits.assign(static_cast<std::size_t>(g.rows) * g.stride(), 0);
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < static_cast<int>(bm.width); ++c) {
        // The bitmap has one bit per pixel with the leftmost in the top bit, and its rows are
        // pitch bytes apart.
        bool on = bm.buffer[r * bm.pitch + c / 8] & (0x80 >> (c % 8));
        int x = left + c;
        if (on && x < g.advance) g.bits[r * g.stride() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    out.push_back(std::move(g));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}

namespace {

// A texture's own palette of at most 255 colours (index 0 stays the
// transparent one): its colours when there are no more, else the means of
// 255 boxes of colour space cut at the median of their widest channel, so
// that a picture of many shades keeps its hues (the game palette's cube
// would turn subtle browns and blues grey).
Palette texture_palette_for(const Image& img) {
  std::map<std::uint32_t, int> counts;
  for (std::size_t i = 0; i < img.bgra.size(); i += 4)
    if (img.bgra[i + 3] >= 128) ++counts[img.bgra[i] | img.bgra[i + 1] << 8 | img.bgra[i + 2] << 16];
  // At this point palette_for has an entry for every colour, so it cannot fall back to the game
  // palette.
  if (counts.size() <= 255) return palette_for(img);
  struct Colour {
    int c[3];  // red, green, blue
    int n;
  };
  std::vector<Colour> colours;
  for (const auto& [key, n] : counts)
    colours.push_back({{static_cast<int>(key >> 16 & 255), static_cast<int>(key >> 8 & 255),
                        static_cast<int>(key & 255)},
                       n});
  struct Box {
    std::size_t first, last;  // colours[first, last)
    int channel, range;       // the widest channel and its range
  };
  auto measure = [&colours](Box& b) {
    b.range = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (std::size_t i = b.first; i < b.last; ++i) lo = std::min(lo, colours[i].c[ch]), hi = std::max(hi, colours[i].c[ch]);
      // The strict comparison makes red win ties over green, and green over blue; starting from -1
      // ensures a channel is set.
      if (hi - lo > b.range) b.range = hi - lo, b.channel = ch;
    }
  };
  std::vector<Box> boxes{{0, colours.size(), 0, 0}};
  measure(boxes[0]);
  while (boxes.size() < 255) {
    // The box of the widest range (the first such) is cut in two at the
    // median of its pixels along that channel.
    std::size_t at = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].range > boxes[at].range) at = i;
    Box& b = boxes[at];
    // The colours are distinct, so a range of 0 means a single colour that cannot be cut.
    if (b.range <= 0 || b.last - b.first < 2) break;
    const int ch = b.channel;
    std::stable_sort(colours.begin() + static_cast<std::ptrdiff_t>(b.first),
                     colours.begin() + static_cast<std::ptrdiff_t>(b.last),
                     [ch](const Colour& x, const Colour& y) { return x.c[ch] < y.c[ch]; });
    long total = 0, half = 0;
    for (std::size_t i = b.first; i < b.last; ++i) total += colours[i].n;
    std::size_t cut = b.first + 1;
    // Stops before the last colour so that both parts keep at least one. Pixel counts 1, 1, 8 are
    // cut before the 8, and 5, 3, 2 after the 5.
    for (std::size_t i = b.first; i + 1 < b.last; ++i) {
      half += colours[i].n;
      cut = i + 1;
      if (2 * half >= total) break;
    }
    Box upper{cut, b.last, 0, 0};
    // b refers into boxes, and push_back may move the elements, so b must be finished before upper
    // is added.
    b.last = cut;
    measure(b);
    measure(upper);
    boxes.push_back(upper);
  }
  Palette p;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    long sum[3] = {0, 0, 0}, n = 0;
    for (std::size_t i = boxes[k].first; i < boxes[k].last; ++i) {
      for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<long>(colours[i].c[ch]) * colours[i].n;
      n += colours[i].n;
    }
    // The mean is weighted by pixel count and rounded: value 10 three times and 20 once give (50 +
    // 2) / 4 = 13. The k + 1 leaves index 0 free.
    for (int ch = 0; ch < 3; ++ch) p.rgb[(k + 1) * 3 + ch] = static_cast<std::uint8_t>((sum[ch] + n / 2) / n);
  }
  return p;
}

}  // namespace

SurFormat indexed_texture_format(const std::vector<Image>& levels) {
  SurFormat fmt;
  fmt.format_class = kIndexedTextureClass;
  fmt.indexed = true;
  fmt.rle = true;
  // The full-size level decides the palette for all levels, as a format stores just one; blended
  // colours in smaller levels go to their nearest entry.
  fmt.palette = texture_palette_for(levels.at(0));
  for (const Image& level : levels) fmt.levels.push_back(to_indices(level, fmt.palette));
  return fmt;
}

Bytes texture_file(const Image& img, int mips, std::uint32_t transparency) {
  SurFile f;
  f.version = 3;
  f.width = img.w;
  f.height = img.h;
  f.flags = 4 | transparency;
  f.mip_distance = 64;
  // Halves until both sides are 1, so 64 by 32 gives seven levels. All are stored, even when mips
  // asks for fewer.
  std::vector<Image> levels{img};
  while (levels.back().w > 1 || levels.back().h > 1) levels.push_back(half_size(levels.back()));
  SurFormat fmt;
  fmt.rle = true;
  for (const Image& level : levels) fmt.levels.push_back(level.bgra);
  // The count leaves out level 0, so it can be at most 6 for those seven levels.
  f.mip_count = std::min<int>(mips, static_cast<int>(fmt.levels.size()) - 1);
  f.formats.push_back(fmt);
  f.formats.push_back(indexed_texture_format(levels));
  return build_ssurface(f);
}

}  // namespace tk
