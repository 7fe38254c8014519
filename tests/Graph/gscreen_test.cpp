/*
 * Exercises the global gscreen and the driver slot table with a Recording_driver in place of real
 * hardware. ScreenTest registers the recorder for SCREEN_DX, and start() runs setup_graphics and
 * then empties the log, so the calls a test inspects come from the operation under test alone.
 * Expectations compare two things: the fields left in gscreen, and the order and arguments of the
 * driver calls. ProjectionTest builds on the same 640x480 setup, adds a matrix stack and sends
 * points through gscreen.project. Since gscreen and the slots are global, teardown has to undo
 * both before the next test.
 */
#include "Graph/gscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graph/gdriver.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "Graph/recording_driver.h"

namespace {

using Names = std::vector<std::string>;

// Without a driver, creating or locking a surface answers 0 while loading or selecting a texture
// answers 1, so a caller can't read one common "no driver" value from the slots.
TEST(DriverSlotsTest, StubsAnswerLikeNoDriver)
{
    reset_driver_slots();
    EXPECT_EQ(gfx_driver_slots.drv_restore_surfaces(), 1);
    EXPECT_EQ(gfx_driver_slots.drv_present(), 0);
    EXPECT_EQ(gfx_driver_slots.drv_select_surface(nullptr), nullptr);
    EXPECT_EQ(gfx_driver_slots.drv_load_texture(nullptr, 0), 1);
    EXPECT_EQ(gfx_driver_slots.drv_select_texture(nullptr, 0), 1);
    sSurface s{};
    sLock_descriptor lock{};
    EXPECT_EQ(gfx_driver_slots.drv_create_surface(&s), 0);
    EXPECT_EQ(gfx_driver_slots.drv_lock_surface(&s, &lock), 0);
    EXPECT_EQ(gfx_driver_slots.drv_set_render_param(1, 2), 0);
    EXPECT_EQ(gfx_driver_slots.drv_free_texture_memory(), 0);
    // The drawing slots do nothing and are safe to call.
    const GVertex v[3] = {};
    gfx_driver_slots.drv_polygon_3d(3, v);
    gfx_driver_slots.drv_line(0, 0, 10, 10, nullptr);
}

TEST(DriverSlotsTest, ResetReplacesEveryBinding)
{
    Recording_driver rd;
    Recording_driver::bind();
    // This first present proves that the recorder was bound. Without it, the unchanged count after
    // the reset would prove nothing.
    gfx_driver_slots.drv_present();
    EXPECT_EQ(rd.calls.size(), 1u);
    reset_driver_slots();
    const GDriver_slots& stubs = driver_slot_stubs();
    // Both tables are read as flat arrays of function pointers, which holds only while
    // GDriver_slots consists of DRIVER_SLOT_COUNT function pointers and nothing else. A data
    // member or a wrong count would make the loop compare the wrong memory.
    const auto* a = reinterpret_cast<void (* const*)()>(&gfx_driver_slots);
    const auto* b = reinterpret_cast<void (* const*)()>(&stubs);
    for (int i = 0; i < DRIVER_SLOT_COUNT; ++i)
        EXPECT_EQ(a[i], b[i]) << "slot " << i + 1;
    gfx_driver_slots.drv_present();
    EXPECT_EQ(rd.calls.size(), 1u);
}

class ScreenTest : public ::testing::Test {
protected:
    Recording_driver rd;

    // Registers the recorder but sets nothing up, so a test can still change rd.setup_result or
    // the configuration before its first setup_graphics.
    void SetUp() override { set_screen_driver(SCREEN_DX, Recording_driver::screen_driver()); }
    // Graphics are tidied up while the recorder is still registered; only then are the screen
    // drivers reset.
    void TearDown() override
    {
        tidyup_graphics();
        reset_screen_drivers();
    }
    void start(std::int32_t width, std::int32_t height)
    {
        GConfig c;
        c.width = width;
        c.height = height;
        // A failed ASSERT in a helper returns from the helper only, so the calling test would run
        // on after a failed setup.
        ASSERT_EQ(setup_graphics(c), 1);
        // Empties the call log but not the counters: rd.setups still reads 1 after start().
        rd.clear();
    }
};

TEST_F(ScreenTest, SetupWithoutADriverRunsOnTheStubs)
{
    reset_screen_drivers();
    GConfig c;
    EXPECT_EQ(setup_graphics(c), 1);
    EXPECT_EQ(gscreen.ready, 1);
    EXPECT_TRUE(rd.calls.empty());
    GConfig s3;
    // SCREEN_S3 has no driver here and is refused, whereas the default configuration comes up on
    // the stubs.
    s3.screen_type = SCREEN_S3;
    EXPECT_EQ(setup_graphics(s3), 0);
}

// Clip edges are inclusive pixels, and view edges are inclusive quarter pixels: 640 * 4 - 1 = 2559
// and 480 * 4 - 1 = 1919. The quarter-pixel centre lies two quarters further in, 320 * 4 + 2 =
// 1282 and 240 * 4 + 2 = 962. These two centres are the origin of the projected positions tested
// further down.
TEST_F(ScreenTest, SetupOf640x480GivesWindowsCentreAndZoom)
{
    start(640, 480);
    EXPECT_EQ(gscreen.clip_left, 0);
    EXPECT_EQ(gscreen.clip_right, 639);
    EXPECT_EQ(gscreen.clip_top, 0);
    EXPECT_EQ(gscreen.clip_bottom, 479);
    EXPECT_EQ(gscreen.view_left, 0);
    EXPECT_EQ(gscreen.view_right, 2559);
    EXPECT_EQ(gscreen.view_top, 0);
    EXPECT_EQ(gscreen.view_bottom, 1919);
    EXPECT_EQ(gscreen.centre_x, 320);
    EXPECT_EQ(gscreen.centre_y, 240);
    EXPECT_EQ(gscreen.centre_qx, 1282);
    EXPECT_EQ(gscreen.centre_qy, 962);
    EXPECT_DOUBLE_EQ(gscreen.zoom, 2.0);
    EXPECT_EQ(gscreen.render_state, 1);
    EXPECT_EQ(gscreen.effective_flags, 0u);  // nothing requested
    EXPECT_EQ(rd.setups, 1);
}

TEST_F(ScreenTest, SetupOf320x200ZoomsOne)
{
    start(320, 200);
    EXPECT_DOUBLE_EQ(gscreen.zoom, 1.0);
    EXPECT_EQ(gscreen.zoom_shift, 0);
    EXPECT_EQ(gscreen.shifting, 1);
}

TEST_F(ScreenTest, FailedDriverSetupAnswersZero)
{
    rd.setup_result = 0;
    GConfig c;
    EXPECT_EQ(setup_graphics(c), 0);
    EXPECT_EQ(gscreen.ready, 0);
}

// Zooms of 1, 2 and 4 use the shifting projection, and 2.005 is close enough to 2 to do so too. A
// zoom of 30 stores shift 5 yet divides, so zoom_shift alone doesn't tell which projection runs;
// shifting does. The focal length is a quarter of the divisor, rounded down: 30744 / 4 = 7686 and
// 2054 / 4 = 513.
TEST_F(ScreenTest, ZoomChoosesTheProjection)
{
    start(640, 480);
    struct Case {
        double zoom;
        std::int32_t shifting, shift, divisor, focal;
    };
    const Case cases[] = {
        {2.0, 1, 1, 2049, 512},   {2.005, 1, 1, 2054, 513}, {1.5, 0, 1, 1537, 384},
        {30.0, 0, 5, 30744, 7686}, {1.0, 1, 0, 1024, 256},  {4.0, 1, 2, 4099, 1024},
        {5.0, 0, 2, 5124, 1281},  {0.5, 0, 0, 512, 128},
    };
    for (const Case& c : cases) {
        set_zoom(c.zoom);
        EXPECT_EQ(gscreen.shifting, c.shifting) << c.zoom;
        EXPECT_EQ(gscreen.zoom_shift, c.shift) << c.zoom;
        EXPECT_EQ(gscreen.zoom_divisor, c.divisor) << c.zoom;
        EXPECT_EQ(gscreen.focal_length, c.focal) << c.zoom;
        EXPECT_EQ(gscreen.project, c.shifting ? project_gpoint_shift : project_gpoint_divide);
    }
}

// Edges outside the screen are pulled in, -5 to 0 and 700 to 639, and the driver receives the
// clamped values rather than the requested ones.
TEST_F(ScreenTest, ClipWindowIsClampedToTheScreen)
{
    start(640, 480);
    set_clip_window(-5, 700, 10, 20);
    EXPECT_EQ(gscreen.clip_left, 0);
    EXPECT_EQ(gscreen.clip_right, 639);
    EXPECT_EQ(gscreen.clip_top, 10);
    EXPECT_EQ(gscreen.clip_bottom, 20);
    ASSERT_EQ(rd.of("drv_set_clip_rect").size(), 1u);
    EXPECT_EQ(rd.of("drv_set_clip_rect")[0].args, (std::vector<std::int64_t>{0, 639, 10, 20}));

    rd.clear();
    // The view window covers the whole of its edge pixels: left 4 * 4 = 16, right 635 * 4 + 3 =
    // 2543, bottom 475 * 4 + 3 = 1903. The driver call carries these edges followed by the near
    // and far distances.
    set_clip_and_view_window(4, 635, 4, 475);
    EXPECT_EQ(gscreen.view_left, 16);
    EXPECT_EQ(gscreen.view_right, 2543);
    ASSERT_EQ(rd.of("drv_set_depth_range").size(), 1u);
    EXPECT_EQ(rd.of("drv_set_depth_range")[0].args, (std::vector<std::int64_t>{16, 2543, 16, 1903, 500, 1024000}));
}

// set_render_state answers the state it replaces. Going from 1 to 2 sends the value 3 first and
// then 2; asking for the state already in force sends nothing.
TEST_F(ScreenTest, RenderStateChangesPassThroughTheEndOfScene)
{
    start(640, 480);
    EXPECT_EQ(set_render_state(2), 1);
    // Entering a scene may also send flags and filters, so the count is only a lower bound that
    // makes the two indexed reads valid.
    ASSERT_GE(rd.calls.size(), 2u);
    EXPECT_EQ(rd.calls[0].args, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(rd.calls[1].args, (std::vector<std::int64_t>{1, 2}));
    rd.clear();
    EXPECT_EQ(set_render_state(2), 2);  // the state in force: nothing
    EXPECT_TRUE(rd.calls.empty());
}

// Unsupported flag bits are dropped at setup, so 0x5030 becomes 0x1030. Flags and filters wait
// until state 2 is entered and go out after the state change. The second entry sends just the two
// state values, because nothing has changed since.
TEST_F(ScreenTest, EnteringASceneSendsChangedFlagsAndFiltersOnce)
{
    GConfig c;
    c.render_flags = 0x1030 | 0x4000;  // 0x4000 is not supported
    c.mag_filter = 2;
    c.min_filter = 2;
    ASSERT_EQ(setup_graphics(c), 1);
    EXPECT_EQ(gscreen.effective_flags, 0x1030u);
    rd.clear();
    set_render_state(2);
    EXPECT_EQ(rd.names(), (Names{"drv_set_render_param", "drv_set_render_param", "drv_set_render_flags",
                                 "drv_set_texture_filters"}));
    EXPECT_EQ(rd.of("drv_set_render_flags")[0].args[0], 0x1030);
    set_render_state(1);
    rd.clear();
    set_render_state(2);
    EXPECT_EQ(rd.names(), (Names{"drv_set_render_param", "drv_set_render_param"}));
}

// The present sits between ending the scene (3) and going back to state 1. A caller therefore has
// to enter state 2 again before drawing the next frame.
TEST_F(ScreenTest, ShowFrameEndsTheScenePresentsAndCounts)
{
    start(640, 480);
    set_render_state(2);
    rd.clear();
    const std::uint32_t before = gscreen.frame_counter;
    show_frame();
    EXPECT_EQ(rd.names(), (Names{"drv_set_render_param", "drv_present", "drv_set_render_param"}));
    EXPECT_EQ(rd.calls[0].args, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(rd.calls[2].args, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(gscreen.frame_counter, before + 1);
    EXPECT_EQ(gscreen.last_present, 1);
    EXPECT_EQ(gscreen.render_state, 1);
}

// set_fill_mode answers the mode it replaces, 3 after setup and then 2, and leaves the render
// state as it found it.
TEST_F(ScreenTest, FillModeReturnsToThePreviousState)
{
    start(640, 480);
    EXPECT_EQ(set_fill_mode(2), 3);
    EXPECT_EQ(gscreen.render_state, 1);
    EXPECT_EQ(rd.params[RPARAM_FILL_MODE], 2);
    EXPECT_EQ(set_fill_mode(3), 2);
}

TEST_F(ScreenTest, TextureFiltersFoldToWhatTheDriverOffers)
{
    start(640, 480);
    gscreen.filter_caps = 0x1 | 0x4;  // nearest and one mip kind
    set_texture_filters(8, 4);  // 8 folds to 2, which the caps lack -> 1
    EXPECT_EQ(gscreen.mag_filter, 1);
    EXPECT_EQ(gscreen.min_filter, 4);
    // Set to 1 so that the fallback can be told apart from the 4 left by the previous call.
    gscreen.driver_min = 1;
    set_texture_filters(1, 16);  // an unoffered minification keeps the driver's
    EXPECT_EQ(gscreen.min_filter, 1);
}

// Without the capability the answer is -1, which can't be confused with a count of 0 bytes.
TEST_F(ScreenTest, FreeTextureMemoryNeedsTheCapability)
{
    start(640, 480);
    gscreen.caps = 0;
    EXPECT_EQ(get_free_texture_memory(), -1);
    gscreen.caps = SCAP_TEXTURE_MEMORY;
    EXPECT_EQ(get_free_texture_memory(), 123456);
}

// The cases fix the precedence: palette textures give class 0, then the 8000 format wins over
// 4000, and no known format at all gives 2 rather than 3. The picture class is decided by the
// configuration flag, with caps left at 0 by the last case.
TEST_F(ScreenTest, FormatClasses)
{
    start(640, 480);
    struct Case {
        std::uint32_t caps;
        std::int32_t cls;
    };
    const Case cases[] = {{SCAP_PALETTE_TEXTURES | SCAP_TEXFMT_8000, 0},
                          {SCAP_TEXFMT_8000 | SCAP_TEXFMT_4000, 1},
                          {SCAP_TEXFMT_4000, 3},
                          {0, 2}};
    for (const Case& c : cases) {
        gscreen.caps = c.caps;
        EXPECT_EQ(texture_format_class(), c.cls) << c.caps;
    }
    gscreen.flags = GCF_PICTURE_CLASS0;
    EXPECT_EQ(picture_format_class(), 0);
    gscreen.flags = 0;
    EXPECT_EQ(picture_format_class(), 1);
}

// The running screen is tidied up before the new type is tried. When the new setup answers 0 the
// old configuration is set up again, hence one tidyup and two setups. A result of 1 thus doesn't
// prove that the request was met; get_graphics_config tells which configuration is running.
TEST_F(ScreenTest, FailedChangeOfScreenTypeRestoresTheRunningConfiguration)
{
    start(640, 480);
    set_screen_driver(SCREEN_S3, {[](GConfig&) { return 0; }, nullptr, nullptr, nullptr, nullptr});
    GConfig s3;
    s3.screen_type = SCREEN_S3;
    s3.width = 800;
    s3.height = 600;
    gscreen.screen_changed = 1;
    EXPECT_EQ(config_graphics(s3), 1);  // the answer of the restored configuration
    EXPECT_EQ(gscreen.screen_changed, 0);
    EXPECT_EQ(rd.tidyups, 1);
    EXPECT_EQ(rd.setups, 2);
    GConfig now;
    get_graphics_config(now);
    EXPECT_EQ(now.screen_type, SCREEN_DX);
    EXPECT_EQ(now.width, 640);
    EXPECT_EQ(now.flags & GCF_IDENTITY, GCF_IDENTITY);
}

TEST_F(ScreenTest, ConfigWithinTheTypeResetsWindowsOnlyWhenTheModeChanged)
{
    start(640, 480);
    set_clip_and_view_window(4, 635, 4, 475);
    GConfig c;
    c.width = 800;
    c.height = 600;
    EXPECT_EQ(config_graphics(c), 1);
    EXPECT_EQ(gscreen.clip_left, 4);  // no mode change reported
    // Makes the recorder report a mode change. Only then do the windows and the centre follow the
    // new size, 400 * 4 + 2 = 1602.
    rd.raise_screen_changed = 1;
    EXPECT_EQ(config_graphics(c), 1);
    EXPECT_EQ(gscreen.clip_right, 799);
    EXPECT_EQ(gscreen.centre_qx, 1602);
    // A failure within the same screen type leaves graphics not ready, unlike the failed change of
    // type above.
    rd.config_result = 0;
    EXPECT_EQ(config_graphics(c), 0);
    EXPECT_EQ(gscreen.ready, 0);
}

// The near distance is 500, so 400 is refused and the earlier far distance stays in force.
TEST_F(ScreenTest, FarDistanceAtOrInsideTheNearDistanceIsRefused)
{
    start(640, 480);
    set_far_distance(358400);
    EXPECT_EQ(gscreen.far_distance, 358400);
    ASSERT_EQ(rd.of("drv_set_depth_range").size(), 1u);
    EXPECT_EQ(rd.of("drv_set_depth_range")[0].args[5], 358400);
    set_far_distance(400);
    EXPECT_EQ(gscreen.far_distance, 358400);
    set_far_distance(100000);  // still changeable afterwards
    EXPECT_EQ(gscreen.far_distance, 100000);
}

class ProjectionTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        start(640, 480);
        init_matrix_stack();
        // With no depth shift, a position unit becomes 4096 in view space, which the numbers in
        // the tests below rely on.
        gscreen.depth_shift = 0;
    }
    GPoint at(std::int32_t x, std::int32_t y, std::int32_t z)
    {
        GPoint p{};
        p.pos = {x, y, z};
        // One behind the current frame, so that a test can see the projection update the stamp. At
        // counter 0 the subtraction wraps around and still differs.
        p.stamp = gscreen.frame_counter - 1;
        return p;
    }
};

// The limit is inclusive: 4096000 >> 12 = 1000 is still projected, and a view z one raw unit
// smaller is flagged CLIP_NEAR. For such a point sx keeps its old value, so screen positions
// mustn't be read before the near flag is checked.
TEST_F(ProjectionTest, PointsAtAndBelowTheNearLimit)
{
    // Identity matrix: view z = z << 12; the near limit is 500 << (1 + 12) at zoom 2.
    const std::int32_t near = 500 << 13;
    GPoint p = at(0, 0, near >> 12);
    gscreen.project(&p);
    EXPECT_EQ(p.clip, 0);
    EXPECT_EQ(p.stamp, gscreen.frame_counter);
    EXPECT_EQ(p.sx, 1282);
    EXPECT_EQ(p.sy, 962);
    EXPECT_EQ(p.depth, near >> 12);
    GMatrix back_one = identity_matrix;
    back_one.z = -1;  // a raw translation: 12 fraction bits
    push_matrix(&back_one);
    GPoint q = at(0, 0, near >> 12);
    q.sx = 77;
    gscreen.project(&q);
    EXPECT_EQ(q.clip, CLIP_NEAR);
    EXPECT_EQ(q.sx, 77);  // nothing else computed
    pop_matrix();
}

// For z = 1 << 15 the view z is 1 << 27 and d is 1 << 16. An x of 1 << 12 becomes 1 << 24 in view
// space, and dividing by d gives 256 quarter pixels. Screen y grows downwards, so a positive y is
// subtracted from the centre. Side flags don't stop the calculation: the position is still filled
// in at 1282 - 2048 = -766.
TEST_F(ProjectionTest, ScreenPositionsAndSideFlags)
{
    struct Case {
        std::int32_t x, y, z;
        std::int32_t sx, sy, clip;
    };
    // Shifting projection at zoom 2: d = view z >> 11, view = position << 12.
    const Case cases[] = {
        {0, 0, 1 << 15, 1282, 962, 0},
        {1 << 12, 1 << 12, 1 << 15, 1282 + 256, 962 - 256, 0},
        {-(1 << 15), 0, 1 << 15, 1282 - 2048, 962, CLIP_X},
        {0, -(1 << 15), 1 << 15, 1282, 962 + 2048, CLIP_Y},
        {1 << 15, 1 << 15, 1 << 15, 1282 + 2048, 962 - 2048, CLIP_X | CLIP_Y},
        {0, 0, 1 << 22, 1282, 962, CLIP_FAR},  // view z >> 8 beyond 4000 << 12
    };
    for (const Case& c : cases) {
        GPoint p = at(c.x, c.y, c.z);
        gscreen.project(&p);
        EXPECT_EQ(p.sx, c.sx);
        EXPECT_EQ(p.sy, c.sy);
        EXPECT_EQ(p.clip, c.clip) << c.x << "," << c.y;
    }
}

TEST_F(ProjectionTest, FarFlagAndDistantElementsBeyond32Bits)
{
    // Translation of a point 600000 world units ahead: 600000 * 4096 * ...
    // exceeds 32 bits; the projection works on the 64-bit sum.
    set_translation(0, 0, 600000);
    GPoint p = at(0, 0, 0);
    gscreen.project(&p);
    EXPECT_EQ(p.view.z, std::int64_t{600000} * 4096);
    EXPECT_EQ(p.clip, 0);
    EXPECT_EQ(p.depth, 600000);
    // The far distance is 1024000 by default, so 600000 was inside it and 1100000 is beyond.
    set_translation(0, 0, 1100000);
    GPoint q = at(0, 0, 0);
    gscreen.project(&q);
    EXPECT_EQ(q.clip, CLIP_FAR);
}

TEST_F(ProjectionTest, HugeScaleShiftsNeverDivideByZero)
{
    gscreen.depth_shift = 14;
    set_zoom(1.5);  // the dividing projection
    // z just above the near limit: z / divisor is 0 for these shifts.
    GPoint p = at(300, 0, static_cast<std::int32_t>(near_limit(14)));
    gscreen.project(&p);
    EXPECT_EQ(p.clip & CLIP_NEAR, 0);
    set_zoom(2.0);
    // The limit depends on the zoom, so it is asked for again after set_zoom.
    GPoint q = at(300, 0, static_cast<std::int32_t>(near_limit(14)));
    gscreen.project(&q);
    EXPECT_EQ(q.clip & CLIP_NEAR, 0);
}

TEST_F(ProjectionTest, SidePlanesPassThroughTheViewWindowEdges)
{
    // A view-space point that projects onto an edge lies on its side plane
    // (to within the slope rounding), and the centre line is inside all four.
    const std::int64_t z = std::int64_t{1} << 30;
    // Multiplying by this divisor undoes the projection at zoom 2, turning an offset from the
    // centre in quarter pixels back into a view-space coordinate.
    const std::int64_t d = z >> 11;
    struct Case {
        std::int64_t x, y;
        std::int64_t (*dist)(std::int64_t, std::int64_t);
        bool vertical;
    };
    const Case cases[] = {
        {(2559 - 1282) * d, 0, right_plane_distance, false},
        {(0 - 1282) * d, 0, left_plane_distance, false},
        {0, (962 - 0) * d, top_plane_distance, true},
        {0, (962 - 1919) * d, bottom_plane_distance, true},
    };
    for (const Case& c : cases) {
        const std::int64_t on = c.dist(c.vertical ? c.y : c.x, z);
        EXPECT_LT(std::llabs(on), z / 1000) << on;
        // Distances are positive on the inside. At the centre line the sides give about 0.53 * z
        // and the top and bottom about 0.42 * z, well above a quarter.
        EXPECT_GT(c.dist(0, z), z / 4);
    }
    // Half the width over the focal length: 320 / 512 = slope 2560 / 4096.
    EXPECT_NEAR(gscreen.Rs, 2170, 6);
    EXPECT_NEAR(gscreen.Rz, 3473, 6);
}

}  // namespace
