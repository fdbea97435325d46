// Ground queries: the piece test and its tie rules, the cache and its grid against a plain
// scan, what stales the cache, exclusion, scaled shapes and the tick's bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace {

using namespace literals;
using writers::Bytes;
using writers::EntityRow;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Property bytes that make a shape a plane; they are appended with `operator+` onto other property
// bytes.
Bytes plane() {
  return names("shape", {"plane"});
}

// A ground box of that size whose centre is at (x, y, z), all in Num.
Bytes groundBox(Num x, Num y, Num z, Num sx = 2 * kM, Num sy = kM, Num sz = 2 * kM) {
  return nums("ground", {kM}) + nums("size", {sx, sy, sz}) + nums("at", {x, y, z});
}

// The defaults differ from every answer the cases expect, so an output the query leaves unwritten
// fails the comparison. The defaulted equality compares height, normal, piece and blocked
// together.
struct Answer {
  Num height = -1;
  Vec3 normal;
  u32 piece = 1;
  bool blocked = true;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// Both helpers pass the same arguments. `scan` calls the plain scan that tests every piece.
// `cached` calls `groundAt`, which may use the cache while stepping, so the two can be compared
// directly.
Answer scan(const Space& s, Vec3 p, Num reach, Num clearance = 0, u32 exclude = 0) {
  Answer a;
  a.height = s.groundAtScan(p, reach, &a.blocked, clearance, &a.normal, &a.piece, exclude);
  return a;
}

Answer cached(Space& s, Vec3 p, Num reach, Num clearance = 0, u32 exclude = 0) {
  Answer a;
  a.height = s.groundAt(p, reach, &a.blocked, clearance, &a.normal, &a.piece, exclude);
  return a;
}

// Steps nothing, but lets the queries use and build the cache as a step would.
struct Stepping {
  Space& s;
  explicit Stepping(Space& space) : s(space) { s.steppingForTests(true); }
  ~Stepping() { s.steppingForTests(false); }
};

TEST(Ground, answers_the_table_of_heights_ties_blocks_and_the_floor) {
  const u32 low = writers::id("low"), high = writers::id("high");
  const u32 first = writers::id("first"), second = writers::id("second");
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
    Vec3 p;
    Num reach, clearance;
    Answer expected;
  };
  const Vec3 up = {0, kM, 0};
  // Each case's box is centred, so its top is at `centre + height / 2`. For "one unit higher", the
  // top is kM + 1, just past `p.y + reach`; its bottom at 1 lies below a 2 m clearance and blocks,
  // but not below clearance 0. The sunk box's top at -1.5 m is in reach, yet the answer stays at
  // the floor of 0.
  const Case cases[] = {
      {"no ground shapes: the floor",
       {{"plain", "shape", {}, nums("size", {2 * kM, kM, 2 * kM}) + nums("at", {0, kM / 2, 0})}},
       {0, 0, 0},
       kM,
       4 * kM,
       {0, up, 0, false}},
      {"top exactly at p.y + reach is ground",
       {{"low", "shape", {}, groundBox(0, kM / 2, 0)}},
       {0, 0, 0},
       kM,
       0,
       {kM, up, low, false}},
      {"one unit higher is not, and blocks below the clearance",
       {{"high", "shape", {}, groundBox(0, kM / 2 + 1, 0)}},
       {0, 0, 0},
       kM,
       2 * kM,
       {0, up, 0, true}},
      {"one unit higher does not block when its bottom is above the clearance",
       {{"high", "shape", {}, groundBox(0, kM / 2 + 1, 0)}},
       {0, 0, 0},
       kM,
       0,
       {0, up, 0, false}},
      {"the later of two boxes with the same top gives the piece",
       {{"first", "shape", {}, groundBox(0, kM / 2, 0)},
        {"second", "shape", {}, groundBox(kM / 2, 0, 0, 2 * kM, 2 * kM, 2 * kM)}},
       {kM / 4, 0, 0},
       2 * kM,
       0,
       {kM, up, second, false}},
      {"a box whose top lies below 0 leaves the floor",
       {{"sunk", "shape", {}, groundBox(0, -2 * kM, 0)}},
       {0, -2 * kM, 0},
       4 * kM,
       0,
       {0, up, 0, false}},
      {"a plane faces its +z: turned flat it is ground with its +z as the normal",
       {{"floor",
         "shape",
         {},
         plane() + nums("ground", {kM}) + nums("size", {4 * kM, 4 * kM}) + nums("at", {0, kM, 0}) +
             nums("rotation", {-2896, 0, 0, 2896})}},
       {kM / 2, 0, kM / 2},
       2 * kM,
       0,
       {kM, {0, kM, 0}, writers::id("floor"), false}},
  };
  (void)first;
  (void)high;
  // Each case loads a fresh scene. The scan runs first, outside any step, and is checked field by
  // field. Then, with stepping on, the cached answer must equal it exactly, normal included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(c.rows));
    Space& s = *scene.space;
    const Answer a = scan(s, c.p, c.reach, c.clearance);
    EXPECT_EQ(a.height, c.expected.height);
    // The normal is allowed 2 units of slack because the plane's turn is given as rounded integer
    // components.
    EXPECT_LE(std::abs(a.normal.y - c.expected.normal.y), 2);
    EXPECT_EQ(a.piece, c.expected.piece);
    EXPECT_EQ(a.blocked, c.expected.blocked);
    // Stepping starts only after the scan and ends with each loop iteration, so the next case
    // begins outside a step.
    Stepping stepping(s);
    EXPECT_EQ(cached(s, c.p, c.reach, c.clearance), a);
  }
}

// n level boxes on a ring of 20 m, 1 m high.
std::vector<EntityRow> ring(int n, std::vector<std::string>& names) {
  names.clear();
  for (int i = 0; i < n; ++i) names.push_back("b" + std::to_string(i));
  std::vector<EntityRow> rows;
  for (int i = 0; i < n; ++i) {
    // 6.2831853 is 2π, so the boxes are spaced evenly around the full circle.
    const double a = 6.2831853 * i / n;
    rows.push_back({names[static_cast<size_t>(i)],
                    "shape",
                    {},
                    groundBox(num(20 * std::cos(a)), kM / 2, num(20 * std::sin(a)))});
  }
  return rows;
}

TEST(Ground, builds_a_grid_only_from_sixteen_level_boxes_and_spills_the_rest) {
  std::vector<std::string> names;
  {
    fixtures::Scene scene;
    // Fifteen boxes fall short of the sixteen level boxes a grid needs, so no grid is built and
    // all fifteen go to the spill list.
    ASSERT_TRUE(scene.load(ring(15, names)));
    Stepping stepping(*scene.space);
    ASSERT_TRUE(scene.space->buildGround());
    EXPECT_EQ(scene.space->groundGridOk, 0);
    EXPECT_EQ(scene.space->groundSpillCount, 15);
  }
  // Sixteen make a grid; a ramp, a box far too wide for 256 cells and one at 300 m spill.
  std::vector<EntityRow> rows = ring(16, names);
  // The sine and cosine of 15° scaled by 4096 are the half-angle components of a 30° turn about x.
  // That tilt is what makes the ramp's face rise at tan 30.
  const Num s15 = static_cast<Num>(std::lround(4096 * std::sin(3.14159265 / 12)));
  const Num c15 = static_cast<Num>(std::lround(4096 * std::cos(3.14159265 / 12)));
  rows.push_back({"ramp",
                  "shape",
                  {},
                  groundBox(0, 0, 0, 4 * kM, kM, 4 * kM) + nums("rotation", {s15, 0, 0, c15})});
  rows.push_back({"wide", "shape", {}, groundBox(0, -kM, 0, 30 * kM, kM, 30 * kM)});
  rows.push_back({"far", "shape", {}, groundBox(300 * kM, kM / 2, 0)});
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(rows));
  Space& s = *scene.space;
  Stepping stepping(s);
  ASSERT_TRUE(s.buildGround());
  EXPECT_EQ(s.groundGridOk, 1);
  ASSERT_EQ(s.groundSpillCount, 3);
  // Spill entries are row indices: 16, 17 and 18 are the ramp, wide and far rows that follow the
  // sixteen ring boxes at 0–15.
  EXPECT_EQ(s.groundSpill[0], 16);
  EXPECT_EQ(s.groundSpill[1], 17);
  EXPECT_EQ(s.groundSpill[2], 18);

  // The ramp's height follows its slope, rising toward -z by about tan 30 a metre (the one
  // refinement step of the piece test comes short of the exact face).
  Num heights[3];
  // The query is made at z of -1, 0 and 1 m. Each cached answer must name the ramp and equal the
  // plain scan.
  for (int z : {-1, 0, 1}) {
    SCOPED_TRACE(z);
    const Vec3 p = {0, 0, z * kM};
    const Answer a = cached(s, p, 4 * kM);
    heights[z + 1] = a.height;
    EXPECT_EQ(a.piece, writers::id("ramp"));
    EXPECT_EQ(a, scan(s, p, 4 * kM));
  }
  EXPECT_NEAR(heights[1] / 4096.0, 0.54, 0.01);
  // `heights[0]` is at z -1. Since the ramp rises toward -z, it lies above `heights[1]` by about
  // tan 30 per metre.
  EXPECT_NEAR((heights[0] - heights[1]) / 4096.0, 0.577, 0.06);
  EXPECT_NEAR((heights[1] - heights[2]) / 4096.0, 0.577, 0.06);
  // 500 m out the grid is passed over and every piece tested.
  const Vec3 out = {500 * kM, 0, 0};
  EXPECT_EQ(cached(s, out, kM), scan(s, out, kM));
  const Vec3 onFar = {300 * kM, 0, 0};
  // Far at 300 m is a spilled piece; the cached query must still find it there.
  EXPECT_EQ(cached(s, onFar, kM).piece, writers::id("far"));
}

// 300 boxes of assorted sizes, heights and turns about y, some pinned or tilted.
std::vector<EntityRow> field(std::vector<std::string>& names) {
  // The fixed seed makes the field the same on every run. `between` takes a fraction in steps of
  // 1/100000 below 1, so it never returns `b` itself.
  std::mt19937 random(7);
  auto between = [&](double a, double b) {
    return a + (b - a) * static_cast<double>(random() % 100000) / 100000.0;
  };
  names.clear();
  for (int i = 0; i < 300; ++i) names.push_back("f" + std::to_string(i));
  std::vector<EntityRow> rows;
  for (int i = 0; i < 300; ++i) {
    const double yaw = between(0, 3.14159265);
    Bytes props = groundBox(num(between(-60, 60)), num(between(-1, 4)), num(between(-60, 60)),
                            num(between(0.5, 12)), num(between(0.2, 3)), num(between(0.5, 12)));
    // Every 17th box starting at 3 is tilted about x; the rest are turned about y by `yaw`, given
    // as half-angle components. Every 41st starting at 5 is also made a plane.
    if (i % 17 == 3) {
      props = props + nums("rotation", {num(std::sin(0.2)), 0, 0, num(std::cos(0.2))});
    } else {
      props = props + nums("rotation", {0, num(std::sin(yaw / 2)), 0, num(std::cos(yaw / 2))});
    }
    if (i % 41 == 5) props = props + plane();
    rows.push_back({names[static_cast<size_t>(i)], "shape", {}, props});
  }
  return rows;
}

TEST(Ground, cached_answers_equal_the_scan_even_when_the_arena_is_too_small_for_the_cache) {
  std::vector<std::string> names;
  const std::vector<EntityRow> rows = field(names);
  fixtures::Scene roomy(1 << 22);
  ASSERT_TRUE(roomy.load(rows));
  // Just room for the scene itself: the first build finds too little and the scene scans.
  const u64 sceneBytes = roomy.arena.position + 1024;
  fixtures::Scene cramped(sceneBytes);
  ASSERT_TRUE(cramped.load(rows));

  Stepping a(*roomy.space);
  ASSERT_TRUE(roomy.space->buildGround());
  EXPECT_EQ(roomy.space->groundGridOk, 1);
  Stepping b(*cramped.space);
  EXPECT_FALSE(cramped.space->buildGround());
  EXPECT_EQ(cramped.space->groundFailed, 1);

  std::mt19937 random(11);
  int differ = 0, grounded = 0;
  // Ten thousand random points are tested over a 140 m square, from -1 m to 4 m high, with reach
  // up to 3 m and clearance 2 m. Both the roomy cache and the cramped scene must match the roomy
  // plain scan on every point.
  for (int i = 0; i < 10000; ++i) {
    const Vec3 p = {static_cast<Num>(random() % (140 * kM)) - 70 * kM,
                    static_cast<Num>(random() % (5 * kM)) - kM,
                    static_cast<Num>(random() % (140 * kM)) - 70 * kM};
    const Num reach = static_cast<Num>(random() % (3 * kM));
    const Answer expected = scan(*roomy.space, p, reach, 2 * kM);
    grounded += expected.piece != 0 ? 1 : 0;
    if (cached(*roomy.space, p, reach, 2 * kM) != expected) ++differ;
    if (cached(*cramped.space, p, reach, 2 * kM) != expected) ++differ;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(grounded, 1000);  // the points do meet boxes
  // Queries alone never stale the cache: after ten thousand of them, the roomy scene still holds
  // its first build.
  EXPECT_EQ(roomy.space->groundValid, 1);
}

TEST(Ground, a_change_stales_the_cache_only_where_it_can_change_the_ground) {
  struct Case {
    const char* what;
    std::function<void(fixtures::Scene&)> change;
    bool stale;
  };
  const Num red[3] = {kM, 0, 0};
  const Num on[1] = {kM};
  // Only the colour of a shape that is not ground leaves the cache valid. Colour on a ground box
  // or on its parent group stales it, as does turning ground on, making or deleting any entity, or
  // starting a tween, even on an entity unrelated to ground.
  const Case cases[] = {
      {"the colour of a ground box",
       [&](fixtures::Scene& f) { f.space->set(writers::id("box"), "colour"_h, red, 3); }, true},
      {"the colour of a group holding a ground box",
       [&](fixtures::Scene& f) { f.space->set(writers::id("group"), "colour"_h, red, 3); }, true},
      {"the colour of a shape that is not ground",
       [&](fixtures::Scene& f) { f.space->set(writers::id("plain"), "colour"_h, red, 3); }, false},
      {"turning the ground of that shape on",
       [&](fixtures::Scene& f) { f.space->set(writers::id("plain"), "ground"_h, on, 1); }, true},
      {"making an entity",
       [](fixtures::Scene& f) {
         f.apply(
             writers::writeOperations({{.op = writers::kMake, .entity = "new", .kind = "group"}}));
       },
       true},
      {"deleting an entity",
       [](fixtures::Scene& f) {
         f.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "other"}}));
       },
       true},
      {"starting a tween",
       [&](fixtures::Scene& f) { f.space->tween(writers::id("other"), "at"_h, red, 3, 10, 0); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load({{"group", "group"},
                            {"box", "shape", "group", groundBox(0, kM / 2, 0)},
                            {"plain", "shape", {}, nums("at", {5 * kM, 0, 0})},
                            {"other", "group"}},
                           4));
    Space& s = *scene.space;
    Stepping stepping(s);
    // The first query inside a step builds the cache, which sets `groundValid` before the change
    // is applied.
    EXPECT_EQ(cached(s, {0, 0, 0}, kM).height, kM);
    ASSERT_EQ(s.groundValid, 1);
    c.change(scene);
    EXPECT_EQ(s.groundValid, c.stale ? 0 : 1);
  }
}

TEST(Ground, outside_a_step_the_cache_is_neither_used_nor_rebuilt) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"box", "shape", {}, groundBox(0, kM / 2, 0)}}));
  Space& s = *scene.space;
  s.steppingForTests(true);
  // This query, made while stepping, builds the cache for the box's first position with its top at
  // kM.
  EXPECT_EQ(cached(s, {0, 0, 0}, kM).height, kM);
  s.steppingForTests(false);
  const Num twoHigh[3] = {0, kM, 0};
  ASSERT_TRUE(s.set(writers::id("box"), "at"_h, twoHigh, 3));
  s.groundValid = 0;  // the watch is off outside a step; the change is told by hand
  // The box's centre is now at kM, so its top is at 3kM/2, within a reach of 2 m. The query
  // outside a step scans and finds it, and it leaves `groundValid` at 0, showing the cache was not
  // rebuilt.
  EXPECT_EQ(cached(s, {0, 0, 0}, 2 * kM).height, 3 * kM / 2);
  EXPECT_EQ(s.groundValid, 0);
}

TEST(Ground, excludes_a_vehicle_and_tests_scaled_boxes_through_the_rigid_inverse) {
  fixtures::Scene scene;
  // The hull's top is at kM and the cushion's at 3kM/4. Both lie under the car, the cushion
  // through the seat group. The road's top is at kM/8.
  ASSERT_TRUE(
      scene.load({{"car", "group", {}, nums("at", {0, 0, 0})},
                  {"hull", "shape", "car", groundBox(0, kM / 2, 0)},
                  {"seat", "group", "car"},
                  {"cushion", "shape", "seat", groundBox(0, kM / 4, 0)},
                  {"road", "shape", {}, groundBox(0, -kM / 2 + kM / 8, 0, 8 * kM, kM, 8 * kM)},
                  {"unit",
                   "shape",
                   {},
                   nums("ground", {kM}) + nums("size", {kM, kM, kM}) + nums("scale", {2 * kM}) +
                       nums("at", {40 * kM, 0, 0})}}));
  Space& s = *scene.space;
  // The same checks run with stepping off, where queries scan, and then with it on, where they use
  // the cache.
  for (bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "cached" : "scanned");
    s.steppingForTests(stepping);
    // Excluding the car removes both the hull and the cushion, which is nested one group deeper.
    // Only the road is left, with its top at kM/8.
    Answer a = cached(s, {0, 0, 0}, kM, 0, writers::id("car"));
    EXPECT_EQ(a.piece, writers::id("road"));
    EXPECT_EQ(a.height, kM / 8);
    EXPECT_EQ(cached(s, {0, 0, 0}, kM).piece, writers::id("hull"));
    // Drawn 2 m wide, the scaled unit box is ground only over its middle quarter.
    a = cached(s, {40 * kM + num(0.2), 0, 0}, 2 * kM);
    EXPECT_EQ(a.height, kM);
    EXPECT_EQ(a.piece, writers::id("unit"));
    EXPECT_EQ(cached(s, {40 * kM + num(0.5), 0, 0}, 2 * kM).piece, 0u);
  }
  // The loop leaves stepping on, and no Stepping guard is in use here, so it is turned off by
  // hand.
  s.steppingForTests(false);
}

TEST(Ground, bodies_are_seen_in_the_next_tick_and_the_tick_holds_256) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"a", "group"}}));
  Space& s = *scene.space;
  // `stats` is shared, so only the increase from this test is checked, not an absolute count.
  const u32 before = stats.bodiesShort;
  // Each body is entered 4 m further along x. The tick holds `kMaxBodies`, so the 257th is refused
  // and counted as one shortfall.
  for (u32 i = 1; i <= 257; ++i) s.body(i, {static_cast<Num>(i) * 4 * kM, 0, 0}, kM, 2 * kM);
  EXPECT_EQ(s.bodyCount, Space::kMaxBodies);
  EXPECT_EQ(stats.bodiesShort, before + 1);
  // Not yet seen in the tick that entered them.
  Vec3 at;
  // Bodies entered during the current tick are not yet visible to `bumps`.
  EXPECT_FALSE(s.bumps(0, {2 * kM, 0, 0}, {4 * kM, 0, 0}, kM / 2, &at));
  // The step moves the tick's bodies into the before list and empties the current one, so these
  // bodies are visible for exactly one tick.
  scene.step();
  EXPECT_EQ(s.bodyBeforeCount, Space::kMaxBodies);
  EXPECT_EQ(s.bodyCount, 0);
  struct Case {
    const char* what;
    u32 self;
    Vec3 from, to;
    bool bumps;
  };
  // Body 1 sits at 4 m. Moving from 2 m to 3.5 m touches it, so `bumps` reports its centre in
  // `at`. Passing `self` 1 skips that body. Starting inside it and moving outward does not bump.
  const Case cases[] = {
      {"moving into body 1", 0, {2 * kM, 0, 0}, {3 * kM + kM / 2, 0, 0}, true},
      {"itself is never in the way", 1, {2 * kM, 0, 0}, {3 * kM + kM / 2, 0, 0}, false},
      {"from inside it toward the outside", 0, {4 * kM + kM / 4, 0, 0}, {5 * kM, 0, kM / 2}, false},
      {"passing clear of it", 0, {2 * kM, 0, 2 * kM}, {4 * kM, 0, 2 * kM}, false},
      {"past 724 m off, where 32-bit squares would wrap", 0, {0, 0, 0}, {-300 * kM, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at = {};
    EXPECT_EQ(s.bumps(c.self, c.from, c.to, kM / 2, &at), c.bumps);
    if (c.bumps) {
      EXPECT_EQ(at, (Vec3{4 * kM, 0, 0}));
    }
  }
  // Nothing was entered after the last step, so the next step leaves the before list empty. `at`
  // may be null.
  scene.step();
  EXPECT_FALSE(s.bumps(0, {2 * kM, 0, 0}, {3 * kM + kM / 2, 0, 0}, kM / 2, nullptr));
}

}  // namespace
}  // namespace vk
