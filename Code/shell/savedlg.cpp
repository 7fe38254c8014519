// The save/load slot dialog and "savs.dat" (see savedlg.h).

#include "Code/objects/utils.h"
#include "Code/shell/savedlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Code/net/netdlg.h"
#include "Code/objects/gamedef.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/options.h"
#include "core/fileio.h"
#include "core/tokens.h"
#include "framework/app_loop.h"
#include "platform/dialog.h"

// Lets the player pick one of eight save slots and keeps their names, episodes and levels in a
// small text file. open_save_load_dialog sets the mode, run_save_load_dialog pauses the
// application around the dialog, and saveload_proc handles its messages. Opening the dialog
// refreshes save_slots from disk, so the table in memory and the list rows start out together. No
// game state is saved or loaded here: OK only leaves chosen_save_slot and pending_request for the
// dispatcher to act on.
Save_slot save_slots[SAVE_SLOTS] = {{"save1", 0, 0}, {"save2", 0, 0}, {"save3", 0, 0}, {"save4", 0, 0},
                                    {"save5", 0, 0}, {"save6", 0, 0}, {"save7", 0, 0}, {"save8", 0, 0}};
std::int32_t save_load_mode = 0;

namespace {

const char* const slots_file = "savs.dat";

const Dlg_control saveload_controls[] = {
    {1000, Dlg_kind::static_text, 0, 8, 6, 120, 10, 0},
    {SAVELOAD_LIST, Dlg_kind::list, 0, 8, 18, 130, 90, DLG_TABSTOP},
    {1001, Dlg_kind::static_text, 0, 8, 112, 120, 10, 0},
    {SAVELOAD_NAME, Dlg_kind::edit, 0, 8, 124, 130, 12, DLG_TABSTOP},
    {SAVELOAD_EPISODE, Dlg_kind::static_text, 0, 148, 60, 80, 10, 0},
    {SAVELOAD_LEVEL, Dlg_kind::static_text, 0, 148, 74, 80, 10, 0},
    {DLG_OK, Dlg_kind::default_button, 0, 148, 18, 60, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 0, 148, 36, 60, 14, DLG_TABSTOP},
};
const Dlg_template saveload_template = {SAVELOAD_TEMPLATE, 0, 216, 144, saveload_controls,
                                        std::int32_t(std::size(saveload_controls)), nullptr};

// Label prefixes fetched when the dialog opens; show_numbers appends the numbers to them, so they
// must be filled before its first call.
struct Dialog_texts {
    std::string episode, level;
} labels;

// The list index the dialog opens on: slots outside 1..8 (the quick slot)
// open on the first.
std::int32_t index_of_slot(std::int32_t slot) { return slot >= 1 && slot <= SAVE_SLOTS ? slot - 1 : 0; }

void show_numbers(Plat_dialog* d, std::int32_t episode, std::int32_t level)
{
    plat_dialog_set_text(d, SAVELOAD_EPISODE, (labels.episode + std::to_string(episode)).c_str());
    plat_dialog_set_text(d, SAVELOAD_LEVEL, (labels.level + std::to_string(level)).c_str());
}

// The current game's episode and level ("0" for an episode of 8 or more).
void current_game(std::int32_t* episode, std::int32_t* level)
{
    const sGameinfo* g = get_game_info(0);
    *episode = g && g->episode < 8 ? std::int32_t(g->episode) : 0;
    *level = g ? std::int32_t(g->level) : 0;
}

// Returns 1 for a message it has handled and 0 for the rest. The mode is read from save_load_mode,
// which must stay set while the dialog runs.
std::intptr_t saveload_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        labels.episode = library_text(253, 31);
        labels.level = library_text(254, 31);
        // One less than the name buffer, so 63 characters and the terminator fit its 64 bytes.
        plat_dialog_set_limit(d, SAVELOAD_NAME, SAVE_SLOT_NAME_ROOM - 1);
        plat_dialog_set_style(d, SAVELOAD_NAME, plat_dialog_style(d, SAVELOAD_NAME) & ~(DLG_DISABLED | DLG_READONLY));
        plat_dialog_reset(d, SAVELOAD_LIST);
        // Must follow the reset, because rows are appended, and come before the code below, which
        // reads save_slots and selects a row.
        load_save_slots(d);
        const std::int32_t index = index_of_slot(chosen_save_slot);
        // Saving shows the numbers of the game in play, which OK would store; loading shows those
        // already kept in the slot.
        if (save_load_mode == 2) {
            std::int32_t e = 0, l = 0;
            current_game(&e, &l);
            show_numbers(d, e, l);
        } else {
            show_numbers(d, save_slots[index].episode, save_slots[index].level);
        }
        plat_dialog_select(d, SAVELOAD_LIST, index);
        plat_dialog_set_text(d, SAVELOAD_NAME, plat_dialog_entry(d, SAVELOAD_LIST, index).c_str());
        set_dialog_texts(d, 250, {{1000, 251}, {1001, 252}, {DLG_OK, 207}, {DLG_CANCEL, 209}});
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    // The low 16 bits hold the control's id and the high 16 the notification code: 0x000103FF is
    // control 1023 with code 1.
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    const std::uint32_t code = std::uint32_t(wparam >> 16);
    const std::int32_t sel = plat_dialog_selection(d, SAVELOAD_LIST);
    if (id == SAVELOAD_LIST && code == DLG_SELCHANGE) {
        if (sel >= 0 && sel < SAVE_SLOTS) {
            plat_dialog_set_text(d, SAVELOAD_NAME, plat_dialog_entry(d, SAVELOAD_LIST, sel).c_str());
            show_numbers(d, save_slots[sel].episode, save_slots[sel].level);
        }
        return 1;
    }
    if (id == DLG_CANCEL) {
        plat_dialog_end(d, 0);
        return 1;
    }
    if (id != DLG_OK)
        return 0;
    char name[SAVE_SLOT_NAME_ROOM];
    plat_dialog_get_text(d, SAVELOAD_NAME, name, sizeof name);
    // Nothing is chosen without a name or a slot.
    if (name[0] && sel >= 0 && sel < SAVE_SLOTS) {
        // Only a save uses the typed name; a load just requires that it is not empty.
        if (save_load_mode == 2) {
            Save_slot& s = save_slots[sel];
            std::snprintf(s.name, sizeof s.name, "%s", name);
            current_game(&s.episode, &s.level);
            write_save_slots();
            plat_dialog_reset(d, SAVELOAD_LIST);
            for (const Save_slot& slot : save_slots)
                plat_dialog_add(d, SAVELOAD_LIST, slot.name);
            pending_request = SAVE;
        } else {
            pending_request = LOAD;
        }
        // Slots count from 1 and list rows from 0: row 2 becomes slot 3, whose state file is
        // save3.sav.
        chosen_save_slot = sel + 1;
    }
    // OK closes with 1 even if no name or row was given; the request and the chosen slot then keep
    // their earlier values.
    plat_dialog_end(d, 1);
    return 1;
}

}  // namespace

void savedlg_reset_state()
{
    for (std::int32_t i = 0; i < SAVE_SLOTS; ++i) {
        std::snprintf(save_slots[i].name, sizeof save_slots[i].name, "save%d", i + 1);
        save_slots[i].episode = save_slots[i].level = 0;
    }
    save_load_mode = 0;
}

// Appends to the dialog's list without clearing it, so the caller resets the list first. With a
// null dialog only save_slots is updated.
void load_save_slots(Plat_dialog* list_dialog)
{
    sfile* f = save_spath ? sfopen(save_spath, slots_file, "rt") : nullptr;
    if (!f) {
        for (std::int32_t i = 0; list_dialog && i < SAVE_SLOTS; ++i)
            plat_dialog_add(list_dialog, SAVELOAD_LIST, save_slots[i].name);
        return;
    }
    for (std::int32_t i = 0; i < SAVE_SLOTS; ++i) {
        char name[SAVE_SLOT_NAME_ROOM], number[16];
        const bool named = sfread_quoted(f, name, sizeof name);
        if (named) {
            std::snprintf(save_slots[i].name, sizeof save_slots[i].name, "%s", name);
            if (list_dialog)
                plat_dialog_add(list_dialog, SAVELOAD_LIST, name);
        }
        bool numbers = false;
        // Episode first, then level, as write_save_slots puts them: <2><5> gives episode 2, level
        // 5. A field that cannot be read keeps its value in memory.
        for (std::int32_t* field : {&save_slots[i].episode, &save_slots[i].level})
            if (sfread_bracketed(f, '<', '>', number, sizeof number)) {
                *field = std::atoi(number);
                numbers = true;
            }
        if (!named && !numbers)
            break;
    }
    sfclose(f);
}

std::int32_t write_save_slots()
{
    if (!save_spath)
        return 0;
    // An existing file may be read-only, which would make the open fail. An error here is ignored,
    // since the file need not exist yet; the open below decides.
    std::error_code ignored;
    std::filesystem::permissions(std::filesystem::path(save_spath->directory) / slots_file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    sfile* f = sfopen(save_spath, slots_file, "wt");
    if (!f)
        return 0;
    for (const Save_slot& s : save_slots) {
        // Named strings keep the text alive for the writes below; the sizes passed count the
        // terminator, so "12" passes 3.
        const std::string e = std::to_string(s.episode), l = std::to_string(s.level);
        sfwrite_quoted(f, s.name, sizeof s.name);
        sfwrite_bracketed(f, '<', '>', e.c_str(), e.size() + 1);
        sfwrite_bracketed(f, '<', '>', l.c_str(), l.size() + 1);
        sfwrite_newline(f);
    }
    // Buffered text may reach the disk only at the close, so its result decides success.
    return sfclose(f) ? 1 : 0;
}

std::int32_t run_save_load_dialog()
{
    if (save_load_mode == 0)
        return 0;
    app_pause(1);
    const std::intptr_t r = plat_dialog_run(&saveload_template, nullptr, saveload_proc, 0);
    app_pause(0);
    return std::int32_t(r);
}

void open_save_load_dialog(std::int32_t mode)
{
    // Set before the run because the dialog procedure reads it, and cleared afterwards so that
    // run_save_load_dialog does nothing until a mode is set again.
    save_load_mode = mode;
    run_save_load_dialog();
    save_load_mode = 0;
}
