/*
 * Inverts a placement that may scale and clips a ray to a box, both in Num fixed point. into
 * divides each column of the placement by its squared length, undoing turn and scale together, and
 * turns the translation back through that inverse. throughBox narrows the caller's [near, far] one
 * axis slab at a time.
 */
#include "engine/sculpt/own_space.h"

#include "engine/sculpt/volume_grid.h"

namespace vk::sculpted {

Mat34 into(const Mat34& m, Num& scale) {
  Mat34 inv;
  scale = kNumMax;
  for (int i = 0; i < 3; ++i) {
    const Num l = length({m.m[i], m.m[3 + i], m.m[6 + i]});
    if (l < scale) scale = l;
    // A column shorter than 5 gets a zero factor, so a collapsed axis maps every point to 0 along
    // it instead of dividing by almost nothing.
    const Num factor = l < 5 ? 0 : volume::quotient(i64{kOne} * kOne, i64{l} * l);
    for (int j = 0; j < 3; ++j) inv.m[3 * i + j] = mulNum(m.m[3 * j + i], factor);
  }
  if (scale < 5) scale = 4;
  const Vec3 t = rotate(inv, m.t);
  inv.t = {wrapNeg(t.x), wrapNeg(t.y), wrapNeg(t.z)};
  return inv;
}

bool throughBox(Vec3 low, Vec3 high, Vec3 origin, Vec3 direction, Num& near, Num& far) {
  const Num lo[3] = {low.x, low.y, low.z};
  const Num hi[3] = {high.x, high.y, high.z};
  const Num o[3] = {origin.x, origin.y, origin.z};
  const Num d[3] = {direction.x, direction.y, direction.z};
  for (int a = 0; a < 3; ++a) {
    if (d[a] >= -3 && d[a] <= 3) {
      if (o[a] < lo[a] || o[a] > hi[a]) return false;
      continue;
    }
    Num t1 = volume::quotient(i64{lo[a]} - o[a], d[a]);
    Num t2 = volume::quotient(i64{hi[a]} - o[a], d[a]);
    if (t1 > t2) {
      const Num swap = t1;
      t1 = t2;
      t2 = swap;
    }
    if (t1 > near) near = t1;
    if (t2 < far) far = t2;
  }
  return far >= near;
}

}  // namespace vk::sculpted
