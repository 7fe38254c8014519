// Whole frames through the S3 native driver: the scene the Direct3D path
// draws, compared with the same reference picture (the 555 display and the
// toolkit's colour-key by alpha stay within the comparison's tolerance).
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "frame_scene.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/Drivers/s3drv.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"
#include "platform/display.h"
#include "platform/s3tk.h"
#include "support/raster_png.h"

using namespace plat;

namespace {

struct S3Frame : Driver_fixture {
    Frame_scene scene;

    S3Frame() { with_s3 = true; }
    void TearDown() override
    {
        scene.tear_down();
        Driver_fixture::TearDown();
    }
};

TEST_F(S3Frame, WholeFrameMatchesItsReference)
{
    GConfig g;
    g.screen_type = SCREEN_S3;
    g.width = 320;
    g.height = 240;
    // What the Direct3D picture was drawn with: the game's render flags for a
    // hardware device and the library's starting filters (nearest).
    g.render_flags = 0x1BFF;
    g.mag_filter = g.min_filter = 1;
    g.flags = 0;  // windowed: the S3 modes have no 320 x 240
    ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
    ASSERT_EQ(gscreen.screen_type, SCREEN_S3);
    scene.build();
    const std::uint32_t before = disp_frames_shown();
    scene.draw();
    EXPECT_EQ(disp_frames_shown(), before + 1);
    EXPECT_EQ(s3_loaded_count(), Frame_scene::PATTERNS);
    // Windowed, the frame is the top left of the desktop's primary.
    const Disp_shown s = disp_last_shown();
    ASSERT_TRUE(s.rgb555);
    ASSERT_GE(s.width, 320);
    ASSERT_GE(s.height, 240);
    EXPECT_EQ(korv_test::compare_with_reference(korv_test::rgb_from_555(s.pixels, 320, 240, s.pitch),
                                                "frame/dx_hardware_16.png"),
              "");
}

}  // namespace
