// The -T option reaches both texture loaders, image textures of shapes included.

#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/app_services.h"
#include "framework/app_window.h"
#include "Graph/image.h"
#include "Graph/texfile.h"
#include "tests/Graph/memory_driver.h"
#include "tests/World/shape_fixture.h"
#include "World/shptex.h"

namespace {

// A 128 x 128 one-plane PCX of colour 0, written by hand: each row is two
// runs of 63 and one of 2.
std::vector<std::uint8_t> blank_pcx_128()
{
    std::vector<std::uint8_t> b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
    b[8] = b[10] = 127;  // xmax, ymax
    b[65] = 1;
    b[66] = 128;  // bytes per line
    for (int row = 0; row < 128; ++row)
        b.insert(b.end(), {0xFF, 0, 0xFF, 0, 0xC2, 0});
    return b;
}

class TextureDetail : public Shape_folder {
protected:
    void SetUp() override
    {
        // A program run by an earlier test may have left the file layer set
        // up, with listings of another current folder.
        fileio_tidyup();
        Shape_folder::SetUp();
        bind_memory_driver(false);
        alloc_colour_buffers();
        write("wall.pcx", blank_pcx_128());
        write("t.FSI", std::string("0 256 2 0"));
    }
    void TearDown() override
    {
        svc_set_texture_detail(0);
        free_all_surfaces();
        reset_driver_slots();
        Shape_folder::TearDown();
    }
};

TEST_F(TextureDetail, MinusTHalvesImageTexturesOfShapes)
{
    struct Case {
        const char* line;
        std::int32_t width, top_mip;
    };
    const Case cases[] = {{"-T0", 128, 2}, {"-T1", 64, 1}};
    for (const Case& c : cases) {
        app = sApplication{};
        ASSERT_EQ(app_parse_command_line(c.line), 1) << c.line;
        read_shape_companion("t.fsd");
        sList_node* entries = list_new();
        shape_textures_begin_level(entries);
        sSurface* s = surface_cache_get("wall.pcx", 128, 128);
        ASSERT_TRUE(s) << c.line;
        EXPECT_EQ(s->width, c.width) << c.line;
        EXPECT_EQ(s->top_mip_level, c.top_mip) << c.line;
        shape_textures_end_level();
        release_shape_textures(entries);
        list_free(entries);
    }
}

}  // namespace
