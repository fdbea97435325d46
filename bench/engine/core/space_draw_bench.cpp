// Drawing a busy scene into a cleared frame: 250, 1000 or 4000 entities, a tenth of them
// parents and the rest cards under them, a third of them in giving-way label groups close
// enough on the screen that some give way, and a light. Reports frames a second and the frame-arena
// bytes one draw used.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/library.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::literals;

// A plain card of the entity's colour, as the simplest kinds draw.
void cardDraw(vk::Space&, vk::Entity& e, vk::Frame& frame, vk::Arena& arena, int) {
  vk::u8 colour[3] = {200, 200, 200};
  e.props.rgb("colour"_h, colour);
  vk::Instance* in = vk::addInstance(frame);
  if (in != nullptr) vk::parts::plain(vk::kOne, 2048, colour, arena, *in);
}

const vk::Kind kCard[] = {{.id = "bench-card"_h, .draw = cardDraw}};

void SpaceDraw(benchmark::State& state) {
  // A tenth of the entities are parents.
  const int kParents = static_cast<int>(state.range(0)) / 10;
  const int kCards = static_cast<int>(state.range(0)) - kParents;
  vk::extraKinds = {kCard, 1};
  std::vector<std::string> names;
  for (int i = 0; i < kParents + kCards; ++i) names.push_back("e" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  writers::Bytes light;
  writers::putNums(light, "steps", {12 * 4096});
  rows.push_back({"sun", "light", "", light});
  for (int i = 0; i < kParents; ++i) {
    writers::Bytes props;
    writers::putNums(props, "at", {(i % 10 - 5) * 6144, (i / 10 - 5) * 2048, -40960});
    // Every third parent heads a giving-way group of labels.
    if (i % 3 == 0) writers::putNums(props, "giveWay", {(i % 7) * 4096});
    rows.push_back({names[static_cast<size_t>(i)], "bench-card", "", props});
  }
  for (int i = 0; i < kCards; ++i) {
    writers::Bytes props;
    writers::putNums(props, "at", {(i % 3) * 1024, (i % 5) * 512, 0});
    rows.push_back({names[static_cast<size_t>(kParents + i)], "bench-card",
                    names[static_cast<size_t>(i % kParents)], props});
  }
  const writers::Bytes scene = writers::writeScene(rows);
  std::vector<vk::u8> memory(static_cast<size_t>(state.range(0)) * 1024 + (1 << 20));
  vk::Arena arena(memory.data(), memory.size());
  vk::Library library;
  auto space = std::make_unique<vk::Space>();
  if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
    state.SkipWithError("the scene did not load");
    vk::extraKinds = {};
    return;
  }
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(static_cast<size_t>(state.range(0)) * 4096 + (1 << 20));
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  vk::u64 used = 0;
  int instances = 0;
  for (auto _ : state) {
    vk::clearFrame(*frame);
    frameArena.reset(0);
    space->draw(*frame, frameArena, 2);
    used = frameArena.position;
    instances = frame->instanceCount;
    benchmark::DoNotOptimize(frame->instanceCount);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["arena bytes"] = static_cast<double>(used);
  state.counters["instances"] = instances;
  vk::extraKinds = {};
}

BENCHMARK(SpaceDraw)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
