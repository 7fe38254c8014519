// Scene state machine, fog and fill parameters, render flags and texture
// filters. Every state record of the execute buffers is written from the
// render-state table, so the table and the device agree.
#include <cstring>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/gdriver.h"
#include "Graph/glight.h"
#include "Graph/gscreen.h"

using namespace plat;

namespace {

std::uint32_t float_bits(float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float bits_float(std::uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Skips values already in force, which saves buffer space. The table must be changed before
// add_render_state, which takes the value from it.
void write_state(std::uint32_t state, std::uint32_t value)
{
    if (dx3d.render_states[state] == value)
        return;
    dx3d.render_states[state] = value;
    add_render_state(state);
}

// Needs flags 0x40 and 0x200 together, and 0x80 as well unless the device stipples: 0x240 is
// enough on a stippling device, others need 0x2C0.
bool translucency_on(std::uint32_t flags)
{
    return (flags & 0x40) && (flags & 0x200) && (dx3d.caps.stippled_translucency || (flags & 0x80));
}

std::uint32_t filter_value(std::int32_t filter)
{
    // When the driver picks mip levels itself, 4 and 8 fall back to the plain filters of 1 and 2,
    // as the device sees one level at a time.
    const bool own = dx3d.caps.own_mip_levels;
    switch (filter) {
    case 1: return 1;
    case 2: return 2;
    case 4: return own ? 1 : 3;
    case 8: return own ? 2 : 4;
    case 16: return 5;
    case 32: return 6;
    default: return 1;
    }
}

// The Direct3D state of a render flag bit, or 0.
std::uint32_t state_of_flag(std::uint32_t bit)
{
    switch (bit) {
    case 0x1: return D3_RS_SUBPIXEL;
    case 0x2: return D3_RS_SUBPIXELX;
    case 0x8: return D3_RS_DITHERENABLE;
    case 0x10: return D3_RS_TEXTUREPERSPECTIVE;
    case 0x400: return D3_RS_SPECULARENABLE;
    case 0x800: return D3_RS_FOGENABLE;
    case 0x1000: return D3_RS_SHADEMODE;
    // Flag 0x4 is read when points and lines are drawn, and 0x40 to 0x200 act through
    // recompute_blend_bits, so they have no state of their own here.
    default: return 0;
    }
}

// Must run after render_flags has changed, as it reads them from there. Blend factors are not
// written here; the next primitive picks them from the table with the new bits.
void recompute_blend_bits()
{
    const std::uint32_t f = dx3d.render_flags;
    dx3d.blend_bits = (translucency_on(f) ? 1u : 0u) | ((f & 0x100) ? 2u : 0u);
    dx_refresh_texture_bits();
    const std::uint32_t stipple = translucency_on(f) && dx3d.caps.stippled_translucency ? 1 : 0;
    write_state(D3_RS_STIPPLEDALPHA, stipple);
}

}  // namespace

// Returns the previous value in the caller's units, so that it can be handed back later to restore
// it, or -1 for an unknown kind.
std::int32_t dx_set_render_param(std::int32_t kind, std::int32_t value)
{
    std::uint32_t* rs = dx3d.render_states;
    switch (kind) {
    case RPARAM_SCENE: {
        const std::int32_t old = dx3d.scene;
        // Scene 2 is the one with an open scene buffer, so just entering or leaving it begins or
        // ends one. Going 2, 1, 3 ends the buffer at the first step, and the last merely records
        // the new state.
        switch (value) {
        case 1:
            if (old == 2) {
                release_2d_lock();
                end_scene_buffer();
            }
            break;
        case 2:
            if (old != 2) {
                release_2d_lock();
                begin_scene_buffer();
            }
            break;
        case 3:
            if (old == 2)
                end_scene_buffer();
            else if (old == 3)
                dx_warn(0, "End of scene when already at end of scene");
            break;
        default:
            dx_fatal(0, "Illegal scene type requested");
        }
        dx3d.scene = value;
        return old;
    }
    case RPARAM_FOG_COLOUR: {
        const std::int32_t old = static_cast<std::int32_t>(rs[D3_RS_FOGCOLOR]);
        write_state(D3_RS_FOGCOLOR, static_cast<std::uint32_t>(value));
        return old;
    }
    case RPARAM_FOG_START:
    case RPARAM_FOG_END: {
        const std::uint32_t st = kind == RPARAM_FOG_START ? D3_RS_FOGTABLESTART : D3_RS_FOGTABLEEND;
        // The stored float is cut to an integer, which is exact for values set through this call
        // as long as a float can hold them.
        const std::int32_t old = static_cast<std::int32_t>(bits_float(rs[st]));
        write_state(st, float_bits(static_cast<float>(value)));
        return old;
    }
    case RPARAM_FOG_DENSITY: {
        // Densities 0..255 are stored as 0..1. The added half rounds the old value: 128 is stored
        // as about 0.502 and comes back as 128, where plain truncation could give 127.
        const std::int32_t old = static_cast<std::int32_t>(bits_float(rs[D3_RS_FOGTABLEDENSITY]) * 255.0f + 0.5f);
        write_state(D3_RS_FOGTABLEDENSITY, float_bits(static_cast<float>(value) / 255.0f));
        return old;
    }
    case RPARAM_FOG_MODE: {
        // Callers see 1 for no table fog and 2 for table fog, while the device state is 0 or 3.
        // Any value but 1 turns it on.
        const std::int32_t old = rs[D3_RS_FOGTABLEMODE] ? 2 : 1;
        write_state(D3_RS_FOGTABLEMODE, value == 1 ? 0u : 3u);
        return old;
    }
    case RPARAM_FILL_MODE: {
        const std::int32_t old = static_cast<std::int32_t>(rs[D3_RS_FILLMODE]);
        write_state(D3_RS_FILLMODE, static_cast<std::uint32_t>(value));
        return old;
    }
    default:
        return -1;
    }
}

// Expects a single bit. A combination would change render_flags but match no case in
// state_of_flag, so no device state would follow; dx_set_render_flags splits combinations up.
std::int32_t dx_set_render_flag(std::uint32_t flag, std::int32_t on)
{
    const std::int32_t old = (dx3d.render_flags & flag) ? 1 : 0;
    if (on)
        dx3d.render_flags |= flag;
    else
        dx3d.render_flags &= ~flag;
    // Shade mode counts from 1, so off and on are 1 and 2 there instead of 0 and 1.
    if (const std::uint32_t st = state_of_flag(flag))
        write_state(st, flag == 0x1000 ? (on ? 2u : 1u) : (on ? 1u : 0u));
    if (flag == 0x40 || flag == 0x80 || flag == 0x200 || flag == 0x100)
        recompute_blend_bits();
    return old;
}

std::uint32_t dx_set_render_flags(std::uint32_t flags)
{
    const std::uint32_t old = dx3d.render_flags;
    const std::uint32_t diff = old ^ flags;
    // Visits the bits that differ and stops once the shift drops the top bit. From 0x18 to 0x11
    // the difference is 0x09: bit 0x1 goes on, bit 0x8 off, and 0x10 is not touched.
    for (std::uint32_t bit = 1; bit; bit <<= 1)
        if (diff & bit)
            dx_set_render_flag(bit, (flags & bit) ? 1 : 0);
    return old;
}

void dx_set_texture_filters(std::int32_t mag, std::int32_t min)
{
    write_state(D3_RS_TEXTUREMAG, filter_value(mag));
    write_state(D3_RS_TEXTUREMIN, filter_value(min));
    // Minifying filters 4 and 8 ask for mip levels; on such a device the level is then chosen per
    // polygon by the driver.
    if (dx3d.caps.own_mip_levels)
        dx3d.per_polygon_mips = (min & (4 | 8)) != 0;
}

bool dx_per_polygon_mips() { return dx3d.per_polygon_mips; }

// Brings table and device to a common start from the library's settings. The capabilities must be
// known by now, since flags, filters and blend bits all depend on them.
void bind_render_states()
{
    gfx_driver_slots.drv_set_render_param = dx_set_render_param;
    gfx_driver_slots.drv_set_render_flag = dx_set_render_flag;
    gfx_driver_slots.drv_set_render_flags = dx_set_render_flags;
    gfx_driver_slots.drv_set_texture_filters = dx_set_texture_filters;

    const Dx_caps_result& c = dx3d.caps;
    const bool hardware = (gscreen.caps & DEVF_HARDWARE) != 0;
    std::uint32_t flags = gscreen.requested_flags & gscreen.supported_flags;
    dx3d.render_flags = flags;
    std::int32_t mag = gscreen.mag_filter;
    // Magnification has no use for mip levels, so each mip filter is reduced to its plain linear
    // or nearest part.
    if (mag == 8 || mag == 32)
        mag = 2;
    else if (mag == 4 || mag == 16)
        mag = 1;
    if (!(c.filters & static_cast<std::uint32_t>(mag)))
        mag = mag == 2 ? 1 : 2;
    std::int32_t min = gscreen.min_filter;
    if (!(c.filters & static_cast<std::uint32_t>(min))) {
        // Replaces a filter the device lacks. Hardware prefers 8, then 4, then 2: with filters 1
        // and 2 alone, a request for 32 ends as 2. Software devices get 4 in any case.
        if (hardware && (c.filters & 8))
            min = 8;
        else if ((c.filters & 4) || !hardware || !(c.filters & 2))
            min = 4;
        else
            min = 2;
    }
    gscreen.driver_mag = mag;
    gscreen.driver_min = min;
    // Set directly, because recompute_blend_bits could write a state record and the scene buffer
    // is not begun until further down.
    dx3d.blend_bits = (translucency_on(flags) ? 1u : 0u) | ((flags & 0x100) ? 2u : 0u);

    // Filled by plain assignment instead of write_state, which would skip values that the table
    // happens to hold already though a new device has never received them.
    std::uint32_t* rs = dx3d.render_states;
    rs[D3_RS_TEXTUREHANDLE] = 0;
    rs[D3_RS_ANTIALIAS] = 0;
    rs[D3_RS_TEXTUREADDRESS] = c.address_default;
    rs[D3_RS_TEXTUREPERSPECTIVE] = (flags & 0x10) ? 1 : 0;
    rs[D3_RS_FILLMODE] = static_cast<std::uint32_t>(gscreen.fill_mode ? gscreen.fill_mode : 3);
    rs[D3_RS_SHADEMODE] = (flags & 0x1000) ? 2 : 1;
    rs[D3_RS_MONOENABLE] = (gscreen.flags & DXF_MONO_MODEL) ? 1 : 0;
    rs[12] = 13;           // ROP2
    rs[13] = 0xFFFFFFFFu;  // PLANEMASK
    rs[D3_RS_TEXTUREMAG] = filter_value(mag);
    rs[D3_RS_TEXTUREMIN] = filter_value(min);
    rs[D3_RS_SRCBLEND] = 2;
    rs[D3_RS_DESTBLEND] = 1;
    rs[D3_RS_TEXTUREMAPBLEND] = c.blend_lit;
    rs[22] = 1;  // CULLMODE none
    rs[23] = 4;  // ZFUNC
    rs[25] = 8;  // ALPHAFUNC
    rs[D3_RS_DITHERENABLE] = (flags & 0x8) ? 1 : 0;
    rs[D3_RS_FOGENABLE] = (flags & 0x800) ? 1 : 0;
    rs[D3_RS_SPECULARENABLE] = (flags & 0x400) ? 1 : 0;
    rs[D3_RS_SUBPIXEL] = (flags & 0x1) ? 1 : 0;
    rs[D3_RS_SUBPIXELX] = (flags & 0x2) ? 1 : 0;
    dx3d.stippled_alpha = translucency_on(flags) && c.stippled_translucency;
    rs[D3_RS_STIPPLEDALPHA] = dx3d.stippled_alpha ? 1 : 0;
    rs[D3_RS_FOGTABLEMODE] = (gscreen.caps & DEVF_TABLE_FOG) ? 3 : 0;
    // The fog the library set up, so a rebuilt device fogs as the old one did.
    rs[D3_RS_FOGCOLOR] = colour_word(glights.fog_colour);
    rs[D3_RS_FOGTABLESTART] = float_bits(static_cast<float>(glights.fog_start));
    rs[D3_RS_FOGTABLEEND] = float_bits(static_cast<float>(glights.fog_end));
    rs[D3_RS_FOGTABLEDENSITY] = float_bits(static_cast<float>(glights.fog_density) / 255.0f);
    for (auto& l : dx3d.light_states)
        l = 0;
    dx3d.light_states[3] = 2;  // colour model
    dx3d.light_states[5] = float_bits(1.0f);
    dx3d.light_states[6] = float_bits(100.0f);
    dx3d.light_states[7] = float_bits(1.0f);

    // Sends the whole table, changed or not, so that later comparisons in write_state hold true
    // for the device. State numbers start at 1.
    begin_scene_buffer();
    for (std::uint32_t s = 1; s < D3_RS_COUNT; ++s)
        add_render_state(s);
    end_scene_buffer();
    // The buffer has just been ended, so the scene is recorded as ended too; the next request for
    // scene 2 then begins a new one.
    dx3d.scene = 3;
}
