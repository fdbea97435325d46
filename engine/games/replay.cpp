// The replay file: its header and record stream, the recorder that writes it while a scene
// runs, the player that feeds it back, and the hashes and clock both sides share.
#include "engine/games/replay.h"

#include <cstring>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/games/state_walk.h"
#include "engine/suite/suite.h"
#include "engine/suite/world_state.h"

namespace vk::replay {

namespace {

// Header offsets.
constexpr u64 kAtVersion = 4;
// The header's fixed offsets: magic at 0, the version at 4, two 16-bit words at 6 and 8 that
// `begin` writes as 1 and 7, end flags at 10, the 64-bit scene hash at 12 as a low then a high
// word, the covered scene length at 20, the seed at 24, the start moment from 28 to 43, the aspect
// at 44, the last whole tick at 48, the final state hash at 52 and the bytes in use at 56.
constexpr u64 kAtOne = 6;
constexpr u64 kAtSeven = 8;
constexpr u64 kAtEndFlags = 10;
constexpr u64 kAtSceneHash = 12;
constexpr u64 kAtSceneLength = 20;
constexpr u64 kAtSeed = 24;
constexpr u64 kAtYear = 28;
constexpr u64 kAtAspect = 44;
constexpr u64 kAtLastTick = 48;
constexpr u64 kAtFinalHash = 52;
constexpr u64 kAtTotal = 56;

constexpr u8 kMagic[4] = {'V', 'K', 'R', '1'};
// A record's lead byte keeps the tick delta in its low five bits and the kind in its top three. At
// 31, the delta continues as 31 plus a varint. For example, delta 5 of kind 2 is the single byte 5
// | 2 << 5 = 69, while delta 100 is a lead of 31 | kind << 5 followed by the varint 69.
constexpr u32 kDeltaInLead = 31;
constexpr u32 kFarTicks = 0x80000000u;  // a record this far from the tick fed is malformed
constexpr int kNameBytes = PlayerSlot::kNameBytes;
// `prop` writes 32 bytes of message and operation header and then the property's own 8-byte head,
// which makes 40, with the property's value bytes coming after.
constexpr u64 kPropMessageHead = 40;  // message header, operation header and property header

// The bytes a scene hash covers.
u64 sceneCovered(const u8* p, u64 size) {
  // A null scene covers nothing. A scene of at least 20 bytes that starts with "VKS1" is covered
  // only up to the length stated at offset 8, and only when that length is below the size given.
  // For example, size 1000 with a stated 800 gives 800, but a stated 1200 gives 1000.
  if (p == nullptr) return 0;
  if (size >= 20 && std::memcmp(p, "VKS1", 4) == 0) {
    const u64 stated = readU32(p + 8);
    if (stated < size) return stated;
  }
  return size;
}

// The two hearing records as the scene holds them; zeros when it has none.
void hearingOf(const Space& scene, Hearing out[2]) {
  // `sharedInputs` holds two 20-byte hearing records, each with level, bass, mid and treble as
  // 32-bit words at 0, 4, 8 and 12 and a valid byte at 16. `Player::before` builds the same layout
  // for the scene to read.
  for (int i = 0; i < 2; ++i) {
    out[i] = Hearing();
    if (scene.sharedInputs == nullptr) continue;
    const u8* p = scene.sharedInputs + 20 * i;
    out[i].level = static_cast<i32>(readU32(p));
    out[i].bass = static_cast<i32>(readU32(p + 4));
    out[i].mid = static_cast<i32>(readU32(p + 8));
    out[i].treble = static_cast<i32>(readU32(p + 12));
    out[i].valid = p[16];
  }
}

// This is the snapshot of scene values that the recorder compares against its `written` copy, and
// that the player rebuilds in `current` from field records.
Fields fieldsOf(const Space& scene) {
  Fields f;
  f.aspect = scene.aspect;
  f.unease = scene.unease;
  f.uneaseTicks = scene.uneaseTicks;
  f.hushed = scene.quiet;
  f.screen = scene.screen;
  f.team = scene.team;
  hearingOf(scene, f.hearing);
  return f;
}

// A name's length: the bytes before the first zero, at most 64.
int nameLength(const char* name) {
  // The loop stops at kNameBytes even without a zero, so a name that fills its whole buffer is
  // measured without reading past it.
  int n = 0;
  while (n < kNameBytes && name[n] != 0) ++n;
  return n;
}

bool sameSticks(i8 ax, i8 ay, i8 bx, i8 by) {
  return ax == bx && ay == by;
}

// The world state that the last world-entered event read, one for the whole program.
WorldState& sharedWorld() {
  // This is a function-local static that every Player shares. `open` resets it, `worldEvent`
  // copies the scene's world state into it on each world-entered record, and `worldIn` hands it
  // out.
  static WorldState state;
  return state;
}

}  // namespace

// Every byte of every slot is zeroed, name tails and padding included, so whole-slot copies and
// name comparisons against a fresh slot see only zeros.
Inputs::Players::Players() {
  std::memset(static_cast<void*>(slots), 0, sizeof slots);
}

// ---- The recorder -------------------------------------------------------------------------

bool Recorder::begin(void* memory, u64 size, const void* scene, u64 sceneSize, u32 seed,
                     const Moment& moment, const Space& space) {
  // On a refused buffer the recorder is left exactly as it was. On success every member is reset
  // before the header is built.
  if (memory == nullptr || reinterpret_cast<std::uintptr_t>(memory) % 4 != 0 ||
      size < kSmallestBuffer) {
    return false;
  }
  *this = Recorder();
  buffer = static_cast<u8*>(memory);
  capacity = size;
  start = moment;
  u8* h = buffer;
  // The bytes after offset 8 are zeroed, so the fields not set here, such as the last tick, the
  // final hash and the end flags, read as 0 until `step` or `end` writes them.
  std::memset(h + 8, 0, kHeaderBytes - 8);
  std::memcpy(h, kMagic, 4);
  putU16(h + kAtVersion, 1);
  putU16(h + kAtOne, 1);
  putU16(h + kAtSeven, 7);
  const auto* bytes = static_cast<const u8*>(scene);
  const u64 hash = sceneHash(scene, sceneSize);
  // The hash is written as two 32-bit words, low word first, and `Player::open` reads it back as
  // one 64-bit value at the same offset.
  putU32(h + kAtSceneHash, static_cast<u32>(hash));
  putU32(h + kAtSceneHash + 4, static_cast<u32>(hash >> 32));
  putU32(h + kAtSceneLength, static_cast<u32>(sceneCovered(bytes, sceneSize)));
  putU32(h + kAtSeed, seed);
  putU16(h + kAtYear, static_cast<u32>(moment.year));
  h[30] = static_cast<u8>(moment.month);
  h[31] = static_cast<u8>(moment.day);
  h[32] = static_cast<u8>(moment.hour);
  h[33] = static_cast<u8>(moment.minute);
  h[34] = static_cast<u8>(moment.second);
  putU16(h + 36, static_cast<u32>(moment.millisecond));
  putU16(h + 38, static_cast<u32>(moment.zone));
  putU16(h + 40, static_cast<u32>(moment.latitude));
  putU16(h + 42, static_cast<u32>(moment.longitude));
  putU32(h + kAtAspect, static_cast<u32>(space.aspect));
  // With the total and `length` both at the header size, a reader of the growing file sees a
  // recording that has no records yet.
  putU32(h + kAtTotal, static_cast<u32>(kHeaderBytes));
  length = kHeaderBytes;
  return true;
}

bool Recorder::room(u64 n) {
  // The test is written as `length <= capacity - n` after checking `n <= capacity`, so the sum
  // never overflows. Once it fails, `full` stays set and every writer that checks it stops, which
  // leaves the file at its last whole tick. For example, capacity 1000, length 990 and n 16 fails
  // because 990 > 984.
  if (full == 0 && n <= capacity && length <= capacity - n) return true;
  full = 1;
  return false;
}

void Recorder::varint(u32 value) {
  // This writes seven bits per byte, low bits first, with the top bit set on every byte but the
  // last. For example, 300 becomes 0xAC 0x02. There is no room check here, so callers reserve room
  // first.
  while (value >= 0x80) {
    buffer[length++] = static_cast<u8>(value | 0x80);
    value >>= 7;
  }
  buffer[length++] = static_cast<u8>(value);
}

void Recorder::word(u32 value) {
  putU32(buffer + length, value);
  length += 4;
}

void Recorder::bytes(const void* from, u64 n) {
  if (n > 0) std::memcpy(buffer + length, from, n);
  length += n;
}

// Op payloads sit at offsets that are multiples of 4 in the buffer, and `Player::opsRecord` rounds
// its position up the same way to find them.
void Recorder::zerosTo4() {
  while (length % 4 != 0) buffer[length++] = 0;
}

bool Recorder::record(u32 tick, u8 kind) {
  if (!room(kRecordRoom)) return false;
  // The delta is taken by unsigned subtraction from the tick of the previous record, and the ticks
  // given here are always the scene's tick plus one, which is the tick the player will be feeding.
  const u32 delta = tick - lastTick;
  const u32 inLead = delta < kDeltaInLead ? delta : kDeltaInLead;
  buffer[length++] = static_cast<u8>(inLead | u32{kind} << 5);
  if (inLead == kDeltaInLead) varint(delta - kDeltaInLead);
  lastTick = tick;
  return true;
}

bool Recorder::event(const Space& scene, u8 subCode, u64 need) {
  // The `need` bytes for the payload are checked before the lead is written, so an event never
  // ends up with a lead and no payload.
  if (!room(need) || !record(scene.tick + 1, kEvent)) return false;
  buffer[length++] = subCode;
  return true;
}

void Recorder::fields(const Space& scene, bool atBoundary) {
  // The field sub-code carries kAtBoundary when the record is written at a tick's start. The
  // player uses that bit to predict the unease before applying the field rather than after.
  if (buffer == nullptr || ended != 0 || full != 0) return;
  // 1-2. A boundary advances the unease as the player will predict it.
  const u8 base = atBoundary ? kAtBoundary : 0;
  // The recorder runs the unease countdown one tick just as `Player::predict` will. Because of
  // this, a countdown that only ran down writes nothing. `predicted` limits the run to once per
  // tick, and `step` clears it at the tick's end.
  if (atBoundary && predicted == 0) {
    if (written.uneaseTicks > 0) {
      written.uneaseTicks -= 1;
      written.unease = uneaseLevel(written.uneaseTicks);
    }
    predicted = 1;
  }
  // 3-4.
  const Fields now = fieldsOf(scene);
  // Each changed value gets its own field record. A record that finds no room sets `full`, and its
  // payload is skipped.
  const u32 c = scene.tick + 1;
  if (now.aspect != written.aspect && record(c, kField)) {
    buffer[length++] = static_cast<u8>(base + kFieldAspect);
    word(static_cast<u32>(now.aspect));
  }
  if ((now.unease != written.unease || now.uneaseTicks != written.uneaseTicks) &&
      record(c, kField)) {
    buffer[length++] = static_cast<u8>(base + kFieldUnease);
    word(static_cast<u32>(now.unease));
    word(static_cast<u32>(now.uneaseTicks));
  }
  if (now.hushed != written.hushed && record(c, kField)) {
    buffer[length++] = static_cast<u8>(base + kFieldHushed);
    buffer[length++] = now.hushed != 0 ? 1 : 0;
  }
  // Hearing i is written under sub-code kFieldMicrophone + i. Each one carries a valid byte and
  // four words, which is 17 bytes.
  for (int i = 0; i < 2; ++i) {
    const Hearing& h = now.hearing[i];
    if (h == written.hearing[i] || !record(c, kField)) continue;
    buffer[length++] = static_cast<u8>(base + kFieldMicrophone + i);
    buffer[length++] = h.valid;
    word(static_cast<u32>(h.level));
    word(static_cast<u32>(h.bass));
    word(static_cast<u32>(h.mid));
    word(static_cast<u32>(h.treble));
  }
  if ((now.screen != written.screen || now.team != written.team) && record(c, kField)) {
    buffer[length++] = static_cast<u8>(base + kFieldHere);
    buffer[length++] = now.screen;
    buffer[length++] = now.team;
  }
  // 5.
  if (full == 0) written = now;
}

void Recorder::step(const Space& scene, const Pad& given, u16 pressed) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  // Call this once per tick, after the scene's tick. The records come out in a fixed order, which
  // the player reads back in file order within the tick. That order is a state hash every
  // kHashEvery ticks (never at tick 0), then fields, the pad, look, touch, player slots and
  // pressed bits.
  const u32 t = scene.tick;
  const u32 c = t + 1;
  // 1.
  if (t > 0 && t % kHashEvery == 0 && event(scene, kStateHash, kRecordRoom)) {
    word(stateHash(scene));
  }
  // 2.
  fields(scene, true);
  // 3. The pad's parts that changed.
  if (given.buttons != pad.buttons && record(c, kButtons)) {
    varint(given.buttons);
    pad.buttons = given.buttons;
  }
  // The triggers are unsigned and are viewed as i8 through their addresses. That keeps the
  // equality test and the stored bytes the same as for the sticks.
  struct Pair {
    u8 kind;
    i8 x, y;
    i8* lastX;
    i8* lastY;
  };
  const Pair pairs[3] = {
      {kLeftStick, given.leftX, given.leftY, &pad.leftX, &pad.leftY},
      {kRightStick, given.rightX, given.rightY, &pad.rightX, &pad.rightY},
      {kTriggers, static_cast<i8>(given.leftTrigger), static_cast<i8>(given.rightTrigger),
       reinterpret_cast<i8*>(&pad.leftTrigger), reinterpret_cast<i8*>(&pad.rightTrigger)},
  };
  for (const Pair& p : pairs) {
    if (sameSticks(p.x, p.y, *p.lastX, *p.lastY) || !record(c, p.kind)) continue;
    buffer[length++] = static_cast<u8>(p.x);
    buffer[length++] = static_cast<u8>(p.y);
    *p.lastX = p.x;
    *p.lastY = p.y;
  }
  // 4. The look values, which last one tick.
  if ((given.mouseX != 0 || given.mouseY != 0) && scene.playMode == kPlayTactical &&
      event(scene, kLook, kRecordRoom)) {
    // Look values are written only in tactical play and only when nonzero. The player clears its
    // mouse values at each tick's start, so every tick without a record reads as no look.
    putU16(buffer + length, static_cast<u16>(given.mouseX));
    putU16(buffer + length + 2, static_cast<u16>(given.mouseY));
    length += 4;
  }
  // 5.
  const Touch& now = scene.touch;
  // The gesture bits are cleared on the player side after each tick is fed, so a gesture recorded
  // once acts for one tick.
  if ((now.fingers != touch.fingers || now.gestures != touch.gestures || now.x != touch.x ||
       now.y != touch.y || now.pinch != touch.pinch || now.twist != touch.twist) &&
      event(scene, kTouch, kRecordRoom)) {
    buffer[length++] = now.fingers;
    buffer[length++] = now.gestures;
    word(static_cast<u32>(now.x));
    word(static_cast<u32>(now.y));
    word(static_cast<u32>(now.pinch));
    word(static_cast<u32>(now.twist));
    touch = now;
  }
  // 6. The player slots that changed, with only their changed parts.
  for (int i = 0; i < Space::kMaxPlayers && full == 0; ++i) {
    // Bits 1 to 32 of the flags mark which parts follow, and bit 128 carries `in`. A slot whose
    // only change is `in` is written as its number and a flags byte. When there is no room the
    // loop breaks, so later slots are not written.
    const PlayerSlot& s = scene.players[i];
    PlayerSlot& w = players.slots[i];
    u8 flags = 0;
    if (s.pad.buttons != w.pad.buttons) flags |= 1;
    if (!sameSticks(s.pad.leftX, s.pad.leftY, w.pad.leftX, w.pad.leftY)) flags |= 2;
    if (!sameSticks(s.pad.rightX, s.pad.rightY, w.pad.rightX, w.pad.rightY)) flags |= 4;
    if (s.pad.leftTrigger != w.pad.leftTrigger || s.pad.rightTrigger != w.pad.rightTrigger) {
      flags |= 8;
    }
    const int named = nameLength(s.name);
    if (named != nameLength(w.name) || std::memcmp(s.name, w.name, named) != 0) flags |= 16;
    if (s.screen != w.screen || s.team != w.team) flags |= 32;
    if (flags == 0 && s.in == w.in) continue;
    if (!event(scene, kPlayer, static_cast<u64>(named) + 29)) break;
    buffer[length++] = static_cast<u8>(i + 1);
    buffer[length++] = static_cast<u8>(flags | (s.in != 0 ? 128 : 0));
    if ((flags & 1) != 0) {
      putU16(buffer + length, s.pad.buttons);
      length += 2;
    }
    if ((flags & 2) != 0) {
      buffer[length++] = static_cast<u8>(s.pad.leftX);
      buffer[length++] = static_cast<u8>(s.pad.leftY);
    }
    if ((flags & 4) != 0) {
      buffer[length++] = static_cast<u8>(s.pad.rightX);
      buffer[length++] = static_cast<u8>(s.pad.rightY);
    }
    if ((flags & 8) != 0) {
      buffer[length++] = s.pad.leftTrigger;
      buffer[length++] = s.pad.rightTrigger;
    }
    if ((flags & 16) != 0) {
      buffer[length++] = static_cast<u8>(named);
      bytes(s.name, static_cast<u64>(named));
    }
    if ((flags & 32) != 0) {
      buffer[length++] = s.screen;
      buffer[length++] = s.team;
    }
    // What the reader keeps: the name's bytes up to its first zero.
    w = s;
    // Mouse values are not recorded for slots, and name bytes past the first zero are not sent.
    // Keeping `w` equal to what `readPlayer` rebuilds makes the next tick's comparison match what
    // the reader holds, so stale bytes after a name's zero never set flag 16.
    w.pad.mouseX = w.pad.mouseY = 0;
    std::memset(w.name + named, 0, static_cast<u64>(kNameBytes - named));
  }
  // 7. Pressed bits other than the buttons' new presses.
  const u16 expected = static_cast<u16>(given.buttons & ~previousButtons);
  // The player derives the same default from its buttons. For example, previous buttons 0b0011 and
  // new buttons 0b0110 give 0b0100, and if `pressed` equals that, nothing is written.
  if (pressed != expected && record(c, kPressed)) varint(pressed);
  previousButtons = given.buttons;
  predicted = 0;
  // 8. The tick is whole: a reader of the growing file may take it.
  if (full == 0) {
    putU32(buffer + kAtLastTick, c);
    putU32(buffer + kAtTotal, static_cast<u32>(length));
  }
}

void Recorder::ops(const Space& scene, const void* message, u64 total) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  fields(scene, false);
  // A null message or one larger than the whole buffer ends the recording as full, just as a lack
  // of room does. The 24 extra bytes cover the lead, the length varint and the padding on both
  // sides.
  if (message == nullptr || total > capacity || !room(total + 24) ||
      !record(scene.tick + 1, kOps)) {
    full = 1;
    return;
  }
  varint(static_cast<u32>(total));
  zerosTo4();
  bytes(message, total);
  zerosTo4();
}

void Recorder::prop(const Space& scene, u8 op, u32 id, const Prop& property) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  // The value bytes are four per word. For a property of 3 words, v is 12, the message is 52
  // bytes, and the 16-bit size at offset 14 is 40.
  const u64 v = 4 * u64{property.words()};
  if (v >= kMostPropBytes || !room(v + 64)) {
    full = 1;
    return;
  }
  fields(scene, false);
  if (!record(scene.tick + 1, kOps)) return;
  const u64 m = kPropMessageHead + v;
  varint(static_cast<u32>(m));
  zerosTo4();
  u8* p = buffer + length;
  std::memcpy(p, "VKO1", 4);
  putU16(p + 4, 1);
  putU16(p + 6, 1);
  putU32(p + 8, static_cast<u32>(m));
  p[12] = op;
  p[13] = 0;
  putU16(p + 14, static_cast<u32>(28 + v));
  putU32(p + 16, id);
  putU32(p + 20, 0);
  putU32(p + 24, 0);
  putU16(p + 28, 0);
  putU16(p + 30, 1);
  length += 32;
  // This copies the 8-byte head and the v value bytes that follow it in memory, so the values must
  // sit right after the property's head.
  bytes(&property, 8 + v);
  zerosTo4();
}

void Recorder::calm(const Space& scene) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  // The calm is written as a boundary, so the player's prediction for this tick happens before the
  // calm, as it does on the recording side.
  fields(scene, true);
  event(scene, kCalm, kRecordRoom);
}

void Recorder::press(const Space& scene, u32 id) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  fields(scene, false);
  if (event(scene, kPress, kRecordRoom)) word(id);
}

void Recorder::world(const Space& scene, u8 subCode, const WorldState& state) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  fields(scene, false);
  // The scene slots are capped at kMaxScenes. The size is 12 bytes plus 4 per slot plus the world
  // and saved buffers, and `state.write` returns how many bytes it actually put down.
  const u64 scenes =
      state.slotCount > WorldState::kMaxScenes ? WorldState::kMaxScenes : state.slotCount;
  const u64 n = 12 + 4 * scenes + state.world.used + state.saved.used;
  if (!event(scene, subCode, n + 16)) return;
  varint(static_cast<u32>(n));
  length += state.write(buffer + length, n);
}

void Recorder::went(const Space& scene, u32 worldId) {
  if (buffer == nullptr || ended != 0 || full != 0) return;
  if (event(scene, kWent, kRecordRoom)) word(worldId);
}

u64 Recorder::end(const Space& scene, u16 endFlags) {
  // A second call changes nothing and returns the same length. On a full recording the last tick
  // and final hash stay as the last whole tick left them, and kEndFull is added to the end flags.
  if (buffer == nullptr) return 0;
  if (ended != 0) return length;
  if (full == 0) {
    putU32(buffer + kAtLastTick, scene.tick);
    putU32(buffer + kAtFinalHash, stateHash(scene));
  }
  const u32 all = u32{endFlags} | (full != 0 ? kEndFull : 0u) | flags;
  putU16(buffer + kAtEndFlags, all);
  putU32(buffer + kAtTotal, static_cast<u32>(length));
  ended = 1;
  return length;
}

// ---- The player ---------------------------------------------------------------------------

bool Player::open(const void* bytes, u64 given) {
  const auto* p = static_cast<const u8*>(bytes);
  *this = Player();
  // The bytes are not copied. `file` points into them, so they must outlive the player. Only the
  // header's total is believed, and only when it lies between the header size and the bytes given.
  if (p == nullptr || reinterpret_cast<std::uintptr_t>(p) % 4 != 0 || given < kHeaderBytes ||
      std::memcmp(p, kMagic, 4) != 0 || readU16(p + kAtVersion) != 1) {
    return false;
  }
  const u64 total = readU32(p + kAtTotal);
  if (total < kHeaderBytes || total > given) return false;
  file = p;
  size = total;
  position = kHeaderBytes;
  sceneHash = readU64(p + kAtSceneHash);
  seed = readU32(p + kAtSeed);
  aspect = static_cast<i32>(readU32(p + kAtAspect));
  lastTick = readU32(p + kAtLastTick);
  finalHash = readU32(p + kAtFinalHash);
  endFlags = readU16(p + kAtEndFlags);
  ended = endFlags != 0 ? 1 : 0;
  touch = Touch();
  moment.year = static_cast<i16>(readU16(p + kAtYear));
  moment.month = p[30];
  moment.day = p[31];
  moment.hour = p[32];
  moment.minute = p[33];
  moment.second = p[34];
  moment.millisecond = readU16(p + 36);
  moment.zone = static_cast<i16>(readU16(p + 38));
  moment.latitude = static_cast<i16>(readU16(p + 40));
  moment.longitude = static_cast<i16>(readU16(p + 42));
  resolve(moment);
  // Each opened file starts the shared world state over, so world events from an earlier replay
  // are not seen.
  sharedWorld() = WorldState();
  return true;
}

Moment Player::start() const {
  return moment;
}

void Player::extend(u64 given) {
  if (file == nullptr || std::memcmp(file, kMagic, 4) != 0) return;
  // This is for a file still being recorded in the same memory. The total may grow but never
  // shrink, and it may not pass the bytes now given. When either rule is broken the call leaves
  // everything as it was.
  const u64 total = readU32(file + kAtTotal);
  if (total < size || total > given) return;
  size = total;
  lastTick = readU32(file + kAtLastTick);
  endFlags = readU16(file + kAtEndFlags);
  ended = endFlags != 0 ? 1 : 0;
  // The final hash arrives with the end; without it a live watch could never finish true.
  finalHash = readU32(file + kAtFinalHash);
}

u8 Player::byte() {
  // Failure is sticky. Once set, every read returns 0 and moves nowhere, so callers check `failed`
  // once after a run of reads.
  if (failed != 0 || position >= size) {
    failed = 1;
    return 0;
  }
  return file[position++];
}

void Player::skip(u64 n) {
  // `position` never passes `size`, so `size - position` cannot wrap.
  if (failed != 0 || n > size - position) {
    failed = 1;
    position = size;
    return;
  }
  position += n;
}

u32 Player::varint() {
  u32 value = 0;
  // Five bytes give 35 bits, of which the fifth byte may supply only the top 4 of 32.
  for (int i = 0; i < 5; ++i) {
    const u8 b = byte();
    if (failed != 0) return 0;
    // A fifth byte holds only the top four bits and never continues.
    if (i == 4 && (b & 0xF0) != 0) {
      failed = 1;
      return 0;
    }
    value |= u32{static_cast<u8>(b & 0x7F)} << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return value;
}

u32 Player::word() {
  if (failed != 0 || size - position < 4) {
    failed = 1;
    position = size;
    return 0;
  }
  const u32 v = readU32(file + position);
  position += 4;
  return v;
}

bool Player::next(u32& tick, u8& kind) {
  // A record's lead is read once and held while `waiting` is set. That lets `before` see a later
  // tick's record and leave it for the next call.
  if (waiting == 0) {
    if (file == nullptr || failed != 0 || position >= size) return false;
    const u8 lead = file[position++];
    u32 delta = lead & 31u;
    if (delta == kDeltaInLead) delta += varint();
    if (failed != 0) return false;
    peekTick = cursorTick + delta;
    peekKind = static_cast<u8>(lead >> 5);
    waiting = 1;
  }
  tick = peekTick;
  kind = peekKind;
  return true;
}

void Player::predict(Space& scene) {
  // This runs once per tick, since `before` clears `predicted`. It mirrors the recorder's boundary
  // step so both sides hold the same unease.
  if (predicted == 0) {
    if (current.uneaseTicks > 0) {
      current.uneaseTicks -= 1;
      current.unease = uneaseLevel(current.uneaseTicks);
    }
    predicted = 1;
  }
  apply(scene);
}

void Player::apply(Space& scene) {
  // The recorded aspect is applied only when `screenAspect` is 0.
  if (screenAspect == 0) scene.aspect = current.aspect;
  scene.unease = current.unease;
  scene.uneaseTicks = current.uneaseTicks;
  scene.quiet = current.hushed != 0 ? 1 : 0;
  scene.screen = current.screen;
  scene.team = current.team;
}

bool Player::field(u8 code) {
  switch (code) {
    case kFieldAspect:
      current.aspect = static_cast<Num>(word());
      return true;
    case kFieldUnease:
      current.unease = static_cast<i32>(word());
      current.uneaseTicks = static_cast<i32>(word());
      return true;
    case kFieldHushed:
      current.hushed = byte();
      return true;
    case kFieldMicrophone:
    case kFieldPlaying: {
      Hearing& h = current.hearing[code - kFieldMicrophone];
      h.valid = byte();
      h.level = static_cast<i32>(word());
      h.bass = static_cast<i32>(word());
      h.mid = static_cast<i32>(word());
      h.treble = static_cast<i32>(word());
      return true;
    }
    case kFieldHere:
      current.screen = byte();
      current.team = byte();
      return true;
    default:
      return false;
  }
}

void Player::worldEvent(Space& scene, u8 subCode) {
  const u32 n = varint();
  if (failed != 0) return;
  // The world state parses exactly n bytes. A scene without a world state fails the replay rather
  // than skipping the record.
  if (n > size - position || scene.worldState == nullptr ||
      !scene.worldState->read(file + position, n)) {
    failed = 1;
    return;
  }
  position += n;
  if (subCode == kWorldEntered) sharedWorld() = *scene.worldState;
}

void Player::readPlayer(Inputs::Players* slots) {
  const u8 number = byte();
  const u8 flags = byte();
  if (failed != 0) return;
  if (number < 1 || number > Space::kMaxPlayers) {
    failed = 1;
    return;
  }
  // The slot starts from its previous values so that parts not flagged carry over. With null
  // slots, as `finish` passes, the record is read and dropped. The buttons are read low byte
  // first.
  PlayerSlot s = slots != nullptr ? slots->slots[number - 1] : PlayerSlot();
  s.in = (flags & 128) != 0 ? 1 : 0;
  if ((flags & 1) != 0) {
    const u8 low = byte();
    s.pad.buttons = static_cast<u16>(low | byte() << 8);
  }
  if ((flags & 2) != 0) {
    s.pad.leftX = static_cast<i8>(byte());
    s.pad.leftY = static_cast<i8>(byte());
  }
  if ((flags & 4) != 0) {
    s.pad.rightX = static_cast<i8>(byte());
    s.pad.rightY = static_cast<i8>(byte());
  }
  if ((flags & 8) != 0) {
    s.pad.leftTrigger = byte();
    s.pad.rightTrigger = byte();
  }
  if ((flags & 16) != 0) {
    const u8 n = byte();
    // A name longer than the buffer, or one running past the file, fails the replay. A shorter
    // name is zero-filled to the buffer's end.
    if (failed != 0 || n > kNameBytes || n > size - position) {
      failed = 1;
      return;
    }
    std::memset(s.name, 0, sizeof s.name);
    std::memcpy(s.name, file + position, n);
    position += n;
  }
  if ((flags & 32) != 0) {
    s.screen = byte();
    s.team = byte();
  }
  if (failed == 0 && slots != nullptr) slots->slots[number - 1] = s;
}

const WorldState& Player::worldIn() {
  return sharedWorld();
}

bool Player::before(Space& scene, Pad& out, u16& pressed) {
  // 1.
  const u64 w64 = u64{scene.tick} + 1;
  // The sum is taken in 64 bits so that a scene at the largest tick does not wrap to 0. A tick
  // past the recorded last tick ends playback.
  if (file == nullptr || failed != 0 || w64 > lastTick) return false;
  const u32 w = static_cast<u32>(w64);
  // 2.
  predicted = 0;
  // Look values are cleared because a look record lasts one tick.
  pad.mouseX = pad.mouseY = 0;
  bool sawPressed = false;
  u16 given = 0;
  // 3. The records of this tick.
  u32 tick = 0;
  u8 kind = 0;
  while (next(tick, kind)) {
    if (tick > w) {
      // Left waiting for its tick, unless it lies impossibly far ahead.
      if (tick - w >= kFarTicks) failed = 1;
      break;
    }
    take();
    // A record with a tick below the one being fed was skipped, so the file is malformed.
    if (tick < w) {
      failed = 1;
      break;
    }
    switch (kind) {
      case kButtons:
        pad.buttons = static_cast<u16>(varint());
        break;
      case kLeftStick:
        pad.leftX = static_cast<i8>(byte());
        pad.leftY = static_cast<i8>(byte());
        break;
      case kRightStick:
        pad.rightX = static_cast<i8>(byte());
        pad.rightY = static_cast<i8>(byte());
        break;
      case kTriggers:
        pad.leftTrigger = byte();
        pad.rightTrigger = byte();
        break;
      case kPressed:
        given = static_cast<u16>(varint());
        sawPressed = true;
        break;
      case kField: {
        const u8 code = byte();
        if (failed != 0) break;
        if ((code & kAtBoundary) != 0) predict(scene);
        if (!field(code & 0x7F)) failed = 1;
        if (failed == 0) apply(scene);
        break;
      }
      case kOps:
        opsRecord(scene);
        break;
      default: {
        const u8 code = byte();
        if (failed == 0) eventRecord(scene, code, w, true);
        break;
      }
    }
    if (failed != 0) break;
  }
  if (failed != 0) return false;
  // 4. The tick's inputs into the scene.
  predict(scene);
  // `hearing` belongs to the player and the scene points into it, so the player must outlive the
  // scene's use of `sharedInputs`.
  for (int i = 0; i < 2; ++i) {
    u8* p = hearing + 20 * i;
    const Hearing& h = current.hearing[i];
    putU32(p, static_cast<u32>(h.level));
    putU32(p + 4, static_cast<u32>(h.bass));
    putU32(p + 8, static_cast<u32>(h.mid));
    putU32(p + 12, static_cast<u32>(h.treble));
    p[16] = h.valid != 0 ? 1 : 0;
    p[17] = p[18] = p[19] = 0;
  }
  scene.sharedInputs = hearing;
  scene.touch = touch;
  touch.gestures = 0;
  std::memcpy(static_cast<void*>(scene.players), players.slots, sizeof players.slots);
  // 5.
  out = pad;
  // Without a pressed record the new presses come from the buttons, the same default the recorder
  // compared against.
  pressed = sawPressed ? given : static_cast<u16>(pad.buttons & ~previousButtons);
  previousButtons = pad.buttons;
  return true;
}

void Player::opsRecord(Space& scene) {
  const u32 n = varint();
  if (failed != 0) return;
  // Alignment is counted from the file's start. For example, a payload at position 13 begins at
  // 16. The position after it is rounded up too and clamped to the size.
  const u64 aligned = (position + 3) & ~u64{3};
  if (aligned > size || n > size - aligned) {
    failed = 1;
    return;
  }
  scene.apply(file + aligned, n);
  const u64 after = (aligned + n + 3) & ~u64{3};
  position = after < size ? after : size;
}

// When not feeding, as in `finish`, touch and look are skipped, slots are read and dropped, and
// hashes are not compared. Calms, presses and world events still act on the scene, and `wentTo` is
// still set.
void Player::eventRecord(Space& scene, u8 code, u32 w, bool feeding) {
  switch (code) {
    case kCalm:
      if (feeding) predict(scene);
      scene.calm();
      break;
    case kPress: {
      const u32 id = word();
      if (failed == 0) scene.pressFrom(id);
      break;
    }
    case kStateHash: {
      const u32 recorded = word();
      // Only the first differing tick is kept. Hashes are recorded only for ticks after 0, so 0
      // can mean none.
      if (failed == 0 && feeding && firstDiffering == 0 && recorded != stateHash(scene)) {
        firstDiffering = w;
      }
      break;
    }
    case kWorldEntered:
    case kWorldMessage:
      worldEvent(scene, code);
      break;
    case kWent:
      wentTo = word();
      break;
    case kTouch:
      if (!feeding) {
        skip(18);
        break;
      }
      touch.fingers = byte();
      touch.gestures = byte();
      touch.x = static_cast<i32>(word());
      touch.y = static_cast<i32>(word());
      touch.pinch = static_cast<i32>(word());
      touch.twist = static_cast<i32>(word());
      break;
    case kPlayer:
      readPlayer(feeding ? &players : nullptr);
      break;
    case kLook: {
      if (!feeding) {
        skip(4);
        break;
      }
      const u32 low = word();
      pad.mouseX = static_cast<i16>(low & 0xFFFF);
      pad.mouseY = static_cast<i16>(low >> 16);
      break;
    }
    default:
      failed = 1;
  }
}

// This drains whatever records remain after feeding has ended, applying only what changes the
// scene. The result is true only when nothing failed, the scene stands at the recorded last tick,
// and its hash equals the final hash.
bool Player::finish(Space& scene) {
  if (file == nullptr) return false;
  u32 tick = 0;
  u8 kind = 0;
  while (next(tick, kind)) {
    take();
    switch (kind) {
      case kButtons:
      case kPressed:
        varint();
        break;
      case kLeftStick:
      case kRightStick:
      case kTriggers:
        skip(2);
        break;
      case kField: {
        // Bit 7 only tells when the field was written. Sub-codes past 5 are no field.
        const u8 code = static_cast<u8>(byte() & 0x7F);
        // These are the payload sizes by sub-code, matching what `fields` writes: one word, two
        // words, one byte, 17 bytes for each hearing, and screen and team.
        static constexpr u8 kFieldBytes[6] = {4, 8, 1, 17, 17, 2};
        if (failed == 0 && code > kFieldHere) failed = 1;
        if (failed == 0) skip(kFieldBytes[code]);
        break;
      }
      case kOps:
        opsRecord(scene);
        break;
      default: {
        const u8 code = byte();
        if (failed == 0) eventRecord(scene, code, 0, false);
        break;
      }
    }
  }
  return failed == 0 && scene.tick == lastTick && stateHash(scene) == finalHash;
}

// ---- The hashes and the clock ---------------------------------------------------------------

u32 stateHash(const Space& scene) {
  // The hash starts from the tick and covers each entity record through the callback. The world
  // state is included only when it has slots, followed by three zero bytes.
  games::Fnv32 f;
  f.word(scene.tick);
  // The high part of a count is not hashed, nor the values past the low count byte.
  games::hashEntities(scene, f, [&f](const u8* r) {
    f.bytes(r, 4);
    f.byte(r[4]);
    f.byte(r[5]);
    f.byte(0);
    f.byte(0);
    f.bytes(r + 8, 4 * u64{r[4]});
  });
  const WorldState* state = scene.worldState;
  if (state != nullptr && state->slotCount != 0) {
    f.bytes(state->world.data, state->world.used);
    f.bytes(state->saved.data, state->saved.used);
    f.byte(state->savedArrived);
    f.byte(0);
    f.byte(0);
    f.byte(0);
  }
  return f.h;
}

u64 sceneHash(const void* bytes, u64 size) {
  const auto* p = static_cast<const u8*>(bytes);
  // A null scene hashes as the bare FNV basis. Otherwise only the covered bytes are hashed, so
  // trailing bytes beyond a stated length do not change the hash.
  if (p == nullptr) return kFnv64Basis;
  const u64 covered = sceneCovered(p, size);
  return fnv1a64(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(covered)));
}

namespace {

constexpr i32 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// This is the Gregorian rule: for example, 1900 is not a leap year and 2000 is.
bool leapYear(i32 y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The next calendar day.
void nextDay(Moment& m) {
  // A month outside 1 to 12 just has its day advanced.
  if (m.month == 2 && leapYear(m.year) && m.day == 28) {
    m.day = 29;
  } else if (m.month == 2 && leapYear(m.year) && m.day == 29) {
    m.day = 1;
    m.month = 3;
  } else if (m.month >= 1 && m.month <= 12 && m.day >= kMonthDays[m.month - 1]) {
    m.day = 1;
    if (m.month == 12) {
      m.month = 1;
      m.year += 1;
    } else {
      m.month += 1;
    }
  } else {
    m.day += 1;
  }
}

}  // namespace

Moment clockAt(const Moment& start, u32 ticks) {
  // A tick is a sixtieth of a second, so milliseconds come from ticks % 60 × 1000 / 60, rounded
  // down. Each call starts from `start`, so the rounding does not add up over calls. For example,
  // 12:00:59.990 plus 1 tick gives 990 + 16 = 1006 ms, which becomes 12:01:00.006.
  Moment m = start;
  // Wide sums: a moment's fields are whatever its maker gave.
  const i64 ms = i64{m.millisecond} + i64{ticks % 60} * 1000 / 60;
  m.millisecond = static_cast<i32>(ms % 1000);
  const i64 second = i64{m.second} + ticks / 60 + ms / 1000;
  m.second = static_cast<i32>(second % 60);
  const i64 minute = i64{m.minute} + second / 60;
  m.minute = static_cast<i32>(minute % 60);
  const i64 hour = i64{m.hour} + minute / 60;
  m.hour = static_cast<i32>(hour % 24);
  // Each whole day carried from the hours is stepped through the calendar one day at a time.
  for (i64 d = hour / 24; d > 0; --d) nextDay(m);
  resolve(m);
  return m;
}

}  // namespace vk::replay
