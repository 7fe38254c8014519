// Settings files: the per-user folder where the programs keep their settings
// files, profile files ("[section]" lines, each followed by "key=value"
// lines, with ';' comment lines), and the registry store built on them.
//
// A settings file is the user's text and is read as outside input: a line that
// fits neither form is skipped. Only a regular file of at most
// PLAT_SETTINGS_FILE_MAX bytes is read; another (a FIFO, a device, a folder,
// a file far larger than any settings file) is refused, said once, and read
// as empty, so that every value falls back to its default. Writes rewrite the whole file into a temporary
// file beside it and rename that over the old one, so a crash or a full disk
// leaves the old file whole. Main thread only.
#pragma once

#include <string>
#include <vector>

inline constexpr long PLAT_SETTINGS_FILE_MAX = 64 * 1024;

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
// The same, telling a missing key (false) from an empty value.
bool plat_profile_find(const char* name, const char* section, const char* key, std::string* value);
// Sets `key` of `[section]` (the first of each name, matched without regard
// to case; made at the end when missing) to the value, written in double
// quotes so that blanks around it are kept. The folder is made when needed.
// False when the value holds a line break or the file could not be replaced
// (the old file is then unchanged).
bool plat_profile_write(const char* name, const char* section, const char* key, const char* value);

// The registry store: text values by section and value name, kept as the
// profile file PLAT_REGISTRY_FILE in the settings folder.
inline constexpr char PLAT_REGISTRY_FILE[] = "settings.ini";
bool plat_registry_read(const char* section, const char* name, std::string* value);
bool plat_registry_write(const char* section, const char* name, const char* value);

// The notices of the files refused since the last call, each file once for
// each reason; they went to standard error too.
std::vector<std::string> plat_settings_take_refusals();
// Starts afresh: a file refused before is said again (a new run of the game).
void plat_settings_forget_refusals();

// Tests: the rename that puts a written file in place (null restores it).
using Plat_rename = int (*)(const char* from, const char* to);
void plat_settings_set_rename(Plat_rename rename);
