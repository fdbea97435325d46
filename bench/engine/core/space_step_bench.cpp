// Ticks of a busy scene: 1000 entities of a kind whose step reads three properties and
// rewrites `at` in place, with 512 tweens running.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::literals;

// Moves the entity along by its speed, as a simple mover would.
void moverStep(vk::Space&, vk::Entity& e, vk::u16) {
  // Reads three properties, then rewrites `at` with x advanced by speed and z advanced by speed
  // times phase, through wrapAdd and mulNum; y is kept.
  const vk::Vec3 at = e.props.vec3("at"_h, {});
  const vk::Num speed = e.props.num("speed"_h, 0);
  const vk::Num phase = e.props.num("phase"_h, 0);
  struct {
    vk::Prop head;
    vk::Num values[3];
  } r = {{"at"_h, 3, vk::kPropNumbers, 0},
         {vk::wrapAdd(at.x, speed), at.y, vk::wrapAdd(at.z, vk::mulNum(speed, phase))}};
  e.props.set(r.head);
}

const vk::Kind kMover[] = {{.id = "bench-mover"_h, .step = moverStep}};

constexpr int kEntities = 1000;

void SpaceStep(benchmark::State& state) {
  // The mover kind is registered for this run only and is cleared on both the skip path and at the
  // end.
  vk::extraKinds = {kMover, 1};
  std::vector<std::string> names;
  for (int i = 0; i < kEntities; ++i) names.push_back("m" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < kEntities; ++i) {
    writers::Bytes props;
    // Entity i starts at (i, 0, -i), with speed 17 to 21 by i % 5 and phase i % 4096.
    writers::putNums(props, "at", {i, 0, -i});
    writers::putNums(props, "speed", {17 + i % 5});
    writers::putNums(props, "phase", {i % 4096});
    writers::putNums(props, "scale", {4096, 4096, 4096});
    rows.push_back({names[i], "bench-mover", "", props});
  }
  const writers::Bytes scene = writers::writeScene(rows);
  std::vector<vk::u8> memory(1 << 21);
  vk::Arena arena(memory.data(), memory.size());
  vk::Library library;
  auto space = std::make_unique<vk::Space>();
  if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
    state.SkipWithError("the scene did not load");
    vk::extraKinds = {};
    return;
  }
  auto startTweens = [&] {
    // Tweens the scale of the first kMaxTweens entities, so kMaxTweens must not exceed kEntities.
    // Entity i's goal y is 8192 + i.
    for (int i = 0; i < vk::Space::kMaxTweens; ++i) {
      const vk::Num goal[3] = {8192, 8192 + i, 8192};
      space->tween(writers::id(names[i]), "scale"_h, goal, 3, 60000, 3);
    }
  };
  startTweens();

  const vk::Pad pad;
  const vk::Moment moment;
  for (auto _ : state) {
    // Tweens are refilled inside the timed loop whenever any has ended, so restarting them counts
    // toward the measured ticks.
    if (space->tweenCount < vk::Space::kMaxTweens) startTweens();
    space->step(pad, 0, moment);
  }
  state.counters["ticks"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  vk::extraKinds = {};
}
BENCHMARK(SpaceStep)->Unit(benchmark::kMicrosecond);

}  // namespace
