/*
 * Checks the life of a surface and the bounds applied before the driver is reached. A surface is
 * created together with its palette, entered in the surface list, then locked, recoloured or
 * blitted, and finally freed. The recorder rd shows which requests got through, and rejected or
 * empty ones must leave no driver call behind. A fatal stop arrives as a Stopped exception whose
 * message is compared.
 */
#include "Graph/gsurface.h"

#include <gtest/gtest.h>

#include "core/list.h"
#include "scene_fixture.h"

namespace {

class SurfaceTest : public Scene_test {
protected:
    // Creates a surface with no loader, so only the driver's answer and the size checks can make
    // it fail.
    sSurface* make(std::int32_t w, std::int32_t h, std::uint16_t flags = 0, std::int32_t top = 0)
    {
        return create_surface(flags, w, h, top, 1000, 256, nullptr, nullptr);
    }
};

// Fails after the driver surface already exists, which forces create_surface to undo its earlier
// steps.
std::int32_t failing_loader(sSurface*, void*)
{
    return 0;
}

// The palette is created before the surface, and freeing goes in reverse order. The palette's
// entries pointer refers to storage inside its own record, so a plain copy of the record would
// still point at the original's colours.
TEST_F(SurfaceTest, CreationGivesAPaletteAndListsTheSurface)
{
    sSurface* s = make(64, 32, SURF_TEXTURE, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->width_shift, 6);
    EXPECT_EQ(s->top_mip_level, 2);
    ASSERT_NE(s->palette, nullptr);
    EXPECT_EQ(s->palette->owner, s);
    EXPECT_EQ(s->palette->entries, s->palette->own_entries);
    EXPECT_EQ(rd.names(), (std::vector<std::string>{"drv_create_palette", "drv_create_surface"}));
    EXPECT_EQ(list_contains(reinterpret_cast<std::uintptr_t>(s), surface_list()), 1);
    rd.clear();
    free_surface(s);
    EXPECT_EQ(rd.names(), (std::vector<std::string>{"drv_free_surface", "drv_release_palette"}));
    EXPECT_EQ(list_count(surface_list()), 0);
}

TEST_F(SurfaceTest, FailuresLeaveNothingBehind)
{
    rd.create_surface_result = 0;
    EXPECT_EQ(make(16, 16), nullptr);
    rd.create_surface_result = 1;
    // Drops the calls of the first failure, so the single free and release counted below belong to
    // the failed loader.
    rd.clear();
    EXPECT_EQ(create_surface(0, 16, 16, 0, 0, 256, failing_loader, nullptr), nullptr);
    EXPECT_EQ(rd.of("drv_free_surface").size(), 1u);
    EXPECT_EQ(rd.of("drv_release_palette").size(), 1u);
    EXPECT_EQ(list_count(surface_list()), 0);
    EXPECT_EQ(make(0, 16), nullptr);
    EXPECT_EQ(make(70000, 16), nullptr);  // does not fit the record's 16-bit size
    EXPECT_EQ(create_file_surface(0, 16, 16, 0, 0, nullptr, "wall.pcx", 0, 0), nullptr);  // no image loader
}

TEST_F(SurfaceTest, TheScreenSurfaceIsNeverFreed)
{
    sSurface* s = make(640, 480);
    gscreen.screen = s;
    rd.clear();
    free_surface(s);
    free_all_surfaces();
    EXPECT_TRUE(rd.of("drv_free_surface").empty());
    // While gscreen.screen names the surface, both free functions pass over it. The pointer is
    // cleared so that the last free_surface isn't refused as well.
    gscreen.screen = nullptr;
    free_surface(s);
    init_surface_list();
}

// Each mip level halves the size, so level 1 of a 64-pixel surface is 32 wide: 16 + 16 just fits,
// 16 + 17 doesn't. Level 3 is refused because the top level is 2. Asking for read-only and
// write-only together is refused too.
TEST_F(SurfaceTest, LockRectanglesMustLieInsideTheLevel)
{
    sSurface* s = make(64, 64, SURF_TEXTURE, 2);
    struct Case {
        std::uint32_t flags;
        std::int32_t level, x, y, w, h;
        std::int32_t result;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 64, 64, 1},
        {0, 0, 60, 0, 10, 4, 0},   // reaches past the right edge
        {0, 0, 0, 60, 4, 10, 0},   // past the bottom
        {0, 1, 16, 16, 16, 16, 1},
        {0, 1, 16, 16, 17, 16, 0}, // level 1 is 32 wide
        {0, 0, -1, 0, 4, 4, 0},
        {0, 3, 0, 0, 1, 1, 0},     // above the top mip level
        {LOCK_WHOLE_LEVEL, 2, 99, 99, 99, 99, 1},
        {LOCK_READ_ONLY | LOCK_WRITE_ONLY, 0, 0, 0, 4, 4, 0},
    };
    for (const Case& c : cases) {
        sLock_descriptor lock{};
        lock.flags = c.flags;
        lock.mip_level = c.level;
        lock.x = c.x, lock.y = c.y, lock.width = c.w, lock.height = c.h;
        rd.clear();
        // A whole-level lock starts at the origin here, but its size stays at 99, which shows that
        // the requested size isn't checked in that mode.
        if (c.flags & LOCK_WHOLE_LEVEL)
            lock.x = lock.y = 0;
        EXPECT_EQ(lock_surface(s, &lock), c.result) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        // A refused lock must not reach the driver at all.
        EXPECT_EQ(rd.of("drv_lock_surface").size(), c.result ? 1u : 0u);
        if (c.result) {
            EXPECT_EQ(unlock_surface(&lock), 1);
        }
    }
    // A descriptor that was not locked can't be unlocked, even if it names a valid surface.
    sLock_descriptor never{};
    never.surface = s;
    EXPECT_EQ(unlock_surface(&never), 0);
    sLock_descriptor lock{};
    lock.width = lock.height = 4;
    ASSERT_EQ(lock_surface(s, &lock), 1);
    EXPECT_EQ(unlock_surface(&lock), 1);
    EXPECT_EQ(unlock_surface(&lock), 0);  // twice
    EXPECT_EQ(lock_surface(nullptr, &lock), 0);
    sSurface no_driver{};
    EXPECT_EQ(lock_surface(&no_driver, &lock), 0);
}

TEST_F(SurfaceTest, PaletteEntriesInRangeReachTheDriver)
{
    sSurface* tex = make(8, 8, SURF_TEXTURE);
    // Holds seven entries so that the refused request for seven still has a full array behind it.
    sColour six[7] = {};
    six[0] = {1, 2, 3, 255};
    rd.clear();
    set_palette_entries(tex, 250, 6, six);
    // Red reads 3, the third initialiser, because the colour's members aren't declared in red,
    // green, blue order.
    EXPECT_EQ(tex->palette->entries[250].red, 3);
    ASSERT_EQ(rd.of("drv_set_palette").size(), 1u);
    EXPECT_EQ(rd.of("drv_set_palette")[0].args, (std::vector<std::int64_t>{250, 6}));
    EXPECT_EQ(rd.of("drv_set_texture_palette").size(), 1u);
    struct Case {
        std::int32_t first, count;
    };
    // 250 + 6 = 256 ends exactly at the table's end, while 250 + 7 runs over it. A first entry of
    // 256 is refused even with a count of 0.
    for (const Case c : {Case{250, 7}, Case{256, 0}, Case{-1, 2}}) {
        try {
            set_palette_entries(tex, c.first, c.count, six);
            ADD_FAILURE() << "no stop for " << c.first << "," << c.count;
        } catch (const Stopped& s) {
            EXPECT_EQ(s.message, "Attempt to set out of range palette entries");
        }
    }
    sSurface* picture = make(8, 8);
    rd.clear();
    set_palette_entries(picture, 0, 1, six);
    EXPECT_TRUE(rd.of("drv_set_texture_palette").empty());
}

// Trimming one side of a plain blit moves the other with it. A destination x of -10 starts the
// source at 10 and leaves 54 of 64 columns; a source x of -5 shifts the destination to 5 and
// leaves 15 of 20.
TEST_F(SurfaceTest, BlitsAreClippedToBothSurfaces)
{
    sSurface* src = make(64, 64);
    sSurface* dst = make(320, 200);
    struct Case {
        std::int32_t x, y, w, h, dx, dy;
        std::vector<std::int64_t> rect;  // x, y, w, h, dest x, dest y; empty: nothing copied
    };
    const Case cases[] = {
        {0, 0, 64, 64, -10, 5, {10, 0, 54, 64, 0, 5}},
        {0, 0, 64, 64, 300, 190, {0, 0, 20, 10, 300, 190}},
        {-5, 0, 20, 20, 0, 0, {0, 0, 15, 20, 5, 0}},
        {0, 0, 64, 64, 400, 0, {}},
        {0, 0, 0, 10, 0, 0, {}},
    };
    for (const Case& c : cases) {
        rd.clear();
        blit_surface(src, c.x, c.y, c.w, c.h, dst, c.dx, c.dy, 1);
        const auto calls = rd.of("drv_blit");
        if (c.rect.empty()) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        const auto& a = calls[0].args;
        EXPECT_EQ((std::vector<std::int64_t>{a[1], a[2], a[3], a[4], a[6], a[7]}), c.rect) << c.x << "," << c.dx;
        EXPECT_EQ(a[8], 1);
    }
    rd.clear();
    // In a stretch each rectangle is clipped against its own surface without adjusting the other.
    // The source shrinks from 32x80 to 24x64 and the destination from 40x40 to 20x30, so the scale
    // changes with the clipping.
    stretch_blit_surface(src, -8, 0, 32, 80, dst, 300, -10, 40, 40);
    const auto s = rd.of("drv_blit_stretch");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].args, (std::vector<std::int64_t>{0, 0, 0, 24, 64, 0, 300, 0, 20, 30,
                                                    reinterpret_cast<std::intptr_t>(dst)}));
    rd.clear();
    stretch_blit_surface(src, 64, 0, 8, 8, dst, 0, 0, 8, 8);  // wholly outside the source
    EXPECT_TRUE(rd.of("drv_blit_stretch").empty());
}

// Entries 10 to 29 are a grey ramp of 20 steps; entry 19 is 255 * 9 / 19 = 120 in integer
// arithmetic. From 30 on comes a colour cube of six levels in steps of 51, indexed 30 + 36 * red +
// 6 * green + blue. Levels 5, 2 and 1 give entry 223 with 255, 102 and 51.
TEST_F(SurfaceTest, SystemPaletteRampAndCube)
{
    EXPECT_EQ(system_palette.entries[10].red, 0);
    EXPECT_EQ(system_palette.entries[29].blue, 255);
    EXPECT_EQ(system_palette.entries[19].green, 255 * 9 / 19);
    const sColour& c = system_palette.entries[30 + 36 * 5 + 6 * 2 + 1];
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 102);
    EXPECT_EQ(c.blue, 51);
    EXPECT_EQ(system_palette.entries[0].flag, 255);
    EXPECT_EQ(system_palette.inverse_table, nullptr);
    ASSERT_EQ(alloc_palette_table(&system_palette), 1);
    EXPECT_NE(system_palette.inverse_table, nullptr);
    free_palette_table(&system_palette);
    EXPECT_EQ(system_palette.inverse_table, nullptr);
}

TEST_F(SurfaceTest, TextureMemoryCount)
{
    sSurface* s = make(256, 256);
    s->pixel_flags = PIXF_DIRECT16 | 16;
    // The counter is global, so only the difference is compared: 256 * 256 pixels of two bytes are
    // 131072.
    const std::int64_t before = texture_memory_count;
    count_surface_memory(s);
    EXPECT_EQ(texture_memory_count - before, 131072);
}

}  // namespace
