// Fixed-point maths of the graphics library: vectors, angles, the tables built
// at graphics set-up, the approximate length that stands in for square roots,
// normalisation, cross products, plane normals, plane intersections and the
// conversions of directions and matrices to angles.
//
// Directions are 4096 = 1.0; positions count 1024 per world unit; angles count
// 65536 per turn and only their low 16 bits matter. Products are taken in 64
// bits and narrowed to 32 on purpose, so large world coordinates do not wrap.
#pragma once

#include <cstdint>

struct GVector {
    std::int32_t x, y, z;
};

// View-space coordinates keep 12 extra fraction bits and outgrow 32 bits far
// from the eye.
struct GVector64 {
    std::int64_t x, y, z;
};

using GAngle = std::int32_t;  // low 16 bits count: 0x4000 a quarter turn

struct GAngles {
    GAngle pitch;    // about x
    GAngle heading;  // about y
    GAngle roll;     // about z
};

struct GMatrix;
struct GPoint;

constexpr int SINE_TABLE_SIZE = 20480;  // 16384 per turn plus a quarter turn
constexpr int ACOS_TABLE_SIZE = 4097;
constexpr int ATAN_TABLE_SIZE = 256;

extern std::int32_t sine_table[SINE_TABLE_SIZE];
extern std::int32_t acos_table[ACOS_TABLE_SIZE];
extern std::int32_t atan_table[ATAN_TABLE_SIZE];

void init_trig_tables();

// The two low bits of an angle are ignored.
inline std::int32_t gsin(GAngle a) { return sine_table[(a & 0xFFFF) >> 2]; }
inline std::int32_t gcos(GAngle a) { return sine_table[((a & 0xFFFF) >> 2) + 4096]; }

// Largest absolute component plus a quarter of each of the other two
// (saturating at INT32_MAX).
std::int32_t approx_length(const GVector& v);
// out = b - a; answers approx_length(out).
std::int32_t point_distance(const GVector& a, const GVector& b, GVector& out);
// Scales to approximate length about 4096; a zero vector is left alone.
void normalise_vector(GVector& v);
// out = a x b, each component shifted right 12.
void cross_product(const GVector& a, const GVector& b, GVector& out);
void plane_normal(const GVector& p, const GVector& q, const GVector& r, GVector& out);
void point_plane_normal(const GPoint& p, const GPoint& q, const GPoint& r, GVector& out);
// How often 2 can be doubled without exceeding v (0 below 2); v < 2^30.
std::int32_t int_log2(std::int32_t v);
// Fraction 0..4096 along segment d from p (relative to a point of the plane);
// out = the point with 12 fraction bits.
std::int32_t segment_plane_intersect(const GVector& n, const GVector& p, const GVector& d, GVector& out);
// As above for a ray: t unclamped (negative when p lies behind the plane).
std::int32_t ray_plane_intersect(const GVector& n, const GVector& p, const GVector& d, GVector& out);
// Direction of (x, y) in -0x8000..0x8000; (0, 0) gives 0.
GAngle atan2_angle(std::int32_t y, std::int32_t x);
// Writes pitch, heading and roll 0; answers the pitch.
GAngle vector_to_angles(const GVector& v, GAngles& out);
// 0 when the pitch is a right angle (heading and roll then 0), else 1.
std::int32_t matrix_to_angles(const GMatrix& m, GAngles& out);

// Helpers shared by the pipeline.
inline std::int32_t narrow32(std::int64_t v)
{
    return static_cast<std::int32_t>(v);
}
// Division by 4096 rounding toward zero.
inline std::int64_t shift12_toward_zero(std::int64_t v)
{
    return v < 0 ? -((-v) >> 12) : v >> 12;
}
