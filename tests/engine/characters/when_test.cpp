// The when kind: its triggers (a press, a rising "if", a period, and two at once), the
// assignments it parses and the ones it drops, values worked out before any is written, words
// for a text property, and the action it tells the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/characters/reactive.h"
#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::when_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;
using writers::texts;

// Every call passes a "when" entity, so the state pointer is read as that kind's WhenState without
// any check.
WhenState& stateOf(const Entity& e) {
  return *static_cast<WhenState*>(e.state);
}

// A texts record from a list made at run time.
Bytes textsOf(const std::vector<const char*>& list) {
  // Each text is copied with its terminating zero and the whole is padded with zeros to a multiple
  // of four bytes; for example {"a.x = 1"} is seven characters plus the zero, so eight bytes.
  std::vector<std::uint8_t> payload;
  for (const char* text : list) {
    payload.insert(payload.end(), text, text + std::strlen(text));
    payload.push_back(0);
  }
  while (payload.size() % 4 != 0) payload.push_back(0);
  Bytes out;
  // The record's length is given in four-byte units, which the padding above keeps exact: the
  // eight bytes of the example become a length of 2.
  writers::putRecord(out, "then"_h, kPropText, payload.data(),
                     static_cast<std::uint32_t>(payload.size() / 4));
  return out;
}

// This adds one to n.count and is hung after a trigger record, so the counter reads how many times
// a when has fired.
const Bytes kCount = texts("then", {"n.count = n.count + 1"});

struct When : ::testing::Test {
  fixtures::Scene scene;

  void load(std::vector<writers::EntityRow> rows) {
    // Each test gets the counter entity "n", put first in the rows and starting at 0.
    rows.insert(rows.begin(), {"n", "group", {}, nums("count", {0})});
    // ASSERT_TRUE in a void helper leaves only this helper on failure, not the test that called
    // it.
    ASSERT_TRUE(scene.load(rows));
  }
  Entity& get(std::string_view name) const {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
  // Numbers are fixed point with kOne as one, so dividing gives the whole count.
  int count() const { return get("n").props.num("count"_h, -1) / kOne; }
  void step(u16 buttons = 0) {
    Pad pad;
    pad.buttons = buttons;
    scene.space->step(pad, 0, scene.space->moment);
  }
};

TEST_F(When, fires_once_as_its_condition_rises) {
  load({{"w", "when", {}, writers::text("if", "pad.left", kCount)},
        {"always", "when", {}, writers::text("if", "1", texts("then", {"n.x = n.x + 1"}))},
        {"broken", "when", {}, writers::text("if", "1 +", texts("then", {"n.y = 1"}))}});
  constexpr u16 kLeft = 0x4;
  // The condition rises at ticks 2, 7 and 9, so the count steps to 1, 2 and 3 there, and holding
  // the button from tick 2 to tick 4 adds nothing.
  const u16 held[] = {0, kLeft, kLeft, kLeft, 0, 0, kLeft, 0, kLeft, kLeft};
  const int counts[] = {0, 1, 1, 1, 1, 1, 2, 2, 3, 3};
  for (int i = 0; i < 10; ++i) {
    step(held[i]);
    EXPECT_EQ(count(), counts[i]) << "tick " << i + 1;
  }
  // True from the start: once, on the first tick.
  EXPECT_EQ(get("n").props.num("x"_h, -1), kOne);
  // "1 +" does not parse, so "broken" never fires and n has no y.
  EXPECT_EQ(get("n").props.num("y"_h, -1), -1);
}

TEST_F(When, fires_every_period_from_its_first_step) {
  load({{"half", "when", {}, nums("every", {num(0.5)}, kCount)},
        {"each", "when", {}, nums("every", {0}, texts("then", {"n.x = n.x + 1"}))}});
  // The first step sets the period going.
  scene.space->tick = 1000;
  // Starting the tick at 1000 shows the period counts from the first step, not from tick zero.
  int fired = 0;
  for (int i = 1; i <= 95; ++i) {
    step();
    if (count() != fired) {
      fired = count();
      // The first step only starts the period, and half a period is 30 steps, so "half" fires at
      // steps 31, 61 and 91, which is three times in 95 steps.
      EXPECT_EQ(i % 30, 1) << "fired at " << i;
    }
  }
  EXPECT_EQ(count(), 3);
  // A period of 0 fires on every step after the first, so 95 steps give 94.
  EXPECT_EQ(get("n").props.num("x"_h, -1), 94 * kOne);
}

TEST_F(When, a_press_and_a_rising_if_in_one_tick_fire_once) {
  load({{"w", "when", {}, names("press", {"jump"}, writers::text("if", "pad.a", kCount))}});
  // This first step with no buttons leaves pad.a low, so the next step can see it rise.
  step();
  scene.space->pressed = {1, scene.space->tick, "jump"_h};
  // The press and the rise of pad.a land in the same tick, yet the count goes up by one.
  step(0x10);
  EXPECT_EQ(count(), 1);
  // A press alone, the tick after it was made.
  scene.space->pressed = {1, scene.space->tick, "jump"_h};
  // The button is still held, so the condition does not rise again and only the press fires.
  step(0x10);
  EXPECT_EQ(count(), 2);
  // Another action is not this one.
  scene.space->pressed = {1, scene.space->tick, "duck"_h};
  // Releasing the button makes the condition fall, which fires nothing.
  step();
  EXPECT_EQ(count(), 2);
}

TEST_F(When, parses_its_assignments) {
  struct Case {
    const char* name;
    std::vector<const char*> then;
    // ruleCount is expected after the step; "after" lists each entity's x components, read with -1
    // for a missing one.
    int rules;
    std::vector<std::pair<const char*, std::vector<Num>>> after;
  };
  const std::vector<Case> cases = {
      {"two values swap", {"a.x = b.x", "b.x = a.x"}, 2, {{"a", {2 * kOne}}, {"b", {kOne}}}},
      {"a bracketed target", {"[a].x = 5"}, 1, {{"a", {5 * kOne}}}},
      {"self", {"self.x = 7"}, 1, {{"w", {7 * kOne}}}},
      {"a component", {"a.x.2 = 3"}, 1, {{"a", {kOne, 0, 3 * kOne}}}},
      {"a component past 15 is dropped",
       {"a.x.16 = 1", "b.x.15=1"},
       1,
       {{"a", {kOne}}, {"b", {2 * kOne, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOne}}}},
      {"a comparison has no assignment",
       {"a <= b", "a.x == 1", "a.x != 2", "a.x >= 1"},
       0,
       {{"a", {kOne}}}},
      {"a comparison on the right",
       {"a.x = b.x == 2", "b.x = a.x == 2"},
       2,
       {{"a", {kOne}}, {"b", {0}}}},
      {"spaces and none",
       {"  a.x=4", "b.x   =   b.x * 3"},
       2,
       {{"a", {4 * kOne}}, {"b", {6 * kOne}}}},
      {"malformed texts are dropped",
       {"= 1", ".x = 1", "a = 1", "a. = 1", "a.x. = 1", "[].x = 1", "[a.x = 1", "a.x 1 = 2",
        "a.x = 1 +", "a.b.c = 1"},
       0,
       {{"a", {kOne}}}},
      {"a missing target writes nothing", {"ghost.x = 1", "a.x = 9"}, 2, {{"a", {9 * kOne}}}},
      {"the seventh is ignored",
       {"a.x = 1", "a.x = 2", "a.x = 3", "a.x = 4", "a.x = 5", "a.x = 6", "b.x = 7"},
       6,
       {{"a", {6 * kOne}}, {"b", {2 * kOne}}}},
      {"a target of 63 characters",
       {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabc.x = 1",
        "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd.x = 1"},
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case keeps one case's writes out of the next.
    fixtures::Scene one;
    ASSERT_TRUE(one.load({{"a", "group", {}, nums("x", {kOne})},
                          {"b", "group", {}, nums("x", {2 * kOne})},
                          {"w", "when", {}, writers::text("if", "1", textsOf(c.then))}}));
    // The condition "1" is true from the start, so this one step fires the rules once.
    one.step();
    EXPECT_EQ(stateOf(*one.find("w")).ruleCount, c.rules);
    for (const auto& [name, values] : c.after) {
      const Entity& e = *one.find(name);
      std::vector<Num> got;
      for (int i = 0; i < e.props.count("x"_h); ++i) got.push_back(e.props.at("x"_h, i, -1));
      EXPECT_EQ(got, values) << name;
    }
  }
}

TEST_F(When, writes_words_and_tells_the_server) {
  load({{"score", "group", {}, nums("points", {num(12.5)}, writers::text("text", "none"))},
        {"health-1", "group"},
        {"w",
         "when",
         {},
         writers::text(
             "if", "1",
             texts("then", {"score.text = score.points", "[health-1].hp.1 = 3"},
                   names("send", {"over"}, texts("with", {"score.points", "1 +", "time", "2"}))))},
        {"quiet", "when", {}, nums("every", {0}, names("send", {"ping"}))}});
  step();
  const char* words = get("score").props.text("text"_h);
  ASSERT_NE(words, nullptr);
  // A number written to a text property becomes its decimal words.
  EXPECT_STREQ(words, "12.5");
  // The bracketed form lets a target name hold a hyphen.
  EXPECT_EQ(get("health-1").props.at("hp"_h, 1, -1), 3 * kOne);
  // "1 +" does not parse and is left out, so score.points and time are the two values kept and the
  // trailing "2" is not sent.
  EXPECT_EQ(stateOf(get("w")).withCount, 2);
  const Space::Outgoing& out = scene.space->outgoing;
  EXPECT_EQ(out.entity, get("w").id);
  EXPECT_EQ(out.action, "over"_h);
  EXPECT_EQ(out.count, 2u);
  EXPECT_EQ(out.values[0], num(12.5));
  // time is the tick count at 60 ticks a second in fixed point: tick 90 gives 1 * kOne + 30 * kOne
  // / 60, which is 1.5 * kOne.
  EXPECT_EQ(out.values[1], scene.space->tick / 60 * kOne + scene.space->tick % 60 * kOne / 60);
  // Without "with", the action alone; a later when replaces what an earlier one told.
  step();
  // w's condition stays true and does not rise again, while quiet's period of 0 fires from this
  // second step, so the outgoing slot holds quiet's action.
  EXPECT_EQ(out.entity, get("quiet").id);
  EXPECT_EQ(out.action, "ping"_h);
  EXPECT_EQ(out.count, 0u);
}

// An empty text is a line left blank: the texts after it are rules and values all the same,
// and an edit past it is seen.
TEST_F(When, reads_on_past_an_empty_text) {
  load({{"w",
         "when",
         {},
         nums("every", {0},
              texts("then", {"self.y = 1", "", "self.x = 5"},
                    names("send", {"over"}, texts("with", {"", "7", "", "8"}))))}});
  step();  // a period starts on the first step
  step();
  Entity& w = get("w");
  // The blank text is not counted, so two of the three texts become rules.
  EXPECT_EQ(stateOf(w).ruleCount, 2);
  EXPECT_EQ(w.props.num("y"_h, -1), kOne);
  EXPECT_EQ(w.props.num("x"_h, -1), 5 * kOne);
  const Space::Outgoing& out = scene.space->outgoing;
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out.values[0], 7 * kOne);
  EXPECT_EQ(out.values[1], 8 * kOne);

  const Bytes edited = texts("then", {"self.y = 1", "", "self.x = 6"});
  // The record's bytes are read in place as a Prop and replace the stored "then" text.
  ASSERT_TRUE(w.props.set(*reinterpret_cast<const Prop*>(edited.data())));
  step();
  EXPECT_EQ(w.props.num("x"_h, -1), 6 * kOne);
}

// Texts from a fixed seed: random bytes, the language's words and broken forms of rules that
// parse, at every length up to past the limits, at the end of the record. None may be read
// past (the sanitizers watch), and at most six rules are kept.
TEST_F(When, survives_any_text) {
  load({{"a", "group", {}, nums("x", {kOne})}, {"w", "when", {}, writers::text("if", "1")}});
  const char* pieces[] = {"a",        ".",
                          "x",        "=",
                          "==",       " ",
                          "[",        "]",
                          "self",     "1",
                          "16",       "(",
                          ")",        "+",
                          "<=",       "!",
                          "pad.left", "time",
                          "clock",    "0.5",
                          "[a]",      "abs(",
                          ",",        "-",
                          "a.x.15",   "b.y.99999999999"};
  // A xorshift generator with a fixed seed makes every run produce the same texts.
  u32 seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  Entity& w = get("w");
  std::vector<u8> buffer(16384);
  const Props original = w.props;
  // Three texts a round over 6667 rounds gives about 20000 texts.
  for (int round = 0; round < (20000 + 2) / 3; ++round) {
    std::string made[3];
    for (std::string& text : made) {
      const u32 how = next() % 4;
      const int length = static_cast<int>(next() % 300);
      if (how == 0) {
        for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(1 + next() % 255));
      } else if (how == 1) {
        while (static_cast<int>(text.size()) < length) text += pieces[next() % std::size(pieces)];
      } else if (how == 2) {
        // Bracketed targets are 62 to 301 characters long, with or without the closing bracket, so
        // they straddle the 63-character limit.
        text = "[" + std::string(static_cast<std::size_t>(62 + next() % 240), 'q') +
               (next() % 2 != 0 ? "].x = 1" : ".x = 1");
      } else {
        // Unbracketed forms have up to 79 a's, up to 59 p's and zero to three '=' signs.
        text = std::string(static_cast<std::size_t>(next() % 80), 'a') + "." +
               std::string(static_cast<std::size_t>(next() % 60), 'p') +
               std::string(static_cast<std::size_t>(next() % 4), '=') + " 1";
      }
    }
    // The entity's records laid out afresh, each record's text ending at its record's end.
    std::fill(buffer.begin(), buffer.end(), u8{0xAA});
    // w's properties now live in the local buffer, which is refilled each round.
    w.props = Props{buffer.data(), 0, static_cast<u16>(buffer.size())};
    for (const Bytes& record :
         {texts("if", {made[0]}),
          texts("then", {made[1], made[2], made[1], made[2], made[1], made[2], made[1]}),
          texts("with", {made[2], made[0], made[1]})}) {
      ASSERT_TRUE(w.props.set(*reinterpret_cast<const Prop*>(record.data())));
    }
    step();
    EXPECT_LE(stateOf(w).ruleCount, 6);
    EXPECT_LE(stateOf(w).withCount, 2);
  }
  // The buffer is destroyed when the test ends, so w gets its own properties back before then.
  w.props = original;
}

}  // namespace
}  // namespace vk::when_tests
