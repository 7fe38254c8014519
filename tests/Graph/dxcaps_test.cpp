// The capability check on the two devices of the display stand-in and on
// descriptions that lack what the driver needs.
#include "Graph/Drivers/dxcaps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Graph/Drivers/dxdriver.h"

using namespace plat;

namespace {

struct Devices {
    D3_device_desc hardware, mono;
    Disp_caps dd_hw, dd_hel;
};

// Collects the device descriptions and display capabilities that the tests pass to the check,
// whole or altered. It returns a value, so it can use only EXPECT here: ASSERT needs a void
// function.
Devices published()
{
    Devices d{};
    Disp_dd* dd = nullptr;
    EXPECT_EQ(disp_create(nullptr, &dd), DISP_OK);
    disp_get_caps(dd, &d.dd_hw, &d.dd_hel);
    D3_object* d3 = nullptr;
    EXPECT_EQ(d3_query(dd, &d3), DISP_OK);
    d3_enum_devices(
        d3,
        [](const Disp_guid*, const char*, const char*, const D3_device_desc* hw, const D3_device_desc* hel, void* ctx) {
            // The callback captures nothing, so its result travels through the context pointer. A
            // device with flags on its hardware side is the hardware one; otherwise the emulation
            // side describes the mono device. Both are copied out.
            auto* out = static_cast<Devices*>(ctx);
            if (hw->flags)
                out->hardware = *hw;
            else
                out->mono = *hel;
            // Returning true asks for the next device; stopping here would leave one of the two
            // descriptions zeroed.
            return true;
        },
        &d);
    d3_release(d3);
    disp_release(dd);
    return d;
}

TEST(DxCaps, HardwareAndMonoDevicesAreAccepted)
{
    const Devices d = published();
    // An empty description fills the side a device does not have: the emulation side for hardware,
    // the hardware side for mono.
    const D3_device_desc none{};
    std::uint32_t cfg = 0x8 | 0x2;
    Dx_caps_result hw;
    ASSERT_EQ(check_d3d_caps(&cfg, nullptr, d.hardware, none, d.dd_hw, d.dd_hel, &hw), 1) << dx_last_message();
    const std::uint32_t hw_flags = DEVF_START | DEVF_PRIMARY_DRIVER | DEVF_HARDWARE | DEVF_RGB | DEVF_KEYED_TEXTURES |
                                   DEVF_ALPHA_TEXTURES | DEVF_POINTS_LINES | DEVF_TABLE_FOG | DEVF_VERTEX_FOG |
                                   DEVF_TEXTURES_IN_VIDEO | DEVF_WRAP;
    EXPECT_EQ(hw.device_flags, hw_flags);
    EXPECT_EQ(hw.render_flags, 0x1FFFu);
    EXPECT_EQ(hw.filters, 0x1u | 0x2 | 0x4 | 0x8);
    EXPECT_TRUE(hw.own_mip_levels);

    cfg = 0x10 | 0x2;
    Dx_caps_result mono;
    ASSERT_EQ(check_d3d_caps(&cfg, nullptr, none, d.mono, d.dd_hw, d.dd_hel, &mono), 1) << dx_last_message();
    // Tests these bits one by one, so other bits the mono device may report do not fail the test.
    for (std::uint32_t bit : {DEVF_MONO_SOFTWARE, DEVF_PALETTISED_MODES, DEVF_MONO, DEVF_KEYED_TEXTURES, DEVF_POINTS_LINES})
        EXPECT_TRUE(mono.device_flags & bit) << std::hex << bit;
    EXPECT_FALSE(mono.device_flags & DEVF_OWN_TEXTURE_PALETTES);  // one shared texture palette
    EXPECT_TRUE(mono.stippled_translucency);
    EXPECT_TRUE(mono.render_flags & 0x200);
    EXPECT_TRUE(mono.render_flags & 0x100);  // lit textures by MODULATE
    // The configuration word is read and written back: it went in as 0x10 | 0x2 and returns with
    // 0x200 added.
    EXPECT_TRUE(cfg & 0x200);                // no RGB model: the mono model is used
}

TEST(DxCaps, DevicesLackingWhatTheDriverNeedsAreRefused)
{
    struct Case {
        const char* message;
        bool hardware;
        std::uint32_t config;
        std::function<void(D3_device_desc&, Disp_caps&)> spoil;
    };
    // Each entry takes an accepted device and breaks one thing, so the message shows which check
    // refused it. The last breaks nothing: its configuration bit 0x20 asks a device with 16-bit
    // modes only for a palettised mode.
    const Case cases[] = {
        {"Hardware driver does not support 16 bits per pixel modes", true, 0x8,
         [](D3_device_desc& d, Disp_caps&) { d.render_bit_depth = D3_BD_8; }},
        {"Unable to use Direct 3D device as no hardware support", true, 0x8,
         [](D3_device_desc&, Disp_caps& c) { c.caps |= DISP_CAPS_NOHARDWARE; }},
        {"Direct 3D device capabilities not complete, unable to use", false, 0x10,
         [](D3_device_desc& d, Disp_caps&) { d.flags &= ~D3_DD_TRICAPS; }},
        {"Driver does not support point or bi-linear filtering", true, 0x8,
         [](D3_device_desc& d, Disp_caps&) { d.tri_caps.texture_filter = D3_FILTER_MIPNEAREST; }},
        {"Device does not handle required texture blend modes", false, 0x10,
         [](D3_device_desc& d, Disp_caps&) { d.tri_caps.texture_blend = D3_TBLEND_COPY; }},
        {"Driver is not capable of running in palettised modes", true, 0x8 | 0x20,
         [](D3_device_desc&, Disp_caps&) {}},
    };
    const Devices d = published();
    const D3_device_desc none{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Fresh copies for each case keep one case's damage out of the next.
        D3_device_desc desc = c.hardware ? d.hardware : d.mono;
        Disp_caps hw = d.dd_hw, hel = d.dd_hel;
        // The display capabilities spoiled are those of the side the device is on: hardware for a
        // hardware device, emulation for mono.
        c.spoil(desc, c.hardware ? hw : hel);
        std::uint32_t cfg = c.config;
        Dx_caps_result r;
        EXPECT_EQ(check_d3d_caps(&cfg, nullptr, c.hardware ? desc : none, c.hardware ? none : desc, hw, hel, &r), 0);
        // Made into a string so that the text is compared and not the two pointers.
        EXPECT_EQ(std::string(dx_last_message()), c.message);
    }
}

TEST(DxCaps, ModulateOnlyDeviceModulatesEveryTexture)
{
    Devices d = published();
    // With MODULATE as the only blend offered, the five texture modes must all fall back to it.
    d.hardware.tri_caps.texture_blend = D3_TBLEND_MODULATE;
    std::uint32_t cfg = 0x8;
    Dx_caps_result r;
    ASSERT_EQ(check_d3d_caps(&cfg, nullptr, d.hardware, D3_device_desc{}, d.dd_hw, d.dd_hel, &r), 1);
    for (std::uint32_t mode : {r.blend_plain, r.blend_lit, r.blend_alpha, r.blend_plain_alpha, r.blend_lit_alpha})
        EXPECT_EQ(mode, TBLEND_MODULATE);
    EXPECT_TRUE(r.render_flags & 0x100);
}

TEST(DxCaps, ChoicesFollowWhatTheDeviceOffers)
{
    // One device under the check: a hardware one fills only its hardware side.
    struct Device {
        D3_device_desc hardware, emulation;
        std::uint32_t config;
    };
    // `change` edits the device and configuration before the check; `holds` judges the result
    // together with the configuration as the check left it.
    struct Case {
        const char* what;
        void (*change)(Device& d, const Devices& published);
        bool (*holds)(const Dx_caps_result& r, std::uint32_t config);
    };
    const Case cases[] = {
        {"software RGB without sub-pixel gets neither sub-pixel flag",
         [](Device& d, const Devices&) {
             // Makes a software RGB device by moving the hardware description to the emulation
             // side. The copy must come before the hardware side is cleared.
             d.emulation = d.hardware;
             d.emulation.tri_caps.raster &= ~(D3_RASTER_SUBPIXEL | D3_RASTER_SUBPIXELX);
             d.hardware = D3_device_desc{};
             d.config = 0x3;  // asked for
         },
         [](const Dx_caps_result& r, std::uint32_t) { return !(r.render_flags & 0x3) && !(r.device_flags & DEVF_HARDWARE); }},
        {"BOTHSRCALPHA alone still blends",
         [](Device& d, const Devices&) {
             // Leaves no separate source and destination alpha factors to pair. Both bits of 0xC0
             // must still be set, and the result must record that BOTHSRCALPHA is the only way.
             d.hardware.tri_caps.src_blend = D3_BLEND_BOTHSRCALPHA;
             d.hardware.tri_caps.dest_blend = D3_BLEND_ZERO;
         },
         [](const Dx_caps_result& r, std::uint32_t) { return (r.render_flags & 0xC0) == 0xC0 && r.both_src_alpha_only; }},
        {"render depths not given are not checked",
         [](Device& d, const Devices&) {
             // Without this flag the depth field does not count. With the flag set, the same 8-bit
             // value gets a hardware device refused in the test above.
             d.hardware.flags &= ~D3_DD_DEVICERENDERBITDEPTH;
             d.hardware.render_bit_depth = D3_BD_8;
         },
         [](const Dx_caps_result& r, std::uint32_t) { return (r.device_flags & DEVF_HARDWARE) != 0; }},
        {"the mono model asked of an RGB device is dropped", [](Device& d, const Devices&) { d.config = DXF_MONO_MODEL; },
         [](const Dx_caps_result& r, std::uint32_t config) {
             // The request bit must be gone from the configuration while the device stays RGB.
             return !(config & DXF_MONO_MODEL) && (r.device_flags & DEVF_RGB);
         }},
        {"copy blending on the mono device",
         [](Device& d, const Devices& p) { d = {D3_device_desc{}, p.mono, DXF_COPY_ONLY}; },
         [](const Dx_caps_result& r, std::uint32_t config) {
             // The mono device offers COPY, so the request stands: plain, lit and alpha textures
             // are all copied, and the render flags in 0x1F80 are off.
             return (config & DXF_COPY_ONLY) && r.blend_plain == TBLEND_COPY && r.blend_lit == TBLEND_COPY &&
                    r.blend_alpha == TBLEND_COPY && !(r.render_flags & 0x1F80);
         }},
        {"copy blending without COPY is dropped", [](Device& d, const Devices&) { d.config = DXF_COPY_ONLY; },
         [](const Dx_caps_result& r, std::uint32_t config) {
             // The hardware device offers no COPY, so the bit is cleared and plain textures use
             // DECAL as without the request.
             return !(config & DXF_COPY_ONLY) && r.blend_plain == TBLEND_DECAL;
         }},
    };
    const Devices p = published();
    for (const Case& c : cases) {
        // Each case starts from the unaltered hardware device with configuration 0, so `change`
        // states just what differs.
        Device d{p.hardware, D3_device_desc{}, 0};
        c.change(d, p);
        Dx_caps_result r;
        // The address of the case's own configuration is passed, so `holds` sees any bits the
        // check added or dropped.
        ASSERT_EQ(check_d3d_caps(&d.config, nullptr, d.hardware, d.emulation, p.dd_hw, p.dd_hel, &r), 1)
            << c.what << ": " << dx_last_message();
        EXPECT_TRUE(c.holds(r, d.config)) << c.what;
    }
}

}  // namespace
