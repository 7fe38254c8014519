/*
 * Reads polygon meshes from text or binary files into chains of detail levels, keeps them in a
 * list searched by name, and turns the level that suits the viewer's distance into a render
 * element. setup_shape comes first, as it sets the folders and the list. A find tries the list,
 * then the binary form of the file, then the name as given. Faults while reading meet in
 * shape_fault, which throws inside shape_try_find and stops the program elsewhere. Each element
 * made here carries its level in owner_record, by which later picks and morphs recognise it.
 */
#include "World/shape.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "Graph/gsurface.h"
#include "World/shape_hooks.h"
#include "World/shptex.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/pool.h"
#include "core/stop.h"

namespace {

constexpr const char* SOURCE = "World/shape.cpp";
// Limits for the numbers a mesh is drawn with; read_points halves a larger mesh until both its
// radius and its switch distance would fit.
constexpr std::int32_t MAX_RADIUS = 200000;
constexpr std::int64_t MAX_SWITCH = 0x40000;
constexpr std::int32_t MAX_LEVELS = 64;
constexpr std::int32_t MAX_POLYGONS = 65535;

// Both paths belong to this module, which frees them in setup_shape and shape_tidyup.
spath* shape_path = nullptr;
spath* texture_path = nullptr;
sList_node* loaded = nullptr;  // first levels, newest first
// From 2 up, pick shifts the distance right by half this value, so levels meant for a closer
// viewer appear earlier.
std::int32_t detail = 0;

// A count rather than a flag, so that one find inside another does not switch the throwing off too
// early.
std::int32_t soft_faults = 0;  // above 0 inside shape_try_find
std::int32_t forgiving = 0;    // live Shape_finds_forgiving scopes

// Carries the text of a fault from shape_fault to shape_try_find; the handlers between them only
// clean up and throw it on.
struct Shape_fault {
  std::string message;
};

[[noreturn]] void fault(const char* name, const char* what) { shape_fault("Shape %s - %s\n", name, what); }

// A dot counts as an extension only behind the last slash: "crate.shp" becomes "crate.FSB", and
// "set.2/crate" becomes "set.2/crate.FSB".
std::string with_extension(const char* name, const char* ext) {
  std::string s = name;
  std::size_t slash = s.find_last_of("/\\");
  std::size_t dot = s.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
  return s + "." + ext;
}

bool extension_is(const char* name, const char* ext) {
  const char* dot = std::strrchr(name, '.');
  return dot && strcasecmp(dot + 1, ext) == 0;
}

// One source of numbers: the text form through formatted input, or the
// binary form field by field.
struct Reader {
  sfile* f;
  bool binary;
  const char* name;

  // The binary form gives 0 to 65535, the text form any signed number, so callers test for
  // negative counts as well.
  std::int32_t count(const char* what) {
    std::int32_t v = 0;
    if (binary) {
      std::uint16_t u = 0;
      if (!sfread_u16(f, &u)) shape_fault("%s, %d: Could not read binary short in file \"%s\"!", SOURCE, 573, name);
      return u;
    }
    if (std::fscanf(f->stream, "%" SCNd32, &v) != 1) fault(name, what);
    return v;
  }
  // Text is read into 64 bits so that a number too large for 32 is a fault instead of a wrapped
  // coordinate.
  std::int32_t value(const char* what) {
    if (binary) {
      std::uint32_t u = 0;
      if (!sfread_u32(f, &u)) shape_fault("%s, %d: Could not read binary long in file \"%s\"!", SOURCE, 585, name);
      return static_cast<std::int32_t>(u);
    }
    long long v = 0;
    if (std::fscanf(f->stream, "%lld", &v) != 1) fault(name, what);
    if (v < INT32_MIN || v > INT32_MAX) fault(name, what);
    return static_cast<std::int32_t>(v);
  }
  // Text ids are hexadecimal. Clearing the top bit keeps the result from being negative, which the
  // shift and the comparison in read_polygons depend on.
  std::int32_t polygon_id() {
    if (binary) return count("Bad polygon");
    unsigned int id = 0;
    if (std::fscanf(f->stream, "%x", &id) != 1) fault(name, "Bad polygon");
    return static_cast<std::int32_t>(id & 0x7FFFFFFF);
  }
};

// A plain right shift rounds downwards: -7 by 1 would give -4, but here it gives -3, the mirror of
// 7 giving 3. Points were halved on reading, so the negation cannot overflow.
void shift_toward_zero(std::int32_t& v, std::int32_t by) { v = v < 0 ? -((-v) >> by) : v >> by; }

// Also takes a mesh whose reading broke off: polygon_count covers only polygons already stored,
// and members not reached yet are null. A texture record is deleted without its surface, which the
// record only points to.
void free_mesh(sShape_mesh* m) {
  if (!m) return;
  for (std::int32_t i = 0; i < m->polygon_count; ++i) {
    sShape_polygon* p = m->polygons[i];
    if (!p) continue;
    delete[] p->indices;
    delete p->texture;
    delete p;
  }
  delete[] m->polygons;
  delete[] m->points;
  delete m;
}

// Frees this level alone, without following next; the caller walks the chain. The textures are
// released while their list still exists.
void free_level(sShape* s) {
  free_mesh(s->mesh);
  release_shape_textures(s->textures);
  list_free(s->textures);
  delete s;
}

void read_points(Reader& r, sShape* level, sShape_mesh* m) {
  const std::int32_t n = r.count("Bad point count");
  if (n < 0) fault(r.name, "Bad point count");
  if (n > SHAPE_MAX_POINTS) fault(r.name, "Too many points");
  m->point_count = n;
  m->points = new (std::nothrow) GVector[n > 0 ? n : 1];
  if (!m->points) fault(r.name, "Failed to allocate memory for Points array");
  std::int64_t radius = 0;
  // The box starts at the origin and only grows, so it contains the origin even when all points
  // lie to one side: x values from 10 to 20 give a box from 0 to 20.
  m->box_min = m->box_max = GVector{0, 0, 0};
  for (std::int32_t i = 0; i < n; ++i) {
    GVector& p = m->points[i];
    p.x = r.value("Bad point") / 2;
    p.y = r.value("Bad point") / 2;
    p.z = r.value("Bad point") / 2;
    // Worked in 64 bits, because a length above about 22 million times 97 would overflow 32.
    radius = std::max<std::int64_t>(radius, static_cast<std::int64_t>(approx_length(p)) * 97 / 84);
    m->box_min = GVector{std::min(m->box_min.x, p.x), std::min(m->box_min.y, p.y), std::min(m->box_min.z, p.z)};
    m->box_max = GVector{std::max(m->box_max.x, p.x), std::max(m->box_max.y, p.y), std::max(m->box_max.z, p.z)};
  }
  // Halvings that fit the mesh into the renderer's range, by size and then by
  // the switch distance.
  std::int32_t by_size = 0;
  // A radius of 500000 goes to 250000 and 125000, so two halvings; a switch distance of 1048576
  // reaches 262144, the limit itself, also after two. The larger of the two counts is used.
  for (std::int64_t v = radius; v > MAX_RADIUS; v /= 2) ++by_size;
  std::int32_t by_distance = 0;
  for (std::int64_t v = level->switch_distance; v > MAX_SWITCH; v /= 2) ++by_distance;
  const std::int32_t shift = std::max(by_size, by_distance);
  // Points, box and radius take the same shift so that they stay in one scale, and m->shift
  // records it. The level's switch distance is left unshifted.
  for (std::int32_t i = 0; i < n; ++i) {
    shift_toward_zero(m->points[i].x, shift);
    shift_toward_zero(m->points[i].y, shift);
    shift_toward_zero(m->points[i].z, shift);
  }
  for (std::int32_t* v : {&m->box_min.x, &m->box_min.y, &m->box_min.z, &m->box_max.x, &m->box_max.y, &m->box_max.z})
    shift_toward_zero(*v, shift);
  radius >>= shift;
  m->radius = static_cast<std::int32_t>(std::min<std::int64_t>(radius, INT32_MAX));
  m->shift = shift;
}

// A line gets its direction as normal, a single point keeps zero, and larger polygons use their
// first three points. The order of the arguments decides which side the normal faces. The points
// must already have their final scale.
void polygon_normal(const sShape_mesh* m, sShape_polygon* p) {
  p->normal = GVector{0, 0, 0};
  if (p->count == 2) {
    const GVector& a = m->points[p->indices[0]];
    const GVector& b = m->points[p->indices[1]];
    p->normal = GVector{b.x - a.x, b.y - a.y, b.z - a.z};
    normalise_vector(p->normal);
  } else if (p->count >= 3) {
    plane_normal(m->points[p->indices[1]], m->points[p->indices[0]], m->points[p->indices[2]], p->normal);
  }
}

void read_polygons(Reader& r, sShape* level, sShape_mesh* m, const char* shape_name) {
  const std::int32_t n = r.count("Bad polygon count");
  if (n < 0 || n > MAX_POLYGONS) fault(r.name, "Bad polygon count");
  // Raised only as each polygon is stored, so that after a fault free_mesh visits no slot beyond
  // the filled ones.
  m->polygon_count = 0;
  m->polygons = new (std::nothrow) sShape_polygon*[n > 0 ? n : 1]();
  if (!m->polygons) fault(r.name, "Failed to allocate memory for Polygon pointers");
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t id = r.polygon_id();
    const std::int32_t count = r.count("Bad polygon");
    if (count < 1) fault(r.name, "Polygon with no points");
    if (count > 4) fault(r.name, "Poly with > 4 points");
    sShape_polygon* p = new (std::nothrow) sShape_polygon{};
    if (!p) fault(r.name, "Failed to allocate memory for Polygon array");
    m->polygons[m->polygon_count++] = p;
    p->count = count;
    p->indices = new (std::nothrow) std::int32_t[count];
    if (!p->indices) fault(r.name, "Failed to allocate memory for Polygon points");
    for (std::int32_t k = 0; k < count; ++k) {
      // Checked against the points already read, so read_points has to run first; polygon_normal
      // uses these indices without a test.
      p->indices[k] = r.count("Bad point index");
      if (p->indices[k] < 0 || p->indices[k] >= m->point_count) fault(r.name, "Bad point index");
    }
    polygon_normal(m, p);
    // The low eight bits choose the colour. The polygon points into the palette and owns nothing
    // there.
    p->colour = &system_palette.entries[id & 0xFF];
    // Ids above 255 carry a texture number in the higher bits: 0x1A3 means colour 0xA3 and texture
    // 1.
    if (id > 255) {
      const Texture_def* def = shape_texture_def(shape_name, id >> 8);
      p->texture = new (std::nothrow) sShape_texture_rec{};
      if (!p->texture) shape_fault("No memory for texture from %s", shape_name);
      p->texture->surface = def->surface;
      for (int k = 0; k < 4; ++k) p->texture->tex[k] = def->pairs[k];
      p->texture->switch_distance = level->switch_distance / 2;
      // Each textured polygon overwrites this, so the mesh ends with the surface of its last one.
      m->texture = def->surface;
    }
  }
}

// Levels are chained in file order, and a file with none gives null. On a fault the levels made so
// far are freed before the exception goes on.
sShape* read_shape(sfile* f, const char* name, bool binary) {
  Reader r{f, binary, name};
  if (binary) {
    const std::int32_t version = r.count("not version 1 or 2");
    if (version != 1 && version != 2) fault(name, "not version 1 or 2");
  } else {
    std::int32_t version = 0;
    char magic[16] = {};
    if (std::fscanf(f->stream, "%" SCNd32 " %15s", &version, magic) != 2 || std::strcmp(magic, "ZRQShape") != 0)
      fault(name, "Not shape file");
    if (version != 1 && version != 2) fault(name, "not version 1 or 2");
  }
  const std::int32_t levels = r.count("Bad level count");
  if (levels < 0 || levels > MAX_LEVELS) fault(name, "Bad level count");
  sShape* first = nullptr;
  // Each level is linked in before it is filled, so the handler below can reach a half-read one
  // through first.
  sShape** tail = &first;
  try {
    for (std::int32_t l = 0; l < levels; ++l) {
      sShape* level = new sShape{};
      *tail = level;
      tail = &level->next;
      // The product is formed in 64 bits and then clamped: 3000000 in the file gives 3072000000,
      // which is stored as 2147483647.
      const std::int64_t distance = static_cast<std::int64_t>(r.value("Bad switch distance")) * 1024;
      level->switch_distance = static_cast<std::int32_t>(std::clamp<std::int64_t>(distance, INT32_MIN, INT32_MAX));
      level->textures = list_new();
      level->mesh = new sShape_mesh{};
      // The level's list is handed over before the polygons are read, because their texture
      // lookups happen between this call and shape_textures_end_level. The handler makes the
      // closing call too.
      shape_textures_begin_level(level->textures);
      read_points(r, level, level->mesh);
      read_polygons(r, level, level->mesh, name);
      shape_textures_end_level();
    }
  } catch (...) {
    // A fault that does not end the program leaves nothing half-read behind.
    shape_textures_end_level();
    while (first) {
      sShape* next = first->next;
      free_level(first);
      first = next;
    }
    throw;
  }
  return first;
}

}  // namespace

namespace {

// shape_find has a second parameter, and a default argument does not work through a function
// pointer, hence this wrapper.
sShape* hook_find(const char* name) { return shape_find(name); }
const char* hook_name(const sShape* s) { return s ? s->name : ""; }
// The end of the chain is the level that pick reaches when the viewer is closest.
const sShape_mesh* hook_last_level(const sShape* s) {
  if (!s) return nullptr;
  while (s->next) s = s->next;
  return s->mesh;
}

}  // namespace

void setup_shape(const char* folder) {
  // The engine classes reach the shape cache through this table.
  world_shape_ops = World_shape_ops{hook_find, hook_name, hook_last_level, shape_pick_level};
  std::string dir = folder ? folder : "";
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  free_spath(shape_path);
  free_spath(texture_path);
  shape_path = texture_path = nullptr;
  if (loaded) list_free(loaded);
  loaded = list_new();
  // A relative folder is taken from the current one at the time of this call.
  const char* root = is_absolute_path(dir.c_str()) ? nullptr : fileio_current_dir();
  shape_path = new_spath(dir.c_str(), root);
  if (!shape_path) stop("setup_shape(): failed to define shape_dir '%s'", dir.c_str());
  // A second path object for the same folder, so that either can be replaced or freed without
  // touching the other.
  texture_path = new_spath(dir.c_str(), root);
  if (!texture_path) stop("setup_shape(): failed to define shape_texture_dir '%s'", dir.c_str());
}

void shape_tidyup() {
  // After the setters both names may hold one path, which must be freed once only.
  if (texture_path != shape_path) free_spath(texture_path);
  free_spath(shape_path);
  shape_path = texture_path = nullptr;
}

// Ownership changes hands both ways: the caller gets the old path to free, and the new one will be
// freed by this module.
spath* set_shape_dir(spath* path) {
  spath* old = shape_path;
  shape_path = path;
  return old;
}

spath* set_shape_texture_dir(spath* path) {
  spath* old = texture_path;
  texture_path = path;
  return old;
}

spath* shape_dir() { return shape_path; }
spath* shape_texture_dir() { return texture_path; }

// Reads the file without looking in the list first, so a second call with the same name makes a
// second shape. A missing file, a file without levels and "nil" all answer null.
sShape* shape_load(const char* name, bool binary) {
  if (strcasecmp(name, "nil") == 0) return nullptr;
  // Comes before the shape itself, whose polygons look up their textures while they are read.
  read_shape_companion(name);
  sfile* f = sfopen(shape_path, name, "rb");
  if (!f) return nullptr;
  sShape* shape = nullptr;
  try {
    shape = read_shape(f, name, binary);
  } catch (...) {
    sfclose(f);
    throw;
  }
  sfclose(f);
  if (!shape) return nullptr;
  std::snprintf(shape->name, sizeof shape->name, "%s", name);
  if (!loaded) loaded = list_new();
  // Only a shape read whole enters the list, so a find cannot meet one that failed halfway.
  list_push_head(reinterpret_cast<std::uintptr_t>(shape), loaded);
  return shape;
}

// Callers count on this not returning: they go on to use the value they have just tested. The
// message is cut to fit STOP_MESSAGE_MAX.
void shape_fault(const char* format, ...) {
  char message[STOP_MESSAGE_MAX + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (soft_faults > 0) throw Shape_fault{message};
  stop("%s", message);
}

namespace {

// The cached or newly read shape; null for "nil" and for a missing file.
sShape* find_or_load(const char* name) {
  // Names containing "~view" pass the list by and are read anew at each find.
  if (!std::strstr(name, "~view"))
    if (sShape* s = shape_loaded(name)) return s;
  if (strcasecmp(name, "nil") == 0) return nullptr;
  sShape* shape = nullptr;
  std::string binary = with_extension(name, "FSB");
  if (sfile* probe = sfopen(shape_path, binary.c_str(), "rb")) {
    sfclose(probe);
    shape = shape_load(binary.c_str(), true);
    // shape_load stored the name of the binary file; the name asked for replaces it, so that the
    // next find of "crate.shp" meets the shape read from "crate.FSB".
    if (shape) std::snprintf(shape->name, sizeof shape->name, "%s", name);
  } else {
    shape = shape_load(name, extension_is(name, "FSB"));
  }
  return shape;
}

}  // namespace

// Counted so that scopes can nest; shape_find is strict again when the last one ends.
Shape_finds_forgiving::Shape_finds_forgiving() { ++forgiving; }
Shape_finds_forgiving::~Shape_finds_forgiving() { --forgiving; }

sShape* shape_find(const char* name, std::int32_t) {
  if (forgiving > 0) return shape_try_find(name);
  sShape* shape = find_or_load(name);
  // The name "nil" stands for no shape on purpose, so its null is passed on and does not stop the
  // program.
  if (!shape && strcasecmp(name, "nil") != 0) stop("Shape %s - %s\n", name, "not in project directory");
  return shape;
}

sShape* shape_try_find(const char* name, std::string* why) {
  // Must be lowered on every way out, foreign exceptions included; a count left above 0 would make
  // later faults throw where nothing catches them.
  ++soft_faults;
  try {
    sShape* shape = find_or_load(name);
    --soft_faults;
    // An empty reason tells "nil" apart from a missing file. When a shape is found, *why is left
    // as it was.
    if (!shape && why) *why = strcasecmp(name, "nil") == 0 ? std::string() : "not in project directory";
    return shape;
  } catch (const Shape_fault& f) {
    --soft_faults;
    if (why) *why = f.message;
    return nullptr;
  } catch (...) {
    --soft_faults;
    throw;
  }
}

sShape* shape_loaded(const char* name) {
  if (!loaded || !name) return nullptr;
  // The list is a ring whose head node holds no shape, so the walk ends on coming back to it.
  // Upper and lower case count as equal.
  for (sList_node* n = loaded->next; n != loaded; n = n->next) {
    sShape* s = reinterpret_cast<sShape*>(n->data);
    if (strcasecmp(s->name, name) == 0) return s;
  }
  return nullptr;
}

// Takes the first level of a chain and frees the levels from last to first. Elements keep a bare
// pointer to their level in owner_record, so they should be removed before.
void shape_free(sShape* shape) {
  if (!shape) return;
  if (loaded) list_remove(reinterpret_cast<std::uintptr_t>(shape), loaded);
  std::vector<sShape*> levels;
  for (sShape* s = shape; s; s = s->next) levels.push_back(s);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) free_level(*it);
}

void set_shape_detail(std::int32_t d) { detail = d; }

namespace {

enum class Pick { shared, own_points, per_poly };

// The caller must replace its element with the answer, since old may have been removed. The answer
// is null when there is no shape or the viewer is too far away.
GElement* pick(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old, Pick how) {
  if (!shape) {
    if (old) remove_element(old);
    return nullptr;
  }
  const GVector d{position.x - gview.viewer.x, position.y - gview.viewer.y, position.z - gview.viewer.z};
  const std::int64_t limit = shape->switch_distance;
  // Compared axis by axis with the first level's switch distance, so the visible region is a cube
  // around the viewer.
  if (std::llabs(d.x) > limit || std::llabs(d.y) > limit || std::llabs(d.z) > limit) {
    if (old) remove_element(old);
    return nullptr;
  }
  // With switch distances 100000, 40000 and 10000, a distance of 30000 picks the second level. A
  // detail of 4 makes that 7500, which picks the third.
  std::int32_t a = approx_length(d);
  if (detail >= 2) a >>= detail / 2;
  sShape* level = shape;
  while (level->next && a < level->next->switch_distance) level = level->next;
  // An element already showing this level is handed back untouched; the new position and matrix
  // are not applied to it here.
  if (old && old->owner_record == level) return old;
  if (old) remove_element(old);
  GElement* e = nullptr;
  switch (how) {
    case Pick::shared: e = add_shape_element(level->mesh, position, matrix, level->switch_distance, 0); break;
    case Pick::own_points: e = add_shape_element(level->mesh, position, matrix, level->switch_distance, 1); break;
    case Pick::per_poly: e = add_split_shape(level->mesh, position, matrix, level->switch_distance, 0); break;
  }
  if (e) e->owner_record = level;
  return e;
}

}  // namespace

GElement* shape_pick_level(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old) {
  return pick(shape, position, matrix, old, Pick::shared);
}

GElement* shape_pick_level_own_points(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old) {
  return pick(shape, position, matrix, old, Pick::own_points);
}

GElement* shape_pick_level_per_poly(sShape* shape, const GVector& position, GMatrix* matrix, GElement* old) {
  return pick(shape, position, matrix, old, Pick::per_poly);
}

sShape* element_shape_level(const GElement* e) { return e ? static_cast<sShape*>(e->owner_record) : nullptr; }

// Blends the element's points between two shapes: factor 0 gives b, 65536 gives a. Nothing changes
// unless both levels and the element have the same number of points.
void shape_morph(GElement* element, sShape* a, sShape* b, std::int32_t factor) {
  if (!element || !a || !b) return;
  GShape* g = element->shape();
  if (!g || !g->points) return;
  // The level of b at the same place in its chain as the element's level of a.
  sShape* la = a;
  sShape* lb = b;
  while (la && la != element->owner_record) {
    la = la->next;
    lb = lb ? lb->next : nullptr;
  }
  if (!la || !lb) return;
  const std::int32_t n = la->mesh->point_count;
  if (n <= 0 || lb->mesh->point_count != n || g->point_count != n) return;
  // Larger factors wrap, so 65537 counts as 1, while 65536 itself stays the full a.
  if (factor > 65536) factor &= 0xFFFF;
  // Brings the factor to 0 to 4096, undone by the shift of 12 below: 32768 gives 2048, and
  // coordinates 100 in a and 200 in b give 150. The products need 64 bits.
  const std::int32_t c = factor >> 4;
  for (std::int32_t i = 0; i < n; ++i) {
    const GVector& pa = la->mesh->points[i];
    const GVector& pb = lb->mesh->points[i];
    GVector& out = g->points[i]->pos;
    out.x = static_cast<std::int32_t>((static_cast<std::int64_t>(pb.x) * (4096 - c) + static_cast<std::int64_t>(pa.x) * c) >> 12);
    out.y = static_cast<std::int32_t>((static_cast<std::int64_t>(pb.y) * (4096 - c) + static_cast<std::int64_t>(pa.y) * c) >> 12);
    out.z = static_cast<std::int32_t>((static_cast<std::int64_t>(pb.z) * (4096 - c) + static_cast<std::int64_t>(pa.z) * c) >> 12);
  }
}
