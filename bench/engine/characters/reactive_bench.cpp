// The reactive kinds a tick: 200 drives working out an expression each, and 100 whens that
// fire every tick with six rules each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace reactive_bench {

using writers::operator+;

// Builds count lamp groups, each paired with either a when or a drive that reads and writes that
// lamp.
struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;
  bool ok = false;

  explicit Scene(int count, bool whens) {
    // The names interleave: lamp i sits at 2i and its reactor at 2i + 1, so lamp3 is at 6 and
    // react3 at 7.
    names.reserve(static_cast<std::size_t>(count) * 2);
    std::vector<writers::EntityRow> rows;
    for (int i = 0; i < count; ++i) {
      names.push_back("lamp" + std::to_string(i));
      names.push_back("react" + std::to_string(i));
    }
    for (int i = 0; i < count; ++i) {
      const std::string& lamp = names[static_cast<std::size_t>(2 * i)];
      // Each lamp's level starts as three zeros, which the rules and drives then change.
      rows.push_back({lamp, "group", {}, writers::nums("level", {0, 0, 0})});
      if (whens) {
        // With "every" at 0, the six rules write the lamp's level and its .1 and .2 entries, its x
        // and y from the pad and the clock, and the when's own z from a comparison.
        rows.push_back(
            {names[static_cast<std::size_t>(2 * i + 1)],
             "when",
             {},
             writers::nums("every", {0}) +
                 writers::texts("then", {lamp + ".level = " + lamp + ".level + 1",
                                         lamp + ".level.1 = time * 2",
                                         lamp + ".level.2 = sin(time)", lamp + ".x = pad.lx",
                                         lamp + ".y = clock", "self.z = " + lamp + ".level > 3"})});
      } else {
        // The drive's expression, sin(...) * 0.5 + 0.5, stays within 0 to 1, and its bounds run
        // from zeros up to 1, 2 and 3 kOne.
        rows.push_back({names[static_cast<std::size_t>(2 * i + 1)],
                        "drive",
                        {},
                        writers::names("of", {lamp}) + writers::names("prop", {"level"}) +
                            writers::names("from", {"expr"}) +
                            writers::text("expr", "sin(time + " + lamp + ".level) * 0.5 + 0.5") +
                            writers::nums("low", {0, 0, 0}) +
                            writers::nums("high", {vk::kOne, 2 * vk::kOne, 3 * vk::kOne})});
      }
    }
    const writers::Bytes bytes = writers::writeScene(rows);
    // The load result is kept so that run can skip instead of stepping an empty scene.
    ok = space->load(arena, bytes.data(), bytes.size(), library, vk::Moment(), 1, 0);
  }
};

// Building the scene stays outside the timed loop; each iteration is one whole space step.
void run(benchmark::State& state, bool whens, int count) {
  Scene scene(count, whens);
  if (!scene.ok) {
    state.SkipWithError("the scene did not load");
    return;
  }
  const vk::Pad pad;
  for (auto _ : state) {
    // A default pad is passed, so the pad.lx rule reads whatever Pad holds by default.
    scene.space->step(pad, 0, scene.space->moment);
    benchmark::DoNotOptimize(scene.space->tick);
  }
}

void BM_DrivesWithExpressions(benchmark::State& state) {
  run(state, false, 200);
}
BENCHMARK(BM_DrivesWithExpressions);

void BM_WhensWithSixRules(benchmark::State& state) {
  run(state, true, 100);
}
BENCHMARK(BM_WhensWithSixRules);

}  // namespace reactive_bench
