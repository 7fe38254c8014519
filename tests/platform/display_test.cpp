/*
 * Runs the display layer through its disp_ calls and checks result codes, surface contents and
 * global counters. The fixture gives a test its own display object, starts from default options
 * and, at the end, expects the global surface count to be back at zero. Tests create surfaces,
 * write them by a lock or a color fill, and read them back through the pointer and pitch that
 * disp_surface_info reports. Options, the surface count and surface loss are set or read without
 * naming a display object, so tests have to leave them as they found them. The last test also
 * needs the platform's video layer and a real window.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/window.h"

using namespace plat;

namespace {

struct Display : testing::Test {
    Disp_dd* dd = nullptr;
    void SetUp() override {
        // Options outlive a display object, so defaults go in before the object is created and
        // again in TearDown; a budget or second driver set by one test then can't reach the next.
        disp_set_options(Disp_options{});
        ASSERT_EQ(disp_create(nullptr, &dd), DISP_OK);
    }
    void TearDown() override {
        disp_release(dd);
        // The count covers surfaces of any display object. A failed ASSERT returns from the test
        // before its release calls, so this message can also be a follow-on of an earlier failure.
        EXPECT_EQ(disp_surface_count(), 0) << "a surface leaked";
        disp_set_options(Disp_options{});
    }
    // Makes an offscreen surface that the caller must release. Any bpp other than 8 gives 565. A
    // failed creation is recorded but doesn't stop the test, since a helper that returns a value
    // can't use ASSERT.
    Disp_surface* plain(std::int32_t w, std::int32_t h, int bpp, bool video) {
        Disp_surface_desc d;
        d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
        d.caps = DISP_SCAPS_OFFSCREENPLAIN | (video ? DISP_SCAPS_VIDEOMEMORY : DISP_SCAPS_SYSTEMMEMORY);
        d.width = w;
        d.height = h;
        d.format = bpp == 8 ? disp_format_8() : disp_format_565();
        Disp_surface* s = nullptr;
        EXPECT_EQ(disp_create_surface(dd, d, &s), DISP_OK);
        return s;
    }
};

// Returns the raw stored value, a palette index at 8 bits or the packed 16-bit word, without
// converting colors. Coordinates aren't checked against the surface size.
std::uint32_t pixel(Disp_surface* s, int x, int y) {
    Disp_surface_info i = disp_surface_info(s);
    // Rows are stepped by the pitch in bytes, which need not equal width times pixel size.
    const std::uint8_t* p = i.pixels + y * i.pitch;
    if (i.bpp == 8) return p[x];
    std::uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    return v;
}

// Writes a pattern with holes of value 0, which the keyed blits use as their color key. An ASSERT
// failing in here ends only this helper, and the calling test runs on.
void fill_pattern(Disp_surface* s) {
    void* data;
    std::int32_t pitch;
    ASSERT_EQ(disp_surface_lock(s, nullptr, DISP_LOCK_WAIT, &data, &pitch), DISP_OK);
    Disp_surface_info i = disp_surface_info(s);
    for (int y = 0; y < i.height; ++y)
        for (int x = 0; x < i.width; ++x) {
            // On an 8x8 surface, (1,2) becomes 0 because 1+2 divides by 3, while (7,7) becomes
            // 1+7+112 = 120. Values up to that size still fit a byte, so the 8-bit cast loses
            // nothing.
            std::uint32_t v = (x + y) % 3 == 0 ? 0 : std::uint32_t(1 + x + 16 * y);
            auto* row = static_cast<std::uint8_t*>(data) + y * pitch;
            if (i.bpp == 8) {
                row[x] = std::uint8_t(v);
            } else {
                std::uint16_t w = std::uint16_t(v);
                std::memcpy(row + 2 * x, &w, 2);
            }
        }
    ASSERT_EQ(disp_surface_unlock(s), DISP_OK);
}

TEST_F(Display, ModesAreEveryListedSizeAtEightAndSixteenBits) {
    std::vector<Disp_mode> modes;
    // A lambda without captures converts to the plain function pointer the call takes, so the
    // vector has to travel through ctx.
    disp_enum_modes(dd, [](const Disp_mode& m, void* ctx) {
        static_cast<std::vector<Disp_mode>*>(ctx)->push_back(m);
        return true;
    }, &modes);
    // Nine sizes at two depths give 18 entries; the count of 8-bit modes below must then be half
    // of them.
    ASSERT_EQ(modes.size(), 18u);
    int eight = 0;
    for (const Disp_mode& m : modes) {
        EXPECT_TRUE(m.format.flags & DISP_PF_RGB);
        if (m.format.bit_count == 8) {
            ++eight;
            EXPECT_TRUE(m.format.flags & DISP_PF_PALETTEINDEXED8);
        }
    }
    EXPECT_EQ(eight, 9);
    EXPECT_EQ(disp_desktop().bpp, 16);
}

TEST_F(Display, DriversAreThePrimaryAndOnRequestAFixedSecondOne) {
    std::vector<bool> seen;
    auto cb = [](const Disp_guid* g, const char*, const char*, void* ctx) {
        // The primary driver is reported with a null GUID, so it is recorded as false.
        static_cast<std::vector<bool>*>(ctx)->push_back(g != nullptr);
        return true;
    };
    disp_enumerate(cb, &seen);
    EXPECT_EQ(seen, std::vector<bool>{false});
    Disp_options o;
    o.second_driver = true;
    disp_set_options(o);
    seen.clear();
    Disp_guid second{};
    disp_enumerate([](const Disp_guid* g, const char*, const char*, void* ctx) {
        // Keeps the GUID by value, skipping the null one of the primary, so it can be used after
        // the enumeration has ended.
        if (g) *static_cast<Disp_guid*>(ctx) = *g;
        return true;
    }, &second);
    Disp_dd* dd2 = nullptr;
    EXPECT_EQ(disp_create(&second, &dd2), DISP_OK);
    EXPECT_EQ(std::memcmp(disp_driver_guid(dd2).bytes, second.bytes, 16), 0);
    disp_release(dd2);
    Disp_guid bogus{{9}};
    EXPECT_EQ(disp_create(&bogus, &dd2), DISP_ERR_INVALIDDIRECTDRAWGUID);
}

TEST_F(Display, FlipReallySwapsFrontAndBack) {
    ASSERT_EQ(disp_set_cooperative_level(dd, nullptr, 0x53), DISP_OK);
    ASSERT_EQ(disp_set_display_mode(dd, 320, 200, 16), DISP_OK);
    // No width or height flag is set: the surfaces take their size from the display mode, which
    // the check for a back buffer width of 320 confirms.
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_BACKBUFFERCOUNT;
    d.caps = DISP_SCAPS_PRIMARYSURFACE | DISP_SCAPS_FLIP | DISP_SCAPS_COMPLEX | DISP_SCAPS_3DDEVICE |
             DISP_SCAPS_VIDEOMEMORY;
    d.back_buffer_count = 1;
    Disp_surface* primary = nullptr;
    ASSERT_EQ(disp_create_surface(dd, d, &primary), DISP_OK);
    Disp_surface* second = nullptr;
    EXPECT_EQ(disp_create_surface(dd, d, &second), DISP_ERR_PRIMARYSURFACEALREADYEXISTS);
    Disp_surface* back = nullptr;
    ASSERT_EQ(disp_surface_attached(primary, DISP_SCAPS_BACKBUFFER, &back), DISP_OK);
    EXPECT_EQ(disp_surface_info(back).width, 320);
    EXPECT_EQ(disp_surface_blt(back, nullptr, nullptr, nullptr, DISP_BLT_COLORFILL, 0x1234), DISP_OK);
    // The counter is compared with its value just before the flip, so frames shown earlier don't
    // matter.
    const std::uint32_t shown = disp_frames_shown();
    ASSERT_EQ(disp_surface_flip(primary), DISP_OK);
    EXPECT_EQ(disp_frames_shown(), shown + 1);
    // The handles keep their roles and the contents change places. The first flip brings 0x1234 to
    // the front and the untouched 0 to the back; after the 0x4321 fill, the second flip returns
    // 0x1234 to the back.
    EXPECT_EQ(pixel(primary, 5, 5), 0x1234u);
    EXPECT_EQ(pixel(back, 5, 5), 0u);  // the old front
    EXPECT_EQ(disp_surface_blt(back, nullptr, nullptr, nullptr, DISP_BLT_COLORFILL, 0x4321), DISP_OK);
    ASSERT_EQ(disp_surface_flip(primary), DISP_OK);
    EXPECT_EQ(pixel(primary, 5, 5), 0x4321u);
    EXPECT_EQ(pixel(back, 5, 5), 0x1234u);
    // The back buffer outlives the primary while held; the primary slot frees.
    disp_surface_release(primary);
    EXPECT_EQ(disp_surface_count(), 1);
    // The attached lookup handed out a reference of its own, so the back buffer needs this
    // separate release.
    disp_surface_release(back);
}

TEST_F(Display, A555DisplayIsChosenBeforeItsSurfacesAndShownAs555) {
    EXPECT_EQ(disp_set_display_format(dd, disp_format_8()), DISP_ERR_INVALIDPIXELFORMAT);
    // The format must be chosen while no primary exists; the same kind of call further down is
    // refused as busy.
    ASSERT_EQ(disp_set_display_format(dd, disp_format_555()), DISP_OK);
    ASSERT_EQ(disp_set_cooperative_level(dd, nullptr, DISP_COOP_NORMAL), DISP_OK);
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS;
    d.caps = DISP_SCAPS_PRIMARYSURFACE;
    Disp_surface* primary = nullptr;
    ASSERT_EQ(disp_create_surface(dd, d, &primary), DISP_OK);
    Disp_pixel_format f;
    ASSERT_EQ(disp_surface_pixel_format(primary, &f), DISP_OK);
    // Red in bits 10 to 14 and green in bits 5 to 9 mark 555; in 565 the green mask would be
    // 0x07E0.
    EXPECT_EQ(f.r_mask, 0x7C00u);
    EXPECT_EQ(f.g_mask, 0x03E0u);
    EXPECT_EQ(disp_set_display_format(dd, disp_format_565()), DISP_ERR_SURFACEBUSY) << "the primary exists";
    // Filling the primary directly is enough to show a frame, with no flip, and disp_last_shown
    // then describes it.
    EXPECT_EQ(disp_surface_blt(primary, nullptr, nullptr, nullptr, DISP_BLT_COLORFILL, 0x7C00), DISP_OK);
    EXPECT_TRUE(disp_last_shown().rgb555);
    disp_surface_release(primary);
}

TEST_F(Display, LostSurfacesRefuseWorkUntilRestored) {
    Disp_surface* s = plain(8, 8, 16, false);
    disp_lose_surfaces();
    void* data;
    std::int32_t pitch;
    EXPECT_EQ(disp_surface_is_lost(s), DISP_ERR_SURFACELOST);
    EXPECT_EQ(disp_surface_lock(s, nullptr, 0, &data, &pitch), DISP_ERR_SURFACELOST);
    EXPECT_EQ(disp_surface_blt(s, nullptr, nullptr, nullptr, DISP_BLT_COLORFILL, 1), DISP_ERR_SURFACELOST);
    EXPECT_EQ(disp_surface_restore(s), DISP_OK);
    EXPECT_EQ(disp_surface_is_lost(s), DISP_OK);
    // Locks don't nest: the second lock is refused and leaves the first in force, so one unlock
    // ends it and another finds nothing locked.
    EXPECT_EQ(disp_surface_lock(s, nullptr, 0, &data, &pitch), DISP_OK);
    EXPECT_EQ(disp_surface_lock(s, nullptr, 0, &data, &pitch), DISP_ERR_SURFACEBUSY);
    EXPECT_EQ(disp_surface_unlock(s), DISP_OK);
    EXPECT_EQ(disp_surface_unlock(s), DISP_ERR_NOTLOCKED);
    disp_surface_release(s);
}

TEST_F(Display, VideoMemoryRunsOutAtTheBudgetAndComesBackOnRelease) {
    Disp_options o;
    // Room for exactly three 64x64 surfaces at 2 bytes a pixel: 8192 bytes each, 24576 in all. It
    // is set after SetUp made the display object, so the budget has to apply to an existing one.
    o.video_budget = 3 * 64 * 64 * 2;
    disp_set_options(o);
    std::vector<Disp_surface*> made;
    for (int i = 0; i < 3; ++i) made.push_back(plain(64, 64, 16, true));
    // free starts at 1 so that the expected 0 can only come from the call.
    std::uint32_t total = 0, free = 1;
    EXPECT_EQ(disp_available_vid_mem(dd, DISP_SCAPS_TEXTURE | DISP_SCAPS_VIDEOMEMORY, &total, &free), DISP_OK);
    EXPECT_EQ(total, o.video_budget);
    EXPECT_EQ(free, 0u);
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT;
    d.caps = DISP_SCAPS_TEXTURE | DISP_SCAPS_VIDEOMEMORY;
    d.width = d.height = 64;
    Disp_surface* extra = nullptr;
    EXPECT_EQ(disp_create_surface(dd, d, &extra), DISP_ERR_OUTOFVIDEOMEMORY);
    d.caps = DISP_SCAPS_TEXTURE | DISP_SCAPS_SYSTEMMEMORY;  // system memory is not budgeted
    EXPECT_EQ(disp_create_surface(dd, d, &extra), DISP_OK);
    disp_surface_release(extra);
    // Gives 8192 bytes back, after which the same video memory texture that was refused above must
    // fit.
    disp_surface_release(made.back());
    made.pop_back();
    d.caps = DISP_SCAPS_TEXTURE | DISP_SCAPS_VIDEOMEMORY;
    EXPECT_EQ(disp_create_surface(dd, d, &extra), DISP_OK);
    made.push_back(extra);
    for (Disp_surface* s : made) disp_surface_release(s);
    EXPECT_EQ(disp_video_used(), 0u);
}

// Copies, keyed copies, stretches and fills between system and video memory
// at both depths.
TEST_F(Display, BlitsAndFillsBetweenEveryKindOfSurface) {
    struct Case {
        const char* what;
        bool src_video, dst_video;
        int bpp;
        bool keyed;
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {"sys->sys 16", false, false, 16, false, 8, 8, 8, 8},
        {"sys->vid 16 keyed", false, true, 16, true, 8, 8, 8, 8},
        {"vid->sys 8", true, false, 8, false, 8, 8, 8, 8},
        {"vid->vid 8 keyed", true, true, 8, true, 8, 8, 8, 8},
        {"stretch 16 up", false, false, 16, false, 4, 4, 8, 8},
        {"stretch 8 down keyed", true, false, 8, true, 8, 8, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source is always 8x8, even where a case reads just 4x4 of it. The 12x12 target
        // leaves a border around the blit, so writes outside the rectangle are caught.
        Disp_surface* src = plain(8, 8, c.bpp, c.src_video);
        Disp_surface* dst = plain(12, 12, c.bpp, c.dst_video);
        fill_pattern(src);
        if (c.keyed) disp_surface_set_color_key(src, 0, 0);
        ASSERT_EQ(disp_surface_blt(dst, nullptr, nullptr, nullptr, DISP_BLT_COLORFILL | DISP_BLT_WAIT, 0x77), DISP_OK);
        // Right and bottom are exclusive: an 8x8 target covers x 2 to 9 and y 3 to 10. The unequal
        // offsets would expose swapped axes.
        Disp_rect sr{0, 0, c.sw, c.sh}, dr{2, 3, 2 + c.dw, 3 + c.dh};
        ASSERT_EQ(disp_surface_blt(dst, &dr, src, &sr, DISP_BLT_WAIT | (c.keyed ? std::uint32_t(DISP_BLT_KEYSRC) : 0u)), DISP_OK);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                std::uint32_t want = 0x77;
                if (x >= dr.left && x < dr.right && y >= dr.top && y < dr.bottom) {
                    // Stretching is expected to pick the nearest source pixel, rounding down.
                    // Going 4 to 8, x = 9 reads source column 7*4/8 = 3; going 8 to 4, x = 3 reads
                    // column 1*8/4 = 2.
                    std::uint32_t v = pixel(src, (x - dr.left) * c.sw / c.dw, (y - dr.top) * c.sh / c.dh);
                    // A source pixel equal to the key must leave the 0x77 background in place.
                    if (!(c.keyed && v == 0)) want = v;
                }
                ASSERT_EQ(pixel(dst, x, y), want) << x << "," << y;
            }
        disp_surface_release(src);
        disp_surface_release(dst);
    }
}

TEST_F(Display, BlitsRefuseMixedDepthsAndRectanglesOutside) {
    Disp_surface* a = plain(8, 8, 16, false);
    Disp_surface* b = plain(8, 8, 8, false);
    EXPECT_EQ(disp_surface_blt(a, nullptr, b, nullptr, 0), DISP_ERR_INVALIDPIXELFORMAT);
    // The right edge of 9 is just one past the 8 pixel width, so the smallest overrun must already
    // be refused, not clipped.
    Disp_rect outside{4, 4, 9, 8};
    EXPECT_EQ(disp_surface_blt(a, &outside, a, nullptr, 0), DISP_ERR_INVALIDRECT);
    // Both the rectangle and the null output pointers are bad here, and the expected code is the
    // general parameter error rather than the rectangle error the blit gives.
    EXPECT_EQ(disp_surface_lock(a, &outside, 0, nullptr, nullptr), DISP_ERR_INVALIDPARAMS);
    disp_surface_release(a);
    disp_surface_release(b);
}

TEST_F(Display, OverlappingCopyWithinASurfaceKeepsTheSource) {
    Disp_surface* s = plain(8, 8, 8, false);
    fill_pattern(s);
    std::vector<std::uint32_t> before;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) before.push_back(pixel(s, x, y));
    // The two areas share columns and rows 2 to 5. A plain top-down copy would overwrite (2,2)
    // before reading it for (4,4), which must end up as the old (2,2), 1+2+32 = 35, and not the 0
    // from (0,0).
    Disp_rect from{0, 0, 6, 6}, to{2, 2, 8, 8};
    ASSERT_EQ(disp_surface_blt(s, &to, s, &from, 0), DISP_OK);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) ASSERT_EQ(pixel(s, x, y), before[(y - 2) * 8 + (x - 2)]);
    disp_surface_release(s);
}

TEST_F(Display, MipChainsHandOutTheirLevels) {
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_MIPMAPCOUNT;
    d.caps = DISP_SCAPS_TEXTURE | DISP_SCAPS_MIPMAP | DISP_SCAPS_COMPLEX | DISP_SCAPS_SYSTEMMEMORY;
    d.width = d.height = 32;
    // The count includes the top level, so the chain is 32, 16 and 8 wide, and asking the third
    // level for another finds nothing.
    d.mip_count = 3;
    Disp_surface* top = nullptr;
    ASSERT_EQ(disp_create_surface(dd, d, &top), DISP_OK);
    Disp_surface* l1 = nullptr;
    Disp_surface* l2 = nullptr;
    Disp_surface* l3 = nullptr;
    ASSERT_EQ(disp_surface_attached(top, DISP_SCAPS_MIPMAP, &l1), DISP_OK);
    ASSERT_EQ(disp_surface_attached(l1, DISP_SCAPS_MIPMAP, &l2), DISP_OK);
    EXPECT_EQ(disp_surface_attached(l2, DISP_SCAPS_MIPMAP, &l3), DISP_ERR_NOTFOUND);
    EXPECT_EQ(disp_surface_info(l2).width, 8);
    // Each level obtained through the attached lookup is a held reference and is released on its
    // own, besides the top.
    disp_surface_release(l2);
    disp_surface_release(l1);
    disp_surface_release(top);
}

}  // namespace

namespace {

// A display mode on the exclusive level is desktop full screen on the window;
// only the object that set it gives the window back, on the normal level, a
// restored mode or its release.
TEST_F(Display, ExclusiveModesMakeTheWindowFullScreenUntilLeft) {
    ASSERT_TRUE(plat_video_init());
    Plat_window* w = plat_window_create("Display test", "Display test", PLAT_CENTRED, PLAT_CENTRED, 320, 240,
                                        PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* what;
        // Leaves full screen in one particular way and tells whether the call succeeded. The
        // lambdas capture nothing, so they fit this function pointer.
        bool (*leave)(Disp_dd* dd, Plat_window* w);
    };
    const Case cases[] = {
        {"normal level", [](Disp_dd* d, Plat_window* win) {
             return disp_set_cooperative_level(d, win, DISP_COOP_NORMAL) == DISP_OK;
         }},
        {"restored mode", [](Disp_dd* d, Plat_window*) { return disp_restore_display_mode(d) == DISP_OK; }},
        {"release", [](Disp_dd* d, Plat_window*) { return disp_release(d) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disp_dd* mine = nullptr;
        ASSERT_EQ(disp_create(nullptr, &mine), DISP_OK);
        ASSERT_EQ(disp_set_cooperative_level(mine, w, 0x53), DISP_OK);
        EXPECT_FALSE(plat_window_full_screen(w)) << "the level alone changes nothing";
        // Setting the mode is the step that makes the window full screen; the exclusive level
        // before it only prepares for that.
        ASSERT_EQ(disp_set_display_mode(mine, 640, 480, 16), DISP_OK);
        EXPECT_TRUE(plat_window_full_screen(w));
        // Another object probing modes on the same window leaves it be.
        EXPECT_EQ(disp_set_cooperative_level(dd, w, 0x57), DISP_OK);
        EXPECT_EQ(disp_set_cooperative_level(dd, w, DISP_COOP_NORMAL), DISP_OK);
        EXPECT_TRUE(plat_window_full_screen(w));
        ASSERT_TRUE(c.leave(mine, w));
        EXPECT_FALSE(plat_window_full_screen(w));
        // The release case has already given up the only reference, and a second release would use
        // a dead object.
        if (std::strcmp(c.what, "release") != 0) disp_release(mine);
    }
    plat_video_quit();
}

}  // namespace
