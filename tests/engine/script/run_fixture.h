// A run ready to drive: a scene loaded from rows, a script compiled and prepared in its
// arena, and a Run of that machine with the named entity as its own thing. The tests of
// words, things and the hostile-input test share it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/arena.h"
#include "engine/script/run.h"
#include "tests/support/scenes.h"

namespace vk::script::testing {

struct Running {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  Machine machine;
  Problem compiled;
  char problem[kProblemBytes] = {};
  Run run;

  // The rows, then the code compiled and prepared; `self` names the run's own entity.
  Running(std::vector<writers::EntityRow> rows, std::string_view code,
          std::string_view self = "self", int extra = 0, u64 arenaBytes = 1 << 20)
      : scene(arenaBytes) {
    rows.insert(rows.begin(), {self, "fixture"});
    EXPECT_TRUE(scene.load(rows, extra));
    Program program;
    EXPECT_TRUE(
        compile(code.data(), code.size(), Side::screen, *scene.space->arena, program, compiled))
        << compiled.message;
    EXPECT_TRUE(prepare(machine, program, *scene.space->arena));
    run.machine = &machine;
    run.space = scene.space.get();
    run.entity = scene.find(self);
    run.problem = problem;
    run.problemSize = sizeof problem;
  }

  // Starts another run of the same machine: empty stack and scratch, no failure.
  void again() {
    run.count = 0;
    run.failed = 0;
    machine.scratchUsed = 0;
    problem[0] = 0;
  }

  Value text(std::string_view words) {
    return run.scratchWord(reinterpret_cast<const u8*>(words.data()),
                           static_cast<int>(words.size()), nullptr, 0);
  }
  std::string read(const Value& v) const {
    char buffer[kNumberTextBytes];
    int length = 0;
    const u8* bytes = run.asWords(v, buffer, length);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  Value thing(std::string_view name) const {
    return Value{kThing, static_cast<i32>(writers::id(name))};
  }
  List& list(int k) { return machine.lists[k]; }
  Value* items(int k) { return machine.listItems + machine.lists[k].first; }
  // Appends values to list k as push does.
  void fill(int k, std::initializer_list<Value> values) {
    for (const Value& v : values) items(k)[list(k).length++] = run.keep(v);
  }
};

}  // namespace vk::script::testing
