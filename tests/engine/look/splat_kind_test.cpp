// The splat kind: how much of a capture it keeps, what it shows before and after its asset
// arrives, the set it hangs on its instance and the fallback mesh it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "engine/look/splats.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/splat_writer.h"

namespace vk {
namespace splat_kind_tests {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// A capture of `count` vertices at x = 0, 1, 2, ...
Bytes line(u32 count) {
  std::vector<float> values;
  values.reserve(count * 3);
  for (u32 i = 0; i < count; ++i) values.insert(values.end(), {static_cast<float>(i), 0, 0});
  return writers::writePly({"x", "y", "z"}, values);
}

Splat blob(float x, float y, float z, u8 red) {
  return Splat{.x = x, .y = y, .z = z, .scale = {0.05f, 0.05f, 0.05f}, .rgba = {red, 10, 20, 255}};
}

// One splat entity "cloud" in a scene of its own.
struct SplatScene {
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  explicit SplatScene(Bytes props, u64 arenaBytes = 1 << 20, u64 poolBytes = 1 << 16)
      : scene(arenaBytes, poolBytes) {
    EXPECT_TRUE(scene.load({{"cloud", "splat", "", props}}));
  }
  Entity& entity() { return *scene.find("cloud"); }
  SplatState& state() { return *static_cast<SplatState*>(entity().state); }
  // Draws the splat alone; its instance, or null.
  const Instance* draw(int mode = 2) {
    f.clear();
    splatDraw(*scene.space, entity(), *f.frame, f.arena, mode);
    return f.frame->instanceCount == 1 ? &f.frame->instances[0] : nullptr;
  }
};

TEST(SplatKind, a_large_capture_keeps_what_fits_spread_evenly) {
  const Bytes file = line(300000);
  SplatScene s(names("splat", {"big"}), 12 << 20, 4 << 20);
  ASSERT_TRUE(s.scene.pool.put("big"_h, file.data(), file.size()));
  s.scene.step();
  ASSERT_EQ(s.state().count, 262144u);
  EXPECT_EQ(s.state().inPlace, 0);
  for (u32 i : {1u, 1000u, 262143u}) {
    EXPECT_EQ(s.state().splats[i].x, static_cast<float>(u64{i} * 300000 / 262144)) << i;
  }

  // With room for 100000 records the opening halves twice, each a shortfall of the arena.
  Arena& arena = s.scene.arena;
  arena.capacity = arena.position + 100000 * sizeof(Splat);
  const u32 misses = arena.shortfalls;
  const u64 missing = arena.bytesShort;
  splat::open(*s.scene.space, s.entity());
  EXPECT_EQ(s.state().count, 65536u);
  EXPECT_EQ(arena.shortfalls, misses + 2);
  EXPECT_EQ(arena.bytesShort, missing + (262144 + 131072) * sizeof(Splat));
}

TEST(SplatKind, shows_a_capture_only_once_it_is_there_and_whole) {
  const Bytes file = writers::writeSplats({blob(0, 0, 0, 200), blob(1, 2, 3, 200)});
  {
    // Named before it arrives: nothing until the first step after it does.
    SplatScene s(names("splat", {"ball"}));
    s.scene.step();
    EXPECT_EQ(s.draw(), nullptr);
    EXPECT_EQ(s.state().opened, 0);
    const Bytes bundle = writers::writeBundle({{"ball", file}});
    ASSERT_EQ(s.scene.pool.take(bundle.data(), bundle.size()), 0);
    EXPECT_EQ(s.draw(), nullptr);
    s.scene.step();
    ASSERT_NE(s.draw(), nullptr);
    EXPECT_EQ(s.state().count, 2u);
    EXPECT_EQ(s.state().inPlace, 1);
    Vec3 lo, hi;
    ASSERT_TRUE(splatBounds(*s.scene.space, s.entity(), lo, hi));
    EXPECT_NEAR(lo.x, -0.1 * 4096, 2);
    EXPECT_NEAR(hi.z, 3.1 * 4096, 2);

    // Another name opens another set under a new key; a missing one shows nothing.
    const u32 key = s.state().set.key;
    ASSERT_TRUE(s.scene.pool.put("other"_h, file.data(), file.size()));
    ASSERT_TRUE(s.scene.space->setName(s.entity().id, "splat"_h, "other"_h));
    s.scene.step();
    EXPECT_EQ(s.state().count, 2u);
    EXPECT_NE(s.state().set.key, key);
    ASSERT_TRUE(s.scene.space->setName(s.entity().id, "splat"_h, "gone"_h));
    s.scene.step();
    EXPECT_EQ(s.draw(), nullptr);
    EXPECT_FALSE(splatBounds(*s.scene.space, s.entity(), lo, hi));
  }
  {
    // A built-in at an address not 4-aligned is not used in place.
    std::vector<u8> shifted(file.size() + 1);
    std::memcpy(shifted.data() + 1, file.data(), file.size());
    SplatScene s(names("splat", {"odd"}));
    ASSERT_TRUE(s.scene.library.add("odd"_h, shifted.data() + 1, file.size()));
    splat::open(*s.scene.space, s.entity());
    EXPECT_EQ(s.state().opened, 1);
    EXPECT_EQ(s.state().count, 0u);
    EXPECT_EQ(s.draw(), nullptr);
  }
  {
    // A set used in place is opened again, under a new key, when the pool changes under it.
    SplatScene s(names("splat", {"ball"}));
    ASSERT_TRUE(s.scene.pool.put("ball"_h, file.data(), file.size()));
    s.scene.step();
    const u32 key = s.state().set.key;
    ASSERT_TRUE(s.scene.pool.put("unrelated"_h, file.data(), file.size()));
    ASSERT_NE(s.draw(), nullptr);
    EXPECT_NE(s.state().set.key, key);
    EXPECT_EQ(s.state().splats,
              reinterpret_cast<const Splat*>(s.scene.library.find("ball"_h)->bytes));
  }
}

TEST(SplatKind, the_instance_its_set_and_its_fallback_mesh) {
  struct Case {
    const char* name;
    Bytes props;
    int mode;
    Num brightness;
    u8 red;
    bool set;
  };
  const Case cases[] = {
      {"plain", {}, 2, kOne, 200, true},
      {"twenty is sixteen", nums("brightness", {20 * kOne}), 1, 16 * kOne, 255, true},
      {"half", nums("brightness", {kOne / 2}), 2, kOne / 2, 100, true},
      {"none is black", nums("brightness", {0}), 2, 0, 0, true},
      {"no set in the lowest look", {}, 0, kOne, 200, false},
  };
  std::vector<Splat> blobs;
  for (int i = 0; i < 3000; ++i) blobs.push_back(blob(0.001f * i, 0, 0, 200));
  const Bytes file = writers::writeSplats(blobs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplatScene s(names("splat", {"ball"}) + nums("bias", {7 * kOne}) + c.props, 1 << 20, 1 << 17);
    ASSERT_TRUE(s.scene.pool.put("ball"_h, file.data(), file.size()));
    s.scene.step();
    const Instance* in = s.draw(c.mode);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->flags, kUnlit);
    EXPECT_EQ(in->bias, 7);
    EXPECT_EQ(in->splats != nullptr, c.set);
    EXPECT_EQ(s.state().set.brightness, c.brightness);
    ASSERT_EQ(in->triangleCount, 2048);
    ASSERT_EQ(in->vertexCount, 3 * 2048);
    for (int t : {0, 2047}) {
      EXPECT_EQ(in->triangles[t].a, 3 * t);
      EXPECT_EQ(in->triangles[t].c, 3 * t + 2);
      EXPECT_EQ(in->triangles[t].flags, 1);
    }
    const Vertex& v = in->vertices[0];
    EXPECT_EQ(v.r, c.red);
    EXPECT_EQ(v.a, 255);
    // Facing the camera: right x up is +z with the eye's default rows; the top corner lies up
    // by the blob's size, its scales' sum by 1.2 grown by the root of 3000 / 2048.
    EXPECT_EQ(v.nz, 127);
    EXPECT_NEAR(v.y, 0.15 * 1.2 * std::sqrt(3000.0 / 2048) * 1024, 2);
    EXPECT_EQ(in->vertices[3].x, static_cast<i16>(0.001f * (3000 / 2048) * 1024));
  }
  // A full frame counts the instance it could not add.
  SplatScene s(names("splat", {"ball"}), 1 << 20, 1 << 17);
  ASSERT_TRUE(s.scene.pool.put("ball"_h, file.data(), file.size()));
  s.scene.step();
  s.f.clear();
  s.f.frame->instanceCount = kMaxInstances;
  const u32 before = stats.instancesShort;
  splatDraw(*s.scene.space, s.entity(), *s.f.frame, s.f.arena, 2);
  EXPECT_EQ(stats.instancesShort, before + 1);
}

TEST(SplatKind, records_that_are_not_finite_draw_and_sort_safely) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Splat> blobs = {blob(0, 0, -2, 1), blob(nan, 0, 0, 2), blob(0, 0, -inf, 3),
                              blob(0, 0, -8, 4), blob(0, 0, inf, 5), blob(0, 0, -5, 6)};
  blobs[3].scale[1] = inf;
  blobs[5].scale[0] = nan;
  const Bytes file = writers::writeSplats(blobs);
  SplatScene s(names("splat", {"odd"}));
  ASSERT_TRUE(s.scene.pool.put("odd"_h, file.data(), file.size()));
  s.scene.step();
  ASSERT_EQ(s.state().count, 6u);
  const Instance* in = s.draw();
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->triangleCount, 6);
  EXPECT_EQ(in->vertices[3 * 1].x, 0) << "a centre that is not finite stands at 0";
  EXPECT_NEAR(in->vertices[3 * 5].y, 0.004 * 1024, 1) << "a size that is not finite is the least";
  Vec3 lo, hi;
  ASSERT_TRUE(splatBounds(*s.scene.space, s.entity(), lo, hi));
  EXPECT_NEAR(lo.z, -8 * 4096, 1) << "a scale that is not finite adds nothing";
  EXPECT_NEAR(hi.z, -1.9 * 4096, 2);

  const float row[4] = {0, 0, 1, 0};
  std::vector<u32> order(6, 99), counters(splat::kSortBuckets);
  std::vector<u16> keys(6);
  const u32 front = splat::sort(in->splats->splats, in->splats->count, row, 0.1f, order.data(),
                                keys.data(), counters.data());
  ASSERT_EQ(front, 3u);
  EXPECT_EQ(order[0], 3u);
  EXPECT_EQ(order[1], 5u);
  EXPECT_EQ(order[2], 0u);
}

}  // namespace splat_kind_tests
}  // namespace vk
