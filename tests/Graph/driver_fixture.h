// The display drivers on the display stand-in, for the tests of the DirectX
// and S3 drivers and of whole frames through them: a 1024x768 16-bit desktop,
// the display options of `display`, the DirectX driver registered (and the S3
// driver with its toolkit stand-in when `with_s3` is set), stops thrown as
// Stopped. Tearing down ends the graphics system and checks that no display
// surface (nor toolkit library or renderer) was left behind.
#pragma once

#include <gtest/gtest.h>

#include "core/stop.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/Drivers/s3drv.h"
#include "Graph/gdriver.h"
#include "platform/display.h"
#include "platform/s3tk.h"
#include "scene_fixture.h"

struct Driver_fixture : testing::Test {
    plat::Disp_options display{};  // set before SetUp runs
    bool with_s3 = false;          // set in the constructor
    Stop_sink previous_sink = nullptr;

    void SetUp() override
    {
        previous_sink = stop_set_sink(throwing_stop_sink);
        plat::disp_set_options(display);
        // Only the drivers asked for: a whole-game run leaves its own bound.
        reset_screen_drivers();
        dx_register_driver();
        if (with_s3) {
            plat::s3tk_set_options({});
            s3_register_driver();
        }
        dx_desktop.width = 1024;
        dx_desktop.height = 768;
        dx_desktop.bpp = 16;
        set_choice_desktop({1024, 768, 16});
    }
    void TearDown() override
    {
        tidyup_graphics();
        reset_screen_drivers();
        dx_forget_surfaces();
        set_choice_desktop({0, 0, 0});
        if (with_s3)
            plat::s3tk_set_options({});
        plat::disp_set_options(plat::Disp_options{});
        stop_set_sink(previous_sink);
        stop_reset();
        EXPECT_EQ(plat::disp_surface_count(), 0) << "display surfaces leaked";
        if (with_s3) {
            EXPECT_EQ(plat::s3tk_open_count(), 0);
            EXPECT_EQ(plat::s3tk_renderer_count(), 0);
        }
    }
};
