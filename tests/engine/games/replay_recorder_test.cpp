// The replay file as the recorder writes it: its header, lead bytes and varints, what a tick
// writes and what it leaves out, its room checks, and the state hash both sides share.
#include <gtest/gtest.h>

#include "engine/suite/suite.h"
#include "engine/suite/world_state.h"
#include "tests/engine/games/replay_fixture.h"

namespace vk::replay_recorder_tests {
namespace {

using replay_fixture::Buffer;
using replay_fixture::kLastTickAt;
using replay_fixture::kTotalAt;
using replay_fixture::Recorded;
using namespace vk::literals;

TEST(ReplayFile, a_header_that_is_not_a_replay_opens_nothing) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  r.step();
  const u64 length = r.end();
  struct Case {
    const char* what;
    u64 at;
    u32 value;  // written as 4 bytes at `at`, or 2 for the version
    u64 shift;  // the buffer start moves by this
    u64 given;  // the length handed to open; 0 the file's own
  };
  const Case cases[] = {
      {"a whole recording", 0, 0, 0, 0},
      {"version 2", 4, 2, 0, 0},
      {"magic VKR2", 0, 0x32524B56u, 0, 0},
      {"total 59", 56, 59, 0, 0},
      {"total past the buffer", 56, static_cast<u32>(length + 4), 0, 0},
      {"a start 2 past a multiple of 4", 0, 0, 2, 0},
      {"shorter than a header", 0, 0, 0, 59},
  };
  // Each case copies the whole recording into a fresh buffer, optionally at a 2-byte offset, then
  // changes at most one header field.
  for (const Case& c : cases) {
    // The 8 spare bytes leave room for the 2-byte shift.
    Buffer copy(length + 8);
    std::memcpy(copy.data() + c.shift, r.buffer.data(), length);
    // The version is 2 bytes at offset 4. Only its low byte is written here, since the test
    // expects the header to hold 1 there.
    if (c.at == 4) {
      copy[c.shift + 4] = static_cast<u8>(c.value);
    } else if (c.value != 0) {
      copy.put32(c.shift + c.at, c.value);
    }
    replay::Player p;
    const bool whole = std::strcmp(c.what, "a whole recording") == 0;
    // A `given` of 0 hands open the file's own length. Otherwise 59 bytes, one short of the
    // 60-byte header, are handed over.
    EXPECT_EQ(p.open(copy.data() + c.shift, c.given != 0 ? c.given : length), whole) << c.what;
    if (!whole) {
      EXPECT_EQ(p.file, nullptr) << c.what;
    }
  }
}

TEST(ReplayFile, the_header_holds_the_scene_seed_moment_and_aspect) {
  Recorded r;
  r.start.year = 2024;
  r.start.month = 2;
  r.start.day = 28;
  r.start.hour = 23;
  r.start.minute = 59;
  r.start.millisecond = 7;
  r.start.zone = -300;
  r.space().aspect = 9000;
  ASSERT_TRUE(r.begin(4096));
  const u8* h = r.buffer.data();
  EXPECT_EQ(std::memcmp(h, "VKR1", 4), 0);
  EXPECT_EQ(readU16(h + 4), 1);
  EXPECT_EQ(readU16(h + 6), 1);
  EXPECT_EQ(readU16(h + 8), 7);
  EXPECT_EQ(r.buffer.u32At(20), r.bytes.size());
  EXPECT_EQ(r.buffer.u32At(44), 9000u);
  // A fresh recording's total is just the 60-byte header.
  EXPECT_EQ(r.buffer.u32At(kTotalAt), 60u);
  replay::Player p;
  ASSERT_TRUE(p.open(h, 60));
  // The header carries a hash of the scene bytes, and it must equal sceneHash computed over those
  // same bytes.
  EXPECT_EQ(p.sceneHash, replay::sceneHash(r.bytes.data(), r.bytes.size()));
  EXPECT_EQ(p.seed, 1u);
  const Moment m = p.start();
  EXPECT_EQ(m.year, 2024);
  EXPECT_EQ(m.day, 28);
  EXPECT_EQ(m.minute, 59);
  EXPECT_EQ(m.millisecond, 7);
  EXPECT_EQ(m.zone, -300);
  EXPECT_EQ(m.latitude, r.start.latitude);
  // The start is resolved on reading: 31 days of January plus 28 make February 28th day 59.
  EXPECT_EQ(m.dayOfYear, 59) << "the start is resolved";
}

TEST(ReplayFile, a_delta_of_31_takes_a_varint_and_30_fits_the_lead_byte) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  // Delta 30 from tick 0 fits in the lead byte alone.
  ASSERT_TRUE(r.recorder.record(30, replay::kButtons));
  // A delta of 31 needs lead 31 and then a varint of 0.
  ASSERT_TRUE(r.recorder.record(61, replay::kEvent));
  // A delta of 331 gives lead 31, then 300 as 0xAC, 0x02.
  ASSERT_TRUE(r.recorder.record(61 + 31 + 300, replay::kTriggers));
  const u8* b = r.buffer.data();
  EXPECT_EQ(b[60], 30);
  EXPECT_EQ(b[61], 31 | 5 << 5);
  EXPECT_EQ(b[62], 0);
  EXPECT_EQ(b[63], 31 | 7 << 5);
  EXPECT_EQ(b[64], (300 & 0x7F) | 0x80) << "300 in two groups of 7 bits";
  EXPECT_EQ(b[65], 300 >> 7);
  EXPECT_EQ(r.recorder.length, 66u);
  // The reader gives the same ticks and kinds.
  r.buffer.put32(kTotalAt, 66);
  replay::Player p;
  ASSERT_TRUE(p.open(b, 66));
  u32 tick = 0;
  u8 kind = 0;
  const std::pair<u32, u8> expected[] = {{30, 0}, {61, 5}, {392, 7}};
  for (const auto& [t, k] : expected) {
    ASSERT_TRUE(p.next(tick, kind));
    EXPECT_EQ(tick, t);
    EXPECT_EQ(kind, k);
    // Marks each record as taken and moves the cursor to it, so the next call reads the following
    // record.
    p.waiting = 0;
    p.cursorTick = tick;
  }
  EXPECT_FALSE(p.next(tick, kind));
}

TEST(ReplayFile, operations_are_aligned_to_whole_words) {
  Recorded r;
  // With aspect 0 there is no field record, so the one-byte stick record sits at 60.
  r.space().aspect = 0;  // no field to write first
  ASSERT_TRUE(r.begin(4096));
  ASSERT_TRUE(r.recorder.record(1, replay::kLeftStick));  // one byte: the next starts at 61
  const writers::Bytes message =
      writers::writeOperations({{writers::kSet, "box", writers::nums("spin", {})}});
  ASSERT_EQ(message.size(), 40u);
  ASSERT_TRUE(r.space().apply(message.data(), message.size()));
  const u8* b = r.buffer.data();
  // Lead at 61, varint at 62, and one zero pad byte at 63 bring the message start to 64, a
  // multiple of 4.
  EXPECT_EQ(b[61], replay::kOps << 5) << "the lead byte at 61";
  EXPECT_EQ(b[62], 40) << "the varint at 62";
  EXPECT_EQ(b[63], 0) << "one zero byte";
  EXPECT_EQ(std::memcmp(b + 64, message.data(), 40), 0) << "the message at 64..103";
  EXPECT_EQ(r.recorder.length, 104u) << "104 is whole words already";
}

TEST(ReplayFile, the_first_record_of_a_recording_begun_at_tick_0_carries_tick_1) {
  Recorded r;
  ASSERT_EQ(r.space().tick, 0u);
  ASSERT_TRUE(r.begin(4096));
  r.step();
  // The first step runs from tick 0 to tick 1, so the lead's delta is 1 and its kind is a field.
  const u8 lead = r.buffer[60];
  EXPECT_EQ(lead & 31, 1);
  EXPECT_EQ(lead >> 5, replay::kField);
  EXPECT_EQ(r.buffer[61], replay::kAtBoundary + replay::kFieldAspect) << "the aspect first";
  EXPECT_EQ(r.buffer.u32At(kLastTickAt), 1u);
}

TEST(StateHash, follows_live_values_and_parents_but_not_seeds_or_dead_entities) {
  Recorded r;
  Space& s = r.space();
  const u32 base = replay::stateHash(s);
  // Hashing twice without a change must give the same value.
  EXPECT_EQ(replay::stateHash(s), base) << "a pure function";

  Entity* box = r.scene.find("box");
  Entity* label = r.scene.find("label");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(label, nullptr);
  // Flipping the seed changes nothing in the hash, while values, parents, liveness and the tick
  // all do.
  box->seed ^= 0x5555;
  EXPECT_EQ(replay::stateHash(s), base) << "a seed";

  const Num at[3] = {1, 4096, 0};
  ASSERT_TRUE(s.set(box->id, "at"_h, at, 3));
  EXPECT_NE(replay::stateHash(s), base) << "a property value";
  const Num back[3] = {0, 4096, 0};
  ASSERT_TRUE(s.set(box->id, "at"_h, back, 3));
  EXPECT_EQ(replay::stateHash(s), base);

  label->parent = 0;
  EXPECT_NE(replay::stateHash(s), base) << "a parent";
  label->parent = box->id;

  // Clearing `live` changes the hash, but once dead, the entity's parent and props no longer
  // count.
  label->live = 0;
  const u32 dead = replay::stateHash(s);
  EXPECT_NE(dead, base);
  label->parent = 0;
  label->props.used = 0;
  EXPECT_EQ(replay::stateHash(s), dead) << "a dead entity";

  s.tick += 1;
  EXPECT_NE(replay::stateHash(s), dead) << "the tick";
}

TEST(StateHash, a_longer_property_hashes_its_count_mod_256_values) {
  Recorded r;
  Space& s = r.space();
  Entity* box = r.scene.find("box");
  // 300 values: the low count byte says 44.
  std::vector<u32> record(2 + 300);
  auto* head = reinterpret_cast<Prop*>(record.data());
  head->key = "path"_h;
  head->count = 300 % 256;
  head->countHigh = 1;
  for (u32 i = 0; i < 300; ++i) record[2 + i] = i;
  // Room is made in the entity first, and then the 300-value record is set.
  ASSERT_TRUE(s.moreRoom(*box, *head));
  ASSERT_TRUE(box->props.set(*head));
  const u32 base = replay::stateHash(s);
  auto* values =
      const_cast<u32*>(reinterpret_cast<const u32*>(box->props.find("path"_h)->payload()));
  values[44] += 1;
  EXPECT_EQ(replay::stateHash(s), base) << "the 45th value is not hashed";
  values[43] += 1;
  EXPECT_NE(replay::stateHash(s), base) << "the 44th is";
}

TEST(StateHash, a_bound_world_adds_its_two_areas_and_flag_not_its_slot_words) {
  Recorded r;
  Space& s = r.space();
  WorldState world;
  s.worldState = &world;
  const u32 none = replay::stateHash(s);
  ASSERT_TRUE(world.world.set(1, "a", 1, 5, nullptr, 0, 0));
  // With slotCount 0 the world areas are left out, so the hash stays the same.
  EXPECT_EQ(replay::stateHash(s), none) << "no world without slots";
  world.slotCount = 1;
  world.slots[0] = 77;
  const u32 bound = replay::stateHash(s);
  EXPECT_NE(bound, none);
  world.slots[0] = 78;
  // The slot value itself is not hashed; only a non-zero slot count brings the world into the
  // hash.
  EXPECT_EQ(replay::stateHash(s), bound) << "slot words";
  struct Change {
    const char* what;
    void (*change)(WorldState&);
  };
  const Change changes[] = {
      {"the first area", [](WorldState& w) { w.world.set(1, "a", 1, 6, nullptr, 0, 0); }},
      {"the second area", [](WorldState& w) { w.saved.set(2, "b", 1, 6, nullptr, 0, 0); }},
      {"the flag", [](WorldState& w) { w.savedArrived = 1; }},
  };
  for (const Change& c : changes) {
    // Each change works on its own copy, so every case starts from the bound state.
    WorldState copy = world;
    s.worldState = &copy;
    c.change(copy);
    EXPECT_NE(replay::stateHash(s), bound) << c.what;
  }
}

TEST(Recorder, begins_only_in_an_aligned_buffer_of_124_bytes_or_more) {
  Recorded r;
  // 123 bytes fail and 124 succeed; a start 2 bytes off alignment fails, and so does a null
  // buffer.
  EXPECT_FALSE(r.begin(123));
  // A failed begin leaves the recorder with no buffer.
  EXPECT_EQ(r.recorder.buffer, nullptr);
  EXPECT_TRUE(r.begin(124));
  replay::Recorder other;
  EXPECT_FALSE(other.begin(r.buffer.data() + 2, 1000, r.bytes.data(), r.bytes.size(), 1, r.start,
                           r.space()));
  EXPECT_FALSE(other.begin(nullptr, 1000, r.bytes.data(), r.bytes.size(), 1, r.start, r.space()));
}

TEST(Recorder, an_unchanged_tick_writes_nothing_but_the_header) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  Pad pad;
  pad.buttons = 0x10;
  pad.leftX = 5;
  r.step(pad, 0x10);
  const u64 after = r.recorder.length;
  // The pad matches the last one and nothing is pressed, so no record is written, yet the header's
  // last tick and total still advance.
  r.step(pad, 0);
  r.step(pad, 0);
  EXPECT_EQ(r.recorder.length, after);
  EXPECT_EQ(r.buffer.u32At(kLastTickAt), 3u);
  EXPECT_EQ(r.buffer.u32At(kTotalAt), after);
}

TEST(Recorder, only_a_press_the_buttons_do_not_show_writes_pressed_bits) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  r.step();
  const u64 at = r.recorder.length;
  Pad down;
  down.buttons = 0x10;
  r.step(down, 0x10);  // an ordinary press
  // Lead plus a buttons byte. A press that equals the newly down buttons needs no pressed record.
  EXPECT_EQ(r.recorder.length, at + 2) << "only the buttons";
  const u64 before = r.recorder.length;
  r.step(Pad(), 0x20);  // begun and ended within the tick
  // Buttons going back to 0 take 2 bytes, and then a kPressed record carries 0x20.
  ASSERT_EQ(r.recorder.length, before + 4) << "buttons, then pressed";
  EXPECT_EQ(r.buffer[before + 2] >> 5, replay::kPressed);
  EXPECT_EQ(r.buffer[before + 3], 0x20);
}

TEST(Recorder, an_unease_counting_down_writes_nothing_and_a_jump_writes_it) {
  Recorded r;
  Space& s = r.space();
  ASSERT_TRUE(r.begin(4096));
  s.uneaseTicks = 300;
  s.unease = uneaseLevel(300);
  r.step();
  const u64 at = r.recorder.length;
  // 200 ticks keep the test clear of the first state-hash record, which would add bytes of its
  // own.
  for (int i = 0; i < 200; ++i) {  // along the slope, short of the first state hash
    s.uneaseTicks -= 1;
    s.unease = uneaseLevel(s.uneaseTicks);
    r.step();
  }
  EXPECT_EQ(r.recorder.length, at) << "the countdown is predicted";
  s.uneaseTicks = 900;
  s.unease = uneaseLevel(900);
  r.step();
  // A lead byte and a two-byte delta of 201, the sub-code, then level and count.
  ASSERT_EQ(r.recorder.length, at + 12);
  EXPECT_EQ(r.buffer[at + 3], replay::kAtBoundary + replay::kFieldUnease);
  EXPECT_EQ(r.buffer.u32At(at + 8), 900u);
}

TEST(Recorder, a_touch_lifted_to_rest_writes_once_and_held_still_writes_nothing) {
  Recorded r;
  Space& s = r.space();
  ASSERT_TRUE(r.begin(4096));
  r.step();
  const u64 rest = r.recorder.length;
  s.touch.fingers = 1;
  s.touch.x = 300;
  r.step();
  const u64 down = r.recorder.length;
  // Touching down writes a 20-byte record, and lifting writes another 20.
  EXPECT_EQ(down, rest + 20);
  r.step();
  EXPECT_EQ(r.recorder.length, down) << "held still";
  s.touch = Touch();
  r.step();
  EXPECT_EQ(r.recorder.length, down + 20) << "lifted";
}

TEST(Recorder, a_64_character_name_needs_93_bytes_past_the_position) {
  for (const u64 spare : {u64{93}, u64{92}}) {
    Recorded r;
    ASSERT_TRUE(r.begin(4096));
    r.step();
    const u64 at = r.recorder.length;
    // Capacity is set so the name change has exactly `spare` bytes free. The check needs 93,
    // though only 69 are written.
    r.recorder.capacity = at + spare;
    PlayerSlot& slot = r.space().players[3];
    slot.in = 1;
    std::memset(slot.name, 'n', PlayerSlot::kNameBytes);
    r.step();
    EXPECT_EQ(r.recorder.full, spare == 93 ? 0 : 1) << spare;
    if (spare == 93) {
      EXPECT_EQ(r.recorder.length, at + 2 + 3 + 64);
      // players[3] is written as slot 4, so slots are one-based.
      EXPECT_EQ(r.buffer[at + 2], 4) << "slot number";
      EXPECT_EQ(r.buffer[at + 3], 128 | 16) << "in, and the name follows";
      EXPECT_EQ(r.buffer[at + 4], 64) << "the name's length";
    }
  }
}

TEST(Recorder, a_property_change_of_65495_value_bytes_ends_the_recording_full) {
  Recorded r(1 << 18);
  ASSERT_TRUE(r.begin(1 << 18));
  r.step();
  struct Case {
    u32 words;
    bool full;
  };
  // 16373 words are 65492 bytes; 16374 are 65496, past the most.
  for (const Case c : {Case{16373, false}, Case{16374, true}}) {
    std::vector<u32> record(2 + c.words);
    auto* head = reinterpret_cast<Prop*>(record.data());
    head->key = "path"_h;
    head->count = static_cast<u8>(c.words % 256);
    head->countHigh = static_cast<u16>(c.words / 256);
    r.recorder.prop(r.space(), kOpSet, writers::id("box"), *head);
    EXPECT_EQ(r.recorder.full != 0, c.full) << c.words;
  }
  r.end();
  // Once full, end marks the recording both stopped and full and leaves the final hash 0.
  EXPECT_EQ(r.buffer[replay_fixture::kEndFlagsAt], replay::kEndStopped | replay::kEndFull);
  EXPECT_EQ(r.buffer.u32At(replay_fixture::kFinalHashAt), 0u) << "no final hash when full";
}

TEST(Recorder, changes_made_inside_the_scene_are_not_recorded_and_outside_ones_once) {
  fixtures::Kinds kinds;
  Recorded r;
  writers::Bytes scene = writers::writeScene({{"thing", "fixture"}});
  // The fixture's bytes are replaced, so begin takes this one-entity scene.
  r.bytes = scene;
  ASSERT_TRUE(r.scene.load(scene));
  const u32 thing = writers::id("thing");
  // Changes made by the entity's step hook happen inside the scene, so the recorder leaves them
  // out.
  kinds.onStep = [thing](Space& s, Entity&) {
    const Num v = static_cast<Num>(s.tick);
    s.set(thing, "count"_h, &v, 1);
    s.setName(thing, "mode"_h, 5);
  };
  ASSERT_TRUE(r.begin(4096));
  r.step();
  const u64 quiet = r.recorder.length;
  r.step();
  EXPECT_EQ(r.recorder.length, quiet) << "a hook's changes";
  const Num v = 9;
  ASSERT_TRUE(r.space().set(thing, "other"_h, &v, 1));
  // Lead, varint, padding to a word, then the 44-byte message of one operation.
  const u64 aligned = (quiet + 2 + 3) & ~u64{3};
  EXPECT_EQ(r.recorder.length, aligned + 44) << "one operations record";
  ASSERT_TRUE(r.space().setText(thing, "note"_h, "hi"));
  EXPECT_GT(r.recorder.length, aligned + 44);
}

TEST(Recorder, end_twice_gives_the_same_length_and_leaves_the_header) {
  Recorded r;
  ASSERT_TRUE(r.begin(4096));
  r.step();
  const u32 hash = replay::stateHash(r.space());
  const u64 first = r.recorder.end(r.space(), replay::kEndStopped);
  EXPECT_EQ(r.buffer.u32At(replay_fixture::kFinalHashAt), hash);
  EXPECT_EQ(r.buffer.u32At(kLastTickAt), 1u);
  // Keeps the header as it was after the first end, so the second end can be checked against it.
  const Buffer kept = r.buffer;
  r.space().tick += 5;
  // Even with the tick moved and different flags, a second end returns the first length and
  // rewrites none of the first 60 bytes.
  EXPECT_EQ(r.recorder.end(r.space(), replay::kEndReplaced), first);
  EXPECT_EQ(std::memcmp(kept.data(), r.buffer.data(), 60), 0);
  replay::Recorder idle;
  // A recorder that never began returns 0 from end.
  EXPECT_EQ(idle.end(r.space(), 1), 0u);
}

}  // namespace
}  // namespace vk::replay_recorder_tests
