// The timeline's costs: a seek back of one keep interval on a scene of 1000 stepping
// entities, the snapshot copy a kept tick makes, and the description of a 64-clip film.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"

// Named, not anonymous: the folder's benchmarks are built as one unit.
namespace timeline_bench {

using namespace vk::literals;

// Counts its ticks into "count", as an entity whose state the timeline must rebuild would.
void counterStep(vk::Space&, vk::Entity& e, vk::u16) {
  struct {
    vk::Prop head;
    vk::Num value;
  } r = {{"count"_h, 1, vk::kPropNumbers, 0}, vk::wrapAdd(e.props.num("count"_h, 0), 1)};
  e.props.set(r.head);
}

const vk::Kind kCounter[] = {{.id = "bench-counter"_h, .step = counterStep}};

constexpr int kEntities = 1000;
constexpr int kClips = 64;

// A suite as the shell sets it up, given 256 MiB of timeline memory before the scene.
struct Timed : fixtures::Screen {
  std::vector<vk::u8> timelineMemory = std::vector<vk::u8>(256u << 20);
  bool ok = false;

  explicit Timed(const writers::Bytes& scene) {
    vk::extraKinds = {kCounter, 1};
    ok = start() && suite->timeline(timelineMemory.data(), timelineMemory.size()) &&
         receive(scene).result == 0 && suite->timelineOn != 0;
  }
  ~Timed() { vk::extraKinds = {}; }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;
};

writers::Bytes counters() {
  std::vector<std::string> names;
  for (int i = 0; i < kEntities; ++i) names.push_back("c" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < kEntities; ++i) {
    writers::Bytes props;
    writers::putNums(props, "at", {i * 64, 0, -i * 64});
    rows.push_back({names[i], "bench-counter", "", props});
  }
  return writers::writeScene(rows, vk::fnv1a("counters"));
}

// From one tick before a kept one, back to the tick before that: a restore and 119 ticks.
void SeekBackOneInterval(benchmark::State& state) {
  Timed t(counters());
  if (!t.ok) {
    state.SkipWithError("the timeline did not begin");
    return;
  }
  const vk::u32 interval = t.suite->keepInterval;
  while (t.suite->openScene.tick < 6 * interval - 1) t.suite->stepOnce(vk::Pad(), 0);
  for (auto _ : state) {
    if (!t.suite->seek(6 * interval - 2)) state.SkipWithError("the seek failed");
    state.PauseTiming();
    t.suite->stepOnce(vk::Pad(), 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["snapshot KiB"] = static_cast<double>(t.suite->openScene.snapshotBytes()) / 1024.0;
}
BENCHMARK(SeekBackOneInterval)->Unit(benchmark::kMillisecond);

// The copy of the scene into its slot at a kept tick.
void KeepSnapshot(benchmark::State& state) {
  Timed t(counters());
  if (!t.ok) {
    state.SkipWithError("the timeline did not begin");
    return;
  }
  while (t.suite->openScene.tick < t.suite->keepInterval) t.suite->stepOnce(vk::Pad(), 0);
  for (auto _ : state) {
    t.suite->kept[0] = 0;
    t.suite->timedKeep();
    benchmark::DoNotOptimize(t.suite->kept[0]);
  }
  const auto bytes = static_cast<std::int64_t>(t.suite->openScene.snapshotBytes());
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(KeepSnapshot);

void DescribeFilm(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kClips; ++i) names.push_back("shot" + std::to_string(i));
  std::vector<writers::EntityRow> rows = {{"cam", "camera"}};
  for (int i = 0; i < kClips; ++i) {
    writers::Bytes props;
    writers::putNums(props, "seconds", {2048 + i * 64});
    writers::putNums(props, "dissolve", {1024});
    writers::putNames(props, "by", {"glide"});
    writers::putTexts(props, "label", {"a \"shot\" of the film"});
    rows.push_back({names[i], "shot", "cam", props});
  }
  Timed t(writers::writeScene(rows, vk::fnv1a("film")));
  if (!t.ok) {
    state.SkipWithError("the timeline did not begin");
    return;
  }
  std::vector<char> text(1 << 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.suite->timelineJson(text.data(), text.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DescribeFilm);

}  // namespace timeline_bench
