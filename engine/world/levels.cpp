// Made places as scripts and the walk grid read them: the parts of builds, generators and
// levels, and the rooms, doors and keys a level found, turned from its grid into world terms.
#include "engine/world/levels.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"
#include "engine/world/generate.h"
#include "engine/world/layout_build.h"
#include "engine/world/layout_kind.h"

namespace vk {

using namespace literals;

namespace {

// Finds the parts store through gen::partsOf; null for id 0 or for an id that finds no entity.
const gen::GenState* storeOf(const Space& scene, u32 id) {
  if (id == 0) return nullptr;
  const Entity* e = scene.find(id);
  if (e == nullptr) return nullptr;
  return gen::partsOf(*e);
}

// The state of the live layout the id names, or null.
const layout::LayoutState* levelOf(const Space& scene, u32 id) {
  if (id == 0) return nullptr;
  const Entity* e = scene.find(id);
  // Only an entity with live exactly 1, kind "layout" and a state counts, so the level queries
  // below answer -1 or false for anything else.
  if (e == nullptr || e->live != 1 || e->kind != "layout"_h || e->state == nullptr) return nullptr;
  return static_cast<const layout::LayoutState*>(e->state);
}

// A point of the level's own frame, in u, moved into the world.
Vec3 inWorld(const Mat34& placed, i32 x, i32 y, i32 z) {
  // Each level-frame coordinate is multiplied by 64 before rotation; the placement's translation
  // is then added with wrapAdd.
  return wrapAdd(rotate(placed, {x * 64, y * 64, z * 64}), placed.t);
}

// The centre of a cell on its storey's floor, in u in the level's own frame.
Vec3 cellWorld(const layout::LayoutState& s, const Mat34& placed, i32 x, i32 z, i32 storey) {
  // The grid is centred on the level's origin. For width 4 and cell 10, cell 0 lands at 0 + 5 - 20
  // = -15 and cell 3 at 30 + 5 - 20 = 15. Each storey is raised by the level's height.
  return inWorld(placed, x * s.cell + s.cell / 2 - (s.width * s.cell) / 2, storey * s.height,
                 z * s.cell + s.cell / 2 - (s.depth * s.cell) / 2);
}

// kNoRoom becomes -1, the public "no room" value; every other room number passes through
// unchanged.
i32 roomIndex(u8 room) {
  return room == layout::kNoRoom ? -1 : room;
}

}  // namespace

int generatedCount(const Space& scene, u32 id) {
  // A build entity answers for itself whenever builtCount is 0 or more. Only otherwise is the
  // generator store read, and an entity with neither gives 0.
  const int built = builtCount(scene, id);
  if (built >= 0) return built;
  const gen::GenState* s = storeOf(scene, id);
  return s != nullptr ? s->count : 0;
}

bool generatedPart(const Space& scene, u32 id, int index, Vec3& centre, Vec3& size, int& kind) {
  // The same order as generatedCount: a build entity's own part reader comes before the generator
  // store.
  if (builtCount(scene, id) >= 0) return builtPart(scene, id, index, centre, size, kind);
  const gen::GenState* s = storeOf(scene, id);
  if (s == nullptr || s->parts == nullptr || index < 0 || index >= s->count) return false;
  const gen::Part& p = s->parts[index];
  // storeOf has just found this id, so find returns the same entity here.
  const Mat34 m = gen::whereIs(scene, *scene.find(id));
  centre = wrapAdd(rotate(m, {p.x * 64, p.y * 64, p.z * 64}), m.t);
  // A part holds half extents, so 128 = 2 × 64 gives its full size on the same scale as the
  // centre.
  size = {p.halfX * 128, p.halfY * 128, p.halfZ * 128};
  kind = p.kind;
  return true;
}

namespace gen {

GenState* layoutParts(const Entity& e) {
  return static_cast<GenState*>(e.state);
}

}  // namespace gen

namespace layout {

bool roomOf(const LayoutState& s, const Mat34& placed, i32 index, LevelRoom& room) {
  // A missing room array or an out-of-range index leaves the record untouched.
  if (s.rooms == nullptr || index < 0 || index >= s.roomCount) return false;
  const FoundRoom& found = s.rooms[index];
  // The room's outer edges: the near edge of its first cell, the far edge of its last.
  const i32 halfX = (s.width * s.cell) / 2, halfZ = (s.depth * s.cell) / 2;
  const i32 minX = found.x0 * s.cell - halfX;
  // Using 2 × (cell / 2) keeps the far edge as far from the last cell's centre as the near edge is
  // from the first. With x0 1, x1 2, cell 10 and width 4, the room spans -10 to 10, so its centre
  // is 0 and its size is 20 × 64.
  const i32 maxX = found.x1 * s.cell + 2 * (s.cell / 2) - halfX;
  const i32 minZ = found.z0 * s.cell - halfZ;
  const i32 maxZ = found.z1 * s.cell + 2 * (s.cell / 2) - halfZ;
  // The centre is the midpoint of the two edges, placed on the floor of the room's storey.
  room.centre = inWorld(placed, (minX + maxX) / 2, found.storey * s.height, (minZ + maxZ) / 2);
  room.size = {(maxX - minX) * 64, s.height * 64, (maxZ - minZ) * 64};
  room.storey = found.storey;
  room.kind = found.kind;
  room.cells = found.cells;
  room.name = found.name;
  return true;
}

bool doorOf(const LayoutState& s, const Mat34& placed, i32 index, LevelDoor& door) {
  if (s.doors == nullptr || index < 0 || index >= s.doorCount) return false;
  const DoorRecord& found = s.doors[index];
  // A door or stair link is reported at its cell's centre, in the same way as keys.
  door.position = cellWorld(s, placed, found.x, found.z, found.storey);
  door.roomA = roomIndex(found.roomA);
  door.roomB = roomIndex(found.roomB);
  door.key = found.key;
  door.betweenStoreys = found.betweenStoreys == 1;
  return true;
}

bool keyOf(const LayoutState& s, const Mat34& placed, i32 index, LevelKey& key) {
  if (s.keys == nullptr || index < 0 || index >= s.keyCount) return false;
  const KeyRecord& found = s.keys[index];
  key.position = cellWorld(s, placed, found.x, found.z, found.storey);
  key.room = roomIndex(found.room);
  key.key = found.key;
  return true;
}

}  // namespace layout

i32 levelRooms(const Space& scene, u32 id) {
  const layout::LayoutState* s = levelOf(scene, id);
  // -1 here, rather than 0, tells "no live layout" apart from a layout that found no rooms.
  return s != nullptr ? s->roomCount : -1;
}

i32 levelDoors(const Space& scene, u32 id) {
  const layout::LayoutState* s = levelOf(scene, id);
  return s != nullptr ? s->doorCount : -1;
}

i32 levelKeys(const Space& scene, u32 id) {
  const layout::LayoutState* s = levelOf(scene, id);
  return s != nullptr ? s->keyCount : -1;
}

bool levelRoom(const Space& scene, u32 id, i32 index, LevelRoom& room) {
  const layout::LayoutState* s = levelOf(scene, id);
  // placedOf is only reached once levelOf has found a live layout, because && stops at the first
  // false.
  return s != nullptr && layout::roomOf(*s, layout::placedOf(scene, id), index, room);
}

bool levelDoor(const Space& scene, u32 id, i32 index, LevelDoor& door) {
  const layout::LayoutState* s = levelOf(scene, id);
  return s != nullptr && layout::doorOf(*s, layout::placedOf(scene, id), index, door);
}

bool levelKey(const Space& scene, u32 id, i32 index, LevelKey& key) {
  const layout::LayoutState* s = levelOf(scene, id);
  return s != nullptr && layout::keyOf(*s, layout::placedOf(scene, id), index, key);
}

bool levelEnds(const Space& scene, u32 id, i32& startRoom, i32& exitRoom, bool& playable) {
  const layout::LayoutState* s = levelOf(scene, id);
  // When there is no layout, all three outputs keep whatever they held before.
  if (s == nullptr) return false;
  startRoom = s->startRoom;
  exitRoom = s->exitRoom;
  playable = s->playable == 1;
  return true;
}

}  // namespace vk
