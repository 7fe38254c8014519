// Commands of a level pressed through the window system's event queue in a
// whole-program run (the developer quick start, headless): each case scripts
// its keys by the level's frames, counted from the one its controls come in.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/actors/robnav.h"
#include "Code/actors/roco.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/controls.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/savegame.h"
#include "Code/shell/settings.h"
#include "Code/shell/winshell.h"
#include "core/symbol.h"
#include "core/vbutton.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Graph/gscreen.h"
#include "platform/dialog.h"
#include "platform/window.h"
#include "World/object.h"
#include "World/replay.h"
#include "World/shape.h"

namespace {

using korv_test::push_key;

std::string instance_name;
int frame_number = 0;
korv_test::Level_frames level;
std::function<void(int)> script;  // told each level frame n from 0
// Told each program frame f from 1 and its level frame n (-1 before), when set.
std::function<void(int, int)> every_frame;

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
        if (every_frame)
            every_frame(f, n);
        else if (n >= 0)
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
        start_run();
    }
    void TearDown() override { plat_video_quit(); }
    void start_run()
    {
        app = sApplication{};
        frame_number = 0;
        level = {};
        every_frame = nullptr;
    }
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

// While the craft dies F9 does not save it, as the menu's save refuses a
// dying craft; F10 still loads the last save, which takes the death back.
TEST_F(LevelCommands, QuickSaveRefusesADyingCraftAndQuickLoadTakesTheDeathBack)
{
    const std::filesystem::path save = user / "saves" / "save3.sav";
    std::string saved, after_f9;
    std::int32_t dying = 0, dead_after_load = -1;
    script = [&](int n) {
        if (n == 2) {
            settings.last_save = 3;
            tap(SDL_SCANCODE_F9);  // saved alive
        }
        if (n == 8) {
            saved = read(save);
            const sBodyship* b = craft();
            send_msg2(player_id, getsym("hit"), 0, b->strength - b->damage + 1000);  // a fatal hit
        }
        if (n == 10) {
            dying = player_dead;
            craft()->pos.x += 20 * 1024;  // a save now would differ
            tap(SDL_SCANCODE_F9);
        }
        if (n == 14) {
            after_f9 = read(save);
            tap(SDL_SCANCODE_F10);
        }
        if (n == 24) {
            dead_after_load = player_dead;
            app_quit = 1;
        }
    };
    run();
    ASSERT_FALSE(saved.empty()) << "F9 did not save the living craft";
    ASSERT_EQ(dying, 1) << "the hit did not kill the craft";
    EXPECT_TRUE(after_f9 == saved) << "F9 saved the dying craft";
    EXPECT_EQ(dead_after_load, 0) << "F10 did not load the save during the death";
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

// A new game chosen from the menu while a queued replay plays (-P, which sets
// the entry's flag): the replay ends there and is forgotten, and the new
// game plays level 1 in its place. The replay is recorded in a game the front
// end started, or in the developer quick start, whose state file records no
// first dynamic id, or its state file's first dynamic id is made one that
// every object is above: the game controllers outlive the new game's reset.
TEST_F(LevelCommands, ANewGameDuringAReplayEndsTheReplayAndForgetsIt)
{
    const struct {
        const char* what;
        const char* recorded_with;
        const char* first_dynamic;  // written into the state file's front-end controller; null: as recorded
    } cases[] = {
        {"the front end's new game", "", nullptr},
        {"the quick start", "-kg", nullptr},
        {"a state file whose first dynamic id is 1", "", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* recorded_with = c.recorded_with;
        if (&c != cases) {  // a program run of its own, in the same folders
            game_reset_state();
            start_run();
            std::filesystem::remove(user / "Replay.rpl");
        }
        // A short recording of level 1 first.
        plat_set_tick_source(korv_test::clock_through_films);
        every_frame = [&](int f, int n) {
            if (f == 4 && !*recorded_with)
                start_new_game(1, 1);  // the front end's new-game choice
            if (n == 0)
                request_state_change(0x101);  // replay_record1
            if (n == 20)
                request_state_change(0x400);  // end_video
            if (n == 22 || f > 600)
                app_quit = 1;
        };
        ASSERT_EQ(0, WinMain(setup, nullptr, recorded_with, PLAT_SW_SHOWNORMAL));
        plat_set_tick_source(nullptr);
        ASSERT_TRUE(std::filesystem::exists(user / "Replay.rpl"));
        if (c.first_dynamic) {
            // The front-end controller's block ends with its first dynamic
            // id, the clock and the step sum; the lines end in CR LF.
            std::istringstream in(read(user / "Replay.sav"));
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line.substr(0, line.find('\r')));
            const auto block = std::find(lines.begin(), lines.end(), "(1 Gamectrl nil");
            const auto end = std::find(block, lines.end(), ")");
            ASSERT_TRUE(end != lines.end() && end - block > 4) << "no front-end controller in the state file";
            *(end - 3) = c.first_dynamic;
            std::string text;
            for (const std::string& line : lines)
                text += line + "\r\n";
            write(user / "Replay.sav", text);
        }

        game_reset_state();  // a second program run, in the same folders
        start_run();
        int played = 0, after = 0;
        std::int32_t flag_during = 0, playing_after = -1, flag_after = -1, chosen_after = -1, world_after = -1;
        bool new_game = false;
        every_frame = [&](int f, int) {
            if (after && ++after == 15) {
                playing_after = replay_playing;
                flag_after = replay_entry_flag;
                chosen_after = chosen_replay;
                world_after = current_world;
                new_game = get_game_info(0)->game_start != 0 && in_game == 1;
                app_quit = 1;
            }
            if (!after && replay_playing && ++played == 10) {
                flag_during = replay_entry_flag;
                chosen_replay = 1;  // the queue's one entry, as chosen
                menu_command(4035);  // new game from episode 1, level 1
                after = 1;
            }
            if (f > 400)
                app_quit = 1;
        };
        ASSERT_EQ(0, WinMain(setup, nullptr, "-PReplay", PLAT_SW_SHOWNORMAL));
        ASSERT_EQ(played, 10) << "the replay did not play";
        ASSERT_EQ(flag_during, 1) << "a replay queued with -P";
        EXPECT_EQ(playing_after, 0) << "the replay plays on over the new game";
        EXPECT_EQ(flag_after, 0);
        EXPECT_EQ(chosen_after, 0);
        EXPECT_EQ(world_after, WORLD_SIM);
        EXPECT_TRUE(new_game) << "the new game did not start";
    }
}

// The key window in play: every row shows its key, and a key given to a row
// works after the save as the key it is. Enter is written so that either
// Enter key works (the keypad's is pressed here); Caps Lock so that the
// command follows the key, not the lock it turns on: the strafe is held
// while the key is down and let go with it.
TEST_F(LevelCommands, TheKeyWindowShowsEveryRowsKeyAndAKeySavedWorksAsTheKey)
{
    constexpr std::int32_t ROWS_FIRST_ID = 1100, FIXED_CAMERA_ROW = 22, STRAFE_ROW = 6;
    const struct {
        const char* what;
        std::int32_t code;  // as the key window takes it
        SDL_Scancode pressed;
    } cases[] = {
        {"Enter, pressed on the keypad", 13, SDL_SCANCODE_KP_ENTER},
        {"Caps Lock", 20, SDL_SCANCODE_CAPSLOCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game_reset_state();  // a program run of its own, in the same folders
        start_run();
        std::string fixed_camera_text;
        Dlg_script keys;
        keys.actions.push_back(dlg_call([&](Plat_dialog* d) {
            char text[64] = "";
            plat_dialog_get_text(d, ROWS_FIRST_ID + FIXED_CAMERA_ROW, text, sizeof text);
            fixed_camera_text = text;
        }));
        for (int i = 0; i < STRAFE_ROW; ++i)
            keys.actions.push_back(dlg_key(40));  // Down
        keys.actions.push_back(dlg_key(13));      // Enter: wait for a key
        keys.actions.push_back(dlg_key(c.code));  // the key
        keys.actions.push_back(dlg_key('S'));     // save and close
        std::int32_t held_released = -1, held_after = -1;
        script = [&](int n) {
            if (n == 2) {
                plat_dialog_set_script(&keys);
                menu_command(4036);
                plat_dialog_set_script(nullptr);
                push_key(c.pressed, true);
            }
            if (n == 6) {
                held_after = joystrafe_held;
                push_key(c.pressed, false);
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
        EXPECT_EQ(held_after, 1) << "the key saved does not hold the strafe";
        EXPECT_EQ(held_released, 0) << "its release does not let go";
    }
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

// The debug overlay stepped round to off (Shift+F12, five times) puts the
// robnav edit cursor back to none: the node that robnav_gen (Alt+keypad 4)
// made at the craft and put the cursor on is no longer under it.
TEST_F(LevelCommands, TheOverlaySteppedRoundToOffClearsTheRobnavCursor)
{
    constexpr std::int32_t ALT = 18, PAD4 = 100;
    Object_id made = 0, after_steps = 1;
    std::int32_t mode_at_fourth = -1, mode_after = -1;
    script = [&](int n) {
        if (n == 2) {
            // A pushed Alt comes as a system key, which the keyboard module
            // leaves to the window: the buttons are pressed as it would.
            vbutton_event(ALT, 1);
            vbutton_event(PAD4, 1);
            vbutton_event(PAD4, 0);
            vbutton_event(ALT, 0);
        }
        if (n == 4)
            made = robnav_cursor();
        if (n >= 4 && n < 9) {
            if (n == 8)
                mode_at_fourth = debug_overlay_mode;
            push_key(SDL_SCANCODE_LSHIFT, true);
            tap(SDL_SCANCODE_F12);
            push_key(SDL_SCANCODE_LSHIFT, false);
        }
        if (n == 12) {
            mode_after = debug_overlay_mode;
            after_steps = robnav_cursor();
            app_quit = 1;
        }
    };
    run();
    ASSERT_NE(made, 0) << "robnav_gen put the cursor on no node";
    ASSERT_EQ(mode_at_fourth, 4) << "Shift+F12 does not step the overlay";
    EXPECT_EQ(mode_after, 0);
    EXPECT_EQ(after_steps, 0) << "the overlay's reset left the robnav cursor on its node";
}

// A border change (keypad minus) clears the screen and sets a background of
// its own; the level's visuals are applied afresh at the next frame, so that
// the view keeps the background they ask for.
TEST_F(LevelCommands, ABorderChangeKeepsTheBackgroundOfTheLevelsVisuals)
{
    std::int32_t clear_before = -1, clear_after = -1, border = -1;
    sColour before{}, after{};
    script = [&](int n) {
        if (n == 2) {
            clear_before = gscreen.background_clear;
            before = gscreen.background;
            tap(SDL_SCANCODE_KP_MINUS);
        }
        if (n == 8) {
            border = view_border;
            clear_after = gscreen.background_clear;
            after = gscreen.background;
            app_quit = 1;
        }
    };
    run();
    ASSERT_EQ(border, 1) << "the border did not change";
    EXPECT_EQ(clear_after, clear_before) << "the background's clearing";
    EXPECT_EQ(after.red, before.red);
    EXPECT_EQ(after.green, before.green);
    EXPECT_EQ(after.blue, before.blue);
}

}  // namespace
