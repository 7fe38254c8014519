// Object animation lists and morphs.
//
// An animated object carries up to ten keyframe animations of its shape in
// numbered slots, one running while another may wait its turn, each evaluated
// per level of detail so that whatever level the renderer picks shows the same
// pose. The anim list file (the ":anims" key) says which animation file goes
// into which slot and which animation nodes send which messages to the object
// while it plays:
//
//   0 walk0.fkf 1 gun,gun_node,0
//   1 turn0.fkf 0
//
// Each entry is the slot (0..9), the level-0 animation file (the character
// before its '.' is the level digit: walk1.fkf, walk2.fkf... are the nearer
// levels) and up to 4 events "node,message,number". Lists are read once and
// kept for the run (at most 32, 10 entries each); loaded animations are cached
// per world (free_anim_cache) and objects hold copies of them.
//
// A morph record blends an object's shape into another over a set time, with
// up to six targets. Every fault of a list, animation or morph is fatal
// (stop). Main thread only.
#pragma once

#include "World/anim.h"
#include "World/object.h"

#include <cstddef>
#include <cstdint>

struct GElement;
struct GPolygon;
struct sShape;
struct sfile;

constexpr int ANIM_SLOTS = 10;
constexpr int ANIM_LEVELS = 6;
constexpr int ANIM_LIST_NAME_SIZE = 128;
constexpr int MORPH_TARGETS = 6;
constexpr int MORPH_MATCHES = 20;

struct Object_anim {
    char name[ANIM_LIST_NAME_SIZE];  // the anim list's file name, or "single"
    std::int32_t running;
    std::int32_t frame[ANIM_SLOTS];
    std::int32_t time[ANIM_SLOTS];         // milliseconds, tenths of a frame
    std::int32_t frame_count[ANIM_SLOTS];  // -1 for an empty slot
    sAnim_node* states[ANIM_SLOTS][ANIM_LEVELS];
    sShape* levels[ANIM_LEVELS];  // level 0 first
    std::int32_t level_count;
    std::int32_t current;  // -1 none
    std::int32_t next;     // -1 none
};

struct Object_morph {
    std::int32_t running;
    std::int32_t current;
    std::int32_t count;
    sShape* from[MORPH_TARGETS];
    sShape* to[MORPH_TARGETS];
    std::int32_t progress;  // milliseconds
    std::int32_t duration[MORPH_TARGETS];  // hundredths of a second
    GPolygon* match_poly[MORPH_MATCHES];
    std::int32_t match_index[MORPH_MATCHES];
    std::int32_t match_count;
    std::int32_t match_textures[MORPH_TARGETS];
    Object_id owner;
};

// --- Animation lists and slots ---
Object_anim* attach_anim_list(const char* list_name, Object_id object);
// A record named "single" with the file's animation in slot 0, not running.
Object_anim* new_single_anim(sShape* shape, const char* file_name);
// 0 for a slot outside 0..9 or without a level-0 state, else 1.
std::int32_t set_object_anim(Object_anim* a, std::int32_t slot, std::int32_t start_now, std::int32_t restart);
std::int32_t object_anim_frame(const Object_anim* a);  // -1 when not running or no slot
std::int32_t set_object_anim_frame(Object_anim* a, std::int32_t frame);  // the frame, or -1
std::int32_t object_anim_current(const Object_anim* a);
std::int32_t object_anim_next(const Object_anim* a);
void step_object_anim(Object_anim* a, Object_id object);
void apply_object_anim(Object_anim* a, Object_id object);
void draw_anim_object(Object_anim* a, Object_id object);
// Shapes after the render node's level in the object's chain; -1 without one.
std::int32_t shape_level_index(Object_id object);
void free_object_anim(Object_anim* a);
// The cached loader: a copy of the shape's animation, null when it cannot be
// read or the cache is full.
sAnim_node* load_anim(sShape* shape, const char* file_name);
void free_anim_cache();
// Tests: the animations the cache holds.
std::size_t anim_cache_entries();
// Tests: forgets every anim list read, as at program start.
void k_anim_reset_state();

// --- Morphs ---
Object_morph* new_morph(Object_id owner);
void add_morph_target(Object_morph* m, sShape* from, sShape* to, std::int32_t duration, std::int32_t match_textures);
// A target of duration 0 or less ends at once with the owner on its to shape.
void start_morph(Object_morph* m, std::int32_t target);
void step_morph(Object_morph* m, Object_id object);
// 65536 (wholly the from shape) down to 0 (wholly the to shape).
std::int32_t morph_factor(const Object_morph* m);
void draw_morph(Object_morph* m, Object_id object, std::int32_t reset_matches);
bool morph_done(const Object_morph* m);
void free_morph(Object_morph* m);

// --- State lines and replay items ---
// The save writes the presence flag first; the loads start after it (the
// caller read the flag).
void save_object_anim(const Object_anim* a, sfile* f);
Object_anim* load_object_anim(Object_id object, sfile* f);
void record_object_anim(const Object_anim* a, Object_id object, sfile* f);
std::int32_t replay_object_anim(Object_anim* a, sfile* f);
void save_object_morph(const Object_morph* m, sfile* f);
Object_morph* load_object_morph(Object_id object, sfile* f);
void record_object_morph(const Object_morph* m, sfile* f);
std::int32_t replay_object_morph(Object_morph* m, sfile* f);

// Fills the animation and morph slots of shell_links.
void install_anim_links();
