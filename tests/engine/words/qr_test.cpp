// The QR kind in a loaded scene: the module grid as quads of runs, the paper fading and the
// modules not, encoding only when the text changes, and its bounds.
#include "engine/words/qr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace vk {
namespace {

using namespace literals;
using writers::nums;
using writers::text;
using writers::operator+;

// Loads one QR entity named "code", steps 60 ticks, and draws it straight through qrDraw in mode
// 2. It uses a frame and an arena of its own, which draw resets each time so repeated draws reuse
// the same memory. The tests read the two instances it makes, the paper and the modules, and check
// qrBounds. They also watch the global qrEncodings count to see when the text is encoded again.
struct QrScene {
  fixtures::Scene scene;
  explicit QrScene(writers::Bytes props) {
    EXPECT_TRUE(scene.load({{"code", "qr", "", props}}));
    for (int i = 0; i < 60; ++i) scene.step();
  }
  Entity& entity() { return *scene.find("code"); }
  // Draws one frame; the instances it added.
  int draw() {
    clearFrame(*frame);
    arena = Arena(memory.data(), memory.size());
    qrDraw(*scene.space, entity(), *frame, arena, 2);
    return frame->instanceCount;
  }
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena arena{memory.data(), memory.size()};
};

TEST(QrKind, draws_runs_of_modules_in_front_of_the_paper) {
  QrScene q(text("text", "HELLO"));
  ASSERT_EQ(q.draw(), 2);
  const Instance& paper = q.frame->instances[0];
  const Instance& modules = q.frame->instances[1];
  EXPECT_EQ(paper.flags, kUnlit);
  // The paper is biased back by 6 and the modules forward by 6, which keeps the modules in front.
  EXPECT_EQ(paper.bias, 6);
  EXPECT_EQ(modules.flags, kUnlit);
  EXPECT_EQ(modules.bias, -6);
  ASSERT_EQ(paper.vertexCount, 4);
  EXPECT_EQ(paper.vertices[0].x, meshCoordinate(-1638));
  EXPECT_EQ(paper.vertices[0].y, meshCoordinate(1638));
  EXPECT_EQ(paper.vertices[0].r, 240);
  // 21 modules of 3277 / 25 = 131: row 0 begins with the finder's run of seven.
  ASSERT_GE(modules.vertexCount, 4);
  const Vertex* v = modules.vertices;
  // The positions trace the first run. It starts two margin modules in from the paper edge, at
  // -1638 + 2 * 131 = -1376, and runs seven modules across to -1376 + 7 * 131 = -459. It is one
  // module tall, from 1376 to 1245.
  EXPECT_EQ(v[0].x, meshCoordinate(-1376));
  EXPECT_EQ(v[1].x, meshCoordinate(-459));
  EXPECT_EQ(v[0].y, meshCoordinate(1376));
  EXPECT_EQ(v[2].y, meshCoordinate(1245));
  EXPECT_EQ(v[0].z, meshCoordinate(12));
  // Each run is one quad of four points and two triangles.
  EXPECT_EQ(modules.triangleCount * 2, modules.vertexCount);
  // Every module of the bottom-left finder's left column is dark: its rows end 21 modules
  // down at the margin.
  Num lowest = 0;
  for (int i = 0; i < modules.vertexCount; ++i) lowest = v[i].y < lowest ? v[i].y : lowest;
  // 1638 - 131 * 23 = -1375 is the bottom of the grid: two margin modules plus 21 below the
  // paper's top edge.
  EXPECT_EQ(lowest, meshCoordinate(1638 - 131 * 23));

  Vec3 low, high;
  ASSERT_TRUE(qrBounds(*q.scene.space, q.entity(), low, high));
  EXPECT_EQ(low, (Vec3{-1638, -1638, 0}));
  EXPECT_EQ(high, (Vec3{1638, 1638, 0}));
}

TEST(QrKind, the_paper_fades_and_the_modules_keep_their_colour) {
  QrScene q(text("text", "HELLO") + nums("fadeIn", {2 * kOne}));  // half shown
  ASSERT_EQ(q.draw(), 2);
  const Vertex& paper = q.frame->instances[0].vertices[0];
  const Vertex& module = q.frame->instances[1].vertices[0];
  // Half shown, the paper's red falls from 240 to 120, while the modules keep their full colour.
  EXPECT_EQ((std::vector<int>{paper.r, paper.g, paper.b}), (std::vector<int>{120, 118, 115}));
  EXPECT_EQ((std::vector<int>{module.r, module.g, module.b}), (std::vector<int>{14, 11, 9}));
}

TEST(QrKind, encodes_only_when_the_text_changes_and_remembers_a_text_too_long) {
  QrScene q(text("text", "https://zoket.example/device?code=ABCD-EFGH") +
            nums("room", {512 * kOne}));
  const u32 before = qrEncodings;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q.draw(), 2);
  // A hundred draws of the same text encode it once.
  EXPECT_EQ(qrEncodings, before + 1);

  auto set = [&](const std::string& t) {
    ASSERT_TRUE(
        q.scene.apply(writers::writeOperations({{writers::kSet, "code", text("text", t)}})));
  };
  set(std::string(300, 'a'));
  // The 300-letter text draws nothing, and the failed try is not repeated on later draws.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q.draw(), 0);
  EXPECT_EQ(qrEncodings, before + 2) << "a text too long is tried once";
  set("HELLO");
  EXPECT_EQ(q.draw(), 2);
  EXPECT_EQ(qrEncodings, before + 3);

  Vec3 low, high;
  set("");
  // An empty text draws nothing and has no bounds, the same as a QR not yet shown.
  EXPECT_EQ(q.draw(), 0);
  EXPECT_FALSE(qrBounds(*q.scene.space, q.entity(), low, high));
  QrScene hidden(text("text", "HELLO") + nums("appear", {100 * kOne}));
  EXPECT_EQ(hidden.draw(), 0);
  EXPECT_FALSE(qrBounds(*hidden.scene.space, hidden.entity(), low, high));
}

}  // namespace
}  // namespace vk
