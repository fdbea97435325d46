// Doors, zones and spawners: game pieces that act on whoever comes near or into them, and
// make copies of things. Their states live in the scene's arena, so a snapshot carries them.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;

// A door's state. Amounts run from 0 (shut) to 4096 (open).
struct DoorState {
  u8 ready = 0;
  u8 unlocked = 0;    // its key is no longer needed (1 when it has none)
  u8 lockedNow = 0;   // someone near lacks the key
  u8 switchSeen = 0;  // its switch has been on at least once
  Vec3 home;          // its shut `at`
  Vec3 lastAt;        // the `at` it read as its last step ended
  Num baseTurn = 0;   // its shut heading
  Num amount = 0;     // how open, linear
  Num lastTurn = 0;   // the heading it read as its last step ended
};
static_assert(sizeof(DoorState) == 40);

// Most occupants a zone keeps track of.
constexpr int kZoneMost = 8;

// A zone's state: who was inside after its last step.
struct ZoneState {
  u32 ids[kZoneMost] = {};
  u32 nextHurt[kZoneMost] = {};  // per occupant, the tick of its next hurt
  u8 count = 0;
  u8 won = 0;
  u32 entered = 0;  // arrivals counted, not capped
};
static_assert(sizeof(ZoneState) == 72);

// Most copies a spawner keeps about at once.
constexpr int kSpawnerSlots = 16;

// A spawner's state: one copy (and its health piece's copy) per slot.
struct SpawnerState {
  u32 nextTick = 0;  // 0 before the first step
  u32 made = 0;
  u8 pointIndex = 0;
  u8 slots = 0;  // slots in use
  u32 copy[kSpawnerSlots] = {};
  u32 copyHealth[kSpawnerSlots] = {};  // 0 when the copy has no health piece
};
static_assert(sizeof(SpawnerState) == 140);

void doorMake(Space& space, Entity& e);
// Opens and shuts by its takers, switch or `open`, sliding or swinging, eased.
void doorStep(Space& space, Entity& e, u16 pressed);
void zoneMake(Space& space, Entity& e);
// Counts who is inside and does its one thing to them.
void zoneStep(Space& space, Entity& e, u16 pressed);
void spawnerMake(Space& space, Entity& e);
// Makes a timed copy into the first free slot.
void spawnerStep(Space& space, Entity& e, u16 pressed);

namespace doors {

// 3a^2 - 2a^3 on 0..4096: how far open a door looks at a linear amount.
Num smooth(Num a);
// Another entity's world position, when it is live and placed, its properties read with the
// property trace's kind at 0, as they are not the piece's own.
bool otherAt(const Space& space, const Entity& other, Vec3& out);

}  // namespace doors
}  // namespace vk

namespace vk::schema {

constexpr int kDoorRows = 18;
constexpr int kZoneRows = 14;
constexpr int kSpawnerRows = 10;
extern const char kDoorHelp[];
extern const PropRow kDoor[kDoorRows];
extern const char kZoneHelp[];
extern const PropRow kZone[kZoneRows];
extern const char kSpawnerHelp[];
extern const PropRow kSpawner[kSpawnerRows];

}  // namespace vk::schema
