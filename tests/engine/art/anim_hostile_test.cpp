// Hostile texts for the animation machine: thousands of random and mutated pairs read, every
// reading keeping the machine's rules, and some of them stepped and posed for two seconds with
// a pointer going up and down, both through a host of callbacks and on a real drawing.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/art/anim.h"
#include "engine/art/drawing_kind.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/anim_texts.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::anim {
namespace anim_hostile_tests {

using writers::operator+;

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
  fixtures::Scene scene{8 << 20};
  // A drawing with the parts the texts name, and room made for its texts by comments, and a
  // plain entity.
  const std::string room = "#" + std::string(1000, '.');
  ASSERT_TRUE(scene.load({{"e", "fixture-bare", "", {}},
                          {"d", "drawing", "",
                           writers::text("art",
                                         "view 0 0 100 100\npart arm\nrect 0 0 50 50 fill #ff0000\n"
                                         "part leg\ncircle 70 70 20 fill #00ff00\n"
                                         "part face\nrect 20 60 10 30 fill #0000ff as eye\n") +
                               writers::text("animations", room) + writers::text("machine", room) +
                               writers::nums("at", {0, 0, -2 * kOne})}}));
  Space& space = *scene.space;
  Entity& e = *scene.find("e");
  const auto frame = std::make_unique<Frame>();
  std::vector<u8> drawMemory(4 << 20);
  Target target = fixtures::threeParts();
  target.under = underAll;
  target.get = getZero;
  target.set = setNothing;
  const auto m = std::make_unique<Machine>();
  std::mt19937 random(68);
  int stepped = 0, readOnDrawing = 0;
  // At least 12,000 pairs, and on until 2,000 good ones have been stepped through the host of
  // callbacks and 2,000 have read and stepped on the drawing.
  for (int i = 0; i < 12000 || ((stepped < 2000 || readOnDrawing < 2000) && i < 40000); ++i) {
    const auto [animations, machine] =
        i % 2 ? fixtures::mutatedAnimTexts(random) : fixtures::randomAnimTexts(random);
    int which = 0, line = 0;
    const char* problem = read(*m, animations.c_str(), machine.c_str(), target, which, line);
    const std::string broken = fixtures::machineRulesBroken(*m, problem);
    ASSERT_EQ(broken, "") << animations << "\n----\n" << machine;
    if (problem) continue;
    for (int t = 0; t < 120 && stepped < 2000; ++t) {
      ++space.tick;
      space.raisedCount = 0;
      space.touch.fingers = static_cast<u8>(t / 7 % 2);
      space.touch.x = static_cast<i32>(t * 97 % 8192) - 4096;
      step(*m, space, e, target, t % 40 < 20 ? static_cast<int>(i % 3) - 1 : 0, 0,
           static_cast<Num>(t * 1000), static_cast<u32>(t / 5));
      pose(*m, target);
      stepped += t == 119;
    }
    if (readOnDrawing >= 2000) continue;
    // A drawing's parts take numbers only, so its face fades where the three parts' changed
    // picture. Longer texts than the drawing has room for are not set.
    std::string numbers = animations;
    const std::string named = "face picture: 0 smile, 1 sad";
    if (const size_t at = numbers.find(named); at != std::string::npos)
      numbers.replace(at, named.size(), "face opacity: 0 1, 1 0.5");
    if (!scene.apply(writers::writeOperations(
            {{writers::kSet, "d",
              writers::text("animations", numbers) + writers::text("machine", machine)}})))
      continue;
    for (int t = 0; t < 120; ++t) {
      space.eye.point = {0, 0, 0};
      space.eye.right = {kOne, 0, 0};
      space.eye.up = {0, kOne, 0};
      space.eye.back = {0, 0, kOne};
      space.touch.fingers = static_cast<u8>(t / 5 % 2);
      space.touch.x = static_cast<i32>(t * 389 % 8192) - 4096;
      space.touch.y = static_cast<i32>(t * 211 % 4096) - 2048;
      scene.step();
      if (t == 0) {
        const char* problem = scene.find("d")->props.text(fnv1a("problem"));
        readOnDrawing += !problem || !*problem;
      }
      if (t % 60 == 59) {
        Arena arena{drawMemory.data(), drawMemory.size()};
        drawingDraw(space, *scene.find("d"), *frame, arena, t / 60 + 1);
      }
    }
  }
  EXPECT_EQ(stepped, 2000);
  EXPECT_EQ(readOnDrawing, 2000);
}

}  // namespace anim_hostile_tests
}  // namespace vk::anim
