// The game program as a whole: started through WinMain on the demo data.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Code/app/gamedef.h"
#include "Code/app/gameinfo.h"
#include "Code/app/gamesetup.h"
#include "app_fixture.h"
#include "framework/app.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "support/raster_png.h"
#include "platform/window.h"
#include "World/base.h"

namespace {

int frames_run = 0;
std::uint32_t centre_pixel = 0xFFFFFFFF;
std::string instance_name;  // ctest runs cases in parallel processes: one instance name each

std::int32_t counting_setup()
{
    game_setup();
    instance_name = "Korvastel test " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        game_frame();
        const plat::Disp_shown shown = plat::disp_last_shown();
        if (shown.pixels && shown.bpp == 16)
            centre_pixel = *reinterpret_cast<const std::uint16_t*>(shown.pixels + (shown.height / 2) * shown.pitch +
                                                                   shown.width);
        if (++frames_run >= 5)
            app_quit = 1;
    };
    return 1;
}

struct GameStart : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frames_run = 0;
    }
    void TearDown() override { plat_video_quit(); }
};

TEST_F(GameStart, StartsOnTheDemoDataRunsFramesAndLeavesItsFilesInTheUserFolders)
{
    const std::uint32_t presented = plat_window_presented();
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(5, frames_run);
    EXPECT_NE(0u, centre_pixel) << "the front-end hall is drawn";
    EXPECT_GE(plat_window_presented() - presented, 5u);
    EXPECT_EQ(0, episode_count()) << "the rules are freed at the end";
    EXPECT_TRUE(std::filesystem::exists(user / "saves" / "game.inf"));
    EXPECT_TRUE(std::filesystem::exists(user / "video.inf"));
    EXPECT_TRUE(std::filesystem::exists(user / "classes.txt"));
    EXPECT_EQ(KORV_SOURCE_DIR, std::filesystem::current_path().string()) << "the start folder is put back";
    EXPECT_NE(std::string::npos, read(settings_folder / "Korvstel.cfg").find("[Current]"));
    EXPECT_NE(std::string::npos, read(settings_folder / "settings.ini").find("gamma=\"0.700000\""));
    EXPECT_EQ(std::string::npos, read(settings_folder / "settings.ini").find("Explosion_Limit"))
        << "the game's own quit saves the settings where it decides to";
}

std::int32_t quit_message_setup()
{
    counting_setup();
    app.frame_hook = [] {
        game_frame();
        ++frames_run;
        plat_post_quit(0);  // as a signal's termination request ends the loop
    };
    return 1;
}

TEST_F(GameStart, AQuitMessageEndsTheGameAsAConfirmedQuitSavingTheSettings)
{
    EXPECT_EQ(0, WinMain(quit_message_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(1, frames_run);
    EXPECT_NE(std::string::npos, read(settings_folder / "settings.ini").find("Explosion_Limit=\"6\""));
    EXPECT_TRUE(std::filesystem::exists(user / "saves" / "game.inf"));
}

// A first start (no graphics configuration) asks whether to configure the
// graphics before anything is shown; OK keeps the hardware device, and the
// options sheet opens as the game starts. (Cancel's software device is the
// graphics configuration tests' case.)
TEST_F(GameStart, AFirstStartAsksWhetherToConfigureTheGraphicsAndOpensTheSheet)
{
    std::filesystem::remove(settings_folder / "Korvstel.cfg");
    Dlg_script script;
    script.actions = {dlg_press(DLG_OK, 116), dlg_press(DLG_CANCEL)};  // the question, then the sheet
    plat_dialog_set_script(&script);
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    plat_dialog_set_script(nullptr);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(script.ran_out);
    ASSERT_EQ(2u, script.shown.size());
    EXPECT_EQ(116, script.shown[0]) << "asked first";
    EXPECT_EQ(5, frames_run) << "the game then runs";
    EXPECT_NE(std::string::npos, read(settings_folder / "Korvstel.cfg").find("vidmode=\"640 480 16\""));
}

// The command bindings' single-step mode: no step left, no frame.
std::int32_t stepping_setup()
{
    counting_setup();
    app.frame_hook = [] {
        game_frame();  // the dispatcher's first selection starts the game, presenting nothing
        single_step_mode = 1;
        step_count = 0;
        const std::uint32_t before = plat_window_presented();
        EXPECT_EQ(0, game_frame_step());
        EXPECT_EQ(before, plat_window_presented());
        step_count = 2;
        EXPECT_EQ(1, game_frame_step());
        EXPECT_EQ(before + 1, plat_window_presented());
        frames_run = 1;
        app_quit = 1;
    };
    return 1;
}

TEST_F(GameStart, SingleStepModeRunsAFrameOnlyWhileStepsAreLeft)
{
    EXPECT_EQ(0, WinMain(stepping_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(1, frames_run);
}

// What the game shows after its first frames with a clock of 50 ms a frame,
// as the real-window test runs it (KORV_TEST_CLOCK=50 KORV_TEST_FRAMES=n):
// after the first, the start picture, which the first frame (the start of the
// game) leaves on the screen; after the eighth, the front end's hall with the
// normal game's item ahead, selected. The window of the game under an X
// server must show the same.
std::uint32_t clock_ticks = 0;
korv_test::RgbImage clocked_frame;
int clocked_frames = 1;

std::int32_t clocked_setup()
{
    counting_setup();
    clock_ticks = 100000;
    plat_set_tick_source([] { return clock_ticks; });
    app.frame_hook = [] {
        game_frame();
        clock_ticks += 50;
        if (++frames_run == clocked_frames) {
            const plat::Disp_shown s = plat::disp_last_shown();
            if (s.pixels && s.bpp == 16)
                clocked_frame = korv_test::rgb_from_565(s.pixels, s.width, s.height, s.pitch);
            app_quit = 1;
        }
    };
    return 1;
}

void expect_clocked_frame(int frames, const char* reference)
{
    clocked_frame = {};
    clocked_frames = frames;
    EXPECT_EQ(0, WinMain(clocked_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    plat_set_tick_source(nullptr);
    ASSERT_EQ(640, clocked_frame.width);
    EXPECT_EQ("", korv_test::compare_with_reference(clocked_frame, reference));
}

TEST_F(GameStart, FirstClockedFrameShowsTheStartPicture) { expect_clocked_frame(1, "app/game_start.png"); }

TEST_F(GameStart, EighthClockedFrameShowsTheFrontEndWithTheNormalGameSelected)
{
    expect_clocked_frame(8, "app/front_end.png");
}

}  // namespace
