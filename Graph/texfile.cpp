/*
 * Turns texture files into surfaces and refills those surfaces on demand. load_texture_file reads
 * just the header, works out the levels to use and makes a surface with a record of the file;
 * load_texture_levels opens the file again from that record, picks a stored format afresh and
 * writes palette and levels. Both go through read_surface_header, and messages land in one shared
 * buffer. Detail, minimum width and class override are module-wide settings, so they have to be
 * set before loading; reload_textures applies a new detail to textures that exist already.
 */
#include "Graph/texfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Graph/gdriver.h"
#include "Graph/gmath.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "core/fileio.h"
#include "core/list.h"

namespace {

// -1 lets display_class judge by the display; another value is taken as the class itself.
std::int32_t class_override = -1;
std::int32_t texture_detail = 0;
std::int32_t min_texture_width = 1;
char trace_text[256];

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(trace_text, sizeof trace_text, format, args);
  va_end(args);
}

// Built from single bytes, so neither the host's byte order nor an odd address matters: 34 12 in
// the file gives 0x1234.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16; }

// Reads the block as one item, so a short read fails as a whole. Size 0 succeeds without touching
// the file, which a header with no tags relies on.
bool read_exact(sfile* f, void* buffer, std::size_t size) {
  return size == 0 || sfread(f, buffer, size, 1) == 1;
}

void copy_name(char* out, const std::uint8_t* in) {
  std::memcpy(out, in, SURF_NAME_BYTES);
  out[SURF_NAME_BYTES] = 0;
}

void parse_format(const std::uint8_t* b, SurfFormat* format) {
  format->pixel_type = get16(b);
  format->bits_per_pixel = get16(b + 2);
  copy_name(format->image_name, b + 4);
  format->compression = get16(b + 20);
}

// An image name from a file is a plain name in the same folder.
bool plain_name(const char* name) {
  return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..") && name[0] != '.';
}

// For textures the capability bits are tested in turn and the first one set decides, so the order
// of the tests matters. The answer indexes texture_order or other_order; an override is passed on
// unchecked, and read_surface_header tests its range.
std::int32_t display_class(std::uint32_t surface_flags) {
  if (class_override != -1) return class_override;
  if (surface_flags & SURF_TEXTURE) {
    if (gscreen.caps & 0x80) return 0;
    if (gscreen.caps & 0x8000) return 1;
    if (gscreen.caps & 0x4000) return 3;
    return 2;
  }
  return (gscreen.flags & 0x20) ? 0 : 1;
}

// Preference order of format classes by display class, textures then others.
const std::int8_t texture_order[4][4] = {{3, 2, 1, 0}, {2, 3, 1, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
const std::int8_t other_order[2][4] = {{3, 2, 1, 0}, {1, 0, 2, 3}};

// Skip and mip count for a detail, by the version's rule; width of level 0.
void apply_detail(std::int32_t version, std::int32_t detail, std::int32_t width, std::int32_t& skip,
                  std::int32_t& mip_count) {
  // A detail from the command line may be anything; more than the mip
  // count is clamped below in any case.
  detail = std::clamp(detail, 0, SURF_MAX_MIPS);
  // With a single level there is nothing smaller to fall back on, so the detail has no effect.
  skip = mip_count > 0 ? detail : 0;
  if (detail != 0) {
    if (version == 3) {
      // Halvings that keep the width at or above the minimum, ending at width 1.
      std::int32_t n = 0;
      // Width 256 with a minimum of 16 can be halved to 128, 64, 32 and 16, so n is 4.
      for (std::int32_t w = width; w > 1 && (w >> 1) >= min_texture_width; w >>= 1) ++n;
      // Version 3 keeps its mip count and moves the whole range of levels down, so skip gives way
      // first. With n = 8 and 7 mips, detail 2 would reach level 9, so skip becomes 1; with 9 mips
      // it becomes 0.
      if (skip + mip_count > n) skip = mip_count > n ? 0 : n - mip_count;
    } else if (skip > mip_count) {
      // Here skipped levels are paid for out of the mip count: 5 mips at detail 2 leave 3, while 1
      // mip at detail 2 gives skip 1 and no mips.
      skip = mip_count;
      mip_count = 0;
    } else {
      mip_count -= skip;
    }
  }
  while (mip_count > 0 && (width >> skip >> mip_count) < min_texture_width) --mip_count;
}

// Reads one plane of n bytes, run-length coded or not; a run never passes the end.
bool read_plane(sfile* f, bool rle, std::uint8_t* out, std::size_t n) {
  if (!rle) return read_exact(f, out, n);
  std::size_t done = 0;
  while (done < n) {
    int b = sfgetc(f);
    if (b < 0) return false;
    // 192 itself is a literal here, so run codes start at 193 with a count of 1 and end at 255
    // with 63. The bytes 195, 7 write 7 7 7.
    if (b <= 192) {
      out[done++] = static_cast<std::uint8_t>(b);
      continue;
    }
    int v = sfgetc(f);
    if (v < 0) return false;
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(b - 192), n - done);
    std::memset(out + done, v, count);
    done += count;
  }
  return true;
}

// Widths and heights of a file level; levels never shrink below one pixel.
std::int32_t level_size(std::int32_t size, std::int32_t level) { return std::max(1, size >> level); }

// On success the caller holds the lock and must pass it to unlock_surface. `level` counts from the
// surface's largest level, which is level `skip` of the file.
bool lock_level(sSurface* s, std::int32_t level, sLock_descriptor& lock) {
  // Without row routines from the driver the pixels cannot be written.
  if (!s->rows) {
    trace("No pixel format for texture levels");
    return false;
  }
  lock = sLock_descriptor{};
  lock.flags = LOCK_WRITE_ONLY | LOCK_WHOLE_LEVEL;
  lock.mip_level = level;
  return lock_surface(s, &lock) != 0;
}

// The readers take their bytes per pixel from pixel_type alone, 1 or 4, so the stated pixel size
// has to agree before a level is read.
bool check_format(const SurfFormat& format, const char* name) {
  if (format.pixel_type == 0) {
    if (format.bits_per_pixel != 8) {
      trace("Invalid Indexed Pixel Size [%d]: %s", format.bits_per_pixel, name);
      return false;
    }
  } else if (format.pixel_type == 2) {
    if (format.bits_per_pixel != 32) {
      trace("Invalid BGRA8888 Pixel Size [%d]: %s", format.bits_per_pixel, name);
      return false;
    }
  } else {
    trace("Invalid Pixel Type [%d]: %s", format.pixel_type, name);
    return false;
  }
  return true;
}

bool read_palette(sfile* f, sSurface* s, const char* name) {
  std::uint8_t planes[3 * PALETTE_ENTRIES];
  if (!read_exact(f, planes, sizeof planes)) {
    trace("Error reading Palette: %s", name);
    return false;
  }
  sColour entries[PALETTE_ENTRIES];
  // The file holds all reds, then all greens, then all blues, while sColour starts with blue.
  // Entry 0 gets a flag of 0, the others 0xFF.
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    entries[i] = sColour{planes[2 * PALETTE_ENTRIES + i], planes[PALETTE_ENTRIES + i], planes[i],
                         static_cast<std::uint8_t>(i == 0 ? 0 : 0xFF)};
  set_palette_entries(s, 0, PALETTE_ENTRIES, entries);
  return true;
}

// Levels stored one after another as planes (versions 1 and 3).
bool read_planar_levels(sfile* f, sSurface* s, const Texture_record& rec, const Surf_header& h,
                        const SurfFormat& format) {
  const bool indexed = format.pixel_type == 0;
  const bool rle = format.compression == 1;
  const std::int32_t last = rec.skip + s->top_mip_level;
  std::vector<std::uint8_t> planes;
  std::vector<sColour> row;
  // Skipped levels are decoded too: coded planes carry no length, so decoding is the way to find
  // where the next one starts.
  for (std::int32_t i = 0; i <= last; ++i) {
    const std::int32_t w = level_size(h.width, i), hh = level_size(h.height, i);
    const std::size_t n = static_cast<std::size_t>(w) * hh;
    planes.resize(n * (indexed ? 1 : 4));
    // Each plane is decoded by itself, so a run ends with its plane. Four planes come in the
    // member order of sColour: blue, green, red, flag.
    for (int p = 0; p < (indexed ? 1 : 4); ++p)
      if (!read_plane(f, rle, planes.data() + n * p, n)) {
        trace("Error reading level %d: %s", i, rec.name.c_str());
        return false;
      }
    if (i < rec.skip) continue;
    sLock_descriptor lock;
    if (!lock_level(s, i - rec.skip, lock)) return false;
    row.resize(static_cast<std::size_t>(w));
    for (std::int32_t y = 0; y < hh; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * w;
      if (indexed) {
        s->rows->write_indices(&lock, 0, y, w, planes.data() + at);
      } else {
        for (std::int32_t x = 0; x < w; ++x)
          row[x] = sColour{planes[at + x], planes[n + at + x], planes[2 * n + at + x], planes[3 * n + at + x]};
        s->rows->write_colours(&lock, 0, y, w, row.data());
      }
    }
    unlock_surface(&lock);
  }
  return true;
}

// Version 2: one record per row of level 0 with that row of every level.
bool read_interleaved_levels(sfile* f, sSurface* s, const Texture_record& rec, const Surf_header& h,
                             const SurfFormat& format) {
  if (format.compression != 0) {
    trace("Invalid Compression Type [%d]: %s", format.compression, rec.name.c_str());
    return false;
  }
  const std::int32_t bpp = format.pixel_type == 0 ? 1 : 4;
  const std::int32_t used = s->top_mip_level + 1;
  std::vector<sLock_descriptor> locks(static_cast<std::size_t>(used));
  std::int32_t locked = 0;
  bool ok = true;
  // The used levels are locked together because each record holds a row for every one of them.
  // `locked` counts the successes, so the loop at the end releases exactly those.
  for (; locked < used; ++locked)
    if (!lock_level(s, locked, locks[locked])) {
      ok = false;
      break;
    }
  // A record has three parts: larger levels, used levels, smaller levels. A 64-wide indexed file
  // with 3 mips, skip 1 and 2 used levels has 64 bytes to pass over, 32 + 16 to read and 8 to pass
  // over.
  std::int32_t skipped_bytes = 0, used_bytes = 0;
  for (std::int32_t i = 0; i < rec.skip; ++i) skipped_bytes += level_size(h.width, i) * bpp;
  for (std::int32_t i = 0; i < used; ++i) used_bytes += level_size(h.width, rec.skip + i) * bpp;
  // Levels of the file after the used ones have their rows in each record too.
  std::int32_t rest = 0;
  for (std::int32_t i = rec.skip + used; i <= rec.file_mip_count; ++i) rest += level_size(h.width, i) * bpp;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(used_bytes));
  std::vector<sColour> row;
  const std::int32_t rows = level_size(h.height, rec.skip);
  for (std::int32_t j = 0; ok && j < rows; ++j) {
    if ((skipped_bytes && !sfseek(f, 1, skipped_bytes)) || !read_exact(f, block.data(), block.size())) {
      trace("Error reading row %d: %s", j, rec.name.c_str());
      ok = false;
      break;
    }
    std::size_t at = 0;
    for (std::int32_t l = 0; l < used; ++l) {
      const std::int32_t w = level_size(h.width, rec.skip + l);
      // Records keep one size throughout, so a level that has run out of rows still has bytes in
      // this one; they are stepped over, not written.
      if (level_size(h.height, rec.skip + l) > j) {
        if (bpp == 1) {
          s->rows->write_indices(&locks[l], 0, j, w, block.data() + at);
        } else {
          row.resize(static_cast<std::size_t>(w));
          std::memcpy(row.data(), block.data() + at, static_cast<std::size_t>(w) * 4);
          s->rows->write_colours(&locks[l], 0, j, w, row.data());
        }
      }
      at += static_cast<std::size_t>(w) * bpp;
    }
    if (rest && !sfseek(f, 1, rest)) ok = false;
  }
  for (std::int32_t l = 0; l < locked; ++l) unlock_surface(&locks[l]);
  return ok;
}

// A switch distance moved out by `skip` levels, held to 32 bits.
std::int32_t switch_distance(std::int64_t distance, std::int32_t skip) {
  // Shifted in 64 bits, then capped. The largest header distance, 65535 * 1024, still fits after 5
  // skipped levels (2147450880) but not after 6.
  return static_cast<std::int32_t>(std::min<std::int64_t>(distance << skip, INT32_MAX));
}

// Sizes and mip counts beyond what any texture or picture needs are refused
// before anything is allocated for them or shifted by them.
bool check_header_sizes(const Surf_header& h, const char* name) {
  if (h.width > SURF_MAX_SIDE || h.height > SURF_MAX_SIDE) {
    trace("Invalid Size [%d x %d]: %s", h.width, h.height, name);
    return false;
  }
  if (h.mip_count > SURF_MAX_MIPS) {
    trace("Invalid Mip Count [%d]: %s", h.mip_count, name);
    return false;
  }
  return true;
}

}  // namespace

// Version 1 carries one format right after the header and is not tested for the ID. Versions 2 and
// 3 list their formats by class and offset, and the file is moved to the chosen one. `tags` must
// have room for SURF_MAX_TAGS entries.
std::int32_t read_surface_header(sfile* f, const char* name, Surf_header* header, Surf_tag* tags,
                                 SurfFormat* format, std::uint32_t surface_flags) {
  std::uint8_t b[SURF_HEADER_BYTES];
  if (!read_exact(f, b, sizeof b)) {
    trace("Error reading header: %s", name);
    return 0;
  }
  *header = Surf_header{};
  header->version = get16(b + 8);
  if (header->version == 1) {
    header->width = get16(b + 18);
    header->height = get16(b + 20);
    header->mip_count = get16(b + 22);
    header->mip_distance = get16(b + 24);
    header->flags = get32(b + 28);
    std::uint8_t entry[32];
    if (!read_exact(f, entry, sizeof entry)) {
      trace("Error reading SurfFormat: %s", name);
      return 0;
    }
    // The format class joins the transparency kind only.
    header->flags |= get32(entry) & 3;
    format->pixel_type = static_cast<std::uint16_t>(get32(entry + 8));
    format->bits_per_pixel = get16(entry + 12);
    copy_name(format->image_name, entry + 14);
    format->compression = get16(entry + 30);
    return check_header_sizes(*header, name);
  }
  if (std::memcmp(b, "SSURFACE", 8) != 0) {
    trace("Invalid ID [%d]: %s", header->version, name);
    return 0;
  }
  if (header->version == 0 || header->version > 3) {
    trace("Unsupported version [%d]: %s", header->version, name);
    return 0;
  }
  header->width = get16(b + 26);
  header->height = get16(b + 28);
  header->mip_count = get16(b + 30);
  header->mip_distance = get16(b + 32);
  header->tag_count = get16(b + 34);
  header->flags = get32(b + 36);
  if (!check_header_sizes(*header, name)) return 0;
  // Must come before the table is read, as the local buffer and the caller's array both end at
  // SURF_MAX_TAGS entries.
  if (header->tag_count > SURF_MAX_TAGS) {
    trace("Invalid Tag-Table Size [%d]: %s", header->tag_count, name);
    return 0;
  }
  std::uint8_t t[6 * SURF_MAX_TAGS];
  if (!read_exact(f, t, 6 * header->tag_count)) {
    trace("Error reading Tag-Table: %s", name);
    return 0;
  }
  for (int i = 0; i < header->tag_count; ++i) tags[i] = Surf_tag{get16(t + 6 * i), get32(t + 6 * i + 2)};

  const std::int32_t cls = display_class(surface_flags);
  const std::int8_t* order = nullptr;
  if (surface_flags & SURF_TEXTURE) {
    if (cls >= 0 && cls < 4) order = texture_order[cls];
  } else if (cls >= 0 && cls < 2) {
    order = other_order[cls];
  }
  if (!order) return 0;
  const Surf_tag* chosen = nullptr;
  // Preference counts before file order: display class 2 for textures tries 1, 2, 3, 0, so a file
  // with classes 0 and 3 gives 3. Of two tags with one class the first wins.
  for (int k = 0; k < 4 && !chosen; ++k)
    for (int i = 0; i < header->tag_count; ++i)
      if (tags[i].format_class == order[k]) {
        chosen = &tags[i];
        break;
      }
  if (!chosen) return 0;
  if (chosen->offset > 0x7FFFFFFF || !sfseek(f, 0, static_cast<std::int32_t>(chosen->offset))) {
    trace("Error seeking to SurfFormat: %s", name);
    return 0;
  }
  std::uint8_t fb[22];
  if (!read_exact(f, fb, sizeof fb)) {
    trace("Error reading SurfFormat: %s", name);
    return 0;
  }
  parse_format(fb, format);
  return 1;
}

sSurface* load_texture_file(const spath* path, const char* name, std::uint32_t requested) {
  sfile* f = sfopen(path, name, "rb");
  if (!f) {
    trace("Error opening file: %s", name);
    return nullptr;
  }
  Surf_header h;
  Surf_tag tags[SURF_MAX_TAGS];
  SurfFormat format;
  std::int32_t ok = read_surface_header(f, name, &h, tags, &format, requested);
  sfclose(f);
  if (!ok) return nullptr;

  // The low two bits come from the file alone; the rest of the low 16 are the request and the file
  // combined.
  const std::uint32_t flags = (requested & ~3u) | (h.flags & 0xFFFF);
  std::int32_t width = h.width, height = h.height;
  if (width < min_texture_width || width == 0 || height == 0) {
    trace("Texture width [%d] smaller than legal minimum [%d] in %s", width, min_texture_width, name);
    return nullptr;
  }
  std::int32_t mip_count = h.mip_count, skip = 0;
  apply_detail(h.version, texture_detail, width, skip, mip_count);
  // Where the first used level starts in an image with its levels side by side: width 256 with
  // skip 2 gives 256 + 128 = 384, and the surface is then 64 wide.
  std::int32_t skipped_width = 0;
  for (std::int32_t i = 0; i < skip; ++i) skipped_width += level_size(width, i);
  width = level_size(width, skip);
  height = level_size(height, skip);
  // The surface takes the distance in element units.
  const std::int32_t distance = switch_distance(std::int64_t{h.mip_distance} * 1024, skip);

  if (format.image_name[0]) {
    if (!plain_name(format.image_name)) {
      trace("Invalid image name in %s", name);
      return nullptr;
    }
    return create_file_surface(static_cast<std::uint16_t>(flags), static_cast<std::uint16_t>(width),
                               static_cast<std::uint16_t>(height), mip_count, distance, path,
                               format.image_name, skipped_width, 0);
  }
  Texture_record* rec = new Texture_record{*path, name, skip, h.version, h.mip_count};
  sSurface* s = create_surface(static_cast<std::uint16_t>(flags), static_cast<std::uint16_t>(width),
                               static_cast<std::uint16_t>(height), mip_count, distance, PALETTE_ENTRIES,
                               load_texture_levels, rec);
  // A surface that was made holds the record in loader_record until free_texture_file deletes it.
  if (!s) delete rec;
  return s;
}

// Makes the format choice again, now with the surface's flags, so a class set since the load can
// bring in another stored format. The reading order is fixed: format record, palette for indexed
// pixels, then levels.
std::int32_t load_texture_levels(sSurface* s, void* record) {
  Texture_record* rec = static_cast<Texture_record*>(record);
  if (!s || !rec) return 0;
  sfile* f = sfopen(&rec->path, rec->name.c_str(), "rb");
  if (!f) {
    trace("Error opening file: %s", rec->name.c_str());
    return 0;
  }
  Surf_header h;
  Surf_tag tags[SURF_MAX_TAGS];
  SurfFormat format;
  bool ok = read_surface_header(f, rec->name.c_str(), &h, tags, &format, s->flags) && check_format(format, rec->name.c_str());
  if (ok && format.pixel_type == 0) ok = read_palette(f, s, rec->name.c_str());
  if (ok && h.version != 2) {
    if (format.compression > 1) {
      trace("Invalid Compression Type [%d]: %s", format.compression, rec->name.c_str());
      ok = false;
    } else {
      ok = read_planar_levels(f, s, *rec, h, format);
    }
  } else if (ok) {
    ok = read_interleaved_levels(f, s, *rec, h, format);
  }
  sfclose(f);
  return ok ? 1 : 0;
}

void free_texture_file(sSurface* s) {
  if (!s) return;
  if (s->loader == load_texture_levels) {
    delete static_cast<Texture_record*>(s->loader_record);
    // Cleared before free_surface so that no stale pointer stays in the surface;
    // load_texture_levels answers 0 for a null record.
    s->loader_record = nullptr;
    free_surface(s);
  } else {
    // A format naming an image made the surface through create_file_surface.
    free_file_surface(s);
  }
}

// Also reaches textures already loaded, at their next refill; -1 returns the choice to the
// display.
void set_texture_class(std::int32_t format_class) { class_override = format_class; }

// Without a surface list it answers 0 and the new detail is not kept. A texture that fails ends
// the walk, so those after it keep their old levels.
std::int32_t reload_textures(std::int32_t detail) {
  sList_node* list = surface_list();
  if (!list) return 0;
  texture_detail = detail;
  for (sList_node* n = list->next; n != list; n = n->next) {
    sSurface* s = reinterpret_cast<sSurface*>(n->data);
    Texture_record* rec = static_cast<Texture_record*>(s->loader_record);
    if (!(s->flags & SURF_TEXTURE) || s->loader != load_texture_levels || !rec) continue;
    if (rec->skip + s->top_mip_level <= 0) continue;
    gfx_driver_slots.drv_free_surface(s);
    // Undoes the current skip so that apply_detail starts from level 0: a texture 64 wide with
    // skip 1 counts as 128, and detail 2 with enough mips makes it 32. This needs the old
    // rec->skip, which is replaced further down.
    const std::int32_t width0 = s->width << rec->skip, height0 = s->height << rec->skip;
    const std::int32_t distance0 = s->mip_switch >> rec->skip;
    std::int32_t skip = 0, mip_count = rec->file_mip_count;
    apply_detail(rec->version, detail, width0, skip, mip_count);
    s->width = static_cast<std::uint16_t>(level_size(width0, skip));
    s->height = static_cast<std::uint16_t>(level_size(height0, skip));
    s->mip_switch = switch_distance(distance0, skip);
    s->top_mip_level = static_cast<std::uint16_t>(mip_count);
    s->width_shift = static_cast<std::uint16_t>(int_log2(s->width));
    // The driver is handed the surface with its new sizes and load_texture_levels reads skip from
    // the record, so all of these are set before the two calls below.
    rec->skip = skip;
    if (!gfx_driver_slots.drv_create_surface(s)) return 0;
    if (!load_texture_levels(s, rec)) return 0;
  }
  return 1;
}

void set_texture_detail(std::int32_t detail) { texture_detail = detail; }
std::int32_t get_texture_detail() { return texture_detail; }
// A minimum of 0 would let apply_detail keep mip levels whose width has been shifted down to 0.
void set_min_texture_width(std::int32_t width) { min_texture_width = width < 1 ? 1 : width; }
std::int32_t get_min_texture_width() { return min_texture_width; }
const char* texture_trace_message() { return trace_text; }
