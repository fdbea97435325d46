// The film's outward faces: its clips, the tick a shot's transition blends from, the
// timeline's JSON description and the "VKT1" time messages that steer it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/timeline_fixture.h"

namespace vk {
namespace film_tests {

using fixtures::filmScene;
using fixtures::Timed;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// A film of three shots of a second each, one second in: the second labelled and dissolving in,
// moved into by an easing the description knows, the third by one it does not.
Bytes threeShots(Num loop = 0) {
  return writers::writeScene(
      {{"cam", "camera", {}, nums("begin", {kOne}) + nums("loop", {loop})},
       {"a", "shot", "cam", nums("seconds", {kOne}) + nums("dip", {2048})},
       {"b", "shot", "cam",
        nums("seconds", {kOne}) + nums("dissolve", {2048}) + names("by", {"glide"}) +
            writers::text("label", "say \"hi\"\nnow")},
       {"c", "shot", "cam", nums("seconds", {kOne}) + names("by", {"wobble"})}},
      fnv1a("three"));
}

std::string json(Suite& s, u64 capacity = 1 << 16) {
  std::vector<char> out(capacity);
  const u64 n = s.timelineJson(out.data(), capacity);
  return std::string(out.data(), n);
}

// The text of a member's value, up to the next comma or closing bracket.
std::string member(const std::string& text, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "(missing)";
  const std::size_t from = at + key.size();
  return text.substr(from, text.find_first_of(",}", from) - from);
}

// A "VKT1" message at an aligned address.
struct Message {
  alignas(4) u8 bytes[20] = {'V', 'K', 'T', '1'};
  Message(u8 kind, i32 value, i32 second = 0) {
    bytes[4] = kind;
    std::memcpy(bytes + 8, &value, 4);
    std::memcpy(bytes + 12, &second, 4);
  }
};

TEST(Film, clips_come_in_film_order_with_their_transitions_in_ticks) {
  Timed t(threeShots());
  Clip clips[4];
  ASSERT_EQ(t.s().shots(clips, 2), 3) << "the count, though only two were asked for";
  EXPECT_EQ(clips[0].id, writers::id("a"));
  EXPECT_EQ(clips[0].start, 60);
  EXPECT_EQ(clips[0].ticks, 60);
  EXPECT_EQ(clips[0].by, fnv1a("cut"));
  EXPECT_EQ(clips[0].dip, 30);
  EXPECT_EQ(clips[0].label, nullptr);
  EXPECT_EQ(clips[1].start, 120);
  EXPECT_EQ(clips[1].dissolve, 30);
  EXPECT_EQ(clips[1].by, fnv1a("glide"));
  EXPECT_STREQ(clips[1].label, "say \"hi\"\nnow");

  t.s().timelineOn = 0;
  EXPECT_EQ(t.s().shots(clips, 4), 0);
}

TEST(Film, the_tick_a_transition_blends_from) {
  Timed t(threeShots());
  struct Case {
    u32 tick;
    i64 kept;
  };
  const Case cases[] = {
      {30, -1},    // before the film begins
      {70, -1},    // within the first clip, which has no earlier picture
      {130, 119},  // ten ticks into the second, dissolving in over 30
      {120, 119},  // its first tick
      {149, 119},  // the last tick of the dissolve
      {150, -1},   // past it
      {185, -1},   // the third cuts in
      {400, -1},   // past the end, in the last clip
  };
  for (const Case& c : cases) EXPECT_EQ(t.s().keptFor(c.tick), c.kept) << c.tick;

  // Round a looping film the first clip blends from the end of the last.
  Timed looping(threeShots(kOne));
  EXPECT_EQ(looping.s().keptFor(250), -1) << "the third clip cuts in";
  Timed dissolving(
      writers::writeScene({{"cam", "camera", {}, nums("loop", {kOne})},
                           {"a", "shot", "cam", nums("seconds", {kOne}) + nums("dissolve", {kOne})},
                           {"b", "shot", "cam", nums("seconds", {kOne})}},
                          fnv1a("round")));
  EXPECT_EQ(dissolving.s().keptFor(10), -1) << "not yet round";
  EXPECT_EQ(dissolving.s().keptFor(130), 119) << "round once, ten ticks into the first clip";
  t.s().timelineOn = 0;
  EXPECT_EQ(t.s().keptFor(130), -1);
}

TEST(Film, a_transition_into_a_shot_counts_without_a_dissolve) {
  Timed t(writers::writeScene(
      {{"cam", "camera"},
       {"a", "shot", "cam", nums("seconds", {kOne})},
       {"b", "shot", "cam", nums("seconds", {kOne}) + names("transition", {"whip"})},
       {"c", "shot", "cam", nums("seconds", {kOne}) + names("transition", {"dip"})}},
      fnv1a("whip")));
  EXPECT_EQ(t.s().keptFor(65), 59) << "within the whip's 0.4 s";
  EXPECT_EQ(t.s().keptFor(90), -1) << "after it";
  EXPECT_EQ(t.s().keptFor(125), -1) << "a dip blends from nothing";
}

TEST(Film, describes_the_timeline_as_json) {
  fixtures::Screen off;
  ASSERT_TRUE(off.start());
  EXPECT_EQ(json(*off.suite), "{\"timed\":false}");

  Timed t(threeShots());
  const std::string text = json(*t.suite);
  EXPECT_EQ(text.rfind("{\"timed\":true,\"tick\":0,\"t\":0.000,\"playing\":true,\"rate\":1.000,"
                       "\"length\":4.000,\"lengthTicks\":240,\"loops\":false,\"loop\":null,"
                       "\"shot\":-1,\"exact\":true,\"lanes\":[{\"lane\":\"shots\",\"camera\":\"",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("{\"index\":1,\"id\":\"" +
                      [] {
                        char hex[9];
                        std::snprintf(hex, sizeof hex, "%08x", writers::id("b"));
                        return std::string(hex);
                      }() +
                      "\",\"start\":2.000,\"seconds\":1.000,\"startTick\":120,\"ticks\":60,"
                      "\"by\":\"glide\",\"dissolve\":0.500,\"label\":\"say \\\"hi\\\" now\"}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"by\":\"cut\",\"dip\":0.500}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ticks\":60,\"by\":\"cut\"}]}]}"), std::string::npos)
      << "an unknown easing is a cut; no music lanes follow\n"
      << text;

  struct Case {
    u32 tick;
    const char* t;
    const char* shot;
  };
  for (const Case c : {Case{1, "0.017", "-1"}, Case{60, "1.000", "0"}, Case{61, "1.017", "0"},
                       Case{150, "2.500", "1"}, Case{239, "3.983", "2"}}) {
    ASSERT_TRUE(t.s().seek(c.tick));
    const std::string now = json(*t.suite);
    EXPECT_EQ(member(now, "t"), c.t) << c.tick;
    EXPECT_EQ(member(now, "shot"), c.shot) << c.tick;
  }
  t.s().rate(1024);
  t.s().loop(30, 90);
  t.s().play(false);
  t.s().liveChanged = 1;
  const std::string changed = json(*t.suite);
  EXPECT_EQ(member(changed, "rate"), "0.250");
  EXPECT_EQ(member(changed, "playing"), "false");
  EXPECT_EQ(member(changed, "exact"), "false");
  EXPECT_NE(changed.find("\"loop\":[0.500,1.500]"), std::string::npos) << changed;
}

TEST(Film, a_description_that_does_not_fit_is_empty) {
  Timed t(threeShots());
  const std::string whole = json(*t.suite);
  ASSERT_FALSE(whole.empty());
  std::vector<char> out(whole.size() + 1, 'x');
  EXPECT_EQ(t.s().timelineJson(out.data(), whole.size() + 1), whole.size());
  EXPECT_EQ(std::string(out.data()), whole);
  EXPECT_EQ(t.s().timelineJson(out.data(), whole.size()), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(t.s().timelineJson(nullptr, 100), 0u);
  EXPECT_EQ(t.s().timelineJson(out.data(), 0), 0u);
}

TEST(Film, the_music_lanes_follow_the_shots_lane) {
  const Bytes scene =
      writers::writeScene({{"cam", "camera"},
                           {"a", "shot", "cam"},
                           {"seq", "sequence", {}, writers::text("notes", "C:4 E:4")}},
                          fnv1a("music"));
  Timed t(scene);
  const std::string text = json(*t.suite);
  const std::size_t shots = text.find("{\"lane\":\"shots\"");
  const std::size_t music = text.find(",{\"lane\":\"sequence\"");
  ASSERT_NE(shots, std::string::npos) << text;
  ASSERT_NE(music, std::string::npos) << text;
  EXPECT_LT(shots, music);
  EXPECT_EQ(text.substr(text.size() - 2), "]}");
  // The lanes need their room too.
  std::vector<char> out(music + 4);
  EXPECT_EQ(t.s().timelineJson(out.data(), out.size()), 0u);
}

TEST(Film, time_messages_play_pause_seek_loop_and_jump) {
  Timed t(threeShots());
  // The rate in thousandths of real time, within a quarter and twice.
  struct RateCase {
    i32 value;
    Num rate;
  };
  for (const RateCase c :
       {RateCase{100, 1024}, RateCase{1000, 4096}, RateCase{5000, 8192}, RateCase{500, 2048}}) {
    const Message m(4, c.value);
    ASSERT_TRUE(t.s().timeMessage(m.bytes, 16)) << c.value;
    EXPECT_EQ(t.s().playbackRate, c.rate) << c.value;
  }

  ASSERT_TRUE(t.s().timeMessage(Message(3, 50).bytes, 16));
  EXPECT_EQ(t.scene().tick, 50u);
  ASSERT_TRUE(t.s().timeMessage(Message(8, -7).bytes, 16));
  EXPECT_EQ(t.scene().tick, 0u) << "below 0 counts as 0";
  ASSERT_TRUE(t.s().timeMessage(Message(7, 25).bytes, 16));
  EXPECT_EQ(t.scene().tick, 25u);
  EXPECT_EQ(t.s().timelinePlaying, 0) << "stepping pauses";
  ASSERT_TRUE(t.s().timeMessage(Message(7, -100).bytes, 16));
  EXPECT_EQ(t.scene().tick, 0u);
  ASSERT_TRUE(t.s().timeMessage(Message(1, 0).bytes, 16));
  EXPECT_EQ(t.s().timelinePlaying, 1);
  ASSERT_TRUE(t.s().timeMessage(Message(2, 0).bytes, 16));
  EXPECT_EQ(t.s().timelinePlaying, 0);

  // A loop outside the tick seeks to its start; one ending at 0 clears it where it stands.
  ASSERT_TRUE(t.s().timeMessage(Message(5, 100, 160).bytes, 16));
  EXPECT_EQ(t.s().loopStart, 100u);
  EXPECT_EQ(t.s().loopEnd, 160u);
  EXPECT_EQ(t.scene().tick, 100u);
  ASSERT_TRUE(t.s().timeMessage(Message(5, 130, 0).bytes, 16));
  EXPECT_EQ(t.s().loopStart, 130u);
  EXPECT_EQ(t.s().loopEnd, 130u);
  EXPECT_EQ(t.scene().tick, 100u);

  // Jumps to a clip's start; the clip count itself is out of range.
  ASSERT_TRUE(t.s().timeMessage(Message(6, 2).bytes, 16));
  EXPECT_EQ(t.scene().tick, 180u);
  EXPECT_FALSE(t.s().timeMessage(Message(6, 3).bytes, 16));
  EXPECT_FALSE(t.s().timeMessage(Message(6, -1).bytes, 16));
  EXPECT_EQ(t.scene().tick, 180u);

  // Unknown kinds are accepted and ignored.
  const i32 seeks = t.s().seekCount;
  EXPECT_TRUE(t.s().timeMessage(Message(9, 5).bytes, 16));
  EXPECT_TRUE(t.s().timeMessage(Message(0, 5).bytes, 16));
  EXPECT_EQ(t.s().seekCount, seeks);
}

TEST(Film, malformed_time_messages_are_refused) {
  Timed t(threeShots());
  const Message m(3, 40);
  struct Case {
    const char* name;
    const void* bytes;
    u64 size;
  };
  const Message wrong = [] {
    Message w(3, 40);
    w.bytes[3] = '2';
    return w;
  }();
  const Case cases[] = {
      {"15 bytes", m.bytes, 15},
      {"odd address", m.bytes + 1, 16},
      {"null", nullptr, 16},
      {"another magic", wrong.bytes, 16},
  };
  for (const Case& c : cases) EXPECT_FALSE(t.s().timeMessage(c.bytes, c.size)) << c.name;
  EXPECT_EQ(t.scene().tick, 0u);

  fixtures::Screen off;
  ASSERT_TRUE(off.start());
  EXPECT_FALSE(off.suite->timeMessage(m.bytes, 16)) << "the timeline is off";
}

}  // namespace film_tests
}  // namespace vk
