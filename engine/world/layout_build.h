// Building a level from its texts: the state a layout keeps, its settings and theme colours,
// and the rooms, doors, keys and things found on its grid of legend entries, and whether its
// exit can be reached from its start.
#pragma once

#include "engine/core/fixed.h"
#include "engine/world/generate.h"
#include "engine/world/layout_text.h"

namespace vk {

struct Props;
struct Arena;

namespace layout {

constexpr int kMostRooms = 96;
constexpr int kMostDoors = 128;
constexpr int kMostKeys = 32;
constexpr int kMostThings = 128;
constexpr int kMostCopies = 128;
constexpr int kColours = 8;
constexpr u8 kNoRoom = 255;

enum RoomKind : u8 { kRoom = 0, kCorridor = 1, kStartRoom = 2, kExitRoom = 3 };

struct FoundRoom {
  i16 x0 = 0, z0 = 0, x1 = 0, z1 = 0;  // bounding box in cells, inclusive
  u8 storey = 0;
  u8 kind = kRoom;
  u16 cells = 0;
  u32 name = 0;  // the listed room's hash, for room lists
};

struct DoorRecord {
  i16 x = 0, z = 0;
  u8 storey = 0;
  u8 roomA = kNoRoom, roomB = kNoRoom;
  u8 betweenStoreys = 0;  // 1 for a stair link
  u32 key = 0;
};

struct KeyRecord {
  i16 x = 0, z = 0;
  u8 storey = 0;
  u8 room = kNoRoom;
  u32 key = 0;
};

struct ThingRecord {
  i16 x = 0, z = 0;
  u8 storey = 0;
  u8 across = 0;  // a doorway whose passage runs along x
  u32 thing = 0;
};

// The eight colours of a theme: floor, walls, trim, steps, start pad, exit pad, key pads, roof.
struct Theme {
  u32 name = 0;
  u8 colours[3 * kColours] = {};
};
constexpr int kThemeCount = 5;
extern const Theme kThemes[kThemeCount];

struct LayoutState {
  gen::GenState store;
  u8 themeColours[3 * kColours] = {};
  u8* grid = nullptr;       // legend index per cell: storey by storey, row by row, cell by cell
  u8* cellRooms = nullptr;  // found room per cell, kNoRoom for none
  u16* workA = nullptr;
  u16* workB = nullptr;
  u64 cellRoom = 0;  // capacity of the four cell arrays
  i32 width = 0, depth = 0, storeys = 0;
  i32 cell = 0, height = 0, step = 0, doorHeight = 0, slab = 0;  // u
  Legend legend;
  FoundRoom* rooms = nullptr;
  DoorRecord* doors = nullptr;
  KeyRecord* keys = nullptr;
  ThingRecord* things = nullptr;
  u32* copies = nullptr;
  u8* operations = nullptr;
  Plan* plan = nullptr;
  i32 roomCount = 0, doorCount = 0, keyCount = 0, thingCount = 0, copyCount = 0;
  i32 startRoom = -1, exitRoom = -1;
  i32 startX = 0, startZ = 0, startStorey = 0;
  u8 playable = 0;
  u32 madeFrom = 0;
  u32 placedFinish = 0;
};
// The fields in their order at their natural alignment; the store comes first, so that the
// parts queries read a level's store where they read a generator's.
static_assert(sizeof(LayoutState) == 2080);
static_assert(offsetof(LayoutState, themeColours) == sizeof(gen::GenState));
static_assert(offsetof(LayoutState, legend) == 784);
static_assert(offsetof(LayoutState, placedFinish) == 2072);

// Floors, keys, starts, exits, things and raised floors are walked on; doors part rooms.
bool floorLike(u8 what);

// Reads cell, height, step, door height and slab into the state and gives the random state
// the seed starts from.
u32 readSettings(LayoutState& state, const Props& props);
// Copies the theme's colours, then those the palette replaces.
void readColours(LayoutState& state, const Props& props);

// Makes the four cell arrays hold width x depth x storeys cells, taking larger ones from the
// scene's arena when they are too small; false, with nothing changed, when the arena is short.
// On success every cell is nothing and in no room.
bool cellsRoom(Making& making, Arena& arena, i32 width, i32 depth, i32 storeys);

// Finds the rooms, start, exit, keys, doors and stair links of the grid; the plan names the
// rooms of a grid drawn from a room list.
void findRooms(Making& making, bool fromPlan, const Plan* plan, i32 offsetX, i32 offsetZ);
// Merges the grid's cells into walls, floors, raised floors, lintels, pads and an optional roof
// in the store, while it has room for them.
void makeParts(Making& making, bool roof);
// Records a thing for every cell whose legend entry names one.
void recordThings(Making& making);
// Sets playable, or says why the exit cannot be reached, when there is a start and an exit.
void checkPlayable(Making& making);

}  // namespace layout
}  // namespace vk
