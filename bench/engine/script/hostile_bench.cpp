// Ticks of scripts that push the machine where it costs most: kept words compacted on most
// stores, removing a thing from 16 full lists, making and hiding a copy of a 4000-byte
// template, and rays in a loop over 1000 boxes. Also one-line expressions compiled and run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/script/expr.h"
#include "engine/script/run.h"
#include "engine/script/script.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk;
using writers::num;

// A scene of the script entity "s" and the rows given, stepped as the suite steps it.
struct Stepped {
  // A 32 MiB buffer backs the arena for the whole scene.
  std::vector<u8> memory = std::vector<u8>(32 << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  bool ok = false;

  // The script entity "s" is put first among the rows, and the scene is stepped once. The fixture
  // is `ok` only if the load worked, "s" exists, and that first tick left no "problem" text on it.
  Stepped(const std::string& code, std::vector<writers::EntityRow> rows) {
    writers::Bytes props;
    writers::putTexts(props, "code", {code});
    // `rows` is taken by value, so inserting "s" leaves the caller's list unchanged.
    rows.insert(rows.begin(), {"s", "script", "", props});
    const writers::Bytes scene = writers::writeScene(rows);
    ok = space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 64);
    if (ok) space->step(Pad{}, 0, space->moment);
    const Entity* s = space->find(writers::id("s"));
    ok = ok && s != nullptr && s->props.text(fnv1a("problem")) == nullptr;
  }
};

// Steps the scene as the benchmark's body; `check` then says whether the ticks did their work.
void tickBy(benchmark::State& state, const std::string& code,
            std::vector<writers::EntityRow> rows = {}, bool (*check)(const Space&) = nullptr) {
  Stepped s(code, std::move(rows));
  if (!s.ok) {
    const Entity* e = s.space->find(writers::id("s"));
    const char* problem = e != nullptr ? e->props.text(fnv1a("problem")) : nullptr;
    // When the fixture failed, the skip message is the script's own problem text if it has one, or
    // a generic message otherwise.
    return state.SkipWithError(problem != nullptr ? problem : "the scene did not load");
  }
  for (auto _ : state) s.space->step(Pad{}, 0, s.space->moment);
  const Entity* e = s.space->find(writers::id("s"));
  const char* problem = e != nullptr ? e->props.text(fnv1a("problem")) : nullptr;
  // Problem text that starts with a space does not skip the benchmark. Any other problem text
  // does, and then the check runs only if nothing was skipped.
  if (problem != nullptr && problem[0] != ' ') return state.SkipWithError(problem);
  if (check != nullptr && !check(*s.space)) state.SkipWithError("the ticks did not do their work");
}

// The `a` global includes `t`, which grows every tick, so its word is new each tick. The other six
// are rebuilt from `w` on every tick.
void KeepChurn(benchmark::State& state) {
  // Seven globals of 253-byte words fill most of a kept half, so every second store compacts.
  const std::string w(250, 'w');
  tickBy(state, "let w = \"" + w +
                    "\"\nlet a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, t = 0\n"
                    "on tick { t += 1; a = w + t; b = w + 1; c = w + 2; d = w + 3; e = w + 4; "
                    "f = w + 5; g = w + 6 }");
}
BENCHMARK(KeepChurn);

void RemoveFromSixteenFullLists(benchmark::State& state) {
  // Makes sixteen lists of 64. Each tick, `fill` pushes the crate into every list until its length
  // is 64 again, and then the crate is removed. So every tick starts the removal with all sixteen
  // lists full.
  std::string code = "let c = entity(\"crate\")\n";
  for (int k = 0; k < 16; ++k) code += "let l" + std::to_string(k) + " = list(64)\n";
  code += "function fill(l) { while (l.length < 64) { l.push(c) } }\non tick {";
  for (int k = 0; k < 16; ++k) code += " fill(l" + std::to_string(k) + ");";
  code += " remove(c) }";
  // This row supplies the entity that `entity("crate")` looks up.
  tickBy(state, code, {{"crate", "group", "", {}}});
}
BENCHMARK(RemoveFromSixteenFullLists);

// A 3900-byte label plus the position gives a template of about 4000 bytes. The check then looks
// for copy 0 of "big", which must still carry the label and have "hidden" equal to kOne.
void MakeAndRemoveABigTemplate(benchmark::State& state) {
  writers::Bytes props;
  writers::putTexts(props, "label", {std::string(3900, 'b')});
  writers::putNums(props, "at", {1, 2, 3});
  tickBy(state, "on tick { remove(make(\"big\")) }", {{"big", "group", "", props}},
         [](const Space& s) {
           const Entity* copy = s.find(script::copyId(writers::id("big"), 0));
           return copy != nullptr && copy->props.text(fnv1a("label")) != nullptr &&
                  copy->props.num(fnv1a("hidden"), 0) == kOne;
         });
}
BENCHMARK(MakeAndRemoveABigTemplate);

// Makes 1000 half-metre boxes, 40 to a row. x is i % 40 (0 to 39), z is i / 40 (0 to 24), and the
// height is 0.25.
void RaysOverAThousandBoxes(benchmark::State& state) {
  std::vector<std::string> names;
  names.reserve(1000);
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("box" + std::to_string(i));
    writers::Bytes props;
    writers::putNums(props, "size", {num(0.5), num(0.5), num(0.5)});
    writers::putNums(props, "at", {num(i % 40), num(0.25), num(i / 40)});
    rows.push_back({names.back(), "shape", "", props});
  }
  // The 50 ray calls each tick differ only in their third argument, i * 0.5, which runs from 0 to
  // 24.5 across the 25 rows of boxes.
  tickBy(state,
         "let hits = 0\non tick { for (let i = 0; i < 50; i++) { if (ray(-1, 0.25, i * 0.5, 1, "
         "0, 0.01, 100)) { hits += 1 } } }",
         rows);
}
BENCHMARK(RaysOverAThousandBoxes);

// Only compiling is timed. The same Program is compiled into on every iteration.
void ExpressionCompiles(benchmark::State& state) {
  const char* text = "clamp(self.level * 2 + [ball-body].velocity.1, 0, 10) > 3 ? time : -1";
  expr::Program p;
  for (auto _ : state) benchmark::DoNotOptimize(expr::compile(text, p, nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ExpressionCompiles);

// Ignores the world pointer and returns the low 16 bits of the ref's target as the value. For
// example, 0x12345 gives 0x2345.
Num readOne(const void*, const expr::Ref& ref) {
  return static_cast<Num>(ref.target & 0xffff);
}

void ExpressionRuns(benchmark::State& state) {
  expr::Program p;
  if (!expr::compile("clamp(self.level * 2 + [ball-body].velocity.1, 0, 10) > 3 ? time : -1", p,
                     nullptr)) {
    return state.SkipWithError("did not compile");
  }
  expr::World w;
  w.reader = readOne;
  for (auto _ : state) {
    benchmark::DoNotOptimize(expr::run(p, w));
    // Advancing the seconds makes `time` differ from one run to the next.
    ++w.seconds;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ExpressionRuns);

}  // namespace
