// Shared code of the data-making tools: PNG input, mip chains, palettes, and
// writers for the surface texture, PCX, UFN and fixed-height font formats.
// Everything is little-endian and written field by field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tk {

using Bytes = std::vector<std::uint8_t>;

// An image of BGRA bytes, rows top first, no padding.
struct Image {
  int w = 0, h = 0;
  Bytes bgra;
  std::uint8_t* at(int x, int y) { return &bgra[(static_cast<std::size_t>(y) * w + x) * 4]; }
  const std::uint8_t* at(int x, int y) const { return &bgra[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

bool load_png(const std::string& path, Image& out, std::string& error);
bool save_png(const std::string& path, const Image& img);
// A 24-bit Windows bitmap (alpha dropped).
bool save_bmp(const std::string& path, const Image& img);

// Half size by 2x2 box filter (odd sizes keep the last column/row); at least 1x1.
Image half_size(const Image& img);

// Writes the bytes to path through a temporary file renamed into place.
bool write_file(const std::string& path, const Bytes& bytes, std::string& error);

void put16(Bytes& b, std::uint32_t v);
void put32(Bytes& b, std::uint32_t v);

// 256 RGB entries.
struct Palette {
  std::array<std::uint8_t, 768> rgb{};
};

// The display palette the game ships: a grey ramp at 10..29, a 6x6x6 colour
// cube at 30..245 and a few interface colours in the free slots.
Palette game_palette();

// Lowest index of the smallest squared RGB distance within first..last.
int nearest_index(const Palette& pal, int r, int g, int b, int first, int last);

// Maps an image to palette indices: pixels with alpha below 128 become index 0,
// the others their nearest entry in 1..255.
Bytes to_indices(const Image& img, const Palette& pal);

// Palette that holds the image's own colours exactly when it has at most 255
// opaque colours; otherwise the game palette. Entry 0 is kept for transparency.
Palette palette_for(const Image& img);

// Surface texture run-length coding of one plane: a byte of 192 or less stands
// for itself; 193..255 repeat the next byte 1..63 times.
Bytes sur_rle(const std::uint8_t* data, std::size_t n);

struct SurFormat {
  int format_class = 0;
  bool indexed = false;           // 8-bit indices with a palette, else BGRA8888
  bool rle = false;               // versions 1 and 3 only
  std::string image_name;         // non-empty: pixels come from that PCX/TARGA image
  Palette palette;                // indexed formats
  std::vector<Bytes> levels;      // level 0 first: w*h indices or w*h*4 BGRA bytes; version 3
                                  // files keep levels below the mip count, down to 1 x 1
};

struct SurFile {
  int version = 3;                // 1, 2 or 3
  int width = 0, height = 0;      // level 0
  int mip_count = 0;              // levels after level 0
  int mip_distance = 0;
  std::uint32_t flags = 0;
  std::vector<SurFormat> formats; // version 1 writes only the first
};

Bytes build_ssurface(const SurFile& file);

// Texture files hold their pixels twice: BGRA8888 as format class 0, which
// devices with direct-colour textures read first, and 8-bit indices as class 3,
// which devices that take only palettised textures (the mono software device)
// read first. The indexed copy's palette is the image's own colours when there
// are at most 255 of them, else 255 colours chosen to fit the image (median
// cut); index 0 is transparent.
constexpr int kIndexedTextureClass = 3;
// The indexed format of a chain of levels, level 0 first, with level 0's palette.
SurFormat indexed_texture_format(const std::vector<Image>& levels);
// A version 3 run-length texture file of the image (surface flags 4, plus the
// given transparency kind) with the whole chain of levels down to 1 x 1, so
// that skipping levels still finds the small ones; `mips` levels are used.
// It holds both formats above.
Bytes texture_file(const Image& img, int mips, std::uint32_t transparency = 0);

// PCX run-length coding of one line (or of the three planes of one line as a
// single sequence): bytes of 192 or more are written as a run of one.
Bytes pcx_runs(const std::uint8_t* data, std::size_t n);

// An 8-bit one-plane PCX with its 256-colour palette after marker 12.
Bytes build_pcx_indexed(int w, int h, const Bytes& indices, const Palette& pal);
// A 24-bit three-plane PCX (planes red, green, blue, each padded to an even width).
Bytes build_pcx_rgb(const Image& img);

// One glyph of a one-bit-per-pixel UFN font (type 2).
struct Glyph {
  int code = 0;
  int rows = 0;
  int y_offset = 0;               // first row below the text position
  int advance = 0;                // width in pixels and horizontal step
  Bytes bits;                     // rows * stride, most significant bit leftmost
  int stride() const { return (advance + 7) / 8; }
};

Bytes build_ufn(int extra_advance, int line_spacing, const std::vector<Glyph>& glyphs);

// A fixed-height font of the characters 32..127: rows of 16 bits, bit 15 leftmost.
struct FixedGlyphs {
  int width = 8, height = 8;
  std::vector<std::uint16_t> rows; // 96 * height
};
Bytes build_fixed_font(const FixedGlyphs& font);

// Renders the characters with FreeType at the pixel size, one bit per pixel.
// ascender receives the baseline's distance below the text position.
bool render_glyphs(const std::string& ttf, int pixel_size, const std::vector<int>& codes,
                   std::vector<Glyph>& out, std::string& error);

}  // namespace tk
