// The game as a whole, headless: start, the front end, level 1 of the demo
// episode (the front end's new-game choice), and back to the front end, with
// no fatal stop. The level holds the player's craft, so play stays in it
// until the Esc command's request takes it back to the front end.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <SDL2/SDL.h>

#include "Code/objects/gamevars.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "framework/app.h"
#include "framework/cdaudio.h"
#include "game/app_fixture.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

std::string instance_name;
int frame_number = 0;
std::vector<std::int32_t> worlds;  // the current world after each frame

std::int32_t whole_run_setup()
{
    game_setup();
    instance_name = "Korvastel whole run " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        ++frame_number;
        if (frame_number == 4) {
            start_new_game(1, 1);  // what the front end's "new game" choice does
        } else if (frame_number == 10) {
            pending_request = ENTER_GUI;  // what Esc in the level asks for
        }
        game_frame();
        worlds.push_back(current_world);
        if (frame_number == 14)
            app_quit = 1;
    };
    return 1;
}

struct WholeRun : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frame_number = 0;
        worlds.clear();
        // Fresh settings: the normal start plays the logo films first.
        plat_set_tick_source(korv_test::clock_through_films);
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
};

TEST_F(WholeRun, StartFrontEndLevelOneAndBack)
{
    EXPECT_EQ(0, WinMain(whole_run_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(14u, worlds.size());
    EXPECT_EQ(WORLD_GUI, worlds[0]) << "the first selection starts the game into the front end";
    EXPECT_EQ(WORLD_GUI, worlds[2]);
    EXPECT_EQ(WORLD_SIM, worlds[3]) << "the new game loads level 1";
    EXPECT_EQ(WORLD_SIM, worlds[8]) << "level 1 stays in play";
    EXPECT_EQ(WORLD_GUI, worlds[10]) << "Esc leaves it";
    EXPECT_EQ(WORLD_GUI, worlds[13]);
    EXPECT_EQ(0, level_complete + game_over);
    EXPECT_EQ(1u, get_game_info(0)->episode);
    EXPECT_EQ(1u, get_game_info(0)->level);
}

// The player's own way in: the front end's craft starts facing the normal
// game's item, and Return (select_option) chooses it. The key goes in through
// the window system's event queue, as a real key does.
sGameinfo chosen{};
Object_id craft_at_end = 0;

using korv_test::push_key;

std::int32_t key_start_setup()
{
    game_setup();
    instance_name = "Korvastel key start " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        ++frame_number;
        if (frame_number == 6)
            push_key(SDL_SCANCODE_RETURN, true);
        else if (frame_number == 8)
            push_key(SDL_SCANCODE_RETURN, false);
        game_frame();
        worlds.push_back(current_world);
        if (frame_number == 30) {
            chosen = *get_game_info(0);  // the run's end clears the slot
            craft_at_end = player_id;
            app_quit = 1;
        }
    };
    return 1;
}

TEST_F(WholeRun, ReturnInTheFrontEndStartsANormalGameInLevelOne)
{
    EXPECT_EQ(0, WinMain(key_start_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(30u, worlds.size());
    EXPECT_EQ(WORLD_GUI, worlds[4]) << "the game starts in the front end";
    EXPECT_EQ(WORLD_SIM, worlds.back()) << "the key's choice loads level 1";
    EXPECT_EQ(1u, chosen.episode);
    EXPECT_EQ(1u, chosen.level);
    EXPECT_EQ(2, chosen.ship_type) << "at the normal difficulty";
    EXPECT_NE(0, craft_at_end);
}

std::int32_t quick_start_setup()
{
    game_setup();
    instance_name = "Korvastel quick start " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        ++frame_number;
        game_frame();
        worlds.push_back(current_world);
        if (frame_number == 50)
            app_quit = 1;  // a run that did not end by itself
    };
    return 1;
}

TEST_F(WholeRun, TheDeveloperQuickStartLoadsLevelOneWithThePlayersCraft)
{
    EXPECT_EQ(0, WinMain(quick_start_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_GE(worlds.size(), 2u);
    EXPECT_EQ(WORLD_SIM, worlds[0]) << "straight into level 1";
    EXPECT_EQ(0, level_loaded) << "the level's start camera has flown";
    // The level holds the player's craft: play stays in it until the quit.
    EXPECT_EQ(50u, worlds.size());
    EXPECT_EQ(WORLD_SIM, worlds.back());
    EXPECT_NE(0, player_id);
}

// With the music on ("In order" in the settings), the front end plays its
// track from the program's start, not only on the way back from a level. The
// demo's music folder holds track 2 (found from the folder the game starts
// in, though the game then works in the user folder).
std::int32_t front_end_track = 0;

std::int32_t music_start_setup()
{
    game_setup();
    instance_name = "Korvastel music start " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        ++frame_number;
        game_frame();
        worlds.push_back(current_world);
        if (frame_number == 20) {
            front_end_track = cdaudio_playing_track();
            app_quit = 1;
        }
    };
    return 1;
}

TEST_F(WholeRun, MusicOnPlaysTheFrontEndTrackFromTheStart)
{
    front_end_track = 0;
    write(settings_folder / "settings.ini", "[Options]\r\nCd_Player=\"1\"\r\n");
    EXPECT_EQ(0, WinMain(music_start_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(20u, worlds.size());
    EXPECT_EQ(WORLD_GUI, worlds.back());
    EXPECT_EQ(2, front_end_track);
}

}  // namespace
