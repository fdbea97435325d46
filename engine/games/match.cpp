// The match session's core: welcomes, the roster, sampling and sending the own players' pads,
// orders, playing ticks into the scene with its copies, going back, confirming and hashing.
// Ticks compare plainly, as the match numbers them; a received tick 2^31 or more away from the
// confirmed tick is taken for a malformed record, so no comparison ever spans a wrap.
#include "engine/games/match.h"

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/games/replay.h"
#include "engine/games/state_walk.h"
#include "engine/script/script.h"

namespace vk::match {

using namespace literals;

namespace {

// Example: with confirmed at 100, a tick of 100 + 2^31 is exactly kFarTicks away, so far() refuses
// it.
constexpr u64 kFarTicks = u64{1} << 31;

// Slot number s uses bit(s - 1) of a u32 mask, so slot 3 is 0x4.
u32 bit(int slotIndex) {
  return u32{1} << slotIndex;
}

int bitCount(u32 mask) {
  // Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 takes three
  // passes.
  int n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// The pad's first 8 bytes, the ones that travel.
bool sameWire(const Pad& a, const Pad& b) {
  // The mouse fields are left out, so a change in them alone never counts as a mispredicted pad or
  // starts a rewind.
  return a.buttons == b.buttons && a.leftX == b.leftX && a.leftY == b.leftY &&
         a.rightX == b.rightX && a.rightY == b.rightY && a.leftTrigger == b.leftTrigger &&
         a.rightTrigger == b.rightTrigger;
}

Pad wireOnly(Pad pad) {
  pad.mouseX = pad.mouseY = 0;
  return pad;
}

u32 lesser(u32 rewind, u32 tick) {
  // A rewind of 0 means none is pending, so the tick is taken as is; otherwise the earlier tick
  // wins: (0, 40) gives 40 and (30, 40) gives 30.
  return rewind == 0 || tick < rewind ? tick : rewind;
}

// A member's name into a slot's 64 bytes, up to its first zero.
void nameInto(PlayerSlot& slot, const char* name) {
  // Clearing first leaves zero bytes after a short name; a name of kNameBytes or more fills every
  // byte and leaves no terminator in the slot.
  std::memset(slot.name, 0, sizeof slot.name);
  for (int i = 0; i < PlayerSlot::kNameBytes && name[i] != 0; ++i) slot.name[i] = name[i];
}

bool sameName(const PlayerSlot& slot, const char* name) {
  // Equal when the bytes agree up to and including the given name's zero; when all kNameBytes
  // agree, equal only if the given name ends right after them, so it must be readable that far.
  for (int i = 0; i < PlayerSlot::kNameBytes; ++i) {
    if (slot.name[i] != name[i]) return false;
    if (name[i] == 0) return true;
  }
  return name[PlayerSlot::kNameBytes] == 0;
}

void applyEvent(PlayerSlot slots[kSlots], const RosterEvent& e) {
  const u8 s = e.member.slot;
  // Slot numbers outside 1..kSlots are ignored. The slot is reset first, so a leave empties it and
  // a join replaces everything in it, pad included.
  if (s < 1 || s > kSlots) return;
  PlayerSlot& to = slots[s - 1];
  to = PlayerSlot();
  if (e.join == 0) return;
  to.in = 1;
  to.screen = e.member.screen;
  to.team = e.member.team;
  nameInto(to, e.member.name);
}

// The slots that are in, everything else of the others zero.
void intoScene(Space& scene, const PlayerSlot slots[kSlots]) {
  for (int i = 0; i < kSlots; ++i) {
    scene.players[i] = slots[i].in != 0 ? slots[i] : PlayerSlot();
    scene.players[i].in = slots[i].in;
  }
}

}  // namespace

// ---- Hashing and stepping -------------------------------------------------------------------

u64 hash(const Space& scene) {
  // 1. What scripts set from their screen-only code differs from screen to screen.
  u32 looks[kMaxLooks];
  // Look names are gathered from live script entities in slot order until kMaxLooks are held.
  int lookCount = 0;
  for (i32 i = 0; i < scene.count && lookCount < kMaxLooks; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.kind != "script"_h) continue;
    lookCount += script::looksOf(e, looks + lookCount, kMaxLooks - lookCount);
  }
  const auto skipped = [&](u32 name) {
    // The property named problem is always left out, along with every gathered look name.
    if (name == "problem"_h) return true;
    for (int k = 0; k < lookCount; ++k) {
      if (looks[k] == name) return true;
    }
    return false;
  };

  // 2-3. The tick and the entities.
  games::Fnv64 f;
  f.word(scene.tick);
  // Every value, the full count.
  games::hashEntities(scene, f, [&](const u8* r) {
    // As read here, a record holds a u32 name at 0, bytes at 4 and 5, a u16 at 6 and 4-byte values
    // from 8. Bytes 6 and 7 go in as zeros, and r[4] + 256 × that u16 gives the number of values:
    // 3 and 1 give 259 values, 1036 bytes.
    if (skipped(readU32(r))) return;
    f.bytes(r, 4);
    f.byte(r[4]);
    f.byte(r[5]);
    f.byte(0);
    f.byte(0);
    f.bytes(r + 8, 4 * (u64{r[4]} + 256 * u64{readU16(r + 6)}));
  });

  // 4. The scripts' shared state.
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    // sharedHash takes the running hash and returns the next one, chaining every live entity in
    // slot order.
    if (e.live != 0) f.h = script::sharedHash(e, f.h);
  }

  // 5. The players, without their look values.
  for (const PlayerSlot& s : scene.players) {
    // Each slot adds a fixed 16-byte head: buttons low byte first, zeros in the gaps, and no mouse
    // fields. The name's bytes follow up to its first zero, with no terminator hashed.
    const u8 head[16] = {s.in,
                         s.screen,
                         s.team,
                         0,
                         static_cast<u8>(s.pad.buttons),
                         static_cast<u8>(s.pad.buttons >> 8),
                         0,
                         0,
                         static_cast<u8>(s.pad.leftX),
                         static_cast<u8>(s.pad.leftY),
                         static_cast<u8>(s.pad.rightX),
                         static_cast<u8>(s.pad.rightY),
                         s.pad.leftTrigger,
                         s.pad.rightTrigger,
                         0,
                         0};
    f.bytes(head, sizeof head);
    for (int k = 0; k < PlayerSlot::kNameBytes && s.name[k] != 0; ++k) {
      f.byte(static_cast<u8>(s.name[k]));
    }
  }
  return f.h;
}

void stepWith(Space& scene, const PlayerSlot slots[kSlots], const Moment& start) {
  // Every slot goes into the scene, but only slots that are in feed the merged pad.
  intoScene(scene, slots);
  Pad pad;
  bool left = false, right = false;
  for (int i = 0; i < kSlots; ++i) {
    const PlayerSlot& s = slots[i];
    if (s.in == 0) continue;
    // Buttons are ORed, each stick comes from the lowest-numbered slot whose stick is off centre,
    // and each trigger takes the largest value. Slots holding 0x1 and 0x4 give 0x5.
    pad.buttons = static_cast<u16>(pad.buttons | s.pad.buttons);
    if (!left && (s.pad.leftX != 0 || s.pad.leftY != 0)) {
      pad.leftX = s.pad.leftX;
      pad.leftY = s.pad.leftY;
      left = true;
    }
    if (!right && (s.pad.rightX != 0 || s.pad.rightY != 0)) {
      pad.rightX = s.pad.rightX;
      pad.rightY = s.pad.rightY;
      right = true;
    }
    if (s.pad.leftTrigger > pad.leftTrigger) pad.leftTrigger = s.pad.leftTrigger;
    if (s.pad.rightTrigger > pad.rightTrigger) pad.rightTrigger = s.pad.rightTrigger;
  }
  // Pressed holds the buttons that are down now but were not in the pad of the scene's previous
  // step: 0x5 after 0x1 gives 0x4.
  const u16 pressed = static_cast<u16>(pad.buttons & ~scene.pad.buttons);
  scene.step(pad, pressed, replay::clockAt(start, scene.tick + 1));
}

// ---- The budget and the welcome -------------------------------------------------------------

void Session::take(const Budget& budget) {
  // Example: packed 0x00000005 gives ahead 5 and, with byte 1 zero, copies 7; a byte 0 of 40 gives
  // copies 42, clamped to 32, and ahead is then cut to 31.
  const u32 b0 = budget.packed & 0xFF, b1 = (budget.packed >> 8) & 0xFF;
  const u32 b2 = (budget.packed >> 16) & 0xFF, b3 = budget.packed >> 24;
  u32 a = b0 < 1 ? 1 : b0;
  u32 c = b1 != 0 ? b1 : a + 2;
  if (c < a + 1) c = a + 1;
  if (c > kMaxCopies) c = kMaxCopies;
  // Copies always exceed ahead by at least one. The ticks from confirmed to head, at most ahead +
  // 1 of them, each need a copy so that goBack finds the copy before any unconfirmed tick.
  if (a > c - 1) a = c - 1;
  ahead = a;
  copiesUsed = c;
  // A repeat count of 0 means 1, and anything above kMaxRepeats is clamped.
  repeats = b2 == 0 ? 1 : b2 > kMaxRepeats ? kMaxRepeats : b2;
  catchUp = b3;
  hashInterval = budget.hashInterval;
}

Session::Budget Session::kept() const {
  return {ahead | copiesUsed << 8 | repeats << 16 | catchUp << 24, hashInterval};
}

bool Session::welcome(const Welcome& w, const Budget& budget) {
  // A start tick or tick rate of 0 is refused before the welcome is counted.
  if (w.startTick == 0 || w.tickRate == 0) return false;
  welcomes += 1;
  const u32 startTick = static_cast<u32>(w.startTick);
  const int members = w.memberCount < kMaxMembers ? w.memberCount : kMaxMembers;

  // 1. A renewal of the match this screen plays.
  if (welcomed != 0 && static_cast<u32>(w.matchId) == matchId && w.screen == screen &&
      u64{startTick} <= u64{confirmed} + 1) {
    // A renewal keeps the same match and screen and starts no later than one past the confirmed
    // tick. The ring, the copies and the scene stay, and only roster differences become events at
    // the start tick.
    inputDelay = w.inputDelay;
    defaultTeam = w.team;
    startTime = w.startTime;
    PlayerSlot now[kSlots];
    rosterAt(startTick, now);
    bool named[kSlots] = {};
    for (int i = 0; i < members; ++i) {
      const Member& m = w.members[i];
      if (m.slot < 1 || m.slot > kSlots) continue;
      named[m.slot - 1] = true;
      const PlayerSlot& s = now[m.slot - 1];
      if (s.in == 0 || s.screen != m.screen || s.team != m.team || !sameName(s, m.name)) {
        // A join is queued for each named member whose slot is empty or differs in screen, team or
        // name.
        event(startTick, 1, m);
      }
      owning(m.slot, true, m.screen, m.team);
    }
    for (int i = 0; i < kSlots; ++i) {
      if (now[i].in == 0 || named[i]) continue;
      // Every slot that is in but not named leaves at the start tick.
      Member gone;
      gone.slot = static_cast<u8>(i + 1);
      event(startTick, 0, gone);
    }
    return true;
  }

  // 2. Afresh.
  const u32 kept = welcomes;
  // Starting afresh zeroes every counter but welcomes and detaches the scene, so play() steps
  // nothing until a scene is attached again.
  rollbacks = replayed = stalls = dropped = late = hashesSent = started = skipped = 0;
  welcomes = kept;
  welcomed = 1;
  mismatchTick = 0;
  mismatchSlot = 0;
  desynced = 0;
  desync = Desync();
  stopped = nullptr;
  scene = nullptr;
  for (TickRecord& r : ring) r = TickRecord();
  eventCount = 0;
  sequence = 0;
  gameCount = 0;
  current = Game();
  gameTick = 0;
  outboxUsed = 0;
  rewind = 0;
  stalled = 0;
  startGiven = 0;
  ownMask = 0;
  std::memset(ownTeams, 0, sizeof ownTeams);
  for (int i = 0; i < kSlots; ++i) {
    localPads[i] = Pad();
    lastOrdered[i] = Pad();
    lastOrderedTicks[i] = 0;
    roster[i] = PlayerSlot();
  }
  std::memset(copyTicks, 0, sizeof copyTicks);
  std::memset(copyValid, 0, sizeof copyValid);
  take(budget);
  screen = w.screen;
  inputDelay = w.inputDelay;
  defaultTeam = w.team;
  matchId = static_cast<u32>(w.matchId);
  startTime = w.startTime;
  // The tick before the start counts as confirmed. The head is clamped into [confirmed, confirmed
  // + ahead]: start 100, ahead 2 and tickNow 500 give head 102, and tickNow 50 gives 99.
  confirmed = startTick - 1;
  const u64 least = confirmed, most = u64{confirmed} + ahead;
  const u64 now = static_cast<u32>(w.tickNow);
  head = static_cast<u32>(now < least ? least : now > most ? most : now);
  // hashes() then starts at the first interval multiple after the head.
  lastHashed = head;
  here = {screen, defaultTeam};
  for (int i = 0; i < members; ++i) {
    const Member& m = w.members[i];
    if (m.slot < 1 || m.slot > kSlots) continue;
    PlayerSlot& s = roster[m.slot - 1];
    s = PlayerSlot();
    s.in = 1;
    s.screen = m.screen;
    s.team = m.team;
    nameInto(s, m.name);
    owning(m.slot, true, m.screen, m.team);
  }
  return true;
}

void Session::owning(u8 slotNumber, bool join, u8 memberScreen, u8 team) {
  if (slotNumber < 1 || slotNumber > kSlots) return;
  const int i = slotNumber - 1;
  // A slot is own only when its member's screen is this screen and not 0; anything else, a leave
  // included, clears its bit.
  if (join && memberScreen == screen && memberScreen != 0) {
    ownMask |= bit(i);
    ownTeams[i] = team;
  } else {
    ownMask &= ~bit(i);
  }
  if (ownMask == 0) {
    here.team = defaultTeam;
    return;
  }
  // here.team is the team that all own slots share, 0 when they differ, and the default team when
  // there are none. Own slots on teams 3 and 3 give 3; adding one on team 1 gives 0.
  int shared = -1;
  for (int k = 0; k < kSlots; ++k) {
    if ((ownMask & bit(k)) == 0) continue;
    if (shared < 0) {
      shared = ownTeams[k];
    } else if (shared != ownTeams[k]) {
      shared = 0;
    }
  }
  here.team = static_cast<u8>(shared);
}

bool Session::far(u32 tick) const {
  // The distance is taken both ways in 64 bits, so a tick far behind confirmed is refused like one
  // far ahead.
  const u64 d = tick > confirmed ? u64{tick} - confirmed : u64{confirmed} - tick;
  return d >= kFarTicks;
}

// ---- Received records ------------------------------------------------------------------------

bool Session::received(const u8* bytes, u64 length) {
  switch (kindOf(bytes, length)) {
    case kWelcomeMagic:
      // A welcome is read into the session's own record and applied with the budget already kept.
      return read(bytes, length, welcomeRecord) && welcome(welcomeRecord, kept());
    case kOrderMagic: {
      Order r;
      return read(bytes, length, r) && received(r);
    }
    case kJoinMagic: {
      Join r;
      return read(bytes, length, r) && received(r);
    }
    case kLeaveMagic: {
      Leave r;
      return read(bytes, length, r) && received(r);
    }
    case kGameMagic: {
      Game r;
      return read(bytes, length, r) && received(r);
    }
    case kDesyncMagic: {
      Desync r;
      return read(bytes, length, r) && received(r);
    }
    default:
      return false;
  }
}

bool Session::event(u32 tick, u8 join, const Member& member) {
  // 1-3.
  if (tick <= confirmed) late += 1;
  if (eventCount >= kMaxEvents) {
    dropped += 1;
    return false;
  }
  RosterEvent& e = events[eventCount++];
  e.tick = tick;
  // The sequence puts events of one tick in arrival order for rosterAt().
  e.sequence = sequence++;
  e.join = join;
  e.member = member;
  // Ownership follows the event at once, whatever its tick.
  owning(member.slot, join != 0, member.screen, member.team);
  // 4. A change to a tick already played plays again.
  if (scene != nullptr && tick <= head) rewind = lesser(rewind, tick);
  return true;
}

bool Session::received(const Join& join) {
  const u32 tick = static_cast<u32>(join.tick);
  // Slot 0 is refused, while a slot above kSlots is accepted and ignored.
  if (welcomed == 0 || tick == 0 || join.member.slot == 0 || far(tick)) return false;
  if (join.member.slot > kSlots) return true;
  return event(tick, 1, join.member);
}

bool Session::received(const Leave& leave) {
  const u32 tick = static_cast<u32>(leave.tick);
  if (welcomed == 0 || tick == 0 || leave.slot == 0 || far(tick)) return false;
  if (leave.slot > kSlots) return true;
  Member gone;
  gone.slot = leave.slot;
  return event(tick, 0, gone);
}

bool Session::received(const Desync& report) {
  const u32 tick = static_cast<u32>(report.tick);
  if (welcomed == 0 || tick == 0 || far(tick)) return false;
  // Only the latest report is kept, and desynced stays set until a fresh welcome clears it.
  desync = report;
  desynced = 1;
  return true;
}

bool Session::received(const Order& order) {
  const u32 tick = static_cast<u32>(order.tick);
  if (welcomed == 0 || tick == 0 || far(tick)) return false;
  // Ticks at or before confirmed already have their order, so a repeat of one is accepted and
  // ignored.
  if (tick <= confirmed) return true;
  TickRecord* r = slot(tick, true);
  if (r == nullptr) {
    dropped += 1;
    return false;
  }
  // The first order for a tick wins; later ones for it are accepted and ignored.
  if (r->ordered != 0) return true;

  // 1.
  for (Pad& p : r->orderedPads) p = Pad();
  // Slots the order leaves out get a default pad. Entries past kMaxEntries, or with a slot outside
  // 1..kSlots, are skipped.
  const int n = order.count < kMaxEntries ? order.count : kMaxEntries;
  for (int i = 0; i < n; ++i) {
    const PadEntry& e = order.pads[i];
    if (e.slot >= 1 && e.slot <= kSlots) r->orderedPads[e.slot - 1] = wireOnly(e.pad);
  }
  r->ordered = 1;

  // 2.
  for (int i = 0; i < kSlots; ++i) {
    // lastOrdered keeps each slot's pad from the newest order seen, so an older order that arrives
    // late does not replace it. play() predicts with it.
    if (tick < lastOrderedTicks[i]) continue;
    lastOrdered[i] = r->orderedPads[i];
    lastOrderedTicks[i] = tick;
  }

  // 3. A tick played with another pad plays again.
  if (r->played != 0) {
    for (int i = 0; i < kSlots; ++i) {
      // Only slots that took part when the tick was played are compared. The first that differs is
      // noted, and the earlier of the pending rewind and this tick is kept.
      if ((r->usedMask & bit(i)) == 0 || sameWire(r->orderedPads[i], r->usedPads[i])) continue;
      rewind = lesser(rewind, tick);
      mismatchTick = tick;
      mismatchSlot = static_cast<u8>(i + 1);
      break;
    }
  }
  return true;
}

// ---- Local pads and sampling ---------------------------------------------------------------

void Session::local(u8 slotNumber, const Pad& pad) {
  if (slotNumber < 1 || slotNumber > kSlots) return;
  localPads[slotNumber - 1] = pad;
}

void Session::local(u32 tick, u8 slotNumber, const Pad& pad) {
  // Ticks already confirmed are played from their orders, so a local pad for them is ignored.
  if (slotNumber < 1 || slotNumber > kSlots || welcomed == 0 || tick <= confirmed) return;
  TickRecord* r = slot(tick, true);
  if (r == nullptr) {
    dropped += 1;
    return;
  }
  const int i = slotNumber - 1;
  r->localPads[i] = pad;
  r->localMask |= bit(i);
  // localSetMask marks a pad given for this very tick, which sample() then keeps instead of the
  // current pad.
  r->localSetMask |= bit(i);
  // A tick that was played from a prediction with another pad plays again. Once the tick is
  // ordered, the order decides and local pads no longer count.
  if (r->played != 0 && r->ordered == 0 && (r->usedMask & bit(i)) != 0 &&
      !sameWire(pad, r->usedPads[i])) {
    rewind = lesser(rewind, tick);
  }
}

void Session::sample(u32 tick) {
  // 1.
  TickRecord* r = slot(tick, true);
  if (r == nullptr) {
    dropped += 1;
    return;
  }
  for (int i = 0; i < kSlots; ++i) {
    // Only own slots get a pad: one given for the tick is kept, otherwise the current pad is
    // copied in.
    if ((ownMask & bit(i)) == 0) continue;
    if ((r->localSetMask & bit(i)) == 0) r->localPads[i] = localPads[i];
    r->localMask |= bit(i);
  }

  // 2. The ticks before it that the service may not have heard yet go again.
  if (ownMask == 0) return;
  // Walks back up to repeats - 1 ticks and stops at tick 0, at confirmed, or at a tick with no
  // record. Repeats 3, tick 50 and confirmed 45 give first 48 and three ticks.
  u32 first = tick;
  for (u32 k = 1; k < repeats; ++k) {
    const u32 before = first - 1;
    if (before < 1 || before <= confirmed || slot(before) == nullptr) break;
    first = before;
  }

  // 3-4.
  const u64 ticks = u64{tick} - first + 1;
  const int entries = bitCount(ownMask);
  // Tick and entry counts go out as single bytes, so counts past kMaxTicks or kMaxEntries send
  // nothing.
  if (ticks > kMaxTicks || entries > kMaxEntries) return;
  // The record is a u16 length, then the magic, the first tick and the two counts within
  // kInputsBytes, then a slot number byte and a wire pad for each tick and each own slot.
  const u64 size = kInputsBytes + kEntryBytes * ticks * static_cast<u64>(entries);
  if (outboxUsed + 2 + size > kOutboxBytes) {
    dropped += 1;
    return;
  }
  u8* p = outbox + outboxUsed;
  putU16(p, static_cast<u16>(size));
  p += 2;
  putU32(p, kInputsMagic);
  putU32(p + 4, first);
  p[8] = static_cast<u8>(ticks);
  p[9] = static_cast<u8>(entries);
  p += kInputsBytes;
  for (u32 t = first;; ++t) {
    const TickRecord* at = slot(t);
    for (int i = 0; i < kSlots; ++i) {
      if ((ownMask & bit(i)) == 0) continue;
      *p++ = static_cast<u8>(i + 1);
      // A tick whose record is gone, or that holds no pad for the slot, sends the current pad.
      const bool has = at != nullptr && (at->localMask & bit(i)) != 0;
      putPad(p, has ? at->localPads[i] : localPads[i]);
      p += kWirePadBytes;
    }
    if (t == tick) break;
  }
  outboxUsed += 2 + size;
}

// ---- Playing, going back, confirming ---------------------------------------------------------

void Session::play(u32 tick) {
  // 1.
  TickRecord* r = slot(tick, true);
  // A tick outside the ring's window cannot be recorded, so the scene is given up.
  if (r == nullptr) {
    if (scene != nullptr) stop(kPastKept);
    return;
  }
  // 2.
  r->played = 1;
  r->hashKnown = 0;
  r->usedMask = 0;
  if (scene == nullptr || tick <= gameTick) return;

  // 3. The slots, with the roster's changes of this very tick.
  Space& s = *scene;
  PlayerSlot slots[kSlots];
  // Slots start as the scene left them after its previous tick, then take only this tick's roster
  // events.
  for (int i = 0; i < kSlots; ++i) slots[i] = s.players[i];
  for (int k = 0; k < eventCount; ++k) {
    if (events[k].tick == tick) applyEvent(slots, events[k]);
  }
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].in == 0) continue;
    // The pad is the order if there is one, else this screen's pad for the tick, else the slot's
    // last ordered pad as a prediction.
    const Pad& pad = r->ordered != 0                ? r->orderedPads[i]
                     : (r->localMask & bit(i)) != 0 ? r->localPads[i]
                                                    : lastOrdered[i];
    slots[i].pad = pad;
    r->usedPads[i] = pad;
    r->usedMask |= bit(i);
  }
  s.screen = here.screen;
  s.team = here.team;
  stepWith(s, slots, start);

  // The copy of this tick.
  const u32 c = tick % copiesUsed;
  copyValid[c] = 0;
  if (s.snapshotBytes() > copyBytes) {
    stop(kGrewPastCopies);
  } else if (copies != nullptr && s.snapshot(copies + u64{c} * copyBytes, copyBytes)) {
    copyValid[c] = 1;
    copyTicks[c] = tick;
  }
  if (hashInterval != 0) {
    // Only ticks on a multiple of the interval carry a hash, which hashes() sends later.
    r->hashKnown = tick % hashInterval == 0 ? 1 : 0;
    if (r->hashKnown != 0) r->hash = hash(s);
  }
}

bool Session::goBack(u32 tick) {
  if (scene == nullptr) return true;
  // Ticks up to gameTick were never stepped into the scene, so replay starts no earlier than
  // gameTick + 1.
  const u32 first = tick > gameTick + 1 ? tick : gameTick + 1;
  const u32 c = (first - 1) % copiesUsed;
  // The copy of the tick before must still sit at its index. A later tick that shares the index
  // overwrites it, and then the scene is given up.
  if (copies != nullptr && copyValid[c] != 0 && copyTicks[c] == first - 1 &&
      scene->restore(copies + u64{c} * copyBytes, copyBytes)) {
    // Going back to the game's first tick also resets the players to the roster at gameTick.
    if (first == gameTick + 1) {
      PlayerSlot slots[kSlots];
      rosterAt(gameTick, slots);
      intoScene(*scene, slots);
    }
    u32 again = 0;
    // Replays through the head and stops if play() gives the scene up. The break at head keeps the
    // loop from wrapping when head is the largest u32.
    for (u32 t = first; t <= head && scene != nullptr; ++t) {
      play(t);
      again += 1;
      if (t == head) break;
    }
    rollbacks += 1;
    replayed += again;
    return scene != nullptr;
  }
  stop(kCopyGone);
  return false;
}

void Session::confirmOn() {
  // Moves confirmed forward over every consecutive tick that has its order.
  for (;;) {
    const TickRecord* r = slot(confirmed + 1);
    if (r == nullptr || r->ordered == 0) break;
    confirmed += 1;
  }
  const u32 m = confirmed < head ? confirmed : head;
  bool any = false;
  // Events at or before the lesser of confirmed and head are folded into the base roster and
  // dropped; later ones keep their order.
  for (int k = 0; k < eventCount && !any; ++k) any = events[k].tick <= m;
  if (!any) return;
  rosterAt(m, roster);
  int kept = 0;
  for (int k = 0; k < eventCount; ++k) {
    if (events[k].tick > m) events[kept++] = events[k];
  }
  eventCount = kept;
}

void Session::hashes() {
  if (hashInterval == 0) return;
  // Visits each interval multiple after lastHashed, up to the lesser of confirmed and head.
  // Interval 10, lastHashed 25 and a limit of 47 give ticks 30 and 40, leaving lastHashed at 40.
  const u64 i = hashInterval;
  const u64 last = confirmed < head ? confirmed : head;
  for (u64 t = i * (lastHashed / i + 1); t <= last; t += i) {
    const TickRecord* r = slot(static_cast<u32>(t));
    if (r != nullptr && r->hashKnown != 0) {
      // A hash that finds no room is counted as dropped and is never sent, since lastHashed still
      // moves past it.
      if (outboxUsed + 2 + kHashBytes > kOutboxBytes) {
        dropped += 1;
      } else {
        u8* p = outbox + outboxUsed;
        putU16(p, static_cast<u16>(kHashBytes));
        putU32(p + 2, kHashMagic);
        putU32(p + 6, static_cast<u32>(t));
        putU32(p + 10, static_cast<u32>(r->hash));
        putU32(p + 14, static_cast<u32>(r->hash >> 32));
        outboxUsed += 2 + kHashBytes;
        hashesSent += 1;
      }
    }
    lastHashed = static_cast<u32>(t);
  }
}

// ---- One frame ------------------------------------------------------------------------------

void Session::advance() {
  // Sampling runs inputDelay ticks ahead of play, so the service can order pads before they are
  // played: head 10 and delay 3 sample 14 and play 11.
  sample(head + 1 + inputDelay);
  play(head + 1);
  head += 1;
}

u32 Session::step() {
  if (welcomed == 0) return 0;
  // 1.
  stalled = 0;
  // Going back first lets confirming and hashing see the ticks that were played again.
  if (rewind != 0 && rewind <= head) goBack(rewind);
  rewind = 0;
  // 2-3.
  confirmOn();
  hashes();
  gamesDue();
  // 4. Catching up while the scene lags behind the orders.
  u32 extra = 0;
  // Catch-up plays at most catchUp extra ticks while head + 1 + delay trails confirmed and no game
  // is due.
  while (u64{head} + 1 + inputDelay < confirmed && extra < catchUp && due() == nullptr) {
    advance();
    extra += 1;
    gamesDue();
  }
  // 5.
  if (due() != nullptr || u64{head} + 1 > u64{confirmed} + ahead) {
    // Stalls while a game is due or while one more tick would pass confirmed + ahead: confirmed
    // 20, ahead 2 and head 22 stall.
    stalled = 1;
    stalls += 1;
    hashes();
    return extra;
  }
  advance();
  confirmOn();
  hashes();
  return extra + 1;
}

// ---- The outbox and the ring ----------------------------------------------------------------

void Session::put(const u8* bytes, u64 length) {
  // The length must fit the u16 prefix and the outbox's free room, or the record is counted as
  // dropped.
  if (bytes == nullptr || length == 0 || length > 0xFFFF ||
      length + outboxUsed + 2 > kOutboxBytes) {
    dropped += 1;
    return;
  }
  putU16(outbox + outboxUsed, static_cast<u16>(length));
  std::memcpy(outbox + outboxUsed + 2, bytes, length);
  outboxUsed += 2 + length;
}

u64 Session::outgoing(u8* out, u64 capacity) {
  if (outboxUsed < 2) return 0;
  const u64 n = readU16(outbox);
  // A prefix that claims more than the outbox holds takes the rest of the outbox.
  const u64 whole = 2 + n <= outboxUsed ? 2 + n : outboxUsed;
  const bool fits = out != nullptr && capacity >= n && 2 + n <= outboxUsed;
  if (fits) std::memcpy(out, outbox + 2, n);
  // The record leaves the outbox even when it was not copied out, so a short capacity loses it.
  std::memmove(outbox, outbox + whole, outboxUsed - whole);
  outboxUsed -= whole;
  if (!fits) {
    dropped += 1;
    return 0;
  }
  return n;
}

bool Session::own(u8 slotNumber) const {
  return slotNumber >= 1 && slotNumber <= kSlots && (ownMask & bit(slotNumber - 1)) != 0;
}

u32 Session::oldest() const {
  const u64 m = confirmed < head ? confirmed : head;
  // The lesser of confirmed and head, plus one, minus repeats, and at least 1: 100 with repeats 3
  // gives 98.
  return m + 1 <= u64{repeats} ? 1 : static_cast<u32>(m + 1 - repeats);
}

TickRecord* Session::slot(u32 tick, bool make) {
  // A ring entry belongs to a tick only when its stored tick matches; tick 0 never matches.
  TickRecord& r = ring[tick % kRingTicks];
  if (tick != 0 && r.tick == tick) return &r;
  if (!make || tick == 0) return nullptr;
  const u64 first = oldest();
  // A record is made only inside [oldest, oldest + 255], replacing whatever tick held that index.
  if (tick < first || u64{tick} > first + (kRingTicks - 1)) return nullptr;
  r = TickRecord();
  r.tick = tick;
  return &r;
}

const TickRecord* Session::slot(u32 tick) const {
  const TickRecord& r = ring[tick % kRingTicks];
  return tick != 0 && r.tick == tick ? &r : nullptr;
}

bool Session::hashOf(u32 tick, u64& out) const {
  const TickRecord* r = slot(tick);
  // A hash is given only for a tick that is both confirmed and played, and that had a hash taken.
  if (r == nullptr || r->hashKnown == 0 || tick > confirmed || tick > head) return false;
  out = r->hash;
  return true;
}

void Session::rosterAt(u32 tick, PlayerSlot out[kSlots]) const {
  PlayerSlot slots[kSlots];
  for (int i = 0; i < kSlots; ++i) slots[i] = roster[i];
  // In order of tick, then of sequence: the kept events are few.
  bool done[kMaxEvents] = {};
  // Each pass applies the least undone event with a tick at or before the given one, ordered by
  // tick and then by sequence.
  for (;;) {
    int next = -1;
    for (int k = 0; k < eventCount; ++k) {
      const RosterEvent& e = events[k];
      if (done[k] || e.tick > tick) continue;
      if (next < 0 || e.tick < events[next].tick ||
          (e.tick == events[next].tick && e.sequence < events[next].sequence)) {
        next = k;
      }
    }
    if (next < 0) break;
    done[next] = true;
    applyEvent(slots, events[next]);
  }
  // Only out is written; the base roster and the queued events stay as they were.
  for (int i = 0; i < kSlots; ++i) out[i] = slots[i];
}

}  // namespace vk::match
