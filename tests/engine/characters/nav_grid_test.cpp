// The walk grid: which scenes have one, the heights ground shapes give cell centres, the
// crossing a thin wall raises between two centres, the cells next to a rise, the cell size
// of a large area, when it is rebuilt, and a scene whose arena has no room for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/nav.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/sculpt/volume_file.h"
#include "engine/shapes/sockets.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/volume_writer.h"

namespace vk::nav_grid_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

constexpr Num kM = kOne;

// A ground box of that full size whose centre is at (x, y, z).
EntityRow groundBox(std::string_view name, Num x, Num y, Num z, Num sx, Num sy, Num sz) {
  return {
      name, "shape", {}, nums("ground", {kM}) + nums("size", {sx, sy, sz}) + nums("at", {x, y, z})};
}

// The heights of one row of cells, in cm.
std::vector<int> rowOf(const Nav& nav, i32 row) {
  std::vector<int> out;
  for (i32 col = 0; col < nav.cols; ++col) out.push_back(nav.height[col + nav.cols * row]);
  return out;
}

std::vector<int> blockedRow(const Nav& nav, i32 row) {
  std::vector<int> out;
  for (i32 col = 0; col < nav.cols; ++col) out.push_back(nav.blocked[col + nav.cols * row]);
  return out;
}

TEST(NavGrid, takes_one_block_of_the_size_pinned_here) {
  EXPECT_EQ(sizeof(Nav), 77852u);
}

TEST(NavGrid, gives_no_grid_for_flat_floors_and_never_rebuilds_them) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{
      {"floor",
       "shape",
       {},
       nums("ground", {kM}) + names("shape", {"plane"}) + nums("size", {20 * kM, 20 * kM, 0}) +
           nums("rotation", {-2896, 0, 0, 2896})},
      groundBox("slab", 0, -kM / 2, 0, 4 * kM, kM, 4 * kM),
      {"solidless", "shape", {}, nums("size", {2 * kM, 2 * kM, 2 * kM}) + nums("at", {0, kM, 0})},
  }));
  EXPECT_EQ(nav::grid(*scene.space), nullptr);
  ASSERT_NE(scene.space->nav, nullptr);
  Nav& nav = *scene.space->nav;
  EXPECT_EQ(nav.valid, 1);
  EXPECT_EQ(nav.cols, 0);
  // A rebuild sets rows back to 0; a grid that is not rebuilt keeps this mark.
  nav.rows = 7;
  for (int tick = 0; tick < 5; ++tick) {
    scene.step();
    EXPECT_EQ(nav::grid(*scene.space), nullptr);
  }
  EXPECT_EQ(nav.rows, 7);
}

TEST(NavGrid, fills_cell_centres_from_raised_ground_shapes) {
  // A 2 m square box whose top is 1 m up spans x and z -1..1; the grid's origin is at -2 and
  // its cells are 0.5 m, so centres lie at -1.75, -1.25, ... 1.75 (nine a side). The box's
  // footprint covers columns 2 to 6; column 6's centre (1.25) is 0.25 m outside, within 0.6
  // of a cell, and takes the top at the box's edge; column 1 is outside the footprint.
  struct Case {
    const char* what;
    Num y;                  // the box's centre height; it is 1 m tall
    std::vector<int> row4;  // the heights through the middle
  };
  const std::vector<int> raised = {0, 0, 100, 100, 100, 100, 100, 0, 0};
  const Case cases[] = {
      {"a box standing on the floor", kM / 2, raised},
      {"underside just under 2 m", 8191 + kM / 2, {0, 0, 299, 299, 299, 299, 299, 0, 0}},
      {"underside 2 m up: walked under", 2 * kM + kM / 2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(
        scene.load(std::vector<EntityRow>{groundBox("box", 0, c.y, 0, 2 * kM, kM, 2 * kM)}));
    const Nav* nav = nav::grid(*scene.space);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->cell, 2048);
    EXPECT_EQ(nav->cols, 9);
    EXPECT_EQ(nav->rows, 9);
    EXPECT_EQ(nav->originX, -2 * kM);
    EXPECT_EQ(nav->originZ, -2 * kM);
    EXPECT_EQ(rowOf(*nav, 4), c.row4);
    for (i32 i = 0; i < nav->cols * nav->rows; ++i) {
      EXPECT_EQ(nav->edgeX[i], Nav::kNothing);
      EXPECT_EQ(nav->edgeZ[i], Nav::kNothing);
    }
  }
}

TEST(NavGrid, blocks_the_cells_round_a_block_and_not_those_on_top) {
  fixtures::Scene scene;
  ASSERT_TRUE(
      scene.load(std::vector<EntityRow>{groundBox("box", 0, kM / 2, 0, 2 * kM, kM, 2 * kM)}));
  const Nav* nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  // Rows 2..6 are on top; row 1 and row 7 lie next to it, diagonals included.
  const std::vector<int> middle = {0, 1, 0, 0, 0, 0, 0, 1, 0};
  const std::vector<int> beside = {0, 1, 1, 1, 1, 1, 1, 1, 0};
  const std::vector<int> none(9, 0);
  EXPECT_EQ(blockedRow(*nav, 0), none);
  EXPECT_EQ(blockedRow(*nav, 1), beside);
  for (i32 row = 2; row <= 6; ++row) EXPECT_EQ(blockedRow(*nav, row), middle) << "row " << row;
  EXPECT_EQ(blockedRow(*nav, 7), beside);
  EXPECT_EQ(blockedRow(*nav, 8), none);
}

TEST(NavGrid, grows_the_cell_for_a_large_area) {
  // Bounds 100 m square (an extent of 102 m): 0.5 m up to 6.25 m cells would need more than
  // 4096 cells, so the seventh size, 7812, takes 54 a side.
  fixtures::Scene scene;
  ASSERT_TRUE(
      scene.load(std::vector<EntityRow>{groundBox("field", 0, kM / 2, 0, 100 * kM, kM, 100 * kM)}));
  const Nav* nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->cell, 7812);
  EXPECT_EQ(nav->cols, 54);
  EXPECT_EQ(nav->rows, 54);
  EXPECT_EQ(nav->originX, -51 * kM);
}

TEST(NavGrid, rebuilds_on_the_first_ask_after_a_box_moves_and_never_otherwise) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{
      groundBox("box", 0, kM / 2, 0, 2 * kM, kM, 2 * kM),
      groundBox("other", 8 * kM, kM / 2, 0, 2 * kM, kM, 2 * kM),
  }));
  Nav* nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  // A rebuild clears every cell; the mark counts how often that happened.
  int rebuilds = 0;
  auto ask = [&] {
    Nav* now = nav::grid(*scene.space);
    ASSERT_EQ(now, nav);
    if (nav->height[0] != 77) ++rebuilds;
    nav->height[0] = 77;
  };
  nav->height[0] = 77;
  for (int tick = 0; tick < 30; ++tick) {
    scene.step();
    ask();
    ask();
  }
  EXPECT_EQ(rebuilds, 0);

  const Num at[3] = {0, kM / 2, 2 * kM};
  ASSERT_TRUE(scene.space->set(writers::id("box"), "at"_h, at, 3));
  ask();  // the same tick: the grid was brought up to date already
  EXPECT_EQ(rebuilds, 0);
  scene.step();
  ask();
  EXPECT_EQ(rebuilds, 1);
  for (int tick = 0; tick < 10; ++tick) {
    scene.step();
    ask();
  }
  EXPECT_EQ(rebuilds, 1);
  // The moved box now stands over the centre at (0, 2 m).
  EXPECT_EQ(nav->height[nav::cellOf(*nav, {kM / 4, 0, 2 * kM + kM / 4})], 100);
}

TEST(NavGrid, stands_on_a_build_and_rebuilds_when_a_smash_knocks_a_block_out) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{
      {"blocks",
       "build",
       {},
       writers::text("plan",
                     "unit 1\nc r ff0000\nbox -2 0 -1 2 1 2 r\nbox 0 0 -1 2 1 2 r\n"
                     "box 3 0 -1 1 1 2 r\n")}}));
  Nav* nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  const Vec3 left = {-kM, 0, 0}, right = {kM, 0, 0};
  EXPECT_EQ(nav->height[nav::cellOf(*nav, left)], 100);
  EXPECT_EQ(nav->height[nav::cellOf(*nav, right)], 100);
  ASSERT_TRUE(smashBuilt(*scene.space, writers::id("blocks"), {kM, kM / 2, 0}, kM / 10));
  scene.step();
  nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->height[nav::cellOf(*nav, left)], 100);
  EXPECT_NE(nav->height[nav::cellOf(*nav, right)], 100);
}

TEST(NavGrid, keeps_the_centres_either_side_of_a_thin_wall_low_and_raises_the_edge_between) {
  // A build wall 0.125 m thick (x 0 to 0.125 m) and 2 m long (z -1 to 1 m). Its box reaches
  // 0.71 of its length each way, so the grid is 10 x 10 cells of 0.5 m from (-2.357, -2.42)
  // m: the centres of columns 4 and 5 lie at x -0.107 and +0.393 m, either side of the wall,
  // and of the two samples between them (a third and two thirds of a cell on) the first, at
  // x 0.059 m, lands in it. Rows 3 to 6 run along the wall; rows 2 and 7 pass its ends.
  struct Case {
    const char* what;
    const char* plan;
    Num lift;  // the build's height off the floor
    int edge;  // cm
  };
  const Case cases[] = {
      {"a 1 m wall", "box 0 0 -8 1 8 16 r\n", 0, 100},
      {"a wall whose top, at 1.95 m, is past the 1.9 m sampling reach counts as 2 m",
       "box 0 0 -8 1 15 16 r\n", 300, 200},
      {"a 3 m wall counts at its full height", "box 0 0 -8 1 24 16 r\n", 0, 300},
  };
  constexpr i16 kNone = Nav::kNothing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(std::vector<EntityRow>{
        {"wall",
         "build",
         {},
         writers::text("plan", std::string("unit 0.125\nc r ff0000\n") + c.plan) +
             nums("at", {0, c.lift, 0})}}));
    const Nav* nav = nav::grid(*scene.space);
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->cell, 2048);
    ASSERT_EQ(nav->cols, 10);
    ASSERT_EQ(nav->rows, 10);
    EXPECT_EQ(nav->originX, -9656);
    EXPECT_EQ(nav->originZ, -9912);
    for (i32 row = 0; row < nav->rows; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      // Rows 1 to 8 are the wall's box grown by a cell, the ones sampled; the last column
      // has no next cell in x.
      const bool sampled = row >= 1 && row <= 8, along = row >= 3 && row <= 6;
      std::vector<int> edgeX(10, sampled ? 0 : kNone), blocked(10, 0);
      edgeX[0] = edgeX[9] = kNone;
      if (along) {
        edgeX[4] = c.edge;
        blocked[4] = blocked[5] = 1;
      }
      std::vector<int> xs, ys;
      for (i32 col = 0; col < nav->cols; ++col) {
        const i32 cell = col + nav->cols * row;
        xs.push_back(nav->edgeX[cell]);
        ys.push_back(nav->blocked[cell]);
        // No centre lies in the wall, so no height and no crossing in z rises.
        EXPECT_LE(nav->edgeZ[cell], 0) << "col " << col;
      }
      EXPECT_EQ(rowOf(*nav, row), std::vector<int>(10, 0));
      EXPECT_EQ(xs, edgeX);
      EXPECT_EQ(ys, blocked);
      const i32 left = 4 + nav->cols * row;
      EXPECT_EQ(nav::crossing(*nav, left, left + 1), edgeX[4]);
    }
  }
}

TEST(NavGrid, answers_no_grid_and_counts_the_shortfall_without_room) {
  fixtures::Scene scene(1 << 16);
  ASSERT_TRUE(
      scene.load(std::vector<EntityRow>{groundBox("box", 0, kM / 2, 0, 2 * kM, kM, 2 * kM)}));
  const u32 shortfalls = scene.arena.shortfalls;
  const u64 bytesShort = scene.arena.bytesShort;
  EXPECT_EQ(nav::grid(*scene.space), nullptr);
  EXPECT_EQ(scene.space->nav, nullptr);
  EXPECT_EQ(scene.arena.shortfalls, shortfalls + 1);
  EXPECT_EQ(scene.arena.bytesShort, bytesShort + sizeof(Nav));
  // Tried again on the next call.
  EXPECT_EQ(nav::grid(*scene.space), nullptr);
  EXPECT_EQ(scene.arena.shortfalls, shortfalls + 2);
}

TEST(NavGrid, stands_a_sculpture_on_the_grid_and_rebuilds_when_its_volume_changes) {
  // A ball of 1 m resting on the floor: its top 2 m up over the middle.
  auto ball = [](Num radius) {
    writers::SphereGrid sphere;
    writers::sphereGrid(sphere, 4, radius);
    const u64 raw = volume::rawBytes(sphere.grid);
    Bytes file(48 + raw + raw / 8 + 64), scratch(raw + volume::kTableBytes);
    file.resize(
        volume::write(sphere.grid, true, file.data(), file.size(), scratch.data(), scratch.size()));
    return file;
  };
  fixtures::Scene scene(8 << 20, 1 << 20);
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{
      {"ball", "sculpt", {}, names("volume", {"ball"}) + nums("at", {0, kM, 0})}}));
  const Entity& e = *scene.find("ball");
  u32 stamp = 0;
  EXPECT_FALSE(nav::solidStamp(*scene.space, e, stamp));  // no volume yet
  EXPECT_EQ(nav::grid(*scene.space), nullptr);

  Bytes file = ball(kM);
  ASSERT_TRUE(scene.pool.put("ball"_h, file.data(), file.size()));
  scene.step();
  ASSERT_TRUE(nav::solidStamp(*scene.space, e, stamp));
  const Nav* nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  const i32 middle = nav::cellOf(*nav, {0, 0, 0});
  EXPECT_NEAR(nav->height[middle], 200, 10);

  // A new version, half the size: a new stamp, and the grid sees the lower top.
  file = ball(kM / 2);
  ASSERT_TRUE(scene.pool.put("ball"_h, file.data(), file.size()));
  scene.step();
  u32 now = 0;
  ASSERT_TRUE(nav::solidStamp(*scene.space, e, now));
  EXPECT_NE(now, stamp);
  nav = nav::grid(*scene.space);
  ASSERT_NE(nav, nullptr);
  EXPECT_NEAR(nav->height[nav::cellOf(*nav, {0, 0, 0})], 150, 10);
}

}  // namespace
}  // namespace vk::nav_grid_tests
