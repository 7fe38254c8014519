// Objects data files: the whole object table as text, each id with its class
// and the object's own `save_state` items. Save games and the start state of a
// replay are such files; reading one rebuilds every object at its old id.
//
//   3
//   (1 Mobile crate
//   ...Mobile's save_state lines...
//   )
//   (2 NIL )
//
// A file that cannot be opened answers 0; a damaged one stops the program with
// "Error reading objects data file" (try_load_objects_file answers it instead). Files are written whole to a temporary
// and renamed into place; check_objects_file reads one through without making
// anything, so that a caller can refuse a damaged file before it empties the
// world.
#pragma once

#include "World/class.h"
#include "core/fileio.h"

#include <map>
#include <string>

constexpr int OBJECTS_FILE_MIN_CAPACITY = 2;
constexpr int OBJECTS_FILE_MAX_CAPACITY = 1 << 20;

int save_objects_file(const spath* path, const char* name);
int save_objects_file_cwd(const char* name);
// The caller has emptied the world and destroyed the objects before.
int load_objects_file(const spath* path, const char* name);
int load_objects_file_cwd(const char* name);
// As load_objects_file, but a damaged file answers 0 with what is wrong in
// *fault in place of the stop (the objects read before the damage stay made,
// for the caller to empty the world again); so does one that cannot be opened.
// For files a player holds, which a dry check may pass while an object's own
// load_state reads past its record.
int try_load_objects_file(const spath* path, const char* name, std::string* fault);

// What a dry read of an objects data file finds: fault is empty when the
// reader would take the file whole (a count in range and a closed record for
// every id), else it says what is wrong; records counts the records of each
// known class.
struct Objects_file_check {
    std::string fault;
    std::map<const sClass*, int> records;
};
Objects_file_check check_objects_file(const spath* path, const char* name);

// The items of one record after its "(id ": the object's save_state output and
// ")\n", or "NIL )\n" when the id has no object (also the create items of replays).
void write_object_record(sfile* f, Object_id id);
// Makes the object of a record whose id and class word have been read:
// create, reset, pre_load, load_state, post_load. 0 when it cannot be made.
Object_id read_object_record(sfile* f, Object_id id, sClass* cls);
