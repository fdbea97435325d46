// Shared presence's cost per relayed record: one "VRP1" of 64 positions steering 64 avatars
// that are already made, each moving a little, as the service relays them several times a
// second.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"

// Named, not anonymous: the folder's benchmarks are built as one unit.
namespace presence_bench {

constexpr int kPeople = 64;

// A "VRP1" of everyone, each `step` record units along x from where they started.
writers::Bytes positions(vk::i32 step) {
  writers::Bytes b = {'V', 'R', 'P', '1'};
  writers::putU16(b, kPeople);
  writers::putU16(b, 0);
  for (int i = 0; i < kPeople; ++i) {
    writers::putU32(b, static_cast<vk::u32>(i + 1));
    writers::putU32(b, static_cast<vk::u32>(step));
    writers::putU32(b, 0);
    writers::putU32(b, static_cast<vk::u32>(i * 1024));
    writers::putU32(b, 0);  // heading, flags, jumps
  }
  return b;
}

void together64(benchmark::State& state) {
  fixtures::Screen screen;
  const writers::Bytes pip =
      writers::writeBundle({{"pip", writers::writeModel(writers::crewSpec())}});
  const writers::Bytes scene = writers::writeScene(
      {{"together", "together", "", writers::text("world", "w-1")}}, vk::fnv1a("presence"));
  if (!screen.start() || screen.receive(pip).result != 0 || screen.receive(scene).result != 0) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Suite& suite = *screen.suite;
  const writers::Bytes made = positions(0);
  suite.together(vk::Suite::kPresencePositions, made.data(), made.size());
  if (suite.presence.count != kPeople || suite.presence.avatars[kPeople - 1].entity == 0) {
    state.SkipWithError("the avatars were not made");
    return;
  }
  // Two records a few ticks apart, back and forth: every avatar changes and is measured.
  const writers::Bytes there = positions(256), back = positions(0);
  bool forth = true;
  for (auto _ : state) {
    suite.openScene.tick += 6;
    const writers::Bytes& r = forth ? there : back;
    suite.together(vk::Suite::kPresencePositions, r.data(), r.size());
    forth = !forth;
  }
  state.SetItemsProcessed(state.iterations() * kPeople);
}
BENCHMARK(together64);

}  // namespace presence_bench
