// Random and mutated art and poses drawn at three distances in three view modes, with values
// set and unset by random names: nothing may crash, read outside its arrays or overrun the
// frame's arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/art/drawing_kind.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "tests/support/art_texts.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::drawing {
namespace {

using writers::operator+;

// Builds a pose text of 0 to 39 entries from a fixed list of keywords, punctuation and numbers.
// Each entry is followed by a space two times in three, so some entries run together. The caller
// cuts the text to 100 characters.
std::string randomPoses(std::mt19937& random) {
  static const char* const kWords[] = {
      "pose",    "a", "b", "head", "eyes", "mouth", "spine", "neck", "x",   "y",    "scale",
      "opacity", "#", ":", ",",    ";",    "\n",    "90",    "-1e9", "0.5", "body", "clipper"};
  std::string text;
  const int n = static_cast<int>(random() % 40);
  for (int i = 0; i < n; ++i) {
    // Dividing the array's size by its first element's size counts the list's entries, so the
    // index stays inside the list.
    text += kWords[random() % (sizeof kWords / sizeof *kWords)];
    text += random() % 3 ? " " : "";
  }
  return text;
}

TEST(DrawingHostile, random_texts_draw_safely_in_every_mode_and_distance) {
  // The fixed seed makes every run draw the same sequence, so a failing round number repeats.
  std::mt19937 random(67);
  const char* const kNames[] = {"head", "eyes", "mouth", "spine", "face", "body", "nothing"};
  const char* const kValues[] = {"x",     "y",           "rotation",  "scale",   "opacity",
                                 "order", "strokeWidth", "trimStart", "trimEnd", "trimOffset"};
  auto frame = std::make_unique<Frame>();
  std::vector<u8> memory(8 << 20);
  Arena arena(memory.data(), memory.size());
  fixtures::SceneBlocks blocks(1 << 20);
  // Odd rounds draw random art and even rounds draw mutated art.
  for (int round = 0; round < 1000; ++round) {
    // A text property holds about a kilobyte and ends at its first zero byte.
    std::string art = round % 2 ? fixtures::randomArt(random) : fixtures::mutatedArt(random);
    // find gives npos when there is no zero byte, so min keeps at most 900 characters and cuts at
    // the first zero byte.
    art = art.substr(0, std::min(art.find('\0'), size_t{900}));
    const std::string poses = randomPoses(random).substr(0, 100);
    fixtures::Scene scene(blocks.lend());
    ASSERT_TRUE(scene.load({{"d", "drawing", "",
                             writers::text("art", art) + writers::text("poses", poses) +
                                 writers::names("pose", {random() % 2 ? "a" : "b"})}}))
        << round;
    scene.step();
    Entity& e = *scene.find("d");
    // Four random set or unset calls on hashed names. Some name pairs match nothing, and the
    // values are raw random numbers cast to Num, which can be large.
    for (int k = 0; k < 4; ++k) {
      const u32 name = fnv1a(kNames[random() % 7]), value = fnv1a(kValues[random() % 10]);
      if (random() % 2)
        set(*scene.space, e, name, value, static_cast<Num>(random()));
      else
        unset(*scene.space, e, name, value);
    }
    // (round + mode) % 3 rotates the distances, so each mode meets each distance across rounds.
    // Round 0 gives modes 0, 1 and 2 the distances 1/8, 4 and 4096. Round 1 gives them 4, 4096 and
    // 1/8.
    for (int mode = 0; mode < 3; ++mode) {
      const Num distances[] = {kOne / 8, 4 * kOne, 4096 * kOne};
      scene.space->eye.point = {0, 0, distances[(round + mode) % 3]};
      scene.space->eye.halfHeight = kOne;
      // Clearing the instance count and the arena before each draw makes the checks below see only
      // this draw's instances and arena use.
      frame->instanceCount = 0;
      arena.reset(0);
      drawingDraw(*scene.space, e, *frame, arena, mode);
      ASSERT_LE(arena.mark(), arena.capacity);
      for (int i = 0; i < frame->instanceCount; ++i) {
        const Instance& in = frame->instances[i];
        ASSERT_LE(in.boneCount, kMaxNodes);
        // The null check skips instances whose triangles pointer is null. Only each triangle's c
        // index is checked against the vertex count.
        for (int t = 0; in.triangles && t < in.triangleCount; ++t)
          ASSERT_LT(in.triangles[t].c, in.vertexCount) << round;
      }
    }
  }
}

}  // namespace
}  // namespace vk::drawing
