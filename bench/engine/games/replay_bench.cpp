// The replay's costs: the recorder's work in a tick of a 1000-entity scene whose pad changes
// every tick, the player's work to feed such a tick, and the state hash of that scene.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/replay.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk;

constexpr int kEntities = 1000;
// 8 MiB per recording; the u32 buffers below hold kBufferBytes / 4 = 2,097,152 words.
constexpr u64 kBufferBytes = 8 << 20;

struct Thousand {
  std::vector<u8> memory = std::vector<u8>(8 << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> scene = std::make_unique<Space>();
  writers::Bytes bytes;
  // Builds a thousand groups, with thing-i at x = i * 4096 and z = -i * 2048. The scene bytes are
  // kept because the recorder is given them.
  Thousand() {
    std::vector<std::string> names;
    for (int i = 0; i < kEntities; ++i) names.push_back("thing-" + std::to_string(i));
    std::vector<writers::EntityRow> rows;
    for (int i = 0; i < kEntities; ++i) {
      const writers::Bytes at = writers::nums("at", {i * 4096, 0, -i * 2048});
      rows.push_back({names[static_cast<std::size_t>(i)],
                      "group",
                      {},
                      writers::nums("size", {4096, 2048, 4096}, at)});
    }
    bytes = writers::writeScene(rows);
    scene->load(arena, bytes.data(), bytes.size(), library, Moment(), 1, 0);
  }
  Space& space() { return *scene; }
};

// A pad that differs in every part from the tick before.
Pad padOf(u32 tick) {
  Pad pad;
  // The u32 product wraps and its top 16 bits become the buttons, so tick 1 gives 2654435761 >> 16
  // = 40503. The axes and triggers take the low byte of tick times 1, 3, 5, 7, 11 and 13.
  pad.buttons = static_cast<u16>(tick * 2654435761u >> 16);
  pad.leftX = static_cast<i8>(tick);
  pad.leftY = static_cast<i8>(tick * 3);
  pad.rightX = static_cast<i8>(tick * 5);
  pad.rightY = static_cast<i8>(tick * 7);
  pad.leftTrigger = static_cast<u8>(tick * 11);
  pad.rightTrigger = static_cast<u8>(tick * 13);
  return pad;
}

void RecorderTick(benchmark::State& state) {
  Thousand t;
  std::vector<u32> buffer(kBufferBytes / 4);
  replay::Recorder recorder;
  Moment start;
  for (auto _ : state) {
    // The recording restarts, untimed, on the first iteration and whenever its length comes within
    // 4096 of kBufferBytes. tick is reset to 0 so the pads start over.
    if (recorder.buffer == nullptr || recorder.length > kBufferBytes - 4096) {
      state.PauseTiming();
      recorder.begin(buffer.data(), kBufferBytes, t.bytes.data(), t.bytes.size(), 1, start,
                     t.space());
      t.space().tick = 0;
      state.ResumeTiming();
    }
    const Pad pad = padOf(t.space().tick);
    // No space step runs, so the tick is advanced here and each call sees a new pad. pad.buttons
    // is passed as the pressed set.
    recorder.step(t.space(), pad, pad.buttons);
    t.space().tick += 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RecorderTick);

void PlayerTick(benchmark::State& state) {
  // 24000 ticks are recorded untimed before the loop. The player reopens the recording whenever
  // tick reaches that count.
  constexpr u32 kTicks = 24000;
  Thousand t;
  std::vector<u32> buffer(kBufferBytes / 4);
  replay::Recorder recorder;
  Moment start;
  recorder.begin(buffer.data(), kBufferBytes, t.bytes.data(), t.bytes.size(), 1, start, t.space());
  for (u32 i = 0; i < kTicks; ++i) {
    const Pad pad = padOf(i);
    recorder.step(t.space(), pad, pad.buttons);
    t.space().tick += 1;
  }
  const u64 length = recorder.end(t.space(), replay::kEndStopped);
  replay::Player player;
  for (auto _ : state) {
    if (player.file == nullptr || t.space().tick >= kTicks) {
      state.PauseTiming();
      player.open(buffer.data(), length);
      t.space().tick = 0;
      state.ResumeTiming();
    }
    Pad pad;
    u16 pressed = 0;
    // before fills pad and pressed from the recording for the space's current tick.
    benchmark::DoNotOptimize(player.before(t.space(), pad, pressed));
    t.space().tick += 1;
  }
  t.space().sharedInputs = nullptr;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlayerTick);

void StateHash(benchmark::State& state) {
  Thousand t;
  for (auto _ : state) {
    // Only tick changes between hashes; the 1000 entities stay as they were loaded.
    benchmark::DoNotOptimize(replay::stateHash(t.space()));
    t.space().tick += 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StateHash);

}  // namespace
