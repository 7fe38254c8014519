// The game's base classes K_base (objects not placed in the world: lights,
// controllers, object sounds, guns) and K_world (placed objects that do not
// move by themselves: walls, rooms, volumes, collision boxes, beacons), and
// the pieces K_world shares with the moving objects: the world-file reader,
// the difficulty filter, the sound and environment keys and the debug
// overlay.
//
// A K_base object writes a replay item only in frames in which it changed
// (`record_pending`) and is destroyed at once when killed; a K_world object is
// queued for the end of the frame. An object the difficulty filter rejects is
// queued for killing, and every `fd_read` of a subclass reads no further key
// once its parent's `fd_read` has queued it (queued_for_kill). Main thread only.
#pragma once

#include "World/base.h"
#include "World/param.h"

#include <cstdint>

constexpr int SOUND_NAME_SIZE = 20;  // 19 characters and the terminator

struct sK_base : sBase {
    std::int32_t record_pending;
};

struct sK_world : sWorld {
    char sound_name[SOUND_NAME_SIZE];
    float sound_volume;
    std::int32_t sound_atten_start;
    std::int32_t sound_atten_end;
    Object_id room;
    Object_id second_room;
    std::int32_t env_mask;
    std::int32_t hidden;
};

extern sClass* k_base_class;
extern sClass* k_world_class;

sClass* define_k_base_class();
sClass* define_k_world_class();

// The instances of an id; null when the object's class holds less.
sK_base* k_base_of(Object_id id);
sK_world* k_world_of(Object_id id);
sWorld* world_part_of(Object_id id);

// --- Shared with the moving objects ---

// 1 when the object is queued for killing (a rejected object reads no key).
bool queued_for_kill(Object_id id);
// The keys every game object's fd_read starts with, after its parent's: the
// loading progress, the difficulty filter (a rejected object is queued for
// killing and false answered: read no further key), ":strength", ":kpval".
bool read_first_keys(Object_id id, sWorld* w, sParam_block* block);
// The difficulty filter over ":levels" and ":notlevels": 1 to keep the object.
// Stops with "Illegal difficulty level (%s) for %s" on a bad word.
std::int32_t difficulty_filter(Object_id id, sParam_block* block);
// The level word's number, -1 for any other word (case does not count).
std::int32_t difficulty_word(const char* word);
// The looping-sound keys: ":sound", ":sound_vol", ":sound_volume",
// ":sound_atten_start", ":sound_atten_end", with their defaults.
void read_sound_keys(sParam_block* block, char* name, float* volume, std::int32_t* atten_start,
                     std::int32_t* atten_end);
// ":inside_only", ":space_only", ":all_environments" (the last present wins);
// the mask is left as it is when none stands.
void read_environment_keys(sParam_block* block, std::int32_t* env_mask);
// A file-unit key value scaled to position units, bounded first so that the
// product fits 32 bits.
std::int32_t scale_file_units(std::int32_t v);
// Starts the object's looping sound when it has one (switching_worlds).
void start_looping_sound(Object_id id, const char* name, float volume, std::int32_t atten_start,
                         std::int32_t atten_end);
// Reads a state-file name into a field of `size` bytes ("none"/"nil" kept as
// read); 0 when the line is no quoted string.
std::int32_t read_state_name(sfile* f, char* field, int size);

// The draw method of objects drawn with each polygon as its own view element:
// the object's id and render flags go into the node and every part; answers 0.
Msg world_draw_per_poly(Object_id id);

// Methods the moving objects register too.
Msg k_file_read(Object_id id, Msg file);
Msg k_pre_load(Object_id id);
Msg front_end_pre_load(Object_id id);
Msg k_draw_debug_overlay(Object_id id);
