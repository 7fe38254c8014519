// The high-score table: the ten best final scores with a short name each,
// kept in "hiscore.inf" in the save folder (read from the working folder when
// the save folder has none). The table is read afresh every time it is
// consulted and written only when a name entry finishes with the write flag
// set; the write goes to a temporary file renamed over the old one.
//
// The window shows the table over the frame (a dialog drawn with ImGui); at
// an editing place the player types the name, capitals, digits and blanks, at
// most 8 characters. Main thread only.
#pragma once

#include <cstdint>

constexpr int HISCORE_PLACES = 10;
constexpr int HISCORE_NAME_MAX = 8;
constexpr int HISCORE_SCORE_MAX = 15;
constexpr std::int32_t HISCORE_OK_ID = 8001;

struct Hiscore_entry {
    char name[HISCORE_NAME_MAX + 1];
    char score[HISCORE_SCORE_MAX + 1];
};

extern Hiscore_entry hiscore_table[HISCORE_PLACES];  // place 1 first
extern std::int32_t hiscore_edit_place;  // 0: only shown; 1..10: the name being typed
extern std::int32_t hiscore_write_flag;  // 1: written when the window finishes

// Puts the default table back (before any file was read).
void hiscore_reset_defaults();
// Reads "hiscore.inf" over the table; entries the file does not reach keep
// their values. 0 when no file opened.
std::int32_t hiscore_read();
// Writes the table to "hiscore.inf" in the save folder; 0 when it failed.
std::int32_t hiscore_write();
// Reads the table and answers the place (1..10) the score would take, or 0.
std::int32_t hiscore_place(std::int32_t score);
// Inserts the score at the place (1..10): the entries below move down one,
// the last is dropped; the new entry's name is empty.
void hiscore_insert(std::int32_t place, std::int32_t score);
// A key (virtual-key code) pressed in the window: edits the name at the
// editing place. Answers 1 when the key finishes the entry (Enter or Esc).
std::int32_t hiscore_key(std::int32_t key);
// Writes the table when the write flag is set and clears the flag.
void hiscore_finish();
// Reads the table, inserts the score at the place when it is not 0, runs the
// window until it closes and answers the result of resuming the application.
std::int32_t show_hiscore_table(std::int32_t place, std::int32_t score);
