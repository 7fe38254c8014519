// Whole frames through the DirectX driver on both 3D devices, and its
// textures in video memory.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "frame_scene.h"
#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"
#include "support/raster_png.h"

using namespace plat;

namespace {

struct DxFrame : Driver_fixture {
    Frame_scene scene;

    void TearDown() override
    {
        scene.tear_down();
        Driver_fixture::TearDown();
    }
    void start(std::int32_t depth, std::uint32_t flags, std::uint32_t render_flags = 0, std::int32_t width = 320,
               std::int32_t height = 240)
    {
        GConfig g;
        g.width = width;
        g.height = height;
        g.depth = depth;
        g.flags = flags;
        g.mag_filter = g.min_filter = 1;  // the start-up filters, not an earlier test's
        if (render_flags)
            g.render_flags = render_flags;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        ASSERT_NE(dx3d.device, nullptr);
    }
    // Draws the view's elements from the origin over a screen cleared to
    // magenta (a colour no wall has), shows the frame and expects every
    // column of it to hold a pixel of them; then removes the elements.
    static void expect_every_column_drawn(GMatrix& viewer, std::int32_t width = 0)
    {
        move_viewer({0, 0, 0}, &viewer);
        const sColour magenta{255, 0, 255, 255};
        clear_screen(&magenta);
        draw_view_elements(nullptr, nullptr);
        show_frame();
        const korv_test::RgbImage img = shown();
        if (width) {
            EXPECT_EQ(img.width, width);
        }
        std::vector<std::int32_t> empty_columns;
        for (std::int32_t x = 0; x < img.width; ++x) {
            bool drawn = false;
            for (std::int32_t y = 0; y < img.height && !drawn; ++y) {
                const std::uint8_t* p = &img.rgb[(std::size_t(y) * img.width + x) * 3];
                drawn = !(p[0] > 200 && p[1] < 50 && p[2] > 200);
            }
            if (!drawn)
                empty_columns.push_back(x);
        }
        EXPECT_TRUE(empty_columns.empty()) << empty_columns.size() << " columns not drawn, the first "
                                           << empty_columns.front() << ", the last " << empty_columns.back();
        remove_all_elements();
    }
    // The front buffer as shown, in RGB.
    static korv_test::RgbImage shown()
    {
        const Disp_shown s = disp_last_shown();
        if (s.bpp == 8)
            return korv_test::rgb_from_8(s.pixels, s.width, s.height, s.pitch, s.palette);
        return korv_test::rgb_from_565(s.pixels, s.width, s.height, s.pitch);
    }
};

TEST_F(DxFrame, WholeFrameMatchesItsReferenceOnEachDevice)
{
    struct Case {
        const char* reference;
        std::int32_t depth;
        std::uint32_t flags, render_flags;
    };
    // The render flags the game asks of each device by default.
    const Case cases[] = {
        {"frame/dx_hardware_16.png", 16, 0x8 | 0x2, 0x1BFF},
        {"frame/dx_mono_8.png", 8, 0x10 | 0x2, 0x170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        start(c.depth, c.flags, c.render_flags);
        scene.build();
        const std::uint32_t before = disp_frames_shown();
        scene.draw();
        EXPECT_EQ(disp_frames_shown(), before + 1);
        EXPECT_EQ(dx_loaded_texture_count(), Frame_scene::PATTERNS);
        EXPECT_EQ(korv_test::compare_with_reference(shown(), c.reference), "");
        scene.tear_down();
        tidyup_graphics();
    }
}

// A rebuild of the display and the 3D layer (a new resolution) takes the
// library's fog back to the device: without it table fog starts and ends at 0
// and fogs everything.
TEST_F(DxFrame, FogStatesSurviveAChangeOfResolution)
{
    const GLight_state saved = glights;
    start(16, 0x8 | 0x2, 0x1BFF);
    set_fog(2, {40, 80, 120, 255}, 1500, 30000, 64);
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    const std::uint32_t expected[][2] = {
        {D3_RS_FOGCOLOR, colour_word({40, 80, 120, 255})},
        {D3_RS_FOGTABLESTART, bits(1500.0f)},
        {D3_RS_FOGTABLEEND, bits(30000.0f)},
        {D3_RS_FOGTABLEDENSITY, bits(64.0f / 255.0f)},
    };
    GConfig bigger;
    get_graphics_config(bigger);
    bigger.width = 800;
    bigger.height = 600;
    ASSERT_EQ(config_graphics(bigger), 1);
    ASSERT_EQ(gscreen.width, 800);
    for (const auto& e : expected) {
        EXPECT_EQ(dx3d.render_states[e[0]], e[1]) << "state " << e[0];
        EXPECT_EQ(d3_render_state(dx3d.device, e[0]), e[1]) << "state " << e[0];
    }
    EXPECT_EQ(d3_render_state(dx3d.device, D3_RS_FOGTABLEMODE), 3u);
    glights = saved;
}

// The blend index's texture bits follow render flags 0x40 and 0x80 while a
// texture stays selected: a keyed texture is keyed only with 0x40, an alpha
// one blends only with both.
TEST_F(DxFrame, TextureBlendBitsFollowTheTransparencyFlags)
{
    struct Case {
        const char* what;
        std::uint16_t kind;
        std::uint32_t flag;
        std::uint32_t with, without;
    };
    const Case cases[] = {
        {"keyed, 0x40", SURF_COLOUR_KEY, 0x40, 4, 0},
        {"alpha, 0x80", SURF_ALPHA, 0x80, 8, 0},
        {"alpha, 0x40", SURF_ALPHA, 0x40, 8, 0},
    };
    start(16, 0x8 | 0x2, 0x1BFF);
    Frame_scene::Pattern pattern = Frame_scene::KEYED_RING;
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sSurface* t = create_surface(SURF_TEXTURE | c.kind, 32, 32, 0, 1 << 30, PALETTE_ENTRIES,
                                     Frame_scene::load_pattern, &pattern);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
        EXPECT_EQ(dx3d.texture_bits, c.with);
        gfx_driver_slots.drv_set_render_flag(c.flag, 0);
        EXPECT_EQ(dx3d.texture_bits, c.without);
        gfx_driver_slots.drv_set_render_flag(c.flag, 1);
        EXPECT_EQ(dx3d.texture_bits, c.with);
        gfx_driver_slots.drv_select_texture(nullptr, 0);
        free_surface(t);
    }
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
}

// Where the display offers mip-map chains, the device mip-maps by itself: a
// texture of three levels is one chain whose lower levels are the surfaces
// attached to the ones above, and the frame draws as before.
TEST_F(DxFrame, DeviceMipChainsHoldEveryLevelOfATexture)
{
    Disp_options o;
    o.mip_chains = true;
    disp_set_options(o);
    start(16, 0x8 | 0x2, 0x1BFF);
    EXPECT_FALSE(dx3d.caps.own_mip_levels);
    Frame_scene::Pattern pattern = Frame_scene::STRIPES;
    sSurface* t = create_surface(SURF_TEXTURE, 32, 32, 2, 1 << 30, PALETTE_ENTRIES, Frame_scene::load_pattern, &pattern);
    ASSERT_NE(t, nullptr);
    for (std::int32_t level = 1; level <= 2; ++level) {
        Disp_surface* above = dx_level_surface(t, level - 1);
        Disp_surface* attached = nullptr;
        ASSERT_EQ(disp_surface_attached(above, DISP_SCAPS_MIPMAP, &attached), DISP_OK);
        EXPECT_EQ(attached, dx_level_surface(t, level));
        EXPECT_EQ(disp_surface_info(attached).width, 32 >> level);
        disp_surface_release(attached);
    }
    // The loader reached the lowest level: stripes of 4 texels are 1 wide there.
    sLock_descriptor lock{};
    lock.flags = LOCK_READ_ONLY | LOCK_WHOLE_LEVEL;
    lock.mip_level = 2;
    ASSERT_EQ(lock_surface(t, &lock), 1);
    EXPECT_EQ(lock.width, 8);
    sColour row[8];
    t->rows->read_colours(&lock, 0, 0, 8, row);
    EXPECT_NE(row[0].green, row[1].green);
    EXPECT_EQ(row[0].green, row[2].green);
    unlock_surface(&lock);
    free_surface(t);

    scene.build();
    scene.draw();
    EXPECT_EQ(korv_test::compare_with_reference(shown(), "frame/dx_hardware_16.png"), "");
}

// A wall turned across the view so close that it passes behind the eye past
// one side of the picture, as when the craft presses against it: every point
// of the wall in the picture lies in front of the near plane, so every column
// is drawn (the near-plane crossing falls outside the view and is cut away by
// the side clip). Turned either way, textured or plain, at two depths, on a
// screen cleared to a colour no wall pixel has, at the game's 640x480 and
// zoom 2 and at 1280x1024 and zoom 4, where the near plane lies two and four
// times as far as at zoom 1, and the walls with it.
TEST_F(DxFrame, AWallCrossingTheNearPlaneOutsideTheViewFillsEveryColumn)
{
    struct Case {
        const char* what;
        bool textured;
        std::int32_t side;       // +1: the wall comes nearer to the right, -1: to the left
        std::int32_t distance;   // where the wall crosses the line of sight
        std::int32_t slope_16;   // how much nearer it comes per unit across, in sixteenths
    };
    // At zoom 1 the picture's edges lie at x = +-0.625 z, and the near plane
    // at z = 500: each wall is at least 1.2 times that at the picture's edge.
    // (A steeper wall than 25 sixteenths would vanish inside the picture.)
    const Case cases[] = {
        {"plain, right, 45 degrees", false, 1, 1100, 16},  {"plain, left, 45 degrees", false, -1, 1100, 16},
        {"textured, right, 45 degrees", true, 1, 1100, 16}, {"textured, left, 45 degrees", true, -1, 1100, 16},
        {"plain, right, steep", false, 1, 1500, 20},        {"textured, right, steep", true, 1, 1500, 20},
        {"textured, right, shallow", true, 1, 800, 6},      {"plain, left, shallow", false, -1, 800, 6},
    };
    struct Screen {
        std::int32_t width, height, zoom;
    };
    for (const Screen& screen : {Screen{640, 480, 2}, Screen{1280, 1024, 4}}) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    start(16, 0x8 | 0x2, 0x1BFF, screen.width, screen.height);
    set_zoom(screen.zoom);
    Frame_scene::Pattern pattern = Frame_scene::CHECKER;
    sSurface* checker = Frame_scene::make_texture(pattern);
    ASSERT_NE(checker, nullptr);
    set_sun_colour({255, 255, 255, 255});
    set_sun_direction({0, 0, 4096});
    GMatrix viewer = identity_matrix;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plane z = distance - side * slope * x, from far on the far side
        // to well behind the eye on the near side, and high above and below.
        const std::int32_t d = c.distance * screen.zoom, reach = 6 * d, high = 4 * d;
        auto z_at = [&](std::int32_t x) { return d - c.side * (c.slope_16 * x / 16); };
        const std::int32_t x_far = -c.side * reach, x_near = c.side * reach;
        ASSERT_LT(z_at(x_near), 0);
        Test_mesh wall;
        wall.colour = {200, 200, 200, 255};
        wall.points = {{x_far, -high, z_at(x_far)}, {x_far, high, z_at(x_far)},
                       {x_near, high, z_at(x_near)}, {x_near, -high, z_at(x_near)}};
        // Facing the eye: the normal points back along -z and toward the far side.
        const double length = std::sqrt(double(c.slope_16) * c.slope_16 + 256.0);
        const GVector normal{std::int32_t(-c.side * 4096.0 * c.slope_16 / length), 0,
                             std::int32_t(-4096.0 * 16 / length)};
        wall.add_polygon({0, 1, 2, 3}, normal, c.textured ? checker : nullptr,
                         {{0, 0}, {0, 0x40000}, {0x40000, 0x40000}, {0x40000, 0}});
        wall.finish();
        add_shape_element(&wall.mesh, {0, 0, 0}, nullptr, 0, 0);
        expect_every_column_drawn(viewer);
    }
    free_surface(checker);
    tidyup_graphics();
    }
    set_sun_colour({128, 128, 128, 255});
    set_sun_direction({0, 4096, 0});
}

// The craft pressed against a wall: its collision sphere (2048) keeps the eye
// that far from the wall, and the wall, turned up to 55 degrees from facing
// the eye (past about 58 its far edge would show inside the picture), lies no
// nearer than 2048 / 1.27 at the picture's corners. Every column must show
// the wall at each of the game's screen sizes and their zooms, however far
// the zoom scales the near plane.
TEST_F(DxFrame, AWallTheCraftPressesAgainstFillsEveryColumn)
{
    struct Screen {
        std::int32_t width, height;
        double zoom;
    };
    const Screen screens[] = {{640, 480, 2.0}, {800, 600, 2.4}, {1024, 768, 3.4}, {1280, 1024, 4.0}};
    const std::int32_t radius = 2048;
    for (const Screen& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        start(16, 0x8 | 0x2, 0x1BFF, screen.width, screen.height);
        set_zoom(screen.zoom);
        set_sun_colour({255, 255, 255, 255});
        set_sun_direction({0, 0, 4096});
        GMatrix viewer = identity_matrix;
        for (const std::int32_t degrees : {0, 20, -20, 40, -40, 55, -55}) {
            SCOPED_TRACE(std::to_string(degrees) + " degrees");
            const double a = degrees * 3.14159265358979 / 180;
            // The wall's plane: its normal n (toward the far side), n . p = radius.
            const double nx = std::sin(a), nz = std::cos(a), tx = std::cos(a), tz = -std::sin(a);
            const double reach = 60.0 * radius, high = 16.0 * radius;
            auto corner = [&](double along, double y) {
                return GVector{std::int32_t(nx * radius + tx * along), std::int32_t(y),
                               std::int32_t(nz * radius + tz * along)};
            };
            Test_mesh wall;
            wall.colour = {200, 200, 200, 255};
            wall.points = {corner(-reach, -high), corner(-reach, high), corner(reach, high), corner(reach, -high)};
            wall.add_polygon({0, 1, 2, 3}, {std::int32_t(-4096 * nx), 0, std::int32_t(-4096 * nz)}, nullptr,
                             {{0, 0}, {0, 0x40000}, {0x40000, 0x40000}, {0x40000, 0}});
            wall.finish();
            add_shape_element(&wall.mesh, {0, 0, 0}, nullptr, 0, 0);
            expect_every_column_drawn(viewer, screen.width);
        }
        tidyup_graphics();
    }
    set_sun_colour({128, 128, 128, 255});
    set_sun_direction({0, 4096, 0});
}

}  // namespace

// ---- textures in video memory

struct DxTextures : DxFrame {
    std::vector<sSurface*> made;
    Frame_scene::Pattern pattern = Frame_scene::CHECKER;

    void TearDown() override
    {
        for (sSurface* s : made)
            free_surface(s);
        made.clear();
        DxFrame::TearDown();
    }
    // Full screen, so the display surfaces are not charged to the budget.
    void start_with_budget(std::uint32_t bytes)
    {
        Disp_options o;
        o.video_budget = bytes;
        disp_set_options(o);
        start(16, 0x8 | 0x2, 0x1BFF);
    }
    sSurface* texture(std::int32_t size)
    {
        sSurface* s = create_surface(SURF_TEXTURE, size, size, 0, 1 << 30, PALETTE_ENTRIES, Frame_scene::load_pattern,
                                     &pattern);
        EXPECT_NE(s, nullptr);
        made.push_back(s);
        return s;
    }
    static std::vector<sSurface*> resident()
    {
        sSurface* out[16];
        const std::int32_t n = std::min(dx_resident_textures(out, 16), 16);
        return std::vector<sSurface*>(out, out + n);
    }
    static bool loaded(const sSurface* s) { return s->flags & DXSF_LOADED; }
    static void next_frame() { ++gscreen.frame_counter; }
};

TEST_F(DxTextures, FrameDrawsEveryTextureAfterEvictingOlderOnes)
{
    // Room for the scene's three 32x32 textures (2 KB each) and no more.
    start_with_budget(3 * 2048);
    sSurface* old_a = texture(32);
    sSurface* old_b = texture(32);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(old_a, 0), 1);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(old_b, 0), 1);
    gfx_driver_slots.drv_select_texture(nullptr, 0);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    next_frame();
    ASSERT_EQ(resident(), (std::vector<sSurface*>{old_a, old_b}));

    scene.build();
    scene.draw();
    EXPECT_FALSE(loaded(old_a));
    EXPECT_FALSE(loaded(old_b));
    const std::vector<sSurface*> now = resident();
    ASSERT_EQ(now.size(), 3u);
    for (sSurface* t : scene.textures)
        EXPECT_NE(std::find(now.begin(), now.end(), t), now.end());
    EXPECT_LE(disp_video_used(), 3u * 2048);
    EXPECT_EQ(korv_test::compare_with_reference(shown(), "frame/dx_hardware_16.png"), "");
}

TEST_F(DxTextures, EvictionPrefersTheSameShapeAndSparesTheCurrentFrame)
{
    // A 64x64 texture (8 KB) and a 32x32 one (2 KB) fill the budget.
    start_with_budget(8192 + 2048);
    sSurface* big = texture(64);
    sSurface* small = texture(32);
    sSurface* like_small = texture(32);
    sSurface* another = texture(32);
    sSurface* big_again = texture(64);
    auto select = [](sSurface* s) { return gfx_driver_slots.drv_select_texture(s, 0); };
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    ASSERT_EQ(select(big), 1);
    next_frame();
    ASSERT_EQ(select(small), 1);
    next_frame();

    // The older texture has another shape: the one of the same shape goes.
    ASSERT_EQ(select(like_small), 1);
    EXPECT_EQ(resident(), (std::vector<sSurface*>{big, like_small}));
    EXPECT_FALSE(loaded(small));

    // Nothing of the same shape may go (like_small is in use): the oldest other does.
    ASSERT_EQ(select(another), 1);
    EXPECT_EQ(resident(), (std::vector<sSurface*>{like_small, another}));
    EXPECT_FALSE(loaded(big));

    // Every resident texture was used in this frame: the load fails, once.
    EXPECT_EQ(select(big_again), 0);
    EXPECT_EQ(std::string(dx_last_message()), "Unable to allocate texture video memory, nothing to unload");
    EXPECT_FALSE(loaded(big_again));
    dx_keep(DISP_OK);
    EXPECT_EQ(select(big_again), 0);
    EXPECT_EQ(dx_last_result(), DISP_OK) << "tried again within the frame";

    next_frame();
    EXPECT_EQ(select(big_again), 1);
    EXPECT_EQ(resident(), (std::vector<sSurface*>{another, big_again}));
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
}

TEST_F(DxTextures, SelectingNoTextureWritesHandleZeroOnce)
{
    start_with_budget(64u << 10);
    sSurface* t = texture(32);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
    EXPECT_NE(dx3d.render_states[D3_RS_TEXTUREHANDLE], 0u);
    flush_execute_buffer();
    const std::int32_t before = d3_stats(dx3d.device).state_records;
    gfx_driver_slots.drv_select_texture(nullptr, 0);
    gfx_driver_slots.drv_select_texture(nullptr, 0);
    flush_execute_buffer();
    EXPECT_EQ(d3_stats(dx3d.device).state_records - before, 1);
    EXPECT_EQ(d3_render_state(dx3d.device, D3_RS_TEXTUREHANDLE), 0u);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
}

TEST_F(DxTextures, TexturesTakeTheBestFormatEachDeviceOffers)
{
    struct Case {
        const char* what;
        std::int32_t depth;
        std::uint32_t flags, render_flags;
        std::uint32_t opaque, keyed, alpha;
    };
    const Case cases[] = {
        {"hardware", 16, 0x8 | 0x2, 0x1BFF, 0x10, 0x90, 0x210},
        {"mono", 8, 0x10 | 0x2, 0x170, 0x48, 0xC8, 0xC8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.depth, c.flags, c.render_flags);
        for (std::int32_t cls = 0; cls < 4; ++cls) {
            EXPECT_EQ(dx_texture_format(TEXKIND_OPAQUE + cls).code, c.opaque);
            EXPECT_EQ(dx_texture_format(TEXKIND_KEYED + cls).code, c.keyed);
            EXPECT_EQ(dx_texture_format(TEXKIND_ALPHA + cls).code, c.alpha);
        }
        EXPECT_EQ((gscreen.caps & DEVF_PALETTISED_TEXTURES) != 0, (c.opaque & PIXF_PALETTISED) != 0);
        // A keyed texture gets the keyed kind's format and routines to write it.
        pattern = Frame_scene::KEYED_RING;
        sSurface* s = create_surface(SURF_TEXTURE | SURF_COLOUR_KEY, 32, 32, 0, 1 << 30, PALETTE_ENTRIES,
                                     Frame_scene::load_pattern, &pattern);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->pixel_flags, c.keyed);
        EXPECT_NE(s->rows, nullptr);
        free_surface(s);
        tidyup_graphics();
    }
}

TEST_F(DxTextures, LostDisplayReloadsVideoCopiesOnNextUse)
{
    start_with_budget(64u << 10);
    sSurface* t = texture(32);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    ASSERT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    const std::uint32_t used = disp_video_used();
    ASSERT_GT(used, 0u);

    disp_lose_surfaces();
    ASSERT_EQ(gfx_driver_slots.drv_restore_surfaces(), 1);
    EXPECT_FALSE(loaded(t));
    EXPECT_EQ(disp_video_used(), 0u);  // the lost copy is given back
    EXPECT_TRUE(resident().empty());

    next_frame();
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    EXPECT_EQ(gfx_driver_slots.drv_select_texture(t, 0), 1);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    EXPECT_TRUE(loaded(t));
    EXPECT_EQ(resident(), std::vector<sSurface*>{t});
    EXPECT_EQ(disp_video_used(), used);
}

