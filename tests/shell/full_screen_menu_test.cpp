// F12 in full screen (the first start's configuration), pressed through the
// window system's event queue as a real key is, headless, in the game started
// into level 1 (-kg): F12 draws the menu bar over the picture and the bar
// stays until the next F12, which hides it, and a third F12 draws it again.
// Pressed in the level's first frames, while its start camera holds the
// controls, the key takes all the same (a window shows its bar then too), and
// the camera handing the controls over leaves the bar as it is. Pressed while
// the level's briefing is up, the bar put away for it, the key does nothing,
// there or later: the bar is not drawn over the briefing only to be taken
// away again by the loading picture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "framework/app.h"
#include "framework/app_window.h"
#include "game/app_fixture.h"
#include "platform/display.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace {

using korv_test::push_key;

// What the player sees: the bar drawn over the top of the full-screen picture.
bool bar_drawn()
{
    Plat_window* w = app_main_window;
    return w && plat_window_full_screen(w) && plat_window_menu(w) && plat_window_menu_bar_shown(w) &&
           plat_window_menu_drawn_over_full_screen(w);
}

struct Run {
    int frame = 0;
    int camera_frames = 0;  // frames of the level with its start camera still flying
    korv_test::Level_frames level;
    bool in_briefing = false, briefing_shown = false, drawn_in_briefing = false;
    bool full_screen = false;
    int keys = 0;               // F12s pressed in the level
    int last_key_frame = -100;  // the program's frame of the last press
    bool frozen_when_first_drawn = false;
    std::vector<std::string> wrong;  // frames where the bar was not as the keys asked
    int wrong_after = -1;
};
Run run;
bool briefing_case = false;
void (*real_briefing)(std::int32_t, std::int32_t);
std::string instance_name;

void tap(SDL_Scancode key)
{
    push_key(key, true);
    push_key(key, false);
}

// F12 pressed at frame `at` of a count and released two frames later.
void f12_at(int n, int at)
{
    if (n == at) {
        push_key(SDL_SCANCODE_F12, true);
        ++run.keys;
        run.last_key_frame = run.frame;
    } else if (n == at + 2) {
        push_key(SDL_SCANCODE_F12, false);
    }
}

// The bar drawn after an odd number of keys in the level, else not, from the
// second frame after the last key's press (the frame after it reads it).
void check_bar(const char* stage, int n)
{
    if (run.frame < run.last_key_frame + 2)
        return;
    const bool drawn = bar_drawn();
    if (drawn && run.keys == 1 && run.frame == run.last_key_frame + 2)
        run.frozen_when_first_drawn = controls_frozen != 0;
    if (drawn != (run.keys % 2 == 1) && run.wrong_after != run.keys) {
        run.wrong_after = run.keys;  // the first such frame after each key
        run.wrong.push_back(std::string(stage) + " frame " + std::to_string(n) + " after " +
                            std::to_string(run.keys) + " F12: " + (drawn ? "drawn" : "not drawn"));
    }
}

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel full-screen menu " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        const int f = ++run.frame;
        if (f == 1) {
            real_briefing = shell_hooks.show_briefing;
            if (briefing_case) {
                // F12, then Esc to end the briefing, typed as it comes up.
                shell_hooks.show_briefing = [](std::int32_t episode, std::int32_t level) {
                    tap(SDL_SCANCODE_F12);
                    tap(SDL_SCANCODE_ESCAPE);
                    run.in_briefing = run.briefing_shown = true;
                    real_briefing(episode, level);
                    run.in_briefing = false;
                };
            } else {
                korv_test::pass_level_briefings_by();
            }
        }
        const int n = run.level.at(f);
        if (n < 0 && current_world == WORLD_SIM && controls_frozen) {
            const int c = ++run.camera_frames;
            run.full_screen = run.full_screen || (app_main_window && plat_window_full_screen(app_main_window));
            if (!briefing_case)
                f12_at(c, 2);
            check_bar("start camera", c);
        } else if (n >= 0) {
            f12_at(n, 10);
            f12_at(n, 20);
            check_bar("level", n);
        }
        game_frame();
        if (n == 30 || f > 3000)
            app_quit = 1;
    };
    return 1;
}

struct FullScreenMenu : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());  // its configuration: full screen
        app = sApplication{};
        run = {};
        // The bar as drawn while the briefing waits for its key.
        plat_set_tick_source([] {
            if (run.in_briefing && bar_drawn())
                run.drawn_in_briefing = true;
            return static_cast<std::uint32_t>(SDL_GetTicks64());
        });
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
};

std::string listed(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

TEST_F(FullScreenMenu, F12InTheLevelsFirstFramesShowsTheBarUntilTheNextF12)
{
    briefing_case = false;
    ASSERT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_NE(run.level.from, 0) << "the level's controls were never handed over";
    ASSERT_TRUE(run.full_screen) << "the level is not shown in full screen";
    ASSERT_EQ(run.keys, 3) << "the start camera flew too few frames for the first key";
    EXPECT_TRUE(run.frozen_when_first_drawn) << "the first F12 was not taken while the start camera flew";
    EXPECT_EQ("", listed(run.wrong)) << "the bar is not as the F12s asked for";
}

TEST_F(FullScreenMenu, F12WhileTheBriefingIsUpDoesNothing)
{
    briefing_case = true;
    ASSERT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_TRUE(run.briefing_shown) << "the level's start showed no briefing";
    ASSERT_NE(run.level.from, 0) << "the level's controls were never handed over";
    ASSERT_TRUE(run.full_screen) << "the level is not shown in full screen";
    EXPECT_FALSE(run.drawn_in_briefing) << "F12 drew the bar the briefing had put away (the loading picture "
                                           "then takes it away again)";
    EXPECT_EQ("", listed(run.wrong)) << "the bar is not as the F12s in the level asked for";
}

}  // namespace
