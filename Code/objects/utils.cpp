// Small helpers of the game's own code (see utils.h).

#include "Code/objects/utils.h"

#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "core/pool.h"
#include "core/stop.h"
#include "framework/app.h"
#include "Graph/draw2d.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "World/base.h"
#include "World/object.h"
#include "World/shape.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Serves the other game code with small independent helpers that mostly take null input quietly
// and answer 0 or null for it. State is kept in a few places only: the listing text, the menu
// taken off the window, the full-screen menu-bar switch and the names of shapes waiting for
// release. The hash table and the string copies live on the block allocator, whose free call wants
// the size again, so sizes must match between the making and the freeing calls. The state readers
// take back what the writers print, item by item in the same order.
spath* data_spath = nullptr;

namespace {

std::string spath_listing;
// The menu taken off the window while the bar is hidden; 0 means that nothing is put away.
Plat_menu saved_menu = 0;

const sShape_mesh* last_mesh(const sShape* shape)
{
    while (shape && shape->next)
        shape = shape->next;
    return shape ? shape->mesh : nullptr;
}

// Folds the points one axis at a time with `pick`, so the result is a corner of the bounding box
// and need not be a point of the mesh. A shape without points gives {0, 0, 0}.
template <class Pick>
void shape_bounds(GVector* out, const sShape* shape, Pick pick)
{
    const sShape_mesh* m = last_mesh(shape);
    if (!out)
        return;
    *out = {0, 0, 0};
    if (!m || m->point_count <= 0 || !m->points)
        return;
    GVector b = m->points[0];
    for (std::int32_t i = 1; i < m->point_count; ++i)
        b = {pick(b.x, m->points[i].x), pick(b.y, m->points[i].y), pick(b.z, m->points[i].z)};
    // Points are stored scaled down by `shift`: a 5 with shift 3 becomes 40. The clamp keeps the
    // shift count legal, and the 64-bit step holds the largest shifted value before it is
    // narrowed.
    const int s = std::clamp(m->shift, 0, 31);
    *out = {narrow32(std::int64_t{b.x} << s), narrow32(std::int64_t{b.y} << s), narrow32(std::int64_t{b.z} << s)};
}

}  // namespace

// Tests by opening for reading, so a file that is there but cannot be opened also answers 0.
std::int32_t file_exists(const spath* path, const char* name)
{
    if (!path || !name)
        return 0;
    sfile* f = sfopen(path, name, "r");
    if (!f)
        return 0;
    sfclose(f);
    return 1;
}

const char* name_spath_roots(const spath* path)
{
    spath_listing.clear();
    if (!path)
        return spath_listing.c_str();
    if (path->roots.empty())
        spath_listing = "NO ROOTS";
    for (const char* root : path->roots) {
        // Tested before the text is joined, because adding a null character pointer to a string is
        // undefined.
        if (!root)
            stop(" %s,Root corrupt", path->directory);
        spath_listing += std::string(" Root: <") + root + "> ";
    }
    spath_listing += std::string(" DIR: <") + path->directory + "> ";
    return spath_listing.c_str();
}

void shape_bounds_min(GVector* out, const sShape* shape)
{
    shape_bounds(out, shape, [](std::int32_t a, std::int32_t b) { return std::min(a, b); });
}

void shape_bounds_max(GVector* out, const sShape* shape)
{
    shape_bounds(out, shape, [](std::int32_t a, std::int32_t b) { return std::max(a, b); });
}

// The zeroed bucket array is what makes each chain start empty. If it cannot be had, the table
// record is given back, so the caller gets a whole table or null.
Int_hash* int_hash_new(std::int32_t bucket_count)
{
    if (bucket_count < 1)
        return nullptr;
    auto* t = static_cast<Int_hash*>(block_calloc(sizeof(Int_hash)));
    if (!t)
        return nullptr;
    const std::size_t bytes = sizeof(Int_hash_entry*) * static_cast<std::size_t>(bucket_count);
    t->buckets = static_cast<Int_hash_entry**>(block_calloc(bytes));
    if (!t->buckets) {
        block_free(t, sizeof(Int_hash));
        return nullptr;
    }
    t->count = bucket_count;
    return t;
}

// Keys stay unique: a second put under the same key only swaps the pointer and does not free the
// old value, which remains the caller's to release.
std::int32_t int_hash_put(Int_hash* table, std::uint32_t key, void* value)
{
    if (!table)
        return 0;
    // The key picks a chain by remainder: with 16 buckets, key 35 goes to bucket 3. The count is
    // at least 1 in a table from int_hash_new, so the division is defined. `head` is a reference,
    // so assigning it below relinks the bucket itself.
    Int_hash_entry*& head = table->buckets[key % static_cast<std::uint32_t>(table->count)];
    for (Int_hash_entry* e = head; e; e = e->next)
        if (e->key == key) {
            e->value = value;
            return 1;
        }
    auto* e = static_cast<Int_hash_entry*>(block_alloc(sizeof(Int_hash_entry)));
    if (!e)
        return 0;
    *e = {head, key, value};
    head = e;
    return 1;
}

// Null means either an absent key or a stored null; the two cannot be told apart here.
void* int_hash_get(const Int_hash* table, std::uint32_t key)
{
    if (!table)
        return nullptr;
    for (Int_hash_entry* e = table->buckets[key % static_cast<std::uint32_t>(table->count)]; e; e = e->next)
        if (e->key == key)
            return e->value;
    return nullptr;
}

void int_hash_remove(Int_hash* table, std::uint32_t key, std::size_t value_size)
{
    if (!table)
        return;
    // `link` points at the pointer that leads to the entry, so the first entry of a chain is
    // unlinked in the same way as a later one.
    for (Int_hash_entry** link = &table->buckets[key % static_cast<std::uint32_t>(table->count)]; *link;
         link = &(*link)->next) {
        Int_hash_entry* e = *link;
        if (e->key != key)
            continue;
        *link = e->next;
        // The table frees the value too, so value_size must be the size it was allocated with and
        // the caller must not use it afterwards.
        if (e->value)
            block_free(e->value, value_size);
        block_free(e, sizeof(Int_hash_entry));
        return;
    }
}

void int_hash_free(Int_hash* table, std::size_t value_size)
{
    if (!table)
        return;
    for (std::int32_t i = 0; i < table->count; ++i)
        for (Int_hash_entry* e = table->buckets[i]; e;) {
            // Read before the entry is freed, since the loop goes on from it. One value_size
            // serves for the whole table.
            Int_hash_entry* next = e->next;
            if (e->value)
                block_free(e->value, value_size);
            block_free(e, sizeof(Int_hash_entry));
            e = next;
        }
    block_free(table->buckets, sizeof(Int_hash_entry*) * static_cast<std::size_t>(table->count));
    block_free(table, sizeof(Int_hash));
}

std::int32_t menu_bar_over_full_screen = 0;

void show_menu_bar(std::int32_t show)
{
    Plat_window* window = app_main_window;
    if (!window)
        return;
    plat_window_menu_over_full_screen(window, menu_bar_over_full_screen != 0);
    if (saved_menu && !plat_menu_valid(saved_menu))
        saved_menu = 0;  // destroyed with its window's menus at shutdown
    if (show) {
        if (saved_menu) {
            plat_window_set_menu(window, saved_menu);
            plat_window_show_menu_bar(window, true);
            saved_menu = 0;
        }
    } else if (!saved_menu) {
        // Must be fetched before the window's menu is cleared. A second hide skips this branch,
        // which would otherwise replace the saved menu with 0.
        saved_menu = plat_window_menu(window);
        plat_window_set_menu(window, 0);
        plat_window_show_menu_bar(window, false);
    }
    GConfig c;
    get_graphics_config(c);
    // Outside full screen, the window is fitted again after the bar has changed.
    if (!(c.flags & GCF_FULL_SCREEN) && shell_links.size_window_to_screen)
        shell_links.size_window_to_screen();
    plat_draw_menu_bar(window);
}

std::int32_t flip_menu_bar_over_full_screen()
{
    Plat_window* window = app_main_window;
    if (!window || !plat_window_full_screen(window))
        return 0;
    // show_menu_bar(0) leaves the window without a menu, which is how a bar put away by the game
    // is recognised here.
    if (plat_window_menu(window) && plat_window_menu_bar_shown(window)) {
        menu_bar_over_full_screen = !menu_bar_over_full_screen;
        plat_window_menu_over_full_screen(window, menu_bar_over_full_screen != 0);
        plat_draw_menu_bar(window);
    }
    return 1;
}

char* dup_string(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(block_alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The size is measured again from the text, so a copy must keep its length: cutting "abc" to "a"
// in place would free 2 bytes of a 4-byte block.
void free_string(char* text)
{
    if (text)
        block_free(text, std::strlen(text) + 1);
}

namespace {

// Accepts a point only if it projects, does not land on exactly (0, 0), and lies at a depth above
// 0 and below the limit.
bool debug_point(const GVector& p, std::int32_t limit, std::int32_t& x, std::int32_t& y)
{
    std::int32_t depth = 0;
    return get_screen_coord(p, &x, &y, &depth) && (x || y) && depth > 0 && depth < limit;
}

}  // namespace

void draw_debug_cross(const GVector& point, std::int32_t depth_limit, const sColour* colour)
{
    std::int32_t x = 0, y = 0;
    if (!debug_point(point, depth_limit, x, y))
        return;
    draw_line(x - 2, y, x + 2, y, colour);
    draw_line(x, y + 2, x, y - 2, colour);
}

// Each end gets its own cross if it is visible; the joining line needs both.
void draw_debug_line(const GVector& a, const GVector& b, std::int32_t depth_limit, const sColour* colour)
{
    draw_debug_cross(a, depth_limit, colour);
    draw_debug_cross(b, depth_limit, colour);
    std::int32_t ax = 0, ay = 0, bx = 0, by = 0;
    if (debug_point(a, depth_limit, ax, ay) && debug_point(b, depth_limit, bx, by))
        draw_line(ax, ay, bx, by, colour);
}

void draw_debug_box(Object_id id, const GVector box[2], const GMatrix* matrix, std::int32_t depth_limit,
                    const sColour* colour)
{
    auto* b = static_cast<sBase*>(object_instance(id));
    if (!b || !box)
        return;
    GVector lo = box[0], hi = box[1];
    if (matrix) {
        rotate_vector(box[0], lo, matrix);
        rotate_vector(box[1], hi, matrix);
    }
    // The bits of the index choose the corner: 1 for x, 2 for y, 4 for z. Corner 5 is thus hi.x,
    // lo.y, hi.z.
    GVector c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = {b->pos.x + ((i & 1) ? hi.x : lo.x), b->pos.y + ((i & 2) ? hi.y : lo.y),
                b->pos.z + ((i & 4) ? hi.z : lo.z)};
    // An edge runs from a corner with a bit clear to the one with it set, so each of the 12 edges
    // is drawn once; corner 7 starts none.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit))
                draw_debug_line(c[i], c[i | bit], depth_limit, colour);
}

const char* surface_file_name(const sSurface* surface)
{
    // The loader is compared first because only its own records may be read as
    // sFile_surface_record.
    if (!surface || !file_surface_loader || surface->loader != file_surface_loader || !surface->loader_record)
        return nullptr;
    return static_cast<const sFile_surface_record*>(surface->loader_record)->name;
}

std::int32_t write_state_ints(sfile* f, const std::int32_t* v, int n)
{
    int ok = f && f->stream;
    for (int i = 0; i < n && ok; ++i)
        ok = std::fprintf(f->stream, "%" PRId32 "\n", v[i]) > 0;
    return ok;
}

// Any white space separates the numbers, so rows and vectors are read here as well. On failure the
// values read so far stay in `v`.
std::int32_t read_state_ints(sfile* f, std::int32_t* v, int n)
{
    if (!f || !f->stream)
        return 0;
    for (int i = 0; i < n; ++i) {
        long long x = 0;
        if (std::fscanf(f->stream, "%lld", &x) != 1)
            return 0;
        // Narrowing through unsigned keeps the low 32 bits: 4294967295 reads back as -1.
        v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x));
    }
    return 1;
}

std::int32_t write_state_row(sfile* f, const std::int32_t* v, int n)
{
    int ok = f && f->stream;
    for (int i = 0; i < n && ok; ++i)
        ok = std::fprintf(f->stream, i + 1 < n ? "%" PRId32 " " : "%" PRId32 "\n", v[i]) > 0;
    return ok;
}

std::int32_t write_state_vector(sfile* f, const GVector& v)
{
    return f && f->stream && std::fprintf(f->stream, "%" PRId32 " %" PRId32 " %" PRId32 "\n", v.x, v.y, v.z) > 0;
}

std::int32_t read_state_vector(sfile* f, GVector* v)
{
    std::int32_t a[3] = {};
    if (!read_state_ints(f, a, 3))
        return 0;
    *v = {a[0], a[1], a[2]};
    return 1;
}

std::int32_t write_state_float(sfile* f, float v)
{
    // Nine significant digits are enough to tell any two single-precision floats apart.
    return f && f->stream && std::fprintf(f->stream, "%.9g\n", static_cast<double>(v)) > 0;
}

std::int32_t read_state_float(sfile* f, float* v)
{
    return f && f->stream && std::fscanf(f->stream, "%f", v) == 1;
}

namespace {
// Names and not pointers, so a shape freed in the meantime is simply not found at release.
std::vector<std::string> deferred_shapes;
}  // namespace

void defer_shape_release(const char* name)
{
    if (!name || std::strcmp(name, "box.fsd") == 0)
        return;
    if (std::find(deferred_shapes.begin(), deferred_shapes.end(), name) == deferred_shapes.end())
        deferred_shapes.emplace_back(name);
}

namespace {

// A shape an object still shows (one the reset kept) stays loaded.
bool shape_in_use(const sShape* shape)
{
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (const sWorld* w = object_class(id) ? world_part_of(id) : nullptr)
            if (w->shape == shape)
                return true;
    return false;
}

}  // namespace

// The list is emptied even when a shape is still in use; that shape stays loaded until its name is
// deferred again.
void release_deferred_shapes()
{
    for (const std::string& name : deferred_shapes)
        if (sShape* shape = shape_loaded(name.c_str()))
            if (!shape_in_use(shape))
                shape_free(shape);
    deferred_shapes.clear();
}

std::int32_t deferred_shape_count() { return static_cast<std::int32_t>(deferred_shapes.size()); }

void deferred_shapes_reset_state() { deferred_shapes.clear(); }

// Half the spare room goes before the dialog: 800 wide with a 300 dialog gives an offset of 250. A
// dialog wider than its area gets a negative offset and sticks out on both sides.
void center_window(Plat_dialog* dialog)
{
    if (!dialog)
        return;
    std::int32_t ax = 0, ay = 0, aw = 0, ah = 0, w = 0, h = 0, x = 0, y = 0;
    plat_dialog_area(dialog, &ax, &ay, &aw, &ah);
    plat_dialog_size(dialog, &w, &h);
    plat_dialog_position(dialog, &x, &y);
    // (W + left - right - 1) >> 1 with right = left + w - 1, in the area.
    plat_dialog_move(dialog, ax + ((aw - w) >> 1), ay + ((ah - h) >> 1));
}
