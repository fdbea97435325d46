// Score and air: when loops and chords sound and how, on the screen's own timbres or an
// instrument, and the ambience levels the air raises.
#include "engine/look/score_air.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"

namespace vk {
namespace score_air_tests {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// A note together with the day clock at the step that produced it.
struct Heard {
  u32 clock;
  Note note;
};

// A scene of the rows at noon on a summer's day; collects the score notes of each step.
struct Sounds {
  fixtures::Scene scene;
  std::vector<Heard> heard;

  // The daily seed is fixed so the loops' phases repeat from run to run.
  explicit Sounds(const std::vector<writers::EntityRow>& rows) {
    EXPECT_TRUE(scene.load(rows));
    Moment& m = scene.space->moment;
    m.hour = 12;
    m.dayOfYear = 61;  // no transposition
    m.dailySeed = 12345;
  }
  Space& space() { return *scene.space; }
  // The space's note list is read after every step, so each step's notes are collected before the
  // next step replaces them.
  void step(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      scene.step();
      for (int n = 0; n < space().noteCount; ++n)
        heard.push_back({space().clock, space().notes[n]});
    }
  }
};

// Each value is scaled to fixed point and written as a numbers record. The tests read each
// triple's first and third numbers as pitch and velocity.
Bytes loops(std::initializer_list<Num> wholes) {
  std::vector<Num> v;
  for (Num w : wholes) v.push_back(w * kOne);
  Bytes out;
  writers::putRecord(out, "loops"_h, kPropNumbers, v.data(), static_cast<u32>(v.size()));
  return out;
}

TEST(Score, a_loop_sounds_once_a_period_at_a_tick_of_its_own) {
  // Two identical entities over 180 ticks give six notes, three each.
  Sounds s({{"a", "score", "", loops({60, 10, 64})}, {"b", "score", "", loops({60, 10, 64})}});
  s.step(180);
  ASSERT_EQ(s.heard.size(), 6u);
  for (std::size_t i = 0; i < s.heard.size(); ++i) {
    EXPECT_EQ(s.heard[i].note.pitch, 60);
    EXPECT_EQ(s.heard[i].note.velocity, 64);
    EXPECT_EQ(s.heard[i].note.voice, 0);
    EXPECT_EQ(s.heard[i].note.pan, -48);
    EXPECT_EQ(s.heard[i].note.length, 300);
  }
  // Each entity's notes fall 60 ticks of the day clock apart; the two entities' apart.
  std::vector<u32> firstOf;
  // Within each entity the note clocks share one remainder mod 60. Sorted, the first three and the
  // last three are equal, and the two groups differ.
  for (const Heard& h : s.heard) firstOf.push_back(h.clock % 60);
  std::sort(firstOf.begin(), firstOf.end());
  EXPECT_EQ(firstOf[0], firstOf[2]);
  EXPECT_EQ(firstOf[3], firstOf[5]);
  EXPECT_NE(firstOf[0], firstOf[3]) << "the entity moves the phase";

  // Another day's seed moves them.
  Sounds other({{"a", "score", "", loops({60, 10, 64})}});
  other.space().moment.dailySeed = 999;
  other.step(60);
  Sounds same({{"a", "score", "", loops({60, 10, 64})}});
  same.step(60);
  ASSERT_EQ(other.heard.size(), 1u);
  ASSERT_EQ(same.heard.size(), 1u);
  EXPECT_NE(other.heard[0].clock % 60, same.heard[0].clock % 60);
}

TEST(Score, small_hours_play_the_first_loop_softer_and_the_key_moves_with_the_days) {
  struct Case {
    int hour;
    int day;
    std::vector<int> pitches;  // of one period, sorted
    int velocity;
  };
  // At hour 3 only the first loop sounds, at 48. At noon the key moves by day: day 1 is -2, 31 is
  // -1, 61 is 0, 91 is +1 (61, 71, 81), 121 is +2, and 151 is back to -2.
  const Case cases[] = {
      {3, 61, {60}, 48},           {12, 61, {60, 70, 80}, 64}, {12, 1, {58, 68, 78}, 64},
      {12, 31, {59, 69, 79}, 64},  {12, 91, {61, 71, 81}, 64}, {12, 121, {62, 72, 82}, 64},
      {12, 151, {58, 68, 78}, 64},
  };
  for (const Case& c : cases) {
    Sounds s({{"a", "score", "", loops({60, 10, 64, 70, 10, 64, 80, 10, 64})}});
    s.space().moment.hour = c.hour;
    s.space().moment.dayOfYear = c.day;
    s.step(60);
    std::vector<int> pitches;
    for (const Heard& h : s.heard) {
      pitches.push_back(h.note.pitch);
      EXPECT_EQ(h.note.velocity, c.velocity) << c.hour << " on " << c.day;
    }
    std::sort(pitches.begin(), pitches.end());
    EXPECT_EQ(pitches, c.pitches) << c.hour << " on " << c.day;
  }
}

TEST(Score, a_chord_sounds_once_at_its_tick) {
  struct Case {
    const char* name;
    Bytes props;
    u32 tick;
    std::size_t notes;
  };
  const Bytes chord = nums("chord", {60 * kOne, 64 * kOne, 67 * kOne});
  // At 60 ticks a second, "chordAt" of 2 s lands on tick 120, while 82 falls within the first
  // tick. Ten pitches are cut to eight.
  const Case cases[] = {
      {"at 0", chord, 1, 3},
      {"at 0.02", chord + nums("chordAt", {82}), 1, 3},
      {"at 2 s", chord + nums("chordAt", {2 * kOne}), 120, 3},
      {"ten notes keep eight",
       nums("chord", {1 * kOne, 2 * kOne, 3 * kOne, 4 * kOne, 5 * kOne, 6 * kOne, 7 * kOne,
                      8 * kOne, 9 * kOne, 10 * kOne}),
       1, 8},
  };
  for (const Case& c : cases) {
    // A velocity of 200 clamps to 127, the bell timbre is voice 2, and a hold of 0 gives a length
    // of 1.
    Sounds s({{"a", "score", "",
               c.props + names("timbre", {"bell"}) + nums("chordVelocity", {200 * kOne}) +
                   nums("hold", {0})}});
    std::size_t before = 0;
    // Every one of the 130 ticks is checked, so the chord must not sound before or after its tick.
    for (u32 t = 1; t <= 130; ++t) {
      s.step(1);
      EXPECT_EQ(s.heard.size() - before, t == c.tick ? c.notes : 0u) << c.name << " tick " << t;
      before = s.heard.size();
    }
    ASSERT_EQ(s.heard.size(), c.notes) << c.name;
    EXPECT_EQ(s.heard[0].note.velocity, 127) << c.name;
    EXPECT_EQ(s.heard[0].note.voice, 2) << c.name;
    EXPECT_EQ(s.heard[0].note.length, 1) << c.name;
    EXPECT_EQ(s.heard[1].note.pan, 5) << c.name;
    EXPECT_EQ(s.heard[2].note.pan, -39) << c.name;
  }
}

TEST(Score, an_instrument_takes_the_notes_on_its_strip_and_quiet_silences_all) {
  const Bytes chord = nums("chord", {60 * kOne, 64 * kOne});
  // Each instrument takes a strip in entity order: the first is 0 and the second is 1. Channel 3
  // shows in the status as 0x90 | 2.
  Sounds s({{"first", "score", "", chord + names("instrument", {"fm"})},
            {"second", "score", "",
             chord + names("instrument", {"chip"}) + nums("channel", {3 * kOne})}});
  s.step(1);
  // Notes sent to an instrument go out as MIDI events and never reach the note list.
  EXPECT_TRUE(s.heard.empty());
  ASSERT_EQ(s.space().midiCount, 4);
  const u8 status[4] = {0x90, 0x90, 0x92, 0x92};
  const u16 strip[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.space().midi[i].status, status[i]) << i;
    EXPECT_EQ(s.space().midi[i].target, strip[i]) << i;
    EXPECT_EQ(s.space().midi[i].data1, i % 2 == 0 ? 60 : 64) << i;
    EXPECT_EQ(s.space().midi[i].data2, 70) << i;
  }

  // The chord's tick falls inside the quiet stretch. After it, six ticks are enough for one loop
  // note.
  Sounds quiet({{"a", "score", "", chord + loops({60, 1, 64})}});
  quiet.space().quiet = 1;
  quiet.step(20);
  EXPECT_TRUE(quiet.heard.empty());
  quiet.space().quiet = 0;
  quiet.step(6);
  EXPECT_EQ(quiet.heard.size(), 1u) << "the loop again, the chord's tick long gone";
}

TEST(Air, raises_wind_fire_and_crickets) {
  struct Case {
    const char* name;
    std::vector<Bytes> entities;
    Num summer, daylight;
    i32 unease;
    u8 fire, wind, crickets;
  };
  // Two winds give the larger value, not the sum. The second wind number counts only in winter,
  // and 200 + 200 saturates at 255. Crickets need a warm summer and a daylight below 1024; half
  // unease halves them to 100, and full unease silences them.
  const Case cases[] = {
      {"two winds", {nums("wind", {100 * kOne}), nums("wind", {200 * kOne})}, 0, 0, 0, 0, 200, 0},
      {"cold wind in winter", {nums("wind", {0, 100 * kOne})}, 0, 0, 0, 0, 100, 0},
      {"cold wind in summer", {nums("wind", {0, 100 * kOne})}, 4096, 0, 0, 0, 0, 0},
      {"wind beyond 255", {nums("wind", {200 * kOne, 200 * kOne})}, 0, 0, 0, 0, 255, 0},
      {"fire", {nums("fire", {300 * kOne})}, 0, 0, 0, 255, 0, 0},
      {"crickets on a warm night", {nums("crickets", {200 * kOne})}, 4096, 1023, 0, 0, 0, 200},
      {"crickets half warm", {nums("crickets", {200 * kOne})}, 2457, 0, 0, 0, 0, 89},
      {"crickets by day", {nums("crickets", {200 * kOne})}, 4096, 1024, 0, 0, 0, 0},
      {"crickets in a cool summer", {nums("crickets", {200 * kOne})}, 1843, 0, 0, 0, 0, 0},
      {"crickets at full unease", {nums("crickets", {200 * kOne})}, 4096, 0, 4096, 0, 0, 0},
      {"crickets at half unease", {nums("crickets", {200 * kOne})}, 4096, 0, 2048, 0, 0, 100},
  };
  for (const Case& c : cases) {
    std::vector<writers::EntityRow> rows;
    // This local array hides writers::names for the rest of the loop body.
    const std::string names[] = {"a", "b"};
    for (std::size_t i = 0; i < c.entities.size(); ++i) {
      rows.push_back({names[i], "air", "", c.entities[i]});
    }
    // Each case gets a fresh scene, and the levels are read after a single step.
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(rows)) << c.name;
    scene.space->moment.summer = c.summer;
    scene.space->moment.daylight = c.daylight;
    scene.space->unease = c.unease;
    scene.step();
    EXPECT_EQ(scene.space->fire, c.fire) << c.name;
    EXPECT_EQ(scene.space->wind, c.wind) << c.name;
    EXPECT_EQ(scene.space->crickets, c.crickets) << c.name;
  }
}

}  // namespace score_air_tests
}  // namespace vk
