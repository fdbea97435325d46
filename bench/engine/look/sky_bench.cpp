// A frame's sky and light: the sky's draw in the modern look on a dark night with the moon
// up (560 stars turned to the moment, the moon's halo and disc), and a scene of one light
// and sixteen lamps writing the frame's light block and lamp table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/look/lights.h"
#include "engine/look/sky.h"
#include "tools/writers/scene_writer.h"

// Named, not anonymous: the folder's benchmarks are built as one unit.
namespace sky_bench {

// A loaded scene of the rows in memory of its own.
struct Loaded {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory = std::vector<vk::u8>(1 << 20);
  vk::Arena frameArena{frameMemory.data(), frameMemory.size()};

  bool load(const std::vector<writers::EntityRow>& rows) {
    const writers::Bytes scene = writers::writeScene(rows);
    return space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
  }
};

void SkyDrawModern(benchmark::State& state) {
  Loaded s;
  if (!s.load({{"sky", "sky"}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Moment& m = s.space->moment;
  m.month = 1;
  m.day = 25;
  m.hour = 23;
  vk::resolve(m);
  // A dark night with a full moon up ahead, wherever the calendar put them.
  m.daylight = 0;
  m.moonPhase = 32768;
  m.moon = vk::normalize({0, 2048, 3547});
  s.space->eye.right = {vk::kOne, 0, 0};
  s.space->eye.up = {0, vk::kOne, 0};
  vk::Entity& sky = *s.space->find(writers::id("sky"));
  int vertices = 0;
  for (auto _ : state) {
    s.frame->instanceCount = 0;
    s.frameArena.reset(0);
    s.space->tick++;
    vk::skyDraw(*s.space, sky, *s.frame, s.frameArena, 2);
    vertices = s.frame->instanceCount > 0 ? s.frame->instances[0].vertexCount : 0;
    benchmark::DoNotOptimize(s.frame->instanceCount);
  }
  if (vertices < 100) state.SkipWithError("the sky drew too little");
  state.counters["vertices"] = vertices;
  state.counters["draws/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SkyDrawModern)->Unit(benchmark::kMicrosecond);

void LightAndSixteenLamps(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back("lamp" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  writers::Bytes light;
  writers::putNums(light, "point", {0, 4096, 0});
  writers::putNums(light, "sun", {200 * 4096, 190 * 4096, 170 * 4096});
  writers::putNums(light, "ambientDay", {30 * 4096});
  writers::putNames(light, "toward", {"sky"});
  rows.push_back({"light", "light", {}, light});
  for (int i = 0; i < 16; ++i) {
    writers::Bytes lamp;
    writers::putNums(lamp, "at", {i * 4096, 3 * 4096, 0});
    writers::putNums(lamp, "cone", {30 * 4096});
    writers::putNums(lamp, "dim", {4096});
    rows.push_back({names[i], "lamp", {}, lamp});
  }
  Loaded s;
  if (!s.load(rows)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  s.space->moment.daylight = 1638;
  for (auto _ : state) {
    s.frame->instanceCount = 0;
    s.frame->lampCount = 0;
    s.frameArena.reset(0);
    s.space->draw(*s.frame, s.frameArena, 2);
    benchmark::DoNotOptimize(s.frame->lampCount);
  }
  if (s.frame->lampCount != 16) state.SkipWithError("not sixteen lamps");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(LightAndSixteenLamps)->Unit(benchmark::kMicrosecond);

}  // namespace sky_bench
