// A run's members on a prepared machine in a loaded scene: property reads and writes, keeping
// words with a compaction every eighth keep, numbers as words, and numbers read by name from
// the pad and the players.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/numbers.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/script/run.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk;
using namespace vk::literals;

// A scene of a group with a few properties, and a script's machine prepared in its arena.
struct Ready {
  // The 4 MiB vector is declared before the arena, and members are initialised in declaration
  // order, so memory.data() already points at the block when the arena is built over it.
  std::vector<u8> memory = std::vector<u8>(4 << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  script::Machine machine;
  // A zeroed buffer that the constructor hands to the run, together with its size, at the end of
  // setup.
  char problem[script::kProblemBytes] = {};
  std::unique_ptr<script::Run> run = std::make_unique<script::Run>();

  // Loads a one-entity scene ("box", a group with three numbers in at, one in hue and one text in
  // label), then compiles and prepares the script in the same arena as the scene. Finally it
  // points the run at the machine, the space, the box and the problem buffer. Nothing here checks
  // that loading or compiling worked; ok() does that before any timing.
  Ready() {
    writers::Bytes props;
    writers::putNums(props, "at", {1, 2, 3});
    writers::putNums(props, "hue", {4});
    writers::putTexts(props, "label", {"Score 10"});
    const writers::Bytes scene = writers::writeScene({{"box", "group", "", props}});
    space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0);
    // Eight globals and a list; KeepWithCompactions stores its first kept word in the first of
    // these globals.
    const std::string code = "let a, b, c, d, e, f, g, h\nlet l = []";
    script::Program program;
    script::Problem compiled;
    script::compile(code.data(), code.size(), script::Side::screen, arena, program, compiled);
    script::prepare(machine, program, arena);
    run->machine = &machine;
    run->space = space.get();
    run->entity = space->find(writers::id("box"));
    run->problem = problem;
    run->problemSize = sizeof problem;
  }
  // True only when the box was found and the prepared program is marked ok. Otherwise it marks the
  // benchmark skipped, and each caller returns before its timed loop.
  bool ok(benchmark::State& state) {
    if (run->entity != nullptr && machine.program.ok == 1) return true;
    state.SkipWithError("the scene or the script did not load");
    return false;
  }
};

void PropertyReads(benchmark::State& state) {
  Ready r;
  if (!r.ok(state)) return;
  const script::Value self{script::kThing, 0};
  for (auto _ : state) {
    // Scratch is emptied each pass, so every read starts from the same scratch state, whatever the
    // previous reads left in it.
    r.machine.scratchUsed = 0;
    benchmark::DoNotOptimize(r.run->property(self, "at"_h, 1));
    benchmark::DoNotOptimize(r.run->property(self, "label"_h, 0));
  }
  // Each pass makes one number read and one text read, hence twice the iterations.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(PropertyReads);

void PropertyWrites(benchmark::State& state) {
  Ready r;
  if (!r.ok(state)) return;
  const script::Value self{script::kThing, 0};
  // n grows every pass, so each pair of writes stores values that differ from the previous pass.
  Num n = 0;
  for (auto _ : state) {
    r.run->setProperty(self, "at"_h, 1, script::Value{script::kNumber, ++n});
    r.run->setProperty(self, "hue"_h, 0, script::Value{script::kNumber, n});
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(PropertyWrites);

// One global holds kept words of 250 bytes; with its entry and seven more a half is full,
// so every eighth keep compacts.
void KeepWithCompactions(benchmark::State& state) {
  Ready r;
  if (!r.ok(state)) return;
  const std::string text(250, 'k');
  const auto* bytes = reinterpret_cast<const u8*>(text.data());
  // This first kept word is held in a global, so it stays referenced; the words kept inside the
  // loop are stored nowhere.
  r.machine.globals[0] = r.run->keep(r.run->scratchWord(bytes, 250, nullptr, 0));
  i64 compactions = 0;
  for (auto _ : state) {
    r.machine.scratchUsed = 0;
    const u16 before = r.machine.keptUsed;
    benchmark::DoNotOptimize(r.run->keep(r.run->scratchWord(bytes, 250, nullptr, 0)));
    // A compaction shows as keptUsed dropping below its value before the keep; the bool adds 1 or
    // 0.
    compactions += r.machine.keptUsed < before;
  }
  // With one compaction every eight keeps, 900 iterations give about 112, well above the floor of
  // 900 / 9 = 100. A run that set failed is reported the same way.
  if (r.run->failed || compactions < state.iterations() / 9) state.SkipWithError("no compaction");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(KeepWithCompactions);

void NumbersAsWords(benchmark::State& state) {
  Ready r;
  if (!r.ok(state)) return;
  char buffer[script::kNumberTextBytes];
  Num n = -1234567;
  // n starts at -1234567 and climbs by 4099 each pass. After 302 passes it reaches 3331, so the
  // loop converts both negative and positive values, all of them different.
  for (auto _ : state) {
    int length = 0;
    benchmark::DoNotOptimize(
        r.run->asWords(script::Value{script::kNumber, n += 4099}, buffer, length));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumbersAsWords);

void ReadPadAndPlayers(benchmark::State& state) {
  Ready r;
  if (!r.ok(state)) return;
  // Only players[4] has in set; the loop reads from pad, player5 and player16.
  r.space->players[4].in = 1;
  const Entity& reader = *r.run->entity;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parts::readNumber(*r.space, reader, "pad"_h, "lx"_h, 0, false));
    benchmark::DoNotOptimize(parts::readNumber(*r.space, reader, "player5"_h, "a"_h, 0, false));
    // Three reads per pass, so items are three times the iterations; only the third read passes
    // true as its last argument.
    benchmark::DoNotOptimize(parts::readNumber(*r.space, reader, "player16"_h, "team"_h, 0, true));
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(ReadPadAndPlayers);

}  // namespace
