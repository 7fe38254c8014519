// Input map files: text files binding names of the program's commands and
// axes to buttons (BUTTON lines), joystick axes and hats (ANALOG lines). The
// program loads files by name, then asks for its commands by name; unloading
// a file removes its bindings and unregisters what was bound through them.
//
//   BUTTON <command> NORMAL <button name> <shift mask> <shift state>
//   ANALOG <axis> JOYAXIS <JoyAxis0..11>
//   ANALOG <axis> JOYPOV <JoyPOV0..3>
//   CALIBR <axis> JOYAXIS <JoyAxis0..11> <four integers, not kept>
//
// A malformed file ends the program through stop() with a message naming it.
#pragma once

#include "core/fileio.h"
#include "core/symbol.h"
#include "core/vbutton.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct Button_map {
    sSymbol* binding;  // the command name
    sSymbol* file;     // the map file's name
    std::int32_t code;    // button code 0..329
    std::int32_t handle;  // VButton handle, -1 while not mapped
    std::int32_t mask;    // VB_SHIFT | VB_CTRL | VB_ALT
    std::int32_t state;
};

// One ANALOG line; the same record serves the POV lines.
struct Analog_map {
    sSymbol* binding;
    sSymbol* file;
    std::int32_t channel;  // analog 0..11 or POV 0..3
    std::int32_t handle;   // channel registration, -1 while not mapped
};

std::int32_t map_setup();
void map_tidyup();

// Reads the map file found by the search path (a loose file before the
// packed archive), adding one record per BUTTON, ANALOG or POV line at the
// front of its list. 1 when read; 0 when the file does not open, or before
// map_setup. A file that does not read stops the program with its fault,
// or, when `fault` is given, adds nothing and answers 0 with the fault there.
// A file of more than MAP_FILE_MAX bytes is such a fault, and is not read.
inline constexpr std::int32_t MAP_FILE_MAX = 64 * 1024;
std::int32_t map_load(const spath* path, const char* name, std::string* fault = nullptr);

// Reads a map file's text (what map_load reads from the file), adding its
// records at the front of the lists. 1 when read; 0 before map_setup (and
// with `fault` given, as map_load).
std::int32_t map_load_text(const char* name, const char* text, std::size_t size, std::string* fault = nullptr);

void map_unload(const char* name);

// Registers a virtual button for every unmapped BUTTON line of the command.
void map_button(std::int32_t type, const char* name, VButton_callback callback, std::int32_t user);
// Connects the most recently loaded line of the axis or hat to the int.
void map_analog(const char* name, std::int32_t* target);
void map_pov(const char* name, std::int32_t* target);

// Unregisters what a name is bound to (every BUTTON line of it in any loaded
// file; the most recently loaded ANALOG or POV line).
void map_unmap_button(const char* name);
void map_unmap_analog(const char* name);
void map_unmap_pov(const char* name);

// The button code of a map-file button name (any case, first match in the
// table), or -1. `map_button_name_at` walks the table: the i-th name and its
// code, or null past the end.
std::int32_t map_button_code(const char* name);
const char* map_button_name_at(std::int32_t i, std::int32_t* code);

// The lists, newest first, for inspection.
std::int32_t map_button_count();
const Button_map* map_button_at(std::int32_t i);
std::int32_t map_analog_count();
const Analog_map* map_analog_at(std::int32_t i);
std::int32_t map_pov_count();
const Analog_map* map_pov_at(std::int32_t i);
