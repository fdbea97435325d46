// The built-in functions through compiled scripts, and the calls a script writes for the
// service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"
#include "tests/engine/script/run_fixture.h"

namespace vk::script {
namespace {

using testing::Running;

TEST(Builtins, give_their_table_of_results) {
  struct Case {
    const char* expression;
    i32 expected;
  };
  const Case cases[] = {
      {"clamp(2, 3, 0)", 3 * kOne}, {"clamp(5, 0, 3)", 3 * kOne},
      {"mix(0, 10, 0.25)", 10240},  {"smooth(0, 1, 0.5)", 2048},
      {"smooth(2, 2, 2)", 1},       {"smooth(0, 1, 2)", kOne},
      {"round(-0.5)", 0},           {"round(0.5)", kOne},
      {"floor(-0.5)", -kOne},       {"sqrt(-4)", 0},
      {"mod(-1, 3)", 2 * kOne},     {"mod(5, 0)", 0},
      {"sin(0.25)", kOne},          {"Math.sin(Math.PI / 2)", kOne},
      {"Math.ceil(1.2)", 2 * kOne}, {"step(1, 1)", 1},
      {"min(2, -1)", -kOne},        {"exists(5)", 0},
      {"hurt(self, 0)", 0},
  };
  for (const Case& c : cases) {
    Running r({}, std::string("let r = ") + c.expression);
    r.run.run(r.machine.program.topStart, 0, nullptr);
    EXPECT_STREQ(r.problem, "") << c.expression;
    EXPECT_EQ(r.machine.globals[0].payload, c.expected) << c.expression;
  }
}

TEST(Builtins, name_players_one_to_sixteen_and_else_player_zero) {
  struct Case {
    const char* n;
    const char* name;
  };
  const Case cases[] = {
      {"1", "player1"}, {"16", "player16"}, {"0", "player0"}, {"17", "player0"}, {"-3", "player0"}};
  for (const Case& c : cases) {
    Running r({}, std::string("let r = player(") + c.n + ")");
    r.run.run(r.machine.program.topStart, 0, nullptr);
    EXPECT_EQ(r.machine.globals[0].type, kThing) << c.n;
    EXPECT_EQ(static_cast<u32>(r.machine.globals[0].payload), fnv1a(c.name)) << c.n;
  }
}

TEST(Builtins, random_in_screen_code_fails_and_keeps_the_state) {
  Running r({}, "let g = 0");
  Instruction code[] = {{kBuiltin, 22, 0, 0}};
  r.machine.program.instructions = code;
  r.machine.program.instructionCount = 1;
  r.machine.random = 1234;
  r.run.screen = 1;
  r.run.run(0, 0, nullptr);
  EXPECT_STREQ(r.problem, "screen { } code can't change what's shared");
  EXPECT_EQ(r.machine.random, 1234u);
  r.again();
  r.run.screen = 0;
  r.run.run(0, 0, nullptr);
  EXPECT_NE(r.machine.random, 1234u);
  EXPECT_EQ(r.run.stack[0].payload, static_cast<i32>(r.machine.random >> 20));
}

TEST(Builtins, server_calls_fill_the_outbox_and_drop_what_does_not_fit) {
  Running r({}, "let g = 0");
  // server.save(1), written as the compiler writes it: the name in the program's words.
  u8 words[] = {4, 0, 's', 'a', 'v', 'e'};
  r.machine.program.words = words;
  r.machine.program.wordsBytes = sizeof words;
  Instruction code[] = {{kPushNumber, 0, 0, kOne}, {kServerCall, 0, 1, 0}};
  r.machine.program.instructions = code;
  r.machine.program.instructionCount = 2;
  r.run.run(0, 0, nullptr);
  const std::vector<u8> expected = {0x56, 0x4B, 0x51, 0x31, 0x11, 0x00, 0x04, 0x01, 0x73,
                                    0x61, 0x76, 0x65, 0x00, 0x00, 0x10, 0x00, 0x00};
  Space& s = *r.scene.space;
  EXPECT_EQ(std::vector<u8>(s.outbox, s.outbox + s.outboxUsed), expected);

  // A thing of payload 0 sends the script's own id.
  s.outboxUsed = 0;
  code[0] = Instruction{kPushThing, 0, 0, 0};
  r.again();
  r.run.run(0, 0, nullptr);
  ASSERT_EQ(s.outboxUsed, 17);
  EXPECT_EQ(s.outbox[12], 1);
  EXPECT_EQ(s.outbox[13] | s.outbox[14] << 8 | s.outbox[15] << 16 | u32{s.outbox[16]} << 24,
            r.run.entity->id);

  // 320-byte calls: three fit in 1024 bytes, a fourth is dropped without a failure.
  s.outboxUsed = 0;
  std::vector<u8> long_words = {24, 1};
  long_words.insert(long_words.end(), 280, 'x');
  long_words.insert(long_words.end(), {4, 0, 's', 'a', 'v', 'e'});
  r.machine.program.words = long_words.data();
  r.machine.program.wordsBytes = static_cast<u16>(long_words.size());
  // 12 (head and name) + 3 + 280 (words) + 5 * 5 (numbers) = 320.
  std::vector<Instruction> call = {{kPushWords, 0, 0, 0}};
  for (int i = 0; i < 5; ++i) call.push_back({kPushNumber, 0, 0, i});
  call.push_back({kServerCall, 0, 6, 282});
  r.machine.program.instructions = call.data();
  r.machine.program.instructionCount = static_cast<u16>(call.size());
  for (int i = 0; i < 4; ++i) {
    r.again();
    r.run.run(0, 0, nullptr);
    EXPECT_STREQ(r.problem, "") << i;
  }
  EXPECT_EQ(s.outboxUsed, 960);
}

TEST(Builtins, world_values_need_a_world) {
  Running r({}, "let g = 0\non start { g = world.x + 1; world.x = 1 }");
  r.run.run(r.machine.program.topStart, 0, nullptr);
  r.run.run(r.machine.program.handlers[0].first, r.machine.program.handlers[0].locals, nullptr);
  EXPECT_EQ(r.machine.globals[0].payload, kOne);
  EXPECT_STREQ(r.problem, "world.x: this scene isn't in a world");
}

}  // namespace
}  // namespace vk::script
