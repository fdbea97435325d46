// Posing a 48-bone model by 8 bone entities (two reaches, two looks over chains of three, four
// hinges), and the two-bone reach and the aim on their own, each as calls a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/pose.h"
#include "engine/core/space.h"
#include "engine/physics/bones.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A root and six limbs of eight bones each but the last (seven), 0.2 m a bone, each limb
// leaving the root its own way and bending a little as it goes.
writers::Bytes fortyEightBones() {
  writers::ModelSpec spec;
  for (int i = 0; i < 3; ++i) {
    vk::Vertex v;
    v.x = static_cast<vk::i16>(i == 1 ? 512 : 0);
    v.y = static_cast<vk::i16>(i == 2 ? 512 : 0);
    spec.vertices.push_back(v);
  }
  spec.triangles.push_back({0, 1, 2, 0});
  // b0 is the root, with no parent.
  spec.bones.push_back({-1, {0, 0, 0, 4096}, {0, 0, 0}, "b0"});
  // The six limbs head along +x, -x, +y, -y, +z and -z.
  const vk::i16 ways[6][3] = {{205, 0, 0},  {-205, 0, 0}, {0, 205, 0},
                              {0, -205, 0}, {0, 0, 205},  {0, 0, -205}};
  for (int limb = 0; limb < 6; ++limb) {
    // The cap stops at 48 bones: after the root and five limbs there are 41, so the sixth limb
    // gets only 7.
    for (int k = 0; k < 8 && spec.bones.size() < 48; ++k) {
      const int index = static_cast<int>(spec.bones.size());
      writers::ModelBone b;
      // A limb's first bone hangs from the root, and each later bone hangs from the one before it.
      b.parent = k == 0 ? 0 : index - 1;
      for (int c = 0; c < 3; ++c) b.translation[c] = ways[limb][c];
      // The bend alternates ±20 on axis (limb / 2 + 1) % 3: limbs 0 and 1 bend in y, limbs 2 and 3
      // in z, and limbs 4 and 5 in x.
      b.translation[(limb / 2 + 1) % 3] = static_cast<vk::i16>(k % 2 == 0 ? 20 : -20);
      b.name = "b" + std::to_string(index);
      spec.bones.push_back(b);
    }
  }
  return writers::writeModel(spec);
}

struct Posed {
  writers::Bytes bytes = fortyEightBones();
  vk::Model model;
  vk::Pose rest;
  std::vector<vk::u8> memory = std::vector<vk::u8>(1u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  Posed() {
    model.open(bytes.data(), bytes.size());
    vk::restPose(model, rest);
    const writers::Bytes hinge = names("joint", {"hinge"}) + nums("jointAt", {num(25)});
    // Bone names follow the layout: b8, b16, b24 and b32 end the first four limbs, while b3, b12,
    // b36 and b44 lie inside limbs one, two, five and six.
    const std::vector<writers::EntityRow> rows = {
        {"rig", "group", {}, {}},
        {"target", "group", {}, nums("at", {num(0.6), num(0.3), num(0.8)})},
        {"r1", "bone", "rig", names("bone", {"b8"}) + nums("reach", {num(1.2), num(0.4), 0})},
        {"r2", "bone", "rig", names("bone", {"b16"}) + names("reach", {"target"})},
        {"l1", "bone", "rig", names("bone", {"b24"}) + nums("look", {0, num(3), num(2)})},
        {"l2", "bone", "rig", names("bone", {"b32"}) + names("look", {"target"})},
        {"h1", "bone", "rig", names("bone", {"b3"}) + hinge},
        {"h2", "bone", "rig", names("bone", {"b12"}) + hinge},
        {"h3", "bone", "rig", names("bone", {"b36"}) + hinge},
        {"h4", "bone", "rig", names("bone", {"b44"}) + hinge},
    };
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    ++space->tick;
    // One joints step on a fresh tick runs in the constructor, before any benchmark poses.
    vk::joints::step(*space);
  }
};

void BM_PoseEightBoneEntities(benchmark::State& state) {
  Posed p;
  const vk::Entity& rig = *p.space->find(writers::id("rig"));
  vk::Pose pose;
  for (auto _ : state) {
    // Restoring the rest pose each iteration keeps each call from starting on the previous call's
    // result.
    pose = p.rest;
    vk::joints::pose(*p.space, rig, p.model, pose);
    benchmark::DoNotOptimize(pose);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoseEightBoneEntities);

void BM_Reach(benchmark::State& state) {
  Posed p;
  vk::Pose pose;
  for (auto _ : state) {
    pose = p.rest;
    benchmark::DoNotOptimize(
        vk::joints::reach(p.model, pose, 8, {num(1.2), num(0.4), 0}, {}, vk::kOne, true));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reach);

void BM_AimChainOfThree(benchmark::State& state) {
  Posed p;
  vk::Pose pose;
  for (auto _ : state) {
    pose = p.rest;
    // Bone 24 with a chain of three and the point (0, 3, 2) are the same as the l1 entity's look.
    benchmark::DoNotOptimize(vk::joints::aim(p.model, pose, 24, {0, num(3), num(2)},
                                             {0, 0, vk::kOne}, {0, vk::kOne, 0}, 3, num(80),
                                             vk::kOne));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AimChainOfThree);

}  // namespace
