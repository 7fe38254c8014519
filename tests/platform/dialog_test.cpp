/*
 * Exercises the platform's dialogs, property sheets and string tables. The scripted tests give the
 * dialog code a list of actions that takes the user's place; the dialog procedures log what they
 * receive in globals, which the tests then compare. The drawn tests use no script: they open a
 * window with ImGui, and use overlay callbacks as a hook in each frame to count frames and push
 * SDL events. Those callbacks and procedures are lambdas without captures, so what they share with
 * the test is static. The string tests write small table files to a temporary folder and load them
 * back.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/window.h"

namespace {

enum : std::int32_t { OK_ID = 1, CANCEL_ID = 2, NAME = 10, MODE_A = 11, MODE_B = 12, OTHER = 13, LIST = 14,
                      VOLUME = 15, GROUP = 16, NESTED = 17, SOUND = 18 };

// Other templates borrow runs of this table by index: inner starts at row 9 (OK and Cancel) and
// the sheet pages at row 4 (the edit), so a row added or moved above those shifts what they show.
// The group box spans 5 to 105 across and 5 to 45 down, which takes in both MODE radios but not
// OTHER at 120.
const Dlg_control controls[] = {
    {GROUP, Dlg_kind::group, 0, 5, 5, 100, 40, 0},
    {MODE_A, Dlg_kind::radio, 0, 10, 10, 60, 10, 0},
    {MODE_B, Dlg_kind::radio, 0, 10, 22, 60, 10, 0},
    {OTHER, Dlg_kind::radio, 0, 120, 10, 60, 10, 0},  // outside the group box
    {NAME, Dlg_kind::edit, 0, 10, 50, 100, 12, 0},
    {LIST, Dlg_kind::list, 0, 10, 70, 100, 40, 0},
    {VOLUME, Dlg_kind::track, 0, 10, 115, 100, 12, 0},
    {SOUND, Dlg_kind::check, 0, 10, 130, 100, 10, DLG_DISABLED},
    {NESTED, Dlg_kind::button, 0, 120, 50, 50, 14, 0},
    {OK_ID, Dlg_kind::default_button, 0, 120, 70, 50, 14, 0},
    {CANCEL_ID, Dlg_kind::button, 0, 120, 90, 50, 14, 0},
};
const Dlg_template tmpl = {500, 0, 200, 150, controls, std::int32_t(std::size(controls)), nullptr};
// Only the OK and Cancel rows. Its own id, 501, lets a script action say that it is meant for this
// dialog and not for the one below it.
const Dlg_template inner = {501, 0, 100, 50, controls + 9, 2, nullptr};

// What proc() saw during a run. It is global because a dialog procedure has no other way here to
// hand its findings to the test.
struct Seen {
    std::vector<std::uint32_t> commands;  // id | code << 16
    // The last argument of the run call, as it arrived with DLG_INIT. A nested dialog overwrites
    // it with its own.
    std::intptr_t init_param = 0;
    std::intptr_t nested_result = 0;
} seen;

// Procedure of both the outer and the nested dialog. It sets the controls up on DLG_INIT, logs
// every command, and ends the dialog with 42 for OK or 0 for Cancel. Since inner runs through it
// too, the setup calls also name controls which that dialog does not have.
std::intptr_t proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (message == DLG_INIT) {
        seen.init_param = lparam;
        plat_dialog_set_limit(d, NAME, 5);
        // The script later asks for 99, which has to come out as 10.
        plat_dialog_set_range(d, VOLUME, 0, 10);
        plat_dialog_add(d, LIST, "one");
        plat_dialog_add(d, LIST, "two");
        // Ties 77 to the entry at index 1, "two", so that a script can pick it by value instead of
        // by position.
        plat_dialog_set_data(d, LIST, 1, 77);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    // Logged before it is acted on, so the press that opens the nested dialog stands ahead of the
    // commands from inside it.
    seen.commands.push_back(std::uint32_t(wparam));
    // The low 16 bits are the control's id and the bits above them the notification code.
    const auto id = std::int32_t(wparam & 0xFFFF);
    // The run call returns only when the inner dialog has ended, so proc() is entered again while
    // this command is still being handled.
    if (id == NESTED)
        seen.nested_result = plat_dialog_run(&inner, d, proc, 5);
    if (id == OK_ID || id == CANCEL_ID)
        plat_dialog_end(d, id == OK_ID ? 42 : 0);
    return 1;
}

// Installs a fresh script for each test. The platform is given the address of the member, so a
// test may assign a new Dlg_script to it between runs without installing it again.
class Dialogs : public ::testing::Test {
protected:
    Dlg_script script;
    void SetUp() override
    {
        seen = Seen{};
        plat_dialog_set_script(&script);
    }
    // The script goes away with the fixture, and the drawn tests need to run without one.
    void TearDown() override { plat_dialog_set_script(nullptr); }
};

TEST_F(Dialogs, ScriptDrivesControlsThroughTheProcedure)
{
    std::string name;
    std::int32_t volume = -1;
    // Each starts as the opposite of what is expected at the end, so the checks fail if the call
    // action never runs.
    bool a = true, b = false, other = false;
    script.actions = {
        dlg_set_text(NAME, "abcdefgh"),
        dlg_check(OTHER, true),
        dlg_check(MODE_A, true),
        dlg_check(MODE_B, true),  // unchecks A, not the radio outside the group
        dlg_pick_data(LIST, 77),
        dlg_track(VOLUME, 99),
        dlg_call([&](Plat_dialog* d) {
            // The values are read from inside the script because the controls have to be looked at
            // while the dialog is still up, before the next action presses OK.
            char buffer[16];
            plat_dialog_get_text(d, NAME, buffer, sizeof buffer);
            name = buffer;
            volume = plat_dialog_pos(d, VOLUME);
            a = plat_dialog_checked(d, MODE_A);
            b = plat_dialog_checked(d, MODE_B);
            other = plat_dialog_checked(d, OTHER);
            EXPECT_EQ(plat_dialog_selection(d, LIST), 1);
        }),
        dlg_press(OK_ID),
    };
    EXPECT_EQ(plat_dialog_run(&tmpl, nullptr, proc, 123), 42);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(seen.init_param, 123);
    EXPECT_EQ(name, "abcde") << "the edit's limit holds";
    EXPECT_EQ(volume, 10) << "clamped to the range";
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(other);
    // One command for each action that works a control, in script order; the call action adds
    // none. Unchecking MODE_A as a side effect of MODE_B is not reported either. The shift binds
    // tighter than the bitwise or, so each entry is the id with the code above it.
    const std::vector<std::uint32_t> want = {
        NAME | DLG_CHANGE << 16,  OTHER | DLG_CLICKED << 16, MODE_A | DLG_CLICKED << 16,
        MODE_B | DLG_CLICKED << 16, LIST | DLG_SELCHANGE << 16, VOLUME | DLG_CHANGE << 16,
        OK_ID | DLG_CLICKED << 16};
    EXPECT_EQ(seen.commands, want);
}

TEST_F(Dialogs, ActionsThatCannotBePlayedEndTheDialogWithCancel)
{
    struct Case {
        const char* what;
        Dlg_action action;
    };
    // The last row presses a button that exists in both dialogs, but names 501 while 500 is on
    // top.
    const Case cases[] = {
        {"disabled control", dlg_check(SOUND, true)},
        {"missing control", dlg_press(999)},
        {"missing entry", dlg_pick(LIST, 5)},
        {"wrong dialog on top", dlg_press(OK_ID, 501)},
    };
    for (const Case& c : cases) {
        // Starts each round anew, since the error and the ran_out flag of the round before would
        // otherwise satisfy the checks.
        script = Dlg_script{};
        seen = Seen{};
        // The press of OK is there to catch a bad action being skipped: the dialog would then end
        // with 42 and log a command.
        script.actions = {c.action, dlg_press(OK_ID)};
        EXPECT_EQ(plat_dialog_run(&tmpl, nullptr, proc, 0), DLG_CANCEL) << c.what;
        EXPECT_TRUE(script.ran_out) << c.what;
        EXPECT_FALSE(script.error.empty()) << c.what;
        // The forced cancel ends the dialog without passing through the procedure as a command.
        EXPECT_TRUE(seen.commands.empty()) << c.what;
    }
}

TEST_F(Dialogs, NestedDialogTakesTheNextActionsAndAnswersItsOwner)
{
    // One list serves both dialogs. The first press opens 501 from within the procedure, the
    // second ends it with 42, and only then does the third reach 500 and end it with 0.
    script.actions = {dlg_press(NESTED), dlg_press(OK_ID, 501), dlg_press(CANCEL_ID, 500)};
    EXPECT_EQ(plat_dialog_run(&tmpl, nullptr, proc, 0), 0);
    EXPECT_EQ(seen.nested_result, 42);
    EXPECT_EQ(script.shown, (std::vector<std::int32_t>{500, 501}));
    EXPECT_FALSE(script.ran_out);
}

// Rises by one when a pause begins and falls by one when it ends, so it must be back at 0 after
// each dialog.
int pauses = 0;
TEST_F(Dialogs, ModalDialogsRunInsideThePauseBracket)
{
    plat_dialog_set_pause_hook([](int on) { pauses += on ? 1 : -1; });
    // Sampled by a script action, because after the run the bracket has closed again and the count
    // alone would not show that it was ever open.
    int during = 0;
    script.actions = {dlg_call([&](Plat_dialog*) { during = pauses; }), dlg_press(OK_ID)};
    plat_dialog_run(&tmpl, nullptr, proc, 0);
    plat_dialog_set_pause_hook(nullptr);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(pauses, 0);
}

// --- property sheets ----------------------------------------------------------

struct Page_log {
    // Lines of the form "601 active", in order of arrival: the id of the page's template, then
    // what happened to it.
    std::vector<std::string> events;
} page_log;

// Shared by all pages of the sheet, which is why each line carries the template's id. It logs what
// arrives and tells the sheet of a change whenever the edit reports one.
std::intptr_t page_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    const std::string tag = std::to_string(plat_dialog_template(d)->id);
    if (message == DLG_INIT)
        page_log.events.push_back(tag + " init " + std::to_string(lparam));
    // Any notification other than active or apply is logged as a reset.
    if (message == DLG_NOTIFY)
        page_log.events.push_back(tag + (wparam == DLG_PAGE_ACTIVE  ? " active"
                                         : wparam == DLG_PAGE_APPLY ? " apply"
                                                                    : " reset"));
    if (message == DLG_COMMAND && (wparam & 0xFFFF) == NAME) {
        page_log.events.push_back(tag + " changed");
        plat_sheet_changed(d);
    }
    return 0;
}

TEST_F(Dialogs, PropertySheetAppliesOnlyThePagesShown)
{
    // All three pages show the same single row, the NAME edit, and differ only in their ids.
    const Dlg_template p1 = {601, 0, 120, 60, controls + 4, 1, nullptr};
    const Dlg_template p2 = {602, 0, 120, 60, controls + 4, 1, nullptr};
    const Dlg_template p3 = {603, 0, 120, 60, controls + 4, 1, nullptr};
    // The number in each entry comes back as the parameter of that page's DLG_INIT, hence "601
    // init 1".
    const Dlg_page pages[] = {{&p1, page_proc, 1}, {&p2, page_proc, 2}, {&p3, page_proc, 3}};
    struct Case {
        Dlg_action end;
        std::intptr_t result;
        const char* last;
    };
    const Case cases[] = {{dlg_press(DLG_OK), 1, "apply"}, {dlg_press(DLG_CANCEL), 0, "reset"}};
    for (const Case& c : cases) {
        page_log = Page_log{};
        script = Dlg_script{};
        // Pages are counted from 0, so this turns from 601 to 602. The ending buttons belong to
        // the sheet itself, as the pages hold nothing but an edit.
        script.actions = {dlg_set_text(NAME, "x"), dlg_page(1), dlg_set_text(NAME, "y"), c.end};
        EXPECT_EQ(plat_property_sheet("Options", pages, 3, 0), c.result);
        EXPECT_TRUE(script.error.empty()) << script.error;
        const std::string l = c.last;
        // Page 603 is missing from the list on purpose: a page that was never turned to is not set
        // up, and gets neither an apply nor a reset.
        EXPECT_EQ(page_log.events, (std::vector<std::string>{"601 init 1", "601 active", "601 changed", "602 init 2",
                                                             "602 active", "602 changed", "601 " + l, "602 " + l}));
    }
}

// --- drawn with ImGui on a headless window ---------------------------------------

std::intptr_t quiet(Plat_dialog*, std::uint32_t, std::uintptr_t, std::intptr_t)
{
    return 0;
}

// Covers three ways to a drawn dialog in one window: a modeless one, a modal one that ends during
// its setup, and a sheet that draws while it is being set up.
TEST(DialogsDrawn, ModelessDialogIsDrawnOverTheFrameWithoutAScript)
{
    ASSERT_TRUE(plat_video_init());
    Plat_window* w = plat_window_create("KorvDialogTest", "dialogs", 0, 0, 640, 480, PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    // GTEST_SKIP leaves the test at once, so the window has to be destroyed ahead of it.
    if (!plat_imgui_ready()) {
        plat_window_destroy(w);
        GTEST_SKIP() << "no ImGui context on this display";
    }
    // Returns with the dialog still open, so the test draws the frames itself and has to close it.
    Plat_dialog* d = plat_dialog_open(&tmpl, nullptr, proc, 0);
    ASSERT_NE(d, nullptr);
    plat_dialog_add(d, LIST, "entry");
    // An overlay of the test's own, drawn after the dialogs': it runs only when
    // the frame with the dialog got through.
    static int frames = 0;
    const std::int32_t counter = plat_add_overlay([](void*) { ++frames; }, nullptr, false);
    plat_window_redraw();
    plat_window_redraw();
    EXPECT_EQ(frames, 2);
    plat_remove_overlay(counter);
    plat_dialog_close(d);
    // One more frame after the close, to show that drawing copes once the dialog is gone.
    plat_window_redraw();
    // A modal dialog with nothing to end it is not run here; one whose
    // procedure ends it at once comes back with its answer.
    EXPECT_EQ(plat_dialog_run(&inner, nullptr,
                              [](Plat_dialog* dd, std::uint32_t m, std::uintptr_t, std::intptr_t) -> std::intptr_t {
                                  if (m == DLG_INIT)
                                      plat_dialog_end(dd, 9);
                                  return 0;
                              },
                              0),
              9);
    // A sheet whose page draws a frame while it sets up, then ends the sheet.
    const Dlg_template page = {610, 0, 120, 60, controls, std::int32_t(std::size(controls)), nullptr};
    const Dlg_page pages[] = {
        {&page,
         [](Plat_dialog* p, std::uint32_t m, std::uintptr_t, std::intptr_t) -> std::intptr_t {
             if (m == DLG_INIT) {
                 // Draws one frame while the page is still handling DLG_INIT. The count of exactly
                 // 1 below shows that the sheet draws no further frame once it has been ended.
                 plat_dialog_pump();
                 plat_dialog_end(p, 1);
             }
             return 0;
         },
         0},
        {&page, quiet, 0}};
    // The counter still holds the frames of the modeless dialog.
    frames = 0;
    const std::int32_t again = plat_add_overlay([](void*) { ++frames; }, nullptr, false);
    EXPECT_EQ(plat_property_sheet("Sheet", pages, 2, 0), 1);
    EXPECT_EQ(frames, 1);
    plat_remove_overlay(again);
    plat_window_destroy(w);
}

TEST(DialogsDrawn, ModalDialogWithoutMainWindowStandsInAWindowOfItsOwn)
{
    // Drops any window state left by an earlier test, since this one needs to start with no main
    // window.
    plat_video_quit();
    ASSERT_EQ(plat_main_window(), nullptr);
    {
        // Finds out whether a window here gets an ImGui context at all. It is destroyed before the
        // dialog runs, otherwise it would be the main window and the dialog would not need one of
        // its own.
        Plat_window* probe = plat_window_create("KorvDialogTest", "probe", 0, 0, 64, 64, PLAT_WS_OVERLAPPED, plat_default_proc);
        const bool imgui = plat_imgui_ready();
        plat_window_destroy(probe);
        if (!imgui)
            GTEST_SKIP() << "no window with ImGui on this display";
    }
    // Written by the procedure, which captures nothing and so can reach only static variables.
    static bool had_window = false, had_imgui = false;
    static int frames = 0;
    frames = 0;
    const std::int32_t counter = plat_add_overlay([](void*) { ++frames; }, nullptr, false);
    // The procedure closes the window it stands in; the close box cancels.
    const std::intptr_t result = plat_dialog_run(
        &inner, nullptr,
        [](Plat_dialog* d, std::uint32_t m, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
            if (m == DLG_INIT) {
                had_window = plat_main_window() != nullptr;
                had_imgui = plat_imgui_ready();
                // Posted rather than acted on here, so the close is handled after the setup has
                // returned. It comes back to the procedure as a DLG_CANCEL command, which ends the
                // dialog with 5.
                plat_post_message(plat_main_window(), WM_CLOSE, 0, 0);
            }
            if (m == DLG_COMMAND && (w & 0xFFFF) == DLG_CANCEL)
                plat_dialog_end(d, 5);
            return 0;
        },
        0);
    plat_remove_overlay(counter);
    EXPECT_TRUE(had_window);
    EXPECT_TRUE(had_imgui);
    EXPECT_EQ(result, 5);
    EXPECT_GE(frames, 1);  // it was drawn
    // The window went with the dialog: the program's own first window is the
    // main one again, with its own ImGui context.
    EXPECT_EQ(plat_main_window(), nullptr);
    EXPECT_FALSE(plat_imgui_ready());
    Plat_window* w = plat_window_create("KorvDialogTest", "main", 0, 0, 640, 480, PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plat_main_window(), w);
    EXPECT_TRUE(plat_imgui_ready());
    plat_window_destroy(w);
}

// Escape cancels a modal dialog and Enter presses its default button, also
// when the key goes down and up again before the next frame is drawn (a quick
// tap, or keys sent by a tool): the press must not be lost between frames.
TEST(DialogsDrawn, KeyTappedBetweenFramesWorksTheModalDialog)
{
    plat_video_quit();
    {
        // Tried out first, so that a display without ImGui skips the test instead of failing it.
        // Nothing of the probe remains when the dialogs run.
        Plat_window* probe = plat_window_create("KorvDialogTest", "probe", 0, 0, 64, 64, PLAT_WS_OVERLAPPED, plat_default_proc);
        const bool imgui = plat_imgui_ready();
        plat_window_destroy(probe);
        if (!imgui)
            GTEST_SKIP() << "no window with ImGui on this display";
    }
    struct Case {
        SDL_Scancode key;
        std::intptr_t result;  // proc: Cancel ends with 0, OK with 42
    };
    const Case cases[] = {{SDL_SCANCODE_ESCAPE, 0}, {SDL_SCANCODE_RETURN, 42}, {SDL_SCANCODE_KP_ENTER, 42}};
    // Set by the procedure once the dialog exists and read by the overlay, which cannot end a
    // dialog before then.
    static Plat_dialog* running = nullptr;
    static SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    static int frames = 0;
    for (const Case& c : cases) {
        key = c.key;
        frames = 0;
        running = nullptr;
        // The press and release go into the event queue together, during a
        // frame once the dialog is up; a dialog the key missed is ended with
        // -7 a while later.
        const std::int32_t tapper = plat_add_overlay(
            [](void*) {
                // By the third frame the dialog has had earlier frames to come up in, and both
                // events are in the queue before the next one is drawn.
                if (++frames == 3) {
                    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                        SDL_Event e{};
                        e.type = type;
                        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                        e.key.keysym.scancode = key;
                        e.key.keysym.sym = SDL_GetKeyFromScancode(key);
                        SDL_PushEvent(&e);
                    }
                }
                if (frames == 60 && running)
                    plat_dialog_end(running, -7);
            },
            nullptr, true);
        const std::intptr_t result = plat_dialog_run(
            &inner, nullptr,
            [](Plat_dialog* d, std::uint32_t m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                // Only notes the dialog for the overlay; everything is then passed on to proc(),
                // which supplies the results 42 and 0.
                if (m == DLG_INIT)
                    running = d;
                return proc(d, m, w, l);
            },
            0);
        plat_remove_overlay(tapper);
        EXPECT_EQ(result, c.result) << SDL_GetScancodeName(c.key);
        // Reaching 60 would mean that the overlay, and not the key, ended the dialog.
        EXPECT_LT(frames, 60);
    }
}

// A dialog opens with its first field taking the keys: letters typed into it
// at once reach it, and Return then ends the dialog with OK. The field shows
// what the procedure keeps of the typing (capitals, at most its limit), not
// what was typed. So it does when the key that opened the dialog is still
// held (Esc on the closing screen opens the high-score window) past the time
// after which a held key repeats, the system repeating it too: a key down
// before the dialog opened does nothing in it.
TEST(DialogsDrawn, FirstFieldTakesTheKeysAndShowsWhatTheProcedureKeeps)
{
    plat_video_quit();
    Plat_window* w = plat_window_create("KorvDialogTest", "main", 0, 0, 640, 480, PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    if (!plat_imgui_ready()) {
        plat_window_destroy(w);
        GTEST_SKIP() << "no window with ImGui on this display";
    }
    // The label comes first in the table but takes no keys, so the first field is the edit with id
    // 2.
    static const Dlg_control fields[] = {
        {1, Dlg_kind::static_text, 0, 4, 4, 60, 10, 0},
        {2, Dlg_kind::edit, 0, 4, 16, 60, 12, DLG_TABSTOP},
        {DLG_OK, Dlg_kind::default_button, 0, 4, 32, 40, 14, DLG_TABSTOP},
    };
    // Hides the file's own tmpl within this test.
    static const Dlg_template tmpl = {502, 0, 120, 60, fields, 3, nullptr};
    static int frames = 0;
    static std::string kept, shown;
    static bool held;
    // A key event for the main window; `repeat` as the system sends for a held key.
    static const auto key_event = [](Uint32 type, SDL_Scancode code, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = plat_window_sdl_id(plat_main_window());
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        SDL_PushEvent(&e);
    };
    // The frame the typing comes in: after a held Esc was let go, half a
    // second or more after the dialog opened.
    static constexpr int TYPED = 200;
    // In the second round Esc is down before the dialog opens, repeats at frame 180 and is let go
    // at 198. The text follows at 200 and Return at 205. If Esc were to count, the dialog would be
    // cancelled before any typing reached it.
    for (const bool esc_held : {false, true}) {
        SCOPED_TRACE(esc_held ? "Esc held as the dialog opens" : "no key down");
        held = esc_held;
        frames = 0;
        kept.clear();
        shown.clear();
        if (esc_held) {  // pressed and taken by the program before the dialog opens
            key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
            Plat_msg m;
            // Empties the message queue so that the press itself is used up; what remains for the
            // dialog is a key that is merely held.
            while (plat_peek_message(&m, true)) {
            }
        }
        const std::int32_t typist = plat_add_overlay(
            [](void*) {
                ++frames;
                if (held && frames == TYPED - 20)
                    key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, true);
                if (held && frames == TYPED - 2)
                    key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
                if (frames == TYPED) {
                    SDL_Event e{};
                    e.type = SDL_TEXTINPUT;
                    e.text.windowID = plat_window_sdl_id(plat_main_window());
                    // Nine characters in a single event, one more than the limit of 8, so the
                    // final q must be dropped.
                    std::strcpy(e.text.text, "ace12xyzq");
                    SDL_PushEvent(&e);
                }
                // Five frames later, which gives the procedure time to rewrite the text and the
                // field time to show it.
                if (frames == TYPED + 5) {
                    // Reads the text ImGui holds for the active field, which is what the user
                    // sees, not the copy kept by the dialog. The characters are plain ASCII, so
                    // narrowing them loses nothing.
                    ImGuiContext& g = *ImGui::GetCurrentContext();
                    if (ImGuiInputTextState* st = ImGui::GetInputTextState(g.ActiveId))
                        for (int i = 0; i < st->CurLenW; ++i)
                            shown += char(st->TextW[i]);
                    key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
                    key_event(SDL_KEYUP, SDL_SCANCODE_RETURN);
                }
            },
            nullptr, true);
        const std::uint32_t opened = SDL_GetTicks();
        const std::intptr_t result = plat_dialog_run(
            &tmpl, nullptr,
            [](Plat_dialog* d, std::uint32_t m, std::uintptr_t wp, std::intptr_t) -> std::intptr_t {
                if (m == DLG_INIT) {
                    plat_dialog_set_limit(d, 2, 8);
                    return 1;
                }
                if (m != DLG_COMMAND)
                    return 0;
                char text[64];
                // Fetched for every command, because the change branch and the OK branch both use
                // it.
                plat_dialog_get_text(d, 2, text, sizeof text);
                if ((wp & 0xFFFF) == 2 && (wp >> 16) == DLG_CHANGE) {  // capitals only
                    // The cast is needed because toupper() is undefined for negative values, which
                    // a plain char can have.
                    for (char* c = text; *c; ++c)
                        *c = char(std::toupper(static_cast<unsigned char>(*c)));
                    plat_dialog_set_text(d, 2, text);
                }
                if ((wp & 0xFFFF) == DLG_OK) {
                    // Taken when OK arrives, so it holds the text after the capitals and the limit
                    // were applied.
                    kept = text;
                    plat_dialog_end(d, 42);
                }
                return 1;
            },
            0);
        plat_remove_overlay(typist);
        if (esc_held) {  // held past ImGui's repeat delay
            // The delay is given in seconds and the ticks in milliseconds, hence the factor of
            // 1000.
            EXPECT_GT(SDL_GetTicks() - opened, 1000u * ImGui::GetIO().KeyRepeatDelay);
        }
        EXPECT_EQ(result, 42) << "Return did not end the dialog with OK";
        EXPECT_EQ(kept, "ACE12XYZ") << "the typing did not reach the first field";
        EXPECT_EQ(shown, "ACE12XYZ") << "the field does not show what is kept";
    }
    plat_window_destroy(w);
}

// --- string tables ---------------------------------------------------------

TEST(Strings, TablesReadEscapesAndRefuseBadLines)
{
    const std::string folder = testing::TempDir() + "korv_strings";
    std::filesystem::create_directories(folder);
    // Binary mode keeps the line ends as written, so the CR LF after "Hello" really is in the
    // file.
    auto write = [&](const char* name, const char* text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    };
    // Holds a comment, an empty line, a CR LF ending, the escapes for newline, tab and backslash,
    // UTF-8 text and an entry with no text. The literal is split before the "e" because a hex
    // escape would otherwise take that letter in as another digit.
    write("good.txt", "# comment\n\n1 Hello\r\n2 two\\nlines\\t\\\\\n3 Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n4 \n");
    // The first line is valid, yet the whole table has to be refused because of the second.
    write("bad1.txt", "1 fine\nx not a number\n");
    write("bad2.txt", "1 dangling \\\n");
    // Too large for a 32-bit number.
    write("bad3.txt", "99999999999 too big\n");
    write("bad4.txt", "12text without blank\n");
    plat_strings_set_folder(folder.c_str());

    // Asked for as GOOD.DLL but read from good.txt: the extension is exchanged and the case of the
    // name does not matter.
    Plat_strings* s = plat_strings_load("GOOD.DLL");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat_strings_load("good.dll"), s) << "cached by name, whatever its case";
    EXPECT_STREQ(plat_strings_text(s, 1), "Hello");
    EXPECT_STREQ(plat_strings_text(s, 2), "two\nlines\t\\");
    EXPECT_STREQ(plat_strings_text(s, 3), "Gr\xFC\xDF" "e ?") << "ISO 8859-1, outside characters as '?'";
    EXPECT_STREQ(plat_strings_text(s, 4), "");
    // Room for three characters and the terminator. The return value counts the characters stored,
    // 3, not the length of the whole text.
    char small[4];
    EXPECT_EQ(plat_strings_get(s, 1, small, sizeof small), 3);
    EXPECT_STREQ(small, "Hel");
    // Freed twice because it was loaded twice; both loads returned the same table.
    plat_strings_free(s);
    plat_strings_free(s);
    for (const char* bad : {"BAD1.DLL", "BAD2.DLL", "BAD3.DLL", "BAD4.DLL", "MISSING.DLL"})
        EXPECT_EQ(plat_strings_load(bad), nullptr) << bad;
    // Undoes the folder setting, so the temporary folder does not stay in use after this test.
    plat_strings_set_folder(nullptr);
}

TEST(Strings, Latin1AndUtf8RoundTrip)
{
    char utf8[32], back[32];
    plat_latin1_to_utf8("Cr\xE9" "er \xFC", utf8, sizeof utf8);
    EXPECT_STREQ(utf8, "Cr\xC3\xA9" "er \xC3\xBC");
    plat_utf8_to_latin1(utf8, back, sizeof back);
    EXPECT_STREQ(back, "Cr\xE9" "er \xFC");
    // The first character and the terminator take three of the four bytes. The spare byte must not
    // receive half of the next character, so the text ends after one.
    plat_latin1_to_utf8("\xE9\xE9\xE9", utf8, 4);  // room for one two-byte character and the end
    EXPECT_STREQ(utf8, "\xC3\xA9");
    // A lead byte without its second byte becomes a question mark, and the conversion must not
    // read on past the terminator.
    plat_utf8_to_latin1("\xC3", back, sizeof back);  // cut short
    EXPECT_STREQ(back, "?");
}

}  // namespace
