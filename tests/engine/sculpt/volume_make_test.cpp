// Making, copying and sculpting volume grids: sizes and arenas, the full-brick shortcut, hard
// and smooth joins with their painting, cutting and replacing, and grids opened from files.
#include "engine/sculpt/volume_make.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/sculpt/volume_file.h"
#include "tools/writers/volume_writer.h"

namespace zoket::volume_make_tests {

using namespace vk;
using volume::Grid;

// Modes for volume::fieldInto. The cases below show 0 keeping the lower of grid and field, 1
// cutting the field's inside away and 2 writing the field over the grid.
constexpr int kAdd = 0, kCut = 1, kReplace = 2;

// A grid made in its own memory.
struct Made {
  // Holds the map and every stored brick, so comparing it whole shows whether a call wrote
  // anything.
  std::vector<u8> memory;
  Arena arena;
  Grid grid;
  // Side samples a side at 8 samples a brick, so 16 gives 2 bricks a side. Room is how many bricks
  // may be stored.
  Made(int side, u32 room, Num cell = kOne, Vec3 origin = {}) : memory(1 << 22) {
    arena = Arena(memory.data(), memory.size());
    const int samples[3] = {side, side, side};
    EXPECT_TRUE(volume::make(grid, samples, cell, origin, room, arena));
  }
};

// A ball: centre, radius and colour.
struct Ball {
  Vec3 centre;
  Num radius;
  u8 rgb[3];
};
// Signed distance from p to the ball's surface, negative inside: 2 m from a 5 m ball's centre
// gives -3 m. Colour is written only when the caller asks for it.
Num ballField(const void* context, Vec3 p, u8* colour) {
  const Ball& b = *static_cast<const Ball*>(context);
  if (colour != nullptr) {
    for (int i = 0; i < 3; ++i) colour[i] = b.rgb[i];
  }
  return length(wrapSub(p, b.centre)) - b.radius;
}

// The same value everywhere.
Num constantField(const void* context, Vec3, u8*) {
  // One value everywhere and no colour, so every sample of a brick sees the same value. Context
  // must point at a Num.
  return *static_cast<const Num*>(context);
}

// x minus a height, or that height minus x, in metres, with a colour.
struct Slope {
  Num at;
  bool rising;
  u8 rgb[3];
};
// Distance along x to the plane x = at. With at = 4 m, x = 2 m gives -2 m when rising and +2 m
// otherwise.
Num slopeField(const void* context, Vec3 p, u8* colour) {
  const Slope& s = *static_cast<const Slope*>(context);
  if (colour != nullptr) {
    for (int i = 0; i < 3; ++i) colour[i] = s.rgb[i];
  }
  return s.rising ? p.x - s.at : s.at - p.x;
}

// Takes brick coordinates, not sample coordinates.
u32 entry(const Grid& g, int x, int y, int z) {
  return g.map[volume::brickNumber(g, x, y, z)];
}

TEST(VolumeMake, SizesBricksFromSamplesWithinOneAndFortyEight) {
  std::vector<u8> memory(1 << 20);
  Arena arena(memory.data(), memory.size());
  Grid g;
  // 0 samples round up to one brick, and 1000 samples (125 bricks) are held to 48.
  const int samples[3] = {0, 1, 1000};
  ASSERT_TRUE(volume::make(g, samples, 123, {4096, -8192, 5}, 3, arena));
  EXPECT_EQ(g.bricksX, 1);
  EXPECT_EQ(g.bricksY, 1);
  EXPECT_EQ(g.bricksZ, 48);
  EXPECT_EQ(g.cellSize, 123);
  EXPECT_EQ(g.originY, -8192);
  EXPECT_EQ(g.room, 3u);
  EXPECT_EQ(g.kept, 0u);
  EXPECT_EQ(g.counter, 2u);
  EXPECT_EQ((std::vector<i32>(g.dirtyMin, g.dirtyMin + 3)), (std::vector<i32>{0, 0, 0}));
  // The dirty box starts as the whole grid, in brick coordinates.
  EXPECT_EQ((std::vector<i32>(g.dirtyMax, g.dirtyMax + 3)), (std::vector<i32>{0, 0, 47}));
  EXPECT_EQ(g.colourR, 226);
  for (int z = 0; z < 48; ++z) EXPECT_EQ(entry(g, 0, 0, z), volume::kEmpty);
  // The map, then the store right after it.
  EXPECT_EQ(reinterpret_cast<u8*>(g.map), memory.data());
  EXPECT_EQ(g.store, memory.data() + 48 * 4);
  // 48 map entries of 4 bytes (192), then 3 stored bricks of 640 bytes each: 2112 bytes.
  EXPECT_EQ(arena.position, 48u * 4 + 3 * 640);

  // 9 samples need 2 bricks, a negative count gives 1, and the largest int is held to 48 without
  // overflowing.
  const int odd[3] = {9, -5, 2147483647};
  ASSERT_TRUE(volume::make(g, odd, kOne, {}, 0, arena));
  EXPECT_EQ(g.bricksX, 2);
  EXPECT_EQ(g.bricksY, 1);
  EXPECT_EQ(g.bricksZ, 48);
}

TEST(VolumeMake, ShortArenasFailAndCountTheShortfall) {
  const int samples[3] = {16, 16, 16};  // 8 bricks: a 32-byte map
  std::vector<u8> memory(32 + 640);
  Arena arena(memory.data(), memory.size());
  Grid g;
  // After the 32-byte map, 640 bytes are left for two 640-byte bricks. The whole 1280-byte store
  // counts as short, and the map is not given back.
  EXPECT_FALSE(volume::make(g, samples, kOne, {}, 2, arena));
  EXPECT_EQ(arena.shortfalls, 1u);
  EXPECT_EQ(arena.bytesShort, 2u * 640);
  EXPECT_EQ(arena.position, 32u);  // the map stays taken
  EXPECT_EQ(g.store, nullptr);

  // 31 bytes cannot hold the 32-byte map, so nothing is taken and map stays null.
  Arena tiny(memory.data(), 31);
  Grid h;
  EXPECT_FALSE(volume::make(h, samples, kOne, {}, 0, tiny));
  EXPECT_EQ(tiny.shortfalls, 1u);
  EXPECT_EQ(tiny.bytesShort, 32u);
  EXPECT_EQ(h.map, nullptr);

  Arena none;
  EXPECT_FALSE(volume::make(h, samples, kOne, {}, 0, none));
}

TEST(VolumeMake, CopyNeedsTheSameBricksAndRoomForWhatIsKept) {
  Made from(16, 8);
  Ball ball{{8 * kOne, 8 * kOne, 8 * kOne}, 5 * kOne, {10, 200, 30}};
  ASSERT_GT(volume::fieldInto(from.grid, ballField, &ball, {0, 0, 0},
                              {16 * kOne, 16 * kOne, 16 * kOne}, kAdd, 0, nullptr, nullptr),
            0);
  ASSERT_GT(from.grid.kept, 0u);
  from.grid.colourG = 7;

  struct Case {
    std::string name;
    int side;
    u32 room;
    bool copies;
  };
  // Room must reach what from keeps. 24 samples make 3 bricks a side against 2, which is refused
  // whatever the room.
  const Case cases[] = {
      {"same size, room to spare", 16, 9, true},
      {"room exactly kept", 16, from.grid.kept, true},
      {"room one short", 16, from.grid.kept - 1, false},
      {"other brick counts", 24, 8, false},
  };
  for (const Case& c : cases) {
    // Cell size and origin differ from the source, so a copy is seen to overwrite them.
    Made to(c.side, c.room, 2 * kOne, {kOne, kOne, kOne});
    const std::vector<u8> before = to.memory;
    const u32 counter = to.grid.counter;
    EXPECT_EQ(volume::copy(from.grid, to.grid), c.copies) << c.name;
    if (!c.copies) {
      EXPECT_EQ(to.memory, before) << c.name;
      EXPECT_EQ(to.grid.counter, counter) << c.name;
      EXPECT_EQ(to.grid.cellSize, 2 * kOne) << c.name;
      continue;
    }
    EXPECT_EQ(to.grid.kept, from.grid.kept) << c.name;
    // The target keeps its own room, while kept, cell size, origin and colourG come from the
    // source.
    EXPECT_EQ(to.grid.room, c.room) << c.name;
    EXPECT_EQ(to.grid.cellSize, kOne) << c.name;
    EXPECT_EQ(to.grid.originX, 0) << c.name;
    EXPECT_EQ(to.grid.colourG, 7) << c.name;
    EXPECT_EQ(to.grid.counter, counter + 1) << c.name;
    for (int x = 0; x < 16; ++x) {
      for (int y = 0; y < 16; ++y) {
        for (int z = 0; z < 16; ++z) {
          ASSERT_EQ(to.grid.value(x, y, z), from.grid.value(x, y, z)) << c.name;
          ASSERT_EQ(to.grid.colour(x, y, z), from.grid.colour(x, y, z)) << c.name;
        }
      }
    }
  }

  // The change counter skips 0.
  Made to(16, 8);
  // Counter at its largest, so one more step wraps past 0 to 1.
  to.grid.counter = 0xFFFFFFFF;
  ASSERT_TRUE(volume::copy(from.grid, to.grid));
  EXPECT_EQ(to.grid.counter, 1u);
  // A default Grid has no bricks, so copying from it or into it is refused.
  Grid unmade;
  EXPECT_FALSE(volume::copy(unmade, to.grid));
  EXPECT_FALSE(volume::copy(from.grid, unmade));
}

// Each mode against a field of one value everywhere, in a one-cell-a-metre grid (field values
// are then cells): the centre's value settles the brick at 60897 plus the blend.
TEST(VolumeMake, TheCentreSettlesBricksPastTheReach) {
  struct Case {
    std::string name;
    int mode;
    Num blend;
    Num value;
    u32 start;  // the brick's entry before
    int changed;
    u32 expect;  // the entry after: stored bricks take index 0
  };
  // The store index a fresh grid's first stored brick gets.
  const u32 stored = 0;
  // The limit for settling a brick full or empty is 60897 here, moved out by the blend. With a 2 m
  // blend, -60897 only stores the brick and -60897 - 2 m fills it.
  const Case cases[] = {
      {"add deep inside", kAdd, 0, -60897, volume::kEmpty, 1, volume::kFull},
      {"add just short of deep", kAdd, 0, -60896, volume::kEmpty, 1, stored},
      {"add far outside", kAdd, 0, 60897, volume::kEmpty, 0, volume::kEmpty},
      {"add onto full", kAdd, 0, -5, volume::kFull, 0, volume::kFull},
      {"add with a blend reaches further", kAdd, 2 * kOne, -60897, volume::kEmpty, 1, stored},
      {"add with a blend, deep", kAdd, 2 * kOne, -60897 - 2 * kOne, volume::kEmpty, 1,
       volume::kFull},
      {"cut deep inside", kCut, 0, -60897, volume::kFull, 1, volume::kEmpty},
      {"cut from empty", kCut, 0, -5, volume::kEmpty, 0, volume::kEmpty},
      {"cut far outside", kCut, 0, 60897, volume::kFull, 0, volume::kFull},
      {"cut near", kCut, 0, 100, volume::kFull, 1, stored},
      {"replace far outside a full brick", kReplace, 0, 70000, volume::kFull, 1, volume::kEmpty},
      {"replace far outside an empty brick", kReplace, 0, 70000, volume::kEmpty, 0, volume::kEmpty},
      {"replace deep inside an empty brick", kReplace, 0, -70000, volume::kEmpty, 1, volume::kFull},
      {"replace near a full brick", kReplace, 0, 0, volume::kFull, 1, stored},
  };
  for (const Case& c : cases) {
    // One brick with room for two, made fresh each case so the store and kept start at zero.
    Made m(8, 2);
    m.grid.map[0] = c.start;
    const u32 counter = m.grid.counter;
    std::vector<int> seen;
    // Pushes brick * 10 + 1 if the brick was full when called, so seen[0] shows the entry before
    // the change.
    auto hook = [](void* user, Grid& g, int brick) {
      // Called while the brick is as it was.
      static_cast<std::vector<int>*>(user)->push_back(brick * 10 +
                                                      (g.map[brick] == volume::kFull ? 1 : 0));
    };
    const int got = volume::fieldInto(m.grid, constantField, &c.value, {kOne, kOne, kOne},
                                      {2 * kOne, 2 * kOne, 2 * kOne}, c.mode, c.blend, hook, &seen);
    EXPECT_EQ(got, c.changed) << c.name;
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.changed)) << c.name;
    if (!seen.empty()) {
      EXPECT_EQ(seen[0], c.start == volume::kFull ? 1 : 0) << c.name;
    }
    // The counter rises once per changed brick.
    EXPECT_EQ(m.grid.counter, counter + static_cast<u32>(c.changed)) << c.name;
    EXPECT_EQ(m.grid.map[0], c.expect) << c.name;
    EXPECT_EQ(m.grid.kept, c.expect == stored ? 1u : 0u) << c.name;
  }
}

TEST(VolumeMake, CuttingNothingChangesNothing) {
  Made m(32, 8);
  Ball ball{{16 * kOne, 16 * kOne, 16 * kOne}, 6 * kOne, {1, 2, 3}};
  const std::vector<u8> before = m.memory;
  int calls = 0;
  auto hook = [](void* user, Grid&, int) { ++*static_cast<int*>(user); };
  EXPECT_EQ(volume::fieldInto(m.grid, ballField, &ball, {0, 0, 0},
                              {32 * kOne, 32 * kOne, 32 * kOne}, kCut, 3 * kOne, hook, &calls),
            0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m.memory, before);
  // 2 is the counter a freshly made grid has, as the first test checks.
  EXPECT_EQ(m.grid.counter, 2u);
}

// Two slopes meeting at x = 4 cells: the second is nearer only past x = 4, and only there, at
// even samples, does its colour replace the first's.
TEST(VolumeMake, AHardAddKeepsTheNearerAndPaintsWhereStrictlyNearer) {
  Made m(8, 2);
  const Slope first{4 * kOne, true, {255, 0, 0}};
  const Slope second{4 * kOne, false, {0, 0, 255}};
  const Vec3 lo{0, 0, 0}, hi{7 * kOne, 7 * kOne, 7 * kOne};
  // An 8-sample grid is a single brick, so each call changes exactly one.
  ASSERT_EQ(volume::fieldInto(m.grid, slopeField, &first, lo, hi, kAdd, 0, nullptr, nullptr), 1);
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(m.grid.value(x, 3, 5), 16 * (x - 4) < -127 ? -127 : 16 * (x - 4));
  // Box corners are taken in either order. The lower of the two slopes, -16 * |x - 4|, is kept.
  ASSERT_EQ(volume::fieldInto(m.grid, slopeField, &second, hi, lo, kAdd, 0, nullptr, nullptr), 1);
  const u16 red = volume::rgb565(255, 0, 0), blue = volume::rgb565(0, 0, 255);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(m.grid.value(x, 2, 6), -16 * (x < 4 ? 4 - x : x - 4)) << x;
    // Colours are kept at even samples; x = 4 is as near to both.
    if (x % 2 == 0) {
      EXPECT_EQ(m.grid.colour(x, 2, 6), x > 4 ? blue : red) << x;
    }
  }
}

// A smooth add joins two balls below the lesser of their distances; a smooth cut leaves more
// than a hard one would.
TEST(VolumeMake, SmoothJoinsRoundTheSeam) {
  Made hard(16, 16), smooth(16, 16);
  const Ball a{{5 * kOne, 8 * kOne, 8 * kOne}, 3 * kOne, {200, 10, 10}};
  const Ball b{{11 * kOne, 8 * kOne, 8 * kOne}, 3 * kOne, {10, 10, 200}};
  const Vec3 lo{0, 0, 0}, hi{16 * kOne, 16 * kOne, 16 * kOne};
  for (Made* m : {&hard, &smooth}) {
    ASSERT_GT(volume::fieldInto(m->grid, ballField, &a, lo, hi, kAdd, 0, nullptr, nullptr), 0);
  }
  ASSERT_GT(volume::fieldInto(hard.grid, ballField, &b, lo, hi, kAdd, 0, nullptr, nullptr), 0);
  // The same ball b, joined with a 2 m blend.
  ASSERT_GT(volume::fieldInto(smooth.grid, ballField, &b, lo, hi, kAdd, 2 * kOne, nullptr, nullptr),
            0);
  // Above the seam (x = 8) the smooth union fills the crease.
  EXPECT_GT(hard.grid.value(8, 8, 10), smooth.grid.value(8, 8, 10));
  // Far from the seam both agree.
  EXPECT_EQ(hard.grid.value(2, 8, 8), smooth.grid.value(2, 8, 8));
  // The seam's colour is a mix of both balls.
  u8 rgb[3];
  volume::widen(smooth.grid.colour(8, 8, 10), rgb);
  EXPECT_GT(rgb[0], 40);
  EXPECT_GT(rgb[2], 40);

  Made cutHard(16, 16), cutSmooth(16, 16);
  const Ball big{{8 * kOne, 8 * kOne, 8 * kOne}, 6 * kOne, {90, 90, 90}};
  const Ball bite{{14 * kOne, 8 * kOne, 8 * kOne}, 3 * kOne, {0, 0, 0}};
  for (Made* m : {&cutHard, &cutSmooth}) {
    ASSERT_GT(volume::fieldInto(m->grid, ballField, &big, lo, hi, kAdd, 0, nullptr, nullptr), 0);
  }
  // Taken before the cut, at a sample 4 m from the bite's centre, outside its reach.
  const u16 grey = cutHard.grid.colour(10, 8, 8);
  ASSERT_GT(volume::fieldInto(cutHard.grid, ballField, &bite, lo, hi, kCut, 0, nullptr, nullptr),
            0);
  ASSERT_GT(
      volume::fieldInto(cutSmooth.grid, ballField, &bite, lo, hi, kCut, 2 * kOne, nullptr, nullptr),
      0);
  // This sample is 2 m from the bite's centre, inside its 3 m radius.
  EXPECT_GT(cutHard.grid.value(12, 8, 8), 0);  // bitten away
  // At (11, 11, 8) the blended cut leaves a higher value than the hard cut.
  EXPECT_GT(cutSmooth.grid.value(11, 11, 8), cutHard.grid.value(11, 11, 8));
  EXPECT_EQ(cutHard.grid.colour(10, 8, 8), grey);  // cutting paints nothing
}

// Three smooth adds and a smooth cut, pinned to the bit: the same payload in every tree.
TEST(VolumeMake, SculptingIsTheSameToTheBitEverywhere) {
  // 164-unit cells from -4096: 40 samples make 5 bricks a side, 125 in all, within room 200.
  Made m(40, 200, 164, {-4096, -4096, -4096});
  const Ball balls[3] = {{{0, 0, 0}, 6000, {230, 40, 40}},
                         {{3000, 1000, -500}, 4000, {40, 230, 40}},
                         {{-2500, 2500, 1500}, 3500, {40, 40, 230}}};
  const Vec3 lo{-4096, -4096, -4096}, hi{4096, 4096, 4096};
  for (const Ball& b : balls) {
    ASSERT_GT(volume::fieldInto(m.grid, ballField, &b, lo, hi, kAdd, 1000, nullptr, nullptr), 0);
  }
  const Ball bite{{2000, -2000, 2000}, 3000, {0, 0, 0}};
  ASSERT_GT(volume::fieldInto(m.grid, ballField, &bite, hi, lo, kCut, 800, nullptr, nullptr), 0);
  // The 48 header bytes are skipped, so the pinned hash covers the payload only.
  std::vector<u8> file(48 + volume::rawBytes(m.grid));
  ASSERT_EQ(volume::write(m.grid, false, file.data(), file.size(), nullptr, 0), file.size());
  const std::string payload(file.begin() + 48, file.end());
  EXPECT_GT(m.grid.kept, 20u);
  EXPECT_EQ(fnv1a64(payload), 6182340434757155877u);
}

TEST(VolumeMake, AnOpenedGridStopsAtTheFirstBrickTheSurfaceCrosses) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 4, 4096);
  std::vector<u8> file(48 + volume::rawBytes(sphere.grid));
  file.resize(volume::write(sphere.grid, false, file.data(), file.size(), nullptr, 0));
  std::vector<u8> memory(1 << 16);
  Arena arena(memory.data(), memory.size());
  Grid g;
  // An opened grid has room 0, so it can make bricks full or empty but has nowhere to store one.
  ASSERT_TRUE(volume::open(file.data(), file.size(), g, arena, nullptr));
  ASSERT_EQ(g.room, 0u);
  // Copies taken before sculpting, to show what the refused call leaves alone.
  const std::vector<u8> bytes = file;
  const std::vector<u32> map(g.map, g.map + g.bricks());
  // A ball that swallows brick (0, 0, 0) whole and crosses brick (1, 0, 0).
  const Ball ball{{g.originX, g.originY, g.originZ}, 8 * 3 * g.cellSize, {0, 0, 0}};
  std::vector<int> seen;
  auto hook = [](void* user, Grid&, int brick) {
    static_cast<std::vector<int>*>(user)->push_back(brick);
  };
  const Vec3 far{g.originX + 32 * g.cellSize, g.originY + 32 * g.cellSize,
                 g.originZ + 32 * g.cellSize};
  // -1 reports the stop. Brick 0 is already full, brick 1 reached the hook, and both brick 1's
  // entry and the file's bytes stay as they were.
  EXPECT_EQ(volume::fieldInto(g, ballField, &ball, {g.originX, g.originY, g.originZ}, far, kAdd, 0,
                              hook, &seen),
            -1);
  ASSERT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(g.map[0], volume::kFull);
  EXPECT_EQ(g.map[1], map[1]);
  EXPECT_EQ(file, bytes);
  // Making bricks full or empty needs no storing.
  const int notFull =
      static_cast<int>(std::count_if(g.map, g.map + 64, [](u32 e) { return e != volume::kFull; }));
  const Num deep = -kNumMax;
  EXPECT_EQ(
      volume::fieldInto(g, constantField, &deep, {0, 0, 0}, far, kReplace, 0, nullptr, nullptr),
      notFull);
  EXPECT_EQ(std::count(g.map, g.map + 64, volume::kFull), 64);
}

}  // namespace zoket::volume_make_tests
