// The hard-surface kind: when it remakes, what it says in "problem", the fine model or the
// coarse mesh it draws and the key it gives the mesh, its ground, ray, reach and socket
// answers under plain and scaled placements, the walk grid standing on it, and scenes whose
// arena runs short.
#include "engine/shapes/hull.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/characters/nav.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/shapes/hull_text.h"
#include "engine/shapes/sockets.h"
#include "tests/support/cards.h"
#include "tests/support/hull_plans.h"
#include "tests/support/scenes.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::hull_kind_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::EntityRow;
using writers::num;
using writers::nums;
using writers::operator+;

// One metre in Num units: the tests write every distance as a multiple of kM, so kOne stands for a
// metre throughout.
constexpr Num kM = kOne;

// A scene of one hard-surface entity "shape" with this plan and these further properties.
struct HullScene {
  // Owns the arena that the entity, its read shape and its mesh are placed in, so the arena size
  // given to the constructor decides whether they fit.
  fixtures::Scene scene;
  // A frame and arena of its own for draw(), kept apart from the scene's arena.
  fixtures::FrameFixture f;

  // Loads the single row at construction. arenaBytes defaults to 1 << 21, which is 2 MiB and
  // enough for every plan here. A failed load is reported, but the fixture is still built.
  explicit HullScene(const std::string& plan, Bytes more = {}, u64 arenaBytes = 1 << 21)
      : scene(arenaBytes) {
    EXPECT_TRUE(scene.load(rows(plan, std::move(more))));
  }
  static std::vector<EntityRow> rows(const std::string& plan, Bytes more) {
    // The row is named "shape" with kind "hard-surface". Its properties are the plan text followed
    // by any extra ones, such as scale or at.
    return {{"shape", "hard-surface", "", writers::text("plan", plan) + more}};
  }
  Entity& e() { return *scene.find("shape"); }
  u32 id() { return e().id; }
  // The kind keeps its state behind the entity's untyped state pointer, so this cast holds only
  // for hard-surface entities.
  HullState& state() { return *static_cast<HullState*>(e().state); }
  std::string problem() {
    // An absent "problem" reads as an empty string here, which hasProblem tells apart from a
    // present one.
    const char* t = e().props.text("problem"_h, 0);
    return t != nullptr ? t : "";
  }
  bool hasProblem() { return e().props.find("problem"_h) != nullptr; }
  // Only sets the property. The remake happens in scene.step(), so the tests step after calling
  // this.
  void setPlan(const std::string& plan) {
    ASSERT_TRUE(scene.space->setText(id(), "plan"_h, plan.c_str()));
  }
  // Draws the entity alone with textures; the instances it added.
  int draw() {
    // Clearing first makes instanceCount count only this call's instances.
    f.clear();
    hullDraw(*scene.space, e(), *f.frame, f.arena, 2);
    return f.frame->instanceCount;
  }
  // The height hullGround gives at (x, z) from below everything, and whether it was covered.
  Num ground(Num x, Num z, Num top = 100 * kM, bool* covered = nullptr, Num clearance = 0) {
    // INT_MIN marks "nothing below": it comes back unchanged when no surface lies under top at (x,
    // z). The point asked about sits at y 0, which matters for the covered answer.
    Num height = INT_MIN;
    parts::hullGround(*scene.space, e(), {x, 0, z}, top, clearance, height, covered, nullptr);
    return height;
  }
  // The distance hullRay gives along a direction, or -1 for a miss.
  Num ray(Vec3 from, Vec3 direction) {
    // hullRay shortens best on a hit, so the 1000 m start is also the longest distance looked at.
    Num best = 1000 * kM;
    return parts::hullRay(*scene.space, e(), from, direction, best) ? best : -1;
  }
};

std::string assetOf(const std::string& plan) {
  // Sized like the buffer hullAsset fills below.
  char name[22];
  hulltext::assetName(plan.c_str(), name);
  return name;
}

// An empty plan still makes a state with a hull and a nonzero stamp. It has no bounds, nothing to
// stand on or hit, and no problem text.
TEST(HullKind, an_empty_plan_is_made_but_draws_stands_and_says_nothing) {
  HullScene s("");
  EXPECT_EQ(s.state().made, 1);
  EXPECT_NE(s.state().hull, nullptr);
  EXPECT_EQ(s.draw(), 0);
  Vec3 lo, hi;
  EXPECT_FALSE(hullBounds(*s.scene.space, s.e(), lo, hi));
  EXPECT_EQ(s.ground(0, 0), INT_MIN);
  EXPECT_EQ(s.ray({0, 0, -10 * kM}, {0, 0, kOne}), -1);
  EXPECT_FALSE(s.hasProblem());
  EXPECT_NE(parts::hullStamp(s.e()), 0u);
}

TEST(HullKind, tells_the_first_mistake_with_its_line_and_a_blank_once_mended) {
  HullScene s("colour 00ff00\n\nbox 0 0 0 1 1\nbox 0 0 0 1 1 1\n");
  EXPECT_EQ(s.problem(), "line 3: it takes x y z (its middle) and w h d (its size)");
  EXPECT_EQ(s.draw(), 1) << "what is fine is made";
  // Once mended, the problem reads a single space rather than vanishing, and it stays so over a
  // further step.
  s.setPlan("colour 00ff00\n\nbox 0 0 0 1 1 1\n");
  s.scene.step();
  EXPECT_EQ(s.problem(), " ");
  s.scene.step();
  EXPECT_EQ(s.problem(), " ");

  // Centred at x 31 m and 1 m wide, the box reaches 31.5 m, past the 30 m limit. This is a
  // warning, not a refusal.
  HullScene far("box 31 0 0 1 1 1");
  EXPECT_EQ(far.problem(), "it reaches further than 30 m from its origin");
  EXPECT_EQ(far.draw(), 1) << "still made and drawn";

  const std::string long200(200, 'a');
  parts::hullTell(*s.scene.space, s.e(), 3, long200.c_str());
  EXPECT_EQ(s.problem(), "line 3: " + std::string(102, 'a'));
  EXPECT_EQ(s.problem().size(), 110u);
  parts::hullTell(*s.scene.space, s.e(), 0, long200.c_str());
  EXPECT_EQ(s.problem(), std::string(110, 'a'));
}

TEST(HullKind, remakes_only_when_the_plan_text_changes) {
  HullScene s("box 0 0 0 1 1 1");
  const u32 makes = s.state().makes;
  const u32 stamp = parts::hullStamp(s.e());
  EXPECT_EQ(makes, 1u);
  const Num one = kOne;
  // fine, bias and material all get new values, but none of them is the plan, so over three steps
  // neither the make count nor the stamp moves.
  ASSERT_TRUE(s.scene.space->set(s.id(), "fine"_h, &one, 1));
  ASSERT_TRUE(s.scene.space->set(s.id(), "bias"_h, &one, 1));
  ASSERT_TRUE(s.scene.space->set(s.id(), "material"_h, &one, 1));
  for (int i = 0; i < 3; ++i) s.scene.step();
  EXPECT_EQ(s.state().makes, makes);
  EXPECT_EQ(parts::hullStamp(s.e()), stamp);
  // Changing only the box's depth is enough for a remake on the next step and a new, nonzero
  // stamp.
  s.setPlan("box 0 0 0 1 1 2");
  s.scene.step();
  EXPECT_EQ(s.state().makes, makes + 1);
  EXPECT_NE(parts::hullStamp(s.e()), stamp);
  EXPECT_NE(parts::hullStamp(s.e()), 0u);
}

// A version 3 model of `parts` parts of one triangle each.
Bytes model(int parts) {
  // Each part is one triangle over three vertices spaced 1024 apart along x, with its row at 1024
  // * p in y. Every triangle lists corners 0, 1 and 2, and each part entry carries 3 * p and p.
  writers::ModelSpec spec;
  spec.version = 3;
  for (int p = 0; p < parts; ++p) {
    for (int i = 0; i < 3; ++i) {
      Vertex v;
      v.x = static_cast<i16>(1024 * i);
      v.y = static_cast<i16>(1024 * p);
      spec.vertices.push_back(v);
    }
    spec.triangles.push_back({0, 1, 2, 0});
    spec.parts.push_back(
        {static_cast<std::uint32_t>(3 * p), static_cast<std::uint32_t>(p), 3, 1, 0});
  }
  // One default material and a single bone named root go with the parts.
  spec.materials = {writers::ModelMaterial{}};
  spec.bones = {{-1, {0, 0, 0, 4096}, {0, 0, 0}, "root"}};
  return writers::writeModel(spec);
}

TEST(HullKind, draws_the_baked_fine_model_when_the_library_holds_it_else_the_coarse_mesh) {
  const std::string plan = "box 0 0 0 1 1 1";
  HullScene s(plan);
  // The fine model is looked up under the FNV-1a hash of the plan's asset name. hullNames answers
  // true only for that hash, not for its neighbour or for 0.
  const u32 asset = fnv1a(assetOf(plan));
  EXPECT_TRUE(parts::hullNames(s.e(), asset));
  EXPECT_FALSE(parts::hullNames(s.e(), asset + 1));
  EXPECT_FALSE(parts::hullNames(s.e(), 0));
  char name[22];
  ASSERT_TRUE(hullAsset(*s.scene.space, s.id(), name));
  EXPECT_EQ(std::string(name), assetOf(plan));

  // Without the model: one coarse instance.
  EXPECT_FALSE(hullFine(*s.scene.space, s.id()));
  // With no model in the pool, the coarse box is drawn: 6 faces of 4 vertices and 2 triangles each
  // give 24 vertices and 12 triangles.
  ASSERT_EQ(s.draw(), 1);
  const Instance coarse = s.f.frame->instances[0];
  EXPECT_EQ(coarse.triangleCount, 12);
  EXPECT_EQ(coarse.vertexCount, 24);
  EXPECT_NE(coarse.key, 0u);

  const Bytes baked = model(2);
  // Putting the baked bytes in the pool under the asset hash is what makes hullFine true. Its two
  // parts then draw as two one-triangle instances, each with its own vertex array.
  ASSERT_TRUE(s.scene.pool.put(asset, baked.data(), baked.size()));
  EXPECT_TRUE(hullFine(*s.scene.space, s.id()));
  ASSERT_EQ(s.draw(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.f.frame->instances[i].triangleCount, 1) << i;
    EXPECT_NE(s.f.frame->instances[i].vertices, coarse.vertices) << i;
  }

  // One place left in the frame: the second part is counted short.
  s.f.clear();
  // Only one instance slot is left, so the first part takes it and the second is counted in
  // stats.instancesShort instead of written.
  s.f.frame->instanceCount = kMaxInstances - 1;
  const std::uint32_t shortBefore = stats.instancesShort;
  hullDraw(*s.scene.space, s.e(), *s.f.frame, s.f.arena, 2);
  EXPECT_EQ(s.f.frame->instanceCount, kMaxInstances);
  EXPECT_EQ(stats.instancesShort, shortBefore + 1);

  const Num off = 0;
  // Setting fine to 0 goes back to the coarse mesh, even though the model is still in the pool.
  ASSERT_TRUE(s.scene.space->set(s.id(), "fine"_h, &off, 1));
  EXPECT_FALSE(hullFine(*s.scene.space, s.id()));
  ASSERT_EQ(s.draw(), 1);
  EXPECT_EQ(s.f.frame->instances[0].triangleCount, 12);
}

TEST(HullKind, takes_its_flags_bias_and_look_from_its_own_properties) {
  // The flags come from unlit and additive. A bias of -3 * kOne reaches the instance as -3, and
  // metallic 1.0 reaches it as 255, the full byte.
  HullScene s("box 0 0 0 1 1 1", nums("unlit", {kOne}) + nums("additive", {kOne}) +
                                     nums("bias", {-3 * kOne}) + nums("metallic", {kOne}));
  ASSERT_EQ(s.draw(), 1);
  const Instance& in = s.f.frame->instances[0];
  EXPECT_EQ(in.flags, kUnlit | kAdditive);
  EXPECT_EQ(in.bias, -3);
  EXPECT_EQ(in.metallic, 255);
}

TEST(HullKind, gives_two_plans_at_one_arena_position_different_mesh_keys) {
  fixtures::Scene scene;
  fixtures::FrameFixture f;
  std::vector<u32> keys;
  std::vector<const void*> arrays;
  for (const char* plan : {"box 0 0 0 1 1 1", "box 0 0 0 2 1 1"}) {
    scene.arena.position = 0;  // the last scene is dropped and a new one loads in its place
    // Each load puts the new entity and its mesh where the last ones were, so the two vertex
    // arrays share an address and only the key tells the meshes apart.
    ASSERT_TRUE(scene.load(HullScene::rows(plan, {})));
    f.clear();
    hullDraw(*scene.space, *scene.find("shape"), *f.frame, f.arena, 2);
    ASSERT_EQ(f.frame->instanceCount, 1);
    keys.push_back(f.frame->instances[0].key);
    arrays.push_back(f.frame->instances[0].vertices);
  }
  EXPECT_EQ(arrays[0], arrays[1]) << "the same address, the same make and the same size";
  EXPECT_NE(keys[0], keys[1]);
}

TEST(HullKind, stands_on_its_boxes_edges_included_and_obeys_solid) {
  // The box spans x and z from -1 m to 1 m and y from 0 to 1 m, so its top stands at 1 m.
  HullScene s("box 0 0.5 0 2 1 2");
  EXPECT_EQ(s.ground(kM, 0), kM) << "exactly on the x edge";
  EXPECT_EQ(s.ground(0, -kM), kM) << "exactly on the z edge";
  // One unit past the edge, at x 1 m + 1, nothing lies under the point.
  EXPECT_EQ(s.ground(kM + 1, 0), INT_MIN);
  bool covered = false;
  // A top of 0.5 m is below the box's top at 1 m, so the box isn't found.
  EXPECT_EQ(s.ground(0, 0, kM / 2, &covered), INT_MIN) << "above the ceiling";
  EXPECT_FALSE(covered) << "its bottom is not below the point";
  // With a clearance of 0.25 m, the box bottom at 0 lies below 0 + 0.25 m, so the point counts as
  // covered.
  EXPECT_EQ(s.ground(0, 0, kM / 2, &covered, kM / 4), INT_MIN);
  EXPECT_TRUE(covered) << "its bottom is below the point's clearance";
  // Seeded with junk, so the check shows that hullGround overwrites it with the straight-up
  // normal.
  Vec3 normal = {1, 2, 3};
  Num height = INT_MIN;
  parts::hullGround(*s.scene.space, s.e(), {0, 0, 0}, 10 * kM, 0, height, nullptr, &normal);
  EXPECT_EQ(normal, (Vec3{0, kOne, 0}));
  // The space's own ground query, from 2 m up and reaching 4 m, finds the same 1 m top through
  // this entity.
  EXPECT_EQ(s.scene.space->groundAt({0, 2 * kM, 0}, kM * 4, nullptr, 0, nullptr, nullptr, 0), kM);

  const Num off = 0;
  // solid 0 takes the box out of ground answers. hullRay called directly still meets the face at z
  // -1 m, 9 m from the start.
  ASSERT_TRUE(s.scene.space->set(s.id(), "solid"_h, &off, 1));
  EXPECT_EQ(s.ground(0, 0), INT_MIN);
  EXPECT_EQ(s.ray({0, kM / 2, -10 * kM}, {0, 0, kOne}), 9 * kM) << "asked directly, it hits";
}

TEST(HullKind, meets_rays_at_the_nearest_box_face) {
  // The first box fills z from -1 m to 1 m and the second z from 4 m to 6 m. Both span y from 0 to
  // 1 m.
  HullScene s("box 0 0.5 0 2 1 2\nbox 0 0.5 5 2 1 2");
  struct RayCase {
    const char* what;
    Vec3 from, direction;
    Num distance;
  };
  // From z -10 m the near face at -1 m is 9 m off. From z 10 m the far box's face at 6 m is 4 m
  // off. Over the 9 m to x -1 m, a slope of 4 lifts y from -1 to 35 units, which is inside. A
  // slope of 3 would lift it to 26, but it is treated as zero, so y stays at -1.
  const RayCase cases[] = {
      {"from in front", {0, kM / 2, -10 * kM}, {0, 0, kOne}, 9 * kM},
      {"from behind, the far box first", {0, kM / 2, 10 * kM}, {0, 0, -kOne}, 4 * kM},
      {"from inside", {0, kM / 2, 0}, {0, 0, kOne}, 0},
      {"past them", {0, 2 * kM, -10 * kM}, {0, 0, kOne}, -1},
      {"away from them", {0, kM / 2, -10 * kM}, {0, 0, -kOne}, -1},
      // A slope of 3 on y counts as none: from just below the box it never rises into it.
      {"nearly parallel, outside on that axis", {-10 * kM, -1, 0}, {kOne, 3, 0}, -1},
      {"a slope of 4 rises into it", {-10 * kM, -1, 0}, {kOne, 4, 0}, 9 * kM},
  };
  for (const RayCase& c : cases) {
    const Num got = s.ray(c.from, c.direction);
    // Misses (-1) and the inside start (0) must match exactly. Hits may be off by up to 4 units.
    if (c.distance <= 0) {
      EXPECT_EQ(got, c.distance) << c.what;
    } else {
      EXPECT_NEAR(got, c.distance, 4) << c.what;
    }
  }
  // The space-wide ray reports the entity it hit by id.
  u32 hit = s.scene.space->ray({0, kM / 2, -10 * kM}, {0, 0, kOne}, 100 * kM, 0, nullptr, nullptr,
                               nullptr);
  EXPECT_EQ(hit, s.id());
}

TEST(HullKind, a_scaled_placement_scales_ground_rays_and_reach_and_keeps_sockets_unit) {
  // The socket faces left (-x) with its up toward back (+z).
  const std::string plan = "box 0 0.5 5 2 1 2\nsocket s 0 0 0 left up back";
  HullScene plain(plan);
  // Scale 2 doubles every distance from the origin. The box now spans z 8 m to 12 m and tops out
  // at 2 m, so the ground at z 5 m finds nothing.
  HullScene big(plan, nums("scale", {2 * kM}));
  EXPECT_EQ(plain.ground(0, 5 * kM), kM);
  EXPECT_EQ(big.ground(0, 10 * kM), 2 * kM);
  EXPECT_EQ(big.ground(0, 5 * kM), INT_MIN);
  EXPECT_NEAR(plain.ray({0, kM / 2, 0}, {0, 0, kOne}), 4 * kM, 4);
  // The tolerance doubles with the scale.
  EXPECT_NEAR(big.ray({0, kM / 2, 0}, {0, 0, kOne}), 8 * kM, 8);

  Vec3 lo, hi;
  // hullReach reports bounds after the placement's scale is applied.
  ASSERT_TRUE(parts::hullReach(*big.scene.space, big.e(), lo, hi));
  EXPECT_NEAR(lo.z, 8 * kM, 8);
  EXPECT_NEAR(hi.z, 12 * kM, 8);
  EXPECT_NEAR(hi.y, 2 * kM, 8);

  // Socket directions stay at unit length (kOne) under scale 2; only positions scale.
  HullSocket socket;
  ASSERT_TRUE(hullSocket(*big.scene.space, big.id(), 0, socket));
  EXPECT_EQ(socket.name, "s"_h);
  EXPECT_NEAR(length(socket.forward), kOne, 2);
  EXPECT_NEAR(length(socket.up), kOne, 2);
  EXPECT_NEAR(socket.forward.x, -kOne, 2);
  EXPECT_NEAR(socket.up.z, kOne, 2);
}

TEST(HullKind, turns_and_moves_its_reach_and_sockets_with_its_placement) {
  // turn is given as degrees times kM, so 90 * kM is a quarter turn. The 2 m by 4 m box at x 10 m
  // should then measure 4 m along x and 2 m along z.
  HullScene s("box 0 0.5 0 2 1 4\nsocket nose 0 0 -2",
              nums("at", {10 * kM, 0, 0}) + nums("turn", {90 * kM}));
  Vec3 lo, hi;
  ASSERT_TRUE(parts::hullReach(*s.scene.space, s.e(), lo, hi));
  // Turned a quarter about y, the long side lies along x.
  EXPECT_NEAR(hi.x - lo.x, 4 * kM, 16);
  EXPECT_NEAR(hi.z - lo.z, 2 * kM, 16);
  EXPECT_NEAR((lo.x + hi.x) / 2, 10 * kM, 16);
  // Before the turn, the nose sits 2 m along -z. After it, the nose lies 2 m from x 10 m along x.
  // The sign is left open by taking the absolute value.
  HullSocket nose;
  ASSERT_TRUE(hullSocketNamed(*s.scene.space, s.id(), "nose"_h, nose));
  EXPECT_NEAR(std::abs(nose.position.x - 10 * kM), 2 * kM, 16);
  EXPECT_NEAR(nose.position.z, 0, 16);
}

TEST(HullKind, finds_sockets_by_name_and_copies_local_ones_up_to_the_room) {
  // rep 2 1 0 0 copies the block twice, 1 m apart in x, giving gun and gun.2. With a to d, that
  // makes 6 sockets.
  HullScene s(
      "rep 2 1 0 0\nsocket gun 0 0 0 for hardpoint\nend\n"
      "socket a 0 0 1\nsocket b 0 0 2\nsocket c 0 0 3\nsocket d 0 0 4 up");
  EXPECT_EQ(hullSockets(*s.scene.space, s.id()), 6);
  HullSocket first, second;
  ASSERT_TRUE(hullSocketNamed(*s.scene.space, s.id(), "gun"_h, first));
  ASSERT_TRUE(hullSocketNamed(*s.scene.space, s.id(), "gun.2"_h, second));
  EXPECT_EQ(first.position.x, 0);
  EXPECT_EQ(second.position.x, kM);
  EXPECT_EQ(second.role, "hardpoint"_h);
  // There is no third copy. Indices 6 and -1 fall outside 0..5, and entity id 0 finds nothing.
  EXPECT_FALSE(hullSocketNamed(*s.scene.space, s.id(), "gun.3"_h, first));
  EXPECT_FALSE(hullSocket(*s.scene.space, s.id(), 6, first));
  EXPECT_FALSE(hullSocket(*s.scene.space, s.id(), -1, first));
  EXPECT_FALSE(hullSocket(*s.scene.space, 0, 0, first));

  parts::LocalSocket local[6];
  // Marks the fifth slot to show that writing stops at the room of 4.
  local[4].name = 77;
  // The return is the full count, 6, not the number written. gun.2 sits at 1 m on x with the
  // default forward along -z, and local[3] is socket b at z 2 m.
  EXPECT_EQ(parts::hullLocalSockets(s.e(), local, 4), 6);
  EXPECT_EQ(local[1].name, "gun.2"_h);
  EXPECT_EQ(local[1].position, (Vec3{kM, 0, 0}));
  EXPECT_EQ(local[1].forward, (Vec3{0, 0, -kOne}));
  EXPECT_EQ(local[3].position.z, 2 * kM);
  EXPECT_EQ(local[4].name, 77u) << "past the room: untouched";
  // A room of 0 still reports the count.
  EXPECT_EQ(parts::hullLocalSockets(s.e(), local, 0), 6);
}

TEST(HullKind, the_walk_grid_stands_on_its_boxes_and_rebuilds_for_a_new_plan) {
  HullScene s("box 0 0.5 0 2 1 2");
  // Cell heights read 100 for the 1 m top, and 50 after the plan lowers it to 0.5 m.
  const Nav* nav = nav::grid(*s.scene.space);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->height[nav::cellOf(*nav, {kM / 4, 0, kM / 4})], 100);
  EXPECT_NE(nav->blocked[nav::cellOf(*nav, {kM + kM / 4, 0, kM / 4})], 0) << "beside it";

  // The new plan takes effect only after a step, which also rebuilds the grid, so the pointer is
  // fetched again.
  s.setPlan("box 0 0.25 0 2 0.5 2");
  s.scene.step();
  nav = nav::grid(*s.scene.space);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->height[nav::cellOf(*nav, {kM / 4, 0, kM / 4})], 50);

  const Num off = 0;
  // With solid at 0, solidStamp answers false for the entity.
  ASSERT_TRUE(s.scene.space->set(s.id(), "solid"_h, &off, 1));
  u32 stamp = 1;
  EXPECT_FALSE(nav::solidStamp(*s.scene.space, s.e(), stamp));
}

TEST(HullKind, without_room_for_its_record_draws_and_answers_nothing) {
  // Room for the entity but not for the read shape.
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}, 4));
  // The capacity is cut to 8192 bytes past the current position: enough for the entity, too little
  // for the read shape.
  scene.arena.capacity = scene.arena.position + 8192;
  const Bytes make = writers::writeOperations(
      {{writers::kMake, "shape", writers::text("plan", "box 0 0 0 1 1 1"), "hard-surface"}});
  ASSERT_TRUE(scene.apply(make));
  Entity& e = *scene.find("shape");
  const auto& st = *static_cast<const HullState*>(e.state);
  // Nothing is made. The problem text says so, drawing adds no instance, the stamp is 0, the
  // socket count is -1, and the arena records at least one shortfall.
  EXPECT_EQ(st.made, 0);
  EXPECT_STREQ(e.props.text("problem"_h, 0), "no room for it on this screen");
  fixtures::FrameFixture f;
  hullDraw(*scene.space, e, *f.frame, f.arena, 2);
  EXPECT_EQ(f.frame->instanceCount, 0);
  EXPECT_EQ(parts::hullStamp(e), 0u);
  EXPECT_EQ(hullSockets(*scene.space, e.id), -1);
  EXPECT_GT(scene.arena.shortfalls, 0u);
}

TEST(HullKind, with_room_for_its_record_but_not_its_mesh_keeps_solids_and_sockets) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}, 4));
  // This time sizeof(hulltext::Hull) more bytes fit, so the read shape is kept but the mesh of 20
  // bevelled boxes is not.
  scene.arena.capacity = scene.arena.position + 8192 + sizeof(hulltext::Hull);
  const Bytes make = writers::writeOperations(
      {{writers::kMake, "shape",
        writers::text("plan", "rep 20 2 0 0\nbox 0 0.5 0 1 1 1 bevel 0.1\nend\nsocket s 0 1 0"),
        "hard-surface"}});
  ASSERT_TRUE(scene.apply(make));
  Entity& e = *scene.find("shape");
  const auto& st = *static_cast<const HullState*>(e.state);
  // made is 1 with triCount 0. Nothing draws, yet the bounds, the one socket and the ground at the
  // 1 m top all still come from the read shape.
  EXPECT_EQ(st.made, 1);
  EXPECT_EQ(st.triCount, 0u);
  EXPECT_STREQ(e.props.text("problem"_h, 0), "no room for it on this screen");
  fixtures::FrameFixture f;
  hullDraw(*scene.space, e, *f.frame, f.arena, 2);
  EXPECT_EQ(f.frame->instanceCount, 0);
  Vec3 lo, hi;
  EXPECT_TRUE(hullBounds(*scene.space, e, lo, hi));
  EXPECT_EQ(hullSockets(*scene.space, e.id), 1);
  Num height = INT_MIN;
  parts::hullGround(*scene.space, e, {0, 0, 0}, 10 * kM, 0, height, nullptr, nullptr);
  EXPECT_EQ(height, kM);
}

TEST(HullKind, schema_row_lists_its_sixteen_properties) {
  // The kind's schema row lists 16 properties in order, with plan first and bias last.
  const schema::KindRow* row = schema::find("hard-surface");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count, 16);
  EXPECT_STREQ(row->rows[0].name, "plan");
  EXPECT_STREQ(row->rows[15].name, "bias");
  EXPECT_STREQ(row->rows[15].help,
               "A nudge to drawing order on the smallest screens, which have no depth buffer: "
               "lower draws later, on top.");
  EXPECT_NE(std::strstr(row->rows[0].help, "point|circle w [h]|rect w h"), nullptr);
}

// Random and mutated plans, each made, drawn and asked about 100 rays and ground points: the
// sanitizer trees report any read past an array or overflow.
TEST(HullKind, random_and_mutated_plans_make_draw_and_answer_without_fault) {
  // The seeds are fixed, so any failing plan comes back the same way on every run.
  fixtures::Scene scene(1 << 21);
  fixtures::FrameFixture f;
  fixtures::HullPlans plans(20261215);
  std::vector<std::string> seeds = fixtures::hullSamplePlans();
  std::uint32_t rng = 12345;
  // An xorshift step with shifts 13, 17 and 5. The result falls in [-40 m, 40 m), which reaches
  // past the 30 m limit on each side.
  const auto next = [&] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return static_cast<Num>(rng % (80 * kOne)) - 40 * kOne;
  };
  for (int i = 0; i < 2000; ++i) {
    const std::string plan = plans.next(seeds);
    scene.arena.position = 0;
    // Every third plan is loaded at scale 2. The arena position is reset so each round reuses the
    // same space.
    ASSERT_TRUE(scene.load(HullScene::rows(plan, nums("scale", {i % 3 == 0 ? 2 * kM : kM}))));
    Entity& e = *scene.find("shape");
    f.clear();
    hullDraw(*scene.space, e, *f.frame, f.arena, 2);
    const auto& st = *static_cast<const HullState*>(e.state);
    // Every generated plan must still be made, even one that leaves a problem.
    ASSERT_EQ(st.made, 1) << plan;
    if (f.frame->instanceCount == 1) {
      const Instance& in = f.frame->instances[0];
      // Every triangle corner must index inside the instance's vertex array.
      for (int t = 0; t < in.triangleCount; ++t) {
        ASSERT_LT(in.triangles[t].a, in.vertexCount);
        ASSERT_LT(in.triangles[t].b, in.vertexCount);
        ASSERT_LT(in.triangles[t].c, in.vertexCount);
      }
    }
    for (int k = 0; k < 100; ++k) {
      const Vec3 from = {next(), next(), next()};
      const Vec3 d = normalize({next(), next(), next()});
      Num best = 200 * kM;
      parts::hullRay(*scene.space, e, from, d, best);
      // best must never grow past its start, hit or miss.
      EXPECT_LE(best, 200 * kM);
      Num height = INT_MIN;
      bool covered = false;
      // A random top and a 1 m clearance. The answers go unchecked; only the call itself is
      // exercised.
      parts::hullGround(*scene.space, e, from, next(), kM, height, &covered, nullptr);
    }
  }
}

}  // namespace
}  // namespace vk::hull_kind_tests
