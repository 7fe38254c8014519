/*
 * Turns a typed word into a game effect. open_cheat_box pauses the application and runs a small
 * dialog, whose procedure hands the text to handle_cheat_word. That picks a word column by the
 * string library in use, looks the word up in a table and runs the row's effect, which reaches the
 * game through cheat_hooks. Rows that count as cheating also set cheat_mark, after which the
 * counters of game slot 0 are cleared.
 */
#include "Code/shell/cheats.h"

#include <strings.h>

#include <cstring>

#include "Code/objects/gamedef.h"
#include "Code/shell/gameinfo.h"
#include "framework/app_loop.h"
#include "platform/dialog.h"

std::int32_t cheat_mark = 0;
Cheat_hooks cheat_hooks;

namespace {

// Calls a hook, or answers the zero value of its type when the slot is empty, so the effects need
// no null tests of their own.
template <typename R, typename... P, typename... A>
R call(R (*f)(P...), A... a)
{
    if (f)
        return f(a...);
    return R();
}

Object_id craft() { return call(cheat_hooks.craft_id); }
// Stricter than a nonzero craft id: the object behind the id has to exist as well.
bool craft_exists() { return craft() != 0 && call(cheat_hooks.craft_exists) != 0; }

void tell(std::int32_t message)
{
    if (const Object_id id = craft())
        call(cheat_hooks.send, id, "display_message", message);
}

// Does not test for a craft itself; both callers do so first.
void give_every_gun()
{
    call(cheat_hooks.send, craft(), "torpa_vesk", std::int32_t{0});
}

void frame_rate() { call(cheat_hooks.toggle_frame_rate); }
void every_level() { call(cheat_hooks.select_every_level); }
// The switch is flipped first, and its new value chooses the message: 5000 when it became 0, 5001
// otherwise.
void vulnerable() { tell(call(cheat_hooks.toggle_vulnerable) == 0 ? 5000 : 5001); }
void every_gun()
{
    if (craft()) {
        give_every_gun();
        tell(5002);
    }
}
void munitions() { tell(call(cheat_hooks.toggle_munitions) ? 5003 : 5004); }
void repair()
{
    if (craft()) {
        if (craft_exists())
            call(cheat_hooks.repair);
        tell(5005);
    }
}
void refill()
{
    if (craft_exists()) {
        call(cheat_hooks.refill);
        tell(5007);
    }
}
void fill_all()
{
    if (craft_exists()) {
        call(cheat_hooks.fill_all);
        tell(5007);
    }
}
// Flips both switches without setting them to a fixed state, so entering the word a second time
// flips them back.
void god_mode()
{
    if (craft()) {
        call(cheat_hooks.toggle_vulnerable);
        call(cheat_hooks.toggle_munitions);
        give_every_gun();
        tell(5006);
    }
}
void free_passage()
{
    if (craft_exists())
        tell(call(cheat_hooks.toggle_free_passage) ? 5008 : 5007);
}
void wake_dragon() { call(cheat_hooks.wake_dragon); }
void fill_mode() { call(cheat_hooks.cycle_fill_mode); }

// A row has one word per column and one effect; marks says whether using it sets cheat_mark.
struct Cheat_row {
    const char* first;   // the words of "string.dll" and "stringf.dll"
    const char* second;  // the words of "stringd.dll"
    void (*effect)();
    bool marks;
};

const Cheat_row cheat_table[] = {
    {"vemlortab", "tonak", frame_rate, false},
    {"framip", "wolut", every_level, false},
    {"quintoph", "Vurst", vulnerable, true},
    {"drom", "Pnori", every_gun, true},
    {"sivet", "Ikke", munitions, true},
    {"merodax", "Lurf", repair, true},
    {"pult", "Wabrusk", refill, true},
    {"fen_glodas", "Traxe", fill_all, true},
    {"vork_lumesta", "Dolve", god_mode, true},
    {"kimet", "zunk", free_passage, true},
    {"glom", "Brasu", wake_dragon, false},
    {"nack", "nack", fill_mode, true},
};

// 1 for the first column, 2 for the second, 0 for a library with no words.
int word_column()
{
    // The comparison ignores case. A library under any other name leaves the box working but
    // knowing no words.
    const char* library = string_library_name();
    if (!library)
        return 0;
    if (strcasecmp(library, "string.dll") == 0 || strcasecmp(library, "stringf.dll") == 0)
        return 1;
    if (strcasecmp(library, "stringd.dll") == 0)
        return 2;
    return 0;
}

constexpr std::int32_t WORD_ID = 1022;
constexpr std::int32_t LABEL_ID = 1010;

// The edit field starts out disabled and read-only; box_proc opens it for typing when the dialog
// is set up.
const Dlg_control box_controls[] = {
    {LABEL_ID, Dlg_kind::static_text, 292, 7, 7, 120, 10, 0},
    {WORD_ID, Dlg_kind::edit, 0, 7, 20, 120, 12, DLG_DISABLED | DLG_READONLY},
    {DLG_OK, Dlg_kind::default_button, 207, 20, 40, 45, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 209, 70, 40, 45, 14, DLG_TABSTOP},
};

std::intptr_t box_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        const std::uint32_t style = plat_dialog_style(dialog, WORD_ID);
        // Clears the disabled and read-only bits, adds the tab stop and keeps the rest of the
        // style.
        plat_dialog_set_style(dialog, WORD_ID, ((style & ~DLG_DISABLED) | DLG_TABSTOP) & ~DLG_READONLY);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    // For a command message the low 16 bits of wparam hold the control's id.
    const std::int32_t id = static_cast<std::int32_t>(wparam & 0xFFFF);
    if (id == DLG_OK) {
        char word[64];
        // An empty field applies nothing, yet the box closes all the same.
        if (plat_dialog_get_text(dialog, WORD_ID, word, sizeof word) > 0)
            handle_cheat_word(word);
        plat_dialog_end(dialog, 0);
        return 1;
    }
    if (id == DLG_CANCEL) {
        plat_dialog_end(dialog, 0);
        return 1;
    }
    return 0;
}

}  // namespace

std::int32_t handle_cheat_word(const char* word)
{
    if (!word || !*word)
        return 0;
    const int column = word_column();
    for (const Cheat_row& row : cheat_table) {
        const char* known = column == 1 ? row.first : column == 2 ? row.second : nullptr;
        if (known && strcasecmp(word, known) == 0) {
            row.effect();
            if (row.marks)
                cheat_mark = 1;
        }
    }
    // The mark may come from an earlier word: once it is set, any later non-empty word clears the
    // counters again, even one that is not in the table.
    if (cheat_mark) {
        sGameinfo* g = get_game_info(0);
        g->kills = g->score = g->secrets = g->level_start = 0;
        g->total_kills = g->total_score = g->total_secrets = 0;
    }
    return 1;
}

std::int32_t open_cheat_box()
{
    // The application stays paused for as long as the box runs, so an effect is applied while the
    // game stands still.
    app_pause(1);
    const Dlg_template box = {108, 291, 134, 60, box_controls,
                              static_cast<std::int32_t>(sizeof box_controls / sizeof box_controls[0]),
                              string_library_name()};
    plat_dialog_run(&box, nullptr, box_proc, 0);
    return app_pause(0);
}
