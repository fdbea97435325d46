// A character's dressing after its clips: its "say" line starting on time, late or not at all,
// the jaw with the loudness, a talking head's blink and jaw, unease stopping the timer blink,
// and breathing too fast to show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/face.h"
#include "tests/support/scenes.h"
#include "tools/writers/character_models.h"
#include "tools/writers/line_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::character_face_tests {
namespace {

using namespace literals;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

// One rate used both to write the lines and to check what the space queues.
constexpr u16 kRate = 22050;

// A line of the given seconds, loud throughout, at 22050 Hz with 60 loudness values a second.
writers::Bytes lineOf(int seconds) {
  // 60 loudness values a second, all at full 255, so a speaking character is loud on every tick.
  const std::vector<u8> envelope(static_cast<std::size_t>(seconds) * 60, 255);
  std::vector<i16> samples(static_cast<std::size_t>(seconds) * kRate);
  // A ramp masked below 0x8000, so each sample fits an i16.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<i16>(i & 0x7fff);
  return writers::writeLine(kRate, 60, envelope, samples);
}

// "crew" characters over no floor, standing where they are made, with lines of 10 and 40 s.
struct Stage {
  fixtures::Scene scene{1 << 22, 1 << 22};

  // The model and both lines go in the pool before the rows load, so they are there from the first
  // load.
  explicit Stage(std::vector<EntityRow> rows) {
    const writers::Bytes crew = writers::writeModel(writers::crewSpec());
    EXPECT_TRUE(scene.pool.put("crew"_h, crew.data(), crew.size()));
    const writers::Bytes ten = lineOf(10), forty = lineOf(40);
    EXPECT_TRUE(scene.pool.put("ten"_h, ten.data(), ten.size()));
    EXPECT_TRUE(scene.pool.put("forty"_h, forty.data(), forty.size()));
    EXPECT_TRUE(scene.load(rows));
  }
  Entity& entity(std::string_view name) { return *scene.find(name); }
  CharacterState& state(std::string_view name) {
    return *static_cast<CharacterState*>(entity(name).state);
  }
  // Writes a record made by the writers over the entity's own.
  void put(std::string_view name, const writers::Bytes& record) {
    // The writer's bytes are read as one Prop record and set on the entity's properties.
    EXPECT_TRUE(entity(name).props.set(*reinterpret_cast<const Prop*>(record.data())));
  }
  // The scene's moment in unix seconds; sayAt values are written relative to it.
  u32 now() const { return unixSeconds(scene.space->moment); }
  void step(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) scene.step();
  }
};

EntityRow crew(const char* name, writers::Bytes more = {}) {
  return {name, "character", {}, names("model", {"crew"}) + more};
}

// sayAt is a text property, so times go in as decimal text.
std::string secondsText(i64 seconds) {
  return std::to_string(seconds);
}

// A 40 s line begun 30 s ago has 30 * 22050 = 661500 samples behind it, so 40 * 22050 - 661500 =
// 220500, its last 10 s, are queued. A line already over queues nothing and does not speak; one
// due ahead queues nothing and is only marked pending.
TEST(CharacterSay, starts_on_time_late_part_way_or_not_at_all) {
  struct Case {
    const char* what;
    const char* line;
    i64 ago;  // seconds before the scene's moment; negative is ahead
    u32 queued;
    u8 speaking, pending;
  };
  const Case cases[] = {
      {"a 10 s line 30 s ago is over", "ten", 30, 0, 0, 0},
      {"a 40 s line 30 s ago starts part-way", "forty", 30, 40 * kRate - 661500, 1, 0},
      {"a line 100000 s ago is over", "forty", 100000, 0, 0, 0},
      {"a line 5 s ahead waits", "forty", -5, 0, 0, 1},
      {"a line with no time starts whole", "ten", 0, 10 * kRate, 1, 0},
  };
  for (const Case& c : cases) {
    Stage stage({crew("hero")});
    stage.put("hero", names("say", {c.line}));
    // ago 0 writes no sayAt at all, which starts the line whole.
    if (c.ago != 0)
      stage.put("hero", writers::text("sayAt", secondsText(i64{stage.now()} - c.ago)));
    stage.step();
    const Space& space = *stage.scene.space;
    const CharacterState& s = stage.state("hero");
    EXPECT_EQ(space.sayingCount, c.queued != 0 ? 1 : 0) << c.what;
    if (c.queued != 0 && space.sayingCount == 1) {
      EXPECT_EQ(space.sayings[0].count, c.queued) << c.what;
      EXPECT_EQ(space.sayings[0].rate, kRate) << c.what;
      // The queued samples are the line's tail: the pointer starts sampleCount - count into the
      // sound.
      EXPECT_EQ(space.sayings[0].samples, s.line.sound + (s.line.sampleCount - c.queued)) << c.what;
    }
    EXPECT_EQ(s.speaking, c.speaking) << c.what;
    EXPECT_EQ(s.sayPending, c.pending) << c.what;
    if (c.speaking == 1) {
      // Speaking with a loud envelope turns the jaw away from the clip's own rotation.
      EXPECT_GT(s.loudness, 4000) << c.what;
      const int jaw = s.model.findBone("jaw"_h);
      EXPECT_NE(s.localPose.rotations[jaw], s.clipPose.rotations[jaw]) << c.what;
    }
  }
}

// Moving the moment 5 s on makes the pending line due, and all 10 s queue that tick. The next
// tick, with say and sayAt unchanged, queues nothing while speaking goes on; a sayAt 1 s ago
// queues it again less its first second, 9 * 22050.
TEST(CharacterSay, a_pending_line_starts_when_due_and_the_same_values_say_nothing_again) {
  Stage stage({crew("hero", names("say", {"ten"}))});
  stage.put("hero", writers::text("sayAt", secondsText(i64{stage.now()} + 5)));
  stage.step();
  EXPECT_EQ(stage.state("hero").sayPending, 1);
  stage.scene.space->moment.second += 5;
  stage.step();
  ASSERT_EQ(stage.scene.space->sayingCount, 1);
  EXPECT_EQ(stage.scene.space->sayings[0].count, 10u * kRate) << "whole, on the tick it is due";
  stage.step();
  EXPECT_EQ(stage.scene.space->sayingCount, 0) << "the same say and sayAt";
  EXPECT_EQ(stage.state("hero").speaking, 1);
  stage.put("hero", writers::text("sayAt", secondsText(i64{stage.now()} - 1)));
  stage.step();
  ASSERT_EQ(stage.scene.space->sayingCount, 1) << "a new sayAt says it again";
  EXPECT_EQ(stage.scene.space->sayings[0].count, 9u * kRate) << "from its first second";

  // Removing "say" ends it and closes the jaw that tick.
  ASSERT_TRUE(stage.entity("hero").props.clear("say"_h));
  // Removing say ends speaking that tick, drops loudness to 0 and puts the jaw back at the clip's
  // rotation.
  stage.step();
  const CharacterState& s = stage.state("hero");
  EXPECT_EQ(s.speaking, 0);
  EXPECT_EQ(s.loudness, 0);
  const int jaw = s.model.findBone("jaw"_h);
  EXPECT_EQ(s.localPose.rotations[jaw], s.clipPose.rotations[jaw]);
}

// The line is looked up by its name as it plays: storing a valid copy under it keeps it going,
// storing bytes that do not read as a line ends it and closes the jaw.
TEST(CharacterSay, a_received_asset_in_place_of_the_line_ends_it) {
  Stage stage({crew("hero", names("say", {"ten"}))});
  stage.step();
  const CharacterState& s = stage.state("hero");
  ASSERT_EQ(s.speaking, 1);
  // The same line stored again elsewhere: it is found again and goes on.
  const writers::Bytes ten = lineOf(10);
  ASSERT_TRUE(stage.scene.pool.put("ten"_h, ten.data(), ten.size()));
  stage.step();
  EXPECT_EQ(s.speaking, 1);
  EXPECT_GT(s.loudness, 0);
  // Bytes that are no line under its name: it ends, and the jaw closes.
  const u8 junk[16] = {1, 2, 3};
  ASSERT_TRUE(stage.scene.pool.put("ten"_h, junk, sizeof junk));
  stage.step();
  EXPECT_EQ(s.speaking, 0);
  EXPECT_EQ(s.loudness, 0);
  const int jaw = s.model.findBone("jaw"_h);
  EXPECT_EQ(s.localPose.rotations[jaw], s.clipPose.rotations[jaw]);
}

// Nine characters start saying in one tick: sayingCount stops at Space::kMaxSayings, yet the last
// one still speaks and is loud.
TEST(CharacterSay, a_ninth_saying_in_a_tick_is_not_heard_but_the_mouth_moves) {
  std::vector<EntityRow> rows;
  const std::vector<std::string> names9 = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (const std::string& n : names9) rows.push_back(crew(n.c_str(), names("say", {"ten"})));
  Stage stage(rows);
  stage.step();
  EXPECT_EQ(stage.scene.space->sayingCount, Space::kMaxSayings);
  const CharacterState& last = stage.state("i");
  EXPECT_EQ(last.speaking, 1);
  EXPECT_GT(last.loudness, 0);
}

// The expected pose is built by hand in the same order: rest pose, the blink clip held at 2048,
// then the jaw's rotation pitched by 4368 on top.
TEST(CharacterFace, a_heads_blink_and_jaw_and_unease_and_fast_breathing) {
  // A head's eyeBlinkLeft 4096 and eyeBlinkRight 0 hold the blink clip by a half; its jawOpen
  // 4096 pitches the jaw by 24 degrees.
  Stage stage({crew("hero"), crew("plain")});
  CharacterState& s = stage.state("hero");
  // faceGiven set by hand makes the step use face values written straight into the state.
  s.faceGiven = 1;
  s.face[8] = 4096;
  s.face[24] = 4096;
  stage.step();
  LocalPose expected;
  restLocal(s.model, expected);
  holdLocal(s.model, s.blinkClip, 2048, expected);
  const int jaw = s.model.findBone("jaw"_h);
  expected.rotations[jaw] = pitch(4368) * expected.rotations[jaw];
  for (int b = 0; b < s.model.boneCount(); ++b) {
    EXPECT_EQ(s.localPose.rotations[b], expected.rotations[b]) << "bone " << b;
    EXPECT_EQ(s.localPose.translations[b], expected.translations[b]) << "bone " << b;
  }

  // A timer blink due during unease does not show.
  CharacterState& p = stage.state("plain");
  // With unease at 300, a blink due on this tick starts, blinkLeft reading 9, but the pose stays
  // at rest; clearing unease lets it show on the next tick.
  stage.scene.space->unease = 300;
  p.blinkWait = 1;
  stage.step();
  EXPECT_EQ(p.blinkLeft, 9);
  LocalPose rest;
  restLocal(p.model, rest);
  for (int b = 0; b < p.model.boneCount(); ++b)
    EXPECT_EQ(p.localPose.translations[b], rest.translations[b]) << "bone " << b;
  stage.scene.space->unease = 0;
  stage.step();
  bool moved = false;
  for (int b = 0; b < p.model.boneCount(); ++b)
    moved = moved || p.localPose.rotations[b] != rest.rotations[b] ||
            p.localPose.translations[b] != rest.translations[b];
  EXPECT_TRUE(moved) << "the blink shows once the unease has gone";
}

// What a head's values do to the local pose besides the blink and jaw: expressions held by
// their weights, mouth corners moved along x and the head turned a little ahead of the eyes.
TEST(CharacterFace, a_heads_expressions_mouth_corners_and_eyes_lead_the_pose) {
  using Values = std::vector<std::pair<int, i16>>;
  struct Changes {
    Num happy = 0, sad = 0;  // weights the clips are held by
    Num corner = 0;          // mouth_l moves by this along x, mouth_r by minus it
    Angle yaw = 0, pitch = 0;
  };
  struct Case {
    const char* what;
    Values values;
    Changes expected;
  };
  // Smile values of 3482 give happy its full 4096 and 2171 half, while 800 gives none. Stretch
  // 4096 moves the corners 49 and pucker -49; a stretch of -3 halves to -1, then moves -1. A full
  // look out yaws the head 1000, up pitches it -700, and a look down of 2048 pitches half of 700,
  // 350. A look in of 5 gives 5 * 1000 / 4096, truncated to 1, so yaw -1; in and out together
  // cancel.
  const Case cases[] = {
      {"a full smile", {{face::kMouthSmileLeft, 3482}, {face::kMouthSmileRight, 3482}}, {4096}},
      {"half a smile and a full frown",
       {{face::kMouthSmileLeft, 2171},
        {face::kMouthSmileRight, 2171},
        {face::kMouthFrownLeft, 3277},
        {face::kMouthFrownRight, 3277}},
       {2048, 4096}},
      {"a smile below its start",
       {{face::kMouthSmileLeft, 800}, {face::kMouthSmileRight, 800}},
       {}},
      {"stretched corners",
       {{face::kMouthStretchLeft, 4096}, {face::kMouthStretchRight, 4096}},
       {0, 0, 49}},
      {"a pucker", {{face::kMouthPucker, 4096}}, {0, 0, -49}},
      {"a stretch of -1 halves to 0", {{face::kMouthStretchLeft, -1}}, {}},
      {"a stretch of -3 halves to -1, a step out of 0.012 m rounds down",
       {{face::kMouthStretchLeft, -3}},
       {0, 0, -1}},
      {"eyes looking out", {{face::kEyeLookOutLeft, 4096}}, {0, 0, 0, 1000}},
      {"eyes looking up", {{face::kEyeLookUpLeft, 4096}}, {0, 0, 0, 0, Angle(65536 - 700)}},
      {"eyes looking down and in",
       {{face::kEyeLookDownLeft, 2048}, {face::kEyeLookInLeft, 4096}},
       {0, 0, 0, Angle(65536 - 1000), 350}},
      {"a small look in truncates toward zero",
       {{face::kEyeLookInLeft, 5}},
       {0, 0, 0, Angle(65536 - 1)}},
      {"eyes looking in and out at once",
       {{face::kEyeLookInLeft, 4096}, {face::kEyeLookOutLeft, 4096}},
       {}},
  };
  for (const Case& c : cases) {
    Stage stage({crew("hero")});
    CharacterState& s = stage.state("hero");
    s.faceGiven = 1;
    for (const auto& [at, value] : c.values) s.face[at] = value;
    stage.step();
    const Model& model = s.model;
    LocalPose expected;
    restLocal(model, expected);
    holdLocal(model, clipNamed(model, "happy"_h), c.expected.happy, expected);
    holdLocal(model, clipNamed(model, "sad"_h), c.expected.sad, expected);
    expected.translations[model.findBone("mouth_l"_h)].x += c.expected.corner;
    expected.translations[model.findBone("mouth_r"_h)].x -= c.expected.corner;
    // The head change is yaw after pitch, both over the held rotation; skipped when both are 0 so
    // the rotation stays exactly as held.
    if (c.expected.yaw != 0 || c.expected.pitch != 0) {
      Quat& head = expected.rotations[model.findBone("head"_h)];
      head = yaw(c.expected.yaw) * pitch(c.expected.pitch) * head;
    }
    for (int b = 0; b < model.boneCount(); ++b) {
      EXPECT_EQ(s.localPose.rotations[b], expected.rotations[b]) << c.what << ", bone " << b;
      EXPECT_EQ(s.localPose.translations[b], expected.translations[b]) << c.what << ", bone " << b;
    }
  }
}

// An expression blend takes 18 ticks, so 13 remain after 5 steps. Changing to sad then makes
// happy, still blending in, the one blended from, and a new 18-tick blend starts with 17 left once
// the tick has run.
TEST(CharacterFace, an_expression_changed_within_its_blend_restarts_from_the_current_one) {
  Stage stage({crew("hero")});
  const CharacterState& s = stage.state("hero");
  const i32 happy = clipNamed(s.model, "happy"_h), sad = clipNamed(s.model, "sad"_h);
  stage.put("hero", names("expression", {"happy"}));
  stage.step(5);
  EXPECT_EQ(s.expression, happy);
  EXPECT_EQ(s.expressionLeft, 18 - 5);
  stage.put("hero", names("expression", {"sad"}));
  stage.step();
  EXPECT_EQ(s.expressionBefore, happy) << "the older none is dropped";
  EXPECT_EQ(s.expression, sad);
  EXPECT_EQ(s.expressionTicks, 18);
  EXPECT_EQ(s.expressionLeft, 17);
}

// With no blink clip, the eye bones named by blink are drawn back 164 along z on ticks 1 to 9 of
// the blink started by blinkWait 1, and sit at the clip pose after.
TEST(CharacterFace, without_a_blink_clip_the_blink_bones_draw_back_for_nine_ticks) {
  Stage stage({crew("hero", names("blink", {"eye_l", "eye_r"}))});
  CharacterState& s = stage.state("hero");
  s.blinkClip = -1;
  s.blinkWait = 1;
  const int eye = s.model.findBone("eye_l"_h);
  for (int t = 1; t <= 11; ++t) {
    stage.step();
    const Num back = s.clipPose.translations[eye].z - s.localPose.translations[eye].z;
    EXPECT_EQ(back, t <= 9 ? 164 : 0) << "tick " << t;
  }
}

// After 30 ticks the fast character's chest stays at its clip pose, while the slow one's, at the
// default rate, has moved.
TEST(CharacterFace, breathing_faster_than_two_ticks_leaves_the_bone_still) {
  Stage stage({crew("fast", names("breathe", {"chest"}) + nums("breatheEvery", {123})),
               crew("slow", names("breathe", {"chest"}))});
  stage.step(30);
  const CharacterState& fast = stage.state("fast");
  const CharacterState& slow = stage.state("slow");
  const int chest = fast.model.findBone("chest"_h);
  EXPECT_EQ(fast.localPose.translations[chest], fast.clipPose.translations[chest]);
  EXPECT_NE(slow.localPose.translations[chest], slow.clipPose.translations[chest]);
}

}  // namespace
}  // namespace vk::character_face_tests
