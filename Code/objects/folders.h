// The game's folders. Everything the game writes goes to the user folder
// ($XDG_DATA_HOME/korvastel, else ~/.local/share/korvastel); reads look there
// first, then in the install's "data" folder under the current folder, which
// is never written. The data, working and film search paths run over both
// (data_spath is in Code/objects/utils.h); the save folder is the user
// folder's "saves". The set-up makes them before the graphics exist (tests
// set their own). Main thread only.
#pragma once

#include <string>

struct spath;

extern spath* save_spath;
extern spath* working_spath;
extern spath* film_spath;

// The two roots, kept by the file layer; null before the set-up makes them.
extern const char* user_root;     // the user folder
extern const char* install_root;  // the install's data folder

// $XDG_DATA_HOME/korvastel, else $HOME/.local/share/korvastel; empty when
// neither is set.
std::string user_data_folder();
// A search path of a folder relative to the user folder and the install's
// data folder (both roots, the user's first); null when it is in neither.
spath* game_spath(const char* directory);
