// Fixed-point numbers and the maths every simulated quantity goes through.
// Every operation is exact to the bit on every compiler and processor: widths of
// intermediates, truncations and shifts are part of the result, so nothing here may be
// replaced by floating point or by wider arithmetic.
#pragma once

#include <cstdint>

namespace vk {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// 12 fraction bits: 4096 is 1.0 (a metre, a second or a degree, as the property says).
using Num = std::int32_t;
// A fraction of a turn, 65536 to the turn; only the low 16 bits count.
using Angle = std::int32_t;

constexpr Num kOne = 4096;
constexpr Num kNumMax = 2147483647;

struct Vec3 {
  Num x = 0, y = 0, z = 0;
  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

struct Quat {
  Num x = 0, y = 0, z = 0, w = kOne;
  friend constexpr bool operator==(const Quat&, const Quat&) = default;
};

// A 3x3 rotation row by row (m[0..2] is row 0), then the translation.
struct Mat34 {
  Num m[9] = {kOne, 0, 0, 0, kOne, 0, 0, 0, kOne};
  Vec3 t;
  friend constexpr bool operator==(const Mat34&, const Mat34&) = default;
};

// ---- Wrapping integer arithmetic -------------------------------------------------------
// Signed overflow is undefined in C++, yet the engine's sums are specified to wrap in 32
// bits. These go through unsigned arithmetic so that every screen wraps the same way and
// the sanitizers stay quiet; a reader sees at each use where 32 bits wrap.

constexpr i32 low32(i64 v) {
  return static_cast<i32>(static_cast<u32>(static_cast<u64>(v)));
}
// A 64-bit intermediate held to [lo, hi] before it is stored or multiplied again.
constexpr i64 clamp64(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}
constexpr i32 wrapAdd(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b));
}
constexpr i32 wrapSub(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b));
}
constexpr i32 wrapMul(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b));
}
constexpr i32 wrapNeg(i32 a) {
  return static_cast<i32>(0u - static_cast<u32>(a));
}
// |v| as an unsigned number, which the most negative value has too.
constexpr u32 unsignedMagnitude(i32 v) {
  return v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
}
constexpr i32 wrapShl(i32 a, int bits) {
  return static_cast<i32>(static_cast<u32>(a) << bits);
}
constexpr Vec3 wrapAdd(Vec3 a, Vec3 b) {
  return {wrapAdd(a.x, b.x), wrapAdd(a.y, b.y), wrapAdd(a.z, b.z)};
}
constexpr Vec3 wrapSub(Vec3 a, Vec3 b) {
  return {wrapSub(a.x, b.x), wrapSub(a.y, b.y), wrapSub(a.z, b.z)};
}

// ---- Products and quotients of Num -----------------------------------------------------

// The 64-bit product shifted right 12 with sign (toward minus infinity), low 32 bits kept:
// it wraps, it never clamps.
constexpr Num mulNum(Num a, Num b) {
  return low32((static_cast<i64>(a) * b) >> 12);
}

// The quotient a / b as a Num, in 64 bits. For |b| up to 0x7ffff the remainder keeps all
// its bits ((r * 4096) / b); above that the divisor drops its fraction (r / (b / 4096)),
// which other screens reproduce. A divisor of 0 gives the largest value with the
// dividend's sign. Callers that clamp clamp this 64-bit value.
constexpr i64 divWide(i64 a, i64 b);
constexpr i64 divNum64(Num a, Num b) {
  return divWide(a, b);
}

// The same rule for 64-bit operands, where a Num quotient is formed from products or sums
// that pass 32 bits. |a| must stay below 2^51 so the whole quotient in 4096ths fits.
constexpr i64 divWide(i64 a, i64 b) {
  if (b == 0) return a < 0 ? -kNumMax : kNumMax;
  const i64 q = a / b, r = a % b;
  const i64 mag = b < 0 ? -b : b;
  if (mag <= 0x7ffff) return q * 4096 + (r * 4096) / b;
  return q * 4096 + r / (b / 4096);
}

// The quotient's low 32 bits, for callers that do not clamp it.
constexpr Num divNum(Num a, Num b) {
  return low32(divNum64(a, b));
}

// The quotient clamped to lo..hi before it is narrowed.
constexpr Num divClamp(Num a, Num b, Num lo, Num hi) {
  const i64 q = divNum64(a, b);
  return static_cast<Num>(q < lo ? lo : q > hi ? hi : q);
}

// Degrees (a Num) to the nearest 1/65536 turn: 745654 is 65536 * 4096 / 360 rounded.
constexpr Angle toAngle(Num degrees) {
  const i32 scaled = low32((static_cast<i64>(degrees) * 745654) >> 12);
  return (wrapAdd(scaled, 2048) >> 12) & 0xFFFF;
}

// ---- Sine table and maths ----------------------------------------------------------------

// 4096 * sin(2 pi i / 1024), rounded to the nearest integer.
extern const i16 kSin[1024];

u64 isqrt64(u64 a);
u32 isqrt(u32 a);
Num sin(Angle a);
inline Num cos(Angle a) {
  return sin(wrapAdd(a, 0x4000));
}
Num sqrt(Num n);
Num length(Vec3 v);
Vec3 normalize(Vec3 v);

// Hamilton product: turning by a * b turns by b first, then by a.
Quat operator*(Quat a, Quat b);
Quat nlerp(Quat a, Quat b, Num t);
Quat yaw(Angle a);
Quat pitch(Angle a);
Quat roll(Angle a);

Mat34 compose(Quat q, Vec3 t);
Vec3 rotate(const Mat34& m, Vec3 v);
Vec3 apply(const Mat34& m, Vec3 p);
// The transform that applies b first, then a.
Mat34 operator*(const Mat34& a, const Mat34& b);
// Inverse of a rigid transform (rotation without scale).
Mat34 inverse(const Mat34& m);
// View transform from world into the eye's frame; the eye looks down its own -z.
Mat34 lookAt(Vec3 eye, Vec3 target);

}  // namespace vk
