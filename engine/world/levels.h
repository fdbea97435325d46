// What scripts and other subsystems read of made places: the parts a build, generate or layout
// entity made, and the rooms, doors, keys and ends a layout found, in world terms.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;

namespace gen {
struct GenState;
}

namespace layout {
struct LayoutState;
}

// One room of a layout.
struct LevelRoom {
  Vec3 centre;  // world, on the storey's floor
  Vec3 size;    // across x, the storey's height, across z; along the level's own axes
  i32 storey = 0;
  i32 kind = 0;  // 0 a room, 1 a corridor, 2 the start room, 3 the exit room
  i32 cells = 0;
  u32 name = 0;  // the listed room's name hash; 0 for a map
};

// One doorway cell or stair link of a layout.
struct LevelDoor {
  Vec3 position;  // world, the door cell's centre on its storey's floor
  i32 roomA = -1;
  i32 roomB = -1;  // found room indices, -1 for none
  u32 key = 0;     // 0 for an open doorway or a stair link
  bool betweenStoreys = false;
};

// One key cell of a layout.
struct LevelKey {
  Vec3 position;  // world, as for doors
  i32 room = -1;
  u32 key = 0;
};

// How many parts the entity made; 0 for anything that makes none.
int generatedCount(const Space& scene, u32 id);
// One part's world centre, size and kind; false when out of range.
bool generatedPart(const Space& scene, u32 id, int index, Vec3& centre, Vec3& size, int& kind);

// How many rooms, doors (doorway cells and stair links) and keys a layout found; -1 when the id
// names no live layout.
i32 levelRooms(const Space& scene, u32 id);
i32 levelDoors(const Space& scene, u32 id);
i32 levelKeys(const Space& scene, u32 id);
// One room, door or key; false, leaving the record as it was, when the id names no live layout
// or the index is out of range.
bool levelRoom(const Space& scene, u32 id, i32 index, LevelRoom& room);
bool levelDoor(const Space& scene, u32 id, i32 index, LevelDoor& door);
bool levelKey(const Space& scene, u32 id, i32 index, LevelKey& key);
// The found rooms of the start and the exit (-1 for none) and whether the exit can be reached;
// false when the id names no live layout.
bool levelEnds(const Space& scene, u32 id, i32& startRoom, i32& exitRoom, bool& playable);

namespace gen {
// The parts store a live layout's state begins with.
GenState* layoutParts(const Entity& e);
}  // namespace gen

namespace layout {
// The same queries over a built level placed in the world by `placed`.
bool roomOf(const LayoutState& s, const Mat34& placed, i32 index, LevelRoom& room);
bool doorOf(const LayoutState& s, const Mat34& placed, i32 index, LevelDoor& door);
bool keyOf(const LayoutState& s, const Mat34& placed, i32 index, LevelKey& key);
}  // namespace layout

}  // namespace vk
