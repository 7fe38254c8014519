/*
 * Runs dialogs laid out by templates, drawn with ImGui over the main window or played from a
 * script. make_dialog turns a template into a record with the live state of its controls, and
 * open_dialogs lists the records. Drawing changes that state and queues events in the record;
 * deliver_pending hands them to the dialog's procedure after the frame. run_modal repeats this
 * until plat_dialog_end marks the record, then frees it, while a dialog from plat_dialog_open
 * lives until plat_dialog_close. A property sheet is a dialog whose pages are records of their
 * own, made when first shown and drawn inside it.
 */
#include "platform/dialog.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/strings.h"
#include "platform/window.h"

namespace {

// The live state of one control. It starts as a copy of the template's entry, so changes to text
// or style never reach the template, and the same template can be opened again unchanged.
struct Control {
    Dlg_control t;
    std::string text;
    std::uint32_t style;
    // Counted in Latin-1 characters, which is also the byte length of text; the UTF-8 that ImGui
    // edits can take twice as many bytes.
    std::int32_t limit = 255;
    bool checked = false;
    // Text and program data of each list or combo entry. An entry's place here is the index that
    // the plat_dialog functions take and return.
    std::vector<std::pair<std::string, std::intptr_t>> entries;
    // An index into entries, or -1 when nothing is chosen.
    std::int32_t selection = -1;
    // low <= high must hold, because std::clamp is called with the two as its bounds;
    // plat_dialog_set_range keeps it so.
    std::int32_t low = 0, high = 100, pos = 0;
    bool coloured = false;
    std::uint32_t colour = 0;  // 0xRRGGBB
    // An edit field's text was set by the program: the field, which keeps
    // its own copy while it has the keys, shows it again at its next draw.
    bool text_set = false;
};

// A dialog's background picture: the pixels, and their texture once drawn.
struct Background {
    // Four bytes a pixel, rows without padding, so w * h * 4 bytes in all.
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    SDL_Texture* texture = nullptr;
    ~Background()
    {
        if (texture)
            SDL_DestroyTexture(texture);
    }
};

}  // namespace

// One dialog, from make_dialog to forget. run_modal frees the modal ones; the pages of a sheet are
// freed along with the sheet.
struct Plat_dialog {
    // Not copied: the size and id are read through this pointer for as long as the dialog lives,
    // so the template must outlive the record.
    const Dlg_template* tmpl;
    Dlg_proc proc;
    Plat_dialog* owner;
    std::vector<Control> controls;
    std::string title;
    bool modal = false;
    // Set by plat_dialog_end and looked at by the loops. The record stays in place after that, so
    // a procedure may end its dialog and go on using it until it returns.
    bool ended = false;
    std::intptr_t result = 0;
    std::int32_t x = 0, y = 0;
    std::deque<std::uintptr_t> pending;  // DLG_COMMAND word parameters, delivered after the frame
    // Property sheets: the sheet's own record holds the pages.
    bool sheet = false;
    std::vector<Dlg_page> page_list;
    std::vector<Plat_dialog*> pages;  // made when first shown
    std::vector<std::string> page_titles;  // their tabs' texts until then
    // One index serves page_list, pages and page_titles, which plat_property_sheet fills to the
    // same length.
    std::int32_t current = 0;
    bool changed = false;
    bool focus_given = false;  // its first edit field took the keys as it opened
    Plat_dialog* parent_sheet = nullptr;
    std::unique_ptr<Background> background;
    std::string font_path;  // with font_pixels: the font its texts are drawn in
    float font_pixels = 0;
};

namespace {

// Pixels to a template unit: a button of 50 by 14 units is drawn 100 by 28 pixels large.
constexpr std::int32_t UNIT_X = 2, UNIT_Y = 2;
constexpr std::int32_t SHEET_APPLY = 0x3021;
// These two marks let page switches and keys share the queue with commands. A command has the
// control id in bits 0 to 15 and its code from bit 16 on, so the marks sit well above both; they
// need a 64-bit uintptr_t.
constexpr std::uintptr_t SHEET_PAGE_EVENT = std::uintptr_t(1) << 40;  // a sheet's page switch
constexpr std::uintptr_t KEY_EVENT = std::uintptr_t(1) << 41;         // a key for the procedure

// Sheet pages are listed as well, so that their events get delivered, but draw_all skips them and
// draws the shown one with its sheet. Searches for the topmost modal dialog run from the back.
std::vector<Plat_dialog*> open_dialogs;  // drawing order, the last on top
// Not owned. While it is set, modal dialogs take their input from its actions and run without a
// message loop.
Dlg_script* script = nullptr;
Dlg_pause_hook pause_hook = nullptr;
Dlg_idle_hook idle_hook = nullptr;
// The handle of the draw_all overlay, 0 when there is none.
std::int32_t overlay = 0;
// The innermost running sheet, the one plat_sheet_page looks in; plat_property_sheet puts the
// outer one back when it returns.
Plat_dialog* current_sheet = nullptr;

// Fonts by file and height, for the ImGui context they were made in; a font
// asked for while a frame is being built joins the atlas before the next one.
struct Font_cache {
    ImGuiContext* context = nullptr;
    std::map<std::pair<std::string, float>, ImFont*> fonts;
    std::vector<std::pair<std::string, float>> waiting;
} font_cache;

// Returns the cached font or adds it to the atlas. While the atlas is locked, during a frame, the
// request is put in waiting and the result is null; load_waiting_fonts repeats it later.
ImFont* load_font(const std::string& path, float pixels)
{
    if (font_cache.context != ImGui::GetCurrentContext()) {
        // These fonts belong to the atlas of the former context, so the pointers mean nothing in
        // the new one.
        font_cache.fonts.clear();
        font_cache.context = ImGui::GetCurrentContext();
    }
    const auto key = std::make_pair(path, pixels);
    if (auto it = font_cache.fonts.find(key); it != font_cache.fonts.end())
        return it->second;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Locked) {
        font_cache.waiting.push_back(key);
        return nullptr;
    }
    ImFont* font = atlas->AddFontFromFileTTF(path.c_str(), pixels);
    font_cache.fonts[key] = font;  // null too: a file that cannot be read is not tried again
    if (font) {
        // The renderer's texture still shows the atlas without the new font, so it has to be built
        // again before the font is drawn.
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        ImGui_ImplSDLRenderer_CreateFontsTexture();
    }
    return font;
}

// Only looks the font up, since draw_all calls it in the middle of a frame, when nothing can be
// added to the atlas. Null means that the text is drawn in ImGui's current font.
ImFont* font_of(Plat_dialog* d)
{
    if (d->font_path.empty() || !ImGui::GetCurrentContext())
        return nullptr;
    if (font_cache.context != ImGui::GetCurrentContext())
        return nullptr;  // made again before the next frame
    const auto it = font_cache.fonts.find(std::make_pair(d->font_path, d->font_pixels));
    return it == font_cache.fonts.end() ? nullptr : it->second;
}

void load_waiting_fonts()
{
    if (!ImGui::GetCurrentContext())
        return;
    std::vector<std::pair<std::string, float>> waiting;
    // The list is taken out first because load_font may append to font_cache.waiting, which must
    // not happen to a vector being walked.
    waiting.swap(font_cache.waiting);
    for (const auto& [path, pixels] : waiting)
        load_font(path, pixels);
}

// Draws the picture stretched over the dialog's size. It has to come before the controls, as later
// items in the window's draw list cover earlier ones.
void draw_background(Plat_dialog* d)
{
    Background* b = d->background.get();
    if (!b)
        return;
    // The texture is made at the first draw and not when the picture is set, because it needs the
    // main window's renderer, which may not exist by then. A failure here is tried again at the
    // next frame.
    if (!b->texture) {
        SDL_Window* window = SDL_GetWindowFromID(plat_window_sdl_id(plat_main_window()));
        SDL_Renderer* renderer = window ? SDL_GetRenderer(window) : nullptr;
        if (!renderer)
            return;
        // ABGR8888 names the channels from the high bits down; on a little-endian machine that is
        // the byte order R, G, B, A in which stb_image delivers them.
        b->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, b->w, b->h);
        if (!b->texture)
            return;
        SDL_UpdateTexture(b->texture, nullptr, b->rgba.data(), b->w * 4);
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    std::int32_t w, h;
    plat_dialog_size(d, &w, &h);
    ImGui::GetWindowDrawList()->AddImage(b->texture, at, ImVec2(at.x + float(w), at.y + float(h)));
}

// Null for a null dialog as well as for an unknown id, which is why the plat_dialog functions
// built on it accept both. With duplicate ids the first control wins.
Control* find(Plat_dialog* d, std::int32_t id)
{
    if (!d)
        return nullptr;
    for (Control& c : d->controls)
        if (c.t.id == id)
            return &c;
    return nullptr;
}

std::string latin1_for_imgui(const std::string& s)
{
    // A Latin-1 character takes at most two bytes in UTF-8, and one byte is for the terminator:
    // three characters get a buffer of 7. The resize below cuts off what was not used.
    std::string out(s.size() * 2 + 1, '\0');
    plat_latin1_to_utf8(s.c_str(), out.data(), std::int32_t(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

void draw_all(void*);

// Call this after each change to open_dialogs or script. The overlay is added when a dialog other
// than a sheet's page is open and no script is set, and removed once no such dialog is left.
void overlay_needed()
{
    const bool drawn = std::any_of(open_dialogs.begin(), open_dialogs.end(), [](Plat_dialog* d) { return !d->parent_sheet; });
    if (drawn && !overlay && !script)
        overlay = plat_add_overlay(draw_all, nullptr, true);
    else if (!drawn && overlay) {
        plat_remove_overlay(overlay);
        overlay = 0;
    }
}

// Builds the record but neither lists it in open_dialogs nor calls the procedure; the caller does
// both. Text number 0, or a text that is not found, becomes an empty string.
Plat_dialog* make_dialog(const Dlg_template* tmpl, Plat_dialog* owner, Dlg_proc proc)
{
    auto* d = new Plat_dialog;
    d->tmpl = tmpl;
    d->proc = proc;
    d->owner = owner;
    Plat_strings* strings = plat_strings_load(tmpl->library ? tmpl->library : "STRING.DLL");
    auto text_of = [&](std::uint32_t n) -> std::string {
        const char* t = n ? plat_strings_text(strings, n) : nullptr;
        return t ? t : "";
    };
    d->title = text_of(tmpl->title);
    for (std::int32_t i = 0; i < tmpl->count; ++i) {
        Control c{};
        c.t = tmpl->controls[i];
        c.text = text_of(c.t.text);
        c.style = c.t.style;
        d->controls.push_back(c);
    }
    // The texts were copied into strings of the record, so the table is no longer needed.
    plat_strings_free(strings);
    std::int32_t ax, ay, aw, ah;
    // Relies on owner being set above: the dialog is centred on its owner, or on the main window
    // without one.
    plat_dialog_area(d, &ax, &ay, &aw, &ah);
    // In a 640 by 480 area at 0, 0, a template of 200 by 100 units takes 400 by 200 pixels and
    // lands at x = 120, y = 140.
    d->x = ax + (aw - tmpl->w * UNIT_X) / 2;
    d->y = ay + (ah - tmpl->h * UNIT_Y) / 2;
    return d;
}

// Unlists and frees a dialog, a sheet's pages before the sheet itself. No pointer to it may be
// used afterwards, so run_modal fetches the result first.
void forget(Plat_dialog* d)
{
    open_dialogs.erase(std::remove(open_dialogs.begin(), open_dialogs.end(), d), open_dialogs.end());
    for (Plat_dialog* p : d->pages)
        if (p)
            forget(p);
    delete d;
    overlay_needed();
}

// Calls the procedure at once, without the queue, which suits the script as no frame is being
// drawn. The id goes in the low 16 bits and the code above: id 5 with code 2 gives 0x20005.
void command(Plat_dialog* d, std::int32_t id, std::uint32_t code)
{
    d->proc(d, DLG_COMMAND, std::uintptr_t(std::uint32_t(id) & 0xFFFF) | std::uintptr_t(code) << 16, 0);
}

// Radio buttons inside one group box (or outside all) are one group.
const Control* group_of(Plat_dialog* d, const Control& radio)
{
    // A radio button belongs to a box by its top left corner. The right and bottom edges are
    // outside: a box at x = 10 with a width of 50 takes in 10 to 59.
    for (const Control& g : d->controls)
        if (g.t.kind == Dlg_kind::group && radio.t.x >= g.t.x && radio.t.y >= g.t.y &&
            radio.t.x < g.t.x + g.t.w && radio.t.y < g.t.y + g.t.h)
            return &g;
    return nullptr;
}

void click_radio(Plat_dialog* d, Control& radio)
{
    const Control* group = group_of(d, radio);
    // Two null groups compare equal, so all radio buttons outside any box clear one another too.
    for (Control& c : d->controls)
        if (c.t.kind == Dlg_kind::radio && group_of(d, c) == group)
            c.checked = &c == &radio;
}

Plat_dialog* sheet_page_make(Plat_dialog* sheet, std::int32_t index);

// Switches a sheet to a page, which gets DLG_INIT first if it has never been shown, and then
// DLG_PAGE_ACTIVE on each switch. This runs procedures, so it must not be called while drawing. An
// index out of range does nothing.
void sheet_show(Plat_dialog* sheet, std::int32_t index)
{
    if (index < 0 || index >= std::int32_t(sheet->page_list.size()))
        return;
    sheet->current = index;
    Plat_dialog* page = sheet_page_make(sheet, index);
    page->proc(page, DLG_NOTIFY, DLG_PAGE_ACTIVE, 0);
}

// Pages never shown have no record and are told nothing; there is no input of theirs to apply or
// reset.
void sheet_finish(Plat_dialog* sheet, bool apply)
{
    for (Plat_dialog* page : sheet->pages)
        if (page)
            page->proc(page, DLG_NOTIFY, apply ? DLG_PAGE_APPLY : DLG_PAGE_RESET, 0);
}

// The sheet's own buttons; true when handled.
bool sheet_command(Plat_dialog* sheet, std::int32_t id)
{
    if (id == DLG_OK || id == DLG_CANCEL) {
        // The pages are told before the sheet is marked as ended, and the result set here, 1 or 0,
        // replaces one that a page may have set meanwhile.
        sheet_finish(sheet, id == DLG_OK);
        plat_dialog_end(sheet, id == DLG_OK ? 1 : 0);
        return true;
    }
    if (id == SHEET_APPLY) {
        sheet_finish(sheet, true);
        sheet->changed = false;
        return true;
    }
    return false;
}

// Where an action or an event of a sheet goes: the sheet or its current page.
Plat_dialog* target(Plat_dialog* d)
{
    if (d->sheet && !d->pages.empty())
        return d->pages[std::size_t(d->current)];
    return d;
}

// Plays one action against the modal dialog d; false when it cannot be played.
bool play(Plat_dialog* d, const Dlg_action& a, std::string* why)
{
    // An action with dialog 0 fits whichever dialog is on top. For a sheet the number is compared
    // with the sheet's template, not with that of the page shown.
    if (a.dialog && d->tmpl->id != a.dialog) {
        *why = "dialog " + std::to_string(d->tmpl->id) + " is on top, not " + std::to_string(a.dialog);
        return false;
    }
    if (a.kind == Dlg_action::Kind::call) {
        a.call(target(d));
        return true;
    }
    if (a.kind == Dlg_action::Kind::key) {
        Plat_dialog* t = target(d);
        t->proc(t, DLG_KEYDOWN, std::uintptr_t(a.value), 0);
        return true;
    }
    if (a.kind == Dlg_action::Kind::page) {
        if (!d->sheet) {
            *why = "not a sheet";
            return false;
        }
        sheet_show(d, std::int32_t(a.value));
        return true;
    }
    // The sheet's own buttons come first; a press of another id falls through to the current page.
    if (d->sheet && a.kind == Dlg_action::Kind::press && sheet_command(d, a.id))
        return true;
    Plat_dialog* t = target(d);
    // This pointer is good until the procedure is called, which may do anything to the dialog; so
    // each case changes the control first and calls command last.
    Control* c = find(t, a.id);
    if (!c) {
        *why = "no control " + std::to_string(a.id);
        return false;
    }
    if (c->style & DLG_DISABLED) {
        *why = "control " + std::to_string(a.id) + " is disabled";
        return false;
    }
    switch (a.kind) {
    case Dlg_action::Kind::set_text:
        if (c->style & DLG_READONLY) {
            *why = "control " + std::to_string(a.id) + " is read-only";
            return false;
        }
        // Cut to the limit, as typing would be: "abcdef" with a limit of 4 arrives as "abcd".
        c->text = a.text.substr(0, std::size_t(std::max(0, c->limit)));
        command(t, a.id, DLG_CHANGE);
        return true;
    case Dlg_action::Kind::pick:
    case Dlg_action::Kind::pick_data:
    case Dlg_action::Kind::double_click: {
        std::int32_t index = std::int32_t(a.value);
        // The loop does not stop at a match, so with duplicates the last one counts: data 7, 9, 7
        // and a wanted 7 give index 2. Without a match the index stays -1 and is refused below.
        if (a.kind == Dlg_action::Kind::pick_data) {
            index = -1;
            for (std::size_t i = 0; i < c->entries.size(); ++i)
                if (c->entries[i].second == a.value)
                    index = std::int32_t(i);
        }
        if (index < 0 || index >= std::int32_t(c->entries.size())) {
            *why = "control " + std::to_string(a.id) + " has no entry " + std::to_string(a.value);
            return false;
        }
        c->selection = index;
        // The selection change comes before the double click, the order in which draw_controls
        // queues them.
        command(t, a.id, DLG_SELCHANGE);
        if (a.kind == Dlg_action::Kind::double_click && !t->ended)
            command(t, a.id, DLG_DBLCLK);
        return true;
    }
    case Dlg_action::Kind::check:
        // A radio button is always switched on, whatever the action's value, and its group is
        // cleared; the value counts for check boxes.
        if (c->t.kind == Dlg_kind::radio)
            click_radio(t, *c);
        else
            c->checked = a.value != 0;
        command(t, a.id, DLG_CLICKED);
        return true;
    case Dlg_action::Kind::track:
        c->pos = std::clamp(std::int32_t(a.value), c->low, c->high);
        command(t, a.id, DLG_CHANGE);
        return true;
    case Dlg_action::Kind::press:
        command(t, a.id, DLG_CLICKED);
        return true;
    default:
        break;
    }
    *why = "unknown action";
    return false;
}

// Plays actions until the dialog ends. A procedure that opens another modal dialog gets here again
// from within play, and that inner run goes on with the same script, so one list of actions serves
// nested dialogs in turn.
void run_script(Plat_dialog* d)
{
    while (!d->ended) {
        // With no actions left the dialog would never end, so it is cancelled and the script
        // marked.
        if (script->next >= script->actions.size()) {
            script->ran_out = true;
            plat_dialog_end(d, DLG_CANCEL);
            break;
        }
        // next moves on before the action is played, so that a nested dialog starts with the
        // following action and does not repeat this one.
        const Dlg_action& a = script->actions[script->next++];
        std::string why;
        if (!play(d, a, &why)) {
            // The first error is kept, as later ones may merely follow from it. next has already
            // moved on, hence the - 1 for the action's index.
            if (script->error.empty())
                script->error = "action " + std::to_string(script->next - 1) + ": " + why;
            script->ran_out = true;
            plat_dialog_end(d, DLG_CANCEL);
        }
    }
}

// Delivers the events collected while drawing.
void deliver_pending()
{
    // A procedure may open and close dialogs, which changes open_dialogs, so a copy is walked.
    // Each pointer is looked up in the real list before it is used, because the dialog may have
    // been freed by an earlier event.
    const std::vector<Plat_dialog*> copy = open_dialogs;
    for (Plat_dialog* d : copy) {
        if (std::find(open_dialogs.begin(), open_dialogs.end(), d) == open_dialogs.end())
            continue;
        while (!d->pending.empty() && !d->ended) {
            const std::uintptr_t w = d->pending.front();
            // Taken off the queue before delivery: a procedure that runs a modal dialog comes back
            // into this function through serve_once, which would otherwise deliver the same event
            // again.
            d->pending.pop_front();
            if (w & KEY_EVENT) {
                d->proc(d, DLG_KEYDOWN, w & 0xFFFF, 0);
                // The procedure may have closed its own dialog, and then even the loop's condition
                // must not read d.
                if (std::find(open_dialogs.begin(), open_dialogs.end(), d) == open_dialogs.end())
                    break;
                continue;
            }
            // Page switches are sorted out before sheet_command, since their low 16 bits hold a
            // page index that could equal the id of a button.
            if (d->sheet && (w & SHEET_PAGE_EVENT)) {
                sheet_show(d, std::int32_t(w & 0xFFFF));
                continue;
            }
            if (d->sheet && sheet_command(d, std::int32_t(w & 0xFFFF)))
                continue;
            d->proc(d, DLG_COMMAND, w, 0);
            if (std::find(open_dialogs.begin(), open_dialogs.end(), d) == open_dialogs.end())
                break;
        }
    }
}

bool is_input(std::uint32_t m)
{
    // The ranges rest on the Win32 numbering, in which the character messages lie between the key
    // messages and the button messages follow WM_MOUSEMOVE.
    return (m >= WM_KEYDOWN && m <= WM_SYSKEYUP) || (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) ||
           m == WM_COMMAND;
}

// One pass of the modal loop: serve the window (input goes to the dialogs
// through ImGui, not to the program), draw, deliver. Without delivery the
// events of the pass are dropped (a procedure busy in long work is not
// entered again). False on a quit.
bool serve_once(bool deliver = true)
{
    Plat_msg m;
    while (plat_peek_message(&m, true)) {
        if (m.message == WM_QUIT) {
            // The quit is posted again, so that the loops of outer dialogs and the program's own
            // loop see it as well, each ending in turn.
            plat_post_quit(std::int32_t(m.wparam));
            return false;
        }
        if (!is_input(m.message))
            plat_dispatch_message(m);
        else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
            for (auto d = open_dialogs.rbegin(); d != open_dialogs.rend(); ++d)
                if ((*d)->modal && !(*d)->parent_sheet) {
                    (*d)->pending.push_back(KEY_EVENT | (m.wparam & 0xFFFF));
                    break;
                }
    }
    // This has to be done between frames, while the atlas is unlocked, and so before the redraw.
    load_waiting_fonts();
    plat_window_redraw();
    if (deliver)
        deliver_pending();
    else
        for (Plat_dialog* d : open_dialogs)
            d->pending.clear();
    return true;
}

// While an edit field has the keys: it shows the text the program set, and
// never more characters than the field's limit.
int edit_callback(ImGuiInputTextCallbackData* data)
{
    Control* c = static_cast<Control*>(data->UserData);
    if (c->text_set) {
        // Cleared once shown, or each frame would put the program's text back over what the user
        // types.
        c->text_set = false;
        const std::string shown = latin1_for_imgui(c->text);
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, shown.c_str());
    }
    // Characters, not bytes: a Latin-1 character takes two bytes here.
    int chars = 0, at = 0;
    // Steps over whole UTF-8 characters: bytes of the form 10xxxxxx continue the one before. With
    // a limit of 3, the bytes 61 C3 A9 62 63 are counted as 61, C3 A9 and 62, so at stops at 4 and
    // the last byte is deleted.
    while (at < data->BufTextLen && chars < std::max(c->limit, 0)) {
        ++at;
        while (at < data->BufTextLen && (data->Buf[at] & 0xC0) == 0x80)
            ++at;
        ++chars;
    }
    if (at < data->BufTextLen)
        data->DeleteChars(at, data->BufTextLen - at);
    return 0;
}

// Draws the controls of one record, with top as the window position of its upper edge. Values are
// changed here directly, but events are just queued: a procedure called now could alter the very
// controls and entries being walked.
void draw_controls(Plat_dialog* d, float top)
{
    Plat_dialog* d_target = d;
    for (Control& c : d->controls) {
        // The control's id keeps fixed labels such as "##edit" apart when a dialog has several
        // fields.
        ImGui::PushID(c.t.id);
        ImGui::SetCursorPos(ImVec2(float(c.t.x * UNIT_X), top + float(c.t.y * UNIT_Y)));
        const ImVec2 size(float(c.t.w * UNIT_X), float(c.t.h * UNIT_Y));
        const std::string label = latin1_for_imgui(c.text);
        const bool disabled = c.style & DLG_DISABLED;
        if (disabled)
            ImGui::BeginDisabled();
        const std::uint32_t id16 = std::uint32_t(c.t.id) & 0xFFFF;
        switch (c.t.kind) {
        case Dlg_kind::button:
        case Dlg_kind::default_button:
            if (ImGui::Button(label.c_str(), size))
                d_target->pending.push_back(id16 | DLG_CLICKED << 16);
            break;
        case Dlg_kind::check:
            if (ImGui::Checkbox(label.c_str(), &c.checked))
                d_target->pending.push_back(id16 | DLG_CLICKED << 16);
            break;
        case Dlg_kind::radio:
            if (ImGui::RadioButton(label.c_str(), c.checked)) {
                // The group is settled before the event is queued, so the procedure already finds
                // the new state.
                click_radio(d, c);
                d_target->pending.push_back(id16 | DLG_CLICKED << 16);
            }
            break;
        case Dlg_kind::edit: {
            // Two bytes a character and two spare: the default limit of 255 gives 512 bytes. Plain
            // ASCII text could fill that with more characters than allowed, which edit_callback
            // cuts back.
            std::vector<char> buffer(std::size_t(std::max(c.limit, 0)) * 2 + 2, 0);
            const std::string shown = latin1_for_imgui(c.text);
            std::strncpy(buffer.data(), shown.c_str(), buffer.size() - 1);
            ImGuiInputTextFlags flags = c.style & DLG_READONLY ? ImGuiInputTextFlags_ReadOnly : 0;
            if (!(c.style & DLG_READONLY))
                flags |= ImGuiInputTextFlags_CallbackAlways;
            ImGui::SetNextItemWidth(size.x);
            // The first field that takes typing has the keys as the dialog opens.
            if (!d->focus_given && !disabled && !(c.style & DLG_READONLY)) {
                d->focus_given = true;
                ImGui::SetKeyboardFocusHere();
            }
            const bool edited = (c.style & DLG_MULTILINE)
                                    ? ImGui::InputTextMultiline("##edit", buffer.data(), buffer.size(), size, flags,
                                                                edit_callback, &c)
                                    : ImGui::InputText("##edit", buffer.data(), buffer.size(), flags, edit_callback, &c);
            if (edited) {
                // The Latin-1 form is never longer than the UTF-8 one, so a buffer of equal size
                // is enough.
                std::vector<char> back(buffer.size(), 0);
                plat_utf8_to_latin1(buffer.data(), back.data(), std::int32_t(back.size()));
                c.text = std::string(back.data()).substr(0, std::size_t(std::max(c.limit, 0)));
                d_target->pending.push_back(id16 | DLG_CHANGE << 16);
            }
            break;
        }
        case Dlg_kind::static_text:
            if (c.coloured)
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.colour >> 16 & 0xFF, c.colour >> 8 & 0xFF,
                                                              c.colour & 0xFF, 255));
            // The wrap position is measured from the window's edge, so the control's own x is
            // added to its width.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x);
            ImGui::TextUnformatted(label.c_str());
            ImGui::PopTextWrapPos();
            if (c.coloured)
                ImGui::PopStyleColor();
            break;
        case Dlg_kind::list:
            if (ImGui::BeginListBox("##list", size)) {
                for (std::size_t i = 0; i < c.entries.size(); ++i) {
                    // Entries with equal texts would otherwise share an ImGui id and could not be
                    // told apart.
                    ImGui::PushID(int(i));
                    // The chosen entry stands out, under the pointer or not;
                    // the entry under the pointer only faintly, so that the
                    // one the pointer happens to rest on is not taken for it.
                    const bool chosen = c.selection == int(i);
                    // Both colours are read before the pushes, since the first push replaces the
                    // one that faint is taken from.
                    const ImVec4 strong = ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive);
                    const ImVec4 faint = ImGui::GetStyleColorVec4(ImGuiCol_Header);
                    ImGui::PushStyleColor(ImGuiCol_Header, strong);
                    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, chosen ? strong : faint);
                    const bool picked = ImGui::Selectable(latin1_for_imgui(c.entries[i].first).c_str(), chosen,
                                                          ImGuiSelectableFlags_AllowDoubleClick);
                    ImGui::PopStyleColor(2);
                    if (picked) {
                        c.selection = std::int32_t(i);
                        d_target->pending.push_back(id16 | DLG_SELCHANGE << 16);
                        // On a double click both events are queued, so the procedure can rely on
                        // the selection being set when DLG_DBLCLK arrives.
                        if (ImGui::IsMouseDoubleClicked(0))
                            d_target->pending.push_back(id16 | DLG_DBLCLK << 16);
                    }
                    ImGui::PopID();
                }
                ImGui::EndListBox();
            }
            break;
        case Dlg_kind::combo: {
            // With nothing chosen, or an index past the entries, the closed box shows an empty
            // text.
            const std::string preview = c.selection >= 0 && c.selection < std::int32_t(c.entries.size())
                                            ? latin1_for_imgui(c.entries[std::size_t(c.selection)].first)
                                            : std::string();
            ImGui::SetNextItemWidth(size.x);
            if (ImGui::BeginCombo("##combo", preview.c_str())) {
                for (std::size_t i = 0; i < c.entries.size(); ++i) {
                    ImGui::PushID(int(i));
                    if (ImGui::Selectable(latin1_for_imgui(c.entries[i].first).c_str(), c.selection == int(i))) {
                        c.selection = std::int32_t(i);
                        d_target->pending.push_back(id16 | DLG_SELCHANGE << 16);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            break;
        }
        case Dlg_kind::track:
            ImGui::SetNextItemWidth(size.x);
            if (ImGui::SliderInt("##track", &c.pos, c.low, c.high))
                d_target->pending.push_back(id16 | DLG_CHANGE << 16);
            break;
        case Dlg_kind::group: {
            // A frame and its title only: a group takes no input and serves group_of as the bounds
            // of a set of radio buttons.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + size.x, at.y + size.y),
                                                ImGui::GetColorU32(ImGuiCol_Border));
            ImGui::TextUnformatted(label.c_str());
            break;
        }
        }
        if (disabled)
            ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// The keys of a dialog that has the focus: Escape cancels it and Enter presses
// its default button, when that is enabled.
void dialog_keys(Plat_dialog* d)
{
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
        return;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        d->pending.push_back(std::uint32_t(DLG_CANCEL) | std::uintptr_t(DLG_CLICKED) << 16);
        return;
    }
    if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) &&
        !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
        return;
    // The page shown is searched before the sheet, so a default button on the page takes Enter
    // ahead of the sheet's OK.
    Plat_dialog* page = d->sheet ? d->pages[std::size_t(d->current)] : nullptr;
    for (Plat_dialog* each : {page, d}) {
        if (!each)
            continue;
        for (const Control& c : each->controls)
            if (c.t.kind == Dlg_kind::default_button && !(c.style & DLG_DISABLED)) {
                each->pending.push_back((std::uint32_t(c.t.id) & 0xFFFF) | std::uintptr_t(DLG_CLICKED) << 16);
                return;
            }
    }
}

// The overlay's draw function: it gives each dialog an ImGui window and, for a sheet, adds the
// tabs and the current page.
void draw_all(void*)
{
    // top is the last modal dialog, the one that takes Escape and Enter; newest is the last of
    // either sort. They differ when a modeless dialog was opened over a modal one.
    Plat_dialog* top = nullptr;
    Plat_dialog* newest = nullptr;
    for (Plat_dialog* d : open_dialogs)
        if (!d->parent_sheet) {
            newest = d;
            if (d->modal)
                top = d;
        }
    for (Plat_dialog* d : open_dialogs) {
        if (d->parent_sheet)
            continue;
        // The record's address keeps dialogs with the same title apart; ImGui does not show what
        // follows the ##.
        const std::string title = latin1_for_imgui(d->title) + "##dlg" + std::to_string(reinterpret_cast<std::uintptr_t>(d));
        std::int32_t w, h;
        plat_dialog_size(d, &w, &h);
        ImGui::SetNextWindowPos(ImVec2(float(d->x), float(d->y)));
        ImGui::SetNextWindowSize(ImVec2(float(w), float(h + 24)));
        // Modal dialogs below the top one are greyed out. Modeless dialogs stay usable.
        const bool inactive = top && d != top && d->modal;
        // A dialog opened over another (a wait box over the dialog that
        // started the wait) stays over it: a click on the one below does not
        // raise that one.
        const ImGuiWindowFlags stacking = d == newest ? 0 : ImGuiWindowFlags_NoBringToFrontOnFocus;
        ImGui::Begin(title.c_str(), nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         stacking);
        if (inactive)
            ImGui::BeginDisabled();
        const float top_y = ImGui::GetCursorPosY();
        draw_background(d);
        ImFont* font = font_of(d);
        if (font)
            ImGui::PushFont(font);
        if (d->sheet) {
            // Page buttons; a switch waits for the end of the frame, since
            // showing a page first sends it its set-up.
            for (std::size_t i = 0; i < d->page_list.size(); ++i) {
                Plat_dialog* page = d->pages[i];
                const std::string name = latin1_for_imgui(page ? page->title : d->page_titles[i]);
                if (i)
                    ImGui::SameLine();
                if (ImGui::Selectable((name + "##page" + std::to_string(i)).c_str(), d->current == std::int32_t(i),
                                      0, ImGui::CalcTextSize(name.c_str())))
                    d->pending.push_back(SHEET_PAGE_EVENT | i);
            }
            // The page begins 24 pixels down, below the row of page buttons; the sheet's own
            // buttons are drawn after it.
            if (Plat_dialog* shown = d->pages[std::size_t(d->current)])
                draw_controls(shown, top_y + 24);
        }
        draw_controls(d, top_y);
        if (font)
            ImGui::PopFont();
        if (inactive)
            ImGui::EndDisabled();
        else if (d == top)
            dialog_keys(d);
        ImGui::End();
    }
}

Dlg_control sheet_controls[] = {  // placed per sheet
    {DLG_OK, Dlg_kind::default_button, 0, 0, 0, 50, 14, 0},
    {DLG_CANCEL, Dlg_kind::button, 0, 0, 0, 50, 14, 0},
    {SHEET_APPLY, Dlg_kind::button, 0, 0, 0, 50, 14, DLG_DISABLED},
};

// The sheet's buttons are handled in sheet_command, and its pages have their own procedures, so
// nothing is left to do here.
std::intptr_t sheet_proc(Plat_dialog*, std::uint32_t, std::uintptr_t, std::intptr_t)
{
    return 0;
}

Plat_dialog* sheet_page_make(Plat_dialog* sheet, std::int32_t index)
{
    // A reference into the vector, so that the assignment below fills the sheet's slot. The vector
    // keeps its size while the sheet runs.
    Plat_dialog*& page = sheet->pages[std::size_t(index)];
    if (!page) {
        const Dlg_page& p = sheet->page_list[std::size_t(index)];
        page = make_dialog(p.tmpl, sheet, p.proc);
        // The link, the slot and the list entry are all in place before DLG_INIT, so the page's
        // procedure can already end the sheet or mark it as changed.
        page->parent_sheet = sheet;
        open_dialogs.push_back(page);
        page->proc(page, DLG_INIT, 0, p.param);
    }
    return page;
}

// The close box of a host window cancels the topmost modal dialog, as the
// close box of a dialog does.
std::intptr_t host_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    // WM_CLOSE is not passed on, so the window stays while a Cancel is queued; run_modal destroys
    // it once the dialog has ended.
    if (message != WM_CLOSE)
        return plat_default_proc(window, message, wparam, lparam);
    for (auto it = open_dialogs.rbegin(); it != open_dialogs.rend(); ++it)
        if ((*it)->modal && !(*it)->parent_sheet) {
            (*it)->pending.push_back(std::uint32_t(DLG_CANCEL) | std::uintptr_t(DLG_CLICKED) << 16);
            break;
        }
    return 0;
}

// A modal dialog opened while the program has no main window (the session
// dialog before the game's window exists) gets a window of its own, as a
// dialog without owner stands on the desktop. It becomes the main window, with
// the ImGui context, for as long as the dialog runs. Null when none can be made.
Plat_window* open_host(Plat_dialog* d)
{
    std::int32_t w, h;
    plat_dialog_size(d, &w, &h);
    const std::int32_t margin = 32;
    // At least 640 by 480, and larger for a large dialog: one 700 pixels wide gets a window 732
    // wide.
    Plat_window* host = plat_window_create("KorvDialogHost", latin1_for_imgui(d->title).c_str(), PLAT_CENTRED,
                                           PLAT_CENTRED, std::max(640, w + margin), std::max(480, h + 24 + margin),
                                           PLAT_WS_OVERLAPPED | PLAT_WS_VISIBLE, host_proc);
    // The dialog can be drawn only if the new window became the main one and ImGui runs in it;
    // otherwise the window is given up.
    if (host && (plat_main_window() != host || !plat_imgui_ready())) {
        plat_window_destroy(host);
        return nullptr;
    }
    if (host) {
        // make_dialog placed the dialog before this window existed, so it is centred again in the
        // real drawing area.
        std::int32_t ax, ay, aw, ah;
        plat_dialog_area(d, &ax, &ay, &aw, &ah);
        d->x = ax + (aw - w) / 2;
        d->y = ay + (ah - h) / 2;
    }
    return host;
}

// A key already down as a dialog opens (the one whose press opened it) does
// nothing in it: held on, ImGui would take it as repeated presses, and an Esc
// repeated so would leave the field that takes the keys as the dialog opens.
void forget_keys_down()
{
    if (!script && plat_imgui_ready() && ImGui::GetCurrentContext())
        ImGui::GetIO().ClearInputKeys();
}

// Takes over d and frees it on every path. The result is what plat_dialog_end was given,
// DLG_CANCEL after a quit, or -1 when there is nothing to draw in.
std::intptr_t run_modal(Plat_dialog* d, std::intptr_t param)
{
    Plat_window* host = nullptr;
    if (!script && !plat_imgui_ready() && !plat_main_window())
        host = open_host(d);
    if (!script && !plat_imgui_ready()) {
        // d is not yet in open_dialogs, so a plain delete does; forget is for listed dialogs.
        delete d;
        return -1;
    }
    d->modal = true;
    forget_keys_down();
    // Listed before its procedure first runs, so that a dialog opened during DLG_INIT comes to lie
    // above it.
    open_dialogs.push_back(d);
    overlay_needed();
    if (script)
        script->shown.push_back(d->tmpl->id);
    if (pause_hook)
        pause_hook(1);
    // A sheet gets no DLG_INIT of its own; showing its start page sends that page its set-up.
    if (d->sheet)
        sheet_show(d, d->current);
    else
        d->proc(d, DLG_INIT, 0, param);
    if (script)
        run_script(d);
    else
        while (!d->ended && serve_once()) {
            if (idle_hook)
                idle_hook();
            // Waits at most 16 milliseconds for a message, which keeps the drawing going at about
            // 60 passes a second without a busy loop.
            plat_wait_message_timeout(16);
        }
    const std::intptr_t result = d->ended ? d->result : DLG_CANCEL;
    // The dialog goes before the host window, so that its background texture is destroyed while
    // the window it was made for still stands.
    forget(d);
    if (pause_hook)
        pause_hook(0);
    if (host)
        plat_window_destroy(host);
    return result;
}

}  // namespace

std::intptr_t plat_dialog_run(const Dlg_template* tmpl, Plat_dialog* owner, Dlg_proc proc, std::intptr_t param)
{
    if (!tmpl || !proc)
        return -1;
    return run_modal(make_dialog(tmpl, owner, proc), param);
}

// Opens a dialog without a loop and returns after its DLG_INIT. Its queued events are delivered
// only by the loop of a modal dialog, since plat_dialog_pump drops them.
Plat_dialog* plat_dialog_open(const Dlg_template* tmpl, Plat_dialog* owner, Dlg_proc proc, std::intptr_t param)
{
    if (!tmpl || !proc)
        return nullptr;
    Plat_dialog* d = make_dialog(tmpl, owner, proc);
    forget_keys_down();
    open_dialogs.push_back(d);
    overlay_needed();
    if (script)
        script->shown.push_back(tmpl->id);
    d->proc(d, DLG_INIT, 0, param);
    return d;
}

// Modal dialogs are refused because run_modal still uses the record and frees it itself; those are
// closed with plat_dialog_end.
void plat_dialog_close(Plat_dialog* dialog)
{
    if (dialog && !dialog->modal && std::find(open_dialogs.begin(), open_dialogs.end(), dialog) != open_dialogs.end())
        forget(dialog);
}

void plat_dialog_end(Plat_dialog* dialog, std::intptr_t result)
{
    if (!dialog)
        return;
    // A page has no loop of its own, so ending a page ends its sheet.
    if (dialog->parent_sheet)
        dialog = dialog->parent_sheet;
    dialog->ended = true;
    dialog->result = result;
}

bool plat_dialog_set_background(Plat_dialog* dialog, const void* bmp, std::size_t size)
{
    if (!dialog)
        return false;
    // The old picture goes first, so a call with no data or with an unreadable picture leaves the
    // dialog without a background.
    dialog->background.reset();
    int w = 0, h = 0, n = 0;
    // stb_image takes the length as an int, so anything larger is refused before the cast.
    if (!bmp || size == 0 || size > 0x7FFFFFFF)
        return false;
    // The 4 asks for RGBA whatever the file holds, which is what the buffer size below and the
    // texture format count on.
    stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(bmp), int(size), &w, &h, &n, 4);
    if (!pixels)
        return false;
    auto b = std::make_unique<Background>();
    b->w = w;
    b->h = h;
    b->rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    dialog->background = std::move(b);
    return true;
}

bool plat_dialog_set_font(Plat_dialog* dialog, const char* ttf_path, float pixels)
{
    if (!dialog || !ttf_path || pixels <= 0)
        return false;
    // Opened just to learn whether the file can be read, so that the caller gets an answer even
    // under a script, where no font is loaded.
    FILE* f = std::fopen(ttf_path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    dialog->font_path = ttf_path;
    dialog->font_pixels = pixels;
    if (!script && plat_imgui_ready())
        load_font(dialog->font_path, pixels);
    return true;
}

void plat_dialog_set_text_colour(Plat_dialog* dialog, std::int32_t id, std::uint32_t rgb)
{
    if (Control* c = find(dialog, id)) {
        c->coloured = true;
        c->colour = rgb & 0xFFFFFF;
    }
}

// For a procedure busy in long work: keeps the window served and drawn, but drops the events. The
// result can be ignored, because serve_once posts a quit again and the dialog's loop will find it.
void plat_dialog_pump()
{
    if (!script && plat_imgui_ready())
        serve_once(false);
}

const Dlg_template* plat_dialog_template(Plat_dialog* dialog)
{
    return dialog ? dialog->tmpl : nullptr;
}

void plat_dialog_set_title(Plat_dialog* dialog, const char* title)
{
    if (dialog)
        dialog->title = title ? title : "";
}

std::string plat_dialog_title(Plat_dialog* dialog)
{
    return dialog ? dialog->title : std::string();
}

void plat_dialog_move(Plat_dialog* dialog, std::int32_t x, std::int32_t y)
{
    if (dialog) {
        dialog->x = x;
        dialog->y = y;
    }
}

void plat_dialog_position(Plat_dialog* dialog, std::int32_t* x, std::int32_t* y)
{
    *x = dialog ? dialog->x : 0;
    *y = dialog ? dialog->y : 0;
}

void plat_dialog_size(Plat_dialog* dialog, std::int32_t* w, std::int32_t* h)
{
    *w = dialog ? dialog->tmpl->w * UNIT_X : 0;
    *h = dialog ? dialog->tmpl->h * UNIT_Y : 0;
}

// The area a dialog is centred in: its owner's rectangle, else the main window's drawing area,
// else 640 by 480 at 0, 0.
void plat_dialog_area(Plat_dialog* dialog, std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h)
{
    if (dialog && dialog->owner) {
        *x = dialog->owner->x;
        *y = dialog->owner->y;
        plat_dialog_size(dialog->owner, w, h);
        return;
    }
    *x = *y = 0;
    *w = 640;
    *h = 480;
    // Dialogs are drawn in the main window's own pixels, which full screen
    // scales the frame into.
    if (Plat_window* main = plat_main_window()) {
        const Plat_rect r = plat_window_draw_area(main);
        *y = r.top;
        *w = r.right - r.left;
        *h = r.bottom - r.top;
    }
}

bool plat_dialog_has(Plat_dialog* dialog, std::int32_t id)
{
    return find(dialog, id) != nullptr;
}

// Sends no DLG_CHANGE, unlike typing or a script's set_text, so a procedure may call it while
// handling that event without being called again.
void plat_dialog_set_text(Plat_dialog* dialog, std::int32_t id, const char* text)
{
    if (Control* c = find(dialog, id)) {
        c->text = text ? text : "";
        c->text_set = true;
    }
}

// Always leaves a terminated string in a usable buffer and returns its length without the
// terminator: "Hello!" with a size of 5 gives "Hell" and 4. An unknown id gives an empty string.
std::int32_t plat_dialog_get_text(Plat_dialog* dialog, std::int32_t id, char* buffer, std::int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    Control* c = find(dialog, id);
    if (!c)
        return 0;
    const std::size_t n = std::min(c->text.size(), std::size_t(size - 1));
    std::memcpy(buffer, c->text.data(), n);
    buffer[n] = 0;
    return std::int32_t(n);
}

// Text already longer than the new limit is cut at once; a negative limit counts as 0.
void plat_dialog_set_limit(Plat_dialog* dialog, std::int32_t id, std::int32_t characters)
{
    if (Control* c = find(dialog, id)) {
        c->limit = std::max(characters, 0);
        if (c->text.size() > std::size_t(c->limit))
            c->text.resize(std::size_t(c->limit));
    }
}

void plat_dialog_enable(Plat_dialog* dialog, std::int32_t id, bool enable)
{
    if (Control* c = find(dialog, id))
        c->style = enable ? c->style & ~DLG_DISABLED : c->style | DLG_DISABLED;
}

std::uint32_t plat_dialog_style(Plat_dialog* dialog, std::int32_t id)
{
    const Control* c = find(dialog, id);
    return c ? c->style : 0;
}

// Replaces the whole style, so flags the caller wants to keep, DLG_DISABLED among them, must be
// passed again.
void plat_dialog_set_style(Plat_dialog* dialog, std::int32_t id, std::uint32_t style)
{
    if (Control* c = find(dialog, id))
        c->style = style;
}

// Sets this one control and leaves the rest of a radio group as it was; clearing the others is
// done in click_radio.
void plat_dialog_set_check(Plat_dialog* dialog, std::int32_t id, bool checked)
{
    if (Control* c = find(dialog, id))
        c->checked = checked;
}

bool plat_dialog_checked(Plat_dialog* dialog, std::int32_t id)
{
    const Control* c = find(dialog, id);
    return c && c->checked;
}

void plat_dialog_reset(Plat_dialog* dialog, std::int32_t id)
{
    if (Control* c = find(dialog, id)) {
        c->entries.clear();
        c->selection = -1;
    }
}

// Appends without sorting, so indices handed out earlier stay good until plat_dialog_reset. The
// data is 0 until plat_dialog_set_data; -1 means no such control.
std::int32_t plat_dialog_add(Plat_dialog* dialog, std::int32_t id, const char* text)
{
    Control* c = find(dialog, id);
    if (!c)
        return -1;
    c->entries.emplace_back(text ? text : "", 0);
    return std::int32_t(c->entries.size() - 1);
}

void plat_dialog_set_data(Plat_dialog* dialog, std::int32_t id, std::int32_t index, std::intptr_t data)
{
    Control* c = find(dialog, id);
    if (c && index >= 0 && index < std::int32_t(c->entries.size()))
        c->entries[std::size_t(index)].second = data;
}

// The -1 for a missing control or entry looks the same as a stored -1, so use plat_dialog_count
// where that matters.
std::intptr_t plat_dialog_data(Plat_dialog* dialog, std::int32_t id, std::int32_t index)
{
    Control* c = find(dialog, id);
    if (!c || index < 0 || index >= std::int32_t(c->entries.size()))
        return -1;
    return c->entries[std::size_t(index)].second;
}

std::int32_t plat_dialog_count(Plat_dialog* dialog, std::int32_t id)
{
    const Control* c = find(dialog, id);
    return c ? std::int32_t(c->entries.size()) : 0;
}

std::string plat_dialog_entry(Plat_dialog* dialog, std::int32_t id, std::int32_t index)
{
    Control* c = find(dialog, id);
    if (!c || index < 0 || index >= std::int32_t(c->entries.size()))
        return {};
    return c->entries[std::size_t(index)].first;
}

// An index out of range, such as -1, clears the selection. No DLG_SELCHANGE is sent.
void plat_dialog_select(Plat_dialog* dialog, std::int32_t id, std::int32_t index)
{
    if (Control* c = find(dialog, id))
        c->selection = index >= 0 && index < std::int32_t(c->entries.size()) ? index : -1;
}

std::int32_t plat_dialog_selection(Plat_dialog* dialog, std::int32_t id)
{
    const Control* c = find(dialog, id);
    return c ? c->selection : -1;
}

// The ends may come in either order and the position is pulled inside: 10 and 1 become 1 to 10,
// and a position of 0 becomes 1.
void plat_dialog_set_range(Plat_dialog* dialog, std::int32_t id, std::int32_t low, std::int32_t high)
{
    if (Control* c = find(dialog, id)) {
        c->low = std::min(low, high);
        c->high = std::max(low, high);
        c->pos = std::clamp(c->pos, c->low, c->high);
    }
}

void plat_dialog_set_pos(Plat_dialog* dialog, std::int32_t id, std::int32_t pos)
{
    if (Control* c = find(dialog, id))
        c->pos = std::clamp(pos, c->low, c->high);
}

std::int32_t plat_dialog_pos(Plat_dialog* dialog, std::int32_t id)
{
    const Control* c = find(dialog, id);
    return c ? c->pos : 0;
}

// Under a script the box is recorded and answered at once, so that nothing waits for a user. If
// both flags are set, error goes before information; with neither, it is an exclamation.
std::int32_t plat_dialog_message_box(Plat_dialog* owner, const char* text, const char* caption, std::uint32_t style)
{
    if (script) {
        script->boxes.push_back({caption ? caption : "", text ? text : "", style, owner ? owner->tmpl->id : 0});
        return DLG_OK;
    }
    const Plat_box kind = style & DLG_BOX_ERROR ? Plat_box::error
                          : style & DLG_BOX_INFORMATION ? Plat_box::information
                                                        : Plat_box::exclamation;
    plat_message_box(caption, text, kind);
    return DLG_OK;
}

// Builds a sheet large enough for its largest page and runs it as a modal dialog. OK gives 1 and
// Cancel 0; -1 means no pages were given or the sheet could not be shown.
std::intptr_t plat_property_sheet(const char* caption, const Dlg_page* pages, std::int32_t count,
                                  std::int32_t start_page)
{
    if (!pages || count <= 0)
        return -1;
    // Static because the sheet's record keeps a pointer to its template.
    static Dlg_template sheet_template = {-1, 0, 0, 0, sheet_controls, 3, nullptr};
    std::int16_t w = 0, h = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        w = std::max(w, pages[i].tmpl->w);
        h = std::max(h, pages[i].tmpl->h);
    }
    // The least width that holds the three buttons: at 170 units they start at 2, 58 and 114, and
    // the last, 50 wide, ends at 164.
    sheet_template.w = std::int16_t(std::max<int>(w, 170));
    // Room for the tabs and buttons: a page 100 units high makes a sheet of 140, or 280 pixels.
    // The page covers pixels 24 to 224, and the buttons start at unit 122, pixel 244.
    sheet_template.h = std::int16_t(h + 40);
    Dlg_control* controls = sheet_controls;
    for (int i = 0; i < 3; ++i) {
        controls[i].x = std::int16_t(sheet_template.w - 56 * (3 - i));
        controls[i].y = std::int16_t(sheet_template.h - 18);
    }
    Plat_dialog* sheet = make_dialog(&sheet_template, nullptr, sheet_proc);
    sheet->title = caption ? caption : "";
    sheet->sheet = true;
    sheet->page_list.assign(pages, pages + count);
    sheet->pages.assign(std::size_t(count), nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
        const Dlg_template* t = pages[i].tmpl;
        // The tabs need their texts before the pages exist, so each title is read from the page's
        // own string library here. A page without one is numbered from 1.
        Plat_strings* strings = t && t->title ? plat_strings_load(t->library ? t->library : "STRING.DLL") : nullptr;
        const char* text = strings ? plat_strings_text(strings, t->title) : nullptr;
        sheet->page_titles.push_back(text && *text ? text : std::to_string(i + 1));
        plat_strings_free(strings);
    }
    sheet->current = std::clamp(start_page, 0, count - 1);
    // These lookups cannot fail, as sheet_controls holds all three ids.
    find(sheet, DLG_OK)->text = "OK";
    find(sheet, DLG_CANCEL)->text = "Cancel";
    find(sheet, SHEET_APPLY)->text = "Apply";
    Plat_dialog* outer = current_sheet;
    current_sheet = sheet;
    // The sheet is freed when this returns, so current_sheet must be put back without looking at
    // it.
    const std::intptr_t result = run_modal(sheet, 0);
    current_sheet = outer;
    return result;
}

void plat_sheet_changed(Plat_dialog* page)
{
    if (page && page->parent_sheet) {
        page->parent_sheet->changed = true;
        plat_dialog_enable(page->parent_sheet, SHEET_APPLY, true);
    }
}

// Null outside a running sheet, and also for a page that has not been shown yet.
Plat_dialog* plat_sheet_page(std::int32_t index)
{
    if (!current_sheet || index < 0 || index >= std::int32_t(current_sheet->pages.size()))
        return nullptr;
    return current_sheet->pages[std::size_t(index)];
}

// The script is not copied and must stay alive until it is replaced; null returns to dialogs on
// the screen. Dialogs already open then get their overlay back.
void plat_dialog_set_script(Dlg_script* s)
{
    script = s;
    overlay_needed();
}

Dlg_script* plat_dialog_script()
{
    return script;
}

void plat_dialog_set_pause_hook(Dlg_pause_hook hook)
{
    pause_hook = hook;
}

void plat_dialog_set_idle_hook(Dlg_idle_hook hook)
{
    idle_hook = hook;
}

// This and the functions below build actions for play. Where there is a dialog number, it must
// match the dialog on top, or be 0 to fit any.
Dlg_action dlg_set_text(std::int32_t id, const char* text, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::set_text;
    a.id = id;
    a.text = text ? text : "";
    a.dialog = dialog;
    return a;
}

Dlg_action dlg_pick(std::int32_t id, std::int32_t index, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::pick;
    a.id = id;
    a.value = index;
    a.dialog = dialog;
    return a;
}

// Picks by the entry's data instead of its place, for lists whose order a script cannot know
// beforehand.
Dlg_action dlg_pick_data(std::int32_t id, std::intptr_t data, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::pick_data;
    a.id = id;
    a.value = data;
    a.dialog = dialog;
    return a;
}

Dlg_action dlg_double_click(std::int32_t id, std::int32_t index, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::double_click;
    a.id = id;
    a.value = index;
    a.dialog = dialog;
    return a;
}

Dlg_action dlg_check(std::int32_t id, bool checked, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::check;
    a.id = id;
    a.value = checked;
    a.dialog = dialog;
    return a;
}

Dlg_action dlg_press(std::int32_t id, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::press;
    a.id = id;
    a.dialog = dialog;
    return a;
}

// The function gets the dialog on top, or the current page if that is a sheet, and runs between
// two actions, which is a good place to check the state.
Dlg_action dlg_call(std::function<void(Plat_dialog*)> call, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::call;
    a.call = std::move(call);
    a.dialog = dialog;
    return a;
}

// The position is brought into the control's range when the action is played, so a value beyond an
// end gives that end.
Dlg_action dlg_track(std::int32_t id, std::int32_t pos, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::track;
    a.id = id;
    a.value = pos;
    a.dialog = dialog;
    return a;
}

// Counts pages from 0. Play refuses it on a dialog that is not a sheet, while an index out of
// range leaves the page as it is.
Dlg_action dlg_page(std::int32_t index)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::page;
    a.value = index;
    return a;
}

// Reaches the procedure directly as DLG_KEYDOWN; Escape and Enter do not press buttons this way,
// as that is done in dialog_keys while drawing.
Dlg_action dlg_key(std::int32_t virtual_key, std::int32_t dialog)
{
    Dlg_action a;
    a.kind = Dlg_action::Kind::key;
    a.value = virtual_key;
    a.dialog = dialog;
    return a;
}
