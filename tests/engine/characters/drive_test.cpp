// The drive kind: its sources, the curve and the range, "times" and "follow", the sky's
// colours, expressions compiled only when their text changes, and what it writes on a target
// that has no room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/numbers.h"
#include "engine/characters/reactive.h"
#include "engine/core/hash.h"
#include "engine/look/sky.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::drive_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Unchecked cast of the entity's state, so it is only valid for an entity loaded with the drive
// kind.
DriveState& stateOf(const Entity& e) {
  return *static_cast<DriveState*>(e.state);
}

// Collects every number stored under `key`, in order, with -1 as the fallback for each read. An
// absent key counts zero and gives an empty vector.
std::vector<Num> numbersOf(const Entity& e, u32 key) {
  std::vector<Num> out;
  for (int i = 0; i < e.props.count(key); ++i) out.push_back(e.props.at(key, i, -1));
  return out;
}

// Adds a "from" name choosing the drive's source to the props in `before`. The helpers below build
// props the same way.
Bytes from(std::string_view source, Bytes before = {}) {
  return names("from", {source}, std::move(before));
}

// A drive "d" setting the lamp's "level", stepped so that its step sees tick `tick`.
struct Drive : ::testing::Test {
  fixtures::Scene scene;

  // The lamp row goes first, with one "level" number of -1, so every drive listed after it can
  // target it by name.
  void load(std::vector<writers::EntityRow> rows) {
    rows.insert(rows.begin(), {"lamp", "group", {}, nums("level", {-1})});
    ASSERT_TRUE(scene.load(rows));
  }
  // The failure message names the entity that was looked for.
  Entity& get(std::string_view name) const {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
  // Setting the tick one short lets the step itself reach `tick`. For example, stepTo(60) stores
  // 59 and the drives see 60.
  void stepTo(u32 tick) {
    scene.space->tick = tick - 1;
    scene.step();
  }
};

// Points the drive at the lamp's "level" prop, ahead of the drive's own props.
Bytes onLamp(Bytes props) {
  return names("of", {"lamp"}, names("prop", {"level"}, std::move(props)));
}

TEST_F(Drive, reads_its_sources) {
  struct Case {
    const char* name;
    Bytes props;
    Num level;
  };
  // The moment set below gives these numbers. Minute 30 plus 30.5 s is 30.5, so 30 * 4096 + 2048.
  // The clock is 21 * 3600 + 30 * 60 + 30 = 77430 s plus 0.5. "time" is 120 ticks (tick 119
  // stepped once), which at 60 a second is 2 s. A moon phase of 32768 reads as full, 4096.
  const Case cases[] = {
      {"value by default", nums("value", {num(0.75)}), 3072},
      {"an unknown source reads value", from("weather", nums("value", {num(2)})), 8192},
      {"minute and its seconds", from("minute"), 30 * 4096 + 2048},
      {"hour and its minutes", from("hour"), 21 * 4096 + 2048},
      {"daylight", from("daylight"), 1111},
      {"warmth", from("warmth"), 2222},
      {"a full moon", from("moon"), 4096},
      {"unease", from("unease"), 3333},
      {"an expression of the clock", from("expr", writers::text("expr", "clock")),
       77430 * 4096 + 2048},
      {"an expression of the time", from("expr", writers::text("expr", "time")), 2 * 4096},
      {"an expression that does not compile", from("expr", writers::text("expr", "1 +")), 0},
      {"an expression missing", from("expr"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh scene, so no drive state or moment carries over from the case before.
    fixtures::Scene one;
    ASSERT_TRUE(one.load(
        {{"lamp", "group", {}, nums("level", {-1})}, {"d", "drive", {}, onLamp(c.props)}}));
    // The moment and unease are written after load but before the step, so the drive's single step
    // reads them.
    Moment& m = one.space->moment;
    m.hour = 21, m.minute = 30, m.second = 30, m.millisecond = 500;
    m.daylight = 1111, m.summer = 2222, m.moonPhase = 32768;
    one.space->unease = 3333;
    one.space->tick = 119;
    one.step();
    // The lamp's level and the drive's own result must agree for every single-output source.
    EXPECT_EQ(numbersOf(*one.find("lamp"), "level"_h), std::vector<Num>{c.level});
    EXPECT_EQ(stateOf(*one.find("d")).result, c.level);
  }
}

TEST_F(Drive, waves_and_seconds_follow_the_tick) {
  load({{"d", "drive", {}, onLamp(from("wave", nums("every", {num(4)})))},
        {"e", "drive", {}, from("wave")},
        {"s", "drive", {}, from("seconds")}});
  // The wave's phase depends on the drive's id, so the test finds the first tick at or after 240
  // where id + tick is a multiple of 240. That is the period for "every" 4 s at 60 ticks a second.
  // Quarters of the period then land on 0, 2048, 4096, 2048, 0.
  const u32 id = get("d").id;
  // The tick whose id + tick starts a period of 240.
  u32 start = 240;
  while ((id + start) % 240u != 0) ++start;
  struct Case {
    u32 tick;
    Num wave;
  };
  for (const Case c : {Case{start, 0}, Case{start + 60, 2048}, Case{start + 120, 4096},
                       Case{start + 180, 2048}, Case{start + 240, 0}}) {
    SCOPED_TRACE(c.tick - start);
    stepTo(c.tick);
    EXPECT_EQ(get("lamp").props.num("level"_h, -1), c.wave);
  }
  // Another id is out of step.
  int differ = 0;
  // "e" differs in id and has no "every". Of the 35 ticks sampled (1, 8, … 239), more than 20 must
  // give a different result from "d".
  for (u32 tick = 1; tick < 240; tick += 7) {
    stepTo(tick);
    differ += stateOf(get("d")).result != stateOf(get("e")).result;
  }
  EXPECT_GT(differ, 20);

  struct Seconds {
    u32 tick;
    Num seconds;
  };
  // Seconds count ticks / 60 in 4096ths and wrap every 216000 ticks. Tick 215999 gives 215999 *
  // 4096 / 60 = 14745531 (truncated), and tick 216000 starts again at 0.
  for (const Seconds c : {Seconds{60, 4096}, Seconds{90, 6144}, Seconds{215999, 14745531},
                          Seconds{216000, 0}, Seconds{216060, 4096}}) {
    SCOPED_TRACE(c.tick);
    stepTo(c.tick);
    EXPECT_EQ(stateOf(get("s")).result, c.seconds);
  }
}

TEST_F(Drive, passes_through_the_curve_onto_the_range) {
  // A rising-then-falling curve through (0, 0), (0.5, 1) and (1, 0). Inputs outside it take the
  // nearest end point's output, which is 0 at both ends.
  const Bytes rise = nums("map", {0, 0, num(0.5), num(1), num(1), 0});
  struct Case {
    const char* name;
    Bytes props;
    std::vector<Num> level;
  };
  // Outputs follow low + hold * (high - low), one per high. For example, hold 0.5 with highs 1,
  // 0.5, 0 gives 2048, 1024, 0, and a single low is used for every high. Hold 0.3 is 1229, and on
  // 10..20 it adds 1229 * 40960 >> 12 = 12290 to num(10). An odd number left after the map's pairs
  // is ignored. A map of one number applies no curve, and only the first 16 highs are written.
  const Case cases[] = {
      {"below the curve", nums("value", {num(-1)}, rise), {0}},
      {"at its start", nums("value", {0}, rise), {0}},
      {"rising", nums("value", {num(0.25)}, rise), {2048}},
      {"at its peak", nums("value", {num(0.5)}, rise), {4096}},
      {"falling", nums("value", {num(0.75)}, rise), {2048}},
      {"above the curve", nums("value", {num(2)}, rise), {0}},
      {"a lone number after the last pair",
       nums("value", {num(2)}, nums("map", {0, 0, kOne, 100, 7})),
       {100}},
      {"between later points",
       nums("value", {num(0.5)}, nums("map", {0, 0, 0, 100, kOne, 200})),
       {150}},
      {"one map number is none", nums("value", {num(0.5)}, nums("map", {num(9)})), {2048}},
      {"three lows and highs",
       nums("hold", {num(0.5)}, nums("low", {0, 0, 0}, nums("high", {kOne, num(0.5), 0}))),
       {2048, 1024, 0}},
      {"one low for three highs",
       nums("hold", {num(0.5)}, nums("low", {0}, nums("high", {kOne, kOne, num(2)}))),
       {2048, 2048, 4096}},
      {"hold 0.3 with the defaults", nums("hold", {num(0.3)}, nums("value", {num(5)})), {1229}},
      {"hold on a range",
       nums("hold", {num(0.3)}, nums("low", {num(10)}, nums("high", {num(20)}))),
       {num(10) + 12290}},
      {"the most outputs is 16",
       nums("hold", {kOne},
            nums("high", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene one;
    // The lamp row has no "level" here, so the drive's outputs alone decide how many numbers it
    // gets.
    ASSERT_TRUE(one.load({{"lamp", "group"}, {"d", "drive", {}, onLamp(c.props)}}));
    one.step();
    EXPECT_EQ(numbersOf(*one.find("lamp"), "level"_h), c.level);
  }
}

// Spans wider than 32 bits multiply without overflow, and a range as wide as a Num holds.
TEST_F(Drive, a_curve_and_range_across_every_number) {
  // "d" maps 0 through a line from -kNumMax to kNumMax, which should give about 0. "e" holds
  // kNumMax across a range of the same full width. Neither may count a problem.
  load({{"d",
         "drive",
         {},
         onLamp(nums("value", {0}, nums("map", {-kNumMax, -kNumMax, kNumMax, kNumMax})))},
        {"e",
         "drive",
         {},
         nums("hold", {kNumMax}, nums("low", {-kNumMax}, nums("high", {kNumMax})))}});
  EXPECT_NEAR(get("lamp").props.num("level"_h, -1), 0, 8);
  EXPECT_EQ(scene.space->problems, 0u);
}

TEST_F(Drive, follows_and_multiplies_by_other_drives) {
  // Drives run in row order. "d" multiplies its outputs 1 and 2 by "half" (0.5), giving 2048 and
  // 4096. "copy" follows "later", which comes after it. "lost" follows a name that does not exist.
  // "whole" multiplies by the lamp, which is not a drive. "mapped" sends half's 0.5 through a line
  // to 2, giving 4096.
  load({{"half", "drive", {}, nums("value", {num(0.5)})},
        {"d",
         "drive",
         {},
         onLamp(names("times", {"half"},
                      nums("hold", {kOne}, nums("low", {0, 0}, nums("high", {kOne, num(2)})))))},
        {"copy", "drive", {}, names("follow", {"later"}, nums("value", {num(9)}))},
        {"later", "drive", {}, nums("value", {num(0.25)})},
        {"lost", "drive", {}, names("follow", {"nothing"}, nums("value", {num(9)}, from("sky")))},
        {"whole", "drive", {}, names("times", {"lamp"}, nums("value", {num(0.75)}))},
        {"mapped", "drive", {}, names("follow", {"half"}, nums("map", {0, 0, kOne, num(2)}))}});
  // The drive's result is its first output, 2048, while the lamp receives both outputs.
  EXPECT_EQ(numbersOf(get("lamp"), "level"_h), (std::vector<Num>{2048, 4096}));
  EXPECT_EQ(stateOf(get("d")).result, 2048);
  // A drive later in order is read as it was on the tick before: at make, nothing yet.
  EXPECT_EQ(stateOf(get("copy")).result, 0);
  scene.step();
  // One step later, "copy" reads later's 0.25 (1024) instead of its own value of 9.
  EXPECT_EQ(stateOf(get("copy")).result, 1024);
  // Following a missing drive gives 0, overriding both the value and the sky source.
  EXPECT_EQ(stateOf(get("lost")).result, 0);
  // A "times" target that is not a drive leaves the value unscaled: 0.75 is 3072.
  EXPECT_EQ(stateOf(get("whole")).result, 3072);
  EXPECT_EQ(stateOf(get("mapped")).result, 4096);
  // Expressions naming a drive bare read its result.
  EXPECT_EQ(parts::readNumber(*scene.space, get("lamp"), writers::id("half"), 0, 0, false), 2048);
}

TEST_F(Drive, writes_the_sky_as_it_is) {
  // The sky source writes the three top colour channels, each times kOne, onto the lamp. "times" a
  // zero drive and a constant map of 3 must change nothing. "h" writes the horizon's bottom
  // colours onto the lamp's "ground".
  load({{"d",
         "drive",
         {},
         onLamp(from("sky", names("times", {"zero"}, nums("map", {0, num(3), kOne, num(3)}))))},
        {"h", "drive", {}, names("of", {"lamp"}, names("prop", {"ground"}, from("horizon")))},
        {"zero", "drive", {}, nums("value", {0})}});
  scene.step();
  u8 top[3], bottom[3];
  skyColours(scene.space->moment, top, bottom);
  EXPECT_EQ(numbersOf(get("lamp"), "level"_h),
            (std::vector<Num>{top[0] * kOne, top[1] * kOne, top[2] * kOne}));
  EXPECT_EQ(numbersOf(get("lamp"), "ground"_h),
            (std::vector<Num>{bottom[0] * kOne, bottom[1] * kOne, bottom[2] * kOne}));
  EXPECT_EQ(stateOf(get("d")).result, top[0] * kOne);
}

TEST_F(Drive, compiles_an_expression_only_when_its_text_changes) {
  // "1 +" does not compile and drives 0. "e" comes after "d", so it reads d's result from the same
  // tick.
  load({{"d", "drive", {}, onLamp(from("expr", writers::text("expr", "1 +")))},
        {"e", "drive", {}, from("expr", writers::text("expr", "d + 1"))}});
  EXPECT_EQ(get("lamp").props.num("level"_h, -1), 0);
  // Changing the text makes the drive compile it again on the next step: 0.5 is 2048, and "d + 1"
  // is 1.5, or 6144.
  ASSERT_TRUE(scene.space->setText(writers::id("d"), "expr"_h, "0.5"));
  scene.step();
  EXPECT_EQ(get("lamp").props.num("level"_h, -1), 2048);
  EXPECT_EQ(stateOf(get("e")).result, 6144);
  // Unchanged text keeps the program it has, whatever is put there.
  ASSERT_TRUE(expr::compile("3", stateOf(get("d")).program, nullptr));
  scene.step();
  EXPECT_EQ(get("lamp").props.num("level"_h, -1), 3 * kOne);
  // New text replaces the hand-made program: 0.25 is 1024.
  ASSERT_TRUE(scene.space->setText(writers::id("d"), "expr"_h, "0.25"));
  scene.step();
  EXPECT_EQ(get("lamp").props.num("level"_h, -1), 1024);
}

TEST_F(Drive, a_flicker_moves_by_its_ease) {
  // An ease of 0 keeps the first flicker value for good. An ease of 3 must change the result on
  // more than 15 of 20 steps and stay within 0..4095.
  load({{"still", "drive", {}, from("flicker", nums("ease", {0}))},
        {"jumpy", "drive", {}, from("flicker", nums("ease", {num(3)}))}});
  const Num first = stateOf(get("still")).result;
  EXPECT_EQ(first, stateOf(get("still")).flicker);
  int moved = 0;
  Num last = stateOf(get("jumpy")).result;
  for (int i = 0; i < 20; ++i) {
    scene.step();
    EXPECT_EQ(stateOf(get("still")).result, first);
    const Num now = stateOf(get("jumpy")).result;
    EXPECT_GE(now, 0);
    EXPECT_LT(now, 4096);
    moved += now != last;
    last = now;
  }
  EXPECT_GT(moved, 15);
}

TEST_F(Drive, a_target_without_room_keeps_its_value) {
  // The first step writes 8 numbers. After that, the lamp's props are refilled so "level" has one
  // number and almost no free room is left.
  load({{"d", "drive", {}, onLamp(nums("hold", {kOne}, nums("high", {1, 2, 3, 4, 5, 6, 7, 8})))},
        {"quiet", "drive", {}, nums("value", {num(0.5)})}});
  EXPECT_EQ(numbersOf(get("lamp"), "level"_h), (std::vector<Num>{1, 2, 3, 4, 5, 6, 7, 8}));
  // One number again, and the rest of the buffer taken.
  Props& props = get("lamp").props;
  // A head followed by room for 255 zeroed numbers, with the first number -1, so one record can
  // describe a prop of up to 255 numbers.
  struct {
    Prop head;
    Num values[255];
  } record = {};
  record.head = {"level"_h, 1, kPropNumbers, 0};
  record.values[0] = -1;
  ASSERT_TRUE(props.set(record.head));
  // Each pass adds a new key sized to the free room, costing 8 bytes for the head plus 4 per
  // number, capped at 255. For example, 100 free bytes gives 23 numbers. The loop stops once fewer
  // than 12 bytes remain, which is too little for a head and one number.
  for (u32 key = 1; props.capacity - props.used >= 12; ++key) {
    const int room = (props.capacity - props.used - 8) / 4;
    record.head = {key, static_cast<u8>(room < 255 ? room : 255), kPropNumbers, 0};
    ASSERT_TRUE(props.set(record.head));
  }
  // With no room for 8 numbers, the target keeps its single -1 on every step. The drive still
  // computes its result (1 * 1 = 1) without counting a problem.
  for (int tick = 0; tick < 3; ++tick) {
    scene.step();
    EXPECT_EQ(numbersOf(get("lamp"), "level"_h), std::vector<Num>{-1});
  }
  EXPECT_EQ(stateOf(get("d")).result, 1);
  EXPECT_EQ(scene.space->problems, 0u);
  // A drive with no target is unaffected by the full lamp and still computes 0.5.
  EXPECT_EQ(stateOf(get("quiet")).result, 2048);
}

}  // namespace
}  // namespace vk::drive_tests
