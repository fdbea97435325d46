// Making, copying and sculpting volume grids. Sculpting samples a brick in full only where the
// shape's surface can cross it: one evaluation at the brick's centre settles bricks wholly
// inside or outside the shape, and colour is asked for at every second sample, where the
// brick keeps its colours.
#include "engine/sculpt/volume_make.h"

#include <cstring>

#include "engine/core/arena.h"

namespace vk::volume {

namespace {

i64 smaller(i64 a, i64 b) {
  return a < b ? a : b;
}
i64 larger(i64 a, i64 b) {
  return a > b ? a : b;
}

// The first and last brick along an axis that cells lo..hi (floored) can touch.
void brickRange(i64 lo, i64 hi, i32 bricks, i32& first, i32& last) {
  // Division truncates toward zero, so cells -7..-1 fall in brick 0 and anything further below is
  // set to 0; both ends are capped at the last brick.
  first = lo < -7 ? 0 : static_cast<i32>(smaller(lo / 8, bricks - 1));
  last = hi < -7 ? 0 : static_cast<i32>(smaller(hi / 8, bricks - 1));
}

// One RGB565 colour mixed toward the field's bytes by weight / 4096.
u16 mixColour(u16 c, const u8* f, i64 weight) {
  // Each channel is widened to 0..255 by integer division, then moved toward the field's byte by
  // weight / 4096: 4096 takes the field's colour, 2048 goes halfway, and 0 keeps the old colour.
  const i64 have[3] = {(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31};
  u8 out[3];
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<u8>(clamp64(have[i] + (((f[i] - have[i]) * weight) >> 12), 0, 255));
  }
  return rgb565(out[0], out[1], out[2]);
}

// Holds one fieldInto call's settings for the samples of each brick it visits.
struct Sculpting {
  Grid& grid;
  Field field;
  const void* context;
  int mode;
  i64 r, w;  // the blend in cells, and that when above 0, else 0
  i64 k;     // cells a metre

  // Turns metres into 20.12 cells using k.
  i64 cells(Num metres) const { return (i64{metres} * k) >> 12; }

  // The new distance at one sample (20.12 cells) and the weight of the shape's colour there.
  i64 blendOne(i64 old, i64 d, i64& weight) const {
    // Replace: the shape's distance wins outright and its colour takes over fully.
    if (mode == static_cast<int>(FieldMode::replace)) {
      weight = 4096;
      return d;
    }
    if (mode == static_cast<int>(FieldMode::add)) {
      if (r <= 0) {
        // The shape gets the colour only where it is nearer than what was there.
        weight = d < old ? 4096 : 0;
        return smaller(old, d);
      }
      // The polynomial smooth minimum of radius w.
      const i64 t = clamp64(quotient(old - d, 2 * w), -2048, 2048);
      const i64 h = t + 2048;
      weight = h;
      return old + (((d - old) * h) >> 12) - ((((h * w) >> 12) * (4096 - h)) >> 12);
    }
    // A cut never paints, so the old colours stay.
    weight = 0;
    if (r <= 0) return larger(old, -d);
    // The polynomial smooth maximum of old and -d.
    const i64 q = quotient(d + old, 2 * w);
    const i64 h = clamp64(2048 - q, 0, 4096);
    return old - (((d + old) * h) >> 12) + ((((h * w) >> 12) * (4096 - h)) >> 12);
  }

  // Samples every cell of a stored brick.
  void sampleBrick(i32 bi, i32 bj, i32 bk, u32 index) {
    u8* brick = grid.store + u64(index) * kBrickBytes;
    for (int z = 0; z < 8; ++z) {
      // Each cell is sampled at its own grid point, the brick's first cell plus its offset, as
      // metres.
      const Num pz = gridToWorld(grid.originZ, grid.cellSize, (i64{bk} * 8 + z) * 4096);
      for (int y = 0; y < 8; ++y) {
        const Num py = gridToWorld(grid.originY, grid.cellSize, (i64{bj} * 8 + y) * 4096);
        for (int x = 0; x < 8; ++x) {
          const Num px = gridToWorld(grid.originX, grid.cellSize, (i64{bi} * 8 + x) * 4096);
          // Colour is asked for only where x, y and z are all even, one sample for each 2 × 2 × 2
          // group, matching the brick's 64 colours.
          const bool even = ((x | y | z) & 1) == 0;
          u8 colour[3] = {0, 0, 0};
          const i64 d = cells(field(context, {px, py, pz}, even ? colour : nullptr));
          u8& stored = brick[x | y << 3 | z << 6];
          // Multiplying by 256 turns sixteenths into 20.12 cells: a stored 16 becomes 4096, one
          // cell.
          const i64 old = i64{static_cast<i8>(stored)} * 256;
          i64 weight = 0;
          const i64 next = blendOne(old, d, weight);
          // Rounds back to sixteenths and clamps to ±127: 1.5 cells (6144) gives (98304 + 2048) >>
          // 12 = 24.
          stored = static_cast<u8>(static_cast<i8>(clamp64((16 * next + 2048) >> 12, -127, 127)));
          // Odd cells have no colour of their own, and a zero weight would leave the colour
          // unchanged.
          if (!even || weight == 0) continue;
          u8* at = brick + kColourOffset + 2 * (x >> 1 | (y >> 1) << 2 | (z >> 1) << 4);
          const u16 mixed = mixColour(static_cast<u16>(at[0] | at[1] << 8), colour, weight);
          at[0] = static_cast<u8>(mixed);
          at[1] = static_cast<u8>(mixed >> 8);
        }
      }
    }
  }
};

}  // namespace

Num gridToWorld(Num origin, Num cell, i64 position) {
  // |position x cell| stays below 2^62: positions are below 2^31 a side.
  return static_cast<Num>(clamp64(origin + ((position * cell) >> 12), -kNumMax - 1, kNumMax));
}

bool make(Grid& grid, const int* samples, Num cell, Vec3 origin, u32 room, Arena& arena) {
  // The grid is reset first, so a failure leaves a default grid with no map.
  grid = Grid{};
  i32 bricks[3];
  for (int a = 0; a < 3; ++a) {
    // Sample counts round up to whole bricks and are held to 1..48: 100 samples give 13 bricks,
    // and 0 or a negative count gives 1.
    bricks[a] = static_cast<i32>(clamp64((i64{samples[a]} + 7) / 8, 1, kMostMadeBricks));
  }
  grid.bricksX = bricks[0];
  grid.bricksY = bricks[1];
  grid.bricksZ = bricks[2];
  const u64 count = u64(bricks[0]) * u64(bricks[1]) * u64(bricks[2]);
  auto* map = static_cast<u32*>(arena.take(count * 4, 4));
  if (map == nullptr) return false;
  // The store follows the map, which ends on a multiple of 4.
  u8* store = static_cast<u8*>(arena.take(u64{room} * kBrickBytes, 4));
  if (store == nullptr) return false;
  // Every brick starts empty, and changedAll marks the whole grid dirty and moves the counter on.
  for (u64 i = 0; i < count; ++i) map[i] = kEmpty;
  grid.map = map;
  grid.store = store;
  grid.cellSize = cell;
  grid.originX = origin.x;
  grid.originY = origin.y;
  grid.originZ = origin.z;
  grid.room = room;
  grid.changedAll();
  return true;
}

bool copy(const Grid& from, Grid& to) {
  // Every check comes before the first write, so a false return changes nothing.
  if (from.map == nullptr || from.bricksX < 1 || to.map == nullptr) return false;
  if (to.room < from.kept) return false;
  if (from.bricksX != to.bricksX || from.bricksY != to.bricksY || from.bricksZ != to.bricksZ) {
    return false;
  }
  if (from.kept > 0 && (from.store == nullptr || to.store == nullptr)) return false;
  const u64 count = from.bricks();
  if (count == 0) return false;
  std::memmove(to.map, from.map, count * 4);
  // Only the kept bricks are copied; `to` keeps its own room, and its map and store are
  // overwritten in place.
  if (from.kept > 0) std::memmove(to.store, from.store, u64{from.kept} * kBrickBytes);
  to.kept = from.kept;
  to.cellSize = from.cellSize;
  to.originX = from.originX;
  to.originY = from.originY;
  to.originZ = from.originZ;
  to.colourR = from.colourR;
  to.colourG = from.colourG;
  to.colourB = from.colourB;
  to.changedAll();
  return true;
}

int fieldInto(Grid& grid, Field field, const void* context, Vec3 lo, Vec3 hi, int mode, Num blend,
              Before before, void* user) {
  if (field == nullptr || grid.bricks() == 0) return 0;
  if (mode < 0 || mode > 2) return 0;
  const Vec3 a = grid.toGrid(lo), b = grid.toGrid(hi);
  // The blend in cells; w keeps it only when positive, and the brick range below is widened by w
  // plus kCrossReach.
  const i64 r = quotient(blend, grid.cellSize);
  const i64 w = r > 0 ? r : 0;
  const Num ends[2][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}};
  const i32 counts[3] = {grid.bricksX, grid.bricksY, grid.bricksZ};
  i32 first[3], last[3];
  for (int axis = 0; axis < 3; ++axis) {
    const i64 low = smaller(ends[0][axis], ends[1][axis]);
    const i64 high = larger(ends[0][axis], ends[1][axis]);
    // A right shift by 12 floors the widened ends to cell indices, negative ones included.
    brickRange((low - (w + kCrossReach)) >> 12, (high + w + kCrossReach) >> 12, counts[axis],
               first[axis], last[axis]);
  }
  // An empty x range needs no check, since the inner loop then does not run.
  if (first[2] > last[2] || first[1] > last[1]) return 0;
  Sculpting s{grid, field, context, mode, r, w, quotient(4096, grid.cellSize)};
  const i64 reach = w + kFieldReach;
  int changed = 0;
  for (i32 k = first[2]; k <= last[2]; ++k) {
    for (i32 j = first[1]; j <= last[1]; ++j) {
      for (i32 i = first[0]; i <= last[0]; ++i) {
        // 32768 is eight cells, and 14336 is 3.5 cells, the middle of samples 0..7, so this is the
        // brick's centre.
        const Vec3 centre = {gridToWorld(grid.originX, grid.cellSize, 32768 * i64{i} + 14336),
                             gridToWorld(grid.originY, grid.cellSize, 32768 * i64{j} + 14336),
                             gridToWorld(grid.originZ, grid.cellSize, 32768 * i64{k} + 14336)};
        const i64 d = s.cells(field(context, centre, nullptr));
        const u64 number = brickNumber(grid, i, j, k);
        u32& entry = grid.map[number];
        // Past reach, the shape's surface cannot cross the brick, so the brick is either wholly
        // inside or wholly outside the shape.
        const bool far = d >= reach || d <= -reach;
        // Adding leaves bricks the shape misses or that are already full, and cutting leaves those
        // it misses or that are already empty.
        if (mode == static_cast<int>(FieldMode::add) && (d >= reach || entry == kFull)) continue;
        if (mode == static_cast<int>(FieldMode::cut) && (d >= reach || entry == kEmpty)) continue;
        if (far) {
          // A far brick the shape holds becomes full when adding and empty when cutting; replace
          // follows the sign of d. The brick's store slot, if it had one, stays counted in kept.
          const u32 wanted = mode == static_cast<int>(FieldMode::add)   ? kFull
                             : mode == static_cast<int>(FieldMode::cut) ? kEmpty
                             : d > 0                                    ? kEmpty
                                                                        : kFull;
          if (entry == wanted) continue;
          if (before != nullptr) before(user, grid, static_cast<int>(number));
          grid.map[number] = wanted;
        } else {
          if (before != nullptr) before(user, grid, static_cast<int>(number));
          const u32 index = grid.writable(i, j, k);
          // When no slot can be made, the call stops with -1; bricks changed earlier keep their
          // changes and their dirty marks.
          if (index == kEmpty) return -1;
          s.sampleBrick(i, j, k, index);
        }
        // Each brick visited counts once, whether its map entry was set or it was sampled.
        grid.changed(i, j, k);
        ++changed;
      }
    }
  }
  return changed;
}

}  // namespace vk::volume
