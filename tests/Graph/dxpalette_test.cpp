/*
 * Checks how a colour is matched to a palette entry and how the display and texture palettes
 * follow system_palette. The NearestColour tests fill the palettes and device flags by hand and
 * call nearest_palette_index directly. The DxPalettes tests start the driver, change system or
 * texture colours and read the device palettes back; an edit to system_palette.entries takes
 * effect there through palette_changed. Both fixtures work on process-wide state, so each clears
 * the inverse table pointer on teardown.
 */
#include "Graph/Drivers/dxpalette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"

using namespace plat;

namespace {

// Takes red first, while the sColour initialisers here list blue first, so an entry written as {3,
// 2, 1, 255} is checked as 1, 2, 3.
bool same(const Disp_palette_entry& e, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t flags)
{
    return e.red == r && e.green == g && e.blue == b && e.flags == flags;
}

Disp_palette_entry entry_of(Disp_palette* p, std::int32_t i)
{
    Disp_palette_entry e{};
    disp_palette_get_entries(p, i, 1, &e);
    return e;
}

// The search reads the device flags and the full-screen bit of the
// configuration in force; this fixture sets them without a running driver.
struct NearestColour : testing::Test {
    std::vector<std::uint8_t> table = std::vector<std::uint8_t>(PALETTE_TABLE_BYTES);
    sPalette texture{};

    void SetUp() override
    {
        init_palettes();
        sColour* s = system_palette.entries;
        // Every entry starts as usable black, far from the colours searched for, so a distance
        // search can pick only the entries set below.
        for (int i = 0; i < PALETTE_ENTRIES; ++i)
            s[i] = {0, 0, 0, 255};
        s[5] = {0, 0, 200, 255};      // below the windowed free range
        s[20] = {100, 100, 100, 255};
        s[30] = {100, 100, 110, 255};
        s[40] = {0, 0, 190, 2};       // flag bit 0 clear: no texture may use it on a shared palette
        s[60] = {0, 150, 0, 255};
        s[250] = {0, 200, 0, 255};    // above the windowed free range

        texture.entry_count = PALETTE_ENTRIES;
        texture.entries = texture.own_entries;
        for (sColour& c : texture.own_entries)
            c = {0, 0, 0, 255};
        // Entry 5 matches the key colour exactly and must be passed over; entry 9 is the near
        // match that the search should settle on instead.
        texture.own_entries[5] = {KEY_BLUE, KEY_GREEN, KEY_RED, 255};
        texture.own_entries[9] = {245, 10, 250, 255};
        texture.own_entries[20] = {100, 100, 100, 255};
        texture.own_entries[30] = {100, 100, 110, 255};

        // 251 has no factor in common with 256, so the high bits of an index still change the
        // stored byte and a wrongly packed red field shows up. For example, index 1091 holds 1091
        // % 251 = 87.
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = std::uint8_t(i % 251);
    }
    void TearDown() override
    {
        // Cleared before the fixture is destroyed, because the pointer may still lead into the
        // member table.
        system_palette.inverse_table = nullptr;
        init_palettes();
        gscreen.caps = 0;
        dx_applied.flags = 0;
    }
};

TEST_F(NearestColour, SearchRulesForEveryKindOfPalette)
{
    // SYSTEM and SYSTEM_TABLE search system_palette without and with the inverse table. TEXTURE
    // and TEXTURE_SHARED both pass the texture's palette and differ only in the caps bit for
    // textures with palettes of their own.
    enum Kind { SYSTEM, SYSTEM_TABLE, TEXTURE, TEXTURE_SHARED };
    struct Case {
        const char* what;
        Kind kind;
        bool full_screen;
        sColour colour;  // blue, green, red, flag
        std::uint8_t index;
    };
    // Colour {100, 100, 105} lies 5 from entries 20 and 30 alike, and the lower index wins. With a
    // table, {24, 16, 8} packs as red 1, green 2 and blue 3, giving index 1091; its flag of 0 does
    // not send it to entry 0, so the flag rule belongs to the search alone. The shared case passes
    // over the exact match at 40, whose flag is 2, for entry 5, which also shows that the windowed
    // range does not bind textures.
    const Case cases[] = {
        {"exact match", SYSTEM, false, {100, 100, 110, 255}, 30},
        {"equidistant from 20 and 30: the lower", SYSTEM, false, {100, 100, 105, 255}, 20},
        {"windowed range skips entry 5", SYSTEM, false, {0, 0, 200, 255}, 40},
        {"full-screen range reaches entry 5", SYSTEM, true, {0, 0, 200, 255}, 5},
        {"windowed range skips entry 250", SYSTEM, false, {0, 200, 0, 255}, 60},
        {"full-screen range reaches entry 250", SYSTEM, true, {0, 200, 0, 255}, 250},
        {"a colour without flag bit 1 is entry 0", SYSTEM, false, {100, 100, 100, 1}, 0},
        {"white is the last table entry", SYSTEM_TABLE, false, {255, 255, 255, 255}, 32767 % 251},
        {"table index of 15-bit colour", SYSTEM_TABLE, false, {24, 16, 8, 0}, ((1 << 10) | (2 << 5) | 3) % 251},
        {"texture: the key colour is never chosen", TEXTURE, false, {KEY_BLUE, KEY_GREEN, KEY_RED, 255}, 9},
        {"texture: equidistant, the lower", TEXTURE, false, {100, 100, 105, 255}, 20},
        {"shared: the system palette, entries with flag bit 0", TEXTURE_SHARED, false, {0, 0, 190, 255}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dx_applied.flags = c.full_screen ? std::uint32_t{DXF_FULL_SCREEN} : 0u;
        gscreen.caps = DEVF_MONO_SOFTWARE | (c.kind == TEXTURE_SHARED ? 0u : std::uint32_t{DEVF_OWN_TEXTURE_PALETTES});
        system_palette.inverse_table = c.kind == SYSTEM_TABLE ? table.data() : nullptr;
        const sPalette* p = c.kind == SYSTEM || c.kind == SYSTEM_TABLE ? &system_palette : &texture;
        EXPECT_EQ(nearest_palette_index(p, c.colour), c.index);
    }
}

struct DxPalettes : Driver_fixture {
    void TearDown() override
    {
        // Textures are freed before the base fixture's teardown, while the driver that made them
        // is still set up.
        for (sSurface* s : textures)
            free_surface(s);
        Driver_fixture::TearDown();
        system_palette.inverse_table = nullptr;
    }
    // The mono device in 8 bits; windowed needs an 8-bit desktop.
    void start(std::uint32_t flags)
    {
        if (!(flags & DXF_FULL_SCREEN)) {
            Disp_options o;
            o.desktop_bpp = 8;
            disp_set_options(o);
        }
        GConfig g;
        g.width = 640;
        g.height = 480;
        g.depth = 8;
        g.flags = DXF_MONO | flags;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        ASSERT_NE(dx.display_palette, nullptr);
        ASSERT_EQ(bool(dx_applied.flags & DXF_FULL_SCREEN), bool(flags & DXF_FULL_SCREEN));
    }
    // Registers the surface for TearDown, so a test that frees one itself must also take it out of
    // the list or it would be freed twice.
    sSurface* texture()
    {
        sSurface* s = create_surface(SURF_TEXTURE, 8, 8, 0, 0, 256, nullptr, nullptr);
        EXPECT_NE(s, nullptr);
        textures.push_back(s);
        return s;
    }
    static Disp_palette* palette_of(const sSurface* s) { return static_cast<Dx_surface_part*>(s->driver)->palette; }
    // What the 3D device writes for a cleared view of this colour.
    static std::uint8_t cleared_index(const sColour& c)
    {
        gfx_driver_slots.drv_clear_view(&c);
        const Disp_surface_info i = disp_surface_info(dx.render);
        // One byte per pixel in 8-bit depth, so the byte at row 7, column 7 is the palette index
        // itself; pitch, not width, steps between rows.
        return i.pixels[i.pitch * 7 + 7];
    }
    std::vector<sSurface*> textures;
};

TEST_F(DxPalettes, DisplayPaletteKeepsTheReservedColoursAndFollowsTheSystemPalette)
{
    struct Case {
        const char* what;
        std::uint32_t flags;
        // Both ends are inclusive: windowed mode leaves 0 to 9 and 246 to 255 to the window
        // system, full screen only 0 and 255.
        std::int32_t low, high;  // the game's entries
    };
    const Case cases[] = {
        {"windowed", 0, 10, 245},
        {"full screen", DXF_FULL_SCREEN, 1, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.flags);
        // Every entry of the game's palette differs from the window system's.
        for (int i = 0; i < PALETTE_ENTRIES; ++i)
            system_palette.entries[i] = {std::uint8_t(i), 7, std::uint8_t(255 - i), 255};
        palette_changed(&system_palette, 0, PALETTE_ENTRIES);
        ASSERT_NE(dx3d.device, nullptr) << "the 3D device is made again";
        // For i = 100 the game's entry is blue 100, green 7, red 155, read back as 155, 7, 100
        // with flags 0x41; a reserved entry matches the desktop palette with flags 4.
        for (int i = 0; i < PALETTE_ENTRIES; ++i) {
            const Disp_palette_entry e = entry_of(dx.display_palette, i);
            if (i >= c.low && i <= c.high)
                EXPECT_TRUE(same(e, std::uint8_t(255 - i), 7, std::uint8_t(i), 0x41)) << i;
            else
                EXPECT_TRUE(same(e, dx_desktop.palette[i].red, dx_desktop.palette[i].green,
                                 dx_desktop.palette[i].blue, 4))
                    << i;
        }
        // The render surface carries the display palette to the rasteriser.
        EXPECT_EQ(disp_surface_info(dx.render).palette, dx.display_palette);
        EXPECT_EQ(disp_palette_rgb(dx.display_palette)[100], 0x9B0764u);
        EXPECT_EQ(cleared_index(system_palette.entries[100]), 100);

        // A new inverse table reaches the 3D device with the palette change.
        std::vector<std::uint8_t> table(PALETTE_TABLE_BYTES, 77);
        // Every byte is 77, so a result of 77 can only come from the table; a search would find
        // the exact match at 100.
        system_palette.inverse_table = table.data();
        palette_changed(&system_palette, 100, 1);
        EXPECT_EQ(cleared_index(system_palette.entries[100]), 77);
        // The table is local to this pass, so the pointer is cleared and palette_changed run again
        // before it goes out of scope.
        system_palette.inverse_table = nullptr;
        palette_changed(&system_palette, 100, 1);
        tidyup_graphics();
    }
}

TEST_F(DxPalettes, WindowSystemColoursAroundDialogsAndTheGameColoursAfter)
{
    start(DXF_FULL_SCREEN);
    system_palette.entries[5] = {3, 2, 1, 255};
    system_palette.entries[100] = {30, 20, 10, 255};
    palette_changed(&system_palette, 0, PALETTE_ENTRIES);
    ASSERT_TRUE(same(entry_of(dx.display_palette, 5), 1, 2, 3, 0x41));

    // Entry 5 lies outside the windowed range of 10 to 245 and so is handed to the window system's
    // colours, while entry 100 keeps the game's. Switching back restores entry 5 without another
    // palette_changed.
    dx_switch_gdi(1);
    const Disp_palette_entry w = dx_desktop.palette[5];
    EXPECT_TRUE(same(entry_of(dx.display_palette, 5), w.red, w.green, w.blue, w.flags));
    EXPECT_TRUE(same(entry_of(dx.display_palette, 100), 10, 20, 30, 0x41));
    dx_switch_gdi(0);
    EXPECT_TRUE(same(entry_of(dx.display_palette, 5), 1, 2, 3, 0x41));
}

TEST_F(DxPalettes, TexturesWithPalettesOfTheirOwn)
{
    start(DXF_FULL_SCREEN | 0x2000);
    ASSERT_FALSE(dx_shared_palette_device());
    EXPECT_EQ(dx_shared_palette(), nullptr);
    sSurface* a = texture();
    sSurface* b = texture();
    sColour colours[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i)
        colours[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255};
    colours[7] = {KEY_BLUE, KEY_GREEN, KEY_RED, 255};
    set_palette_entries(a, 0, PALETTE_ENTRIES, colours);

    Disp_palette* pa = palette_of(a);
    ASSERT_NE(pa, nullptr);
    EXPECT_NE(pa, palette_of(b));
    EXPECT_EQ(disp_surface_info(dx_level_surface(a, 0)).palette, pa);
    EXPECT_TRUE(same(entry_of(pa, 7), KEY_RED, KEY_GREEN, KEY_BLUE, 0x80));
    EXPECT_TRUE(same(entry_of(pa, 8), 8, 8, 8, 0));
    EXPECT_TRUE(same(entry_of(palette_of(b), 8), 0, 0, 0, 0)) << "b keeps its own colours";
    // Entry 7 holds this exact colour, yet the grey at 170 is expected, because key entries take
    // no part in the match.
    EXPECT_EQ(nearest_palette_index(a->palette, colours[7]), 170) << "the key is not a colour to match";
}

TEST_F(DxPalettes, TexturesShareOnePaletteMadeFromTheSystemPalette)
{
    start(DXF_FULL_SCREEN);
    ASSERT_TRUE(dx_shared_palette_device());
    Disp_palette* shared = dx_shared_palette();
    ASSERT_NE(shared, nullptr);
    sSurface* a = texture();
    sSurface* b = texture();
    EXPECT_EQ(palette_of(a), shared);
    EXPECT_EQ(palette_of(b), shared);
    EXPECT_EQ(disp_surface_info(dx_level_surface(a, 0)).palette, shared);

    // Flag bit 0 of a system entry decides whether textures may use it.
    system_palette.entries[50] = {9, 8, 7, 2};
    system_palette.entries[51] = {6, 5, 4, 3};
    palette_changed(&system_palette, 50, 2);
    EXPECT_TRUE(same(entry_of(shared, 50), 7, 8, 9, 0x80));
    EXPECT_TRUE(same(entry_of(shared, 51), 4, 5, 6, 0));
    EXPECT_TRUE(same(entry_of(shared, 255), 0, 0, 0, 0x80));

    // A texture's own colours do not reach the shared palette.
    sColour red[1] = {{0, 0, 255, 255}};
    set_palette_entries(a, 51, 1, red);
    EXPECT_TRUE(same(entry_of(shared, 51), 4, 5, 6, 0));

    // Freeing a texture leaves the shared palette to the others.
    free_surface(a);
    // The freed surface was made first, so it is the front element; leaving it there would make
    // TearDown free it again.
    textures.erase(textures.begin());
    EXPECT_TRUE(same(entry_of(shared, 51), 4, 5, 6, 0));

    // A rebuild makes a new shared palette, and the texture that stays follows it.
    GConfig g;
    g.width = 640;
    g.height = 480;
    g.depth = 8;
    g.flags = DXF_MONO | DXF_FULL_SCREEN;
    g.render_flags = 0x10;
    ASSERT_EQ(config_graphics(g), 1) << dx_last_message();
    ASSERT_NE(dx_shared_palette(), nullptr);
    // Compared with a freshly fetched pointer, because shared was read before the rebuild.
    EXPECT_EQ(palette_of(b), dx_shared_palette());
    EXPECT_EQ(disp_surface_info(dx_level_surface(b, 0)).palette, dx_shared_palette());
}

TEST_F(DxPalettes, SharedPaletteChangesReloadTheTexturesInEitherDepth)
{
    struct Case {
        std::int32_t depth;
    };
    const Case cases[] = {{8}, {16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // The start helper is not used here, as it fixes the depth at 8 and requires a display
        // palette, which exists only in the 8-bit pass.
        GConfig g;
        g.width = 640;
        g.height = 480;
        g.depth = c.depth;
        g.flags = DXF_MONO | DXF_FULL_SCREEN;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        ASSERT_TRUE(dx_shared_palette_device());
        ASSERT_EQ(dx.display_palette != nullptr, c.depth == 8);
        sSurface* t = texture();
        ASSERT_TRUE(t->pixel_flags & PIXF_PALETTISED);
        ASSERT_EQ(gfx_driver_slots.drv_load_texture(t, 0), 1) << dx_last_message();
        ASSERT_EQ(dx_loaded_texture_count(), 1);

        system_palette.entries[60] = {1, 2, 3, 3};
        palette_changed(&system_palette, 60, 1);
        EXPECT_TRUE(same(entry_of(dx_shared_palette(), 60), 3, 2, 1, 0));
        // The palette change leaves the texture unloaded rather than loading it again itself; the
        // next drv_load_texture does that.
        EXPECT_EQ(dx_loaded_texture_count(), 0);
        EXPECT_FALSE(t->flags & DXSF_LOADED);
        EXPECT_EQ(gfx_driver_slots.drv_load_texture(t, 0), 1) << "and load again";
        EXPECT_EQ(dx_loaded_texture_count(), 1);

        free_surface(t);
        // The list is emptied because its one surface is already freed, and that has to happen
        // before tidyup_graphics.
        textures.clear();
        tidyup_graphics();
    }
}

}  // namespace
