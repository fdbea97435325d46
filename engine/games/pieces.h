// What the game pieces share among themselves: the health piece's state, writes that ask the
// scene for room once, the player, sounds named by a property, and the health piece of a thing.
// The health, pickup, door, zone and spawner kinds call these; outside callers use keys.h.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Space;
struct Entity;
struct Prop;
}  // namespace vk

namespace vk::parts {

// The health kind's state block. Its fields are read and written by hurts, heals, deaths and
// checkpoints as well as by the kind's own step.
struct HealthState {
  u8 ready = 0;    // the first step has run; hurts and heals are refused before
  Vec3 home;       // where the thing comes back to, in its parent's terms
  Num amount = 0;  // as `healthWrite` last wrote it
  u32 graceUntil = 0;
  u32 diedAt = 0;
  u8 dead = 0;
};
static_assert(sizeof(HealthState) == 32);

// Ticks from a time in seconds: ⌊seconds × perSecond / 4096⌋ in 64 bits, never below 0.
// (Every such product of the pieces is formed in 64 bits, so no time of any size wraps.)
u32 ticksOf(Num seconds, i64 perSecond);

// Writes one record; a buffer without room is grown once and the record tried again, and then
// dropped. True when written.
bool putRecord(Space& space, Entity& e, const Prop& record);
void putNumber(Space& space, Entity& e, u32 name, Num value);
void putName(Space& space, Entity& e, u32 name, u32 value);
void putVec3(Space& space, Entity& e, u32 name, Vec3 value);
// One component of a numbers property, the others kept (as `writeNumber`), with room asked for.
void putComponent(Space& space, Entity& e, u32 name, u8 component, Num value);

// The player: the played thing while it is live, else a live "you", else 0.
u32 playerOf(const Space& space);
// The sound named by the entity's property, when set, at the position or without one.
void cue(Space& space, const Entity& e, u32 property, const Vec3* where);
// The world position of a thing a piece acts on, when it is live and placed.
bool worldAt(const Space& space, const Entity& e, Vec3& out);

// The thing a health piece gives life to: its `of`, else its parent.
u32 thingOf(const Entity& piece);
// The first live health piece of the thing, in entity order, or null (also for id 0).
Entity* healthOf(Space& space, u32 thing);
HealthState& healthState(Entity& piece);
// The effective most, at least 1.0, and the current amount with it as the default.
Num mostOf(const Entity& piece);
Num currentOf(const Entity& piece);
// How the piece dies: its `dies`, else "respawn" for the player's and "remove" for the rest.
u32 wayToDie(const Space& space, const Entity& piece);
// The piece has `lives` and they are 0 or fewer.
bool livesUsedUp(const Entity& piece);

// Writes the amount on the piece and as the thing's `health`, and keeps it in the state.
void healthWrite(Space& space, Entity& piece, Entity* thing, Num value);
// The piece's death: marked dead, its sound, and the thing hidden or played out as it dies.
void die(Space& space, Entity& piece, Entity* thing);

// ---- Pickups and who pieces act on --------------------------------------------------------

// The most ids a piece acts on.
constexpr int kMaxTakers = 16;
// The ids a piece acts on, by its `by` ("player", "any" or ids; the player without one), in
// order and without repeats, at most 16.
int takers(const Space& space, const Entity& piece, u32 out[kMaxTakers]);

// One gift of a pickup's `gives` text: "NAME [AMOUNT [MOST]]", or "key NAME".
struct Gift {
  const char* name = nullptr;
  int nameLength = 0;
  const char* key = nullptr;  // the key's name, for "key" alone
  int keyLength = 0;
  Num amount = kOne;
  Num most = 0;  // 0: no most
};
// Reads the next gift of a text at the cursor and moves it past; false at the text's end.
bool nextGift(const char*& cursor, Gift& gift);
// Whether the taker wants anything the pickup gives; with apply, hands it all over too.
bool give(Space& space, Entity& pickup, Entity& taker, bool apply);
// Adds a key to the taker's `keys`, and keeps the list in the world unless keep is "scene".
void giveKey(Space& space, Entity& taker, const char* name, int length, u32 keep);

}  // namespace vk::parts
