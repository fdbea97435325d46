// Ways over the walk grid: straight walks and what stops them, the search round walls and
// corners, a goal that cannot be reached, a walker with nowhere to go, far walks, following
// a cut path, one plan a tick, and scripts' answer on a real scene's grid.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/nav.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::nav_path_tests {
namespace {

using writers::EntityRow;
using writers::nums;
using writers::operator+;

constexpr Num kM = kOne;
constexpr Num kClimb = 1843;  // 0.45 m
constexpr Num kCell = 2048;

// A grid drawn in text, row 0 first, with 0.5 m cells from (0, 0): '.' is ground at 0,
// '4' a 40 cm step, '#' a 3 m wall, 'b' ground at 0 marked blocked.
std::unique_ptr<Nav> drawn(const std::vector<std::string>& rows, Num originX = 0) {
  auto nav = std::make_unique<Nav>();
  nav->cell = kCell;
  nav->originX = originX;
  nav->rows = static_cast<i32>(rows.size());
  nav->cols = static_cast<i32>(rows[0].size());
  nav->valid = 1;
  for (i32 r = 0; r < nav->rows; ++r) {
    for (i32 c = 0; c < nav->cols; ++c) {
      const i32 i = c + nav->cols * r;
      const char ch = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      nav->height[i] = ch == '#' ? 300 : ch == '4' ? 40 : 0;
      nav->blocked[i] = ch == 'b' ? 1 : 0;
      nav->edgeX[i] = nav->edgeZ[i] = Nav::kNothing;
    }
  }
  return nav;
}

// The centre of a cell, at a height.
Vec3 at(i32 col, i32 row, Num y = 0) {
  return {col * kCell + kCell / 2, y, row * kCell + kCell / 2};
}

i32 cellAt(const Nav& nav, Vec3 p) {
  return nav::cellOf(nav, p);
}

TEST(NavPath, tells_straight_walks_that_climb_too_high_or_cross_blocked_cells) {
  struct Case {
    const char* what;
    std::vector<std::string> map;
    Vec3 from, to;
    Num climb;
    bool avoidBlocked, clear;
  };
  const Case cases[] = {
      {"a 40 cm step with a 45 cm climb",
       {"....4444...."},
       at(1, 0),
       at(10, 0),
       kClimb,
       false,
       true},
      {"a 40 cm step with a 30 cm climb",
       {"....4444...."},
       at(1, 0),
       at(10, 0),
       1228,
       false,
       false},
      {"down from a 3 m wall", {"###......."}, at(1, 0, 3 * kM), at(8, 0), kClimb, false, true},
      {"down with no climb at all", {"###......."}, at(1, 0, 3 * kM), at(8, 0), 0, false, true},
      {"up onto a 3 m wall", {".......###"}, at(1, 0), at(8, 0, 3 * kM), kClimb, false, false},
      {"grazing a blocked cell", {"....b....."}, at(1, 0), at(8, 0), kClimb, false, true},
      {"grazing a blocked cell, avoiding", {"....b....."}, at(1, 0), at(8, 0), kClimb, true, false},
      {"ending in a blocked cell, avoiding",
       {"....b....."},
       at(1, 0),
       at(4, 0),
       kClimb,
       true,
       true},
      {"a goal lower than its cell's top",
       {"....####.."},
       at(1, 0),
       at(5, 0),
       kClimb,
       false,
       false},
      {"a goal on the ground under a wall's top",
       {"....#....."},
       at(1, 0),
       at(4, 0),
       kClimb,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto nav = drawn(c.map);
    EXPECT_EQ(nav::clear(*nav, c.from, c.to, c.climb, c.avoidBlocked), c.clear);
  }
}

TEST(NavPath, finds_a_way_round_a_step_too_high_to_climb) {
  const auto nav = drawn({
      "...........",
      "....4......",
      "....4......",
      "....4......",
      "....4......",
      "...........",
  });
  Way way;
  Num length = 0;
  nav::find(*nav, way, at(1, 2), at(8, 2), kClimb, &length);
  EXPECT_EQ(way.reaches, 1);
  ASSERT_EQ(way.count, 1);  // up the step and on, straight
  EXPECT_EQ(way.points[0], at(8, 2));
  EXPECT_EQ(length, 7 * kCell);

  nav::find(*nav, way, at(1, 2), at(8, 2), 1228, &length);
  EXPECT_EQ(way.reaches, 1);
  ASSERT_GE(way.count, 2);
  EXPECT_EQ(way.points[way.count - 1], at(8, 2));
  Vec3 leg = at(1, 2);
  for (int i = 0; i < way.count; ++i) {
    EXPECT_TRUE(nav::clear(*nav, leg, way.points[i], 1228, false)) << "leg " << i;
    leg = way.points[i];
  }
  EXPECT_GT(length, 7 * kCell);
}

TEST(NavPath, refuses_a_diagonal_past_a_high_corner) {
  // From (0, 0) to (1, 1): the diagonal costs 14; a high corner forces two straight steps.
  struct Case {
    const char* what;
    std::vector<std::string> map;
    u32 cost;
    u8 reaches;
  };
  const Case cases[] = {
      {"both corners low", {"...", "..."}, 14, 1},
      {"the corner in x high", {".#.", "..."}, 20, 1},
      {"the corner in z high", {"...", "#.."}, 20, 1},
      {"both corners high", {".#.", "#.."}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto nav = drawn(c.map);
    Way way;
    nav::find(*nav, way, at(0, 0), at(1, 1), kClimb, nullptr);
    EXPECT_EQ(way.reaches, c.reaches);
    if (c.reaches == 1) {
      EXPECT_EQ(nav->cost[nav->cols + 1], c.cost);
    }
  }
}

TEST(NavPath, leaves_a_walker_boxed_into_its_cell_where_it_stands) {
  const auto nav = drawn({
      ".....",
      ".###.",
      ".#.#.",
      ".###.",
      ".....",
  });
  Way way;
  way.count = 3;
  Num length = -1;
  nav::find(*nav, way, at(2, 2), at(0, 0), kClimb, &length);
  EXPECT_EQ(way.count, 0);
  EXPECT_EQ(way.reaches, 0);
  EXPECT_EQ(length, 0);

  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  Space& s = *scene.space;
  s.nav = nav.get();
  s.tick = s.navTick = 5;
  Way walker;
  EXPECT_EQ(nav::headFor(s, walker, at(2, 2), at(0, 0), kClimb), at(0, 0));
  EXPECT_EQ(walker.count, 0);
  EXPECT_EQ(walker.reaches, 0);
  s.nav = nullptr;
}

TEST(NavPath, leads_to_the_wall_of_an_enclosure_and_answers_unreachable) {
  const auto nav = drawn({
      ".......",
      ".......",
      "..###..",
      "..#.#..",
      "..###..",
      ".......",
  });
  Way way;
  Num length = 0;
  nav::find(*nav, way, at(0, 0), at(3, 3), kClimb, &length);
  EXPECT_EQ(way.reaches, 0);
  ASSERT_GE(way.count, 1);
  // The nearest cell the search reached: beside the wall, two steps from the goal.
  const i32 end = cellAt(*nav, way.points[way.count - 1]);
  const i32 col = end % nav->cols, row = end / nav->cols;
  EXPECT_TRUE((col == 3 && (row == 1 || row == 5)) || (row == 3 && (col == 1 || col == 5)))
      << col << ", " << row;
  EXPECT_GT(length, 0);

  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  Space& s = *scene.space;
  s.nav = nav.get();
  s.tick = s.navTick = 3;
  Num searched = 0;
  EXPECT_FALSE(nav::search(s, at(0, 0), at(3, 3), kClimb, searched));
  EXPECT_EQ(searched, length);
  s.nav = nullptr;
}

TEST(NavPath, places_far_samples_where_64_bit_arithmetic_puts_them) {
  // From x = -900 m to +900 m: 768 samples 2.34375 m apart; sample 400 lies at 37.5 m, and
  // none between 35.16 m and 37.5 m. The grid's 0.5 m cells span 0 to 63.5 m; points beyond
  // fall on its edge cells.
  struct Case {
    const char* what;
    i32 highCol;  // -1 for none
    bool clear;
  };
  const Case cases[] = {
      {"all at 0", -1, true},
      {"a wall where sample 400 lands", 75, false},
      {"a wall between samples 399 and 400", 73, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string row(127, '.');
    if (c.highCol >= 0) row[static_cast<size_t>(c.highCol)] = '#';
    const auto nav = drawn({row});
    EXPECT_EQ(nav::clear(*nav, {-900 * kM, 0, kCell / 2}, {900 * kM, 0, kCell / 2}, kClimb, false),
              c.clear);
  }
}

// A walker that moves up to `speed` a tick toward what headFor answers.
struct Walker {
  Way way;
  Vec3 p;
  Num speed;
  void move(Vec3 toward) {
    const Vec3 d = {toward.x - p.x, 0, toward.z - p.z};
    const Num len = vk::length(d);
    if (len <= speed) {
      p = {toward.x, p.y, toward.z};
      return;
    }
    p.x += static_cast<Num>(i64{d.x} * speed / len);
    p.z += static_cast<Num>(i64{d.z} * speed / len);
  }
};

TEST(NavPath, follows_a_cut_path_to_its_twelfth_waypoint_and_plans_again) {
  // A winding corridor whose way needs far more than twelve legs.
  std::vector<std::string> map;
  for (int k = 0; k < 9; ++k) {
    map.push_back("...........");
    map.push_back(k % 2 == 0 ? "#########.." : "..#########");
  }
  map.push_back("...........");
  const auto nav = drawn(map);
  const Vec3 goal = at(0, static_cast<i32>(map.size()) - 1);

  Way first;
  nav::find(*nav, first, at(0, 0), goal, kClimb, nullptr);
  EXPECT_EQ(first.count, 12);
  EXPECT_EQ(first.reaches, 1);
  EXPECT_NE(first.points[11], goal);

  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  Space& s = *scene.space;
  s.nav = nav.get();
  Walker w{{}, at(0, 0), kM / 2};
  std::vector<u32> plans;
  for (u32 tick = 1; tick < 400 && w.p != goal; ++tick) {
    s.tick = s.navTick = tick;
    const Vec3 head = nav::headFor(s, w.way, w.p, goal, kClimb);
    if (w.way.planTick == tick) plans.push_back(tick);
    // A walker cannot go through a wall: it stays where it is for the tick.
    if (nav::clear(*nav, w.p, head, kClimb, false)) w.move(head);
  }
  EXPECT_EQ(w.p, goal);
  ASSERT_GE(plans.size(), 2u);
  // The second plan came when the twelve waypoints ran out, well before the timer.
  EXPECT_LT(plans[1] - plans[0], 120u);
  s.nav = nullptr;
}

TEST(NavPath, plans_for_one_walker_a_tick) {
  const auto nav = drawn({
      ".........",
      "....#....",
      "....#....",
      "....#....",
      ".........",
  });
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  Space& s = *scene.space;
  s.nav = nav.get();
  s.tick = s.navTick = 10;
  Way a, b;
  nav::headFor(s, a, at(1, 2), at(7, 2), kClimb);
  EXPECT_EQ(nav::headFor(s, b, at(1, 1), at(7, 1), kClimb), at(7, 1));
  EXPECT_EQ(a.planTick, 10u);
  EXPECT_EQ(a.goalCell, cellAt(*nav, at(7, 2)));
  EXPECT_GT(a.count, 0);
  EXPECT_EQ(b.goalCell, -1);
  EXPECT_EQ(b.count, 0);
  s.tick = s.navTick = 11;
  nav::headFor(s, b, at(1, 1), at(7, 1), kClimb);
  EXPECT_EQ(b.planTick, 11u);
  EXPECT_GT(b.count, 0);
  s.nav = nullptr;
}

// Four 1 m high ground boxes round the origin, one of them left out when `open`.
std::vector<EntityRow> ring(bool open) {
  auto box = [](std::string_view name, Num x, Num z, Num sx, Num sz) {
    return EntityRow{
        name,
        "shape",
        {},
        nums("ground", {kM}) + nums("size", {sx, kM, sz}) + nums("at", {x, kM / 2, z})};
  };
  std::vector<EntityRow> rows = {
      box("west", -2 * kM, 0, kM / 2, 9 * kM / 2),
      box("north", 0, 2 * kM, 9 * kM / 2, kM / 2),
      box("south", 0, -2 * kM, 9 * kM / 2, kM / 2),
  };
  if (!open) rows.push_back(box("east", 2 * kM, 0, kM / 2, 9 * kM / 2));
  return rows;
}

TEST(NavPath, answers_scripts_round_the_walls_of_a_real_scene) {
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
    bool reachable;
  };
  const Case cases[] = {
      {"no grid: straight", {}, true},
      {"a ring closed round the goal", ring(false), false},
      {"a ring left open", ring(true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(c.rows));
    scene.step();
    Num length = 0;
    const bool way = nav::search(*scene.space, {6 * kM, 0, 0}, {0, 0, 0}, kClimb, length);
    EXPECT_EQ(way, c.reachable);
    // Where it is reachable the way is the straight one, through the open side.
    if (c.reachable) {
      EXPECT_EQ(length, 6 * kM);
    } else {
      EXPECT_GT(length, 0);
    }
  }
}

}  // namespace
}  // namespace vk::nav_path_tests
