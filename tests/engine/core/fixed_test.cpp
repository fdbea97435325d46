// Fixed-point maths: results are fixed to the bit, so the cases are exact values.
#include "engine/core/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vk {
namespace {

TEST(Fixed, sine_table_is_the_rounded_sine) {
  for (int i = 0; i < 1024; ++i) {
    const double exact = 4096.0 * std::sin(2.0 * 3.14159265358979323846 * i / 1024.0);
    EXPECT_EQ(kSin[i], static_cast<int>(std::floor(exact + 0.5))) << "entry " << i;
  }
  EXPECT_EQ(kSin[1], 25);
  EXPECT_EQ(kSin[128], 2896);
}

TEST(Fixed, scalar_cases) {
  struct Case {
    const char* what;
    i64 got, expected;
  };
  const Case cases[] = {
      {"sin 0", sin(0), 0},
      {"sin quarter", sin(0x4000), 4096},
      {"sin half", sin(0x8000), 0},
      {"sin three quarters", sin(0xC000), -4096},
      {"sin wraps from the last entry to the first", sin(0xFFFF), -1},
      {"sin reads only the low 16 bits", sin(0x14000), 4096},
      {"cos 0", cos(0), 4096},
      {"sqrt 1", sqrt(4096), 4096},
      {"sqrt 2", sqrt(8192), 5792},
      {"sqrt steps at 128", sqrt(0x80000), 46336},
      {"sqrt just below 128 is exact, above the step", sqrt(0x7FFFF), 46340},
      {"sqrt of a negative", sqrt(-1), 0},
      {"sqrt of 0", sqrt(0), 0},
      {"isqrt of 0", isqrt(0), 0},
      {"isqrt of the largest", isqrt(0xFFFFFFFFu), 65535},
      {"isqrt64 of the largest", static_cast<i64>(isqrt64(~u64{0})), 4294967295},
      {"isqrt64 of a square", static_cast<i64>(isqrt64(u64{1} << 62)), i64{1} << 31},
      {"length of tiny", length({63, -63, 63}), 0},
      {"length of zero", length({0, 0, 0}), 0},
      {"length 3 4 0", length({3 * 4096, 4 * 4096, 0}), 5 * 4096},
      {"length saturates", length({kNumMax, kNumMax, kNumMax}), kNumMax},
      {"length of the most negative", length({INT32_MIN, 0, 0}), kNumMax},
      {"length of a long vector", length({40 * 4096, 0, 0}), 40 * 4096},
      {"toAngle 90", toAngle(90 * 4096), 0x4000},
      {"toAngle -90", toAngle(-90 * 4096), 0xC000},
      {"toAngle 360", toAngle(360 * 4096), 0},
      {"toAngle 45", toAngle(45 * 4096), 0x2000},
      {"product wraps", mulNum(1 << 30, 1 << 20), 0},
      {"product rounds toward minus infinity", mulNum(-1, 1), -1},
      {"quotient", divNum(4096, 12288), 1365},
      {"quotient of a negative dividend", divNum(-4096, 12288), -1365},
      {"quotient by a negative divisor", divNum(4096, -12288), -1365},
      {"quotient by a large divisor", divNum(3 * 0x80000, 0x80000), 3 * 4096},
      {"quotient by a large negative divisor", divNum(3 * 0x80000, -0x80000), -3 * 4096},
      {"quotient by 0", divNum(1, 0), 2147483647},
      {"negative quotient by 0", divNum(-1, 0), -2147483647},
      {"most negative by -1 does not trap", divNum64(INT32_MIN, -1), i64{1} << 43},
      {"clamped quotient", divClamp(2147483647, 82, 0, 4096), 4096},
      {"wrapping add", wrapAdd(INT32_MAX, 1), INT32_MIN},
      {"wrapping negate", wrapNeg(INT32_MIN), INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(Fixed, integer_roots_are_exact_floors) {
  u64 a = 1;
  for (int i = 0; i < 20000; ++i) {
    a = a * 6364136223846793005ull + 1442695040888963407ull;
    for (u64 v : {a, a >> 17, a >> 40, u64{static_cast<u32>(a)}}) {
      const u64 r = isqrt64(v);
      ASSERT_TRUE(r * r <= v && (r == 0xFFFFFFFFu || (r + 1) * (r + 1) > v)) << v;
      if (v <= 0xFFFFFFFFu) {
        ASSERT_EQ(isqrt(static_cast<u32>(v)), r) << v;
      }
    }
  }
}

namespace fixed_tests {

// The plain digit-by-digit root, one result bit a step: the reference the quicker roots must
// match on every input.
u64 digitByDigit(u64 a) {
  u64 c = 0, b = u64{1} << 62;
  while (b > a) b >>= 2;
  for (; b != 0; b >>= 2) {
    if (a >= c + b) {
      a -= c + b;
      c = (c >> 1) + b;
    } else {
      c >>= 1;
    }
  }
  return c;
}

}  // namespace fixed_tests

// Roots change only at squares, so each square, its neighbours and a dense stride between them
// (the whole 32-bit range in steps of 4099, and every 64-bit width) cover where a quicker root
// could part from the reference.
TEST(Fixed, integer_roots_match_the_digit_by_digit_root) {
  using fixed_tests::digitByDigit;
  for (u64 k = 0; k <= 0xFFFFu; ++k) {
    for (u64 v : {k * k, k * k + k, k * k + 2 * k, k * k + 2 * k + 1}) {
      if (v > 0xFFFFFFFFu) continue;
      const u64 want = digitByDigit(v);
      ASSERT_EQ(isqrt(static_cast<u32>(v)), want) << v;
      ASSERT_EQ(isqrt64(v), want) << v;
    }
  }
  for (u64 v = 0; v <= 0xFFFFFFFFu; v += 4099) {
    ASSERT_EQ(isqrt(static_cast<u32>(v)), digitByDigit(v)) << v;
  }
  // The 32-bit root follows a chord between points 2^22 apart once a number is shifted to its
  // top two bits: each point, the numbers around it and the middle between two, at every shift.
  for (u64 i = 256; i <= 1024; ++i) {
    for (int shift = 0; shift <= 30; shift += 2) {
      const u64 point = (i << 22) >> shift;
      for (u64 v : {point - 2, point - 1, point, point + 1, point + (u64{1} << 21 >> shift)}) {
        if (v > 0xFFFFFFFFu) continue;
        ASSERT_EQ(isqrt(static_cast<u32>(v)), digitByDigit(v)) << v;
      }
    }
  }
  for (int bits = 32; bits <= 64; ++bits) {
    const u64 top = bits == 64 ? ~u64{0} : (u64{1} << bits) - 1;
    const u64 root = digitByDigit(top);
    for (u64 k = root > 3000 ? root - 3000 : 0; k <= root; ++k) {
      const u64 square = k * k;
      for (u64 v : {square - 1, square, square + 1, square + k, square + 2 * k}) {
        ASSERT_EQ(isqrt64(v), digitByDigit(v)) << v;
      }
    }
    for (u64 v = top >> 1; v < top - (top >> 12); v += top >> 12) {
      ASSERT_EQ(isqrt64(v), digitByDigit(v)) << v;
    }
  }
}

TEST(Fixed, vector_cases) {
  struct Case {
    const char* what;
    Vec3 got, expected;
  };
  const Case cases[] = {
      {"zero is straight up", normalize({0, 0, 0}), {0, 4096, 0}},
      {"tiny is straight up", normalize({63, 0, 0}), {0, 4096, 0}},
      {"x axis", normalize({4096, 0, 0}), {4096, 0, 0}},
      {"diagonal", normalize({4096, 0, -4096}), {2896, 0, -2896}},
      {"long", normalize({0, 0, -1000 * 4096}), {0, 0, -4096}},
      {"translation wraps", apply(compose({}, {INT32_MAX, 0, 0}), {1, 0, 0}), {INT32_MIN, 0, 0}},
      {"rotate ignores translation", rotate(compose(yaw(0x4000), {5, 5, 5}), {4096, 0, 0}),
       rotate(compose(yaw(0x4000), {}), {4096, 0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.what << ": got (" << c.got.x << ", " << c.got.y << ", "
                                 << c.got.z << ")";
  }
}

TEST(Fixed, half_turns_keep_w_non_negative) {
  EXPECT_EQ(yaw(0x8000), (Quat{0, -4096, 0, 0}));
  EXPECT_EQ(pitch(0x4000), (Quat{2896, 0, 0, 2896}));
  EXPECT_EQ(roll(0), (Quat{0, 0, 0, 4096}));
  // Only the low 16 bits count.
  EXPECT_EQ(yaw(0x18000), yaw(0x8000));
}

TEST(Fixed, quaternion_product_turns_by_the_right_factor_first) {
  // A quarter yaw after a quarter pitch carries +y (pitched to +z) round to +x.
  const Mat34 m = compose(yaw(0x4000) * pitch(0x4000), {});
  const Vec3 v = rotate(m, {0, 4096, 0});
  EXPECT_NEAR(v.x, 4096, 8);
  EXPECT_NEAR(v.y, 0, 8);
  EXPECT_NEAR(v.z, 0, 8);
}

TEST(Fixed, nlerp_blends_the_shorter_way_and_renormalises) {
  const Quat a = yaw(0x2000);
  const Quat minusA = {-a.x, -a.y, -a.z, -a.w};
  for (Num t : {0, 1024, 2048, 4096}) {
    EXPECT_EQ(nlerp(a, minusA, t), nlerp(a, a, t)) << "t " << t;
  }
  // With t = 0 the result is a after the two Newton steps, not a itself.
  const Quat stretched = {0, 0, 0, 4000};
  const Quat q = nlerp(stretched, yaw(0x4000), 0);
  EXPECT_EQ(q.x, 0);
  EXPECT_NEAR(q.w, 4096, 2);
  EXPECT_NE(q.w, 4000);
}

TEST(Fixed, transforms_compose_and_invert) {
  const Mat34 a = compose(yaw(0x3000), {4096, 2 * 4096, -3 * 4096});
  const Mat34 b = compose(pitch(0x1000), {-4096, 0, 4096});
  const Vec3 p = {1000, -2000, 3000};
  const Vec3 viaProduct = apply(a * b, p);
  const Vec3 inTurn = apply(a, apply(b, p));
  EXPECT_NEAR(viaProduct.x, inTurn.x, 4);
  EXPECT_NEAR(viaProduct.y, inTurn.y, 4);
  EXPECT_NEAR(viaProduct.z, inTurn.z, 4);

  const Vec3 back = apply(inverse(a), apply(a, p));
  EXPECT_NEAR(back.x, p.x, 8);
  EXPECT_NEAR(back.y, p.y, 8);
  EXPECT_NEAR(back.z, p.z, 8);
}

TEST(Fixed, look_at_builds_finite_rows_in_every_direction) {
  EXPECT_EQ(lookAt({0, 0, 0}, {0, 0, -4096}), Mat34{});

  // Eye equal to target: f and r are both straight up, u is their cross product (0).
  const Mat34 same = lookAt({4096, 4096, 4096}, {4096, 4096, 4096});
  const Num expectedSame[9] = {0, 4096, 0, 0, 0, 0, 0, -4096, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(same.m[i], expectedSame[i]) << "element " << i;

  // Target straight above: f up, the right axis falls back to straight up too.
  const Mat34 above = lookAt({0, 0, 0}, {0, 10 * 4096, 0});
  for (int i = 0; i < 9; ++i) EXPECT_EQ(above.m[i], expectedSame[i]) << "element " << i;

  // The eye maps to the origin of its own frame.
  const Vec3 eye = {3 * 4096, 4096, 5 * 4096};
  const Vec3 origin = apply(lookAt(eye, {0, 0, 0}), eye);
  EXPECT_NEAR(origin.x, 0, 4);
  EXPECT_NEAR(origin.y, 0, 4);
  EXPECT_NEAR(origin.z, 0, 4);
}

}  // namespace
}  // namespace vk
