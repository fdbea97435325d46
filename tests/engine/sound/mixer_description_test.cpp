// The setup record a scene's music describes: groups, strips in layout order, buses and
// sends, effects and parameters with "program" words, and the serial that follows the mixer.
#include "engine/sound/mixer_description.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sequence.h"
#include "tests/support/scenes.h"

namespace vk::music {
namespace {

using namespace literals;
using ::writers::Bytes;
using ::writers::EntityRow;
using ::writers::names;
using ::writers::num;
using ::writers::nums;
using ::writers::text;

// Adds an id list named name, holding only the id of entity, to the bytes in more and returns
// them. A property such as a send can be written first, with the bus chained after it.
Bytes ids(std::string_view name, std::string_view entity, Bytes more = {}) {
  ::writers::putIds(more, name, {::writers::id(entity)});
  return more;
}

// Loads the rows into a fixture scene and runs describe over its space once. It keeps the filled
// Setup and the serial that describe returns, which the tests below read through setup and strip.
struct Described {
  fixtures::Scene scene;
  std::unique_ptr<sound::Setup> setup = std::make_unique<sound::Setup>();
  u32 serial = 0;

  explicit Described(const std::vector<EntityRow>& rows) {
    EXPECT_TRUE(scene.load(rows));
    serial = describe(*scene.space, *setup);
  }
  // Reads strips without checking stripCount; the tests that read beyond strip 0 assert the count
  // first.
  const sound::StripSetup& strip(int i) const { return setup->strips[i]; }
};

// With no instrument word, the sequence's one strip falls back to the sampler with the named bank,
// and its bank field is that name's fnv1a hash. The serial describe returns, the one it stores in
// the setup and setupSerial over the same space must all agree.
TEST(MixerDescription, one_sequence_gives_one_group_and_the_default_sampler_strip) {
  Described d(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "C")}});
  EXPECT_EQ(d.setup->groupCount, 1);
  EXPECT_EQ(d.setup->busCount, 0);
  ASSERT_EQ(d.setup->stripCount, 1);
  EXPECT_EQ(d.strip(0).instrument, "sampler"_h);
  EXPECT_STREQ(d.strip(0).bankName, "generaluser-gs");
  EXPECT_EQ(d.strip(0).bank, fnv1a("generaluser-gs"));
  EXPECT_EQ(d.strip(0).paramCount, 0);
  EXPECT_EQ(d.serial, d.setup->serial);
  EXPECT_EQ(d.serial, setupSerial(*d.scene.space));
}

// Strip 1 is the track, right after its sequence's strip. A bus with no send routes the whole
// signal to bus 0 (send 1.0, direct 0), while a send of 0.3 keeps the dry path too (direct 1). A
// bus owned by another sequence is refused like no bus at all, giving bus -1 and send 0.
TEST(MixerDescription, tracks_send_to_their_sequences_buses) {
  struct Case {
    const char* name;
    Bytes track;
    i8 bus;
    float send;
    u8 direct;
  } cases[] = {
      {"bus, no send", ids("bus", "reverb-bus"), 0, 1.0f, 0},
      {"bus and send", ids("bus", "reverb-bus", nums("send", {num(0.3)})), 0, 0.3f, 1},
      {"another sequence's bus", ids("bus", "other-bus"), -1, 0.0f, 1},
      {"no bus", {}, -1, 0.0f, 1},
  };
  for (const Case& c : cases) {
    Described d(std::vector<EntityRow>{{"seq", "sequence", "", names("instrument", {"fm"})},
                                       {"reverb-bus", "bus", "seq", nums("volume", {num(0.5)})},
                                       {"t", "track", "seq", c.track},
                                       {"other", "sequence"},
                                       {"other-bus", "bus", "other"}});
    ASSERT_EQ(d.setup->stripCount, 3) << c.name;
    const sound::StripSetup& t = d.strip(1);
    EXPECT_EQ(t.entity, ::writers::id("t")) << c.name;
    // The track has no instrument word of its own, so it takes fm from the sequence.
    EXPECT_EQ(t.instrument, "fm"_h) << c.name;  // its sequence's
    EXPECT_EQ(t.bus, c.bus) << c.name;
    EXPECT_NEAR(t.send, c.send, 0.001f) << c.name;
    EXPECT_EQ(t.direct, c.direct) << c.name;
    // Buses are numbered over the whole scene: reverb-bus is bus 0 with its 0.5 volume, and
    // other-bus is bus 1, in group 1.
    EXPECT_EQ(d.setup->busCount, 2) << c.name;
    EXPECT_FLOAT_EQ(d.setup->buses[0].volume, 0.5f) << c.name;
    EXPECT_EQ(d.setup->buses[1].group, 1) << c.name;
  }
}

// A program given as a name or as text resolves to the same one-based number, 34 for finger-bass,
// while the notes reader writes that name as data byte 33. Numbers clamp to 1..128, so 200 gives
// 128 and -3 gives 1. An unknown name adds no parameter. Stored values are value times kOne.
TEST(MixerDescription, program_words_and_names_become_numbers_for_instruments_only) {
  struct Case {
    const char* name;
    Bytes program;
    int value;  // 0: no parameter
  } cases[] = {
      {"a name", names("program", {"finger-bass"}), 34},
      {"a text", text("program", "finger-bass"), 34},
      {"too high", nums("program", {200 * kOne}), 128},
      {"too low", nums("program", {-3 * kOne}), 1},
      {"unknown", names("program", {"kazoo"}), 0},
  };
  for (const Case& c : cases) {
    // The effect carries the same program words, yet its parameter count stays 0, because the
    // program lookup applies to instruments only.
    Bytes effect = names("effect", {"delay"}, c.program);
    Described d(
        std::vector<EntityRow>{{"seq", "sequence", "", c.program}, {"e", "effect", "seq", effect}});
    const sound::StripSetup& s = d.strip(0);
    ASSERT_EQ(s.paramCount, c.value != 0 ? 1 : 0) << c.name;
    if (c.value != 0) {
      EXPECT_EQ(s.params[0].name, "program"_h);
      EXPECT_EQ(s.params[0].values[0], static_cast<u32>(c.value * kOne)) << c.name;
    }
    EXPECT_EQ(d.setup->poolUsed, 1) << c.name;  // taken even when nothing is found
    ASSERT_EQ(d.setup->groups[0].effectCount, 1);
    EXPECT_EQ(d.setup->groups[0].effects[0].effect, "delay"_h);
    EXPECT_EQ(d.setup->groups[0].effects[0].paramCount, 0) << c.name;
  }
}

// Volume, instrument and tempo are the sequence kind's own words and do not become strip
// parameters. The others keep the order they were written in: duty, wave, shape. A text value
// becomes a one-name list holding its hash. Volume goes to the group, leaving the strip's volume
// at 1.0.
TEST(MixerDescription, parameters_skip_the_kinds_words_and_keep_their_order) {
  Bytes seq = nums("volume", {num(1.5)}, names("instrument", {"chip"}));
  seq = nums("duty", {num(0.25)}, seq);
  seq = text("wave", "square", seq);
  seq = nums("tempo", {num(90)}, seq);
  seq = names("shape", {"saw", "sine"}, seq);
  Described d(std::vector<EntityRow>{{"seq", "sequence", "", seq}});
  const sound::StripSetup& s = d.strip(0);
  ASSERT_EQ(s.paramCount, 3);
  EXPECT_EQ(s.params[0].name, "duty"_h);
  EXPECT_EQ(s.params[0].kind, sound::ParamValue::kNumbers);
  EXPECT_EQ(s.params[0].values[0], static_cast<u32>(num(0.25)));
  EXPECT_EQ(s.params[1].name, "wave"_h);
  EXPECT_EQ(s.params[1].kind, sound::ParamValue::kNames);
  ASSERT_EQ(s.params[1].count, 1);
  EXPECT_EQ(s.params[1].values[0], "square"_h);
  EXPECT_EQ(s.params[2].name, "shape"_h);
  EXPECT_EQ(s.params[2].count, 2);
  EXPECT_FLOAT_EQ(d.setup->groups[0].volume, 1.5f);
  EXPECT_FLOAT_EQ(s.volume, 1.0f);
}

TEST(MixerDescription, strips_follow_the_layouts_numbers) {
  std::vector<EntityRow> rows = {{"score", "score", "", names("instrument", {"basic"})},
                                 {"seq", "sequence"},
                                 {"a", "track", "seq"},
                                 {"b", "track", "seq"},
                                 {"late", "sequence"}};
  Described d(rows);
  ASSERT_EQ(d.setup->stripCount, 5);
  // Describe has already run here, so this checks that the strip order it chose matches the base
  // strips that layout assigns: score at 0, then seq followed by its tracks a and b, then late.
  layout(*d.scene.space);
  EXPECT_EQ(d.strip(0).entity, ::writers::id("score"));
  const auto& seq = *static_cast<SequenceState*>(d.scene.find("seq")->state);
  const auto& late = *static_cast<SequenceState*>(d.scene.find("late")->state);
  EXPECT_EQ(d.strip(seq.baseStrip).entity, ::writers::id("seq"));
  EXPECT_EQ(d.strip(seq.baseStrip + 2).entity, ::writers::id("b"));
  EXPECT_EQ(d.strip(late.baseStrip).entity, ::writers::id("late"));
  EXPECT_EQ(static_cast<const ScoreState*>(d.scene.find("score")->state)->strip, 0);
  // Score, seq and late each give a group, three in all, and track b sits in group 1.
  EXPECT_EQ(d.setup->groupCount, 3);
  EXPECT_EQ(d.strip(seq.baseStrip + 2).group, 1);
}

// Rewriting the notes text and stepping, which writes position properties, both leave the serial
// unchanged. Moving the track's pan from 0 to -kOne changes it.
TEST(MixerDescription, the_serial_follows_the_mixer_not_the_notes_or_position) {
  fixtures::Scene empty;
  ASSERT_TRUE(empty.load(std::vector<EntityRow>{{"cam", "camera"}}));
  // A scene with only a camera has no music to describe and gives this fixed starting value.
  EXPECT_EQ(setupSerial(*empty.space), 0x811c9dc5u);

  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "C")},
                                                {"t", "track", "seq", nums("pan", {0})}}));
  const u32 before = setupSerial(*scene.space);
  scene.space->setText(::writers::id("seq"), "notes"_h, "D E F");
  scene.step();  // writes the position properties
  EXPECT_EQ(setupSerial(*scene.space), before);
  const Num left = -kOne;
  scene.space->set(::writers::id("t"), "pan"_h, &left, 1);
  EXPECT_NE(setupSerial(*scene.space), before);
}

}  // namespace
}  // namespace vk::music
