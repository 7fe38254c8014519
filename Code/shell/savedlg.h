// The save/load slot dialog and the names of the eight save slots, kept in
// "savs.dat" in the save folder: one line a slot, the name quoted, then the
// episode and the level each between '<' and '>'. A missing file leaves the
// default names "save1" to "save8"; a line that cannot be read ends the read
// and keeps the slots behind it. The file is written whole and renamed into
// place, so a failed write keeps the old one. Main thread only.
#pragma once

#include <cstdint>

struct Plat_dialog;

constexpr std::int32_t SAVE_SLOTS = 8;
constexpr std::int32_t SAVE_SLOT_NAME_ROOM = 64;
constexpr std::int32_t SAVELOAD_TEMPLATE = 109;
constexpr std::int32_t SAVELOAD_LIST = 1023;
constexpr std::int32_t SAVELOAD_NAME = 1024;
constexpr std::int32_t SAVELOAD_EPISODE = 1025;
constexpr std::int32_t SAVELOAD_LEVEL = 1026;

struct Save_slot {
    char name[SAVE_SLOT_NAME_ROOM];
    std::int32_t episode, level;
};
extern Save_slot save_slots[SAVE_SLOTS];

// The dialog's mode: 1 load, 2 save, 0 none.
extern std::int32_t save_load_mode;

// Reads "savs.dat" into the slots; with a dialog, lists each name read (all
// eight current names when the file does not open).
void load_save_slots(Plat_dialog* list_dialog);
// 1 when the file is in place.
std::int32_t write_save_slots();
// The dialog's result; 0 without doing anything when the mode is 0. OK posts
// the dispatcher's LOAD or SAVE selection with the chosen slot.
std::int32_t run_save_load_dialog();
// Sets the mode and runs the dialog (the menu's and the commands' way in).
void open_save_load_dialog(std::int32_t mode);

void savedlg_reset_state();
