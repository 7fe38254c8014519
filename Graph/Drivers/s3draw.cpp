// Drawing and textures of the S3 native driver: scene and render states sent
// to the toolkit renderer as a block of five states, the 2D primitives as
// painted rectangles and fans, the 3D points, lines and polygons as fans,
// and surfaces with one display surface per mip level. Textures made in
// system memory get video-memory copies that are blitted up before use and
// evicted, least recently selected first, when video memory runs out.
//
// Every surface this driver makes has a DirectX driver part, so the DirectX
// locks, unlocks and blits serve it; what only the S3 path needs (video
// copies, renderer descriptions, load state) is kept in a record beside it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxerror.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/s3drv.h"
#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "core/list.h"
#include "core/stop.h"

using namespace plat;

namespace {

// Vertex flag of fogged primitives; nothing in the library sets it yet.
constexpr std::uint32_t VERTEX_FOG = 0x4;

// Longest chain a record can hold. s3_create_level_surfaces cuts deeper chains to this length, and
// later loops over a record's levels trust the count without checking it again.
constexpr std::int32_t MAX_LEVELS = 16;

// One mip level. video is null whenever the level has no copy, and release_copies, upload and
// s3_select_texture rely on that test; copy has a meaning only while video is set.
struct S3_level {
    Disp_surface* video;     // the video-memory copy of a system-memory texture
    S3_surface own, copy;    // renderer descriptions of the level and of its copy
};

// The S3 side of a surface, made by s3_create_level_surfaces once its display surfaces exist and
// erased by release_part.
struct S3_record {
    std::uint32_t flags = 0;  // S3T_*
    // Read together with S3T_FAILED: a texture whose upload failed is not tried again until the
    // frame counter has moved on.
    std::uint32_t failed_frame = 0;
    std::int32_t levels = 0;
    S3_level level[MAX_LEVELS] = {};
};

// A std::map keeps a record at a fixed address while others are added and erased.
// s3_select_texture hands the renderer the address of a description inside a record, so a
// container that moves its elements would not do.
std::map<sSurface*, S3_record> records;
// System-memory textures that own video copies, the candidates of evict_for. A newly loaded
// texture goes to the back, as does one at its first selection in a frame.
std::vector<sSurface*> resident;  // least recently selected first
// Holds the resident textures and also the loaded ones made in video memory, so that
// s3_release_all_textures can reset the load flags of both sorts.
std::vector<sSurface*> loaded;

// ---- formats

struct S3_format {
    std::uint32_t pixel_flags;
    std::uint8_t layout[LAYOUT_BYTES];
    Disp_pixel_format format;
};
// Indexed by kind_of: 0 and 1 are for plain surfaces, 2 to 4 for textures. The order matters to
// describe as well, which searches entries 2 to 4 for textures and compares other surfaces with
// entry 0.
const S3_format s3_formats[5] = {
    {0x10, {0, 0, 10, 5, 5, 5, 0, 5}, {DISP_PF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0}},
    {0x110, {0, 0, 10, 5, 5, 5, 0, 5}, {DISP_PF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0}},
    {0x10, {0, 0, 10, 5, 5, 5, 0, 5}, {DISP_PF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0}},
    {0x110, {15, 1, 10, 5, 5, 5, 0, 5}, {DISP_PF_RGB | DISP_PF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}},
    {0x210, {12, 4, 8, 4, 4, 4, 0, 4}, {DISP_PF_RGB | DISP_PF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}},
};

bool is_texture(const sSurface* s) { return s->flags & SURF_TEXTURE; }

// Index into s3_formats, taken from the surface flags. For a texture bit 1 is tested before bit 2,
// so a texture with both set gets entry 3; one with neither gets entry 2.
std::int32_t kind_of(const sSurface* s)
{
    if (is_texture(s))
        return (s->flags & 1) ? 3 : (s->flags & 2) ? 4 : 2;
    return s->flags & 1;
}

bool same_format(const Disp_pixel_format& a, const Disp_pixel_format& b)
{
    return a.flags == b.flags && a.bit_count == b.bit_count && a.r_mask == b.r_mask && a.g_mask == b.g_mask &&
           a.b_mask == b.b_mask && a.a_mask == b.a_mask;
}

// Null for a surface the S3 path has no record of, which callers must test. The const_cast serves
// the lookup alone, as the map is keyed by non-const pointers.
S3_record* record_of(const sSurface* s)
{
    auto it = records.find(const_cast<sSurface*>(s));
    return it == records.end() ? nullptr : &it->second;
}

Dx_surface_part* part_of(const sSurface* s) { return static_cast<Dx_surface_part*>(s->driver); }

std::uint32_t frame() { return gscreen.frame_counter; }

// The renderer's description of one display surface; false when it has no
// S3 format or cannot be locked.
bool describe(Disp_surface* surface, bool texture, S3_surface& out)
{
    Disp_pixel_format f{};
    dx_keep(disp_surface_pixel_format(surface, &f));
    std::uint32_t code = 0;
    if (texture) {
        // Entries 2 and 3 both give the 1555 code, so a texture without alpha bits is described to
        // the renderer the same way as one with a single alpha bit. Entry 4 gives the 4444 code.
        for (int k = 2; k <= 4 && !code; ++k)
            if (same_format(f, s3_formats[k].format))
                code = k == 4 ? S3_FMT_4444 : S3_FMT_1555;
        if (!code) {
            dx_warn(0, "s3surf_get_surf_desc:\n\t map_dd2s3_texel_format failed:%s %d", __FILE__, __LINE__);
            return false;
        }
    } else {
        if (!same_format(f, s3_formats[0].format)) {
            dx_warn(0, "s3surf_get_surf_desc:\n\t map_dd2s3_pixel_format failed:%s %d", __FILE__, __LINE__);
            return false;
        }
        code = S3_FMT_DISPLAY;
    }
    const Disp_surface_info info = disp_surface_info(surface);
    const bool system = info.caps & DISP_SCAPS_SYSTEMMEMORY;
    void* data = nullptr;
    std::int32_t pitch = 0;
    // The lock is taken to learn the address and is dropped at once; no pixel is touched here.
    if (dx_keep(disp_surface_lock(surface, nullptr, 0, &data, &pitch)) != DISP_OK) {
        dx_warn(0, "lock failed: %s \n\t%s %d", dx_error_text(dx_last_result()), __FILE__, __LINE__);
        return false;
    }
    disp_surface_unlock(surface);
    const auto linear = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t offset = linear;
    // System memory is described by its linear address, video memory by its offset from the frame
    // buffer's base. Translation works on whole 4096-byte pages, so the low 12 bits are taken off
    // and added back: 0x12345678 is looked up as 0x12345000 and 0x678 is added to the result.
    if (!system)
        offset = s3tk_linear_to_physical(linear & ~std::uintptr_t{4095}) + (linear & 4095) - s3.fb_base;
    out = {offset, info.width, info.height, code | (system ? std::uint32_t{S3_FMT_SYSTEM} : 0u)};
    return true;
}

// ---- render states

std::int32_t s3_set_render_flag(std::uint32_t bit, std::int32_t on)
{
    // The old state is returned as 0 or 1, and a call that changes nothing ends here without
    // touching the words below.
    const std::int32_t was = (s3.render_flags & bit) != 0;
    if (was == (on != 0))
        return was;
    s3.render_flags = on ? (s3.render_flags | bit) : (s3.render_flags & ~bit);
    const std::int32_t v = on != 0;
    // Bits with a word of their own are mirrored in it for s3_primitive_state. Other bits live in
    // render_flags alone, such as 0x20, which s3_select_texture tests.
    switch (bit) {
        case 0x10: s3.perspective = v; break;
        case 0x40: s3.transparent = v; break;
        case 0x80: s3.alpha = v; break;
        case 0x200: s3.translucent = v; break;
        case 0x800: s3.fog = v; break;
        default: break;
    }
    return was;
}

std::uint32_t s3_set_render_flags(std::uint32_t flags)
{
    const std::uint32_t old = s3.render_flags;
    // Goes through the driver slot once for each bit that differs, and ends when the shift pushes
    // the bit out of the word. From 0x30 to 0x50 the difference is 0x60: 0x20 is switched off,
    // then 0x40 on.
    for (std::uint32_t bit = 1; bit; bit <<= 1)
        if ((flags ^ old) & bit)
            gfx_driver_slots.drv_set_render_flag(bit, (flags & bit) != 0);
    return old;
}

void s3_set_texture_filters(std::int32_t mag, std::int32_t min)
{
    std::uint32_t value;
    switch (min) {
        case 2: value = 0x6000; break;
        case 4: value = 0; break;
        case 8: value = 0x1000; break;
        case 16: value = 0x2000; break;
        case 32: value = 0x3000; break;
        default: value = 0x4000; break;
    }
    // Word 4 of the sent block is this filter word. It is recorded only when the renderer accepts
    // it, so a refused value is sent again at the next call.
    if (value != s3.sent.value[4] && s3.fn && s3.fn->set_state(S3_STATE_FILTER, value) == 1)
        s3.sent.value[4] = value;
    // The magnification filter has no part in the word sent; it decides the mip choice, and only
    // when s3_choose_mode settled on own mips.
    s3.mip_choice = s3_last_choice().own_mips && (mag & (4 | 8)) != 0;
    gscreen.driver_mag = mag;
    gscreen.driver_min = min;
}

// The block a primitive needs, sent where it differs from what was sent.
void s3_primitive_state(const sSurface* texture, std::uint32_t vertex_flags)
{
    // Starting from what was sent leaves words this primitive does not set equal to the
    // renderer's, so s3_apply_state_block passes over them.
    S3_state_block b = s3.sent;
    // Texture words are used for solid polygons alone. Points, lines and the two other fill modes
    // draw with the vertex colours even while a texture is selected.
    const bool textured_solid = s3.fill_mode == 3 && texture;
    std::uint32_t f = vertex_flags;
    if ((f & VERTEX_TRANSLUCENT) && !s3.translucent && !textured_solid)
        f &= ~VERTEX_TRANSLUCENT;
    std::uint32_t kind = texture ? (texture->flags & SURF_TRANSPARENCY_MASK) : 0;
    // Alpha and colour key count only while their render flags are on. With both stripped kind is
    // 0, and the texture is drawn without the blend word set below.
    if (textured_solid) {
        if ((kind & SURF_ALPHA) && !s3.alpha)
            kind &= ~std::uint32_t{SURF_ALPHA};
        if ((kind & SURF_COLOUR_KEY) && !s3.transparent)
            kind &= ~std::uint32_t{SURF_COLOUR_KEY};
    }
    if ((f & VERTEX_FOG) && !s3.fog)
        f &= ~VERTEX_FOG;
    // Words 0, 2 and 3 apply to every primitive and word 1 to textured ones. Word 4 stays out of
    // the mask because s3_set_texture_filters sends it.
    b.mask = 0x1 | 0x4 | 0x8;
    if (!textured_solid) {
        b.value[0] = 0;
        // Fog wins over translucency: an untextured primitive with both flags gets 0 here and the
        // fog colour in word 3.
        b.value[2] = ((f & VERTEX_TRANSLUCENT) && !(f & VERTEX_FOG)) ? 0xC0000 : 0;
    } else {
        b.mask |= 0x2;
        b.value[0] = s3.perspective ? 0x28000000u : 0x8000000u;
        b.value[1] = 0x8000;
        b.value[2] = kind ? 0x80000 : 0;
    }
    b.value[3] = (f & VERTEX_FOG) ? s3.fog_colour : 0xFFFFFFFFu;
    s3_apply_state_block(b, false);
}

// ---- drawing

S3_vertex vertices[32];
// The renderer takes an array of vertex pointers. fan fills it from vertices, so a fan can have at
// most 32 corners.
S3_vertex* vertex_refs[32];

std::uint32_t encode_screen(const sColour* c)
{
    const sSurface* screen = dx_screen_surface();
    if (!c)
        return 0;
    return screen->encoder ? screen->encoder(screen, c) : dx_encode(screen, c);
}

// The renderer draws into memory the display may still be blitting: wait
// until the render surface's blits are done.
void wait_for_blits()
{
    // Spins while the status says the blit is still drawing. Another error ends the wait too, so a
    // lost surface cannot hang the loop.
    if (dx.render)
        while (disp_surface_blt_status(dx.render) == DISP_ERR_WASSTILLDRAWING) {
        }
}

// Base of the clear, pixel, span and rectangle calls. right and bottom are exclusive, so callers
// with inclusive ends add 1: a span from 3 to 5 on row 7 becomes 3, 7, 6, 8 and covers three
// pixels. A null colour paints nothing.
void paint(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, const sColour* colour)
{
    if (!s3.fn || !colour)
        return;
    wait_for_blits();
    const S3_rect r{left, top, right, bottom};
    s3.fn->fill_rect(&s3.desc[s3.back], &r, encode_screen(colour));
}

// Draws the first count entries of vertices, which the caller must have filled with put_vertex and
// preceded with s3_primitive_state. Fewer than three corners draw nothing.
void fan(std::int32_t count)
{
    if (!s3.fn || count < 3)
        return;
    for (std::int32_t i = 0; i < count; ++i)
        vertex_refs[i] = &vertices[i];
    wait_for_blits();
    s3.fn->draw_triangles(vertex_refs, count, S3_TRIANGLE_FAN);
}

void set_colour(S3_vertex& v, std::uint32_t argb)
{
    v.blue = std::uint8_t(argb);
    v.green = std::uint8_t(argb >> 8);
    v.red = std::uint8_t(argb >> 16);
    v.alpha = std::uint8_t(argb >> 24);
}

void put_vertex(std::int32_t i, float x, float y, float z, std::uint32_t argb)
{
    S3_vertex& v = vertices[i];
    // Clearing the whole vertex keeps texture coordinates of an earlier polygon out of an
    // untextured one, since the array is shared by all fans.
    v = S3_vertex{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = 1.0f;
    set_colour(v, argb);
}

// Packs alpha, red, green and blue from the top byte down, the order set_colour takes apart again.
std::uint32_t argb_of(const sColour* c, std::uint8_t alpha)
{
    return std::uint32_t(alpha) << 24 | std::uint32_t(c->red) << 16 | std::uint32_t(c->green) << 8 | c->blue;
}

sSurface* s3_select_surface(sSurface* s) { return s; }

void s3_clear(std::int32_t, std::int32_t, const sColour* colour)
{
    paint(0, 0, s3.desc[s3.back].width, s3.desc[s3.back].height, colour);
}

void s3_clear_view(const sColour* colour) { s3_clear(0, 0, colour); }

void s3_pixel(std::int32_t x, std::int32_t y, const sColour* colour) { paint(x, y, x + 1, y + 1, colour); }

void s3_pixel_list(std::int32_t count, const GPoint2D* points, const sColour* const* colours)
{
    // A null entry in colours skips that point, as paint ignores it.
    for (std::int32_t i = 0; i < count; ++i)
        paint(points[i].x, points[i].y, points[i].x + 1, points[i].y + 1, colours[i]);
}

void s3_span(std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour* colour)
{
    paint(x0, y, x1 + 1, y + 1, colour);
}

void s3_masked_span(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, const sColour*) {}

void s3_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour)
{
    if (!colour)
        return;
    // Lines along an axis are painted as rectangles with both ends included. This test comes
    // first, so a line of a single point is painted here as one pixel.
    if (x0 == x1) {
        paint(x0, std::min(y0, y1), x0 + 1, std::max(y0, y1) + 1, colour);
        return;
    }
    if (y0 == y1) {
        // Sent through the slot, so a replaced span function also draws the horizontal lines. The
        // ends are sorted because a span runs from left to right.
        gfx_driver_slots.drv_span(std::min(x0, x1), std::max(x0, x1), y0, colour);
        return;
    }
    s3_primitive_state(nullptr, 0);
    const std::uint32_t c = argb_of(colour, 255);
    // The quad in outline order.
    put_vertex(0, float(x0), float(y0), 0, c);
    put_vertex(1, float(x0 + 1), float(y0), 0, c);
    put_vertex(2, float(x1 + 1), float(y1 + 1), 0, c);
    put_vertex(3, float(x1), float(y1 + 1), 0, c);
    fan(4);
}

void s3_fill_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour)
{
    paint(x0, y0, x1 + 1, y1 + 1, colour);
}

void s3_fill_polygon(std::int32_t count, const GPoint2D* points, const sColour* colour)
{
    if (!colour || !points || count < 3)
        return;
    s3_primitive_state(nullptr, 0);
    // The colour's flag byte serves as alpha here, while s3_line draws with 255.
    const std::uint32_t c = argb_of(colour, colour->flag);
    // Fans of at most 32 points share the first point.
    for (std::int32_t start = 1; start + 1 < count; start += 30) {
        // Batches overlap by one point so that no triangle is lost between them. With 40 points
        // the first fan takes point 0 and 1 to 31, the second point 0 and 31 to 39.
        const std::int32_t n = std::min(count - start, 31);
        put_vertex(0, float(points[0].x), float(points[0].y), 0, c);
        for (std::int32_t i = 0; i < n; ++i)
            put_vertex(i + 1, float(points[start + i].x), float(points[start + i].y), 0, c);
        fan(n + 1);
    }
}

// Turns vertex coordinates, which count quarter pixels, into pixels: 10 becomes 2.5.
float quarter(std::int32_t q) { return float(q) / 4.0f; }

// A point covers the whole pixel it falls in: a quad one quarter pixel wide
// would cover no pixel centre and draw nothing.
void s3_points_3d(std::int32_t count, const GVertex* v)
{
    if (count < 1 || !v)
        return;
    // The flags of the first point set the state for the whole list, so points with different
    // flags need separate calls.
    s3_primitive_state(nullptr, v[0].flags);
    for (std::int32_t i = 0; i < count; ++i) {
        // The shift drops the quarters: x of 10 gives 2, and the quad runs from 2 to 3.
        const float x = float(v[i].x >> 2), y = float(v[i].y >> 2);
        const float z = float(depth_of(std::uint32_t(v[i].z)));
        put_vertex(0, x, y, z, v[i].colour);
        put_vertex(1, x + 1, y, z, v[i].colour);
        put_vertex(2, x + 1, y + 1, z, v[i].colour);
        put_vertex(3, x, y + 1, z, v[i].colour);
        fan(4);
    }
}

// A line is a quad one pixel wide, offset across the line whatever its
// direction.
void s3_lines_3d(const GVertex* a, const GVertex* b)
{
    if (!a || !b)
        return;
    s3_primitive_state(nullptr, a->flags | b->flags);
    const float x0 = quarter(a->x), y0 = quarter(a->y), x1 = quarter(b->x), y1 = quarter(b->y);
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Half a pixel at right angles to the line, added on one side and taken off on the other. A
    // line from (0, 0) to (8, 0) gets the offset (0, 0.5) and so spans y from -0.5 to 0.5. A line
    // of no length takes a fixed offset, which avoids dividing by zero.
    const float nx = len > 0 ? -dy / len * 0.5f : 0.5f, ny = len > 0 ? dx / len * 0.5f : 0.0f;
    const float z0 = float(depth_of(std::uint32_t(a->z))), z1 = float(depth_of(std::uint32_t(b->z)));
    put_vertex(0, x0 + nx, y0 + ny, z0, a->colour);
    put_vertex(1, x1 + nx, y1 + ny, z1, b->colour);
    put_vertex(2, x1 - nx, y1 - ny, z1, b->colour);
    put_vertex(3, x0 - nx, y0 - ny, z0, a->colour);
    fan(4);
}

void s3_polygon_3d(std::int32_t count, const GVertex* v)
{
    if (count < 3 || !v)
        return;
    sSurface* tex = s3.texture;
    s3_primitive_state(tex, v[0].flags);
    // In fill modes 1 and 2 the corners or edges are drawn by the point and line functions, which
    // set an untextured state of their own.
    if (s3.fill_mode == 1) {
        s3_points_3d(count, v);
        return;
    }
    if (s3.fill_mode == 2) {
        // The remainder closes the outline by joining the last vertex to the first.
        for (std::int32_t i = 0; i < count; ++i)
            s3_lines_3d(&v[i], &v[(i + 1) % count]);
        return;
    }
    // Size in texels of the selected mip level, never below 1 for levels past the point where a
    // side has shrunk to nothing.
    const float tw = tex ? float(std::max(1, tex->width >> s3.texture_level)) : 1.0f;
    const float th = tex ? float(std::max(1, tex->height >> s3.texture_level)) : 1.0f;
    auto put = [&](std::int32_t slot, const GVertex& g) {
        const float z = float(std::uint32_t(g.z));
        put_vertex(slot, quarter(g.x), quarter(g.y), z, g.colour);
        if (tex) {
            // Textured vertices replace the w of 1 from put_vertex with their depth, and their
            // coordinates are scaled to texels. A u of 0x8000 is half the texture: 128 texels wide
            // at level 1 gives a tw of 64 and a result of 32.
            vertices[slot].w = z;
            vertices[slot].u = float(g.u) / 65536.0f * tw;
            vertices[slot].v = float(g.v) / 65536.0f * th;
        }
    };
    // Fans of at most 32 vertices share the first vertex.
    for (std::int32_t start = 1; start + 1 < count; start += 30) {
        const std::int32_t n = std::min(count - start, 31);
        put(0, v[0]);
        for (std::int32_t i = 0; i < n; ++i)
            put(i + 1, v[start + i]);
        fan(n + 1);
    }
}

// ---- surfaces

void release_copies(S3_record& r)
{
    for (std::int32_t l = r.levels - 1; l >= 0; --l)
        if (r.level[l].video) {
            disp_surface_release(r.level[l].video);
            r.level[l].video = nullptr;
        }
}

void drop(std::vector<sSurface*>& list, sSurface* s) { list.erase(std::remove(list.begin(), list.end(), s), list.end()); }

// Undoes a load and may be called on a texture that is not loaded. The system-memory levels stay,
// so a later load can make new copies from them.
void s3_unload_texture(sSurface* s)
{
    if (!s || !(s->flags & S3SF_LOADED))
        return;
    // Textures made in video memory own no copies and are not in resident; for them only the
    // loaded list and the flags change.
    if (S3_record* r = record_of(s); r && !(r->flags & S3T_VIDEO)) {
        release_copies(*r);
        drop(resident, s);
    }
    drop(loaded, s);
    s->flags &= ~std::uint16_t(S3SF_LOADED | S3SF_UPLOAD);
    // Polygons drawn after this must not take the size of a texture whose copies are gone, so the
    // selection is dropped too.
    if (s3.texture == s)
        s3.texture = nullptr;
}

// Unloads the texture least recently selected before this frame that best
// fits the place s needs; false when every resident one is in use.
bool evict_for(const sSurface* s)
{
    sSurface* any = nullptr;
    for (sSurface* t : resident) {
        // The list is in order of selection, so once a texture used in this frame is met, those
        // behind it are taken to be in use as well.
        if (t->last_used_frame == frame())
            break;
        if (t->flags & S3SF_NO_EVICT)
            continue;
        // Same low format bits, width shift and top mip level: the place it leaves suits s.
        // Without such a match the oldest texture that may be evicted goes instead.
        if ((t->pixel_flags & 0x3F) == (s->pixel_flags & 0x3F) && t->width_shift == s->width_shift &&
            t->top_mip_level == s->top_mip_level) {
            // Unloading erases t from resident, which ends the validity of the loop's iterators,
            // so the function has to return straight after.
            s3_unload_texture(t);
            return true;
        }
        if (!any)
            any = t;
    }
    if (!any)
        return false;
    s3_unload_texture(any);
    return true;
}

bool make_copies(sSurface* s, S3_record& r)
{
    const Dx_surface_part* p = part_of(s);
    for (std::int32_t l = 0; l < r.levels; ++l) {
        Disp_surface_desc d;
        d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
        d.caps = DISP_SCAPS_TEXTURE | DISP_SCAPS_VIDEOMEMORY;
        d.width = std::max(1, s->width >> l);
        d.height = std::max(1, s->height >> l);
        d.format = p->format;
        // Tries again after each eviction. It ends because an eviction shortens resident, and s
        // cannot evict itself since it enters that list only after this function succeeds.
        for (;;) {
            const std::int32_t result = dx_keep(disp_create_surface(dx.dd, d, &r.level[l].video));
            if (result == DISP_OK)
                break;
            if (result != DISP_ERR_OUTOFVIDEOMEMORY || !evict_for(s)) {
                dx_warn(1, "Unable to allocate texture video memory");
                release_copies(r);
                return false;
            }
        }
        // The copy's description is what upload and the renderer work with, so a copy that cannot
        // be described counts as a failure and the levels made so far are released.
        if (!describe(r.level[l].video, true, r.level[l].copy)) {
            release_copies(r);
            return false;
        }
    }
    return true;
}

// Blits the system-memory levels into their copies, smallest first, and clears the upload flag
// only when the last one has succeeded.
bool upload(sSurface* s, S3_record& r)
{
    for (std::int32_t l = r.levels - 1; l >= 0; --l) {
        const S3_level& lv = r.level[l];
        // Destination rectangle first, then source, in the order of the two surfaces passed to
        // blit.
        const S3_rect rects[2] = {{0, 0, lv.copy.width, lv.copy.height}, {0, 0, lv.own.width, lv.own.height}};
        if (!lv.video || !s3.fn || s3.fn->blit(&lv.copy, &lv.own, rects) != 1) {
            // One failed level gives up the whole texture: its copies go, and the frame is noted
            // so that failed_now refuses another attempt until the next frame.
            s3_unload_texture(s);
            r.flags |= S3T_FAILED;
            r.failed_frame = frame();
            return false;
        }
    }
    s->flags &= ~std::uint16_t(S3SF_UPLOAD);
    return true;
}

bool failed_now(const S3_record& r) { return (r.flags & S3T_FAILED) && r.failed_frame == frame(); }

// Returns 1 when the texture can be drawn from. Textures in video memory need only their flag and
// list entry; the others need copies, then an upload.
std::int32_t s3_load_texture(sSurface* s, std::int32_t)
{
    S3_record* r = s ? record_of(s) : nullptr;
    if (!r || !is_texture(s))
        return 0;
    if (r->flags & S3T_VIDEO) {
        if (s->flags & S3SF_LOADED)
            return 1;
        if (failed_now(*r))
            return 0;
        s->flags |= S3SF_LOADED;
        loaded.push_back(s);
        return 1;
    }
    if (!(s->flags & S3SF_LOADED)) {
        if (failed_now(*r))
            return 0;
        const Dx_surface_part* p = part_of(s);
        // The system-memory levels are described afresh at each load, so the blits use their
        // present addresses and not those noted at creation.
        for (std::int32_t l = 0; l < r->levels; ++l)
            if (!describe(p->level[l], true, r->level[l].own))
                return 0;
        if (!make_copies(s, *r))
            return 0;
        // Set only after the copies exist, so a failure above leaves the texture plainly unloaded.
        // The upload flag makes the test below fill the new copies in the same call.
        s->flags |= S3SF_LOADED | S3SF_UPLOAD;
        resident.push_back(s);
        loaded.push_back(s);
    }
    if (s->flags & S3SF_UPLOAD)
        return upload(s, *r) ? 1 : 0;
    return 1;
}

std::int32_t s3_select_texture(sSurface* s, std::int32_t level)
{
    S3_record* r = s ? record_of(s) : nullptr;
    dx3d.texture_bits = 0;
    // Selecting nothing is a success, not an error: with no texture, no record or render flag 0x20
    // off, polygons are drawn untextured.
    if (!s || !s->driver || !r || !(s3.render_flags & 0x20)) {
        s3.texture = nullptr;
        return 1;
    }
    const bool manages = gscreen.caps & SCAP_TEXTURE_MEMORY;
    if (s->flags & S3SF_LOADED) {
        // A loaded texture can still have an upload pending. It is done before the texture is
        // used, and a failure leaves no texture selected.
        if ((s->flags & S3SF_UPLOAD) && manages && !(r->flags & S3T_VIDEO) && !upload(s, *r)) {
            s3.texture = nullptr;
            return 0;
        }
    } else if (!gfx_driver_slots.drv_load_texture(s, level)) {
        s3.texture = nullptr;
        return 0;
    }
    // Moves the texture to the back once per frame. Further selections in the same frame need no
    // reordering, as evict_for treats textures of the current frame alike.
    if (manages && !(r->flags & S3T_VIDEO) && s->last_used_frame != frame()) {
        drop(resident, s);
        resident.push_back(s);
    }
    s->last_used_frame = frame();
    // A level outside the chain is brought to the nearest one that exists, so the record is not
    // indexed past its levels.
    level = std::clamp(level, 0, r->levels - 1);
    s3.texture = s;
    s3.texture_level = level;
    // The blend index's alpha bit, as on the Direct3D path.
    dx3d.texture_bits = ((r->flags & S3T_ALPHA) && (s3.render_flags & 0x40) && (s3.render_flags & 0x80)) ? 8u : 0u;
    // The renderer reads from the video copy where there is one, otherwise from the level itself,
    // as with textures made in video memory.
    const S3_surface& d = r->level[level].video ? r->level[level].copy : r->level[level].own;
    if (s3.fn && s3.fn->set_state(S3_STATE_TEXTURE, reinterpret_cast<std::uintptr_t>(&d)) != 1)
        dx_warn(0, "\tmiplevel  %d\noffset\t  %x\nwidth\t  %d\nheight\t  %d\nformat    %x\n", int(level),
                unsigned(d.offset), int(d.width), int(d.height), unsigned(d.format));
    return 1;
}

// Frees all that the driver holds for a surface. Unloading has to come before the record is
// erased, because it finds the copies through the record. The surface itself stays and can be
// given a new part later.
void release_part(sSurface* s)
{
    Dx_surface_part* p = part_of(s);
    if (!p)
        return;
    dx_unlock_all(s);
    s3_unload_texture(s);
    if (S3_record* r = record_of(s))
        release_copies(*r);
    records.erase(s);
    for (std::int32_t l = p->levels - 1; l >= 0; --l)
        disp_surface_release(p->level[l]);
    delete p;
    s->driver = nullptr;
}

std::int32_t s3_create_level_surfaces(sSurface* s)
{
    if (!s || !dx.dd || !s3_set_surface_format(s))
        return 0;
    const bool texture = is_texture(s);
    // A texture goes to video memory only if it asks for it and the device has the texture memory
    // capability; otherwise it lives in system memory and is copied up when loaded.
    const bool video = (s->flags & S3SF_WANTS_VIDEO) && (!texture || (gscreen.caps & SCAP_TEXTURE_MEMORY));
    auto* p = new Dx_surface_part{};
    S3_record r;
    p->format = s3_formats[kind_of(s)].format;
    // top_mip_level is an index, hence the 1: a texture 256 wide with a top level of 3 gets four
    // surfaces, 256, 128, 64 and 32 wide.
    p->levels = texture ? std::min(s->top_mip_level + 1, MAX_LEVELS) : 1;
    p->flags = video ? std::uint32_t{DXS_VIDEO} : 0u;
    if (s->flags & SURF_COLOUR_KEY)
        p->flags |= DXS_KEYED_FORMAT;
    else if (s->pixel_flags & 0x200)
        p->flags |= DXS_ALPHA_FORMAT;
    r.levels = p->levels;
    r.flags = (video ? std::uint32_t{S3T_VIDEO} : 0u) | ((s->pixel_flags & 0x300) ? std::uint32_t{S3T_ALPHA} : 0u);
    s->driver = p;
    for (std::int32_t l = 0; l < p->levels; ++l) {
        Disp_surface_desc d;
        d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
        d.caps = (video ? DISP_SCAPS_VIDEOMEMORY : DISP_SCAPS_SYSTEMMEMORY) | (texture ? std::uint32_t{DISP_SCAPS_TEXTURE} : 0u);
        d.width = std::max(1, s->width >> l);
        d.height = std::max(1, s->height >> l);
        d.format = p->format;
        bool ok = dx_keep(disp_create_surface(dx.dd, d, &p->level[l])) == DISP_OK;
        if (!ok)
            dx_warn(1, "Unable to create surface");
        else if ((s->flags & SURF_COLOUR_KEY) && dx_keep(disp_surface_set_color_key(p->level[l], 0, 0)) != DISP_OK)
            dx_warn(1, "Unable to set source colour key on surface");
        ok = ok && describe(p->level[l], texture, r.level[l].own);
        if (!ok) {
            // Releases from the failed level down to 0. The null test is for a level whose
            // creation itself failed; the part was zeroed when allocated, so the pointer can be
            // relied on.
            for (std::int32_t k = l; k >= 0; --k)
                if (p->level[k])
                    disp_surface_release(p->level[k]);
            delete p;
            s->driver = nullptr;
            return 0;
        }
    }
    // Stored last, so a failed creation leaves neither a part nor a record behind.
    records[s] = r;
    return 1;
}

void s3_free_surface(sSurface* s)
{
    // The screen surface stands for the display buffers, which are released with the display and
    // not here.
    if (!s || s == dx_screen_surface())
        return;
    release_part(s);
}

// Restores what the display lost and loads the lost surfaces again.
std::int32_t s3_restore_surfaces()
{
    if (!dx_restore_surfaces())
        return 0;
    // A loader called from this loop must not free its own surface, since release_part would erase
    // the record the loop is standing on.
    for (auto& [s, r] : records) {
        Dx_surface_part* p = part_of(s);
        bool lost = false;
        for (std::int32_t l = 0; l < p->levels; ++l)
            lost |= disp_surface_is_lost(p->level[l]) == DISP_ERR_SURFACELOST;
        for (std::int32_t l = 0; l < r.levels; ++l)
            lost |= r.level[l].video && disp_surface_is_lost(r.level[l].video) == DISP_ERR_SURFACELOST;
        if (!lost)
            continue;
        // The copies are dropped and not restored: the next selection loads the texture again and
        // makes new ones.
        s3_unload_texture(s);
        for (std::int32_t l = 0; l < p->levels; ++l)
            if (dx_keep(disp_surface_restore(p->level[l])) != DISP_OK)
                return 0;
        if (s->loader)
            s->loader(s, s->loader_record);
    }
    return 1;
}

}  // namespace

// Sends the words whose mask bit is set and whose value differs from the last one accepted. forced
// skips the comparison, for a new renderer whose state is not known to match s3.sent.
void s3_apply_state_block(const S3_state_block& block, bool forced)
{
    if (!s3.fn)
        return;
    for (int i = 0; i < 5; ++i) {
        if (!(block.mask & (1u << i)))
            continue;
        if (!forced && block.value[i] == s3.sent.value[i])
            continue;
        if (s3.fn->set_state(S3_BLOCK_STATES[i], block.value[i]) == 1)
            s3.sent.value[i] = block.value[i];
    }
}

std::int32_t s3_set_render_param(std::int32_t kind, std::int32_t value)
{
    switch (kind) {
        case RPARAM_SCENE: {
            const std::int32_t old = s3.scene;
            switch (value) {
                case 1:
                case 2:
                    // True in two cases: entering scene 2 from another state, and going from 2 to
                    // 1. Asking for 2 while in 2, or for 1 from 1 or 3, leaves the 2D lock alone.
                    if ((value == 1) == (old == 2))
                        release_2d_lock();
                    break;
                case 3:
                    if (old == 2)
                        release_2d_lock();
                    else if (old != 1)
                        dx_warn(0, "End of scene when already at end of scene");
                    break;
                default:
                    stop("Illegal scene type requested");
            }
            s3.scene = value;
            return old;
        }
        case RPARAM_FOG_COLOUR: {
            const std::int32_t old = std::int32_t(s3.fog_colour);
            const auto w = std::uint32_t(value);
            const sColour c{std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16), 0xFF};
            s3.fog_colour = encode_screen(&c);
            return old;
        }
        case RPARAM_FILL_MODE: {
            const std::int32_t old = s3.fill_mode;
            s3.fill_mode = value;
            return old;
        }
        default:
            return -1;
    }
}

// The surface flags must be final before this call, since kind_of reads them. The format fields
// are written first so that set_pixel_format_funcs finds them in place.
std::int32_t s3_set_surface_format(sSurface* s)
{
    const S3_format& f = s3_formats[kind_of(s)];
    s->pixel_flags = f.pixel_flags;
    std::memcpy(s->layout, f.layout, sizeof s->layout);
    return set_pixel_format_funcs(s);
}

void s3_bind_render_states()
{
    gfx_driver_slots.drv_set_render_param = s3_set_render_param;
    gfx_driver_slots.drv_set_render_flag = s3_set_render_flag;
    gfx_driver_slots.drv_set_render_flags = s3_set_render_flags;
    gfx_driver_slots.drv_set_texture_filters = s3_set_texture_filters;
}

void s3_bind_drawing()
{
    GDriver_slots& d = gfx_driver_slots;
    d.drv_create_surface = s3_create_level_surfaces;
    d.drv_free_surface = s3_free_surface;
    d.drv_restore_surfaces = s3_restore_surfaces;
    d.drv_load_texture = s3_load_texture;
    d.drv_unload_texture = s3_unload_texture;
    d.drv_select_texture = s3_select_texture;
    d.drv_select_surface = s3_select_surface;
    d.drv_clear = s3_clear;
    d.drv_pixel = s3_pixel;
    d.drv_pixel_list = s3_pixel_list;
    d.drv_span = s3_span;
    d.drv_masked_span = s3_masked_span;
    d.drv_line = s3_line;
    d.drv_fill_rect = s3_fill_rect;
    d.drv_fill_polygon = s3_fill_polygon;
    d.drv_clear_view = s3_clear_view;
    d.drv_points_3d = s3_points_3d;
    d.drv_lines_3d = s3_lines_3d;
    d.drv_polygon_3d = s3_polygon_3d;
    // The lists are emptied without releasing anything, so the textures must have been unloaded
    // before; teardown does that through s3_release_all_textures.
    resident.clear();
    loaded.clear();
    s3.texture = nullptr;
}

// bits picks what goes: 1 for surfaces that are not textures, 2 for textures in system memory, 4
// for textures in video memory. A value of 6 frees the textures and keeps the rest. The surfaces
// stay in the list, so s3_recreate_driver_surfaces can find them again.
void s3_free_driver_surfaces(std::uint32_t bits)
{
    sList_node* list = surface_list();
    if (!list)
        return;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* s = reinterpret_cast<sSurface*>(n->data);
        if (s->driver)
            dx_unlock_all(s);  // kept or freed, no lock outlives a rebuild
        const S3_record* r = record_of(s);
        if (!s->driver || !r)
            continue;
        const bool video = r->flags & S3T_VIDEO;
        if ((!is_texture(s) && (bits & 1)) || (is_texture(s) && !video && (bits & 2)) ||
            (is_texture(s) && video && (bits & 4)))
            release_part(s);
    }
}

void s3_release_all_textures()
{
    // Walks a copy, because unloading takes the texture out of loaded.
    for (sSurface* s : std::vector<sSurface*>(loaded))
        s3_unload_texture(s);
    resident.clear();
    loaded.clear();
    s3.texture = nullptr;
}

void s3_recreate_driver_surfaces()
{
    sList_node* list = surface_list();
    if (!list)
        return;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* s = reinterpret_cast<sSurface*>(n->data);
        // Surfaces that kept their part through a rebuild are left as they are. A new part starts
        // without the old pixels, so the surface's loader is asked to fill it.
        if (!s->driver && s != dx_screen_surface() && s3_create_level_surfaces(s) && s->loader)
            s->loader(s, s->loader_record);
    }
}

std::int32_t s3_resident_count() { return std::int32_t(resident.size()); }
// An index out of range, negative ones included, throws std::out_of_range.
sSurface* s3_resident_at(std::int32_t i) { return resident.at(std::size_t(i)); }
std::int32_t s3_loaded_count() { return std::int32_t(loaded.size()); }
