// A match session's step that goes back 8 ticks: on the 1000-entity mixed scene, every order
// for the tick after the confirmed one differs from the pad the session predicted, so each
// step restores the copy before it, plays the 8 ticks again and then one more.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/engine/core/mixed_scene.h"
#include "engine/games/match.h"

namespace match_bench {

constexpr vk::u32 kAhead = 8;

vk::match::Order orderFor(vk::u32 tick) {
  vk::match::Order o;
  o.tick = static_cast<vk::i32>(tick);
  o.count = 2;
  o.pads[0].slot = 1;
  o.pads[1].slot = 2;
  // Never what was predicted from an earlier order.
  o.pads[1].pad.buttons = static_cast<vk::u16>(tick);
  o.pads[1].pad.leftX = static_cast<vk::i8>(tick >> 16);
  return o;
}

void MatchRollback(benchmark::State& state) {
  mixed_scene::Mixed m(static_cast<int>(state.range(0)));
  if (!m.check(state)) return;
  auto session = std::make_unique<vk::match::Session>();
  vk::match::Welcome w;
  w.screen = 1;
  w.memberCount = 2;
  w.members[0].slot = 1;
  w.members[0].screen = 1;
  w.members[1].slot = 2;
  w.members[1].screen = 2;
  const vk::u64 copies = kAhead + 2;
  std::vector<vk::u8> buffer(copies * (m.space->snapshotBytes() + (1 << 20)));
  if (!session->begin(*m.space, buffer.data(), buffer.size(), w, vk::Moment(), {kAhead, 0})) {
    state.SkipWithError("the session did not begin");
    return;
  }
  for (vk::u32 i = 0; i < kAhead; ++i) session->step();
  for (auto _ : state) {
    session->received(orderFor(session->confirmed + 1));
    benchmark::DoNotOptimize(session->step());
  }
  if (session->stopped != nullptr) state.SkipWithError(session->stopped);
  state.counters["rollbacks"] = session->rollbacks;
  state.counters["ticks again a step"] =
      static_cast<double>(session->replayed) / static_cast<double>(session->rollbacks + 1);
  state.counters["copy bytes"] = static_cast<double>(session->copyBytes);
}
BENCHMARK(MatchRollback)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace match_bench
