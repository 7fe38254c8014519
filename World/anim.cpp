/*
 * Poses a tree of animation nodes from keyframes and carries the mesh's points along with it.
 * Loading reads the tree, hands each node a run of the mesh's points and stores them relative to
 * the node's pose at frame 0. Setting a time walks from parent to child, since a child's position
 * and matrix build on its parent's, and lets callbacks alter a node before its children follow.
 * Applying, splitting and saving use the pose left by the last evaluation, so the time has to be
 * set first. Keys and local points may be shared between copies through use counts.
 */
#include "World/anim.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "Graph/gview.h"
#include "World/class.h"
#include "World/shape.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "core/tokens.h"

namespace {

// Matrices and scales are fixed point with 12 fraction bits, so 4096 is 1.0.
constexpr GMatrix IDENTITY = {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, 0};

// Frame numbers and counts read from files lie within this many frames either
// side of 0, so that times in tenths and their differences fit 32 bits.
constexpr std::int32_t MAX_FRAMES = 1000000;

// Takes 64 bits so that a caller's sum or product can be tested before it is narrowed. The end
// mark -2 in a key list also passes.
bool frames_in_range(std::int64_t frames) { return frames >= -MAX_FRAMES && frames <= MAX_FRAMES; }

enum Key_kind { KEY_POSITION = 0, KEY_SCALE = 1, KEY_ROTATION = 2 };

// A full turn is 65536 units: 90 degrees gives 90 * 65536 / 360 = 16384. The 64-bit argument keeps
// the product from overflowing.
GAngle degrees(std::int64_t d) { return static_cast<GAngle>(d * 65536 / 360); }

std::int32_t mesh_shift(const sAnim_node* n) {
  return n->shape && n->shape->mesh ? n->shape->mesh->shift : 0;
}

// The order x, z, y matters because rotations do not commute. Stored key matrices and the partial
// turn in evaluate() both come through here, so a blend heads for the same pose as the next key.
void turn(GMatrix* m, std::int32_t ax, std::int32_t ay, std::int32_t az) {
  matrix_rotate_x(m, degrees(ax));
  matrix_rotate_z(m, degrees(az));
  matrix_rotate_y(m, degrees(ay));
}

// The key a time falls at or after, and the one after it. Of two keys on one
// frame the later one holds, so the two always lie on different frames.
struct Key_span {
  const sKeyframe* k0 = nullptr;
  const sKeyframe* k1 = nullptr;
  bool exact = false;  // t lies in k0's own frame: its values, unblended
};

// Relies on the chain being in ascending frame order, as it stops at the first key beyond t. With
// keys at frames 0 and 10, t = 95 gives k0 = 0 and k1 = 10. Before the first key k0 stays null;
// after the last one k1 is null.
Key_span find_keys(const sKeyframe* chain, std::int32_t t) {
  Key_span s;
  for (const sKeyframe* k = chain; k; k = k->next) {
    if (std::int64_t{k->frame} * 10 > t) break;
    s.k0 = k;
  }
  if (!s.k0) return s;
  s.k1 = s.k0->next;
  // A key holds for the ten tenths of its frame: with a key at frame 10, t = 100 to 109 are exact
  // and blending starts at 110.
  s.exact = s.k0->frame == t / 10;
  return s;
}

// How far t lies from k0 towards k1, as a numerator and a denominator.
struct Key_blend {
  std::int64_t num, den;
};

// Needs both keys. The search stopped at k1, so k1's time is greater than t and k0's is not; the
// denominator is therefore above 0 and the fraction below 1.
Key_blend blend_of(const Key_span& s, std::int32_t t) {
  return Key_blend{t - std::int64_t{10} * s.k0->frame, std::int64_t{10} * (std::int64_t{s.k1->frame} - s.k0->frame)};
}

// Zero before the first key, the last key's value after the last. Between keys it is linear: x
// going from 0 at frame 0 to 200 at frame 10 gives 0 + 25 * 200 / 100 = 50 at t = 25.
GVector key_vector(const sKeyframe* chain, std::int32_t t) {
  Key_span s = find_keys(chain, t);
  if (!s.k0) return GVector{0, 0, 0};
  if (s.exact || !s.k1) return GVector{s.k0->x, s.k0->y, s.k0->z};
  const Key_blend b = blend_of(s, t);
  auto lerp = [&](std::int32_t from, std::int32_t to) {
    return static_cast<std::int32_t>(from + b.num * (static_cast<std::int64_t>(to) - from) / b.den);
  };
  return GVector{lerp(s.k0->x, s.k1->x), lerp(s.k0->y, s.k1->y), lerp(s.k0->z, s.k1->z)};
}

// Evaluates one node at t (no callbacks): wraps the time and sets position,
// scale, matrix, time and frame.
void evaluate(sAnim_node* n, std::int32_t t) {
  // The span's end frame is shown too, which is why 10 extra tenths are let through. With 20
  // frames the span is 200: t = 205 stays, 215 becomes 15 and -5 becomes 195. A count of 0 or less
  // leaves the time unwrapped.
  if (n->frame_count > 0) {
    // Whole spans off until t lies in 0 .. span + 9.
    const std::int64_t span = std::int64_t{10} * n->frame_count;
    std::int64_t w = t;
    if (w >= span + 10) w -= ((w - span - 10) / span + 1) * span;
    if (w < 0) w += ((-w + span - 1) / span) * span;
    t = static_cast<std::int32_t>(w);
  }
  const GVector p = key_vector(n->position_keys, t);
  // A node with no scale keys at all keeps its size (before its first key a
  // node's scale is 0): a zero scale would collapse its points onto the pivot.
  n->scale = n->scale_keys ? key_vector(n->scale_keys, t) : GVector{4096, 4096, 4096};

  const std::int32_t shift = mesh_shift(n);
  if (!n->parent) {
    n->position = p;
  } else {
    // The offset is turned in the mesh's coarser units and then shifted back up, which drops its
    // low bits: with shift 4, an offset of 100 becomes 6 and counts as 96 if the turn leaves it
    // alone. The parent must already be evaluated for the same time.
    GVector at{p.x >> shift, p.y >> shift, p.z >> shift}, turned;
    rotate_vector(at, turned, &n->parent->matrix);
    auto add = [shift](std::int32_t base, std::int32_t offset) {
      return narrow32(base + (std::int64_t{offset} << shift));
    };
    n->position = GVector{add(n->parent->position.x, turned.x), add(n->parent->position.y, turned.y),
                          add(n->parent->position.z, turned.z)};
  }

  // Starts from the parent's matrix, then adds the part of the next key's turn reached so far,
  // then the turn accumulated up to k0. A root starts from the identity.
  GMatrix m = n->parent ? n->parent->matrix : IDENTITY;
  Key_span r = find_keys(n->rotation_keys, t);
  if (r.k0) {
    if (!r.exact && r.k1) {
      const Key_blend b = blend_of(r, t);
      // A rotation key's x, y and z are the turn since the key before it, so a fraction of k1's
      // angles is enough here. Whole degrees are kept: 90 degrees at 25/100 gives 22.
      turn(&m, static_cast<std::int32_t>(b.num * r.k1->x / b.den), static_cast<std::int32_t>(b.num * r.k1->y / b.den),
           static_cast<std::int32_t>(b.num * r.k1->z / b.den));
    }
    GMatrix out;
    matrix_multiply(&m, r.k0->matrix, &out);
    m = out;
  }
  m.x = n->position.x;
  m.y = n->position.y;
  m.z = n->position.z;
  n->matrix = m;
  // The wrapped time is stored, and it is what the children are then given.
  n->time = t;
  n->frame = t / 10;
}

// Builds what the callback may edit. The position goes in twice so that take_record() can tell a
// moved position from an untouched one.
sAnim_callback make_record(sAnim_node* n) {
  sAnim_callback r{};
  r.value = n->callback_value;
  r.node = n;
  r.frame = n->frame;
  r.time = n->time;
  r.position = n->position;
  r.scale = n->scale;
  r.parent_matrix = n->parent ? n->parent->matrix : IDENTITY;
  r.matrix = n->matrix;
  r.position_copy = n->position;
  return r;
}

// Takes over the callback's matrix and position, and sets a flag for what differs from the
// evaluated pose so that save_node() writes it out. Only the nine matrix terms are compared, not
// the matrix's x, y and z.
void take_record(sAnim_node* n, const sAnim_callback& r) {
  if (std::memcmp(r.matrix.m, n->matrix.m, sizeof n->matrix.m) != 0) n->flags |= ANIM_MATRIX_CHANGED;
  n->matrix = r.matrix;
  if (r.position.x != r.position_copy.x || r.position.y != r.position_copy.y || r.position.z != r.position_copy.z)
    n->flags |= ANIM_POSITION_CHANGED;
  n->position = r.position;
  if (r.scale.x != n->scale.x || r.scale.y != n->scale.y || r.scale.z != n->scale.z) n->flags |= ANIM_SCALE_CHANGED;
}

// The list is circular and its head carries no node, so the walk starts after the head and ends on
// meeting it again. The other child loops here do the same.
void for_children(sAnim_node* n, void (*fn)(sAnim_node*, std::int32_t), std::int32_t arg) {
  if (!n->children) return;
  for (sList_node* c = n->children->next; c != n->children; c = c->next)
    fn(reinterpret_cast<sAnim_node*>(c->data), arg);
}

// use_count is the number of holders beyond the first. After one shared copy it is 1: the first
// free lowers it to 0 and the second deletes the keys. The count is kept on the first key for the
// whole chain.
void free_chain(sKeyframe* k) {
  if (!k) return;
  if (k->use_count > 0) {
    --k->use_count;
    return;
  }
  while (k) {
    sKeyframe* next = k->next;
    delete k->matrix;
    delete k;
    k = next;
  }
}

// Sharing adds a holder to the first key. Otherwise each key is duplicated along with its matrix,
// because free_chain() deletes a matrix with its key, and the new chain starts with a single
// holder.
sKeyframe* copy_chain(sKeyframe* k, bool share) {
  if (!k) return nullptr;
  if (share) {
    ++k->use_count;
    return k;
  }
  sKeyframe* head = nullptr;
  sKeyframe** tail = &head;
  for (; k; k = k->next) {
    sKeyframe* c = new sKeyframe(*k);
    c->use_count = 0;
    c->next = nullptr;
    if (k->matrix) c->matrix = new GMatrix(*k->matrix);
    *tail = c;
    tail = &c->next;
  }
  return head;
}

// Counts holders as free_chain() does: 0 means that this is the last one.
void free_points(sAnim_points* p) {
  if (!p) return;
  if (p->use_count > 0) {
    --p->use_count;
    return;
  }
  delete[] p->points;
  delete p;
}

[[noreturn]] void bad_hierarchy() { stop("Bad hierarchy definition"); }

// Reads the keyframes of a node up to "End" (or frame -2 and any token).
void read_keys(sfile* f, sAnim_node* n) {
  sKeyframe** chains[3] = {&n->position_keys, &n->scale_keys, &n->rotation_keys};
  sKeyframe* last[3] = {nullptr, nullptr, nullptr};
  for (;;) {
    std::int32_t frame = 0;
    char kind[ANIM_NAME_CHARS + 1];
    // The frame number is read before the kind, so even "End" must have a number in front of it.
    if (!sfread_int(f, &frame) || !frames_in_range(frame) || !sfread_token(f, kind, sizeof kind))
      stop("Unknown Keyframe ID in FKF file");
    if (frame == -2 || std::strcmp(kind, "End") == 0) return;
    const int type = kind[0] - '0';
    std::int32_t v[3];
    if (type < KEY_POSITION || type > KEY_ROTATION || !sfio_int3(f, 1, v)) stop("Unknown Keyframe ID in FKF file");
    // Allocated only after its values have been read, so a stop on bad input leaves no key outside
    // the node's chains.
    sKeyframe* k = new sKeyframe{nullptr, 0, frame, v[0], v[1], v[2], nullptr};
    if (type == KEY_POSITION) {
      // Brings file values to the units used here: a scale of 65536 becomes 4096, or 1.0. The
      // shifts round down, so a position of 7 becomes 3 and -7 becomes -4.
      k->x >>= 1, k->y >>= 1, k->z >>= 1;
    } else if (type == KEY_SCALE) {
      k->x >>= 4, k->y >>= 4, k->z >>= 4;
    } else {
      // Accumulates on the previous rotation key: turns of 30 and then 60 degrees about one axis
      // leave the second key's matrix at 90. The key's own angles stay as read, for blending.
      k->matrix = new GMatrix(last[KEY_ROTATION] ? *last[KEY_ROTATION]->matrix : IDENTITY);
      turn(k->matrix, k->x, k->y, k->z);
    }
    if (last[type])
      last[type]->next = k;
    else
      *chains[type] = k;
    last[type] = k;
  }
}

// Looks at a node before its children and takes the children in order, so the first of several
// equal names wins.
sAnim_node* find_node(sAnim_node* n, const char* name) {
  if (std::strcmp(n->name, name) == 0) return n;
  if (n->children)
    for (sList_node* c = n->children->next; c != n->children; c = c->next)
      if (sAnim_node* found = find_node(reinterpret_cast<sAnim_node*>(c->data), name)) return found;
  return nullptr;
}

// Scales the local points, turns them, then moves them to the pivot; another order would give
// another shape. A scale of 2048 turns a coordinate of 100 into 2048 * 100 >> 12 = 50. The shift
// brings node positions to mesh units.
void apply(sAnim_node* n, GShape* g, std::int32_t shift) {
  if (n->local) {
    const GVector pivot{n->position.x >> shift, n->position.y >> shift, n->position.z >> shift};
    for (std::int32_t i = 0; i < n->local->count; ++i) {
      const std::int32_t index = n->first_point + i;
      // The element's shape may have fewer points than the mesh the animation was loaded with.
      // Indices only rise, so the rest of this node's points would be out of range too.
      if (index >= g->point_count) break;
      const GVector& l = n->local->points[i];
      const GVector scaled{static_cast<std::int32_t>((static_cast<std::int64_t>(n->scale.x) * l.x) >> 12),
                           static_cast<std::int32_t>((static_cast<std::int64_t>(n->scale.y) * l.y) >> 12),
                           static_cast<std::int32_t>((static_cast<std::int64_t>(n->scale.z) * l.z) >> 12)};
      GVector turned;
      rotate_vector(scaled, turned, &n->matrix);
      g->points[index]->pos = GVector{narrow32(std::int64_t{pivot.x} + turned.x), narrow32(std::int64_t{pivot.y} + turned.y),
                                      narrow32(std::int64_t{pivot.z} + turned.z)};
    }
  }
  if (n->children)
    for (sList_node* c = n->children->next; c != n->children; c = c->next)
      apply(reinterpret_cast<sAnim_node*>(c->data), g, shift);
}

sAnim_node* copy_node(const sAnim_node* src, sAnim_node* parent, bool share, bool keep) {
  sAnim_node* n = new sAnim_node(*src);
  n->parent = parent;
  // The struct copy still points at the source's children, keys and points. Children always get a
  // list of their own, since the list links belong to one tree.
  n->children = list_new();
  n->position_keys = copy_chain(src->position_keys, share);
  n->scale_keys = copy_chain(src->scale_keys, share);
  n->rotation_keys = copy_chain(src->rotation_keys, share);
  if (src->local) {
    if (share) {
      // The pointer came over with the struct copy, so only the count has to change.
      ++src->local->use_count;
    } else {
      n->local = new sAnim_points{0, src->local->count, new GVector[src->local->count > 0 ? src->local->count : 1]};
      std::memcpy(n->local->points, src->local->points, sizeof(GVector) * src->local->count);
    }
  }
  if (!keep) {
    n->callback = nullptr;
    n->callback_object = 0;
    n->callback_value = 0;
  }
  // A copied child links itself to its new parent here, which is why the recursive call below can
  // drop its result.
  if (parent) list_push_tail(reinterpret_cast<std::uintptr_t>(n), parent->children);
  if (src->children)
    for (sList_node* c = src->children->next; c != src->children; c = c->next)
      copy_node(reinterpret_cast<sAnim_node*>(c->data), n, share, keep);
  return n;
}

// Makes a separate shape of each node that has points and polygons, for drawing with that node's
// own position, scale and matrix.
void split(sAnim_node* n, sList_node* list) {
  const sShape* level = n->shape;
  if (level && level->mesh && n->local && n->point_count > 0 && n->polygon_count > 0) {
    const sShape_mesh* mesh = level->mesh;
    sShape* piece = new sShape(*level);
    piece->next = nullptr;
    piece->textures = nullptr;
    sShape_mesh* m = new sShape_mesh(*mesh);
    m->point_count = n->local->count;
    // Borrowed, not copied: the piece must not outlive the node's local points, and
    // shape_free_piece() leaves them alone.
    m->points = n->local->points;
    m->polygons = new sShape_polygon*[n->polygon_count];
    m->polygon_count = 0;
    // Only polygons wholly on this node's points, renumbered onto them.
    for (std::int32_t i = 0; i < n->polygon_count; ++i) {
      const sShape_polygon* p = mesh->polygons[n->first_polygon + i];
      bool inside = true;
      for (std::int32_t k = 0; k < p->count; ++k)
        inside = inside && p->indices[k] >= n->first_point && p->indices[k] < n->first_point + n->point_count;
      // A polygon that spans two nodes goes into neither piece. With first_point 8, a polygon kept
      // here has its index 10 renumbered to 2.
      if (!inside) continue;
      sShape_polygon* q = new sShape_polygon(*p);
      q->indices = new std::int32_t[p->count];
      for (std::int32_t k = 0; k < p->count; ++k) q->indices[k] = p->indices[k] - n->first_point;
      m->polygons[m->polygon_count++] = q;
    }
    piece->mesh = m;
    sAnim_part* part = new sAnim_part{piece, n->position, n->scale, n->matrix};
    list_push_tail(reinterpret_cast<std::uintptr_t>(part), list);
  }
  if (n->children)
    for (sList_node* c = n->children->next; c != n->children; c = c->next)
      split(reinterpret_cast<sAnim_node*>(c->data), list);
}

// count is the number of nodes visited since the last flagged one, that node included.
struct Save_walk {
  sfile* f;
  std::int32_t count = 0;
};

// Writes values only for flagged nodes, each followed by the length of the run it begins. For a
// flagged root, a plain child and a flagged child, the root's values are followed by 2 and the
// last child's by 1. The order of the fields must match load_node().
void save_node(sAnim_node* n, Save_walk& w) {
  std::FILE* out = w.f->stream;
  if (n->flags) {
    if (w.count) {
      std::fprintf(out, "%" PRId32 "\n", w.count);
      w.count = 0;
    }
    std::fprintf(out, "%" PRIu32 " ", n->flags);
    if (n->flags & ANIM_TIME_SET)
      std::fprintf(out, "%" PRId32 " ", (n->flags & ANIM_TIME_IN_TENTHS) ? n->time : n->frame);
    if (n->flags & ANIM_MATRIX_CHANGED)
      for (int i = 0; i < 9; ++i) std::fprintf(out, "%" PRId32 " ", n->matrix.m[i]);
    if (n->flags & ANIM_POSITION_CHANGED)
      std::fprintf(out, "%" PRId32 " %" PRId32 " %" PRId32 " ", n->position.x, n->position.y, n->position.z);
    if (n->flags & ANIM_SCALE_CHANGED)
      std::fprintf(out, "%" PRId32 " %" PRId32 " %" PRId32 " ", n->scale.x, n->scale.y, n->scale.z);
  }
  ++w.count;
  if (n->children)
    for (sList_node* c = n->children->next; c != n->children; c = c->next)
      save_node(reinterpret_cast<sAnim_node*>(c->data), w);
}

bool read_i32(std::FILE* in, std::int32_t* v) { return std::fscanf(in, "%" SCNd32, v) == 1; }

// Reads a record when the current run is used up; other nodes follow their parent's time. No
// callbacks run: the saved values replace their effect.
void load_node(sAnim_node* n, sfile* f, std::int32_t& pending, std::int32_t inherited) {
  std::FILE* in = f->stream;
  std::int32_t flags = 0, time = inherited;
  const bool reads_flags = pending == 0;
  if (reads_flags && !read_i32(in, &flags)) flags = 0;
  if (flags & ANIM_TIME_SET) {
    std::int32_t t = 0;
    if (read_i32(in, &t)) {
      if (flags & ANIM_TIME_IN_TENTHS)
        time = t;
      else if (frames_in_range(t))
        time = t * 10;  // a frame beyond any animation is taken as unread
    }
  }
  // Evaluating comes before the saved values are read over the pose, as it would overwrite them. A
  // value that cannot be read keeps its evaluated one. Children come last, so they build on the
  // restored pose.
  evaluate(n, time);
  if (flags & ANIM_MATRIX_CHANGED)
    for (int i = 0; i < 9; ++i) read_i32(in, &n->matrix.m[i]);
  if (flags & ANIM_POSITION_CHANGED) {
    read_i32(in, &n->position.x);
    read_i32(in, &n->position.y);
    read_i32(in, &n->position.z);
    n->matrix.x = n->position.x, n->matrix.y = n->position.y, n->matrix.z = n->position.z;
  }
  if (flags & ANIM_SCALE_CHANGED) {
    read_i32(in, &n->scale.x);
    read_i32(in, &n->scale.y);
    read_i32(in, &n->scale.z);
  }
  n->flags = static_cast<std::uint32_t>(flags);
  // The run length counts this node, hence the decrement. If it cannot be read, pending ends at -1
  // and the nodes after it read nothing more.
  if (reads_flags && !read_i32(in, &pending)) pending = 0;
  --pending;
  const std::int32_t handed = n->time;
  if (n->children)
    for (sList_node* c = n->children->next; c != n->children; c = c->next)
      load_node(reinterpret_cast<sAnim_node*>(c->data), f, pending, handed);
}

// What a load holds until it is done. A stop that returns to its caller (the
// tests' and the fuzz targets' do) unwinds through here and frees it all.
struct Load_state {
  sfile* f;
  sAnim_node* root = nullptr;
  sAnim_node* loose = nullptr;  // read, not yet linked under the root
  ~Load_state() {
    // A node not yet linked cannot be reached from the root, so it is freed separately.
    if (loose && loose != root) anim_free(loose);
    anim_free(root);
    sfclose(f);
  }
  // Hands the tree to the caller; the destructor then finds no root and just closes the file.
  sAnim_node* release() {
    sAnim_node* r = root;
    root = nullptr;
    return r;
  }
};

}  // namespace

// Answers null when the file cannot be opened; malformed content ends in stop(). Nodes are listed
// parent first, which lets each be linked and evaluated as it is read.
sAnim_node* anim_load(sShape* shape, const char* file_name) {
  sfile* f = sfopen(shape_dir(), file_name, "rb");
  if (!f) return nullptr;
  Load_state load{f};
  char magic[ANIM_NAME_CHARS + 1];
  if (!sfread_token(f, magic, sizeof magic) || std::strcmp(magic, "ZRQAnimation") != 0)
    stop("File '%s' Not Shape Animation File", file_name);
  std::int32_t version = 0, count = 0, unused = 0, frames = 0;
  if (!sfread_int(f, &version) || version != 1) stop("Shape animation file is not version 1");
  if (!sfread_int(f, &count) || !sfread_int(f, &unused) || !sfread_int(f, &frames) || count < 1 ||
      !frames_in_range(frames))
    bad_hierarchy();

  // Without a mesh both totals are 0, so a node that claims points or polygons is refused below.
  const sShape_mesh* mesh = shape ? shape->mesh : nullptr;
  const std::int32_t mesh_points = mesh ? mesh->point_count : 0;
  const std::int32_t mesh_polygons = mesh ? mesh->polygon_count : 0;
  sAnim_node*& root = load.root;
  sAnim_node* prev = nullptr;
  std::int32_t next_point = 0, next_polygon = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    char path[ANIM_NAME_CHARS + 1];
    std::int32_t points = 0, polygons = 0, ignored[3];
    sAnim_node* n = new (std::nothrow) sAnim_node{};
    if (!n) break;
    load.loose = n;
    n->children = list_new();
    n->frame_count = frames;
    n->shape = shape;
    n->scale = GVector{4096, 4096, 4096};
    if (!sfread_token(f, path, sizeof path) || !sfread_quoted(f, n->name, sizeof n->name) ||
        !sfread_int(f, &points) || !sfread_int(f, &polygons) || !sfio_int3(f, 1, ignored))
      bad_hierarchy();
    n->depth = 1;
    // The path's dots give the depth: "1.2.1" is at depth 3.
    for (const char* c = path; *c; ++c) n->depth += *c == '.';
    if (!prev) {
      if (n->depth != 1) bad_hierarchy();
    } else if (n->depth == prev->depth + 1) {
      n->parent = prev;
    } else if (n->depth <= prev->depth && n->depth > 1) {
      // Climbs to the nearest node one level above the new one: after a node at depth 4, one at
      // depth 2 goes under the root. The depth > 1 test keeps the climb from running past the
      // root.
      sAnim_node* up = prev;
      while (up->depth > n->depth - 1) up = up->parent;
      n->parent = up;
    } else {
      bad_hierarchy();  // too deep a step, or a second root
    }
    if (n->parent) list_push_tail(reinterpret_cast<std::uintptr_t>(n), n->parent->children);
    if (!root) root = n;
    load.loose = nullptr;
    prev = n;

    // The node's share of the mesh must lie inside it.
    if (points < 0 || polygons < 0 || points > mesh_points - next_point || polygons > mesh_polygons - next_polygon)
      bad_hierarchy();
    n->first_point = next_point;
    n->point_count = points;
    n->first_polygon = next_polygon;
    n->polygon_count = polygons;
    next_point += points;
    next_polygon += polygons;
    read_keys(f, n);

    // The pivot and matrix at frame 0 give the points relative to the node.
    evaluate(n, 0);
    n->local = new sAnim_points{0, points, new GVector[points > 0 ? points : 1]};
    const std::int32_t shift = mesh ? mesh->shift : 0;
    for (std::int32_t k = 0; k < points; ++k) {
      const GVector& p = mesh->points[n->first_point + k];
      // Undoes the move and the turn that apply() makes, using the pose at frame 0: first the
      // pivot is taken off, then the rotation.
      auto less = [shift](std::int32_t v, std::int32_t pivot) { return narrow32(std::int64_t{v} - (pivot >> shift)); };
      const GVector rel{less(p.x, n->position.x), less(p.y, n->position.y), less(p.z, n->position.z)};
      unrotate_vector(rel, n->local->points[k], &n->matrix);
    }
  }
  if (root) anim_set_time(root, 0);
  return load.release();
}

std::int32_t anim_frame_count(const sAnim_node* node) { return node ? node->frame_count : 1; }

// Clears the change flags, evaluates the node, lets its callback edit the result, then passes the
// node's final time to the children.
void anim_set_time(sAnim_node* n, std::int32_t t) {
  if (!n) return;
  n->flags = 0;
  evaluate(n, t);
  if (n->callback) {
    sAnim_callback r = make_record(n);
    Msg answer = send_msg1(n->callback_object, n->callback, reinterpret_cast<Msg>(&r));
    n->callback_value = r.value;
    // The callback asked for another time, so the pose is evaluated again. A changed time wins
    // over a changed frame; a frame of 12 becomes 120 tenths. Its other edits belonged to the old
    // pose and are not taken.
    if (r.frame != n->frame || r.time != n->time) {
      evaluate(n, r.time != n->time ? r.time : r.frame * 10);
      n->flags |= ANIM_TIME_SET | ANIM_TIME_IN_TENTHS;
      // A nonzero answer asks for a second call on the new pose. Its edits are taken, but a
      // further change of time is not followed.
      if (answer) {
        r = make_record(n);
        send_msg1(n->callback_object, n->callback, reinterpret_cast<Msg>(&r));
        n->callback_value = r.value;
        take_record(n, r);
      }
    } else {
      take_record(n, r);
    }
  }
  for_children(n, anim_set_time, n->time);
}

// Uses the pose as it stands and evaluates nothing, so anim_set_time() has to come first.
void anim_apply_points(sAnim_node* node, GElement* element) {
  if (!node || !element) return;
  GShape* g = element->shape();
  if (!g || !g->points) return;
  apply(node, g, mesh_shift(node));
}

sAnim_node* anim_find_node(sAnim_node* root, const char* name) {
  if (!root || !name) return nullptr;
  return name[0] ? find_node(root, name) : root;
}

// Answers 1 when the node is found and 0 otherwise. A node holds one callback, so a new one
// replaces the old; it is first called at the next anim_set_time().
std::int32_t anim_set_callback(sAnim_node* root, const char* node_name, const char* selector, std::int32_t object,
                               std::intptr_t value) {
  if (!root || !node_name || !selector || !selector[0]) return 0;
  sAnim_node* n = anim_find_node(root, node_name);
  if (!n) return 0;
  n->callback = getsym(selector);
  n->callback_object = object;
  n->callback_value = value;
  return 1;
}

sAnim_node* anim_copy(const sAnim_node* root, std::int32_t share, std::int32_t keep_callbacks) {
  if (!root) return nullptr;
  return copy_node(root, nullptr, share != 0, keep_callbacks != 0);
}

// Children go before their parent. The node is not taken off its own parent's list, so call this
// on a root.
void anim_free(sAnim_node* n) {
  if (!n) return;
  if (n->children) {
    for (sList_node* c = n->children->next; c != n->children; c = c->next)
      anim_free(reinterpret_cast<sAnim_node*>(c->data));
    list_free(n->children);
  }
  free_chain(n->position_keys);
  free_chain(n->scale_keys);
  free_chain(n->rotation_keys);
  free_points(n->local);
  delete n;
}

// Appends to the given list, or to a new one for null, and answers the list used.
sList_node* anim_split_parts(sAnim_node* root, sList_node* list) {
  if (!list) list = list_new();
  if (root) split(root, list);
  return list;
}

// Frees what split() allocated for the piece. The points belong to the animation node and stay.
void shape_free_piece(sShape* piece) {
  if (!piece) return;
  if (piece->mesh) {
    for (std::int32_t i = 0; i < piece->mesh->polygon_count; ++i) {
      delete[] piece->mesh->polygons[i]->indices;
      delete piece->mesh->polygons[i];
    }
    delete[] piece->mesh->polygons;
    delete piece->mesh;
  }
  delete piece;
}

void anim_save_state(sAnim_node* root, sfile* f) {
  if (!root || !f) return;
  // The loader expects a record at the root, so the root is flagged even if nothing changed. The
  // number written at the end closes the last run.
  root->flags |= ANIM_TIME_SET | ANIM_TIME_IN_TENTHS;
  Save_walk w{f};
  save_node(root, w);
  std::fprintf(f->stream, "%" PRId32 "\n", w.count);
}

// The file holds no names, only run lengths, so the tree must have the same nodes in the same
// order as the one saved.
void anim_load_state(sAnim_node* root, sfile* f) {
  if (!root || !f) return;
  std::int32_t pending = 0;
  load_node(root, f, pending, 0);
}
