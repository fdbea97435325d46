// Hostile texts for cut-outs: thousands of random and mutated rig and poses texts read, every
// reading keeping the tables' rules, and two thousand good ones made into cut-outs with random
// machines and random pictures, stepped with a pointer, poses and clips changing, posed from
// every side, holding and drawn at every detail.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/art/cutout_kind.h"
#include "engine/art/cutout_pose.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/anim_texts.h"
#include "tests/support/cards.h"
#include "tests/support/rig_texts.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/picture_writer.h"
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

// The picture names the rig texts draw.
const char* const kPictureNames[] = {"torso", "torso_side", "face", "face_shut", "hand", "w",
                                     "x0",    "x1",         "y",    "z",         "body", "armR",
                                     "head",  "a",          "open", "smile"};

// A picture of random sizes, texture and alpha block, often cut short or with its sizes
// changed after writing, so that the sizes it states and the bytes it has disagree. A part that
// does not play the cut-out takes only the same draws from the stream and writes nothing:
// writing a byte at a time, under the sanitizers, was most of each part's time, and every part
// draws every cut-out's pictures.
std::vector<u8> randomPicture(std::mt19937& random, bool written = true) {
  writers::Picture p;
  p.width = static_cast<std::uint16_t>(random() % 6);
  p.height = static_cast<std::uint16_t>(random() % 6);
  if (!written) random.discard(std::size_t{p.width} * p.height * 3);
  for (int i = 0; written && i < p.width * p.height * 3; ++i)
    p.grid.push_back(static_cast<u8>(random()));
  if (random() % 2) {
    p.textureWidth = static_cast<std::uint16_t>(random() % 40);
    p.textureHeight = static_cast<std::uint16_t>(random() % 40);
    const u8 alphas[] = {0, 139, 140, 255};
    if (!written) random.discard(std::size_t{p.textureWidth} * p.textureHeight);
    for (int i = 0; written && i < p.textureWidth * p.textureHeight; ++i)
      p.texture.insert(p.texture.end(), {1, 2, 3, alphas[random() % 4]});
  }
  if (random() % 2) {
    p.alphaWidth = static_cast<std::uint16_t>(random() % 90);
    p.alphaHeight = static_cast<std::uint16_t>(random() % 90);
    // Two draws a value: whether it is a plain one, then the value.
    if (!written) random.discard(std::size_t{p.alphaWidth} * p.alphaHeight * 2);
    for (int i = 0; written && i < p.alphaWidth * p.alphaHeight; ++i)
      p.alpha.push_back(random() % 3 ? static_cast<u8>(random() % 2 * 255)
                                     : static_cast<u8>(random()));
  }
  const u32 damage = random() % 5;
  if (!written) {
    // A written picture is never shorter than its 12-byte head, so each damage below takes
    // its draws whatever the picture.
    random.discard(damage == 0 ? 1 : damage < 3 ? 2 : 0);
    return {};
  }
  std::vector<u8> bytes = writers::writePicture(p);
  switch (damage) {
    case 0:
      bytes.resize(random() % (bytes.size() + 1));
      break;
    case 1:
      bytes[4 + random() % 8] = static_cast<u8>(random());  // a size of the head
      break;
    case 2:
      if (bytes.size() > 8) bytes[bytes.size() - 1 - random() % 8] = static_cast<u8>(random());
      break;
    default:
      break;
  }
  return bytes;
}

// The texts are read, and the cut-outs made, in one stream from the seed, and played in
// parts: every part reads every text and draws every cut-out's inputs, in order, and plays
// those whose number falls to it, so the parts together play every cut-out while ctest runs
// the parts side by side. A cut-out's random draws are all taken before it plays, in the
// order playing took them, so the stream does not hang on which part plays it. Each part's
// share of the cut-outs is spread over the whole stream, so each is held to its share of the
// cards.
constexpr int kCutoutParts = 6;

class CutoutHostile : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Parts, CutoutHostile, ::testing::Range(0, kCutoutParts));

// A tick's pointer, and on some ticks the pose and clip set or the side looked from.
struct HostileTick {
  i32 x = 0;
  const char* pose = nullptr;
  const char* clip = nullptr;
  Num turn = 0;
};

TEST_P(CutoutHostile, random_and_mutated_rigs_read_within_their_rules_and_play) {
  const auto rig = std::make_unique<CutoutRig>();
  const auto posed = std::make_unique<Posed>();
  std::vector<u8> memory(1 << 18);
  std::mt19937 random(69);
  fixtures::Kinds kinds;
  fixtures::FrameFixture frame{4 << 20};
  fixtures::SceneBlocks blocks(1 << 20);
  const char* const names[] = {"rest", "wave", "hello", "nod", "a", "down"};
  int made = 0;
  long cards = 0;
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
    const Num clipSpeed = static_cast<Num>(random() % 5 * kOne) - kOne;
    const bool mine = made % kCutoutParts == GetParam();
    std::vector<std::vector<u8>> pictures;
    for (size_t p = 0; p < std::size(kPictureNames); ++p)
      pictures.push_back(randomPicture(random, mine));
    const i32 poseRate = static_cast<i32>(random() % 3 * 12);
    HostileTick ticks[60];
    for (int t = 0; t < 60; ++t) {
      ticks[t].x = static_cast<i32>(random() % 8192) - 4096;
      if (t % 9 == 0) {
        ticks[t].pose = names[random() % 6];
        ticks[t].clip = names[random() % 6];
      }
      if (t % 10 == 9) ticks[t].turn = static_cast<Num>(random() % 360) * kOne;
    }
    if (!mine) continue;

    fixtures::Scene scene(blocks.lend());
    const writers::Bytes props =
        writers::text("rig", rigText) + writers::text("poses", poses) +
        writers::text("animations", asCutout(animations)) +
        writers::text("machine", asCutout(machine)) +
        writers::text("holds", std::string("armR cup\0head c depth -1\0body cup depth 2", 41)) +
        writers::nums("clipSpeed", {clipSpeed});
    ASSERT_TRUE(scene.load({{"c", "cutout", "", props}, {"cup", "fixture-bare", "", {}}}));
    // Built-in assets are read where they lie, so the sanitizer sees a read past a picture.
    for (size_t p = 0; p < std::size(kPictureNames); ++p)
      scene.library.add(fnv1a(kPictureNames[p]), pictures[p].data(), pictures[p].size());
    Space& space = *scene.space;
    Entity& e = *scene.find("c");
    space.poseRate = poseRate;
    for (int t = 0; t < 60; ++t) {
      space.touch.fingers = static_cast<u8>(t / 4 % 2);
      space.touch.x = ticks[t].x;
      if (t % 9 == 0) {
        ASSERT_TRUE(
            scene.apply(writers::writeOperations({{writers::kSet, "c",
                                                   writers::names("pose", {ticks[t].pose}) +
                                                       writers::names("clip", {ticks[t].clip})}})));
      }
      scene.step();
      if (t % 10 == 9) {
        const Num turn = ticks[t].turn;
        space.eye.point = {mulNum(3 * kOne, sin(toAngle(turn))), kOne,
                           mulNum(3 * kOne, cos(toAngle(turn)))};
        Arena arena{memory.data(), memory.size()};
        poseNow(space, e, *static_cast<CutoutState*>(e.state), &arena, *posed);
        space.holdAll(arena);
        Mat34 m;
        space.heldBy(*scene.find("cup"), m);
        frame.clear();
        space.draw(*frame.frame, frame.arena, t / 10 % 3);
        cards += frame.frame->instanceCount;
      }
    }
  }
  EXPECT_EQ(made, 2000);
  EXPECT_GT(cards, 5000 / kCutoutParts);  // many of the random pictures are good enough to draw
}

}  // namespace cutout_hostile_tests
}  // namespace vk
