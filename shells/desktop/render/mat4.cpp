// The Mat4 product and inverse.
#include "shells/desktop/render/mat4.h"

namespace zoket {

// Each of the 16 entries is one row of a dotted with one column of b, summed in float in the order
// k = 0..3.
Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      // Row i of a against column j of b. For i = 0, j = 1 this is a.m[0]*b.m[1] + a.m[1]*b.m[5] +
      // a.m[2]*b.m[9] + a.m[3]*b.m[13].
      for (int k = 0; k < 4; ++k) sum += a.m[4 * i + k] * b.m[4 * k + j];
      r.m[4 * i + j] = sum;
    }
  }
  return r;
}

// Fills inv with the adjugate: each entry is a signed 3x3 cofactor, stored transposed. The result
// is that adjugate divided by the determinant. For kIdentity every diagonal cofactor is 1 and
// every other one is 0, so det is 1 and kIdentity comes back.
Mat4 inverse(const Mat4& mat) {
  const float* m = mat.m;
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands the determinant along row 0, reusing the cofactors already in inv[0], inv[4], inv[8]
  // and inv[12], so no separate determinant pass is needed.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Mat4 r;
  // Only an exact zero is caught. In that case r is still all zeros from Mat4's member
  // initialiser, so no division happens. A very small nonzero determinant still divides.
  if (det == 0) return r;
  const float f = 1.0f / det;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * f;
  return r;
}

// Copies the 3x3 rotation transposed and scales it and the translation by 1/4096. The fourth
// column keeps kIdentity's 0, 0, 0, 1, so p * M adds the translation to any point with w = 1.
Mat4 mat4Of(const vk::Mat34& m) {
  Mat4 r = kIdentity;
  // Row vectors: the rotation's columns become rows.
  for (int row = 0; row < 3; ++row) {
    // Entry (row, col) takes source entry (col, row). For example, r.m[1] (row 0, column 1) reads
    // m.m[3].
    for (int col = 0; col < 3; ++col) r.m[4 * row + col] = m.m[3 * col + row] / 4096.0f;
  }
  // The translation fills the fourth row, where a row vector picks it up through its w component.
  r.m[12] = m.t.x / 4096.0f;
  r.m[13] = m.t.y / 4096.0f;
  r.m[14] = m.t.z / 4096.0f;
  return r;
}

}  // namespace zoket
