#include "Graph/fpsread.h"

#include <gtest/gtest.h>

#include "core/fileio.h"
#include "Graph/gscreen.h"
#include "Graph/image.h"
#include "memory_driver.h"
#include "platform/window.h"

namespace {

std::uint32_t ticks = 0;
std::vector<std::vector<GVertex>> quads;  // drawn since the last read-out

// The demo data's digits texture loaded on memory surfaces, the 3D slots
// keeping the quads, a 640 x 480 view and a clock of our own.
class Frame_rate : public ::testing::Test {
protected:
    spath* shapes = nullptr;

    void SetUp() override
    {
        bind_memory_driver(false);
        gfx_driver_slots.drv_select_texture = [](sSurface*, std::int32_t) -> std::int32_t { return 1; };
        gfx_driver_slots.drv_polygon_3d = [](std::int32_t count, const GVertex* v) {
            quads.emplace_back(v, v + count);
        };
        set_view_window(0, 639, 0, 479);
        fileio_setup();
        alloc_colour_buffers();
        shapes = new_spath(KORV_SOURCE_DIR "/data/shapes/", nullptr);
        ticks = 1000;
        plat_set_tick_source([] { return ticks; });
        reset_frame_rate();
    }
    void TearDown() override
    {
        free_digits_surface();
        free_spath(shapes);
        plat_set_tick_source(nullptr);
        free_colour_buffers();
        fileio_tidyup();
        free_all_surfaces();
        reset_driver_slots();
    }
    // One frame's read-out after `ms` milliseconds: the quads it drew.
    std::vector<std::vector<GVertex>> read_out(std::uint32_t ms, std::int32_t x = 32, std::int32_t y = 32)
    {
        ticks += ms;
        quads.clear();
        draw_frame_rate(x, y);
        return quads;
    }
};

TEST_F(Frame_rate, DigitsSurfaceLoadsOnce)
{
    ASSERT_EQ(1, load_digits_surface(shapes));
    sSurface* first = digits_surface();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(256, first->width);
    EXPECT_EQ(1, load_digits_surface(shapes));
    EXPECT_EQ(first, digits_surface());
}

TEST_F(Frame_rate, RateIsDrawnAfterTwentyFramesRightAlignedInSixPlaces)
{
    ASSERT_EQ(1, load_digits_surface(shapes));
    EXPECT_TRUE(read_out(0).empty()) << "the first call only takes the clock";
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE(read_out(50).empty()) << "frame " << i;
    // 20 frames in 1000 ms: " 20.00", the blank taking room but drawing nothing.
    std::vector<std::vector<GVertex>> drawn = read_out(50);
    ASSERT_EQ(5u, drawn.size());
    struct Glyph {
        std::uint32_t u, v;
    };
    const Glyph glyphs[] = {{0x8000, 0}, {0, 0}, {0xC000, 0x8000}, {0, 0}, {0, 0}};  // "2", "0", ".", "0", "0"
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::vector<GVertex>& q = drawn[i];
        ASSERT_EQ(4u, q.size());
        const std::int32_t pen = 32 * 4 + static_cast<std::int32_t>(i + 1) * 64;
        EXPECT_EQ(pen, q[0].x) << i;
        EXPECT_EQ(pen + 63, q[2].x) << i;
        EXPECT_EQ(32 * 4 + 63, q[2].y) << i;
        EXPECT_EQ(glyphs[i].u, q[0].u) << i;
        EXPECT_EQ(glyphs[i].v, q[0].v) << i;
        EXPECT_EQ(glyphs[i].u + 0x3FFF, q[2].u) << i;
        EXPECT_EQ(500, q[0].z);
    }
    // The rate holds until the next twenty frames have passed.
    EXPECT_EQ(5u, read_out(10).size());
}

TEST_F(Frame_rate, NothingIsDrawnWithoutATextureAnInstantIntervalOrRoom)
{
    for (int i = 0; i < 21; ++i)
        EXPECT_TRUE(read_out(50).empty()) << "no digits texture";
    ASSERT_EQ(1, load_digits_surface(shapes));
    reset_frame_rate();
    for (int i = 0; i < 21; ++i)
        EXPECT_TRUE(read_out(0).empty()) << "twenty frames inside one millisecond";
    reset_frame_rate();
    for (int i = 0; i < 20; ++i)
        read_out(50);
    // From x 576: "2", "0" and "." (its cell ends on the view's last column)
    // are drawn; the last two "0"s would reach past the edge and are left out.
    EXPECT_EQ(3u, read_out(0, 640 - 16 * 4, 32).size());
}

}  // namespace
