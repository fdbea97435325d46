// The joint step over a scene of 256 jointed entities (hinges with motors, springs and limits,
// sliders and balls, a quarter of them aimed), and the local placements of jointed entities,
// each as calls a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::num;

// The kind of joint depends on i % 4: 0 is a speed-motor hinge with limits, 1 a spring hinge, 2 an
// angle-motor slider, and 3 an angle-motor ball. For example, i = 5 gives a spring hinge at (5, 0,
// 0) with no aim.
writers::Bytes jointProps(int i) {
  writers::Bytes p;
  switch (i % 4) {
    case 0:
      writers::putNames(p, "joint", {"hinge"});
      writers::putNames(p, "motor", {"speed"});
      // With i % 50 added, the goal runs from 40 to 89 across the motor hinges.
      writers::putNums(p, "goal", {num(40 + i % 50)});
      writers::putNums(p, "limits", {num(-60), num(60)});
      break;
    case 1:
      writers::putNames(p, "joint", {"hinge"});
      writers::putNums(p, "spring", {num(60)});
      writers::putNums(p, "damping", {num(1)});
      writers::putNums(p, "goal", {num(30)});
      writers::putNums(p, "jointAt", {num(-90)});
      break;
    case 2:
      writers::putNames(p, "joint", {"slider"});
      writers::putNames(p, "motor", {"angle"});
      writers::putNums(p, "goal", {num(1.5)});
      writers::putNums(p, "limits", {0, num(1)});
      break;
    default:
      writers::putNames(p, "joint", {"ball"});
      writers::putNames(p, "motor", {"angle"});
      writers::putNums(p, "goal", {num(20), num(-10)});
      writers::putNums(p, "pivot", {0, num(0.5), 0});
      break;
  }
  // Aim is added when i is a multiple of 3, except for sliders. That makes 86 multiples of 3 minus
  // the 21 sliders among them (i = 6, 18, ..., 246), so 65 of the 256 joints are aimed.
  if (i % 4 != 2 && i % 3 == 0) writers::putNums(p, "aim", {num(i % 7), num(1), num(3)});
  // Lays the joints on a 16 by 16 grid: x is i % 16 and z is i / 16, both from 0 to 15.
  writers::putNums(p, "at", {num(i % 16), 0, num(i / 16)});
  return p;
}

struct Jointed {
  std::vector<vk::u8> memory = std::vector<vk::u8>(8u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;

  Jointed() {
    std::vector<writers::EntityRow> rows;
    // All 256 names are pushed before any row is made, so no later push can move a string while a
    // row still points at it.
    names.reserve(256);
    for (int i = 0; i < 256; ++i) names.push_back("j" + std::to_string(i));
    for (int i = 0; i < 256; ++i) rows.push_back({names[i], "group", {}, jointProps(i)});
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
  }
};

void BM_JointStep(benchmark::State& state) {
  Jointed j;
  for (auto _ : state) {
    // The tick is advanced before each step, so every timed step sees a new tick.
    ++j.space->tick;
    vk::joints::step(*j.space);
  }
  // Reports the space's `count` as it stands after the loop.
  state.counters["joints"] = j.space->count;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JointStep);

void BM_JointedLocalOf(benchmark::State& state) {
  Jointed j;
  // Thirty untimed steps come first, so the placements being queried are taken from a scene that
  // has already stepped.
  for (int i = 0; i < 30; ++i) {
    ++j.space->tick;
    vk::joints::step(*j.space);
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(j.space->localOf(j.space->slots[i]));
    // The `& 255` wraps the index through slots 0 to 255.
    i = (i + 1) & 255;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JointedLocalOf);

}  // namespace
