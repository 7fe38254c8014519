/*
 * Checks a 16-bit renderer by drawing into plain memory and reading single pixels back. A fixture
 * starts the library and creates one renderer, then takes both down and expects the open and
 * renderer counts to be zero. The tests describe a Buffer's pixels as a surface and hand it to a
 * fill or a copy directly, or set it as the target state before drawing fans. State stays set
 * between draws, so its order matters.
 */
#include "platform/s3tk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace plat;

namespace {

struct Buffer {
    std::int32_t w, h;
    std::vector<std::uint16_t> px;  // rows of (w * 2 + 3) & ~3 bytes
    Buffer(std::int32_t w_, std::int32_t h_) : w(w_), h(h_), px(std::size_t(stride(w_)) * h_, 0) {}
    // Counts pixels, not bytes. A width of 7 gives 7 * 2 + 3 = 17, cut down to 16 bytes, so each
    // row takes 8 pixels and the last is padding.
    static std::int32_t stride(std::int32_t w) { return ((w * 2 + 3) & ~3) / 2; }
    S3_surface desc() const
    {
        // The surface only borrows the vector's memory, so the Buffer must outlive it. No pitch is
        // passed here, so the rows have to be padded as the renderer expects.
        return {reinterpret_cast<std::uintptr_t>(px.data()), w, h, S3_FMT_DISPLAY};
    }
    std::uint16_t at(int x, int y) const { return px[std::size_t(y) * stride(w) + x]; }
};

struct S3tk : testing::Test {
    S3_renderer* r = nullptr;
    const S3_init_block block{{0, 0, 0}};
    void SetUp() override
    {
        // Options last beyond one test and another test changes them, so they go back to the
        // defaults before the library starts.
        s3tk_set_options({});
        ASSERT_EQ(s3tk_init_lib(&block), 1);
        const S3_init_block rb{{2, 0, 0}};
        ASSERT_EQ(s3tk_create_renderer(&rb, &r), 1);
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override
    {
        s3tk_destroy_renderer(&r);
        s3tk_exit_lib();
        s3tk_set_options({});
        EXPECT_EQ(s3tk_open_count(), 0);
        EXPECT_EQ(s3tk_renderer_count(), 0);
    }
};

TEST(S3tkLibrary, AbsentCardRefusesStartAndRenderer)
{
    const S3_init_block block{{0, 0, 0}};
    S3_renderer* r = nullptr;
    // With the first option false the library will not start; with the second false it starts but
    // gives out no renderer.
    s3tk_set_options({false, true});
    EXPECT_EQ(s3tk_init_lib(&block), 0);
    EXPECT_EQ(s3tk_create_renderer(&block, &r), 0);  // library not started
    EXPECT_EQ(r, nullptr);
    s3tk_set_options({true, false});
    ASSERT_EQ(s3tk_init_lib(&block), 1);
    EXPECT_EQ(s3tk_create_renderer(&block, &r), 0);
    s3tk_exit_lib();
    s3tk_set_options({});
    EXPECT_EQ(s3tk_open_count(), 0);
    EXPECT_EQ(s3tk_linear_to_physical(0x12345000u), 0x12345000u);
}

TEST_F(S3tk, FillRectPaintsInsideClippedToSurface)
{
    Buffer b(7, 5);  // odd width: rows are padded
    S3_surface d = b.desc();
    // The right and bottom edges are exclusive. Clipped to 7 by 5, the rectangle leaves columns 5
    // and 6 of rows 3 and 4, four pixels.
    const S3_rect rect{5, 3, 20, 20};
    ASSERT_EQ(r->fill_rect(&d, &rect, 0xF800), 1);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            EXPECT_EQ(b.at(x, y), (x >= 5 && y >= 3) ? 0xF800 : 0) << x << "," << y;
    const S3_rect none{4, 4, 4, 9};
    EXPECT_EQ(r->fill_rect(&d, &none, 0xFFFF), 1);
    EXPECT_EQ(b.at(4, 4), 0);
}

TEST_F(S3tk, BlitCopiesEqualRectsAndRefusesOthers)
{
    Buffer src(8, 8), dst(8, 8);
    S3_surface s = src.desc(), d = dst.desc();
    const S3_rect all{0, 0, 8, 8};
    ASSERT_EQ(r->fill_rect(&s, &all, 0x07E0), 1);
    // The first rectangle is the destination and the second the source, so four green pixels land
    // at (2,2) to (3,3) and (4,4) stays 0.
    const S3_rect rects[2] = {{2, 2, 4, 4}, {0, 0, 2, 2}};
    ASSERT_EQ(r->blit(&d, &s, rects), 1);
    EXPECT_EQ(dst.at(2, 2), 0x07E0);
    EXPECT_EQ(dst.at(3, 3), 0x07E0);
    EXPECT_EQ(dst.at(4, 4), 0);
    // A copy neither stretches nor clips: 3 by 3 from 2 by 2 is refused, and so is a destination
    // reaching 10 on a surface of 8, where a fill would be cut to fit.
    const S3_rect bad_size[2] = {{0, 0, 3, 3}, {0, 0, 2, 2}};
    const S3_rect outside[2] = {{6, 6, 10, 10}, {0, 0, 4, 4}};
    EXPECT_EQ(r->blit(&d, &s, bad_size), 0);
    EXPECT_EQ(r->blit(&d, &s, outside), 0);
}

TEST_F(S3tk, FanDrawsIntoTheTargetState)
{
    Buffer b(16, 16);
    S3_surface d = b.desc();
    // Starts at 1 so that reading 0 proves the call wrote the value.
    std::uintptr_t fb = 1;
    ASSERT_EQ(r->get_state(S3_STATE_FRAME_BUFFER, &fb), 1);
    EXPECT_EQ(fb, 0u);
    S3_vertex v[4] = {{0, 0, 0.5f, 1, 0, 0, 255, 255, 0, 0, 0},
                      {16, 0, 0.5f, 1, 0, 0, 255, 255, 0, 0, 0},
                      {16, 16, 0.5f, 1, 0, 0, 255, 255, 0, 0, 0},
                      {0, 16, 0.5f, 1, 0, 0, 255, 255, 0, 0, 0}};
    S3_vertex* refs[4] = {&v[0], &v[1], &v[2], &v[3]};
    EXPECT_EQ(r->draw_triangles(refs, 4, S3_TRIANGLE_FAN), 0) << "no target yet";
    ASSERT_EQ(r->set_state(S3_STATE_TARGET, reinterpret_cast<std::uintptr_t>(&d)), 1);
    // Pixels next to the fan keep their 555 values.
    const S3_rect all{0, 0, 16, 16};
    ASSERT_EQ(r->fill_rect(&d, &all, 0x03FF), 1);
    // The refs point at v, so moving two corners halves the quad without rebuilding them: rows 0
    // to 7 are covered and row 8 is the first left alone.
    v[2].y = v[3].y = 8;
    ASSERT_EQ(r->draw_triangles(refs, 4, S3_TRIANGLE_FAN), 1);
    EXPECT_EQ(b.at(0, 0), 0x7C00) << "display buffers hold 555 pixels";
    EXPECT_EQ(b.at(15, 7), 0x7C00);
    EXPECT_EQ(b.at(15, 8), 0x03FF);
    EXPECT_EQ(b.at(0, 9), 0x03FF);
    EXPECT_EQ(r->draw_triangles(refs, 2, S3_TRIANGLE_FAN), 0);
    S3_vertex* holes[3] = {&v[0], nullptr, &v[2]};
    EXPECT_EQ(r->draw_triangles(holes, 3, S3_TRIANGLE_FAN), 0);
    EXPECT_EQ(r->set_state(S3_STATE_TARGET, 0), 0);
}

// A fan fogged towards the fog colour by its vertex alpha, and textures
// sampled nearest with the nearest and the mip-nearest filter values.
TEST_F(S3tk, FansHonourFogColourAndTheNearestFilters)
{
    Buffer b(16, 16);
    S3_surface d = b.desc();
    ASSERT_EQ(r->set_state(S3_STATE_TARGET, reinterpret_cast<std::uintptr_t>(&d)), 1);
    // Red, or white under a texture; u and v over four texels.
    auto quad = [&](std::uint8_t alpha, std::uint8_t others = 0) {
        const std::uint8_t o = others;
        S3_vertex v[4] = {{0, 0, 0.5f, 1, o, o, 255, alpha, 0, 0, 0},
                          {16, 0, 0.5f, 1, o, o, 255, alpha, 4, 0, 0},
                          {16, 16, 0.5f, 1, o, o, 255, alpha, 4, 4, 0},
                          {0, 16, 0.5f, 1, o, o, 255, alpha, 0, 4, 0}};
        S3_vertex* refs[4] = {&v[0], &v[1], &v[2], &v[3]};
        return r->draw_triangles(refs, 4, S3_TRIANGLE_FAN);
    };
    struct Fog {
        std::uint32_t colour;
        std::uint8_t alpha;
        std::uint16_t expected;
    };
    // The all-ones colour leaves the fan red even at alpha 0, so it stands for no fog. With
    // another colour, alpha 0 gives the fog alone and 255 the vertex colour alone.
    const Fog fogs[] = {{0xFFFFFFFFu, 0, 0x7C00}, {0x001F, 0, 0x001F}, {0x001F, 255, 0x7C00}};
    for (const Fog& f : fogs) {
        ASSERT_EQ(r->set_state(S3_STATE_FOG_COLOUR, f.colour), 1);
        ASSERT_EQ(quad(f.alpha), 1);
        EXPECT_EQ(b.at(8, 8), f.expected) << std::hex << f.colour << " alpha " << int(f.alpha);
    }
    ASSERT_EQ(r->set_state(S3_STATE_FOG_COLOUR, 0xFFFFFFFFu), 1);

    // Texel columns of opaque 1555 red and blue, stretched over the fan: a
    // nearest filter leaves every pixel one or the other.
    Buffer tex(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            tex.px[std::size_t(y) * Buffer::stride(4) + x] = (x & 1) ? 0x801F : 0xFC00;
    S3_surface t = tex.desc();
    t.format = S3_FMT_1555;
    ASSERT_EQ(r->set_state(S3_STATE_TEXTURE, reinterpret_cast<std::uintptr_t>(&t)), 1);
    ASSERT_EQ(r->set_state(S3_STATE_TEXTURE_MODE, 0x8000000u), 1);
    // The texels are equal down each column, so only blending across columns can show: it mixes
    // red and blue into a value that is neither texel.
    const struct {
        std::uint32_t filter;
        bool nearest;
    } filters[] = {{0x4000, true}, {0, true}, {0x1000, false}, {0x6000, false}};
    for (const auto& f : filters) {
        ASSERT_EQ(r->set_state(S3_STATE_FILTER, f.filter), 1);
        ASSERT_EQ(quad(255, 255), 1);
        bool only_texels = true;
        for (int x = 0; x < 16; ++x)
            only_texels &= b.at(x, 8) == 0x7C00 || b.at(x, 8) == 0x001F;
        EXPECT_EQ(only_texels, f.nearest) << std::hex << f.filter;
    }
    r->set_state(S3_STATE_TEXTURE_MODE, 0);
}

}  // namespace
