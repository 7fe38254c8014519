/*
 * Draws a triangle or quad by splitting it into four until each piece is small enough on screen or
 * the depth limit is reached. draw_gpolygon_subdivided projects stale corners and loads normal and
 * colour into a shared record; the recursive functions halve edges in view space and project each
 * midpoint; draw_piece fills in corners and texture and draws. The two records are reused from
 * piece to piece, so this path is not re-entrant.
 */
#include "Graph/gsubdiv.h"

#include <algorithm>
#include <cstdlib>

#include "Graph/graster.h"
#include "Graph/gscreen.h"

namespace {

GPolygon triangle_record = [] {
    GPolygon p{};
    p.count = 3;
    return p;
}();
GPolygon quad_record = [] {
    GPolygon p{};
    p.count = 4;
    return p;
}();

// Each level multiplies the pieces by four, so a limit of n means at most 4^n draws per polygon.
std::int32_t subdivide_limit = SUBDIVIDE_DEPTH;

std::int64_t half_sum(std::int64_t a, std::int64_t b)
{
    return (a + b) >> 1;  // rounding down
}

// Halves in view space and then projects, since averaging screen positions would ignore
// perspective. The normal is a's, not a blend.
GPoint midpoint(const GPoint& a, const GPoint& b, std::int32_t shift)
{
    GPoint m{};
    m.view = {half_sum(a.view.x, b.view.x), half_sum(a.view.y, b.view.y), half_sum(a.view.z, b.view.z)};
    m.normal = a.normal;
    project_midpoint(&m, shift);
    return m;
}

GTexpair mid_pair(const GTexpair& a, const GTexpair& b)
{
    return {static_cast<std::int32_t>(half_sum(a.u, b.u)), static_cast<std::int32_t>(half_sum(a.v, b.v))};
}

// Widened to 64 bits because sx and sy may be clamped to the ends of the 32-bit range, where a
// 32-bit difference would overflow.
std::int64_t manhattan(const GPoint* a, const GPoint* b)
{
    return std::llabs(std::int64_t{a->sx} - b->sx) + std::llabs(std::int64_t{a->sy} - b->sy);
}

bool behind(const GPoint* p)
{
    return (p->clip & CLIP_NEAR) != 0;
}

// The points may be locals of the recursion, so the pointers left in the record are valid only
// until the calling level returns.
void draw_piece(GPolygon& record, GPoint* const* pts, sSurface* texture, const GTexpair* tex, bool any_behind)
{
    for (int i = 0; i < record.count; ++i) {
        record.points[i] = pts[i];
        record.tex[i] = tex[i];
    }
    record.texture = texture;
    record.next = nullptr;
    if (any_behind)
        draw_gpolygon_clipped(&record);
    else
        draw_gpolygon(&record);
}

}  // namespace

// Needs m->view already set. Applies the near test and side flags of project_point, but sets no
// CLIP_FAR.
void project_midpoint(GPoint* m, std::int32_t shift)
{
    m->shift = shift;
    m->clip = 0;
    m->stamp = gscreen.frame_counter;
    if (m->view.z < near_limit(shift)) {
        m->clip = CLIP_NEAR;
        return;
    }
    // Large scale shifts can make the divisor 0 just beyond the near plane.
    const std::int64_t d = std::max<std::int64_t>(m->view.z / std::max(gscreen.zoom_divisor, 1), 1);
    const std::int64_t sx = gscreen.centre_qx + m->view.x / d;
    const std::int64_t sy = gscreen.centre_qy - m->view.y / d;
    m->sx = static_cast<std::int32_t>(std::clamp<std::int64_t>(sx, INT32_MIN, INT32_MAX));
    m->sy = static_cast<std::int32_t>(std::clamp<std::int64_t>(sy, INT32_MIN, INT32_MAX));
    m->depth = static_cast<std::int32_t>(std::clamp<std::int64_t>(m->view.z >> 12, INT32_MIN, INT32_MAX));
    if (sx < gscreen.view_left || sx > gscreen.view_right)
        m->clip |= CLIP_X;
    if (sy < gscreen.view_top || sy > gscreen.view_bottom)
        m->clip |= CLIP_Y;
}

// Size is the Manhattan length of p0p1 plus p0p2, in quarter pixels. A corner behind the near
// plane has no usable screen position, so SUBDIVIDE_NEAR_EXTENT stands in. The pieces are three
// corner triangles and the middle one, each with the winding of the parent.
void subdivide_triangle(GPoint* p0, GPoint* p1, GPoint* p2, sSurface* texture, const GTexpair* tex,
                        std::int32_t depth)
{
    if (behind(p0) && behind(p1) && behind(p2))
        return;
    const bool any_behind = behind(p0) || behind(p1) || behind(p2);
    if (depth > 0) {
        const std::int64_t extent = any_behind ? SUBDIVIDE_NEAR_EXTENT : manhattan(p0, p1) + manhattan(p0, p2);
        if (extent > SUBDIVIDE_EXTENT) {
            // The first corner's shift serves for all midpoints, so the corners must share one
            // scale.
            const std::int32_t s = p0->shift;
            GPoint m01 = midpoint(*p0, *p1, s), m12 = midpoint(*p1, *p2, s), m02 = midpoint(*p0, *p2, s);
            const GTexpair t01 = mid_pair(tex[0], tex[1]), t12 = mid_pair(tex[1], tex[2]),
                           t02 = mid_pair(tex[0], tex[2]);
            const GTexpair a[3] = {tex[0], t01, t02}, b[3] = {t01, tex[1], t12}, c[3] = {t01, t12, t02},
                           d[3] = {t02, t12, tex[2]};
            subdivide_triangle(p0, &m01, &m02, texture, a, depth - 1);
            subdivide_triangle(&m01, p1, &m12, texture, b, depth - 1);
            subdivide_triangle(&m01, &m12, &m02, texture, c, depth - 1);
            subdivide_triangle(&m02, &m12, p2, texture, d, depth - 1);
            return;
        }
    }
    GPoint* pts[3] = {p0, p1, p2};
    draw_piece(triangle_record, pts, texture, tex, any_behind);
}

// Measured along both diagonals. Each piece keeps its original corner at the same place in the
// argument list, which preserves winding and texture order.
void subdivide_quad(GPoint* p0, GPoint* p1, GPoint* p2, GPoint* p3, sSurface* texture, const GTexpair* tex,
                    std::int32_t depth)
{
    if (behind(p0) && behind(p1) && behind(p2) && behind(p3))
        return;
    const bool any_behind = behind(p0) || behind(p1) || behind(p2) || behind(p3);
    const std::int64_t extent = any_behind ? SUBDIVIDE_NEAR_EXTENT : manhattan(p0, p2) + manhattan(p1, p3);
    if (depth > 0 && extent > SUBDIVIDE_EXTENT) {
        const std::int32_t s = p0->shift;
        GPoint m01 = midpoint(*p0, *p1, s), m12 = midpoint(*p1, *p2, s), m23 = midpoint(*p2, *p3, s),
               m03 = midpoint(*p0, *p3, s);
        // Built from the same two edges as tc, so position and texture agree at the centre.
        GPoint c = midpoint(m03, m12, s);
        const GTexpair t01 = mid_pair(tex[0], tex[1]), t12 = mid_pair(tex[1], tex[2]), t23 = mid_pair(tex[2], tex[3]),
                       t03 = mid_pair(tex[0], tex[3]), tc = mid_pair(t03, t12);
        const GTexpair a[4] = {tex[0], t01, tc, t03}, b[4] = {t01, tex[1], t12, tc}, cc[4] = {tc, t12, tex[2], t23},
                       d[4] = {t03, tc, t23, tex[3]};
        subdivide_quad(p0, &m01, &c, &m03, texture, a, depth - 1);
        subdivide_quad(&m01, p1, &m12, &c, texture, b, depth - 1);
        subdivide_quad(&c, &m12, p2, &m23, texture, cc, depth - 1);
        subdivide_quad(&m03, &c, &m23, p3, texture, d, depth - 1);
        return;
    }
    GPoint* pts[4] = {p0, p1, p2, p3};
    draw_piece(quad_record, pts, texture, tex, any_behind);
}

// A count of 2 is drawn as a line; counts other than 2, 3 and 4 answer 0. The 1 returned for a
// triangle or quad does not tell whether any piece was visible.
std::int32_t draw_gpolygon_subdivided(GPolygon* p)
{
    if (p->count == 2)
        return draw_gline(p->points[0], p->points[1], p->normal, p->colour);
    if (p->count != 3 && p->count != 4)
        return 0;
    // Corners shared with polygons already handled this frame are not projected again.
    for (int i = 0; i < p->count; ++i)
        if (p->points[i]->stamp != gscreen.frame_counter)
            gscreen.project(p->points[i]);
    GPolygon& record = p->count == 3 ? triangle_record : quad_record;
    record.normal = p->normal;
    record.colour = p->colour;
    if (p->count == 3)
        subdivide_triangle(p->points[0], p->points[1], p->points[2], p->texture, p->tex, subdivide_limit);
    else
        subdivide_quad(p->points[0], p->points[1], p->points[2], p->points[3], p->texture, p->tex,
                       subdivide_limit);
    return 1;
}
