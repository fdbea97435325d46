// Assemblies of 64 parts: the fingerprint a step takes of a 48-line plan with its kit, a
// remake that finds every part already made, a placement pass, and listing the sockets of the
// whole machine in world terms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/sockets.h"
#include "tools/writers/scene_writer.h"

namespace assembly_bench {

using namespace vk;
using writers::operator+;

// A body with 16 wheel sockets, and the shape of every other part.
std::string shapes() {
  std::string out = "hard-surface body\nbox 0 0 0 4 1 8\n";
  for (int i = 0; i < 16; ++i) {
    out +=
        "socket s" + std::to_string(i) + " 2 0 " + std::to_string(i % 8 - 4) + " right for wheel\n";
  }
  return out + "end\nhard-surface w\ncyl 0 0 0 0.6 0.3 x\nsocket root 0.15 0 0 left\nend\n";
}

struct Machine {
  std::vector<u8> memory = std::vector<u8>(64u << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  Entity* e = nullptr;

  Machine(const std::string& plan, const std::string& kit) {
    std::vector<writers::EntityRow> rows = {{"car", "assembly", "", writers::text("plan", plan)}};
    if (!kit.empty()) {
      rows[0].props = rows[0].props + writers::text("kit", "k");
      rows.push_back(
          {"kit.k", "assembly", "", writers::text("plan", kit) + writers::nums("hidden", {kOne})});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0);
    e = space->find(writers::id("car"));
    for (int i = 0; i < 4; ++i) space->step(Pad(), 0, space->moment);
  }
  AssemblyState& state() const { return *static_cast<AssemblyState*>(e->state); }
};

// 64 parts: the body, a wheel and its image on each socket, a nut on each and 15 caps.
Machine& sixtyFour() {
  static Machine m(shapes() +
                       "body hull:body\nwheel hull:w at body.wheel each mirror\n"
                       "nut hull:w at body.wheel each\ncap hull:w at body.wheel x15\n",
                   "");
  return m;
}

void AssemblyFingerprint48Lines(benchmark::State& state) {
  std::string kit = shapes() + "body hull:body\n";
  std::string own;
  for (int i = 1; i < 24; ++i) kit += "k" + std::to_string(i) + " hull:w at body.wheel x2\n";
  for (int i = 0; i < 24; ++i) own += "p" + std::to_string(i) + " hull:w at body.wheel scale 1 2\n";
  Machine m(own, kit);
  for (auto _ : state) benchmark::DoNotOptimize(madeFrom(*m.space, *m.e));
  state.counters["lines"] = 48;
}
BENCHMARK(AssemblyFingerprint48Lines);

void AssemblyRemake64Parts(benchmark::State& state) {
  Machine& m = sixtyFour();
  for (auto _ : state) {
    m.state().madeFrom = 0;
    assemblyStep(*m.space, *m.e, 0);
  }
  state.counters["parts"] = m.state().partCount;
}
BENCHMARK(AssemblyRemake64Parts);

void AssemblyPlace64Parts(benchmark::State& state) {
  Machine& m = sixtyFour();
  for (auto _ : state) place(*m.space, *m.e);
  state.counters["parts"] = m.state().partCount;
}
BENCHMARK(AssemblyPlace64Parts);

void AssemblySocketsOf64Parts(benchmark::State& state) {
  Machine& m = sixtyFour();
  SocketAt list[32];
  int n = 0;
  for (auto _ : state) {
    n = socketsOf(*m.space, m.e->id, 0, list, 32);
    benchmark::DoNotOptimize(list);
  }
  state.counters["sockets"] = n;
}
BENCHMARK(AssemblySocketsOf64Parts);

// A part whose inline build is 5 KB: a repeat of 100,000 copies around blank lines. The
// assembly's first step makes the part, and the part's build reads its plan.
void AssemblyInlineBuildOverBlankLines(benchmark::State& state) {
  const std::string plan =
      "body build:b\nbuild b\nrep 100000 0 0 0\n" + std::string(5000, '\n') + "end\nend\n";
  std::vector<u8> memory(64u << 20);
  int parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Arena arena{memory.data(), memory.size()};
    Library library;
    auto space = std::make_unique<Space>();
    const writers::Bytes scene =
        writers::writeScene({{"car", "assembly", "", writers::text("plan", plan)}});
    space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0);
    state.ResumeTiming();
    space->step(Pad(), 0, space->moment);
    parts = assemblyParts(*space, writers::id("car"));
    benchmark::DoNotOptimize(parts);
  }
  state.counters["bytes"] = static_cast<double>(plan.size());
  state.counters["parts"] = parts;
}
BENCHMARK(AssemblyInlineBuildOverBlankLines)->Unit(benchmark::kMillisecond);

}  // namespace assembly_bench
