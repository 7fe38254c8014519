/*
 * Loads fixed-cell bitmap fonts, measures how wide each glyph really is and draws text clipped to
 * the 2D window. Selecting a font looks in a list of loaded fonts first, reads and parses the file
 * on a miss, and makes the result current; the drawing functions use that current font. Loaded
 * fonts stay in the list until all are freed together, so a font must be selected again after
 * that.
 */
#include "Graph/fixfont.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Graph/gdriver.h"
#include "Graph/gscreen.h"
#include "core/fileio.h"
#include "core/stop.h"

namespace {

// Owns its font; current only borrows one from this list.
struct Font_entry {
  Font_entry* next;
  std::string name;
  FixedFont* font;
};

Font_entry* cache = nullptr;
FixedFont* current = nullptr;

// Null when no directory is set, the file cannot be read or its header is rejected.
FixedFont* load_font(const char* name) {
  std::vector<std::uint8_t> bytes;
  if (!current_dir_path || !sfread_whole(current_dir_path, name, bytes)) return nullptr;
  return fixed_font_parse(bytes.data(), bytes.size());
}

}  // namespace

FixedFont* fixed_font_parse(const std::uint8_t* data, std::size_t size) {
  // The header is text: copy a bounded prefix so sscanf cannot run off the data.
  char head[64];
  std::size_t n = size < sizeof head - 1 ? size : sizeof head - 1;
  std::memcpy(head, data, n);
  head[n] = 0;
  int row_format = 0, width = 0, height = 0, used = 0;
  // %n stores the characters consumed but does not count as a conversion, hence 3 and not 4.
  if (std::sscanf(head, "%d %d %d%n", &row_format, &width, &height, &used) != 3) return nullptr;
  // The drawing masks are 16 bits wide; taller glyphs than this make no sense.
  if (width < 1 || width > 16 || height < 1 || height > 64) return nullptr;
  // For a header "1 8 8" followed by a newline, used is 5 and the rows start at offset 6.
  std::size_t pos = static_cast<std::size_t>(used) + 1;  // one separator byte

  FixedFont* font = new (std::nothrow) FixedFont;
  if (!font) stop("No memory for new font");
  font->width = width;
  font->height = height;
  // Glyphs that short data never reaches keep this full width and blank rows.
  font->widths.fill(static_cast<std::uint8_t>(width));
  font->rows.assign(static_cast<std::size_t>(FIXED_FONT_GLYPHS) * height, 0);

  // Format 1 has one byte per row, moved to the high half; others have two, low byte first. Either
  // way bit 15 is the leftmost pixel.
  const std::size_t row_bytes = row_format == 1 ? 1 : 2;
  const std::uint16_t used_bits = static_cast<std::uint16_t>(0xFFFF << (16 - width));
  for (int g = 0; g < FIXED_FONT_GLYPHS; ++g) {
    std::uint16_t any = 0;
    bool complete = true;
    for (int r = 0; r < height; ++r) {
      if (pos + row_bytes > size) {
        complete = false;
        break;
      }
      std::uint16_t row = row_bytes == 1 ? static_cast<std::uint16_t>(data[pos] << 8)
                                         : static_cast<std::uint16_t>(data[pos] | data[pos + 1] << 8);
      pos += row_bytes;
      font->rows[static_cast<std::size_t>(g) * height + r] = row;
      any |= row;
    }
    // The rightmost set bit among the first `width` bits, counted from 1 at the left.
    any &= used_bits;
    // A blank glyph gets width 1. Combined rows of 0xA000 set columns 1 and 3, giving width 3.
    int w = 1;
    for (int bit = 0; bit < width; ++bit)
      if (any & (0x8000 >> bit)) w = bit + 1;
    font->widths[g] = static_cast<std::uint8_t>(w);
    if (!complete) break;
  }
  // Glyph 0 is the space, whose empty rows would otherwise measure 1.
  font->widths[0] = static_cast<std::uint8_t>(width - 1);
  return font;
}

FixedFont* font_select(const char* name) {
  for (Font_entry* e = cache; e; e = e->next)
    if (e->name == name) return current = e->font;
  FixedFont* font = load_font(name);
  if (!font) {
    // A font found this way is still listed under the requested name, so the next selection finds
    // it at once.
    std::string fallback = std::string("D\\") + name;
    font = load_font(fallback.c_str());
  }
  // Failure keeps the previous font, or null if there was none, and is not remembered: the next
  // call tries the files again.
  if (!font) return current;
  Font_entry* entry = new (std::nothrow) Font_entry{cache, name, font};
  if (!entry) stop("No memory for font definition");
  cache = entry;
  return current = font;
}

FixedFont* font_current() { return current; }

std::int32_t font_draw_char(std::int32_t x, std::int32_t y, std::int32_t code, const sColour* colour) {
  if (!current || code < 32 || code > 127) return 0;
  const FixedFont& f = *current;
  const int g = code - 32;
  const std::int32_t w = f.widths[g];
  std::int32_t count = w, shift = 0;
  // With x = -3, width 8 and a left edge of 0, five columns remain and shift 3 drops the three
  // hidden ones from the mask. The full width is returned even when nothing shows, so clipped text
  // keeps its spacing.
  if (x < gscreen.clip_left) {
    count = x + w - gscreen.clip_left;
    if (count <= 0) return w;
    shift = gscreen.clip_left - x;
    x = gscreen.clip_left;
  }
  if (x + count - 1 > gscreen.clip_right) {
    if (x > gscreen.clip_right) return w;
    count = gscreen.clip_right - x + 1;
  }
  for (std::int32_t r = 0; r < f.height; ++r) {
    std::int32_t row_y = y + r;
    if (row_y > gscreen.clip_bottom) break;
    if (row_y < gscreen.clip_top) continue;
    std::uint32_t mask = (static_cast<std::uint32_t>(f.rows[static_cast<std::size_t>(g) * f.height + r]) << shift) & 0xFFFF;
    gfx_driver_slots.drv_masked_span(x, row_y, count, mask, colour);
  }
  return w;
}

std::int32_t font_draw_text(std::int32_t x, std::int32_t y, const char* text, const sColour* colour) {
  if (!current) stop("No font selected");
  // Reads at most 100 characters. Codes outside 32 to 127 just move x by one pixel; others add
  // their width and a one-pixel gap, which the returned x includes.
  for (int i = 0; i < 100 && text[i]; ++i) {
    int code = static_cast<unsigned char>(text[i]);
    if (code < 32 || code > 127) {
      x += 1;
      continue;
    }
    x += font_draw_char(x, y, code, colour) + 1;
  }
  return x;
}

// Pointers handed out by font_select or font_current dangle after this.
void font_free_all() {
  while (cache) {
    Font_entry* next = cache->next;
    delete cache->font;
    delete cache;
    cache = next;
  }
  current = nullptr;
}
