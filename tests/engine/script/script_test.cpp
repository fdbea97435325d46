// What scripts tell without running: the words they name, their shared state as a hash, the
// properties their screen code sets, whether they listen to fingers, and which names stand
// for the sixteen players.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/script/script.h"
#include "tests/engine/script/script_scene.h"
#include "tests/support/scenes.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::ScriptScene;

// The seed every sharedHash call here starts from; a script that failed to compile hashes to it
// unchanged, as a later test shows.
constexpr u64 kBasis = 0xcbf29ce484222325ull;

TEST(Tells, hash_a_first_step_of_one_global_exactly) {
  ScriptScene s("let a = 1");
  ASSERT_TRUE(s.loaded);
  // The seed is set before the only step (stepTo(1) steps while tick is below 1), so the random
  // state the hash covers is fixed and the exact value can be pinned.
  s.script().seed = 1;
  s.stepTo(1);
  EXPECT_EQ(sharedHash(s.script(), kBasis), 0xfaf31594af263568ull);
}

TEST(Tells, hash_only_what_every_screen_holds_alike) {
  const char* code =
      "let n = 1, w = \"ab\"\nlet xs = [1, 2]\nscreen { let mine = 0 }\n"
      "on tick { w = w + n }";
  ScriptScene base(code);
  base.stepTo(2);
  const u64 before = sharedHash(base.script(), kBasis);
  Machine& m = base.state().machine;
  // The globals in order: n, w, xs, mine (lists written in code may add hidden ones).
  int mine = -1;
  // screenGlobals is a bitset of 64-bit words: global k is bit k & 63 of word k >> 6, so global 3
  // is bit 3 of word 0. The loop keeps the last screen-owned global it finds.
  for (int k = 0; k < m.program.globalCount; ++k) {
    if ((m.program.screenGlobals[k >> 6] >> (k & 63)) & 1) mine = k;
  }
  ASSERT_GE(mine, 0);

  struct Case {
    const char* what;
    void (*change)(Machine& m, int mine);
    bool differs;
  };
  // Each change is tried alone. Only the screen-owned global must leave the hash as it was; a
  // shared number, a list item, a kept byte and the random state must each move it.
  const Case cases[] = {
      {"a screen-owned global", [](Machine& m, int k) { m.globals[k].payload += 4096; }, false},
      {"a shared number", [](Machine& m, int) { m.globals[0].payload += 1; }, true},
      {"a list item",
       [](Machine& m, int) {
         const List& l = m.lists[m.globals[2].payload];
         m.listItems[l.first + 1].payload += 1;
       },
       true},
      {"a byte of kept words",
       [](Machine& m, int) {
         // w's payload r is negative, and the byte changed is at -r - 1 + 2, so r = -1 flips
         // keptWords[2].
         const i32 r = m.globals[1].payload;
         ASSERT_TRUE(r < 0 && r >= -65535);
         m.keptWords[-r - 1 + 2] ^= 1;
       },
       true},
      {"the random state", [](Machine& m, int) { m.random ^= 1; }, true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh scene so changes do not pile up. Checking its hash against before
    // first shows that two scenes stepped alike hash alike, so any difference comes from the
    // change.
    ScriptScene other(code);
    other.stepTo(2);
    ASSERT_EQ(sharedHash(other.script(), kBasis), before) << c.what;
    c.change(other.state().machine, mine);
    EXPECT_EQ(sharedHash(other.script(), kBasis) != before, c.differs) << c.what;
  }
}

TEST(Tells, answer_nothing_for_a_script_that_failed_to_compile) {
  ScriptScene s("on tick { let }");
  s.stepTo(1);
  EXPECT_FALSE(says(s.script(), fnv1a("")));
  // A script that failed to compile answers every tell as if it had no script: says is false, the
  // hash returns the basis unchanged, looksOf writes nothing and fingers are not heard.
  EXPECT_EQ(sharedHash(s.script(), kBasis), kBasis);
  u32 out[4] = {};
  EXPECT_EQ(looksOf(s.script(), out, 4), 0);
  EXPECT_FALSE(listensToFingers(s.script()));
}

TEST(Tells, name_words_anywhere_in_the_code_but_not_bare_names) {
  // Quoted words count even inside a function that is never called; the bare name door and the
  // prefix sho do not.
  ScriptScene s("let d = door\nfunction never() { sound(\"shot\") }");
  s.stepTo(1);
  EXPECT_TRUE(says(s.script(), fnv1a("shot")));
  EXPECT_FALSE(says(s.script(), fnv1a("door")));
  EXPECT_FALSE(says(s.script(), fnv1a("sho")));
  // So the scene holds the sounds its scripts name.
  EXPECT_TRUE(s.scene.space->names(fnv1a("shot")));
  EXPECT_FALSE(s.scene.space->names(fnv1a("door")));
}

TEST(Tells, give_screen_set_properties_up_to_the_room) {
  ScriptScene s("screen { on tick { self.hue = 1; self.size = 2; self.hue = 3 } }");
  u32 out[4] = {};
  // looksOf writes at most the given count and returns how many it wrote. With room for one it
  // gives hue and leaves out[1] at 0. With room for four it gives 2, since hue set twice counts
  // once, in the order first set.
  EXPECT_EQ(looksOf(s.script(), out, 0), 0);
  EXPECT_EQ(looksOf(s.script(), out, 1), 1);
  EXPECT_EQ(out[0], "hue"_h);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(looksOf(s.script(), out, 4), 2);
  EXPECT_EQ(out[1], "size"_h);
}

TEST(Tells, listen_to_fingers_for_gestures_or_touch) {
  struct Case {
    const char* code;
    bool listens;
  };
  const Case cases[] = {
      {"on tap { }", true},
      {"on swipe \"up\" { }", true},
      {"on tick { self.x = touch.x }", true},
      {"on tick { self.x = pad.lx }", false},
  };
  // Handling tap or swipe, or reading touch, makes a script listen to fingers; reading pad does
  // not.
  for (const Case& c : cases) {
    ScriptScene s(c.code);
    EXPECT_EQ(listensToFingers(s.script()), c.listens) << c.code;
  }
  Entity plain;
  EXPECT_FALSE(listensToFingers(plain));
}

TEST(Tells, two_scenes_stepped_alike_stay_alike) {
  // Random numbers, copies made and hidden, lists with holes, kept words and a walk.
  const char* code =
      "let made = [], names = \"\", t = 0\n"
      "on tick {\n"
      "  t += 1\n"
      "  if (random() < 0.3 && made.length < 20) { made.push(make(\"crate\")) }\n"
      "  for (const c of made) { if (random() < 0.1) { remove(c) } }\n"
      "  names = text(t % 7) + names\n"
      "  move(self, random() - 0.5, 0, random() - 0.5)\n"
      "  self.seen = [t, made.length, noise(t * 0.1)]\n"
      "}";
  fixtures::Kinds kinds;
  const auto load = [&](fixtures::Scene& scene) {
    writers::Bytes script, crate;
    writers::putTexts(script, "code", {code});
    writers::putNums(crate, "size", {kOne, kOne, kOne});
    return scene.load({{"s", "script", "", script}, {"crate", "fixture", "", crate}}, 128);
  };
  fixtures::Scene a, b;
  ASSERT_TRUE(load(a));
  ASSERT_TRUE(load(b));
  // Both scenes get the same pad each tick, and tick * 7 is cut to 16 bits for the buttons.
  for (int tick = 0; tick < 90; ++tick) {
    Pad pad;
    pad.buttons = static_cast<u16>(tick * 7);
    a.space->step(pad, 0, a.space->moment);
    b.space->step(pad, 0, b.space->moment);
  }
  ASSERT_EQ(a.space->count, b.space->count);
  EXPECT_GT(a.space->count, 2);  // copies were made
  // Ids, property bytes and shared hashes must match slot by slot, so copies made in one scene sit
  // at the same slots in the other.
  for (i32 i = 0; i < a.space->count; ++i) {
    const Entity& x = a.space->slots[i];
    const Entity& y = b.space->slots[i];
    ASSERT_EQ(x.id, y.id) << i;
    ASSERT_EQ(x.props.used, y.props.used) << i;
    EXPECT_EQ(std::memcmp(x.props.bytes, y.props.bytes, x.props.used), 0) << i;
    EXPECT_EQ(sharedHash(x, kBasis), sharedHash(y, kBasis)) << i;
  }
  const Entity& sa = *a.find("s");
  // The script reached a state other than the basis and wrote no problem text.
  EXPECT_NE(sharedHash(sa, kBasis), kBasis);
  EXPECT_EQ(sa.props.text("problem"_h), nullptr);
}

}  // namespace
}  // namespace vk::script

namespace vk::parts {
namespace {

TEST(Tells, number_the_sixteen_players_by_name) {
  // Only player1 to player16 map to 1 to 16. A leading zero, other case, out-of-range number, bare
  // prefix or empty name all give 0.
  for (int n = 1; n <= 16; ++n) {
    EXPECT_EQ(playerNumber(fnv1a("player" + std::to_string(n))), n) << n;
  }
  for (const char* name : {"player0", "player17", "player", "Player1", "player01", ""}) {
    EXPECT_EQ(playerNumber(fnv1a(name)), 0) << name;
  }
}

}  // namespace
}  // namespace vk::parts
