// The replay player against recordings the recorder made: a whole run fed back gives the same
// inputs and state tick by tick; hashes that differ, broken and far records, a growing file,
// the screen's own aspect, and what `finish` takes after the last step.
#include <gtest/gtest.h>

#include <string>

#include "engine/suite/suite.h"
#include "tests/engine/games/replay_fixture.h"

namespace vk::replay_player_tests {
namespace {

using replay_fixture::Buffer;
using replay_fixture::kFinalHashAt;
using replay_fixture::kLastTickAt;
using replay_fixture::kTotalAt;
using replay_fixture::Played;
using replay_fixture::Recorded;
using namespace vk::literals;

// What a scene was given for one tick, to compare the played run with the recorded one.
struct Given {
  Pad pad;
  u16 pressed = 0;
  Num aspect = 0;
  i32 unease = 0, uneaseTicks = 0;
  u8 quiet = 0, screen = 0, team = 0;
  Touch touch;
  // Copied whole by givenOf but compared through sameSlots, so only the fields that sameSlots
  // names decide equality.
  PlayerSlot players[Space::kMaxPlayers];
  // Stays all zero when the scene has no shared inputs bound.
  u8 hearing[40] = {};
  u32 hash = 0;  // after the tick
};

// Compares each pad axis, trigger and button word, then `in`, screen, team and the full kNameBytes
// of the name, all field by field, so nothing else a slot holds affects the result.
bool sameSlots(const PlayerSlot* a, const PlayerSlot* b) {
  for (int i = 0; i < Space::kMaxPlayers; ++i) {
    if (a[i].pad.buttons != b[i].pad.buttons || a[i].pad.leftX != b[i].pad.leftX ||
        a[i].pad.leftY != b[i].pad.leftY || a[i].pad.rightX != b[i].pad.rightX ||
        a[i].pad.rightY != b[i].pad.rightY || a[i].pad.leftTrigger != b[i].pad.leftTrigger ||
        a[i].pad.rightTrigger != b[i].pad.rightTrigger || a[i].in != b[i].in ||
        a[i].screen != b[i].screen || a[i].team != b[i].team ||
        std::memcmp(a[i].name, b[i].name, PlayerSlot::kNameBytes) != 0) {
      return false;
    }
  }
  return true;
}

// Takes what the scene holds just before its step, together with the pad and presses handed to
// that step; `hash` stays 0 until the caller fills it after the step.
Given givenOf(const Space& s, const Pad& pad, u16 pressed) {
  Given g;
  g.pad = pad;
  g.pressed = pressed;
  g.aspect = s.aspect;
  g.unease = s.unease;
  g.uneaseTicks = s.uneaseTicks;
  g.quiet = s.quiet;
  g.screen = s.screen;
  g.team = s.team;
  g.touch = s.touch;
  // Copies all kMaxPlayers slots at once, so every later edit to the scene's slots stays out of
  // the snapshot.
  std::memcpy(static_cast<void*>(g.players), s.players, sizeof g.players);
  // Only the first 40 bytes are taken, matching the size of `hearing`.
  if (s.sharedInputs != nullptr) std::memcpy(g.hearing, s.sharedInputs, 40);
  return g;
}

// 700 ticks of everything the recorder takes: pad parts, presses that the buttons hide,
// touch, players joining, renamed and leaving, every screen field, hearing, operations,
// direct changes, presses and calms.
std::vector<Given> recordEverything(Recorded& r) {
  std::vector<Given> run;
  Space& s = r.space();
  u8 hearing[40] = {};
  s.sharedInputs = hearing;
  const u32 box = writers::id("box");
  const u32 label = writers::id("label");
  for (u32 t = 0; t < 700; ++t) {
    Pad pad;
    // Buttons cycle in blocks of 7 ticks: ticks 0..6 hold 0x0011, 7..13 hold 0x0100, 14..20 hold
    // nothing, and then the cycle repeats.
    pad.buttons = static_cast<u16>((t / 7) % 3 == 0 ? 0x0011 : (t / 7) % 3 == 1 ? 0x0100 : 0);
    pad.leftX = static_cast<i8>((t / 5) % 40);
    pad.rightY = static_cast<i8>(-static_cast<i32>((t / 11) % 30));
    pad.leftTrigger = static_cast<u8>((t / 13) * 9);
    // Pressed means down now but not down on the previous recorded tick. At t = 7: 0x0100 &
    // ~0x0011 = 0x0100. At t = 0 every held button counts as pressed.
    u16 pressed = static_cast<u16>(pad.buttons & ~(t == 0 ? 0 : run.back().pad.buttons));
    // 0x0800 never shows in `buttons`, so this press appears only in `pressed`.
    if (t % 50 == 17) pressed |= 0x0800;  // down and up within the tick
    s.aspect = t < 300 ? 7282 : 5461;
    // Unease jumps to 700 at tick 100 and then counts down one per tick. The level always comes
    // from uneaseLevel, so the value follows that function's slope.
    if (t == 100) s.uneaseTicks = 700;
    if (s.uneaseTicks > 0 && t != 100) s.uneaseTicks -= 1;
    s.unease = uneaseLevel(s.uneaseTicks);
    s.quiet = (t / 90) % 2;
    s.screen = t < 400 ? 2 : 3;
    s.team = t < 500 ? 1 : 0;
    // Cleared every tick so that only bytes 0, 16 and 24 carry values.
    for (int i = 0; i < 40; ++i) hearing[i] = 0;
    hearing[0] = static_cast<u8>(t / 20);
    hearing[16] = t > 50 ? 1 : 0;
    hearing[24] = static_cast<u8>(t / 30);
    s.touch = Touch();
    if (t % 60 < 10) {
      s.touch.fingers = 1;
      s.touch.x = static_cast<i32>(t) * 100;
      s.touch.gestures = t % 60 == 9 ? 16 : 0;
    }
    // Slot 2 joins at 30, holds buttons from t & 0x30 while 30 < t < 200, is renamed at 150 and
    // leaves at 250.
    PlayerSlot& p = s.players[2];
    if (t == 30) {
      p.in = 1;
      p.screen = 4;
      p.team = 2;
      std::strcpy(p.name, "ann");
    }
    if (t > 30 && t < 200) p.pad.buttons = static_cast<u16>(t & 0x30);
    if (t == 150) std::strcpy(p.name, "annabel");
    if (t == 250) p.in = 0;  // leaving changes only the flag
    PlayerSlot& q = s.players[15];
    if (t == 60) {
      q.in = 1;
      // The name fills all kNameBytes with 'z', leaving no room for a terminator inside the name
      // field.
      std::memset(q.name, 'z', PlayerSlot::kNameBytes);
      q.pad.rightX = -5;
    }
    // Operations are applied at ticks 3, 100, 197, and so on, each one moving the box's x to the
    // tick number.
    if (t % 97 == 3) {
      const writers::Bytes ops = writers::writeOperations(
          {{writers::kSet, "box", writers::nums("at", {static_cast<Num>(t), 4096, 0})}});
      s.apply(ops.data(), ops.size());
    }
    if (t == 120) s.setText(label, "text"_h, "changed");
    if (t == 121) s.setName(box, "mode"_h, "spin"_h);
    if (t % 130 == 5) s.pressFrom(box);
    if (t == 333) s.calm();
    // The snapshot comes before the step and the hash after it, and the player loop compares in
    // the same order.
    Given g = givenOf(s, pad, pressed);
    s.step(pad, pressed, s.moment);
    g.hash = replay::stateHash(s);
    run.push_back(g);
  }
  s.sharedInputs = nullptr;
  return run;
}

TEST(Player, a_whole_recording_feeds_the_same_inputs_and_state_every_tick) {
  Recorded r(1 << 18);
  ASSERT_TRUE(r.begin(1 << 18));
  const std::vector<Given> run = recordEverything(r);
  const u64 length = r.end();
  // A full recorder would drop records, and the tick-by-tick comparison below would then fail for
  // a reason other than the player.
  ASSERT_EQ(r.recorder.full, 0);

  Played p(r.bytes, r.buffer.data(), length);
  ASSERT_NE(p.player.file, nullptr);
  EXPECT_EQ(p.player.lastTick, 700u);
  for (u32 t = 0; t < 700; ++t) {
    Pad pad;
    u16 pressed = 0;
    // `before` both fills pad and pressed and writes the recorded scene fields into the space,
    // which givenOf reads back on the next line.
    ASSERT_TRUE(p.player.before(p.space(), pad, pressed)) << t;
    const Given& g = run[t];
    const Given now = givenOf(p.space(), pad, pressed);
    // Compares the first 8 bytes of each Pad.
    EXPECT_EQ(std::memcmp(&now.pad, &g.pad, 8), 0) << "pad at " << t;
    EXPECT_EQ(now.pressed, g.pressed) << t;
    EXPECT_EQ(now.aspect, g.aspect) << t;
    EXPECT_EQ(now.unease, g.unease) << t;
    EXPECT_EQ(now.uneaseTicks, g.uneaseTicks) << t;
    EXPECT_EQ(now.quiet, g.quiet) << t;
    EXPECT_EQ(now.screen, g.screen) << t;
    EXPECT_EQ(now.team, g.team) << t;
    EXPECT_EQ(std::memcmp(&now.touch, &g.touch, sizeof(Touch)), 0) << "touch at " << t;
    EXPECT_TRUE(sameSlots(now.players, g.players)) << "players at " << t;
    EXPECT_EQ(std::memcmp(now.hearing, g.hearing, 40), 0) << "hearing at " << t;
    // The clock is derived from the header's start moment at the next tick, the same way
    // Played::tick does it.
    p.space().step(pad, pressed, replay::clockAt(p.player.start(), p.space().tick + 1));
    // ASSERT rather than EXPECT, because once the state differs every later tick would report too.
    ASSERT_EQ(replay::stateHash(p.space()), g.hash) << "state after " << t;
  }
  Pad pad;
  u16 pressed = 0;
  EXPECT_FALSE(p.player.before(p.space(), pad, pressed));
  // 0 means no recorded state hash disagreed with the played state.
  EXPECT_EQ(p.player.firstDiffering, 0u);
  EXPECT_TRUE(p.player.finish(p.space()));
}

// begin followed at once by end leaves exactly the 60-byte header. finish is expected to succeed
// only when the played scene is untouched at tick 0, and to fail when its tick or its state
// differs.
TEST(Player, a_header_only_file_feeds_no_tick_and_finishes_only_where_it_began) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  ASSERT_EQ(r.end(), 60u);
  struct Case {
    const char* what;
    void (*change)(Space&);
    bool finished;
  };
  const Case cases[] = {
      {"at tick 0", [](Space&) {}, true},
      {"a tick on", [](Space& s) { s.tick = 1; }, false},
      {"another state", [](Space& s) { s.find(writers::id("box"))->parent = 9; }, false},
  };
  for (const Case& c : cases) {
    Played p(r.bytes, r.buffer.data(), 60);
    c.change(p.space());
    Pad pad;
    u16 pressed = 0;
    EXPECT_FALSE(p.player.before(p.space(), pad, pressed)) << c.what;
    EXPECT_EQ(p.player.finish(p.space()), c.finished) << c.what;
  }
}

// The second step changes nothing, so the recorder writes no record for it. The player must then
// repeat the last pad and report no presses.
TEST(Player, a_tick_without_records_repeats_the_pad_with_nothing_pressed) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  Pad pad;
  pad.buttons = 0x12;
  pad.leftY = -4;
  pad.rightTrigger = 200;
  r.step(pad, 0x12);
  r.step(pad, 0);
  const u64 length = r.end();
  Played p(r.bytes, r.buffer.data(), length);
  Pad out;
  u16 pressed = 0;
  // Consumes the first tick, which carries the 0x12 press; the next `before` reads the empty
  // second tick.
  ASSERT_TRUE(p.tick());
  ASSERT_TRUE(p.player.before(p.space(), out, pressed));
  EXPECT_EQ(out.buttons, 0x12);
  EXPECT_EQ(out.leftY, -4);
  EXPECT_EQ(out.rightTrigger, 200);
  EXPECT_EQ(pressed, 0);
}

// The played box is reparented at tick 400. The test expects the first state hash checked after
// that to be at 481, and the mismatch at 721 to leave it unchanged.
TEST(Player, the_first_differing_state_hash_is_kept) {
  Recorded r(1 << 16);
  ASSERT_TRUE(r.begin(1 << 16));
  for (int t = 0; t < 800; ++t) r.step();
  const u64 length = r.end();
  Played p(r.bytes, r.buffer.data(), length);
  for (int t = 0; t < 800; ++t) {
    if (t == 400) p.space().find(writers::id("box"))->parent = 9;  // differs from here on
    ASSERT_TRUE(p.tick()) << t;
    if (t == 600) {
      EXPECT_EQ(p.player.firstDiffering, 481u);
    }
  }
  EXPECT_EQ(p.player.firstDiffering, 481u) << "721 differs as well";
  EXPECT_FALSE(p.player.finish(p.space()));
}

TEST(Player, extend_follows_a_growing_file_and_never_shrinks_it) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  r.step(Pad(), 0);
  // The header total after one step, which the player opens with.
  const u64 early = r.buffer.u32At(kTotalAt);
  Played p(r.bytes, r.buffer.data(), early);
  ASSERT_EQ(p.player.lastTick, 1u);
  Pad pad;
  pad.buttons = 1;
  for (int i = 0; i < 3; ++i) r.step(pad, 0);
  const u64 grown = r.buffer.u32At(kTotalAt);
  ASSERT_GT(grown, early);

  // A length below the header's total is ignored: size and lastTick keep their earlier values.
  p.player.extend(grown - 1);  // a length below the header's total
  EXPECT_EQ(p.player.size, early);
  EXPECT_EQ(p.player.lastTick, 1u);
  // The header total is lowered below the size the player already has, and extend must not shrink
  // to it.
  r.buffer.put32(kTotalAt, static_cast<u32>(early - 1));  // a total that shrank
  p.player.extend(grown);
  EXPECT_EQ(p.player.size, early);
  r.buffer.put32(kTotalAt, static_cast<u32>(grown));
  p.player.extend(grown);
  EXPECT_EQ(p.player.size, grown);
  EXPECT_EQ(p.player.lastTick, 4u);
  EXPECT_EQ(p.player.ended, 0);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.tick());
  // With ended still 0, the player stops at lastTick 4 instead of failing.
  EXPECT_FALSE(p.tick()) << "waits at the last tick written";

  const u64 whole = r.end();
  // After end, the same buffer carries the end flags and final hash, so extend sets `ended` and
  // finish can check the hash.
  p.player.extend(whole);
  EXPECT_EQ(p.player.ended, 1);
  EXPECT_TRUE(p.player.finish(p.space())) << "the final hash came with the end";
}

TEST(Player, keeping_the_screens_aspect_reads_the_recorded_one_and_leaves_it) {
  Recorded r;
  r.space().aspect = 9000;
  ASSERT_TRUE(r.begin(4096));
  r.step();
  r.space().aspect = 9100;
  r.step();
  const u64 length = r.end();
  for (const u8 keep : {u8{0}, u8{1}}) {
    Played p(r.bytes, r.buffer.data(), length);
    // With screenAspect set, the player still reads each recorded aspect into `current` but leaves
    // the played scene's aspect as it is.
    p.player.screenAspect = keep;
    p.space().aspect = 5000;
    ASSERT_TRUE(p.tick());
    EXPECT_EQ(p.space().aspect, keep != 0 ? 5000 : 9000);
    ASSERT_TRUE(p.tick());
    EXPECT_EQ(p.space().aspect, keep != 0 ? 5000 : 9100);
    EXPECT_EQ(p.player.current.aspect, 9100) << "read either way";
  }
}

// A header, then raw record bytes, with the header made to cover them.
struct Appended {
  // Builds a 60-byte header-only recording, appends raw bytes at the recorder's length, and
  // rewrites the header's total and last tick so open accepts those bytes.
  Recorded r;
  u64 length = 0;
  Appended(const std::vector<u8>& bytes, u32 lastTick) {
    r.begin(4096);
    r.end();
    for (const u8 b : bytes) r.buffer[r.recorder.length++] = b;
    length = r.recorder.length;
    r.buffer.put32(kTotalAt, static_cast<u32>(length));
    r.buffer.put32(kLastTickAt, lastTick);
  }
};

// Low 5 bits hold the tick delta and the top 3 bits hold the kind. A delta of 31 means a varint
// follows. Example: lead(1, kind 5) = 1 | 160 = 161.
constexpr u8 lead(u32 delta, u8 kind) {
  return static_cast<u8>(delta | kind << 5);
}

// A lead byte and its delta varint for a delta of 31 or more.
std::vector<u8> farLead(u32 delta, u8 kind) {
  std::vector<u8> out = {lead(31, kind)};
  for (u32 v = delta - 31;; v >>= 7) {
    out.push_back(static_cast<u8>(v >= 0x80 ? (v & 0x7F) | 0x80 : v));
    if (v < 0x80) break;
  }
  return out;
}

TEST(Player, broken_records_fail_the_tick_and_the_finish) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  };
  const u8 event = replay::kEvent;
  const u8 field = replay::kField;
  // Each case is one malformed record at tick 1. A fifth varint byte holds bits 28 to 34, so 0x10
  // there sets bit 32, and the 6-byte case has five continuation bytes.
  const Case cases[] = {
      {"event 9", {lead(1, event), 9}},
      {"scene field 6", {lead(1, field), 6, 0, 0, 0, 0}},
      {"slot 0", {lead(1, event), 7, 0, 0}},
      {"slot 17", {lead(1, event), 7, 17, 0}},
      {"a 65-byte name", {lead(1, event), 7, 1, 16, 65}},
      {"operations past the end", {lead(1, replay::kOps), 40, 0, 0}},
      {"a 6-byte delta varint", {lead(31, 0), 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {"a fifth varint byte above 32 bits", {lead(31, 0), 0x80, 0x80, 0x80, 0x80, 0x10}},
      {"a press cut off", {lead(1, event), 1, 5, 0}},
      {"a world with no world state", {lead(1, event), 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each case must fail the tick, set `failed`, and also make finish fail.
  for (const Case& c : cases) {
    Appended a(c.bytes, 1);
    Played p(a.r.bytes, a.r.buffer.data(), a.length);
    EXPECT_FALSE(p.tick()) << c.what;
    EXPECT_EQ(p.player.failed, 1) << c.what;
    EXPECT_FALSE(p.player.finish(p.space())) << c.what;
  }
}

TEST(Player, a_record_stamped_before_the_fed_tick_or_2_to_the_31_after_fails) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    u32 sceneTick;  // where the played scene stands when a tick is fed
    bool fed;
  };
  // Ticks count from 0 before the first record; a scene at tick t is fed t + 1.
  std::vector<u8> almost = farLead(0x80000000u, 0);
  almost.push_back(1);
  std::vector<u8> far = farLead(0x80000001u, 0);
  far.push_back(1);
  // In the first case the record is at tick 2, but a scene at tick 2 is fed tick 3, which is past
  // the record.
  const Case cases[] = {
      {"stamped one tick before", {lead(2, 0), 1}, 2, false},
      {"2^31 - 1 after: waits", almost, 0, true},
      {"2^31 after", far, 0, false},
  };
  for (const Case& c : cases) {
    Appended a(c.bytes, 3);
    Played p(a.r.bytes, a.r.buffer.data(), a.length);
    p.space().tick = c.sceneTick;
    Pad pad;
    u16 pressed = 0;
    EXPECT_EQ(p.player.before(p.space(), pad, pressed), c.fed) << c.what;
    EXPECT_EQ(p.player.failed, c.fed ? 0 : 1) << c.what;
    if (!c.fed) {
      EXPECT_FALSE(p.player.finish(p.space())) << c.what;
    }
  }
}

TEST(Player, finish_skips_a_calms_aspect_after_the_last_step_and_refuses_field_9) {
  struct Case {
    const char* what;
    bool calmed;  // else a field of sub-code 9 is written by hand
    bool finished;
  };
  // A calm after the last step writes an aspect field and a calm event that finish has to take. A
  // hand-written field sub-code 9 must make finish fail, yet the state still matches the final
  // hash.
  for (const Case c : {Case{"an aspect by a calm", true, true}, Case{"field 9", false, false}}) {
    Recorded r;
    ASSERT_TRUE(r.begin(4096));
    r.step();
    r.step();
    if (c.calmed) {
      r.space().aspect = 6000;
      r.space().calm();
    } else {
      // Writes a field lead for the next tick and then only the sub-code byte 9.
      ASSERT_TRUE(r.recorder.record(r.space().tick + 1, replay::kField));
      r.buffer[r.recorder.length++] = 9;
    }
    const u64 length = r.end();
    if (c.calmed) {
      // The aspect field at the boundary: lead, 128 + 0, 4 bytes; then the calm event.
      ASSERT_EQ(r.buffer[length - 7], replay::kAtBoundary + replay::kFieldAspect) << c.what;
    }
    Played p(r.bytes, r.buffer.data(), length);
    ASSERT_TRUE(p.tick());
    ASSERT_TRUE(p.tick());
    // Only two steps were recorded, so there is no third tick.
    EXPECT_FALSE(p.tick());
    EXPECT_EQ(p.player.finish(p.space()), c.finished) << c.what;
    EXPECT_EQ(replay::stateHash(p.space()), r.buffer.u32At(kFinalHashAt))
        << c.what << ": only the broken field makes the finish false";
  }
}

TEST(Player, a_world_entered_is_read_into_the_scene_and_a_went_closes_the_file) {
  Recorded r;
  // The recorded world has two slots and one entry in its first area.
  WorldState recorded;
  recorded.slotCount = 2;
  recorded.slots[0] = 11;
  recorded.slots[1] = 12;
  ASSERT_TRUE(recorded.world.set(5, "coins", 5, 3, nullptr, 0, 0));
  r.space().worldState = &recorded;
  ASSERT_TRUE(r.begin(4096));
  r.step();
  // Recorded between the two steps, so the played scene takes it in during its second tick.
  r.recorder.world(r.space(), replay::kWorldEntered, recorded);
  r.step();
  // This event comes after the last step, so no tick feeds it; only finish reads it.
  r.recorder.went(r.space(), 12);  // after the last step, as the screen leaves for another
  const u64 length = r.end(replay::kEndWent);
  EXPECT_EQ(r.buffer[replay_fixture::kEndFlagsAt], replay::kEndWent);

  Played p(r.bytes, r.buffer.data(), length);
  WorldState played;
  p.space().worldState = &played;
  ASSERT_TRUE(p.tick());
  ASSERT_TRUE(p.tick());
  EXPECT_EQ(played.slotCount, 2);
  EXPECT_EQ(played.slots[1], 12u);
  // worldIn is a static copy of the world as read from the file, kept apart from the played
  // scene's own WorldState.
  EXPECT_EQ(replay::Player::worldIn().slots[0], 11u);
  EXPECT_EQ(replay::Player::worldIn().world.count, 1);
  // Still 0 after both ticks, because the went event lies past the last tick.
  EXPECT_EQ(p.player.wentTo, 0u);
  EXPECT_TRUE(p.player.finish(p.space()));
  EXPECT_EQ(p.player.wentTo, 12u) << "the went event is taken by the finish";
}

}  // namespace
}  // namespace vk::replay_player_tests
