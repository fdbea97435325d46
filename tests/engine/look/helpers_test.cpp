// Mesh instances and posed boxes: a dyn becomes one instance at the defaults, a full frame
// refuses and counts every refusal, and a posed box moves only the vertices of bones the pose
// holds.
#include "engine/look/helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/stats.h"
#include "tools/writers/model_writer.h"

namespace vk {
namespace {

TEST(AddDyn, the_mesh_becomes_one_instance_at_the_defaults_until_the_frame_is_full) {
  auto frame = std::make_unique<Frame>();
  clearFrame(*frame);
  std::vector<u8> memory(4096);
  Arena arena(memory.data(), memory.size());
  Dyn dyn;
  ASSERT_TRUE(dyn.begin(arena, 8, 4));
  const u8 black[3] = {0, 0, 0};
  dyn.quad({0, 0, 0}, {kOne, 0, 0}, {kOne, kOne, 0}, {0, kOne, 0}, black, black);

  // Starting at 3 shows that the dyn is appended at the current count, not written to slot 0.
  frame->instanceCount = 3;
  Instance* in = parts::addDyn(*frame, dyn, kUnlit | kAdditive, -64);
  ASSERT_EQ(in, &frame->instances[3]);
  EXPECT_EQ(frame->instanceCount, 4);
  EXPECT_EQ(in->vertices, dyn.vertices);
  EXPECT_EQ(in->triangles, dyn.faces);
  EXPECT_EQ(in->vertexCount, 4);
  EXPECT_EQ(in->triangleCount, 2);
  // kUnlit | kAdditive is expected to equal 3.
  EXPECT_EQ(in->flags, 3);
  EXPECT_EQ(in->bias, -64);
  // The instance gets an identity-default placement, roughness 140 and opacity 255.
  EXPECT_EQ(in->placement, Mat34{});
  EXPECT_EQ(in->roughness, 140);
  EXPECT_EQ(in->opacity, 255);

  // Once the frame is full, each refused call adds one to stats.instancesShort and leaves the
  // count at kMaxInstances.
  frame->instanceCount = kMaxInstances;
  const u32 before = stats.instancesShort;
  EXPECT_EQ(parts::addDyn(*frame, dyn, 1, 0), nullptr);
  EXPECT_EQ(parts::addDyn(*frame, dyn, 1, 0), nullptr);
  EXPECT_EQ(stats.instancesShort, before + 2) << "one shortfall for each refused call";
  EXPECT_EQ(frame->instanceCount, kMaxInstances);
}

Vertex vertexAt(i16 x, i16 y, i16 z, u8 bone) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.bone = bone;
  return v;
}

// Two parts: the first with a vertex on bone 0 and one on bone 1, the second with one on
// bone 2. A metre is 1024.
writers::Bytes twoPartModel() {
  writers::ModelSpec spec;
  spec.version = 3;
  // Vertex coordinates are mesh units of 1024 to the metre, four Num each. The rest box therefore
  // spans x -1..1 m, y 0..2 m and z -3..0 m.
  spec.vertices = {vertexAt(-1024, 0, 0, 0), vertexAt(1024, 2048, 0, 1), vertexAt(0, 0, -3072, 2)};
  spec.triangles = {{0, 1, 0, 0}, {0, 0, 0, 0}};
  spec.bones = {{-1, {0, 0, 0, 4096}, {0, 0, 0}, "root"},
                {0, {0, 0, 0, 4096}, {0, 0, 0}, "arm"},
                {0, {0, 0, 0, 4096}, {0, 0, 0}, "leg"}};
  spec.parts = {{0, 0, 2, 1, 0}, {2, 1, 1, 1, 0}};
  spec.materials.resize(1);
  return writers::writeModel(spec);
}

TEST(PoseBounds, every_part_counts_and_only_bones_the_pose_holds_move) {
  const writers::Bytes bytes = twoPartModel();
  Model model;
  ASSERT_TRUE(model.open(bytes.data(), bytes.size()));
  const Vec3 restLo = {-kOne, 0, -3 * kOne}, restHi = {kOne, 2 * kOne, 0};

  Pose moved;
  moved.count = 2;
  // The arm vertex at x = 1 m moves to 2 m, raising only hi.x.
  moved.bones[1].t = {kOne, 0, 0};  // the arm a metre to the right
  Pose none;
  none.count = 0;
  Pose short1 = moved;
  // Bone 1 still has its translation set but lies past the count, so the pose leaves it at rest.
  short1.count = 1;  // holds bone 0 alone
  struct Case {
    const char* name;
    const Pose* pose;
    Vec3 lo, hi;
  };
  const Case cases[] = {
      {"no pose: the rest box of both parts", nullptr, restLo, restHi},
      {"the arm's bone moves its vertex", &moved, restLo, {2 * kOne, 2 * kOne, 0}},
      {"a pose of no bones gives the rest box", &none, restLo, restHi},
      {"bones at or past the count stay at rest", &short1, restLo, restHi},
  };
  for (const Case& c : cases) {
    Vec3 lo, hi;
    ASSERT_TRUE(parts::poseBounds(model, c.pose, lo, hi)) << c.name;
    EXPECT_EQ(lo, c.lo) << c.name;
    EXPECT_EQ(hi, c.hi) << c.name;
  }
}

TEST(PoseBounds, a_model_without_vertices_has_no_box) {
  writers::ModelSpec spec;
  spec.bones = {{-1, {0, 0, 0, 4096}, {0, 0, 0}, "root"}};
  const writers::Bytes bytes = writers::writeModel(spec);
  Model model;
  ASSERT_TRUE(model.open(bytes.data(), bytes.size()));
  Vec3 lo = {1, 2, 3}, hi = {4, 5, 6};
  EXPECT_FALSE(parts::poseBounds(model, nullptr, lo, hi));
  EXPECT_FALSE(parts::poseBounds(Model{}, nullptr, lo, hi)) << "nor has an unbound model";
}

}  // namespace
}  // namespace vk
