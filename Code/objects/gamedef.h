// The rules data and the language: the episodes with their levels, titles and
// world files, the numbered messages, the kill and suicide texts, the mission
// briefings and the secrets of each level, all read from the rules file of
// the language ("GAME.DEF", or "GAME" + letter + ".DEF"); the language letter
// from "LANG.DAT" with the names built from it; the craft shape names by ship
// type; the shape folder by kind.
//
// Every error in the rules file ends the program with a message naming the
// line; the look-ups answer 0 or null for what does not exist. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct spath;

constexpr int EPISODE_NAME_MAX = 49;
constexpr int EPISODE_LEVELS_MAX = 20;
constexpr int LEVEL_TITLE_MAX = 31;
constexpr int LEVEL_FILE_MAX = 15;
constexpr int MESSAGE_STRINGS_MAX = 10;
constexpr int MESSAGE_TEXT_MAX = 31;
constexpr int KILL_TEXT_MAX = 29;
constexpr int SUICIDE_TEXT_MAX = 39;
constexpr int MISSION_PICTURE_MAX = 15;
constexpr int MISSION_LINES_MAX = 4;
constexpr int MISSION_LINE_MAX = 39;
constexpr int SHIP_TYPES = 17;  // ship types 0..16
constexpr int SHIP_NAME_MAX = 16;

// The language letter, 'E' until read_language sets another.
extern char language_letter;
// The override of the command line (-L): used by read_language when set.
extern std::int32_t language_override;
extern char language_override_letter;

// Reads the letter (the first character of the file, through the working
// folder) unless the override is set, and builds the names below. Only
// letters count, upper-cased; anything else, an empty or missing file, gives
// 'E'.
void read_language(const char* name);
const char* rules_file_name();     // "GAME.DEF", "GAMED.DEF"
const char* string_library_name(); // "STRING.DLL", "STRINGD.DLL"
// A numbered text of the language's string library, at most `max`
// characters (empty when missing).
std::string library_text(std::uint32_t id, std::int32_t max = 127);
const char* frontend_shape_folder();  // "gui", "guiD"
const char* credits_file_name();   // "G_OVER.TXT", "G_OVERD.TXT"

// Parses the rules file through the data folder; answers 1 (every error stops).
std::int32_t read_game_def(const char* name);
void free_game_def();

const char* episode_name(std::int32_t e);
std::int32_t episode_count();
std::int32_t episode_level_count(std::int32_t e);
std::int32_t episode_is_network(std::int32_t e);
const char* level_title(std::int32_t e, std::int32_t l);
const char* level_file(std::int32_t e, std::int32_t l);
const char* level_net_file(std::int32_t e, std::int32_t l);
std::int32_t level_secret_count(std::int32_t e, std::int32_t l);
const char* mission_picture(std::int32_t e, std::int32_t l);
std::int32_t mission_line_count(std::int32_t e, std::int32_t l);
const char* mission_line(std::int32_t e, std::int32_t l, std::int32_t n);

std::int32_t get_message_count(std::int32_t m);
// Stops when there is no message m or s is outside 1..count.
const char* get_message_string(std::int32_t m, std::int32_t s);

const char* kill_text_current();
const char* kill_text_next();
const char* suicide_text_current();
const char* suicide_text_next();

// Null for a type outside 0..16.
const char* ship_shape_name(std::int32_t t);
const char* ship_anim_name(std::int32_t t);
void set_ship_shape_name(std::int32_t t, const char* name);
void set_ship_anim_name(std::int32_t t, const char* name);

// Makes the shape folder of the kind (0..4) the current shape folder and
// shape texture folder: 0 and 2 "shapes/required", 1 "shapes/levels/<the
// episode's name>", 3 "shapes/<front-end shape folder>", 4 "shapes/robots";
// with the one-folder option every kind is "shapes". A folder found in no
// root falls back to "shapes". Stops for a kind above 4.
void set_directories(std::int32_t kind);
constexpr int FORCE_ENTRIES = 20;
constexpr int FORCE_NAME_MAX = 64;
// Loads into the display driver the textures that the level of slot 0 names
// in its FORCE list: the level's file name up to its first '.' plus "sat",
// read through the data folder (a missing list loads nothing). Lines of
// "FORCE <texture name>" fill the 20 entries in turn; the entries are kept
// from level to level, so a shorter list leaves earlier names in force. Stops
// without slot 0 or a level file name, for a name without a '.' and for a
// FORCE without a name.
void force_texture_loading();

// Back to the state at program start (tests; the search paths are the file
// layer's to free).
void gamedef_reset_state();
