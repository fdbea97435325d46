// The easing curves: their ends, their values half way and the curves that leave 0..4096.
#include "engine/look/eased.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Eased, every_code_starts_at_0_and_ends_at_4096) {
  for (int code = 0; code < 256; ++code) {
    const u8 c = static_cast<u8>(code);
    EXPECT_EQ(eased(0, c), 0) << "code " << code;
    EXPECT_EQ(eased(-5000, c), 0) << "code " << code;
    EXPECT_EQ(eased(kOne, c), kOne) << "code " << code;
    EXPECT_EQ(eased(1 << 30, c), kOne) << "code " << code;
  }
}

TEST(Eased, values_inside_the_progress) {
  struct Case {
    Num t;
    u8 code;
    Num expected;
  };
  const Case cases[] = {
      {2048, kEaseLinear, 2048},
      {2048, kEaseIn, 1024},
      {2048, kEaseOut, 3072},
      {2048, kEaseSmooth, 2048},
      {2048, 7, 2048},  // unknown codes are linear
      {2048, 255, 2048},
      {1024, kEaseIn, 256},
      {1024, kEaseOut, 1792},
      // q = 256: 256 * (12288 - 1792 - 16384) >> 12, below 0.
      {1024, kEaseAnticipate, -368},
      // The same mirrored: 4096 + 368, above 4096.
      {3072, kEaseOvershoot, 4464},
      // r = 3328, r^16 = 147 by four truncated squarings; 40t is a quarter turn, so cos is 0
      // and sin 4096: 4096 - (147 * 1565 >> 12).
      {2048, kEaseSpring, 4040},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eased(c.t, c.code), c.expected) << "t " << c.t << " code " << int(c.code);
  }
}

TEST(Eased, quad_curves_rise_steadily) {
  for (u8 code : {kEaseIn, kEaseOut, kEaseSmooth}) {
    Num last = 0;
    for (Num t = 0; t <= kOne; t += 16) {
      const Num v = eased(t, code);
      EXPECT_GE(v, last) << "code " << int(code) << " t " << t;
      last = v;
    }
  }
}

}  // namespace
}  // namespace vk
