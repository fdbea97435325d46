// The clay kind: when it is made again, its dents, its meshes and what it draws, its problem
// text, and its ground, rays, box and distances from the field.
#include "engine/sculpt/clay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/sculpt/solid.h"
#include "engine/shapes/sockets.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace zoket::clay_tests {

using namespace vk;
using namespace vk::literals;
using writers::Bytes;
using writers::nums;
using writers::text;
using writers::operator+;

// One metre in the clay's Num units; plans written in metres read into these.
constexpr Num kM = kOne;
// A half-metre red ball at the clay's own origin.
const std::string kBall = "c red d1432f\nball 0 0 0 0.5 red\n";

// One clay "lump" in a scene of its own.
struct Lump {
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  // Loads a scene holding only an entity "lump" of kind clay, its plan text followed by any other
  // records in `more`; the arena size matters, as the 96 KiB case below has no room for a mesh.
  explicit Lump(const std::string& plan, Bytes more = {}, u64 arenaBytes = 8 << 20)
      : scene(arenaBytes) {
    EXPECT_TRUE(scene.load({{"lump", "clay", "", text("plan", plan, std::move(more))}}));
  }
  // Every helper below goes through this lookup, so the load must have succeeded.
  Entity& entity() { return *scene.find("lump"); }
  // stateOf gives null for an entity that is not clay, so this is only for a loaded lump.
  clay::State& state() { return *clay::stateOf(entity()); }
  // "(none)" stands for no problem record at all, apart from " ", which a mended plan leaves
  // behind.
  std::string problem() {
    const char* p = entity().props.text("problem"_h);
    return p != nullptr ? p : "(none)";
  }
  // Clears the frame first so instance 0 is this lump's; null when the draw added nothing. Mode 2
  // is the one the tests call modern.
  Instance* draw(int mode = 2) {
    f.clear();
    clay::clayDraw(*scene.space, entity(), *f.frame, f.arena, mode);
    return f.frame->instanceCount > 0 ? &f.frame->instances[0] : nullptr;
  }
  // The change lands on the space at once, but the clay only reacts on the next scene step.
  void setText(const char* name, const std::string& value) {
    ASSERT_TRUE(scene.space->setText(entity().id, fnv1a(name), value.c_str()));
  }
  void setNums(const char* name, std::vector<Num> values) {
    ASSERT_TRUE(
        scene.space->set(entity().id, fnv1a(name), values.data(), static_cast<int>(values.size())));
  }
  // Casts straight down up to 100 m and returns the hit distance, or -1 on a miss.
  Num rayDown(Vec3 from) {
    Num d = -1;
    return scene.space->ray(from, {0, -kOne, 0}, 100 * kM, 0, &d, nullptr, nullptr) != 0 ? d : -1;
  }
};

// Folds every vertex byte and then every triangle byte by xor and multiply, so any change in
// either array or in their order changes the hash.
u64 meshHash(const clay::Made& m) {
  u64 h = 0xcbf29ce484222325ull;
  auto add = [&](const void* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const u8*>(bytes)[i]) * 0x100000001b3ull;
  };
  add(m.vertices, m.vertexCount * sizeof(Vertex));
  add(m.triangles, m.triangleCount * sizeof(Tri));
  return h;
}

// The state size and spare are pinned so a change to the clay state's layout shows up here.
TEST(ClayKind, StandsInTheRegistryAndTheSchema) {
  const Kind* k = findKind("clay"_h);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->stateBytes, 272u);
  EXPECT_EQ(k->spare, 1152);
  EXPECT_NE(k->draw, nullptr);
  EXPECT_NE(k->bounds, nullptr);
  const schema::KindRow* row = schema::find("clay");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->rows, schema::kClay.data());
  EXPECT_EQ(row->count, schema::kClayRows);
}

// remakes counts mesh builds: the load makes one, and each change below runs on the same lump and
// is judged by the step after it.
TEST(ClayKind, RemakesOnlyWhenPlanDetailOrSmashChange) {
  Lump l(kBall);
  ASSERT_EQ(l.state().remakes, 1u);
  ASSERT_GT(l.state().fine.triangleCount, 0u);
  EXPECT_EQ(l.problem(), "(none)");
  struct Change {
    const char* name;
    std::function<void(Lump&)> apply;
    bool remakes;
  };
  const std::vector<Change> changes = {
      {"material", [](Lump& x) { x.scene.space->setName(x.entity().id, "material"_h, 7); }, false},
      {"bias", [](Lump& x) { x.setNums("bias", {kOne}); }, false},
      {"plan", [](Lump& x) { x.setText("plan", kBall + "ball 1 0 0 0.5 red"); }, true},
      {"detail", [](Lump& x) { x.setNums("detail", {20 * kOne}); }, true},
      {"smash",
       [](Lump& x) {
         // One dent: four numbers, a point and a size.
         x.setNums("smash", {0, 0, 0, kOne / 4});
       },
       true},
      {"nothing", [](Lump&) {}, false},
  };
  for (const Change& c : changes) {
    const u32 before = l.state().remakes;
    c.apply(l);
    l.scene.step();
    EXPECT_EQ(l.state().remakes, before + (c.remakes ? 1 : 0)) << c.name;
  }
  // The remake the providers may ask for sees nothing new.
  const u32 now = l.state().remakes;
  // Called with nothing changed since the last step, it finds the same inputs and does not build
  // again.
  parts::clayRemake(*l.scene.space, l.entity());
  EXPECT_EQ(l.state().remakes, now);
}

TEST(ClayKind, DetailChoosesTheFineAndCoarseMeshes) {
  // The coarse mesh of one detail is the fine mesh made at the coarse detail.
  auto fine = [](int detail) {
    // A fresh lump each call, so its fine mesh depends only on the detail given.
    Lump l(kBall, nums("detail", {detail * kOne}));
    return meshHash(l.state().fine);
  };
  struct Case {
    int detail;
    int fineAt;    // the detail the fine mesh is made at
    int coarseAt;  // 0: none
  };
  // Detail 2 is made at 6 and 300 at 160; at 6 no coarse mesh is made, while 40 gets a coarse mesh
  // at 6 and 300 one at 10.
  for (const Case c : {Case{6, 6, 0}, Case{300, 160, 10}, Case{40, 40, 6}, Case{2, 6, 0}}) {
    Lump l(kBall, nums("detail", {c.detail * kOne}));
    EXPECT_EQ(meshHash(l.state().fine), fine(c.fineAt)) << c.detail;
    if (c.coarseAt == 0) {
      EXPECT_EQ(l.state().coarse.triangleCount, 0u) << c.detail;
    } else {
      EXPECT_EQ(meshHash(l.state().coarse), fine(c.coarseAt)) << c.detail;
    }
  }
}

TEST(ClayKind, KeepsPlanShapesAndDentsUpToTheirLimits) {
  const std::string plan =
      "c red d1432f\nrep 8 1 0 0\nrep 8 0 1 0\nrep 8 0 0 1\n"
      "ball 0 0 0 0.3 red\nend\nend\nend\n";
  std::vector<Num> dents;
  for (int i = 0; i < 65; ++i) {
    for (Num v : {i * kOne / 8, 0, 0, kOne / 10}) dents.push_back(v);
  }
  // 65 groups: 260 numbers, whose low count byte is 4.
  Bytes smash;
  writers::putRecord(smash, "smash"_h, kPropNumbers, dents.data(), 65 * 4);
  // Dents follow the plan's shapes: 512 plus 64 gives 576, so the 65th dent is dropped, and no
  // problem is told for it.
  Lump l(plan, nums("detail", {6 * kOne}) + smash, 16 << 20);
  ASSERT_EQ(l.state().count, 576);
  // The last kept dent is the 64th, i = 63, a cut at 63/8 m with a third of its size as blend.
  EXPECT_EQ(l.state().shapes[575].cut, 1);
  EXPECT_EQ(l.state().shapes[575].x, 63 * kOne / 8);
  EXPECT_EQ(l.state().shapes[575].blend, kOne / 10 / 3);
  // clayShapes reports the same count the state keeps.
  EXPECT_EQ(parts::clayShapes(*l.scene.space, l.entity()), 576);
  EXPECT_EQ(l.problem(), "(none)");
}

TEST(ClayKind, ADentCutsItsSideSmoothlyTheSameEverywhere) {
  // A dent half a metre along x, right on the ball's surface.
  Lump side(kBall, nums("smash", {kOne / 2, 0, 0, 1229}));
  ASSERT_EQ(side.state().count, 2);
  // A dent's blend is a third of its fourth number, 1229 / 3.
  EXPECT_EQ(side.state().shapes[1].blend, 1229 / 3);
  Num d = 0;
  // A point 819 units inside the ball's surface along x, now outside the clay once the dent is
  // made.
  ASSERT_TRUE(parts::clayLocal(side.entity(), {kOne / 2 - 819, 0, 0}, 8 * kM, d, nullptr));
  EXPECT_GT(d, 0);  // the dent reaches in from the side
  // The mesh is pinned by hash, so a change to meshing or to dents shows here.
  EXPECT_EQ(meshHash(side.state().fine), 0x47e2ce483faca0f4ull)
      << std::hex << meshHash(side.state().fine);

  // A dent in its middle hollows it, out of sight: the outside answers as before.
  Lump whole(kBall);
  // A dent at the centre, wholly inside the ball.
  Lump hollow(kBall, nums("smash", {0, 0, 0, 1229}));
  ASSERT_TRUE(parts::clayLocal(hollow.entity(), {0, 0, 0}, 8 * kM, d, nullptr));
  EXPECT_GT(d, 0);
  // Both rays stop at the same outer surface, 4.5 m below.
  EXPECT_EQ(whole.rayDown({0, 5 * kM, 0}), hollow.rayDown({0, 5 * kM, 0}));
  // The hollow's inner surface is meshed too, adding vertices.
  EXPECT_GT(hollow.state().fine.vertexCount, whole.state().fine.vertexCount);
}

TEST(ClayKind, AFullPropertyBufferRefusesADentAndChangesNothing) {
  Lump l(kBall);
  Props& p = l.entity().props;
  // Fill the buffer with a record of its own, leaving less room than a dent needs.
  const u32 room = p.capacity - p.used;
  ASSERT_GT(room, 40u);
  std::vector<Num> filler((room - 8 - 12) / 4, 0);
  Bytes record;
  writers::putRecord(record, "filler"_h, kPropNumbers, filler.data(),
                     static_cast<u32>(filler.size()));
  ASSERT_TRUE(p.set(*reinterpret_cast<const Prop*>(record.data())));
  const u64 mesh = meshHash(l.state().fine);
  // smashBuilt reports false when the dent's record does not fit.
  EXPECT_FALSE(smashBuilt(*l.scene.space, l.entity().id, {0, 0, 0}, kOne / 4));
  l.scene.step();
  EXPECT_EQ(p.find("smash"_h), nullptr);
  // The step after finds nothing new, so there is no second build and the mesh stays as it was.
  EXPECT_EQ(l.state().remakes, 1u);
  EXPECT_EQ(meshHash(l.state().fine), mesh);

  // With room, the world's smash lands in the clay's own metres and dents it.
  Lump moved(kBall, nums("at", {2 * kM, 0, 0}));
  // A smash at world x 2.5 m lands at 0.5 m in the clay's own frame.
  ASSERT_TRUE(smashBuilt(*moved.scene.space, moved.entity().id, {2 * kM + kM / 2, 0, 0}, kM / 4));
  moved.scene.step();
  ASSERT_EQ(moved.state().count, 2);
  EXPECT_EQ(moved.state().shapes[1].x, kM / 2);
  // This dent builds the mesh a second time.
  EXPECT_EQ(moved.state().remakes, 2u);
}

TEST(ClayKind, DrawsTheMeshItsViewModeAsksFor) {
  struct Case {
    const char* name;
    Bytes props;
    int mode;
    bool coarse;
    bool view;
    u8 flags;
  };
  // Mode 0 takes the coarse mesh and no clay view; additive keeps the fine mesh but drops the
  // view; unlit keeps the view and sets kUnlit.
  const std::vector<Case> cases = {
      {"modern", {}, 2, false, true, 0},
      {"low resolution", {}, 0, true, false, 0},
      {"additive", nums("additive", {kOne}), 2, false, false, kAdditive},
      {"unlit", nums("unlit", {kOne}), 1, false, true, kUnlit},
  };
  for (const Case& c : cases) {
    Lump l(kBall, c.props);
    const Instance* in = l.draw(c.mode);
    ASSERT_NE(in, nullptr) << c.name;
    const clay::Made& m = c.coarse ? l.state().coarse : l.state().fine;
    EXPECT_EQ(in->vertices, m.vertices) << c.name;
    EXPECT_EQ(in->triangleCount, m.triangleCount) << c.name;
    EXPECT_EQ(in->flags, c.flags) << c.name;
    EXPECT_NE(in->key, 0u) << c.name;
    // The view shares the state's own shape array, asserted by pointer, with the colour table and
    // box as the state has them.
    EXPECT_EQ(in->clay != nullptr, c.view) << c.name;
    if (in->clay != nullptr) {
      EXPECT_EQ(in->clay->count, 1);
      EXPECT_EQ(in->clay->shapes, l.state().shapes);
      EXPECT_EQ(in->clay->colours[0][0], 0xd1);
      EXPECT_EQ(in->clay->min.x, l.state().boxMin[0]);
    }
  }
  // Nothing to mesh draws nothing and bounds nothing.
  Lump empty("c red d1432f\ncut ball 0 0 0 1");
  EXPECT_EQ(empty.draw(), nullptr);
  Vec3 lo, hi;
  EXPECT_FALSE(clay::clayBounds(*empty.scene.space, empty.entity(), lo, hi));
  EXPECT_EQ(empty.problem(), "(none)");
  Lump ball(kBall);
  ASSERT_TRUE(clay::clayBounds(*ball.scene.space, ball.entity(), lo, hi));
  // The box reaches past the ball's half-metre radius on each side.
  EXPECT_LT(lo.x, -kM / 2);
  EXPECT_GT(hi.y, kM / 2);
  Mesh mesh;
  ASSERT_TRUE(parts::clayMesh(*ball.scene.space, ball.entity(), mesh));
  EXPECT_EQ(mesh.vertices, ball.state().fine.vertices);
  EXPECT_EQ(mesh.triangleCount, ball.state().fine.triangleCount);
  // One mesh, nothing chained after it.
  EXPECT_EQ(mesh.more, nullptr);
  EXPECT_FALSE(parts::clayMesh(*empty.scene.space, empty.entity(), mesh));
}

TEST(ClayKind, SceneReloadedIntoTheSameMemoryGivesANewMeshKey) {
  fixtures::Scene scene(8 << 20);
  fixtures::FrameFixture f;
  u32 keys[2];
  const Vertex* at[2];
  const char* plans[2] = {"c red d1432f\nball 0 0 0 0.5 red", "c red 14d132\nball 0 0 0 0.5 red"};
  for (int i = 0; i < 2; ++i) {
    // Resetting the arena to 0 makes the second load reuse the same memory, so its vertices land
    // at the same address.
    scene.arena.reset(0);
    ASSERT_TRUE(scene.load({{"lump", "clay", "", text("plan", plans[i])}}));
    f.clear();
    clay::clayDraw(*scene.space, *scene.find("lump"), *f.frame, f.arena, 2);
    ASSERT_EQ(f.frame->instanceCount, 1);
    keys[i] = f.frame->instances[0].key;
    at[i] = f.frame->instances[0].vertices;
  }
  ASSERT_EQ(at[0], at[1]);  // the same memory, remakes and size: only the plan tells them apart
  // The key must tell the two apart though only their plans differ.
  EXPECT_NE(keys[0], keys[1]);
}

TEST(ClayKind, TellsTheFirstMistakeAndForgetsItWhenMended) {
  Lump l(kBall + "ball 0 1 0 0.5 green\n");
  EXPECT_EQ(l.problem(), "line 3: no such colour (c name hex first)");
  // The first ball is still made although a later line is wrong.
  EXPECT_EQ(l.state().count, 1);  // what is well formed is made
  l.setText("plan", kBall);
  l.scene.step();
  // Mending leaves a single space rather than removing the record.
  EXPECT_EQ(l.problem(), " ");
  // A long message is cut to 94 characters.
  const std::string longer(200, 'x');
  // tell writes a message directly; 200 characters come back as 94.
  clay::tell(*l.scene.space, l.entity(), nullptr, nullptr, longer.c_str());
  EXPECT_EQ(l.problem(), std::string(94, 'x'));
  // Too detailed for one mesh is said without a line.
  Lump big("c red d1432f\nball 0 0 0 1 red", nums("detail", {160 * kOne}));
  EXPECT_EQ(big.problem(), "too detailed for one mesh: made coarser");
  // No room for the mesh: said, and nothing drawn.
  Lump tight(kBall, {}, 96 << 10);
  EXPECT_EQ(tight.problem(), "no room for it on this screen");
  EXPECT_EQ(tight.draw(), nullptr);
}

TEST(ClayKind, GroundRaysAndDistancesComeFromTheField) {
  // A ball of 0.5 m standing 2 m up: its top 2.5 m up, 7.5 m below a ray from 10 m.
  Lump l(kBall, nums("at", {0, 2 * kM, 0}));
  // The surface is found to within 16 units.
  EXPECT_NEAR(l.rayDown({0, 10 * kM, 0}), 7 * kM + kM / 2, 16);
  // One metre along x misses a ball of half-metre radius.
  EXPECT_EQ(l.rayDown({kM, 10 * kM, 0}), -1);
  Vec3 normal;
  // The ground under x 0, z 0 within 5 m is the ball's top at 2.5 m.
  EXPECT_NEAR(l.scene.space->groundAt({0, 0, 0}, 5 * kM, nullptr, 0, &normal, nullptr, 0),
              2 * kM + kM / 2, 16);
  // The normal there points mostly up.
  EXPECT_GT(normal.y, 4000);
  Num best = 50 * kM;
  EXPECT_TRUE(parts::clayRay(*l.scene.space, l.entity(), {0, 2 * kM, 0}, {kOne, 0, 0}, best));
  EXPECT_EQ(best, 0);  // from inside, at once
  Num d = 0;
  ASSERT_TRUE(clayDistance(*l.scene.space, l.entity().id, {0, 3 * kM, 0}, d));
  // From 3 m up, the surface is 0.5 m below the point.
  EXPECT_NEAR(d, kM / 2, 8);
  // Entity id 0 finds no clay.
  EXPECT_FALSE(clayDistance(*l.scene.space, 0, {0, 3 * kM, 0}, d));
  u8 rgb[3] = {};
  // clayLocal works in the clay's own frame, where its centre is the origin, and gives the colour
  // bytes as defined, d1 and 2f.
  ASSERT_TRUE(parts::clayLocal(l.entity(), {0, 0, 0}, 8 * kM, d, rgb));
  EXPECT_EQ(rgb[0], 0xd1);
  EXPECT_EQ(rgb[2], 0x2f);
  Vec3 lo, hi;
  ASSERT_TRUE(parts::clayBox(*l.scene.space, l.entity(), lo, hi));
  // The box is in the world, around the ball at 2 m.
  EXPECT_LT(lo.y, 2 * kM - kM / 2);
  EXPECT_GT(hi.y, 2 * kM + kM / 2);
  best = 50 * kM;
  // The same downward ray misses with 0 as its last argument and hits with 9.
  EXPECT_FALSE(
      parts::clayRayWithin(*l.scene.space, l.entity(), {0, 10 * kM, 0}, {0, -kOne, 0}, best, 0));
  EXPECT_TRUE(
      parts::clayRayWithin(*l.scene.space, l.entity(), {0, 10 * kM, 0}, {0, -kOne, 0}, best, 9));

  // Scaled by 2: its top at 3 m, distances twice as long.
  Lump big(kBall, nums("at", {0, 2 * kM, 0}, nums("scale", {2 * kOne})));
  // Scale 2 doubles the radius to 1 m, so the top is at 3 m and the ray from 10 m drops 7 m;
  // tolerances double too.
  EXPECT_NEAR(big.rayDown({0, 10 * kM, 0}), 7 * kM, 32);
  EXPECT_NEAR(big.scene.space->groundAt({0, 0, 0}, 5 * kM, nullptr, 0, nullptr, nullptr, 0), 3 * kM,
              32);
  ASSERT_TRUE(clayDistance(*big.scene.space, big.entity().id, {0, 4 * kM, 0}, d));
  // From 4 m the top is 1 m away.
  EXPECT_NEAR(d, kM, 16);
}

TEST(ClayKind, OverhangsBlockWalkersAndSolidZeroLetsThemThrough) {
  // A slab from 1 m to 1.5 m up over the walker's spot.
  const std::string slab = "c red d1432f\nblend 0\nbox 0 1.25 0 2 0.5 2 red\n";
  struct Case {
    const char* name;
    Bytes props;
    Num head;
    bool blocked;
    Num ground;
  };
  const std::vector<Case> cases = {
      {"lower than the head", {}, 2 * kM, true, 0},
      {"higher than the head", {}, kM / 2, false, 0},
      {"not solid", nums("solid", {0}), 2 * kM, false, 0},
  };
  for (const Case& c : cases) {
    Lump l(slab, c.props);
    bool blocked = false;
    // Within a quarter metre of the ground there is no floor, so each case gives 0; a head of 2 m
    // reaches into the slab and is blocked, one of 0.5 m stays under it, and solid 0 lets even the
    // tall head through.
    const Num g = l.scene.space->groundAt({0, 0, 0}, kM / 4, &blocked, c.head, nullptr, nullptr, 0);
    EXPECT_EQ(blocked, c.blocked) << c.name;
    EXPECT_EQ(g, c.ground) << c.name;
  }
  // Standing on it, and not with `solid` 0.
  Lump on(slab);
  // From 2 m up, the ground is the slab's top at 1.5 m.
  EXPECT_NEAR(on.scene.space->groundAt({0, 2 * kM, 0}, kM, nullptr, 0, nullptr, nullptr, 0),
              kM + kM / 2, 16);
  Lump soft(slab, nums("solid", {0}));
  // With solid 0 the slab gives no ground at all.
  EXPECT_EQ(soft.scene.space->groundAt({0, 2 * kM, 0}, kM, nullptr, 0, nullptr, nullptr, 0), 0);
}

TEST(ClayKind, AProviderFailsForWhatIsNotAMadeClay) {
  // An empty plan makes nothing, so each provider below has nothing to answer from.
  Lump l("");
  Num best = 10 * kM;
  Vec3 lo, hi;
  Num d = 0;
  EXPECT_FALSE(parts::clayRay(*l.scene.space, l.entity(), {0, 5 * kM, 0}, {0, -kOne, 0}, best));
  EXPECT_FALSE(parts::clayBox(*l.scene.space, l.entity(), lo, hi));
  EXPECT_FALSE(parts::clayLocal(l.entity(), {}, kM, d, nullptr));
  EXPECT_EQ(parts::clayShapes(*l.scene.space, l.entity()), 0);
  // clayStamp is non-zero for a clay entity even when nothing was made, and 0 for an entity that
  // is not clay.
  EXPECT_NE(parts::clayStamp(l.entity()), 0u);
  Entity other;
  EXPECT_EQ(parts::clayStamp(other), 0u);
  EXPECT_EQ(clay::stateOf(other), nullptr);
}

// Made by the kind, placed, scaled and dented: the same meshes, ground, rays and distances as
// the walk over every shape has always given.
TEST(ClayKind, MakesTheMeshesAndAnswersItAlwaysMade) {
  // fine, coarse and answers are pinned hashes of the two meshes and of every answer from the grid
  // below.
  struct Case {
    const char* name;
    std::string plan;
    std::vector<Num> smash;
    int detail;
    u64 fine, coarse, answers;
  };
  // Each plan's dents are two groups of four numbers.
  const Case cases[] = {
      {"512 blended balls",
       "c clay 80c0ff\nblend 4\nrep 8 0.5 0 0\nrep 8 0 0.5 0\nrep 8 0 0 0.5\n"
       "ball 0 0 0 0.4 clay\nend\nend\nend\n",
       {kOne, kOne, kOne, kOne / 2, 3 * kOne, 2 * kOne, 0, 2 * kOne},
       24,
       0xa7806a7d8a0694caull,
       0x35242b5b2c7a82b4ull,
       0x19f4511b96163785ull},
      {"a creature, dented",
       "c body 7fb069\nc eye ffffff\nblend 0.15\nball 0 1 0 0.6 body\n"
       "capsule 0 1 0 0 1.8 0.2 0.45 body\nmirror x\ncapsule 0.4 1 0 0.8 0.3 0.2 0.15 body\n"
       "ball 0.25 1.9 0.45 0.12 eye\ncut ball 0.25 1.9 0.55 0.05\n"
       "torus 0.5 1.4 0 0.2 0.05 body x\nend\nrep 10 0.25 0 0\nball -1.1 0.4 0.6 0.15 body\n"
       "ball -1.1 0.4 -0.6 0.15 body\ncut ball -1.1 0.55 0.6 0.05\nend\n",
       {kOne / 2, kOne, kOne / 2, kOne / 4, 0, 2 * kOne, 0, kOne / 3},
       64,
       0x8c5877aed7229ea8ull,
       0x6693d3e5555fdb88ull,
       0x067a3845b0d148d1ull},
  };
  for (const Case& c : cases) {
    Bytes smash;
    writers::putRecord(smash, "smash"_h, kPropNumbers, c.smash.data(),
                       static_cast<int>(c.smash.size()));
    // Placed at 1, 2, -1 and scaled by 1.5, so every answer below goes through the clay's placing.
    Lump l(c.plan,
           nums("detail", {c.detail * kOne},
                nums("at", {kOne, 2 * kM, -kOne}, nums("scale", {3 * kOne / 2}))) +
               smash,
           16 << 20);
    ASSERT_GT(l.state().fine.triangleCount, 0u) << c.name;
    // All answers fold into one hash, eight bytes of each value, low byte first.
    u64 h = 0xcbf29ce484222325ull;
    auto add = [&](i64 v) {
      for (int i = 0; i < 8; ++i) h = (h ^ static_cast<u8>(v >> (8 * i))) * 0x100000001b3ull;
    };
    const Space& space = *l.scene.space;
    // A 13 by 13 grid of samples 0.75 m apart around the clay's place.
    for (int i = -6; i <= 6; ++i) {
      for (int k = -6; k <= 6; ++k) {
        // The 97 and 41 offsets move each sample off the plain grid, so x and z both change along
        // either index.
        const Num x = kOne + i * kOne * 3 / 4 + 97 * k, z = -kOne + k * kOne * 3 / 4 + 41 * i;
        // Starts at the lowest Num, so any ground found raises it.
        Num best = -kNumMax;
        bool blocked = false;
        Vec3 normal = {};
        parts::clayGround(space, l.entity(), {x, 0, z}, 12 * kM, 2 * kM, best, &blocked, &normal);
        add(best);
        add(blocked);
        add(normal.x), add(normal.y), add(normal.z);
        Num far = 60 * kM;
        // A ray from 3 m up and 20 m back along z, leaning by i and tilted down; whether it hits
        // and how far both go in.
        add(parts::clayRay(space, l.entity(), {x, 3 * kM, z - 20 * kM},
                           normalize({97 * i, -400, kOne}), far));
        add(far);
        Num d = 0;
        // Distances taken at heights spread by 311 units a step.
        add(clayDistance(space, l.entity().id, {x, 2 * kM + 311 * (i + k), z}, d));
        add(d);
      }
    }
    EXPECT_EQ(meshHash(l.state().fine), c.fine) << c.name;
    EXPECT_EQ(meshHash(l.state().coarse), c.coarse) << c.name;
    EXPECT_EQ(h, c.answers) << c.name;
  }
}

}  // namespace zoket::clay_tests
