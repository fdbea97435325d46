// What scripts read of made places: the parts a build, generate or layout entity made, and
// the rooms a layout found.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

// One room of a layout.
struct LevelRoom {
  Vec3 centre;  // world, on the storey's floor
  Vec3 size;    // across x, the storey's height, across z; along the level's own axes
  i32 storey = 0;
  i32 kind = 0;  // 0 a room, 1 a corridor, 2 the start room, 3 the exit room
  i32 cells = 0;
  u32 name = 0;  // the listed room's name hash; 0 for a map
};

// How many parts the entity made; 0 for anything that makes none.
int generatedCount(const Space& scene, u32 id);
// One part's world centre, size and kind; false when out of range.
bool generatedPart(const Space& scene, u32 id, int index, Vec3& centre, Vec3& size, int& kind);
// How many rooms a layout found; -1 when the id is no live layout.
int levelRooms(const Space& scene, u32 id);
// One room; false when out of range.
bool levelRoom(const Space& scene, u32 id, i32 index, LevelRoom& room);

}  // namespace vk
