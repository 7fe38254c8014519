#include "platform/device3d.h"

namespace plat {
namespace {

D3_device_desc hardware_desc() {
    D3_device_desc d;
    d.flags = D3_DD_COLORMODEL | D3_DD_DEVCAPS | D3_DD_LINECAPS | D3_DD_TRICAPS | D3_DD_DEVICERENDERBITDEPTH |
              D3_DD_MAXBUFFERSIZE | D3_DD_MAXVERTEXCOUNT;
    d.color_model = D3_COLOR_RGB;
    d.dev_caps = D3_DEVCAPS_FLOATTLVERTEX | D3_DEVCAPS_EXECUTESYSTEMMEMORY | D3_DEVCAPS_TEXTUREVIDEOMEMORY;
    D3_prim_caps& t = d.tri_caps;
    t.raster = D3_RASTER_SUBPIXEL | D3_RASTER_SUBPIXELX | D3_RASTER_DITHER | D3_RASTER_FOGVERTEX | D3_RASTER_FOGTABLE;
    t.shade = D3_SHADE_COLORFLATRGB | D3_SHADE_COLORGOURAUDRGB | D3_SHADE_SPECULARGOURAUDRGB |
              D3_SHADE_ALPHAFLATBLEND | D3_SHADE_ALPHAGOURAUDBLEND | D3_SHADE_FOGGOURAUD;
    t.src_blend = D3_BLEND_ZERO | D3_BLEND_ONE | D3_BLEND_SRCALPHA;
    t.dest_blend = D3_BLEND_ZERO | D3_BLEND_ONE | D3_BLEND_INVSRCALPHA;
    t.texture = D3_TEX_PERSPECTIVE | D3_TEX_TRANSPARENCY | D3_TEX_ALPHA;
    t.texture_filter = D3_FILTER_NEAREST | D3_FILTER_LINEAR;
    t.texture_blend = D3_TBLEND_DECAL | D3_TBLEND_MODULATE | D3_TBLEND_MODULATEALPHA;
    t.texture_address = D3_TADDRESS_WRAP | D3_TADDRESS_CLAMP;
    d.line_caps = t;
    d.render_bit_depth = D3_BD_16;
    d.max_buffer_size = 65536;
    d.max_vertex_count = 2048;
    return d;
}

D3_device_desc mono_desc() {
    D3_device_desc d;
    d.flags = D3_DD_COLORMODEL | D3_DD_DEVCAPS | D3_DD_LINECAPS | D3_DD_TRICAPS | D3_DD_DEVICERENDERBITDEPTH |
              D3_DD_MAXBUFFERSIZE | D3_DD_MAXVERTEXCOUNT;
    d.color_model = D3_COLOR_MONO;
    d.dev_caps = D3_DEVCAPS_FLOATTLVERTEX | D3_DEVCAPS_EXECUTESYSTEMMEMORY | D3_DEVCAPS_TEXTURESYSTEMMEMORY;
    D3_prim_caps& t = d.tri_caps;
    t.raster = D3_RASTER_SUBPIXEL | D3_RASTER_FOGVERTEX;
    t.shade = D3_SHADE_COLORFLATMONO | D3_SHADE_COLORGOURAUDMONO | D3_SHADE_ALPHAFLATSTIPPLED | D3_SHADE_FOGGOURAUD;
    t.src_blend = D3_BLEND_ZERO | D3_BLEND_ONE;
    t.dest_blend = D3_BLEND_ZERO | D3_BLEND_ONE;
    t.texture = D3_TEX_PERSPECTIVE | D3_TEX_TRANSPARENCY;
    t.texture_filter = D3_FILTER_NEAREST;
    t.texture_blend = D3_TBLEND_DECAL | D3_TBLEND_MODULATE | D3_TBLEND_COPY;
    t.texture_address = D3_TADDRESS_WRAP | D3_TADDRESS_CLAMP;
    d.line_caps = t;
    d.render_bit_depth = D3_BD_8 | D3_BD_16;
    d.max_buffer_size = 65536;
    d.max_vertex_count = 2048;
    return d;
}

}  // namespace

Disp_guid d3_hardware_guid() {
    return {{0x4B, 0x52, 0x33, 0x44, 0x48, 0x57, 0x01, 0x00, 0x91, 0x11, 0x4B, 0x4F, 0x52, 0x56, 0x00, 0x01}};
}

Disp_guid d3_mono_guid() {
    return {{0x4B, 0x52, 0x33, 0x44, 0x4D, 0x4F, 0x01, 0x00, 0x91, 0x11, 0x4B, 0x4F, 0x52, 0x56, 0x00, 0x02}};
}

Disp_result d3_enum_devices(Disp_dd* dd, D3_device_cb cb, void* ctx) {
    if (!dd || !cb) return DISP_ERR_INVALIDPARAMS;
    const D3_device_desc hw = hardware_desc(), mono = mono_desc(), none{};
    const Disp_guid g1 = d3_hardware_guid(), g2 = d3_mono_guid();
    if (!cb(&g1, "Hardware rasteriser", "Hardware", &hw, &none, ctx)) return DISP_OK;
    cb(&g2, "Mono software rasteriser", "Mono", &none, &mono, ctx);
    return DISP_OK;
}

}  // namespace plat
