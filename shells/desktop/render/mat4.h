// The renderer's 4x4 float matrix, applied to row vectors, with its product and inverse.
// View preparation builds the camera, projection and bone matrices with these.
#pragma once

#include "engine/core/fixed.h"

namespace zoket {

// 16 floats row by row, applied to row vectors: p becomes p * M, so applying A and then B is
// A * B.
struct Mat4 {
  float m[16] = {};
};

constexpr Mat4 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// (A * B)(i, j) = sum over k of A(i, k) B(k, j): A applies first.
Mat4 operator*(const Mat4& a, const Mat4& b);
// The general inverse by cofactors; a determinant of exactly 0 gives the zero matrix.
Mat4 inverse(const Mat4& m);
// A placement or bone transform (rotation row by row, then translation) for row vectors.
Mat4 mat4Of(const vk::Mat34& m);

}  // namespace zoket
