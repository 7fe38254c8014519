/*
 * Runs the S3 screen driver through its life: probing for the card, choosing a mode, setting up,
 * drawing, presenting, changing configuration, managing texture memory and tidying up. Requests go
 * in through setup_graphics, config_graphics, s3_choose_mode or the calls in gfx_driver_slots, and
 * the results are read back from the toolkit's counters, the shared driver state and the pixels of
 * the display. One fixture leaves set-up to each test, S3Running starts with a full-screen 640 x
 * 480 mode in force, and S3Textures adds a video budget small enough to force eviction. Drawing
 * tests paint red over blue or blue over red, so that a pixel shows whether a call reached it.
 */
#include "Graph/Drivers/s3drv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/list.h"
#include "driver_fixture.h"
#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/gdriver.h"
#include "Graph/gsurface.h"
#include "platform/display.h"
#include "platform/s3tk.h"
#include "platform/window.h"

using namespace plat;

namespace {

struct S3Driver : Driver_fixture {
    // Set in the constructor, because the test framework constructs the fixture before it calls
    // SetUp, so the flag already holds when the base sets up.
    S3Driver() { with_s3 = true; }
    // Builds a configuration that asks for the S3 screen type and leaves every other field at its
    // default. It is returned by value because the mode choice and the set-up write their result
    // back into the object they are given.
    static GConfig request(std::int32_t w, std::int32_t h, std::uint32_t flags)
    {
        GConfig c;
        c.screen_type = SCREEN_S3;
        c.width = w;
        c.height = h;
        c.flags = flags;
        return c;
    }
};

TEST_F(S3Driver, ProbeListsOneDeviceBesideTheDirect3DDevices)
{
    enumerate_display_devices();
    sList_node* list = display_device_list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list_count(list), 3);
    // The list starts with a head node that carries no entry, so the first device is in the node
    // after it.
    auto* first = reinterpret_cast<GDevice*>(list->next->data);
    EXPECT_EQ(first, s3_device());
    EXPECT_EQ(first->kind, GDEVICE_S3);
    EXPECT_STREQ(first->description, "S3 Native Driver.");
    EXPECT_EQ(first->device_flags, 0x256C6Cu);
    for (std::uint8_t b : first->identity)
        EXPECT_EQ(b, 0xFF);
    ASSERT_EQ(list_count(first->modes), 5);
    const auto* top = reinterpret_cast<GMode*>(first->modes->next->data);
    EXPECT_EQ(top->width, 1024u);
    EXPECT_EQ(s3tk_open_count(), 0) << "the probe ends the library";

    // The default configuration still takes a Direct3D device.
    GConfig c;
    // Set-up runs with the S3 device first in the list, so this shows that the choice follows the
    // screen type asked for and not the position in the list.
    ASSERT_EQ(setup_graphics(c), 1);
    EXPECT_EQ(c.screen_type, SCREEN_DX);
    EXPECT_EQ(dx_applied.current->kind, GDEVICE_DX);
}

TEST_F(S3Driver, NoCardNoEntryAndTypeOneIsNotChosen)
{
    // The first option makes the library fail at the probe and the second leaves the renderer able
    // to start. It has to be set before the enumeration, which builds the device list.
    s3tk_set_options({false, true});
    enumerate_display_devices();
    EXPECT_EQ(list_count(display_device_list()), 2);
    GConfig c = request(640, 480, 0x2);
    EXPECT_EQ(s3_choose_mode(c), 0);
}

TEST_F(S3Driver, ModeChoiceFitsTheRequest)
{
    // One enumeration serves every case, since the choice writes to the request and each case
    // builds a fresh one.
    enumerate_display_devices();
    struct Case {
        std::int32_t w, h;
        std::uint32_t flags;
        std::int32_t desktop_bpp;
        std::int32_t want_w, want_h;
        bool full_screen;
        std::int32_t level;
    };
    // Full-screen requests take a listed mode that does not exceed them, so 700 x 500 becomes 640
    // x 480, and 0 x 0 gives 640 x 480 too. Only the first row already carries flag 0x8 and gets
    // level 1; the others lack it and get level 2.
    const Case cases[] = {
        {800, 600, 0xA, 16, 800, 600, true, 1},
        {0, 0, 0x2, 16, 640, 480, true, 2},
        {700, 500, 0x2, 16, 640, 480, true, 2},
        {640, 480, 0x0, 32, 640, 480, true, 2},     // 32-bit desktop: full screen
        {1024, 768, 0x0, 16, 640, 480, false, 2},   // reaches the desktop; the device adds 0x8
        {320, 200, 0x0, 16, 320, 200, false, 2},    // 0x8 added by the device differs
    };
    for (const Case& k : cases) {
        // The desktop depth is part of the input: the same windowed flags give a window on a
        // 16-bit desktop and full screen on a 32-bit one.
        dx_desktop.bpp = k.desktop_bpp;
        GConfig c = request(k.w, k.h, k.flags);
        ASSERT_EQ(s3_choose_mode(c), 1) << k.w << "x" << k.h;
        EXPECT_EQ(c.width, k.want_w) << k.w << "x" << k.h;
        EXPECT_EQ(c.height, k.want_h) << k.w << "x" << k.h;
        EXPECT_EQ(c.depth, 16);
        EXPECT_EQ((c.flags & GCF_FULL_SCREEN) != 0, k.full_screen) << k.w << "x" << k.h;
        // None of the requests sets these bits, so the choice must not add them.
        EXPECT_EQ(c.flags & 0x301u, 0u);
        EXPECT_EQ(s3_last_choice().change_level, k.level) << k.w << "x" << k.h;
    }
}

TEST_F(S3Driver, ModeChoiceFiltersAndRenderFlags)
{
    enumerate_display_devices();
    GConfig c = request(640, 480, 0x2);
    ASSERT_EQ(s3_choose_mode(c), 1);
    // Only bits present in both masks survive: 0x1BF0 & 0x1AF0 is 0x1AF0, which drops 0x100. The
    // second mask is the device's own, checked again further down.
    EXPECT_EQ(c.render_flags, 0x1BF0u & 0x1AF0u);
    EXPECT_EQ(s3_last_choice().own_mips, 1);
    EXPECT_EQ(s3_last_choice().filters, 0xFu);
    EXPECT_EQ(c.mag_filter, 8);
    EXPECT_EQ(c.min_filter, 8);
    EXPECT_TRUE(s3_device()->device_flags & DEVF_CHOSEN);

    // A copy-only request reduces that configuration, never the device.
    GConfig copy = request(640, 480, 0x2 | 0x100);
    ASSERT_EQ(s3_choose_mode(copy), 1);
    // Of the device's 0x1AF0 this mask covers 0x1A80, so at most 0x70 can be left for a copy-only
    // configuration.
    EXPECT_EQ(copy.render_flags & 0x1F80u, 0u);
    EXPECT_EQ(s3_device()->render_flags, 0x1AF0u);
    EXPECT_EQ(s3_device()->texture_filters, 3u);
    // A later plain request gets the full set again, which it could not if the copy-only choice
    // had masked the device record.
    GConfig again = request(640, 480, 0x2);
    ASSERT_EQ(s3_choose_mode(again), 1);
    EXPECT_EQ(again.render_flags, 0x1AF0u);
}

// ---- running the driver

// The pixels of the buffer the renderer draws into.
struct Drawn {
    // Describes the surface as it was when asked; the pixels are reached through its pointer and
    // are not copied.
    Disp_surface_info info;
    // The row offset is added before the cast because the pitch does not count 16-bit pixels, and
    // y is widened first so that the product is formed in pointer width. Nothing checks the range,
    // so x and y must lie inside the surface.
    std::uint16_t at(int x, int y) const
    {
        return reinterpret_cast<const std::uint16_t*>(info.pixels + std::ptrdiff_t(y) * info.pitch)[x];
    }
};
// Asks for the render surface at each call. A present exchanges the buffers, so a result kept from
// before show_frame may describe the buffer now being shown; call this again after each present.
Drawn drawn() { return {disp_surface_info(dx.render)}; }

// The components run blue, green, red, alpha, so full red has its 255 in third place.
constexpr sColour red{0, 0, 255, 255};
constexpr sColour blue{255, 0, 0, 255};
// In a 555 pixel red occupies bits 10 to 14 and blue bits 0 to 4: 31 << 10 is 0x7C00 and 31 is
// 0x001F.
constexpr std::uint16_t RED555 = 0x7C00, BLUE555 = 0x001F;

struct S3Running : S3Driver {
    // The base must be set up first. The screen type is checked as well as the return value, since
    // a successful return alone does not say which driver is running.
    void SetUp() override
    {
        S3Driver::SetUp();
        config = request(640, 480, GCF_FULL_SCREEN);
        ASSERT_EQ(setup_graphics(config), 1);
        ASSERT_EQ(gscreen.screen_type, SCREEN_S3);
    }
    // The configuration in force after set-up. Tests copy it and alter a field or two, then hand
    // the copy to config_graphics.
    GConfig config;
};

TEST_F(S3Running, SetUpShowsA555DisplayAndTidyUpEndsEverything)
{
    EXPECT_EQ(config.width, 640);
    EXPECT_EQ(config.height, 480);
    EXPECT_EQ(dx.present_mode, 0) << "full screen flips";
    EXPECT_EQ(s3tk_open_count(), 1);
    EXPECT_EQ(s3tk_renderer_count(), 1);
    sSurface* screen = gscreen.screen;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->pixel_flags, 0x10u);
    EXPECT_EQ(screen->layout[LAYOUT_RED_SHIFT], 10);
    // Choosing the device sets DEVF_CHOSEN in its flags, so that bit is masked out before the
    // comparison with the value found at the probe.
    EXPECT_EQ(gscreen.caps & ~DEVF_CHOSEN, 0x256C6Cu);

    // The renderer draws into the back buffer; a present flips it to the front.
    gfx_driver_slots.drv_clear(0, 479, &red);
    EXPECT_EQ(drawn().at(0, 0), RED555);
    EXPECT_EQ(drawn().at(639, 479), RED555);
    // The count is taken before the present, so the check does not depend on how many frames
    // set-up may have shown.
    const std::uint32_t shown = disp_frames_shown();
    show_frame();
    EXPECT_EQ(disp_frames_shown(), shown + 1);
    const Disp_shown front = disp_last_shown();
    EXPECT_TRUE(front.rgb555);
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(front.pixels)[0], RED555);
    // The next frame goes to the other buffer.
    gfx_driver_slots.drv_clear(0, 479, &blue);
    EXPECT_EQ(drawn().at(5, 5), BLUE555);
    // The front buffer is still red after the blue clear, which proves that drawing and display
    // use two different buffers.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(disp_last_shown().pixels)[0], RED555);

    // Called by the test itself so that the counters can be read afterwards: the library, the
    // renderer and every display surface must be gone.
    tidyup_graphics();
    EXPECT_EQ(s3tk_open_count(), 0);
    EXPECT_EQ(s3tk_renderer_count(), 0);
    EXPECT_EQ(disp_surface_count(), 0);
    EXPECT_EQ(gfx_driver_slots.drv_present(), 0) << "the slots hold the stubs again";
}

TEST_F(S3Driver, WindowedSetUpBlitsIntoTheWindow)
{
    enumerate_display_devices();
    GConfig c = request(512, 384, 0);
    ASSERT_EQ(setup_graphics(c), 1);
    EXPECT_EQ(c.flags & GCF_FULL_SCREEN, 0u);
    // In a window the frame is copied to the primary and not flipped, hence mode 1 here against 0
    // in full screen.
    EXPECT_EQ(dx.present_mode, 1);
    EXPECT_TRUE(dx.render_in_video);
    gfx_driver_slots.drv_clear(0, 383, &red);
    show_frame();
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(disp_last_shown().pixels)[0], RED555);
}

// A change from the DirectX driver to the S3 driver, windowed, makes a new
// display object: it must be given the window, so that what is shown is the
// window's part of the desktop-sized primary, as the DirectX driver showed
// it, not the whole primary scaled into the window.
TEST_F(S3Driver, WindowedChangeFromTheDirectXDriverShowsTheWindowsPart)
{
    // The window has to exist before graphics are set up, because both drivers are to show their
    // frames in it.
    ASSERT_TRUE(plat_video_init());
    Plat_window* w = plat_window_create("S3 test", "S3 test", PLAT_CENTRED, PLAT_CENTRED, 512, 384,
                                        PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    enumerate_display_devices();
    GConfig dx_config;
    dx_config.width = 512;
    dx_config.height = 384;
    dx_config.depth = 16;
    dx_config.flags = 0x8;
    ASSERT_EQ(setup_graphics(dx_config), 1) << dx_last_message();
    ASSERT_EQ(dx_config.flags & GCF_FULL_SCREEN, 0u);
    show_frame();
    const Disp_shown by_dx = disp_last_shown();
    // A precondition for the size checks at the end: if the DirectX picture were as wide as the
    // desktop, showing the whole primary would pass them as well.
    ASSERT_LT(by_dx.width, dx_desktop.width);
    GConfig to_s3 = request(512, 384, 0);
    ASSERT_EQ(config_graphics(to_s3), 1);
    ASSERT_EQ(gscreen.screen_type, SCREEN_S3);
    ASSERT_EQ(to_s3.flags & GCF_FULL_SCREEN, 0u);
    gfx_driver_slots.drv_clear(0, 383, &red);
    show_frame();
    const Disp_shown shown = disp_last_shown();
    EXPECT_EQ(shown.width, by_dx.width);
    EXPECT_EQ(shown.height, by_dx.height);
    // Graphics end first, while the window they were shown in still exists.
    tidyup_graphics();
    plat_video_quit();
}

TEST_F(S3Driver, FailedToolkitStartFallsBack)
{
    enumerate_display_devices();
    // The library answers at the probe but the renderer will not start.
    s3tk_set_options({true, false});
    GConfig c = request(640, 480, GCF_FULL_SCREEN);
    // Nothing ran before, so there is no configuration to go back to and the call fails. Whatever
    // was opened on the way must be closed again.
    EXPECT_EQ(setup_graphics(c), 0);
    EXPECT_EQ(s3tk_open_count(), 0);
    EXPECT_EQ(disp_surface_count(), 0);

    // A change from the DirectX driver to type 1 goes back to what ran before.
    GConfig dx_config;
    ASSERT_EQ(setup_graphics(dx_config), 1);
    GConfig to_s3 = request(640, 480, GCF_FULL_SCREEN);
    // Success here means that some configuration is running, not that the requested one is. The
    // screen type tells which.
    EXPECT_EQ(config_graphics(to_s3), 1);
    EXPECT_EQ(gscreen.screen_type, SCREEN_DX);
    EXPECT_EQ(s3tk_open_count(), 0);
}

TEST_F(S3Running, ConfigurationChangesRebuildOnlyWhatTheyTouch)
{
    sSurface* plain = create_surface(0, 8, 8, 0, 0, 256, nullptr, nullptr);
    sSurface* texture = create_surface(SURF_TEXTURE, 16, 16, 1, 0, 256, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(texture, nullptr);
    // The address of the driver's part shows whether it was kept. After a rebuild the texture is
    // only checked for having a part, since a new one may get the old address.
    void* const plain_part = plain->driver;
    void* const texture_part = texture->driver;

    // Only flag 0x200: the slots are bound again, no surface is freed.
    GConfig c = config;
    c.flags |= 0x200;
    ASSERT_EQ(config_graphics(c), 1);
    EXPECT_EQ(plain->driver, plain_part);
    EXPECT_EQ(texture->driver, texture_part);

    // Only the render flags: the display is rebuilt and the textures with it
    // (bits 0xC); plain surfaces stay.
    c = config;
    // The copy starts again from the set-up configuration, so it also takes back the 0x200 of the
    // step before.
    c.render_flags = 0x30;
    ASSERT_EQ(config_graphics(c), 1);
    EXPECT_EQ(plain->driver, plain_part);
    EXPECT_NE(texture->driver, nullptr) << "made again after the rebuild";
    EXPECT_EQ(gscreen.supported_flags & 0x30u, 0x30u);
    EXPECT_EQ(s3tk_renderer_count(), 1);

    // A new mode: the display takes its size.
    c = config;
    c.width = 800;
    c.height = 600;
    ASSERT_EQ(config_graphics(c), 1);
    EXPECT_EQ(c.width, 800);
    EXPECT_EQ(disp_surface_info(dx.render).width, 800);
    gfx_driver_slots.drv_clear(0, 0, &red);
    // The last pixel of an 800 x 600 surface; it lies outside the old 640 x 480 buffers, so it can
    // only be red if the renderer's target has grown too.
    EXPECT_EQ(drawn().at(799, 599), RED555);
    EXPECT_EQ(s3tk_open_count(), 1);
    free_surface(plain);
    free_surface(texture);
}

TEST_F(S3Running, SurfacesMadeUnderTheS3DriverLiveOnUnderTheDirectXDriver)
{
    sSurface* plain = create_surface(0, 8, 8, 0, 0, 256, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->driver, nullptr);
    // Left at the default screen type, which is the Direct3D one, so this change replaces the
    // driver and not just the mode.
    GConfig to_dx;
    to_dx.width = 640;
    to_dx.height = 480;
    ASSERT_EQ(config_graphics(to_dx), 1);
    ASSERT_EQ(gscreen.screen_type, SCREEN_DX);
    EXPECT_NE(plain->driver, nullptr) << "the DirectX driver gives it a part of its own";
    // Without LOCK_WHOLE_LEVEL the lock takes the rectangle in the descriptor, here all 8 x 8
    // pixels from the origin.
    sLock_descriptor lock{};
    lock.width = plain->width;
    lock.height = plain->height;
    ASSERT_EQ(lock_surface(plain, &lock), 1);
    EXPECT_NE(lock.data, nullptr);
    EXPECT_EQ(unlock_surface(&lock), 1);
    free_surface(plain);
}

TEST_F(S3Running, FailedRebuildKeepsTheOldConfiguration)
{
    // A single failure hits the start at 800 x 600, and the start that brings back 640 x 480 then
    // succeeds. With more failures the way back would fail as well.
    s3tk_set_options({true, true, 1});  // the rebuilt renderer fails once
    GConfig c = config;
    c.width = 800;
    c.height = 600;
    // The call reports success because the old configuration was restored, and it writes that one
    // into c, which is how the caller learns that 800 x 600 was refused.
    EXPECT_EQ(config_graphics(c), 1);
    EXPECT_EQ(c.width, 640) << "the old configuration is in force";
    EXPECT_EQ(gscreen.width, 640);
    EXPECT_EQ(s3_last_choice().change_level, 0);
    EXPECT_EQ(s3tk_open_count(), 1);
    gfx_driver_slots.drv_clear(0, 0, &red);
    EXPECT_EQ(drawn().at(639, 479), RED555);
}

TEST_F(S3Running, TakingTheDisplayBackFindsTheBuffersAgain)
{
    show_frame();  // the buffers have swapped
    gfx_driver_slots.drv_switch_gdi(1);
    gfx_driver_slots.drv_switch_gdi(0);
    // After one present the render surface is the other buffer. Taking the display back must
    // select the descriptor for that buffer and give it the surface's present address, otherwise
    // the clear below would paint the buffer on show.
    EXPECT_EQ(s3tk_state(S3_STATE_TARGET), reinterpret_cast<std::uintptr_t>(&s3.desc[1]));
    EXPECT_EQ(s3.desc[1].offset, reinterpret_cast<std::uintptr_t>(disp_surface_info(dx.render).pixels));
    gfx_driver_slots.drv_clear(0, 0, &blue);
    EXPECT_EQ(drawn().at(1, 1), BLUE555);
}

// Every drawing call waits until the render surface's blits are done.
TEST_F(S3Running, DrawingWaitsForTheBlitsInProgress)
{
    // Starts from the current options so that only the number of busy answers changes.
    Disp_options busy = disp_options();
    busy.busy_blit_asks = 3;
    disp_set_options(busy);
    const std::uint32_t asks = disp_blt_status_asks();
    gfx_driver_slots.drv_clear(0, 0, &red);
    EXPECT_EQ(disp_blt_status_asks(), asks + 4) << "three answers of still drawing, then done";
    EXPECT_EQ(drawn().at(3, 3), RED555);
    gfx_driver_slots.drv_fill_rect(1, 1, 2, 2, &blue);
    // The busy answers are used up, so the second call asks just once: 4 + 1 is 5.
    EXPECT_EQ(disp_blt_status_asks(), asks + 5);
}

// Freeing by kind ends the open locks of every surface, also of those it keeps.
TEST_F(S3Running, FreeingByKindEndsEveryLock)
{
    sSurface* plain = create_surface(0, 8, 8, 0, 0, 256, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    sLock_descriptor lock{};
    lock.flags = LOCK_WHOLE_LEVEL;
    ASSERT_EQ(lock_surface(plain, &lock), 1);
    // The lock is still open here on purpose. Bits 2 and 4 leave plain surfaces alone, yet the
    // driver ends the lock by writing to the caller's descriptor, so a descriptor must stay alive
    // and in place for as long as its lock is open.
    s3_free_driver_surfaces(2 | 4);
    EXPECT_NE(plain->driver, nullptr) << "plain surfaces go only with bit 1";
    EXPECT_TRUE(lock.flags & LOCK_NOT_LOCKED);
    EXPECT_EQ(lock.data, nullptr);
    free_surface(plain);
}

GVertex vertex(std::int32_t x, std::int32_t y, std::uint32_t u, std::uint32_t v, std::uint32_t colour)
{
    // Positions count quarter pixels, so pixel 100 becomes 402, which is 100 and a half. All
    // vertices share one depth.
    return {x * 4 + 2, y * 4 + 2, 2000, u, v, colour, 0xFF000000u, 0};  // pixel centres
}

TEST_F(S3Running, PrimitivesPaintExactlyTheirPixels)
{
    struct Point {
        int x, y;
    };
    // One drawing call with pixels it must paint and neighbours it must leave; the untouched ones
    // catch a line or rectangle that is a pixel too long or too wide.
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::vector<Point> painted, untouched;
    };
    // Line ends may come in either order, and both end pixels belong to the line. The slanted one
    // goes 10 across and 20 down, so its middle is (15, 20).
    const Case cases[] = {
        {"clear ignores its rows", [] { gfx_driver_slots.drv_clear(10, 20, &red); }, {{0, 0}, {639, 479}}, {}},
        {"a line from right to left is a span",
         [] { gfx_driver_slots.drv_line(40, 7, 10, 7, &red); },
         {{10, 7}, {25, 7}, {40, 7}},
         {{9, 7}, {41, 7}, {25, 6}, {25, 8}}},
        {"a vertical line", [] { gfx_driver_slots.drv_line(3, 9, 3, 4, &red); }, {{3, 4}, {3, 9}}, {{3, 3}, {3, 10}, {4, 5}}},
        {"a rectangle of one pixel",
         [] { gfx_driver_slots.drv_fill_rect(5, 5, 5, 5, &red); },
         {{5, 5}},
         {{4, 5}, {6, 5}, {5, 4}, {5, 6}}},
        {"a slanted line joins its ends",
         [] { gfx_driver_slots.drv_line(10, 10, 20, 30, &red); },
         {{10, 10}, {15, 20}, {20, 30}},
         {{20, 10}, {10, 30}}},
        {"a wire-frame triangle is its three edges",
         [] {
             // The fill mode is driver state that outlasts the call, so the case sets it back to 3
             // before the next one draws.
             gfx_driver_slots.drv_set_render_param(RPARAM_FILL_MODE, 2);
             // The long edge runs where x + y is 300, which puts (150, 150) on it, while (120,
             // 120) lies inside the triangle and must stay blue.
             const GVertex v[3] = {vertex(100, 100, 0, 0, 0xFFFF0000u), vertex(200, 100, 0, 0, 0xFFFF0000u),
                                   vertex(100, 200, 0, 0, 0xFFFF0000u)};
             gfx_driver_slots.drv_select_texture(nullptr, 0);
             gfx_driver_slots.drv_polygon_3d(3, v);
             gfx_driver_slots.drv_set_render_param(RPARAM_FILL_MODE, 3);
         },
         {{150, 100}, {100, 150}, {150, 150}},
         {{120, 120}, {101, 140}}},
        {"a point fills its pixel",
         [] {
             // Deliberately off the pixel's centre: 203 and 241 quarter pixels still fall in pixel
             // (50, 60), because 203 / 4 is 50 and 241 / 4 is 60.
             const GVertex p = {50 * 4 + 3, 60 * 4 + 1, 2000, 0, 0, 0xFFFF0000u, 0xFF000000u, 0};
             gfx_driver_slots.drv_points_3d(1, &p);
         },
         {{50, 60}},
         {{51, 60}, {50, 61}, {49, 60}}},
    };
    for (const Case& c : cases) {
        // Every case starts on a blue ground, so red left by the case before cannot count as
        // painted.
        gfx_driver_slots.drv_clear(0, 0, &blue);
        c.draw();
        for (const Point& p : c.painted)
            EXPECT_EQ(drawn().at(p.x, p.y), RED555) << c.what << " at " << p.x << "," << p.y;
        for (const Point& p : c.untouched)
            EXPECT_EQ(drawn().at(p.x, p.y), BLUE555) << c.what << " at " << p.x << "," << p.y;
    }
}

TEST_F(S3Running, RenderFlagsMoveOnlyTheirOwnWord)
{
    const std::int32_t translucent = s3.translucent;
    // Returns the flag's previous state, not the new one: 1 the first time and 0 when the same
    // call is repeated below.
    const std::int32_t was = gfx_driver_slots.drv_set_render_flag(0x80, 0);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(s3.alpha, 0);
    EXPECT_EQ(s3.translucent, translucent);
    EXPECT_EQ(gfx_driver_slots.drv_set_render_flag(0x80, 0), 0) << "already off";
    // This variant replaces the whole word and returns the old one, so the current flags are
    // merged in first. Bit 0x80 drives s3.alpha and 0x800 drives s3.fog.
    const std::uint32_t old = gfx_driver_slots.drv_set_render_flags(s3.render_flags | 0x80 | 0x800);
    EXPECT_EQ(old & 0x80u, 0u);
    EXPECT_EQ(s3.alpha, 1);
    EXPECT_EQ(s3.fog, 1);
    // Filters reach the renderer as its filter state.
    gfx_driver_slots.drv_set_texture_filters(8, 2);
    EXPECT_EQ(s3tk_state(S3_STATE_FILTER), 0x6000u);
}

// Fills level 0 with one colour.
std::int32_t fill_blue(sSurface* s, void*)
{
    sLock_descriptor lock{};
    lock.flags = LOCK_WHOLE_LEVEL;
    // A failed lock holds nothing, so there is nothing to unlock; the 0 reports that the level was
    // not filled.
    if (!lock_surface(s, &lock))
        return 0;
    // The row is built in sColour and stored through the surface's own row writer, so one loader
    // serves opaque, alpha and keyed pixel formats.
    std::vector<sColour> row(s->width, blue);
    for (int y = 0; y < s->height; ++y)
        s->rows->write_colours(&lock, 0, y, s->width, row.data());
    unlock_surface(&lock);
    return 1;
}

struct S3Textures : S3Running {
    void SetUp() override
    {
        // A copy of 16 x 16 pixels at 2 bytes takes 512 bytes, so 1024 holds exactly two. The
        // display's own buffers do not count here, as the used amount is expected to be 0 while
        // they exist. The budget is set before the driver starts.
        display.video_budget = 1024;  // room for two 16 x 16 copies
        S3Running::SetUp();
    }
    // The loader stays with the surface, so the contents can be written again after a loss. The
    // caller frees the texture.
    static sSurface* texture() { return create_surface(SURF_TEXTURE, 16, 16, 0, 0, 256, fill_blue, nullptr); }
    // A 16 x 16 quad at the origin in one colour.
    static void quad(std::uint32_t colour)
    {
        // Texture coordinates run to 0x10000 at the far edge, one whole texture across the quad.
        // It is drawn with whatever texture is selected at the time.
        const GVertex v[4] = {vertex(0, 0, 0, 0, colour), vertex(16, 0, 0x10000, 0, colour),
                              vertex(16, 16, 0x10000, 0x10000, colour), vertex(0, 16, 0, 0x10000, colour)};
        gfx_driver_slots.drv_polygon_3d(4, v);
    }
};

TEST_F(S3Textures, SelectedTexturesAreUploadedAndDrawn)
{
    sSurface* t = texture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s3_resident_count(), 0) << "textures start in system memory";
    gfx_driver_slots.drv_clear(0, 0, &red);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
    EXPECT_EQ(s3_resident_count(), 1);
    EXPECT_EQ(s3_loaded_count(), 1);
    // White vertices leave the texture's blue as it is, so blue at (8, 8) comes from the texture;
    // (20, 8) is outside the quad.
    quad(0xFFFFFFFFu);
    EXPECT_EQ(drawn().at(8, 8), BLUE555);
    EXPECT_EQ(drawn().at(20, 8), RED555);
    // Unloading gives back only the video copy; the surface itself lives until it is freed.
    gfx_driver_slots.drv_unload_texture(t);
    EXPECT_EQ(s3_resident_count(), 0);
    EXPECT_EQ(disp_video_used(), 0u);
    free_surface(t);
}

TEST_F(S3Textures, EvictionSparesTexturesOfTheCurrentFrame)
{
    sSurface* a = texture();
    sSurface* b = texture();
    sSurface* c = texture();
    // Selecting a texture twice in a frame moves it once.
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(a, 0), 1);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(b, 0), 1);
    // The resident list runs from the least to the most recently selected. A second selection in
    // the same frame does not move the texture to the end, so the order stays a, b.
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(a, 0), 1);
    ASSERT_EQ(s3_resident_count(), 2);
    EXPECT_EQ(s3_resident_at(0), a);
    EXPECT_EQ(s3_resident_at(1), b);

    // Next frame: the least recently selected goes.
    show_frame();
    // The new frame has not used a or b yet, so either may go; a is at the front of the list and
    // makes room for c.
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(c, 0), 1);
    EXPECT_EQ(a->flags & S3SF_LOADED, 0);
    ASSERT_EQ(s3_resident_count(), 2);
    EXPECT_EQ(s3_resident_at(0), b);
    EXPECT_EQ(s3_resident_at(1), c);

    // Every resident texture is in use this frame: the new one cannot load
    // and the polygon is drawn without it.
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(b, 0), 1);
    // Both b and c have been selected in this frame, so neither may be evicted and no room can be
    // made for a.
    EXPECT_EQ(gfx_driver_slots.drv_select_texture(a, 0), 0);
    EXPECT_STREQ(dx_last_message(), "Unable to allocate texture video memory: DDERR_OUTOFVIDEOMEMORY");
    EXPECT_EQ(s3_resident_count(), 2);
    gfx_driver_slots.drv_clear(0, 0, &blue);
    quad(0xFFFF0000u);
    EXPECT_EQ(drawn().at(8, 8), RED555) << "drawn in the vertex colour";
    free_surface(a);
    free_surface(b);
    free_surface(c);
    EXPECT_EQ(disp_video_used(), 0u);
}

// Selecting a texture sets the blend index's alpha bit for textures with
// alpha pixels (alpha and keyed 1555 ones) while render flags 0x40 and 0x80
// are both in force.
TEST_F(S3Textures, SelectingSetsTheAlphaBlendBit)
{
    struct Case {
        std::uint16_t kind;
        std::uint32_t flags_off;
        std::uint32_t bits;
    };
    // The driver gets 0x1AF0 without flags_off: taking away 0x80 leaves 0x1A70 and taking away
    // 0x40 leaves 0x1AB0. Either loss must suppress the bit.
    const Case cases[] = {
        {SURF_ALPHA, 0, 8}, {SURF_ALPHA, 0x80, 0}, {SURF_ALPHA, 0x40, 0}, {SURF_OPAQUE, 0, 0}, {SURF_COLOUR_KEY, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " without " << c.flags_off);
        // Every kind is filled with the same opaque blue, so the result depends on the surface's
        // kind and not on its pixels.
        sSurface* t = create_surface(SURF_TEXTURE | c.kind, 16, 16, 0, 0, 256, fill_blue, nullptr);
        ASSERT_NE(t, nullptr);
        const std::uint32_t before = gfx_driver_slots.drv_set_render_flags(0x1AF0 & ~c.flags_off);
        // Starts with all these bits set, so that the cases expecting 0 show the word being
        // cleared and do not pass on a value that was 0 before.
        dx3d.texture_bits = 0xFF;
        ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
        EXPECT_EQ(dx3d.texture_bits, c.bits);
        gfx_driver_slots.drv_select_texture(nullptr, 0);
        EXPECT_EQ(dx3d.texture_bits, 0u);
        gfx_driver_slots.drv_set_render_flags(before);
        free_surface(t);
    }
}

// Textures freed by a rebuild are made again by the S3 driver itself, with
// the record it draws them from: after a renderer restart (flag 0x100) and
// after a switch from the DirectX driver.
TEST_F(S3Textures, TexturesAreMadeAgainAsS3TexturesAfterARebuild)
{
    struct Case {
        const char* what;
        bool through_dx;
    };
    const Case cases[] = {{"renderer restart", false}, {"from the DirectX driver", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sSurface* t = texture();
        ASSERT_NE(t, nullptr);
        GConfig next = config;
        // Going through DirectX needs two changes, there and back with the untouched
        // configuration. The other case stays on the S3 driver and forces the restart with the
        // flag.
        if (c.through_dx) {
            GConfig to_dx;
            to_dx.width = 640;
            to_dx.height = 480;
            ASSERT_EQ(config_graphics(to_dx), 1);
            ASSERT_EQ(gscreen.screen_type, SCREEN_DX);
        } else {
            next.flags |= 0x100;
        }
        ASSERT_EQ(config_graphics(next), 1);
        ASSERT_EQ(gscreen.screen_type, SCREEN_S3);
        ASSERT_NE(t->driver, nullptr);
        gfx_driver_slots.drv_clear(0, 0, &red);
        // Having a driver part is not enough, as another driver's part would do for that; a
        // successful load and blue pixels show that the S3 driver made it.
        ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
        EXPECT_EQ(s3_loaded_count(), 1) << "loaded as an S3 texture";
        quad(0xFFFFFFFFu);
        EXPECT_EQ(drawn().at(8, 8), BLUE555);
        free_surface(t);
        // Takes flag 0x100 back off, so the next case starts from the set-up configuration.
        ASSERT_EQ(config_graphics(config), 1);
    }
}

TEST_F(S3Textures, LostSurfacesAreRestoredAndLoadedAgain)
{
    sSurface* t = texture();
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
    disp_lose_surfaces();
    ASSERT_EQ(gfx_driver_slots.drv_restore_surfaces(), 1);
    // Restoring does not upload anything. It only marks the copy as gone, and the next selection
    // loads it.
    EXPECT_EQ(t->flags & S3SF_LOADED, 0) << "its video copy went with the loss";
    gfx_driver_slots.drv_clear(0, 0, &red);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
    quad(0xFFFFFFFFu);
    EXPECT_EQ(drawn().at(8, 8), BLUE555) << "the loader filled the level again";
    free_surface(t);
}

}  // namespace
