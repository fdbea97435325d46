/*
 * Checks the Grid over memory the test owns. The map holds one u32 per brick: kEmpty, kFull or a
 * slot index into store. The store has kBrickBytes per slot, where the first 512 bytes are cell
 * values laid out as x | y << 3 | z << 6, followed by colours from byte 512. Value reads,
 * distances, the box, writable slots, colours, change tracking and coordinate conversion are each
 * tested on small grids.
 */
#include "engine/sculpt/volume_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoket::volume_grid_tests {

using namespace vk;
using volume::Grid;

// A grid of the given bricks a side over its own map and store.
struct Held {
  Grid grid;
  std::vector<u32> map;
  std::vector<u8> store;
  // room is the number of brick slots writable may use. store keeps at least one slot's bytes,
  // even when room is 0.
  Held(int bricks, u32 room, u32 fill = volume::kEmpty) {
    map.assign(static_cast<size_t>(bricks) * bricks * bricks, fill);
    store.assign(static_cast<size_t>(room == 0 ? 1 : room) * volume::kBrickBytes, 0);
    grid.bricksX = grid.bricksY = grid.bricksZ = bricks;
    grid.map = map.data();
    grid.store = store.data();
    grid.room = room;
  }
  void set(int x, int y, int z, i8 v) {
    // writable stores the brick if needed and gives its slot, and the cell's byte is then set
    // within that slot.
    const u32 index = grid.writable(x >> 3, y >> 3, z >> 3);
    ASSERT_NE(index, volume::kEmpty);
    store[index * volume::kBrickBytes + ((x & 7) | (y & 7) << 3 | (z & 7) << 6)] =
        static_cast<u8>(v);
  }
};

TEST(VolumeGrid, DefaultsMatchAFreshGrid) {
  const Grid g;
  // A fresh grid has cells of 82 units, counter 1 and no box, and it reads as outside, 127, in its
  // default colour.
  EXPECT_EQ(g.cellSize, 82);
  EXPECT_EQ(g.counter, 1u);
  EXPECT_TRUE(g.emptyBox());
  EXPECT_EQ(volume::rgb565(g.colourR, g.colourG, g.colourB), g.colour(0, 0, 0));
  EXPECT_EQ(g.value(0, 0, 0), 127);
  Vec3 lo, hi;
  EXPECT_FALSE(g.box(lo, hi));
}

TEST(VolumeGrid, EmptyAndFullBricksReadAsFarOutsideAndInside) {
  Held empty(1, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(empty.grid.value(i, 7 - i, i), 127);
  // An empty brick gives kFarOutside for distance, and box fails without touching lo and hi.
  EXPECT_EQ(empty.grid.distance({4096 * 3, 4096 * 2, 2048}), volume::kFarOutside);
  Vec3 lo{1, 2, 3}, hi{4, 5, 6};
  EXPECT_FALSE(empty.grid.box(lo, hi));
  EXPECT_EQ(lo, (Vec3{1, 2, 3}));

  Held full(2, 0);
  // The index is 1 + 2 * (1 + 2 * 0) = 3.
  full.map[3] = volume::kFull;  // brick (1, 1, 0)
  EXPECT_EQ(full.grid.value(9, 12, 7), -127);
  EXPECT_EQ(full.grid.value(16, 0, 0), 127);  // past the grid
  EXPECT_EQ(full.grid.value(-1, 9, 0), 127);
  ASSERT_TRUE(full.grid.box(lo, hi));
  // The box runs from the first cell corner of brick (1, 1, 0), 8 x 82, to its last, 15 x 82.
  EXPECT_EQ(lo, (Vec3{8 * 82, 8 * 82, 0}));
  EXPECT_EQ(hi, (Vec3{15 * 82, 15 * 82, 7 * 82}));
}

TEST(VolumeGrid, DistanceIsExactOnCellsBetweenThemAndBeyondTheGrid) {
  Held h(1, 1);
  // Values are sixteenths of a cell, so 16 is one cell, or 4096 units.
  h.set(2, 3, 4, 16);
  EXPECT_EQ(h.grid.distance({2 * 4096, 3 * 4096, 4 * 4096}), 4096);
  h.set(5, 1, 1, 0);
  h.set(6, 1, 1, 32);
  EXPECT_EQ(h.grid.distance({5 * 4096 + 2048, 4096, 4096}), 4096);  // halfway: 16 sixteenths
  Held row(1, 1);
  row.set(0, 0, 0, 0);
  row.set(1, 0, 0, 32);
  row.set(2, 0, 0, 64);
  EXPECT_EQ(row.grid.distance({2048, 0, 0}), 4096);
  // Halfway between 32 and 64 is 48, which is three cells.
  EXPECT_EQ(row.grid.distance({4096 + 2048, 0, 0}), 3 * 4096);
  // Two cells past the last cell (7) along x.
  EXPECT_EQ(h.grid.distance({9 * 4096, 4096, 4096}), 2 * 4096 + 0x7f00);
  // Far away the sum of squares leaves 32 bits and still gives a large distance.
  EXPECT_GT(h.grid.distance({kNumMax, kNumMax, -kNumMax}), 0x40000000);
  // Values rise from 0 to 32 along x there, so the slope's x is positive.
  const Vec3 s = h.grid.slope({5 * 4096 + 2048, 4096, 4096});
  EXPECT_GT(s.x, 0);
}

TEST(VolumeGrid, WritableStoresOneBrickPerRoomAndFillsIt) {
  Held h(2, 1);
  h.map[1] = volume::kFull;
  // With map[1] full, writable stores brick 0 in slot 0, fills its values with 127 and its colours
  // with the default, and counts it in kept.
  EXPECT_EQ(h.grid.writable(0, 0, 0), 0u);
  EXPECT_EQ(h.grid.kept, 1u);
  EXPECT_EQ(h.grid.writable(0, 0, 0), 0u);  // already stored
  for (int i = 0; i < 512; ++i) ASSERT_EQ(h.store[i], 127) << i;
  const u16 c = volume::rgb565(226, 201, 166);
  EXPECT_EQ(h.grid.colour(3, 3, 3), c);
  EXPECT_EQ(h.grid.writable(0, 1, 0), volume::kEmpty);  // no room for a second
  EXPECT_EQ(h.grid.writable(1, 0, 0), volume::kEmpty);  // nor a full one
  EXPECT_EQ(h.grid.writable(2, 0, 0), volume::kEmpty);  // past the grid
  EXPECT_EQ(h.grid.writable(-1, 0, 0), volume::kEmpty);
  EXPECT_EQ(h.grid.counter, 1u);  // the caller marks what it changes

  Held none(1, 0);
  none.map[0] = 0;  // even a stored brick is refused without room
  EXPECT_EQ(none.grid.writable(0, 0, 0), volume::kEmpty);

  Held full(1, 1, volume::kFull);
  // A full brick made writable keeps reading -127, so its new slot is filled as inside.
  ASSERT_EQ(full.grid.writable(0, 0, 0), 0u);
  EXPECT_EQ(full.grid.value(1, 2, 3), -127);
}

TEST(VolumeGrid, ColourClampsIntoTheGridAndReadsEachPairOfCells) {
  Held h(1, 1);
  ASSERT_EQ(h.grid.writable(0, 0, 0), 0u);
  // Colour (1, 2, 3): cells x 2..3, y 4..5, z 6..7.
  const int at = 512 + 2 * (1 + 4 * 2 + 16 * 3);
  h.store[at] = 0x34;
  h.store[at + 1] = 0x12;
  EXPECT_EQ(h.grid.colour(3, 5, 6), 0x1234);
  EXPECT_EQ(h.grid.colour(2, 4, 100), 0x1234);
  h.store[512] = 0x78;
  h.store[513] = 0x56;
  EXPECT_EQ(h.grid.colour(-5, -1, 0), 0x5678);
  u8 rgb[3];
  volume::widen(0xFFFF, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 255);
}

TEST(VolumeGrid, ChangesGrowTheBoxAndTheCounterSkipsZero) {
  Held h(4, 0);
  // Each change grows the dirty box and bumps the counter, from 1 to 2 to 3.
  h.grid.changed(2, 1, 3);
  EXPECT_EQ(h.grid.dirtyMin[0], 2);
  EXPECT_EQ(h.grid.dirtyMax[2], 3);
  h.grid.changed(0, 3, 3);
  EXPECT_EQ(h.grid.dirtyMin[0], 0);
  EXPECT_EQ(h.grid.dirtyMax[0], 2);
  EXPECT_EQ(h.grid.dirtyMax[1], 3);
  EXPECT_EQ(h.grid.counter, 3u);
  // At the top, the counter wraps to 1, skipping 0.
  h.grid.counter = 0xFFFFFFFF;
  h.grid.changedAll();
  EXPECT_EQ(h.grid.counter, 1u);
  EXPECT_EQ(h.grid.dirtyMax[1], 3);
}

TEST(VolumeGrid, MetresAndGridCoordinatesConvertBothWays) {
  Grid g;
  g.cellSize = 410;
  g.originX = -4096;
  g.originY = 8192;
  // Grid units are 4096 per cell. x: (0 + 4096) / 410 cells is 40920 units; y: 205 / 410 is half a
  // cell; z: -1230 / 410 is -3 cells.
  const Vec3 grid = g.toGrid({0, 8192 + 205, -410 * 3});
  EXPECT_EQ(grid, (Vec3{10 * 4096 - 40, 2048, -3 * 4096}));
  EXPECT_EQ(g.fromGrid({10 * 4096, 2048, -3 * 4096}), (Vec3{4, 8192 + 205, -1230}));
  // With cell size 0, an offset from the origin of zero or more gives +kNumMax and a negative one
  // gives -kNumMax.
  g.cellSize = 0;
  EXPECT_EQ(g.toGrid({-5, 8192, 1}), (Vec3{kNumMax, kNumMax, kNumMax}));
  EXPECT_EQ(g.toGrid({-4097, 0, -1}), (Vec3{-kNumMax, -kNumMax, -kNumMax}));
}

}  // namespace zoket::volume_grid_tests
