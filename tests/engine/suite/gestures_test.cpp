// Gestures from fingers: taps and double taps, hold, swipes, pinch and twist, and the fingers
// past five that are ignored.
#include "engine/suite/gestures.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoket::gestures_tests {
namespace {

using vk::Gestures;

// A tap: a finger down and up at once.
void tapOnce(Gestures& g) {
  g.finger(1, 0, 0, vk::kFingerDown, vk::kOne);
  g.finger(1, 0, 0, vk::kFingerLeaves, vk::kOne);
}

// The gesture bits of n steps, one a step.
std::vector<int> steps(Gestures& g, int n) {
  std::vector<int> bits;
  for (int i = 0; i < n; ++i) bits.push_back(g.step().gestures);
  return bits;
}

TEST(Gestures, lifts_twenty_ticks_apart_tap_then_double_tap_and_a_third_taps_alone) {
  Gestures g;
  tapOnce(g);
  EXPECT_EQ(g.step().gestures, vk::kTapped);
  EXPECT_EQ(steps(g, 19), std::vector<int>(19, 0));
  tapOnce(g);
  EXPECT_EQ(g.step().gestures, vk::kTapped | vk::kDoubleTapped);
  tapOnce(g);
  EXPECT_EQ(g.step().gestures, vk::kTapped);

  // Twenty-one ticks apart, two taps.
  Gestures late;
  tapOnce(late);
  steps(late, 21);
  tapOnce(late);
  EXPECT_EQ(late.step().gestures, vk::kTapped);
}

TEST(Gestures, a_still_finger_holds_once_and_then_lifts_without_a_tap) {
  Gestures g;
  g.finger(7, 100, 100, vk::kFingerDown, vk::kOne);
  EXPECT_EQ(steps(g, 29), std::vector<int>(29, 0));
  const vk::Touch held = g.step();
  EXPECT_EQ(held.gestures, vk::kHeld);
  EXPECT_EQ(held.fingers, 1);
  EXPECT_EQ(held.x, 100);
  EXPECT_EQ(steps(g, 10), std::vector<int>(10, 0));
  g.finger(7, 100, 100, vk::kFingerLeaves, vk::kOne);
  const vk::Touch lifted = g.step();
  EXPECT_EQ(lifted.gestures, 0);
  EXPECT_EQ(lifted.fingers, 0);
  EXPECT_EQ(lifted.y, 100);  // where the last finger left
}

TEST(Gestures, drags_swipe_within_twenty_ticks_of_the_start) {
  struct Case {
    const char* name;
    vk::Num x, y;  // where the finger moves; across counts at the aspect 2 (x 1 is 1)
    int ticks;     // after the finger went down
    int bits;
  };
  const Case cases[] = {
      {"300 right within 20 ticks", 300, 0, 20, vk::kSwipeRight},
      {"300 right after 21 ticks", 300, 0, 21, 0},
      {"300 left", -300, 0, 0, vk::kSwipeLeft},
      {"600 up is 300 screen heights", 0, 600, 5, vk::kSwipeUp},
      {"down", 0, -700, 5, vk::kSwipeDown},
      {"too short", 280, 0, 5, 0},
      {"slanted: neither way enough", 300, 560, 5, 0},
  };
  for (const Case& c : cases) {
    Gestures g;
    g.finger(2, 0, 0, vk::kFingerDown, 2 * vk::kOne);
    steps(g, c.ticks);
    g.finger(2, c.x, c.y, 1, 2 * vk::kOne);
    EXPECT_EQ(g.step().gestures, c.bits) << c.name;
    // A swipe is told once; a moved finger taps no more.
    g.finger(2, c.x, c.y, vk::kFingerLeaves, 2 * vk::kOne);
    EXPECT_EQ(g.step().gestures, 0) << c.name;
  }
}

TEST(Gestures, two_fingers_pinch_and_twist_the_short_way_round) {
  Gestures g;
  g.finger(1, 0, 0, vk::kFingerDown, vk::kOne);
  // About +170 degrees, then about -170: the twist is the 20 degrees between.
  g.finger(2, -4096, 678, vk::kFingerDown, vk::kOne);
  vk::Touch t = g.step();
  EXPECT_EQ(t.fingers, 2);
  EXPECT_EQ(t.pinch, vk::kOne);
  EXPECT_EQ(t.twist, 0);
  g.finger(2, -4096, -736, 1, vk::kOne);
  EXPECT_EQ(g.step().twist, 81920);

  // Spread twice as far.
  Gestures spread;
  spread.finger(1, 0, 0, vk::kFingerDown, vk::kOne);
  spread.finger(2, 4096, 0, vk::kFingerDown, vk::kOne);
  spread.finger(2, 8192, 0, 1, vk::kOne);
  t = spread.step();
  EXPECT_EQ(t.pinch, 8192);
  EXPECT_EQ(t.twist, 0);
  EXPECT_EQ(t.x, 4096);  // the mean of the two
  // A second finger makes no tap or swipe, and one finger left pinches nothing.
  spread.finger(2, 8192, 0, vk::kFingerLeaves, vk::kOne);
  t = spread.step();
  EXPECT_EQ(t.pinch, vk::kOne);
  spread.finger(1, 0, 0, vk::kFingerLeaves, vk::kOne);
  EXPECT_EQ(spread.step().gestures, 0);
}

TEST(Gestures, a_sixth_finger_is_ignored) {
  Gestures g;
  for (vk::u32 f = 1; f <= 6; ++f) g.finger(f, 0, 0, vk::kFingerDown, vk::kOne);
  EXPECT_EQ(g.step().fingers, 5);
  g.finger(6, 0, 0, vk::kFingerLeaves, vk::kOne);
  EXPECT_EQ(g.step().fingers, 5);
  g.finger(5, 0, 0, vk::kFingerLeaves, vk::kOne);
  g.finger(6, 0, 0, vk::kFingerDown, vk::kOne);  // now it finds a free one
  EXPECT_EQ(g.step().fingers, 5);

  // Reset: no fingers, pinch 1.
  g.reset();
  const vk::Touch t = g.step();
  EXPECT_EQ(t.fingers, 0);
  EXPECT_EQ(t.pinch, vk::kOne);
  EXPECT_EQ(g.aspect, vk::kOne);
}

}  // namespace
}  // namespace zoket::gestures_tests
