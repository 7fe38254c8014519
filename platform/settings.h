// Settings files: the per-user folder where the programs keep their settings
// files, and the reading of profile files: "[section]" lines, each followed by
// "key=value" lines, with ';' comment lines.
//
// A settings file is the user's text and is read as outside input: a line that
// fits neither form is skipped. Main thread only.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/korvastel, else $HOME/.config/korvastel; empty when neither
// variable is set.
std::string plat_settings_folder();
// Tests point the folder elsewhere; null or empty restores the default.
void plat_settings_set_folder(const char* folder);

// The value of `key` in `[section]` of the profile file `name` in the settings
// folder. Sections and keys are matched without regard to case, the first of
// each counting; blanks around the value are dropped, then one pair of double
// quotes around it. `fallback` when the file, the section or the key is missing.
std::string plat_profile_string(const char* name, const char* section, const char* key, const char* fallback);
