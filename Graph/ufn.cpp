/*
 * Loads bitmap fonts and draws or measures text with the selected one. ufn_setup must come first,
 * since ufn_load refuses to work before it. ufn_parse checks the file and builds a font whose
 * glyphs point into one data block, and text is then drawn through the render function chosen by
 * the font's type. Loaded fonts stay in a list that owns them until ufn_tidyup. ufn_measure_text
 * and ufn_draw_text walk the text by the same rules, so a change to one has to be made in the
 * other.
 */
#include "Graph/ufn.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>

#include "Graph/draw2d.h"
#include "Graph/gsurface.h"
#include "core/fileio.h"

namespace {

constexpr std::uint32_t UFN_MAGIC = 0x55464E31;
constexpr int LINE_MODE = 1;        // a carriage return ends a line; a line feed is ignored
constexpr int FORM_FEED_SPACES = 4;

bool set_up = false;
// Only the pointer is kept, so the caller's path must stay alive until ufn_tidyup.
const spath* font_folder = nullptr;
// A std::list leaves its entries in place as others are added, which the pointers given out by
// ufn_load rely on.
std::list<Ufn_entry> fonts;         // newest first
UfnFont* current = nullptr;

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Null both outside the font's code range and for a hole inside it, where the table holds -1.
const Ufn_glyph* glyph_of(const UfnFont* font, std::int32_t code) {
  if (code < font->lowest || code > font->highest) return nullptr;
  std::int32_t index = font->code_table[code - font->lowest];
  return index < 0 ? nullptr : &font->glyphs[index];
}

// One loop over a glyph's rows and columns for every glyph type. `Column_bytes`
// is the width of a stored column for the direct-colour types (rows are then
// advance columns long), or 0 where rows are the glyph's stride apart. The
// decoder gives the pixel of column c of a row, or false where it is clear.
template <int Column_bytes, class Decoder>
std::int32_t render_glyph(const UfnFont* font, std::int32_t x, std::int32_t y, std::int32_t code,
                          const sColour* colour, Decoder decode) {
  const Ufn_glyph* g = glyph_of(font, code);
  if (!g) return 0;
  // With 3 bytes a column and an advance of 7, rows lie 21 bytes apart, whatever the stride says.
  const std::int32_t row_bytes = Column_bytes ? g->advance * Column_bytes : g->stride;
  for (std::int32_t r = 0; r < g->rows; ++r) {
    const std::uint8_t* row = g->data + r * row_bytes;
    for (std::int32_t c = 0; c < g->advance; ++c) {
      sColour px;
      // `colour` is read for clear pixels and for fonts with their own colours too, so it must not
      // be null.
      if (decode(row, c, *colour, px)) clip_pixel(x + c, y + g->y_offset + r, &px);
    }
  }
  return g->advance + font->extra_advance;
}

// Type 2: one bit a pixel, the highest bit first, in the caller's colour.
std::int32_t render_mono(const UfnFont* font, std::int32_t x, std::int32_t y, std::int32_t code,
                         const sColour* colour) {
  return render_glyph<0>(font, x, y, code, colour,
                         [](const std::uint8_t* row, std::int32_t c, const sColour& colour, sColour& px) {
                           // Column 10 is tested in byte 1 with the mask 0x20.
                           if (!(row[c >> 3] & (0x80 >> (c & 7)))) return false;
                           px = colour;
                           return true;
                         });
}

// Type 4: one system palette index a pixel (0 is clear); the flag is the caller's.
std::int32_t render_indexed(const UfnFont* font, std::int32_t x, std::int32_t y, std::int32_t code,
                            const sColour* colour) {
  return render_glyph<0>(font, x, y, code, colour,
                         [](const std::uint8_t* row, std::int32_t c, const sColour& colour, sColour& px) {
                           if (!row[c]) return false;
                           const sColour& e = system_palette.entries[row[c]];
                           px = sColour{e.blue, e.green, e.red, colour.flag};
                           return true;
                         });
}

// Type 8: a 15-bit colour a pixel, little-endian (0 is clear).
std::int32_t render_15bit(const UfnFont* font, std::int32_t x, std::int32_t y, std::int32_t code,
                          const sColour* colour) {
  return render_glyph<2>(font, x, y, code, colour,
                         [](const std::uint8_t* row, std::int32_t c, const sColour& colour, sColour& px) {
                           const std::uint16_t p = get16(row + c * 2);
                           if (!p) return false;
                           // Five bits each, blue lowest; the cast to 8 bits drops what lies
                           // above, so bit 15 does not reach red. 0x7C00 gives red 248, and
                           // 0x8000, not being 0, is drawn as black.
                           px = sColour{static_cast<std::uint8_t>(p << 3), static_cast<std::uint8_t>((p >> 5) << 3),
                                        static_cast<std::uint8_t>((p >> 10) << 3), colour.flag};
                           return true;
                         });
}

// Type 16: red, green, blue bytes a pixel (black is clear).
std::int32_t render_24bit(const UfnFont* font, std::int32_t x, std::int32_t y, std::int32_t code,
                          const sColour* colour) {
  return render_glyph<3>(font, x, y, code, colour,
                         [](const std::uint8_t* row, std::int32_t c, const sColour& colour, sColour& px) {
                           const std::uint8_t* p = row + c * 3;
                           if (!p[0] && !p[1] && !p[2]) return false;
                           px = sColour{p[2], p[1], p[0], colour.flag};
                           return true;
                         });
}

// Bytes a glyph's renderer reads, or -1 when its row stride cannot hold its width.
std::int64_t needed_bytes(std::int32_t type, const Ufn_glyph& g) {
  switch (type) {
    case 2: return g.stride * 8 < g.advance ? -1 : static_cast<std::int64_t>(g.rows) * g.stride;
    case 4: return g.stride < g.advance ? -1 : static_cast<std::int64_t>(g.rows) * g.stride;
    case 8: return static_cast<std::int64_t>(g.rows) * g.advance * 2;
    case 16: return static_cast<std::int64_t>(g.rows) * g.advance * 3;
  }
  return -1;
}

}  // namespace

// The caller owns the result; on a failure the unique_ptr frees the half-built font.
UfnFont* ufn_parse(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return nullptr;
  std::uint32_t magic = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  if (magic != UFN_MAGIC) return nullptr;
  auto font = std::make_unique<UfnFont>();
  font->type = get16(data + 4);
  font->extra_advance = static_cast<std::int16_t>(get16(data + 6));
  font->line_spacing = static_cast<std::int16_t>(get16(data + 8));
  const int count = get16(data + 10);
  // Only these four bits choose the renderer, so type 3 draws as type 2.
  switch (font->type & 0x1E) {
    case 2: font->render = render_mono; break;
    case 4: font->render = render_indexed; break;
    case 8: font->render = render_15bit; break;
    case 16: font->render = render_24bit; break;
    default: return nullptr;  // no renderer for this type
  }

  // First pass: glyph records and the offsets of their data.
  std::vector<std::size_t> offsets;
  std::size_t pos = 12, total = 0;
  for (int i = 0; i < count; ++i) {
    if (pos + 8 > size) return nullptr;
    Ufn_glyph g;
    g.code = get16(data + pos);
    g.stride = data[pos + 2];
    g.rows = data[pos + 3];
    g.y_offset = data[pos + 4];
    g.advance = data[pos + 5];
    g.length = get16(data + pos + 6);
    pos += 8;
    std::int64_t need = needed_bytes(font->type & 0x1E, g);
    // Keeps the renderers, which test no bounds of their own, inside the glyph's data. Type 2 with
    // advance 10, stride 2 and 12 rows needs 24 bytes: a length of 30 passes, 20 does not.
    if (need < 0 || need > g.length || pos + g.length > size) return nullptr;
    offsets.push_back(total);
    total += g.length;
    font->glyphs.push_back(g);
    pos += g.length;
  }

  // The data block, then the references into it.
  font->data.reserve(total);
  pos = 12;
  for (int i = 0; i < count; ++i) {
    pos += 8;
    font->data.insert(font->data.end(), data + pos, data + pos + font->glyphs[i].length);
    pos += font->glyphs[i].length;
  }
  font->lowest = 0x7FFFFFFF;
  font->highest = -1;
  for (std::size_t i = 0; i < font->glyphs.size(); ++i) {
    Ufn_glyph& g = font->glyphs[i];
    // Taken only now that the block has its final size; growing it could move it and leave these
    // pointers dangling.
    g.data = font->data.data() + offsets[i];
    font->lowest = std::min(font->lowest, g.code);
    font->highest = std::max(font->highest, g.code);
    font->height = std::max(font->height, g.rows + g.y_offset);
  }
  // Gives a font without glyphs a table with one empty slot, so glyph_of needs no special case.
  // Otherwise codes 32 to 126, say, take 95 slots.
  if (font->glyphs.empty()) font->lowest = font->highest = 0;
  font->code_table.assign(static_cast<std::size_t>(font->highest - font->lowest + 1), -1);
  for (std::size_t i = 0; i < font->glyphs.size(); ++i) {
    std::int32_t& slot = font->code_table[font->glyphs[i].code - font->lowest];
    if (slot < 0) slot = static_cast<std::int32_t>(i);  // the earlier of two glyphs with one code
  }
  return font.release();
}

std::int32_t ufn_setup(const spath* folder) {
  if (set_up) return 1;
  // Set before the load below, because ufn_load answers null until then. If that font cannot be
  // loaded, setup still answers 1 and the first font loaded later becomes current.
  set_up = true;
  font_folder = folder;
  if (Ufn_entry* e = ufn_load(nullptr, "san8")) current = e->font;
  return 1;
}

// Pointers from ufn_load and ufn_current are dead afterwards; ufn_setup may then run again.
void ufn_tidyup() {
  for (Ufn_entry& e : fonts) delete e.font;
  fonts.clear();
  current = nullptr;
  font_folder = nullptr;
  set_up = false;
}

// A name already loaded is answered from the list without looking at `path`, so the same name in
// another folder is not read. A null `path` means the folder given to ufn_setup.
Ufn_entry* ufn_load(const spath* path, const char* name) {
  if (!set_up) return nullptr;
  for (Ufn_entry& e : fonts)
    if (e.name == name) return &e;
  std::string file = std::string(name) + ".ufn";
  std::vector<std::uint8_t> bytes;
  if (!sfread_whole(path ? path : font_folder, file.c_str(), bytes)) return nullptr;
  UfnFont* font = ufn_parse(bytes.data(), bytes.size());
  if (!font) return nullptr;
  fonts.push_front(Ufn_entry{font, name});
  if (!current) current = font;
  return &fonts.front();
}

// Searches the loaded fonts only and reads no file; an unknown name leaves the current font as it
// is.
std::int32_t ufn_select(const char* name) {
  for (Ufn_entry& e : fonts)
    if (e.name == name) {
      current = e.font;
      return 1;
    }
  return 0;
}

UfnFont* ufn_current() { return current; }

// Answers the line height, or 0 without a font. With a line height of 12 and 9 pixels a glyph,
// "AB", a carriage return and "C" give width 18 and height 24. The last line counts even when
// empty, so a closing carriage return adds a line.
std::int32_t ufn_measure_text(const char* text, std::int32_t* width, std::int32_t* height) {
  std::int32_t w = 0, widest = 0, total = 0;
  if (!current) {
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  const UfnFont* f = current;
  const std::int32_t line = f->line_spacing + f->height;
  for (const char* p = text; *p; ++p) {
    // Through unsigned char, codes 128 to 255 stay positive where char is signed.
    const std::int32_t code = static_cast<unsigned char>(*p);
    if (code == 10) {
      if (LINE_MODE == 0) total += line;
    } else if (code == 12) {
      if (const Ufn_glyph* space = glyph_of(f, 32)) w += (space->advance + f->extra_advance) * FORM_FEED_SPACES;
    } else if (code == 13) {
      widest = std::max(widest, w);
      if (LINE_MODE == 1) total += line;
      w = 0;
    } else if (const Ufn_glyph* g = glyph_of(f, code)) {
      w += g->advance + f->extra_advance;
    }
  }
  widest = std::max(widest, w);
  total += line;
  if (width) *width = widest;
  if (height) *height = total;
  return line;
}

void ufn_draw_text(const char* text, std::int32_t x, std::int32_t y, const sColour* colour) {
  if (!current) return;
  const UfnFont* f = current;
  const std::int32_t line = f->line_spacing + f->height;
  std::int32_t px = x, py = y;
  for (const char* p = text; *p; ++p) {
    const std::int32_t code = static_cast<unsigned char>(*p);
    if (code == 10) {
      if (LINE_MODE == 0) py += line;
    } else if (code == 12) {
      if (const Ufn_glyph* space = glyph_of(f, 32)) px += (space->advance + f->extra_advance) * FORM_FEED_SPACES;
    } else if (code == 13) {
      if (LINE_MODE == 1) py += line;
      px = x;
    } else {
      // The renderer answers the advance with the extra included, or 0 for a code without a glyph,
      // which matches the sums in ufn_measure_text.
      px += f->render(f, px, py, code, colour);
    }
  }
}
