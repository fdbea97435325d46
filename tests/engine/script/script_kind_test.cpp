// The script kind on a loaded scene: its registry and schema rows, compiling on make and
// again when the text changes, the problem it shows, the arena it takes, and which runs each
// tick makes, seen in what its handlers write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/script/script.h"
#include "tests/engine/script/script_scene.h"
#include "tests/engine/script/script_test_util.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::repeated;

std::string problemOf(const Entity& e) {
  const char* text = e.props.text("problem"_h);
  return text != nullptr ? text : "(none)";
}

ScriptState& stateOf(Entity& e) {
  return *static_cast<ScriptState*>(e.state);
}

using testing::ScriptScene;

TEST(ScriptKind, has_its_registry_row_and_schema_rows) {
  const Kind* kind = findKind("script"_h);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->stateBytes, 784u);
  EXPECT_EQ(kind->make, &scriptMake);
  EXPECT_EQ(kind->step, &scriptStep);
  EXPECT_EQ(kind->draw, nullptr);
  EXPECT_EQ(kind->flags, 0u);
  EXPECT_EQ(kind->spare, 0);

  const schema::KindRow* row = schema::find("script");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count, 3);
  EXPECT_EQ(row->rows, schema::kScript);
  EXPECT_EQ(std::string(row->help).substr(0, 30), "Code that runs on the screen (");
  struct Expected {
    const char* name;
    u8 type;
  };
  const Expected expected[] = {
      {"code", schema::kTypeText}, {"problem", schema::kTypeText}, {"sounds", schema::kTypeNames}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(row->rows[i].name, expected[i].name);
    EXPECT_EQ(row->rows[i].type, expected[i].type) << expected[i].name;
  }
  EXPECT_TRUE(schema::names("script"_h, "sounds"_h));
  EXPECT_FALSE(schema::names("script"_h, "code"_h));
}

TEST(ScriptKind, shows_the_first_problem_with_its_line) {
  struct Case {
    std::string code;
    std::string problem;
  };
  const Case cases[] = {
      {"let a = 1\nlet b = 2\nlet a = 3", "line 3: a name used twice at the top"},
      // Cut at 79 characters.
      {"on key \"A\" {}", std::string("line 1: on key: a, b, c, d, up, down, left, right, "
                                      "start, select, l1, r1, l2, r2, l3 or r3")
                              .substr(0, 79)},
      {"function f() {}\n\nfunction f() { x = }", "line 3: a function named twice"},
      {"on tick { }\n;", "line 2: at the top: let, function, on or every"},
      {repeated("on tick {}", 49), "line 49: too many handlers (at most 48)"},
      {"let a = 500001", "line 1: a number too big (at most 500000)"},
      {"on tick { health-1 }",
       "line 1: health-1 reads as a minus: for the thing, entity(\"health-1\")"},
      {"on tick { a_name_long_enough_to_be_cut_in_a_message-1 }",
       std::string("line 1: a_name_long_enough_to_be.. reads as a minus: for the thing, "
                   "entity(\"a_name_long_enough_to_be..\")")
           .substr(0, 79)},
      {"let a = 1", "(none)"},
  };
  for (const Case& c : cases) {
    ScriptScene s(c.code.c_str());
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(problemOf(s.script()), c.problem) << c.code.substr(0, 60);
    EXPECT_LE(problemOf(s.script()).size(), 79u);
  }
}

TEST(ScriptKind, makes_a_ready_machine_without_code) {
  ScriptScene s(nullptr);
  ASSERT_TRUE(s.loaded);
  const Machine& m = stateOf(s.script()).machine;
  EXPECT_EQ(m.program.ok, 1);
  ASSERT_EQ(m.program.instructionCount, 1);
  EXPECT_EQ(m.program.topStart, 0);
  EXPECT_EQ(m.program.instructions[0].op, kEnd);
  EXPECT_EQ(stateOf(s.script()).codeHash, 0x811c9dc5u);
  EXPECT_EQ(problemOf(s.script()), "(none)");
}

TEST(ScriptKind, shows_a_fix_at_the_next_load) {
  ScriptScene s("on tick {");
  ASSERT_TRUE(s.loaded);
  EXPECT_EQ(problemOf(s.script()), "line 1: a { without its }");
  EXPECT_EQ(stateOf(s.script()).machine.program.ok, 0);
  s.stepTo(45);
  s.setCode("on tick { }");
  s.stepTo(59);
  EXPECT_EQ(problemOf(s.script()), "line 1: a { without its }");
  s.stepTo(60);
  EXPECT_EQ(problemOf(s.script()), " ");
  EXPECT_EQ(stateOf(s.script()).machine.program.ok, 1);
  EXPECT_EQ(stateOf(s.script()).shownProblem[0], 0);
}

TEST(ScriptKind, rebuilds_its_machine_when_the_text_changes) {
  ScriptScene s("let a = 1");
  ASSERT_TRUE(s.loaded);
  s.stepTo(5);
  ASSERT_EQ(stateOf(s.script()).machine.started, 1);
  s.setCode("let a = 1, b = 2");
  s.stepTo(29);
  EXPECT_EQ(stateOf(s.script()).machine.program.globalCount, 1);
  s.stepTo(30);
  // Rebuilt at the load, then started again by the step of the same tick.
  EXPECT_EQ(stateOf(s.script()).machine.program.globalCount, 2);
  EXPECT_EQ(stateOf(s.script()).machine.startTick, 30u);
}

// The rebuilt machine knows nothing of the copies the old one made: its first make() of the
// template meets the old copy's id still in use and gives 0, and the next one takes that
// slot, the old copy's id. Every screen rebuilds alike, so this is kept as it is.
TEST(ScriptKind, makes_copies_again_after_the_text_changes_from_past_the_old_ones) {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  writers::Bytes script, crate;
  writers::putTexts(script, "code", {"let c = 0\non start { c = make(\"crate\") }"});
  writers::putNums(crate, "size", {kOne, kOne, kOne});
  ASSERT_TRUE(scene.load({{"s", "script", "", script}, {"crate", "fixture", "", crate}}, 8));
  Entity& s = *scene.find("s");
  const auto stepTo = [&scene](u32 tick) {
    while (scene.space->tick < tick) scene.space->step({}, 0, scene.space->moment);
  };
  stepTo(5);
  const Machine& old = stateOf(s).machine;
  ASSERT_EQ(old.globals[0].type, kThing) << problemOf(s);
  const i32 first = old.globals[0].payload;

  scene.space->setText(
      s.id, "code"_h,
      "let a = 5, b = 5, n = 0\non tick { n += 1\n"
      "if (n == 1) { a = make(\"crate\") }\nif (n == 2) { b = make(\"crate\") } }");
  stepTo(40);
  const Machine& rebuilt = stateOf(s).machine;
  ASSERT_EQ(rebuilt.program.globalCount, 3);
  EXPECT_EQ(rebuilt.globals[0].type, kNumber);
  EXPECT_EQ(rebuilt.globals[0].payload, 0);
  EXPECT_EQ(rebuilt.globals[1].type, kThing);
  EXPECT_EQ(rebuilt.globals[1].payload, first);
  EXPECT_NE(scene.space->find(static_cast<u32>(rebuilt.globals[1].payload)), nullptr);
}

TEST(ScriptKind, says_no_room_without_an_arena) {
  ScriptScene s("let a = 1");
  ASSERT_TRUE(s.loaded);
  s.scene.space->arena = nullptr;
  scriptMake(*s.scene.space, s.script());
  EXPECT_EQ(problemOf(s.script()), "no room for it");
  EXPECT_EQ(stateOf(s.script()).machine.program.ok, 0);
}

TEST(ScriptKind, says_no_room_when_the_machine_does_not_fit_and_tries_again) {
  const char* good = "let a = [1, 2, 3]\non tick { }";
  // How much a scene with room for everything uses.
  ScriptScene roomy(good);
  ASSERT_TRUE(roomy.loaded);
  const u64 used = roomy.scene.arena.position;

  // The machine's fixed areas alone take 10240 bytes: with 5000 fewer the program fits and
  // the machine does not.
  ScriptScene tight(good, used - 5000);
  ASSERT_TRUE(tight.loaded);
  EXPECT_EQ(problemOf(tight.script()), "no room for it");
  EXPECT_EQ(stateOf(tight.script()).machine.program.ok, 0);
  const u32 shortfalls = tight.scene.arena.shortfalls;
  tight.stepTo(29);
  EXPECT_EQ(tight.scene.arena.shortfalls, shortfalls);
  tight.stepTo(30);
  EXPECT_GT(tight.scene.arena.shortfalls, shortfalls) << "tried again at tick 30";
  EXPECT_EQ(problemOf(tight.script()), "no room for it");
  EXPECT_EQ(stateOf(tight.script()).machine.program.ok, 0);
}

TEST(ScriptKind, cuts_long_problems_at_79_characters) {
  const std::string code = "screen { function g() {} }" + std::string(9, '\n') + "on tick { g() }";
  ScriptScene s(code.c_str());
  const std::string shown = problemOf(s.script());
  EXPECT_EQ(shown, std::string("line 10: a function written in screen { } is the screen's: "
                               "shared code can't call it")
                       .substr(0, 79));
  EXPECT_EQ(shown.size(), 79u);
}

// The arena moves by exactly the requests of compile and then prepare, aligned as asked.
TEST(ScriptKind, takes_exactly_its_requests_from_the_arena) {
  alignas(8) static u8 memory[1 << 16];
  Arena arena(memory, sizeof memory);
  arena.take(3, 1);  // an odd start, so every alignment shows
  const std::string code =
      "let a = [1], b = list(7), c = 'odd'\nfunction f(x) { return x }\n"
      "on tick { let l = [2, 3] }\nevery 1 { f(1) }";
  Program program;
  Problem problem;
  const u64 start = arena.position;
  ASSERT_TRUE(compile(code.data(), code.size(), Side::screen, arena, program, problem))
      << problem.message;
  auto aligned = [](u64 at, u64 align) { return (at + align - 1) & ~(align - 1); };
  u64 at = start;
  at = aligned(at, 4) + 8u * program.instructionCount;
  at += program.wordsBytes;
  at = aligned(at, 4) + 12u * program.handlerCount;
  at = aligned(at, 2) + 4u * program.functionCount;
  at = aligned(at, 2) + 4u * program.listCount;
  EXPECT_EQ(arena.position, at);
  EXPECT_EQ(program.wordsBytes, 5);
  EXPECT_EQ(program.listCount, 3);
  EXPECT_EQ(program.globalCount, 4);

  Machine machine;
  ASSERT_TRUE(prepare(machine, program, arena));
  at = aligned(at, 4) + 8u * program.globalCount;
  at = aligned(at, 4) + 8u * program.listItems;
  at = aligned(at, 2) + 10u * program.listCount;
  at += 4096 + 2048;
  at = aligned(at, 4) + 4096;
  EXPECT_EQ(arena.position, at);

  // Each list's global holds the list; the lists lie one after another.
  EXPECT_EQ(machine.globals[0].type, kList);
  EXPECT_EQ(machine.globals[0].payload, 0);
  EXPECT_EQ(machine.globals[1].payload, 1);
  EXPECT_EQ(machine.globals[3].payload, 2);  // the hidden global of the list in the handler
  EXPECT_EQ(machine.lists[1].first, 64);
  EXPECT_EQ(machine.lists[2].first, 71);
  EXPECT_EQ(machine.lists[2].capacity, 16);
  EXPECT_EQ(machine.random, 1u);
  EXPECT_EQ(machine.rayPart, -1);
  EXPECT_EQ(machine.keptHalfSize, 2048);
}

// ---- Dispatch ------------------------------------------------------------------------------

// Each run appends its name to the thing's "log" text: "top", "h3", "h5(2)" with the player's
// number, and "h10s" for screen code. Setting "spin" to a run's name makes that run loop
// without end, which spends the shared budget and so stops the tick.
constexpr const char* kHandlers =
    "function mark(name) { self.log = self.log + \" \" + name\n"
    "  if (self.spin == name) { while (1) {} } }\n"
    "let g = mark(\"top\")\n"
    "on start { mark(\"h0\") }\n"
    "on tick { mark(\"h1\") }\n"
    "every 1 { mark(\"h2\") }\n"
    "on press \"keep\" { mark(\"h3\") }\n"
    "on key \"a\" { mark(\"h4\") }\n"
    "on key \"a\" (p) { mark(\"h5(\" + p + \")\") }\n"
    "on cue \"chorus\" { mark(\"h6\") }\n"
    "on tap { mark(\"h7\") }\n"
    "on join (p) { mark(\"h8(\" + p + \")\") }\n"
    "on leave { mark(\"h9\") }\n"
    "screen { on tick { self.log = self.log + \" h10s\" } }";

struct Dispatch : ::testing::Test {
  ScriptScene s{kHandlers};
  Space& space() { return *s.scene.space; }
  void spin(const char* name) { space().setText(s.script().id, "spin"_h, name); }
  // The runs of one step, in their order.
  std::string stepWith(Pad pad = {}) {
    space().setText(s.script().id, "log"_h, "");
    space().step(pad, 0, space().moment);
    const char* log = s.script().props.text("log"_h);
    const std::string runs = log != nullptr ? log : "";
    return runs.empty() ? runs : runs.substr(1);
  }
};

Pad holding(u16 buttons) {
  Pad pad;
  pad.buttons = buttons;
  return pad;
}

TEST_F(Dispatch, runs_the_top_level_then_start_handlers_then_the_ticks) {
  ASSERT_TRUE(s.loaded);
  ASSERT_EQ(problemOf(s.script()), "(none)");
  ASSERT_EQ(stateOf(s.script()).machine.program.handlerCount, 11);
  // A player present at the first step joins then; keys held then do not count.
  space().players[2].in = 1;
  space().players[2].pad.buttons = 0x10;
  EXPECT_EQ(stepWith(holding(0x10)), "top h0 h1 h8(3) h10s");
  EXPECT_EQ(stepWith(holding(0x10)), "h1 h10s");
  EXPECT_EQ(stepWith(), "h1 h10s");
  EXPECT_EQ(stepWith(holding(0x10)), "h1 h4 h10s");
  space().players[2].in = 0;
  EXPECT_EQ(stepWith(), "h1 h9 h10s");
}

TEST_F(Dispatch, runs_every_interval_after_the_start) {
  std::vector<u32> ticks;
  for (int i = 0; i < 130; ++i) {
    const std::string runs = stepWith();
    if (runs.find("h2") != std::string::npos) ticks.push_back(space().tick);
  }
  EXPECT_EQ(ticks, (std::vector<u32>{61, 121}));
}

TEST_F(Dispatch, runs_a_players_key_for_each_slot_whose_key_went_down) {
  for (int j : {0, 1, 3}) space().players[j].in = 1;
  EXPECT_EQ(stepWith(), "top h0 h1 h8(1) h8(2) h8(4) h10s");
  space().players[0].pad.buttons = 0x10;
  space().players[1].pad.buttons = 0x20;
  space().players[3].pad.buttons = 0x11;
  EXPECT_EQ(stepWith(), "h1 h5(1) h5(4) h10s");
  EXPECT_EQ(stepWith(), "h1 h10s");
  // An absent slot's buttons count as none.
  space().players[5].pad.buttons = 0x10;
  EXPECT_EQ(stepWith(), "h1 h10s");
}

TEST_F(Dispatch, runs_presses_cues_and_gestures_of_the_tick) {
  stepWith();
  space().pressed = Space::Pressed{1, space().tick, "keep"_h};
  EXPECT_EQ(stepWith(), "h1 h3 h10s");
  EXPECT_EQ(stepWith(), "h1 h10s");
  space().pressed = Space::Pressed{1, space().tick, "other"_h};
  EXPECT_EQ(stepWith(), "h1 h10s");

  space().raiseCue("chorus"_h);
  EXPECT_EQ(stepWith(), "h1 h6 h10s");
  space().touch.gestures = 16;
  EXPECT_EQ(stepWith(), "h1 h7 h10s");
  space().touch.gestures = 1 | 32;
  EXPECT_EQ(stepWith(), "h1 h10s");
}

TEST_F(Dispatch, stops_the_ticks_handlers_when_shared_code_spends_the_budget) {
  stepWith();
  spin("h1");
  space().players[4].in = 1;
  EXPECT_EQ(stepWith(holding(0x10)), "h1");
  EXPECT_EQ(problemOf(s.script()), "too much in one tick (a loop that doesn't end?)");
  spin("");
  // The pads and players of the stopped tick were kept: nothing goes down or joins again.
  EXPECT_EQ(stepWith(holding(0x10)), "h1 h10s");
  EXPECT_EQ(stateOf(s.script()).machine.previousPlayers, 1u << 4);
}

TEST_F(Dispatch, stops_before_the_start_handlers) {
  spin("top");
  EXPECT_EQ(stepWith(), "top");
  spin("");
  EXPECT_EQ(stepWith(), "h1 h10s");
}

TEST(ScriptKind, seeds_its_random_state_from_the_entity) {
  ScriptScene s("on tick { }");
  s.script().seed = 0x5c71d;  // gives 0, so the fixed seed is used
  s.stepTo(1);
  EXPECT_EQ(stateOf(s.script()).machine.random, 0x9e3779b9u);
  ScriptScene t("on tick { }");
  t.script().seed = 7;
  t.stepTo(1);
  EXPECT_EQ(stateOf(t.script()).machine.random, 7u ^ 0x5c71du);
}

}  // namespace
}  // namespace vk::script
