#include "shapeview/viewer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <SDL.h>

#include "core/fileio.h"
#include "core/input.h"
#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "Graph/fpsread.h"
#include "Graph/glight.h"
#include "Graph/graster.h"
#include "Graph/gscreen.h"
#include "platform/display.h"
#include "platform/menu.h"
#include "shapeview/viewdisp.h"
#include "support/menu_watch.h"
#include "support/push_key.h"
#include "support/raster_png.h"
#include "World/shape.h"

namespace {

// Every run of this program broadcasts over a runtime folder of its own, so
// that its reload messages never reach the viewers of another run, nor theirs
// this one's. Helper children inherit the folder.
struct Private_runtime {
    std::string dir;
    Private_runtime()
    {
        if (std::getenv("KORV_VIEWER_TEST_RUNTIME"))
            return;
        char made[] = "/tmp/korv_viewer_rt_XXXXXX";
        if (!mkdtemp(made))
            return;
        dir = made;
        setenv("XDG_RUNTIME_DIR", made, 1);
        setenv("KORV_VIEWER_TEST_RUNTIME", made, 1);
    }
    ~Private_runtime()
    {
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }
} private_runtime;

int frames_wanted = 5;
int frames_run = 0;
std::string instance_name;  // ctest runs cases in parallel processes: one instance name each
std::string window_title;   // the main window's title at the last frame
Element_draw element_draw = nullptr;
std::function<void(int frame)> after_frame;  // run after each frame, given its number from 0

std::int32_t counting_setup()
{
    viewer_setup();
    instance_name = "Viewer test " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        viewer_frame();
        window_title = plat_window_title(app_main_window);
        element_draw = viewer_state().element ? viewer_state().element->draw : nullptr;
        if (after_frame)
            after_frame(frames_run);
        if (++frames_run >= frames_wanted)
            app_quit = 1;
    };
    return 1;
}

// The frame clock: 50 ms a frame, moved on by the frame hook.
std::uint32_t ticks = 0;

struct Viewer : testing::Test {
    void SetUp() override
    {
        app = sApplication{};
        viewer_reset_state();
        frames_run = 0;
        frames_wanted = 5;
        after_frame = nullptr;
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR "/data"));
    }
    void TearDown() override
    {
        after_frame = nullptr;
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    std::int32_t run(const char* line) { return WinMain(counting_setup, nullptr, line, PLAT_SW_SHOWNORMAL); }
    // Runs with the fixed clock; `each` runs after every frame.
    void run_clocked(const char* line, int frames, std::function<void(int)> each)
    {
        ticks = 100000;
        plat_set_tick_source([] { return ticks; });
        frames_wanted = frames;
        after_frame = [each](int frame) {
            if (each)
                each(frame);
            ticks += 50;
        };
        run(line);
    }
};

// The picture on the screen, as RGB.
korv_test::RgbImage front_buffer()
{
    plat::Disp_shown s = plat::disp_last_shown();
    if (!s.pixels)
        return {};
    return s.bpp == 8 ? korv_test::rgb_from_8(s.pixels, s.width, s.height, s.pitch, s.palette)
                      : korv_test::rgb_from_565(s.pixels, s.width, s.height, s.pitch);
}

TEST_F(Viewer, StartsThroughWinMainAndDrawsFramesOfTheShape)
{
    std::uint32_t before = plat_window_presented();
    run("shapes/craft.fsd");
    EXPECT_EQ(1, viewer_state().loaded);
    EXPECT_EQ("Zobex Object Viewer - craft.fsd", window_title);
    EXPECT_GE(plat_window_presented() - before, 4u);
    EXPECT_EQ(element_draw, draw_shape_element);
}

TEST_F(Viewer, FrameAfterTwentyClockedFramesMatchesItsReference)
{
    // The craft turned by 20 frames of 50 ms, grey in the viewer's colour on
    // black; the frame-rate read-out first shows one frame later. Drawn
    // polygon by polygon (-S) it turns alike and shows the same picture.
    struct Case {
        const char* line;
        const char* reference;
    };
    const Case cases[] = {
        {"shapes/craft.fsd", "viewer/craft_turning.png"},
        {"-S shapes/craft.fsd", "viewer/craft_turning.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        korv_test::RgbImage shown;
        run_clocked(c.line, 20, [&](int frame) {
            if (frame == 19)
                shown = front_buffer();
        });
        ASSERT_EQ(640, shown.width);
        EXPECT_EQ("", korv_test::compare_with_reference(shown, c.reference));
        TearDown();
    }
}

// Pushes SDL mouse events at the main window; (x, y) in client pixels.
void push_mouse(Uint32 type, Uint8 button, Uint32 state, std::int32_t x, std::int32_t y)
{
    SDL_Event e{};
    e.type = type;
    // Client pixels as window pixels: below the menu bar, or in full screen
    // where the frame is scaled onto the screen.
    if (plat_window_full_screen(app_main_window))
        plat_window_frame_to_window(plat_window_sdl_id(app_main_window), &x, &y);
    else
        y += plat_menu_bar_height();
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = plat_window_sdl_id(app_main_window);
        e.motion.state = state;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = plat_window_sdl_id(app_main_window);
        e.button.button = button;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

TEST_F(Viewer, MouseDragsThroughTheEventQueueTurnPanAndMoveTheLight)
{
    struct Result {
        GAngles angles;
        GVector position;
        GVector light;
        korv_test::RgbImage frame;
    };
    // Events pushed after frame 2 reach the viewer before frame 3 draws.
    auto drag = [&](Uint8 button, Uint32 state, std::int32_t dx, std::int32_t dy) {
        Result r{};
        run_clocked("shapes/craft.fsd", 8, [&](int frame) {
            if (frame == 1) {
                // The window takes the focus, as a window manager gives it
                // (the dummy video driver never does): the mouse module
                // passes events on only to an active window.
                SDL_Event focus{};
                focus.type = SDL_WINDOWEVENT;
                focus.window.windowID = plat_window_sdl_id(app_main_window);
                focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
                SDL_PushEvent(&focus);
            }
            if (state && frame == 2) {
                if (button)
                    push_mouse(SDL_MOUSEBUTTONDOWN, button, 0, 100, 100);
                if (state == (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK))
                    push_mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 100, 100);
                push_mouse(SDL_MOUSEMOTION, 0, state, 100 + dx, 100 + dy);
                push_mouse(SDL_MOUSEBUTTONUP, button, 0, 100 + dx, 100 + dy);
            }
            if (frame == 7) {
                r.angles = viewer_state().angles;
                r.position = viewer_state().position;
                r.light = glights.lights[glights.handles[viewer_state().light] - 1].position;
                r.frame = front_buffer();
            }
        });
        return r;
    };
    const Result still = drag(0, 0, 0, 0);
    SetUp();
    const Result turned = drag(SDL_BUTTON_LEFT, SDL_BUTTON_LMASK, 10, -5);
    EXPECT_EQ((still.angles.heading + 400) & 0xFFFF, turned.angles.heading);
    EXPECT_EQ((still.angles.pitch - 200) & 0xFFFF, turned.angles.pitch);
    SetUp();
    const Result panned = drag(SDL_BUTTON_RIGHT, SDL_BUTTON_RMASK, 10, -5);
    EXPECT_EQ(still.position.x + 400, panned.position.x);
    EXPECT_EQ(still.position.y + 200, panned.position.y);
    EXPECT_EQ(still.angles.heading, panned.angles.heading);
    // Both buttons, moved to the centre of the client area: the light goes to x 0, y 0.
    SetUp();
    Plat_rect client{};
    Result lit{};
    {
        run_clocked("shapes/craft.fsd", 1, [&](int) { client = app_client_rect(); });
        SetUp();
        const std::int32_t cx = (client.right - client.left) / 2, cy = (client.bottom - client.top) / 2;
        lit = drag(SDL_BUTTON_LEFT, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, cx - 100, cy - 100);
    }
    EXPECT_EQ(0, lit.light.x);
    EXPECT_EQ(0, lit.light.y);
    EXPECT_EQ(still.light.z, lit.light.z);
    EXPECT_EQ(still.angles.heading, lit.angles.heading);
    EXPECT_EQ(still.position.x, lit.position.x);
    // The turned and panned frames differ from the still one. The light
    // starts and ends behind the shape, so its front faces stay as they were.
    auto differs = [](const korv_test::RgbImage& a, const korv_test::RgbImage& b) { return a.rgb != b.rgb; };
    EXPECT_TRUE(differs(still.frame, turned.frame));
    EXPECT_TRUE(differs(still.frame, panned.frame));
    EXPECT_FALSE(differs(still.frame, lit.frame));
}

// A triangle of three points, unlike every demo shape.
const char* const triangle_shape = "2 ZRQShape 1 1000 3 -2048 -2048 0 2048 -2048 0 0 2048 0 1 c0 3 0 1 2\n";

// Esc with the File menu open closes the menu and leaves the viewer running;
// Esc again then quits it. The click and the keys go through SDL's queue.
korv_test::Menu_watch menu_esc;
void (*viewer_hook)(std::uint32_t, std::uintptr_t, std::intptr_t) = nullptr;

void watch_menu(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    menu_esc.see(message, wparam);
    if (viewer_hook)
        viewer_hook(message, wparam, lparam);
}

TEST_F(Viewer, EscWithTheFileMenuOpenClosesTheMenuAndThenQuits)
{
    menu_esc = {};
    int closed_at = -1;
    run_clocked("-W shapes/craft.fsd", 60, [&](int frame) {  // in a window, where the bar is drawn
        if (frame == 0) {
            viewer_hook = app.window_message_hook;
            app.window_message_hook = watch_menu;
        }
        if (frame == 2)  // on "File", the bar's first popup
            korv_test::push_click(16, plat_menu_bar_height() / 2);
        if (menu_esc.closed && closed_at < 0) {
            closed_at = frame;
            korv_test::push_key(SDL_SCANCODE_ESCAPE, true);
            korv_test::push_key(SDL_SCANCODE_ESCAPE, false);
        }
    });
    EXPECT_EQ(menu_esc.opened, 1) << "the click on the bar opens the File menu";
    EXPECT_TRUE(menu_esc.esc_pushed);
    EXPECT_FALSE(menu_esc.esc_to_program) << "Esc in the open menu reaches the viewer";
    EXPECT_EQ(menu_esc.closed, 1) << "the menu closes";
    ASSERT_GE(closed_at, 0);
    EXPECT_LT(frames_run, 60) << "Esc with the menu closed quits";
    EXPECT_LE(frames_run, closed_at + 3);
}

// Run in a child by the reload test: writes the temporary shape into
// $KORV_VIEWTMP_DIR and asks every viewer of this user (of this test run) to
// load it.
// With $KORV_VIEWTMP_SHAPE set it writes that shape file, with its ".FSI" and
// ".FTI" companions, instead of an untextured triangle.
TEST(ViewerHelper, DISABLED_WriteViewTmpAndBroadcast)
{
    const char* dir = std::getenv("KORV_VIEWTMP_DIR");
    ASSERT_NE(nullptr, dir);
    if (const char* shape = std::getenv("KORV_VIEWTMP_SHAPE")) {
        const std::filesystem::path from = shape;
        for (const char* ext : {".FSI", ".FTI"})
            std::filesystem::copy_file(std::filesystem::path(from).replace_extension(ext),
                                       std::string(dir) + "/~view" + ext,
                                       std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(from, std::string(dir) + "/~view.tmp",
                                   std::filesystem::copy_options::overwrite_existing);
    } else {
        std::ofstream(std::string(dir) + "/~view.tmp") << triangle_shape;
    }
    plat_broadcast_message(plat_register_message("ZRQ_VIEWLOAD"), 0, 0);
    std::exit(0);
}

pid_t spawn_helper(const char* test)
{
    std::string filter = std::string("--gtest_filter=") + test;
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(),
                    const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// The other program of the reload tests, started at the viewer's third frame:
// it writes the temporary shape and broadcasts the view-load message. The
// viewer's frames poll it without waiting long.
struct Other_program {
    pid_t child = -1;
    int status = -1;  // its exit status once it has ended
    void on_frame(int frame)
    {
        if (frame == 2)
            child = spawn_helper("ViewerHelper.DISABLED_WriteViewTmpAndBroadcast");
        if (child > 0 && status < 0) {
            int s = 0;
            if (waitpid(child, &s, WNOHANG) == child)
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 100;
            else
                SDL_Delay(5);
        }
    }
    void wait()
    {
        if (child > 0 && status < 0)
            waitpid(child, &status, 0);
    }
};

// $TMPDIR as the test found it, put back at its end.
struct Saved_tmpdir {
    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ~Saved_tmpdir()
    {
        if (saved.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved.c_str(), 1);
    }
};

TEST_F(Viewer, ReloadMessageFromAnotherProgramShowsTheNewShape)
{
    // The temporary shape lies in $TMPDIR, else in this user's private
    // runtime folder (never in the shared /tmp).
    const std::filesystem::path tmpdir =
        std::filesystem::temp_directory_path() / ("korv_viewtmp_" + std::to_string(getpid()));
    std::filesystem::create_directories(tmpdir);
    const Saved_tmpdir saved;
    struct Case {
        bool tmpdir_set;
        std::string folder;  // where the other program writes the file
    };
    const Case cases[] = {{true, tmpdir.string()}, {false, plat_runtime_dir()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir_set ? "TMPDIR set" : "TMPDIR unset");
        ASSERT_FALSE(c.folder.empty());
        SetUp();
        if (c.tmpdir_set)
            setenv("TMPDIR", tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        setenv("KORV_VIEWTMP_DIR", c.folder.c_str(), 1);
        Other_program other;
        int reloaded_at = -1;
        std::int32_t points = 0;
        std::uint32_t presented_then = 0;
        run_clocked("shapes/craft.fsd", 200, [&](int frame) {
            other.on_frame(frame);
            if (reloaded_at < 0 && viewer_state().file_name == "~view.tmp" && viewer_state().element) {
                reloaded_at = frame;
                points = element_shape_level(viewer_state().element)->mesh->point_count;
                presented_then = plat_window_presented();
            }
            if (reloaded_at >= 0 && frame == reloaded_at + 3)
                app_quit = 1;
        });
        other.wait();
        std::filesystem::remove(std::filesystem::path(c.folder) / "~view.tmp");
        EXPECT_EQ(0, other.status);
        EXPECT_GE(reloaded_at, 0) << "the viewer never loaded the temporary shape";
        EXPECT_EQ(3, points);
        EXPECT_EQ("Zobex Object Viewer - Varuv32 File", window_title);
        EXPECT_GE(plat_window_presented() - presented_then, 3u) << "frames go on after the reload";
        TearDown();
    }
    unsetenv("KORV_VIEWTMP_DIR");
    std::filesystem::remove_all(tmpdir);
}

// Started in the data folder without a shape, the viewer takes its shape and
// texture folder from the data folder's project file: the frame-rate read-out
// finds its digits there, and a demo shape another program sends as the
// temporary shape finds its texture pictures there.
TEST_F(Viewer, StartedInTheDataFolderWithoutAShapeItWorksInTheProjectsShapeFolder)
{
    const std::filesystem::path tmpdir =
        std::filesystem::temp_directory_path() / ("korv_viewproj_" + std::to_string(getpid()));
    std::filesystem::create_directories(tmpdir);
    const Saved_tmpdir saved;
    setenv("TMPDIR", tmpdir.c_str(), 1);
    setenv("KORV_VIEWTMP_DIR", tmpdir.c_str(), 1);
    setenv("KORV_VIEWTMP_SHAPE", KORV_SOURCE_DIR "/data/shapes/craft.fsd", 1);
    std::string folder;
    bool digits = false;
    Other_program other;
    int reloaded_at = -1;
    run_clocked("", 200, [&](int frame) {
        if (frame == 0) {
            folder = shape_texture_dir() ? shape_texture_dir()->directory : "";
            digits = digits_surface() != nullptr;
        }
        other.on_frame(frame);
        if (reloaded_at < 0 && viewer_state().loaded)
            reloaded_at = frame;
        if (reloaded_at >= 0 && frame == reloaded_at + 3)
            app_quit = 1;
    });
    other.wait();
    unsetenv("KORV_VIEWTMP_SHAPE");
    unsetenv("KORV_VIEWTMP_DIR");
    std::filesystem::remove_all(tmpdir);
    EXPECT_EQ("shapes/", folder);
    EXPECT_TRUE(digits) << "no frame-rate digits";
    EXPECT_EQ(0, other.status);
    ASSERT_GE(reloaded_at, 0) << "the viewer never loaded the temporary shape";
    EXPECT_EQ("~view.tmp", viewer_state().file_name);
    EXPECT_EQ("", viewer_state().last_message) << "its texture picture was not found";
}

TEST_F(Viewer, TerminationSignalEndsThroughTheNormalShutdown)
{
    // SIGTERM after frame 2: no more frames, the viewer's tidy-up runs and
    // the exit code is 0, as after Esc.
    std::int32_t result = -1;
    {
        ticks = 100000;
        plat_set_tick_source([] { return ticks; });
        frames_wanted = 200;
        after_frame = [](int frame) {
            ticks += 50;
            if (frame == 2)
                raise(SIGTERM);
        };
        result = run("shapes/craft.fsd");
    }
    EXPECT_EQ(0, result);
    EXPECT_LE(frames_run, 4) << "the frames went on after the signal";
    EXPECT_EQ(0, viewer_light_count()) << "the viewer's tidy-up did not run";
}

TEST_F(Viewer, FullScreenToggleLeavesFullScreenOnlyWhereTheDisplayCanRunInAWindowAndDrawsOn)
{
    struct Step {
        bool display_can_window;
        bool full_screen_after;
    };
    // The viewer starts in full screen.
    const Step steps[] = {{false, true}, {true, false}, {false, true}, {true, false}};
    std::vector<bool> seen;
    std::size_t shape_pixels = 0;
    run_clocked("shapes/craft.fsd", 4, [&](int frame) {
        if (frame == 3) {
            // The shape is still drawn on the display made again (below the
            // renderer's name at the top).
            const korv_test::RgbImage f = front_buffer();
            for (std::size_t i = std::size_t(f.width) * 60 * 3; i < f.rgb.size(); i += 3)
                if (f.rgb[i] || f.rgb[i + 1] || f.rgb[i + 2])
                    ++shape_pixels;
        }
        if (frame != 0)
            return;
        for (const Step& s : steps) {
            if (s.display_can_window)
                gscreen.caps |= 0x40;
            else
                gscreen.caps &= ~0x40u;
            viewer_toggle_fullscreen();
            GConfig c;
            get_graphics_config(c);
            seen.push_back((c.flags & GCF_FULL_SCREEN) != 0);
            EXPECT_EQ(seen.back(), plat_window_full_screen(app_main_window));
        }
    });
    ASSERT_EQ(std::size(steps), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(steps[i].full_screen_after, seen[i]) << "step " << i;
    EXPECT_GT(shape_pixels, 2000u) << "the shape is no longer drawn after the changes";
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

TEST_F(Viewer, UnreadableTexturePictureGivesTheMessageAndShowsTheShapeUntextured)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korv_viewer_tex_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A triangle whose polygon uses texture 1 of its list.
    std::ofstream(dir / "tri.fsd") << "1 ZRQShape 1 100 3 0 0 0 200 0 0 0 200 0 1 105 3 0 1 2";
    std::string huge(128, '\0');  // a PCX header claiming 60000 x 60000
    huge[0] = 10, huge[1] = 5, huge[2] = 1, huge[3] = 8, huge[65] = 1;
    huge[8] = huge[10] = 0x5F, huge[9] = huge[11] = static_cast<char>(0xEA);
    huge[66] = 0x60, huge[67] = static_cast<char>(0xEA);
    struct Case {
        const char* picture;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"cut.pcx", std::string("\x0a\x05\x01\x08", 4), "Unable to read texture cut.pcx: Not recognised as a PCX image file"},
        {"huge.pcx", huge, "Unable to read texture huge.pcx: Not recognised as a PCX image file"},
        {"junk.tga", std::string(64, 'x'),
         "Unable to read texture junk.tga: Not a supported TARGA image file junk.tga"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::ofstream(dir / c.picture, std::ios::binary) << c.bytes;
        std::ofstream(dir / "tri.FTI") << "tex 2\n" << c.picture << "\n64 64\n1 3  0 0  63 0  63 63\n";
        run(('"' + (dir / "tri.fsd").string() + '"').c_str());
        EXPECT_EQ(1, viewer_state().loaded) << c.picture;
        EXPECT_EQ(c.message, viewer_state().last_message) << c.picture;
        EXPECT_EQ(frames_wanted, frames_run) << c.picture;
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
    EXPECT_EQ("-O /O \"/tmp\" shapes/craft.fsd", app_command_line(5, argv));
    viewer_file_arg("\"my shape.fsd\"");
    EXPECT_EQ("my shape.fsd", viewer_state().file_name);
    viewer_file_arg("\"");
    EXPECT_EQ("", viewer_state().file_name);
}

TEST(ViewerProject, TheLastOfThreeWordsNamesTheShapeFolder)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korv_project_" + std::to_string(getpid()));
    for (const char* sub : {"start", "models", "only", "abs"})
        std::filesystem::create_directories(dir / sub);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    fileio_setup();
    setup_shape("start");
    const std::string absolute = (dir / "abs").string() + "/";
    struct Case {
        std::string file;  // empty: no project.dat
        std::int32_t answer;
        std::string folder;  // the shape path's folder afterwards
    };
    const Case cases[] = {
        {"", 0, "start/"},
        {"one two models\n", 1, "models/"},
        {"only\n", 1, "only/"},               // fewer words: the last one read
        {"a b " + absolute + "\n", 1, absolute},  // an absolute folder as given
        {"a b missing\n", 1, absolute},        // a folder that is not there: the old paths stay
    };
    for (const Case& c : cases) {
        std::filesystem::remove("project.dat");
        if (!c.file.empty())
            std::ofstream("project.dat") << c.file;
        EXPECT_EQ(c.answer, viewer_read_project()) << c.file;
        ASSERT_NE(nullptr, shape_dir());
        EXPECT_EQ(c.folder, shape_dir()->directory) << c.file;
        EXPECT_EQ(c.folder, shape_texture_dir()->directory) << c.file;
    }
    shape_tidyup();
    fileio_tidyup();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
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
