#include "Graph/Drivers/dxcaps.h"

#include <gtest/gtest.h>

#include <string>

#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxquirks.h"
#include "Graph/texfile.h"

using namespace plat;

namespace {

// The descriptions and display-driver capabilities the stand-in publishes.
struct Published {
    D3_device_desc hardware, mono;
    Disp_caps dd;

    Published()
    {
        Disp_dd* dd_object = nullptr;
        EXPECT_EQ(disp_create(nullptr, &dd_object), DISP_OK);
        disp_get_caps(dd_object, &dd, nullptr);
        d3_enum_devices(
            dd_object,
            [](const Disp_guid*, const char*, const char*, const D3_device_desc* hw, const D3_device_desc* hel,
               void* ctx) {
                auto* p = static_cast<Published*>(ctx);
                (hw->flags ? p->hardware : p->mono) = hw->flags ? *hw : *hel;
                return true;
            },
            this);
        disp_release(dd_object);
    }
};

// One device under the check: a hardware device fills only its hardware side.
struct Device {
    D3_device_desc hardware, emulation;
    Disp_caps dd_hardware, dd_emulation;
    std::uint32_t config = 0;

    std::int32_t check(Dx_caps_result* out)
    {
        return check_d3d_caps(&config, nullptr, hardware, emulation, dd_hardware, dd_emulation, out);
    }
};

Device hardware_device()
{
    const Published p;
    return {p.hardware, D3_device_desc{}, p.dd, p.dd};
}

Device mono_device()
{
    const Published p;
    return {D3_device_desc{}, p.mono, p.dd, p.dd};
}

TEST(CapabilityCheck, AcceptsTheHardwareAndTheMonoDevice)
{
    Dx_caps_result r;
    Device hw = hardware_device();
    ASSERT_EQ(hw.check(&r), 1) << dx_last_message();
    EXPECT_EQ(r.device_flags & (DEVF_HARDWARE | DEVF_RGB | DEVF_TEXTURES_IN_VIDEO), 0x4u | 0x400 | 0x200000);
    EXPECT_EQ(r.render_flags, 0x1FFFu);
    EXPECT_EQ(r.blend_plain, TBLEND_DECAL);
    EXPECT_EQ(r.blend_lit, TBLEND_MODULATE);
    EXPECT_EQ(r.blend_alpha, TBLEND_MODULATEALPHA);
    EXPECT_EQ(r.address_default, 3u);
    EXPECT_EQ(r.address_wrap, 1u);
    EXPECT_EQ(r.max_vertex_count, 2048);

    Device mono = mono_device();
    mono.config = DXF_MONO | DXF_PALETTISED;
    ASSERT_EQ(mono.check(&r), 1) << dx_last_message();
    for (std::uint32_t f : {0x80u, 0x100u, 0x8000u, 0x100000u})
        EXPECT_TRUE(r.device_flags & f) << std::hex << f;
    EXPECT_FALSE(r.device_flags & (DEVF_HARDWARE | DEVF_TEXTURES_IN_VIDEO | DEVF_OWN_TEXTURE_PALETTES));
    EXPECT_TRUE(r.stippled_translucency);
    EXPECT_TRUE(r.own_mip_levels);
    EXPECT_EQ(mono.config & DXF_MONO_MODEL, DXF_MONO_MODEL) << "a device without RGB runs the mono model";
}

TEST(CapabilityCheck, RefusesADeviceLackingWhatItNeeds)
{
    struct Case {
        bool mono;
        void (*change)(Device& d);
        const char* message;
    };
    const Case cases[] = {
        {false, [](Device& d) { d.hardware.render_bit_depth = D3_BD_8; },
         "Hardware driver does not support 16 bits per pixel modes"},
        {false, [](Device& d) { d.dd_hardware.caps |= DISP_CAPS_NOHARDWARE; },
         "Unable to use Direct 3D device as no hardware support"},
        {false, [](Device& d) { d.hardware.flags &= ~D3_DD_TRICAPS; },
         "Direct 3D device capabilities not complete, unable to use"},
        {true, [](Device& d) { d.emulation.flags &= ~D3_DD_COLORMODEL; },
         "Direct 3D device capabilities not complete, unable to use"},
        {false, [](Device& d) { d.hardware.tri_caps.texture_filter = D3_FILTER_MIPNEAREST; },
         "Driver does not support point or bi-linear filtering"},
        {true, [](Device& d) { d.emulation.tri_caps.texture_blend = D3_TBLEND_COPY; },
         "Device does not handle required texture blend modes"},
        {false, [](Device& d) { d.config = DXF_PALETTISED; }, "Driver is not capable of running in palettised modes"},
    };
    for (const Case& c : cases) {
        Device d = c.mono ? mono_device() : hardware_device();
        c.change(d);
        Dx_caps_result r;
        EXPECT_EQ(d.check(&r), 0) << c.message;
        EXPECT_EQ(std::string(dx_last_message()), c.message);
    }
}

TEST(CapabilityCheck, ChoicesFollowWhatTheDeviceOffers)
{
    struct Case {
        const char* what;
        void (*change)(Device& d);
        bool (*holds)(const Dx_caps_result& r, std::uint32_t config);
    };
    const Case cases[] = {
        {"MODULATE only: every texture modulates, lit textures allowed",
         [](Device& d) { d.hardware.tri_caps.texture_blend = D3_TBLEND_MODULATE; },
         [](const Dx_caps_result& r, std::uint32_t) {
             return r.blend_plain == TBLEND_MODULATE && r.blend_lit == TBLEND_MODULATE &&
                    r.blend_alpha == TBLEND_MODULATE && (r.render_flags & 0x100);
         }},
        {"software RGB without sub-pixel gets neither sub-pixel flag",
         [](Device& d) {
             d.emulation = d.hardware;
             d.emulation.tri_caps.raster &= ~(D3_RASTER_SUBPIXEL | D3_RASTER_SUBPIXELX);
             d.hardware = D3_device_desc{};
         },
         [](const Dx_caps_result& r, std::uint32_t) {
             return !(r.render_flags & 0x3) && !(r.device_flags & DEVF_HARDWARE);
         }},
        {"BOTHSRCALPHA alone still blends",
         [](Device& d) {
             d.hardware.tri_caps.src_blend = D3_BLEND_BOTHSRCALPHA;
             d.hardware.tri_caps.dest_blend = D3_BLEND_ZERO;
         },
         [](const Dx_caps_result& r, std::uint32_t) {
             return (r.render_flags & 0xC0) == 0xC0 && r.both_src_alpha_only;
         }},
        {"render depths not given are not checked",
         [](Device& d) {
             d.hardware.flags &= ~D3_DD_DEVICERENDERBITDEPTH;
             d.hardware.render_bit_depth = D3_BD_8;
         },
         [](const Dx_caps_result& r, std::uint32_t) { return (r.device_flags & DEVF_HARDWARE) != 0; }},
        {"the mono model asked of an RGB device is dropped", [](Device& d) { d.config = DXF_MONO_MODEL; },
         [](const Dx_caps_result& r, std::uint32_t config) {
             return !(config & DXF_MONO_MODEL) && (r.device_flags & DEVF_RGB);
         }},
        {"copy blending on the mono device",
         [](Device& d) {
             const Device mono = mono_device();
             d = mono;
             d.config = DXF_COPY_ONLY;
         },
         [](const Dx_caps_result& r, std::uint32_t config) {
             return (config & DXF_COPY_ONLY) && r.blend_plain == TBLEND_COPY && r.blend_lit == TBLEND_COPY &&
                    r.blend_alpha == TBLEND_COPY && !(r.render_flags & 0x1F80);
         }},
        {"copy blending without COPY is dropped", [](Device& d) { d.config = DXF_COPY_ONLY; },
         [](const Dx_caps_result& r, std::uint32_t config) {
             return !(config & DXF_COPY_ONLY) && r.blend_plain == TBLEND_DECAL;
         }},
    };
    for (const Case& c : cases) {
        Device d = hardware_device();
        c.change(d);
        Dx_caps_result r;
        ASSERT_EQ(d.check(&r), 1) << c.what << ": " << dx_last_message();
        EXPECT_TRUE(c.holds(r, d.config)) << c.what;
    }
}

struct CardQuirks : testing::Test {
    void TearDown() override
    {
        clear_card_quirks();
        set_card_quirks_viewer(false);
        set_min_texture_width(1);
    }
};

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
        bool viewer, secondary, described;
        std::int32_t answer;
        D3_prim_caps want;  // only raster-independent fields: blends, texture, filter, map blend
        bool alpha_flag_fixed;
        std::int32_t min_width;
    };
    const D3_prim_caps same{0, 0, blends, blends, textures, filters, maps, 0};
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
        set_card_quirks_viewer(c.viewer);
        EXPECT_EQ(select_card_quirks(c.text), c.answer);

        D3_device_desc d;
        d.flags = c.described ? std::uint32_t{D3_DD_COLORMODEL | D3_DD_DEVCAPS | D3_DD_TRICAPS} : 0u;
        d.tri_caps = same;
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

        Disp_pixel_format alpha{DISP_PF_RGB, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
        Disp_pixel_format plain = disp_format_565();
        if (Dx_format_fixup fix = dx_format_fixup()) {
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
    ASSERT_EQ(select_card_quirks("ATI"), 1);
    Device hw = hardware_device();
    Dx_caps_result r;
    ASSERT_EQ(hw.check(&r), 1) << dx_last_message();
    EXPECT_EQ(r.blend_plain, TBLEND_MODULATE);
    EXPECT_EQ(r.blend_lit, TBLEND_MODULATE);
    // The published description itself is left alone for the next check.
    EXPECT_TRUE(hw.hardware.tri_caps.texture_blend & D3_TBLEND_DECAL);
}

}  // namespace
