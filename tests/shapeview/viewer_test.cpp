#include "shapeview/viewer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/input.h"
#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "shapeview/viewdisp.h"
#include "Graph/graster.h"
#include "Graph/gscreen.h"

namespace {

int frames_wanted = 5;
int frames_run = 0;
std::string instance_name;  // ctest runs cases in parallel processes: one instance name each
std::string window_title;   // the main window's title at the last frame
Element_draw element_draw = nullptr;

std::int32_t counting_setup()
{
    viewer_setup();
    instance_name = "Viewer test " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        viewer_frame();
        window_title = plat_window_title(app_main_window);
        element_draw = viewer_state().element ? viewer_state().element->draw : nullptr;
        if (++frames_run >= frames_wanted)
            app_quit = 1;
    };
    return 1;
}

struct Viewer : testing::Test {
    void SetUp() override
    {
        app = sApplication{};
        viewer_reset_state();
        frames_run = 0;
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR "/data"));
    }
    void TearDown() override { plat_video_quit(); }
    std::int32_t run(const char* line) { return WinMain(counting_setup, nullptr, line, PLAT_SW_SHOWNORMAL); }
};

TEST_F(Viewer, StartsThroughWinMainAndDrawsFramesOfTheShape)
{
    std::uint32_t before = plat_window_presented();
    run("shapes/craft.fsd");
    EXPECT_EQ(1, viewer_state().loaded);
    EXPECT_EQ("Zobex Object Viewer - craft.fsd", window_title);
    EXPECT_GE(plat_window_presented() - before, 4u);
    EXPECT_EQ(element_draw, draw_shape_element);
}

TEST_F(Viewer, SortedOptionDrawsTheShapeSorted)
{
    run("-O shapes/craft.fsd");
    EXPECT_EQ(element_draw, viewer_sorted_draw);
}

TEST_F(Viewer, UnreadableShapeGivesTheMessageAndKeepsRunning)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korv_viewer_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bad.fsd") << "1 ZRQShape 1 100 3 0 0";  // cut short in its points
    struct Case {
        std::string line;
        const char* message;
    };
    const Case cases[] = {
        {"shapes/nothere.fsd", "Unable to read shape file: nothere.fsd"},
        {'"' + (dir / "bad.fsd").string() + '"', "Unable to read shape file: bad.fsd"},
    };
    for (const Case& c : cases) {
        SetUp();
        run(c.line.c_str());
        EXPECT_EQ(0, viewer_state().loaded) << c.line;
        EXPECT_EQ(c.message, viewer_state().last_message) << c.line;
        EXPECT_EQ(frames_wanted, frames_run) << c.line;
        TearDown();
    }
    std::filesystem::remove_all(dir);
}

TEST(ViewerCommandLine, OptionsAndQuotedWords)
{
    viewer_reset_state();
    struct Case {
        const char* option;
        const char* library;
    } cases[] = {{"le", "string.dll"}, {"LD", "stringd.dll"}, {"LX", "stringd.dll"}, {"lf", "stringf.dll"}};
    for (const Case& c : cases) {
        viewer_option(c.option);
        EXPECT_EQ(c.library, viewer_state().string_library) << c.option;
    }
    const char* argv[] = {"shapeview", "-O", "/O", "/tmp", "shapes/craft.fsd"};
    EXPECT_EQ("-O /O \"/tmp\" shapes/craft.fsd", viewer_command_line(5, argv));
    viewer_file_arg("\"my shape.fsd\"");
    EXPECT_EQ("my shape.fsd", viewer_state().file_name);
    viewer_file_arg("\"");
    EXPECT_EQ("", viewer_state().file_name);
}

TEST(ViewerMouse, DragsTurnAndPan)
{
    viewer_reset_state();
    Mouse_event down{513, 100, 100, MOUSE_LEFT};
    viewer_mouse(&down);
    Mouse_event move{512, 110, 95, MOUSE_LEFT};
    viewer_mouse(&move);
    EXPECT_EQ(400, viewer_state().angles.heading);
    EXPECT_EQ((-200) & 0xFFFF, viewer_state().angles.pitch);
    Mouse_event pan{512, 100, 100, MOUSE_RIGHT};
    viewer_mouse(&pan);
    EXPECT_EQ(-400, viewer_state().position.x);
    EXPECT_EQ(-200, viewer_state().position.y);
    Mouse_event up{514, 0, 0, 0};
    viewer_mouse(&up);
    Mouse_event ignored{512, 0, 0, MOUSE_LEFT};
    viewer_mouse(&ignored);
    EXPECT_EQ(400, viewer_state().angles.heading);
}

TEST(ViewerColours, PaletteModeIntensityAndBadIndex)
{
    std::uint32_t caps = gscreen.caps;
    gscreen.caps = 0;  // a palette display mode
    EXPECT_EQ(0, viewer_set_colour(5, sColour{1, 2, 3, 4}));
    EXPECT_EQ(0, viewer_select_colour(5));
    EXPECT_EQ(1, viewer_set_colour(0, sColour{10, 200, 30, 255}));
    EXPECT_EQ(200, viewer_effective_colour(0).blue);
    gscreen.caps = caps;
}

}  // namespace
