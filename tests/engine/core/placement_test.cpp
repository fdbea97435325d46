// Placement of entities in loaded scenes: ancestors, hiding, pins, distance, scale, facing
// and layering, blending after a jump, floating, and the blend record the suite keeps.
#include "engine/core/space.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace {

using writers::Bytes;
using writers::EntityRow;
using writers::num;
using writers::nums;
using writers::operator+;

// Builds an "at" record from three values in metres, each converted by num as metres does, so an
// entity written with at(x, y, z) and no ancestors is expected at metres(x, y, z).
Bytes at(double x, double y, double z) {
  return nums("at", {num(x), num(y), num(z)});
}

// An eye at `point` looking down -z, with a view 2 m wide and 1.5 m high at the target.
void lookFrom(Space& s, Vec3 point, Num ahead = 10 * kM) {
  s.eye.point = point;
  // The eye's axes have length kM along the world axes with back toward +z, so it looks down -z
  // and the target lies `ahead` units that way; tests needing another orientation overwrite these
  // fields afterwards.
  s.eye.right = {kM, 0, 0};
  s.eye.up = {0, kM, 0};
  s.eye.back = {0, 0, kM};
  s.eye.nearDistance = 1024;
  s.eye.target = {point.x, point.y, point.z - ahead};
  // These half sizes scale a pin around the target: the pin (kM, -kM/2) lands at x = kM and y =
  // -kM/2 × 3/4 = -3kM/8, as the pin case expects.
  s.eye.halfWidth = kM;
  s.eye.halfHeight = 3 * kM / 4;
}

// A chain of ten entities e0 .. e9, each 1 m along x from its parent.
std::vector<EntityRow> chain() {
  // Static storage keeps the names alive after chain returns, because each parent view built below
  // points into this array.
  static const std::string names[10] = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"};
  std::vector<EntityRow> rows;
  for (int i = 0; i < 10; ++i) {
    // The root e0 gets an empty view, the same empty parent the other cases give their roots.
    const std::string_view parent = i == 0 ? std::string_view() : names[i - 1];
    // Every link adds 1 m along x, so all ten levels would put e9 at 10 m; the first case expects
    // 9 m.
    rows.push_back({names[i], "group", parent, at(1, 0, 0)});
  }
  return rows;
}

// Builds an expected translation from metres with the same num conversion that at uses.
Vec3 metres(double x, double y, double z) {
  return {num(x), num(y), num(z)};
}

TEST(Placement, follows_the_edge_cases_of_ancestors_pins_distance_and_facing) {
  // Each case loads its rows into a fresh scene, runs setup after the default eye is set, asks
  // whether the subject is placed, and runs check on the matrix only when placement is expected.
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
    std::function<void(fixtures::Scene&)> setup;
    const char* subject;
    bool placed;
    std::function<void(const Mat34&)> check;
  };
  // Makes a check that compares only the translation, leaving rotation and scale free.
  auto translation = [](Vec3 expected) {
    return [expected](const Mat34& m) { EXPECT_EQ(m.t, expected); };
  };
  const auto none = [](fixtures::Scene&) {};
  const Case cases[] = {
      {"nine levels deep, only eight ancestors apply", chain(), none, "e9", true,
       translation(metres(9, 0, 0))},
      {"a hidden grandparent hides",
       {{"g", "group", "", nums("hidden", {kM})}, {"p", "group", "g"}, {"c", "group", "p"}},
       none,
       "c",
       false,
       nullptr},
      {"half a flag is off",
       {{"g", "group", "", nums("hidden", {kM / 2})}, {"c", "group", "g", at(1, 2, 3)}},
       none,
       "c",
       true,
       translation(metres(1, 2, 3))},
      {"a negative flag is on",
       {{"c", "group", "", nums("hidden", {-kM / 2})}},
       none,
       "c",
       false,
       nullptr},
      {"a dead parent counts as none",
       {{"p", "group", "", at(5, 0, 0)}, {"c", "group", "p", at(1, 0, 0)}},
       [](fixtures::Scene& s) { s.find("p")->live = 0; },
       "c",
       true,
       translation(metres(1, 0, 0))},
      {"a pin with one value does not pin",
       {{"c", "group", "", at(1, 2, 3) + nums("pin", {kM / 2})}},
       none,
       "c",
       true,
       translation(metres(1, 2, 3))},
      {"a pin puts the entity on the screen in the eye's terms",
       {{"c", "group", "", at(0, 0, 0.5) + nums("pin", {kM, -kM / 2})}},
       none,
       "c",
       true,
       translation({kM, -3 * kM / 8, -10 * kM + kM / 2})},
      {"a pin clamps to two half-screens",
       {{"c", "group", "", nums("pin", {5 * kM, 0})}},
       none,
       "c",
       true,
       translation({2 * kM, 0, -10 * kM})},
      {"an overlay comes to 0.32 m at the same size on the screen",
       {{"c", "group", "", nums("pin", {kM, 0}) + nums("overlay", {kM})}},
       none,
       "c",
       true,
       [](const Mat34& m) {
         // The expected scale is the integer quotient of this constant by the 10 m distance to the
         // pinned point, and the translation is that point (kM, 0, -10 kM) multiplied by the same
         // scale; with the eye at the origin this keeps the overlay on the line to its pinned
         // screen position.
         const Num s = 5369856 / (10 * kM);
         EXPECT_EQ(m.m[0], s);
         EXPECT_EQ(m.t, (Vec3{mulNum(s, kM), 0, mulNum(s, -10 * kM)}));
       }},
      {"an overlay 0.32 m from its look point keeps scale 1",
       {{"c", "group", "", nums("pin", {0, 0}) + nums("overlay", {kM})}},
       [](fixtures::Scene& s) { lookFrom(*s.space, {}, 1311); },
       "c",
       true,
       [](const Mat34& m) { EXPECT_EQ(m.m[0], kM); }},
      {"a pinned parent ignores facing and distance",
       {{"p", "group", "", at(0, 0, -1) + nums("pin", {0, 0})},
        {"c", "group", "p",
         at(0.5, 0, 0) + nums("seenWithin", {1}) + nums("faceCamera", {kM}) +
             nums("facing", {num(90)})}},
       none,
       "c",
       true,
       [](const Mat34& m) {
         // The parent sits at the target (0, 0, -10 m) moved by its own -1 m, and the child adds
         // 0.5 m along x; the child's seenWithin of a single unit would hide it here if distance
         // applied.
         EXPECT_EQ(m.t, metres(0.5, 0, -11));
         EXPECT_NEAR(m.m[2], kM, 2) << "the child's own turn, not the facing";
       }},
      {"a pinned entity inside a hidden group is placed",
       {{"g", "group", "", nums("hidden", {kM})},
        {"c", "group", "g", at(0, 0, 0) + nums("pin", {0, 0})}},
       none,
       "c",
       true,
       translation({0, 0, -10 * kM})},
      {"seenWithin equal to the distance places",
       {{"c", "group", "", at(10, 0, 0) + nums("seenWithin", {10 * kM})}},
       none,
       "c",
       true,
       translation(metres(10, 0, 0))},
      {"seenWithin one unit less does not",
       {{"c", "group", "", at(10, 0, 0) + nums("seenWithin", {10 * kM - 1})}},
       none,
       "c",
       false,
       nullptr},
      {"a child inherits its parent's 10 m",
       {{"p", "group", "", nums("seenWithin", {10 * kM})}, {"c", "group", "p", at(11, 0, 0)}},
       none,
       "c",
       false,
       nullptr},
      {"a child within its parent's 10 m",
       {{"p", "group", "", nums("seenWithin", {10 * kM})}, {"c", "group", "p", at(10, 0, 0)}},
       none,
       "c",
       true,
       translation(metres(10, 0, 0))},
      {"its own seenWithin comes first",
       {{"p", "group", "", nums("seenWithin", {10 * kM})},
        {"c", "group", "p", at(20, 0, 0) + nums("seenWithin", {30 * kM})}},
       none,
       "c",
       true,
       translation(metres(20, 0, 0))},
      {"scale [2, 3] scales by 2",
       {{"c", "group", "", nums("scale", {2 * kM, 3 * kM})}},
       none,
       "c",
       true,
       [](const Mat34& m) {
         // With two values the first scales all three diagonal entries and the second goes unused.
         EXPECT_EQ(m.m[0], 2 * kM);
         EXPECT_EQ(m.m[4], 2 * kM);
         EXPECT_EQ(m.m[8], 2 * kM);
       }},
      {"scale [2, 3, 4] scales each axis",
       {{"c", "group", "", at(1, 0, 0) + nums("scale", {2 * kM, 3 * kM, 4 * kM})}},
       none,
       "c",
       true,
       [](const Mat34& m) {
         EXPECT_EQ(m.m[4], 3 * kM);
         EXPECT_EQ(m.m[8], 4 * kM);
         EXPECT_EQ(m.t, metres(1, 0, 0)) << "the translation is not scaled";
       }},
      {"upright with the eye straight above keeps the placement",
       {{"c", "group", "", at(0, 0, 0) + nums("facing", {num(30)}) + nums("faceCamera", {kM})}},
       [](fixtures::Scene& s) { lookFrom(*s.space, metres(0, 10, 0)); },
       "c",
       true,
       [](const Mat34& m) { EXPECT_EQ(m, compose(yaw(toAngle(num(30))), {})); }},
      {"upright turns its +z toward the eye",
       {{"c", "group", "", nums("faceCamera", {kM})}},
       [](fixtures::Scene& s) { lookFrom(*s.space, metres(10, 3, 0)); },
       "c",
       true,
       [](const Mat34& m) {
         // The eye at (10 m, 3 m, 0) lies mostly along +x, so the turn about y points the z axis
         // there, while the y entry stays kM although the eye sits 3 m up.
         EXPECT_NEAR(m.m[2], kM, 4);  // its z column points along +x
         EXPECT_EQ(m.m[4], kM);
       }},
  };
  // Every case gets a new scene, so a setup that kills an entity or moves the eye cannot leak into
  // the next case.
  for (const Case& c : cases) {
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(c.rows)) << c.what;
    // The default eye is set before setup so that a case's setup can replace it.
    lookFrom(*scene.space, {0, 0, 0});
    c.setup(scene);
    const Entity* e = scene.find(c.subject);
    ASSERT_NE(e, nullptr) << c.what;
    Mat34 m;
    EXPECT_EQ(scene.space->placed(*e, m), c.placed) << c.what;
    // SCOPED_TRACE labels failures raised inside the check lambda, whose own expectations cannot
    // stream c.what.
    if (c.placed && c.check) {
      SCOPED_TRACE(c.what);
      c.check(m);
    }
  }
}

TEST(Placement, square_facing_lies_on_the_camera_axes) {
  Bytes square;
  // putNames writes faceCamera as the name "square" rather than a number.
  writers::putNames(square, "faceCamera", {"square"});
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"c", "group", "", at(1, 2, 3) + square + nums("scale", {2 * kM})}}));
  Space& s = *scene.space;
  lookFrom(s, metres(5, 2, 3));
  // An eye looking down -x: its right is -z and its back +x.
  s.eye.right = {0, 0, -kM};
  s.eye.back = {kM, 0, 0};
  Mat34 m;
  ASSERT_TRUE(s.placed(*scene.find("c"), m));
  // The checks read the 3×3 part row by row with columns as axes, so m[6] is the z component of
  // the x axis and m[2] the x component of the z axis; each axis carries the single-value scale of
  // 2.
  EXPECT_EQ(m.m[6], -2 * kM) << "x axis along the eye's right, scaled";
  EXPECT_EQ(m.m[4], 2 * kM) << "y axis along the eye's up";
  EXPECT_EQ(m.m[2], 2 * kM) << "z axis toward the viewer";
  EXPECT_EQ(m.t, metres(1, 2, 3));

  s.eye.back = {1, 2, -1};  // no back axis to face along
  ASSERT_TRUE(s.placed(*scene.find("c"), m));
  // With that back vector the square turn is not taken: the x axis stays along world x, still
  // scaled by 2.
  EXPECT_EQ(m.m[0], 2 * kM);
  EXPECT_EQ(m.m[6], 0);
}

TEST(Placement, grows_beyond_its_size_from_distance) {
  fixtures::Scene scene;
  ASSERT_TRUE(
      scene.load({{"c", "group", "", nums("faceCamera", {kM}) + nums("sizeFrom", {5 * kM})}}));
  Space& s = *scene.space;
  struct Case {
    double metres;
    Num scale;
  };
  // Beyond sizeFrom's 5 m the scale is distance over 5 m, so 10 m gives 2 kM and 12.5 m gives 2.5
  // in 4096ths, 10240; at or inside 5 m it stays kM.
  const Case cases[] = {{4, kM}, {5, kM}, {10, 2 * kM}, {12.5, 10240}};
  for (const Case& c : cases) {
    // The entity sits at the origin, so the eye's z is its distance.
    lookFrom(s, metres(0, 0, c.metres));
    Mat34 m;
    ASSERT_TRUE(s.placed(*scene.find("c"), m));
    EXPECT_EQ(m.m[4], c.scale) << c.metres << " m";
  }
}

// A child 0.05 m in front of a facing label, seen from along +z.
TEST(Placement, layers_in_front_of_a_facing_thing_are_pulled_toward_a_far_eye) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"label", "group", "", nums("faceCamera", {kM})},
                          {"layer", "group", "label", at(0, 0, 0.05)}}));
  Space& s = *scene.space;
  struct Case {
    Num distance;
    Num pulled;  // in 4096ths of the way to the eye
  };
  // Up to 10 m nothing is pulled; 100 m pulls 1 and 1000 m pulls 19 of the 4096ths.
  const Case cases[] = {{kM / 2, 0}, {kM, 0}, {10 * kM, 0}, {100 * kM, 1}, {1000 * kM, 19}};
  for (const Case& c : cases) {
    lookFrom(s, {0, 0, c.distance});
    Mat34 m;
    ASSERT_TRUE(s.placed(*scene.find("layer"), m));
    const Num g = kM - c.pulled;
    EXPECT_EQ(m.m[0], g) << c.distance;
    // The layer's z is interpolated from the eye at `distance` toward its own 0.05 m by g, so at
    // 1000 m it ends 19/4096 of the way closer to the eye.
    EXPECT_EQ(m.t.z, c.distance + mulNum(num(0.05) - c.distance, g)) << c.distance;
    ASSERT_TRUE(s.placed(*scene.find("label"), m));
    EXPECT_EQ(m.m[0], kM) << "the facer itself is not layered";
  }
  // A near distance of zero leaves the placement unchanged even 1000 m out.
  EXPECT_EQ(Space::layeredToward({}, 0, compose({}, {0, 0, 1000 * kM}), kM),
            compose({}, {0, 0, 1000 * kM}))
      << "no near distance";
}

TEST(Placement, blends_small_moves_and_every_turn_while_drawing) {
  fixtures::Scene scene;
  // The two entities sit one unit apart on either side of the 4 m line between moves that ease and
  // moves kept as jumps, both turned 90 degrees.
  ASSERT_TRUE(
      scene.load({{"near", "group", "", nums("at", {16383, 0, 0}) + nums("facing", {num(90)})},
                  {"far", "group", "", nums("at", {16384, 0, 0}) + nums("facing", {num(90)})}}));
  Space& s = *scene.space;
  std::vector<Space::KeptPlace> kept(2);
  Space::Blend b;
  b.records = kept.data();
  b.capacity = 2;
  s.keepForBlend(b);  // both kept at the origin, unturned, as a jump would leave them
  for (auto& k : kept) k.at = {}, k.turn = {};
  // keepForBlend stamps the next tick, as the slot test shows with 41 giving 42; resetting it to
  // the current tick lets blending() accept the record now.
  b.tick = s.tick;
  // An amount of 2048 blends halfway from the kept place toward the current one; 4096, all
  // current, counts as nothing to blend.
  b.amount = 2048;
  s.blend = &b;

  Mat34 m;
  ASSERT_TRUE(s.placed(*scene.find("near"), m));
  EXPECT_EQ(m.t.x, 16383) << "not drawing: nothing blends";
  EXPECT_EQ(s.blending(), nullptr);

  s.drawing = 1;
  ASSERT_EQ(s.blending(), &b);
  ASSERT_TRUE(s.placed(*scene.find("near"), m));
  // Halfway from 0 to 16383 truncates to 8191.
  EXPECT_EQ(m.t.x, 8191) << "a move under 4 m eases";
  EXPECT_NEAR(m.m[2], 2896, 8) << "halfway round";
  ASSERT_TRUE(s.placed(*scene.find("far"), m));
  EXPECT_EQ(m.t.x, 16384) << "a jump of 4 m keeps the new position";
  EXPECT_NEAR(m.m[2], 2896, 8) << "and still eases the turn";

  struct Case {
    const char* what;
    std::function<void(Space::Blend&)> change;
  };
  const Case stale[] = {
      {"all current", [](Space::Blend& r) { r.amount = 4096; }},
      {"another tick", [](Space::Blend& r) { r.tick += 1; }},
      {"another scene", [](Space::Blend& r) { r.scene += 1; }},
      {"nothing kept", [](Space::Blend& r) { r.count = 0; }},
  };
  for (const Case& c : stale) {
    // Each stale case changes one field of a copy, so the original record stays valid for the next
    // case.
    Space::Blend changed = b;
    c.change(changed);
    s.blend = &changed;
    EXPECT_EQ(s.blending(), nullptr) << c.what;
    ASSERT_TRUE(s.placed(*scene.find("near"), m));
    EXPECT_EQ(m.t.x, 16383) << c.what;
  }
}

TEST(Placement, keeps_every_slot_for_the_next_tick) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"a", "group", "", at(1, 2, 3)},
                          {"b", "group", "", at(4, 5, 6) + nums("facing", {num(90)})},
                          {"c", "group", "", at(7, 8, 9)}}));
  Space& s = *scene.space;
  // The records come out stamped for tick 42, the tick after this one.
  s.tick = 41;
  // The dead entity still takes its slot, written with id 0.
  scene.find("b")->live = 0;
  // Every slot starts with id 99 so slots past the entities show they were left alone.
  std::vector<Space::KeptPlace> kept(8, {99, {1, 1, 1}, {}});
  Space::Blend b;
  b.records = kept.data();
  b.capacity = 8;
  b.amount = 1000;
  s.keepForBlend(b);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b.tick, 42u);
  EXPECT_EQ(b.scene, s.sceneId);
  EXPECT_EQ(b.amount, 1000) << "the amount is the caller's";
  EXPECT_EQ(kept[0].id, writers::id("a"));
  EXPECT_EQ(kept[0].at, metres(1, 2, 3));
  EXPECT_EQ(kept[1].id, 0u) << "a dead slot";
  EXPECT_EQ(kept[2].at, metres(7, 8, 9));
  EXPECT_EQ(kept[3].id, 99u) << "past the entities nothing is written";

  // A smaller capacity caps the count, and null records keep nothing.
  b.capacity = 2;
  s.keepForBlend(b);
  EXPECT_EQ(b.count, 2);
  b.records = nullptr;
  s.keepForBlend(b);
  EXPECT_EQ(b.count, 0);
}

TEST(Placement, an_afloat_entity_over_no_water_stays_where_it_is) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(
      {{"hull", "group", "", at(1, 2, 3) + nums("afloat", {kM}) + nums("heel", {num(10)})},
       {"mast", "group", "hull", at(0, 4, 0)}}));
  Space& s = *scene.space;
  s.drawing = 1;
  // Clearing the float table first makes the count below see only what this draw adds.
  s.forgetFloats();
  // Over no water, the drawn placement of the float and of its child matches the stepped one.
  for (const char* name : {"hull", "mast"}) {
    Mat34 drawn, stepped;
    ASSERT_TRUE(s.placed(*scene.find(name), drawn)) << name;
    ASSERT_TRUE(s.placedAsStepped(*scene.find(name), stepped)) << name;
    EXPECT_EQ(drawn, stepped) << name;
  }
  int entries = 0;
  // Counts table entries in use, marked by a nonzero id.
  for (const Space::FloatEntry& f : s.floats) entries += f.id != 0;
  EXPECT_EQ(entries, 1) << "one float a draw serves the hull and its mast";
  s.forgetFloats();
  for (const Space::FloatEntry& f : s.floats) EXPECT_EQ(f.id, 0u);
}

}  // namespace
}  // namespace vk
