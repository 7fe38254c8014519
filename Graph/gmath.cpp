/*
 * Fills integer sine, arc cosine and arc tangent tables from floating point, then does vector and
 * angle work in integers. init_trig_tables must run before the conversions to angles, which read
 * those tables. Lengths come from approx_length, so normalise_vector and the plane normals built
 * on it carry its error. Products are formed in 64 bits, then saturated or narrowed to 32.
 */
#include "Graph/gmath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Graph/gmatrix.h"
#include "Graph/gview.h"

std::int32_t sine_table[SINE_TABLE_SIZE];
std::int32_t acos_table[ACOS_TABLE_SIZE];
std::int32_t atan_table[ATAN_TABLE_SIZE];

namespace {

constexpr double TWO_PI = 6.283186;  // pi taken as 3.141593
// 65536 / TWO_PI, so the inverse tables use the same pi as the sine table.
constexpr double ANGLE_PER_RADIAN = 10430.377200356636;

std::int32_t saturate32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int64_t dot64(const GVector& a, const GVector& b)
{
    return std::int64_t{a.x} * b.x + std::int64_t{a.y} * b.y + std::int64_t{a.z} * b.z;
}

// atan_table[256 * s / l] for the smaller magnitude s and the larger l. The
// index is clamped: for large l, s / (l >> 8) reaches 256 when s is close to l.
std::int32_t atan_ratio(std::int64_t s, std::int64_t l)
{
    std::int64_t index = l > 0xFFFF ? s / (l >> 8) : (s * 32768) / (l * 128);
    return atan_table[std::clamp<std::int64_t>(index, 0, ATAN_TABLE_SIZE - 1)];
}

std::int32_t acos_lookup(std::int32_t v)  // v in -4096..4096
{
    return v >= 0 ? acos_table[v] : 0x8000 - acos_table[-v];
}

}  // namespace

void init_trig_tables()
{
    const double step = TWO_PI / 16384.0;
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
        double v = std::sin(i * step) * 4096.0;
        // Adding 0.9 before the cut raises a magnitude once its fraction reaches 0.1: entry 1 is
        // 1.57, becomes 2.47 and is stored as 2. The peak, 4096.9, still gives 4096.
        v += v >= 0.0 ? 0.9 : -0.9;
        sine_table[i] = static_cast<std::int32_t>(v);  // truncates toward zero
    }
    for (int i = 0; i < ACOS_TABLE_SIZE - 1; ++i)
        acos_table[i] = static_cast<std::int32_t>(std::acos(i / 4096.0) * ANGLE_PER_RADIAN + 0.5);
    acos_table[ACOS_TABLE_SIZE - 1] = 0;
    // The ratio stops at 255/256; atan2_angle answers the exact diagonal itself.
    for (int i = 0; i < ATAN_TABLE_SIZE; ++i)
        atan_table[i] = static_cast<std::int32_t>(std::atan2(double(i), 256.0) * ANGLE_PER_RADIAN + 0.5);
}

std::int32_t approx_length(const GVector& v)
{
    // The swaps bring the largest magnitude into a. (3000, 4000, 0) gives 4000 + 750 = 4750 where
    // the true length is 5000.
    std::int64_t a = std::llabs(v.x), b = std::llabs(v.y), c = std::llabs(v.z);
    if (a < b)
        std::swap(a, b);
    if (a < c)
        std::swap(a, c);
    return saturate32(a + b / 4 + c / 4);
}

std::int32_t point_distance(const GVector& a, const GVector& b, GVector& out)
{
    out.x = saturate32(std::int64_t{b.x} - a.x);
    out.y = saturate32(std::int64_t{b.y} - a.y);
    out.z = saturate32(std::int64_t{b.z} - a.z);
    return approx_length(out);
}

// (3000, 4000, 0) has l = 4750 and becomes (2586, 3449, 0): about 4096 by approx_length, though
// its true length is about 4311.
void normalise_vector(GVector& v)
{
    const std::int32_t l = approx_length(v);
    if (l <= 0)
        return;
    if (l > 0x40000) {
        // Here d is at least 64, so cutting the low 12 bits of l costs under one part in 64.
        const std::int32_t d = l >> 12;
        v.x /= d;
        v.y /= d;
        v.z /= d;
    } else {
        v.x = narrow32(std::int64_t{v.x} * 4096 / l);
        v.y = narrow32(std::int64_t{v.y} * 4096 / l);
        v.z = narrow32(std::int64_t{v.z} * 4096 / l);
    }
}

void cross_product(const GVector& a, const GVector& b, GVector& out)
{
    const std::int64_t x = std::int64_t{a.y} * b.z - std::int64_t{a.z} * b.y;
    const std::int64_t y = std::int64_t{a.z} * b.x - std::int64_t{a.x} * b.z;
    const std::int64_t z = std::int64_t{a.x} * b.y - std::int64_t{a.y} * b.x;
    out = {saturate32(x >> 12), saturate32(y >> 12), saturate32(z >> 12)};
}

// The normal is (r - p) x (q - p), so swapping q and r flips it: with p at the origin, q on +x and
// r on +y it points along -z. Points in one line give a zero vector.
void plane_normal(const GVector& p, const GVector& q, const GVector& r, GVector& out)
{
    GVector a, b;
    point_distance(p, r, a);
    point_distance(p, q, b);
    normalise_vector(a);
    normalise_vector(b);
    cross_product(a, b, out);
    normalise_vector(out);
}

void point_plane_normal(const GPoint& p, const GPoint& q, const GPoint& r, GVector& out)
{
    GVector a{(r.pos.x - p.pos.x) >> 4, (r.pos.y - p.pos.y) >> 4, (r.pos.z - p.pos.z) >> 4};
    GVector b{(q.pos.x - p.pos.x) >> 4, (q.pos.y - p.pos.y) >> 4, (q.pos.z - p.pos.z) >> 4};
    normalise_vector(a);
    normalise_vector(b);
    // The products keep their 12 extra bits, unlike in cross_product, so nearly parallel sides
    // still leave digits for the last normalisation to scale. With sides of about 4096 the sums
    // stay near 2^25 and fit.
    out.x = narrow32(std::int64_t{a.y} * b.z - std::int64_t{a.z} * b.y);
    out.y = narrow32(std::int64_t{a.z} * b.x - std::int64_t{a.x} * b.z);
    out.z = narrow32(std::int64_t{a.x} * b.y - std::int64_t{a.y} * b.x);
    normalise_vector(out);
}

// Gives the base 2 logarithm rounded down: 1000 is halved 8 times to 3, and the last test makes it
// 9, as 512 <= 1000 < 1024.
std::int32_t int_log2(std::int32_t v)
{
    std::int32_t n = 0;
    while (v >= 4) {
        v >>= 1;
        ++n;
    }
    return v >= 2 ? n + 1 : n;
}

namespace {

std::int32_t plane_intersect(const GVector& n, const GVector& p, const GVector& d, GVector& out, bool segment)
{
    const std::int64_t e = dot64(n, d);
    // A ray counts only when it runs against the normal, a segment from either side. Past this
    // test e >> 12 is at most -1 or at least 1, so the division below cannot meet zero.
    if (segment ? (e >= 0 && e < 4096) : e >= 0) {
        out = {saturate32(std::int64_t{p.x} << 12), saturate32(std::int64_t{p.y} << 12),
               saturate32(std::int64_t{p.z} << 12)};
        return 0;
    }
    std::int64_t g = dot64(n, p);
    if (g > 0)
        g += 1024;
    else if (g < 0)
        g -= 1024;
    // With n = (0, 4096, 0), p.y = 1000 and d.y = -2000, g is 4097024 and e >> 12 is -2000, so t =
    // 2048, half of d, and out.y is 0.
    std::int64_t t = -(g / (e >> 12));
    if (segment)
        t = std::clamp<std::int64_t>(t, 0, 4096);
    // Far-off intersections of grazing rays saturate rather than wrap into
    // false nearby points.
    out.x = saturate32(std::int64_t{p.x} * 4096 + std::int64_t{d.x} * t);
    out.y = saturate32(std::int64_t{p.y} * 4096 + std::int64_t{d.y} * t);
    out.z = saturate32(std::int64_t{p.z} * 4096 + std::int64_t{d.z} * t);
    return saturate32(t);
}

}  // namespace

std::int32_t segment_plane_intersect(const GVector& n, const GVector& p, const GVector& d, GVector& out)
{
    return plane_intersect(n, p, d, out, true);
}

std::int32_t ray_plane_intersect(const GVector& n, const GVector& p, const GVector& d, GVector& out)
{
    return plane_intersect(n, p, d, out, false);
}

// The table covers slopes below 1, so each octant looks up the smaller magnitude over the larger
// and adds or subtracts from the nearest axis. For y = 200, x = 100 the index is 128, the entry
// 4836 and the result 0x4000 - 4836 = 11548.
GAngle atan2_angle(std::int32_t y, std::int32_t x)
{
    const std::int64_t Y = std::llabs(y), X = std::llabs(x);
    if (x >= 0) {
        if (y >= 0) {
            if (y == 0)
                return 0;
            if (x == 0)
                return 0x4000;
            if (Y == X)
                return 0x2000;
            return Y < X ? atan_ratio(Y, X) : 0x4000 - atan_ratio(X, Y);
        }
        if (x == 0)
            return -0x4000;
        if (Y == X)
            return -0x2000;
        return Y < X ? -atan_ratio(Y, X) : atan_ratio(X, Y) - 0x4000;
    }
    if (y >= 0) {
        if (y == 0)
            return 0x8000;
        if (Y == X)
            return 0x6000;
        return Y < X ? 0x8000 - atan_ratio(Y, X) : 0x4000 + atan_ratio(X, Y);
    }
    if (Y == X)
        return -0x6000;
    return Y < X ? atan_ratio(Y, X) - 0x8000 : -atan_ratio(X, Y) - 0x4000;
}

GAngle vector_to_angles(const GVector& v, GAngles& out)
{
    out.heading = atan2_angle(saturate32(-std::int64_t{v.x}), v.z);
    GAngle p = atan2_angle(v.y, v.z);
    // Folds a direction with negative z back into a quarter turn either way: 0x6000 becomes
    // 0x2000.
    if (p > 0x4000)
        p = 0x8000 - p;
    else if (p < -0x4000)
        p = -p - 0x8000;
    out.pitch = p;
    out.roll = 0;
    return p;
}

std::int32_t matrix_to_angles(const GMatrix& m, GAngles& out)
{
    // An approximately normalised matrix may hold a little more than 4096.
    const std::int32_t m7 = std::clamp(m.m[7], -4096, 4096);
    const GAngle pitch = m7 >= 0 ? 0x4000 - acos_table[m7] : acos_table[-m7] - 0x4000;
    const std::int32_t c = gcos(pitch);
    out.pitch = pitch;
    if (c == 0) {
        out.heading = 0;
        out.roll = 0;
        return 0;
    }
    // The elements are -cos(pitch) * sine and cos(pitch) * cosine, as angles_to_matrix lays them
    // out, so dividing by c leaves the plain sine and cosine. The arc cosine covers half a turn
    // and the sign of s picks the half; the clamp keeps rounding from indexing past the table.
    auto angle_of = [c](std::int32_t sine_elem, std::int32_t cos_elem) {
        const std::int64_t s = -(std::int64_t{sine_elem} * 4096) / c;
        const std::int64_t t = std::clamp<std::int64_t>(std::int64_t{cos_elem} * 4096 / c, -4096, 4096);
        GAngle a = acos_lookup(static_cast<std::int32_t>(t));
        if (s < 0)
            a = 0x10000 - a;
        return a;
    };
    out.heading = angle_of(m.m[6], m.m[8]);
    out.roll = angle_of(m.m[1], m.m[4]);
    return 1;
}
