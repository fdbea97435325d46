// Hostile texts for the animation machine: thousands of random and mutated pairs read, every
// reading keeping the machine's rules, and some of them stepped and posed for two seconds on
// an entity with a pointer going up and down over it.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/art/anim.h"
#include "engine/core/space.h"
#include "tests/support/anim_texts.h"
#include "tests/support/scenes.h"

namespace vk::anim {
namespace anim_hostile_tests {

int underAll(void*, Num x, Num) {
  return x > 0 ? 0x7FFF : x < -100 ? 1 : -1;
}
bool getZero(void*, int, u32, u32, Num& v, u32&) {
  v = 0;
  return true;
}
void setNothing(void*, int, u32, u32, Num, u32) {}

TEST(AnimHostile, random_and_mutated_texts_read_within_their_caps_and_step) {
  fixtures::Kinds kinds;
  fixtures::Scene scene{1 << 20};
  ASSERT_TRUE(scene.load({{"e", "fixture-bare", "", {}}}));
  Space& space = *scene.space;
  Entity& e = *scene.find("e");
  Target target = fixtures::threeParts();
  target.under = underAll;
  target.get = getZero;
  target.set = setNothing;
  const auto m = std::make_unique<Machine>();
  std::mt19937 random(68);
  int stepped = 0;
  // At least 12,000 pairs, and on until 2,000 good ones have been stepped.
  for (int i = 0; i < 12000 || (stepped < 2000 && i < 40000); ++i) {
    const auto [animations, machine] =
        i % 2 ? fixtures::mutatedAnimTexts(random) : fixtures::randomAnimTexts(random);
    int which = 0, line = 0;
    const char* problem = read(*m, animations.c_str(), machine.c_str(), target, which, line);
    const std::string broken = fixtures::machineRulesBroken(*m, problem);
    ASSERT_EQ(broken, "") << animations << "\n----\n" << machine;
    if (problem || stepped >= 2000) continue;
    ++stepped;
    for (int t = 0; t < 120; ++t) {
      ++space.tick;
      space.raisedCount = 0;
      space.touch.fingers = static_cast<u8>(t / 7 % 2);
      space.touch.x = static_cast<i32>(t * 97 % 8192) - 4096;
      step(*m, space, e, target, t % 40 < 20 ? static_cast<int>(i % 3) - 1 : 0, 0,
           static_cast<Num>(t * 1000), static_cast<u32>(t / 5));
      pose(*m, target);
    }
  }
  EXPECT_EQ(stepped, 2000);
}

}  // namespace anim_hostile_tests
}  // namespace vk::anim
