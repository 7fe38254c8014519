#include "platform/device3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
    // With the display's mip chains the mip filters too; they sample the
    // level the texture handle names, nearest or bilinear.
    if (disp_options().mip_chains)
        t.texture_filter |= D3_FILTER_MIPNEAREST | D3_FILTER_MIPLINEAR | D3_FILTER_LINEARMIPNEAREST |
                            D3_FILTER_LINEARMIPLINEAR;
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

struct D3_object {
    Disp_dd* dd = nullptr;
};

Disp_result d3_query(Disp_dd* dd, D3_object** out) {
    if (!out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!dd) return DISP_ERR_INVALIDOBJECT;
    *out = new D3_object{dd};
    return DISP_OK;
}

void d3_release(D3_object* d3) { delete d3; }

Disp_result d3_enum_devices(D3_object* d3, D3_device_cb cb, void* ctx) {
    if (!d3 || !cb) return DISP_ERR_INVALIDPARAMS;
    const D3_device_desc hw = hardware_desc(), mono = mono_desc(), none{};
    const Disp_guid g1 = d3_hardware_guid(), g2 = d3_mono_guid();
    if (!cb(&g1, "Hardware rasteriser", "Hardware", &hw, &none, ctx)) return DISP_OK;
    cb(&g2, "Mono software rasteriser", "Mono", &none, &mono, ctx);
    return DISP_OK;
}

// ---- the 3D device operations

struct D3_exec_buffer {
    D3_device* device = nullptr;
    std::vector<std::uint8_t> bytes;
    bool locked = false;
    D3_exec_data data;
};

struct D3_viewport {
    D3_device* device = nullptr;  // the device it was added to
    D3_viewport_data data;
    std::uint32_t background = 0;
};

struct D3_device {
    Disp_surface* target = nullptr;
    bool mono = false;
    std::vector<D3_viewport*> viewports;
    bool in_scene = false;
    const std::uint8_t* inverse = nullptr;
    std::uint32_t rs[D3_RS_COUNT] = {};
    struct Material {
        bool live = false;
        std::uint32_t argb = 0xFFFFFFFF, texture = 0;
        D3_material_desc desc;
    };
    std::vector<Material> materials{Material{}};  // handle 0 is none
    std::vector<const R3Texture*> textures{nullptr};
    std::uint32_t material = 0;
    std::vector<R3Vertex> vertices;
    D3_stats stats;
    std::vector<std::uint8_t> last_stream;
    // What is drawn into a 16-bit target is drawn when its pixels are next
    // used (settle): a list the same as the last one drawn, whose first clear
    // covers the target, then puts back the pixels that one left.
    struct Op {
        enum Kind : std::uint8_t { clear, triangle, line, point } kind = clear;
        std::uint32_t flags = 0;                      // a triangle's edges; a clear's ARGB colour
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // a clear's rectangle
        R3State state;
        std::uint64_t texture = 0;  // what state.texture held
        R3Vertex v[3] = {};
    };
    std::vector<Op> ops, kept_ops;
    std::vector<std::uint8_t> kept_pixels;  // rows of width * 2 bytes
    std::int32_t kept_width = 0, kept_height = 0;
    std::vector<std::uint8_t> dirty;  // per row: drawn again (settle's own)
    bool own_use = false;  // the device's own lock of its target: nothing to settle
    bool watching = false;
};

namespace {

std::uint16_t rd16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
std::uint32_t rd32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float as_float(std::uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

std::uint32_t filter_of(std::uint32_t v) {
    // linear, mip linear and the linear mip filters sample bilinearly
    return v == 2 || v == 4 || v == 5 || v == 6 ? r3::filter_linear : r3::filter_nearest;
}

R3State state_of(const D3_device& d) {
    R3State st;
    const std::uint32_t* rs = d.rs;
    const std::uint32_t th = rs[D3_RS_TEXTUREHANDLE];
    const D3_device::Material* m =
        d.material < d.materials.size() && d.materials[d.material].live ? &d.materials[d.material] : nullptr;
    std::uint32_t tex = th;
    if (!tex && m) tex = m->texture;
    st.texture = tex < d.textures.size() ? d.textures[tex] : nullptr;
    st.address = rs[D3_RS_TEXTUREADDRESS] ? rs[D3_RS_TEXTUREADDRESS] : r3::addr_wrap;
    st.perspective = rs[D3_RS_TEXTUREPERSPECTIVE] != 0;
    st.fill = rs[D3_RS_FILLMODE] ? rs[D3_RS_FILLMODE] : r3::fill_solid;
    st.shade = rs[D3_RS_SHADEMODE] ? rs[D3_RS_SHADEMODE] : r3::shade_gouraud;
    st.mono = d.mono;
    if (m) st.material_color = m->argb;
    st.mag = filter_of(rs[D3_RS_TEXTUREMAG]);
    st.min = filter_of(rs[D3_RS_TEXTUREMIN]);
    st.src_blend = rs[D3_RS_SRCBLEND] ? rs[D3_RS_SRCBLEND] : r3::blend_one;
    st.dest_blend = rs[D3_RS_DESTBLEND] ? rs[D3_RS_DESTBLEND] : r3::blend_zero;
    st.map_blend = rs[D3_RS_TEXTUREMAPBLEND] ? rs[D3_RS_TEXTUREMAPBLEND] : r3::map_modulate;
    st.blend_enable = rs[D3_RS_BLENDENABLE] != 0;
    st.fog_enable = rs[D3_RS_FOGENABLE] != 0;
    st.specular_enable = rs[D3_RS_SPECULARENABLE] != 0;
    st.stippled_alpha = rs[D3_RS_STIPPLEDALPHA] != 0;
    st.fog_color = rs[D3_RS_FOGCOLOR] & 0xFFFFFF;
    st.fog_table_mode = rs[D3_RS_FOGTABLEMODE];
    st.fog_start = as_float(rs[D3_RS_FOGTABLESTART]);
    st.fog_end = as_float(rs[D3_RS_FOGTABLEEND]);
    st.fog_density = as_float(rs[D3_RS_FOGTABLEDENSITY]);
    return st;
}

// The mono device shades in the ramp size of the material in force: the
// intensity (the diffuse blue byte) snaps to the nearest of its steps.
R3Vertex ramp_stepped(const D3_device& d, const R3Vertex& v) {
    if (!d.mono || d.material >= d.materials.size() || !d.materials[d.material].live) return v;
    const std::uint32_t n = d.materials[d.material].desc.ramp_size;
    if (n < 2) return v;
    R3Vertex out = v;
    const std::uint32_t b = v.color & 255, step = (b * (n - 1) + 127) / 255;
    out.color = (v.color & ~0xFFu) | (step * 255 / (n - 1));
    return out;
}

// Locks the device's target and describes it for the rasteriser.
bool lock_target(D3_device& d, R3Target& t) {
    void* data = nullptr;
    std::int32_t pitch = 0;
    if (!d.target || disp_surface_lock(d.target, nullptr, DISP_LOCK_WAIT, &data, &pitch) != DISP_OK) return false;
    const Disp_surface_info info = disp_surface_info(d.target);
    t.pixels = data;
    t.width = info.width;
    t.height = info.height;
    t.pitch = pitch;
    t.bpp = info.bpp;
    t.palette = info.palette ? disp_palette_rgb(info.palette) : nullptr;
    t.inverse = t.palette ? d.inverse : nullptr;
    return true;
}

// lock_target for the device itself, without settling what it owes.
bool own_lock(D3_device& d, R3Target& t) {
    d.own_use = true;
    const bool ok = lock_target(d, t);
    d.own_use = false;
    return ok;
}

// Targets whose drawing waits: 16 bits, so the palette and the inverse table play no part.
bool waits(const R3Target& t) { return t.bpp == 16 && !t.palette; }

using Op = D3_device::Op;

void draw(const Op& op, const R3Target& t) {
    switch (op.kind) {
        case Op::clear: r3_clear(t, op.x0, op.y0, op.x1, op.y1, op.flags); break;
        case Op::triangle: r3_triangle(t, op.state, op.v[0], op.v[1], op.v[2], op.flags); break;
        case Op::line: r3_line(t, op.state, op.v[0], op.v[1]); break;
        case Op::point: r3_point(t, op.state, op.v[0]); break;
    }
}

template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether two states draw alike, their textures given by content (Op::texture).
bool same_state(const R3State& a, const R3State& b) {
    return (a.texture == nullptr) == (b.texture == nullptr) && a.address == b.address &&
           a.perspective == b.perspective && a.fill == b.fill && a.shade == b.shade && a.mono == b.mono &&
           a.material_color == b.material_color && a.mag == b.mag && a.min == b.min && a.src_blend == b.src_blend &&
           a.dest_blend == b.dest_blend && a.map_blend == b.map_blend && a.blend_enable == b.blend_enable &&
           a.fog_enable == b.fog_enable && a.specular_enable == b.specular_enable &&
           a.stippled_alpha == b.stippled_alpha && a.fog_color == b.fog_color &&
           a.fog_table_mode == b.fog_table_mode && same_bits(a.fog_start, b.fog_start) &&
           same_bits(a.fog_end, b.fog_end) && same_bits(a.fog_density, b.fog_density);
}

bool same_op(const Op& a, const Op& b) {
    return a.kind == b.kind && a.flags == b.flags && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 &&
           a.y1 == b.y1 && a.texture == b.texture && same_state(a.state, b.state) && same_bits(a.v, b.v);
}

// Rows [y0, y1) of a target of h rows that an operation may write: a
// triangle's rows run from ceil(top - 0.5) to before ceil(bottom - 0.5), a
// line's and a point's pixels lie on the rows of floor(y) of its ends.
void rows_of(const Op& op, std::int32_t h, std::int32_t& y0, std::int32_t& y1) {
    if (op.kind == Op::clear) {
        y0 = std::clamp(op.y0, 0, h);
        y1 = std::clamp(op.y1, 0, h);
        return;
    }
    const int n = op.kind == Op::triangle ? 3 : op.kind == Op::line ? 2 : 1;
    float lo = op.v[0].sy, hi = lo;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(op.v[k].sy)) {
            y0 = 0, y1 = h;
            return;
        }
        lo = std::min(lo, op.v[k].sy);
        hi = std::max(hi, op.v[k].sy);
    }
    y0 = std::int32_t(std::clamp(std::floor(lo - 0.5f), 0.0f, float(h)));
    y1 = std::int32_t(std::clamp(std::ceil(hi - 0.5f) + 1.0f, 0.0f, float(h)));
}

// Lines (and wire frames) are clipped along their length, so that a line
// drawn within a band of rows may leave out a pixel the whole line draws at
// the band's edge; triangles, points and clears draw each row alike whatever
// rows the clip leaves them.
bool cut_by_clip(const Op& op) {
    return op.kind == Op::line || (op.kind == Op::triangle && op.state.fill == r3::fill_wire);
}

// The rows where a list ops may draw otherwise than the list kept: those
// written by any operation the two lists do not share, in either list, widened
// to the whole of every line they cut. The lists are matched in order (an
// operation of one list paired with an equal one of the other, the pairs in
// the same order in both), so every row outside those is written by the same
// operations in the same order. Answers how many rows that is.
std::int32_t changed_rows(const std::vector<Op>& ops, const std::vector<Op>& kept, std::int32_t h,
                          std::vector<std::uint8_t>& dirty) {
    dirty.assign(std::size_t(h), 0);
    auto mark = [&](const Op& op) {
        std::int32_t y0, y1;
        rows_of(op, h, y0, y1);
        std::fill(dirty.begin() + y0, dirty.begin() + std::max(y0, y1), std::uint8_t(1));
    };
    // A few operations of one list that the other has not (a shape turned
    // away or into view) are passed over by looking a little way ahead.
    constexpr std::size_t kAhead = 16;
    const std::size_t n = ops.size(), m = kept.size();
    std::size_t i = 0, j = 0;
    bool any = false;
    while (i < n && j < m) {
        if (same_op(ops[i], kept[j])) {
            ++i, ++j;
            continue;
        }
        any = true;
        std::size_t skip_new = 0, skip_kept = 0;
        for (std::size_t k = 1; k <= kAhead && !skip_new && !skip_kept; ++k) {
            if (i + k < n && same_op(ops[i + k], kept[j]))
                skip_new = k;
            else if (j + k < m && same_op(ops[i], kept[j + k]))
                skip_kept = k;
        }
        if (!skip_new && !skip_kept) skip_new = skip_kept = 1;  // one changed operation
        for (; skip_new; --skip_new) mark(ops[i++]);
        for (; skip_kept; --skip_kept) mark(kept[j++]);
    }
    for (any = any || i < n || j < m; i < n;) mark(ops[i++]);
    while (j < m) mark(kept[j++]);
    if (!any) return 0;
    for (bool grew = true; grew;) {
        grew = false;
        for (const Op& op : ops) {
            if (!cut_by_clip(op)) continue;
            std::int32_t y0, y1;
            rows_of(op, h, y0, y1);
            const auto cut = std::count(dirty.begin() + y0, dirty.begin() + std::max(y0, y1), std::uint8_t(1));
            if (cut > 0 && cut < y1 - y0) mark(op), grew = true;
        }
    }
    return std::int32_t(std::count(dirty.begin(), dirty.end(), std::uint8_t(1)));
}

// Draws what the device owes its target. The pixels a list leaves depend on
// nothing but the list when its first clear covers the target (every pixel
// is written before anything reads it), the target's size and the textures'
// contents (in the list). So after a list equal to the last one kept, but
// for some operations, only the rows those may write are drawn again (every
// operation clipped to them, which draws those rows as the whole target
// would), the rest put back from the pixels the last one left.
void settle(D3_device& d) {
    if (d.ops.empty() || d.own_use) return;
    std::vector<Op> ops;
    ops.swap(d.ops);
    R3Target t;
    if (!own_lock(d, t)) return;  // not met: anything else settles the target before it locks it
    const Op& first = ops.front();
    const bool whole = first.kind == Op::clear && first.x0 <= 0 && first.y0 <= 0 && first.x1 >= t.width &&
                       first.y1 >= t.height;
    auto* pixels = static_cast<std::uint8_t*>(t.pixels);
    const std::size_t row = std::size_t(t.width) * 2;
    auto copy_rows = [&](std::int32_t y0, std::int32_t y1, bool keep) {
        for (std::int32_t y = y0; y < y1; ++y) {
            std::uint8_t* at = pixels + std::ptrdiff_t(y) * t.pitch;
            std::uint8_t* kept = d.kept_pixels.data() + std::size_t(y) * row;
            keep ? std::memcpy(kept, at, row) : std::memcpy(at, kept, row);
        }
    };
    const bool like = whole && t.width == d.kept_width && t.height == d.kept_height && !d.kept_ops.empty();
    // Drawing again more than this share of the rows costs more than drawing the whole.
    const std::int32_t changed = like ? changed_rows(ops, d.kept_ops, t.height, d.dirty) : t.height;
    if (changed <= t.height * 3 / 4) {
        for (std::int32_t y = 0; y < t.height;) {
            const std::uint8_t in = d.dirty[std::size_t(y)];
            std::int32_t end = y;
            while (end < t.height && d.dirty[std::size_t(end)] == in) ++end;
            if (!in) {
                copy_rows(y, end, false);
            } else {
                R3Target band = t;
                band.clip_y0 = y;
                band.clip_y1 = end;
                for (const Op& op : ops) {
                    std::int32_t y0, y1;
                    rows_of(op, t.height, y0, y1);
                    if (y0 < end && y1 > y) draw(op, band);
                }
                copy_rows(y, end, true);
            }
            y = end;
        }
    } else {
        for (const Op& op : ops) draw(op, t);
        if (whole) {
            d.kept_pixels.resize(row * std::size_t(t.height));
            copy_rows(0, t.height, true);
            d.kept_width = t.width;
            d.kept_height = t.height;
        }
    }
    d.dirty.clear();
    disp_surface_unlock(d.target);
    if (whole) {
        d.kept_ops.swap(ops);
    } else {
        d.kept_ops.clear();
    }
    ops.clear();
    if (d.ops.empty()) d.ops.swap(ops);  // keeps the list's room
}

void watch_target(void* ctx, bool gone) {
    auto* d = static_cast<D3_device*>(ctx);
    if (!gone) return settle(*d);
    d->ops.clear();
    d->kept_ops.clear();
    d->watching = false;
}

std::vector<D3_device*>& live_devices() {
    static std::vector<D3_device*> all;
    return all;
}

bool owes_texture(const D3_device& d, const R3Texture* texture) {
    return std::any_of(d.ops.begin(), d.ops.end(), [&](const Op& op) { return op.state.texture == texture; });
}

// A texture is about to change: what was to be drawn with it is drawn first.
void texture_changes(const R3Texture& texture) {
    for (D3_device* d : live_devices())
        if (owes_texture(*d, &texture)) settle(*d);
}

}  // namespace

Disp_result d3_create_device(const Disp_guid* guid, Disp_surface* target, D3_device** out) {
    if (!out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!guid || !target) return DISP_ERR_INVALIDPARAMS;
    const Disp_guid hw = d3_hardware_guid(), mono = d3_mono_guid();
    const bool is_hw = std::memcmp(guid, &hw, sizeof hw) == 0;
    const bool is_mono = std::memcmp(guid, &mono, sizeof mono) == 0;
    if (!is_hw && !is_mono) return DISP_ERR_NOTFOUND;
    const Disp_surface_info info = disp_surface_info(target);
    if (is_hw && info.bpp != 16) return DISP_ERR_INVALIDPIXELFORMAT;
    if (info.bpp != 16 && info.bpp != 8) return DISP_ERR_INVALIDPIXELFORMAT;
    D3_device* d = new D3_device;
    d->target = target;
    d->mono = is_mono;
    disp_surface_watch(target, watch_target, d);
    d->watching = true;
    live_devices().push_back(d);
    r3_on_texture_change(texture_changes);
    if (info.bpp == 16) {
        // The rasteriser's measurement of its texel fetches, and the room for the pixels a whole list
        // leaves and for the lists themselves (a game frame holds some 1,400 operations), made and
        // touched here rather than in the first frames drawn.
        r3_wide_prepare();
        d->kept_pixels.resize(std::size_t(std::max(info.width, 0)) * 2 * std::size_t(std::max(info.height, 0)));
        constexpr std::size_t list_room = 2048;
        for (std::vector<D3_device::Op>* list : {&d->ops, &d->kept_ops}) {
            list->resize(list_room);
            list->clear();
        }
    }
    *out = d;
    return DISP_OK;
}

void d3_device_release(D3_device* device) {
    if (!device) return;
    settle(*device);
    if (device->watching) disp_surface_unwatch(device->target, watch_target, device);
    auto& all = live_devices();
    all.erase(std::remove(all.begin(), all.end(), device), all.end());
    for (D3_viewport* v : device->viewports) v->device = nullptr;
    delete device;
}

Disp_surface* d3_device_target(const D3_device* d) { return d ? d->target : nullptr; }

Disp_result d3_device_caps(const D3_device* d, D3_device_desc* hardware, D3_device_desc* emulation) {
    if (!d || !hardware || !emulation) return DISP_ERR_INVALIDPARAMS;
    *hardware = d->mono ? D3_device_desc{} : hardware_desc();
    *emulation = d->mono ? mono_desc() : D3_device_desc{};
    return DISP_OK;
}

Disp_result d3_create_viewport(D3_object* d3, D3_viewport** out) {
    if (!out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!d3) return DISP_ERR_INVALIDOBJECT;
    *out = new D3_viewport;
    return DISP_OK;
}

void d3_viewport_release(D3_viewport* v) {
    if (!v) return;
    if (v->device) d3_delete_viewport(v->device, v);
    delete v;
}

Disp_result d3_add_viewport(D3_device* d, D3_viewport* v) {
    if (!d || !v || v->device) return DISP_ERR_INVALIDPARAMS;
    v->device = d;
    d->viewports.push_back(v);
    return DISP_OK;
}

Disp_result d3_delete_viewport(D3_device* d, D3_viewport* v) {
    if (!d || !v || v->device != d) return DISP_ERR_INVALIDPARAMS;
    d->viewports.erase(std::remove(d->viewports.begin(), d->viewports.end(), v), d->viewports.end());
    v->device = nullptr;
    return DISP_OK;
}

Disp_result d3_viewport_set_data(D3_viewport* v, const D3_viewport_data& data) {
    if (!v || data.width < 0 || data.height < 0) return DISP_ERR_INVALIDPARAMS;
    v->data = data;
    return DISP_OK;
}

D3_viewport_data d3_viewport_data(const D3_viewport* v) { return v ? v->data : D3_viewport_data{}; }

Disp_result d3_viewport_set_background(D3_viewport* v, std::uint32_t material) {
    if (!v) return DISP_ERR_INVALIDPARAMS;
    v->background = material;
    return DISP_OK;
}

Disp_result d3_begin_scene(D3_device* d) {
    if (!d) return DISP_ERR_INVALIDOBJECT;
    if (d->in_scene) return D3_ERR_SCENE_IN_SCENE;
    d->in_scene = true;
    return DISP_OK;
}

Disp_result d3_end_scene(D3_device* d) {
    if (!d) return DISP_ERR_INVALIDOBJECT;
    if (!d->in_scene) return D3_ERR_SCENE_NOT_IN_SCENE;
    d->in_scene = false;
    return DISP_OK;
}

void d3_set_inverse_table(D3_device* d, const std::uint8_t* inverse) {
    if (d) d->inverse = inverse;
}

Disp_result d3_viewport_clear(D3_viewport* v, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                              std::int32_t y1) {
    if (!v || !v->device) return DISP_ERR_INVALIDOBJECT;
    D3_device* d = v->device;
    R3Target t;
    if (!own_lock(*d, t)) return DISP_ERR_SURFACEBUSY;
    const std::uint32_t bg = v->background;
    const std::uint32_t argb = bg < d->materials.size() && d->materials[bg].live ? d->materials[bg].argb : 0xFF000000;
    const D3_viewport_data& r = v->data;
    Op op;
    op.flags = argb;
    op.x0 = std::max(x0, r.x);
    op.y0 = std::max(y0, r.y);
    op.x1 = std::min(x1, r.x + r.width);
    op.y1 = std::min(y1, r.y + r.height);
    if (waits(t))
        d->ops.push_back(op);
    else
        draw(op, t);
    disp_surface_unlock(d->target);
    return DISP_OK;
}

std::uint32_t d3_create_material(D3_device* d) {
    if (!d) return 0;
    for (std::uint32_t i = 1; i < d->materials.size(); ++i)
        if (!d->materials[i].live) {
            d->materials[i] = D3_device::Material{};
            d->materials[i].live = true;
            return i;
        }
    d->materials.emplace_back().live = true;
    return static_cast<std::uint32_t>(d->materials.size() - 1);
}

namespace {

std::uint32_t channel(float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

bool live_material(const D3_device* d, std::uint32_t handle) {
    return d && handle != 0 && handle < d->materials.size() && d->materials[handle].live;
}

}  // namespace

Disp_result d3_material_set(D3_device* d, std::uint32_t handle, const D3_material_desc& desc) {
    if (!live_material(d, handle)) return DISP_ERR_INVALIDPARAMS;
    D3_device::Material& m = d->materials[handle];
    m.desc = desc;
    m.argb = channel(desc.diffuse.a) << 24 | channel(desc.diffuse.r) << 16 | channel(desc.diffuse.g) << 8 |
             channel(desc.diffuse.b);
    m.texture = desc.texture;
    return DISP_OK;
}

Disp_result d3_material_get(const D3_device* d, std::uint32_t handle, D3_material_desc* out) {
    if (!out || !live_material(d, handle)) return DISP_ERR_INVALIDPARAMS;
    *out = d->materials[handle].desc;
    return DISP_OK;
}

void d3_release_material(D3_device* d, std::uint32_t handle) {
    if (!d || handle == 0 || handle >= d->materials.size()) return;
    d->materials[handle].live = false;
    for (D3_viewport* v : d->viewports)
        if (v->background == handle) v->background = 0;
    if (d->material == handle) d->material = 0;
}

std::uint32_t d3_texture_handle(D3_device* d, const R3Texture* texture) {
    if (!d || !texture) return 0;
    for (std::uint32_t i = 1; i < d->textures.size(); ++i)
        if (!d->textures[i]) {
            d->textures[i] = texture;
            return i;
        }
    d->textures.push_back(texture);
    return static_cast<std::uint32_t>(d->textures.size() - 1);
}

void d3_release_texture_handle(D3_device* d, std::uint32_t handle) {
    if (!d || !handle || handle >= d->textures.size()) return;
    // Its owner may change or free it once the handle is gone.
    if (owes_texture(*d, d->textures[handle])) settle(*d);
    d->textures[handle] = nullptr;
}

Disp_result d3_enum_texture_formats(D3_device* d, D3_texture_format_cb cb, void* ctx) {
    if (!d || !cb) return DISP_ERR_INVALIDPARAMS;
    if (d->mono) {
        cb(disp_format_8(), ctx);
        return DISP_OK;
    }
    const Disp_pixel_format formats[] = {
        disp_format_565(),
        {DISP_PF_RGB | DISP_PF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
        {DISP_PF_RGB | DISP_PF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    };
    for (const Disp_pixel_format& f : formats)
        if (!cb(f, ctx)) break;
    return DISP_OK;
}

Disp_result d3_create_exec_buffer(D3_device* d, std::uint32_t size, std::uint32_t caps, D3_exec_buffer** out) {
    (void)caps;
    if (!out) return DISP_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!d || size < 32 || size > 65536 || size % 32) return D3_ERR_EXECUTE_CREATE_FAILED;
    D3_exec_buffer* b = new D3_exec_buffer;
    b->device = d;
    b->bytes.assign(size, 0);
    *out = b;
    return DISP_OK;
}

void d3_exec_release(D3_exec_buffer* b) { delete b; }

Disp_result d3_exec_lock(D3_exec_buffer* b, std::uint8_t** data) {
    if (!b || !data) return DISP_ERR_INVALIDPARAMS;
    if (b->locked) return D3_ERR_EXECUTE_LOCKED;
    b->locked = true;
    *data = b->bytes.data();
    return DISP_OK;
}

Disp_result d3_exec_unlock(D3_exec_buffer* b) {
    if (!b) return DISP_ERR_INVALIDPARAMS;
    if (!b->locked) return D3_ERR_EXECUTE_NOT_LOCKED;
    b->locked = false;
    return DISP_OK;
}

Disp_result d3_exec_set_data(D3_exec_buffer* b, const D3_exec_data& data) {
    if (!b) return DISP_ERR_INVALIDPARAMS;
    if (data.instruction_offset + std::uint64_t(data.instruction_length) > b->bytes.size() ||
        std::uint64_t(data.vertex_count) * 32 > b->bytes.size())
        return DISP_ERR_INVALIDPARAMS;
    b->data = data;
    return DISP_OK;
}

Disp_result d3_execute(D3_device* d, D3_exec_buffer* b) {
    if (!d || !b || b->device != d) return DISP_ERR_INVALIDPARAMS;
    if (b->locked) return D3_ERR_EXECUTE_LOCKED;
    const std::uint8_t* base = b->bytes.data();
    const std::uint8_t* p = base + b->data.instruction_offset;
    const std::uint8_t* end = p + b->data.instruction_length;
    d->last_stream.assign(p, end);
    d->stats.executes++;
    R3Target target;
    bool locked = false, later = false;
    Disp_result result = D3_ERR_EXECUTE_FAILED;  // a stream without an exit is malformed
    while (end - p >= 4) {
        const std::uint8_t op = p[0], size = p[1];
        const std::uint16_t count = rd16(p + 2);
        p += 4;
        if (op == D3_OP_EXIT) {
            result = DISP_OK;
            break;
        }
        const std::size_t need = std::size_t(size) * count;
        if (op == 0 || size == 0 || std::size_t(end - p) < need) break;
        bool bad = false;
        auto vertex = [&](std::uint32_t n) -> const R3Vertex* {
            if (n >= d->vertices.size()) {
                bad = true;
                return nullptr;
            }
            return &d->vertices[n];
        };
        auto ensure_target = [&]() {
            if (!locked) {
                locked = own_lock(*d, target);
                later = locked && waits(target);
                if (later) disp_surface_unlock(d->target);
            }
            return locked;
        };
        auto shape = [&](Op::Kind kind, const R3Vertex* a, const R3Vertex* b, const R3Vertex* c, std::uint32_t flags) {
            Op op;
            op.kind = kind;
            op.flags = flags;
            op.state = state_of(*d);
            op.texture = op.state.texture ? op.state.texture->content : 0;
            op.v[0] = ramp_stepped(*d, *a);
            if (b) op.v[1] = ramp_stepped(*d, *b);
            if (c) op.v[2] = ramp_stepped(*d, *c);
            if (later)
                d->ops.push_back(op);
            else
                draw(op, target);
        };
        for (std::uint16_t i = 0; i < count && !bad; ++i) {
            const std::uint8_t* r = p + std::size_t(i) * size;
            switch (op) {
            case D3_OP_STATERENDER:
            case D3_OP_STATELIGHT: {
                if (size < 8) { bad = true; break; }
                const std::uint32_t st = rd32(r), v = rd32(r + 4);
                d->stats.state_records++;
                if (op == D3_OP_STATELIGHT) {
                    if (st == D3_LS_MATERIAL) d->material = v;
                } else if (st < D3_RS_COUNT) {
                    d->rs[st] = v;
                }
                break;
            }
            case D3_OP_PROCESSVERTICES: {
                if (size < 16) { bad = true; break; }
                const std::uint32_t start = rd16(r + 4), dest = rd16(r + 6), n = rd32(r + 8);
                if (std::uint64_t(start) + n > b->data.vertex_count) { bad = true; break; }
                if (d->vertices.size() < dest + std::size_t(n)) d->vertices.resize(dest + std::size_t(n));
                std::memcpy(&d->vertices[dest], base + std::size_t(start) * 32, std::size_t(n) * 32);
                break;
            }
            case D3_OP_TRIANGLE: {
                if (size < 8) { bad = true; break; }
                const R3Vertex* a = vertex(rd16(r));
                const R3Vertex* bb = vertex(rd16(r + 2));
                const R3Vertex* c = vertex(rd16(r + 4));
                if (bad || !ensure_target()) break;
                shape(Op::triangle, a, bb, c, rd16(r + 6) & (r3::edge1 | r3::edge2 | r3::edge3));
                d->stats.triangles++;
                break;
            }
            case D3_OP_LINE: {
                if (size < 4) { bad = true; break; }
                const R3Vertex* a = vertex(rd16(r));
                const R3Vertex* bb = vertex(rd16(r + 2));
                if (bad || !ensure_target()) break;
                shape(Op::line, a, bb, nullptr, 0);
                d->stats.lines++;
                break;
            }
            case D3_OP_POINT: {
                if (size < 4) { bad = true; break; }
                const std::uint32_t n = rd16(r), first = rd16(r + 2);
                for (std::uint32_t k = 0; k < n && !bad; ++k) {
                    const R3Vertex* v = vertex(first + k);
                    if (bad || !ensure_target()) break;
                    shape(Op::point, v, nullptr, nullptr, 0);
                    d->stats.points++;
                }
                break;
            }
            default:
                bad = true;
            }
        }
        if (bad) break;
        p += need;
    }
    if (locked && !later) disp_surface_unlock(d->target);
    return result;
}

D3_stats d3_stats(const D3_device* d) { return d ? d->stats : D3_stats{}; }

const std::vector<std::uint8_t>& d3_last_stream(const D3_device* d) {
    static const std::vector<std::uint8_t> none;
    return d ? d->last_stream : none;
}

std::uint32_t d3_render_state(const D3_device* d, std::uint32_t state) {
    return d && state < D3_RS_COUNT ? d->rs[state] : 0;
}

}  // namespace plat
