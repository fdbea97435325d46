// The sculpt kind: opening its volume as it arrives and changes, what it hands the renderer,
// and its ground, rays and box, including after the asset's bytes go away.
#include "engine/sculpt/sculpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "engine/sculpt/solid.h"
#include "engine/sculpt/volume_file.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/volume_writer.h"

namespace zoket::sculpt_tests {

using namespace vk;
using namespace vk::literals;
using writers::Bytes;

// A sphere of `radius` metres as a volume file, packed or not.
Bytes sphereFile(Num radius, bool packed, int bricks = 4) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, bricks, radius);
  const u64 raw = volume::rawBytes(sphere.grid);
  Bytes out(48 + raw + raw / 8 + 64), scratch(raw + volume::kTableBytes);
  out.resize(
      volume::write(sphere.grid, packed, out.data(), out.size(), scratch.data(), scratch.size()));
  EXPECT_GT(out.size(), 48u);
  return out;
}

// One sculpt "ball" standing at `at` naming the volume "ball".
struct Sculpture {
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  explicit Sculpture(Bytes props = {}, u64 poolBytes = 1 << 20) : scene(8 << 20, poolBytes) {
    EXPECT_TRUE(
        scene.load({{"ball", "sculpt", "", writers::names("volume", {"ball"}, std::move(props))}}));
  }
  Entity& entity() { return *scene.find("ball"); }
  sculpt::State& state() { return *static_cast<sculpt::State*>(entity().state); }
  const char* problem() { return entity().props.text("problem"_h); }
  bool put(const Bytes& file, u32 name = "ball"_h) {
    return scene.pool.put(name, file.data(), file.size());
  }
  int draw(int mode = 2) {
    f.clear();
    sculpt::sculptDraw(*scene.space, entity(), *f.frame, f.arena, mode);
    return f.frame->instanceCount;
  }
  // The distance down from 10 m above the middle to the surface; -1 for no hit.
  Num rayDown(Vec3 from = {0, 10 * kOne, 0}) {
    Num d = -1;
    return scene.space->ray(from, {0, -kOne, 0}, 100 * kOne, 0, &d, nullptr, nullptr) != 0 ? d : -1;
  }
};

TEST(SculptKind, AMissingVolumeShowsNothingUntilItArrives) {
  Sculpture s;
  EXPECT_EQ(s.problem(), nullptr);
  EXPECT_EQ(s.draw(), 0);
  EXPECT_EQ(parts::sculptStamp(s.entity()), 0u);
  EXPECT_EQ(s.rayDown(), -1);
  s.scene.step();
  EXPECT_EQ(s.problem(), nullptr);
  ASSERT_TRUE(s.put(sphereFile(kOne, true)));
  s.scene.step();
  EXPECT_EQ(s.problem(), nullptr);  // a problem is written only where there is one, or was
  EXPECT_GT(s.draw(), 0);
  EXPECT_NE(parts::sculptStamp(s.entity()), 0u);
  const u64 kept = s.scene.arena.position;
  // Nothing changed: no reopening.
  s.scene.step();
  EXPECT_EQ(s.scene.arena.position, kept);
}

TEST(SculptKind, ANewVersionReopensAndChangesTheStamp) {
  Sculpture s;
  ASSERT_TRUE(s.put(sphereFile(kOne, false)));
  s.scene.step();
  const u32 first = parts::sculptStamp(s.entity());
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(s.put(sphereFile(kOne / 2, false)));
  s.scene.step();
  const u32 second = parts::sculptStamp(s.entity());
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // Reopening twice with nothing taken between does not grow the arena.
  const u64 end = s.scene.arena.position;
  ASSERT_TRUE(parts::sculptAttach(*s.scene.space, s.entity(), nullptr, nullptr));
  EXPECT_EQ(s.scene.arena.position, end);
  ASSERT_TRUE(parts::sculptAttach(*s.scene.space, s.entity(), nullptr, nullptr));
  EXPECT_EQ(s.scene.arena.position, end);
  EXPECT_NE(parts::sculptStamp(s.entity()), second);
}

TEST(SculptKind, TheFirstDrawHandsOverTheWholeGridAndTheSecondNothing) {
  Sculpture s;
  ASSERT_TRUE(s.put(sphereFile(kOne, true)));
  s.scene.step();
  ASSERT_GT(s.draw(), 0);
  const VolumeView& v = s.state().view;
  EXPECT_EQ(v.counterBefore, 0u);
  EXPECT_EQ(v.counterNow, 2u);
  EXPECT_EQ(v.dirtyMin[0], 0);
  EXPECT_EQ(v.dirtyMax[0], 3);
  EXPECT_EQ(v.dirtyMax[2], 3);
  EXPECT_EQ(v.bricksY, 4);
  EXPECT_NE(v.openStamp, 0u);
  ASSERT_GT(s.draw(), 0);
  EXPECT_EQ(v.counterBefore, 2u);
  EXPECT_EQ(v.counterNow, 2u);
  EXPECT_LT(v.dirtyMax[0], v.dirtyMin[0]);
}

TEST(SculptKind, ViewModesChooseChunksOrTheCoarseMeshAndPartsOnlyWhereMarchable) {
  struct Case {
    const char* name;
    Bytes props;
    int mode;
    bool chunks;
    bool parts;
    u8 flags;
  };
  const std::vector<Case> cases = {
      {"modern", {}, 2, true, true, 0},
      {"dreamcast", {}, 1, true, true, 0},
      {"low resolution", {}, 0, false, false, 0},
      {"additive", writers::nums("additive", {kOne}), 2, true, false, kAdditive},
      {"unlit", writers::nums("unlit", {kOne}), 2, true, true, kUnlit},
  };
  for (const Case& c : cases) {
    Sculpture s(c.props);
    ASSERT_TRUE(s.put(sphereFile(kOne, true, 8)));
    s.scene.step();
    const volume::Meshes& m = s.state().meshes;
    int withTriangles = 0;
    for (i64 i = 0; i < m.chunkCount(); ++i) withTriangles += m.chunks[i].triangleCount > 0;
    ASSERT_EQ(m.chunkCount(), 8) << c.name;
    const int n = s.draw(c.mode);
    EXPECT_EQ(n, c.chunks ? withTriangles : 1) << c.name;
    for (int i = 0; i < n; ++i) {
      const Instance& in = s.f.frame->instances[i];
      EXPECT_EQ(in.volume != nullptr, c.parts) << c.name << " " << i;
      EXPECT_NE(in.key, 0u);
      EXPECT_EQ(in.flags, c.flags) << c.name;
      EXPECT_GT(in.triangleCount, 0);
      if (!c.chunks) {
        EXPECT_EQ(in.triangles, m.coarse.triangles) << c.name;
      } else if (c.parts) {
        EXPECT_EQ(in.volume->view, &s.state().view);
      }
    }
  }
}

TEST(SculptKind, GroundRaysAndBoundsFollowTheGrid) {
  // A sphere of 1 m standing 2 m up: its top at 3 m.
  Sculpture s(writers::nums("at", {0, 2 * kOne, 0}));
  ASSERT_TRUE(s.put(sphereFile(kOne, true)));
  s.scene.step();
  const Num cell = s.state().grid.cellSize;
  EXPECT_NEAR(s.rayDown(), 7 * kOne, cell);
  EXPECT_EQ(s.rayDown({3 * kOne, 10 * kOne, 0}), -1);
  Vec3 normal;
  const Num ground = s.scene.space->groundAt({0, 0, 0}, 5 * kOne, nullptr, 0, &normal, nullptr, 0);
  EXPECT_NEAR(ground, 3 * kOne, cell);
  EXPECT_GT(normal.y, 4000);
  // Beside it only the floor.
  EXPECT_EQ(s.scene.space->groundAt({2 * kOne, 0, 0}, 5 * kOne, nullptr, 0, nullptr, nullptr, 0),
            0);
  // Standing inside it is blocked; under it, a tall walker's head meets it.
  bool blocked = false;
  s.scene.space->groundAt({0, 2 * kOne, 0}, kOne / 4, &blocked, 0, nullptr, nullptr, 0);
  EXPECT_TRUE(blocked);
  blocked = false;
  s.scene.space->groundAt({0, 0, 0}, kOne / 4, &blocked, 2 * kOne, nullptr, nullptr, 0);
  EXPECT_TRUE(blocked);

  Vec3 low, high;
  ASSERT_TRUE(sculpt::sculptBounds(*s.scene.space, s.entity(), low, high));
  EXPECT_LT(low.x, -kOne);
  EXPECT_GT(high.y, kOne);
  ASSERT_TRUE(parts::sculptBox(*s.scene.space, s.entity(), low, high));
  EXPECT_LT(low.y, kOne);
  EXPECT_GT(high.y, 3 * kOne);
  Num d = 0;
  ASSERT_TRUE(sculptDistance(*s.scene.space, s.entity().id, {0, 3 * kOne + kOne / 4, 0}, d));
  EXPECT_NEAR(d, kOne / 4, cell);
  u8 rgb[3];
  EXPECT_TRUE(sculptColour(*s.scene.space, s.entity().id, {0, 3 * kOne, 0}, rgb));
  EXPECT_FALSE(sculptColour(*s.scene.space, 0, {0, 3 * kOne, 0}, rgb));

  // Scaled by 2 about its own origin: its top at 4 m, and distances twice as long.
  Sculpture big(writers::nums("at", {0, 2 * kOne, 0}, writers::nums("scale", {2 * kOne})));
  ASSERT_TRUE(big.put(sphereFile(kOne, true)));
  big.scene.step();
  EXPECT_NEAR(big.rayDown(), 6 * kOne, 2 * cell);
  ASSERT_TRUE(sculptDistance(*big.scene.space, big.entity().id, {0, 4 * kOne + kOne / 2, 0}, d));
  EXPECT_NEAR(d, kOne / 2, 2 * cell);

  // Not solid: walkers and the scene's rays pass, though its own ray still meets it.
  Sculpture soft(writers::nums("at", {0, 2 * kOne, 0}, writers::nums("solid", {0})));
  ASSERT_TRUE(soft.put(sphereFile(kOne, true)));
  soft.scene.step();
  EXPECT_EQ(soft.scene.space->groundAt({0, 0, 0}, 5 * kOne, nullptr, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(soft.rayDown(), -1);
  Num best = 100 * kOne;
  EXPECT_TRUE(
      parts::sculptRay(*soft.scene.space, soft.entity(), {0, 10 * kOne, 0}, {0, -kOne, 0}, best));
  EXPECT_NEAR(best, 7 * kOne, cell);
}

TEST(SculptKind, ARayFromInsideHitsAtOnce) {
  Sculpture s;
  ASSERT_TRUE(s.put(sphereFile(kOne, false)));
  s.scene.step();
  Num best = 50 * kOne;
  EXPECT_TRUE(parts::sculptRay(*s.scene.space, s.entity(), {0, 0, 0}, {kOne, 0, 0}, best));
  EXPECT_EQ(best, 0);
}

TEST(SculptKind, RefusedFilesShowNothingAndSayWhy) {
  Bytes tooDetailed;
  {
    writers::VolumeHeader h;
    h.bricks[0] = 49;
    tooDetailed = writers::writeVolume(h, std::vector<u8>(49, 0), {});
  }
  Bytes broken = sphereFile(kOne, true);
  broken[60] ^= 0xFF;
  Bytes cut = sphereFile(kOne, false);
  cut.resize(cut.size() - 1);
  struct Case {
    const char* name;
    Bytes file;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"not a volume", Bytes(64, 'x'), "not a volume (VKV1)"},
      {"too detailed", tooDetailed, "too detailed for this screen"},
      {"cut", cut, "cut short, or more after it"},
  };
  for (const Case& c : cases) {
    Sculpture s;
    ASSERT_TRUE(s.put(c.file));
    s.scene.step();
    ASSERT_NE(s.problem(), nullptr) << c.name;
    EXPECT_EQ(std::string(s.problem()), c.problem) << c.name;
    EXPECT_EQ(s.draw(), 0) << c.name;
    EXPECT_EQ(s.rayDown(), -1) << c.name;
    // Mended, it shows and the problem goes back to a space.
    ASSERT_TRUE(s.put(sphereFile(kOne, true)));
    s.scene.step();
    EXPECT_STREQ(s.problem(), " ") << c.name;
  }
  // A table arena too small for the meshes.
  Sculpture poor;
  poor.scene.arena.capacity = poor.scene.arena.position + 8192;
  ASSERT_TRUE(poor.put(sphereFile(kOne, true)));
  poor.scene.step();
  EXPECT_STREQ(poor.problem(), "no room for it on this screen");
  EXPECT_EQ(poor.draw(), 0);
}

TEST(SculptKind, AVolumeReadInPlaceStopsAnsweringWhenItsAssetGoes) {
  // A pool with room for one asset, where nothing is kept for scenes: each put drops the last.
  for (const bool packed : {false, true}) {
    const Bytes first = sphereFile(kOne, packed);
    const Bytes other = first;
    // The same length and other bytes: the sphere half a metre higher.
    Bytes second = first;
    second[17] = static_cast<u8>(second[17] + 8);  // origin y + 2048
    const Num cell = 400;
    const u64 room =
        ((first.size() > second.size() ? first.size() : second.size()) + 15) & ~u64{15};
    Sculpture s({}, room);
    s.scene.pool.keep = [](void*, u32) { return false; };
    ASSERT_TRUE(s.put(first));
    s.scene.step();
    ASSERT_NEAR(s.rayDown(), 9 * kOne, cell);
    const u8* where = s.scene.pool.find("ball"_h)->bytes;

    // Another asset takes its room.
    ASSERT_TRUE(s.put(other, "other"_h));
    ASSERT_EQ(s.scene.pool.find("ball"_h), nullptr);
    if (!packed) {
      // At once: no ray, no ground, no box, nothing drawn.
      EXPECT_EQ(s.rayDown(), -1);
      EXPECT_EQ(s.scene.space->groundAt({0, 0, 0}, 20 * kOne, nullptr, 0, nullptr, nullptr, 0), 0);
      Vec3 low, high;
      EXPECT_FALSE(parts::sculptBox(*s.scene.space, s.entity(), low, high));
      EXPECT_EQ(s.draw(), 0);
      s.scene.step();
      EXPECT_EQ(s.rayDown(), -1);
    } else {
      // Its own copy still shows.
      EXPECT_NEAR(s.rayDown(), 9 * kOne, cell);
      EXPECT_GT(s.draw(), 0);
    }

    // It comes back at the same address with other bytes: the next step shows the new one.
    ASSERT_TRUE(s.put(second));
    ASSERT_EQ(s.scene.pool.find("ball"_h)->bytes, where);
    s.scene.step();
    EXPECT_NEAR(s.rayDown(), 9 * kOne - kOne / 2, cell) << packed;
    EXPECT_GT(s.draw(), 0);
  }
}

TEST(SculptKind, AnAttachedGridIsShownUntilDetached) {
  Sculpture s;
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 2, kOne / 4);
  std::vector<u8> tables(1 << 16), meshes(1 << 20);
  static std::vector<u8> work(volume::kScratchBytes);
  Arena t(tables.data(), tables.size()), m(meshes.data(), meshes.size());
  volume::Meshes made;
  ASSERT_TRUE(made.begin(sphere.grid, t, &m, nullptr, 0, work.data()));
  ASSERT_TRUE(made.remakeAll(sphere.grid, true));
  ASSERT_TRUE(parts::sculptAttach(*s.scene.space, s.entity(), &sphere.grid, &made));
  EXPECT_EQ(parts::sculptGrid(*s.scene.space, s.entity()), &sphere.grid);
  EXPECT_GT(s.draw(), 0);
  EXPECT_NEAR(s.rayDown(), 10 * kOne - kOne / 4, 300);
  s.scene.step();  // the volume property is not followed
  EXPECT_EQ(parts::sculptGrid(*s.scene.space, s.entity()), &sphere.grid);
  const u32 stamp = parts::sculptStamp(s.entity());
  sphere.grid.changed(0, 0, 0);
  EXPECT_NE(parts::sculptStamp(s.entity()), stamp);
  ASSERT_TRUE(parts::sculptAttach(*s.scene.space, s.entity(), nullptr, nullptr));
  EXPECT_EQ(parts::sculptGrid(*s.scene.space, s.entity()), nullptr);
  EXPECT_EQ(s.draw(), 0);
}

}  // namespace zoket::sculpt_tests
