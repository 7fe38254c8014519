// World files: a level, the front end and every other world is a text file
// listing objects by class name.
//
//   ZRQPC 5
//   World   floor  0 -2.5 0      0 0 0    flat.fsd  ( )
//   Mobile  crate  1.5 2 -0.75   90 0 0   nil       ( :label "two words" :n 3 )
//   Paths
//
// Versions 1 to 4 put "Objects" and a count after the version and give
// positions as whole units. Positions are stored times 1024, angles (degrees,
// pitch heading roll) times 182. Every structural error stops the program.
#pragma once

#include "World/class.h"
#include "core/fileio.h"
#include "core/list.h"

constexpr int WORLD_FILE_MAX_VERSION = 5;

// Reads the file and makes its objects; appends each id to list when given.
int load_worldfile(const spath* path, const char* name, sList_node* list);
// The version of the file being (or last) loaded.
int world_file_version();
// While a world file's object is read (its fd_read, say): the file's name,
// and *line the line its record starts on; null (and 0) outside a load.
const char* world_file_object_line(std::int32_t* line);

// World's file_read/2: the record after class and name (position, angles,
// shape, parameter block), then `fd_read` and `post_load`; answers the id.
Msg world_file_read(Object_id id, Msg file);
// World's file_write/2: a whole version-5 record; answers the id.
Msg world_file_write(Object_id id, Msg file);
