// Compiling scripts: one at the instruction limit, one with the most handlers, and the load
// of a scene of 100 script entities, each of which compiles and prepares on make.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/script/script.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk;

// Statements of 4 instructions each, up to just under 6000 in all.
std::string longScript() {
  // The lines before the loop open one tick handler with a local x. Each of the 1490 statements
  // adds a constant from 0 to 99, so 1490 × 4 = 5960 instructions.
  std::string text = "let total = 0\non tick {\nlet x = 1\n";
  for (int i = 0; i < 1490; ++i) text += "x = x + " + std::to_string(i % 100) + "\n";
  return text + "}\n";
}

// Makes 48 handlers, all on key "a", each comparing p with i % 16. So each value from 0 to 15 is
// tested by three handlers.
std::string manyHandlers() {
  std::string text = "let n = 0\n";
  for (int i = 0; i < 48; ++i) {
    text += "on key \"a\" (p) { if (p == " + std::to_string(i % 16) + ") n += 1 }\n";
  }
  return text;
}

void compileText(benchmark::State& state, const std::string& text) {
  // The 1 MiB buffer is static and shared by every benchmark that calls this function. A new arena
  // over it at the start of each iteration lets every compile start from an empty arena.
  static std::vector<u8> memory(1 << 20);
  for (auto _ : state) {
    Arena arena(memory.data(), memory.size());
    script::Program program;
    script::Problem problem;
    const bool ok =
        script::compile(text.data(), text.size(), script::Side::screen, arena, program, problem);
    // A compile that succeeds but gives fewer than 40 instructions is also reported as an error,
    // using the problem's message.
    if (!ok || program.instructionCount < 40) state.SkipWithError(problem.message);
    benchmark::DoNotOptimize(program.instructions);
  }
  state.SetItemsProcessed(state.iterations());
}

void CompileAtTheInstructionLimit(benchmark::State& state) {
  compileText(state, longScript());
}
BENCHMARK(CompileAtTheInstructionLimit);

void CompileFortyEightHandlers(benchmark::State& state) {
  compileText(state, manyHandlers());
}
BENCHMARK(CompileFortyEightHandlers);

// The scene is written once, outside the timed loop. Each iteration loads it into the same Space
// with a fresh arena over the same 16 MiB. Counting 100 items per iteration makes the rate script
// entities a second.
void LoadSceneOfHundredScripts(benchmark::State& state) {
  const std::string code = manyHandlers();
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("script-" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (const std::string& name : names) {
    writers::Bytes props;
    writers::putTexts(props, "code", {code});
    rows.push_back({name, "script", "", props});
  }
  const writers::Bytes scene = writers::writeScene(rows);
  std::vector<u8> memory(16 << 20);
  const Library library;
  auto space = std::make_unique<Space>();
  for (auto _ : state) {
    Arena arena(memory.data(), memory.size());
    if (!space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0)) {
      state.SkipWithError("the scene did not load");
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(LoadSceneOfHundredScripts);

}  // namespace
