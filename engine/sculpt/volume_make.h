// Making a volume grid of its own and sculpting it: an empty writable grid in an arena, a copy
// of one grid into another of the same size, and shapes given as signed-distance functions
// laid on, erased or put in place of what is there, with an optional smooth join, painting
// what they add. Nothing in the screen sculpts yet; the phone does, and these are its tools.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sculpt/volume_grid.h"

namespace vk {
struct Arena;
}

namespace vk::volume {

// A shape's signed distance in metres from a world point (negative inside). When colour is not
// null it points to red, green and blue, all 0, which the shape may set to its colour there.
using Field = Num (*)(const void* context, Vec3 point, u8* colour);
// Called with a brick's number (x fastest) just before an operation changes that brick.
using Before = void (*)(void* user, Grid& grid, int brick);

constexpr int kMostMadeBricks = 48;  // bricks a side of a made grid
constexpr Num kCrossReach = 36608;   // 8.9375 cells: past it a shape cannot reach a brick
constexpr Num kFieldReach = 60897;   // 14.867 cells: from a brick's centre to past its corners

enum class FieldMode : int { add = 0, cut = 1, replace = 2 };

// An empty grid of the three sample counts (x, y, z) in bricks of 8, at most 48 a side, whose
// store holds `room` bricks; its map and store come from the arena. False when they do not fit
// (the arena counts the shortfall; a map taken stays taken).
bool make(Grid& grid, const int* samples, Num cell, Vec3 origin, u32 room, Arena& arena);
// False, changing nothing, unless both grids have maps and the same brick counts and `to` has
// room for every brick `from` keeps.
bool copy(const Grid& from, Grid& to);
// Lays the shape into the grid where it can reach within the box lo..hi (two opposite corners
// in metres): mode 0 adds, 1 cuts, 2 replaces; a blend above 0 joins smoothly over that many
// metres. Gives the number of bricks changed, or -1 when a brick the surface crosses cannot be
// stored (no room left, or a grid read from a file); what was changed before stays changed.
int fieldInto(Grid& grid, Field field, const void* context, Vec3 lo, Vec3 hi, int mode, Num blend,
              Before before, void* user);

// The module's shared steps.
// A point of the grid in world metres: origin + cell size x the grid position, clamped.
Num gridToWorld(Num origin, Num cell, i64 position);
// The brick's number and the map entry, for a brick known to be inside the grid.
inline u64 brickNumber(const Grid& g, i32 bx, i32 by, i32 bz) {
  return u64(bx) + u64(g.bricksX) * (u64(by) + u64(g.bricksY) * u64(bz));
}

}  // namespace vk::volume
