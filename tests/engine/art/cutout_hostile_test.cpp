// Hostile texts for cut-outs: thousands of random and mutated rig and poses texts read, every
// reading keeping the tables' rules, and two thousand good ones made into cut-outs with random
// machines, stepped with a pointer, poses and clips changing, posed from every side and
// holding.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/art/cutout_kind.h"
#include "engine/art/cutout_pose.h"
#include "engine/core/arena.h"
#include "engine/core/space.h"
#include "tests/support/anim_texts.h"
#include "tests/support/rig_texts.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace cutout_hostile_tests {

using writers::operator+;

// The three-part host's names in a machine's texts, as the good rig's parts and values.
std::string asCutout(std::string text) {
  const std::pair<const char*, const char*> names[] = {
      {"arm ", "armR "}, {"leg ", "body "}, {"face ", "head "}, {"picture", "drawing"}};
  for (const auto& [from, to] : names)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::string(from).size(), to);
  return text;
}

TEST(CutoutHostile, random_and_mutated_rigs_read_within_their_rules_and_play) {
  const auto rig = std::make_unique<CutoutRig>();
  const auto posed = std::make_unique<Posed>();
  std::vector<u8> memory(1 << 18);
  std::mt19937 random(69);
  fixtures::Kinds kinds;
  int made = 0;
  for (int i = 0; i < 12000 || (made < 2000 && i < 40000); ++i) {
    const auto [rigText, poses] =
        i % 2 ? fixtures::mutatedRigTexts(random) : fixtures::randomRigTexts(random);
    int line = 0;
    const bool good =
        !readRig(*rig, rigText.c_str(), line) && !readPoses(*rig, poses.c_str(), line);
    ASSERT_EQ(fixtures::rigRulesBroken(*rig), "") << rigText << "\n----\n" << poses;
    if (!good || made >= 2000) continue;
    ++made;
    const auto [animations, machine] =
        made % 2 ? fixtures::mutatedAnimTexts(random) : fixtures::randomAnimTexts(random);
    fixtures::Scene scene;
    const writers::Bytes props =
        writers::text("rig", rigText) + writers::text("poses", poses) +
        writers::text("animations", asCutout(animations)) +
        writers::text("machine", asCutout(machine)) +
        writers::text("holds", std::string("armR cup\0head c depth -1\0body cup depth 2", 41)) +
        writers::nums("clipSpeed", {static_cast<Num>(random() % 5 * kOne) - kOne});
    ASSERT_TRUE(scene.load({{"c", "cutout", "", props}, {"cup", "fixture-bare", "", {}}}));
    Space& space = *scene.space;
    Entity& e = *scene.find("c");
    space.poseRate = static_cast<i32>(random() % 3 * 12);
    const char* const names[] = {"rest", "wave", "hello", "nod", "a", "down"};
    for (int t = 0; t < 60; ++t) {
      space.touch.fingers = static_cast<u8>(t / 4 % 2);
      space.touch.x = static_cast<i32>(random() % 8192) - 4096;
      if (t % 9 == 0) {
        ASSERT_TRUE(scene.apply(
            writers::writeOperations({{writers::kSet, "c",
                                       writers::names("pose", {names[random() % 6]}) +
                                           writers::names("clip", {names[random() % 6]})}})));
      }
      scene.step();
      if (t % 10 == 9) {
        const Num turn = static_cast<Num>(random() % 360) * kOne;
        space.eye.point = {mulNum(3 * kOne, sin(toAngle(turn))), kOne,
                           mulNum(3 * kOne, cos(toAngle(turn)))};
        Arena arena{memory.data(), memory.size()};
        poseNow(space, e, *static_cast<CutoutState*>(e.state), &arena, *posed);
        space.holdAll(arena);
        Mat34 m;
        space.heldBy(*scene.find("cup"), m);
      }
    }
  }
  EXPECT_EQ(made, 2000);
}

}  // namespace cutout_hostile_tests
}  // namespace vk
