// Card quirks chosen by vendor word: which fix-ups each word installs and
// what they change.
#include "Graph/Drivers/dxquirks.h"

#include <gtest/gtest.h>

#include <string>

#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/texfile.h"

using namespace plat;

namespace {

// Quirks, the viewer setting and the minimum texture width outlive a test, so each is put back
// after it.
struct CardQuirks : testing::Test {
    void TearDown() override
    {
        clear_card_quirks();
        set_card_quirks_viewer(false);
        set_min_texture_width(1);
    }
};

// For each word, selects the quirks, runs whichever fix-ups were installed on a fresh device
// description and two pixel formats, and compares the results field by field. Where no fix-up is
// installed, the data is expected to stay as it was.
TEST_F(CardQuirks, VendorWordsInstallTheirFixups)
{
    constexpr std::uint32_t blends = D3_BLEND_ZERO | D3_BLEND_ONE | D3_BLEND_SRCALPHA | D3_BLEND_INVSRCALPHA |
                                     D3_BLEND_BOTHSRCALPHA;
    constexpr std::uint32_t textures = D3_TEX_PERSPECTIVE | D3_TEX_ALPHA | D3_TEX_TRANSPARENCY;
    constexpr std::uint32_t filters = 0x3F;
    constexpr std::uint32_t maps = D3_TBLEND_DECAL | D3_TBLEND_MODULATE | D3_TBLEND_MODULATEALPHA | D3_TBLEND_COPY;
    constexpr std::uint32_t ati_filters = D3_FILTER_NEAREST | D3_FILTER_LINEAR | D3_FILTER_MIPLINEAR;
    struct Case {
        const char* text;
        // The last of these says whether the device description carries any flags; with none, the
        // caps fix-up must leave it alone.
        bool viewer, secondary, described;
        std::int32_t answer;
        D3_prim_caps want;  // only raster-independent fields: blends, texture, filter, map blend
        // True when a format with an alpha mask but no alpha flag is given the flag.
        bool alpha_flag_fixed;
        std::int32_t min_width;
    };
    const D3_prim_caps same{0, 0, blends, blends, textures, filters, maps, 0};
    // Upper and lower case are alike, and "ATI128" acts as "ATI" while the shorter "AT" matches
    // nothing. A secondary device escapes the ATI caps changes, whereas 3DFX loses
    // D3_BLEND_BOTHSRCALPHA only there; the ATI format fix-up applies regardless. 3DLABS answers 0
    // like an unknown word, and PVR does so in the viewer.
    const Case cases[] = {
        {"3DFX", false, false, true, 1, same, false, 1},
        {"3dfx", false, true, true, 1, {0, 0, blends & ~D3_BLEND_BOTHSRCALPHA, blends, textures, filters, maps, 0}, false, 1},
        {"3DLABS", false, false, true, 0, same, false, 1},
        {"3dlabs", false, false, true, 0, same, false, 1},
        {"ati", false, false, true, 1, {0, 0, blends, blends, textures, ati_filters, maps & ~D3_TBLEND_DECAL, 0}, true, 1},
        {"ATI128", false, false, true, 1, {0, 0, blends, blends, textures, ati_filters, maps & ~D3_TBLEND_DECAL, 0}, true, 1},
        {"ATI", false, true, true, 1, same, true, 1},
        {"ATI", false, false, false, 1, same, true, 1},
        {"Matrox", false, false, true, 1, same, false, 8},
        {"PVR", false, false, true, 1, {0, 0, blends, blends, textures & ~D3_TEX_TRANSPARENCY, filters, maps, 0}, false, 1},
        {"PVR", true, false, true, 0, same, false, 1},
        {"RENDITION", false, false, true, 1, {0, 0, blends, blends, textures, filters, maps & ~D3_TBLEND_DECAL, 0}, false, 1},
        {"s3", false, false, true, 1,
         {0, 0, D3_BLEND_ONE | D3_BLEND_SRCALPHA, D3_BLEND_ZERO | D3_BLEND_INVSRCALPHA, textures, filters, maps, 0}, false,
         1},
        {"NVIDIA", false, false, true, 0, same, false, 1},
        {"AT", false, false, true, 0, same, false, 1},
        {"", false, false, true, 0, same, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.viewer ? " in the viewer" : "") + (c.secondary ? " secondary" : ""));
        clear_card_quirks();
        set_min_texture_width(1);
        // Set before the selection, because the answer for PVR depends on it.
        set_card_quirks_viewer(c.viewer);
        EXPECT_EQ(select_card_quirks(c.text), c.answer);

        D3_device_desc d;
        d.flags = c.described ? std::uint32_t{D3_DD_COLORMODEL | D3_DD_DEVCAPS | D3_DD_TRICAPS} : 0u;
        d.tri_caps = same;
        // A null identifier stands for the primary device, so a non-null one marks the secondary.
        const Disp_guid second{{9}};
        std::uint32_t config = 0;
        if (Dx_caps_fixup fix = dx_caps_fixup())
            fix(&config, c.secondary ? &second : nullptr, &d);
        EXPECT_EQ(d.tri_caps.src_blend, c.want.src_blend);
        EXPECT_EQ(d.tri_caps.dest_blend, c.want.dest_blend);
        EXPECT_EQ(d.tri_caps.texture, c.want.texture);
        EXPECT_EQ(d.tri_caps.texture_filter, c.want.texture_filter);
        EXPECT_EQ(d.tri_caps.texture_blend, c.want.texture_blend);
        EXPECT_EQ(config, 0u);

        // Four bits each of red, green, blue and alpha, with the alpha mask filled in but only the
        // RGB flag set. The plain 565 format beside it checks that a format without alpha is left
        // untouched.
        Disp_pixel_format alpha{DISP_PF_RGB, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
        Disp_pixel_format plain = disp_format_565();
        if (Dx_texture_format_fixup fix = texture_format_fixup()) {
            fix(&alpha);
            fix(&plain);
        }
        EXPECT_EQ(bool(alpha.flags & DISP_PF_ALPHAPIXELS), c.alpha_flag_fixed);
        EXPECT_EQ(plain.flags, disp_format_565().flags);
        EXPECT_EQ(get_min_texture_width(), c.min_width);
    }
}

TEST_F(CardQuirks, WithoutDecalPlainTexturesModulateLikeLitOnes)
{
    // Installs the fix-up that removes D3_TBLEND_DECAL, which takes effect inside check_d3d_caps
    // below.
    ASSERT_EQ(select_card_quirks("ATI"), 1);
    Disp_dd* dd = nullptr;
    ASSERT_EQ(disp_create(nullptr, &dd), DISP_OK);
    Disp_caps dd_hw, dd_hel;
    disp_get_caps(dd, &dd_hw, &dd_hel);
    D3_device_desc hardware;
    D3_object* d3 = nullptr;
    EXPECT_EQ(d3_query(dd, &d3), DISP_OK);
    d3_enum_devices(
        d3,
        [](const Disp_guid*, const char*, const char*, const D3_device_desc* hw, const D3_device_desc*, void* ctx) {
            // Passing over descriptions with zero flags keeps an empty one from overwriting a real
            // one. The struct is copied, so it stays usable after d3_release.
            if (hw->flags)
                *static_cast<D3_device_desc*>(ctx) = *hw;
            return true;
        },
        &hardware);
    d3_release(d3);
    disp_release(dd);
    std::uint32_t cfg = 0x8;
    Dx_caps_result r;
    ASSERT_EQ(check_d3d_caps(&cfg, nullptr, hardware, D3_device_desc{}, dd_hw, dd_hel, &r), 1) << dx_last_message();
    EXPECT_EQ(r.blend_plain, TBLEND_MODULATE);
    EXPECT_EQ(r.blend_lit, TBLEND_MODULATE);
    // The published description itself is left alone for the next check.
    EXPECT_TRUE(hardware.tri_caps.texture_blend & D3_TBLEND_DECAL);
}

}  // namespace
