// The player step with its mover over a field of 1000 ground boxes among 50 round bodies of
// the tick before, the simple and the tactical mover, as steps a second. The thing runs in
// circles, turned by the right stick, so every step moves, asks the ground and meets bodies.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/physics/player.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

struct Field {
  std::vector<vk::u8> memory = std::vector<vk::u8>(16u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;

  explicit Field(const char* preset) {
    std::vector<writers::EntityRow> rows;
    names.reserve(1000);
    for (int i = 0; i < 1000; ++i) names.push_back("b" + std::to_string(i));
    // 40 by 25 boxes 2 m apart, a few centimetres to a step high.
    for (int i = 0; i < 1000; ++i) {
      const double h = 0.05 * (i % 7);
      rows.push_back(
          {names[i],
           "shape",
           {},
           writers::names("shape", {"box"}) + nums("size", {num(2), num(1), num(2)}) +
               nums("at", {num(2 * (i % 40) - 40), num(h - 0.5), num(2 * (i / 40) - 25)}) +
               nums("ground", {vk::kOne})});
    }
    rows.push_back(
        {"hero", "group", {}, writers::names("player", {preset}) + nums("at", {0, num(1), 0})});
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    space->steppingForTests(true);
    space->tick = 1;
    // The bodies of the tick before, in a ring the thing runs through.
    for (int i = 0; i < 50; ++i) {
      vk::Space::Body& b = space->bodiesBefore[i];
      b.id = 1000 + static_cast<vk::u32>(i);
      b.x = num(6 * ((i % 10) - 5));
      b.z = num(4 * ((i / 10) - 2));
      b.radius = num(0.3);
      b.height = num(1.7);
    }
    space->bodyBeforeCount = 50;
    space->pad.buttons = 0x1;
    space->pad.rightX = 40;
  }
};

void stepPlayer(benchmark::State& state, const char* preset) {
  Field f(preset);
  vk::Space& s = *f.space;
  for (auto _ : state) {
    s.bodyCount = 0;
    vk::player::step(s, 0);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["boxes"] = 1000;
  state.counters["bodies"] = s.bodyBeforeCount;
}

void BM_PlayerSimple(benchmark::State& state) {
  stepPlayer(state, "third-person");
}
BENCHMARK(BM_PlayerSimple);

void BM_PlayerTactical(benchmark::State& state) {
  stepPlayer(state, "tactical");
}
BENCHMARK(BM_PlayerTactical);

}  // namespace
