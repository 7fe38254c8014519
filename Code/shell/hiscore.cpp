/*
 * Keeps a ranked table of names and scores in memory, in a small text file and in a modal window.
 * A caller gets a rank from hiscore_place and passes it to show_hiscore_table, which reads the
 * file again, inserts the score and runs the window. Typing goes through hiscore_key into the
 * table itself, and hiscore_finish writes the result if the write flag is set. The window
 * procedure and the key handler share hiscore_edit_place, so it must be set before the window
 * runs.
 */
#include "Code/shell/hiscore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Code/shell/gamesetup.h"
#include "Code/shell/screens.h"
#include "core/fileio.h"
#include "core/tokens.h"
#include "framework/app_loop.h"
#include "platform/dialog.h"

Hiscore_entry hiscore_table[HISCORE_PLACES];
std::int32_t hiscore_edit_place = 0;
std::int32_t hiscore_write_flag = 0;

namespace {

const Hiscore_entry default_table[HISCORE_PLACES] = {
    {"ASTRID", "1000000"}, {"BORIS", "999999"}, {"CLARA", "888888"}, {"DMITRI", "777777"},
    {"ELSA", "666666"},    {"FINN", "555555"},  {"GRETA", "444444"}, {"HUGO", "333333"},
    {"INGA", "2222222"},   {"JONAS", "1"},
};

const char file_name[] = "hiscore.inf";

// Fills the table during static initialisation, so it holds the defaults even when no file is ever
// read.
struct Table_init {
    Table_init() { hiscore_reset_defaults(); }
} table_init;

// out needs room for max + 1 characters, as the terminator comes after the cut text.
void copy_cut(char* out, const char* text, std::size_t max)
{
    std::size_t n = std::strlen(text);
    if (n > max)
        n = max;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The window: the twenty texts of the table, the name field at the editing
// place and the Ok button.
constexpr std::int32_t NAME_ID = 9001;   // + place - 1
constexpr std::int32_t SCORE_ID = 9011;  // + place - 1
constexpr std::int32_t EDIT_ID = 8002;
constexpr std::uint32_t NAME_COLOUR = 0x00A080, SCORE_COLOUR = 0xFF4000;  // 0xRRGGBB
// The window's font: a sans-serif face 14 pixels high.
constexpr char HISCORE_FONT[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float HISCORE_FONT_PIXELS = 14;

// Places 1 to 5 form the left column and 6 to 10 the right. Both start at the same height: place 1
// gives 24 + 16 = 40 and place 6 gives 96 - 56 = 40.
void entry_origin(int place, int* x, int* y)
{
    *x = place <= 5 ? 10 : 160;
    *y = place <= 5 ? 24 + 16 * place : 16 * place - 56;
}

void refresh_texts(Plat_dialog* dialog)
{
    for (int p = 1; p <= HISCORE_PLACES; ++p) {
        plat_dialog_set_text(dialog, NAME_ID + p - 1, hiscore_table[p - 1].name);
        plat_dialog_set_text(dialog, SCORE_ID + p - 1, hiscore_table[p - 1].score);
    }
}

// The typed text is played as keys from an empty name, so the field shows
// only what the keys allow.
void edit_changed(Plat_dialog* dialog)
{
    if (hiscore_edit_place < 1 || hiscore_edit_place > HISCORE_PLACES)
        return;
    char typed[64];
    plat_dialog_get_text(dialog, EDIT_ID, typed, sizeof typed);
    hiscore_table[hiscore_edit_place - 1].name[0] = '\0';
    for (const char* c = typed; *c; ++c) {
        // hiscore_key takes capitals only, so small letters are raised first. Backspace, Enter and
        // Esc codes are left out of the replay, as they would edit or end the name instead of
        // adding to it.
        const int key = *c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : static_cast<unsigned char>(*c);
        if (key != 8 && key != 13 && key != 27)
            hiscore_key(key);
    }
    const char* name = hiscore_table[hiscore_edit_place - 1].name;
    // The field is set again only when it differs: "ab-c" becomes "ABC", while an accepted text is
    // left alone.
    if (std::strcmp(name, typed) != 0)
        plat_dialog_set_text(dialog, EDIT_ID, name);
}

std::intptr_t window_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        plat_dialog_set_title(dialog, "Hi Score");
        plat_dialog_set_text(dialog, HISCORE_OK_ID, "Ok");
        load_window_bitmap(dialog, "Hi_score.bmp");
        plat_dialog_set_font(dialog, HISCORE_FONT, HISCORE_FONT_PIXELS);
        for (int p = 1; p <= HISCORE_PLACES; ++p) {
            plat_dialog_set_text_colour(dialog, NAME_ID + p - 1, NAME_COLOUR);
            plat_dialog_set_text_colour(dialog, SCORE_ID + p - 1, SCORE_COLOUR);
        }
        refresh_texts(dialog);
        if (hiscore_edit_place != 0) {
            plat_dialog_set_limit(dialog, EDIT_ID, HISCORE_NAME_MAX);
            plat_dialog_set_text(dialog, EDIT_ID, hiscore_table[hiscore_edit_place - 1].name);
        }
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    // The low 16 bits of wparam carry the control and the bits above them the event.
    const std::int32_t id = static_cast<std::int32_t>(wparam & 0xFFFF);
    const std::uint32_t code = static_cast<std::uint32_t>(wparam >> 16);
    if (id == EDIT_ID && code == DLG_CHANGE) {
        edit_changed(dialog);
    } else if (id == HISCORE_OK_ID && code == DLG_CLICKED) {
        hiscore_finish();
        plat_dialog_end(dialog, 0);
    } else if (id == DLG_CANCEL && hiscore_edit_place != 0) {
        // Esc finishes a name entry; the view-only window closes only by Ok.
        hiscore_finish();
        plat_dialog_end(dialog, 0);
    }
    return 1;
}

}  // namespace

void hiscore_reset_defaults()
{
    std::memcpy(hiscore_table, default_table, sizeof hiscore_table);
}

// The save folder's file wins over the one in the working folder. A file that ends early still
// answers 1.
std::int32_t hiscore_read()
{
    sfile* f = save_spath ? sfopen(save_spath, file_name, "rb") : nullptr;
    if (!f && working_spath)
        f = sfopen(working_spath, file_name, "rb");
    if (!f)
        return 0;
    for (Hiscore_entry& entry : hiscore_table) {
        char text[64];
        const int got_name = sfread_quoted(f, text, sizeof text);
        if (got_name)
            copy_cut(entry.name, text, HISCORE_NAME_MAX);
        const int got_score = sfread_bracketed(f, '<', '>', text, sizeof text);
        // An entry with neither name nor score marks the end of the usable data; one with a single
        // part updates just that part.
        if (!got_name && !got_score)
            break;
        if (got_score)
            copy_cut(entry.score, text, HISCORE_SCORE_MAX);
    }
    sfclose(f);
    return 1;
}

std::int32_t hiscore_write()
{
    sfile* f = save_spath ? sfopen(save_spath, file_name, "wb") : nullptr;
    if (!f)
        return 0;
    for (const Hiscore_entry& entry : hiscore_table) {
        sfwrite_quoted(f, entry.name, HISCORE_NAME_MAX + 1);
        sfwrite_bracketed(f, '<', '>', entry.score, HISCORE_SCORE_MAX + 1);
        sfwrite_newline(f);
    }
    return sfclose(f);
}

// Compares from the top and stops at the first score not above the new one, so a tie ranks ahead
// of the older entry. With the default table 777777 takes place 4 and 0 takes none.
std::int32_t hiscore_place(std::int32_t score)
{
    hiscore_read();
    for (int p = 0; p < HISCORE_PLACES; ++p)
        if (static_cast<std::int32_t>(std::strtol(hiscore_table[p].score, nullptr, 10)) <= score)
            return p + 1;
    return 0;
}

void hiscore_insert(std::int32_t place, std::int32_t score)
{
    if (place < 1 || place > HISCORE_PLACES)
        return;
    // The regions overlap, hence memmove. Place 3 moves seven entries down and overwrites the
    // tenth; place 10 moves none.
    std::memmove(&hiscore_table[place], &hiscore_table[place - 1],
                 sizeof(Hiscore_entry) * static_cast<std::size_t>(HISCORE_PLACES - place));
    Hiscore_entry& entry = hiscore_table[place - 1];
    entry.name[0] = '\0';
    std::snprintf(entry.score, sizeof entry.score, "%d", static_cast<int>(score));
}

// A name already at its full length ignores further characters, and backspace on an empty name
// does nothing. Enter and Esc only report the end; writing is left to hiscore_finish.
std::int32_t hiscore_key(std::int32_t key)
{
    if (hiscore_edit_place < 1 || hiscore_edit_place > HISCORE_PLACES)
        return 0;
    const int c = key & 0x7F;
    if (c == 13 || c == 27)
        return 1;
    char* name = hiscore_table[hiscore_edit_place - 1].name;
    const std::size_t n = std::strlen(name);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ') {
        if (n < HISCORE_NAME_MAX) {
            name[n] = static_cast<char>(c);
            name[n + 1] = '\0';
        }
    } else if (c == 8 && n > 0) {
        name[n - 1] = '\0';
    }
    return 0;
}

void hiscore_finish()
{
    if (hiscore_write_flag)
        hiscore_write();
    // Cleared after the attempt, so a second call does not write again.
    hiscore_write_flag = 0;
}

std::int32_t show_hiscore_table(std::int32_t place, std::int32_t score)
{
    app_pause(1);
    // Reading has to precede the insertion, or the file's entries would overwrite the new score.
    hiscore_read();
    hiscore_edit_place = place >= 1 && place <= HISCORE_PLACES ? place : 0;
    if (hiscore_edit_place)
        hiscore_insert(place, score);

    // 320 by 200 pixels; dialog units are 2 pixels each way.
    Dlg_control controls[2 * HISCORE_PLACES + 2];
    int n = 0;
    for (int p = 1; p <= HISCORE_PLACES; ++p) {
        int x, y;
        entry_origin(p, &x, &y);
        // Halving turns pixels into dialog units. A name is 36 units wide, so its score starts 37
        // units to the right.
        const auto ux = static_cast<std::int16_t>(x / 2), uy = static_cast<std::int16_t>(y / 2);
        if (p == hiscore_edit_place)
            controls[n++] = {EDIT_ID, Dlg_kind::edit, 0, ux, uy, 36, 8, DLG_TABSTOP};
        else
            controls[n++] = {NAME_ID + p - 1, Dlg_kind::static_text, 0, ux, uy, 36, 8, 0};
        controls[n++] = {SCORE_ID + p - 1, Dlg_kind::static_text, 0, static_cast<std::int16_t>(ux + 37), uy, 36, 8, 0};
    }
    controls[n++] = {HISCORE_OK_ID, Dlg_kind::default_button, 0, 65, 82, 30, 12, DLG_TABSTOP};
    const Dlg_template tmpl = {8000, 0, 160, 100, controls, n, nullptr};
    plat_dialog_run(&tmpl, nullptr, window_proc, 0);
    return app_pause(0);
}
