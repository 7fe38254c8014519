#include "framework/app_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/app_window.h"
#include "framework/netplay.h"

namespace {

std::uint32_t fake_now = 0;
std::vector<std::string> hooks;

struct Loop : testing::Test {
    void SetUp() override
    {
        app = sApplication{};
        app.pause_hook = [] { hooks.push_back("pause"); };
        app.resume_hook = [] { hooks.push_back("resume"); };
        hooks.clear();
        app_loop_reset();
        app_running = 1;
        app_quit = 0;
        app_paused = 0;
        app_graphics_up = 0;
        app_active = 1;
        app_in_menu_loop = 0;
        fake_now = 50000;
        plat_set_tick_source([] { return fake_now; });
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        app_running = 0;
        app_loop_reset();
        frame_functions_tidyup();
    }
};

TEST_F(Loop, FrameTimingClampsEachFrame)
{
    struct Case {
        std::uint32_t advance;
        std::int32_t ms, time, clock;
    };
    const Case cases[] = {
        {0, 10, 1, 2},           // the first frame counts as 10 ms
        {3, 10, 1, 3},           // below 10 ms counts as 10
        {250, 250, 25, 28},
        {5000, 1000, 100, 128},  // a long frame advances the clock by a second only
        {1999, 1000, 100, 228},
        {37, 37, 3, 231},
    };
    app_reset_clock();
    std::int32_t frames = 0;
    for (const Case& c : cases) {
        fake_now += c.advance;
        app_frame_timing();
        ++frames;
        EXPECT_EQ(frame_ms, c.ms) << c.advance;
        EXPECT_EQ(frame_time, c.time) << c.advance;
        EXPECT_EQ(game_clock, c.clock) << c.advance;
        EXPECT_EQ(frame_rate, 1000 / c.ms) << c.advance;
        EXPECT_EQ(frame_count, frames);
    }
}

TEST_F(Loop, TickWrapIsHarmless)
{
    fake_now = 0xFFFFFFF0u;
    app_frame_timing();
    fake_now = 0x20;  // 48 ms later, across the wrap
    app_frame_timing();
    EXPECT_EQ(frame_ms, 48);
}

TEST_F(Loop, NestedPausesStopTheClockUntilTheLastResume)
{
    app_frame_timing();
    const std::int32_t clock = game_clock;
    EXPECT_EQ(app_pause(1), 1);
    EXPECT_EQ(app_pause(1), 0);
    EXPECT_EQ(app_paused, 1);
    fake_now += 3000;
    app_frame_timing();  // the clock is stopped: nothing happens
    EXPECT_EQ(game_clock, clock);
    EXPECT_EQ(app_pause(0), 0);
    EXPECT_EQ(app_paused, 1);
    fake_now += 3000;
    EXPECT_EQ(app_pause(0), 1);
    EXPECT_EQ(app_paused, 0);
    EXPECT_EQ(app_pause(0), 0);  // unbalanced resume at depth 0
    EXPECT_EQ(app_pause_depth(), 0);
    fake_now += 40;
    app_frame_timing();
    EXPECT_EQ(frame_ms, 40);  // the paused six seconds are not counted
    EXPECT_EQ(game_clock, clock + 4);
    EXPECT_EQ(hooks, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_EQ(app_cursor_hide, 1);
}

TEST_F(Loop, PauseBeforeTheLoopRunsCallsNoHook)
{
    app_running = 0;
    app_pause(1);
    EXPECT_EQ(app_paused, 1);
    app_pause(0);
    EXPECT_TRUE(hooks.empty());
}

TEST_F(Loop, DeactivationSharesThePauseDepth)
{
    app_pause(1);  // a dialog holds a pause
    app_window_proc(nullptr, WM_ACTIVATE, 0, 0);
    EXPECT_EQ(app_active, 0);
    EXPECT_EQ(app_pause_depth(), 2);
    app_window_proc(nullptr, WM_ACTIVATE, 1, 0);
    EXPECT_EQ(app_pause_depth(), 1);
    EXPECT_EQ(app_paused, 1);
    app_window_proc(nullptr, WM_ENTERMENULOOP, 0, 0);
    app_window_proc(nullptr, WM_ENTERMENULOOP, 0, 0);  // already in the menu loop: ignored
    EXPECT_EQ(app_pause_depth(), 2);
    app_window_proc(nullptr, WM_EXITMENULOOP, 0, 0);
    app_pause(0);
    EXPECT_EQ(app_paused, 0);
    EXPECT_EQ(hooks, (std::vector<std::string>{"pause", "resume"}));
}

// While a network session is open the inactive window takes no pause: the
// other players play on. A dialog's pause stays held across it.
TEST_F(Loop, AnInactiveWindowInANetworkSessionTakesNoPause)
{
    app_network = 1;
    netplay_state()->session_open = true;
    app_window_proc(nullptr, WM_ACTIVATE, 0, 0);
    EXPECT_EQ(app_active, 0);
    EXPECT_EQ(app_paused, 0);
    EXPECT_EQ(app_pause_depth(), 0);
    app_window_proc(nullptr, WM_ACTIVATE, 1, 0);
    EXPECT_EQ(app_pause_depth(), 0);
    app_pause(1);  // a dialog holds a pause
    app_window_proc(nullptr, WM_ACTIVATE, 0, 0);
    app_window_proc(nullptr, WM_ACTIVATE, 1, 0);
    EXPECT_EQ(app_pause_depth(), 1) << "the window's activation took the dialog's pause";
    EXPECT_EQ(app_paused, 1);
    app_pause(0);
    netplay_state()->session_open = false;
    app_network = 0;
    EXPECT_EQ(hooks, (std::vector<std::string>{"pause", "resume"}));
}

// A screen whose rows are longer than width x bytes per pixel.
struct Fake_screen {
    std::int32_t width, height, bpp, pitch;
    std::vector<std::uint8_t> bits;
    Fake_screen(std::int32_t w, std::int32_t h, std::int32_t b, std::int32_t p)
        : width(w), height(h), bpp(b), pitch(p), bits(static_cast<std::size_t>(p) * h, 0xEE)
    {
    }
    App_screen_lock lock(std::uint8_t format_tag = 1)
    {
        App_screen_lock l;
        l.bits = bits.data();
        l.pitch = pitch;
        l.width = width;
        l.height = height;
        l.bytes_per_pixel = bpp;
        l.format[0] = format_tag;
        return l;
    }
};

TEST_F(Loop, SnapshotCopiesRowsByWidthAndStepsByPitch)
{
    Fake_screen screen(5, 3, 2, 64);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 10; ++x)
            screen.bits[static_cast<std::size_t>(y) * 64 + x] = static_cast<std::uint8_t>(y * 16 + x);
    ASSERT_TRUE(app_snapshot_take(screen.lock()));
    const App_snapshot& s = app_snapshot();
    ASSERT_EQ(s.pixels.size(), 30u);
    EXPECT_EQ(s.row_bytes, 10);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(s.pixels[static_cast<std::size_t>(y) * 10 + x], y * 16 + x);

    // Back into a screen of the same mode with another pitch; the padding stays untouched.
    Fake_screen other(5, 3, 2, 12);
    EXPECT_TRUE(app_snapshot_write_back(other.lock()));
    EXPECT_FALSE(app_snapshot_held());
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(other.bits[static_cast<std::size_t>(y) * 12 + x], y * 16 + x);
        EXPECT_EQ(other.bits[static_cast<std::size_t>(y) * 12 + 10], 0xEE);
    }
}

TEST_F(Loop, SnapshotOfAnotherModeIsDropped)
{
    struct Case {
        std::int32_t w, h, bpp;
        std::uint8_t format;
    };
    const Case cases[] = {{6, 3, 2, 1}, {5, 4, 2, 1}, {5, 3, 1, 1}, {5, 3, 2, 2}};
    for (const Case& c : cases) {
        Fake_screen screen(5, 3, 2, 16);
        ASSERT_TRUE(app_snapshot_take(screen.lock()));
        Fake_screen changed(c.w, c.h, c.bpp, 16);
        EXPECT_TRUE(app_snapshot_write_back(changed.lock(c.format)));
        EXPECT_FALSE(app_snapshot_held());
        for (std::uint8_t b : changed.bits)
            ASSERT_EQ(b, 0xEE);
    }
    Fake_screen bad(5, 3, 2, 8);  // pitch shorter than a row: nothing is taken
    EXPECT_FALSE(app_snapshot_take(bad.lock()));
    EXPECT_FALSE(app_snapshot_held());
}

Fake_screen* locked_screen = nullptr;
int lock_calls = 0;

TEST_F(Loop, PauseTakesThePictureAndTheFirstFrameAfterResumeRestoresIt)
{
    Fake_screen screen(4, 2, 2, 8);
    screen.bits.assign(screen.bits.size(), 0x11);
    locked_screen = &screen;
    lock_calls = 0;
    svc_set_screen_lock(
        [](App_screen_lock* l) {
            ++lock_calls;
            *l = locked_screen->lock();
            return true;
        },
        [](App_screen_lock*) {});
    app_graphics_up = 1;
    app_pause(1);
    EXPECT_TRUE(app_snapshot_held());
    screen.bits.assign(screen.bits.size(), 0x22);  // the dialog drew over the screen
    app_pause(0);
    EXPECT_EQ(app_snapshot_restore(), 1);
    for (std::uint8_t b : screen.bits)
        EXPECT_EQ(b, 0x11);
    EXPECT_EQ(lock_calls, 2);
    svc_set_screen_lock(nullptr, nullptr);
    app_graphics_up = 0;
}

std::vector<std::string> fn_calls;

TEST_F(Loop, FrameFunctionsRunWhenDue)
{
    frame_functions_setup();
    app_reset_clock();
    fn_calls.clear();
    add_frame_function([](std::intptr_t v, std::int32_t) { fn_calls.push_back("every " + std::to_string(v)); }, 1, 1,
                       FRAME_FN_FRAMES);
    add_frame_function([](std::intptr_t, std::int32_t) { fn_calls.push_back("once"); }, 0, 0, FRAME_FN_ONE_SHOT);
    add_frame_function(
        [](std::intptr_t, std::int32_t elapsed) { fn_calls.push_back("clock " + std::to_string(elapsed)); }, 0, 25,
        0);
    for (int pass = 0; pass < 4; ++pass) {
        fake_now += 100;  // 10 hundredths per pass
        app_frame_timing();
        frame_functions_update();
    }
    // game_clock goes 2, 12, 22, 32: "every" runs each pass, "once" on the first
    // only, "clock" (due at 26) on the fourth, 31 hundredths after it was added.
    EXPECT_EQ(fn_calls,
              (std::vector<std::string>{"every 1", "once", "every 1", "every 1", "every 1", "clock 31"}));
}

}  // namespace

// A loop inside a frame (a film, a briefing) that takes the quit leaves it for
// the loops around it while a program run remembers quits; outside a run a
// quit is taken once.
TEST_F(Loop, ATakenQuitStaysForTheOuterLoopsOfTheRun)
{
    for (const bool run : {true, false}) {
        SCOPED_TRACE(run ? "in a run" : "outside a run");
        app_remember_quits(run);
        EXPECT_EQ(app_pump_messages(), 0);
        plat_post_quit(3);
        EXPECT_EQ(app_pump_messages(), 1);  // the inner loop's look
        EXPECT_EQ(app_exit_code, 3);
        EXPECT_EQ(app_pump_messages(), run ? 1 : 0);  // the main loop's
        app_remember_quits(false);  // the run's end forgets it
        EXPECT_EQ(app_pump_messages(), 0);
    }
}
