// What a rigid entity shows and how rays meet it: capsule meshes and their keys, boxes and
// balls drawn at their bodies' sizes, "draws" 0, bounds, and rays against balls, boxes and
// capsules, alone and through the scene's own ray query.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/rigid.h"
#include "engine/physics/rigid_kind.h"
#include "engine/physics/rigid_world.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk::rigid_draw_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

struct Drawn {
  fixtures::Scene scene{2 << 20};
  fixtures::FrameFixture f{4 << 20};
  bool loaded = false;

  explicit Drawn(const std::vector<writers::EntityRow>& rows) { loaded = scene.load(rows); }
  Entity& entity(const char* name) { return *scene.find(name); }
  // The entity drawn alone, as the scene's draw calls its hook; its instance, or null.
  const Instance* draw(const char* name, int detail) {
    f.clear();
    rigid::rigidDraw(*scene.space, entity(name), *f.frame, f.arena, detail);
    return f.frame->instanceCount > 0 ? &f.frame->instances[0] : nullptr;
  }
};

// Half the largest extent of an instance's vertices along each axis, in 1/1024 m.
std::vector<int> halfExtent(const Instance& in) {
  std::vector<int> lo(3, 32767), hi(3, -32767);
  for (int i = 0; i < in.vertexCount; ++i) {
    const int p[3] = {in.vertices[i].x, in.vertices[i].y, in.vertices[i].z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  return {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
}

TEST(RigidDraw, capsules_are_meshes_of_their_own_by_detail) {
  const Bytes capsule = names("shape", {"capsule"}) + nums("size", {num(0.4), num(1)});
  Drawn d({{"c", "rigid", {}, capsule},
           {"same", "rigid", {}, capsule},
           {"red", "rigid", {}, capsule + colour("colour", 255, 0, 0)},
           {"ball-like", "rigid", {}, names("shape", {"capsule"}) + nums("size", {num(0.4)})}});
  ASSERT_TRUE(d.loaded);
  struct Case {
    int detail, vertices, faces;
  };
  for (const Case& c : {Case{0, 54, 80}, Case{1, 104, 168}, Case{2, 350, 624}, Case{5, 350, 624}}) {
    const Instance* in = d.draw("c", c.detail);
    ASSERT_NE(in, nullptr) << "detail " << c.detail;
    EXPECT_EQ(in->vertexCount, c.vertices) << "detail " << c.detail;
    EXPECT_EQ(in->triangleCount, c.faces) << "detail " << c.detail;
    EXPECT_EQ(in->flags, kKeyedMesh) << "detail " << c.detail;
    const u32 key = in->key;
    const std::vector<int> half = halfExtent(*in);
    EXPECT_NEAR(half[0], 205, 3) << "radius 0.2 m, detail " << c.detail;
    EXPECT_NEAR(half[1], 512, 3) << "whole height 1 m, detail " << c.detail;
    EXPECT_NE(key, 0u);
    EXPECT_EQ(d.draw("same", c.detail)->key, key) << "detail " << c.detail;
    EXPECT_NE(d.draw("red", c.detail)->key, key) << "detail " << c.detail;
  }
  const u32 coarse = d.draw("c", 0)->key;
  EXPECT_NE(d.draw("c", 1)->key, coarse);
  // Shorter than it is wide: a ball, its two hemispheres meeting at the equator.
  const Instance* ball = d.draw("ball-like", 1);
  ASSERT_NE(ball, nullptr);
  const std::vector<int> half = halfExtent(*ball);
  EXPECT_NEAR(half[1], half[0], 2);
}

TEST(RigidDraw, boxes_and_balls_are_drawn_at_their_bodies_sizes) {
  Drawn d({{"box", "rigid"},
           {"cube", "rigid", {}, nums("size", {num(1)})},
           {"tall", "rigid", {}, nums("size", {num(1), num(2)})},
           {"ball", "rigid", {}, names("shape", {"sphere"}) + nums("size", {num(0.5)})},
           {"hidden", "rigid", {}, nums("draws", {0})},
           {"hidden capsule", "rigid", {}, names("shape", {"capsule"}) + nums("draws", {0})}});
  ASSERT_TRUE(d.loaded);
  struct Case {
    const char* name;
    int half[3];  // 1/1024 m
  };
  for (const Case& c : {Case{"box", {256, 256, 256}}, Case{"cube", {512, 512, 512}},
                        Case{"tall", {512, 1024, 512}}, Case{"ball", {256, 256, 256}}}) {
    const Instance* in = d.draw(c.name, 0);
    ASSERT_NE(in, nullptr) << c.name;
    const std::vector<int> half = halfExtent(*in);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(half[a], c.half[a], 8) << c.name << " axis " << a;
    Vec3 low, high;
    ASSERT_TRUE(rigid::rigidBounds(*d.scene.space, d.entity(c.name), low, high));
    EXPECT_EQ(high.x, c.half[0] * 4) << c.name;
    EXPECT_EQ(high.y, c.half[1] * 4) << c.name;
    EXPECT_EQ(low.z, -c.half[2] * 4) << c.name;
  }
  // Not drawn, yet its body collides.
  d.scene.step();
  for (const char* name : {"hidden", "hidden capsule"}) {
    EXPECT_EQ(d.draw(name, 2), nullptr) << name;
    EXPECT_GE(static_cast<rigid::State*>(d.entity(name).state)->body, 0) << name;
  }
}

TEST(RigidRay, rays_meet_balls_boxes_and_capsules) {
  Drawn d({{"ball",
            "rigid",
            {},
            names("shape", {"sphere"}) + nums("size", {num(1)}) + nums("at", {0, num(5), 0}) +
                nums("fixed", {kOne})},
           {"box",
            "rigid",
            {},
            nums("size", {num(1), num(1), num(1)}) + nums("at", {num(10), num(5), 0}) +
                nums("fixed", {kOne})},
           {"capsule",
            "rigid",
            {},
            names("shape", {"capsule"}) + nums("size", {num(0.4), num(1)}) +
                nums("at", {num(20), num(5), 0}) + nums("fixed", {kOne})}});
  ASSERT_TRUE(d.loaded);
  d.scene.step();
  const Space& s = *d.scene.space;
  struct Case {
    const char* what;
    const char* name;
    Vec3 from, direction;
    bool hit;
    Num distance;
  };
  const Case cases[] = {
      {"ball from outside", "ball", {num(-5), num(5), 0}, {kOne, 0, 0}, true, num(4.5)},
      {"ball from inside", "ball", {0, num(5), 0}, {kOne, 0, 0}, true, num(0.5)},
      {"ball pointed away", "ball", {num(-5), num(5), 0}, {-kOne, 0, 0}, false, 0},
      {"box face on", "box", {num(5), num(5), 0}, {kOne, 0, 0}, true, num(4.5)},
      {"box parallel outside its slab", "box", {num(5), num(6), 0}, {kOne, 0, 0}, false, 0},
      {"box parallel inside its slab", "box", {num(10), num(0), 0}, {0, kOne, 0}, true, num(4.5)},
      {"capsule at its bounding box",
       "capsule",
       {num(20.19), num(0), num(0.19)},
       {0, kOne, 0},
       true,
       num(4.5)},
      // 900 km off on all three axes: the squares' sum passes 64 signed bits, and the ball
      // lies beyond any distance a Num holds.
      {"ball from the far corner of the world",
       "ball",
       {num(-520000), num(-520000), num(-520000)},
       {2365, 2365, 2365},
       false,
       0},
  };
  for (const Case& c : cases) {
    Num best = num(1000);
    EXPECT_EQ(rigid::ray(s, writers::id(c.name), c.from, c.direction, best), c.hit) << c.what;
    EXPECT_NEAR(best, c.hit ? c.distance : num(1000), 8) << c.what;
  }
  // Of two on one ray the nearer is kept, and a farther one does not lower it.
  Num best = num(1000);
  const Vec3 from{num(-5), num(5), 0};
  EXPECT_TRUE(rigid::ray(s, writers::id("box"), from, {kOne, 0, 0}, best));
  EXPECT_TRUE(rigid::ray(s, writers::id("ball"), from, {kOne, 0, 0}, best));
  EXPECT_FALSE(rigid::ray(s, writers::id("capsule"), from, {kOne, 0, 0}, best));
  EXPECT_NEAR(best, num(4.5), 8);
  // The scene's own query reports the ball.
  Num distance = 0;
  EXPECT_EQ(d.scene.space->ray(from, {kOne, 0, 0}, num(100), 0, &distance, nullptr, nullptr),
            writers::id("ball"));
  EXPECT_NEAR(distance, num(4.5), 8);
}

}  // namespace
}  // namespace vk::rigid_draw_tests
