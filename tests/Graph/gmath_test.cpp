#include "Graph/gmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Graph/gmatrix.h"

namespace {

class GmathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_trig_tables(); }
};

TEST_F(GmathTest, SineTableMatchesTheRoundingAwayRule)
{
    EXPECT_EQ(sine_table[0], 0);
    EXPECT_EQ(sine_table[4096], 4096);
    EXPECT_EQ(sine_table[8192], 0);
    EXPECT_EQ(sine_table[12288], -4096);
    EXPECT_EQ(sine_table[16384], 0);
    EXPECT_EQ(sine_table[20479], sine_table[4095]);
    // Every entry lies within one step of the true sine, rounded away from 0
    // from a tenth upward.
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
        const double exact = std::sin(i * 2.0 * M_PI / 16384.0) * 4096.0;
        ASSERT_NEAR(sine_table[i], exact, 1.0) << i;
    }
    // The quarter turn more: entry i + 4096 is the cosine of entry i's angle.
    EXPECT_EQ(gcos(0), 4096);
    EXPECT_EQ(gcos(0x4000), 0);
    EXPECT_EQ(gcos(0x8000), -4096);
    EXPECT_EQ(gsin(0x4003), 4096);  // the two low bits are ignored
    EXPECT_EQ(gsin(0x14000), 4096); // only the low 16 bits count
    // Pinned sum: single precision in the step would change a few entries.
    std::int64_t sum = 0, weighted = 0;
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
        sum += sine_table[i];
        weighted += std::int64_t{sine_table[i]} * (i % 97);
    }
    EXPECT_EQ(sum, 10680309);
    EXPECT_EQ(weighted, 513633244);
}

TEST_F(GmathTest, AcosAndAtanTablesGiveAngles)
{
    EXPECT_EQ(acos_table[0], 0x4000);
    EXPECT_EQ(acos_table[4096], 0);
    EXPECT_EQ(acos_table[2048], 10923);  // 60 degrees
    EXPECT_EQ(atan_table[0], 0);
    EXPECT_EQ(atan_table[255], 8172);
    for (int i = 0; i < ACOS_TABLE_SIZE - 1; ++i)
        ASSERT_NEAR(acos_table[i], std::acos(i / 4096.0) * 65536.0 / (2 * M_PI), 1.0) << i;
}

TEST_F(GmathTest, ApproxLength)
{
    struct Case {
        GVector v;
        std::int32_t length;
    };
    const Case cases[] = {
        {{3000, 4000, 0}, 4750},
        {{-4096, 0, 0}, 4096},
        {{100, 100, 100}, 150},
        {{0, 0, 0}, 0},
        {{-3, -3, 7}, 7},  // each quarter truncated separately
        {{0, -7, 3}, 7},
        {{std::numeric_limits<std::int32_t>::min(), 0, 0}, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(approx_length(c.v), c.length) << c.v.x << "," << c.v.y << "," << c.v.z;

    GVector d;
    EXPECT_EQ(point_distance({10, 20, 30}, {13, 24, 30}, d), 4 + 0);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 4);
    EXPECT_EQ(d.z, 0);
}

TEST_F(GmathTest, NormaliseVector)
{
    struct Case {
        GVector in, out;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0x80000, 0, 0}, {4096, 0, 0}},      // large-length path
        {{0, -100, 0}, {0, -4096, 0}},        // small lengths scale up
        {{3000, 4000, 0}, {2586, 3449, 0}},   // 3000 * 4096 / 4750
        {{0x100000, 0x100000, 0}, {3276, 3276, 0}},  // divide by L >> 12 = 320
    };
    for (const Case& c : cases) {
        GVector v = c.in;
        normalise_vector(v);
        EXPECT_EQ(v.x, c.out.x);
        EXPECT_EQ(v.y, c.out.y);
        EXPECT_EQ(v.z, c.out.z);
    }
}

TEST_F(GmathTest, CrossProductAndPlaneNormal)
{
    GVector out;
    cross_product({4096, 0, 0}, {0, 4096, 0}, out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 4096);
    // Game coordinates beyond 46341 would wrap a 32-bit product.
    cross_product({100000, 0, 0}, {0, 100000, 0}, out);
    EXPECT_EQ(out.z, static_cast<std::int32_t>((std::int64_t{100000} * 100000) >> 12));
    cross_product({-1, 0, 0}, {0, 1, 0}, out);
    EXPECT_EQ(out.z, -1);  // shifts round down

    // normalise(R - P) x normalise(Q - P): with P at the origin, Q on +x and R
    // on +y the normal points along -z.
    plane_normal({0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, -4096);
}

TEST_F(GmathTest, IntLog2)
{
    struct Case {
        std::int32_t v, log;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {256, 8}, {0x3FFFFFFF, 29}};
    for (const Case& c : cases)
        EXPECT_EQ(int_log2(c.v), c.log) << c.v;
}

TEST_F(GmathTest, SegmentPlaneIntersect)
{
    const GVector n{0, 0, 4096};  // plane z = 0, front toward +z
    GVector out;
    // n . d between 0 and 4095: the start point shifted left 12, fraction 0.
    EXPECT_EQ(segment_plane_intersect(n, {5, 6, 7}, {0, 0, 0}, out), 0);
    EXPECT_EQ(out.x, 5 << 12);
    EXPECT_EQ(out.z, 7 << 12);
    // Halfway down from z = 100 to z = -100.
    const std::int32_t t = segment_plane_intersect(n, {0, 0, 100}, {40, 0, -200}, out);
    EXPECT_EQ(t, 2053);  // -((409600 + 1024) / (-819200 >> 12))
    EXPECT_EQ(out.x, 40 * t);
    EXPECT_EQ(out.z, 100 * 4096 - 200 * t);
    // Start already beyond the plane: clamped to 0.
    EXPECT_EQ(segment_plane_intersect(n, {0, 0, -100}, {0, 0, -200}, out), 0);
    // The ray form leaves t unclamped: negative when starting behind.
    EXPECT_LT(ray_plane_intersect(n, {0, 0, -100}, {0, 0, -200}, out), 0);
    // A ray running along the front (n . d >= 0) never meets it.
    EXPECT_EQ(ray_plane_intersect(n, {0, 0, 100}, {0, 0, 1}, out), 0);
    EXPECT_EQ(out.z, 100 << 12);
}

TEST_F(GmathTest, RayPlaneIntersectSaturatesFarPointsOfGrazingRays)
{
    GVector out;
    // Nearly parallel ray far from the plane: the point lies far beyond any
    // coordinate, and must not wrap into a small one.
    const std::int32_t t = ray_plane_intersect({0, 0, 4096}, {0, 0, 400000}, {4096, 0, -1}, out);
    EXPECT_GT(t, 0);
    EXPECT_EQ(out.x, std::numeric_limits<std::int32_t>::max());
}

TEST_F(GmathTest, Atan2AngleOnAxesDiagonalsAndBetween)
{
    struct Case {
        std::int32_t y, x;
        GAngle angle;
    };
    const Case cases[] = {
        {0, 0, 0},          {5, 5, 0x2000},      {0, -7, 0x8000},     {-3, -3, -0x6000},
        {0, 9, 0},          {9, 0, 0x4000},      {-9, 0, -0x4000},    {-5, 5, -0x2000},
        {5, -5, 0x6000},    {100, 256, 3884},    {-100, 256, -3884},  {256, 100, 0x4000 - 3884},
        {100, -256, 0x8000 - 3884},              {-256, -100, -3884 - 0x4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atan2_angle(c.y, c.x), c.angle) << c.y << "," << c.x;
    // Against the real arctangent, over all quadrants and large coordinates.
    for (std::int32_t y : {-3000000, -70000, -1000, -1, 1, 999, 65536, 2000000})
        for (std::int32_t x : {-3000000, -70001, -999, 1, 1000, 65535, 2000001}) {
            const double exact = std::atan2(double(y), double(x)) * 32768.0 / M_PI;
            ASSERT_NEAR(atan2_angle(y, x), exact, 45.0) << y << "," << x;
        }
}

TEST_F(GmathTest, Atan2AngleClampsTheTableIndexForNearlyEqualLargeMagnitudes)
{
    // s / (l >> 8) reaches 256 here; the last table entry is used instead.
    EXPECT_EQ(atan2_angle(65790, 65791), atan_table[255]);
    EXPECT_EQ(atan2_angle(-65790, -65791), atan_table[255] - 0x8000);
}

TEST_F(GmathTest, VectorToAngles)
{
    GAngles a{1, 2, 3};
    EXPECT_EQ(vector_to_angles({0, 0, 4096}, a), 0);
    EXPECT_EQ(a.pitch, 0);
    EXPECT_EQ(a.heading, 0);
    EXPECT_EQ(a.roll, 0);
    vector_to_angles({-4096, 0, 0}, a);
    EXPECT_EQ(a.heading, 0x4000);
    // Pitch folds into a quarter turn either way.
    vector_to_angles({0, 100, -100}, a);
    EXPECT_EQ(a.pitch, 0x2000);
    vector_to_angles({0, -100, -100}, a);
    EXPECT_EQ(a.pitch, -0x2000);
}

TEST_F(GmathTest, MatrixToAnglesRoundTrips)
{
    GMatrix up = identity_matrix;
    up.m[7] = 4096;
    GAngles a{};
    EXPECT_EQ(matrix_to_angles(up, a), 0);
    EXPECT_EQ(a.pitch, 0x4000);
    EXPECT_EQ(a.heading, 0);
    EXPECT_EQ(a.roll, 0);

    // Slightly more than 4096 must not read past the acos table.
    up.m[7] = 4100;
    EXPECT_EQ(matrix_to_angles(up, a), 0);
    up.m[7] = -4100;
    EXPECT_EQ(matrix_to_angles(up, a), 0);
    EXPECT_EQ(a.pitch, -0x4000);

    struct Case {
        GAngles angles;
    };
    const Case cases[] = {
        {{0, 0x1000, 0}}, {{0x800, 0x3000, 0}}, {{-0x1800, 0x6000, 0x400}}, {{0x1000, -0x2000, -0x1000}},
    };
    for (const Case& c : cases) {
        GMatrix m;
        init_angle_matrix(c.angles, &m);
        GAngles back{};
        ASSERT_EQ(matrix_to_angles(m, back), 1);
        auto near = [](GAngle got, GAngle want) {
            return std::abs(static_cast<std::int16_t>(got - want)) <= 24;
        };
        EXPECT_PRED2(near, back.pitch, c.angles.pitch);
        EXPECT_PRED2(near, back.heading, c.angles.heading);
        EXPECT_PRED2(near, back.roll, c.angles.roll);
    }
}

}  // namespace
