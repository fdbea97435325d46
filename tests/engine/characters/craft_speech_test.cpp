// Speaking and listening: nothing while "acting" is 0, a line said all at once read in order
// with one beat, a beat on a new line, no look at a speaker behind, darts as a head's yaw on a
// model without eyes, and the same gestures at the same ticks on every screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/craft_drawn.h"
#include "tests/engine/characters/acting_scene.h"

namespace vk::craft_speech_tests {
namespace {

using acting_scene::Acting;
using acting_scene::samePose;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A line of text said up to `said` characters.
craft::Speech line(const std::string& text, i32 said, u32 seed, bool own) {
  craft::Speech s;
  s.speaking = own ? 1 : 0;
  s.otherSpeaks = own ? 0 : 1;
  s.inConversation = 1;
  s.other = 99;
  s.text = text.c_str();
  s.length = static_cast<i32>(text.size());
  s.position = said;
  s.seed = seed;
  s.level = 2000;
  return s;
}

TEST(CraftSpeech, acting_0_neither_moves_nor_remembers) {
  // Squash keeps the frame busy, so only the acting's share holds the speech back.
  Acting a(writers::crewSpec(), nums("acting", {0}) + nums("squash", {kOne}));
  const std::string text = "Look at this! Wonderful, is it not?";
  const Vec3 other = {0, num(1.5), num(2)};
  a.drawn(0, line(text, 0, 5, false), &other);
  const u32 counter = a.craft().randomCounter;
  for (u32 t = 1; t <= 40; ++t) {
    const Pose& out = a.drawn(t, line(text, static_cast<i32>(t), 5, false), &other);
    ASSERT_TRUE(samePose(out, a.state().pose, 22)) << t;
  }
  EXPECT_EQ(a.craft().randomCounter, counter);
  EXPECT_EQ(a.craft().listen, 0);
  EXPECT_EQ(a.craft().read, 0);
  EXPECT_EQ(a.craft().eyeGoalX, 0);
  EXPECT_EQ(a.craft().look, Quat{});
}

TEST(CraftSpeech, a_line_said_in_one_tick_is_read_in_order_with_one_beat) {
  struct Case {
    std::string text;
    Num nodStrength;  // the last stop's
  };
  const Case cases[] = {{"Hello there, my WONDERFUL friend! How are you?", 2048},
                        {"Extraordinary. Absolutely, truly, remarkably,", 1024}};
  for (const Case& c : cases) {
    Acting a(writers::crewSpec(), {});
    // The line is known from the start, said after a wait longer than a beat's spacing.
    for (u32 t = 0; t <= 20; ++t) a.drawn(t, line(c.text, 0, 42, true));
    const u32 beats = a.craft().beats;
    ASSERT_GT(a.craft().sinceBeat, 15) << c.text;
    a.drawn(21, line(c.text, static_cast<i32>(c.text.size()), 42, true));
    EXPECT_EQ(a.craft().beats, beats + 1) << c.text;
    EXPECT_EQ(a.craft().sinceBeat, 0) << c.text;
    EXPECT_EQ(a.craft().read, static_cast<i32>(c.text.size())) << c.text;
    EXPECT_EQ(a.craft().nodTime, 0) << c.text;
    EXPECT_EQ(a.craft().nodStrength, c.nodStrength) << c.text;
  }
}

TEST(CraftSpeech, a_new_line_while_speaking_beats_at_once) {
  Acting a(writers::crewSpec(), {});
  const std::string first = "one two", second = "three four";
  for (u32 t = 0; t <= 3; ++t) a.drawn(t, line(first, 0, 1, true));
  const u32 beats = a.craft().beats;
  a.drawn(4, line(second, 0, 2, true));
  EXPECT_EQ(a.craft().beats, beats + 1);
  EXPECT_EQ(a.craft().beatStrength, 3277);
  EXPECT_EQ(a.craft().sinceBeat, 0);
  EXPECT_EQ(a.craft().line, 2u);
  EXPECT_EQ(a.craft().read, 0);
}

TEST(CraftSpeech, a_listener_looks_at_a_speaker_before_it_not_behind) {
  struct Case {
    const char* name;
    Vec3 other;
    bool looks;
  };
  const Case cases[] = {{"in front", {num(0.5), num(1.5), num(2)}, true},
                        {"behind", {num(0.5), num(1.5), num(-2)}, false}};
  for (const Case& c : cases) {
    Acting a(writers::crewSpec(), {});
    for (u32 t = 0; t <= 60; ++t) a.drawn(t, line("Hm.", 0, 3, false), &c.other);
    EXPECT_EQ(a.craft().look != Quat{}, c.looks) << c.name;
    EXPECT_GT(a.craft().listen, 2048) << c.name;
  }
}

TEST(CraftSpeech, without_eyes_the_head_takes_the_darts_as_a_yaw) {
  // Speaking without text: the eyes dart, and a model without eyes turns its head instead.
  craft::Speech sound;
  sound.speaking = 1;
  sound.level = 1000;
  for (bool eyes : {false, true}) {
    Acting a(eyes ? writers::crewSpec() : writers::mopSpec(), nums("springs", {0}));
    const int head = a.state().model.findBone(fnv1a("head"));
    const Pose* out = nullptr;
    u32 t = 0;
    for (; t < 3000; ++t) {
      out = &a.drawn(t, sound);
      if (a.craft().eyeX > 1000 || a.craft().eyeX < -1000) break;
    }
    ASSERT_LT(t, 3000u) << "the eyes never darted far";
    // The head's forward column swings toward the side the eyes look.
    const Num side = out->bones[head].m[2];
    if (eyes) {
      EXPECT_LT(side < 0 ? -side : side, 15) << t;
    } else {
      EXPECT_GT(side * (a.craft().eyeX > 0 ? 1 : -1), 30) << t;
    }
  }
}

// What a screen shows of the gestures at one tick.
struct Seen {
  u32 beats;
  Num eyeGoalX, eyeGoalY;
  i32 nodTime, blinkTime, untilDart;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> play(int views) {
  Acting a(writers::crewSpec(), {});
  const std::string mine = "Well, I never! Did you see THAT? Extraordinary.";
  const std::string theirs = "Yes. Yes I did. Twice! Really.";
  const Vec3 other = {num(0.3), num(1.5), num(1.5)};
  std::vector<Seen> seen;
  for (u32 t = 0; t < 400; ++t) {
    const bool speaks = t < 200;
    const i32 said = static_cast<i32>((t % 200) / 3);
    const craft::Speech s = speaks ? line(mine, said, 10, true) : line(theirs, said, 11, false);
    for (int v = 0; v < views; ++v) a.drawn(t, s, &other);
    const craft::State& c = a.craft();
    seen.push_back({c.beats, c.eyeGoalX, c.eyeGoalY, c.nodTime, c.blinkTime, c.untilDart});
  }
  return seen;
}

TEST(CraftSpeech, two_screens_show_the_same_gestures_at_the_same_ticks) {
  const std::vector<Seen> one = play(1), other = play(1), twice = play(2);
  EXPECT_EQ(one, other);
  EXPECT_EQ(one, twice);
  // Every kind of gesture happened, so the sameness says something.
  int beats = 0, darts = 0, nods = 0, blinks = 0;
  for (std::size_t t = 1; t < one.size(); ++t) {
    beats += one[t].beats != one[t - 1].beats;
    darts += one[t].untilDart > one[t - 1].untilDart;
    nods += one[t].nodTime == 0;
    blinks += one[t].blinkTime == 0;
  }
  EXPECT_GT(beats, 1);
  EXPECT_GT(darts, 1);
  EXPECT_GT(nods, 1);
  EXPECT_GT(blinks, 0);
}

}  // namespace
}  // namespace vk::craft_speech_tests
