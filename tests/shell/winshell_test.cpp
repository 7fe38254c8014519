/*
 * Drives the shell around the game window: menus built from a string table and a rules file, menu
 * commands, the quit dialog, screen grabs, help and window sizing. The fixture writes its input
 * files into a work folder, reads the rules, and makes a window with an empty bar that build_menus
 * fills. Commands and window messages are then called directly, and their effect is read from
 * globals, menu states, files or the window title. Dialogs are answered by scripts, which must be
 * set before the call that opens one. Since the globals outlast a test, each change has to be
 * undone in the test or in TearDown.
 */
#include "Code/shell/winshell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Code/objects/gamedef.h"
#include "Code/objects/utils.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "core/fileio.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "Graph/image.h"
#include "Graph/memory_driver.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/winmsg.h"

namespace fs = std::filesystem;

namespace {

// Every menu text but the load item (59), the view popup's title (69) and the
// second episode's title (121).
std::string string_table()
{
    std::string t;
    // An omitted number has no line at all, which is what makes build_menus leave its item out.
    // The others read like "5 text5".
    for (int id = 1; id <= 126; ++id)
        if (id != 59 && id != 69 && id != 121)
            t += std::to_string(id) + " text" + std::to_string(id) + "\n";
    return t + "294 OK\n295 Cancel\n347 Do you really want to quit\n";
}

// The network episode stands between two ordinary ones, so numbering can be seen to count it: the
// last episode stays number 3 and its items are 60301 to 60303.
const char* const RULES =
    "Episode \"One\" 2\n\"One\"\n  Level \"A1\" \"a1.dat\"\n  Level \"A2\" \"a2.dat\"\n"
    "Episode \"Net\" 1 network\n\"Net\"\n  Level \"N1\" \"n1.dat\" \"n1n.dat\"\n"
    "Episode \"Three\" 3\n\"Three\"\n  Level \"C1\" \"c1.dat\"\n  Level \"C2\" \"c2.dat\"\n"
    "  Level \"C3\" \"c3.dat\"\n";

struct Winshell : testing::Test, korv_test::Game_folders {
    Plat_window* window = nullptr;
    Plat_window* before = nullptr;
    Plat_menu bar = 0;
    fs::path old;

    // The order matters: the strings and rules are written before they are read, and the file code
    // is set up before the path is made and GAME.DEF is read through it. The menus are left to the
    // tests, which call build_menus themselves.
    void SetUp() override
    {
        app_quit = 0;
        write(root / "strings" / "string.txt", string_table());
        plat_strings_set_folder((root / "strings").c_str());
        write(root / "work" / "GAME.DEF", RULES);
        old = fs::current_path();
        fs::current_path(root / "work");
        fileio_setup();
        // One path object under two names, so data files and written files share the work folder.
        // TearDown clears both names together.
        data_spath = working_spath = new_spath((root / "work").c_str(), nullptr);
        read_game_def("GAME.DEF");
        winshell_reset_state();
        ASSERT_TRUE(plat_video_init());
        window = plat_window_create("KorvShellTest", "Korvstel", 0, 0, 320, 240, PLAT_WS_OVERLAPPED,
                                    plat_default_proc);
        ASSERT_NE(window, nullptr);
        bar = plat_menu_create();
        plat_window_set_menu(window, bar);
        before = app_main_window;
        app_main_window = window;
    }
    void TearDown() override
    {
        // Scripts are local variables of the tests, so the pointer to the last one must not remain
        // after its test.
        plat_dialog_set_script(nullptr);
        show_menu_bar(1);  // hands back the bar that build_menus put away
        app_main_window = before;
        app_quit = 0;
        // The window goes before the bar attached to it; the fixture made both and destroys both.
        plat_window_destroy(window);
        plat_menu_destroy(bar);
        free_game_def();
        fileio_tidyup();
        data_spath = working_spath = nullptr;
        // Back in the starting folder, from which the relative "data/strings" below is counted.
        fs::current_path(old);
        plat_strings_set_folder("data/strings");
    }
};

TEST_F(Winshell, TheBarIsBuiltFromTheStringsAndAMissingStringLeavesItsItemOut)
{
    build_menus();
    // The bar is detached from the window after the build, so the tests ask the fixture's own
    // handle about items and not the window's menu.
    EXPECT_EQ(plat_window_menu(window), 0) << "play starts without a visible bar";
    EXPECT_EQ(4, plat_menu_count(bar));
    struct Case {
        std::uint32_t id;
        bool present;
    };
    // Level items are numbered 60000 + 100 * episode + level, so 60303 is the third level of
    // episode 3. A popup without its title takes its items along: 4039, 4040, 4024 and 4069 all go
    // with string 69.
    const Case cases[] = {
        {4062, true}, {4063, false},  // load kept, save's string missing
        {4, true},    {4116, true},    {4023, true}, {4071, true}, {4036, true},
        {4039, false}, {4040, false}, {4024, false}, {4069, false},  // the view popup has no title
        {60000 + 100 * 1 + 1, true}, {60000 + 100 * 1 + 2, true},
        {60000 + 100 * 2 + 1, false},  // network: no popup
        {60000 + 100 * 3 + 3, true},   // its title is 122: the network's 121 goes unused
        {4067, true},
    };
    // The query gives a negative number for an item that is not in the bar, 0 for a greyed one and
    // 1 for an enabled one, so a greyed item still counts as present.
    for (const Case& c : cases)
        EXPECT_EQ(c.present, plat_menu_enabled(bar, c.id) >= 0) << c.id;
}

TEST_F(Winshell, LevelItemsFollowTheFurthestLevelAndTickSlotZero)
{
    build_menus();
    // Progress is compared by episode first, then level: with 3 and 2 reached, both levels of
    // episode 1 are open, and episode 3 is open up to its second level. 60303 is present but
    // greyed.
    furthest_episode = 3;
    furthest_level = 2;
    get_game_info(0)->episode = 3;
    get_game_info(0)->level = 1;
    update_menus();
    for (std::uint32_t id : {60101u, 60102u, 60301u, 60302u})
        EXPECT_EQ(1, plat_menu_enabled(bar, id)) << id;
    EXPECT_EQ(0, plat_menu_enabled(bar, 60303));
    EXPECT_EQ(1, plat_menu_checked(bar, 60301));
    EXPECT_EQ(0, plat_menu_checked(bar, 60101));
}

TEST_F(Winshell, EachCommandHasItsEffect)
{
    build_menus();
    current_world = WORLD_GUI;
    // Where a command changes two things, read packs them into one number: 201 is request 2 with
    // level 1, and 32 is episode 3 with level 2.
    struct Case {
        const char* what;
        std::uint32_t id;
        std::function<std::int32_t()> read;
        std::int32_t want;
    };
    settings = Game_settings{};
    // The hat and the briefing request are kept outside settings, so the reset above does not
    // cover them.
    use_hat = 0;
    briefing_request = 0;
    const Case cases[] = {
        {"inertial cockpit flips", 4042, [] { return settings.inertial_cockpit; }, 0},
        {"auto-level flips", 4055, [] { return settings.ignore_gravity; }, 1},
        {"automount flips", 4114, [] { return settings.automount; }, 0},
        {"pickup messages flip", 4115, [] { return settings.pickup_messages; }, 0},
        {"voices flip", 4113, [] { return voices_on; }, 0},
        {"crosshair flips", 4069, [] { return settings.crosshair; }, 1},
        {"fixed cameras without a craft only set FixedCams", 4040, [] { return settings.fixed_cams; }, 1},
        {"trailing view", 4039, [] { return settings.fixed_cams; }, 0},
        {"HUD on in the front end is the next game's", 4025, [] { return next_game_hud_mode; }, 1},
        {"HUD off", 4024, [] { return next_game_hud_mode; }, 2},
        {"auto-pitch needs a craft", 4112, [] { return settings.auto_pitch; }, 1},
        {"new game from 1, 1", 4035, [] { return pending_request * 100 + int(get_game_info(0)->level); }, 201},
        {"a level item starts its level", 60302,
         [] { return int(get_game_info(0)->episode) * 10 + int(get_game_info(0)->level); }, 32},
        {"new network game takes the first network episode", 4003,
         [] { return pending_request * 10 + int(get_game_info(0)->episode); }, NEW_NET_GAME * 10 + 2},
        {"the hat flips", 4065, [] { return use_hat; }, 1},
        {"an unknown id does nothing", 4999, [] { return settings.crosshair; }, 1},
    };
    // The rows share state and depend on their order. The trailing view undoes the fixed cameras
    // set just before it, and the unknown id expects the crosshair still at the 1 an earlier row
    // gave it.
    for (const Case& c : cases) {
        menu_command(c.id);
        EXPECT_EQ(c.want, c.read()) << c.what;
    }
    current_world = WORLD_SIM;
    menu_command(4116);
    EXPECT_EQ(1, briefing_request) << "the briefing is asked for (the item is greyed in the front end)";
    update_menus();
    EXPECT_EQ(0, plat_menu_checked(bar, 4042));
    EXPECT_EQ(0, plat_menu_checked(bar, 4055)) << "ticked while the flag is 0";
    // Set directly, with no command: the tick must come from the setting itself, which the command
    // above had left at 0.
    settings.automount = 1;
    update_menus();
    EXPECT_EQ(1, plat_menu_checked(bar, 4114));
}

// In play the view and auto-level items reach the player's craft, not only
// the settings.
TEST_F(Winshell, InPlayTheViewAndAutoLevelItemsReachTheCraft)
{
    // Static, because the hooks below are lambdas without captures. They keep their contents
    // between runs of the test, hence the clearing.
    static std::vector<std::int32_t> views;
    static std::int32_t craft_autolevel;
    views.clear();
    craft_autolevel = 0;
    const Control_links old_links = control_links;
    control_links.craft_view = [](std::int32_t fixed) { views.push_back(fixed); };
    // Returns the flag's new value, which the menu command copies into the setting.
    control_links.flip_autolevel = [] { return craft_autolevel = !craft_autolevel; };
    shell_hooks.player_exists = [] { return std::int32_t{1}; };
    settings = Game_settings{};
    current_world = WORLD_SIM;
    menu_command(4040);
    menu_command(4039);
    EXPECT_EQ(views, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(settings.fixed_cams, 0);
    menu_command(4055);
    EXPECT_EQ(craft_autolevel, 1) << "the craft's flag flips";
    EXPECT_EQ(settings.ignore_gravity, 1) << "and the setting follows it";

    shell_hooks.player_exists = nullptr;  // no craft: the settings only
    menu_command(4040);
    menu_command(4055);
    // Still the two calls made with a craft: without one, 4040 changes only the setting and 4055
    // leaves the craft's flag at 1.
    EXPECT_EQ(views.size(), 2u);
    EXPECT_EQ(settings.fixed_cams, 1);
    EXPECT_EQ(craft_autolevel, 1);
    // Reached even when a check fails, since the checks above are EXPECT and do not end the test.
    control_links = old_links;
    current_world = WORLD_NONE;
}

TEST_F(Winshell, CancellingTheQuitDialogKeepsTheGameAndConfirmingQuitsAndSaves)
{
    settings.crosshair = 1;
    Dlg_script cancel;
    cancel.actions = {dlg_press(DLG_CANCEL, QUIT_DIALOG)};
    plat_dialog_set_script(&cancel);
    game_window_hook(WM_CLOSE, 0, 0);
    EXPECT_EQ(cancel.error, "");
    ASSERT_EQ(cancel.shown, std::vector<std::int32_t>{QUIT_DIALOG});
    EXPECT_EQ(0, app_quit);
    // The settings folder appears with the first value written, so its absence proves that
    // cancelling stored nothing.
    EXPECT_FALSE(fs::exists(settings_folder)) << "nothing saved";

    Dlg_script ok;
    ok.actions = {dlg_press(DLG_OK, QUIT_DIALOG)};
    plat_dialog_set_script(&ok);
    game_window_hook(WM_CLOSE, 0, 0);
    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(1, app_quit);
    // Cleared in memory, so the 1 checked next can only come from the stored settings.
    settings.crosshair = 0;
    load_settings();
    EXPECT_EQ(1, settings.crosshair) << "the settings were written";
}

TEST_F(Winshell, ThreeGrabsWriteNumberedPicturesAndTheTitleNamesTheLast)
{
    bind_memory_driver(false);
    sSurface* screen = create_surface(0, 8, 4, 0, 0, 256, nullptr, nullptr);
    ASSERT_TRUE(screen);
    gscreen.screen = screen;
    gscreen.width = 8;
    gscreen.height = 4;
    for (int i = 0; i < 3; ++i)
        game_window_hook(WM_SCREEN_GRAB, 0, 0);
    for (const char* name : {"grab00.pcx", "grab01.pcx", "grab02.pcx"}) {
        ASSERT_TRUE(fs::exists(root / "work" / name)) << name;
        sSurface* back = create_file_surface(0, 8, 4, 0, 0, working_spath, name, 0, 0);
        EXPECT_TRUE(back) << name;
    }
    EXPECT_EQ("Korvstel (grab02.pcx)", plat_window_title(window));

    // The next run counts from 0 again and passes over the earlier run's grabs.
    write(root / "work" / "grab04.pcx", "an earlier run's picture");
    // Numbers 0 to 2 are taken by the files above, so the first grab becomes 03; 04 exists already
    // and has to stay as it is, so the second becomes 05.
    grab_counter = 0;
    for (int i = 0; i < 2; ++i)  // grab03, then past grab04 to grab05
        game_window_hook(WM_SCREEN_GRAB, 0, 0);
    // Cleared before the surfaces are freed, so the global does not keep pointing at one of them.
    gscreen.screen = nullptr;
    EXPECT_EQ("Korvstel (grab05.pcx)", plat_window_title(window));
    EXPECT_EQ(korv_test::Game_folders::read(root / "work" / "grab04.pcx"), "an earlier run's picture");
    // Also releases the pictures read back in the loop, which nothing there frees.
    free_all_surfaces();
    reset_driver_slots();
}

TEST_F(Winshell, HelpShowsTheFileOfTheLanguage)
{
    write(root / "work" / "korvhelp.hlp", "Fly\r\nand fire \xc3\xa0 volont\xc3\xa9\r\n");
    struct Case {
        char letter;
        bool shown;
    } cases[] = {{'E', true}, {'e', true}, {'D', false}, {'X', false}};  // no German file here
    for (const Case& c : cases) {
        language_letter = c.letter;
        Dlg_script script;
        std::string seen;
        // Actions run in order: the text is read from control 1001 while the dialog is still open,
        // and the next action closes it.
        script.actions = {dlg_call([&seen](Plat_dialog* d) {
                              char text[64];
                              plat_dialog_get_text(d, 1001, text, sizeof text);
                              seen = text;
                          }),
                          dlg_press(DLG_OK)};
        plat_dialog_set_script(&script);
        open_help();
        EXPECT_EQ(c.shown, !script.shown.empty()) << c.letter;
        if (c.shown) {
            // Each two-byte sequence becomes one byte, C3 A0 giving E0 and C3 A9 giving E9, and
            // each CR LF becomes a single LF.
            EXPECT_EQ("Fly\nand fire \xe0 volont\xe9\n", seen) << "UTF-8 read, shown as ISO 8859-1";
        }
    }
    language_letter = 'E';
}

TEST_F(Winshell, SizingTheWindowToTheScreenKeepsItsPlace)
{
    const std::int32_t old_w = gscreen.width, old_h = gscreen.height;
    gscreen.width = 400;
    gscreen.height = 300;
    plat_window_place(window, 30, 40, 320, 240);
    // The corner is compared with this measured one and not with 30, 40, so the result does not
    // depend on the size of the window's frame.
    const Plat_rect before = plat_window_client_rect(window);
    size_window_to_screen(0);
    const Plat_rect after = plat_window_client_rect(window);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(400, after.right - after.left);
    EXPECT_EQ(300, after.bottom - after.top) << "the menu bar comes on top of the screen's height";
    gscreen.width = old_w;
    gscreen.height = old_h;
}

}  // namespace
