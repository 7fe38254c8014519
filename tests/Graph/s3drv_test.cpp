#include "Graph/Drivers/s3drv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Graph/Drivers/dxdriver.h"
#include "core/list.h"
#include "platform/display.h"
#include "platform/s3tk.h"

using namespace plat;

namespace {

struct S3Driver : testing::Test {
    void SetUp() override
    {
        disp_set_options(Disp_options{});
        s3tk_set_options({});
        dx_register_driver();
        s3_register_driver();
        dx_desktop.width = 1024;
        dx_desktop.height = 768;
        dx_desktop.bpp = 16;
        set_choice_desktop({1024, 768, 16});
    }
    void TearDown() override
    {
        tidyup_graphics();
        reset_screen_drivers();
        set_choice_desktop({0, 0, 0});
        s3tk_set_options({});
        disp_set_options(Disp_options{});
        EXPECT_EQ(s3tk_open_count(), 0);
    }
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
    ASSERT_EQ(setup_graphics(c), 1);
    EXPECT_EQ(c.screen_type, SCREEN_DX);
    EXPECT_EQ(dx_applied.current->kind, GDEVICE_DX);
}

TEST_F(S3Driver, NoCardNoEntryAndTypeOneIsNotChosen)
{
    s3tk_set_options({false, true});
    enumerate_display_devices();
    EXPECT_EQ(list_count(display_device_list()), 2);
    GConfig c = request(640, 480, 0x2);
    EXPECT_EQ(s3_choose_mode(c), 0);
}

TEST_F(S3Driver, ModeChoiceFitsTheRequest)
{
    enumerate_display_devices();
    struct Case {
        std::int32_t w, h;
        std::uint32_t flags;
        std::int32_t desktop_bpp;
        std::int32_t want_w, want_h;
        bool full_screen;
        std::int32_t level;
    };
    const Case cases[] = {
        {800, 600, 0xA, 16, 800, 600, true, 1},
        {0, 0, 0x2, 16, 640, 480, true, 2},
        {700, 500, 0x2, 16, 640, 480, true, 2},
        {640, 480, 0x0, 32, 640, 480, true, 2},     // 32-bit desktop: full screen
        {1024, 768, 0x0, 16, 640, 480, false, 2},   // reaches the desktop; the device adds 0x8
        {320, 200, 0x0, 16, 320, 200, false, 2},    // 0x8 added by the device differs
    };
    for (const Case& k : cases) {
        dx_desktop.bpp = k.desktop_bpp;
        GConfig c = request(k.w, k.h, k.flags);
        ASSERT_EQ(s3_choose_mode(c), 1) << k.w << "x" << k.h;
        EXPECT_EQ(c.width, k.want_w) << k.w << "x" << k.h;
        EXPECT_EQ(c.height, k.want_h) << k.w << "x" << k.h;
        EXPECT_EQ(c.depth, 16);
        EXPECT_EQ((c.flags & GCF_FULL_SCREEN) != 0, k.full_screen) << k.w << "x" << k.h;
        EXPECT_EQ(c.flags & 0x301u, 0u);
        EXPECT_EQ(s3_last_choice().change_level, k.level) << k.w << "x" << k.h;
    }
}

TEST_F(S3Driver, ModeChoiceFiltersAndRenderFlags)
{
    enumerate_display_devices();
    GConfig c = request(640, 480, 0x2);
    ASSERT_EQ(s3_choose_mode(c), 1);
    EXPECT_EQ(c.render_flags, 0x1BF0u & 0x1AF0u);
    EXPECT_EQ(s3_last_choice().own_mips, 1);
    EXPECT_EQ(s3_last_choice().filters, 0xFu);
    EXPECT_EQ(c.mag_filter, 8);
    EXPECT_EQ(c.min_filter, 8);
    EXPECT_TRUE(s3_device()->device_flags & DEVF_CHOSEN);

    // A copy-only request reduces that configuration, never the device.
    GConfig copy = request(640, 480, 0x2 | 0x100);
    ASSERT_EQ(s3_choose_mode(copy), 1);
    EXPECT_EQ(copy.render_flags & 0x1F80u, 0u);
    EXPECT_EQ(s3_device()->render_flags, 0x1AF0u);
    EXPECT_EQ(s3_device()->texture_filters, 3u);
    GConfig again = request(640, 480, 0x2);
    ASSERT_EQ(s3_choose_mode(again), 1);
    EXPECT_EQ(again.render_flags, 0x1AF0u);
}

TEST_F(S3Driver, TypeOneRequestWithoutRunningDriverFails)
{
    enumerate_display_devices();
    GConfig c = request(640, 480, 0x2);
    EXPECT_EQ(setup_graphics(c), 0);
}

}  // namespace
