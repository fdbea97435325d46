// Laying out a room list: every room is sized, placed beside the room it is reached from with a
// short corridor between two doorways, drawn into the level's grid with the paths carved for
// joinings that loop back, and filled with its start, exit, keys and things. Every choice is a
// step of the build's random state, so every screen lays out the same plan alike.
#include "engine/world/layout_rooms.h"

#include "engine/characters/rng.h"
#include "engine/core/space.h"
#include "engine/world/layout_build.h"
#include "engine/world/layout_text.h"

namespace vk::layout {

namespace {

constexpr int kPlaceTries = 40;
constexpr int kFreeCellTries = 64;
// Rooms with their walls, and the corridors beside them.
constexpr int kMostRects = kPlanRooms + kMostCorridors;
// Empty cells left outside the outermost walls, and the walls themselves.
constexpr i32 kMargin = 3;

u32 xorshift(u32 s) {
  Rng rng{s};
  return rng.step();
}

// ---- Sizes and order ----

struct SizeRange {
  i32 low, high;
};

SizeRange rangeOf(const PlanRoom& room) {
  if (room.sizeClass == kSmall) return {3, 4};
  if (room.sizeClass == kBig) return {9, 12};
  if ((room.start || room.exit) && room.itemCount == 0) return {4, 5};
  return {5, 8};
}

// Rooms without a said size draw one, then grow until their contents have room to spare.
void sizeRooms(Making& making, Plan& plan) {
  for (i32 i = 0; i < plan.roomCount; ++i) {
    PlanRoom& room = plan.rooms[i];
    if (room.width != 0) continue;
    const SizeRange range = rangeOf(room);
    const u32 span = static_cast<u32>(range.high - range.low + 1);
    const u32 r1 = xorshift(making.random);
    const u32 r2 = xorshift(r1);
    making.random = r2;
    i32 width = range.low + static_cast<i32>((r1 >> 8) % span);
    i32 depth = range.low + static_cast<i32>((r2 >> 8) % span);
    i32 need = (room.start ? 1 : 0) + (room.exit ? 1 : 0);
    for (int k = 0; k < room.itemCount && k < kRoomItems; ++k) need += room.items[k].count;
    while (width <= kRoomSideMax - 1 && width * depth < 3 * need) {
      ++width;
      ++depth;
    }
    room.width = static_cast<i16>(width);
    room.depth = static_cast<i16>(depth);
  }
}

// Breadth first from the start room; the joining by which each room was first reached becomes a
// tree joining with its parent as room a. Rooms nothing reaches follow in index order.
struct Order {
  i32 rooms[kPlanRooms] = {};
  i32 count = 0;
  i32 via[kPlanRooms] = {};  // the tree joining that reached each room, -1 for none
};

void orderRooms(Plan& plan, Order& order) {
  bool reached[kPlanRooms] = {};
  for (i32 i = 0; i < plan.roomCount; ++i) {
    plan.rooms[i].parent = -1;
    plan.rooms[i].placed = 0;
    order.via[i] = -1;
  }
  i32 first = 0;
  for (i32 i = plan.roomCount - 1; i >= 0; --i) {
    if (plan.rooms[i].start) first = i;
  }
  order.rooms[order.count++] = first;
  reached[first] = true;
  for (i32 at = 0; at < order.count; ++at) {
    const i32 room = order.rooms[at];
    for (i32 j = 0; j < plan.joiningCount; ++j) {
      Joining& joining = plan.joinings[j];
      i32 other = -1;
      if (joining.a == room && joining.b < plan.roomCount) other = joining.b;
      if (joining.b == room && joining.a < plan.roomCount) other = joining.a;
      if (other < 0 || reached[other]) continue;
      reached[other] = true;
      plan.rooms[other].parent = static_cast<i16>(room);
      joining.tree = 1;
      joining.a = static_cast<u8>(room);
      joining.b = static_cast<u8>(other);
      order.via[other] = j;
      order.rooms[order.count++] = other;
    }
  }
  for (i32 i = 0; i < plan.roomCount; ++i) {
    if (!reached[i]) order.rooms[order.count++] = i;
  }
}

// ---- Placing ----

struct Rect {
  i32 x0 = 0, z0 = 0, x1 = 0, z1 = 0;  // inclusive
  bool operator==(const Rect&) const = default;
};

bool apart(const Rect& a, const Rect& b) {
  return a.x0 > b.x1 || a.x1 < b.x0 || a.z0 > b.z1 || a.z1 < b.z0;
}

Rect walled(const PlanRoom& room) {
  return {room.x - 1, room.z - 1, room.x + room.width, room.z + room.depth};
}

struct Occupied {
  Rect rects[kMostRects] = {};
  i32 count = 0;
  void add(const Rect& r) {
    if (count < kMostRects) rects[count++] = r;
  }
};

// One try at a side of the parent: where the child goes and where its corridor runs.
struct Try {
  i32 x = 0, z = 0;
  Rect corridor;  // with its side walls and both doorways
  Rect inner;     // the corridor without its doorways
  Rect floor;
  i32 parentDoorX = 0, parentDoorZ = 0, childDoorX = 0, childDoorZ = 0;
};

Try tryAt(u32& state, i32 t, const PlanRoom& p, const PlanRoom& c) {
  u32 a = state ^ (state << 13);
  a ^= a >> 17;
  const u32 side = (a + static_cast<u32>(t)) % 4;
  const u32 r1 = a ^ (a << 5);
  const u32 r2 = xorshift(r1);
  const u32 r3 = xorshift(r2);
  const u32 r4 = xorshift(r3);
  state = r4;
  const i32 gap = 3 + static_cast<i32>((r2 >> 8) % 3);
  // South and north, the corridor runs along z from a column d; east and west, along x.
  const bool northSouth = side == 1 || side == 3;
  const i32 d = northSouth ? p.x + static_cast<i32>((r3 >> 8) % static_cast<u32>(p.width))
                           : p.z + static_cast<i32>((r3 >> 8) % static_cast<u32>(p.depth));
  const i32 o = northSouth ? static_cast<i32>((r4 >> 8) % static_cast<u32>(c.width))
                           : static_cast<i32>((r4 >> 8) % static_cast<u32>(c.depth));
  Try out;
  switch (side) {
    case 0:  // east
      out.x = p.x + p.width + gap;
      out.z = d - o;
      out.corridor = {p.x + p.width, d - 1, out.x - 1, d + 1};
      out.floor = {p.x + p.width + 1, d, out.x - 2, d};
      out.parentDoorX = p.x + p.width;
      out.parentDoorZ = d;
      out.childDoorX = out.x - 1;
      out.childDoorZ = d;
      break;
    case 1:  // south
      out.x = d - o;
      out.z = p.z + p.depth + gap;
      out.corridor = {d - 1, p.z + p.depth, d + 1, out.z - 1};
      out.floor = {d, p.z + p.depth + 1, d, out.z - 2};
      out.parentDoorX = d;
      out.parentDoorZ = p.z + p.depth;
      out.childDoorX = d;
      out.childDoorZ = out.z - 1;
      break;
    case 2:  // west
      out.x = p.x - gap - c.width;
      out.z = d - o;
      out.corridor = {out.x + c.width, d - 1, p.x - 1, d + 1};
      out.floor = {out.x + c.width + 1, d, p.x - 2, d};
      out.parentDoorX = p.x - 1;
      out.parentDoorZ = d;
      out.childDoorX = out.x + c.width;
      out.childDoorZ = d;
      break;
    default:  // north
      out.x = d - o;
      out.z = p.z - gap - c.depth;
      out.corridor = {d - 1, out.z + c.depth, d + 1, p.z - 1};
      out.floor = {d, out.z + c.depth + 1, d, p.z - 2};
      out.parentDoorX = d;
      out.parentDoorZ = p.z - 1;
      out.childDoorX = d;
      out.childDoorZ = out.z + c.depth;
      break;
  }
  out.inner = out.corridor;
  if (northSouth) {
    ++out.inner.z0;
    --out.inner.z1;
  } else {
    ++out.inner.x0;
    --out.inner.x1;
  }
  return out;
}

bool placeRooms(Making& making, Plan& plan, const Order& order) {
  Occupied occupied;
  PlanRoom& first = plan.rooms[order.rooms[0]];
  first.x = first.z = 0;
  first.placed = 1;
  occupied.add(walled(first));
  for (i32 at = 1; at < order.count; ++at) {
    const i32 child = order.rooms[at];
    PlanRoom& c = plan.rooms[child];
    const i32 parent = c.parent >= 0 ? c.parent : order.rooms[at - 1];
    const PlanRoom& p = plan.rooms[parent];
    const Rect own = walled(p);
    bool placed = false;
    for (i32 t = 0; t < kPlaceTries && !placed; ++t) {
      const Try here = tryAt(making.random, t, p, c);
      const Rect room = {here.x - 1, here.z - 1, here.x + c.width, here.z + c.depth};
      placed = true;
      for (i32 r = 0; r < occupied.count && placed; ++r) {
        const Rect& other = occupied.rects[r];
        placed = apart(room, other) && (other == own || apart(here.inner, other));
      }
      if (!placed) continue;
      c.x = static_cast<i16>(here.x);
      c.z = static_cast<i16>(here.z);
      c.placed = 1;
      occupied.add(room);
      if (c.parent < 0 || plan.corridorCount >= kMostCorridors) continue;
      occupied.add(here.corridor);
      const Joining& tree = plan.joinings[order.via[child]];
      Corridor& corridor = plan.corridors[plan.corridorCount++];
      corridor = Corridor{};
      corridor.x0 = static_cast<i16>(here.floor.x0);
      corridor.z0 = static_cast<i16>(here.floor.z0);
      corridor.x1 = static_cast<i16>(here.floor.x1);
      corridor.z1 = static_cast<i16>(here.floor.z1);
      corridor.parentRoom = static_cast<u8>(parent);
      corridor.childRoom = static_cast<u8>(child);
      corridor.childDoorX = static_cast<i16>(here.childDoorX);
      corridor.childDoorZ = static_cast<i16>(here.childDoorZ);
      corridor.parentDoorX = static_cast<i16>(here.parentDoorX);
      corridor.parentDoorZ = static_cast<i16>(here.parentDoorZ);
      corridor.key = tree.key;
      for (int k = 0; k < kKeyWordBytes; ++k) corridor.keyWord[k] = tree.keyWord[k];
    }
    if (!placed) {
      making.say(Say::kNoPlaceForRoom);
      return false;
    }
  }
  return true;
}

// ---- The grid ----

// The grid in plan cells: the offset turns a plan cell into a grid cell.
struct Grid {
  LayoutState& s;
  i32 offsetX = 0, offsetZ = 0;
  u8 floor = 0, wall = 0, doorway = 0;

  bool inside(i32 x, i32 z) const {
    return x >= offsetX && x < offsetX + s.width && z >= offsetZ && z < offsetZ + s.depth;
  }
  i32 indexOf(i32 x, i32 z) const { return (z - offsetZ) * s.width + (x - offsetX); }
  u8 at(i32 x, i32 z) const { return inside(x, z) ? s.grid[indexOf(x, z)] : kEmpty; }
  void put(i32 x, i32 z, u8 entry) {
    if (inside(x, z)) s.grid[indexOf(x, z)] = entry;
  }
  bool empty(i32 x, i32 z) const { return inside(x, z) && s.grid[indexOf(x, z)] == kEmpty; }
  u8 what(i32 x, i32 z) const { return s.legend.entries[at(x, z)].what; }

  // The first entry, the nothing every cell starts as.
  static constexpr u8 kEmpty = 0;
};

u8 entryOf(const Legend& legend, char character) {
  const int index = legendIndex(legend, static_cast<u8>(character));
  return static_cast<u8>(index < 0 ? 0 : index);
}

// The entry a locked door of this key is drawn with: the legend's own when it has one, else one
// added for the plan; an open doorway when the key is 0 or the table is full.
u8 doorFor(Grid& grid, u32 key, const char (&keyWord)[kKeyWordBytes]) {
  Legend& legend = grid.s.legend;
  if (key == 0) return grid.doorway;
  for (i32 e = 0; e < legend.count; ++e) {
    if (legend.entries[e].what == kDoor && legend.entries[e].key == key) return static_cast<u8>(e);
  }
  if (legend.count >= kLegendSize - 1) return grid.doorway;
  LegendEntry& entry = legend.entries[legend.count];
  entry = LegendEntry{};
  entry.what = kDoor;
  entry.key = key;
  for (int k = 0; k < kKeyWordBytes; ++k) entry.keyWord[k] = keyWord[k];
  return static_cast<u8>(legend.count++);
}

void drawRooms(Grid& grid, const Plan& plan) {
  for (i32 i = 0; i < plan.roomCount; ++i) {
    const PlanRoom& room = plan.rooms[i];
    for (i32 z = room.z - 1; z <= room.z + room.depth; ++z) {
      for (i32 x = room.x - 1; x <= room.x + room.width; ++x) {
        const bool ring =
            x < room.x || x >= room.x + room.width || z < room.z || z >= room.z + room.depth;
        grid.put(x, z, ring ? grid.wall : grid.floor);
      }
    }
  }
  for (i32 i = 0; i < plan.corridorCount; ++i) {
    const Corridor& corridor = plan.corridors[i];
    for (i32 z = corridor.z0 - 1; z <= corridor.z1 + 1; ++z) {
      for (i32 x = corridor.x0 - 1; x <= corridor.x1 + 1; ++x) {
        if (grid.empty(x, z)) grid.put(x, z, grid.wall);
      }
    }
    for (i32 z = corridor.z0; z <= corridor.z1; ++z) {
      for (i32 x = corridor.x0; x <= corridor.x1; ++x) grid.put(x, z, grid.floor);
    }
    grid.put(corridor.parentDoorX, corridor.parentDoorZ, grid.doorway);
    grid.put(corridor.childDoorX, corridor.childDoorZ,
             doorFor(grid, corridor.key, corridor.keyWord));
  }
}

// ---- Loop-backs ----

// The wall cell between a room and a cell two outside its floor straight out from one of its
// sides; false when the cell is not such a cell.
bool wallToward(const PlanRoom& room, i32 x, i32 z, i32& wallX, i32& wallZ) {
  const bool besideRows = z >= room.z && z < room.z + room.depth;
  const bool besideColumns = x >= room.x && x < room.x + room.width;
  if (besideRows && x == room.x - 2) {
    wallX = room.x - 1;
    wallZ = z;
  } else if (besideRows && x == room.x + room.width + 1) {
    wallX = room.x + room.width;
    wallZ = z;
  } else if (besideColumns && z == room.z - 2) {
    wallX = x;
    wallZ = room.z - 1;
  } else if (besideColumns && z == room.z + room.depth + 1) {
    wallX = x;
    wallZ = room.z + room.depth;
  } else {
    return false;
  }
  return true;
}

// Carves a path over empty cells from beside room a to beside room b, walled on both sides, with
// an open doorway into a and the joining's door into b; false when no path exists.
bool loopBack(Grid& grid, const Plan& plan, const Joining& joining) {
  LayoutState& s = grid.s;
  const PlanRoom& a = plan.rooms[joining.a];
  const PlanRoom& b = plan.rooms[joining.b];
  const i32 cells = s.width * s.depth;
  // Work A holds each reached cell's previous cell plus one (0: not reached), work B the queue.
  u16* from = s.workA;
  u16* queue = s.workB;
  for (i32 i = 0; i < cells; ++i) from[i] = 0;
  i32 head = 0, tail = 0;
  for (i32 i = 0; i < cells; ++i) {
    const i32 x = i % s.width + grid.offsetX, z = i / s.width + grid.offsetZ;
    i32 wx = 0, wz = 0;
    if (!grid.empty(x, z) || !wallToward(a, x, z, wx, wz)) continue;
    from[i] = static_cast<u16>(i + 1);
    queue[tail++] = static_cast<u16>(i);
  }
  i32 last = -1;
  while (head < tail) {
    const i32 i = queue[head++];
    const i32 x = i % s.width + grid.offsetX, z = i / s.width + grid.offsetZ;
    i32 wx = 0, wz = 0;
    if (wallToward(b, x, z, wx, wz)) {
      last = i;
      break;
    }
    const i32 around[4][2] = {{x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}};
    for (const auto& n : around) {
      if (!grid.empty(n[0], n[1])) continue;
      const i32 next = grid.indexOf(n[0], n[1]);
      if (from[next] != 0) continue;
      from[next] = static_cast<u16>(i + 1);
      queue[tail++] = static_cast<u16>(next);
    }
  }
  if (last < 0) return false;

  // The path becomes floor, then the empty cells around it walls.
  i32 seed = last;
  for (i32 i = last;; i = from[i] - 1) {
    grid.s.grid[i] = grid.floor;
    seed = i;
    if (from[i] - 1 == i) break;
  }
  for (i32 i = last;; i = from[i] - 1) {
    const i32 x = i % s.width + grid.offsetX, z = i / s.width + grid.offsetZ;
    for (i32 dz = -1; dz <= 1; ++dz) {
      for (i32 dx = -1; dx <= 1; ++dx) {
        if (grid.empty(x + dx, z + dz)) grid.put(x + dx, z + dz, grid.wall);
      }
    }
    if (i == seed) break;
  }
  i32 wx = 0, wz = 0;
  wallToward(a, seed % s.width + grid.offsetX, seed / s.width + grid.offsetZ, wx, wz);
  grid.put(wx, wz, grid.doorway);
  wallToward(b, last % s.width + grid.offsetX, last / s.width + grid.offsetZ, wx, wz);
  grid.put(wx, wz, doorFor(grid, joining.key, joining.keyWord));
  return true;
}

// ---- Contents ----

// A floor cell of the room with no doorway or door beside it, found in at most 64 draws.
bool freeCell(Making& making, const Grid& grid, const PlanRoom& room, i32& x, i32& z) {
  for (int t = 0; t < kFreeCellTries; ++t) {
    const u32 r1 = xorshift(making.random);
    const u32 r2 = xorshift(r1);
    making.random = r2;
    x = room.x + static_cast<i32>((r1 >> 8) % static_cast<u32>(room.width));
    z = room.z + static_cast<i32>((r2 >> 8) % static_cast<u32>(room.depth));
    if (grid.at(x, z) != grid.floor) continue;
    if (grid.what(x + 1, z) == kDoor || grid.what(x - 1, z) == kDoor ||
        grid.what(x, z + 1) == kDoor || grid.what(x, z - 1) == kDoor) {
      continue;
    }
    return true;
  }
  return false;
}

void putFree(Making& making, Grid& grid, const PlanRoom& room, u8 entry) {
  i32 x = 0, z = 0;
  if (freeCell(making, grid, room, x, z)) {
    grid.put(x, z, entry);
  } else {
    making.say(Say::kRoomTooFull);
  }
}

// The entry an item is drawn with, added to the legend when it has none; -1 to leave it out.
i32 itemEntry(Making& making, Legend& legend, const PlanItem& item) {
  auto add = [&](const LegendEntry& entry) {
    if (legend.count >= kLegendSize) return -1;
    legend.entries[legend.count] = entry;
    return legend.count++;
  };
  if (item.isKey) {
    for (i32 e = 0; e < legend.count; ++e) {
      if (legend.entries[e].what == kKey && legend.entries[e].key == item.hash) return e;
    }
    LegendEntry key;
    key.what = kKey;
    key.key = item.hash;
    for (int k = 0; k < kKeyWordBytes; ++k) key.keyWord[k] = item.keyWord[k];
    return add(key);
  }
  if (item.oneCharacter) {
    const u8 character = static_cast<u8>(item.hash);
    const int index = legendIndex(legend, character);
    if (index < 0) {
      const char quoted = static_cast<char>(character);
      making.say(Say::kOneCharacterThing, 0, &quoted, 1);
    }
    return index;
  }
  for (i32 e = 0; e < legend.count; ++e) {
    const LegendEntry& entry = legend.entries[e];
    if (entry.what == kThingFloor && entry.thing == item.hash && entry.character == 0) return e;
  }
  LegendEntry thing;
  thing.what = kThingFloor;
  thing.thing = item.hash;
  return add(thing);
}

void fillRooms(Making& making, Grid& grid, const Plan& plan) {
  Legend& legend = grid.s.legend;
  const u8 start = entryOf(legend, 'S'), exit = entryOf(legend, 'E');
  for (i32 i = 0; i < plan.roomCount; ++i) {
    const PlanRoom& room = plan.rooms[i];
    const i32 cx = room.x + room.width / 2, cz = room.z + room.depth / 2;
    // The start and the exit stand in the middle of their room while it is free.
    auto mark = [&](u8 entry) {
      if (grid.at(cx, cz) == grid.floor) {
        grid.put(cx, cz, entry);
      } else {
        putFree(making, grid, room, entry);
      }
    };
    if (room.start) mark(start);
    if (room.exit) mark(exit);
    for (int k = 0; k < room.itemCount && k < kRoomItems; ++k) {
      const PlanItem& item = room.items[k];
      const i32 entry = itemEntry(making, legend, item);
      if (entry < 0) continue;
      for (int n = 0; n < item.count; ++n) putFree(making, grid, room, static_cast<u8>(entry));
    }
  }
}

}  // namespace

bool drawPlan(Making& making, Plan& plan, i32& offsetX, i32& offsetZ) {
  offsetX = offsetZ = 0;
  if (plan.roomCount <= 0 || plan.roomCount > kPlanRooms) return false;
  plan.corridorCount = 0;

  // Sizes, the order rooms are reached in, and their places beside one another.
  sizeRooms(making, plan);
  Order order;
  orderRooms(plan, order);
  if (!placeRooms(making, plan, order)) return false;

  // The grid, two empty cells wider than the outermost walls on every side.
  i32 least[2] = {plan.rooms[0].x, plan.rooms[0].z};
  i32 most[2] = {plan.rooms[0].x + plan.rooms[0].width, plan.rooms[0].z + plan.rooms[0].depth};
  for (i32 i = 1; i < plan.roomCount; ++i) {
    const PlanRoom& room = plan.rooms[i];
    if (room.x < least[0]) least[0] = room.x;
    if (room.z < least[1]) least[1] = room.z;
    if (room.x + room.width > most[0]) most[0] = room.x + room.width;
    if (room.z + room.depth > most[1]) most[1] = room.z + room.depth;
  }
  const i32 width = most[0] - least[0] + 2 * kMargin;
  const i32 depth = most[1] - least[1] + 2 * kMargin;
  if (width > kMapSide || depth > kMapSide) {
    making.say(Say::kPlanTooWide);
    return false;
  }
  if (making.space == nullptr || making.space->arena == nullptr ||
      !cellsRoom(making, *making.space->arena, width, depth, 1)) {
    making.say(Say::kPlanNoGrid);
    return false;
  }
  LayoutState& s = *making.state;
  Grid grid{s, least[0] - kMargin, least[1] - kMargin};
  grid.floor = entryOf(s.legend, '.');
  grid.wall = entryOf(s.legend, '#');
  grid.doorway = entryOf(s.legend, '+');

  // Rooms and corridors, then paths for the joinings that loop back, then what is in the rooms.
  drawRooms(grid, plan);
  for (i32 j = 0; j < plan.joiningCount; ++j) {
    const Joining& joining = plan.joinings[j];
    if (joining.tree || joining.a >= plan.roomCount || joining.b >= plan.roomCount) continue;
    if (!loopBack(grid, plan, joining)) making.say(Say::kNoLoopPath);
  }
  fillRooms(making, grid, plan);

  offsetX = grid.offsetX;
  offsetZ = grid.offsetZ;
  return true;
}

}  // namespace vk::layout
