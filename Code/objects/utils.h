// Small helpers of the game's own code: file tests, a listing of a search
// path, shape bounds, a hash table keyed by integers, the menu-bar switch,
// string copies on the engine's allocator, debug drawing of points, lines and
// boxes, a surface's file name, a heap report, and the state-line items every
// class writes. The digit texture of the frame-rate read-out is the graphics
// library's (Graph/fpsread.h), shared with the viewer. Main thread only.
#pragma once

#include "core/fileio.h"
#include "core/symbol.h"
#include "Graph/gmath.h"

#include <cstddef>
#include <cstdint>

struct sShape;
struct sSurface;
struct sColour;
struct GMatrix;

// The data folder's search path (the shell sets it at start-up).
extern spath* data_spath;

std::int32_t file_exists(const spath* path, const char* name);
// " Root: <r> " for each root, "NO ROOTS" without any, then " DIR: <folder> ";
// valid until the next call. Stops with " %s,Root corrupt" on a root without
// a name.
const char* name_spath_roots(const spath* path);

// Corners of the points of the shape's last level, in position units.
void shape_bounds_min(GVector* out, const sShape* shape);
void shape_bounds_max(GVector* out, const sShape* shape);

struct Int_hash_entry {
    Int_hash_entry* next;
    std::uint32_t key;
    void* value;  // a block_alloc record of the caller's
};
struct Int_hash {
    Int_hash_entry** buckets;
    std::int32_t count;
};
Int_hash* int_hash_new(std::int32_t bucket_count);  // null without memory or for a count below 1
std::int32_t int_hash_put(Int_hash* table, std::uint32_t key, void* value);  // 0 without memory
void* int_hash_get(const Int_hash* table, std::uint32_t key);
void int_hash_remove(Int_hash* table, std::uint32_t key, std::size_t value_size);
void int_hash_free(Int_hash* table, std::size_t value_size);

// Shows (1) or hides (0) the main window's menu bar.
void show_menu_bar(std::int32_t show);
// Set by F12: the menu bar is drawn over a full-screen picture only once the
// player has asked for it there; a window shows it whenever it is shown.
extern std::int32_t menu_bar_over_full_screen;
// F12 in full screen: flips whether the bar is drawn over the picture, and
// answers 1; 0 in a window, where F12 shows and hides the bar itself. While
// the game has the bar put away (a briefing, the loading picture, a film) the
// key does nothing: the game puts the bar back itself when it is done, and a
// bar drawn in between would only be taken away again by it.
std::int32_t flip_menu_bar_over_full_screen();

char* dup_string(const char* text);
void free_string(char* text);

void draw_debug_cross(const GVector& point, std::int32_t depth_limit, const sColour* colour);
void draw_debug_line(const GVector& a, const GVector& b, std::int32_t depth_limit, const sColour* colour);
void draw_debug_box(Object_id id, const GVector box[2], const GMatrix* matrix, std::int32_t depth_limit,
                    const sColour* colour);

// The file name of a surface loaded from a file; null for others.
const char* surface_file_name(const sSurface* surface);

// --- State-line items ---
// n values, one per line ("%ld\n"); read back as 64-bit and narrowed.
std::int32_t write_state_ints(sfile* f, const std::int32_t* v, int n);
std::int32_t read_state_ints(sfile* f, std::int32_t* v, int n);
// n values on one line, blank-separated (read back with read_state_ints).
std::int32_t write_state_row(sfile* f, const std::int32_t* v, int n);
// Three values on one line.
std::int32_t write_state_vector(sfile* f, const GVector& v);
std::int32_t read_state_vector(sfile* f, GVector* v);
// A float that reads back to the same value ("%f" reads it too).
std::int32_t write_state_float(sfile* f, float v);
std::int32_t read_state_float(sfile* f, float* v);

// Shape files to release at the next world change.
void defer_shape_release(const char* name);
void release_deferred_shapes();
std::int32_t deferred_shape_count();
void deferred_shapes_reset_state();  // none deferred

struct Plat_dialog;
// Moves a dialog to the middle of its area (the main window's).
void center_window(Plat_dialog* dialog);
