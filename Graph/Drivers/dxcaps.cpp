/*
 * Decides whether a 3D device is usable and which device flags, render flags, filters and blend
 * codes apply to it. check_d3d_caps lets the registered fixup correct a copy of the hardware
 * description, then picks the hardware or the emulation descriptions as the source for nearly all
 * later tests. Results gather in a local record that reaches the caller only on success, whereas
 * configuration flags change in place and stay changed after a failure, so a caller should pass a
 * copy. The order of steps matters, because later ones test or clear bits set by earlier ones.
 */
#include "Graph/Drivers/dxcaps.h"

#include "Graph/Drivers/dxdriver.h"

using namespace plat;

namespace {
Dx_caps_fixup caps_fixup = nullptr;
}

void set_dx_caps_fixup(Dx_caps_fixup fixup) { caps_fixup = fixup; }
Dx_caps_fixup dx_caps_fixup() { return caps_fixup; }

std::int32_t check_d3d_caps(std::uint32_t* config_flags, const Disp_guid* driver,
                            const D3_device_desc& published, const D3_device_desc& emulation,
                            const Disp_caps& dd_hardware, const Disp_caps& dd_emulation,
                            Dx_caps_result* out)
{
    Dx_caps_result r;
    std::uint32_t& cfg = *config_flags;
    D3_device_desc hardware = published;
    if (caps_fixup)
        caps_fixup(&cfg, driver, &hardware);

    // A description with no flags means no hardware device, so a fixup can force emulation by
    // clearing them. d and dd switch together, or the 3D limits of one side would be paired with
    // the display limits of the other.
    const bool hw = hardware.flags != 0;
    const D3_device_desc& d = hw ? hardware : emulation;
    const Disp_caps& dd = hw ? dd_hardware : dd_emulation;
    const D3_prim_caps& tri = d.tri_caps;

    r.device_flags = DEVF_START | (driver ? DEVF_SECONDARY : DEVF_PRIMARY_DRIVER);
    r.render_flags = 0x20;
    if (hw) {
        r.device_flags |= DEVF_HARDWARE;
        r.render_flags |= 0x4;
        if ((d.flags & D3_DD_DEVICERENDERBITDEPTH) && !(d.render_bit_depth & D3_BD_16)) {
            dx_warn(0, "Hardware driver does not support 16 bits per pixel modes");
            return 0;
        }
    }
    if (dd.caps & DISP_CAPS_NOHARDWARE) {
        dx_warn(0, "Unable to use Direct 3D device as no hardware support");
        return 0;
    }
    const std::uint32_t needed = D3_DD_COLORMODEL | D3_DD_DEVCAPS | D3_DD_TRICAPS;
    if ((d.flags & needed) != needed) {
        dx_warn(0, "Direct 3D device capabilities not complete, unable to use");
        return 0;
    }

    r.bank_switched = dd.caps & DISP_CAPS_BANKSWITCHED;
    r.emulated_keys = (dd_emulation.caps & DISP_CAPS_COLORKEY) && (dd_emulation.ckey_caps & DISP_CKEYCAPS_SRCBLT);
    if (!(d.dev_caps & D3_DEVCAPS_TEXTURESYSTEMMEMORY) && ((d.dev_caps & D3_DEVCAPS_TEXTUREVIDEOMEMORY) || hw))
        r.device_flags |= DEVF_TEXTURES_IN_VIDEO;
    r.execute_in_video = d.dev_caps & D3_DEVCAPS_EXECUTEVIDEOMEMORY;
    r.max_buffer_size = (d.flags & D3_DD_MAXBUFFERSIZE) ? std::int32_t(d.max_buffer_size) : 65536;
    r.max_vertex_count = (d.flags & D3_DD_MAXVERTEXCOUNT) ? std::int32_t(d.max_vertex_count) : 1024;

    const bool mono = d.color_model & D3_COLOR_MONO, rgb = d.color_model & D3_COLOR_RGB;
    if (!hw && mono) {
        // 0x8180 is DEVF_PALETTISED_TEXTURES, DEVF_PALETTISED_MODES and DEVF_MONO_SOFTWARE
        // together. No other step sets DEVF_PALETTISED_MODES, so a configuration with bit 0x20
        // passes the later test only on an emulated mono device.
        r.device_flags |= 0x8180;
        // DEVF_START (0x800A18) already contains the 0x200 bit, so it has to be taken away here
        // rather than added elsewhere.
        if (!(cfg & 0x2000))
            r.device_flags &= ~DEVF_OWN_TEXTURE_PALETTES;
    }
    if (mono) {
        r.device_flags |= DEVF_MONO;
        if (rgb)
            r.device_flags |= DEVF_RGB;
    } else if (rgb) {
        r.device_flags |= DEVF_RGB;
    }
    if (d.flags & D3_DD_LINECAPS)
        r.device_flags |= DEVF_POINTS_LINES;
    if (tri.raster & D3_RASTER_FOGTABLE)
        r.device_flags |= DEVF_TABLE_FOG;
    if (tri.raster & D3_RASTER_FOGVERTEX)
        r.device_flags |= DEVF_VERTEX_FOG;

    if ((dd.caps & DISP_CAPS_COLORKEY) && (dd.ckey_caps & DISP_CKEYCAPS_SRCBLT) && (tri.texture & D3_TEX_TRANSPARENCY)) {
        r.device_flags |= DEVF_KEYED_TEXTURES;
        r.render_flags |= 0x40;
        r.keyed_textures = true;
    }

    if (!(tri.texture_filter & (D3_FILTER_NEAREST | D3_FILTER_LINEAR))) {
        dx_warn(0, "Driver does not support point or bi-linear filtering");
        return 0;
    }
    r.filters = tri.texture_filter;
    // 0x3C covers the four mip-map filter bits; they are useless when the display driver cannot
    // make mip-mapped surfaces.
    if (!(dd.surface_caps & DISP_SCAPS_MIPMAP))
        r.filters &= ~0x3Cu;
    if (r.filters & 0x3C)
        r.device_flags |= DEVF_MIP_FILTERS;
    if (tri.raster & D3_RASTER_SUBPIXEL)
        r.render_flags |= 0x1;
    if (tri.raster & D3_RASTER_SUBPIXELX)
        r.render_flags |= 0x2;
    if (hw && (tri.raster & D3_RASTER_DITHER))
        r.render_flags |= 0x8;
    if (tri.texture & D3_TEX_PERSPECTIVE)
        r.render_flags |= 0x10;

    const std::uint32_t tb = tri.texture_blend;
    if (!(tb & (D3_TBLEND_DECAL | D3_TBLEND_MODULATE | D3_TBLEND_MODULATEALPHA))) {
        dx_warn(0, "Device does not handle required texture blend modes");
        return 0;
    }
    // Returns the first supported choice. The last one is not tested: each call passes the same
    // three modes in some order, and the check above has proved that at least one exists. With
    // only D3_TBLEND_MODULATE, all three picks give TBLEND_MODULATE.
    auto pick = [tb](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        auto cap = [](std::uint32_t m) {
            return m == TBLEND_DECAL ? D3_TBLEND_DECAL : m == TBLEND_MODULATE ? D3_TBLEND_MODULATE : D3_TBLEND_MODULATEALPHA;
        };
        return (tb & cap(a)) ? a : (tb & cap(b)) ? b : c;
    };
    r.blend_plain = pick(TBLEND_DECAL, TBLEND_MODULATE, TBLEND_MODULATEALPHA);
    r.blend_lit = pick(TBLEND_MODULATE, TBLEND_MODULATEALPHA, TBLEND_DECAL);
    r.blend_alpha = pick(TBLEND_MODULATEALPHA, TBLEND_MODULATE, TBLEND_DECAL);
    if (tri.texture & D3_TEX_ALPHA) {
        r.blend_plain_alpha = r.blend_plain;
        r.blend_lit_alpha = r.blend_lit;
    } else {
        r.blend_plain_alpha = r.blend_lit_alpha = r.blend_alpha;
    }
    if (r.blend_lit != TBLEND_DECAL)
        r.render_flags |= 0x100;

    if ((tri.raster & D3_RASTER_FOGTABLE) ||
        ((tri.raster & D3_RASTER_FOGVERTEX) && (tri.shade & (D3_SHADE_FOGGOURAUD | D3_SHADE_FOGPHONG))))
        r.render_flags |= 0x800;
    const bool pair = (tri.src_blend & D3_BLEND_SRCALPHA) && (tri.dest_blend & D3_BLEND_INVSRCALPHA);
    const bool both = tri.src_blend & D3_BLEND_BOTHSRCALPHA;
    if (pair || both) {
        r.render_flags |= 0xC0;
        r.device_flags |= 0x6000;
        // When the separate source and destination factors are missing, blending has to use the
        // single combined mode.
        r.both_src_alpha_only = !pair;
    }
    // Real blending wins over stippling, but needs bit 0x80, which was set just above only if a
    // source-alpha blend exists.
    if ((tri.shade & (D3_SHADE_ALPHAFLATBLEND | D3_SHADE_ALPHAGOURAUDBLEND)) && (r.render_flags & 0x80)) {
        r.render_flags |= 0x200;
    } else if (tri.shade & (D3_SHADE_ALPHAFLATSTIPPLED | D3_SHADE_ALPHAGOURAUDSTIPPLED)) {
        r.render_flags |= 0x200;
        r.stippled_translucency = true;
    }
    // This can mark a device without a mono colour model, which lets it keep configuration bit
    // 0x100 in the last step. The local mono is unaffected.
    if (tb & D3_TBLEND_COPY)
        r.device_flags |= DEVF_MONO;

    bool use_mono;
    // Bit 0x200 asks for the mono model and is dropped if the device lacks it. Without the bit RGB
    // is preferred, and the bit is set when there is no RGB, so the flags end up naming the model
    // used.
    if (cfg & 0x200) {
        use_mono = mono;
        if (mono)
            r.device_flags &= ~DEVF_RGB;
        else
            cfg &= ~0x200u;
    } else {
        use_mono = !rgb;
        if (!rgb)
            cfg |= 0x200;
    }
    if (tri.shade & (use_mono ? D3_SHADE_COLORGOURAUDMONO : D3_SHADE_COLORGOURAUDRGB))
        r.render_flags |= 0x1000;
    if (tri.shade & (use_mono ? D3_SHADE_SPECULARGOURAUDMONO : D3_SHADE_SPECULARGOURAUDRGB))
        r.render_flags |= 0x400;

    if ((cfg & 0x20) && !(r.device_flags & DEVF_PALETTISED_MODES)) {
        dx_warn(0, "Driver is not capable of running in palettised modes");
        return 0;
    }

    // Single-level filters gain their mip counterparts and the two blended mip modes go: 0x3
    // becomes 0xF, and 0x3F also becomes 0xF.
    if ((cfg & 0x400) || !(r.filters & 0x3C)) {
        r.own_mip_levels = true;
        if (r.filters & D3_FILTER_NEAREST)
            r.filters |= D3_FILTER_MIPNEAREST;
        if (r.filters & D3_FILTER_LINEAR)
            r.filters |= D3_FILTER_MIPLINEAR;
        r.filters &= ~0x30u;
        r.device_flags &= ~DEVF_MIP_FILTERS;
    }

    const std::uint32_t ta = tri.texture_address;
    r.address_default = (ta & D3_TADDRESS_CLAMP) ? 3 : (ta & D3_TADDRESS_MIRROR) ? 2 : 1;
    r.address_wrap = (ta & D3_TADDRESS_WRAP) ? 1 : r.address_default;
    if (ta & D3_TADDRESS_WRAP)
        r.device_flags |= DEVF_WRAP;

    if (cfg & 0x100) {
        if (r.device_flags & DEVF_MONO) {
            // The blending step may have set this bit without any colour-key support;
            // keyed_textures remembers the real answer.
            if (!r.keyed_textures)
                r.device_flags &= ~DEVF_KEYED_TEXTURES;
            r.render_flags &= ~0x1F80u;
            // Leaves just the nearest and mip-nearest bits, so 0xF becomes 0x5.
            r.filters &= ~0x3Au;
            r.blend_plain = r.blend_plain_alpha = r.blend_lit = r.blend_lit_alpha = r.blend_alpha = TBLEND_COPY;
        } else {
            cfg &= ~0x100u;
        }
    }
    if (out)
        *out = r;
    return 1;
}
