// The level builder's settings, theme colours, and what it finds on a filled
// grid: rooms, doors, keys, stair links, and whether the exit can be reached
// from the start.
#include "engine/world/layout_build.h"

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"

namespace vk::layout {

using namespace literals;

// Each row is a theme's name hash and its colour bytes; readColours copies the first 3 * kColours
// bytes of the chosen row.
constexpr Theme kThemes[kThemeCount] = {
    {"plain"_h, {150, 150, 156, 206, 206, 212, 118, 120, 128, 172, 172, 178,
                 86,  196, 120, 232, 188, 64,  244, 204, 70,  182, 182, 188}},
    {"dungeon"_h, {86, 79,  72,  122, 112, 100, 72,  58,  44, 100, 92, 84,
                   80, 172, 110, 222, 170, 60,  250, 212, 84, 70,  64, 58}},
    {"office"_h, {168, 160, 146, 226, 226, 220, 92, 98,  110, 150, 146, 136,
                  90,  180, 140, 214, 92,  70,  80, 140, 220, 236, 236, 232}},
    {"station"_h, {68, 76,  88,  168, 178, 192, 60,  196, 226, 88,  96,  110,
                   80, 220, 150, 250, 140, 60,  240, 220, 90,  120, 128, 140}},
    {"cave"_h, {90, 82,  76,  108, 98,  90, 64,  56,  50, 98, 90, 82,
                96, 180, 120, 220, 180, 80, 240, 200, 90, 80, 72, 66}},
};

namespace {

// In 1/64 m, as lengthOf returns: a 1.5 m cell and a 3 m storey.
constexpr i32 kDefaultCell = 96;
constexpr i32 kDefaultHeight = 192;
constexpr i32 kLowestDoor = 38;  // below the height of a storey, at most 178 u high
constexpr i32 kTallestDoor = 178;

// Clamps through clamp64, so low and high are inclusive.
i32 clampTo(i32 value, i32 low, i32 high) {
  return static_cast<i32>(clamp64(value, low, high));
}

// A length property's first number in 1/64 m, or `otherwise`.
i32 lengthOf(const Props& props, u32 key, i32 otherwise) {
  Num value = 0;
  // Shifting a Num right by 6 gives whole sixty-fourths of a metre, dropping the rest.
  return props.number(key, value) ? value >> 6 : otherwise;
}

// Cells are stored storey by storey, then row by row in z, then x. For example, with width 10 and
// depth 8, cell (3, 2) on storey 1 is at (1*8 + 2)*10 + 3 = 103.
size_t cellIndex(const LayoutState& s, i32 x, i32 z, i32 storey) {
  return (static_cast<size_t>(storey) * static_cast<size_t>(s.depth) + static_cast<size_t>(z)) *
             static_cast<size_t>(s.width) +
         static_cast<size_t>(x);
}

// Each grid byte is an index into the legend's entries.
const LegendEntry& entryAt(const LayoutState& s, size_t index) {
  return s.legend.entries[s.grid[index]];
}

}  // namespace

// Doors and walls are not floor-like, so a door cell belongs to no room and splits the rooms on
// either side.
bool floorLike(u8 what) {
  return what == kFloor || what == kKey || what == kStart || what == kExit || what == kThingFloor ||
         what == kRaised;
}

// ---- Settings ----

u32 readSettings(LayoutState& s, const Props& props) {
  // The default storey of 192 u has a tenth of 19, since 192*52429 >> 19 = 19.
  s.cell = clampTo(lengthOf(props, "cell"_h, kDefaultCell), 16, 512);
  s.height = clampTo(lengthOf(props, "height"_h, kDefaultHeight), 32, 1024);
  // A tenth of the height, rounded down, without a division.
  const i32 tenth = static_cast<i32>((static_cast<i64>(s.height) * 52429) >> 19);
  s.step = clampTo(lengthOf(props, "step"_h, tenth), 2, s.height);
  // With a 192 u storey the default door is 178 - 38 = 140 u; a storey below 178 u gives a door 38
  // u short of the storey.
  const i32 door = (s.height < kTallestDoor ? s.height : kTallestDoor) - kLowestDoor;
  s.doorHeight = clampTo(lengthOf(props, "doorHeight"_h, door), 32, s.height);
  // Clamped to 4..16: a 192 u storey gives 16, and the least storey of 32 u gives 4.
  s.slab = s.height / 12;
  if (s.slab < 5) s.slab = 4;
  if (s.slab > 16) s.slab = 16;
  const u32 seed = static_cast<u32>(props.integer("seed"_h, 1));
  const u32 random = (seed * 0x9e3779b1u) ^ 0x6c61796fu;  // u32: wraps
  // The random state is never 0; a zero mix becomes 1.
  return random == 0 ? 1 : random;
}

void readColours(LayoutState& s, const Props& props) {
  // An unknown or missing theme keeps the first row.
  const u32 name = props.name("theme"_h, "plain"_h);
  const Theme* theme = &kThemes[0];
  for (const Theme& row : kThemes) {
    if (row.name == name) theme = &row;
  }
  for (int i = 0; i < 3 * kColours; ++i) s.themeColours[i] = theme->colours[i];
  // Only whole [r, g, b] triples override, colour by colour in order; with 7 numbers the first two
  // colours change and the seventh number is ignored. Each number's whole part is clamped to
  // 0..255.
  const int numbers = props.count("palette"_h);
  for (int colour = 0; colour < kColours && numbers >= 3 * colour + 3; ++colour) {
    for (int c = 0; c < 3; ++c) {
      const i32 whole = props.at("palette"_h, 3 * colour + c, 0) >> 12;
      s.themeColours[3 * colour + c] = static_cast<u8>(clampTo(whole, 0, 255));
    }
  }
  // The store reads its colours through this pointer into the layout's own array, so that array
  // must outlive the store's use of it.
  s.store.paletteOverride = s.themeColours;
  s.store.paletteOverrideCount = kColours;
}

// ---- Rooms, keys, doors and stair links ----

void findRooms(Making& making, bool fromPlan, const Plan* plan, i32 offsetX, i32 offsetZ) {
  LayoutState& s = *making.state;
  const size_t cells =
      static_cast<size_t>(s.width) * static_cast<size_t>(s.depth) * static_cast<size_t>(s.storeys);
  for (size_t i = 0; i < cells; ++i) s.cellRooms[i] = kNoRoom;
  s.roomCount = s.doorCount = s.keyCount = 0;
  s.startRoom = s.exitRoom = -1;

  // Flood fill each region of floor-like cells through their four sides; the
  // stack of cell indices within the storey is work A (the low half) and work B
  // (the high half).
  const size_t plane = static_cast<size_t>(s.width) * static_cast<size_t>(s.depth);
  for (i32 storey = 0; storey < s.storeys; ++storey) {
    for (i32 z = 0; z < s.depth; ++z) {
      for (i32 x = 0; x < s.width; ++x) {
        const size_t at = cellIndex(s, x, z, storey);
        if (s.cellRooms[at] != kNoRoom || !floorLike(entryAt(s, at).what)) continue;
        // When the room cap is hit, it warns and returns at once, so the cells not yet reached
        // stay at kNoRoom and no keys, doors or links are recorded.
        if (s.roomCount >= kMostRooms) {
          making.say(Say::kMapRooms);
          return;
        }
        const u8 index = static_cast<u8>(s.roomCount++);
        FoundRoom& room = s.rooms[index];
        room = FoundRoom{};
        room.x0 = room.x1 = static_cast<i16>(x);
        room.z0 = room.z1 = static_cast<i16>(z);
        room.storey = static_cast<u8>(storey);
        size_t top = 0;
        // A cell is marked when it is pushed, not when it is popped, so each cell is pushed at
        // most once and the stack never exceeds the cells of one storey, which the work arrays
        // hold.
        auto push = [&](i32 cx, i32 cz) {
          const size_t c = cellIndex(s, cx, cz, storey);
          if (s.cellRooms[c] != kNoRoom || !floorLike(entryAt(s, c).what)) return;
          s.cellRooms[c] = index;
          const size_t local = c - static_cast<size_t>(storey) * plane;
          s.workA[top] = static_cast<u16>(local & 0xFFFF);
          s.workB[top] = static_cast<u16>(local >> 16);
          ++top;
        };
        push(x, z);
        while (top > 0) {
          --top;
          const size_t local = s.workA[top] | (static_cast<size_t>(s.workB[top]) << 16);
          // The stored index is within the storey, so x and z come back from it by the width
          // alone.
          const i32 cx = static_cast<i32>(local % static_cast<size_t>(s.width));
          const i32 cz = static_cast<i32>(local / static_cast<size_t>(s.width));
          if (cx < room.x0) room.x0 = static_cast<i16>(cx);
          if (cx > room.x1) room.x1 = static_cast<i16>(cx);
          if (cz < room.z0) room.z0 = static_cast<i16>(cz);
          if (cz > room.z1) room.z1 = static_cast<i16>(cz);
          ++room.cells;
          const u8 what = entryAt(s, local + static_cast<size_t>(storey) * plane).what;
          // Only the first start cell counts; each further start cell, in any room, warns once.
          if (what == kStart) {
            if (s.startRoom < 0) {
              s.startRoom = index;
              s.startX = cx;
              s.startZ = cz;
              s.startStorey = storey;
            } else {
              making.say(Say::kMapStarts);
            }
          }
          // The first region found to hold an exit becomes the exit room; later exit cells are
          // ignored.
          if (what == kExit && s.exitRoom < 0) s.exitRoom = index;
          if (cx + 1 < s.width) push(cx + 1, cz);
          if (cx > 0) push(cx - 1, cz);
          if (cz + 1 < s.depth) push(cx, cz + 1);
          if (cz > 0) push(cx, cz - 1);
        }
      }
    }
  }

  // What kind each room is, and for a room list which listed room it is.
  for (i32 i = 0; i < s.roomCount; ++i) {
    FoundRoom& room = s.rooms[i];
    if (i == s.startRoom) {
      room.kind = kStartRoom;
    } else if (i == s.exitRoom) {
      room.kind = kExitRoom;
    } else {
      // A room one cell wide or one cell deep with at least 2 cells is a corridor; a single cell
      // is a room.
      const bool narrow = room.x0 == room.x1 || room.z0 == room.z1;
      room.kind = narrow && room.cells >= 2 ? kCorridor : kRoom;
    }
    if (!fromPlan || plan == nullptr) continue;
    // The room's lowest corner, moved into plan coordinates, names it after the first listed room
    // that contains it.
    const i32 px = room.x0 + offsetX, pz = room.z0 + offsetZ;
    for (i32 r = 0; r < plan->roomCount; ++r) {
      const PlanRoom& listed = plan->rooms[r];
      if (px >= listed.x && px < listed.x + listed.width && pz >= listed.z &&
          pz < listed.z + listed.depth) {
        room.name = listed.name;
        break;
      }
    }
    // When built from a plan, naming alone decides between room and corridor; the start and exit
    // rooms keep their kinds.
    if (room.kind == kCorridor && room.name != 0) room.kind = kRoom;
    if (room.kind == kRoom && room.name == 0) room.kind = kCorridor;
  }

  // Keys and doors.
  bool keysFull = false, doorsFull = false;
  for (i32 storey = 0; storey < s.storeys; ++storey) {
    for (i32 z = 0; z < s.depth; ++z) {
      for (i32 x = 0; x < s.width; ++x) {
        const size_t at = cellIndex(s, x, z, storey);
        const LegendEntry& entry = entryAt(s, at);
        if (entry.what == kKey) {
          // Past the cap, further keys are dropped with one warning in total.
          if (s.keyCount >= kMostKeys) {
            if (!keysFull) making.say(Say::kMapKeys);
            keysFull = true;
            continue;
          }
          KeyRecord& key = s.keys[s.keyCount++];
          // A key cell is floor-like, so it takes the room of its own cell.
          key = KeyRecord{static_cast<i16>(x), static_cast<i16>(z), static_cast<u8>(storey),
                          s.cellRooms[at], entry.key};
        } else if (entry.what == kDoor) {
          if (s.doorCount >= kMostDoors) {
            if (!doorsFull) making.say(Say::kMapDoors);
            doorsFull = true;
            continue;
          }
          DoorRecord& door = s.doors[s.doorCount++];
          door = DoorRecord{};
          door.x = static_cast<i16>(x);
          door.z = static_cast<i16>(z);
          door.storey = static_cast<u8>(storey);
          door.key = entry.key;
          // The first neighbouring room becomes roomA and the first different one roomB; a
          // dead-end door keeps roomB at kNoRoom and never joins two rooms.
          const i32 around[4][2] = {{x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}};
          for (const auto& n : around) {
            if (n[0] < 0 || n[0] >= s.width || n[1] < 0 || n[1] >= s.depth) continue;
            const u8 room = s.cellRooms[cellIndex(s, n[0], n[1], storey)];
            if (room == kNoRoom) continue;
            if (door.roomA == kNoRoom) {
              door.roomA = room;
            } else if (door.roomB == kNoRoom && room != door.roomA) {
              door.roomB = room;
            }
          }
        }
      }
    }
  }

  // Stairs: a raised cell whose top is within one and a half steps of the
  // storey above joins its room to the rooms above it.
  for (i32 storey = 0; storey + 1 < s.storeys; ++storey) {
    for (i32 z = 0; z < s.depth; ++z) {
      for (i32 x = 0; x < s.width; ++x) {
        const size_t at = cellIndex(s, x, z, storey);
        const LegendEntry& entry = entryAt(s, at);
        const u8 below = s.cellRooms[at];
        if (entry.what != kRaised || below == kNoRoom) continue;
        // A link is kept when the gap from the raised top to the storey above, height -
        // step*steps, is at most 1.5 steps. For example, with height 192 and step 40 the limit is
        // 60: 4 steps leave 32 and link, while 3 steps leave 72 and do not.
        if (static_cast<i64>(s.step) * 3 / 2 < s.height - static_cast<i64>(s.step) * entry.steps) {
          continue;
        }
        // The storey above is looked at both over the cell and on its four sides.
        const i32 above[5][2] = {{x, z}, {x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}};
        for (const auto& n : above) {
          if (n[0] < 0 || n[0] >= s.width || n[1] < 0 || n[1] >= s.depth) continue;
          const u8 room = s.cellRooms[cellIndex(s, n[0], n[1], storey + 1)];
          if (room == kNoRoom) continue;
          bool known = false;
          for (i32 d = 0; d < s.doorCount && !known; ++d) {
            const DoorRecord& link = s.doors[d];
            known = link.betweenStoreys == 1 && link.roomA == below && link.roomB == room;
          }
          // A link between the same two rooms is added once only. When the door list is full,
          // links are dropped without any warning.
          if (known || s.doorCount >= kMostDoors) continue;
          DoorRecord& link = s.doors[s.doorCount++];
          link = DoorRecord{};
          link.x = static_cast<i16>(x);
          link.z = static_cast<i16>(z);
          link.storey = static_cast<u8>(storey);
          link.roomA = below;
          link.roomB = room;
          link.betweenStoreys = 1;
        }
      }
    }
  }
}

// ---- The cell arrays ----

bool cellsRoom(Making& making, Arena& arena, i32 width, i32 depth, i32 storeys) {
  LayoutState& s = *making.state;
  const u64 needed = static_cast<u64>(width) * static_cast<u64>(depth) * static_cast<u64>(storeys);
  if (needed > s.cellRoom) {
    const u64 capacity = needed > 2 * s.cellRoom ? needed : 2 * s.cellRoom;
    // One request for all four, so that a shortfall leaves the old arrays whole: the grid and
    // the cell rooms a byte a cell, then, 2-aligned, the two work arrays.
    const u64 bytes = ((2 * capacity + 1) & ~u64{1}) + 4 * capacity;
    auto* block = static_cast<u8*>(arena.take(bytes, 2));
    // On failure nothing is changed: the old arrays, sizes and contents stay.
    if (block == nullptr) return false;
    s.grid = block;
    s.cellRooms = block + capacity;
    s.workA = reinterpret_cast<u16*>(block + ((2 * capacity + 1) & ~u64{1}));
    s.workB = s.workA + capacity;
    s.cellRoom = capacity;
  }
  s.width = width;
  s.depth = depth;
  s.storeys = storeys;
  for (u64 i = 0; i < needed; ++i) {
    s.grid[i] = 0;
    s.cellRooms[i] = kNoRoom;
  }
  return true;
}

// ---- Parts ----

namespace {

enum Colour : u8 {
  kFloorColour = 0,
  kWallColour = 1,
  kTrimColour = 2,
  kStepsColour = 3,
  kStartColour = 4,
  kExitColour = 5,
  kKeyColour = 6,
  kRoofColour = 7
};

// Adds an unturned box spanning bottom to top; when the store is missing or holds wanted parts it
// warns and drops the box. Halving by integer division loses an odd unit of height.
void append(Making& making, i32 x, i32 bottom, i32 top, i32 z, i32 halfX, i32 halfZ, u8 colour,
            u8 kind) {
  gen::GenState& g = making.state->store;
  if (g.parts == nullptr || g.count >= g.wanted) {
    making.say(Say::kMapParts);
    return;
  }
  g.parts[g.count++] =
      gen::part(x, (bottom + top) / 2, z, halfX, (top - bottom) / 2, halfZ, 0, colour, kind, 0);
}

// Merges the cells of one storey that pass into boxes: along x first, then down the rows, so
// that a long wall or a large floor is one part.
template <typename Passes>
void mergeBoxes(Making& making, i32 storey, Passes passes, i32 bottom, i32 top, u8 colour,
                u8 kind) {
  LayoutState& s = *making.state;
  const size_t plane = static_cast<size_t>(s.width) * static_cast<size_t>(s.depth);
  // The used marks reuse workA, so this must not run while findRooms is using workA as its stack.
  u16* used = s.workA;
  for (size_t i = 0; i < plane; ++i) used[i] = 0;
  auto free = [&](i32 x, i32 z) {
    const size_t local = static_cast<size_t>(z) * static_cast<size_t>(s.width) + x;
    return used[local] == 0 && passes(entryAt(s, cellIndex(s, x, z, storey)));
  };
  const i32 across = s.width * s.cell / 2, along = s.depth * s.cell / 2;
  for (i32 z = 0; z < s.depth; ++z) {
    for (i32 x = 0; x < s.width; ++x) {
      if (!free(x, z)) continue;
      i32 n = 1, m = 1;
      while (x + n < s.width && free(x + n, z)) ++n;
      for (bool whole = true; whole && z + m < s.depth;) {
        for (i32 i = 0; i < n && whole; ++i) whole = free(x + i, z + m);
        if (whole) ++m;
      }
      for (i32 j = 0; j < m; ++j) {
        for (i32 i = 0; i < n; ++i) used[static_cast<size_t>(z + j) * s.width + x + i] = 1;
      }
      // Boxes are centred on the grid's middle. With a 96 u cell and width 10, across is 480, so a
      // run of 3 starting at x = 2 is centred at 192 + 144 - 480 = -144 with a half width of 144.
      append(making, x * s.cell + n * s.cell / 2 - across, bottom, top,
             z * s.cell + m * s.cell / 2 - along, n * s.cell / 2, m * s.cell / 2, colour, kind);
    }
  }
}

}  // namespace

void makeParts(Making& making, bool roof) {
  LayoutState& s = *making.state;
  const i32 across = s.width * s.cell / 2, along = s.depth * s.cell / 2;
  for (i32 storey = 0; storey < s.storeys; ++storey) {
    const i32 base = storey * s.height;
    // The ground floor is a 2 u sheet from 0; upper floors are a slab just under the storey's
    // base.
    const i32 floorBottom = storey == 0 ? 0 : base - s.slab;
    const i32 floorTop = storey == 0 ? 2 : base;
    mergeBoxes(
        making, storey, [](const LegendEntry& e) { return e.what == kWall; }, base, base + s.height,
        kWallColour, gen::kWall);
    mergeBoxes(
        making, storey,
        [](const LegendEntry& e) {
          // Door cells get floor, so doorways can be walked through; raised cells are merged
          // separately by height.
          return (floorLike(e.what) && e.what != kRaised) || e.what == kDoor;
        },
        floorBottom, floorTop, kFloorColour, gen::kFloor);
    // Raised floors, one height at a time, only for the heights this storey has.
    bool has[kMostSteps + 1] = {};
    const size_t first = cellIndex(s, 0, 0, storey);
    const size_t plane = static_cast<size_t>(s.width) * static_cast<size_t>(s.depth);
    for (size_t i = first; i < first + plane; ++i) {
      const LegendEntry& e = entryAt(s, i);
      if (e.what == kRaised && e.steps >= 1 && e.steps <= kMostSteps) has[e.steps] = true;
    }
    // Each raised height is merged separately, so cells of different heights never share a box;
    // every raised box rises from the floor's bottom to base + k*step.
    for (int k = 1; k <= kMostSteps; ++k) {
      if (!has[k]) continue;
      mergeBoxes(
          making, storey, [k](const LegendEntry& e) { return e.what == kRaised && e.steps == k; },
          floorBottom, base + k * s.step, kStepsColour, gen::kFloor);
    }
    // A lintel fills from the door's top up to the storey's top, and only when that gap is more
    // than 16 u.
    if (s.doorHeight + 16 < s.height) {
      mergeBoxes(
          making, storey, [](const LegendEntry& e) { return e.what == kDoor; }, base + s.doorHeight,
          base + s.height, kTrimColour, gen::kLintel);
    }
    // A pad on every key, start and exit cell, each its own part.
    const i32 padY = storey == 0 ? 4 : base + 2;
    // A 96 u cell gives pads with a half of 28 u.
    const i32 padHalf = s.cell * 3 / 10;
    for (i32 z = 0; z < s.depth; ++z) {
      for (i32 x = 0; x < s.width; ++x) {
        const u8 what = entryAt(s, cellIndex(s, x, z, storey)).what;
        if (what != kKey && what != kStart && what != kExit) continue;
        const u8 colour = what == kKey ? kKeyColour : what == kStart ? kStartColour : kExitColour;
        append(making, x * s.cell + s.cell / 2 - across, padY - 2, padY + 2,
               z * s.cell + s.cell / 2 - along, padHalf, padHalf, colour, gen::kFloor);
      }
    }
  }
  // The roof covers every non-empty cell of the top storey, one slab thick, at the top of that
  // storey.
  if (roof && s.storeys > 0) {
    const i32 bottom = s.storeys * s.height;
    mergeBoxes(
        making, s.storeys - 1, [](const LegendEntry& e) { return e.what != kNothing; }, bottom,
        bottom + s.slab, kRoofColour, gen::kFloor);
  }
}

// ---- Things ----

void recordThings(Making& making) {
  LayoutState& s = *making.state;
  s.thingCount = 0;
  for (i32 storey = 0; storey < s.storeys; ++storey) {
    for (i32 z = 0; z < s.depth; ++z) {
      for (i32 x = 0; x < s.width; ++x) {
        const LegendEntry& entry = entryAt(s, cellIndex(s, x, z, storey));
        if (entry.thing == 0) continue;
        // Past the cap, every further thing warns; unlike keys and doors, the warning is not given
        // just once.
        if (s.thingCount >= kMostThings) {
          making.say(Say::kThingsPlaced);
          continue;
        }
        // A thing in a doorway with floor left and right faces along the passage.
        const bool across = entry.what == kDoor && x > 0 && x + 1 < s.width &&
                            floorLike(entryAt(s, cellIndex(s, x - 1, z, storey)).what) &&
                            floorLike(entryAt(s, cellIndex(s, x + 1, z, storey)).what);
        ThingRecord& thing = s.things[s.thingCount++];
        thing = ThingRecord{static_cast<i16>(x), static_cast<i16>(z), static_cast<u8>(storey),
                            static_cast<u8>(across ? 1 : 0), entry.thing};
      }
    }
  }
}

// ---- Playability ----

void checkPlayable(Making& making) {
  LayoutState& s = *making.state;
  // Without both a start room and an exit room nothing is judged, and playable is left as it was.
  if (s.startRoom < 0 || s.exitRoom < 0) return;
  // Reached rooms are a bit each; keys held are a short list.
  u32 reached[(kMostRooms + 31) / 32] = {};
  auto isReached = [&](i32 room) { return (reached[room >> 5] >> (room & 31)) & 1u; };
  auto reach = [&](i32 room) { reached[room >> 5] |= 1u << (room & 31); };
  u32 held[kMostKeys] = {};
  int heldCount = 0;
  auto holds = [&](u32 key) {
    for (int i = 0; i < heldCount; ++i) {
      if (held[i] == key) return true;
    }
    return false;
  };
  reach(s.startRoom);
  // Repeats until nothing changes: keys lying in reached rooms are picked up, then any door with
  // exactly one side reached opens when it needs no key or its key is held. Stair links are in the
  // door list, so storeys are crossed the same way.
  for (bool changed = true; changed;) {
    changed = false;
    for (i32 k = 0; k < s.keyCount; ++k) {
      const KeyRecord& key = s.keys[k];
      if (key.room == kNoRoom || !isReached(key.room) || holds(key.key)) continue;
      // Keys are held as distinct values; once the list is full, further keys are never held.
      if (heldCount < kMostKeys) {
        held[heldCount++] = key.key;
        changed = true;
      }
    }
    for (i32 d = 0; d < s.doorCount; ++d) {
      const DoorRecord& door = s.doors[d];
      if (door.roomA == kNoRoom || door.roomB == kNoRoom) continue;
      if (isReached(door.roomA) == isReached(door.roomB)) continue;
      if (door.key != 0 && !holds(door.key)) continue;
      reach(isReached(door.roomA) ? door.roomB : door.roomA);
      changed = true;
    }
  }
  if (isReached(s.exitRoom)) {
    s.playable = 1;
    return;
  }
  s.playable = 0;
  // The first door found on the edge of the reached area that needs a key is the one reported: it
  // is behind a door when some key cell holds that key, otherwise it has no key at all.
  for (i32 d = 0; d < s.doorCount; ++d) {
    const DoorRecord& door = s.doors[d];
    if (door.key == 0 || door.roomA == kNoRoom || door.roomB == kNoRoom) continue;
    if (isReached(door.roomA) == isReached(door.roomB)) continue;
    bool keyLies = false;
    for (i32 k = 0; k < s.keyCount; ++k) keyLies = keyLies || s.keys[k].key == door.key;
    const char* word = nullptr;
    // The key's word comes from the first legend entry for that key that has a word.
    for (i32 e = 0; e < s.legend.count && word == nullptr; ++e) {
      const LegendEntry& entry = s.legend.entries[e];
      if (entry.key == door.key && entry.keyWord[0] != 0) word = entry.keyWord;
    }
    making.say(keyLies ? Say::kKeyBehindDoor : Say::kDoorWithoutKey, 0, word ? word : nullptr);
    return;
  }
  // Reached only when no door on the edge needs a key: the exit is cut off by walls or by dead-end
  // doors.
  making.say(Say::kExitUnreachable);
}

}  // namespace vk::layout
