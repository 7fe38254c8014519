/*
 * Runs the DirectX driver through its life: listing devices, choosing a mode, setting up,
 * presenting, restoring lost surfaces, changing configuration and tidying up. Drawing goes through
 * the driver slots, and the results are read straight from surface memory or from the last frame
 * shown. The slots need a successful setup_graphics first, and a surface made through them is
 * freed through them before the graphics system ends. Shared driver state such as dx, dx3d and
 * dx_applied is checked after each step. The last tests add a real window and follow its
 * full-screen state and client size.
 */
#include "Graph/Drivers/dxdriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "driver_fixture.h"
#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxerror.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "platform/menu.h"
#include "platform/window.h"

using namespace plat;

namespace {

TEST(DxErrorText, NamesByCode)
{
    struct Case {
        std::int32_t code;
        const char* name;
    };
    // The codes from 0x80000000 up do not fit a signed 32-bit integer, so they are cast
    // explicitly; braces would refuse the narrowing. 0, 1 and 0x88760001 are not named codes. The
    // last has the upper half of a Direct3D error, so a match on that half alone is not enough.
    const Case cases[] = {
        {0, "Unknown Direct X error"},
        {DISP_ERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
        {DISP_ERR_INVALIDPARAMS, "E_INVALIDARG"},  // shared with the display's invalid-parameters code
        {DISP_ERR_SURFACELOST, "DDERR_SURFACELOST"},
        {static_cast<std::int32_t>(0x8007000Eu), "E_OUTOFMEMORY"},
        {static_cast<std::int32_t>(0x80040154u), "DIERR_DEVICENOTREG"},
        {static_cast<std::int32_t>(0x887602F8u), "D3DERR_SCENE_IN_SCENE"},
        {static_cast<std::int32_t>(0x887700E6u), "DPERR_SENDTOOBIG"},
        {static_cast<std::int32_t>(0x887800AAu), "DSERR_UNINITIALIZED"},
        {1, "Unknown Direct X error"},
        {static_cast<std::int32_t>(0x88760001u), "Unknown Direct X error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(dx_error_text(c.code), c.name) << std::hex << c.code;
}

// Finds the first listed device that has any bit of the flag. It answers null when there is no
// list or no match, so callers check before using it.
GDevice* device_with(std::uint32_t flag)
{
    sList_node* list = display_device_list();
    if (!list)
        return nullptr;
    // The list is circular and its head carries no device, so the walk starts after the head and
    // ends on coming back to it.
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* d = reinterpret_cast<GDevice*>(n->data);
        if (d->device_flags & flag)
            return d;
    }
    return nullptr;
}

// Lets the tables below write a request on one line: size, depth and flag word. In the flag word
// 0x8 asks for the hardware device, 0x10 for mono and 0x2 for full screen.
struct DxDriver : Driver_fixture {
    static GConfig config(std::int32_t w, std::int32_t h, std::int32_t depth, std::uint32_t flags)
    {
        GConfig c;
        c.width = w;
        c.height = h;
        c.depth = depth;
        c.flags = flags;
        return c;
    }
};

TEST_F(DxDriver, EnumerationListsTheHardwareAndTheMonoDevice)
{
    enumerate_display_devices();
    ASSERT_NE(display_device_list(), nullptr);
    EXPECT_EQ(list_count(display_device_list()), 2);
    GDevice* hw = device_with(DEVF_HARDWARE);
    GDevice* mono = device_with(DEVF_MONO_SOFTWARE);
    // Both pointers are dereferenced below, so the test must end here if either device is missing.
    ASSERT_TRUE(hw && mono);
    EXPECT_STREQ(hw->description, "Hardware (Primary Display Driver)");
    EXPECT_EQ(hw->device_flags, DEVF_START | 0x40u | 0x4 | 0x400 | 0x2000 | 0x4000 | 0x10000 | 0x20000 | 0x40000 |
                                    0x200000 | 0x400000);
    EXPECT_EQ(hw->render_flags, 0x1FFFu);
    EXPECT_EQ(hw->texture_filters, 1u | 2 | 4 | 8);
    for (std::uint32_t f : {0x80u, 0x100u, 0x8000u, 0x100000u, 0x2000u, 0x10000u})
        EXPECT_TRUE(mono->device_flags & f) << std::hex << f;
    EXPECT_FALSE(mono->device_flags & DEVF_OWN_TEXTURE_PALETTES);
    // Hardware: 16-bit modes only, largest first; mono: both depths.
    EXPECT_EQ(list_count(hw->modes), 9);
    // Twice the hardware count: the same nine sizes, once for each depth.
    EXPECT_EQ(list_count(mono->modes), 18);
    auto* first = reinterpret_cast<GMode*>(hw->modes->next->data);
    EXPECT_EQ(first->width, 1600u);
    EXPECT_EQ(first->depth, 16u);
    // Fixed identities: the device identifier sits after the 16 driver bytes.
    const Disp_guid g = d3_hardware_guid();
    // The identity starts with the driver's 16 bytes, so the device's own identifier is compared
    // from offset 16.
    EXPECT_EQ(std::memcmp(hw->identity + 16, g.bytes, 16), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(hw->identity[i], 0);
}

TEST_F(DxDriver, ModeWalkTakesTheBestFit)
{
    sList_node* modes = list_new();
    // The loop variable is a copy that ends with each turn, so the list has to hold GMode objects
    // of its own; they are deleted at the end of the test.
    for (GMode m : {GMode{640, 480, 16}, GMode{1024, 768, 16}, GMode{800, 600, 16}, GMode{800, 600, 8}})
        insert_mode(m, modes);
    struct Case {
        GMode request;
        std::int32_t found;
        GMode answer;
    };
    // Only modes of the requested depth count. 700x500 takes the largest that fits inside it,
    // 640x480; 300x200 has none that fits and takes the smallest. 8 bits exists only as 800x600,
    // so that is taken although it is larger than asked. With no mode of 24 bits the answer is 0
    // and the request stays as it was.
    const Case cases[] = {
        {{800, 600, 16}, 1, {800, 600, 16}},
        {{700, 500, 16}, 1, {640, 480, 16}},
        {{300, 200, 16}, 1, {640, 480, 16}},
        {{2000, 2000, 16}, 1, {1024, 768, 16}},
        {{640, 480, 8}, 1, {800, 600, 8}},
        {{640, 480, 24}, 0, {640, 480, 24}},
    };
    for (const Case& c : cases) {
        GMode m = c.request;
        EXPECT_EQ(find_mode(m, modes), c.found) << c.request.width << "x" << c.request.height;
        EXPECT_EQ(m.width, c.answer.width);
        EXPECT_EQ(m.height, c.answer.height);
        EXPECT_EQ(m.depth, c.answer.depth);
    }
    // Deletes the modes only. The nodes are still needed to reach the next one, and list_free
    // takes them afterwards.
    for (sList_node* n = modes->next; n != modes; n = n->next)
        delete reinterpret_cast<GMode*>(n->data);
    list_free(modes);
}

TEST_F(DxDriver, DeviceAndModeChoice)
{
    enumerate_display_devices();
    struct Case {
        const char* what;
        GConfig request;
        std::uint32_t device_flag;
        std::int32_t w, h, depth;
        std::uint32_t flags_set, flags_clear;
    };
    // A size of 0 asks for the device's default, 640x480 on hardware and 512x384 on mono. The last
    // case asks for a window the size of the fixture's 1024x768 desktop; it falls back to 640x480
    // and stays windowed, as the cleared 0x2 shows.
    const Case cases[] = {
        {"hardware default", config(0, 0, 16, 0x8 | 0x2), DEVF_HARDWARE, 640, 480, 16, 0x8 | 0x80 | 0x2 | 0x1, 0x40},
        {"hardware full screen 700x500", config(700, 500, 16, 0x8 | 0x2), DEVF_HARDWARE, 640, 480, 16, 0x2, 0},
        {"8 bits on hardware become 16", config(640, 480, 8, 0x8 | 0x2), DEVF_HARDWARE, 640, 480, 16, 0, 0x20},
        {"mono default", config(0, 0, 16, 0x10 | 0x2), DEVF_MONO_SOFTWARE, 512, 384, 16, 0x10 | 0x200, 0x8},
        {"mono 8-bit windowed goes full screen", config(640, 480, 8, 0x10), DEVF_MONO_SOFTWARE, 640, 480, 8, 0x20 | 0x2, 0},
        {"windowed as large as the desktop", config(1024, 768, 16, 0x8), DEVF_HARDWARE, 640, 480, 16, 0, 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice writes size, depth, flags and identity back into the request, so it works on
        // a copy of the table's entry.
        GConfig g = c.request;
        ASSERT_EQ(choose_device_and_mode(g), 1);
        EXPECT_TRUE(dx_applied.current->device_flags & c.device_flag);
        EXPECT_EQ(g.width, c.w);
        EXPECT_EQ(g.height, c.h);
        EXPECT_EQ(g.depth, c.depth);
        // Only the named bits are compared; a mask of 0 asks nothing of the flags.
        EXPECT_EQ(g.flags & c.flags_set, c.flags_set) << std::hex << g.flags;
        EXPECT_EQ(g.flags & c.flags_clear, 0u) << std::hex << g.flags;
        // Choosing by the identity written back finds the same device again.
        GConfig again = config(640, 480, 16, 0x1);
        std::memcpy(again.identity, g.identity, 64);
        // Kept before the second choice, which sets dx_applied.current anew.
        GDevice* chosen = dx_applied.current;
        ASSERT_EQ(choose_device_and_mode(again), 1);
        EXPECT_EQ(dx_applied.current, chosen);
    }
}

TEST_F(DxDriver, SetUpAndTidyUpInEveryWayTheDisplayRuns)
{
    struct Case {
        const char* what;
        GConfig request;
        std::int32_t present_mode;
        std::int32_t bpp;
    };
    // Present mode 0 goes with full screen, 1 with a window and 3 with a system-memory render
    // target, which 0x40 asks for. All cases run in one test, so each must also start properly
    // after the tidy-up of the one before.
    const Case cases[] = {
        {"hardware full screen 16", config(640, 480, 16, 0x8 | 0x2), 0, 16},
        {"mono full screen, system-memory render", config(800, 600, 16, 0x10 | 0x2 | 0x40), 3, 16},
        {"hardware windowed 16", config(640, 480, 16, 0x8), 1, 16},
        {"mono full screen 8", config(320, 200, 8, 0x10 | 0x2), 0, 8},
        {"mono full screen 16", config(512, 384, 16, 0x10 | 0x2), 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GConfig g = c.request;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        EXPECT_EQ(dx.present_mode, c.present_mode);
        // No render flags asked: the device's defaults are requested and in force.
        GConfig in_force;
        get_graphics_config(in_force);
        EXPECT_EQ(in_force.render_flags, g.render_flags);
        EXPECT_NE(gscreen.effective_flags & 0x20u, 0u);  // textures are drawn
        ASSERT_NE(gscreen.screen, nullptr);
        EXPECT_EQ(std::int32_t(gscreen.screen->pixel_flags & PIXF_BPP_MASK), c.bpp);
        EXPECT_EQ(disp_surface_info(dx.render).width, g.width);
        // A cleared frame reaches the screen.
        const sColour red{0, 0, 255, 255};
        // Taken just before the present, so that exactly one new frame can be asked for whatever
        // set-up has shown.
        const std::uint32_t shown = disp_frames_shown();
        // The clear takes its first and last row, both included, hence height - 1. The colour is
        // red, as the members run blue, green, red.
        gfx_driver_slots.drv_clear(0, g.height - 1, &red);
        gfx_driver_slots.drv_present();
        EXPECT_EQ(disp_frames_shown(), shown + 1);
        const Disp_shown s = disp_last_shown();
        if (c.bpp == 16) {
            std::uint16_t px;
            // Pixel (5, 5): five rows of pitch bytes, then five pixels of two bytes.
            std::memcpy(&px, s.pixels + s.pitch * 5 + 2 * 5, 2);
            EXPECT_EQ(px, 0xF800);
        } else {
            // On 8 bits the pixel is an index, so the colour is looked up in the palette shown
            // with the frame. The mask drops the entry's top byte.
            EXPECT_EQ(s.palette[s.pixels[s.pitch * 5 + 5]] & 0xFFFFFF, 0xFF0000u);
        }
        // Ends the graphics inside the loop so that leaked surfaces are charged to the case that
        // left them.
        tidyup_graphics();
        EXPECT_EQ(disp_surface_count(), 0);
        EXPECT_EQ(dx.initialised, 0);
    }
}

// Layer 1 holds the 3D interface; layer 3 a viewport over the whole display
// with the background material (opaque, one shade) behind it.
TEST_F(DxDriver, LayersHoldTheirThreeDimensionalObjects)
{
    GConfig g = config(640, 480, 16, 0x8 | 0x2);
    ASSERT_EQ(setup_graphics(g), 1);
    EXPECT_NE(dx.d3, nullptr);
    ASSERT_NE(dx3d.viewport, nullptr);
    const D3_viewport_data v = d3_viewport_data(dx3d.viewport);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    // The scale is half the display, 640 / 2 and 480 / 2, so that coordinates from -1 to 1 span
    // all of it.
    EXPECT_EQ(v.scale_x, 320.0f);
    EXPECT_EQ(v.scale_y, 240.0f);
    EXPECT_EQ(v.max_x, 1.0f);
    EXPECT_EQ(v.max_y, 1.0f);
    EXPECT_EQ(v.min_z, 0.0f);
    EXPECT_EQ(v.max_z, 0.0f);
    D3_material_desc m;
    ASSERT_EQ(d3_material_get(dx3d.device, dx3d.background_material, &m), DISP_OK);
    EXPECT_EQ(m.diffuse.a, 1.0f);
    EXPECT_EQ(m.ramp_size, 1u);
    EXPECT_EQ(m.texture, 0u);

    // A new mode gives the new viewport the new size.
    GConfig bigger = config(800, 600, 16, 0x8 | 0x2);
    // Changes the mode while the driver runs. The viewport is read through dx3d again afterwards,
    // because the old object may be gone.
    ASSERT_EQ(config_graphics(bigger), 1);
    EXPECT_EQ(d3_viewport_data(dx3d.viewport).width, 800);
    tidyup_graphics();
    EXPECT_EQ(dx.d3, nullptr);
    EXPECT_EQ(dx3d.viewport, nullptr);
}

TEST_F(DxDriver, FlipPresentAnswersTheBackBufferParity)
{
    GConfig g = config(640, 480, 16, 0x8 | 0x2);
    ASSERT_EQ(setup_graphics(g), 1);
    // Two buffers take turns, so the answers alternate between 1 and 0, starting with 1 after
    // set-up.
    EXPECT_EQ(gfx_driver_slots.drv_present(), 1);
    EXPECT_EQ(gfx_driver_slots.drv_present(), 0);
    // Selecting the same target twice swaps only once.
    Disp_surface* render = dx.render;
    sSurface alt{};
    gfx_driver_slots.drv_select_target(&alt);
    gfx_driver_slots.drv_select_target(&alt);
    // The first selection turned the old render surface into the primary. A second swap would have
    // turned it back, so this also shows that the repeated call did nothing.
    EXPECT_EQ(dx.primary, render);
    // Selecting null undoes the swap, and the original render surface is drawn to again.
    gfx_driver_slots.drv_select_target(nullptr);
    EXPECT_EQ(dx.render, render);
}

// Loader that only counts its calls, in the int that the surface's loader_record points to. The
// tests use it to see whether a surface's contents were asked for again.
std::int32_t count_loads(sSurface*, void* record)
{
    ++*static_cast<int*>(record);
    return 1;
}

TEST_F(DxDriver, LostSurfacesAreRestoredAndReloaded)
{
    GConfig g = config(640, 480, 16, 0x8 | 0x2);
    ASSERT_EQ(setup_graphics(g), 1);
    int loads = 0;
    sSurface s{};
    s.width = s.height = 32;
    s.pixel_flags = 16;
    s.flags = DXSF_WANTS_VIDEO;
    s.loader = count_loads;
    s.loader_record = &loads;
    // Creating a surface does not call the loader: the count is still 0 when it is checked after
    // the first restore.
    ASSERT_EQ(gfx_driver_slots.drv_create_surface(&s), 1);
    EXPECT_EQ(gfx_driver_slots.drv_restore_surfaces(), 1);
    EXPECT_EQ(loads, 0);  // nothing was lost
    disp_lose_surfaces();
    EXPECT_EQ(disp_surface_is_lost(dx.primary), DISP_ERR_SURFACELOST);
    EXPECT_EQ(gfx_driver_slots.drv_restore_surfaces(), 1);
    EXPECT_EQ(disp_surface_is_lost(dx.primary), DISP_OK);
    EXPECT_EQ(disp_surface_is_lost(dx_level_surface(&s, 0)), DISP_OK);
    // A restored surface has memory again but not its old contents, so the loader must run, and
    // once is enough.
    EXPECT_EQ(loads, 1);
    // The surface and its counter are locals, so the driver part is released before they go out of
    // scope.
    gfx_driver_slots.drv_free_surface(&s);
    EXPECT_EQ(s.driver, nullptr);
}

TEST_F(DxDriver, VideoMemoryRunsOut)
{
    Disp_options o;
    // 5 << 19 is 2,621,440 bytes. Each surface takes 1024 * 512 * 2 = 1,048,576, so two leave
    // 524,288, too little for the third.
    o.video_budget = 5u << 19;  // the flip chain is not charged; a 1 MB surface fits twice
    // Replaces the options the fixture has already set, and must come before setup_graphics so
    // that the graphics start under the small budget. Tearing down puts the defaults back.
    disp_set_options(o);
    GConfig g = config(640, 480, 16, 0x8 | 0x2);
    ASSERT_EQ(setup_graphics(g), 1);
    sSurface a{}, b{}, c{};
    for (sSurface* s : {&a, &b, &c}) {
        s->width = 1024;
        s->height = 512;
        s->pixel_flags = 16;
        s->flags = DXSF_WANTS_VIDEO;
    }
    EXPECT_EQ(gfx_driver_slots.drv_create_surface(&a), 1);
    EXPECT_EQ(gfx_driver_slots.drv_create_surface(&b), 1);
    EXPECT_EQ(gfx_driver_slots.drv_create_surface(&c), 0);
    EXPECT_EQ(dx_last_result(), DISP_ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(std::string(dx_last_message()), "Unable to create surface: DDERR_OUTOFVIDEOMEMORY");
    // A failed creation leaves no driver part behind, which is why only the first two surfaces are
    // freed.
    EXPECT_EQ(c.driver, nullptr);
    gfx_driver_slots.drv_free_surface(&a);
    gfx_driver_slots.drv_free_surface(&b);
}

// ---- blits, fills and 2D drawing on surfaces made through the slots

struct DxSurfaces : DxDriver {
    // The surfaces handed out by surface(), owned by the fixture. Tests never free them.
    std::vector<sSurface*> made;
    void SetUp() override
    {
        DxDriver::SetUp();
        GConfig g = config(640, 480, 16, 0x8 | 0x2);
        ASSERT_EQ(setup_graphics(g), 1);
    }
    void TearDown() override
    {
        // The driver parts go before the base tears down: that ends the graphics system, unbinds
        // the drivers and then counts the display surfaces left.
        for (sSurface* s : made) {
            gfx_driver_slots.drv_free_surface(s);
            delete s;
        }
        DxDriver::TearDown();
    }
    // Makes a surface in the given depth, in video memory if `video` is set. An 8-bit surface is
    // also marked palettised. It stays valid until the test ends.
    sSurface* surface(std::int32_t w, std::int32_t h, std::int32_t bpp, bool video, bool keyed = false)
    {
        auto* s = new sSurface{};
        s->width = std::uint16_t(w);
        s->height = std::uint16_t(h);
        s->pixel_flags = (bpp == 8 ? (8u | PIXF_PALETTISED) : 16u) | (keyed ? PIXF_COLOUR_KEY : 0u);
        if (video)
            s->flags = DXSF_WANTS_VIDEO;
        EXPECT_EQ(gfx_driver_slots.drv_create_surface(s), 1);
        made.push_back(s);
        return s;
    }
    // Gives the raw stored value, a palette index on 8 bits and a 565 word on 16, so results can
    // be compared without converting colours.
    static std::uint32_t pixel(sSurface* s, int x, int y)
    {
        Disp_surface_info i = disp_surface_info(dx_level_surface(s, 0));
        if (i.bpp == 8)
            return i.pixels[y * i.pitch + x];
        std::uint16_t v;
        std::memcpy(&v, i.pixels + y * i.pitch + 2 * x, 2);
        return v;
    }
    static void set(sSurface* s, int x, int y, std::uint32_t v)
    {
        // The description is a copy, but its pixel pointer leads to the surface's own memory, so
        // the writes below land in the surface.
        Disp_surface_info i = disp_surface_info(dx_level_surface(s, 0));
        if (i.bpp == 8) {
            i.pixels[y * i.pitch + x] = std::uint8_t(v);
        } else {
            std::uint16_t w = std::uint16_t(v);
            std::memcpy(i.pixels + y * i.pitch + 2 * x, &w, 2);
        }
    }
};

TEST_F(DxSurfaces, BlitsAndFillsBetweenEveryKindOfSurface)
{
    struct Case {
        const char* what;
        bool src_video, dst_video;
        int bpp;
        bool keyed;
        bool software;
    };
    const Case cases[] = {
        {"system to system", false, false, 16, false, false},
        {"system to video, keyed", false, true, 16, true, false},
        {"video to system, 8-bit", true, false, 8, false, false},
        {"video to video, 8-bit keyed", true, true, 8, true, false},
        {"software, system to video", false, true, 16, false, true},
        {"software, video to system, keyed", true, false, 16, true, true},
        {"software, 8-bit keyed", false, false, 8, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Swaps in the software blits for this case. select_blits at the end of the turn must undo
        // it, or the next cases would not test the display's own blits.
        if (c.software)
            dx_use_software_blits();
        sSurface* src = surface(8, 8, c.bpp, c.src_video, c.keyed);
        sSurface* dst = surface(16, 16, c.bpp, c.dst_video);
        // Pixels where x + y is a multiple of 3 get 0, the key value; the others get 1 + x + 8 *
        // y. That is at most 64 and different for each pixel, so it fits 8 bits and a misplaced
        // pixel shows.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                set(src, x, y, (x + y) % 3 ? std::uint32_t(1 + x + 8 * y) : 0u);
        // Rectangles are position then size: `part` starts at (1, 2) and is 6 wide and 5 high.
        const GRect whole{0, 0, 16, 16}, part{1, 2, 6, 5};
        const sColour grey{100, 100, 100, 255};
        ASSERT_EQ(gfx_driver_slots.drv_fill_surface_rect(dst, 0, &whole, &grey), 1);
        // The fill is read back rather than worked out, because its stored value depends on the
        // depth.
        const std::uint32_t fill = pixel(dst, 0, 0);
        ASSERT_EQ(gfx_driver_slots.drv_blit(src, 0, &part, dst, 0, 7, 9, c.keyed ? 1 : 0), 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                std::uint32_t want = fill;
                // The 6x5 part lands at (7, 9), so it covers x 7 to 12 and y 9 to 13. Destination
                // (7, 9) comes from source (1, 2). Outside the part, and under key pixels of a
                // keyed source, the fill must remain.
                if (x >= 7 && x < 13 && y >= 9 && y < 14) {
                    const std::uint32_t v = pixel(src, x - 7 + 1, y - 9 + 2);
                    if (!(c.keyed && v == 0))
                        want = v;
                }
                ASSERT_EQ(pixel(dst, x, y), want) << x << "," << y;
            }
        select_blits();
    }
}

TEST_F(DxSurfaces, StretchStepsAndMismatchedDepths)
{
    dx_use_software_blits();
    sSurface* src = surface(100, 1, 16, false);
    sSurface* dst = surface(40, 1, 16, false);
    // Each source pixel holds its own column number, so the result tells which column was sampled.
    for (int x = 0; x < 100; ++x)
        set(src, x, 0, std::uint32_t(x));
    const GRect sr{0, 0, 100, 1}, dr{0, 0, 40, 1};
    ASSERT_EQ(gfx_driver_slots.drv_blit_stretch(src, 0, &sr, dst, 0, &dr), 1);
    // The step is 100 / 40 = 2.5 source pixels, rounded down: 0, 2.5, 5, 7.5, 10 give 0, 2, 5, 7,
    // 10.
    const std::uint32_t want[] = {0, 2, 5, 7, 10, 12, 15};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pixel(dst, i, 0), want[i]) << i;
    sSurface* eight = surface(100, 1, 8, false);
    // An 8-bit source on a 16-bit destination is refused with 0; the blit does not convert.
    EXPECT_EQ(gfx_driver_slots.drv_blit(eight, 0, &sr, src, 0, 0, 0, 0), 0);
    // Runs from 90 to 110 on a source 100 wide. Such a rectangle is refused and not cut to size.
    const GRect outside{90, 0, 20, 1};
    EXPECT_EQ(gfx_driver_slots.drv_blit(src, 0, &outside, dst, 0, 0, 0, 0), 0);
    select_blits();
}

TEST_F(DxSurfaces, OverlappingBlitWithinOneSurfaceKeepsItsSource)
{
    dx_use_software_blits();
    sSurface* s = surface(8, 8, 16, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            set(s, x, y, std::uint32_t(10 * y + x));
    // The block moves by (1, 2) over itself. Copying plainly from the top would write row 0 over
    // row 2 before row 2 had been read, so the copy has to protect its source.
    const GRect from{0, 0, 6, 6};
    ASSERT_EQ(gfx_driver_slots.drv_blit(s, 0, &from, s, 0, 1, 2, 0), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(pixel(s, x + 1, y + 2), std::uint32_t(10 * y + x)) << x << "," << y;
    select_blits();
}

TEST_F(DxSurfaces, AlphaBlitMixesByShiftingEightBits)
{
    sSurface* src = surface(1, 1, 16, false);
    sSurface* dst = surface(1, 1, 16, false);
    set(src, 0, 0, 0xFFFF);
    set(dst, 0, 0, 0);
    const GRect r{0, 0, 1, 1};
    ASSERT_EQ(gfx_driver_slots.drv_blit_alpha(src, 0, &r, dst, 0, 0, 0, 128), 1);
    // (0 * 127 + 255 * 128) >> 8 = 127 per channel.
    EXPECT_EQ(pixel(dst, 0, 0), std::uint32_t((127 >> 3) << 11 | (127 >> 2) << 5 | (127 >> 3)));
}

TEST_F(DxSurfaces, TwoDimensionalDrawing)
{
    sSurface* s = surface(20, 6, 16, false);
    gfx_driver_slots.drv_select_surface(s);
    const sColour white{255, 255, 255, 255}, black{0, 0, 0, 255};
    gfx_driver_slots.drv_clear(0, 5, &black);
    // Opaque black is kept apart from the key value 0.
    const std::uint32_t dark = dx_encode(s, &black);
    EXPECT_EQ(dark, 1u);
    // 16 pixels from x 2, one for each mask bit. 0x8001 has just the first and last bit set, so x
    // 2 and x 2 + 15 = 17 are lit.
    gfx_driver_slots.drv_masked_span(2, 0, 16, 0x8001, &white);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(pixel(s, x, 0), (x == 2 || x == 17) ? 0xFFFFu : dark) << x;
    gfx_driver_slots.drv_span(5, 4, 1, &white);  // x1 one left of x0: nothing
    gfx_driver_slots.drv_span(7, 7, 2, &white);  // one pixel
    gfx_driver_slots.drv_pixel(3, 3, &white);
    // The clear releases the pixel's lock first; the next pixel locks again.
    gfx_driver_slots.drv_clear(4, 4, &white);
    gfx_driver_slots.drv_pixel(0, 5, &white);
    // All three points lie on row 5 and out of order, so the fill must cover from the smallest x,
    // 2, to the largest, 9.
    const GPoint2D row[3] = {{2, 5}, {9, 5}, {5, 5}};
    gfx_driver_slots.drv_fill_polygon(3, row, &white);
    // Deselecting the surface ends the drawing on it before its memory is read.
    gfx_driver_slots.drv_select_surface(nullptr);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(pixel(s, x, 1), dark) << x;
    EXPECT_EQ(pixel(s, 7, 2), 0xFFFFu);
    EXPECT_EQ(pixel(s, 3, 3), 0xFFFFu);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(pixel(s, x, 4), 0xFFFFu);
    for (int x = 2; x <= 9; ++x)
        EXPECT_EQ(pixel(s, x, 5), 0xFFFFu) << x;
    // Both end points of a line are drawn.
    gfx_driver_slots.drv_select_surface(s);
    gfx_driver_slots.drv_clear(0, 5, &black);
    // Goes from corner to corner, 19 across and 5 down. Stepping along x lights one pixel in each
    // of the 20 columns, which is the count checked at the end.
    gfx_driver_slots.drv_line(0, 0, 19, 5, &white);
    gfx_driver_slots.drv_select_surface(nullptr);
    EXPECT_EQ(pixel(s, 0, 0), 0xFFFFu);
    EXPECT_EQ(pixel(s, 19, 5), 0xFFFFu);
    int lit = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x)
            lit += pixel(s, x, y) == 0xFFFF;
    EXPECT_EQ(lit, 20);
}

// The fill pairs the rows pushed by the outline's first direction with the
// rows of the edges coming back, so a row where the outline turns gets the
// turning point alone, and a row reached only by a horizontal edge none.
TEST_F(DxSurfaces, PolygonFillPairsTheRowsOfTheOutline)
{
    // The pixels expected on one row, both ends included. The whole row is compared, so pixels
    // drawn beyond the ends fail too.
    struct Row {
        int y, x0, x1;  // x1 < x0: nothing drawn
    };
    struct Case {
        const char* what;
        std::vector<GPoint2D> points;
        std::vector<Row> rows;
    };
    // In the triangle the expected ends move one pixel per row, from 9 - y to 10 + y: row 1 is 8
    // to 11 and row 9 is 0 to 19. Row 10, the flat bottom, has x1 below x0 and so must stay empty.
    // In the diamond the top and bottom rows are the single turning points.
    const Case cases[] = {
        {"flat-bottomed triangle", {{10, 0}, {20, 10}, {0, 10}}, {{0, 10, 10}, {1, 8, 11}, {9, 0, 19}, {10, 1, 0}}},
        // The walk starts going up, turns at the top, and pushes again below
        // the middle row once the buffer is empty.
        {"diamond", {{10, 0}, {20, 5}, {10, 10}, {0, 5}}, {{0, 10, 10}, {5, 0, 20}, {6, 3, 19}, {10, 10, 10}}},
    };
    sSurface* s = surface(24, 12, 16, false);
    const sColour black{0, 0, 0, 255}, c{255, 255, 255, 255};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gfx_driver_slots.drv_select_surface(s);
        gfx_driver_slots.drv_clear(0, 11, &black);
        gfx_driver_slots.drv_fill_polygon(std::int32_t(k.points.size()), k.points.data(), &c);
        gfx_driver_slots.drv_select_surface(nullptr);
        // The corner (23, 11) lies beyond both outlines, which reach x 20 and row 10 at most. It
        // is read back because opaque black is not stored as 0.
        const std::uint32_t background = pixel(s, 23, 11);
        for (const Row& r : k.rows)
            for (int x = 0; x < 24; ++x)
                EXPECT_EQ(pixel(s, x, r.y) != background, x >= r.x0 && x <= r.x1) << "row " << r.y << " x " << x;
    }
}

TEST_F(DxSurfaces, PolygonsOutsideTheSurfaceWriteNothingOutside)
{
    sSurface* s = surface(16, 16, 8, false);
    gfx_driver_slots.drv_select_surface(s);
    const sColour c{10, 20, 30, 255};
    // The outline surrounds the 16x16 surface, with corners too large for 16-bit coordinates, so
    // every edge needs cutting.
    const GPoint2D huge[4] = {{-100000, -50000}, {100000, -40000}, {90000, 70000}, {-80000, 60000}};
    gfx_driver_slots.drv_fill_polygon(4, huge, &c);
    // Crosses the left, right and bottom borders while its first rows lie inside, so parts of the
    // rows must be cut.
    const GPoint2D tri[3] = {{-5, 3}, {30, 8}, {4, 40}};
    gfx_driver_slots.drv_fill_polygon(3, tri, &c);
    gfx_driver_slots.drv_line(-10, -10, 40, 40, &c);
    gfx_driver_slots.drv_select_surface(nullptr);
    SUCCEED();  // the sanitizer build checks the writes
}

TEST_F(DxDriver, ConfigurationChangesRebuildWhatTheyTouch)
{
    GConfig g = config(640, 480, 16, 0x10 | 0x2);  // the mono device runs both depths
    ASSERT_EQ(setup_graphics(g), 1);
    int loads = 0;
    sSurface plain{};
    plain.width = plain.height = 8;
    plain.pixel_flags = 16;
    // The count shows whether a change made this surface anew, as its loader runs when its driver
    // part is rebuilt.
    plain.loader = count_loads;
    plain.loader_record = &loads;
    ASSERT_EQ(gfx_driver_slots.drv_create_surface(&plain), 1);

    GConfig same;
    get_graphics_config(same);
    // Applying the configuration in force must succeed without touching anything.
    EXPECT_EQ(config_graphics(same), 1);
    EXPECT_EQ(loads, 0);  // nothing differs, nothing rebuilt

    // Another device on the same driver rebuilds layers 2 and 3 with bits 0xE:
    // plain surfaces keep their parts.
    GConfig hw = config(640, 480, 16, 0x8 | 0x2);
    // Size and depth stay the same here and on the way back, so only the device differs and the
    // surface must not be reloaded.
    ASSERT_EQ(config_graphics(hw), 1);
    EXPECT_TRUE(dx_applied.current->device_flags & DEVF_HARDWARE);
    GConfig back = config(640, 480, 16, 0x10 | 0x2);
    ASSERT_EQ(config_graphics(back), 1);
    EXPECT_TRUE(dx_applied.current->device_flags & DEVF_MONO_SOFTWARE);
    EXPECT_EQ(loads, 0);

    GConfig to8 = back;
    // Changes nothing but the depth, starting from the configuration that config_graphics wrote
    // back.
    to8.depth = 8;
    ASSERT_EQ(config_graphics(to8), 1);
    GConfig now;
    get_graphics_config(now);
    EXPECT_EQ(now.depth, 8);
    EXPECT_EQ(disp_surface_info(dx.render).bpp, 8);
    // Every driver part was freed (bits 0xF) and made again with its loader.
    EXPECT_EQ(loads, 1);
    // The rebuilt surface must have a driver part again. It is freed by hand because `plain` is a
    // local the driver still refers to.
    ASSERT_NE(plain.driver, nullptr);
    gfx_driver_slots.drv_free_surface(&plain);
}

}  // namespace

namespace {

// A full-screen configuration shows on the main window as desktop full screen;
// changing to windowed and tidying up give the window back.
TEST_F(DxDriver, FullScreenConfigurationsMakeTheWindowFullScreen)
{
    ASSERT_TRUE(plat_video_init());
    // The window is made before the graphics start, so that the driver finds it when the first
    // configuration is set.
    Plat_window* w = plat_window_create("Dx test", "Dx test", PLAT_CENTRED, PLAT_CENTRED, 640, 480,
                                        PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    struct Step {
        const char* what;
        GConfig config;
        bool full;
    };
    // The order matters, as each step changes what the one before left: between full-screen modes,
    // out to a window, and back in with the mono device in place of the hardware one.
    const Step steps[] = {
        {"full screen", config(640, 480, 16, 0x8 | 0x2), true},
        {"another full-screen mode", config(800, 600, 16, 0x8 | 0x2), true},
        {"windowed", config(640, 480, 16, 0x8), false},
        {"full screen again", config(512, 384, 16, 0x10 | 0x2), true},
    };
    bool first = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        GConfig g = s.config;
        // Only the first step sets the graphics up. The others reconfigure the running system,
        // which is the path under test.
        ASSERT_EQ(first ? setup_graphics(g) : config_graphics(g), 1) << dx_last_message();
        first = false;
        EXPECT_EQ(plat_window_full_screen(w), s.full);
    }
    // The graphics end while the window still exists, so that its return from full screen can be
    // checked before the platform's video is closed.
    tidyup_graphics();
    EXPECT_FALSE(plat_window_full_screen(w));
    plat_video_quit();
}

// A windowed mode gives a client area of exactly the mode below the menu bar,
// whether the bar is shown as the mode is set or put away for the while (a
// loading picture, a briefing) and shown again after.
TEST_F(DxDriver, AWindowedModeIsTheClientAreaBelowTheMenuBar)
{
    ASSERT_TRUE(plat_video_init());
    Plat_window* w = plat_window_create("Dx test", "Dx test", PLAT_CENTRED, PLAT_CENTRED, 640, 480,
                                        PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    Plat_menu bar = plat_menu_create();
    Plat_menu file = plat_menu_create();
    // One item under one popup is enough to give the window a menu bar.
    plat_menu_append_item(file, 100, "E&xit");
    plat_menu_append_popup(bar, file, "&File");
    plat_window_set_menu(w, bar);
    for (const bool bar_away : {false, true}) {
        SCOPED_TRACE(bar_away ? "the bar away" : "the bar shown");
        // Decides whether the bar takes up room while the mode is set. The line after set-up shows
        // it in both cases, so both must end at the same client size.
        plat_window_show_menu_bar(w, !bar_away);
        GConfig g = config(640, 480, 16, 0x8);
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        plat_window_show_menu_bar(w, true);
        const Plat_rect rc = plat_window_client_rect(w);
        // With the bar away during set-up, showing it afterwards must make the window taller, not
        // take its height from the 480 rows.
        EXPECT_EQ(rc.right - rc.left, 640);
        EXPECT_EQ(rc.bottom - rc.top, 480);
        // Each turn sets the graphics up afresh, so the second does not inherit the window size
        // worked out with the bar shown.
        tidyup_graphics();
    }
    plat_video_quit();
}

}  // namespace
