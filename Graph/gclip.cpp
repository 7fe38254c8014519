/*
 * Cuts polygon edges and single line segments to the view volume, one boundary or pair of
 * boundaries at a time. Each operation first compares the two ends with the limits and makes a
 * replacement point only when the edge crosses: by bisection for the near and far limits, by
 * direct interpolation for the window sides. Replacement points and texture pairs live in two
 * shared pools, so they hold only until the next clip_reset_scratch, which clip_segment may call
 * itself. clip_segment copies the bisection results into its caller's points and needs no pool for
 * the sides.
 */
#include "Graph/gclip.h"

#include <algorithm>

#include "Graph/gscreen.h"

namespace {

GPoint scratch_points[CLIP_SCRATCH];
GTexpair scratch_pairs[CLIP_SCRATCH];
int next_point = 0;
int next_pair = 0;
// Stays set until clip_reset_scratch, so one check after the whole polygon is enough.
bool overflow = false;

// When the pools run out the last record is reused and the polygon is marked
// for dropping, so nothing is written outside them.
GPoint* new_point()
{
    if (next_point >= CLIP_SCRATCH) {
        overflow = true;
        return &scratch_points[CLIP_SCRATCH - 1];
    }
    return &scratch_points[next_point++];
}

GTexpair* new_pair()
{
    if (next_pair >= CLIP_SCRATCH) {
        overflow = true;
        return &scratch_pairs[CLIP_SCRATCH - 1];
    }
    return &scratch_pairs[next_pair++];
}

// A plain right shift rounds negative values down: -3 would give -2, while this gives -1. Rounding
// toward zero makes mirrored coordinates halve to mirrored results.
std::int64_t half_toward_zero(std::int64_t s)
{
    return s < 0 ? -((-s) >> 1) : s >> 1;
}

// Values beyond 32 bits stick at the limit instead of wrapping, so a point far off one side cannot
// reappear on the other.
std::int32_t sat32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int32_t side_flags(std::int64_t sx, std::int64_t sy)
{
    std::int32_t c = 0;
    if (sx < gscreen.view_left || sx > gscreen.view_right)
        c |= CLIP_X;
    if (sy < gscreen.view_top || sy > gscreen.view_bottom)
        c |= CLIP_Y;
    return c;
}

// The result is at least 1, which keeps the projection from dividing by zero or by a negative
// depth. With a zoom divisor of 4, z = 40 gives 10, and x = 200 then lands 20 units right of the
// centre.
std::int64_t divisor_of(std::int64_t z)
{
    // Points are projected with the zoom divisor whatever the projection kind.
    return std::max<std::int64_t>(z / std::max(gscreen.zoom_divisor, 1), 1);
}

// Projects a new point at view (x, y, z) and rebuilds its side flags.
void project_new(GPoint* q)
{
    const std::int64_t d = divisor_of(q->view.z);
    const std::int64_t sx = gscreen.centre_qx + q->view.x / d;
    const std::int64_t sy = gscreen.centre_qy - q->view.y / d;
    q->sx = sat32(sx);
    q->sy = sat32(sy);
    // The flags come from the 64-bit values, before saturation. Assigning them also drops any near
    // or far flag, as the new point lies on that limit.
    q->clip = side_flags(sx, sy);
    q->stamp = gscreen.frame_counter;
}

// A view position with its texture pair. Both go through the same halvings, so the texture follows
// the position in 3D and not on the screen.
struct Probe {
    std::int64_t x, y, z;
    std::int32_t u, v;
};

// Near cuts use shift 0 and far cuts shift 8, matching the units of near_limit and far_limit.
// Without a texture pair u and v stay 0, and the bisections do not store them.
Probe probe_of(const Clip_end& e, int shift)
{
    Probe p{e.p->view.x >> shift, e.p->view.y >> shift, e.p->view.z >> shift, 0, 0};
    if (e.t) {
        p.u = e.t->u;
        p.v = e.t->v;
    }
    return p;
}

Probe mid(const Probe& a, const Probe& b)
{
    // The texture sums are widened to 64 bits because two large coordinates can overflow 32.
    return {half_toward_zero(a.x + b.x), half_toward_zero(a.y + b.y), half_toward_zero(a.z + b.z),
            static_cast<std::int32_t>((std::int64_t{a.u} + b.u) >> 1),
            static_cast<std::int32_t>((std::int64_t{a.v} + b.v) >> 1)};
}

// Replaces `outside` (behind the near plane) by the point of the edge toward
// `inside` where it crosses the plane.
void near_bisect(Clip_end& outside, const Clip_end& inside)
{
    const std::int64_t n = near_limit(outside.p->shift);
    Probe o = probe_of(outside, 0), i = probe_of(inside, 0);
    // Needs outside.z < n < inside.z. With n = 100 and depths 0 and 400 the midpoints are 200,
    // which replaces the inside end, then 100, which ends the search; x, y, u and v have then
    // moved a quarter of the way too. The guard bounds the loop.
    for (int guard = 0; o.z < n && guard < 128; ++guard) {
        const Probe m = mid(o, i);
        if (m.z > n)
            i = m;
        else
            o = m;
    }
    GPoint* q = new_point();
    *q = GPoint{};
    q->shift = outside.p->shift;
    q->normal = inside.p->normal;
    // Depth is set to the limit itself, so a later near test of this point passes exactly.
    q->view = {o.x, o.y, n};
    q->depth = sat32(n >> 12);
    project_new(q);
    outside.p = q;
    if (outside.t) {
        GTexpair* t = new_pair();
        *t = {o.u, o.v};
        outside.t = t;
    }
}

// Replaces `beyond` (past the far distance) by the crossing toward `nearer`,
// working on coordinates shifted right 8.
void far_bisect(Clip_end& beyond, const Clip_end& nearer)
{
    const std::int64_t f = far_limit(beyond.p->shift);
    Probe b = probe_of(beyond, 8), n = probe_of(nearer, 8);
    // Needs nearer.z < f < beyond.z after the shift. A midpoint on the limit replaces the far end,
    // so the loop can stop on equality.
    for (int guard = 0; b.z != f && guard < 128; ++guard) {
        const Probe m = mid(b, n);
        if (m.z >= f)
            b = m;
        else
            n = m;
    }
    GPoint* q = new_point();
    *q = GPoint{};
    q->shift = beyond.p->shift;
    q->normal = nearer.p->normal;
    // Multiplying by 256 undoes the shift; the low 8 bits of the position are lost.
    q->view = {b.x * 256, b.y * 256, f * 256};
    q->depth = sat32(q->view.z >> 12);
    project_new(q);
    beyond.p = q;
    if (beyond.t) {
        GTexpair* t = new_pair();
        *t = {b.u, b.v};
        beyond.t = t;
    }
}

// The edge runs from a to b, and the deeper end decides whether anything is left. An edge that
// only touches the plane from behind gives 0. When b is cut the answer is 2, because b's copy must
// be emitted as well; when a is cut, its copy simply takes a's place and the answer is 1.
std::int32_t near_decision(Clip_end& a, Clip_end& b)
{
    const std::int64_t n = near_limit(a.p->shift);
    const std::int64_t az = a.p->view.z, bz = b.p->view.z;
    if (bz < az) {
        if (bz >= n)
            return 1;
        if (az <= n)
            return 0;
        near_bisect(b, a);
        return 2;
    }
    if (az >= n)
        return 1;
    if (bz <= n)
        return 0;
    near_bisect(a, b);
    return 1;
}

std::int32_t far_decision(Clip_end& a, Clip_end& b)
{
    const std::int64_t f = far_limit(a.p->shift);
    // The limit is compared with depths shifted right 8, while the ends are ordered by their full
    // depth. Two ends that differ only in the low 8 bits therefore count as equally far.
    const std::int64_t az = a.p->view.z >> 8, bz = b.p->view.z >> 8;
    if (a.p->view.z < b.p->view.z) {
        if (bz > f) {
            if (az >= f)
                return 0;
            far_bisect(b, a);
            return 2;
        }
        return 1;
    }
    if (az > f) {
        if (bz >= f)
            return 0;
        far_bisect(a, b);
        return 1;
    }
    return 1;
}

enum class Side { left, right, top, bottom };

bool vertical(Side s)
{
    return s == Side::top || s == Side::bottom;
}

std::int32_t boundary(Side s)
{
    switch (s) {
    case Side::left: return gscreen.view_left;
    case Side::right: return gscreen.view_right;
    case Side::top: return gscreen.view_top;
    default: return gscreen.view_bottom;
    }
}

// The side plane as a 3D normal, positive inside.
GVector plane_of(Side s)
{
    switch (s) {
    case Side::left: return {gscreen.Lz, 0, -gscreen.Ls};
    case Side::right: return {-gscreen.Rz, 0, gscreen.Rs};
    case Side::bottom: return {0, gscreen.Bz, -gscreen.Bs};
    default: return {0, -gscreen.Tz, gscreen.Ts};
    }
}

// segment_plane_intersect in 64 bits: far view coordinates outgrow 32 bits
// once they carry their 12 fraction bits again.
std::int64_t segment_plane64(const GVector& n, const GVector64& p, const GVector64& d, GVector64& out)
{
    const std::int64_t e = n.x * d.x + n.y * d.y + n.z * d.z;
    // For such a small e the shift below would give 0 and the division would fail. The start point
    // is answered instead, with fraction 0.
    if (e >= 0 && e < 4096) {
        out = {p.x * 4096, p.y * 4096, p.z * 4096};
        return 0;
    }
    // The extra 1024 pushes the cut slightly past the plane, to the inside. With normal (4096, 0,
    // 0), start x = -10 and direction x = 40, g becomes -41984 and e >> 12 is 40, so t is 1049 of
    // 4096 where the exact crossing is 1024. The resulting x is 1000, about a quarter of a unit
    // inside.
    std::int64_t g = n.x * p.x + n.y * p.y + n.z * p.z;
    if (g > 0)
        g += 1024;
    else if (g < 0)
        g -= 1024;
    const std::int64_t t = std::clamp<std::int64_t>(-(g / (e >> 12)), 0, 4096);
    out = {p.x * 4096 + d.x * t, p.y * 4096 + d.y * t, p.z * 4096 + d.z * t};
    return t;
}

// Finds the cut in view space as a fraction t in 4096ths and applies the same t to the texture
// pair. The outside end must be the start of the segment, because t counts from it.
void side_textured(Side s, Clip_end& outside, const Clip_end& inside)
{
    const GPoint& o = *outside.p;
    const GVector64 origin{o.view.x >> 12, o.view.y >> 12, o.view.z >> 12};
    const GVector64 dir{(inside.p->view.x >> 12) - origin.x, (inside.p->view.y >> 12) - origin.y,
                        (inside.p->view.z >> 12) - origin.z};
    GVector64 at;
    const std::int64_t t = segment_plane64(plane_of(s), origin, dir, at);
    GPoint* q = new_point();
    *q = GPoint{};
    if (outside.t) {
        GTexpair* pair = new_pair();
        *pair = *outside.t;
        if (t > 0) {
            pair->u = sat32(outside.t->u + ((std::int64_t{inside.t->u} - outside.t->u) * t >> 12));
            pair->v = sat32(outside.t->v + ((std::int64_t{inside.t->v} - outside.t->v) * t >> 12));
        }
        outside.t = pair;
    }
    q->view = at;
    q->depth = sat32(at.z >> 12);
    const std::int64_t n = near_limit(o.shift);
    // Rounding can leave the cut just in front of the near plane; raising z here keeps the divisor
    // from shrinking below its near-plane value.
    if (q->view.z < n)
        q->view.z = n;
    const std::int64_t d = divisor_of(q->view.z);
    if (!vertical(s)) {
        // The cut coordinate is set to the boundary itself and not projected, so rounding cannot
        // leave it a unit outside.
        q->sx = boundary(s);
        const std::int64_t sy = gscreen.centre_qy - q->view.y / d;
        q->sy = sat32(sy);
        q->clip = (o.clip & ~CLIP_X) | ((sy < gscreen.view_top || sy > gscreen.view_bottom) ? CLIP_Y : 0);
    } else {
        q->sy = boundary(s);
        // The other coordinate is held between left and right, so a cut at the top or bottom
        // cannot push the point out sideways.
        q->sx = sat32(std::clamp<std::int64_t>(gscreen.centre_qx + q->view.x / d, gscreen.view_left,
                                               gscreen.view_right));
        q->clip = o.clip & ~CLIP_Y;
    }
    q->stamp = gscreen.frame_counter;
    q->shift = o.shift;
    q->normal = o.normal;
    outside.p = q;
}

// Interpolates on the screen, without perspective. With the boundary at 0, an outside x of -40 and
// an inside x of 120, span is 160 and along is 40, so y and depth move a quarter of the way. The
// ends must differ on the cut axis, or span is 0; side_decision cuts only edges that truly cross.
void side_untextured(Side s, Clip_end& outside, const Clip_end& inside)
{
    const GPoint& o = *outside.p;
    const GPoint& i = *inside.p;
    const std::int32_t e = boundary(s);
    GPoint* q = new_point();
    *q = o;
    if (!vertical(s)) {
        const double span = double(i.sx) - o.sx;
        const double along = double(e) - o.sx;
        q->sx = e;
        q->sy = sat32(o.sy + static_cast<std::int64_t>((double(i.sy) - o.sy) / span * along));
        q->depth = sat32(o.depth + static_cast<std::int64_t>((double(i.depth) - o.depth) / span * along));
        q->clip = (o.clip & ~CLIP_Y) | ((q->sy < gscreen.view_top || q->sy > gscreen.view_bottom) ? CLIP_Y : 0);
    } else {
        const double span = double(i.sy) - o.sy;
        const double along = double(e) - o.sy;
        q->sy = e;
        q->sx = sat32(o.sx + static_cast<std::int64_t>((double(i.sx) - o.sx) / span * along));
        q->depth = sat32(o.depth + static_cast<std::int64_t>((double(i.depth) - o.depth) / span * along));
    }
    q->stamp = gscreen.frame_counter;
    q->shift = o.shift;
    q->normal = i.normal;
    outside.p = q;
}

// The decision for a pair of side boundaries, written for left/right on screen x.
template <bool Textured>
std::int32_t side_decision(Clip_end& a, Clip_end& b, bool y_pass)
{
    const Side lo = y_pass ? Side::top : Side::left;
    const Side hi = y_pass ? Side::bottom : Side::right;
    auto coord = [y_pass](const Clip_end& c) { return y_pass ? c.p->sy : c.p->sx; };
    auto cut = [](Side s, Clip_end& outside, const Clip_end& inside) {
        if (Textured)
            side_textured(s, outside, inside);
        else
            side_untextured(s, outside, inside);
    };
    const std::int32_t left = boundary(lo), right = boundary(hi);
    const std::int32_t av = coord(a), bv = coord(b);
    if (bv < av) {
        if (av > right) {
            if (bv >= right)
                return 0;
            cut(hi, a, b);
        }
        if (bv < left) {
            // The coordinate is read again because the cut above may have moved a. If a lies
            // exactly on this boundary, a alone is emitted, since a cut copy of b would fall on
            // the same line.
            if (coord(a) < left)
                return 0;
            if (coord(a) == left)
                return 1;
            cut(lo, b, a);
            return 2;
        }
        return 1;
    }
    if (av < left) {
        if (bv <= left)
            return 0;
        cut(lo, a, b);
    }
    if (bv > right) {
        if (coord(a) > right)
            return 0;
        if (coord(a) == right)
            return 1;
        cut(hi, b, a);
        return 2;
    }
    return 1;
}

}  // namespace

void clip_reset_scratch()
{
    next_point = next_pair = 0;
    overflow = false;
}

bool clip_scratch_overflowed()
{
    return overflow;
}

std::int32_t clip_edge_far_textured(Clip_end& a, Clip_end& b) { return far_decision(a, b); }
std::int32_t clip_edge_near_textured(Clip_end& a, Clip_end& b) { return near_decision(a, b); }
std::int32_t clip_edge_x_textured(Clip_end& a, Clip_end& b) { return side_decision<true>(a, b, false); }
std::int32_t clip_edge_y_textured(Clip_end& a, Clip_end& b) { return side_decision<true>(a, b, true); }

std::int32_t clip_edge_far(Clip_end& a, Clip_end& b)
{
    // The null pairs keep the shared decision from taking texture records from the pool, and the
    // caller's own pairs stay untouched.
    Clip_end pa{a.p, nullptr}, pb{b.p, nullptr};
    const std::int32_t r = far_decision(pa, pb);
    a.p = pa.p;
    b.p = pb.p;
    return r;
}

std::int32_t clip_edge_near(Clip_end& a, Clip_end& b)
{
    Clip_end pa{a.p, nullptr}, pb{b.p, nullptr};
    const std::int32_t r = near_decision(pa, pb);
    a.p = pa.p;
    b.p = pb.p;
    return r;
}

std::int32_t clip_edge_x(Clip_end& a, Clip_end& b) { return side_decision<false>(a, b, false); }
std::int32_t clip_edge_y(Clip_end& a, Clip_end& b) { return side_decision<false>(a, b, true); }

namespace {

// Moves `m` along the segment to `edge` on one screen axis, interpolating the
// other screen coordinate and the depth, rounded to nearest (halves away from 0).
void move_to(GPoint& m, const GPoint& other, std::int32_t edge, bool y_axis)
{
    // Both distances are taken before m changes, so the order of the assignments below does not
    // matter.
    const std::int64_t mc = y_axis ? m.sy : m.sx;
    const std::int64_t oc = y_axis ? other.sy : other.sx;
    const std::int64_t s = edge > mc ? edge - mc : mc - edge;
    const std::int64_t w = oc > mc ? oc - mc : mc - oc;
    auto lerp = [s, w](std::int64_t from, std::int64_t to) {
        if (w == 0)
            return from;
        // Works at twice the scale so that the final halving rounds. From 10 to 15 at half way, g
        // is 5, then 6, and halves to 3: the result is 13 for 12.5.
        std::int64_t g = (to - from) * 2 * s / w;
        g += g >= 0 ? 1 : -1;
        return from + (g < 0 ? -((-g) / 2) : g / 2);
    };
    if (y_axis) {
        m.sx = sat32(lerp(m.sx, other.sx));
        m.sy = edge;
        m.clip &= ~CLIP_Y;
    } else {
        m.sy = sat32(lerp(m.sy, other.sy));
        m.sx = edge;
        m.clip &= ~CLIP_X;
    }
    m.depth = sat32(lerp(m.depth, other.depth));
    m.stamp = gscreen.frame_counter;
}

// Re-projects a point moved in view space by a bisection.
void reproject(GPoint& p, const GPoint& moved)
{
    const std::int32_t shift = p.shift;
    p.view = moved.view;
    p.depth = moved.depth;
    p.sx = moved.sx;
    p.sy = moved.sy;
    p.clip = moved.clip;
    p.stamp = moved.stamp;
    p.shift = shift;
}

// A lone point was found on one boundary only, so the remaining ones are tested here.
bool single_visible(const GPoint& p)
{
    if ((p.view.z >> 8) > far_limit(p.shift) || p.view.z < near_limit(p.shift))
        return false;
    return p.sx >= gscreen.view_left && p.sx <= gscreen.view_right && p.sy >= gscreen.view_top &&
           p.sy <= gscreen.view_bottom;
}

}  // namespace

std::int32_t clip_segment(GPoint& a, GPoint& b, std::int32_t* first, std::int32_t* second)
{
    // q and r are reordered on each axis tested, so that q is the lower end; a and b themselves
    // stay in place until a single point is found.
    GPoint* q = &a;
    GPoint* r = &b;
    GPoint* single = nullptr;
    const std::int32_t flags = a.clip | b.clip;
    auto order_by = [&](auto key) {
        if (key(*r) < key(*q))
            std::swap(q, r);
    };
    auto z_of = [](const GPoint& p) { return p.view.z; };

    if (flags & CLIP_FAR) {
        order_by(z_of);
        const std::int64_t f = far_limit(q->shift);
        if ((q->view.z >> 8) > f)
            return 0;
        if ((q->view.z >> 8) == f) {
            single = q;
        } else if ((r->view.z >> 8) > f) {
            // This rewinds the shared pool, so no polygon may be part-way through clipping when a
            // segment is clipped.
            clip_reset_scratch();
            Clip_end beyond{r, nullptr}, nearer{q, nullptr};
            far_bisect(beyond, nearer);
            reproject(*r, *beyond.p);
        }
    }
    if (!single && (flags & CLIP_NEAR)) {
        order_by(z_of);
        const std::int64_t n = near_limit(q->shift);
        if (r->view.z < n)
            return 0;
        if (r->view.z == n) {
            single = r;
        } else if (q->view.z < n) {
            clip_reset_scratch();
            Clip_end behind{q, nullptr}, front{r, nullptr};
            near_bisect(behind, front);
            reproject(*q, *behind.p);
        }
    }
    // The near and far stages may have moved a point onto the screen's far
    // side: the side stages go by the flags the points have now.
    const std::int32_t side_flags_now = q->clip | r->clip;
    for (int axis = 0; axis < 2; ++axis) {
        const bool y_axis = axis == 1;
        const std::int32_t flag = y_axis ? CLIP_Y : CLIP_X;
        if (single || !(side_flags_now & flag))
            continue;
        auto c = [y_axis](const GPoint& p) { return y_axis ? p.sy : p.sx; };
        order_by(c);
        const std::int32_t lo = y_axis ? gscreen.view_top : gscreen.view_left;
        const std::int32_t hi = y_axis ? gscreen.view_bottom : gscreen.view_right;
        if (c(*r) < lo || c(*q) > hi)
            return 0;
        if (c(*r) == lo) {
            single = r;
        } else if (c(*q) == hi) {
            single = q;
        } else {
            if (c(*q) < lo)
                move_to(*q, *r, lo, y_axis);
            // Using the moved q is fine here, as it still lies on the same line up to rounding.
            if (c(*r) > hi)
                move_to(*r, *q, hi, y_axis);
        }
    }
    if (single) {
        if (!single_visible(*single))
            return 0;
        // The visible point must end up in a, whichever end it came from. In this case second is
        // not written.
        if (single == &b)
            std::swap(a, b);
        if (first) {
            first[0] = a.sx;
            first[1] = a.sy;
            first[2] = a.depth;
        }
        return 1;
    }
    // The triples follow the last ordering, so first may describe b; a caller must not match them
    // to its arguments by position.
    if (first) {
        first[0] = q->sx;
        first[1] = q->sy;
        first[2] = q->depth;
    }
    if (second) {
        second[0] = r->sx;
        second[1] = r->sy;
        second[2] = r->depth;
    }
    return 2;
}
