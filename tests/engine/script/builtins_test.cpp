// The built-in functions through compiled scripts, and the calls a script writes for the
// service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"
#include "engine/suite/world_state.h"
#include "tests/engine/script/run_fixture.h"
#include "tools/writers/props_writer.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::Running;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;
using writers::texts;

// Runs the script's top level once.
void runTop(Running& r) {
  // Starts at the program's top-level entry with no locals and no arguments.
  r.run.run(r.machine.program.topStart, 0, nullptr);
}

std::vector<Num> numbers(const Entity& e, u32 key) {
  const Prop* p = e.props.find(key);
  // A missing property, or one that holds no numbers, gives an empty vector.
  if (p == nullptr || p->type != kPropNumbers) return {};
  return std::vector<Num>(p->nums(), p->nums() + p->count);
}

TEST(Builtins, give_their_table_of_results) {
  struct Case {
    const char* expression;
    i32 expected;
  };
  // Results are in kOne units, so mix's 2.5 is 10240. When clamp's bounds cross, the low bound 3
  // is the result. round takes halves up, so -0.5 gives 0. mod follows the divisor's sign, so -1
  // mod 3 = 2, and mod by 0 gives 0. sin takes turns, so sin(0.25) is 1, while Math.sin takes
  // radians.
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
    // The script's single let makes r global 0.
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
  // Only 1 through 16 map to their own names. 0, 17 and negatives all give player0.
  const Case cases[] = {
      {"1", "player1"}, {"16", "player16"}, {"0", "player0"}, {"17", "player0"}, {"-3", "player0"}};
  for (const Case& c : cases) {
    Running r({}, std::string("let r = player(") + c.n + ")");
    r.run.run(r.machine.program.topStart, 0, nullptr);
    EXPECT_EQ(r.machine.globals[0].type, kThing) << c.n;
    // A player is a thing whose payload is the FNV-1a hash of its name.
    EXPECT_EQ(static_cast<u32>(r.machine.globals[0].payload), fnv1a(c.name)) << c.n;
  }
}

TEST(Builtins, random_in_screen_code_fails_and_keeps_the_state) {
  Running r({}, "let g = 0");
  // A one-instruction program written by hand, a builtin call with no arguments, which replaces
  // what the compiler produced.
  Instruction code[] = {{kBuiltin, 22, 0, 0}};
  r.machine.program.instructions = code;
  r.machine.program.instructionCount = 1;
  r.machine.random = 1234;
  // With screen = 1 the call is refused, and the generator's state must stay at 1234.
  r.run.screen = 1;
  r.run.run(0, 0, nullptr);
  EXPECT_STREQ(r.problem, "screen { } code can't change what's shared");
  EXPECT_EQ(r.machine.random, 1234u);
  r.again();
  r.run.screen = 0;
  r.run.run(0, 0, nullptr);
  EXPECT_NE(r.machine.random, 1234u);
  // The value pushed is the new state's top 12 bits, random >> 20.
  EXPECT_EQ(r.run.stack[0].payload, static_cast<i32>(r.machine.random >> 20));
}

TEST(Builtins, read_only_the_arguments_they_hold_whatever_the_count) {
  // Hand-built counts the compiler never writes: none, and more than are read.
  struct Case {
    const char* what;
    u8 row;
    u16 count;
  };
  // The counts claim 0, 300, 9 and 40 arguments, while only one number is ever on the stack.
  const Case cases[] = {
      {"setJoint of nothing", 53, 0},
      {"setJoint of many", 53, 300},
      {"send of many", 14, 9},
      {"push of many", 59, 40},
  };
  for (const Case& c : cases) {
    Running r({}, "let g = 0");
    Instruction code[] = {{kPushNumber, 0, 0, kOne}, {kBuiltin, c.row, c.count, 0}};
    r.machine.program.instructions = code;
    r.machine.program.instructionCount = 2;
    r.run.run(0, 0, nullptr);
    // At most the one argument and a result may remain, and at most two messages may go out. A
    // large count therefore neither reads below the stack nor sends extra.
    EXPECT_LE(r.run.count, 2) << c.what;  // what was not taken, and the result
    EXPECT_LE(r.scene.space->outgoing.count, 2u) << c.what;
  }
}

TEST(Builtins, server_calls_fill_the_outbox_and_drop_what_does_not_fit) {
  Running r({}, "let g = 0");
  // server.save(1), written as the compiler writes it: the name in the program's words.
  u8 words[] = {4, 0, 's', 'a', 'v', 'e'};
  r.machine.program.words = words;
  r.machine.program.wordsBytes = sizeof words;
  // kServerCall's middle operand is the argument count, one number here.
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
  // kPushThing with payload 0 stands for the script's own entity.
  code[0] = Instruction{kPushThing, 0, 0, 0};
  r.again();
  r.run.run(0, 0, nullptr);
  ASSERT_EQ(s.outboxUsed, 17);
  // Byte 12 becomes 1 where the number gave 0, and bytes 13 to 16 carry the id, least significant
  // first.
  EXPECT_EQ(s.outbox[12], 1);
  EXPECT_EQ(s.outbox[13] | s.outbox[14] << 8 | s.outbox[15] << 16 | u32{s.outbox[16]} << 24,
            r.run.entity->id);

  // 320-byte calls: three fit in 1024 bytes, a fourth is dropped without a failure.
  s.outboxUsed = 0;
  // 24, 1 is 280 as a two-byte little-endian length (24 + 256). The 280 'x' bytes follow, so
  // "save" starts at offset 282.
  std::vector<u8> long_words = {24, 1};
  long_words.insert(long_words.end(), 280, 'x');
  long_words.insert(long_words.end(), {4, 0, 's', 'a', 'v', 'e'});
  r.machine.program.words = long_words.data();
  r.machine.program.wordsBytes = static_cast<u16>(long_words.size());
  // 12 (head and name) + 3 + 280 (words) + 5 * 5 (numbers) = 320.
  std::vector<Instruction> call = {{kPushWords, 0, 0, 0}};
  for (int i = 0; i < 5; ++i) call.push_back({kPushNumber, 0, 0, i});
  // Six arguments, the words and five numbers, with the name at offset 282.
  call.push_back({kServerCall, 0, 6, 282});
  r.machine.program.instructions = call.data();
  r.machine.program.instructionCount = static_cast<u16>(call.size());
  for (int i = 0; i < 4; ++i) {
    r.again();
    r.run.run(0, 0, nullptr);
    EXPECT_STREQ(r.problem, "") << i;
  }
  // Three 320-byte calls make 960. A fourth would need 1280 of the 1024 bytes, so it is dropped
  // while the problem stays empty.
  EXPECT_EQ(s.outboxUsed, 960);
}

TEST(Builtins, world_values_need_a_world) {
  // Outside a world, world.x reads as 0, so g becomes 1, but the assignment sets the problem.
  Running r({}, "let g = 0\non start { g = world.x + 1; world.x = 1 }");
  r.run.run(r.machine.program.topStart, 0, nullptr);
  r.run.run(r.machine.program.handlers[0].first, r.machine.program.handlers[0].locals, nullptr);
  EXPECT_EQ(r.machine.globals[0].payload, kOne);
  EXPECT_STREQ(r.problem, "world.x: this scene isn't in a world");
}

TEST(Builtins, answer_from_the_scene) {
  // A box 3 m tall under (0, 0), a hidden thing, a hinge, a body and a key holder.
  const std::vector<writers::EntityRow> rows = {
      {"tower",
       "shape",
       {},
       nums("ground", {kOne}) + nums("size", {num(2), num(3), num(2)}) +
           nums("at", {0, num(1.5), 0})},
      {"ghost", "fixture", {}, nums("hidden", {kOne})},
      {"door", "fixture", {}, names("joint", {"hinge"}) + nums("limits", {num(-30), num(30)})},
      {"crate", "body", {}, nums("velocity", {kOne, 0, 0})},
      {"keeper", "fixture", {}, texts("keys", {"red", "blue"})},
  };
  struct Case {
    const char* expression;
    Value expected;
  };
  // The tower has ground set, size 2 by 3 by 2 and its centre at y 1.5, so its top is at 3 and its
  // x faces are at ±1. A ray from (5, 1, 0) along -x hits it; along +x, or when told to skip
  // tower, the ray misses.
  const Case cases[] = {
      {"heightAt(0.5, -0.5)", {kNumber, num(3)}},
      {"heightAt(5, 5)", {kNumber, 0}},
      {"exists(ghost)", {kNumber, 0}},
      {"exists(door)", {kNumber, 1}},
      {"ray(5, 1, 0, -1, 0, 0, 10)", {kThing, static_cast<i32>(writers::id("tower"))}},
      {"ray(5, 1, 0, 1, 0, 0, 10)", {kNumber, 0}},
      {"ray(5, 1, 0, -1, 0, 0, 10, tower)", {kNumber, 0}},
      {"hasKey(keeper, \"blue\")", {kNumber, 1}},
      {"hasKey(keeper, \"blu\")", {kNumber, 0}},
      {"heal(crate, -5)", {kNumber, 0}},
      {"socketAt(self, \"\", 32, 0)", {kNumber, 0}},
      {"sockets(self)", {kNumber, 0}},
      {"rooms(self)", {kNumber, 0}},
      {"parts(self)", {kNumber, 0}},
      {"loaded()", {kNumber, 0}},
      // Self stands at the tower's foot, inside it: no way out round its walls.
      {"pathTo(self, 3, 0, 4)", {kNumber, 0}},
      {"reachable(3, 0, 0, 3, 0, 4)", {kNumber, 1}},
      {"jointAngle(door)", {kNumber, 0}},
  };
  // Each case builds a fresh scene from the rows, so no case sees another's state.
  for (const Case& c : cases) {
    Running r(rows, std::string("let r = ") + c.expression);
    runTop(r);
    EXPECT_STREQ(r.problem, "") << c.expression;
    EXPECT_EQ(r.machine.globals[0].type, c.expected.type) << c.expression;
    EXPECT_EQ(r.machine.globals[0].payload, c.expected.payload) << c.expression;
  }
}

TEST(Builtins, remember_the_last_ray_and_path) {
  Running r(
      {{"tower", "shape", {}, nums("size", {num(2), num(3), num(2)}) + nums("at", {0, 0, 0})}},
      "let d = rayDistance(), p = rayPart(), l = pathLength()\n"
      "let hit = ray(5, 0, 0, -1, 0, 0, 10), d1 = rayDistance(), p1 = rayPart()\n"
      "let miss = ray(5, 0, 0, 1, 0, 0, 10), d2 = rayDistance(), p2 = rayPart()\n"
      "let w = pathTo(self, 3, 0, 4), l2 = pathLength()");
  runTop(r);
  EXPECT_STREQ(r.problem, "");
  const Value* g = r.machine.globals;
  // Before any ray or path, distance and length read 0 and the part reads -kOne. The hit lies 4 m
  // from x = 5 to the face at x = 1, and a miss returns the distance to 0. pathTo gives 1 with
  // length 5, √(3² + 4²).
  const Num expected[] = {0, -kOne, 0, g[3].payload, num(4), -kOne, 0, 0, -kOne, 1, num(5)};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(g[k].payload, expected[k]) << "global " << k;
  EXPECT_EQ(g[3].type, kThing);
}

TEST(Builtins, allow_sixteen_path_searches_a_tick) {
  Running r(
      {},
      "let n = 0\non tick { for (let i = 0; i < 17; i++) { n += reachable(0, 0, 0, 1, 0, 1) } }");
  const Handler& tick = r.machine.program.handlers[0];
  runTop(r);
  r.run.run(tick.first, tick.locals, nullptr);
  EXPECT_STREQ(r.problem, "reachable: at most 16 ways a tick");
  // n reaches 16; the seventeenth search adds nothing.
  EXPECT_EQ(r.machine.globals[0].payload, 16 * 1);
  // The next tick counts afresh.
  ++r.scene.space->tick;
  r.again();
  r.run.run(tick.first, tick.locals, nullptr);
  EXPECT_EQ(r.machine.globals[0].payload, 32);
  EXPECT_STREQ(r.problem, "reachable: at most 16 ways a tick");
}

TEST(Builtins, set_joints_within_their_limits_and_push_bodies) {
  struct Case {
    const char* what;
    Bytes door;
    const char* code;
    const char* property;
    std::vector<Num> expected;
  };
  // The limits are given high first, 30 then -30, and setJoint still holds angles within ±30.
  const Bytes hinge = names("joint", {"hinge"}) + nums("limits", {num(30), num(-30)});
  // A joint at rest has its jointSpeed zeroed. With an angle motor, 45 is stored as the goal
  // without clamping. push adds (1, 2, 3) to the velocity (1, 0, 0), giving (2, 2, 3).
  const Case cases[] = {
      {"past the limit", hinge, "let r = setJoint(door, 45)", "jointAt", {num(30)}},
      {"below the limit", hinge, "let r = setJoint(door, -45)", "jointAt", {num(-30)}},
      {"at rest",
       hinge + nums("jointSpeed", {kOne}),
       "let r = setJoint(door, 10)",
       "jointSpeed",
       {0}},
      {"a motor's goal",
       hinge + names("motor", {"angle"}),
       "let r = setJoint(door, 45)",
       "goal",
       {num(45)}},
      {"a pushed body",
       nums("velocity", {kOne, 0, 0}),
       "let r = push(door, 1, 2, 3)",
       "velocity",
       {num(2), num(2), num(3)}},
  };
  for (const Case& c : cases) {
    // Only the push case reads velocity, and it needs the door to be a body rather than a fixture.
    const bool body = c.property == std::string("velocity");
    Running r({{"door", body ? "body" : "fixture", {}, c.door}}, c.code);
    runTop(r);
    EXPECT_STREQ(r.problem, "") << c.what;
    EXPECT_EQ(r.machine.globals[0].payload, 1) << c.what;
    EXPECT_EQ(numbers(*r.scene.find("door"), fnv1a(c.property)), c.expected) << c.what;
  }
  // A fixed joint, no joint, and a push on what is no body change nothing.
  for (const char* code : {"let r = setJoint(self, 1)", "let r = push(self, 1, 0, 0)"}) {
    // In an empty scene, self has neither a joint nor a body, so both calls return 0.
    Running r({}, code);
    runTop(r);
    EXPECT_EQ(r.machine.globals[0].payload, 0) << code;
  }
}

// A scene in a world of two scenes, "hall" and "yard".
struct InAWorld {
  // world is declared before r, so it is built before, and destroyed after, the space that points
  // at it.
  WorldState world;
  Running r;
  explicit InAWorld(const char* code) : r({}, code) {
    world.slots[0] = fnv1a("hall");
    world.slots[1] = fnv1a("yard");
    world.slotCount = 2;
    r.scene.space->worldState = &world;
  }
  // Runs the top level and then the first handler.
  void run() {
    runTop(r);
    const Handler& h = r.machine.program.handlers[0];
    r.run.run(h.first, h.locals, nullptr);
  }
};

TEST(Builtins, keep_world_and_saved_values_in_a_world) {
  InAWorld w(
      "let a = 0, b = 0, t = 0\n"
      "on start { saved.x = 3; a = saved.x; world.y = \"ab\"; t = world.y; b = world.z }");
  w.run();
  EXPECT_STREQ(w.r.problem, "");
  // saved.x reads back the 3 just written in the same handler, and world.z, never set, reads 0.
  EXPECT_EQ(w.r.machine.globals[0].payload, num(3));
  EXPECT_EQ(w.r.read(w.r.machine.globals[2]), "ab");
  EXPECT_EQ(w.r.machine.globals[1].payload, 0);
  // Writing saved also queues the change in toSave, keyed by the name's hash.
  const u8* change = w.world.toSave.find(fnv1a("x"));
  ASSERT_NE(change, nullptr);
  EXPECT_EQ((Values<64, 4096>::numberOf(change)), num(3));
  EXPECT_EQ(w.world.saved.count, 1);
  EXPECT_EQ(w.world.world.count, 1);

  // A text longer than words may be reads back as its first 256 bytes.
  const std::string long_text(300, 'q');
  // Only the first 256 of the text's 300 bytes are stored.
  ASSERT_TRUE(w.world.world.set(fnv1a("long"), "long", 4, 0, long_text.data(), 256, 0));
  InAWorld reader("let t = 0\non start { t = world.long }");
  // Copying the state into reader.world keeps reader's space pointing at its own member, which now
  // holds w's values.
  reader.world = w.world;
  reader.run();
  EXPECT_EQ(reader.r.read(reader.r.machine.globals[0]), long_text.substr(0, 256));
}

TEST(Builtins, refuse_what_a_world_cannot_keep) {
  // Full: 64 items, whatever room is left.
  const std::string name = "n";
  struct Case {
    const char* what;
    const char* code;
    void (*fill)(WorldState& w, const std::string& name);
    const char* problem;
  };
  const auto fullSaved = [](WorldState& w, const std::string& n) {
    // Adds keys 0, 1, 2 and so on until set refuses one, leaving the store full.
    for (u32 k = 0; w.saved.set(k, n.data(), static_cast<int>(n.size()), 0, nullptr, 0, 0);) ++k;
  };
  const Case cases[] = {
      {"a list", "on start { world.x = [1] }", nullptr, "world.x holds numbers and words"},
      {"a thing", "on start { saved.x = self }", nullptr, "saved.x holds numbers and words"},
      {"a full saved store", "on start { saved.x = 3 }", fullSaved,
       "saved is full: that wasn't saved"},
      {"a full world store", "on start { world.x = 3 }",
       [](WorldState& w, const std::string& n) {
         for (u32 k = 0; w.world.set(k, n.data(), static_cast<int>(n.size()), 0, nullptr, 0, 0);)
           ++k;
       },
       "world is full: that wasn't kept"},
      {"go with a number", "on start { go(1) }", nullptr, "go takes a scene's name, in words"},
      {"go to an unlisted name",
       "on start { go(\"a-scene-name-that-is-much-longer-than-39-bytes\") }", nullptr,
       "go: this world has no scene called a-scene-name-that-is-much-longer-than-3"},
  };
  for (const Case& c : cases) {
    InAWorld w(c.code);
    if (c.fill != nullptr) c.fill(w.world, name);
    w.run();
    EXPECT_STREQ(w.r.problem, c.problem) << c.what;
  }

  // Full changes to save are emptied, and the saved value still kept.
  InAWorld w("on start { saved.x = 3 }");
  // toSave is filled the same way. The write then finds it emptied, with count and used both 0,
  // while x is still stored in saved.
  for (u32 k = 0; w.world.toSave.set(k, name.data(), 1, 0, nullptr, 0, 0);) ++k;
  w.run();
  EXPECT_STREQ(w.r.problem, "");
  EXPECT_EQ(w.world.toSave.count, 0);
  EXPECT_EQ(w.world.toSave.used, 0);
  EXPECT_NE(w.world.saved.find(fnv1a("x")), nullptr);
}

TEST(Builtins, go_to_the_first_listed_scene_asked_in_a_tick) {
  InAWorld w("let a = 0\non start { a = go(\"yard\") + go(\"hall\") }");
  w.run();
  EXPECT_STREQ(w.r.problem, "");
  // Each go returns 1 for a listed name, making 2, but only the first asked, yard, is kept as
  // goTo.
  EXPECT_EQ(w.r.machine.globals[0].payload, 2);
  EXPECT_EQ(w.world.goTo, fnv1a("yard"));

  Running r({}, "on start { go(\"yard\") }");
  runTop(r);
  r.run.run(r.machine.program.handlers[0].first, r.machine.program.handlers[0].locals, nullptr);
  // Outside a world, go is refused with a problem rather than ignored.
  EXPECT_STREQ(r.problem, "go: this scene isn't in a world");
}

}  // namespace
}  // namespace vk::script
