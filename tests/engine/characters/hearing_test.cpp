// The hearing kind: a track's analysis read at the scene's moment (frames, beats, looping, a
// start in Unix time, the day the time holds at), the assets it refuses whatever sizes they
// state, and live records: the request bits, peaks, the bass average and beats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/characters/hearing.h"
#include "engine/characters/reactive.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "tests/support/scenes.h"
#include "tools/writers/hearing_writer.h"
#include "tools/writers/heightmap_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::hearing_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::HearingSpec;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

using Outputs = std::array<Num, hearing::kOutputs>;
constexpr Outputs kSilent = {0, 0, 0, 0, 0, 0};
constexpr std::string_view kTrack = "song#hearing";

Outputs outputsOf(const Entity& e) {
  const u32 keys[hearing::kOutputs] = {"level"_h,  "bass"_h, "mid"_h,
                                       "treble"_h, "beat"_h, "beats"_h};
  Outputs out;
  for (int i = 0; i < hearing::kOutputs; ++i)
    out[static_cast<std::size_t>(i)] = e.props.num(keys[i], -1);
  return out;
}

std::string shown(const Outputs& o) {
  std::string s;
  for (Num v : o) s += std::to_string(v) + " ";
  return s;
}

// A hearing "h" of `kTrack` with these properties, the asset put in the scene's library
// (none when `asset` is null), stepped so that its step sees tick `tick`.
Outputs heardAt(const Bytes* asset, const Bytes& props, u32 tick) {
  fixtures::Scene scene;
  if (asset != nullptr) {
    EXPECT_TRUE(scene.pool.put(fnv1a(kTrack), asset->data(), asset->size()));
  }
  EXPECT_TRUE(scene.load({{"h", "hearing", {}, names("track", {kTrack}, props)}}));
  scene.space->tick = tick - 1;
  scene.step();
  EXPECT_EQ(scene.space->listening, 0);
  return outputsOf(*scene.find("h"));
}

// 60 frames a second, 4 bytes a frame, 120 frames: frame 90 is {255, 128, 0, 1} and frame 30
// {10, 20, 30, 40}; beats in the frames given.
Bytes song(std::vector<u32> beats, u16 bytesPerFrame = 4, u16 fps = 60) {
  HearingSpec spec;
  spec.fps = fps;
  spec.bytesPerFrame = bytesPerFrame;
  spec.frames = 120;
  spec.bands.resize(120, {0, 0, 0, 0});
  spec.bands[90] = {255, 128, 0, 1};
  spec.bands[30] = {10, 20, 30, 40};
  spec.beats = std::move(beats);
  return writers::writeHearing(spec);
}

TEST(Hearing, reads_its_track_at_the_scenes_moment) {
  const u32 now = unixSeconds(Moment());
  const std::vector<u32> beats = {3, 40, 85, 95};
  const Outputs frame90 = {4096, 2056, 0, 16, 2731, 3 * 4096};
  struct Case {
    const char* name;
    Bytes asset;
    Bytes props;
    u32 tick;
    Outputs heard;
  };
  const Case cases[] = {
      {"1.5 s in reads frame 90, a beat five frames back", song(beats), {}, 90, frame90},
      {"the last beat twenty frames back",
       song({3, 40, 70, 95}),
       {},
       90,
       {4096, 2056, 0, 16, 0, 3 * 4096}},
      {"a beat in the frame itself", song({90}), {}, 90, {4096, 2056, 0, 16, 4096, 4096}},
      {"a beat in the next frame is not heard yet", song({91}), {}, 90, {4096, 2056, 0, 16, 0, 0}},
      {"bytes past the four bands are skipped", song(beats, 6), {}, 90, frame90},
      {"loop 0 past the end", song(beats), nums("loop", {0}), 150, kSilent},
      {"loop 1 starts again, beats counted from the start",
       song(beats),
       nums("loop", {num(1)}),
       150,
       {160, 321, 481, 642, 0, 4096}},
      {"looping is the default", song(beats), {}, 150, {160, 321, 481, 642, 0, 4096}},
      {"a start 10 s ahead", song(beats), writers::text("startedAt", std::to_string(now + 10)), 90,
       kSilent},
      {"a start 10 s ahead, not looping", song(beats),
       writers::text("startedAt", std::to_string(now + 10), nums("loop", {0})), 90, kSilent},
      {"a start of 0 counts from the scene's", song(beats), writers::text("startedAt", "0"), 90,
       frame90},
      {"a start 1.5 s ago, in the scene's first tick", song(beats),
       writers::text("startedAt", std::to_string(now - 2) + ".5"), 1, frame90},
      // Two frames a second: the quarter second is less than a frame, so only a beat in the
      // frame itself is heard.
      {"2 fps, a beat in the frame", song({2}, 4, 2), {}, 60, {0, 0, 0, 0, 4096, 4096}},
      {"2 fps, the frame after the beat", song({2}, 4, 2), {}, 90, {0, 0, 0, 0, 0, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outputs heard = heardAt(&c.asset, c.props, c.tick);
    EXPECT_EQ(heard, c.heard) << shown(heard);
  }
}

TEST(Hearing, counts_beats_across_the_beat_words) {
  HearingSpec spec;
  spec.frames = 100;
  spec.beats = {0, 31, 32, 63, 64, 99};
  const Bytes asset = writers::writeHearing(spec);
  hearing::Track track;
  ASSERT_TRUE(hearing::trackOf(asset.data(), asset.size(), track));
  const std::pair<u32, int> counted[] = {{0, 1},  {30, 1}, {31, 2}, {32, 3},
                                         {62, 3}, {63, 4}, {64, 5}, {99, 6}};
  for (const auto& [frame, beats] : counted) {
    Num out[hearing::kOutputs] = {};
    hearing::outputsAt(track, frame, out);
    EXPECT_EQ(out[5], beats * 4096) << "frame " << frame;
  }
}

TEST(Hearing, uses_no_asset_whose_sizes_do_not_fit) {
  HearingSpec loud;
  loud.frames = 3;
  loud.bytesPerFrame = 5;  // 15 bytes of frames, one of padding, one beat word: 32 bytes
  loud.fill = 255;
  const Bytes whole = writers::writeHearing(loud);
  ASSERT_EQ(whole.size(), 32u);
  auto cut = [](Bytes b, std::size_t size) {
    b.resize(size);
    return b;
  };
  auto stretched = [](Bytes b, std::size_t size) {
    b.resize(size, 0xFF);
    return b;
  };
  Bytes otherMagic = whole;
  otherMagic[3] = '2';
  struct Case {
    const char* name;
    Bytes asset;
    bool used;
  };
  const Case cases[] = {
      {"the whole asset", whole, true},
      {"with bytes after it", stretched(whole, 40), true},
      {"11 bytes", cut(whole, 11), false},
      {"another magic", otherMagic, false},
      {"0 frames", writers::hearingHeader(60, 4, 0), false},
      {"0 frames a second", stretched(writers::hearingHeader(0, 4, 1), 20), false},
      {"3 bytes a frame", stretched(writers::hearingHeader(60, 3, 1), 20), false},
      {"one byte short", cut(whole, 31), false},
      {"short of its frames", cut(whole, 26), false},
      {"a heightmap", writers::writeHeightmap(2, 2, {1, 2, 3, 4}), false},
      // Frames times bytes a frame wraps to 4 in 32 bits.
      {"0x40000001 frames of 4 bytes in 40 bytes",
       stretched(writers::hearingHeader(60, 4, 0x40000001u), 40), false},
      // Here the frames wrap to 4 bytes in 32 bits and the 2065 beat words do fit: only
      // 64-bit sizes refuse it.
      {"66050 frames of 65026 bytes in 8276 bytes",
       stretched(writers::hearingHeader(60, 65026, 66050), 8276), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hearing::Track track;
    EXPECT_EQ(hearing::trackOf(c.asset.data(), c.asset.size(), track), c.used);
    const Outputs heard = heardAt(&c.asset, {}, 1);
    EXPECT_EQ(heard[0], c.used ? 4096 : 0);
    if (!c.used) {
      EXPECT_EQ(heard, kSilent) << shown(heard);
    }
  }
  EXPECT_EQ(heardAt(nullptr, {}, 1), kSilent) << "not in the library";
}

// With no start the time is the scene's, formed in 64 bits and held after a day of ticks.
TEST(Hearing, follows_the_scenes_time_for_a_day_and_then_holds) {
  HearingSpec spec;
  spec.frames = 1000;
  for (u32 i = 0; i < spec.frames; ++i) {
    spec.bands.push_back({static_cast<u8>(i & 255), static_cast<u8>(i >> 8), 7, 0});
  }
  const Bytes asset = writers::writeHearing(spec);
  // Frame 999: 231 and 3; frame 0: 0 and 0; 7 in the third band marks the asset as read.
  const Outputs frame999 = {3710, 48, 112, 0, 0, 0};
  const Outputs frame0 = {0, 0, 112, 0, 0, 0};
  EXPECT_EQ(heardAt(&asset, {}, 5000000), frame999);
  EXPECT_EQ(heardAt(&asset, {}, 5184000), frame0);
  EXPECT_EQ(heardAt(&asset, {}, 4000000000u), frame0);

  fixtures::Scene scene;
  ASSERT_TRUE(
      scene.load({{"h", "hearing", {}, {}},
                  {"ahead",
                   "hearing",
                   {},
                   writers::text("startedAt", std::to_string(unixSeconds(Moment()) + 10))}}));
  scene.space->tick = 5000000;
  EXPECT_EQ(sinceStarted(*scene.space, *scene.find("h")), 83333333);
  EXPECT_EQ(sinceStarted(*scene.space, *scene.find("ahead")), -10000);
}

TEST(Hearing, drives_follow_what_it_hears) {
  HearingSpec spec;
  spec.frames = 60;
  spec.fill = 255;
  const Bytes asset = writers::writeHearing(spec);
  fixtures::Scene scene;
  ASSERT_TRUE(scene.pool.put(fnv1a(kTrack), asset.data(), asset.size()));
  ASSERT_TRUE(
      scene.load({{"h", "hearing", {}, names("track", {kTrack})},
                  {"lamp", "group", {}, nums("level", {-1})},
                  {"d",
                   "drive",
                   {},
                   names("of", {"lamp"}, names("prop", {"level"}, names("from", {"expr"}))) +
                       writers::text("expr", "h.level")}}));
  scene.step();
  EXPECT_EQ(scene.find("lamp")->props.num("level"_h, -1), 4096);

  const schema::KindRow* row = schema::find("hearing");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->count, schema::kHearingRows);
  EXPECT_TRUE(schema::names("hearing"_h, "from"_h));
  EXPECT_TRUE(schema::names("hearing"_h, "track"_h));
}

// A hearing "h" of a live source, with the shared block the scene reads: the microphone's
// record, then what plays.
struct Listener {
  fixtures::Scene scene;
  u8 block[40] = {};
  const u8* given = block;

  explicit Listener(std::string_view from) {
    EXPECT_TRUE(scene.load({{"h", "hearing", {}, names("from", {from})}}));
  }
  void record(int source, i32 level, i32 bass, i32 mid, i32 treble, u8 valid = 1) {
    u8* r = block + 20 * source;
    const i32 values[4] = {level, bass, mid, treble};
    for (int i = 0; i < 4; ++i) {
      const u32 v = static_cast<u32>(values[i]);
      for (int b = 0; b < 4; ++b) r[4 * i + b] = static_cast<u8>(v >> (8 * b));
    }
    r[16] = valid;
  }
  Outputs step() {
    scene.space->sharedInputs = given;
    scene.step();
    return outputsOf(*scene.find("h"));
  }
  const HearingState& state() const {
    return *static_cast<const HearingState*>(scene.find("h")->state);
  }
};

TEST(HearingLive, asks_for_its_source_every_tick_and_reads_0_without_one) {
  struct Case {
    const char* name;
    const char* from;
    bool records;
    i32 value;
    u8 valid;
    u8 bit;
  };
  const Case cases[] = {
      {"no records", "microphone", false, 0, 0, 1},
      {"the zeroed block", "microphone", true, 0, 0, 1},
      {"values not marked valid", "microphone", true, 5000, 0, 1},
      {"negative values", "microphone", true, -5000, 1, 1},
      {"what plays, no records", "playing", false, 0, 0, 2},
      {"what plays, the zeroed block", "playing", true, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener live(c.from);
    if (!c.records) live.given = nullptr;
    for (int source = 0; source < 2; ++source) {
      live.record(source, c.value, c.value, c.value, c.value, c.valid);
    }
    for (int t = 0; t < 40; ++t) {
      EXPECT_EQ(live.step(), kSilent) << "tick " << t;
      EXPECT_EQ(live.scene.space->listening, c.bit) << "tick " << t;
    }
    EXPECT_EQ(live.state().beatCount, 0u);
  }
}

// Bass in one-tick pulses of 1000 over 50 between them (silence before the first), the other
// bands steady at 300: the ticks a beat was counted on.
std::vector<u32> beatTicks(Listener& live, const std::vector<u32>& pulses, u32 ticks) {
  std::vector<u32> heard;
  u32 counted = 0;
  for (u32 t = 1; t <= ticks; ++t) {
    const bool pulse = std::find(pulses.begin(), pulses.end(), t) != pulses.end();
    const bool begun = t >= pulses.front();
    live.record(1, 300, pulse ? 1000 : begun ? 50 : 0, 300, 300);
    const Outputs o = live.step();
    if (o[5] != static_cast<Num>(counted * 4096)) {
      heard.push_back(t);
      counted = static_cast<u32>(o[5] / 4096);
      EXPECT_EQ(o[4], 4096) << "tick " << t;
    }
  }
  return heard;
}

TEST(HearingLive, counts_a_beat_for_each_pulse_of_bass_a_quarter_second_apart) {
  struct Case {
    const char* name;
    std::vector<u32> pulses;
    std::vector<u32> beats;
  };
  const Case cases[] = {
      {"every 30 ticks",
       {30, 60, 90, 120, 150, 180, 210, 240, 270, 300},
       {30, 60, 90, 120, 150, 180, 210, 240, 270, 300}},
      {"10 ticks apart count once", {30, 40}, {30}},
      {"then one 30 ticks on", {30, 40, 70}, {30, 70}},
      {"15 ticks apart count twice", {30, 45}, {30, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener live("playing");
    EXPECT_EQ(beatTicks(live, c.pulses, c.pulses.back() + 20), c.beats);
  }
}

TEST(HearingLive, hears_its_own_record_and_lets_the_beat_fall_over_a_quarter_second) {
  Listener live("playing");
  std::vector<Outputs> heard;
  for (u32 t = 1; t <= 45; ++t) {
    // The microphone's record pulses every other tick; only what plays is heard.
    live.record(0, 9000, t % 2 == 0 ? 9000 : 0, 9000, 9000);
    live.record(1, 200, t == 30 ? 1000 : t > 30 ? 50 : 0, 100, 90);
    heard.push_back(live.step());
  }
  // At the pulse every band is at its peak.
  EXPECT_EQ(heard[29], (Outputs{4096, 4096, 4096, 4096, 4096, 4096}));
  // Five ticks on the bass peak has fallen by 1/512 a tick to 995: 50 reads 205.
  EXPECT_EQ(heard[34], (Outputs{4096, 205, 4096, 4096, 2731, 4096}));
  EXPECT_EQ(heard[43][4], 274);
  EXPECT_EQ(heard[44][4], 0);
  EXPECT_EQ(heard[44][5], 4096);
  EXPECT_EQ(live.scene.space->listening, 2);
}

TEST(HearingLive, a_quiet_source_writes_its_values_and_counts_no_beats) {
  Listener live("microphone");
  Outputs last = kSilent;
  for (u32 t = 1; t <= 200; ++t) {
    live.record(0, 41, t % 30 == 0 ? 80 : 10, 82, 0);
    last = live.step();
  }
  EXPECT_EQ(live.state().beatCount, 0u);
  EXPECT_LE(live.state().bassPeak, 82u);
  // Measured against 0.02: 41 is half, 82 all.
  EXPECT_EQ(last[0], 2048);
  EXPECT_EQ(last[2], 4096);
  EXPECT_EQ(last[4], 0);
  EXPECT_EQ(last[5], 0);
}

}  // namespace
}  // namespace vk::hearing_tests
