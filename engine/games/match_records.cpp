// The match records' readers and writers. A reader checks the magic and the record's least
// length, clears the record, then checks every count against its maximum before any size is
// formed from it (in 64 bits) and every size against the length before it reads.
#include "engine/games/match_records.h"

#include <cstring>

#include "engine/core/bytes.h"

namespace vk::match {

namespace {

// The magic, the least length and a given buffer: what every reader asks first.
bool opens(const u8* bytes, u64 length, u32 magic, u64 least) {
  // The null check comes first and the length check second, so the four magic bytes are read only
  // from a buffer known to hold at least `least` bytes; every `least` passed in this file is 9 or
  // more.
  return bytes != nullptr && length >= least && readU32(bytes) == magic;
}

// ---- Names and members -----------------------------------------------------------------------

// A name's bytes before its first zero, at most the kept 64.
u64 nameLength(const char* name) {
  // Stops at 64 even without a zero, so the result always fits the one length byte that
  // `writeMember` and the game writer store.
  u64 n = 0;
  while (n < kNameBytes && name[n] != 0) ++n;
  return n;
}

// Keeps at most 64 of the wire's `length` name bytes; the rest is skipped by the caller.
void takeName(char* name, const u8* from, u64 length) {
  // The name array holds kNameBytes + 1 chars, so `name[kept]` is in bounds for every kept value
  // up to 64. For example, a wire length of 100 keeps 64 bytes and ends the name at index 64; the
  // caller still advances `at` by 100.
  const u64 kept = length < kNameBytes ? length : kNameBytes;
  std::memcpy(name, from, kept);
  name[kept] = 0;
}

// A member at `at`; false when its 4 bytes or its name run past the end. `at` moves past it.
bool readMember(const u8* bytes, u64 length, u64& at, Member& member) {
  // The caller must keep `at` <= `length`, so `length - at` cannot wrap. The welcome reader starts
  // at 31 with at least 31 bytes, the join reader starts at 8 with at least 12, and each success
  // moves `at` no further than `length`.
  if (length - at < kMemberBytes) return false;
  const u8* p = bytes + at;
  // The wire length byte may be up to 255, more than the 64 bytes kept. Both checks run before any
  // field is stored, so a refused member is left untouched.
  const u64 nameBytes = p[3];
  if (length - at - kMemberBytes < nameBytes) return false;
  member.slot = p[0];
  member.screen = p[1];
  member.team = p[2];
  takeName(member.name, p + kMemberBytes, nameBytes);
  at += kMemberBytes + nameBytes;
  return true;
}

// A member at `at`; false, writing nothing of it, when it does not fit.
bool writeMember(u8* out, u64 capacity, u64& at, const Member& member) {
  const u64 nameBytes = nameLength(member.name);
  // As in `readMember`, `at` <= `capacity` holds because both writers check the capacity against
  // the fixed part before calling, so `capacity - at` cannot wrap.
  if (capacity - at < kMemberBytes + nameBytes) return false;
  u8* p = out + at;
  p[0] = member.slot;
  p[1] = member.screen;
  p[2] = member.team;
  p[3] = static_cast<u8>(nameBytes);
  std::memcpy(p + kMemberBytes, member.name, nameBytes);
  at += kMemberBytes + nameBytes;
  return true;
}

// ---- Entries ---------------------------------------------------------------------------------

void readPads(const u8* from, u64 count, PadEntry* pads) {
  // Each entry is 9 bytes: a slot byte, then the 8-byte wire pad. The callers have already checked
  // that `count` entries fit in the length.
  for (u64 i = 0; i < count; ++i) {
    pads[i].slot = from[i * kEntryBytes];
    pads[i].pad = padAt(from + i * kEntryBytes + 1);
  }
}

void writePads(u8* out, u64 count, const PadEntry* pads) {
  for (u64 i = 0; i < count; ++i) {
    out[i * kEntryBytes] = pads[i].slot;
    putPad(out + i * kEntryBytes + 1, pads[i].pad);
  }
}

}  // namespace

// ---- Pads and kinds --------------------------------------------------------------------------

void putPad(u8* out, const Pad& pad) {
  // Layout: buttons in bytes 0-1, four sticks as two's-complement bytes in 2-5, triggers in 6-7. A
  // stick of -5 is written as 251, and `padAt` reads it back as -5.
  putU16(out, pad.buttons);
  out[2] = static_cast<u8>(pad.leftX);
  out[3] = static_cast<u8>(pad.leftY);
  out[4] = static_cast<u8>(pad.rightX);
  out[5] = static_cast<u8>(pad.rightY);
  out[6] = pad.leftTrigger;
  out[7] = pad.rightTrigger;
}

Pad padAt(const u8* in) {
  Pad pad;
  pad.buttons = readU16(in);
  pad.leftX = static_cast<i8>(in[2]);
  pad.leftY = static_cast<i8>(in[3]);
  pad.rightX = static_cast<i8>(in[4]);
  pad.rightY = static_cast<i8>(in[5]);
  pad.leftTrigger = in[6];
  pad.rightTrigger = in[7];
  return pad;
}

// This only names the record by its first four bytes. The matching `read` still checks the length
// and every count.
u32 kindOf(const u8* bytes, u64 length) {
  constexpr u32 kMagics[] = {kWelcomeMagic, kInputsMagic, kOrderMagic,  kJoinMagic,
                             kLeaveMagic,   kHashMagic,   kDesyncMagic, kGameMagic};
  if (bytes == nullptr || length < 4) return 0;
  const u32 magic = readU32(bytes);
  for (u32 m : kMagics) {
    if (m == magic) return magic;
  }
  return 0;
}

// ---- Welcome ---------------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Welcome& record) {
  // `opens` guarantees 31 bytes, which covers every fixed field below up to offset 30: the u16 at
  // 5, the i32s at 7, 11 and 15, and the u64 at 19.
  if (!opens(bytes, length, kWelcomeMagic, kWelcomeBytes)) return false;
  record = Welcome();
  record.screen = bytes[4];
  record.tickRate = static_cast<i16>(readU16(bytes + 5));
  record.startTick = readI32(bytes + 7);
  record.tickNow = readI32(bytes + 11);
  record.matchId = readI32(bytes + 15);
  record.startTime = static_cast<i64>(readU64(bytes + 19));
  record.inputDelay = bytes[27];
  record.spare = bytes[28];
  record.team = bytes[29];
  record.memberCount = bytes[30];
  // Checked before the loop indexes `members`, which has exactly kMaxMembers elements.
  if (record.memberCount > kMaxMembers) return false;
  u64 at = kWelcomeBytes;
  for (int i = 0; i < record.memberCount; ++i) {
    if (!readMember(bytes, length, at, record.members[i])) return false;
  }
  return true;
}

u64 write(u8* out, u64 capacity, const Welcome& record) {
  // When a later member does not fit, 0 is returned, but the header and the earlier members are
  // already in `out`.
  if (out == nullptr || capacity < kWelcomeBytes || record.memberCount > kMaxMembers) return 0;
  putU32(out, kWelcomeMagic);
  out[4] = record.screen;
  putU16(out + 5, static_cast<u16>(record.tickRate));
  putI32(out + 7, record.startTick);
  putI32(out + 11, record.tickNow);
  putI32(out + 15, record.matchId);
  putU64(out + 19, static_cast<u64>(record.startTime));
  out[27] = record.inputDelay;
  out[28] = record.spare;
  out[29] = record.team;
  out[30] = record.memberCount;
  u64 at = kWelcomeBytes;
  for (int i = 0; i < record.memberCount; ++i) {
    if (!writeMember(out, capacity, at, record.members[i])) return 0;
  }
  return at;
}

// ---- Inputs ----------------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Inputs& record) {
  if (!opens(bytes, length, kInputsMagic, kInputsBytes)) return false;
  record = Inputs();
  record.firstTick = readI32(bytes + 4);
  record.ticks = bytes[8];
  record.entries = bytes[9];
  if (record.ticks > kMaxTicks || record.entries > kMaxEntries) return false;
  // The largest count is 8 × 32 = 256 entries, which needs 10 + 9 × 256 = 2314 bytes; this is
  // formed in 64 bits and always fits `pads`.
  const u64 count = u64{record.ticks} * record.entries;
  // Refuses a short record before any entry is read, so `readPads` never runs past `length`.
  if (length < kInputsBytes + kEntryBytes * count) return false;
  readPads(bytes + kInputsBytes, count, record.pads);
  return true;
}

u64 write(u8* out, u64 capacity, const Inputs& record) {
  if (out == nullptr || record.ticks > kMaxTicks || record.entries > kMaxEntries) return 0;
  const u64 count = u64{record.ticks} * record.entries;
  const u64 size = kInputsBytes + kEntryBytes * count;
  if (capacity < size) return 0;
  putU32(out, kInputsMagic);
  putI32(out + 4, record.firstTick);
  out[8] = record.ticks;
  out[9] = record.entries;
  writePads(out + kInputsBytes, count, record.pads);
  return size;
}

// ---- Order -----------------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Order& record) {
  if (!opens(bytes, length, kOrderMagic, kOrderBytes)) return false;
  record = Order();
  record.tick = readI32(bytes + 4);
  record.count = bytes[8];
  if (record.count > kMaxEntries) return false;
  // `kEntryBytes` is u64, so the u8 count is widened before the multiply. At most 9 + 9 × 32 = 297
  // bytes are needed.
  if (length < kOrderBytes + kEntryBytes * record.count) return false;
  readPads(bytes + kOrderBytes, record.count, record.pads);
  return true;
}

u64 write(u8* out, u64 capacity, const Order& record) {
  if (out == nullptr || record.count > kMaxEntries) return 0;
  const u64 size = kOrderBytes + kEntryBytes * record.count;
  if (capacity < size) return 0;
  putU32(out, kOrderMagic);
  putI32(out + 4, record.tick);
  out[8] = record.count;
  writePads(out + kOrderBytes, record.count, record.pads);
  return size;
}

// ---- Join ------------------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Join& record) {
  // The least length, 8 + 4 = 12, already covers the member's fixed bytes; `readMember` still
  // checks its name against the length.
  if (!opens(bytes, length, kJoinMagic, kJoinBytes + kMemberBytes)) return false;
  record = Join();
  record.tick = readI32(bytes + 4);
  u64 at = kJoinBytes;
  return readMember(bytes, length, at, record.member);
}

u64 write(u8* out, u64 capacity, const Join& record) {
  if (out == nullptr || capacity < kJoinBytes) return 0;
  putU32(out, kJoinMagic);
  putI32(out + 4, record.tick);
  u64 at = kJoinBytes;
  // On success `at` is 8 + 4 + the name length, which is the whole record's size.
  return writeMember(out, capacity, at, record.member) ? at : 0;
}

// ---- Leave and hash --------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Leave& record) {
  if (!opens(bytes, length, kLeaveMagic, kLeaveBytes)) return false;
  record = Leave();
  record.tick = readI32(bytes + 4);
  // Tick in bytes 4-7 and the slot in byte 8: the full 9 bytes that `opens` checked.
  record.slot = bytes[8];
  return true;
}

u64 write(u8* out, u64 capacity, const Leave& record) {
  if (out == nullptr || capacity < kLeaveBytes) return 0;
  putU32(out, kLeaveMagic);
  putI32(out + 4, record.tick);
  out[8] = record.slot;
  return kLeaveBytes;
}

bool read(const u8* bytes, u64 length, Hash& record) {
  if (!opens(bytes, length, kHashMagic, kHashBytes)) return false;
  record = Hash();
  record.tick = readI32(bytes + 4);
  // Tick in bytes 4-7 and the hash in 8-15, which fills the 16 checked bytes.
  record.hash = readU64(bytes + 8);
  return true;
}

u64 write(u8* out, u64 capacity, const Hash& record) {
  if (out == nullptr || capacity < kHashBytes) return 0;
  putU32(out, kHashMagic);
  putI32(out + 4, record.tick);
  putU64(out + 8, record.hash);
  return kHashBytes;
}

// ---- Desync ----------------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Desync& record) {
  if (!opens(bytes, length, kDesyncMagic, kDesyncBytes)) return false;
  record = Desync();
  record.tick = readI32(bytes + 4);
  record.count = bytes[8];
  if (record.count > kMaxEntries) return false;
  if (length < kDesyncBytes + kEntryBytes * record.count) return false;
  // Each entry is a slot byte and a u64 hash, again 9 bytes, so the same length check covers it.
  for (u64 i = 0; i < record.count; ++i) {
    const u8* p = bytes + kDesyncBytes + i * kEntryBytes;
    record.hashes[i].slot = p[0];
    record.hashes[i].hash = readU64(p + 1);
  }
  return true;
}

u64 write(u8* out, u64 capacity, const Desync& record) {
  if (out == nullptr || record.count > kMaxEntries) return 0;
  const u64 size = kDesyncBytes + kEntryBytes * record.count;
  if (capacity < size) return 0;
  putU32(out, kDesyncMagic);
  putI32(out + 4, record.tick);
  out[8] = record.count;
  for (u64 i = 0; i < record.count; ++i) {
    u8* p = out + kDesyncBytes + i * kEntryBytes;
    p[0] = record.hashes[i].slot;
    putU64(p + 1, record.hashes[i].hash);
  }
  return size;
}

// ---- Game ------------------------------------------------------------------------------------

bool read(const u8* bytes, u64 length, Game& record) {
  if (!opens(bytes, length, kGameMagic, kGameBytes)) return false;
  record = Game();
  record.startTick = readI32(bytes + 4);
  record.number = readI32(bytes + 8);
  record.seed = readI32(bytes + 12);
  // The name length byte sits at offset 16, the last byte of the fixed part, and may exceed the 64
  // kept.
  const u64 nameBytes = bytes[16];
  // `opens` ensures `length` >= 17, so the subtraction cannot wrap. For example, a 20-byte record
  // that claims 5 name bytes has only 3 left and is refused.
  if (length - kGameBytes < nameBytes) return false;
  takeName(record.name, bytes + kGameBytes, nameBytes);
  return true;
}

u64 write(u8* out, u64 capacity, const Game& record) {
  // The size comes from the kept name, at most 64 bytes, so the cast to u8 for the length byte
  // never truncates.
  const u64 nameBytes = nameLength(record.name);
  const u64 size = kGameBytes + nameBytes;
  if (out == nullptr || capacity < size) return 0;
  putU32(out, kGameMagic);
  putI32(out + 4, record.startTick);
  putI32(out + 8, record.number);
  putI32(out + 12, record.seed);
  out[16] = static_cast<u8>(nameBytes);
  std::memcpy(out + kGameBytes, record.name, nameBytes);
  return size;
}

}  // namespace vk::match
