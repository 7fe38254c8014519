// Key configuration: the player rebinds keyboard keys in the key window, and
// the mouse and first-joystick buttons with the mouse sensitivity in the
// button dialog. Both edit copies of the map files "base.iom", "sim.iom" and
// "gui.iom" line by line, write them back in the same grammar (into the
// per-user folder: the install's data folder is never written) and bind the
// commands again. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sSymbol;

// One line of a map file as the editors hold it.
struct Map_line {
    std::string keyword;  // "BUTTON" for a button line, else empty
    std::string raw;      // the whole line as read (what other lines write back)
    sSymbol* binding = nullptr;
    std::string type, button, shift_state, shift_mask;
};
constexpr std::int32_t MAP_LINES_MAX = 256;
using Map_table = std::vector<Map_line>;

struct Key_name {
    const char* name;
    const char* short_name;
    std::int32_t code;
};
// The key table: several names may share a code; the first entry of a code
// is the name written.
const std::vector<Key_name>& key_table();
bool key_assignable(std::int32_t code);
const Key_name* key_by_code(std::int32_t code);
const Key_name* key_by_name(const char* name);

// Reads up to 256 lines from the data folder; a file that does not open
// gives an empty table.
Map_table read_input_map(const char* name);
// Writes the table in the map grammar; false when it cannot be written.
bool write_input_map(const char* name, const Map_table& lines);

// The shift masks of every key code over the tables given: the letters A, C,
// S of the states the code's lines carry, or U.
void compute_shift_masks(const std::vector<Map_table*>& tables);

// The key window's model: the 28 rows, their commands and where their
// keyboard binding was found ("sim.iom" first, then "base.iom").
constexpr std::int32_t KEY_ROWS = 28;
extern const char* const key_row_commands[KEY_ROWS];
struct Key_row {
    bool found = false;
    std::int32_t table = 0;  // 0 base, 1 sim, 2 gui
    std::int32_t line = 0;
    std::string button, shift_state;  // as found, for Restore
};
struct Key_config {
    Map_table tables[3];  // "base.iom", "sim.iom", "gui.iom"
    Key_row rows[KEY_ROWS];
    bool read = false;
};
void key_config_read(Key_config& k);
// The binding text of a row: "---", the key's short name, or "S+A" forms.
std::string key_row_text(Key_config& k, std::int32_t row);
// Assigns a key code with the modifiers held (VB_SHIFT | VB_CTRL | VB_ALT);
// false when the code is not assignable or the row has no binding.
bool key_config_assign(Key_config& k, std::int32_t row, std::int32_t code, std::int32_t modifiers);
void key_config_restore(Key_config& k);
// Masks over all three tables, the three files written, the base (and, when
// loaded, the level) commands bound again. False when a file failed.
bool key_config_save(Key_config& k);

// The key window (menu 4036) and the button dialog (menu 4051); each returns
// at once while either is open.
void key_config_window();
void button_dialog();

// The button dialog's model: the first BUTTON line of a button in the table,
// and the action of the seven bound to it (-1 none).
constexpr std::int32_t BUTTON_ACTIONS = 7;
extern const char* const button_action_commands[BUTTON_ACTIONS];
std::int32_t button_line(const Map_table& table, const char* button);
std::int32_t button_action(const Map_table& table, const char* button);
void set_button_action(Map_table& table, const char* button, std::int32_t action);
