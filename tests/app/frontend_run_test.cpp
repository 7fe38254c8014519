// Whole-program runs from the logo films into the front end, headless, with
// a script told each frame from the front end's fifth on: a refused replay
// asked for there, and a new game started from there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "Code/app/dispatch.h"
#include "Code/app/gameinfo.h"
#include "Code/app/gamesetup.h"
#include "Code/app/gamevars.h"
#include "app_fixture.h"
#include "framework/app.h"
#include "framework/cdaudio.h"
#include "platform/cdaudio.h"
#include "platform/display.h"
#include "platform/window.h"
#include "World/base.h"
#include "World/object.h"

namespace {

std::string instance_name;
int frame_number = 0;
int gui_frames = 0;
int from = 0;  // the program's frame of the front end's fifth; 0 before
std::function<void(int)> script;  // told each frame n from that one on

std::uint32_t centre_pixel()
{
    const plat::Disp_shown s = plat::disp_last_shown();
    if (!s.pixels || s.bpp != 16)
        return 0;
    return *reinterpret_cast<const std::uint16_t*>(s.pixels + (s.height / 2) * s.pitch + s.width);
}

bool craft_flies() { return player_id && object_class(player_id); }

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel front-end run " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        ++frame_number;
        if (frame_number == 1)
            korv_test::pass_level_briefings_by();
        if (!from && current_world == WORLD_GUI && ++gui_frames == 5)
            from = frame_number;
        if (from)
            script(frame_number - from);
        game_frame();
        if (frame_number > 400)
            app_quit = 1;
    };
    return 1;
}

struct FrontEndRun : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        plat_set_tick_source(korv_test::clock_through_films);
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    void run()
    {
        game_reset_state();
        app = sApplication{};
        frame_number = gui_frames = from = 0;
        ASSERT_EQ(0, WinMain(setup, nullptr, "", PLAT_SW_SHOWNORMAL));
        plat_video_quit();
        ASSERT_NE(from, 0) << "the front end never ran";
    }
};

// Shift+F9 asks for the replay; whatever part of its files is bad, the player
// is told and gets a front end that works again: its hall drawn, its craft
// flying, frame after frame.
TEST_F(FrontEndRun, ARefusedReplayGivesAMessageAndAWorkingFrontEnd)
{
    struct Case {
        const char* what;
        const char* gin;  // the episode and level companion
    } cases[] = {
        {"an episode the rules do not have", "\t99 1\n"},
        {"a level its episode does not have", "\t1 99\n"},
        {"no numbers", "replay\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(user / "Replay.gin", c.gin);
        write(user / "Replay.sav", "1\n");
        write(user / "Replay.rpl", "not a frame stream");
        write(user / "Replay.dat", "not a journal");
        int front_end_frames = 0;
        std::uint32_t hall = 0;
        script = [&](int n) {
            if (n == 0)
                pending_request = REPLAY_LOAD;  // replay_playback1
            if (n > 1 && current_world == WORLD_GUI && craft_flies() && ++front_end_frames == 10) {
                hall = centre_pixel();
                app_quit = 1;
            }
        };
        testing::internal::CaptureStderr();  // where a message box is shown headless
        run();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("Korvastel: The replay could not be played"), std::string::npos) << told;
        EXPECT_EQ(front_end_frames, 10) << "the front end did not come back";
        EXPECT_NE(hall, 0u) << "its hall is drawn";
        EXPECT_EQ(in_game, 0);
    }
}

// Back in the front end from a level its own CD track plays (from the demo's
// disc); a new game started there ends it, and the level's music begins with
// the level's first track.
TEST_F(FrontEndRun, ANewGameEndsTheFrontEndsTrack)
{
    std::int32_t front_end_track = 0, level_track = 0;
    plat::cd_set_disc_folder(KORV_SOURCE_DIR "/data/music");
    const auto track = [] { return cdaudio_playing_track() ? cdaudio_playing_track() : cdaudio_requested_track(); };
    int step = 0, since = 0;  // the script's step, and the frames it has waited
    script = [&](int n) {
        ++since;
        if (n == 0) {
            start_new_game(1, 1);  // the front end's new-game choice
            step = 1, since = 0;
        } else if (step == 1 && current_world == WORLD_SIM && since > 5) {
            pending_request = SWITCH_SIM;  // Esc: back to the front end
            step = 2, since = 0;
        } else if (step == 2 && current_world == WORLD_GUI && since > 5) {
            front_end_track = track();
            start_new_game(1, 1);
            step = 3, since = 0;
        } else if (step == 3 && current_world == WORLD_SIM && since > 2) {
            level_track = track();
            app_quit = 1;
        }
    };
    run();
    plat::cd_set_disc_folder("");
    ASSERT_EQ(front_end_track, 2);
    EXPECT_EQ(level_track, 3);
}

}  // namespace
