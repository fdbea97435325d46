// Rays, screen rays and picks over loaded scenes: what is hit and passed through, ties,
// bodies, parent cycles, ancestors of a pick and kinds picked through their bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/pick.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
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

// Builds the "at" property from three numbers, so a row can place its entity without spelling out
// the property name each time.
Bytes at(Num x, Num y, Num z) {
  return nums("at", {x, y, z});
}

// A scene whose eye is at the origin looking down -z.
void lookDownZ(Space& s) {
  // The eye sits at the origin and its right, up and back axes are each one kM long along x, y and
  // z, so screen rays from this eye run down -z.
  s.eye.point = {0, 0, 0};
  s.eye.right = {kM, 0, 0};
  s.eye.up = {0, kM, 0};
  s.eye.back = {0, 0, kM};
}

// Each case loads a fresh scene and casts from its own origin with its own limit. A default box
// centred 5 m ahead is met 4.5 m out, on its near face. A plane met face on is met at its own 5 m.
// Of the two boxes set side by side at the same depth, the one loaded first wins.
TEST(Rays, hit_the_nearest_solid_shape_under_the_rules_of_the_table) {
  const Vec3 ahead = {0, 0, -kM};
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
    Vec3 from, direction;
    Num most;
    const char* hit;  // empty for none
    Num distance;
  };
  const Case cases[] = {
      {"a box 5 m ahead",
       {{"box", "shape", {}, at(0, 0, -5 * kM)}},
       {},
       ahead,
       100 * kM,
       "box",
       5 * kM - kM / 2},
      {"from inside a box the distance is 0",
       {{"box", "shape", {}, {}}},
       {},
       ahead,
       100 * kM,
       "box",
       0},
      {"beyond most", {{"box", "shape", {}, at(0, 0, -5 * kM)}}, {}, ahead, 4 * kM, "", 0},
      {"a sphere",
       {{"ball", "shape", {}, names("shape", {"sphere"}) + at(0, 0, -5 * kM)}},
       {},
       ahead,
       100 * kM,
       "ball",
       5 * kM - kM / 2},
      {"a plane it runs along is missed",
       {{"wall",
         "shape",
         {},
         names("shape", {"plane"}) + at(0, 0, -5 * kM) + nums("rotation", {0, 2896, 0, 2896})}},
       {0, 0, 0},
       ahead,
       100 * kM,
       "",
       0},
      {"a plane met face on",
       {{"wall", "shape", {}, names("shape", {"plane"}) + at(0, 0, -5 * kM)}},
       {},
       ahead,
       100 * kM,
       "wall",
       5 * kM},
      {"solid 0 is passed through",
       {{"ghost", "shape", {}, nums("solid", {0}) + at(0, 0, -3 * kM)},
        {"box", "shape", {}, at(0, 0, -5 * kM)}},
       {},
       ahead,
       100 * kM,
       "box",
       5 * kM - kM / 2},
      {"a shape inside a pinned group is never hit",
       {{"hud", "group", {}, nums("pin", {0, 0})}, {"badge", "shape", "hud", at(0, 0, -3 * kM)}},
       {},
       ahead,
       100 * kM,
       "",
       0},
      {"excluded with its parent",
       {{"car", "group"},
        {"door", "shape", "car", at(0, 0, -3 * kM)},
        {"box", "shape", {}, at(0, 0, -5 * kM)}},
       {},
       ahead,
       100 * kM,
       "box",
       5 * kM - kM / 2},
      {"of two at the same distance the first",
       {{"one", "shape", {}, at(0, 0, -5 * kM)}, {"two", "shape", {}, at(kM / 4, 0, -5 * kM)}},
       {},
       ahead,
       100 * kM,
       "one",
       5 * kM - kM / 2},
      {"a zero direction",
       {{"box", "shape", {}, at(0, 0, -5 * kM)}},
       {},
       {0, 0, 0},
       100 * kM,
       "",
       0},
      {"most 0", {{"box", "shape", {}, at(0, 0, -5 * kM)}}, {}, ahead, 0, "", 0},
      {"a cycle of parents ends the walk",
       {{"a", "shape", "b", at(0, 0, -5 * kM)}, {"b", "shape", "a", at(0, 0, -2 * kM)}},
       {},
       ahead,
       100 * kM,
       "",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(c.rows));
    // Sentinel outputs show whether ray writes them: on a miss distance and point must stay as
    // they were, and part must be -1 in every case.
    Num distance = -7;
    Vec3 point = {1, 2, 3};
    int part = 5;
    const u32 hit =
        scene.space->ray(c.from, c.direction, c.most, writers::id("car"), &distance, &point, &part);
    EXPECT_EQ(part, -1);
    // The parent-cycle case uses distance -1 to ask only that the call returns. Its hit and
    // outputs are not checked.
    if (c.distance < 0) continue;  // only that it returns
    EXPECT_EQ(hit, writers::id(c.hit));
    // The ray starts at the origin and runs along -z, so a hit at distance d lies at (0, 0, -d).
    if (*c.hit == 0) {
      EXPECT_EQ(distance, -7);
      EXPECT_EQ(point, (Vec3{1, 2, 3}));
    } else {
      EXPECT_EQ(distance, c.distance);
      EXPECT_EQ(point, (Vec3{0, 0, -c.distance}));
    }
  }
}

// Bodies are upright cylinders given by centre, radius and height. The first ray, cast before
// scene.step(), must miss, because bodies set with body() are not met until a tick has run.
TEST(Rays, meet_last_ticks_bodies_as_upright_cylinders) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"walker", "group"}, {"flat", "group"}}));
  Space& s = *scene.space;
  s.body(writers::id("walker"), {0, 0, -5 * kM}, kM, 2 * kM);
  s.body(writers::id("flat"), {0, 0, -3 * kM}, kM, 0);
  EXPECT_EQ(s.ray({0, kM, 0}, {0, 0, -kM}, 100 * kM, 0, nullptr, nullptr, nullptr), 0u);
  scene.step();
  struct Case {
    const char* what;
    Vec3 from, direction;
    u32 hit;
    Num distance;
  };
  // The walker is 5 m out with a 1 m radius, so a level ray is met near 4 m. The flat body has
  // height 0 and is never met, though it lies nearer. The two rays that start at 3 m height both
  // expect no hit.
  const Case cases[] = {
      {"level through the walker (the flat one has no height)",
       {0, kM, 0},
       {0, 0, -kM},
       writers::id("walker"),
       4 * kM},
      {"over its top", {0, 3 * kM, 0}, {0, 0, -kM}, 0, 0},
      {"nearly vertical", {0, 3 * kM, -5 * kM}, {1, -kM, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Num distance = 0;
    EXPECT_EQ(s.ray(c.from, c.direction, 100 * kM, 0, &distance, nullptr, nullptr), c.hit);
    if (c.hit != 0) {
      // Cylinder distances are checked to within 2 units rather than exactly.
      EXPECT_NEAR(distance, c.distance, 2);
    }
  }
}

// Screen coordinates (0, 0) are the centre of the view. The ray must start at the eye and run
// straight along -back, at exactly one kM.
TEST(Rays, screen_rays_take_aspect_0_as_sixteen_by_nine) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"a", "group"}}));
  Space& s = *scene.space;
  lookDownZ(s);
  Vec3 origin, middle, wide, sixteen;
  s.screenRay(0, 0, 0, origin, middle);
  EXPECT_EQ(origin, s.eye.point);
  EXPECT_EQ(middle, (Vec3{0, 0, -kM}));
  s.screenRay(kM, 0, 0, origin, wide);
  // Aspect 0 must give the same edge ray as the explicit aspect 7282. At the right edge (x = kM)
  // the ray leans toward +x.
  s.screenRay(kM, 0, 7282, origin, sixteen);
  EXPECT_EQ(wide, sixteen);
  EXPECT_GT(wide.x, 0);
}

// Kinds that tests add: one picked through the box its bounds hook gives, one never picked.
bool cubeBounds(const Space&, const Entity&, Vec3& low, Vec3& high) {
  low = {-kM, -kM, -kM};
  high = {kM, kM, kM};
  return true;
}
// The unplaced flag on the sky kind keeps it out of picks, even though it has bounds.
const Kind kPickKinds[] = {
    {.id = "fixture-boxed"_h, .bounds = cubeBounds},
    {.id = "fixture-sky"_h, .flags = kKindUnplaced, .bounds = cubeBounds},
};

TEST(Picks, report_the_nearest_pickable_with_its_nearest_eight_ancestors) {
  // extraKinds adds the two fixture kinds for this test only, and is cleared at the end so later
  // tests do not see them.
  extraKinds = {kPickKinds, 2};
  std::vector<std::string> chain;
  // Eleven groups g0 to g10 form a chain in which each is a child of the one before. "deep" hangs
  // under g10, so it has eleven ancestors, and the pick must report only the nearest eight,
  // nearest first.
  for (int i = 0; i < 11; ++i) chain.push_back("g" + std::to_string(i));
  std::vector<EntityRow> rows;
  for (int i = 0; i < 11; ++i)
    rows.push_back({chain[static_cast<size_t>(i)], "group",
                    i ? chain[static_cast<size_t>(i - 1)] : std::string_view()});
  rows.push_back({"deep", "shape", "g10", at(0, 0, -10 * kM)});
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
    const char* hit;
    Num distance;
    int count;
  };
  // Unlike ray, pick reports the far side of a shape the eye is inside: 2 m for a 4 m room. It
  // also picks solid 0 shapes. A boxed kind 6 m out is met at 5 m, on the near face of its 2 m
  // cube.
  const Case cases[] = {
      {"eleven ancestors, the nearest eight", rows, "deep", 10 * kM - kM / 2, 8},
      {"from inside a shape its far side",
       {{"room", "shape", {}, nums("size", {4 * kM, 4 * kM, 4 * kM})}},
       "room",
       2 * kM,
       0},
      {"solid 0 can be picked",
       {{"ghost", "shape", {}, nums("solid", {0}) + at(0, 0, -4 * kM)}},
       "ghost",
       4 * kM - kM / 2,
       0},
      {"a kind with bounds through its box",
       {{"thing", "fixture-boxed", {}, at(0, 0, -6 * kM)}},
       "thing",
       5 * kM,
       0},
      {"never the sky", {{"sky", "fixture-sky", {}, at(0, 0, -6 * kM)}}, "", 0, 0},
      {"an empty scene", {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(c.rows, 1));
    lookDownZ(*scene.space);
    Pick p;
    // id and count are prefilled so the test can check that pick overwrites them even when nothing
    // is found.
    p.id = 99;
    p.count = 3;
    const bool found = scene.space->pick(0, 0, 0, p);
    EXPECT_EQ(found, *c.hit != 0);
    EXPECT_EQ(p.id, writers::id(c.hit));
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.part, -1);
    if (!found) continue;
    EXPECT_EQ(p.distance, c.distance);
    EXPECT_EQ(p.at, (Vec3{0, 0, -c.distance}));
    // ancestors[0] is the direct parent g10, so entry k must be chain[10 - k].
    for (int k = 0; k < p.count; ++k)
      EXPECT_EQ(p.ancestors[k], writers::id(chain[static_cast<size_t>(10 - k)]));
  }
  extraKinds = {};
}

// takesMouse is false in a freshly loaded scene and becomes true once playMode is set to
// kPlayTactical.
TEST(Picks, the_mouse_turns_the_view_only_under_the_tactical_preset) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"a", "group"}}));
  EXPECT_FALSE(scene.space->takesMouse());
  scene.space->playMode = kPlayTactical;
  EXPECT_TRUE(scene.space->takesMouse());
}

}  // namespace

namespace rays_grid_tests {

// A field of ground boxes, most level and turned about y so that the ground grid holds them,
// with tilted ones, planes, spheres, boxes that are not ground, boxes rays pass, a pinned
// one and exact twins (a tie that the earlier slot must win).
std::vector<EntityRow> field(std::vector<std::string>& ids) {
  // A fixed seed makes the field the same on every run. between draws from [a, b) in 100000 even
  // steps.
  std::mt19937 random(5);
  auto between = [&](double a, double b) {
    return a + (b - a) * static_cast<double>(random() % 100000) / 100000.0;
  };
  constexpr int kBoxes = 400;
  ids.clear();
  // Two ids beyond the 400 boxes are kept for the twins of box 100.
  for (int i = 0; i < kBoxes + 2; ++i) ids.push_back("r" + std::to_string(i));
  std::vector<EntityRow> rows;
  Bytes twin;
  for (int i = 0; i < kBoxes; ++i) {
    const double yaw = between(0, 3.14159265);
    Bytes props = nums("size", {num(between(0.5, 9)), num(between(0.2, 3)), num(between(0.5, 9))}) +
                  at(num(between(-60, 60)), num(between(-1, 4)), num(between(-60, 60)));
    // Every ninth box, counting from index 4, gets no ground property, so it stays outside the
    // ground set.
    if (i % 9 != 4) props = props + nums("ground", {kM});
    if (i % 17 == 3) {
      // Every seventeenth box, counting from index 3, is tilted 0.4 rad about x. The rest are
      // turned about y by a half-angle quaternion of their random yaw.
      props = props + nums("rotation", {num(std::sin(0.2)), 0, 0, num(std::cos(0.2))});
    } else {
      props = props + nums("rotation", {0, num(std::sin(yaw / 2)), 0, num(std::cos(yaw / 2))});
    }
    if (i % 41 == 5) props = props + names("shape", {"plane"});
    if (i % 43 == 7) props = props + names("shape", {"sphere"});
    if (i % 29 == 11) props = props + nums("solid", {0});
    if (i == 77) props = props + nums("pin", {0, 0});
    // Box 100 is level and ground, since none of the index tests above pick it. Its props are
    // copied whole, position included, so the twins share its space exactly.
    if (i == 100) twin = props;
    rows.push_back({ids[static_cast<size_t>(i)], "shape", {}, props});
  }
  // The twins of box 100 come after it: rays meet all three at once and must name box 100.
  rows.push_back({ids[kBoxes], "shape", {}, twin});
  rows.push_back({ids[kBoxes + 1], "shape", {}, twin});
  return rows;
}

// A miss leaves distance at -1 and point at its default. Because the defaulted == compares every
// field, a miss equals a miss, and a hit must match in id, distance and point.
struct Answer {
  u32 hit = 0;
  Num distance = -1;
  Vec3 point;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// Part is not asked for, so only hit, distance and point are compared.
Answer cast(const Space& s, Vec3 from, Vec3 direction, Num most, u32 exclude) {
  Answer a;
  a.hit = s.ray(from, direction, most, exclude, &a.distance, &a.point, nullptr);
  return a;
}

TEST(Rays, through_the_ground_grid_meet_what_a_walk_of_every_shape_meets) {
  std::vector<std::string> ids;
  fixtures::Scene scene(1 << 22);
  ASSERT_TRUE(scene.load(field(ids)));
  Space& s = *scene.space;

  std::mt19937 random(3);
  // pick draws a Num in [low, high).
  auto pick = [&](i64 low, i64 high) {
    return static_cast<Num>(low + static_cast<i64>(random() % static_cast<u64>(high - low)));
  };
  struct Ray {
    Vec3 from, direction;
    Num most;
    u32 exclude;
  };
  std::vector<Ray> rays;
  // Box 100's "at" is the target of every sixth ray, so rays meet box 100 and its two twins at
  // once.
  const Vec3 twin = s.find(writers::id(ids[100]))->props.vec3("at"_h, {});
  for (int i = 0; i < 6000; ++i) {
    Ray r;
    r.from = {pick(-90 * kM, 90 * kM), pick(-2 * kM, 8 * kM), pick(-90 * kM, 90 * kM)};
    switch (i % 6) {
      case 0:  // straight down, along an axis, or along the ground
        r.direction = i % 4 == 0 ? Vec3{0, -kM, 0} : i % 4 == 1 ? Vec3{kM, 0, 0} : Vec3{0, 0, -kM};
        break;
      case 1:  // at the twins from afar
        r.direction = wrapSub(twin, r.from);
        break;
      default:
        r.direction = {pick(-kM, kM), pick(-kM, kM / 4), pick(-kM, kM)};
    }
    r.most = i % 5 == 0 ? 4000 * 4096 : pick(kM, 200 * kM);
    // Every seventh ray excludes one of the 400 field boxes, drawn at random.
    r.exclude = i % 7 == 0 ? writers::id(ids[static_cast<size_t>(random() % 400)]) : 0;
    rays.push_back(r);
  }

  // Outside a step every ray walks the shapes; the expected answers come from there.
  std::vector<Answer> expected;
  int hits = 0, twins = 0;
  for (const Ray& r : rays) {
    // These answers are taken before stepping is turned on, so they come from walking every shape.
    // They are the reference the grid path must match.
    expected.push_back(cast(s, r.from, r.direction, r.most, r.exclude));
    hits += expected.back().hit != 0 ? 1 : 0;
    twins += expected.back().hit == writers::id(ids[100]) ? 1 : 0;
  }
  // The thresholds keep the comparison from passing trivially: many rays must hit something, and
  // over 50 must name box 100, which shows the tie goes to the earlier slot.
  EXPECT_GT(hits, 1500);
  EXPECT_GT(twins, 50);

  // With stepping on and the ground grid built, the same rays take the grid path. groundGridOk
  // must be 1 to show the grid is really in use.
  s.steppingForTests(true);
  ASSERT_TRUE(s.buildGround());
  ASSERT_EQ(s.groundGridOk, 1);
  int differ = 0;
  for (size_t i = 0; i < rays.size(); ++i) {
    const Ray& r = rays[i];
    const Answer got = cast(s, r.from, r.direction, r.most, r.exclude);
    // Only the first five differing rays are reported, but every difference is counted.
    if (got != expected[i] && ++differ <= 5) {
      ADD_FAILURE() << "ray " << i << " hit " << got.hit << " at " << got.distance << ", expected "
                    << expected[i].hit << " at " << expected[i].distance;
    }
  }
  EXPECT_EQ(differ, 0);
  // Stepping is turned off again so the scene is left as outside a step.
  s.steppingForTests(false);
}

}  // namespace rays_grid_tests
}  // namespace vk
