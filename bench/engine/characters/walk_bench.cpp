// Walkers: a tick of 64 walkers among 300 ground boxes, bending a four-legged rig's legs to
// its feet, and working out the step sounds.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/footsteps.h"
#include "engine/characters/walk.h"
#include "engine/core/library.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/space.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::num;
using writers::nums;
using writers::operator+;

// A four-legged rig: hips 0.9 m up, dotted and underscored leg names.
struct FourLegs {
  // Holds the written model bytes that model is opened on, for as long as the rig exists.
  writers::Bytes bytes;
  vk::Model model;
  // rest is the local rest pose, and restModel is the same pose turned into model space by
  // toModel.
  vk::LocalPose rest;
  vk::Pose restModel;

  FourLegs() {
    writers::ModelSpec spec;
    // Each call appends one bone, so a bone's index is the bone count just before the call.
    auto bone = [&spec](int parent, const char* name, vk::i16 x, vk::i16 y, vk::i16 z) {
      writers::ModelBone b;
      b.parent = parent;
      b.name = name;
      b.translation[0] = x;
      b.translation[1] = y;
      b.translation[2] = z;
      spec.bones.push_back(b);
    };
    bone(-1, "hips", 0, 922, 0);
    const char* legs[4][3] = {{"thigh_l", "shin_l", "foot_l"},
                              {"thigh_r", "shin_r", "foot_r"},
                              {"thigh.L", "shin.L", "foot.L"},
                              {"thigh.R", "shin.R", "foot.R"}};
    // Four legs of three bones after the hips make 13 bones. Leg 0 has its thigh at index 1 (x
    // 100, z 300), leg 1 at 4 (x -100), leg 2 at 7 (z -300) and leg 3 at 10. Each shin hangs from
    // its thigh and each foot from its shin, 440 lower at each step.
    for (int i = 0; i < 4; ++i) {
      const int thigh = static_cast<int>(spec.bones.size());
      bone(0, legs[i][0], static_cast<vk::i16>(i % 2 == 0 ? 100 : -100), 0,
           static_cast<vk::i16>(i < 2 ? 300 : -300));
      bone(thigh, legs[i][1], 0, -440, 20);
      bone(thigh + 1, legs[i][2], 0, -440, -20);
    }
    bytes = writers::writeModel(spec);
    model.open(bytes.data(), bytes.size());
    // restLocal must run first, because toModel builds restModel from rest.
    vk::restLocal(model, rest);
    vk::toModel(model, rest, restModel);
  }
};

void BM_WalkStep64Walkers(benchmark::State& state) {
  std::vector<vk::u8> memory(8u << 20);
  vk::Arena arena(memory.data(), memory.size());
  vk::Library library;
  auto space = std::make_unique<vk::Space>();
  std::vector<std::string> names;
  std::vector<writers::EntityRow> rows;
  names.reserve(400);
  for (int i = 0; i < 300; ++i) names.push_back("b" + std::to_string(i));
  // Every third box is 1.0 tall and the others 0.2, each centred at half its height so it stands
  // on y = 0, on a 20 by 15 layout.
  for (int i = 0; i < 300; ++i) {
    const double h = i % 3 == 0 ? 1.0 : 0.2;
    rows.push_back({names[static_cast<size_t>(i)],
                    "shape",
                    {},
                    nums("ground", {vk::kOne}) + nums("size", {num(1), num(h), num(1)}) +
                        nums("at", {num(1.5 * (i % 20)), num(h / 2), num(2.0 * (i / 20))})});
  }
  // Walkers sit on an 8 by 8 grid: i = 0 at (0.75, 0, 1.0), i = 63 at (21.75, 0, 25.5).
  for (int i = 0; i < 64; ++i) {
    names.push_back("w" + std::to_string(i));
    rows.push_back({names.back(),
                    "group",
                    {},
                    nums("at", {num(0.75 + 3.0 * (i % 8)), 0, num(1.0 + 3.5 * (i / 8))})});
  }
  const writers::Bytes scene = writers::writeScene(rows);
  space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
  const FourLegs rig;
  // All 64 walkers find their legs on the one shared rig.
  std::vector<vk::Walk> walkers(64);
  std::vector<vk::Entity*> entities;
  for (int i = 0; i < 64; ++i) {
    walkers[static_cast<size_t>(i)].find(rig.model, rig.rest, rig.restModel);
    // Speeds are set directly here, since no clips supply them.
    walkers[static_cast<size_t>(i)].walkSpeed = 5734;
    walkers[static_cast<size_t>(i)].runSpeed = 16384;
    entities.push_back(space->find(writers::id(names[static_cast<size_t>(300 + i)])));
  }
  int tick = 0;
  for (auto _ : state) {
    // Each iteration first steps the whole scene, so the tick advances before the walkers move.
    space->step(vk::Pad(), 0, space->moment);
    // As inside the scene's tick, where the character kind calls the walker: the ground
    // answers from the tick's cache.
    space->steppingForTests(true);
    for (int i = 0; i < 64; ++i) {
      vk::Walk::Intent intent;
      // Each walks a slow circle, so the feet keep stepping and the way keeps changing.
      const vk::Angle heading = static_cast<vk::Angle>((tick * 300 + i * 1024) & 0xFFFF);
      intent.move = {vk::sin(heading), 0, vk::cos(heading)};
      // Odd walkers run and even ones walk; every walker holds jump.
      intent.running = static_cast<vk::u8>(i & 1);
      intent.jumpHeld = 1;
      walkers[static_cast<size_t>(i)].step(*space, *entities[static_cast<size_t>(i)], intent);
    }
    space->steppingForTests(false);
    ++tick;
  }
  // Counts one item per walker step, 64 per iteration.
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_WalkStep64Walkers);

void BM_WalkReachFourLegs(benchmark::State& state) {
  const FourLegs rig;
  vk::Walk walk;
  walk.find(rig.model, rig.rest, rig.restModel);
  // The rig is placed facing along (1, 0, 3) and shifted by (8192, 0, -4096).
  const vk::Mat34 placement = vk::compose(vk::facingAlong({1, 0, 3}), {8192, 0, -4096});
  for (int i = 0; i < walk.legCount; ++i) {
    // Each foot target is its rest foot raised 300 and moved 400 along z in rig space, then
    // placed; the land normal leans by 300 in x against 4000 in y.
    walk.legs[i].footAt = vk::apply(placement, vk::wrapAdd(walk.legs[i].restFoot, {0, 300, 400}));
    walk.legs[i].landNormal = vk::normalize({300, 4000, 0});
  }
  for (auto _ : state) {
    // Copies of the rest poses are taken each iteration, so every reach starts from the same pose,
    // not from the last result.
    vk::LocalPose local = rig.rest;
    vk::Pose pose = rig.restModel;
    walk.reach(rig.model, local, pose, placement);
    benchmark::DoNotOptimize(pose);
  }
}
BENCHMARK(BM_WalkReachFourLegs);

void BM_StepSoundsMaking(benchmark::State& state) {
  auto sounds = std::make_unique<vk::steps::Sounds>();
  for (auto _ : state) {
    // make refills the same Sounds every iteration.
    vk::steps::make(*sounds);
    benchmark::DoNotOptimize(sounds->samples[0]);
  }
  // Each make counts as kTotal items.
  state.SetItemsProcessed(state.iterations() * vk::steps::kTotal);
}
BENCHMARK(BM_StepSoundsMaking);

}  // namespace
