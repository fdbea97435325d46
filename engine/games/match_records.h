// The records a match's screens and its match service exchange: welcome, inputs, order, join,
// leave, hash, desync and game. Screens never exchange scene state, only these small records,
// so each is read and written byte by byte, little-endian with no padding; every reader is
// bounded by the length it is given and every writer by its buffer's capacity.
#pragma once

#include "engine/core/bytes.h"
#include "engine/core/fixed.h"
#include "engine/core/space.h"

namespace vk::match {

constexpr u64 kWirePadBytes = 8;  // a pad on the wire: its look values never travel
constexpr u64 kEntryBytes = 9;    // u8 slot, then a wire pad or a u64 hash
constexpr u64 kMemberBytes = 4;   // before the name
constexpr int kNameBytes = 64;    // the most name bytes kept
constexpr int kMaxMembers = 32;
constexpr int kMaxTicks = 8;     // of one inputs record
constexpr int kMaxEntries = 32;  // of one tick

constexpr u64 kWelcomeBytes = 31;
constexpr u64 kInputsBytes = 10;
constexpr u64 kOrderBytes = 9;
constexpr u64 kJoinBytes = 8;  // before the member
constexpr u64 kLeaveBytes = 9;
constexpr u64 kHashBytes = 16;
constexpr u64 kDesyncBytes = 9;
constexpr u64 kGameBytes = 17;

// The magics, read as little-endian u32s.
constexpr u32 kWelcomeMagic = magicOf("VMW1");
constexpr u32 kInputsMagic = magicOf("VMI1");
constexpr u32 kOrderMagic = magicOf("VMT1");
constexpr u32 kJoinMagic = magicOf("VMJ1");
constexpr u32 kLeaveMagic = magicOf("VML1");
constexpr u32 kHashMagic = magicOf("VMH1");
constexpr u32 kDesyncMagic = magicOf("VMD1");
constexpr u32 kGameMagic = magicOf("VMG1");

// A player of the match: the name ends at its first zero.
struct Member {
  u8 slot = 0;  // 1..16; readers leave the check to the session
  u8 screen = 0;
  u8 team = 0;
  char name[kNameBytes + 1] = {};
};

// One player's pad for one tick.
struct PadEntry {
  u8 slot = 0;
  Pad pad;
};

// What a screen reported as its state hash.
struct HashEntry {
  u8 slot = 0;
  u64 hash = 0;
};

struct Welcome {
  u8 screen = 0;      // this screen's number in the match
  i16 tickRate = 60;  // must not be 0; kept, with no further use
  i32 startTick = 1;  // the match's first tick; must not be 0
  i32 tickNow = 0;    // from which this screen begins to simulate
  i32 matchId = 0;
  i64 startTime = 0;  // Unix milliseconds, UTC
  u8 inputDelay = 0;  // ticks
  u8 spare = 0;       // no further use
  u8 team = 0;        // while the screen has no player of its own
  u8 memberCount = 0;
  Member members[kMaxMembers];
};

// One screen's own players' pads for `ticks` ticks from `firstTick`, tick by tick.
struct Inputs {
  i32 firstTick = 0;
  u8 ticks = 0;
  u8 entries = 0;  // a tick
  PadEntry pads[kMaxTicks * kMaxEntries];
};

// The service's final input of every player for one tick.
struct Order {
  i32 tick = 0;
  u8 count = 0;
  PadEntry pads[kMaxEntries];
};

// A player takes the member's slot from the tick on.
struct Join {
  i32 tick = 0;
  Member member;
};

// The slot is empty from the tick on.
struct Leave {
  i32 tick = 0;
  u8 slot = 0;
};

struct Hash {
  i32 tick = 0;
  u64 hash = 0;
};

// The hashes the screens reported for one tick, as the service saw them.
struct Desync {
  i32 tick = 0;
  u8 count = 0;
  HashEntry hashes[kMaxEntries];
};

// A game of the match: number 0 ends play at its start tick.
struct Game {
  i32 startTick = 0;
  i32 number = 0;
  i32 seed = 0;  // the load seed of the game's scene
  char name[kNameBytes + 1] = {};
};

// The 8-byte wire pad.
void putPad(u8* out, const Pad& pad);
// The wire pad, with both look values 0.
Pad padAt(const u8* in);
// The record's magic when the bytes begin with one of the eight; 0 for anything else.
u32 kindOf(const u8* bytes, u64 length);

// False when the bytes are no such record; a refused record may be partly filled.
bool read(const u8* bytes, u64 length, Welcome& record);
bool read(const u8* bytes, u64 length, Inputs& record);
bool read(const u8* bytes, u64 length, Order& record);
bool read(const u8* bytes, u64 length, Join& record);
bool read(const u8* bytes, u64 length, Leave& record);
bool read(const u8* bytes, u64 length, Hash& record);
bool read(const u8* bytes, u64 length, Desync& record);
bool read(const u8* bytes, u64 length, Game& record);

// The bytes written; 0 when the record does not fit or a count is out of range. A welcome or
// join whose member does not fit leaves what was written before it.
u64 write(u8* out, u64 capacity, const Welcome& record);
u64 write(u8* out, u64 capacity, const Inputs& record);
u64 write(u8* out, u64 capacity, const Order& record);
u64 write(u8* out, u64 capacity, const Join& record);
u64 write(u8* out, u64 capacity, const Leave& record);
u64 write(u8* out, u64 capacity, const Hash& record);
u64 write(u8* out, u64 capacity, const Desync& record);
u64 write(u8* out, u64 capacity, const Game& record);

}  // namespace vk::match
