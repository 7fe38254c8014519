// Robot coefficients ("roco.dat") and robot pickup tables ("pickups.dat").
//
// roco.dat is a stream of words: "#" comments to the end of the line, "END"
// ends the file, the name of a class descending from Robot selects it, and
// any other word is a key followed by a number that sets the selected
// class's data (unknown keys are ignored). Keys beginning "ac_" set the gun
// arm of the Reaper and Ed families and are ignored for other classes.
//
// pickups.dat holds "PICKUP name count" records, each followed by count
// entries of five words (name, shape, message, two integers), count 0..4.
//
// Both files come from the program's data folder. Every fault in them stops
// the program with a message naming the file line; a missing file is fatal
// too. Main thread only.
#pragma once

#include "Code/actors/robot.h"

#include <cstdint>
#include <string>

constexpr int PICKUP_TABLE_NAME_SIZE = 32;  // 31 characters and the terminator

struct Robot_pickup_table {
    char name[PICKUP_TABLE_NAME_SIZE];
    std::int32_t count;
    Robot_pickup records[ROBOT_PICKUPS_MAX];
};

// Reads the coefficient file through the data folder (a null folder: the
// current one).
void read_robot_coefficients(const char* name);
// Parses coefficient text (the file's contents).
void parse_robot_coefficients(const std::string& text, const char* file_name);

// Frees any tables read before and reads "pickups.dat".
void read_robot_pickups();
void parse_robot_pickups(const std::string& text, const char* file_name);
// The table of that name (first in file order); stops with "failed to find
// pickup in pickups.dat name <name>" when there is none.
const Robot_pickup_table* find_pickup_table(const char* name);
void free_pickup_tables();
std::int32_t pickup_table_count();
