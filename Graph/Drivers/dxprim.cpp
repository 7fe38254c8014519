// Points, lines and polygons of the library as transformed-and-lit vertices
// and instructions in the open execute buffer, with the blend states each
// primitive needs from a 16-entry blend table, and the depth mapping shared
// with the S3 native driver.
#include <cassert>
#include <cstring>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"

using namespace plat;

namespace {

// With these starting values the mapping gives depth 1 for whatever distance, until
// dx_set_depth_range stores a usable range.
double depth_offset = 1.0, depth_scale = 0.0;
Dx_blend_entry blend_table[16];

enum : std::uint32_t { BLEND_TRANSLUCENT = 1, BLEND_LIT = 2, BLEND_KEYED = 4, BLEND_ALPHA = 8 };

void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void putf(std::uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// Gathers the table index of a primitive: the bits of the selected texture, plus translucent and
// lit when the vertex asks for them and dx3d.blend_bits, kept by the render flags, allows them.
// The result is not masked, so texture_bits must stay within 0..15.
std::uint32_t blend_index(const GVertex& v)
{
    std::uint32_t i = dx3d.texture_selected ? dx3d.texture_bits : 0;
    if (v.flags & VERTEX_TRANSLUCENT)
        i |= dx3d.blend_bits & BLEND_TRANSLUCENT;
    if (v.flags & VERTEX_LIT_TEXTURE)
        i |= dx3d.blend_bits & BLEND_LIT;
    return i;
}

bool table_fog() { return dx3d.render_states[D3_RS_FOGTABLEMODE] == 3; }

// Vertex layout: x, y, z, rhw, diffuse, specular, u, v.
void write_vertex(std::uint8_t* p, const GVertex& v, bool depth, bool uv)
{
    // Coordinates count quarter pixels and are read as unsigned: 10 becomes 2.5, but -4 would
    // become 1073741823, so they must not be negative.
    putf(p, quarter_pixels_to_float(static_cast<std::uint32_t>(v.x)));
    putf(p + 4, quarter_pixels_to_float(static_cast<std::uint32_t>(v.y)));
    if (depth) {
        // Widened to 64 bits before the shift so that high bits of a large distance are not lost.
        std::uint64_t zs = std::uint64_t(static_cast<std::uint32_t>(v.z)) << (gscreen.depth_shift & 31);
        assert(zs >= 1);
        // Where asserts are compiled out, a zero distance is raised to 1 to keep the division
        // below finite.
        if (zs < 1)
            zs = 1;
        const double rhw = 1024.0 / double(zs);
        putf(p + 8, static_cast<float>(rhw * depth_scale + depth_offset));
        putf(p + 12, static_cast<float>(rhw));
    }
    put32(p + 16, v.colour);
    put32(p + 20, v.specular);
    if (uv) {
        putf(p + 24, fixed_to_float(v.u));
        putf(p + 28, fixed_to_float(v.v));
    }
}

// Changes the table but emits nothing; dx_polygon_3d collects the changes first so that it can
// reserve buffer space for the records and the triangles together.
void set_state(std::uint32_t state, std::uint32_t value, bool& changed)
{
    if (dx3d.render_states[state] != value) {
        dx3d.render_states[state] = value;
        changed = true;
    }
}

// Points and lines: blend states emitted at once, each only when it differs.
void point_line_states(const GVertex& first)
{
    if ((dx3d.render_flags & 0x4) && dx3d.render_states[D3_RS_ANTIALIAS] != 1) {
        dx3d.render_states[D3_RS_ANTIALIAS] = 1;
        add_render_state(D3_RS_ANTIALIAS);
    }
    // The first vertex decides the blend for the whole call; translucent or lit flags on later
    // vertices have no effect.
    const Dx_blend_entry& e = blend_table[blend_index(first)];
    const std::uint32_t states[3][2] = {
        {D3_RS_BLENDENABLE, e.enable}, {D3_RS_SRCBLEND, e.src}, {D3_RS_DESTBLEND, e.dest}};
    for (const auto& s : states)
        if (dx3d.render_states[s[0]] != s[1]) {
            dx3d.render_states[s[0]] = s[1];
            add_render_state(s[0]);
        }
}

void dx_points_3d(std::int32_t count, const GVertex* vertices)
{
    if (count <= 0)
        return;
    point_line_states(vertices[0]);
    const bool fog = table_fog();
    std::int32_t done = 0;
    while (done < count) {
        const bool open = exec_open_opcode() == D3_OP_POINT;
        // One point needs a 4-byte record and a 32-byte vertex; 4 more bytes are for the
        // instruction header when no point instruction is open.
        if (exec_bytes_free() < (open ? 36 : 40))
            flush_execute_buffer();
        // The opcode is asked for again because the flush may have ended the instruction that was
        // open.
        if (exec_open_opcode() != D3_OP_POINT)
            exec_open(D3_OP_POINT, 4);
        // Taken after exec_open, so the header is already paid for and just the record comes off.
        // With 200 bytes free, (200 - 4) / 32 gives 6 points; the rest go into the next buffer.
        std::int32_t chunk = (exec_bytes_free() - 4) / 32;
        if (chunk > count - done)
            chunk = count - done;
        std::uint8_t* record = exec_record();
        std::uint8_t* mem = nullptr;
        const std::uint32_t base = exec_vertices(static_cast<std::uint32_t>(chunk), &mem);
        put16(record, static_cast<std::uint16_t>(chunk));
        put16(record + 2, static_cast<std::uint16_t>(base));
        for (std::int32_t i = 0; i < chunk; ++i)
            write_vertex(mem + i * 32, vertices[done + i], fog, false);
        done += chunk;
        if (done < count)
            flush_execute_buffer();
    }
}

void dx_lines_3d(const GVertex* a, const GVertex* b)
{
    point_line_states(*a);
    // 4 bytes of header, 4 of record and two 32-byte vertices. The header is counted even when a
    // line instruction is already open.
    if (exec_bytes_free() < 72)
        flush_execute_buffer();
    if (exec_open_opcode() != D3_OP_LINE)
        exec_open(D3_OP_LINE, 4);
    std::uint8_t* record = exec_record();
    std::uint8_t* mem = nullptr;
    const std::uint32_t base = exec_vertices(2, &mem);
    put16(record, static_cast<std::uint16_t>(base));
    put16(record + 2, static_cast<std::uint16_t>(base + 1));
    const bool fog = table_fog();
    write_vertex(mem, *a, fog, false);
    write_vertex(mem + 32, *b, fog, false);
}

void dx_polygon_3d(std::int32_t count, const GVertex* vertices)
{
    // A fan of 32 vertices has 30 triangles, and the first one's flags hold the 29 that follow,
    // the largest count Direct3D accepts there. Larger polygons are cut to their first 32
    // vertices.
    assert(count >= 3 && count <= 32);
    if (count < 3)
        return;
    if (count > 32)
        count = 32;
    bool aa = false, en = false, src = false, tb = false;
    // Undoes the antialiasing that point_line_states may have switched on, since polygons are
    // drawn without it.
    if (dx3d.render_states[D3_RS_ANTIALIAS] != 0) {
        dx3d.render_states[D3_RS_ANTIALIAS] = 0;
        aa = true;
    }
    const Dx_blend_entry& e = blend_table[blend_index(vertices[0])];
    set_state(D3_RS_BLENDENABLE, e.enable, en);
    if (dx3d.render_states[D3_RS_SRCBLEND] != e.src || dx3d.render_states[D3_RS_DESTBLEND] != e.dest) {
        dx3d.render_states[D3_RS_SRCBLEND] = e.src;
        dx3d.render_states[D3_RS_DESTBLEND] = e.dest;
        src = true;
    }
    // With no texture selected the texture blend has no effect, so its state is left alone and no
    // record is spent on it.
    if (dx3d.texture_selected)
        set_state(D3_RS_TEXTUREMAPBLEND, e.texture_blend, tb);
    if (aa || en || src || tb) {
        // This is 44 bytes more than the other branch asks for: up to five state records of 8
        // bytes and their 4-byte header. A quad reserves 192 bytes here and 148 there.
        if (exec_bytes_free() < count * 40 + 32)
            flush_execute_buffer();
        if (aa)
            add_render_state(D3_RS_ANTIALIAS);
        if (en)
            add_render_state(D3_RS_BLENDENABLE);
        if (src) {
            add_render_state(D3_RS_SRCBLEND);
            add_render_state(D3_RS_DESTBLEND);
        }
        if (tb)
            add_render_state(D3_RS_TEXTUREMAPBLEND);
        // Opened without a test, because the state records just written have taken the place of
        // any triangle instruction that was open.
        exec_open(D3_OP_TRIANGLE, 8);
    } else {
        // 32 bytes per vertex, 8 for each of the count - 2 triangles and 4 for the header add up
        // to count * 40 - 12.
        if (exec_bytes_free() < count * 40 - 12)
            flush_execute_buffer();
        if (exec_open_opcode() != D3_OP_TRIANGLE)
            exec_open(D3_OP_TRIANGLE, 8);
    }
    std::uint8_t* mem = nullptr;
    const std::uint32_t base = exec_vertices(static_cast<std::uint32_t>(count), &mem);
    // The polygon is a fan around its first vertex, so it must be convex. Five vertices give
    // (0,1,2), (0,2,3) and (0,3,4), each offset by base.
    for (std::int32_t i = 0; i < count - 2; ++i) {
        std::uint8_t* r = exec_record();
        put16(r, static_cast<std::uint16_t>(base));
        put16(r + 2, static_cast<std::uint16_t>(base + i + 1));
        put16(r + 4, static_cast<std::uint16_t>(base + i + 2));
        // The first triangle's low bits tell how many triangles follow, 2 for a pentagon and 0 for
        // a lone triangle. Edge flags mark just the outline: edge 1 on the first triangle, edge 2
        // on each, edge 3 on the last. The inner diagonals stay unmarked, so a wireframe does not
        // show them.
        std::uint32_t flags = i == 0 ? static_cast<std::uint32_t>(count - 3) | std::uint32_t(r3::edge1) | std::uint32_t(r3::edge2)
                                     : std::uint32_t(D3_TRIFLAG_EVEN) | std::uint32_t(r3::edge2);
        if (i == count - 3)
            flags |= r3::edge3;
        put16(r + 6, static_cast<std::uint16_t>(flags));
    }
    const bool uv = dx3d.texture_selected != 0;
    for (std::int32_t i = 0; i < count; ++i)
        write_vertex(mem + i * 32, vertices[i], true, uv);
}

void dx_clear_view(const sColour* colour)
{
    const std::uint32_t c = std::uint32_t(colour->red) << 16 | std::uint32_t(colour->green) << 8 | colour->blue;
    // The packed colour, 0xFF8000 for 255, 128, 0, remembers what the background material was last
    // given, so clearing repeatedly to one colour leaves the material untouched.
    if (c != dx3d.background_colour) {
        D3_material_desc d;
        // Read before it is changed, so that the material's other fields keep their values.
        d3_material_get(dx3d.device, dx3d.background_material, &d);
        d.diffuse.r = float(colour->red) / 255.0f;
        d.diffuse.g = float(colour->green) / 255.0f;
        d.diffuse.b = float(colour->blue) / 255.0f;
        dx_keep(d3_material_set(dx3d.device, dx3d.background_material, d));
        dx3d.background_colour = c;
    }
    dx_keep(d3_viewport_clear(dx3d.viewport, 0, 0, gscreen.width, gscreen.height));
}

// Stand in for the drawing functions on devices without DEVF_POINTS_LINES, so callers can use the
// slots without testing for it.
void noop_points(std::int32_t, const GVertex*) {}
void noop_lines(const GVertex*, const GVertex*) {}

}  // namespace

double unsigned_to_double(std::uint32_t word) { return static_cast<double>(word); }
float quarter_pixels_to_float(std::uint32_t word) { return static_cast<float>(unsigned_to_double(word) / 4.0); }
float fixed_to_float(std::uint32_t word) { return static_cast<float>(unsigned_to_double(word) / 65536.0); }

// The same mapping as in write_vertex, but without the depth_shift: the caller passes z already
// scaled. Zero counts as 1.
double depth_of(std::uint32_t z)
{
    const double zs = z ? double(z) : 1.0;
    return 1024.0 / zs * depth_scale + depth_offset;
}

void dx_set_depth_range(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t near_distance,
                        std::int32_t far_distance)
{
    const double n = unsigned_to_double(static_cast<std::uint32_t>(near_distance));
    const double f = unsigned_to_double(static_cast<std::uint32_t>(far_distance));
    if (f <= n)
        return;  // keeps the range in force: far at or before near has no mapping
    // Chosen so that near maps to 0 and far to 1. For near 100 and far 1100 the offset is 1.1 and
    // the scale about -0.1074; distance 200 then gives 5.12 * -0.1074 + 1.1 = 0.55, as depth is
    // linear in 1/z.
    depth_offset = f / (f - n);
    depth_scale = -n * depth_offset / 1024.0;
}

const Dx_blend_entry& dx_blend_entry(std::uint32_t index) { return blend_table[index & 15]; }

// Works out the 16 entries from the device's capabilities, so dx3d.caps must be filled in first
// and the table built again when they change.
void build_blend_table()
{
    const Dx_caps_result& c = dx3d.caps;
    for (std::uint32_t i = 0; i < 16; ++i) {
        Dx_blend_entry& e = blend_table[i];
        const bool tr = i & BLEND_TRANSLUCENT, alpha = i & BLEND_ALPHA;
        e.enable = (i & (BLEND_TRANSLUCENT | BLEND_KEYED | BLEND_ALPHA)) ? 1 : 0;
        // Opaque and keyed entries let the source replace the target. So do translucent ones on a
        // stippling device, where the stipple state does the work, unless the texture has alpha:
        // index 1 gets one and zero there, index 9 real blend factors.
        if ((!tr && !alpha) || (tr && !alpha && c.stippled_translucency)) {
            e.src = r3::blend_one;
            e.dest = r3::blend_zero;
        } else if (c.both_src_alpha_only) {
            // This source factor sets both sides of the blend in Direct3D and overrides the
            // destination factor, so the zero below does not take effect.
            e.src = r3::blend_bothsrcalpha;
            e.dest = r3::blend_zero;
        } else {
            e.src = r3::blend_srcalpha;
            e.dest = r3::blend_invsrcalpha;
        }
        // Translucency together with texture alpha wins over the lit choice, so indices 9 and 11
        // share one texture blend.
        if (tr && alpha)
            e.texture_blend = c.blend_alpha;
        else if (i & BLEND_LIT)
            e.texture_blend = alpha ? c.blend_lit_alpha : c.blend_lit;
        else
            e.texture_blend = alpha ? c.blend_plain_alpha : c.blend_plain;
    }
}

void bind_3d_primitives()
{
    const bool points = (gscreen.caps & DEVF_POINTS_LINES) != 0;
    gfx_driver_slots.drv_points_3d = points ? dx_points_3d : noop_points;
    gfx_driver_slots.drv_lines_3d = points ? dx_lines_3d : noop_lines;
    gfx_driver_slots.drv_polygon_3d = dx_polygon_3d;
    gfx_driver_slots.drv_clear_view = dx_clear_view;
    gfx_driver_slots.drv_set_depth_range = dx_set_depth_range;
    build_blend_table();
    dx_set_depth_range(gscreen.view_left, gscreen.view_right, gscreen.view_top, gscreen.view_bottom,
                       gscreen.near_distance, gscreen.far_distance);
}
