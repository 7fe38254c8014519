/*
 * Answers ray and sphere queries by walking the view's distance buckets and testing the elements
 * found there. A query moves its start or centre into element units, and for turned elements into
 * the element's own axes, tests there from cheap to costly (plane, bounding sphere, polygon
 * edges), and turns the result back to world space. The nearest-hit queries share one walk that
 * keeps the closest hit, ray_cast_any stops at the first, and the sphere queries let a callback
 * decide. Differences are formed in 64 bits and saturated, so distant coordinates do not wrap.
 */
#include "Graph/gray.h"

#include <algorithm>
#include <cstdlib>

#include "core/list.h"
#include "Graph/gmatrix.h"

namespace {

// From this bounding radius upward the edge test drops four low bits of its differences, so a step
// of 32000 is handled as 2000.
constexpr std::int32_t COARSE_RADIUS = 30001;

std::int32_t sat32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// World to element units: a difference of 1000 with k = 3 becomes 125. Negative values round down,
// so -1 stays -1.
GVector sub_shift(const GVector& a, const GVector& b, std::int32_t k)
{
    return {sat32((std::int64_t{a.x} - b.x) >> k), sat32((std::int64_t{a.y} - b.y) >> k),
            sat32((std::int64_t{a.z} - b.z) >> k)};
}

GVector minus(const GVector& a, const GVector& b)
{
    return {sat32(std::int64_t{a.x} - b.x), sat32(std::int64_t{a.y} - b.y), sat32(std::int64_t{a.z} - b.z)};
}

// The way back from sub_shift. Bits dropped there are not recovered: 1003 with k = 3 returns as
// 1000.
GVector plus_shifted(const GVector& base, const GVector& v, std::int32_t k)
{
    return {sat32(base.x + (std::int64_t{v.x} << k)), sat32(base.y + (std::int64_t{v.y} << k)),
            sat32(base.z + (std::int64_t{v.z} << k))};
}

GVector shr12(const GVector& v)
{
    return {v.x >> 12, v.y >> 12, v.z >> 12};
}

bool inside_sphere(const GVector& q, std::int64_t radius)  // q with 12 fraction bits
{
    return approx_length(q) < (radius << 12);
}

// Drops the axis where the normal is largest, so the flattened polygon keeps its greatest area,
// and checks on which side of each edge x lies. This needs a convex outline whose point order
// agrees with the normal.
bool in_polygon(const GPolygon* p, const GVector& x, int shift)
{
    const GVector& n = p->normal;
    const std::int64_t ax = std::llabs(n.x), ay = std::llabs(n.y), az = std::llabs(n.z);
    const int axis = (ax > ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const std::int32_t na = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
    const bool positive = na > 0;
    const int count = std::clamp(p->count, 0, 4);
    for (int j = 0; j < count; ++j) {
        const GVector& a = p->points[j]->pos;
        const GVector& b = p->points[(j + 1) % count]->pos;
        const std::int64_t e1x = (std::int64_t{b.x} - a.x) >> shift, e1y = (std::int64_t{b.y} - a.y) >> shift,
                           e1z = (std::int64_t{b.z} - a.z) >> shift;
        const std::int64_t e2x = (std::int64_t{x.x} - a.x) >> shift, e2y = (std::int64_t{x.y} - a.y) >> shift,
                           e2z = (std::int64_t{x.z} - a.z) >> shift;
        // One component of edge cross offset. With normal (0, 0, 4096) and an edge from (0, 0) to
        // (10, 0), the point (5, 5) gives 50 and passes, while (5, -1) gives -10 and is outside.
        // Zero lies on the edge line and passes.
        const std::int64_t c = axis == 0 ? e1y * e2z - e1z * e2y : axis == 1 ? e1z * e2x - e1x * e2z
                                                                            : e1x * e2y - e1y * e2x;
        if ((positive && c < 0) || (!positive && c > 0))
            return false;
    }
    return true;
}

// Both members are in world axes, the point in world units.
struct Hit {
    GVector point, normal;
};

bool ray_polygon_element(const GElement* e, const GVector& start, const GVector& dir, Hit& hit)
{
    const std::int32_t k = e->shift;
    const GPolygon* p = e->polygon();
    // The part's points, normal and centre lie in its own frame.
    GVector P = sub_shift(start, e->position, k), d = dir;
    if (e->matrix) {
        unrotate_vector(P, P, e->matrix);
        unrotate_vector(dir, d, e->matrix);
    }
    // From here P is measured from the polygon's centre, so the length of the plane crossing q
    // compares directly with the bounding radius.
    P = minus(P, e->centre);
    GVector q;
    if (ray_plane_intersect(p->normal, P, d, q) <= 0)
        return false;
    const std::int32_t r = e->radius >> k;
    // A cheap rejection before the edges are walked.
    if (!inside_sphere(q, r))
        return false;
    // Removes the 12 fraction bits and goes from centre-relative back to the part's frame, where
    // the polygon's points lie.
    GVector x{sat32(std::int64_t{e->centre.x} + (q.x >> 12)), sat32(std::int64_t{e->centre.y} + (q.y >> 12)),
              sat32(std::int64_t{e->centre.z} + (q.z >> 12))};
    if (!in_polygon(p, x, r >= COARSE_RADIUS ? 4 : 0))
        return false;
    GVector n = p->normal;
    if (e->matrix) {
        rotate_vector(x, x, e->matrix);
        rotate_vector(p->normal, n, e->matrix);
    }
    hit = {plus_shifted(e->position, x, k), n};
    return true;
}

// The plane through the element's position facing the start: where the ray
// crosses it, or false when the ray does not run toward the element's sphere.
bool ray_shape_sphere(const GElement* e, const GVector& start, const GVector& dir, GVector& P, GVector& u,
                      GVector& q)
{
    P = sub_shift(start, e->position, e->shift);
    // Normalised as a copy, because callers still need P at full length.
    u = P;
    normalise_vector(u);
    if (ray_plane_intersect(u, P, dir, q) <= 0)
        return false;
    return inside_sphere(q, e->radius >> e->shift);
}

// Takes the first polygon in chain order that the ray meets, without comparing distances, so the
// result depends on how the chain is linked.
bool ray_shape_element(const GElement* e, const GVector& start, const GVector& dir, Hit& hit)
{
    GVector P, u, q;
    // A sphere looks the same at any rotation, so this test runs before the start and direction
    // are turned.
    if (!ray_shape_sphere(e, start, dir, P, u, q))
        return false;
    GVector Pl = P, dl = dir;
    if (e->matrix) {
        unrotate_vector(P, Pl, e->matrix);
        unrotate_vector(dir, dl, e->matrix);
    }
    for (const GPolygon* p = e->shape()->chain; p; p = p->next) {
        if (p->count < 3)
            continue;
        GVector c;
        // Shape polygons have their centre and radius worked out on each query, whereas a part
        // uses the values in its element.
        const std::int32_t rho = polygon_bounds(p, nullptr, nullptr, c);
        GVector qp;
        if (ray_plane_intersect(p->normal, minus(Pl, c), dl, qp) <= 0 || !inside_sphere(qp, rho))
            continue;
        GVector x{sat32(std::int64_t{c.x} + (qp.x >> 12)), sat32(std::int64_t{c.y} + (qp.y >> 12)),
                  sat32(std::int64_t{c.z} + (qp.z >> 12))};
        if (!in_polygon(p, x, 0))
            continue;
        GVector n = p->normal;
        if (e->matrix) {
            rotate_vector(x, x, e->matrix);
            rotate_vector(p->normal, n, e->matrix);
        }
        hit = {plus_shifted(e->position, x, e->shift), n};
        return true;
    }
    return false;
}

// Stops at the bounding box instead of looking at polygons. The crossing point is turned into the
// shape's axes just for the box comparison, whose limits are inclusive; the reported point uses
// the unturned w.
bool ray_shape_bounds(const GElement* e, const GVector& start, const GVector& dir, Hit& hit)
{
    GVector P, u, q;
    if (!ray_shape_sphere(e, start, dir, P, u, q))
        return false;
    const GVector w = shr12(q);
    GVector x = w;
    if (e->matrix)
        unrotate_vector(w, x, e->matrix);
    if (x.x < e->box_min.x || x.x > e->box_max.x || x.y < e->box_min.y || x.y > e->box_max.y ||
        x.z < e->box_min.z || x.z > e->box_max.z)
        return false;
    // u points from the element to the start, so the reported normal points from the start toward
    // the element.
    hit = {plus_shifted(e->position, w, e->shift), {-u.x, -u.y, -u.z}};
    return true;
}

// Decides how shapes are treated: nearest tests their polygons, bounds their box, and polygons
// skips them. Part elements get the same polygon test in all three.
enum class Kind { nearest, bounds, polygons };

bool test_element(const GElement* e, Kind kind, const GVector& start, const GVector& dir, Hit& hit)
{
    if (e->flags & EF_NOT_HIT)
        return false;
    if (e->state == E_POLYGON)
        return ray_polygon_element(e, start, dir, hit);
    if (e->state != E_SHAPE || kind == Kind::polygons)
        return false;
    return kind == Kind::bounds ? ray_shape_bounds(e, start, dir, hit) : ray_shape_element(e, start, dir, hit);
}

std::int32_t start_bucket(const GVector& start)
{
    GVector d;
    // Buckets count from 1: with bucket_shift 8, a distance of 1000 gives 3 + 1 = 4. The max with
    // 1 keeps the clamp limits in order when highest_bucket is 0.
    const std::int64_t b = (std::int64_t{point_distance(gview.viewer, start, d)} >> gview.bucket_shift) + 1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(b, 1, std::max(gview.highest_bucket, 1)));
}

// Visits elements bucket by bucket until the visitor answers true. The limits are cut to the
// existing buckets, so callers may pass values below 1 or past the end.
template <typename Visit>
bool walk_buckets(std::int64_t from, std::int64_t to, Visit visit)
{
    from = std::max<std::int64_t>(from, 1);
    to = std::min<std::int64_t>(to, gview.highest_bucket);
    for (std::int64_t b = from; b <= to; ++b) {
        GElement* head = gview.buckets[b];
        if (!head)
            continue;
        GElement* e = head;
        // Each bucket is a ring, so the walk ends on returning to the head. The next link is read
        // after the visit, so a visitor must leave the element linked.
        do {
            if (visit(e))
                return true;
            e = e->next;
        } while (e != head);
    }
    return false;
}

GElement* nearest(Kind kind, const GVector& start, const GVector& dir, std::int32_t range, GVector& hit_out,
                  GVector* normal_out)
{
    const std::int64_t b = start_bucket(start);
    const std::int64_t r = range >> gview.bucket_shift;
    const std::int64_t R = gview.largest_reach;
    GElement* best = nullptr;
    std::int32_t best_d = range;
    Hit best_hit{{0, 0, 0}, {0, 0, 0}};
    walk_buckets(b - r - R, b + r + R, [&](GElement* e) {
        Hit h;
        if (test_element(e, kind, start, dir, h)) {
            GVector d;
            const std::int32_t dist = point_distance(start, h.point, d);
            // best_d starts at the range and the comparison is strict: a hit exactly at the range
            // is refused, and of two equal hits the first stays.
            if (dist < best_d) {
                best_d = dist;
                best = e;
                best_hit = h;
            }
        }
        // The walk goes on after a hit, because buckets are ordered by distance from the viewer
        // and a later one may hold an element closer to the start.
        return false;
    });
    hit_out = best_hit.point;
    if (normal_out)
        *normal_out = best_hit.normal;
    return best;
}

// The contact of a sphere (centre L relative to the polygon's centre c, radius
// s) with a polygon of bounding radius rho; answers t' or 0 for no contact.
std::int32_t polygon_contact(const GPolygon* p, const GVector& L, const GVector& c, std::int32_t s,
                             std::int32_t rho)
{
    // The ray runs from the sphere's centre against the normal, so t is the height above the
    // plane. A centre behind the plane, or at least s away from it, makes no contact.
    const GVector back{-p->normal.x, -p->normal.y, -p->normal.z};
    GVector q;
    const std::int32_t t = ray_plane_intersect(p->normal, L, back, q);
    if (!(t > 0 && t < s))
        return 0;
    // A polygon small beside the sphere is accepted without an edge test: rho 100 and s 60 give 50
    // < 60.
    if (rho / 2 < s)
        return t;
    // The foot of the perpendicular is moved toward the polygon's centre by the sphere radius
    // before the edge test, so a sphere overlapping an edge from outside still counts. With s =
    // 50, a foot at (200, 0, 0) is tested at (150, 0, 0). A foot on the centre stays there, which
    // avoids dividing by zero.
    GVector f = shr12(q);
    const std::int64_t len = approx_length(f);
    if (len == 0)
        f = {0, 0, 0};
    else
        f = {sat32(f.x - s * std::int64_t{f.x} / len), sat32(f.y - s * std::int64_t{f.y} / len),
             sat32(f.z - s * std::int64_t{f.z} / len)};
    const GVector x{sat32(std::int64_t{f.x} + c.x), sat32(std::int64_t{f.y} + c.y), sat32(std::int64_t{f.z} + c.z)};
    return in_polygon(p, x, rho >= COARSE_RADIUS ? 4 : 0) ? t : 0;
}

}  // namespace

bool point_in_polygon(const GPolygon* p, const GVector& x)
{
    return in_polygon(p, x, 0);
}

// Offsets lose their low four bits, so 15 counts as 0 and the boundary is less exact than in
// point_in_polygon.
bool point_in_polygon_coarse(const GPolygon* p, const GVector& x)
{
    return in_polygon(p, x, 4);
}

GElement* ray_cast(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit, GVector* normal)
{
    return nearest(Kind::nearest, start, direction, range, hit, normal);
}

GElement* ray_cast_bounds(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                          GVector* normal)
{
    return nearest(Kind::bounds, start, direction, range, hit, normal);
}

GElement* ray_cast_polygons(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                            GVector* normal)
{
    return nearest(Kind::polygons, start, direction, range, hit, normal);
}

// The range just sets the last bucket to walk; the hit itself is not measured against it. Viewer
// distance 1000, reach 200 and range 400 with bucket_shift 8 give 1600 >> 8 = 6, plus 2, so
// buckets 1 to 8.
GElement* ray_cast_any(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                       GVector* normal)
{
    GVector d;
    const std::int64_t to =
        ((std::int64_t{point_distance(gview.viewer, start, d)} + gview.largest_reach + range) >> gview.bucket_shift) +
        2;
    GElement* found = nullptr;
    Hit h{{0, 0, 0}, {0, 0, 0}};
    walk_buckets(1, to, [&](GElement* e) {
        if (test_element(e, Kind::nearest, start, direction, h)) {
            found = e;
            return true;
        }
        return false;
    });
    hit = found ? h.point : GVector{0, 0, 0};
    if (normal)
        *normal = found ? h.normal : GVector{0, 0, 0};
    return found;
}

// Offers the callback each element that touches the sphere and returns the first one it accepts,
// or null. The element in skip is left out, which lets an object query around itself.
GElement* sphere_query(const GElement* skip, const GVector& centre, std::int32_t radius, std::int32_t mode,
                       Sphere_callback callback)
{
    const std::int64_t b = start_bucket(centre);
    // Widened by the largest reach, because an element can touch the sphere from a bucket where
    // its position alone would not. Radius 300 and reach 200 with bucket_shift 8 give two buckets
    // each way.
    const std::int64_t w = ((std::int64_t{radius} + gview.largest_reach) >> gview.bucket_shift) + 1;
    GElement* found = nullptr;
    walk_buckets(b - w, b + w, [&](GElement* e) {
        if (e == skip || (e->flags & EF_NOT_HIT) || (e->state != E_POLYGON && e->state != E_SHAPE))
            return false;
        const std::int32_t k = e->shift;
        // A part is met in its own frame; what goes back to the caller is turned.
        const GMatrix* frame = e->state == E_POLYGON ? e->matrix : nullptr;
        GVector L = sub_shift(centre, e->position, k);
        if (frame)
            unrotate_vector(L, L, frame);
        L = minus(L, e->centre);
        const std::int64_t t = approx_length(L);
        const std::int32_t s = radius >> k;
        // Bounding spheres that merely touch do not count as overlapping.
        if (!(t < std::int64_t{s} + (e->radius >> k)))
            return false;
        // In contact mode a part is settled here: if its polygon is missed or the callback
        // declines, it is not tried again by bounding sphere.
        if (e->state == E_POLYGON && (mode & SPHERE_POLYGON_CONTACT)) {
            const std::int32_t contact = polygon_contact(e->polygon(), L, e->centre, s, e->radius >> k);
            GVector n = e->polygon()->normal;
            if (frame)
                rotate_vector(n, n, frame);
            // The contact distance is in element units and is shifted back to world units for the
            // callback.
            if (contact && callback(e, sat32(std::int64_t{contact} << k), n)) {
                found = e;
                return true;
            }
            return false;
        }
        if (mode & SPHERE_BOUNDS) {
            GVector n = L;
            if (frame)
                rotate_vector(n, n, frame);
            normalise_vector(n);
            // The distance runs from the query centre to the element's bounding surface: t = 100,
            // k = 2 and radius 150 give 250. It is negative when the centre lies inside. The
            // normal points from the element toward the query centre.
            if (callback(e, sat32((t << k) - e->radius), n)) {
                found = e;
                return true;
            }
        }
        return false;
    });
    return found;
}

// The polygon-level counterpart of sphere_query for one shape. It follows the chain and returns
// the first polygon whose contact the callback accepts; null or another kind of element gives
// null.
GPolygon* sphere_query_shape(const GElement* e, const GVector& centre, std::int32_t radius, Sphere_callback callback)
{
    if (!e || e->state != E_SHAPE)
        return nullptr;
    const std::int32_t k = e->shift;
    GVector L = sub_shift(centre, e->position, k);
    if (e->matrix)
        unrotate_vector(L, L, e->matrix);
    const std::int32_t s = radius >> k;
    for (GPolygon* p = e->shape()->chain; p; p = p->next) {
        if (p->count < 3)
            continue;
        GVector c;
        const std::int32_t rho = polygon_bounds(p, nullptr, nullptr, c);
        // L is relative to the element, while polygon_contact expects the offset from this
        // polygon's own centre.
        const GVector D = minus(L, c);
        if (!(approx_length(D) < std::int64_t{s} + rho))
            continue;
        const std::int32_t contact = polygon_contact(p, D, c, s, rho);
        if (!contact)
            continue;
        GVector n = p->normal;
        if (e->matrix)
            rotate_vector(p->normal, n, e->matrix);
        if (callback(p, sat32(std::int64_t{contact} << k), n))
            return p;
    }
    return nullptr;
}
