// A sculpted volume in memory: a sparse grid of signed distances to its surface, with colours,
// kept in bricks of 8 x 8 x 8 cells. Bricks wholly outside or wholly inside take no storage.
// The grid does not own its map or its store: they live in a scene's arena or, for a file read
// in place, in the file's bytes, which must outlive the grid.
#pragma once

#include "engine/core/fixed.h"

namespace vk::volume {

constexpr u32 kEmpty = 0xFFFFFFFF;  // a brick wholly outside
constexpr u32 kFull = 0xFFFFFFFE;   // a brick wholly inside
constexpr int kBrickCells = 8;
constexpr int kBrickBytes = 640;     // 512 distances, then 64 RGB565 colours
constexpr int kColourOffset = 512;   // where a brick's colours start
constexpr i8 kOutside = 127;         // 127/16 of a cell or further outside
constexpr Num kFarOutside = 0x7f00;  // 127/16 of a cell in grid units

struct Grid {
  Num cellSize = 82;  // metres per cell, about 2 cm
  Num originX = 0, originY = 0, originZ = 0;
  i32 bricksX = 0, bricksY = 0, bricksZ = 0;
  u32* map = nullptr;  // one entry a brick, x fastest: kEmpty, kFull or a stored index
  u8* store = nullptr;
  u32 kept = 0;
  u32 room = 0;  // stored bricks the store can hold; 0: none can be made writable
  u8 colourR = 226, colourG = 201, colourB = 166;
  u32 counter = 1;  // grows at every change, skipping 0
  i32 dirtyMin[3] = {0, 0, 0};
  i32 dirtyMax[3] = {-1, -1, -1};  // empty while max x is below min x

  // The cell's distance in sixteenths of a cell; 127 outside the grid or in an empty brick,
  // -127 in a full one.
  i8 value(i32 x, i32 y, i32 z) const;
  // RGB565 of the cell, its coordinates first clamped into the grid.
  u16 colour(i32 x, i32 y, i32 z) const;
  // The stored index of the brick, made when needed; kEmpty when it cannot be.
  u32 writable(i32 bx, i32 by, i32 bz);
  void changed(i32 bx, i32 by, i32 bz);
  void changedAll();
  Vec3 toGrid(Vec3 metres) const;
  Vec3 fromGrid(Vec3 grid) const;
  // The interpolated distance in grid units (4096 a cell).
  Num distance(Vec3 grid) const;
  // The distance's change across one and a half cells along each axis, not normalised.
  Vec3 slope(Vec3 grid) const;
  // The box in metres of every brick that is not empty; false, writing nothing, for none.
  bool box(Vec3& low, Vec3& high) const;

  // The brick count, 0 without a map or with a side that is not positive.
  u64 bricks() const;
  bool emptyBox() const { return dirtyMax[0] < dirtyMin[0]; }
};

// The default colour as RGB565.
u16 rgb565(u8 r, u8 g, u8 b);
// RGB565 widened to three bytes, as the mesher colours vertices.
void widen(u16 c, u8* rgb);
// The quotient a / b as a Num with a 64-bit dividend, clamped to the Num range; a zero divisor
// gives the largest value with the dividend's sign.
Num quotient(i64 a, i64 b);

}  // namespace vk::volume
