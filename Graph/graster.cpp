/*
 * Draws the polygons of one view element through the driver slots. raster_begin_element loads the
 * file-level drawing state (flags, translucency, shaders) that the vertex and line code reads, so
 * it must run before anything is drawn. Unclipped polygons go through draw_gpolygon_chain; the
 * clipping variants share draw_outline, which cuts the outline before building vertices. Both
 * paths project points on demand, using a frame stamp to avoid repeated work on shared points, and
 * both select textures through a cache of the driver's current choice. Shapes are also drawn in a
 * depth order kept for each viewing octant.
 */
#include "Graph/graster.h"

#include <algorithm>

#include "core/list.h"
#include "Graph/gclip.h"
#include "Graph/gdriver.h"
#include "Graph/glight.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gsubdiv.h"

namespace {

// Set by raster_begin_element and kept until its next call; build_vertex and draw_gline read this
// state instead of taking the element as an argument.
std::uint32_t draw_flags = 0;
std::uint32_t translucent = 0;
Point_shader point_sh = shade_point_sun;
Line_shader line_sh = shade_line_sun;
// What the driver was last told to use. select_texture_for compares against this pair to skip
// repeated selections, so a change of the driver's texture must be recorded here too.
sSurface* current_texture = nullptr;
std::int32_t current_mip = 0;

struct Octant_angles {
    GAngle pitch, heading;
};
// Indexed by the octant number of draw_shape_element: 4, 2 and 1 are added for a viewer x, y and z
// that is not negative. Headings are negative in entries 4 to 7 and larger in size in the odd
// entries; the pitch is positive where just one of the y and z bits is set.
constexpr Octant_angles octant_angles[VIEW_OCTANTS] = {
    {-8190, 8190}, {8190, 24570}, {8190, 8190}, {-8190, 24570},
    {-8190, -8190}, {8190, -24570}, {8190, -8190}, {-8190, -24570},
};

// A stamp equal to the frame counter means the point already has this frame's projection, so
// polygons that share a point do not project it again.
void ensure_projected(GPoint* p)
{
    if (p->stamp != gscreen.frame_counter)
        gscreen.project(p);
}

GVector view_normal(const GVector& n)
{
    GVector out;
    rotate_by_current(n, out);
    return out;
}

// The back-face test: true when the polygon faces the viewer.
bool faces_viewer(GPolygon* p, const GVector& n)
{
    GPoint* first = p->points[0];
    ensure_projected(first);
    // The viewer is the origin of view space, so the view position is also the direction from the
    // viewer to the point. A negative product means that the normal points back at the viewer;
    // zero, a polygon seen edge on, counts as facing away.
    const std::int64_t dot = (first->view.x >> 12) * n.x + (first->view.y >> 12) * n.y + (first->view.z >> 12) * n.z;
    return dot < 0;
}

// The mip level follows the depth of the polygon's first point, which must be projected by now; in
// both drawing paths faces_viewer has seen to that.
void select_texture_for(GPolygon* p)
{
    if (!p->texture) {
        if (current_texture)
            raster_select_no_texture();
        return;
    }
    const sSurface* t = p->texture;
    const GPoint* first = p->points[0];
    std::int32_t level = 0;
    std::int64_t e = t->mip_switch;
    // Undoes the point's scale shift so that depths from differently scaled elements compare
    // alike; the clamp keeps the shift count legal.
    const std::int64_t d = (first->view.z >> 12) << std::clamp(first->shift, 0, 31);
    // The depth limit doubles with each level. With mip_switch 1000 and a depth of 5000 it runs
    // 1000, 2000, 4000, 8000, which gives level 3 unless top_mip_level stops it earlier.
    while (e < d && level < t->top_mip_level) {
        e *= 2;
        ++level;
    }
    if (p->texture != current_texture || level != current_mip) {
        gfx_driver_slots.drv_select_texture(p->texture, level);
        current_texture = p->texture;
        current_mip = level;
    }
}

// Generated coordinates stop at the ends of the 16-bit range instead of wrapping to the other side
// of the texture.
std::uint32_t clamp_tex(std::int64_t v)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
}

// Fills one driver vertex from a projected point. Coordinates from the texture pair are written
// first and may be replaced by generated ones; poly_n is the face normal already turned into view
// space.
void build_vertex(GPoint* pt, const GTexpair* pair, const GPolygon* poly, const GVector& poly_n, GVertex* v)
{
    const bool textured = poly->texture != nullptr;
    v->x = pt->sx;
    v->y = pt->sy;
    v->z = pt->depth;
    v->u = v->v = 0;
    if (textured && pair) {
        v->u = static_cast<std::uint32_t>(pair->u);
        v->v = static_cast<std::uint32_t>(pair->v);
    }
    v->colour = colour_word(poly->colour);
    v->specular = 0;
    v->flags = translucent;
    GVector n = poly_n;
    const bool own_normal = (draw_flags & EF_POINT_NORMALS) != 0;
    if (own_normal) {
        n = view_normal(pt->normal);
        // Callers raise this once per polygon, which suits a shared face normal; with point
        // normals it has to be raised again for every vertex.
        gshade.recompute = 1;
    }
    // With a point normal, n.x of -4096 gives 0, 0 gives 0x8000, and 4096 gives 0x10000, held to
    // 0xFFFF. With the face normal the screen position is mixed in: sx equal to centre_qx and n.x
    // of 0 give 0x4000 + 0x4000 = 0x8000. The max with 1 prevents a division by zero.
    if (textured && (draw_flags & EF_GEN_U))
        v->u = own_normal ? clamp_tex(std::int64_t{n.x} * 8 + 0x8000)
                          : clamp_tex(std::int64_t{pt->sx} * 0x4000 / std::max(gscreen.centre_qx, 1) +
                                      std::int64_t{n.x} * 4 + 0x4000);
    if (textured && (draw_flags & EF_GEN_V))
        v->v = own_normal ? clamp_tex(std::int64_t{n.y} * 8 + 0x8000)
                          : clamp_tex(std::int64_t{pt->sy} * 0x4000 / std::max(gscreen.centre_qy, 1) +
                                      std::int64_t{n.y} * 4 + 0x4000);
    gshade.untextured = textured ? 0 : 1;
    // The shader comes last because it is handed the vertex with its base colour and coordinates
    // in place.
    point_sh(pt, n, v);
}

using Edge_op = std::int32_t (*)(Clip_end&, Clip_end&);

// The depth plane an outline is cut against before the side passes, if there is one.
enum class First_pass { none, far, near };

// Clips a polygon of three or four points against one plane after another and draws what is left.
// Answers 0 for a back face or an unsupported count, but 1 for an outline clipped away entirely;
// two points are handed to draw_gline with its own result.
std::int32_t draw_outline(GPolygon* p, First_pass first)
{
    if (p->count == 2)
        return draw_gline(p->points[0], p->points[1], p->normal, p->colour);
    if (p->count < 3 || p->count > 4)
        return 0;
    // Must come before the first pass: the pools serve one polygon at a time, and outline entries
    // may refer to them until the vertices are built.
    clip_reset_scratch();
    const GVector n = view_normal(p->normal);
    if (!faces_viewer(p, n))
        return 0;
    const bool textured = p->texture != nullptr;
    // The passes read one array and write the other, swapping roles after each pass.
    Clip_end outline[2][RASTER_MAX_VERTICES];
    int count = p->count;
    for (int i = 0; i < count; ++i)
        outline[0][i] = {p->points[i], textured ? &p->tex[i] : nullptr};
    struct Pass {
        std::int32_t flag;
        Edge_op op;
    };
    Pass passes[3];
    int pass_count = 0;
    if (first == First_pass::far)
        passes[pass_count++] = {CLIP_FAR, textured ? clip_edge_far_textured : clip_edge_far};
    else if (first == First_pass::near)
        passes[pass_count++] = {CLIP_NEAR, textured ? clip_edge_near_textured : clip_edge_near};
    passes[pass_count++] = {CLIP_X, textured ? clip_edge_x_textured : clip_edge_x};
    passes[pass_count++] = {CLIP_Y, textured ? clip_edge_y_textured : clip_edge_y};

    int from = 0;
    for (int k = 0; k < pass_count; ++k) {
        Clip_end* in = outline[from];
        Clip_end* out = outline[1 - from];
        int emitted = 0;
        bool full = false;
        auto emit = [&](const Clip_end& c) {
            if (emitted >= RASTER_MAX_VERTICES)
                full = true;
            else
                out[emitted++] = c;
        };
        for (int i = 0; i < count; ++i) {
            // Copies, because the edge routine may move both ends while the next edge still needs
            // the unclipped point from the input array.
            Clip_end a = in[i];
            Clip_end b = in[(i + 1) % count];
            ensure_projected(a.p);
            ensure_projected(b.p);
            // An edge with neither end flagged adds just its start, since its end is the start of
            // the next edge. For a flagged edge, 0 adds nothing, 1 adds a, and 2 adds both. A
            // square with one corner outside thus grows to five points if the leaving edge answers
            // 2 and the other three 1.
            if ((a.p->clip | b.p->clip) & passes[k].flag) {
                const std::int32_t r = passes[k].op(a, b);
                if (r >= 1)
                    emit(a);
                if (r == 2)
                    emit(b);
            } else {
                emit(a);
            }
        }
        // An outline that outgrows the vertex arrays or the scratch pools is
        // not drawn this frame.
        if (full || clip_scratch_overflowed())
            return 1;
        count = emitted;
        from = 1 - from;
        if (count < 3)
            return 1;
    }
    GVertex vertices[RASTER_MAX_VERTICES];
    for (int i = 0; i < count; ++i)
        build_vertex(outline[from][i].p, outline[from][i].t, p, n, &vertices[i]);
    select_texture_for(p);
    gfx_driver_slots.drv_polygon_3d(count, vertices);
    return 1;
}

// The list stores polygon pointers as integers, hence the cast. A polygon without points yields
// INT32_MIN and so ranks behind those with greater depth.
std::int32_t polygon_max_z(std::uintptr_t data)
{
    const auto* p = reinterpret_cast<const GPolygon*>(data);
    std::int64_t z = INT64_MIN;
    for (int i = 0; i < std::clamp(p->count, 0, 4); ++i)
        z = std::max(z, p->points[i]->view.z);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(z, INT32_MIN, INT32_MAX));
}

// Greater depth goes first, so nearer polygons are drawn over farther ones; equal depths answer 0.
int order_before(std::uintptr_t new_data, std::uintptr_t old_data)
{
    return polygon_max_z(new_data) > polygon_max_z(old_data);
}

}  // namespace

// Use this rather than the bare driver slot: with a stale current_texture, select_texture_for
// would skip a selection the driver needs.
void raster_select_no_texture()
{
    gfx_driver_slots.drv_select_texture(nullptr, 0);
    current_texture = nullptr;
    current_mip = 0;
}

void raster_begin_element(const GElement* e)
{
    draw_flags = e->flags;
    translucent = e->flags & EF_TRANSLUCENT;
    // A shader set on the element wins over the one in glights.
    point_sh = e->point_shader ? e->point_shader : glights.point_shader;
    line_sh = e->line_shader ? e->line_shader : glights.line_shader;
    gshade.element_flags = e->flags;
}

// The path without clipping. A point with any clip flag ends the whole chain with 0; polygons
// already sent to the driver stay drawn.
std::int32_t draw_gpolygon_chain(GPolygon* first)
{
    for (GPolygon* p = first; p; p = p->next) {
        gshade.recompute = 1;
        if (p->count == 2) {
            draw_gline(p->points[0], p->points[1], p->normal, p->colour);
            continue;
        }
        if (p->count < 3 || p->count > 4)
            continue;
        const GVector n = view_normal(p->normal);
        if (!faces_viewer(p, n))
            continue;
        select_texture_for(p);
        for (int i = 0; i < p->count; ++i) {
            ensure_projected(p->points[i]);
            if (p->points[i]->clip)
                return 0;  // the element's sphere test should have routed it to a clipping path
        }
        GVertex vertices[4];
        for (int i = 0; i < p->count; ++i)
            build_vertex(p->points[i], p->texture ? &p->tex[i] : nullptr, p, n, &vertices[i]);
        gfx_driver_slots.drv_polygon_3d(p->count, vertices);
    }
    return 1;
}

std::int32_t draw_gpolygon(GPolygon* p)
{
    return draw_outline(p, First_pass::none);
}

std::int32_t draw_gpolygon_far(GPolygon* p)
{
    return draw_outline(p, First_pass::far);
}

std::int32_t draw_gpolygon_clipped(GPolygon* p)
{
    return draw_outline(p, First_pass::near);
}

std::int32_t draw_gline(GPoint* a, GPoint* b, const GVector& normal, const sColour& colour)
{
    // Projecting the originals before they are copied keeps the result for other polygons that use
    // these points.
    ensure_projected(a);
    ensure_projected(b);
    // The points may be shared with other polygons of the shape: clip copies.
    GPoint ca = *a, cb = *b;
    std::int32_t first[3], second[3];
    const std::int32_t r = clip_segment(ca, cb, first, second);
    if (r == 0)
        return 0;
    // Lines are drawn untextured. The next textured polygon finds the cache empty and selects its
    // texture again.
    if (current_texture)
        raster_select_no_texture();
    const GVector n = view_normal(normal);
    GVertex va{}, vb{};
    va.x = first[0], va.y = first[1], va.z = first[2];
    va.colour = vb.colour = colour_word(colour);
    va.flags = vb.flags = translucent;
    // The segment shrank to a single point, so both shader ends get the same point and one driver
    // point is drawn.
    if (r == 1) {
        vb = va;
        line_sh(&ca, &ca, n, &va, &vb);
        gfx_driver_slots.drv_points_3d(1, &va);
        return 1;
    }
    vb.x = second[0], vb.y = second[1], vb.z = second[2];
    line_sh(&ca, &cb, n, &va, &vb);
    gfx_driver_slots.drv_lines_3d(&va, &vb);
    return 1;
}

// Uses the points' view fields as working space for the rotated positions, so projections made
// earlier this frame are lost and the stamps are set back. The returned list refers to the
// polygons without copying them.
sList_node* polygon_order(GShape* shape, GAngle pitch, GAngle heading)
{
    sList_node* list = list_new();
    for (GPolygon* p = shape->chain; p; p = p->next)
        list_push_tail(reinterpret_cast<std::uintptr_t>(p), list);
    GMatrix m = identity_matrix;
    angles_to_matrix({pitch, heading, 0}, &m);
    for (GPolygon* p = shape->chain; p; p = p->next)
        for (int i = 0; i < std::clamp(p->count, 0, 4); ++i) {
            GPoint* q = p->points[i];
            const std::int64_t x = q->pos.x, y = q->pos.y, z = q->pos.z;
            q->view = {(x * m.m[0] + y * m.m[3] + z * m.m[6]) >> 12, (x * m.m[1] + y * m.m[4] + z * m.m[7]) >> 12,
                       (x * m.m[2] + y * m.m[5] + z * m.m[8]) >> 12};
            // The slots no longer hold this frame's projection.
            q->stamp = gscreen.frame_counter - 1;
        }
    // Sorting has to wait until all points are rotated, since the comparison reads their view
    // depth.
    list_sort(list, order_before);
    return list;
}

GPolygon* list_to_chain(sList_node* list)
{
    GPolygon* first = nullptr;
    GPolygon* last = nullptr;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* p = reinterpret_cast<GPolygon*>(n->data);
        if (last)
            last->next = p;
        else
            first = p;
        last = p;
    }
    // The polygons still carry links from an earlier order. If A, B, C becomes C, A, B, the old
    // link from B to C would close a loop.
    if (last)
        last->next = nullptr;
    return first;
}

// Finds the viewer's octant in the shape's own frame, links the chain in the order for that
// octant, and then picks a drawing path by the clip flags.
std::int32_t draw_shape_element(GElement* e, std::int32_t depth, std::int32_t radius)
{
    const bool gouraud_switch = (gscreen.flags & GCF_SHAPE_GOURAUD) && !(gscreen.driver_flags & RF_GOURAUD);
    if (gouraud_switch) {
        gfx_driver_slots.drv_set_render_flag(RF_GOURAUD, 1);
        gscreen.driver_flags |= RF_GOURAUD;
    }
    raster_begin_element(e);
    GShape* shape = e->shape();
    const std::int32_t k = e->shift;
    GVector v{narrow32((std::int64_t{gview.viewer.x} - e->position.x) >> k),
              narrow32((std::int64_t{gview.viewer.y} - e->position.y) >> k),
              narrow32((std::int64_t{gview.viewer.z} - e->position.z) >> k)};
    if (e->matrix)
        unrotate_vector(v, v, e->matrix);
    // A viewer at (5, -3, 0) gives 4 + 0 + 1 = 5.
    const int octant = (v.x >= 0 ? 4 : 0) + (v.y >= 0 ? 2 : 0) + (v.z >= 0 ? 1 : 0);
    // The order is built the first time the shape is seen from an octant and reused afterwards, so
    // later changes to the points do not alter it here.
    if (!shape->orders[octant])
        shape->orders[octant] = polygon_order(shape, octant_angles[octant].pitch, octant_angles[octant].heading);
    // Relinked on every draw, because the previous draw may have used another octant.
    shape->chain = list_to_chain(shape->orders[octant]);

    for (GPolygon* p = shape->chain; p; p = p->next)
        keep_colour_model(p);
    const std::uint32_t f = e->flags;
    if (!(f & EF_CLIP_ALL)) {
        gshade.recompute = 1;
        draw_gpolygon_chain(shape->chain);
    } else {
        for (GPolygon* p = shape->chain; p; p = p->next) {
            gshade.recompute = 1;
            if (f & EF_CLIP_NEAR)
                draw_gpolygon_clipped(p);
            else if (f & EF_CLIP_FAR)
                draw_gpolygon_far(p);
            else if (gscreen.driver_flags & RF_PERSPECTIVE)
                draw_gpolygon(p);
            else if (depth < 4 * std::int64_t{radius} && p->texture)
                draw_gpolygon_subdivided(p);
            else
                draw_gpolygon(p);
        }
    }
    // Undoes the switch just when it was made above, in the driver and in the flag copy alike.
    if (gouraud_switch) {
        gfx_driver_slots.drv_set_render_flag(RF_GOURAUD, 0);
        gscreen.driver_flags &= ~RF_GOURAUD;
    }
    return 1;
}

std::int32_t draw_polygon_element(GElement* e, std::int32_t depth, std::int32_t radius)
{
    raster_begin_element(e);
    GPolygon* p = e->polygon();
    keep_colour_model(p);
    gshade.recompute = 1;
    const std::uint32_t f = e->flags;
    const bool perspective = (gscreen.driver_flags & RF_PERSPECTIVE) != 0;
    if (!(f & EF_CLIP_ALL))
        return draw_gpolygon_chain(p);  // a part is a chain of one
    // Unlike in a shape, a textured part at the near plane is subdivided when the driver has no
    // perspective flag.
    if (f & EF_CLIP_NEAR)
        return (perspective || !p->texture) ? draw_gpolygon_clipped(p) : draw_gpolygon_subdivided(p);
    if (f & EF_CLIP_FAR)
        return draw_gpolygon_far(p);
    if (perspective || !p->texture || depth >= 4 * std::int64_t{radius})
        return draw_gpolygon(p);
    return draw_gpolygon_subdivided(p);
}
