/*
 * Builds, turns and repairs fixed-point 3x3 orientations, hands out matrices from a pooled free
 * list, and keeps a stack whose current level the short-named functions act on. init_matrix_stack
 * must run before the stack is used, since level 0 holds zeros until then. A typical path pushes a
 * level, sets its translation, turns or concatenates its 3x3 part, rotates vectors through it and
 * pops it. The pool and the stack are file-wide state without locking.
 */
#include "Graph/gmatrix.h"

#include <algorithm>

#include "core/pool.h"
#include "core/stop.h"

const GMatrix identity_matrix = {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, 0};

namespace {

// Sum of two products, divided by 4096 toward zero.
std::int32_t mix(std::int32_t c, std::int32_t a, std::int32_t s, std::int32_t b)
{
    return narrow32(shift12_toward_zero(std::int64_t{c} * a + std::int64_t{s} * b));
}

struct Stack_level {
    GMatrix m;
    std::int64_t tx, ty, tz;  // the translation before narrowing
};

Stack_level levels[MATRIX_STACK_LEVELS];
// depth counts pushes even when no level is left, while current stays a valid index. Eleven pushes
// leave depth 11 and current 9, and the matching pops bring both back to 0.
int depth = 0;
int current = 0;

void set_identity3(GMatrix* m)
{
    std::copy(identity_matrix.m, identity_matrix.m + 9, m->m);
}

// r must not overlap a or b, because its elements are written while the inputs are still being
// read.
void multiply3(const std::int32_t* a, const std::int32_t* b, std::int32_t* r)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const std::int64_t sum = std::int64_t{a[i * 3]} * b[j] + std::int64_t{a[i * 3 + 1]} * b[3 + j] +
                                     std::int64_t{a[i * 3 + 2]} * b[6 + j];
            r[i * 3 + j] = narrow32(shift12_toward_zero(sum));
        }
}

}  // namespace

namespace {

// Free matrices keep their link beside the record, never inside it.
struct Pooled_matrix {
    // Must stay the first member: free_matrix casts the matrix pointer straight back to its
    // record.
    GMatrix m;
    Pooled_matrix* next;
};

Pooled_matrix* free_matrices = nullptr;
int pool_blocks = 0;

}  // namespace

// An empty free list is refilled with a block of 64 records, each linked in front of the last. The
// identity is set on handing out, so whatever a freed matrix held is gone. stop() must not return,
// or the loop would write through null.
GMatrix* new_matrix()
{
    if (!free_matrices) {
        auto* block = static_cast<Pooled_matrix*>(block_alloc(MATRIX_POOL_BLOCK * sizeof(Pooled_matrix)));
        if (!block)
            stop("No memory for new matrices");
        ++pool_blocks;
        for (int i = 0; i < MATRIX_POOL_BLOCK; ++i) {
            block[i].next = free_matrices;
            free_matrices = &block[i];
        }
    }
    Pooled_matrix* p = free_matrices;
    free_matrices = p->next;
    p->m = identity_matrix;
    return &p->m;
}

// m must come from new_matrix and be freed once. A second release would list the record twice and
// give it to two owners.
void free_matrix(GMatrix* m)
{
    if (!m)
        return;
    auto* p = reinterpret_cast<Pooled_matrix*>(m);
    p->next = free_matrices;
    free_matrices = p;
}

int matrix_pool_blocks()
{
    return pool_blocks;
}

void init_angle_matrix(const GAngles& a, GMatrix* m)
{
    if (!m)
        return;
    *m = identity_matrix;
    matrix_rotate_y(m, a.heading);
    matrix_rotate_x(m, a.pitch);
    matrix_rotate_z(m, a.roll);
}

// Gives the product init_angle_matrix builds by heading, pitch and roll, apart from rounding, but
// leaves the translation as it was. f, g and h are shared terms; the last row does not depend on
// roll.
void angles_to_matrix(const GAngles& a, GMatrix* m)
{
    if (!m)
        return;
    auto mul = [](std::int64_t p, std::int64_t q) { return narrow32((p * q) >> 12); };
    const std::int32_t sp = gsin(a.pitch), cp = gcos(a.pitch);
    const std::int32_t sh = gsin(a.heading), ch = gcos(a.heading);
    const std::int32_t f = mul(sp, sh), g = -mul(cp, sh), h = mul(sp, ch);
    std::int32_t* r = m->m;
    if ((a.roll & 0xFFFF) == 0) {
        r[0] = ch, r[1] = 0, r[2] = sh;
        r[3] = f, r[4] = cp, r[5] = -h;
    } else {
        const std::int32_t sr = gsin(a.roll), cr = gcos(a.roll);
        r[0] = mul(ch, cr) - mul(f, sr), r[1] = -mul(cp, sr), r[2] = mul(sh, cr) + mul(h, sr);
        r[3] = mul(f, cr) + mul(ch, sr), r[4] = mul(cp, cr), r[5] = mul(sh, sr) - mul(h, cr);
    }
    r[6] = g, r[7] = sp, r[8] = mul(cp, ch);
}

// Mixes rows 1 and 2, which turns the matrix about its own local x axis. Both old values are read
// first, as each new row needs both. A quarter turn has c = 0 and s = 4096, so row 1 becomes minus
// the old row 2 and row 2 the old row 1.
void matrix_rotate_x(GMatrix* m, GAngle a)
{
    if (!m || a == 0)
        return;
    const std::int32_t c = gcos(a), s = gsin(a);
    std::int32_t* r = m->m;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t r1 = r[3 + j], r2 = r[6 + j];
        r[3 + j] = mix(c, r1, -s, r2);
        r[6 + j] = mix(s, r1, c, r2);
    }
}

void matrix_rotate_y(GMatrix* m, GAngle a)
{
    if (!m || a == 0)
        return;
    const std::int32_t c = gcos(a), s = gsin(a);
    std::int32_t* r = m->m;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t r0 = r[j], r2 = r[6 + j];
        r[j] = mix(c, r0, s, r2);
        r[6 + j] = mix(-s, r0, c, r2);
    }
}

void matrix_rotate_z(GMatrix* m, GAngle a)
{
    if (!m || a == 0)
        return;
    const std::int32_t c = gcos(a), s = gsin(a);
    std::int32_t* r = m->m;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t r0 = r[j], r1 = r[3 + j];
        r[j] = mix(c, r0, -s, r1);
        r[3 + j] = mix(s, r0, c, r1);
    }
}

// The order matters: pitch turns about the x axis that heading has moved, and roll about the z
// axis both have moved.
void matrix_rotate_angles(const GAngles& a, GMatrix* m)
{
    matrix_rotate_y(m, a.heading);
    matrix_rotate_x(m, a.pitch);
    matrix_rotate_z(m, a.roll);
}

void rotate_vector(const GVector& in, GVector& out, const GMatrix* m)
{
    if (!m)
        return;
    const std::int64_t x = in.x, y = in.y, z = in.z;
    const std::int32_t* r = m->m;
    out = {narrow32((x * r[0] + y * r[3] + z * r[6]) >> 12), narrow32((x * r[1] + y * r[4] + z * r[7]) >> 12),
           narrow32((x * r[2] + y * r[5] + z * r[8]) >> 12)};
}

// The transpose undoes rotate_vector only while the rows stay perpendicular and of length 4096.
void unrotate_vector(const GVector& in, GVector& out, const GMatrix* m)
{
    if (!m)
        return;
    const std::int64_t x = in.x, y = in.y, z = in.z;
    const std::int32_t* r = m->m;
    out = {narrow32((x * r[0] + y * r[1] + z * r[2]) >> 12), narrow32((x * r[3] + y * r[4] + z * r[5]) >> 12),
           narrow32((x * r[6] + y * r[7] + z * r[8]) >> 12)};
}

// With row vectors, the product applies a first and then b. The translation of r is left alone.
void matrix_multiply(const GMatrix* a, const GMatrix* b, GMatrix* r)
{
    if (!a || !b || !r || r == a || r == b)
        return;
    multiply3(a->m, b->m, r->m);
}

void transpose_matrix(const GMatrix* source, GMatrix* dest)
{
    if (!source || !dest || source == dest)
        return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dest->m[i * 3 + j] = source->m[j * 3 + i];
}

void normalise_matrix(GMatrix* m)
{
    if (!m)
        return;
    std::int32_t* r = m->m;
    // Divides by the mean of 4096 and length squared / 4096, one step towards unit length that
    // suits small drift. A row (4200, 0, 0) gives d = 2153 + 2048 = 4201 and becomes 4095, but
    // 8192 would become 3276.
    auto scale = [r](int a, int b, int c) {
        const std::int64_t s =
            (std::int64_t{r[a]} * r[a] + std::int64_t{r[b]} * r[b] + std::int64_t{r[c]} * r[c]) >> 13;
        const std::int64_t d = s + 2048;
        if (d == 0)
            return;
        r[a] = narrow32(std::int64_t{r[a]} * 4096 / d);
        r[b] = narrow32(std::int64_t{r[b]} * 4096 / d);
        r[c] = narrow32(std::int64_t{r[c]} * 4096 / d);
    };
    for (int i = 0; i < 3; ++i)
        scale(i * 3, i * 3 + 1, i * 3 + 2);
    for (int j = 0; j < 3; ++j)
        scale(j, 3 + j, 6 + j);
}

// Multiplies m by the inverse square root of (transpose of m) x m, taken as a power series in e,
// its difference from the identity. The series needs e to be small, so this repairs drift and not
// arbitrary matrices.
void orthonormalise_matrix(GMatrix* m)
{
    if (!m)
        return;
    GMatrix t_m, p, e, x, t, tmp;
    transpose_matrix(m, &t_m);
    matrix_multiply(&t_m, m, &p);
    for (int i = 0; i < 9; ++i)
        e.m[i] = p.m[i] - identity_matrix.m[i];
    set_identity3(&x);
    set_identity3(&t);
    // Series factors -1/2, 3/8, -5/16, 35/128 and -63/256 times 4096. For a uniform scale of 4200,
    // e is 210, the terms add -105 and 3, and 4200 * 3994 / 4096 gives 4095.
    static constexpr std::int32_t coefficients[] = {-2048, 1536, -1280, 1120, -1008};
    for (std::int32_t k : coefficients) {
        matrix_multiply(&t, &e, &tmp);
        t = tmp;
        for (int i = 0; i < 9; ++i)
            x.m[i] += narrow32(shift12_toward_zero(std::int64_t{k} * t.m[i]));
    }
    multiply3(m->m, x.m, tmp.m);
    std::copy(tmp.m, tmp.m + 9, m->m);
}

void init_matrix_stack()
{
    current = 0;
    levels[0] = {identity_matrix, 0, 0, 0};
}

// The new level replaces the current one rather than multiplying it; concat_matrix does the
// composing. A null m also carries over the full 64-bit translation, while a given matrix has just
// its 32-bit one.
void push_matrix(const GMatrix* m)
{
    const Stack_level from = levels[current];
    ++depth;
    if (depth >= MATRIX_STACK_LEVELS)
        return;
    current = depth;
    if (m)
        levels[current] = {*m, m->x, m->y, m->z};
    else
        levels[current] = from;
}

void pop_matrix()
{
    const int old = depth--;
    // A pop after more than nine pushes would reach past the stack: the
    // current level stays inside it.
    if (old > 0)
        current = std::clamp(depth, 0, MATRIX_STACK_LEVELS - 1);
}

// The pointer belongs to one level, so fetch it again after a push or pop.
GMatrix* current_matrix()
{
    return &levels[current].m;
}

std::int32_t matrix_stack_depth()
{
    return depth;
}

void set_translation(std::int32_t x, std::int32_t y, std::int32_t z)
{
    set_translation64(x, y, z);
}

// Uses the 3x3 part as it is now; later turns do not update the translation. Under the identity an
// X of 524288, or 512 world units, gives tx = 2^31, which no longer fits m.x but stays exact in
// tx.
void set_translation64(std::int64_t X, std::int64_t Y, std::int64_t Z)
{
    Stack_level& l = levels[current];
    const std::int32_t* r = l.m.m;
    l.tx = X * r[0] + Y * r[3] + Z * r[6];
    l.ty = X * r[1] + Y * r[4] + Z * r[7];
    l.tz = X * r[2] + Y * r[5] + Z * r[8];
    l.m.x = narrow32(l.tx);
    l.m.y = narrow32(l.ty);
    l.m.z = narrow32(l.tz);
}

void current_translation64(std::int64_t& x, std::int64_t& y, std::int64_t& z)
{
    // set_translation64 and push_matrix write both forms together, so a mismatch means the matrix
    // was changed since and the 64-bit sums are stale.
    const Stack_level& l = levels[current];
    // A translation written directly into the matrix (by a pushed caller's
    // matrix) is taken as it stands.
    if (narrow32(l.tx) != l.m.x || narrow32(l.ty) != l.m.y || narrow32(l.tz) != l.m.z) {
        x = l.m.x, y = l.m.y, z = l.m.z;
        return;
    }
    x = l.tx, y = l.ty, z = l.tz;
}

void rotate_x(GAngle a)
{
    matrix_rotate_x(current_matrix(), a);
}

void rotate_y(GAngle a)
{
    matrix_rotate_y(current_matrix(), a);
}

void rotate_z(GAngle a)
{
    matrix_rotate_z(current_matrix(), a);
}

void rotate_by_current(const GVector& in, GVector& out)
{
    rotate_vector(in, out, current_matrix());
}

void unrotate_by_current(const GVector& in, GVector& out)
{
    unrotate_vector(in, out, current_matrix());
}

void concat_matrix(const GMatrix* p)
{
    if (!p)
        return;
    GMatrix* c = current_matrix();
    // The product goes through r because the current matrix is both input and output.
    std::int32_t r[9];
    multiply3(p->m, c->m, r);
    std::copy(r, r + 9, c->m);
}
