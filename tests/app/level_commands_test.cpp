// Commands of a level pressed through the window system's event queue in a
// whole-program run (the developer quick start, headless): each case scripts
// its keys by the level's frames, counted from the one its controls come in.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "Code/app/bodyship.h"
#include "Code/app/gameinfo.h"
#include "Code/app/gamesetup.h"
#include "Code/app/gamevars.h"
#include "Code/app/levelframe.h"
#include "Code/app/roco.h"
#include "Code/app/settings.h"
#include "Code/app/winshell.h"
#include "World/object.h"
#include "World/shape.h"
#include "Code/app/controls.h"
#include "app_fixture.h"
#include "framework/app.h"
#include "platform/dialog.h"
#include "platform/window.h"

namespace {

using korv_test::push_key;

std::string instance_name;
int frame_number = 0;
korv_test::Level_frames level;
std::function<void(int)> script;  // told each level frame n from 0

void tap(SDL_Scancode key)
{
    push_key(key, true);
    push_key(key, false);
}

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel level commands " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        const int f = ++frame_number;
        const int n = level.at(f);
        if (n >= 0)
            script(n);
        game_frame();
        if (f > 600)
            app_quit = 1;
    };
    return 1;
}

struct LevelCommands : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frame_number = 0;
        level = {};
    }
    void TearDown() override { plat_video_quit(); }
    void run()
    {
        ASSERT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
        ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    }
};

sBodyship* craft() { return bodyship_of(player_id); }

// B shows the briefing, which runs its own message loop: the keys pressed
// while it shows reach their handlers there, and must do nothing. The
// fixed-camera key C, pressed behind B, is the probe; pressed alone later
// it switches the cameras as always.
TEST_F(LevelCommands, TheBriefingKeyShowsTheBriefingWithTheControlsFrozen)
{
    std::int32_t before = -1, after_briefing = -1, after_c = -1;
    bool frozen_after = true;
    script = [&](int n) {
        if (n == 2) {
            before = craft()->fixed_cams_on;
            tap(SDL_SCANCODE_B);
            tap(SDL_SCANCODE_C);
            tap(SDL_SCANCODE_ESCAPE);  // ends the briefing
        }
        if (n == 8) {
            after_briefing = craft()->fixed_cams_on;
            frozen_after = controls_frozen != 0;
            tap(SDL_SCANCODE_C);
        }
        if (n == 14) {
            after_c = craft()->fixed_cams_on;
            app_quit = 1;
        }
    };
    run();
    EXPECT_EQ(after_briefing, before) << "C pressed during the briefing switched the cameras";
    EXPECT_FALSE(frozen_after) << "the controls stay frozen after the briefing";
    EXPECT_NE(after_c, after_briefing) << "C alone switches the cameras";
}

// While the craft dies (the flag its fatal hit sets) F9 does not save it.
TEST_F(LevelCommands, QuickSaveRefusesADyingCraft)
{
    script = [&](int n) {
        if (n == 2) {
            settings.last_save = 3;
            player_dead = 1;
            tap(SDL_SCANCODE_F9);
        }
        if (n == 10)
            app_quit = 1;
    };
    run();
    EXPECT_FALSE(std::filesystem::exists(user / "saves" / "save3.sav"));
}

}  // namespace
