/*
 * Checks the fixed-point matrix code, in which 4096 stands for 1.0. Rotations are compared with
 * the same turns done in double precision, and the other operations with properties they must
 * keep, such as a transpose undoing its matrix. The last tests cover the matrix pool and the
 * global matrix stack, where each test starts from init_matrix_stack. Tolerances allow for the
 * rounding of integer products.
 */
#include "Graph/gmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Graph/gmath.h"

namespace {

class MatrixTest : public ::testing::Test {
protected:
    // The rotations read the trigonometry tables, so these must be filled before the first test.
    static void SetUpTestSuite() { init_trig_tables(); }

    // The same rotation in double precision: heading about y, then pitch
    // about x, then roll about z, each about the matrix's own axes.
    static void exact(const GAngles& a, double out[9])
    {
        // The mask folds negative angles into one turn: -0x1000 becomes 0xF000, which is the same
        // rotation.
        auto rad = [](GAngle g) { return (g & 0xFFFF) * 2.0 * M_PI / 65536.0; };
        double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        auto turn = [&m](int i, int j, double ang, bool plus_first) {
            const double c = std::cos(ang), s = std::sin(ang);
            for (int k = 0; k < 3; ++k) {
                // Both old values are read first, because each new row needs the two old ones.
                const double ri = m[i * 3 + k], rj = m[j * 3 + k];
                m[i * 3 + k] = plus_first ? c * ri + s * rj : c * ri - s * rj;
                m[j * 3 + k] = plus_first ? -s * ri + c * rj : s * ri + c * rj;
            }
        };
        // Rotations do not commute, so the order heading, pitch, roll is part of what is tested.
        turn(0, 2, rad(a.heading), true);
        turn(1, 2, rad(a.pitch), false);
        turn(0, 1, rad(a.roll), false);
        for (int i = 0; i < 9; ++i)
            out[i] = m[i] * 4096.0;
    }
};

TEST_F(MatrixTest, RotationsAgainstDoublePrecision)
{
    const GAngles cases[] = {{0, 0x4000, 0}, {0x1000, 0, 0}, {0, 0, 0x2000}, {0x0800, 0x3000, -0x1000},
                             {-0x1234, 0x6789, 0x2222}};
    for (const GAngles& a : cases) {
        GMatrix m, c;
        init_angle_matrix(a, &m);
        c = identity_matrix;
        // Turning an identity matrix must agree with building the matrix directly from the angles.
        angles_to_matrix(a, &c);
        double want[9];
        exact(a, want);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(m.m[i], want[i], 6.0) << i;
            EXPECT_NEAR(c.m[i], want[i], 6.0) << i;
        }
        EXPECT_EQ(m.x, 0);
    }
    GMatrix y = identity_matrix;
    matrix_rotate_y(&y, 0x4000);
    // A quarter turn about y puts the old third row first and the negated first row last.
    EXPECT_EQ((std::vector<std::int32_t>(y.m, y.m + 9)), (std::vector<std::int32_t>{0, 0, 4096, 0, 4096, 0, -4096, 0, 0}));
    GMatrix same = y;
    matrix_rotate_x(&same, 0);
    EXPECT_EQ(std::memcmp(&same, &y, sizeof y), 0);
}

TEST_F(MatrixTest, VectorsTurnAndTurnBack)
{
    GMatrix m;
    init_angle_matrix({0x0700, 0x2300, -0x0400}, &m);
    struct Case {
        GVector v;
    };
    const Case cases[] = {{{4096, 0, 0}}, {{0, -4096, 0}}, {{1000, 2000, -3000}}, {{123456, -65432, 777}}};
    for (const Case& c : cases) {
        GVector turned, back;
        rotate_vector(c.v, turned, &m);
        unrotate_vector(turned, back, &m);
        // The rounding error grows with the vector: for {123456, -65432, 777} the approximate
        // length is 140008, which allows about 144.
        const double tolerance = 4.0 + approx_length(c.v) / 1000.0;
        EXPECT_NEAR(back.x, c.v.x, tolerance);
        EXPECT_NEAR(back.y, c.v.y, tolerance);
        EXPECT_NEAR(back.z, c.v.z, tolerance);
        // The approximate length changes with direction even when the true one does not: {100,
        // 100, 100} measures 150 instead of 173. Hence the wide margin.
        EXPECT_NEAR(approx_length(turned), approx_length(c.v), approx_length(c.v) * 0.3 + 4);
    }
    GVector v{4096, 0, 0};
    // This works if all three inputs are read before the first output is written; 4096 along x
    // then picks out m[0].
    rotate_vector(v, v, &m);  // in and out the same
    EXPECT_EQ(v.x, m.m[0]);
}

TEST_F(MatrixTest, ProductTransposeIsTheInverse)
{
    GMatrix a, t, r;
    init_angle_matrix({0x0900, -0x3100, 0x1500}, &a);
    transpose_matrix(&a, &t);
    matrix_multiply(&a, &t, &r);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(r.m[i], identity_matrix.m[i], 6) << i;
    GMatrix before = a;
    matrix_multiply(&a, &t, &a);  // the result may not be an operand
    EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0);
    // Transposing in place is refused too, and the matrix stays as it was; a plain copy would
    // overwrite elements still to be read.
    transpose_matrix(&a, &a);
    EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0);
}

TEST_F(MatrixTest, Renormalisation)
{
    GMatrix m = identity_matrix;
    for (int i : {0, 4, 8})
        m.m[i] = 4137;  // rows of length 4096 * 1.01
    m.x = 77;
    normalise_matrix(&m);
    for (int i : {0, 4, 8})
        EXPECT_NEAR(m.m[i], 4096, 4);

    GMatrix r;
    init_angle_matrix({0x0500, 0x1100, 0x0300}, &r);
    r.z = -5;
    GMatrix o = r;
    orthonormalise_matrix(&o);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(o.m[i], r.m[i], 4) << i;
    EXPECT_EQ(o.z, -5);

    // A drifted matrix comes back to unit rows.
    GMatrix d = r;
    // Multiplying before dividing matters, since 21 / 20 alone is 1 in integers. The rows end up
    // about 5 percent too long.
    for (int i = 0; i < 9; ++i)
        d.m[i] = d.m[i] * 21 / 20;
    orthonormalise_matrix(&d);
    for (int row = 0; row < 3; ++row) {
        // Uses the true length, as the approximate one would vary with the row's direction.
        const double len = std::sqrt(double(d.m[row * 3]) * d.m[row * 3] + double(d.m[row * 3 + 1]) * d.m[row * 3 + 1] +
                                     double(d.m[row * 3 + 2]) * d.m[row * 3 + 2]);
        EXPECT_NEAR(len, 4096.0, 20.0);
    }
}

TEST_F(MatrixTest, PoolRefillsAndReusesFreedMatrices)
{
    std::vector<GMatrix*> taken;
    const int blocks = matrix_pool_blocks();
    // One more than a block holds, so the pool has to grow at least once.
    for (int i = 0; i < MATRIX_POOL_BLOCK + 1; ++i)
        taken.push_back(new_matrix());
    EXPECT_GE(matrix_pool_blocks(), blocks + 1);
    GMatrix* last = taken.back();
    EXPECT_EQ(std::memcmp(last, &identity_matrix, sizeof(GMatrix)), 0);
    last->m[0] = 5;
    free_matrix(last);
    // The matrix freed last is handed out first, and it is an identity again despite the 5 written
    // into it.
    GMatrix* again = new_matrix();
    EXPECT_EQ(again, last);
    EXPECT_EQ(again->m[0], 4096);
    free_matrix(nullptr);
    // taken still contains the matrix that was freed and handed out again, so this loop returns
    // each one once.
    for (GMatrix* m : taken)
        free_matrix(m);
}

TEST_F(MatrixTest, StackLevelsAndTheirLimit)
{
    init_matrix_stack();
    const std::int32_t base = matrix_stack_depth();
    ASSERT_EQ(base, 0);
    GMatrix turned = identity_matrix;
    matrix_rotate_z(&turned, 0x4000);
    push_matrix(&turned);
    EXPECT_EQ(current_matrix()->m[1], -4096);
    push_matrix(nullptr);  // a copy of the level below
    EXPECT_EQ(current_matrix()->m[1], -4096);
    set_translation(1, 0, 0);  // (1, 0, 0) times the 3x3 part, unshifted
    // The translation's y is 1 * m[1]. With no shift by 12 the result stays at 4096 per unit.
    EXPECT_EQ(current_matrix()->y, -4096);
    pop_matrix();
    pop_matrix();
    EXPECT_EQ(current_matrix()->m[1], 0);

    // Ten pushes: the tenth leaves level 9 current; after one pop it is
    // still level 9 holding what was written last.
    for (int i = 0; i < 10; ++i) {
        GMatrix m = identity_matrix;
        m.x = i;
        push_matrix(&m);
    }
    // Push i fills level i + 1, so level 9 holds 8. The tenth matrix, with x 9, is stored nowhere,
    // but its push is still counted.
    EXPECT_EQ(current_matrix()->x, 8);
    current_matrix()->z = 99;
    pop_matrix();
    EXPECT_EQ(current_matrix()->z, 99);
    // Deeper still never leaves the stack.
    push_matrix(nullptr);
    push_matrix(nullptr);
    pop_matrix();
    pop_matrix();
    pop_matrix();
    // The count went from 9 to 11 and back to 8, and level 8 was pushed with x 7. Pushes past the
    // limit therefore need their pops like any others.
    EXPECT_EQ(current_matrix()->x, 7);
    for (int i = 0; i < 8; ++i)
        pop_matrix();
    EXPECT_EQ(matrix_stack_depth(), base);
}

TEST_F(MatrixTest, ConcatAndCurrentRotations)
{
    init_matrix_stack();
    GMatrix p = identity_matrix;
    matrix_rotate_y(&p, 0x4000);
    set_translation(0, 0, 3);
    concat_matrix(&p);
    GVector out;
    rotate_by_current({4096, 0, 0}, out);
    // The current matrix is now the quarter turn about y, which takes x to z.
    EXPECT_EQ(out.z, 4096);
    unrotate_by_current(out, out);
    EXPECT_EQ(out.x, 4096);
    EXPECT_EQ(current_matrix()->z, 3 * 4096);  // the translation stays
    // The opposite quarter turn cancels the one from p, so the first element returns to about
    // 4096.
    rotate_y(-0x4000);
    EXPECT_NEAR(current_matrix()->m[0], 4096, 2);
    // The stack is global, so it is reset for whatever runs next.
    init_matrix_stack();
}

}  // namespace
