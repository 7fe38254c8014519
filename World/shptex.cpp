/*
 * Gives each texture id of a shape its surface and coordinates, and shares surfaces between shapes
 * by use count. Companion values are read first, then a level is opened with its entry list;
 * looking up an id reads the texture list on demand, and its records fetch surfaces through the
 * cache. A surface fetched while a level is open is entered once on that level's list, and
 * releasing the list gives those uses back. The state is file-wide, so one level is read at a
 * time.
 */
#include "World/shptex.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Graph/draw2d.h"
#include "Graph/gdriver.h"
#include "Graph/gmath.h"
#include "Graph/gsurface.h"
#include "Graph/texfile.h"
#include "World/shape.h"
#include "core/fileio.h"
#include "core/list.h"

namespace {

constexpr int MAX_TEXTURE_SIDE = 256;
constexpr int NAME_CHARS = 127;  // longest name read from a texture list
// Largest mip switch distance of a companion file, in world units: doubled by
// the texture-detail switch and taken x 1024, it still fits 32 bits.
constexpr std::int32_t MAX_SWITCH_UNITS = (1 << 20) - 1;

std::array<std::int32_t, 4> companion = {0, 256, 0, 0};
std::vector<sShape_texture*> cache;
sList_node* level_entries = nullptr;
std::vector<Texture_def> defs;
std::string held_name;        // shape whose list `defs` holds; cleared at each level's end
std::string list_base_name;   // name the list file name is built from
bool halving = false;

// A dot counts only after the last slash: "tank.fsb" with "FSI" gives "tank.FSI", but "a.b/tank"
// gives "a.b/tank.FSI".
std::string with_extension(const std::string& name, const char* ext) {
  std::size_t slash = name.find_last_of("/\\");
  std::size_t dot = name.find_last_of('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? name.substr(0, dot) : name;
  return base + "." + ext;
}

bool has_extension(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\");
  std::size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool extension_is(const char* name, const char* ext) {
  const char* dot = std::strrchr(name, '.');
  return dot && strcasecmp(dot + 1, ext) == 0;
}

// log2 of a power of two in 1..65536, else -1.
int side_log2(std::int32_t size) {
  if (size < 1 || size > 65536 || (size & (size - 1))) return -1;
  int n = 0;
  while ((1 << n) < size) ++n;
  return n;
}

// Clamps the pairs to the surface and makes them fractions of the texture.
bool scale_pairs(Texture_def& d, std::int32_t size) {
  // At size 256 the log is 8, so 300 is clamped to 255 and becomes 255 << 8 = 65280, just under
  // the 65536 that means a whole texture width.
  int log = side_log2(size);
  if (log < 0) return false;
  for (int i = 0; i < 4; ++i) {
    for (std::int32_t* c : {&d.pairs[i].u, &d.pairs[i].v}) {
      std::int32_t v = *c < 0 ? 0 : *c > size - 1 ? size - 1 : *c;
      *c = v << (16 - log);
    }
  }
  return true;
}

// Reads "n" pairs; `shift` is applied to each value (16 for 16.16 values).
bool read_pairs(std::FILE* f, Texture_def& d, int shift) {
  if (d.count < 1 || d.count > 4) return false;
  d.pairs = {};
  for (int i = 0; i < d.count; ++i) {
    std::int32_t u = 0, v = 0;
    if (std::fscanf(f, "%d %d", &u, &v) != 2) return false;
    d.pairs[i] = GTexpair{u >> shift, v >> shift};
  }
  return true;
}

// The version decides where surfaces come from and how pairs are stored. On false the definitions
// may be half filled, and fti_load then clears them.
bool load_list(std::FILE* f, const std::string& shape_name) {
  char word[NAME_CHARS + 1];
  int version = 0;
  if (std::fscanf(f, "%127s %d", word, &version) != 2) return false;
  defs.clear();
  if (version == 4) {
    for (;;) {
      Texture_def d{};
      char name[NAME_CHARS + 1];
      int got = std::fscanf(f, "%d %127s %d", &d.id, name, &d.count);
      // The list ends at the end of the file or at text that is no number; a record that breaks
      // off after its id fails the whole list.
      if (got == EOF || got == 0) break;
      if (got != 3 || !read_pairs(f, d, 0)) return false;
      d.surface = surface_cache_get((std::string(name) + ".SUR").c_str(), 0, 0);
      if (!d.surface) return false;
      defs.push_back(d);
    }
    return true;
  }
  if (version == 3) {
    for (;;) {
      Texture_def d{};
      int got = std::fscanf(f, "%d %d", &d.id, &d.count);
      if (got == EOF || got == 0) break;
      // The 16.16 values become whole texels here, as 8323072 >> 16 = 127, and scale_pairs makes
      // them fractions once the width is known.
      if (got != 2 || !read_pairs(f, d, 16)) return false;
      char name[NAME_CHARS + 1];
      std::int32_t w = 0, h = 0;
      if (std::fscanf(f, "%127s %d %d", name, &w, &h) != 3) return false;
      d.surface = surface_cache_get(name, w, h);
      if (!d.surface || !scale_pairs(d, w)) return false;
      defs.push_back(d);
    }
    return true;
  }
  // Version 2 names its one image; other versions use the shape's own name.
  std::string image;
  if (version == 2) {
    char name[NAME_CHARS + 1];
    if (std::fscanf(f, "%127s", name) != 1) return false;
    image = has_extension(name) ? std::string(name) : std::string(name) + ".PCX";
  } else {
    image = with_extension(shape_name, "PCX");
  }
  std::int32_t w = 0, h = 0;
  if (std::fscanf(f, "%d %d", &w, &h) != 2 || side_log2(w) < 0) return false;
  sSurface* surface = surface_cache_get(image.c_str(), w, h);
  if (!surface) return false;
  for (;;) {
    Texture_def d{};
    int got = std::fscanf(f, "%d %d", &d.id, &d.count);
    if (got == EOF || got == 0) break;
    if (got != 2 || !read_pairs(f, d, 0)) return false;
    d.surface = surface;
    // Cannot fail, since the width was checked to be a power of two before the first record.
    scale_pairs(d, w);
    defs.push_back(d);
  }
  return true;
}

void free_entry_surface(sShape_texture* t) {
  if (t->kind == SHAPE_TEXTURE_IMAGE)
    free_file_surface(t->surface);
  else if (t->kind == SHAPE_TEXTURE_SURFACE)
    free_texture_file(t->surface);
}

}  // namespace

void read_shape_companion(const char* shape_name) {
  // Reset first so that one shape's values do not carry over to the next. surface_cache_get uses
  // them when it makes a surface, so they must be read before the polygons.
  companion = {0, 256, 0, 0};
  sfile* f = sfopen(shape_dir(), with_extension(shape_name, "FSI").c_str(), "rb");
  if (!f) return;
  std::array<std::int32_t, 4> v = companion;
  // The four values are taken together or not at all; a short or garbled file leaves the defaults.
  if (std::fscanf(f->stream, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4) companion = v;
  sfclose(f);
}

const std::array<std::int32_t, 4>& shape_companion() { return companion; }

void shape_textures_begin_level(sList_node* entries) {
  // Every level reads its list again at its first textured polygon.
  held_name.clear();
  level_entries = entries;
}

void shape_textures_end_level() {
  held_name.clear();
  level_entries = nullptr;
}

void shape_textures_forget_list() {
  held_name.clear();
  list_base_name.clear();
}

// The answer points into the current definitions and holds only until the next list is read.
const Texture_def* shape_texture_def(const char* shape_name, std::int32_t id) {
  // Polygons of the same shape name share one reading. Once held_name is cleared the list is read
  // again, which also enters its surfaces on the new level's list.
  if (held_name != shape_name) {
    held_name = shape_name;
    // The viewer's temporary shape keeps using the list of the shape before it.
    if (std::strcmp(shape_name, "~view.tmp") != 0 || list_base_name.empty()) list_base_name = shape_name;
    if (!fti_load(with_extension(list_base_name, "FTI").c_str())) shape_fault("Cannot load .FTI file in %s", shape_name);
  }
  for (const Texture_def& d : defs)
    if (d.id == id) return &d;
  shape_fault("Bad texture id (%d) in %s", id, shape_name);
}

// A missing file leaves the old definitions in place, while a faulty one empties them. Images
// named after the shape are built from list_base_name, so that must be set first.
std::int32_t fti_load(const char* list_name) {
  sfile* f = sfopen(shape_dir(), list_name, "rb");
  if (!f) return 0;
  bool ok = load_list(f->stream, list_base_name);
  sfclose(f);
  if (!ok) defs.clear();
  return ok ? 1 : 0;
}

sSurface* surface_cache_get(const char* name, std::int32_t width, std::int32_t height) {
  if (level_entries)
    for (sList_node* n = level_entries->next; n != level_entries; n = n->next) {
      sShape_texture* t = reinterpret_cast<sShape_texture*>(n->data);
      // Already on this level's list: the use count stays as it is, because release_shape_textures
      // lowers it just once per entry.
      if (strcasecmp(t->name.c_str(), name) == 0) return t->surface;
    }
  for (sShape_texture* t : cache)
    if (strcasecmp(t->name.c_str(), name) == 0) {
      ++t->use_count;
      if (level_entries) list_push_tail(reinterpret_cast<std::uintptr_t>(t), level_entries);
      return t->surface;
    }

  sSurface* surface = nullptr;
  std::int32_t kind = 0;
  const std::int32_t selector = companion[0];
  // The selector is merged into the flag bits, so a value outside 0 to 2 would set further bits.
  if (selector < 0 || selector > 2) shape_fault("Shape %s - %s\n", name, "Bad texture kind");
  const std::uint32_t flags = SURF_TEXTURE | static_cast<std::uint32_t>(selector);
  if (extension_is(name, "SUR")) {
    surface = load_texture_file(shape_texture_dir(), name, flags);
    kind = SHAPE_TEXTURE_SURFACE;
  } else {
    if (width > MAX_TEXTURE_SIDE || height > MAX_TEXTURE_SIDE) shape_fault("texture too big: %d, %d in %s", width, height, name);
    // Each texture takes the shape's own companion values, halved once with -T.
    std::int32_t mips = companion[2], distance = companion[3];
    if (distance < -MAX_SWITCH_UNITS || distance > MAX_SWITCH_UNITS)
      shape_fault("Shape %s - %s\n", name, "Bad mip switch distance");
    // An image needs a mip level to give up. With 3 mips, distance 100 and 256 x 128 this makes 2,
    // 200 and 128 x 64. Callers still scale pairs by the full width, which fits because the
    // results are fractions.
    if (halving && mips > 0) {
      --mips;
      distance *= 2;
      width /= 2;
      height /= 2;
    }
    surface = create_file_surface(static_cast<std::uint16_t>(flags), static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height), mips, distance * 1024, shape_texture_dir(),
                                  name, 0, 0);
    kind = SHAPE_TEXTURE_IMAGE;
  }
  if (!surface) return nullptr;
  sShape_texture* t = new sShape_texture{name, surface, 1, kind};
  cache.push_back(t);
  if (level_entries) list_push_tail(reinterpret_cast<std::uintptr_t>(t), level_entries);
  return surface;
}

// Takes back one use per entry. The nodes stay on the list, pointing at entries that may be
// deleted, so it must not be walked again.
void release_shape_textures(sList_node* entries) {
  if (!entries) return;
  for (sList_node* n = entries->next; n != entries; n = n->next) {
    sShape_texture* t = reinterpret_cast<sShape_texture*>(n->data);
    if (--t->use_count > 0) continue;
    for (std::size_t i = 0; i < cache.size(); ++i)
      if (cache[i] == t) {
        cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    free_entry_surface(t);
    delete t;
  }
}

std::int32_t shape_texture_cache_count() { return static_cast<std::int32_t>(cache.size()); }

void shape_textures_forget_cache() { cache.clear(); }

// Applies to images made from now on; cached ones keep their size.
void set_texture_halving(std::int32_t on) { halving = on != 0; }

void draw_texture_stats(std::int32_t x, std::int32_t y, sSurface* surface) {
  static const sColour white{255, 255, 255, 255};
  sSurface* previous = gfx_driver_slots.drv_select_surface(surface);
  std::int32_t total = 0;
  for (std::int32_t size = 2; size <= MAX_TEXTURE_SIDE; size *= 2, y += 10) {
    std::int32_t count = 0;
    for (const sShape_texture* t : cache)
      if (t->surface && t->surface->width == size) ++count;
    // Reckoned as square textures of two bytes per texel: three of width 128 give 3 * 128 * 128 *
    // 2 / 1024 = 96. The division drops fractions, so a single texture of width 16 shows 0.
    const std::int32_t kb = count * size * size * 2 / 1024;
    total += kb;
    draw_number(size, x, y, &white);
    draw_number(count, x + 20, y, &white);
    draw_number(kb, x + 80, y, &white);
  }
  draw_number(total, x + 80, y, &white);
  y += 10;
  const std::int32_t counted = static_cast<std::int32_t>(texture_memory_count / 1024);
  draw_number(counted, x + 80, y, &white);
  draw_number(counted - total, x + 180, y, &white);
  gfx_driver_slots.drv_select_surface(previous);
}
