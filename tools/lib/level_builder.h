// The level builder behind tools/mklevel: reads a level source (the format is
// described at the top of tools/mklevel.cpp) and writes the level's world file
// ("ZRQPC 5") and its room and wall shapes with their ".FSI" and ".FTI"
// companions and textures.
//
// The source is checked before anything is written: every object lies inside
// a room, every opening is declared by both rooms it joins, on a face of each,
// and no two rooms share any space. A bad source is refused with a message
// "<source>:<line>: <what>" and nothing is written.
#pragma once

#include <string>
#include <vector>

namespace tk {

struct Level_build {
  std::string world_file;            // the written world file's path
  std::vector<std::string> written;  // every file written, the world file first
};

// Builds the level of `source` into the data folder `data_dir` (the world
// file at its top, the shapes in the source's `folder`s below it). False
// with `error` set when the source is refused or a file cannot be written.
bool build_level(const std::string& source, const std::string& data_dir, Level_build& out, std::string& error);

}  // namespace tk
