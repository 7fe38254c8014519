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
        if (f == 1)
            korv_test::pass_level_briefings_by();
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

// A quit during a level keeps for the next start the HUD mode the craft flies
// with and the border as the keys left it.
TEST_F(LevelCommands, AQuitInALevelSavesTheCraftsHudModeAndTheBorderInForce)
{
    std::int32_t hud = 0, border = -1;
    script = [&](int n) {
        if (n == 2) {
            tap(SDL_SCANCODE_H);         // toggle_hud
            tap(SDL_SCANCODE_KP_MINUS);  // shrink: one step more border
        }
        if (n == 8) {
            hud = craft()->hud_mode;
            border = view_border;
            plat_post_quit(0);  // as a termination signal: a confirmed quit
        }
    };
    run();
    ASSERT_EQ(hud, 1) << "H shows the HUD the craft started without";
    ASSERT_EQ(border, 1);
    const std::string saved = read(settings_folder / "settings.ini");
    EXPECT_NE(saved.find("Hud=\"1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Clip_ratio=\"1\""), std::string::npos) << saved;
}

// A new game chosen from the menu during a level: the new craft takes the HUD
// mode the old one flew with.
TEST_F(LevelCommands, ANewGameFromALevelKeepsTheCraftsHudMode)
{
    std::int32_t new_hud = 0;
    bool new_game = false;
    script = [&](int n) {
        if (n == 2)
            tap(SDL_SCANCODE_H);  // HUD shown (the craft starts without)
        if (n == 12) {
            ASSERT_EQ(craft()->hud_mode, 1);
            ASSERT_EQ(get_game_info(0)->game_start, 0u);  // the quick start's game
            menu_command(4035);     // new game from episode 1, level 1
        }
        if (n == 18) {
            new_game = get_game_info(0)->game_start != 0;
            new_hud = craft() ? craft()->hud_mode : 0;
            app_quit = 1;
        }
    };
    run();
    ASSERT_TRUE(new_game) << "the new game did not start";
    EXPECT_EQ(new_hud, 1);
}

// The key window in play: every row shows its key, and Enter given to a row
// is written so that either Enter key works after the save (the strafe hold
// is taken on the keypad's Enter here).
TEST_F(LevelCommands, TheKeyWindowShowsEveryRowsKeyAndEnterSavedWorksOnTheKeypad)
{
    constexpr std::int32_t ROWS_FIRST_ID = 1100, FIXED_CAMERA_ROW = 22, STRAFE_ROW = 6;
    std::string fixed_camera_text;
    Dlg_script keys;
    keys.actions.push_back(dlg_call([&](Plat_dialog* d) {
        char text[64] = "";
        plat_dialog_get_text(d, ROWS_FIRST_ID + FIXED_CAMERA_ROW, text, sizeof text);
        fixed_camera_text = text;
    }));
    for (int i = 0; i < STRAFE_ROW; ++i)
        keys.actions.push_back(dlg_key(40));            // Down
    keys.actions.push_back(dlg_key(13));                // Enter: wait for a key
    keys.actions.push_back(dlg_key(13));                // the key: Enter
    keys.actions.push_back(dlg_key('S'));               // save and close
    std::int32_t held_released = -1, held_after = -1;
    script = [&](int n) {
        if (n == 2) {
            plat_dialog_set_script(&keys);
            menu_command(4036);
            plat_dialog_set_script(nullptr);
            push_key(SDL_SCANCODE_KP_ENTER, true);
        }
        if (n == 6) {
            held_after = joystrafe_held;
            push_key(SDL_SCANCODE_KP_ENTER, false);
        }
        if (n == 10) {
            held_released = joystrafe_held;
            app_quit = 1;
        }
    };
    run();
    EXPECT_TRUE(keys.error.empty()) << keys.error;
    EXPECT_FALSE(keys.ran_out);
    EXPECT_NE(fixed_camera_text.find(" C"), std::string::npos) << fixed_camera_text;
    EXPECT_EQ(fixed_camera_text.find("---"), std::string::npos) << fixed_camera_text;
    EXPECT_EQ(held_after, 1) << "the keypad's Enter no longer holds the strafe";
    EXPECT_EQ(held_released, 0) << "its release lets go";
}

// A shape left for release (as a dead object leaves its own) is freed when
// the level is reset for a new game.
TEST_F(LevelCommands, ALevelResetFreesTheShapesLeftForRelease)
{
    constexpr const char* UNUSED = "fwspac.fsd";  // no object of the level shows it
    bool loaded_before = false, loaded_after = true;
    script = [&](int n) {
        if (n == 2) {
            loaded_before = shape_try_find(UNUSED) != nullptr;
            defer_shape_release(UNUSED);
            menu_command(4035);  // new game: the level is reset
        }
        if (n == 3) {
            loaded_after = shape_loaded(UNUSED) != nullptr;
            app_quit = 1;
        }
    };
    run();
    ASSERT_TRUE(loaded_before);
    EXPECT_FALSE(loaded_after);
}

TEST_F(LevelCommands, TheGamesEndFreesThePickupTables)
{
    std::int32_t in_play = 0;
    script = [&](int n) {
        in_play = pickup_table_count();
        if (n == 1)
            app_quit = 1;
    };
    run();
    ASSERT_GT(in_play, 0);
    EXPECT_EQ(pickup_table_count(), 0);
}

}  // namespace
