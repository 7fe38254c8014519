/*
 * Reads PCX and 32 bit TARGA pictures into surfaces, writes the screen as a PCX file and fills the
 * system palette from a text file. The module installs load_surface_callback as the file surface
 * loader; the callback locks each level of a surface and hands it to one of the two readers, which
 * write row by row through the surface's row functions. The readers share one set of work buffers,
 * allocated on first use and kept until free_colour_buffers, so one read must end before the next
 * begins. A header fault either stops the program or, inside a Soft_image_faults scope, is
 * recorded there and marks the surface unreadable.
 */
#include "Graph/image.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "core/fileio.h"
#include "core/tokens.h"
#include "core/list.h"
#include "core/stop.h"

namespace {

// The work buffers of the image readers and the screenshot writer.
struct Colour_buffers {
  std::uint8_t* expand = nullptr;
  std::uint8_t* merge = nullptr;
  std::uint8_t* rgb = nullptr;      // one decoded PCX line
  std::uint8_t* rgb2 = nullptr;     // the planes of one written line
  sColour* colours = nullptr;       // one row of colours, or a PCX palette
};
Colour_buffers buffers;

// Zeroed memory. The callers use the result unchecked, so a failed allocation must end in stop
// with the caller's message.
void* must_alloc(std::size_t size, const char* message) {
  void* p = std::calloc(1, size);
  if (!p) stop("%s", message);
  return p;
}

// Low byte first whatever the host's byte order: the bytes 0x40 0x01 give 0x0140, 320.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The lock list is a ring around a head node: a head that points to itself is an empty list.
// Answers the first entry behind the head, or null when the surface holds no lock.
sLock_descriptor* latest_lock(sSurface* surface) {
  if (!surface || !surface->lock_list || surface->lock_list->next == surface->lock_list) return nullptr;
  return reinterpret_cast<sLock_descriptor*>(surface->lock_list->next->data);
}

// Decodes PCX runs into out[0..n), never past it: a run that would cross the
// end is cut there. Answers false when the data ends first.
bool decode_runs(const std::vector<std::uint8_t>& file, std::size_t& pos, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos >= file.size()) return false;
    std::uint8_t b = file[pos++];
    std::size_t count = 1;
    // Both top bits set mark a run with its length in the low six bits: 0xC5 0x20 gives five bytes
    // of 0x20. A plain byte is a run of one. 0xC0 has length 0: it uses up two bytes and writes
    // nothing.
    if (b >= 192) {
      if (pos >= file.size()) return false;
      count = b & 0x3F;
      b = file[pos++];
    }
    // The part of a run beyond n is dropped, not carried into the next call, so the next line
    // starts at a fresh code.
    count = std::min(count, n - done);
    std::memset(out + done, b, count);
    done += count;
  }
  return true;
}

// The pixels of an image rectangle that exist: none when the offsets lie outside.
struct Span {
  std::int32_t rows = 0, cols = 0;
};
// A header fault: the message for the stopping form, or for `why`.
struct Image_fault {
  // Null selects the stopping form. With a string set, the call stores the message there and
  // answers -1, which the readers pass on as their own result.
  std::string* why;
  std::int32_t operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[STOP_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", since a file name in it may hold a percent sign.
    if (!why) stop("%s", text);
    *why = text;
    return -1;
  }
};

// The innermost scope of soft image faults, or null.
Soft_image_faults* soft_scope = nullptr;

// An image 320 wide read from x = 300 with w = 64 has 20 columns left. An offset equal to the
// image size passes the first test but leaves a count of 0.
Span overlap(std::int32_t image_w, std::int32_t image_h, std::int32_t x, std::int32_t y, std::int32_t w,
             std::int32_t h) {
  Span s;
  if (image_w < x || image_h < y || x < 0 || y < 0) return s;
  s.rows = std::max(0, std::min(image_h - y, h));
  s.cols = std::max(0, std::min(image_w - x, w));
  return s;
}

}  // namespace

// Surfaces made by create_file_surface read their pixels through this module.
const bool loader_installed = (file_surface_loader = load_surface_callback, true);

void alloc_colour_buffers() {
  // Set here as well as in the static initialiser above: the order of initialisers across source
  // files is not fixed, so the hook is certain once this has run.
  file_surface_loader = load_surface_callback;
  // The rgb buffer stands for the whole set: the buffers are allocated and freed together.
  if (buffers.rgb) return;
  buffers.expand = static_cast<std::uint8_t*>(must_alloc(4098, "No memory for expand buffer"));
  buffers.merge = static_cast<std::uint8_t*>(must_alloc(4098, "No memory for merge buffer"));
  buffers.rgb = static_cast<std::uint8_t*>(must_alloc(IMAGE_LINE_BYTES, "No memory for rgb buffer"));
  buffers.rgb2 = static_cast<std::uint8_t*>(must_alloc(IMAGE_LINE_BYTES, "No memory for rgb buffer 2"));
  buffers.colours =
      static_cast<sColour*>(must_alloc(IMAGE_ROW_PIXELS * sizeof(sColour), "No memory for sColour buffer"));
}

void free_colour_buffers() {
  std::free(buffers.expand);
  std::free(buffers.merge);
  std::free(buffers.rgb);
  std::free(buffers.rgb2);
  std::free(buffers.colours);
  // Back to null pointers, so that a later alloc_colour_buffers allocates anew and a second free
  // does nothing.
  buffers = Colour_buffers{};
}

namespace {

// Answers 0 when the file cannot be read, -1 on a header fault in the soft form, and 1 otherwise,
// even when no pixel was written or the data ended early. (x, y) is the corner inside the image;
// the pixels land at column 0, row 0 of the locked level.
std::int32_t read_pcx(const spath* path, const char* name, sSurface* surface, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height, sLock_descriptor* lock, Image_fault fault) {
  std::vector<std::uint8_t> file;
  if (!sfread_whole(path, name, file)) return 0;
  alloc_colour_buffers();
  if (file.size() < 128 || file[0] != 10) return fault("Not recognised as a PCX image file");
  if (file[1] != 5 && file[1] != 2) return fault("Bad PCX version: %d", file[1]);
  const std::uint8_t* h = file.data();
  const int encoding = h[2], bits = h[3], planes = h[65];
  // The header holds the first and last column, both inclusive: 0 and 319 make a width of 320.
  const std::int32_t image_w = static_cast<std::int32_t>(get16(h + 8)) - get16(h + 4) + 1;
  const std::int32_t image_h = static_cast<std::int32_t>(get16(h + 10)) - get16(h + 6) + 1;
  const std::int32_t bpl = get16(h + 66);
  // Bytes per line counts one plane. The planes of a line follow one another, so a decoded line is
  // planes times that.
  const std::size_t line = static_cast<std::size_t>(planes) * bpl;
  // Lines are decoded whole into the rgb buffer and stepped by bytes per line.
  if (image_w <= 0 || image_h <= 0 || bpl < image_w || line > IMAGE_LINE_BYTES)
    return fault("Not recognised as a PCX image file");

  // Palette: 256 triples after the marker 12, 769 bytes before the end. Other
  // images keep the system palette's colours.
  sColour* pal = buffers.colours;
  // Needs the work buffers, hence the allocation before the header checks.
  std::memcpy(pal, system_palette.entries, PALETTE_ENTRIES * sizeof(sColour));
  if (bits == 8 && planes == 1 && file.size() >= 128 + 769 && file[file.size() - 769] == 12) {
    const std::uint8_t* p = &file[file.size() - 768];
    // The file stores red, green, blue, while sColour starts with blue. Entry 0 gets flag 0, the
    // others 0xFF.
    for (int i = 0; i < PALETTE_ENTRIES; ++i)
      pal[i] = sColour{p[i * 3 + 2], p[i * 3 + 1], p[i * 3], static_cast<std::uint8_t>(i == 0 ? 0 : 0xFF)};
  }
  // Must come before the rows are decoded: three-plane rows reuse the buffer that pal points to.
  // It also comes before the early returns below, so a call without a lock or rectangle still sets
  // the palette.
  if (surface && surface->palette) set_palette_entries(surface, 0, PALETTE_ENTRIES, pal);

  if (!lock) lock = latest_lock(surface);
  const Span s = overlap(image_w, image_h, x, y, width, height);
  if (!lock || !surface || !surface->rows || s.rows == 0 || s.cols == 0 || encoding != 1) return 1;
  if (planes != 1 && planes != 3) return 1;
  // The row of colours is built in a buffer of IMAGE_ROW_PIXELS entries, so wider rows are cut
  // there.
  const std::int32_t cols = std::min<std::int32_t>(s.cols, IMAGE_ROW_PIXELS);

  std::size_t pos = 128;
  std::uint8_t* buf = buffers.rgb;
  // Runs have no index of line starts, so the lines above y must be decoded to find where line y
  // begins.
  for (std::int32_t i = 0; i < y; ++i)
    if (!decode_runs(file, pos, buf, line)) return 1;
  for (std::int32_t r = 0; r < s.rows; ++r) {
    // Data that ends early ends the picture; the rows already written stay.
    if (!decode_runs(file, pos, buf, line)) break;
    if (planes == 1) {
      surface->rows->write_indices(lock, 0, r, cols, buf + x);
    } else {
      // The red plane lies at 0, green at bpl and blue at 2 * bpl of the decoded line.
      for (std::int32_t i = 0; i < cols; ++i)
        buffers.colours[i] = sColour{buf[2 * bpl + x + i], buf[bpl + x + i], buf[x + i], 255};
      surface->rows->write_colours(lock, 0, r, cols, buffers.colours);
    }
  }
  return 1;
}

// Takes uncompressed 32 bit true colour files and answers as read_pcx does. Nothing is decoded, so
// each row is found by its offset alone.
std::int32_t read_targa(const spath* path, const char* name, sSurface* surface, std::int32_t x, std::int32_t y,
                        std::int32_t width, std::int32_t height, sLock_descriptor* lock, Image_fault fault) {
  std::vector<std::uint8_t> file;
  if (!sfread_whole(path, name, file)) return 0;
  alloc_colour_buffers();
  // Zero in the first two bytes means no identification text and no colour map, so the pixels
  // start right behind the 18 byte header.
  if (file.size() < 18 || file[0] != 0 || file[1] != 0) return fault("Not a supported TARGA image file %s", name);
  if (file[16] != 32) return fault("Not 32 bit pixels in %s", name);
  if (file[2] != 2) return fault("Bad TARGA image type: %s: %d", name, file[2]);
  const std::int32_t image_w = get16(&file[12]), image_h = get16(&file[14]);
  // A row goes through the sColour buffer.
  if (static_cast<std::size_t>(image_w) > IMAGE_ROW_PIXELS) return fault("Not a supported TARGA image file %s", name);

  if (!lock) lock = latest_lock(surface);
  const Span s = overlap(image_w, image_h, x, y, width, height);
  if (!lock || !surface || !surface->rows || s.rows == 0 || s.cols == 0) return 1;
  const std::size_t row_bytes = static_cast<std::size_t>(image_w) * 4;
  // Rows are stored bottom first; image row r lies at file row image_h - 1 - r.
  for (std::int32_t r = y + s.rows - 1; r >= y; --r) {
    // In an image of 100 rows, row 99 is at offset 18 and row 98 one row_bytes later. The loop
    // goes from the lowest wanted row up, so the offsets grow, and after the first row past the
    // end of the file the remaining ones would lie past it too.
    std::size_t at = 18 + static_cast<std::size_t>(image_h - 1 - r) * row_bytes;
    if (at + row_bytes > file.size()) break;  // a short file ends the picture
    // The file's pixel order of blue, green, red, alpha is that of sColour, so the bytes are
    // copied unchanged and alpha lands in the flag.
    std::memcpy(buffers.colours, &file[at + static_cast<std::size_t>(x) * 4], static_cast<std::size_t>(s.cols) * 4);
    surface->rows->write_colours(lock, 0, r - y, s.cols, buffers.colours);
  }
  return 1;
}

}  // namespace

std::int32_t read_pcx_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height, sLock_descriptor* lock) {
  // No string for the message: a header fault stops the program.
  return read_pcx(path, name, surface, x, y, width, height, lock, Image_fault{nullptr});
}

std::int32_t read_targa_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height, sLock_descriptor* lock) {
  return read_targa(path, name, surface, x, y, width, height, lock, Image_fault{nullptr});
}

std::int32_t try_read_pcx_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                                std::int32_t y, std::int32_t width, std::int32_t height, sLock_descriptor* lock,
                                std::string* why) {
  std::string ignored;
  // A caller that passes no string still gets -1 instead of a stop, because the message then goes
  // into a local one.
  return read_pcx(path, name, surface, x, y, width, height, lock, Image_fault{why ? why : &ignored});
}

std::int32_t try_read_targa_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                                  std::int32_t y, std::int32_t width, std::int32_t height, sLock_descriptor* lock,
                                  std::string* why) {
  std::string ignored;
  return read_targa(path, name, surface, x, y, width, height, lock, Image_fault{why ? why : &ignored});
}

// Scopes nest: each keeps the one around it and puts it back at its end, so they must end in the
// reverse order of their start.
Soft_image_faults::Soft_image_faults() : outer_(soft_scope) { soft_scope = this; }
Soft_image_faults::~Soft_image_faults() { soft_scope = outer_; }

// Appends to out without clearing it. Runs may cross from one plane into the next when a whole
// line is passed, which decode_runs accepts since it also takes a line as one piece.
void pcx_encode_runs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < size;) {
    std::size_t run = 1;
    while (i + run < size && data[i + run] == data[i]) ++run;
    const std::uint8_t b = data[i];
    if (run == 1) {
      // A lone byte of 192 or more would be read as a run length, so it is written as a run of
      // one.
      if (b >= 192) out.push_back(193);
      out.push_back(b);
    } else {
      // A run code holds at most 63. Dividing run - 1 leaves 1 to 63 for the last code, never 0: a
      // run of 130 becomes 63, 63 and 4, and a run of 63 is a single code.
      for (std::size_t k = 0; k < (run - 1) / 63; ++k) {
        out.push_back(255);
        out.push_back(b);
      }
      out.push_back(static_cast<std::uint8_t>(0xC0 + (run - 1) % 63 + 1));
      out.push_back(b);
    }
    i += run;
  }
}

void save_screen_pcx(const spath* path, const char* name) {
  sSurface* screen = gscreen.screen;
  if (!screen) return;
  const std::int32_t w = screen->width, h = screen->height;
  // A width of 321 gives 322 bytes for each plane.
  const std::int32_t bpl = (w + 1) & ~1;  // each plane padded to an even width
  std::vector<std::uint8_t> header(128, 0);
  auto set16 = [&](int at, int v) {
    header[at] = static_cast<std::uint8_t>(v);
    header[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  // The last column and row, not the size; read_pcx adds the 1 again.
  set16(8, w - 1);
  set16(10, h - 1);
  set16(12, w);
  set16(14, h);
  header[65] = 3;
  set16(66, bpl);
  set16(68, 1);

  alloc_colour_buffers();
  // Opened before the windows are touched, so a failure here leaves the screen state as it was.
  sfile* f = sfopen(path, name, "wb");
  if (!f) return;
  sfwrite(f, header.data(), 1, header.size());

  const std::int32_t clip[4] = {gscreen.clip_left, gscreen.clip_right, gscreen.clip_top, gscreen.clip_bottom};
  const std::int32_t view[4] = {gscreen.view_left, gscreen.view_right, gscreen.view_top, gscreen.view_bottom};
  // The windows cover the whole screen while its rows are copied; the four edges of each were
  // saved just above for the way back.
  set_clip_and_view_window(0, w - 1, 0, h - 1);

  // Each screen row is blitted to this one-row surface and read back as colours, so the loop need
  // not know the screen's pixel format.
  sSurface* row = create_surface(0, static_cast<std::uint16_t>(w), 1, 0, 0, PALETTE_ENTRIES, nullptr, nullptr);
  if (!row) stop("Cannot create surface");
  set_palette_entries(row, 0, PALETTE_ENTRIES, system_palette.entries);
  std::vector<sColour> colours(static_cast<std::size_t>(w));
  // Zero filled, and the loop writes w bytes of each plane, so the padding byte of an odd width
  // stays 0.
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(bpl) * 3, 0), coded;
  for (std::int32_t y = 0; y < h; ++y) {
    blit_surface(screen, 0, y, w, 1, row, 0, 0, 0);
    sLock_descriptor lock{};
    lock.flags = LOCK_READ_ONLY | LOCK_WHOLE_LEVEL;
    lock.mip_level = 0;
    if (lock_surface(row, &lock)) {
      row->rows->read_colours(&lock, 0, 0, w, colours.data());
      unlock_surface(&lock);
    }
    for (std::int32_t x = 0; x < w; ++x) {
      planes[x] = colours[x].red;
      planes[bpl + x] = colours[x].green;
      planes[2 * bpl + x] = colours[x].blue;
    }
    coded.clear();
    pcx_encode_runs(planes.data(), planes.size(), coded);
    sfwrite(f, coded.data(), 1, coded.size());
  }
  // The clip and view windows go back as they were (the view window is kept
  // in quarter pixels; set_view_window takes whole pixels).
  set_clip_window(clip[0], clip[1], clip[2], clip[3]);
  set_view_window(view[0] / 4, view[1] / 4, view[2] / 4, view[3] / 4);
  free_surface(row);
  sfclose(f);
}

namespace {

int next_char(sfile* f) { return sfgetc(f); }

// One hexadecimal value after blanks and one separator character.
bool read_separated_hex(sfile* f, std::int32_t* out) {
  int c = next_char(f);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = next_char(f);
  if (c < 0) return false;
  // The separator is optional: for ", 1F" the comma and the blank are skipped and 31 comes out,
  // and "1F" gives the same. After the separator, blanks and tabs are skipped but not line ends.
  if (!std::isxdigit(c)) c = next_char(f);
  while (c == ' ' || c == '\t') c = next_char(f);
  std::uint32_t value = 0;  // eight digits fill it; a ninth ends the read below
  int digits = 0;
  while (c >= 0 && std::isxdigit(c)) {
    value = value * 16 + static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10));
    ++digits;
    c = next_char(f);
    if (digits > 8) return false;
  }
  // The character behind the digits goes back to the stream, since it may belong to the next
  // value.
  if (c >= 0) sfungetc(f, c);
  if (!digits) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

// The file holds a count and that many entries of index, red, green and blue, then a second count
// and pairs of index and flag. Answers 0 when the file cannot be opened and 1 otherwise, even if
// the lists break off.
std::int32_t load_palette_file(const spath* path, const char* name, std::int32_t first, std::int32_t last) {
  sfile* f = sfopen(path, name, "rb");
  if (!f) return 0;
  first = std::max<std::int32_t>(first, 0);
  last = std::min<std::int32_t>(last, PALETTE_ENTRIES - 1);
  // Entries in the range that the file does not name end up black with flag 0.
  for (std::int32_t i = first; i <= last; ++i) system_palette.entries[i] = sColour{0, 0, 0, 0};

  std::int32_t count = 0;
  if (sfread_int(f, &count)) {
    for (std::int32_t n = 0; n < count; ++n) {
      std::int32_t index = 0, r = 0, g = 0, b = 0;
      if (!sfread_int(f, &index) || !read_separated_hex(f, &r) || !read_separated_hex(f, &g) ||
          !read_separated_hex(f, &b))
        break;
      // Tested after the whole entry is read, so that a skipped one leaves the stream at the start
      // of the next.
      if (index < first || index > last) continue;
      sColour& e = system_palette.entries[index];
      e.red = static_cast<std::uint8_t>(r);
      e.green = static_cast<std::uint8_t>(g);
      e.blue = static_cast<std::uint8_t>(b);
      // Entry 0 keeps flag 0 from the clearing above unless the second list gives it another.
      if (index != 0) e.flag = 3;
    }
    std::int32_t flags = 0;
    if (sfread_int(f, &flags)) {
      for (std::int32_t n = 0; n < flags; ++n) {
        std::int32_t index = 0, flag = 0;
        if (!sfread_int(f, &index) || !read_separated_hex(f, &flag)) break;
        if (index >= first && index <= last) system_palette.entries[index].flag = static_cast<std::uint8_t>(flag);
      }
    }
  }
  sfclose(f);

  // The inverse table: the palette's base name with ".FPI", through the same path.
  std::string base = name;
  // "pal/GAME.PAL" becomes "GAME.FPI": the directory goes first, so that a dot in it is not taken
  // for the extension.
  std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  base += ".FPI";
  bool have_table = false;
  if (sfile* t = sfopen(path, base.c_str(), "rb")) {
    if (alloc_palette_table(&system_palette) &&
        sfread(t, system_palette.inverse_table, PALETTE_TABLE_BYTES, 1) == 1)
      have_table = true;
    sfclose(t);
  }
  // A table that is missing or too short is dropped, so no inverse table of the former colours
  // stays with the new ones.
  if (!have_table) free_palette_table(&system_palette);
  // Comes after both the entries and the table are settled. The test leaves out a range that
  // became empty when it was clamped.
  if (last >= first) palette_changed(&system_palette, first, last - first + 1);
  return 1;
}

// Fills every level of a file surface. Answers 0 when a level cannot be locked, otherwise the
// reader's result for the last level, or 1 for an image found unreadable in a soft scope.
std::int32_t load_surface_callback(sSurface* surface, void* loader_record) {
  auto* rec = static_cast<sFile_surface_record*>(loader_record);
  if (!rec || !rec->name[0]) stop("load_surface_callback: Invalid filename in sSurface descriptor.");
  const std::size_t len = std::strlen(rec->name);
  // The last three characters, in upper case, choose the reader: "PCX" the PCX reader, everything
  // else the TARGA reader.
  std::string ext = len >= 3 ? std::string(rec->name + len - 3) : std::string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool pcx = ext == "PCX";
  const bool texture = surface->flags & SURF_TEXTURE;
  const std::int32_t levels = texture ? surface->top_mip_level : 0;
  // An image found unreadable under soft faults stays without pixels.
  if (surface->unreadable) return 1;
  // The levels lie side by side in the picture with their tops at value2. For a texture 64 wide
  // starting at x = 0, level 1 is read from x = 64 and level 2 from x = 96.
  std::int32_t x = rec->value1, result = 0;
  for (std::int32_t level = 0; level <= levels; ++level) {
    const std::int32_t w = texture ? std::max(1, surface->width >> level) : surface->width;
    const std::int32_t h = texture ? std::max(1, surface->height >> level) : surface->height;
    sLock_descriptor lock{};
    lock.flags = LOCK_WRITE_ONLY | LOCK_WHOLE_LEVEL;
    lock.mip_level = level;
    if (!lock_surface(surface, &lock)) return 0;
    std::string why;
    // The message is collected only while a soft scope is open; without one a fault stops inside
    // the reader.
    const Image_fault fault{soft_scope ? &why : nullptr};
    result = pcx ? read_pcx(&rec->path, rec->name, surface, x, rec->value2, w, h, &lock, fault)
                 : read_targa(&rec->path, rec->name, surface, x, rec->value2, w, h, &lock, fault);
    // Unlocked before the result is looked at, so the fault path below does not leave the level
    // locked.
    unlock_surface(&lock);
    // A negative result comes only from the soft form, so soft_scope is not null here.
    if (result < 0) {
      soft_scope->add(std::string(rec->name) + ": " + why);
      // The mark makes later loads return at once, without reading the file and recording the same
      // fault again.
      surface->unreadable = 1;
      return 1;
    }
    x += w;
  }
  return result;
}
