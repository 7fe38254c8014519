/*
 * Lets the player change key and button bindings held in three text map files. read_input_map
 * turns a file into a table of lines, the editing functions change button names, shift states or
 * commands in memory, and write_input_map puts the table back with its other lines kept as text.
 * Shift masks must be recomputed after an edit and before writing, because a key's mask depends on
 * the other lines using that key. Saving then binds the controls again so that the running game
 * follows the files. The two dialogs work on local copies reached through file-level pointers,
 * which are valid only while the dialog runs.
 */
#include "Code/shell/keyconfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Code/actors/steering.h"
#include "Code/objects/gamedef.h"
#include "Code/shell/controls.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/settings.h"
#include "core/fileio.h"
#include "core/map.h"
#include "core/symbol.h"
#include "core/tokens.h"
#include "core/vbutton.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "platform/dialog.h"

// The position here is the row number used by Key_config::rows, the row controls and the label
// texts from 1000 on, so a reordering has to be made in the texts too.
const char* const key_row_commands[KEY_ROWS] = {
    "c_z_accelerate", "c_z_decelerate", "left", "right", "dive", "climb", "joystrafe",
    "strafe_left", "strafe_right", "strafe_up", "strafe_down", "Roll", "weapon_fire", "secondary_fire",
    "tertiary_fire", "detonate_project", "fire_flare", "drop_waypoint", "display_info", "netscore",
    "netmessage", "next_ship_shape", "fixedcam", "zoom_in", "change_view", "toggle_weapons_panel",
    "toggle_life_panel", "toggle_autolevel"};

// The position here is the action number. The button dialog fills its lists in the same order from
// text 217 on, so a list selection can be used directly as an action.
const char* const button_action_commands[BUTTON_ACTIONS] = {
    "weapon_fire", "joystrafe", "c_z_accelerate", "c_z_decelerate", "Roll", "secondary_fire", "tertiary_fire"};

namespace {

// Indexed like Key_config::tables: BASE and SIM name the first two, and the third is written as a
// plain 2.
const char* const map_files[3] = {"base.iom", "sim.iom", "gui.iom"};
constexpr std::int32_t BASE = 0, SIM = 1;

// The first name of a code is the one written. The input maps read "Enter"
// as either Enter key and "CapsLock" as the key itself, while "Return" is the
// main Enter alone and "CapsTgl" the lock's state: those two are only read.
std::vector<Key_name> make_key_table()
{
    // Order matters among entries with the same code: "PageD", "PgDn" and "PageDown" are all read
    // as 34, but an assignment of 34 writes "PageD".
    std::vector<Key_name> t = {
        {"KeyPad5", "Pd5", 12}, {"LeftArrow", "Lft", 37}, {"RightArrow", "Rgt", 39}, {"UpArrow", "Up", 38},
        {"DownArrow", "Dwn", 40}, {"BackSpace", "Bsp", 8}, {"Escape", "Esc", 27}, {"Space", "Spc", 32},
        {"Delete", "Del", 46}, {"PageD", "PgD", 34}, {"PgDn", "PgD", 34}, {"PageDown", "PgD", 34},
        {"PageU", "PgU", 33}, {"PgUp", "PgU", 33}, {"PageUp", "PgU", 33}, {"Insert", "Ins", 45},
        {"End", "End", 35}, {"Home", "Hom", 36}, {"Enter", "Ret", 13}, {"Return", "Ret", 13},
        {"CapsLock", "Cap", 20}, {"CapsTgl", "Cap", 20}, {"Minus", "-", 189}, {"Dot", ".", 190}, {"Slash", "/", 191},
        {"FSlash", "/", 191}, {"Quote", "'", 192}, {"SQuote", "'", 192}, {"LeftSquare", "[", 219},
        {"LSquare", "[", 219}, {"RightSquare", "]", 221}, {"RSquare", "]", 221}, {"BackSlash", "\\", 220},
        {"BSlash", "\\", 220}, {"Hash", "#", 222}, {"Tab", "Tab", 9}, {"BackQuote", "`", 223},
        {"SemiColon", ";", 186}, {"Comma", ",", 188}, {"Equals", "=", 187},
    };
    static const char* const letters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    for (int i = 0; i < 26; ++i)
        t.push_back({letters[i], letters[i], 65 + i});
    static const char* const fkeys[12] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int i = 0; i < 12; ++i)
        t.push_back({fkeys[i], fkeys[i], 112 + i});
    static const char* const digits[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    // Zero comes last in the row but has the lowest code: "1" to "9" give 49 to 57 and "0" gives
    // 48.
    for (int i = 0; i < 10; ++i)
        t.push_back({digits[i], digits[i], i < 9 ? 49 + i : 48});
    t.insert(t.end(), {{"PadTimes", "Pd*", 106}, {"PadPlus", "Pd+", 107}, {"PadMinus", "Pd-", 109},
                       {"PadDivide", "Pd/", 111}, {"PadDot", "Pd.", 110}});
    return t;
}

// read_input_map leaves the keyword empty on other lines, so this separates lines with parsed
// fields from those that have just their raw text.
bool is_button_line(const Map_line& l) { return l.keyword == "BUTTON"; }

// Whatever does not start with "Joy" or end in "Mouse" counts as a key, including names missing
// from the key table. The match is case-sensitive.
bool keyboard_button(const std::string& name)
{
    return name.rfind("Joy", 0) != 0 &&
           !(name.size() >= 5 && name.compare(name.size() - 5, 5, "Mouse") == 0);
}

// Returns the next word and moves p behind it. Characters beyond max are dropped but still passed
// over, so the next call starts at the next field: with max 3, "SCAX U" gives "SCA" and then "U".
// At the end of the text the word is empty.
std::string word(const char*& p, std::size_t max)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    std::string w;
    while (*p && *p != ' ' && *p != '\t') {
        if (w.size() < max)
            w += *p;
        ++p;
    }
    return w;
}

// Symbols are matched without regard to case, and a symbol keeps the spelling
// it was first made with: the command "fixedcam" is the symbol of the camera
// class "Fixedcam".
bool is_command(const sSymbol* binding, const char* command)
{
    return binding && strcasecmp(binding->name, command) == 0;
}

// The first BUTTON line of the table with this command and a keyboard key.
std::int32_t keyboard_line(const Map_table& t, const char* command)
{
    for (std::size_t i = 0; i < t.size(); ++i)
        if (is_button_line(t[i]) && is_command(t[i].binding, command) &&
            keyboard_button(t[i].button))
            return static_cast<std::int32_t>(i);
    return -1;
}

}  // namespace

// Built on first use and then shared, so pointers returned by key_by_code and key_by_name stay
// valid.
const std::vector<Key_name>& key_table()
{
    static const std::vector<Key_name> table = make_key_table();
    return table;
}

// Narrower than the key table: Escape, the digits and the function keys have names, so a map file
// may use them, but they cannot be assigned here.
bool key_assignable(std::int32_t code)
{
    static const std::int32_t codes[] = {12, 37, 39, 38, 40, 8, 32, 46, 34, 33, 45, 35, 36, 13, 20, 189,
                                         190, 191, 192, 219, 220, 221, 222, 9, 223, 186, 187, 188, 106,
                                         107, 109, 111, 110};
    return (code >= 65 && code <= 90) || std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

const Key_name* key_by_code(std::int32_t code)
{
    for (const Key_name& k : key_table())
        if (k.code == code)
            return &k;
    return nullptr;
}

// Names are matched without regard to case. Null means the button is not a known key, as with
// "LeftMouse" or "Joy0Btn0".
const Key_name* key_by_name(const char* name)
{
    for (const Key_name& k : key_table())
        if (strcasecmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

// Keeps the lines in file order, including those that are not bindings, so that the file can be
// written back. An unopened file gives an empty table.
Map_table read_input_map(const char* name)
{
    Map_table lines;
    sfile* f = data_spath ? sfopen(data_spath, name, "rt") : nullptr;
    if (!f)
        return lines;
    std::string text;
    for (int c = sfgetc(f);; c = sfgetc(f)) {
        // The end of the file also closes a line, so a last line without a line feed is kept,
        // while a file that ends in a line feed gains no empty line.
        if (c == '\n' || c == -1) {
            if (c == -1 && text.empty())
                break;
            Map_line l;
            l.raw = text.substr(0, 127);
            // This test is only a prefix match. The whole first word is compared below, so a line
            // starting with "BUTTONS" loses its keyword again and is treated as plain text.
            if (strncasecmp(text.c_str(), "BUTTON", 6) == 0) {
                const char* p = text.c_str();
                l.keyword = word(p, 9);
                std::transform(l.keyword.begin(), l.keyword.end(), l.keyword.begin(), ::toupper);
                const std::string binding = word(p, 63);
                // getsym turns the command into a symbol; a line without a command gets a null
                // binding, which the readers of binding have to test for.
                l.binding = binding.empty() ? nullptr : getsym(binding.c_str());
                l.type = word(p, 10);
                l.button = word(p, 16);
                l.shift_mask = word(p, 3);
                l.shift_state = word(p, 3);
                if (l.keyword != "BUTTON")
                    l.keyword.clear();
            }
            lines.push_back(std::move(l));
            text.clear();
            // Lines after the first MAP_LINES_MAX are not read.
            if (c == -1 || lines.size() >= MAP_LINES_MAX)
                break;
        } else if (c != '\r') {
            text += static_cast<char>(c);
        }
    }
    sfclose(f);
    return lines;
}

bool write_input_map(const char* name, const Map_table& lines)
{
    // The data folder's first root is the per-user folder: the install's
    // copy stays as shipped.
    sfile* f = data_spath ? sfopen(data_spath, name, "wt") : nullptr;
    if (!f)
        return false;
    bool ok = true;
    for (const Map_line& l : lines) {
        // Binding lines are put together again from their six fields, so edits take effect but the
        // original spacing and anything after the sixth word are not kept.
        if (is_button_line(l)) {
            ok = ok && sfwrite_word(f, l.keyword.c_str(), 7) && sfwrite_word(f, l.binding ? l.binding->name : "", 30) &&
                 sfwrite_word(f, l.type.c_str(), 11) && sfwrite_word(f, l.button.c_str(), 17) &&
                 sfwrite_word(f, l.shift_mask.c_str(), 4) && sfwrite_word(f, l.shift_state.c_str(), 4) &&
                 sfputs(f, " ");  // one more blank, then the line feed
        } else {
            ok = ok && sfputs(f, l.raw.c_str());
        }
    }
    // The close comes first in the test so that it happens even after a failed write. After a
    // failure the remaining lines are passed over.
    return sfclose(f) != 0 && ok;
}

// Gives every line of a key the same mask: the letters of the modifiers that any line with that
// key uses in the given tables, or "U" when there are none. With Space bound once as "S" and once
// as "U", both lines get the mask "S". Buttons outside the key table keep the mask they had.
void compute_shift_masks(const std::vector<Map_table*>& tables)
{
    // Several names can share a code, so the work goes by distinct code; a "PgDn" line and a
    // "PageD" line then count as the same key.
    std::vector<std::int32_t> codes;
    for (const Key_name& k : key_table())
        if (std::find(codes.begin(), codes.end(), k.code) == codes.end())
            codes.push_back(k.code);
    for (std::int32_t code : codes) {
        auto has_code = [code](const Map_line& l) {
            const Key_name* k = is_button_line(l) ? key_by_name(l.button.c_str()) : nullptr;
            return k && k->code == code;
        };
        bool a = false, c = false, s = false;
        for (Map_table* t : tables)
            for (const Map_line& l : *t)
                if (has_code(l)) {
                    a |= l.shift_state.find('A') != std::string::npos;
                    c |= l.shift_state.find('C') != std::string::npos;
                    s |= l.shift_state.find('S') != std::string::npos;
                }
        std::string mask = std::string(a ? "A" : "") + (c ? "C" : "") + (s ? "S" : "");
        if (mask.empty())
            mask = "U";
        for (Map_table* t : tables)
            for (Map_line& l : *t)
                if (has_code(l))
                    l.shift_mask = mask;
    }
}

// Loads the tables afresh, dropping edits not yet saved, and finds the line behind each row. The
// row remembers a line by its index, so lines must not be added to or removed from a table
// afterwards.
void key_config_read(Key_config& k)
{
    for (int i = 0; i < 3; ++i)
        k.tables[i] = read_input_map(map_files[i]);
    for (std::int32_t r = 0; r < KEY_ROWS; ++r) {
        Key_row& row = k.rows[r];
        row = Key_row{};
        // The sim table is searched first, so a command bound to a key in both tables is shown and
        // edited there.
        for (std::int32_t t : {SIM, BASE}) {
            const std::int32_t line = keyboard_line(k.tables[t], key_row_commands[r]);
            if (line >= 0) {
                row.found = true;
                row.table = t;
                row.line = line;
                // The button and shift state are copied so that key_config_restore can undo later
                // edits of the line.
                row.button = k.tables[t][std::size_t(line)].button;
                row.shift_state = k.tables[t][std::size_t(line)].shift_state;
                break;
            }
        }
    }
    k.read = true;
}

// Describes the binding as it stands in the table, edits included, and reads the files first if
// that has not been done. Space with the state "S" gives "S+Spc", and with "U" just "Spc". A
// button that is not a known key appears under its own name.
std::string key_row_text(Key_config& k, std::int32_t row)
{
    if (!k.read)
        key_config_read(k);
    if (row < 0 || row >= KEY_ROWS || !k.rows[row].found)
        return "---";
    const Key_row& r = k.rows[row];
    const Map_line& l = k.tables[r.table][std::size_t(r.line)];
    const Key_name* key = key_by_name(l.button.c_str());
    const std::string name = key ? key->short_name : l.button;
    if (l.shift_state.empty() || l.shift_state[0] == 'U')
        return name;
    return l.shift_state + "+" + name;
}

// Changes the line in memory; nothing reaches the file before key_config_save. Other rows are not
// compared, so two commands may end up on one key. False leaves the binding as it was.
bool key_config_assign(Key_config& k, std::int32_t row, std::int32_t code, std::int32_t modifiers)
{
    if (!key_assignable(code) || row < 0 || row >= KEY_ROWS)
        return false;
    if (!k.read)
        key_config_read(k);
    const Key_row& r = k.rows[row];
    const Key_name* key = key_by_code(code);
    if (!r.found || !key)
        return false;
    // The letters go in the order S, C, A, so Shift with Alt gives "SA". An empty state is stored
    // as "U", which key_row_text shows without a prefix.
    std::string state = std::string(modifiers & VB_SHIFT ? "S" : "") + (modifiers & VB_CTRL ? "C" : "") +
                        (modifiers & VB_ALT ? "A" : "");
    Map_line& l = k.tables[r.table][std::size_t(r.line)];
    l.button = key->name;
    l.shift_state = state.empty() ? "U" : state;
    return true;
}

// Goes back to the values found by the last key_config_read. Saving does not refresh them, so a
// restore after a save still returns to the older bindings.
void key_config_restore(Key_config& k)
{
    for (const Key_row& r : k.rows)
        if (r.found) {
            Map_line& l = k.tables[r.table][std::size_t(r.line)];
            l.button = r.button;
            l.shift_state = r.shift_state;
        }
}

namespace {

// The level commands are bound again only when they were bound.
void rebind_after_save(bool base_too)
{
    // Asked before anything is unbound, so the decision rests on the state at entry.
    const bool sim_bound = sim_controls_loaded();
    if (base_too) {
        tidyup_base_controls();
        setup_base_controls();
    }
    if (sim_bound) {
        tidyup_sim_controls();
        setup_sim_controls();
    }
}

}  // namespace

bool key_config_save(Key_config& k)
{
    // The three tables are taken together because a key may be used in more than one of them and
    // its masks have to agree.
    compute_shift_masks({&k.tables[0], &k.tables[1], &k.tables[2]});
    bool ok = true;
    // The write stands before ok in the expression, so the remaining files are still attempted
    // after one has failed.
    for (std::int32_t t : {SIM, BASE, 2})
        ok = write_input_map(map_files[t], k.tables[t]) && ok;
    rebind_after_save(true);
    return ok;
}

std::int32_t button_line(const Map_table& table, const char* button)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (is_button_line(table[i]) && strcasecmp(table[i].button.c_str(), button) == 0)
            return static_cast<std::int32_t>(i);
    return -1;
}

// The action number of the button's first line, or -1 when there is no such line, it has no
// command, or the command is not among the button actions.
std::int32_t button_action(const Map_table& table, const char* button)
{
    const std::int32_t line = button_line(table, button);
    if (line < 0 || !table[std::size_t(line)].binding)
        return -1;
    for (std::int32_t a = 0; a < BUTTON_ACTIONS; ++a)
        if (is_command(table[std::size_t(line)].binding, button_action_commands[a]))
            return a;
    return -1;
}

// Replaces the command on the button's first line and keeps its other fields. A button without a
// line is left without one, and an action out of range, such as -1 for no selection, changes
// nothing.
void set_button_action(Map_table& table, const char* button, std::int32_t action)
{
    const std::int32_t line = button_line(table, button);
    if (line >= 0 && action >= 0 && action < BUTTON_ACTIONS)
        table[std::size_t(line)].binding = getsym(button_action_commands[action]);
}

// ---- the key window and the button dialog

namespace {

// Shared by both dialogs, so neither opens while the other is up; both edit "sim.iom".
bool editor_open = false;

constexpr std::int32_t ROW_ID = 1100;  // one control a row
constexpr std::int32_t SAVE_ID = 8001, CLOSE_ID = 8002, RESTORE_ID = 8004;

// State of the key window. It lives on the stack of key_config_window, and the pointer is null
// outside the run of the dialog.
struct Key_window {
    Key_config config;
    std::int32_t current = 0;
    bool waiting = false;
    std::string labels[KEY_ROWS];
} *window = nullptr;

void show_rows(Plat_dialog* d)
{
    for (std::int32_t r = 0; r < KEY_ROWS; ++r) {
        const bool current = r == window->current;
        // The current row shows a prompt instead of its binding while the window waits for a key.
        const std::string key = current && window->waiting ? "[ ? ]" : key_row_text(window->config, r);
        char text[64];
        std::snprintf(text, sizeof text, "%s%-15s %s", current ? "> " : "  ", window->labels[r].c_str(),
                      key.c_str());
        plat_dialog_set_text(d, ROW_ID + r, text);
    }
}

// The window has two modes: while waiting, the next key becomes the binding of the current row;
// otherwise keys move the selection or stand for the three buttons.
void key_pressed(Plat_dialog* d, std::int32_t vk)
{
    Key_window& w = *window;
    if (w.waiting) {
        // Shift, Ctrl and Alt arrive as keys of their own. Ending the wait on them would make
        // combinations impossible, so the window goes on waiting for the main key.
        if (vk == 16 || vk == 17 || vk == 18)  // modifiers alone
            return;
        // The modifiers are taken as they are at this moment. A key that cannot be assigned, such
        // as F1, leaves the binding alone but still ends the wait.
        key_config_assign(w.config, w.current, vk, vbutton_modifiers());
        w.waiting = false;
    } else if (vk == 13) {
        w.waiting = true;
    } else if (vk == 38) {
        // Up and down wrap around at the ends of the list.
        w.current = w.current == 0 ? KEY_ROWS - 1 : w.current - 1;
    } else if (vk == 40) {
        w.current = w.current == KEY_ROWS - 1 ? 0 : w.current + 1;
    } else if (vk == 37 && w.current >= 14) {
        // Left and right keep the height and change the column, 14 rows apart: row 17 goes to row
        // 3 and back. They do nothing at the outer edges.
        w.current -= 14;
    } else if (vk == 39 && w.current < 14) {
        w.current += 14;
    } else if (vk == 'R') {
        key_config_restore(w.config);
    } else if (vk == 'S') {
        key_config_save(w.config);
        plat_dialog_end(d, 1);
        return;
    } else if (vk == 'C') {
        plat_dialog_end(d, 0);
        return;
    }
    show_rows(d);
}

std::intptr_t key_window_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        plat_dialog_set_title(d, "Key Config");
        show_rows(d);
        return 1;
    }
    if (message == DLG_KEYDOWN) {
        key_pressed(d, static_cast<std::int32_t>(wparam & 0xFFFF));
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    const std::int32_t id = static_cast<std::int32_t>(wparam & 0xFFFF);
    if (id >= ROW_ID && id < ROW_ID + KEY_ROWS) {
        // A click on the selected row starts the wait for a key; a click on another row selects it
        // and ends a wait in progress.
        if (id - ROW_ID == window->current)
            window->waiting = true;
        else
            window->current = id - ROW_ID, window->waiting = false;
        show_rows(d);
    } else if (id == SAVE_ID) {
        key_config_save(window->config);
        plat_dialog_end(d, 1);
    } else if (id == CLOSE_ID || id == DLG_CANCEL) {
        plat_dialog_end(d, 0);
    } else if (id == RESTORE_ID) {
        key_config_restore(window->config);
        show_rows(d);
    }
    return 1;
}

// The button dialog.
constexpr std::int32_t SENS_X_ID = 1007, SENS_Y_ID = 1008, BUTTON_OK = 1000, BUTTON_CANCEL = 1009;
// The position b links a button to its list, control 1001 + b, and to its label, control 1014 + b.
const char* const edited_buttons[6] = {"LeftMouse", "RightMouse", "Joy0Btn0", "Joy0Btn1", "Joy0Btn2", "Joy0Btn3"};
const char* const button_labels[6] = {"Mouse 1", "Mouse 2", "Joystick 1", "Joystick 2", "Joystick 3", "Joystick 4"};

// Working copy for the button dialog. Changes stay in it until OK, so Cancel has nothing to undo.
struct Button_edit {
    Map_table sim;
    std::int32_t sens_x, sens_y;
} *buttons = nullptr;

std::intptr_t button_dialog_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        for (std::int32_t b = 0; b < 6; ++b) {
            const std::int32_t id = 1001 + b;
            for (std::int32_t a = 0; a < BUTTON_ACTIONS; ++a)
                plat_dialog_add(d, id, library_text(217 + std::uint32_t(a), 40).c_str());
            // The selection is -1 when the button has no line or carries a command the list does
            // not offer; such a command stays unless the player picks another.
            plat_dialog_select(d, id, button_action(buttons->sim, edited_buttons[b]));
            plat_dialog_set_text(d, 1014 + b, button_labels[b]);
        }
        for (std::int32_t id : {SENS_X_ID, SENS_Y_ID}) {
            plat_dialog_set_range(d, id, 1, 10);
            plat_dialog_set_pos(d, id, id == SENS_X_ID ? buttons->sens_x : buttons->sens_y);
        }
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    const std::int32_t id = static_cast<std::int32_t>(wparam & 0xFFFF);
    // Other events of the lists are ignored; only a changed selection alters the table.
    if (id >= 1001 && id <= 1006 && (wparam >> 16) == DLG_SELCHANGE) {
        set_button_action(buttons->sim, edited_buttons[id - 1001], plat_dialog_selection(d, id));
    } else if (id == SENS_X_ID) {
        buttons->sens_x = std::clamp(plat_dialog_pos(d, id), 1, 10);
    } else if (id == SENS_Y_ID) {
        buttons->sens_y = std::clamp(plat_dialog_pos(d, id), 1, 10);
    } else if (id == BUTTON_OK || id == DLG_OK) {
        settings.mouse_sens_x = buttons->sens_x;
        settings.mouse_sens_y = buttons->sens_y;
        // Only the sim table is edited here, so the masks come from it alone and the base controls
        // are not bound again.
        compute_shift_masks({&buttons->sim});
        write_input_map("sim.iom", buttons->sim);
        rebind_after_save(false);
        plat_dialog_end(d, 1);
    } else if (id == BUTTON_CANCEL || id == DLG_CANCEL) {
        plat_dialog_end(d, 0);
    }
    return 1;
}

}  // namespace

// Runs the key window to its end and returns when it closes. A call while either dialog is open
// does nothing. The game is paused meanwhile, and the flags and the pause are undone in the
// closing lines, so an early return added in between would have to undo them too.
void key_config_window()
{
    if (editor_open)
        return;
    editor_open = true;
    key_config_open = 1;
    app_pause(1);
    Key_window w;
    for (std::int32_t r = 0; r < KEY_ROWS; ++r)
        w.labels[r] = library_text(1000 + std::uint32_t(r), 15);
    // Has to come before the dialog starts, as its first message already draws the rows.
    key_config_read(w.config);
    window = &w;
    std::vector<Dlg_control> controls;
    // Rows fill two columns of 14, 10 units apart: row 17 stands at x 124 and y 10 * 3 + 4 = 34.
    // The last row ends at 143, above the buttons at 148.
    for (std::int32_t r = 0; r < KEY_ROWS; ++r)
        controls.push_back({ROW_ID + r, Dlg_kind::button, 0, std::int16_t(r < 14 ? 4 : 124),
                            std::int16_t(10 * (r % 14) + 4), 116, 9, 0});
    controls.push_back({SAVE_ID, Dlg_kind::button, 210, 10, 148, 60, 12, DLG_TABSTOP});
    controls.push_back({RESTORE_ID, Dlg_kind::button, 211, 92, 148, 60, 12, DLG_TABSTOP});
    controls.push_back({CLOSE_ID, Dlg_kind::button, 209, 174, 148, 60, 12, DLG_TABSTOP});
    // The template points into the vector, so no control may be added from here until the dialog
    // has ended.
    const Dlg_template tmpl = {106, 0, 244, 170, controls.data(), std::int32_t(controls.size()),
                               string_library_name()};
    plat_dialog_run(&tmpl, nullptr, key_window_proc, 0);
    window = nullptr;
    key_config_open = 0;
    editor_open = false;
    app_pause(0);
}

// Runs the button dialog in the same way as the key window, on a freshly read sim table and copies
// of the two mouse sensitivities.
void button_dialog()
{
    if (editor_open)
        return;
    editor_open = true;
    Button_edit edit{read_input_map("sim.iom"), settings.mouse_sens_x, settings.mouse_sens_y};
    buttons = &edit;
    app_pause(1);
    // The ids from 1001 to 1006 and from 1014 to 1019 must stay consecutive, as button_dialog_proc
    // computes them from the button's position. The labels have no text here because they are set
    // when the dialog starts.
    static const Dlg_control controls[] = {
        {1010, Dlg_kind::static_text, 213, 5, 5, 70, 8, 0},
        {SENS_X_ID, Dlg_kind::track, 0, 80, 4, 70, 10, DLG_TABSTOP},
        {1012, Dlg_kind::static_text, 214, 5, 17, 70, 8, 0},
        {SENS_Y_ID, Dlg_kind::track, 0, 80, 16, 70, 10, DLG_TABSTOP},
        {1013, Dlg_kind::static_text, 215, 5, 30, 60, 8, 0},
        {1011, Dlg_kind::static_text, 216, 80, 30, 70, 8, 0},
        {1014, Dlg_kind::static_text, 0, 5, 41, 60, 8, 0},
        {1001, Dlg_kind::combo, 0, 80, 40, 70, 60, DLG_TABSTOP},
        {1015, Dlg_kind::static_text, 0, 5, 53, 60, 8, 0},
        {1002, Dlg_kind::combo, 0, 80, 52, 70, 60, DLG_TABSTOP},
        {1016, Dlg_kind::static_text, 0, 5, 65, 60, 8, 0},
        {1003, Dlg_kind::combo, 0, 80, 64, 70, 60, DLG_TABSTOP},
        {1017, Dlg_kind::static_text, 0, 5, 77, 60, 8, 0},
        {1004, Dlg_kind::combo, 0, 80, 76, 70, 60, DLG_TABSTOP},
        {1018, Dlg_kind::static_text, 0, 5, 89, 60, 8, 0},
        {1005, Dlg_kind::combo, 0, 80, 88, 70, 60, DLG_TABSTOP},
        {1019, Dlg_kind::static_text, 0, 5, 101, 60, 8, 0},
        {1006, Dlg_kind::combo, 0, 80, 100, 70, 60, DLG_TABSTOP},
        {BUTTON_OK, Dlg_kind::default_button, 210, 30, 118, 45, 12, DLG_TABSTOP},
        {BUTTON_CANCEL, Dlg_kind::button, 209, 85, 118, 45, 12, DLG_TABSTOP},
    };
    const Dlg_template tmpl = {105, 212, 160, 136, controls, std::int32_t(sizeof controls / sizeof controls[0]),
                               string_library_name()};
    plat_dialog_run(&tmpl, nullptr, button_dialog_proc, 0);
    // Cleared because edit ends with this function.
    buttons = nullptr;
    app_pause(0);
    editor_open = false;
}
