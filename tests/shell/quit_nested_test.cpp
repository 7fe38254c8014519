// SIGTERM while the game runs a loop of its own inside a frame (a film, a
// briefing, a dialog, the loading screen): whichever loop takes the quit, the
// game ends through its normal shutdown with exit code 0, at once. The cases
// run one after another in this process, as program runs of their own: a
// run's quit must not end the next one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>

#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/settings.h"
#include "Graph/ufn.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

using korv_test::push_key;

struct Quit_run {
    int frame = 0;
    int signalled_at = 0;        // the frame the signal came in; 0 before
    int frames_after_signal = 0;  // frames begun after it
    korv_test::Level_frames level;
};
Quit_run run;
std::string instance_name;

void terminate_here()
{
    if (run.signalled_at)
        return;
    run.signalled_at = run.frame ? run.frame : -1;
    std::raise(SIGTERM);
}

// What each case does once the level's controls are handed over, and where
// in the game the signal comes.
struct Case {
    const char* where;
    void (*arm)();               // in the first frame: the signal's place
    SDL_Scancode modifier, key;  // pressed in the level (none: SDL_SCANCODE_UNKNOWN)
};

void (*film)(const char*);
void (*briefing)(std::int32_t, std::int32_t);
void (*dialog)(std::int32_t);
void (*loading)(const char*);

const Case cases[] = {
    {"a film (Ctrl+F12)",
     [] {
         film = control_links.play_film;
         control_links.play_film = [](const char* name) {
             terminate_here();
             film(name);
         };
     },
     SDL_SCANCODE_LCTRL, SDL_SCANCODE_F12},
    {"the level's briefing",
     [] {
         shell_hooks.show_briefing = [](std::int32_t episode, std::int32_t level) {
             terminate_here();
             briefing(episode, level);
         };
     },
     SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN},
    {"the save dialog (F9 with no last slot)",
     [] {
         dialog = control_links.open_save_load_dialog;
         control_links.open_save_load_dialog = [](std::int32_t mode) {
             terminate_here();
             dialog(mode);
         };
     },
     SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F9},
    {"the loading screen",
     [] {
         loading = shell_hooks.progress_begin;
         shell_hooks.progress_begin = [](const char* file) {
             terminate_here();
             loading(file);
         };
     },
     SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN},
};
const Case* current = nullptr;

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel quit " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        const int f = ++run.frame;
        if (f == 1) {  // the game's hooks are bound by now
            // The briefing waits for a key or ten seconds: only its own case shows it.
            briefing = shell_hooks.show_briefing;
            shell_hooks.show_briefing = [](std::int32_t, std::int32_t) {};
            current->arm();
        }
        if (run.signalled_at && ++run.frames_after_signal > 3) {
            app_quit = 1;  // the quit was lost: end the run the test's way
            return;
        }
        const int n = run.level.at(f);
        if (n == 1)
            settings.last_save = 0;
        if (current->key != SDL_SCANCODE_UNKNOWN) {
            if (n == 2 && current->modifier != SDL_SCANCODE_UNKNOWN)
                push_key(current->modifier, true);
            if (n == 3)
                push_key(current->key, true);
            if (n == 5) {
                push_key(current->key, false);
                if (current->modifier != SDL_SCANCODE_UNKNOWN)
                    push_key(current->modifier, false);
            }
        }
        game_frame();
        if (f > 300)
            app_quit = 1;
    };
    return 1;
}

struct QuitNested : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
    }
    void TearDown() override { plat_video_quit(); }
};

TEST_F(QuitNested, SigtermInsideAGameLoopEndsTheGameThroughItsShutdown)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        game_reset_state();
        app = sApplication{};
        run = Quit_run{};
        current = &c;
        std::error_code ignored;
        std::filesystem::remove(settings_folder / "settings.ini", ignored);
        EXPECT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
        ASSERT_NE(run.signalled_at, 0) << "the game never got there";
        EXPECT_EQ(run.frames_after_signal, 0) << "the game went on after the signal";
        EXPECT_TRUE(std::filesystem::exists(settings_folder / "settings.ini")) << "a quit saves the settings";
        EXPECT_EQ(ufn_current(), nullptr) << "the shutdown left the fonts it loaded";
        plat_video_quit();
    }
}

}  // namespace
