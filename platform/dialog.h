// Dialogs: modal and modeless dialogs on templates of our own, and property
// sheets of such pages, drawn with Dear ImGui over the main window's frame.
//
// A template lists controls by id (buttons, check and radio buttons, edit
// fields, static texts, list and combo boxes, track bars, group boxes). The
// program's dialog procedure receives DLG_INIT (long parameter: the caller's
// parameter), DLG_COMMAND (word parameter: control id | notification << 16)
// and, on sheet pages, DLG_NOTIFY (word parameter: the notification code),
// and works the controls through the calls below. A procedure ends a modal
// dialog with plat_dialog_end. Control events are collected while drawing and
// delivered after the frame, so a procedure may open a nested dialog.
//
// Texts are ISO 8859-1, as the string libraries give them.
//
// Tests and headless runs drive the same procedures with a script: a list of
// actions (set this edit, pick that entry, press that button) played against
// the topmost dialog; message boxes are recorded and answered with OK. When
// the script runs out with a dialog still open, the dialog ends with
// DLG_CANCEL and the script is marked as run out.
//
// A modal dialog opened while there is no main window gets a window of its own
// (the main window, with the ImGui context, until the dialog ends; its close
// box cancels the dialog). When that cannot be had, or a main window exists
// without ImGui, the dialog cannot be shown and answers -1. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Plat_window;
struct Plat_dialog;

enum class Dlg_kind : std::uint8_t {
    button,
    default_button,
    check,
    radio,
    edit,
    static_text,
    list,
    combo,
    track,
    group,
};

// Control styles.
constexpr std::uint32_t DLG_DISABLED = 0x08000000;
constexpr std::uint32_t DLG_TABSTOP = 0x00010000;
constexpr std::uint32_t DLG_READONLY = 0x0800;
constexpr std::uint32_t DLG_MULTILINE = 0x0004;  // static texts and edits

struct Dlg_control {
    std::int32_t id;
    Dlg_kind kind;
    std::uint32_t text;  // string number in the dialog's library; 0 for none
    std::int16_t x, y, w, h;  // in dialog units: 2 pixels across, 2 down
    std::uint32_t style;
};

struct Dlg_template {
    std::int32_t id;
    std::uint32_t title;  // string number
    std::int16_t w, h;
    const Dlg_control* controls;
    std::int32_t count;
    const char* library;  // the string library of its texts; null for "STRING.DLL"
};

// Messages to a dialog procedure.
constexpr std::uint32_t DLG_INIT = 0x0110;
constexpr std::uint32_t DLG_COMMAND = 0x0111;
constexpr std::uint32_t DLG_NOTIFY = 0x004E;
// A key pressed while the modal dialog is on top (word parameter: its virtual
// key code). A procedure that answers 0 leaves the key to the dialog's own
// handling (Escape cancels, Enter presses the default button).
constexpr std::uint32_t DLG_KEYDOWN = 0x0100;
// Notifications in the high word of DLG_COMMAND's word parameter.
constexpr std::uint32_t DLG_CLICKED = 0;
constexpr std::uint32_t DLG_SELCHANGE = 1;
constexpr std::uint32_t DLG_DBLCLK = 2;
constexpr std::uint32_t DLG_CHANGE = 0x0300;
// Sheet page notifications (DLG_NOTIFY).
constexpr std::uint32_t DLG_PAGE_ACTIVE = 1;
constexpr std::uint32_t DLG_PAGE_APPLY = 2;
constexpr std::uint32_t DLG_PAGE_RESET = 3;
// Common control ids and results.
constexpr std::int32_t DLG_OK = 1;
constexpr std::int32_t DLG_CANCEL = 2;
// Message box styles.
constexpr std::uint32_t DLG_BOX_ERROR = 16;
constexpr std::uint32_t DLG_BOX_INFORMATION = 64;

using Dlg_proc = std::intptr_t (*)(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam);

// A modal dialog: answers the value given to plat_dialog_end, or -1 when it
// cannot be shown. Owner is a dialog or null (the main window).
std::intptr_t plat_dialog_run(const Dlg_template* tmpl, Plat_dialog* owner, Dlg_proc proc, std::intptr_t param);
// A modeless dialog, shown until plat_dialog_close. Null when it cannot be made.
Plat_dialog* plat_dialog_open(const Dlg_template* tmpl, Plat_dialog* owner, Dlg_proc proc, std::intptr_t param);
void plat_dialog_close(Plat_dialog* dialog);
void plat_dialog_end(Plat_dialog* dialog, std::intptr_t result);
// Lets the dialogs and the window be drawn and served once, dropping the
// dialogs' events of the pass (long work inside a procedure calls it to keep
// the screen alive without being entered again).
void plat_dialog_pump();

const Dlg_template* plat_dialog_template(Plat_dialog* dialog);
void plat_dialog_set_title(Plat_dialog* dialog, const char* title);
std::string plat_dialog_title(Plat_dialog* dialog);
// Where the dialog sits on the screen or in its owner (pixels).
void plat_dialog_move(Plat_dialog* dialog, std::int32_t x, std::int32_t y);
void plat_dialog_position(Plat_dialog* dialog, std::int32_t* x, std::int32_t* y);
void plat_dialog_size(Plat_dialog* dialog, std::int32_t* w, std::int32_t* h);
// The area a dialog is centred in: its owner's rectangle, else the main
// window's client area in the pixels dialogs are drawn in (640 x 480 without one).
void plat_dialog_area(Plat_dialog* dialog, std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h);

// Controls. Calls on an id the template lacks do nothing and answer 0 or -1.
bool plat_dialog_has(Plat_dialog* dialog, std::int32_t id);
void plat_dialog_set_text(Plat_dialog* dialog, std::int32_t id, const char* text);
// Copies at most size - 1 characters and answers the number copied.
std::int32_t plat_dialog_get_text(Plat_dialog* dialog, std::int32_t id, char* buffer, std::int32_t size);
void plat_dialog_set_limit(Plat_dialog* dialog, std::int32_t id, std::int32_t characters);
void plat_dialog_enable(Plat_dialog* dialog, std::int32_t id, bool enable);
std::uint32_t plat_dialog_style(Plat_dialog* dialog, std::int32_t id);
void plat_dialog_set_style(Plat_dialog* dialog, std::int32_t id, std::uint32_t style);
void plat_dialog_set_check(Plat_dialog* dialog, std::int32_t id, bool checked);
bool plat_dialog_checked(Plat_dialog* dialog, std::int32_t id);
// List and combo boxes: entries with item data; the selection is -1 for none.
void plat_dialog_reset(Plat_dialog* dialog, std::int32_t id);
std::int32_t plat_dialog_add(Plat_dialog* dialog, std::int32_t id, const char* text);  // the index
void plat_dialog_set_data(Plat_dialog* dialog, std::int32_t id, std::int32_t index, std::intptr_t data);
std::intptr_t plat_dialog_data(Plat_dialog* dialog, std::int32_t id, std::int32_t index);  // -1 for a bad index
std::int32_t plat_dialog_count(Plat_dialog* dialog, std::int32_t id);
std::string plat_dialog_entry(Plat_dialog* dialog, std::int32_t id, std::int32_t index);
void plat_dialog_select(Plat_dialog* dialog, std::int32_t id, std::int32_t index);
std::int32_t plat_dialog_selection(Plat_dialog* dialog, std::int32_t id);
// Track bars.
void plat_dialog_set_range(Plat_dialog* dialog, std::int32_t id, std::int32_t low, std::int32_t high);
void plat_dialog_set_pos(Plat_dialog* dialog, std::int32_t id, std::int32_t pos);
std::int32_t plat_dialog_pos(Plat_dialog* dialog, std::int32_t id);

// A message box owned by the dialog (or by none): answers DLG_OK.
std::int32_t plat_dialog_message_box(Plat_dialog* owner, const char* text, const char* caption, std::uint32_t style);

// A picture under the dialog's controls, stretched over its client area: the
// bytes of a Windows bitmap file (the image library checks its headers).
// False, and no picture, when they hold no readable bitmap.
bool plat_dialog_set_background(Plat_dialog* dialog, const void* bmp, std::size_t size);
// The dialog's texts in a TrueType font of that pixel height; false, and the
// common font, when the file cannot be read (or nothing is drawn).
bool plat_dialog_set_font(Plat_dialog* dialog, const char* ttf_path, float pixels);
// A static text's colour, 0xRRGGBB.
void plat_dialog_set_text_colour(Plat_dialog* dialog, std::int32_t id, std::uint32_t rgb);

// Property sheets: pages are dialog templates with their procedures. OK sends
// DLG_PAGE_APPLY to every page that was shown and answers 1; Cancel sends
// DLG_PAGE_RESET and answers 0. Answers -1 when the sheet cannot be shown.
struct Dlg_page {
    const Dlg_template* tmpl;
    Dlg_proc proc;
    std::intptr_t param;
};
std::intptr_t plat_property_sheet(const char* caption, const Dlg_page* pages, std::int32_t count,
                                  std::int32_t start_page);
// Inside a sheet: the page's sheet-level actions.
void plat_sheet_changed(Plat_dialog* page);  // enables Apply
Plat_dialog* plat_sheet_page(std::int32_t index);  // the current sheet's page, when made

// ---- the scripted runner

struct Dlg_box_record {
    std::string caption;
    std::string text;
    std::uint32_t style;
    std::int32_t dialog;  // template id of the owner, 0 for none
};

struct Dlg_action {
    enum class Kind { set_text, pick, pick_data, double_click, check, press, page, call, track, key };
    Kind kind = Kind::press;
    std::int32_t id = 0;
    std::string text;
    std::intptr_t value = 0;
    std::function<void(Plat_dialog*)> call;  // Kind::call: runs against the topmost dialog
    std::int32_t dialog = 0;                 // when not 0: the topmost dialog must be this template
};

struct Dlg_script {
    std::vector<Dlg_action> actions;
    std::size_t next = 0;
    std::vector<Dlg_box_record> boxes;
    std::vector<std::int32_t> shown;  // template ids, in the order the dialogs opened
    bool ran_out = false;
    std::string error;  // the first action that could not be played, with why
};

// While a script is set, dialogs are played by it and never drawn. Null ends.
void plat_dialog_set_script(Dlg_script* script);
Dlg_script* plat_dialog_script();

// Short forms for building scripts.
Dlg_action dlg_set_text(std::int32_t id, const char* text, std::int32_t dialog = 0);
Dlg_action dlg_pick(std::int32_t id, std::int32_t index, std::int32_t dialog = 0);
Dlg_action dlg_pick_data(std::int32_t id, std::intptr_t data, std::int32_t dialog = 0);
Dlg_action dlg_double_click(std::int32_t id, std::int32_t index, std::int32_t dialog = 0);
Dlg_action dlg_check(std::int32_t id, bool checked, std::int32_t dialog = 0);
Dlg_action dlg_press(std::int32_t id, std::int32_t dialog = 0);
Dlg_action dlg_call(std::function<void(Plat_dialog*)> call, std::int32_t dialog = 0);
Dlg_action dlg_track(std::int32_t id, std::int32_t pos, std::int32_t dialog = 0);
Dlg_action dlg_page(std::int32_t index);
Dlg_action dlg_key(std::int32_t virtual_key, std::int32_t dialog = 0);  // DLG_KEYDOWN

// The pause bracket around modal dialogs: called with 1 before and 0 after.
using Dlg_pause_hook = void (*)(int pause);
void plat_dialog_set_pause_hook(Dlg_pause_hook hook);
