// The match session: the budget it keeps, welcomes and renewals, orders that rewind and those
// that do not, the roster's events, sampling with repeats, stalls, a rollback past its copies,
// the outbox and what the match hash leaves out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/hash.h"
#include "engine/games/match.h"
#include "engine/games/replay.h"
#include "tests/engine/games/match_fixture.h"

namespace zoket::match_session_tests {
namespace {

using namespace vk;
using namespace match_fixture;

// Welcomes with the packed budget and a zero second field. Any refusal shows up as a failed
// expectation, not a null session.
std::unique_ptr<match::Session> welcomed(const match::Welcome& w, u32 packed = 0) {
  auto s = std::make_unique<match::Session>();
  EXPECT_TRUE(s->welcome(w, {packed, 0}));
  return s;
}

TEST(MatchSession, keeps_its_budget_within_its_bounds) {
  struct Case {
    const char* name;
    u32 packed;
    u32 ahead, copies, repeats, catchUp;
  };
  // The cases read the packed value as ahead in bits 0 to 7, copies in 8 to 15, repeats in 16 to
  // 23 and catch-up in 24 to 31. Ahead goes up to 31 at most, and repeats to between 1 and 8.
  // Copies are clamped to 32, at least 3, and raised to exceed ahead: ahead 5 with 2 copies gives
  // 6.
  const Case cases[] = {
      {"all zeros", 0, 1, 3, 1, 0},
      {"40 copies", 40u << 8, 1, 32, 1, 0},
      {"40 ahead", 40, 31, 32, 1, 0},
      {"fewer copies than ahead needs", 5 | 2u << 8, 5, 6, 1, 0},
      {"9 repeats", 9u << 16, 1, 3, 8, 0},
      {"catch-up as given", 200u << 24, 1, 3, 1, 200},
  };
  for (const Case& c : cases) {
    auto s = welcomed(welcomeOf(1), c.packed);
    EXPECT_EQ(s->ahead, c.ahead) << c.name;
    EXPECT_EQ(s->copiesUsed, c.copies) << c.name;
    EXPECT_EQ(s->repeats, c.repeats) << c.name;
    EXPECT_EQ(s->catchUp, c.catchUp) << c.name;
    EXPECT_EQ(s->hashInterval, 0) << c.name;
    // The kept budget welcomes again to itself.
    const match::Session::Budget kept = s->kept();
    // Welcoming again with kept() must restore the same clamped values, so kept() holds the
    // results rather than the raw packing.
    EXPECT_TRUE(s->welcome(welcomeOf(1, 5), kept));
    EXPECT_EQ(s->ahead, c.ahead) << c.name;
    EXPECT_EQ(s->copiesUsed, c.copies) << c.name;
  }
}

TEST(MatchSession, a_welcome_starts_its_ticks_between_the_start_and_ahead_of_it) {
  struct Case {
    i32 start, now;
    u32 packed;
    u32 confirmed, head;
  };
  const Case cases[] = {
      {100, 90, 0, 99, 99}, {100, 150, 4, 99, 103}, {100, 101, 4, 99, 101}, {1, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    auto s = welcomed(welcomeOf(1, c.start, c.now), c.packed);
    EXPECT_EQ(s->confirmed, c.confirmed) << c.start << " at " << c.now;
    EXPECT_EQ(s->head, c.head) << c.start << " at " << c.now;
    EXPECT_EQ(s->lastHashed, c.head);
    EXPECT_EQ(s->welcomes, 1u);
  }

  // Refused: no start tick, or no value at offset 5.
  match::Session s;
  match::Welcome w = welcomeOf(1);
  w.startTick = 0;
  EXPECT_FALSE(s.welcome(w, {}));
  w = welcomeOf(1);
  w.tickRate = 0;
  EXPECT_FALSE(s.welcome(w, {}));
  EXPECT_EQ(s.welcomes, 0u);
  EXPECT_EQ(s.welcomed, 0);
}

TEST(MatchSession, a_welcome_fills_the_roster_and_the_own_slots) {
  auto s = welcomed(welcomeOf(2));
  // Only the slots on the welcome's own screen are owned, and slots 0 and 17 fall outside the
  // owned range.
  EXPECT_FALSE(s->own(1));
  EXPECT_TRUE(s->own(2));
  EXPECT_FALSE(s->own(0));
  EXPECT_FALSE(s->own(17));
  EXPECT_EQ(s->here.screen, 2);
  EXPECT_EQ(s->here.team, 2) << "the own slot's team";
  // Roster entries are indexed by slot - 1, so roster[0] is slot 1.
  EXPECT_EQ(s->roster[0].in, 1);
  EXPECT_EQ(std::string(s->roster[0].name, 3), "one");
  EXPECT_EQ(s->roster[2].in, 0);

  // A screen without a player takes the default team; own slots of two teams share none.
  match::Welcome w = welcomeOf(3);
  // A screen with no member takes the welcome's team.
  w.team = 9;
  EXPECT_EQ(welcomed(w)->here.team, 9);
  w = welcomeOf(1);
  w.memberCount = 3;
  w.members[2] = member(3, 1, 4);
  // When the own screen's slots are on different teams, the here team is 0 rather than the
  // welcome's team.
  EXPECT_EQ(welcomed(w)->here.team, 0);
}

TEST(MatchSession, a_renewal_turns_roster_changes_into_events_at_its_start) {
  // A renewal of the same match keeps the played state. It turns each difference from the current
  // roster into an event at the new start tick: here, a join for the changed slot 2 and a leave
  // for slot 1.
  auto s = welcomed(welcomeOf(1, 10, 0, 2), 4);
  const u32 kept = s->confirmed;
  match::Welcome w = welcomeOf(1, 8, 0, 5);
  w.team = 6;
  w.memberCount = 1;
  w.members[0] = member(2, 2, 3, "two");  // slot 2 changes team; slot 1 leaves
  ASSERT_TRUE(s->welcome(w, s->kept()));
  EXPECT_EQ(s->welcomes, 2u);
  EXPECT_EQ(s->confirmed, kept) << "a renewal keeps the state";
  EXPECT_EQ(s->inputDelay, 5);
  ASSERT_EQ(s->eventCount, 2);
  EXPECT_EQ(s->events[0].join, 1);
  EXPECT_EQ(s->events[0].member.slot, 2);
  EXPECT_EQ(s->events[0].tick, 8u);
  EXPECT_EQ(s->events[1].join, 0);
  EXPECT_EQ(s->events[1].member.slot, 1);
  EXPECT_FALSE(s->own(1));
  EXPECT_EQ(s->here.team, 6) << "no own slot: the default team";
  PlayerSlot roster[match::kSlots];
  // rosterAt applies the events up to the given tick. At tick 8 slot 1 is gone and slot 2 has team
  // 3, while tick 7 still shows the old roster.
  s->rosterAt(8, roster);
  EXPECT_EQ(roster[0].in, 0);
  EXPECT_EQ(roster[1].team, 3);
  s->rosterAt(7, roster);
  EXPECT_EQ(roster[0].in, 1) << "before the renewal's start";

  // Another match starts afresh.
  w.matchId = 78;
  // A different match id discards the events and restarts at the new start tick minus one, so
  // confirmed becomes 7.
  ASSERT_TRUE(s->welcome(w, s->kept()));
  EXPECT_EQ(s->eventCount, 0);
  EXPECT_EQ(s->confirmed, 7u);
}

TEST(MatchSession, orders_rewind_only_when_a_used_wire_byte_differs) {
  struct Case {
    const char* name;
    Pad one, two;
    u32 rewind;
    Num total;  // after the next step
  };
  Pad look = padWith(0x10);
  look.mouseX = 40;
  // Slot 1 is owned and slot 2 is predicted as a default pad. An order rewinds only if a byte the
  // wire carries differs from what was used. Look values never reach the wire, so changing them
  // does not rewind.
  const Case cases[] = {
      {"agrees", padWith(0x10), Pad(), 0, 14},
      {"one trigger byte", padWith(0x10), padWith(0, 0, 1), 1, 14},
      {"a button", padWith(0x10), padWith(0x10), 1, 36},
      {"only the look values", look, Pad(), 0, 14},
  };
  for (const Case& c : cases) {
    Playing p;
    p.s().local(1, padWith(0x10));
    ASSERT_EQ(p.s().step(), 1u) << c.name;
    EXPECT_EQ(totalOf(p.scene), 7 * kOne)
        << c.name << ": the own pad is used, the other's predicted";
    ASSERT_TRUE(p.s().received(orderOf(1, c.one, c.two))) << c.name;
    // rewind holds the tick to go back to, here tick 1, together with the first mismatching tick
    // and slot.
    EXPECT_EQ(p.s().rewind, c.rewind) << c.name;
    if (c.rewind != 0) {
      EXPECT_EQ(p.s().mismatchTick, 1u) << c.name;
      EXPECT_EQ(p.s().mismatchSlot, 2) << c.name;
    }
    // The step replays the rewound tick before playing one new one, so rollbacks and replayed each
    // count 1, and the space reaches tick 2.
    ASSERT_EQ(p.s().step(), 1u) << c.name;
    EXPECT_EQ(p.s().rollbacks, c.rewind != 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(p.s().replayed, c.rewind != 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(p.s().rewind, 0u) << c.name;
    EXPECT_EQ(p.s().confirmed, 1u) << c.name;
    EXPECT_EQ(totalOf(p.scene), c.total * kOne) << c.name;
    EXPECT_EQ(p.space().tick, 2u) << c.name;
  }
}

TEST(MatchSession, orders_that_come_twice_late_or_malformed_change_nothing) {
  Playing p;
  p.s().step();
  ASSERT_TRUE(p.s().received(orderOf(1, Pad(), Pad())));
  // A second order for a tick already ordered is accepted but ignored: no rewind.
  EXPECT_TRUE(p.s().received(orderOf(1, padWith(0x10), Pad()))) << "already ordered";
  EXPECT_EQ(p.s().rewind, 0u);
  p.s().step();
  EXPECT_TRUE(p.s().received(orderOf(1, padWith(0x10), Pad()))) << "confirmed";
  EXPECT_EQ(p.s().rewind, 0u);
  // Tick 0, a tick 2^31 away and a tick beyond the ring's reach are all refused.
  EXPECT_FALSE(p.s().received(orderOf(0, Pad(), Pad())));
  EXPECT_FALSE(p.s().received(orderOf(1u << 31 | 1, Pad(), Pad()))) << "2^31 from confirmed";
  EXPECT_FALSE(p.s().received(orderOf(300, Pad(), Pad()))) << "past the ring";
  EXPECT_EQ(p.s().dropped, 1u);
  match::Session fresh;
  EXPECT_FALSE(fresh.received(orderOf(1, Pad(), Pad()))) << "not welcomed";
}

TEST(MatchSession, a_join_for_a_played_tick_rewinds_and_the_roster_keeps_64_events) {
  Playing p;
  for (int i = 0; i < 3; ++i) p.s().step();
  match::Join join;
  join.tick = 2;
  join.member = member(3, 2, 1, "three");
  // A join for tick 2, which has already been played, sets rewind to 2. The next step rolls back
  // and replays with the joined player in the scene, at players[2] (slot 3).
  ASSERT_TRUE(p.s().received(join));
  EXPECT_EQ(p.s().rewind, 2u);
  p.s().step();
  EXPECT_EQ(p.s().rollbacks, 1u);
  EXPECT_EQ(p.space().players[2].in, 1) << "the joined player is in the scene";

  match::Session s;
  ASSERT_TRUE(s.welcome(welcomeOf(1, 1000), {}));
  struct Case {
    const char* name;
    u32 tick;
    bool accepted;
  };
  const u32 c = s.confirmed;
  // Event ticks are compared by wrapped distance from confirmed: up to 2^31 - 1 ahead is accepted,
  // exactly 2^31 either way is refused, and tick 0 is refused.
  const Case cases[] = {{"2^31 after", c + (1u << 31), false},
                        {"2^31 - 1 after", c + (1u << 31) - 1, true},
                        {"2^31 before", c - (1u << 31), false},
                        {"tick 0", 0, false}};
  for (const Case& k : cases) {
    const int before = s.eventCount;
    join.tick = static_cast<i32>(k.tick);
    EXPECT_EQ(s.received(join), k.accepted) << k.name;
    EXPECT_EQ(s.eventCount, before + (k.accepted ? 1 : 0)) << k.name;
  }
  join.tick = 1200;
  join.member.slot = 0;
  EXPECT_FALSE(s.received(join)) << "slot 0";
  join.member.slot = 17;
  EXPECT_TRUE(s.received(join)) << "a slot above 16 is ignored";
  join.member.slot = 3;
  while (s.eventCount < match::kMaxEvents) ASSERT_TRUE(s.received(join));
  EXPECT_EQ(s.dropped, 0u);
  EXPECT_FALSE(s.received(join)) << "the 65th";
  match::Leave leave;
  leave.tick = 1200;
  leave.slot = 3;
  EXPECT_FALSE(s.received(leave));
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(s.eventCount, match::kMaxEvents);
  join.tick = 10;
  // Tick 10 is already confirmed, so the join is refused and counted as late rather than dropped.
  EXPECT_FALSE(s.received(join));
  EXPECT_EQ(s.late, 1u) << "an event for a confirmed tick is late";
}

TEST(MatchSession, confirming_folds_the_events_up_to_it_into_the_roster) {
  Playing p;
  match::Leave leave;
  leave.tick = 2;
  leave.slot = 2;
  // The leave is queued as an event for tick 2 and waits there until that tick is confirmed.
  ASSERT_TRUE(p.s().received(leave));
  for (u32 t = 1; t <= 3; ++t) {
    p.s().step();
    ASSERT_TRUE(p.s().received(orderOf(t, Pad(), Pad())));
  }
  EXPECT_EQ(p.space().players[1].in, 0) << "slot 2 left at tick 2";
  // Confirming tick 3 folds every event up to it into the roster and clears them from the event
  // list.
  p.s().step();
  EXPECT_EQ(p.s().confirmed, 3u);
  EXPECT_EQ(p.s().eventCount, 0);
  EXPECT_EQ(p.s().roster[1].in, 0);
  EXPECT_EQ(p.s().roster[0].in, 1);
}

TEST(MatchSession, with_repeats_3_one_inputs_record_carries_the_unordered_ticks_before) {
  match::Session s;
  // Budget of ahead 12 and repeats 3: each inputs record also carries the up to two unconfirmed
  // ticks before the sampled one.
  ASSERT_TRUE(s.welcome(welcomeOf(1), {12 | 3u << 16, 0}));
  for (u32 t = 8; t <= 9; ++t) {
    s.local(1, padWith(static_cast<u16>(t)));
    s.sample(t);
  }
  u8 out[4096];
  // Drains the records of ticks 8 and 9 so that the next record stands alone.
  while (s.outgoing(out, sizeof out) != 0) {
  }
  s.local(1, padWith(10));
  // Replaces tick 9's pad after it was sampled. The repeat for tick 9 then carries 99, not 9.
  s.local(9, 1, padWith(99));  // given for that very tick
  s.sample(10);
  const u64 n = s.outgoing(out, sizeof out);
  // One tick span of 3 ticks by 1 entry is 10 + 3 * 9 = 37 bytes.
  ASSERT_EQ(n, 10u + 9 * 3);
  EXPECT_EQ(s.outgoing(out, sizeof out), 0u) << "one record";
  match::Inputs inputs;
  ASSERT_TRUE(match::read(out, n, inputs));
  EXPECT_EQ(inputs.firstTick, 8);
  EXPECT_EQ(inputs.ticks, 3);
  EXPECT_EQ(inputs.entries, 1);
  EXPECT_EQ(inputs.pads[0].slot, 1);
  EXPECT_EQ(inputs.pads[0].pad.buttons, 8);
  EXPECT_EQ(inputs.pads[1].pad.buttons, 99);
  EXPECT_EQ(inputs.pads[2].pad.buttons, 10);

  // An ordered tick before goes no more: confirmed ticks are left out.
  s.confirmed = 8;
  s.sample(11);
  ASSERT_NE(s.outgoing(out, sizeof out), 0u);
  ASSERT_TRUE(match::read(out, 10 + 9 * 3, inputs));
  EXPECT_EQ(inputs.firstTick, 9);

  // No own slot sends nothing.
  auto other = welcomed(welcomeOf(3));
  other->sample(1);
  EXPECT_EQ(other->outboxUsed, 0u);
}

TEST(MatchSession, running_ahead_past_the_confirmed_tick_stalls) {
  // Ahead is 4, so from confirmed 0 the session plays ticks 1 to 4. The fifth step would exceed
  // confirmed + 4, so it plays nothing and counts a stall each time it is tried.
  Playing p(4);
  for (u32 i = 1; i <= 4; ++i) ASSERT_EQ(p.s().step(), 1u);
  EXPECT_EQ(p.s().step(), 0u);
  EXPECT_EQ(p.s().stalled, 1);
  EXPECT_EQ(p.s().stalls, 1u);
  EXPECT_EQ(p.space().tick, 4u);
  EXPECT_EQ(p.s().step(), 0u);
  EXPECT_EQ(p.s().stalls, 2u);
  // Confirming tick 1 raises the limit to 5, so play resumes and the stall flag clears.
  ASSERT_TRUE(p.s().received(orderOf(1, Pad(), Pad())));
  EXPECT_EQ(p.s().step(), 1u);
  EXPECT_EQ(p.s().stalled, 0);
  EXPECT_EQ(p.space().tick, 5u);
}

TEST(MatchSession, catching_up_plays_extra_ticks_while_the_orders_run_ahead) {
  Playing p(4 | 3u << 24);
  for (u32 t = 1; t <= 10; ++t) ASSERT_TRUE(p.s().received(orderOf(t, Pad(), Pad())));
  // With catch-up 3 and ten ticks confirmed, a step plays 3 extra ticks plus the regular one, head
  // 0 to 4. The third step from head 8 plays only 2, reaching confirmed 10.
  EXPECT_EQ(p.s().step(), 4u) << "three extra and one";
  EXPECT_EQ(p.s().head, 4u);
  EXPECT_EQ(p.s().step(), 4u);
  EXPECT_EQ(p.s().step(), 2u) << "one extra while head + 1 is below confirmed";
}

TEST(MatchSession, a_rollback_to_an_overwritten_copy_stops_play) {
  Playing p(4);
  for (u32 t = 1; t <= 10; ++t) {
    p.s().step();
    ASSERT_TRUE(p.s().received(orderOf(t, Pad(), Pad())));
  }
  for (int i = 0; i < 4; ++i) p.s().step();
  // With tick 10 confirmed and head 14, a join for tick 3 needs a copy older than the budget
  // keeps.
  ASSERT_EQ(p.s().head, 14u);
  match::Join join;
  join.tick = 3;
  join.member = member(3, 2);
  ASSERT_TRUE(p.s().received(join));
  EXPECT_EQ(p.s().late, 1u);
  p.s().step();
  // Rolling back to a tick whose copy has been overwritten stops play with kCopyGone and drops the
  // scene. The session still advances head on later steps.
  EXPECT_STREQ(p.s().stopped, match::kCopyGone);
  EXPECT_EQ(p.s().scene, nullptr);
  const u32 head = p.s().head;
  EXPECT_EQ(p.space().tick, 14u);
  p.s().step();
  EXPECT_EQ(p.space().tick, 14u) << "a stopped session plays nothing into the scene";
  EXPECT_GE(p.s().head, head) << "but the match goes on";
}

TEST(MatchSession, a_scene_that_outgrows_its_copies_stops_play) {
  Playing p;
  // Copy slots 8 bytes smaller than the scene's snapshot cannot hold it, so the first step stops
  // play with kGrewPastCopies.
  p.s().copyBytes = p.space().snapshotBytes() - 8;
  p.s().step();
  EXPECT_STREQ(p.s().stopped, match::kGrewPastCopies);
  EXPECT_EQ(p.s().scene, nullptr);
}

TEST(MatchSession, hashes_of_ordered_ticks_go_out_at_the_interval) {
  // Ahead 4 and a hash interval of 2.
  Playing p(4, 2);
  u8 out[64];
  for (u32 t = 1; t <= 6; ++t) {
    p.s().step();
    ASSERT_TRUE(p.s().received(orderOf(t, Pad(), Pad())));
  }
  p.s().step();
  std::vector<u32> ticks;
  // Drains the whole outbox and keeps only hash records. Every hash sent must match the one kept
  // for its tick.
  for (u64 n; (n = p.s().outgoing(out, sizeof out)) != 0;) {
    match::Hash h;
    if (!match::read(out, n, h)) continue;
    ticks.push_back(static_cast<u32>(h.tick));
    u64 kept = 0;
    EXPECT_TRUE(p.s().hashOf(static_cast<u32>(h.tick), kept));
    EXPECT_EQ(kept, h.hash);
  }
  // Only ordered ticks on the interval are hashed: 2, 4 and 6. Tick 7 is played but not ordered,
  // and 5 falls between intervals.
  EXPECT_EQ(ticks, (std::vector<u32>{2, 4, 6}));
  EXPECT_EQ(p.s().hashesSent, 3u);
  u64 h = 0;
  EXPECT_FALSE(p.s().hashOf(7, h)) << "played, not ordered";
  EXPECT_FALSE(p.s().hashOf(5, h)) << "between the hashes";
}

TEST(MatchSession, the_outbox_hands_out_whole_records_in_order) {
  match::Session s;
  const u8 a[3] = {1, 2, 3}, b[1] = {9};
  s.put(a, sizeof a);
  s.put(b, sizeof b);
  // An empty record is refused and counted as dropped.
  s.put(a, 0);
  EXPECT_EQ(s.dropped, 1u) << "an empty record";
  u8 out[8];
  // A buffer too small for the front record loses that record rather than keeping it. The 3-byte
  // record goes, and the next call returns the 1-byte one.
  EXPECT_EQ(s.outgoing(out, 2), 0u) << "too small: the record is lost";
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(s.outgoing(out, sizeof out), 1u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(s.outgoing(out, sizeof out), 0u);
  std::vector<u8> big(match::kOutboxBytes - 2, 5);
  s.put(big.data(), big.size());
  // A payload of kOutboxBytes - 2 fills the outbox exactly, so each record takes 2 bytes beyond
  // its payload. The next put is dropped.
  EXPECT_EQ(s.outboxUsed, match::kOutboxBytes);
  s.put(b, 1);
  EXPECT_EQ(s.dropped, 3u);
  // A null buffer returns 0 and still discards what was queued.
  EXPECT_EQ(s.outgoing(nullptr, 0), 0u);
  EXPECT_EQ(s.outboxUsed, 0u);
}

TEST(MatchSession, received_bytes_go_by_their_magic) {
  match::Session s;
  u8 bytes[4096];
  const u64 n = match::write(bytes, sizeof bytes, welcomeOf(1, 5));
  // Bytes are dispatched by their magic. The welcome with start 5 sets confirmed to 4.
  ASSERT_TRUE(s.received(bytes, n));
  EXPECT_EQ(s.confirmed, 4u);
  match::Hash h;
  h.tick = 5;
  // Hash and inputs records are not taken by received and return false. So do short and null
  // bytes.
  EXPECT_FALSE(s.received(bytes, match::write(bytes, sizeof bytes, h))) << "a hash";
  match::Inputs in;
  in.firstTick = 5;
  EXPECT_FALSE(s.received(bytes, match::write(bytes, sizeof bytes, in))) << "inputs";
  EXPECT_FALSE(s.received(bytes, 3));
  EXPECT_FALSE(s.received(nullptr, 0));
  match::Desync d;
  d.tick = 6;
  d.count = 1;
  d.hashes[0] = {2, 99};
  ASSERT_TRUE(s.received(bytes, match::write(bytes, sizeof bytes, d)));
  // A desync record marks the session desynced and keeps the record's hashes.
  EXPECT_EQ(s.desynced, 1);
  EXPECT_EQ(s.desync.hashes[0].hash, 99u);
  ASSERT_TRUE(s.received(bytes, match::write(bytes, sizeof bytes, orderOf(5, padWith(1), Pad()))));
  ASSERT_NE(s.slot(5), nullptr);
  EXPECT_EQ(s.slot(5)->ordered, 1);
  // An order for tick 5 marks that tick's ring slot as ordered and stores slot 1's pad in
  // lastOrdered[0].
  EXPECT_EQ(s.lastOrdered[0].buttons, 1);
}

TEST(MatchHash, leaves_out_screen_only_properties_and_problems) {
  // The script counts ticks into count on every screen. Its screen block writes the screen number
  // into hue, so scenes on screens 1 and 2 differ only in screen-side state.
  const char* code =
      "let n = 0\non tick { n += 1; self.count = n }\nscreen { on tick { self.hue = here.screen } "
      "}";
  const writers::Bytes scene =
      writers::writeScene({{"s", "script", {}, writers::texts("code", {code})},
                           {"b", "shape", {}, writers::nums("size", {kOne})}});
  fixtures::Scene a, b;
  ASSERT_TRUE(a.load(scene));
  ASSERT_TRUE(b.load(scene));
  a.space->screen = 1;
  b.space->screen = 2;
  a.step();
  b.step();
  ASSERT_NE(a.find("s")->props.num(fnv1a("hue"), 0), b.find("s")->props.num(fnv1a("hue"), 0));
  // A problem text on one scene changes the replay state hash but not the match hash, like the
  // screen-only hue.
  b.space->setText(writers::id("b"), fnv1a("problem"), "a problem");
  EXPECT_NE(replay::stateHash(*a.space), replay::stateHash(*b.space));
  EXPECT_EQ(match::hash(*a.space), match::hash(*b.space));

  // What every screen shares does count: a property, a player, the tick.
  const Num size = 2 * kOne;
  ASSERT_TRUE(b.space->set(writers::id("b"), fnv1a("size"), &size, 1));
  EXPECT_NE(match::hash(*a.space), match::hash(*b.space));
  fixtures::Scene c;
  ASSERT_TRUE(c.load(scene));
  c.step();
  const u64 before = match::hash(*c.space);
  // Look values of a player are left out of the match hash, while the player's team counts in it.
  c.space->players[4].pad.mouseX = 9;
  EXPECT_EQ(match::hash(*c.space), before) << "look values";
  c.space->players[4].team = 1;
  EXPECT_NE(match::hash(*c.space), before);
}

}  // namespace
}  // namespace zoket::match_session_tests
