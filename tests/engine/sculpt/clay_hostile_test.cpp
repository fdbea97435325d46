// Clay plans as anyone may write them: random bytes, and good plans broken by random edits,
// blocks dropped in and long lines. The reader must stay within the text and its limits, and
// the kind must make what it can and say exactly the reader's first mistake.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sculpt/clay.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace zoket::clay_hostile_tests {

using namespace vk;
using namespace vk::literals;

const char* const kGood[] = {
    "c red d1432f\nball 0 1 0 0.5 red\n",
    ("c body 7fb069\nc eye ffffff\nblend 0.15\nball 0 1 0 0.6 body\n"
     "capsule 0 1 0 0 1.8 0.2 0.45 body\nmirror x\nball 0.25 1.9 0.45 0.12 eye\n"
     "cut ball 0.25 1.9 0.55 0.05\nend\n"),
    ("c a 102030\nc b A0B0C0\nblend 0\nbox 0 0 0 1 2 3 a 0.2\ncyl 0 0 0 1 2 b x\n"
     "cone 0 0 0 1 2 a\ntorus 0 0 0 1 0.25 b z\nrep 3 0.5 0 0\nball 0 0 0 0.2 a # warts\nend\n"),
    "c g 00ff00\nrep 4 1 0 0\nmirror z\nrep 2 0 1 0\nball 0 0 1 0.3 g\nend\nend\nend\n",
};

const char kBytes[] = " \n\t\r#.-+0123456789abcxyzendrepmirorcutbl";

// A hostile plan: random bytes, or a good plan edited.
std::string hostile(std::mt19937& rng) {
  auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
  if (pick(4) == 0) {
    std::string s(pick(300), ' ');
    for (char& c : s)
      c = static_cast<char>(pick(3) == 0 ? pick(256) : kBytes[pick(sizeof kBytes - 1)]);
    return s;
  }
  std::string s = kGood[pick(4)];
  const int edits = static_cast<int>(pick(6));
  for (int e = 0; e < edits; ++e) {
    const size_t at = s.empty() ? 0 : pick(static_cast<u32>(s.size()));
    switch (pick(7)) {
      case 0:
        s.erase(at, pick(8));
        break;
      case 1:
        s.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]);
        break;
      case 2:
        if (!s.empty()) s[at] = static_cast<char>(pick(256));
        break;
      case 3:
        s.insert(at, "\nrep " + std::to_string(pick(80)) + " 0.1 0 0.1\n");
        if (pick(3) != 0) s += "end\n";
        break;
      case 4:
        s.insert(at, pick(2) == 0 ? "\nmirror x\n" : "\nmirror q\n");
        if (pick(3) != 0) s += "end\n";
        break;
      case 5:
        s.insert(at, "\n" + std::string(pick(400), pick(2) == 0 ? '9' : ' ') + "\n");
        break;
      default:
        s.insert(at, "\nend\n");
        break;
    }
  }
  return s;
}

// The problem text the kind should show for a plan, from the stand-alone reader.
std::string expected(const std::string& plan) {
  const clay::Checked c = readClay(plan.c_str());
  if (c.message == nullptr) return "(none)";
  std::string text = "line " + std::to_string(c.line) + ": " + c.message;
  return text.substr(0, 94);
}

TEST(ClayHostile, PlansStayWithinTheirTextAndLimits) {
  std::mt19937 rng(20261215);
  std::vector<ClayOp> room(clay::kMaxList);
  for (int i = 0; i < 100000; ++i) {
    const std::string plan = hostile(rng);
    const clay::Checked c = readClay(plan.c_str());
    ASSERT_LE(c.shapes, 512u) << plan;
    ASSERT_EQ(c.message == nullptr, c.line == 0) << plan;
    if (i % 10 != 0) continue;
    // Filling reads the same, and every shape's sizes and colour are in range.
    clay::State s;
    s.shapes = room.data();
    s.capacity = clay::kMaxList;
    clay::Reader r;
    r.state = &s;
    r.run(plan.c_str(), clay::Place{}, 0);
    ASSERT_EQ(static_cast<u32>(r.shapes), c.shapes) << plan;
    for (int k = 0; k < r.shapes; ++k) {
      const ClayOp& op = room[static_cast<size_t>(k)];
      ASSERT_LT(op.colour, kClayColours);
      ASSERT_LE(op.type, 5);
      ASSERT_GE(op.r, 0);
      ASSERT_GE(op.h, 0);
      ASSERT_LE(op.blend, 16384);
      for (int a = 0; a < 3; ++a) ASSERT_LE(op.min[a], op.max[a]);
    }
  }
}

TEST(ClayHostile, TheKindSaysTheReadersFirstMistake) {
  std::mt19937 rng(1215);
  fixtures::Scene scene(8 << 20);
  for (int i = 0; i < 1000; ++i) {
    const std::string plan = hostile(rng);
    scene.arena.reset(0);
    ASSERT_TRUE(scene.load(
        {{"lump", "clay", "", writers::text("plan", plan, writers::nums("detail", {6 * kOne}))}}))
        << plan;
    const Entity& e = *scene.find("lump");
    const char* problem = e.props.text("problem"_h);
    ASSERT_EQ(problem != nullptr ? std::string(problem) : "(none)", expected(plan)) << plan;
    const clay::State& s = *clay::stateOf(e);
    for (u32 t = 0; t < s.fine.triangleCount; ++t) {
      const Tri& tri = s.fine.triangles[t];
      ASSERT_LT(tri.a, s.fine.vertexCount);
      ASSERT_LT(tri.b, s.fine.vertexCount);
      ASSERT_LT(tri.c, s.fine.vertexCount);
    }
  }
}

}  // namespace zoket::clay_hostile_tests
