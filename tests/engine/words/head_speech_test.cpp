// A head saying lines: by letters, with voices (late, crowded, dropped), by word times, and
// the speech a body reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/calendar.h"
#include "engine/core/space.h"
#include "engine/words/head.h"
#include "engine/words/speech.h"
#include "tests/support/scenes.h"
#include "tools/writers/line_writer.h"
#include "tools/writers/operations_writer.h"

namespace vk {
namespace {

using writers::nums;
using writers::operator+;
using writers::text;

// One mebibyte of pool; the dropped-voice test fills all but 64 KiB of it.
constexpr u64 kPoolBytes = 1 << 20;

// Heads in a scene with room for voices in its pool.
struct Talk {
  fixtures::Scene scene{1 << 21, kPoolBytes};
  explicit Talk(std::vector<writers::EntityRow> rows) { EXPECT_TRUE(scene.load(rows)); }
  Entity& head(std::string_view name = "face") { return *scene.find(name); }
  HeadSpeech& speech(std::string_view name = "face") {
    // The entity's state is cast to HeadState, so name must be a head entity.
    return static_cast<HeadState*>(head(name).state)->speech;
  }
  void set(writers::Bytes props, std::string_view name = "face") {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, name, props}})));
  }
  bool voice(std::string_view name, std::uint16_t rate, int samples, std::uint8_t loudness) {
    // writeLine is given 60 ticks a second: 44100 samples at 22050 a second are 2 s, so 120
    // envelope values.
    const int envelope = samples * 60 / rate;  // one value a tick
    const writers::Bytes line = writers::writeLine(
        rate, 60, std::vector<std::uint8_t>(static_cast<std::size_t>(envelope), loudness),
        std::vector<std::int16_t>(static_cast<std::size_t>(samples), 1000));
    // Stored under the hash of its name, the hash a say name holds; the pool's answer is returned
    // for the caller to assert.
    return scene.pool.put(fnv1a(name), line.data(), line.size());
  }
  // Unix seconds some seconds before the scene's moment.
  std::string past(u32 seconds) {
    // sayAt takes decimal Unix seconds, so the scene's moment is converted before subtracting.
    return std::to_string(unixSeconds(scene.space->moment) - seconds);
  }
};

writers::EntityRow face(writers::Bytes props, std::string_view name = "face") {
  // A head row with an empty third field.
  return {name, "head", "", props};
}

// Speech is sampled after each step, and a shape is recorded whenever the position moves: six
// times for the six letters of hello.
TEST(HeadSpeech, a_line_by_letters_moves_the_mouth_letter_by_letter) {
  Talk t({face(text("line", "hello.") + nums("blinks", {0}))});
  std::vector<int> shapes;
  int lastPosition = -1, speaking = 0, talkedMost = 0;
  for (int i = 0; i < 70; ++i) {
    t.scene.step();
    const HeadSpeech& sp = t.speech();
    if (sp.speaking == 0) continue;
    ++speaking;
    EXPECT_EQ(sp.unitTime, 1097);
    if (sp.position != lastPosition) shapes.push_back(sp.shape);
    lastPosition = sp.position;
    // talking is read from the props on each speaking tick; the highest seen must pass 1000, and
    // it is back to 0 when the line is done.
    talkedMost = std::max(talkedMost, t.head().props.num(fnv1a("talking"), 0));
  }
  using namespace face::shape;
  EXPECT_EQ(shapes, (std::vector<int>{aa, ee, ll, ll, oh, rest}));
  EXPECT_EQ(speaking, 51);  // 12 units of 1097/256 tick: done in the 52nd
  EXPECT_GT(talkedMost, 1000);
  EXPECT_EQ(t.head().props.num(fnv1a("talking"), -1), 0);
  // The position ends at 6, the length of hello.
  EXPECT_EQ(t.speech().position, 6);
}

TEST(HeadSpeech, raising_line_count_says_it_again_with_a_new_seed) {
  // The second entity, of kind text, is there so that headSpeech can be seen refusing what isn't a
  // head.
  Talk t({face(text("line", "hello there")), {"sign", "text"}});
  const u32 id = t.head().id;
  t.scene.step();
  craft::Speech s;
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, id, s));
  EXPECT_EQ(s.speaking, 1);
  EXPECT_EQ(s.seed, id);
  EXPECT_STREQ(s.text, "hello there");
  EXPECT_EQ(s.length, 11);
  EXPECT_EQ(s.inConversation, 0);
  // 80 ticks are enough for hello there to finish, after which the text is null.
  for (int i = 0; i < 80; ++i) t.scene.step();
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, id, s));
  EXPECT_EQ(s.speaking, 0);
  EXPECT_EQ(s.text, nullptr);

  // Raising lineCount says the same line again from position 0, with a seed other than the id.
  t.set(nums("lineCount", {4096}));
  t.scene.step();
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, id, s));
  EXPECT_EQ(s.speaking, 1);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.seed, id + 0x9E3779B1u);

  EXPECT_FALSE(craft::headSpeech(*t.scene.space, writers::id("sign"), s));
  EXPECT_FALSE(craft::headSpeech(*t.scene.space, 777, s));
}

TEST(HeadSpeech, a_voice_spreads_the_letters_over_its_samples) {
  Talk t({face(text("line", "abcdefghijklmnopqrst") + writers::names("say", {"voice"}))});
  ASSERT_TRUE(t.voice("voice", 22050, 44100, 200));
  t.scene.step();
  const HeadSpeech& sp = t.speech();
  EXPECT_EQ(sp.voiced, 1);
  // Twenty letters over a 2 s voice of 120 ticks: 120 × 256 / 20 = 1536, in 1/256 of a tick.
  EXPECT_EQ(sp.unitTime, 1536);
  ASSERT_EQ(t.scene.space->sayingCount, 1);
  EXPECT_EQ(t.scene.space->sayings[0].count, 44100u);
  EXPECT_EQ(t.scene.space->sayings[0].rate, 22050);
  // The envelope ends the speech, 120 ticks in.
  int ticks = 1;
  while (t.speech().speaking != 0 && ticks < 200) {
    t.scene.step();
    ++ticks;
  }
  // ticks counts the first step too, so the speech ends on the 121st step, one past the 120
  // envelope values.
  EXPECT_EQ(ticks, 121);
}

TEST(HeadSpeech, a_voice_said_at_a_past_moment_starts_part_way) {
  Talk t({face(writers::names("say", {"voice"}) + text("line", "abcdefghijklmnopqrst"))});
  // 3 s of voice is 180 ticks, so 180 × 256 / 20 = 2304 a unit.
  ASSERT_TRUE(t.voice("voice", 22050, 3 * 22050, 200));
  t.set(text("sayAt", t.past(1)));
  t.scene.step();
  ASSERT_EQ(t.scene.space->sayingCount, 1);
  const Saying& said = t.scene.space->sayings[0];
  // One second in, 22050 samples are skipped and 2 × 22050 remain.
  EXPECT_EQ(said.count, 2u * 22050);
  const Line* voice = &t.speech().voice;
  EXPECT_EQ(said.samples, voice->sound + 22050);
  // 2304/256 tick a unit: the letter due at 60 ticks is the seventh.
  EXPECT_EQ(t.speech().letter, 6);

  // A moment long past plays nothing and still moves the mouth by letters.
  Talk late({face(writers::names("say", {"voice"}) + text("line", "hi"))});
  ASSERT_TRUE(late.voice("voice", 22050, 3 * 22050, 200));
  // 100000 s ago the voice is long over: no saying and voiced 0, yet the letters still move the
  // mouth.
  late.set(text("sayAt", late.past(100000)));
  late.scene.step();
  EXPECT_EQ(late.scene.space->sayingCount, 0);
  EXPECT_EQ(late.speech().voiced, 0);
  EXPECT_EQ(late.speech().speaking, 1);
}

// Nine heads say the same voice in one tick: the sayings fill to kMaxSayings, every head still
// speaks, and the last still keeps its voice.
TEST(HeadSpeech, a_ninth_voice_in_a_tick_moves_the_mouth_without_sound) {
  std::vector<std::string> names;
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < 9; ++i) names.push_back("face" + std::to_string(i));
  for (const std::string& n : names) {
    rows.push_back(face(text("line", "ah") + writers::names("say", {"voice"}), n));
  }
  Talk t(rows);
  ASSERT_TRUE(t.voice("voice", 22050, 22050, 200));
  t.scene.step();
  EXPECT_EQ(t.scene.space->sayingCount, Space::kMaxSayings);
  for (const std::string& n : names) EXPECT_EQ(t.speech(n).speaking, 1) << n;
  EXPECT_EQ(t.speech(names[8]).voiced, 1);
}

TEST(HeadSpeech, a_dropped_voice_ends_the_speech) {
  Talk t({face(text("line", "a long line to say") + writers::names("say", {"voice"}))});
  ASSERT_TRUE(t.voice("voice", 22050, 5 * 22050, 200));
  t.scene.step();
  ASSERT_EQ(t.speech().speaking, 1);
  // Nothing is kept, and a big asset takes the voice's room.
  t.scene.pool.keep = [](void*, u32) { return false; };
  const std::vector<u8> big(kPoolBytes - 64 * 1024, 7);
  ASSERT_TRUE(t.scene.pool.put(fnv1a("big"), big.data(), big.size()));
  t.scene.step();
  EXPECT_EQ(t.speech().speaking, 0);
  // The speech ends and lets go of its voice.
  EXPECT_FALSE(t.speech().voice.bound());
}

TEST(HeadSpeech, word_times_spread_each_word_and_rest_between) {
  Talk t({face(text("line", "hello there") + text("wordTimes", "0 1"))});
  std::vector<int> positions, shapes;
  for (int i = 0; i < 90; ++i) {
    t.scene.step();
    // -9 marks a tick with no speech; wordTimes 0 1 starts hello at tick 0 and there at tick 60.
    positions.push_back(t.speech().speaking != 0 ? t.speech().position : -9);
    shapes.push_back(t.speech().shape);
  }
  // "hello": 5 letters, natural 21 ticks, spread over min(60, 42).
  EXPECT_EQ(positions[0], 0);
  EXPECT_LT(positions[41], 5);
  // From the end of hello at tick 42 until tick 60 the position rests at 5, the blank, with the
  // rest shape.
  for (int i = 42; i < 60; ++i) {
    EXPECT_EQ(positions[static_cast<std::size_t>(i)], 5) << i;
    EXPECT_EQ(shapes[static_cast<std::size_t>(i)], face::shape::rest) << i;
  }
  EXPECT_EQ(positions[60], 6);
  // "there", the last, over its natural 21 ticks.
  EXPECT_EQ(positions[80], 10);
  // there runs from tick 60 for 21 ticks, reaching position 10 at tick 80; at 81 the speech is
  // over.
  EXPECT_EQ(positions[81], -9);
}

// With no line, the mouth follows the voice's loudness: 64 shows ss for seven ticks, then ee,
// while a quieter 20 shows mm at once.
TEST(HeadSpeech, a_voice_without_text_opens_with_its_loudness) {
  Talk t({face(writers::names("say", {"hum"}))});
  ASSERT_TRUE(t.voice("hum", 22050, 22050, 64));  // about a quarter as loud as it can be
  std::vector<int> shapes;
  for (int i = 0; i < 14; ++i) {
    t.scene.step();
    shapes.push_back(t.speech().shape);
  }
  using namespace face::shape;
  EXPECT_EQ(shapes, (std::vector<int>{ss, ss, ss, ss, ss, ss, ss, ee, ee, ee, ee, ee, ee, ee}));

  Talk quiet({face(writers::names("say", {"hum"}))});
  ASSERT_TRUE(quiet.voice("hum", 22050, 22050, 20));
  quiet.scene.step();
  EXPECT_EQ(quiet.speech().shape, mm);
}

}  // namespace
}  // namespace vk
