// Whole frames through the DirectX driver on both 3D devices, and its
// textures in video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"
#include "frame_scene.h"
#include "support/raster_png.h"

using namespace plat;

namespace {

struct DxFrame : testing::Test {
    Frame_scene scene;
    Stop_sink previous_sink = nullptr;

    void SetUp() override
    {
        previous_sink = stop_set_sink(throwing_stop_sink);
        disp_set_options(Disp_options{});
        dx_register_driver();
        set_choice_desktop({1024, 768, 16});
    }
    void TearDown() override
    {
        scene.tear_down();
        tidyup_graphics();
        reset_screen_drivers();
        dx_forget_surfaces();
        set_choice_desktop({0, 0, 0});
        disp_set_options(Disp_options{});
        stop_set_sink(previous_sink);
        stop_reset();
        EXPECT_EQ(disp_surface_count(), 0) << "display surfaces leaked";
    }
    void start(std::int32_t depth, std::uint32_t flags, std::uint32_t render_flags = 0)
    {
        GConfig g;
        g.width = 320;
        g.height = 240;
        g.depth = depth;
        g.flags = flags;
        if (render_flags)
            g.render_flags = render_flags;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        ASSERT_NE(dx3d.device, nullptr);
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

}  // namespace
