/*
 * Draws polygons through the driver slots and checks what the 3D device made of them: pixels of
 * the render target, the last executed instruction stream, counters and render states. Tests that
 * draw open a scene with RPARAM_SCENE 2, queue their polygons and close it with 3. Results are
 * read after the close or after an explicit flush, since queued work reaches the device only when
 * a buffer is executed. The base fixture ends the graphics system, so a test calls tidyup_graphics
 * itself only to start another device.
 */
#include "Graph/Drivers/dx3d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"

using namespace plat;

namespace {

struct Dx3d : Driver_fixture {
    // The ASSERT lines return from this helper alone, so after a failed start the calling test
    // still runs on.
    void start(std::int32_t depth, std::uint32_t flags)
    {
        GConfig g;
        g.width = 640;
        g.height = 480;
        g.depth = depth;
        g.flags = flags;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        ASSERT_NE(dx3d.device, nullptr);
    }
    // Positions are handed over in quarter pixels: pixel 100 becomes 400. All vertices share z
    // 2000, so the polygons of a test lie at one depth.
    static GVertex vertex(std::int32_t px, std::int32_t py, std::uint32_t colour)
    {
        GVertex v{};
        v.x = px * 4;
        v.y = py * 4;
        v.z = 2000;
        v.colour = colour;
        v.specular = 0xFF000000u;
        return v;
    }
    // A quad from (x0, y0) to (x1, y1) in pixels.
    static void quad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour)
    {
        const GVertex v[4] = {vertex(x0, y0, colour), vertex(x1, y0, colour), vertex(x1, y1, colour),
                              vertex(x0, y1, colour)};
        gfx_driver_slots.drv_polygon_3d(4, v);
    }
    // Reads the render surface's memory directly. The pitch counts bytes and a pixel takes two, so
    // this is valid on 16-bit targets only.
    static std::uint16_t pixel16(std::int32_t x, std::int32_t y)
    {
        const Disp_surface_info i = disp_surface_info(dx.render);
        std::uint16_t p;
        std::memcpy(&p, i.pixels + i.pitch * y + 2 * x, 2);
        return p;
    }
    // Instruction heads of the last executed stream: {opcode, count}.
    static std::vector<std::pair<int, int>> heads()
    {
        std::vector<std::pair<int, int>> out;
        const std::vector<std::uint8_t>& s = d3_last_stream(dx3d.device);
        std::size_t at = 0;
        // A head is four bytes: opcode, record size, then a 16-bit record count. The next head
        // lies 4 + size * count further on; one 16-byte record, for example, puts it at 20.
        while (at + 4 <= s.size()) {
            std::uint16_t count;
            std::memcpy(&count, &s[at + 2], 2);
            out.push_back({s[at], count});
            // The exit head is kept in the result, but the walk must stop there, as no instruction
            // follows it.
            if (s[at] == D3_OP_EXIT)
                break;
            at += 4 + std::size_t(s[at + 1]) * count;
        }
        return out;
    }
};

TEST_F(Dx3d, PolygonsReachTheTargetThroughTheExecuteBuffer)
{
    start(16, 0x8 | 0x2);
    // The members run blue, green, red, alpha, so this is blue, 0x001F in 565. Vertex colours are
    // packed with alpha on top, so 0xFFFF0000 is red.
    const sColour blue{255, 0, 0, 255};
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    gfx_driver_slots.drv_clear_view(&blue);
    quad(100, 100, 200, 200, 0xFFFF0000u);
    quad(300, 100, 400, 200, 0xFF00FF00u);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    EXPECT_EQ(pixel16(10, 10), 0x001F);
    EXPECT_EQ(pixel16(150, 150), 0xF800);
    EXPECT_EQ(pixel16(350, 150), 0x07E0);
    // Lies between the two quads, which end at x 200 and start at x 300, so the cleared background
    // must still show.
    EXPECT_EQ(pixel16(250, 150), 0x001F);
}

TEST_F(Dx3d, TwoOpaquePolygonsShareOneTriangleInstruction)
{
    start(16, 0x8 | 0x2);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    const GVertex tri[3] = {vertex(10, 10, 0xFFFFFFFFu), vertex(20, 10, 0xFFFFFFFFu), vertex(10, 20, 0xFFFFFFFFu)};
    gfx_driver_slots.drv_polygon_3d(3, tri);
    gfx_driver_slots.drv_polygon_3d(3, tri);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    const auto h = heads();
    ASSERT_GE(h.size(), 3u);
    // process-vertices slot, one triangle instruction of 2, exit
    EXPECT_EQ(h[0], (std::pair<int, int>{D3_OP_PROCESSVERTICES, 1}));
    EXPECT_EQ(h[1], (std::pair<int, int>{D3_OP_TRIANGLE, 2}));
    EXPECT_EQ(h[2], (std::pair<int, int>{D3_OP_EXIT, 0}));
    // The first triangle carries start-flat 0 and all three edge bits.
    const std::vector<std::uint8_t>& s = d3_last_stream(dx3d.device);
    std::uint16_t flags;
    // 20 bytes pass the first head and its 16-byte record, 4 pass the triangle head, and 6 pass
    // three 16-bit vertex indices, which leaves the first triangle's flags.
    std::memcpy(&flags, &s[20 + 4 + 6], 2);
    EXPECT_EQ(flags, 0x700);
}

TEST_F(Dx3d, EmptySceneExecutesNothingAndAForcedFlushSkipsTheEmptySlot)
{
    start(16, 0x8 | 0x2);
    // Counts are compared as differences, so whatever set-up executed does not matter.
    const std::int32_t before = d3_stats(dx3d.device).executes;
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    EXPECT_EQ(d3_stats(dx3d.device).executes, before);
    flush_execute_buffer();
    EXPECT_EQ(d3_stats(dx3d.device).executes, before + 1);
    EXPECT_EQ(heads(), (std::vector<std::pair<int, int>>{{D3_OP_EXIT, 0}}));
}

TEST_F(Dx3d, FrameLargerThanOneBufferWrapsTheRing)
{
    start(16, 0x8 | 0x2);
    ASSERT_EQ(exec_ring_size(), 8);
    ASSERT_EQ(exec_buffer_size(), 8192);
    const std::int32_t before = d3_stats(dx3d.device).executes;
    const std::int32_t tri_before = d3_stats(dx3d.device).triangles;
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    std::vector<std::int32_t> positions;
    // Each quad is two triangles, so 400 quads give the 800 expected below.
    for (int i = 0; i < 400; ++i) {
        quad(i % 600, 10, i % 600 + 30, 40, 0xFF0000FFu);
        // A position is noted only when it changes, so neighbouring entries differ and the list
        // shows the order in which buffers were taken.
        if (positions.empty() || positions.back() != exec_ring_position())
            positions.push_back(exec_ring_position());
    }
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    EXPECT_GT(d3_stats(dx3d.device).executes - before, 4);  // more than the four buffers in use
    EXPECT_EQ(d3_stats(dx3d.device).triangles - tri_before, 800);  // every polygon drawn once
    ASSERT_GE(positions.size(), 5u);
    // The ring steps by two: buffers 0, 2, 4, 6, 0, ...
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_EQ(positions[i], (positions[i - 1] + 2) % 8);
    // Covered by the quads with i from 71 to 99, drawn early in the frame, so their buffer's work
    // must have survived the wrap.
    EXPECT_EQ(pixel16(100, 20), 0x001F);
}

TEST_F(Dx3d, RenderStatesAreWrittenOncePerChange)
{
    start(16, 0x8 | 0x2);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    const std::int32_t s0 = d3_stats(dx3d.device).state_records;
    // The slot answers the value it replaces: 2 from the start, then the 1 just set. An unknown
    // parameter answers -1.
    EXPECT_EQ(gfx_driver_slots.drv_set_render_param(RPARAM_FOG_MODE, 1), 2);  // table fog on at start
    EXPECT_EQ(gfx_driver_slots.drv_set_render_param(RPARAM_FOG_MODE, 1), 1);
    EXPECT_EQ(gfx_driver_slots.drv_set_render_param(2, 5), -1);
    flush_execute_buffer();
    // Three calls leave one record: the second set the same value again and the third was refused.
    EXPECT_EQ(d3_stats(dx3d.device).state_records - s0, 1);
    EXPECT_EQ(d3_render_state(dx3d.device, D3_RS_FOGTABLEMODE), 0u);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
}

// The filters' choice of mip levels per polygon belongs to the device: a
// device made after it draws with none until it is sent filters of its own.
TEST_F(Dx3d, ANewDeviceDoesNotPickMipsPerPolygonForTheLastOnesFilters)
{
    start(16, 0x8 | 0x2 | 0x400);
    ASSERT_TRUE(dx3d.caps.own_mip_levels);
    gfx_driver_slots.drv_set_texture_filters(2, 8);
    EXPECT_TRUE(dx_per_polygon_mips());
    tidyup_graphics();
    start(16, 0x8 | 0x2 | 0x400);
    EXPECT_FALSE(dx_per_polygon_mips());
}

TEST_F(Dx3d, DepthIsZeroAtNearAndOneAtFar)
{
    start(16, 0x8 | 0x2);
    gfx_driver_slots.drv_set_depth_range(0, 0, 0, 0, 500, 20000);
    EXPECT_NEAR(depth_of(500), 0.0, 1e-9);
    EXPECT_NEAR(depth_of(20000), 1.0, 1e-9);
    // The far end lies before the near end, so the call changes nothing and 20000 still maps to 1.
    gfx_driver_slots.drv_set_depth_range(0, 0, 0, 0, 500, 400);  // ignored
    EXPECT_NEAR(depth_of(20000), 1.0, 1e-9);
}

TEST_F(Dx3d, MonoDeviceDrawsIntoAnEightBitTarget)
{
    start(8, 0x10 | 0x2);
    const sColour black{0, 0, 0, 255};
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
    gfx_driver_slots.drv_clear_view(&black);
    quad(10, 10, 50, 50, 0xFFFFFFFFu);
    gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
    const Disp_surface_info i = disp_surface_info(dx.render);
    ASSERT_EQ(i.bpp, 8);
    // These are palette indices, one byte each, so only a difference between inside and outside
    // the quad is asked for.
    EXPECT_NE(i.pixels[i.pitch * 30 + 30], i.pixels[i.pitch * 5 + 5]);
}

// The ramp size (the -FT option) reaches the mono device's materials: an
// untextured polygon of intensity 0x30 takes the nearest of that many shades,
// none (black) on a ramp of 2.
TEST_F(Dx3d, MonoDeviceShadesInTheRampSize)
{
    struct Case {
        std::int32_t ramp;
        std::uint16_t green;  // of the 565 pixel
    };
    // Intensity 48 on 8 shades, 255 / 7 = 36.4 apart, is nearest to shade 1, 36. On 32 shades, 8.2
    // apart, it is nearest to shade 6, 49. The shift by 2 makes six-bit green of them.
    const Case cases[] = {{2, 0}, {8, 36 >> 2}, {32, 49 >> 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramp);
        set_ramp_size(c.ramp);
        start(16, 0x10 | 0x2);
        EXPECT_EQ(dx_ramp_size(), c.ramp);
        const sColour black{0, 0, 0, 255};
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
        gfx_driver_slots.drv_clear_view(&black);
        gfx_driver_slots.drv_select_texture(nullptr, 0);
        // The mono model takes its intensity from the blue byte; the shade comes out grey, so
        // green can be read back.
        quad(10, 10, 50, 50, 0xFF000030u);
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
        EXPECT_NEAR((pixel16(30, 30) >> 5) & 63, c.green, 1);
        tidyup_graphics();
    }
    // The ramp size outlives the graphics system and the fixture does not reset it, so it is put
    // back for later tests.
    set_ramp_size(8);
}

}  // namespace
