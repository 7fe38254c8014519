// Matrices: 3x3 fixed-point orientations (4096 = 1.0) with a translation, the
// pool the game takes its object matrices from, and the library's stack of
// current matrices through which the view pipeline composes its transforms.
//
// Row i of the 3x3 part is local axis i in the parent frame: a vector goes
// from local to parent orientation as the row vector times the matrix.
// A stack level's translation keeps 12 extra fraction bits (set_translation).
// Pushes and pops are balanced by every caller; at most nine levels are
// pushed. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/gmath.h"

struct GMatrix {
    std::int32_t m[9];   // row-major
    std::int32_t x, y, z;
};
static_assert(sizeof(GMatrix) == 48);

extern const GMatrix identity_matrix;

constexpr int MATRIX_POOL_BLOCK = 64;
constexpr int MATRIX_STACK_LEVELS = 10;

// From the pool, set to the identity; stops with "No memory for new matrices".
GMatrix* new_matrix();
void free_matrix(GMatrix* m);  // null ignored

void init_angle_matrix(const GAngles& a, GMatrix* m);
void angles_to_matrix(const GAngles& a, GMatrix* m);  // 3x3 part only, closed form
void matrix_rotate_x(GMatrix* m, GAngle a);
void matrix_rotate_y(GMatrix* m, GAngle a);
void matrix_rotate_z(GMatrix* m, GAngle a);
void matrix_rotate_angles(const GAngles& a, GMatrix* m);
// out = in times the 3x3 part (>> 12); in and out may be the same.
void rotate_vector(const GVector& in, GVector& out, const GMatrix* m);
// out = in times the transpose (parent to local).
void unrotate_vector(const GVector& in, GVector& out, const GMatrix* m);
// r = a x b (3x3 parts); nothing when r is a or b or any is null.
void matrix_multiply(const GMatrix* a, const GMatrix* b, GMatrix* r);
void transpose_matrix(const GMatrix* source, GMatrix* dest);
void normalise_matrix(GMatrix* m);
void orthonormalise_matrix(GMatrix* m);

// The current-matrix stack.
void init_matrix_stack();
void push_matrix(const GMatrix* m);  // null: a copy of the current level
void pop_matrix();
GMatrix* current_matrix();
std::int32_t matrix_stack_depth();
// Current translation = (x, y, z) times the current 3x3 part, not shifted.
// The sum is taken in 64 bits; the 64-bit value stays readable through
// current_translation64() for callers that must cull on it before narrowing.
void set_translation(std::int32_t x, std::int32_t y, std::int32_t z);
void set_translation64(std::int64_t x, std::int64_t y, std::int64_t z);
void current_translation64(std::int64_t& x, std::int64_t& y, std::int64_t& z);
void rotate_x(GAngle a);
void rotate_y(GAngle a);
void rotate_z(GAngle a);
void rotate_by_current(const GVector& in, GVector& out);
void unrotate_by_current(const GVector& in, GVector& out);
void concat_matrix(const GMatrix* p);  // current 3x3 = p x current

// Matrix pool blocks taken so far (tests).
int matrix_pool_blocks();
