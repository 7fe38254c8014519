/*
 * Checks how set_pixel_format_funcs picks an encoder, a decoder and a row table for a surface from
 * its pixel flags and channel layout, and what those then do. The surface tests have the functions
 * chosen first and only then call through the surface's pointers, which start out null. Row
 * functions work on runs of pixels through a lock that gives the memory, the pitch and the
 * surface. The last test needs no surface and searches a palette directly.
 */
#include "Graph/gpixfmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Four pairs of shift and width, in the order alpha, red, green, blue. In L565, {0, 0, 11, 5, 5,
// 6, 0, 5} means no alpha, red in 5 bits from bit 11, green in 6 from bit 5 and blue in 5 from bit
// 0.
struct Layout {
    std::uint8_t b[LAYOUT_BYTES];
};

constexpr Layout L555{{0, 0, 10, 5, 5, 5, 0, 5}};
constexpr Layout L565{{0, 0, 11, 5, 5, 6, 0, 5}};
constexpr Layout L1555{{15, 1, 10, 5, 5, 5, 0, 5}};
constexpr Layout L4444{{12, 4, 8, 4, 4, 4, 0, 4}};
constexpr Layout LBGR555{{0, 0, 0, 5, 5, 5, 10, 5}};          // red low, blue high
constexpr Layout L1555_HIGH_BLUE{{15, 1, 0, 5, 5, 5, 10, 5}};
constexpr Layout L4444_ARGB_SWAPPED{{0, 4, 4, 4, 8, 4, 12, 4}};

sSurface surface(std::uint32_t pixel_flags, const Layout& l, std::uint16_t kind, sPalette* palette = nullptr)
{
    sSurface s{};
    s.flags = kind;
    s.pixel_flags = pixel_flags;
    std::memcpy(s.layout, l.b, LAYOUT_BYTES);
    s.palette = palette;
    return s;
}

constexpr sColour black{0, 0, 0, 255};
constexpr sColour white{255, 255, 255, 255};
// Flag 0 makes it transparent, yet its channels are not zero, so a pixel of 0 shows that the
// encoder went by the flag and not by the colour.
constexpr sColour clear{200, 100, 50, 0};
constexpr sColour orange{0x10, 0x80, 0xF8, 255};  // blue, green, red
constexpr sColour half_alpha{0x10, 0x80, 0xF8, 0x80};

TEST(PixelFormatTest, EncodersOnATableOfColours)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        Layout layout;
        std::uint16_t kind;
        sColour colour;
        std::uint32_t pixel;
    };
    // Without alpha bits, pixel 0 stands for transparent, so opaque black moves up to the lowest
    // step of blue: 1 in 555, 1 << 10 where blue starts at bit 10. With an alpha bit black is
    // 0x8000 and needs no such step. Channels lose their low bits: the blue 200, green 100 and red
    // 50 of clear, shifted right by 3, give 25, 12 and 6.
    const Case cases[] = {
        {"555 black", 0x10 | 16, L555, SURF_OPAQUE, black, 1},
        {"555 transparent", 0x10 | 16, L555, SURF_COLOUR_KEY, clear, 0},
        {"555 white", 0x10 | 16, L555, SURF_OPAQUE, white, 0x7FFF},
        {"555 orange", 0x10 | 16, L555, SURF_OPAQUE, orange, (0x1Fu << 10) | (0x10u << 5) | 0x02},
        {"565 black", 0x10 | 16, L565, SURF_ALPHA, black, 1},
        {"565 orange", 0x10 | 16, L565, SURF_OPAQUE, orange, (0x1Fu << 11) | (0x20u << 5) | 0x02},
        {"565 transparent", 0x10 | 16, L565, SURF_OPAQUE, clear, 0},
        {"1555 opaque black", 0x110 | 16, L1555, SURF_OPAQUE, black, 0x8000},
        {"1555 opaque ignores the flag", 0x110 | 16, L1555, SURF_OPAQUE, clear, 0x8000 | (6u << 10) | (12u << 5) | 25},
        {"1555 keyed transparent", 0x110 | 16, L1555, SURF_COLOUR_KEY, clear, 0},
        {"1555 alpha transparent", 0x110 | 16, L1555, SURF_ALPHA, clear, 0},
        {"4444 opaque", 0x210 | 16, L4444, SURF_OPAQUE, orange, 0xF000 | 0xF00 | 0x80 | 0x1},
        {"4444 keyed transparent", 0x210 | 16, L4444, SURF_COLOUR_KEY, clear, 0},
        {"4444 alpha from the colour", 0x210 | 16, L4444, SURF_ALPHA, half_alpha, 0x8000 | 0xF00 | 0x80 | 0x1},
        {"any layout", 0x10 | 16, LBGR555, SURF_OPAQUE, orange, (0x02u << 10) | (0x10u << 5) | 0x1F},
        {"any layout black", 0x10 | 16, LBGR555, SURF_OPAQUE, black, 1u << 10},
        {"any layout transparent", 0x10 | 16, LBGR555, SURF_COLOUR_KEY, clear, 0},
        {"any alpha bit opaque", 0x110 | 16, L1555_HIGH_BLUE, SURF_OPAQUE, black, 0x8000},
        {"any alpha bit keyed", 0x110 | 16, L1555_HIGH_BLUE, SURF_COLOUR_KEY, clear, 0},
        {"any alpha bit colour", 0x110 | 16, L1555_HIGH_BLUE, SURF_COLOUR_KEY, orange,
         0x8000 | (0x02u << 10) | (0x10u << 5) | 0x1F},
        {"colour-key bit does not take part", 0x10 | 0x80 | 16, L565, SURF_COLOUR_KEY, white, 0xFFFF},
    };
    for (const Case& c : cases) {
        sSurface s = surface(c.flags, c.layout, c.kind);
        ASSERT_EQ(set_pixel_format_funcs(&s), 1) << c.name;
        EXPECT_EQ(s.encoder(&s, &c.colour), c.pixel) << c.name;
        EXPECT_EQ(s.rows, &pixel_rows_16) << c.name;
    }
}

TEST(PixelFormatTest, DecodersOnATableOfPixels)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        Layout layout;
        std::uint16_t kind;
        std::uint32_t pixel;
        sColour colour;
    };
    // Colour channels widen by a plain shift, so 5 full bits give 0xF8 and 6 give 0xFC, not 255.
    // Four alpha bits are spread over the whole range instead: 8 * 17 = 136. A 4444 pixel with
    // alpha 0 keeps its colour on an alpha surface but decodes to zeros on a keyed one.
    const Case cases[] = {
        {"555", 0x10, L555, SURF_OPAQUE, 0x7FFF, {0xF8, 0xF8, 0xF8, 255}},
        {"555 zero opaque", 0x10, L555, SURF_OPAQUE, 0, {0, 0, 0, 255}},
        {"555 zero keyed", 0x10, L555, SURF_COLOUR_KEY, 0, {0, 0, 0, 0}},
        {"565", 0x10, L565, SURF_OPAQUE, 0xFFFF, {0xF8, 0xFC, 0xF8, 255}},
        {"565 zero alpha", 0x10, L565, SURF_ALPHA, 0, {0, 0, 0, 0}},
        {"1555 bit clear keyed", 0x110, L1555, SURF_COLOUR_KEY, 0x7FFF, {0, 0, 0, 0}},
        {"1555 bit set keyed", 0x110, L1555, SURF_COLOUR_KEY, 0xFFFF, {0xF8, 0xF8, 0xF8, 255}},
        {"4444 keyed below 4096", 0x210, L4444, SURF_COLOUR_KEY, 0x0FFF, {0, 0, 0, 0}},
        {"4444 alpha 0", 0x210, L4444, SURF_ALPHA, 0x0FFF, {0xF0, 0xF0, 0xF0, 0}},
        {"4444 alpha 8", 0x210, L4444, SURF_ALPHA, 0x8123, {0x30, 0x20, 0x10, 136}},
        {"any layout", 0x10, LBGR555, SURF_OPAQUE, 0x001F, {0, 0, 0xF8, 255}},
        {"any alpha bit clear", 0x110, L1555_HIGH_BLUE, SURF_ALPHA, 0x7C00, {0, 0, 0, 0}},
        {"any alpha bit set", 0x110, L1555_HIGH_BLUE, SURF_ALPHA, 0xFC00, {0xF8, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        sSurface s = surface(c.flags | 16, c.layout, c.kind);
        ASSERT_EQ(set_pixel_format_funcs(&s), 1) << c.name;
        const sColour got = s.decoder(&s, c.pixel);
        EXPECT_EQ(got.blue, c.colour.blue) << c.name;
        EXPECT_EQ(got.green, c.colour.green) << c.name;
        EXPECT_EQ(got.red, c.colour.red) << c.name;
        EXPECT_EQ(got.flag, c.colour.flag) << c.name;
    }
}

TEST(PixelFormatTest, SelectionByFlagsAndLayout)
{
    // Only the layout keeps this surface from being accepted: the same flags and kind with L4444
    // pass in the encoder table.
    sSurface swapped = surface(0x210 | 16, L4444_ARGB_SWAPPED, SURF_ALPHA);
    EXPECT_EQ(set_pixel_format_funcs(&swapped), 0);  // 4444 has no any-layout record
    sSurface deep = surface(0x400 | 32, L555, SURF_OPAQUE);
    EXPECT_EQ(set_pixel_format_funcs(&deep), 0);
    // A 1555 surface of another layout gets the any-layout record with one alpha bit.
    sSurface other = surface(0x110 | 16, L1555_HIGH_BLUE, SURF_OPAQUE);
    ASSERT_EQ(set_pixel_format_funcs(&other), 1);
    EXPECT_EQ(other.encoder(&other, &black), 0x8000u);
}

TEST(PixelFormatTest, PalettisedRowsCopyIndicesAndEncodeNearest)
{
    sPalette pal{};
    pal.entry_count = 256;
    // entries points into pal itself, so a copy of pal would still refer to this one.
    pal.entries = pal.own_entries;
    for (int i = 0; i < 256; ++i)
        pal.own_entries[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255};
    sSurface s = surface(0x40 | 8, {}, SURF_COLOUR_KEY, &pal);
    s.width = 8;
    s.height = 2;
    ASSERT_EQ(set_pixel_format_funcs(&s), 1);
    EXPECT_EQ(s.rows, &pixel_rows_8);
    std::vector<std::uint8_t> pixels(16, 0xEE);
    sLock_descriptor lock{};
    lock.data = pixels.data();
    lock.pitch = 8;
    lock.surface = &s;
    const std::uint8_t in[4] = {0, 7, 200, 255};
    // Column 2, row 1, four pixels: the run covers bytes 1 * 8 + 2 = 10 to 13, so byte 14 must
    // keep its 0xEE filler.
    s.rows->write_indices(&lock, 2, 1, 4, in);
    EXPECT_EQ(pixels[8 + 2], 0);
    EXPECT_EQ(pixels[8 + 5], 255);
    EXPECT_EQ(pixels[8 + 6], 0xEE);
    std::uint8_t out[4] = {};
    s.rows->read_indices(&lock, 2, 1, 4, out);
    EXPECT_EQ(std::memcmp(in, out, 4), 0);
    // The first colour matches no grey exactly: entry 100 is off by 2 over the three channels,
    // while 99 and 101 are each off by 3.
    const sColour colours[3] = {{101, 99, 100, 255}, clear, white};
    s.rows->write_colours(&lock, 0, 0, 3, colours);
    EXPECT_EQ(pixels[0], 100);
    EXPECT_EQ(pixels[1], 0);  // transparent
    EXPECT_EQ(pixels[2], 255);
    sColour back[2];
    s.rows->read_colours(&lock, 0, 0, 2, back);
    EXPECT_EQ(back[0].red, 100);
    EXPECT_EQ(back[1].flag, 0);  // index 0 is transparent in a keyed surface
}

TEST(PixelFormatTest, SixteenBitRowsThroughTheEncoder)
{
    sPalette pal{};
    pal.entries = pal.own_entries;
    pal.own_entries[3] = orange;
    pal.own_entries[9] = black;
    sSurface s = surface(0x10 | 16, L565, SURF_COLOUR_KEY, &pal);
    ASSERT_EQ(set_pixel_format_funcs(&s), 1);
    // Four pixels by two rows at 2 bytes each. The pitch counts bytes, so column 1 of row 1 lies
    // at 8 + 2.
    std::vector<std::uint8_t> pixels(4 * 2 * 2, 0);
    sLock_descriptor lock{};
    lock.data = pixels.data();
    lock.pitch = 8;
    lock.surface = &s;
    const sColour colours[2] = {white, clear};
    s.rows->write_colours(&lock, 1, 1, 2, colours);
    EXPECT_EQ(pixels[8 + 2] | pixels[8 + 3] << 8, 0xFFFF);  // little-endian pixels
    EXPECT_EQ(pixels[8 + 4] | pixels[8 + 5] << 8, 0);
    const std::uint8_t idx[2] = {3, 9};
    // Indices are looked up in the palette and then encoded, so black at index 9 becomes 1 and not
    // 0. Writing to row 0 leaves the colours in row 1 for the read below.
    s.rows->write_indices(&lock, 0, 0, 2, idx);
    EXPECT_EQ(pixels[0] | pixels[1] << 8, (0x1F << 11) | (0x20 << 5) | 0x02);
    EXPECT_EQ(pixels[2] | pixels[3] << 8, 1);  // black stays apart from transparent
    std::uint8_t back[2];
    s.rows->read_indices(&lock, 1, 1, 2, back);
    EXPECT_EQ(back[1], 0);  // transparent reads as index 0
    sColour c[2];
    s.rows->read_colours(&lock, 0, 0, 2, c);
    EXPECT_EQ(c[0].red, 0xF8);
    EXPECT_EQ(c[0].green, 0x80);
}

TEST(PixelFormatTest, PlainNearestIndexPrefersTheLowestOfEqualDistances)
{
    sPalette pal{};
    pal.entries = pal.own_entries;
    for (auto& e : pal.own_entries)
        e = {0, 0, 0, 255};
    pal.own_entries[20] = {10, 10, 10, 255};
    pal.own_entries[30] = {30, 30, 30, 255};
    pal.own_entries[0] = {255, 255, 255, 255};
    // Leaves 20 and 30 as the only greys among white entries. A grey of 20 is 10 per channel from
    // both, so the lower index must win. The last colour checked is equally close to every white
    // entry, and index 0 wins there like an ordinary entry.
    for (int i = 1; i < 256; ++i)
        if (i != 20 && i != 30)
            pal.own_entries[i] = {255, 255, 255, 255};
    EXPECT_EQ(plain_nearest_index(&pal, {20, 20, 20, 255}), 20);
    EXPECT_EQ(plain_nearest_index(&pal, {30, 30, 30, 255}), 30);
    EXPECT_EQ(plain_nearest_index(&pal, {250, 255, 255, 255}), 0);
}

}  // namespace
