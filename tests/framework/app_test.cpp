/*
 * Runs the framework's WinMain inside the test process and compares the order of its hook calls
 * with expected lists. recording_setup fills app with hooks that append to calls, and a throwing
 * sink turns a stop into an exception for the test to catch. The hooks capture nothing, so they
 * share file-level and static variables that have to be reset before each run. Later tests script
 * the network session dialog, and the last one starts a second process under the same program
 * name.
 */
#include "framework/app.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/stop.h"
#include "fake_net.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "framework/netdialog.h"
#include "framework/netplay.h"
#include "Graph/gscreen.h"
#include "platform/dialog.h"
#include "platform/s3tk.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "support/helper_process.h"


namespace {

std::vector<std::string> calls;
int frames_wanted = 3;
int frames_run = 0;
int mode_failures = 0;
std::vector<int> mode_answers;  // what mode_failure answers, call by call (then 0)

struct Stopped {
    std::string caption, message;
    int exit_code;
};

void throwing_sink(const char* caption, const char* message, int exit_code)
{
    throw Stopped{caption, message, exit_code};
}

// WinMain ends at once when a program of the same name is already running, as the last test shows.
// The process id and the counter keep test processes and runs apart.
std::string unique_app_name()
{
    static int n = 0;
    return "Framework test " + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// app.name points into this string, so it must not change while WinMain runs.
std::string app_name_text;
const void* setup_guid = nullptr;  // the session GUID recording_setup gives

// Fills every hook with a recorder; the frame hook quits after frames_wanted frames.
std::int32_t recording_setup()
{
    calls.push_back("setup");
    app.name = app_name_text.c_str();
    app.no_startup_picture = 1;
    app.session_guid = setup_guid;
    app.session_guid_size = setup_guid ? 16 : 0;
    app.option_hook = [](const char* t) {
        calls.push_back(std::string("option ") + t);
        return std::int32_t{1};
    };
    app.argument_hook = [](const char* t) {
        calls.push_back(std::string("argument ") + t);
        // Only the word halt answers 0, which ends the parse and with it the start.
        return std::int32_t{std::string(t) != "halt"};
    };
    app.pre_init = [] { calls.push_back("pre_init"); };
    app.pre_tidyup = [] { calls.push_back("pre_tidyup"); };
    app.graphics_config = [](GConfig*) { calls.push_back("graphics_config"); };
    app.mode_failure = [](GConfig* g) {
        calls.push_back("mode_failure");
        // Answers are used up call by call, and past the end of the list the answer is 0, which
        // gives up. 1 asks for another try; 2 is the test's own code for changing the screen type
        // first and then answering 1.
        int answer = mode_failures < static_cast<int>(mode_answers.size()) ? mode_answers[mode_failures] : 0;
        ++mode_failures;
        if (answer == 2) {  // a fallback the graphics can run
            g->screen_type = 5;
            return std::int32_t{1};
        }
        return std::int32_t{answer};
    };
    app.post_init = [] { calls.push_back("post_init"); };
    app.post_tidyup = [] { calls.push_back("post_tidyup"); };
    app.frame_hook = [] {
        // Setting app_quit ends the loop, so a run with these hooks lasts a fixed number of
        // frames.
        if (++frames_run >= frames_wanted)
            app_quit = 1;
    };
    app.menu_build_hook = [] {
        calls.push_back("menu_build");
        app_append_popup("&File");
        // Item 100 is the one the message test chooses from the menu.
        app_append_menu_item(0, 100, "E&xit\tEsc");
    };
    app.menu_command_hook = [](std::uint32_t id) { calls.push_back("command " + std::to_string(id)); };
    app.menu_state_hook = [] { calls.push_back("menu_state"); };
    app.pause_hook = [] { calls.push_back("pause"); };
    app.resume_hook = [] { calls.push_back("resume"); };
    return 1;
}

struct Framework : testing::Test {
    // Some tests call this again for each case of a loop, because the recorders and app would
    // otherwise carry over from the case before.
    void SetUp() override
    {
        app = sApplication{};
        app_name_text = unique_app_name();
        calls.clear();
        frames_wanted = 3;
        frames_run = 0;
        mode_failures = 0;
        mode_answers.clear();
        setup_guid = nullptr;
        stop_reset();
        old_sink = stop_set_sink(throwing_sink);
        plat_set_tick_source(nullptr);
    }
    void TearDown() override
    {
        stop_set_sink(old_sink);
        stop_reset();
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    // Runs WinMain; a stop comes back as its message.
    std::int32_t run(const char* command_line, std::string* stopped = nullptr)
    {
        try {
            return WinMain(recording_setup, nullptr, command_line, PLAT_SW_SHOWNORMAL);
        } catch (const Stopped& s) {
            // A stop is a failure unless the caller passed a string to receive it. The -1 keeps it
            // apart from a normal end with 0.
            if (stopped)
                *stopped = s.message;
            else
                ADD_FAILURE() << "stopped: " << s.message;
            return -1;
        }
    }
    Stop_sink old_sink = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(Framework, StartsRunsFramesAndShutsDownInOrder)
{
    frames_wanted = 5;
    // The framework takes -W itself. Qx reaches the option hook without its dash, and the bare
    // word goes to the argument hook.
    EXPECT_EQ(run("-W -Qx word"), 0);
    // The tidyup hooks run in the reverse order of their inits: post_tidyup before pre_tidyup.
    EXPECT_EQ(calls, (Calls{"setup", "option Qx", "argument word", "pre_init", "graphics_config", "menu_build",
                            "post_init", "post_tidyup", "pre_tidyup"}));
    EXPECT_EQ(frames_run, 5);
    EXPECT_GE(frame_count, 5);
    EXPECT_EQ(app_running, 0);
    EXPECT_EQ(app_main_window, nullptr);
    EXPECT_EQ(std::string(app.menu_name), "");
}

TEST_F(Framework, TidyupHooksRunOnlyAfterTheirInits)
{
    struct Case {
        const char* command_line;
        std::vector<int> mode_answers;
        const char* stop_message;  // null: a normal end
        Calls expected;
        bool s3_renderer = false;  // the S3 renderer starts
    };
    const char* graphics_message =
        "Unable to initialise graphics system,\nplease check system configuration and ensure\n"
        "that the latest version of Direct X and drivers\nhave been installed.\n";
    // With answers 1, 1, 0 the graphics are tried again twice and then given up. That run ends in
    // a stop, so pre_tidyup is absent although pre_init ran. With 1, 2 the second call changes the
    // mode, start-up goes on and both tidyup hooks follow.
    const Case cases[] = {
        // A parse that ends with 0 returns before any module or hook.
        {"first halt later", {}, nullptr, {"setup", "argument first", "argument halt"}},
        // The graphics cannot start (-VS asks for the S3 driver, whose renderer
        // will not start) and the fallback gives up on its third call.
        {"-VS", {1, 1, 0}, graphics_message,
         {"setup", "pre_init", "graphics_config", "menu_build", "mode_failure", "mode_failure", "mode_failure"}},
        // A fallback that finds a mode: start-up goes on.
        {"-VS", {1, 2}, nullptr,
         {"setup", "pre_init", "graphics_config", "menu_build", "mode_failure", "mode_failure", "post_init",
          "post_tidyup", "pre_tidyup"}},
        // With a renderer the S3 driver runs the graphics at once.
        {"-VS", {}, nullptr, {"setup", "pre_init", "graphics_config", "menu_build", "post_init", "post_tidyup",
                              "pre_tidyup"}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        mode_answers = c.mode_answers;
        // The second option says whether the S3 renderer starts; without it -VS leads to the
        // mode_failure hook.
        plat::s3tk_set_options({true, c.s3_renderer});
        // gscreen is global, so the screen type of an earlier case is cleared before it can
        // satisfy the check below.
        gscreen.screen_type = 0;
        std::string stopped;
        std::int32_t code = run(c.command_line, &stopped);
        // Put back before the checks, so the options do not reach later tests.
        plat::s3tk_set_options({});
        if (c.s3_renderer) {
            EXPECT_EQ(gscreen.screen_type, SCREEN_S3) << c.command_line;
        }
        if (c.stop_message) {
            EXPECT_EQ(stopped, c.stop_message) << c.command_line;
        } else {
            EXPECT_EQ(code, 0) << c.command_line << " stopped: " << stopped;
        }
        EXPECT_EQ(calls, c.expected) << c.command_line;
        plat_video_quit();
    }
}

TEST_F(Framework, SetupThatAnswersZeroEndsAtOnce)
{
    std::int32_t code = WinMain(
        [] {
            calls.push_back("setup");
            // Installed only to show that it stays unused: a setup answering 0 ends the run before
            // any hook is called.
            app.pre_init = [] { calls.push_back("pre_init"); };
            return std::int32_t{0};
        },
        nullptr, "", PLAT_SW_SHOWNORMAL);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(calls, (Calls{"setup"}));
}

int idle_passes = 0;
bool window_survived_close = false;

TEST_F(Framework, ProgramWithoutHooksIdlesUntilQuit)
{
    // The clock is read once per loop pass: it posts the test's messages.
    idle_passes = 0;
    window_survived_close = false;
    // The first pass posts a close. That a second pass still finds the window shows the close did
    // not destroy it; this pass then posts quit with 3, which WinMain returns.
    plat_set_tick_source([] {
        // Clock reads before the window exists or once the program has stopped running are not
        // counted as passes.
        if (app_running && app_main_window) {
            if (++idle_passes == 1)
                plat_post_message(app_main_window, WM_CLOSE, 0, 0);
            else if (idle_passes == 2) {
                window_survived_close = true;
                plat_post_quit(3);
            }
        }
        return std::uint32_t{1000};
    });
    std::int32_t code = WinMain(
        [] {
            app.name = app_name_text.c_str();
            return std::int32_t{1};
        },
        nullptr, "", PLAT_SW_SHOWNORMAL);
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(window_survived_close);
    EXPECT_EQ(idle_passes, 2);
}

// The window procedure's routing, on a running framework: messages posted from
// the frame hook come back through the loop.
TEST_F(Framework, WindowMessagesReachTheirHooks)
{
    frames_wanted = 1000000;
    // Static, like step below, because the hooks capture nothing. Both are reset by hand, since a
    // static keeps its value when the test is repeated in one process.
    static std::vector<std::uint32_t> hooked;
    hooked.clear();
    static int step = 0;
    step = 0;
    app_name_text = unique_app_name();
    std::int32_t code = WinMain(
        [] {
            recording_setup();
            // Paint, cursor and registered messages are left out as well, so that the list holds
            // only what the posted messages cause.
            app.window_message_hook = [](std::uint32_t m, std::uintptr_t, std::intptr_t) {
                // Placement by the display driver sends its own size and move messages.
                if (m < WM_REGISTERED_FIRST && m != WM_PAINT && m != WM_SETCURSOR && m != WM_SIZE && m != WM_MOVE)
                    hooked.push_back(m);
            };
            app.alt_enter_hook = [] { calls.push_back("alt_enter"); };
            app.frame_hook = [] {
                Plat_window* w = app_main_window;
                // Messages posted in one frame are handled before the next, so all effects of step
                // 0 stand between the first two frame entries.
                switch (step++) {
                case 0:
                    calls.push_back("frame");
                    plat_post_message(w, WM_CLOSE, 0, 0);
                    plat_post_message(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
                    // 13 is the Enter key; its release with Alt gives the alt_enter call.
                    plat_post_message(w, WM_SYSKEYUP, 13, 0);
                    // Choosing an item opens and closes the menu loop first, which gives pause,
                    // menu_state and resume, and only then sends the command.
                    plat_menu_choose(w, 100);
                    break;
                case 1:
                    calls.push_back("frame");
                    plat_post_message(w, WM_ACTIVATE, 0, 0);  // the loop now waits
                    // Posted in the same frame as the deactivation, because no frame hook runs
                    // while the loop waits and nothing else here would wake it.
                    plat_post_message(w, WM_ACTIVATE, 1, 0);
                    break;
                default:
                    calls.push_back("frame");
                    plat_post_quit(9);
                    break;
                }
            };
            return std::int32_t{1};
        },
        nullptr, "", PLAT_SW_SHOWNORMAL);
    // The argument of plat_post_quit becomes the result of WinMain.
    EXPECT_EQ(code, 9);
    EXPECT_EQ(calls, (Calls{"setup", "pre_init", "graphics_config", "menu_build", "post_init", "frame",
                            "alt_enter", "pause", "menu_state", "resume", "command 100", "frame", "pause",
                            "resume", "frame", "post_tidyup", "pre_tidyup"}));
    // The screen-saver command never reaches the hook; the close does, and changes nothing.
    const std::vector<std::uint32_t> expected_hooked{WM_CLOSE,         WM_SYSKEYUP,     WM_ENTERMENULOOP,
                                                     WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND,
                                                     WM_ACTIVATE,      WM_ACTIVATE,     WM_DESTROY};
    EXPECT_EQ(hooked, expected_hooked);
}

TEST_F(Framework, StopAfterStartupRunsTheFrameworkCallbackButNoTidyupHook)
{
    app_name_text = unique_app_name();
    std::string stopped;
    // WinMain is called directly and not through run(), since the frame hook has to be replaced
    // after recording_setup has filled it in.
    try {
        WinMain(
            [] {
                recording_setup();
                app.frame_hook = [] { stop("%s, %d: could not read in the gameplay data file!", "Gameplay", 42); };
                return std::int32_t{1};
            },
            nullptr, "", PLAT_SW_SHOWNORMAL);
    } catch (const Stopped& s) {
        stopped = s.message;
        EXPECT_EQ(s.exit_code, 1);
    }
    EXPECT_EQ(stopped, "Gameplay, 42: could not read in the gameplay data file!");
    // These two show that the framework's stop callback ran before the sink threw. The tidyup
    // hooks belong to the normal end and so are absent from calls.
    EXPECT_EQ(app_running, 0);
    EXPECT_EQ(app_main_window, nullptr);  // the callback destroyed it
    EXPECT_EQ(calls, (Calls{"setup", "pre_init", "graphics_config", "menu_build", "post_init"}));
}

// ---- the network option

const std::uint8_t network_guid[16] = {0x4b, 0x6f, 0x72, 0x76, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The start values are ones the checks below reject, so a dialog that never ran cannot pass.
struct Dialog_seen {
    std::int32_t paused = -1;
    std::int32_t network = -1;
    bool had_main_window = true;
};

TEST_F(Framework, NetworkOptionRunsTheSessionDialogPausedBeforeTheMainWindow)
{
    plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
    fake_register();
    fake_defaults = Fake_net{};
    // Static so that the script step and the post_init hook can reach them without captures.
    static Dialog_seen seen;
    static bool open_at_post_init = false;
    const auto look = dlg_call([](Plat_dialog* d) {
        // Recorded among the hook calls, so the expected lists also fix the dialog's place: after
        // pre_init and before the graphics.
        calls.push_back("dialog");
        seen.paused = app_paused;
        seen.network = app_network;
        seen.had_main_window = app_main_window != nullptr;
        // The scripted provider is enumerated last, so it heads the list.
        EXPECT_EQ(plat_dialog_entry(d, NETDLG_PROVIDERS, 1), "Scripted");
    });
    struct Case {
        std::vector<Dlg_action> actions;
        const char* stop_caption;  // null: the game goes on with the session open
        Calls expected;
    };
    // The first case creates a session and goes on to a full run. The second cancels, which ends
    // in a stop captioned Exiting before any window is made.
    const Case cases[] = {
        {{look, dlg_pick(NETDLG_PROVIDERS, 1), dlg_press(NETDLG_CREATE), dlg_set_text(NETDLG_SESSION_NAME, "Docks"),
          dlg_set_text(NETDLG_PLAYER_NAME, "Ana"), dlg_press(DLG_OK)},
         nullptr,
         {"setup", "pre_init", "dialog", "graphics_config", "menu_build", "post_init", "post_tidyup", "pre_tidyup"}},
        {{look, dlg_press(DLG_CANCEL)}, "Exiting", {"setup", "pre_init", "dialog"}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Set after SetUp, which clears it; recording_setup then copies it into app.
        setup_guid = network_guid;
        seen = Dialog_seen{};
        open_at_post_init = false;
        Dlg_script script;
        script.actions = c.actions;
        plat_dialog_set_script(&script);
        std::string caption, message;
        // Starts at -1 so that the check for 0 proves a result, be it from WinMain or from the
        // exit code of the stop.
        std::int32_t code = -1;
        try {
            code = WinMain(
                [] {
                    recording_setup();
                    app.post_init = [] {
                        calls.push_back("post_init");
                        open_at_post_init = netplay_state()->session_open;
                    };
                    return std::int32_t{1};
                },
                nullptr, "-N", PLAT_SW_SHOWNORMAL);
        } catch (const Stopped& s) {
            caption = s.caption;
            message = s.message;
            code = s.exit_code;
        }
        // The script is local to this pass, so it is detached before it goes out of scope.
        plat_dialog_set_script(nullptr);
        EXPECT_TRUE(script.error.empty()) << script.error;
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(seen.paused, 1) << "the dialog runs between app_pause(1) and app_pause(0)";
        EXPECT_EQ(seen.network, 1);
        EXPECT_FALSE(seen.had_main_window);
        // Holds for the cancelled case too: the stop may not leave the pause made for the dialog
        // in force.
        EXPECT_EQ(app_pause_depth(), 0);
        EXPECT_EQ(code, 0);
        if (c.stop_caption) {
            EXPECT_EQ(caption, c.stop_caption);
            EXPECT_EQ(message, "No network session selected");
        } else {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(open_at_post_init);
            EXPECT_FALSE(netplay_state()->session_open) << "closed at shutdown";
        }
        // The network object has to be gone after a normal shutdown and after a stop alike.
        EXPECT_EQ(netplay_state()->dp, nullptr);
        plat_video_quit();
    }
    fake_unregister();
}

TEST_F(Framework, NetworkOptionAlsoAsksTheAddressesOfTheSettingsFile)
{
    // The process id keeps test processes that run side by side from sharing a settings file.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korv_net_settings_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    plat_settings_set_folder(folder.c_str());
    struct Case {
        const char* file;  // null: no settings file
        const char* asked;
    };
    // The local address comes first in every case and those of the [Network] section follow it.
    // The same key under another section is not used.
    const Case cases[] = {
        {nullptr, "127.0.0.1"},
        {"[Network]\naddresses=10.1.2.3:24641, gamebox\n", "127.0.0.1, 10.1.2.3:24641, gamebox"},
        {"[Other]\naddresses=10.1.2.3\n", "127.0.0.1"},
    };
    static std::string field;
    for (const Case& c : cases) {
        SetUp();
        setup_guid = network_guid;
        std::filesystem::remove(folder / NETWORK_SETTINGS_FILE);
        if (c.file)
            std::ofstream(folder / NETWORK_SETTINGS_FILE) << c.file;
        // Forgets the addresses read in the case before, which would otherwise still stand in the
        // case without a file.
        plat_net_set_addresses(nullptr);
        field.clear();
        Dlg_script script;
        // Reads the address field while the dialog is open and then cancels, so each run ends with
        // the stop message checked below.
        script.actions = {dlg_call([](Plat_dialog* d) {
                              char text[256];
                              plat_dialog_get_text(d, NETDLG_ADDRESSES, text, sizeof text);
                              field = text;
                          }),
                          dlg_press(DLG_CANCEL)};
        plat_dialog_set_script(&script);
        std::string stopped;
        run("-N", &stopped);
        plat_dialog_set_script(nullptr);
        EXPECT_EQ(stopped, "No network session selected");
        EXPECT_EQ(field, c.asked) << (c.file ? c.file : "no file");
        plat_video_quit();
    }
    // The address list and the settings folder are global, so both go back to their defaults
    // before the folder is deleted.
    plat_net_set_addresses(nullptr);
    plat_settings_set_folder(nullptr);
    std::filesystem::remove_all(folder);
}

// ---- a second start of the same program

std::string helper_name() { return std::getenv("KORV_HELPER_NAME") ? std::getenv("KORV_HELPER_NAME") : ""; }

// Not a check of its own: the DISABLED_ prefix keeps it out of normal runs, and the last test
// starts it by name in a child process. It has no frame hook and idles there until it is killed.
TEST(FrameworkHelper, DISABLED_RunIdle)
{
    app = sApplication{};
    app_name_text = helper_name();
    WinMain(
        [] {
            app.name = app_name_text.c_str();
            app.no_startup_picture = 1;
            app.post_init = [] {
                std::printf("ready\n");
                // Output to a pipe is buffered, so without the flush the waiting parent would not
                // see the line.
                std::fflush(stdout);
            };
            return std::int32_t{1};
        },
        nullptr, "", PLAT_SW_SHOWNORMAL);
    // Ends the child without running static destructors or exit handlers.
    std::_Exit(0);
}

TEST_F(Framework, SecondStartEndsWithZeroAndTouchesNothing)
{
    int out = -1;
    // The child gets this test's program name, so the run below is a second start of the same
    // program.
    const pid_t pid = korv_test::spawn_helper("FrameworkHelper.DISABLED_RunIdle", app_name_text, &out);
    ASSERT_GT(pid, 0);
    // By the time post_init prints this line the first start is complete. Starting earlier could
    // let the run below become the first one.
    EXPECT_TRUE(korv_test::wait_for_line(out, "ready"));

    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(calls, (Calls{"setup"}));  // no parse, no module, no hook after the test

    // The child never ends by itself. waitpid then collects it so that no zombie process stays
    // behind.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
}

}  // namespace
