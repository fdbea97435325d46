// The fixed-point maths of every simulated quantity. Each product is truncated on its own
// and sums wrap in 32 bits, exactly as other screens compute them.
#include "engine/core/fixed.h"

#include <array>
#include <bit>

namespace vk {

namespace {

// A product whose factors may already be 64 bits wide (compose doubles its inputs): the
// 64-bit product wraps rather than overflows, then shifts and truncates like `mulNum`.
i32 mulWide(i64 a, i64 b) {
  const i64 product = static_cast<i64>(static_cast<u64>(a) * static_cast<u64>(b));
  return low32(product >> 12);
}

Num dot3(Num ax, Num ay, Num az, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(ax, b.x), mulNum(ay, b.y)), mulNum(az, b.z));
}

}  // namespace

// The roots of a number shifted left by an even count until one of its top two bits is set
// (between 2^30 and 2^32), times 256, at the 769 points i * 2^22 with i from 256 to 1024: each
// the floor of the exact root. Between two points the root is followed along the chord.
constexpr std::array<u32, 769> kRootPoints = [] {
  std::array<u32, 769> points{};
  for (u64 i = 256; i <= 1024; ++i) {
    // One result bit a step, from the top.
    u64 r = 0;
    for (u64 bit = u64{1} << 24; bit != 0; bit >>= 1) {
      if ((r + bit) * (r + bit) <= i << 38) r += bit;
    }
    points[i - 256] = static_cast<u32>(r);
  }
  return points;
}();

// Exact floors, without a division. The root is concave, so its chord between two points lies
// below it, by less than 2^-6 over these intervals; with the floored points and the truncated
// step the estimate, in 256ths, lies within 6 below 256 times the root. Its whole part is
// therefore the floor or one less, and one comparison with the next square settles which. That
// this gives the floor of the root for every 32-bit number was checked for all of them.
u32 isqrt(u32 a) {
  if (a == 0) return 0;
  const int shift = std::countl_zero(a) & ~1;
  const u32 x = a << shift;
  const u32 i = (x >> 22) - 256;
  const u32 from = kRootPoints[i];
  const u32 estimate =
      from + static_cast<u32>((u64{kRootPoints[i + 1] - from} * (x & 0x3FFFFFu)) >> 22);
  u32 r = estimate >> 8;
  r += u64{r + 1} * (r + 1) <= x ? 1 : 0;
  return r >> (shift >> 1);
}

u64 isqrt64(u64 a) {
  if (a <= 0xFFFFFFFFu) return isqrt(static_cast<u32>(a));
  const int shift = std::countl_zero(a) & ~1;
  const u64 x = a << shift;
  // Within 2^-15 of the root, then two steps: each squares the relative error.
  u64 r = (u64{isqrt(static_cast<u32>(x >> 32))} + 1) << 16;
  r = (r + x / r) >> 1;
  r = (r + x / r) >> 1;
  if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
  while (r * r > x) --r;
  return r >> (shift >> 1);
}

Num sin(Angle a) {
  const u32 turn = static_cast<u32>(a) & 0xFFFFu;
  const u32 i = turn >> 6, f = turn & 63u;
  const i32 from = kSin[i], to = kSin[(i + 1) & 1023u];
  return from + (((to - from) * static_cast<i32>(f)) >> 6);
}

// Exact below 128.0; above it the low six bits are zero, a step other screens share.
Num sqrt(Num n) {
  if (n <= 0) return 0;
  if (n < 0x80000) return static_cast<Num>(isqrt(static_cast<u32>(n) << 12));
  return static_cast<Num>(isqrt(static_cast<u32>(n)) << 6);
}

Num length(Vec3 v) {
  u32 m = unsignedMagnitude(v.x);
  if (unsignedMagnitude(v.y) > m) m = unsignedMagnitude(v.y);
  if (unsignedMagnitude(v.z) > m) m = unsignedMagnitude(v.z);
  if (m >= 0x20000) {
    // Long vectors drop 8 fraction bits first so that the squares fit 64 bits.
    const i64 x = v.x >> 8, y = v.y >> 8, z = v.z >> 8;
    const u64 r = isqrt64(static_cast<u64>(x * x + y * y + z * z)) << 8;
    return r >= static_cast<u64>(kNumMax) ? kNumMax : static_cast<Num>(r);
  }
  const i32 s = wrapAdd(wrapAdd(low32((static_cast<i64>(v.x) * v.x) >> 12),
                                low32((static_cast<i64>(v.y) * v.y) >> 12)),
                        low32((static_cast<i64>(v.z) * v.z) >> 12));
  return sqrt(s);
}

Vec3 normalize(Vec3 v) {
  const Num l = length(v);
  if (l <= 0) return {0, kOne, 0};
  return {divNum(v.x, l), divNum(v.y, l), divNum(v.z, l)};
}

Quat operator*(Quat a, Quat b) {
  Quat q;
  q.x = wrapSub(wrapAdd(wrapAdd(mulNum(a.w, b.x), mulNum(a.x, b.w)), mulNum(a.y, b.z)),
                mulNum(a.z, b.y));
  q.y = wrapSub(wrapAdd(wrapAdd(mulNum(a.w, b.y), mulNum(a.y, b.w)), mulNum(a.z, b.x)),
                mulNum(a.x, b.z));
  q.z = wrapSub(wrapAdd(wrapAdd(mulNum(a.w, b.z), mulNum(a.z, b.w)), mulNum(a.x, b.y)),
                mulNum(a.y, b.x));
  q.w = wrapSub(wrapSub(wrapSub(mulNum(a.w, b.w), mulNum(a.x, b.x)), mulNum(a.y, b.y)),
                mulNum(a.z, b.z));
  return q;
}

Quat nlerp(Quat a, Quat b, Num t) {
  // The shorter way round.
  const Num d = wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)),
                        wrapAdd(mulNum(a.z, b.z), mulNum(a.w, b.w)));
  if (d < 0) b = {wrapNeg(b.x), wrapNeg(b.y), wrapNeg(b.z), wrapNeg(b.w)};

  Num q[4] = {
      wrapAdd(a.x, mulNum(wrapSub(b.x, a.x), t)), wrapAdd(a.y, mulNum(wrapSub(b.y, a.y), t)),
      wrapAdd(a.z, mulNum(wrapSub(b.z, a.z), t)), wrapAdd(a.w, mulNum(wrapSub(b.w, a.w), t))};

  // Two Newton steps toward unit length, k estimating 1 / |q| as (3 - s) / 2. The result
  // is not exactly unit length, and other screens keep it so.
  for (int step = 0; step < 2; ++step) {
    Num s = 0;
    for (Num c : q) s = wrapAdd(s, mulNum(c, c));
    const Num k = wrapSub(12288, s) >> 1;
    for (Num& c : q) c = mulNum(c, k);
  }
  return {q[0], q[1], q[2], q[3]};
}

namespace {

// Sine and cosine of half the angle, the angle read as signed so that w is never negative.
void halfTurn(Angle a, Num& s, Num& c) {
  const i32 h = static_cast<i16>(static_cast<u16>(a & 0xFFFF)) >> 1;
  s = sin(h);
  c = sin(h + 0x4000);
}

}  // namespace

Quat yaw(Angle a) {
  Num s, c;
  halfTurn(a, s, c);
  return {0, s, 0, c};
}

Quat pitch(Angle a) {
  Num s, c;
  halfTurn(a, s, c);
  return {s, 0, 0, c};
}

Quat roll(Angle a) {
  Num s, c;
  halfTurn(a, s, c);
  return {0, 0, s, c};
}

// No normalisation: a quaternion of another length scales the matrix.
Mat34 compose(Quat q, Vec3 t) {
  const i64 x2 = i64{2} * q.x, y2 = i64{2} * q.y, z2 = i64{2} * q.z;
  const i32 xx = mulWide(x2, q.x), yy = mulWide(y2, q.y), zz = mulWide(q.z, z2);
  const i32 xy = mulWide(y2, q.x), xz = mulWide(q.x, z2), yz = mulWide(q.y, z2);
  const i32 wx = mulWide(x2, q.w), wy = mulWide(y2, q.w), wz = mulWide(z2, q.w);
  Mat34 m;
  m.m[0] = wrapSub(wrapSub(kOne, yy), zz);
  m.m[1] = wrapSub(xy, wz);
  m.m[2] = wrapAdd(xz, wy);
  m.m[3] = wrapAdd(xy, wz);
  m.m[4] = wrapSub(wrapSub(kOne, xx), zz);
  m.m[5] = wrapSub(yz, wx);
  m.m[6] = wrapSub(xz, wy);
  m.m[7] = wrapAdd(yz, wx);
  m.m[8] = wrapSub(wrapSub(kOne, xx), yy);
  m.t = t;
  return m;
}

Vec3 rotate(const Mat34& m, Vec3 v) {
  return {dot3(m.m[0], m.m[1], m.m[2], v), dot3(m.m[3], m.m[4], m.m[5], v),
          dot3(m.m[6], m.m[7], m.m[8], v)};
}

Vec3 apply(const Mat34& m, Vec3 p) {
  return wrapAdd(rotate(m, p), m.t);
}

Mat34 operator*(const Mat34& a, const Mat34& b) {
  Mat34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[3 * i + j] =
          wrapAdd(wrapAdd(mulNum(a.m[3 * i], b.m[j]), mulNum(a.m[3 * i + 1], b.m[3 + j])),
                  mulNum(a.m[3 * i + 2], b.m[6 + j]));
    }
  }
  r.t = apply(a, b.t);
  return r;
}

Mat34 inverse(const Mat34& m) {
  Mat34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = m.m[3 * j + i];
  }
  const Vec3 back = rotate(r, m.t);
  r.t = {wrapNeg(back.x), wrapNeg(back.y), wrapNeg(back.z)};
  return r;
}

Mat34 lookAt(Vec3 eye, Vec3 target) {
  const Vec3 f = normalize(wrapSub(target, eye));
  // A vertical f gives a zero vector here, which normalises to straight up.
  const Vec3 r = normalize({wrapNeg(f.z), 0, f.x});
  const Vec3 u = {wrapSub(mulNum(r.y, f.z), mulNum(r.z, f.y)),
                  wrapSub(mulNum(r.z, f.x), mulNum(r.x, f.z)),
                  wrapSub(mulNum(r.x, f.y), mulNum(r.y, f.x))};
  Mat34 m;
  const Vec3 rows[3] = {r, u, {wrapNeg(f.x), wrapNeg(f.y), wrapNeg(f.z)}};
  Num* t[3] = {&m.t.x, &m.t.y, &m.t.z};
  for (int i = 0; i < 3; ++i) {
    m.m[3 * i] = rows[i].x;
    m.m[3 * i + 1] = rows[i].y;
    m.m[3 * i + 2] = rows[i].z;
    *t[i] = wrapNeg(dot3(rows[i].x, rows[i].y, rows[i].z, eye));
  }
  return m;
}

}  // namespace vk
