// The generate kind: what one thing is, and when generators are made again: never for their
// placement, at once for their other properties or their terrain, and every later generator
// with a changed one.
#include <gtest/gtest.h>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/world/levels.h"
#include "tests/engine/world/generate_fixture.h"

namespace zoket::generate_kind_tests {

using namespace vk;
using namespace vk::literals;
using generate_fixture::Gens;
using writers::names;
using writers::nums;
using writers::operator+;

// A generate row with the scatter pattern and 4 m spacing; any extra properties are chained onto
// the end through `more`.
writers::EntityRow scatter(const char* name, writers::Bytes more = {}) {
  return {name, "generate", "",
          names("pattern", {"scatter"}, nums("spacing", {4 * kOne}, std::move(more)))};
}

// `thingOf` reads the shape from `shapeKey` and the half sizes from `sizeKey`. A model name forces
// shape 4 even when a shape is given, but under the "other" keys the model is ignored. "other
// none" sets `none` and, with no otherEach given, takes its sizes from "each". All-zero sizes come
// out as 1, not 0.
TEST(GenerateKind, ThingsTakeTheirShapeAndHalfSizes) {
  struct Case {
    const char* name;
    writers::Bytes props;
    u32 shapeKey, sizeKey;
    u8 shape;
    i32 x, y, z;
    u8 none;
  };
  const std::vector<Case> cases = {
      {"each [3]", nums("each", {3 * kOne}), "shape"_h, "each"_h, 0, 96, 32, 96, 0},
      {"each [0, 0, 0]", nums("each", {0, 0, 0}), "shape"_h, "each"_h, 0, 1, 1, 1, 0},
      {"each [600, 100, 600]", nums("each", {600 * kOne, 100 * kOne, 600 * kOne}), "shape"_h,
       "each"_h, 0, 16384, 1920, 16384, 0},
      {"nothing given", {}, "shape"_h, "each"_h, 0, 32, 32, 32, 0},
      {"a model wins over the shape", names("model", {"tree"}, names("shape", {"cone"})), "shape"_h,
       "each"_h, 4, 32, 32, 32, 0},
      {"the other is never a model", names("model", {"tree"}, names("other", {"cone"})), "other"_h,
       "otherEach"_h, 3, 32, 32, 32, 0},
      {"other none, sized as each", names("other", {"none"}, nums("each", {2 * kOne, kOne})),
       "other"_h, "otherEach"_h, 0, 64, 32, 64, 1},
      {"tiers", names("shape", {"tiers"}), "shape"_h, "each"_h, 6, 32, 32, 32, 0},
  };
  for (const Case& c : cases) {
    // The bytes are copied into a local vector so that `Props` points at storage that lives
    // through the checks. `used` is 16-bit, so the property blobs must stay under 65536 bytes.
    std::vector<u8> bytes = c.props;
    Props props;
    props.bytes = bytes.data();
    props.used = static_cast<u16>(bytes.size());
    const gen::Item t = gen::thingOf(props, c.shapeKey, c.sizeKey);
    EXPECT_EQ(t.shape, c.shape) << c.name;
    EXPECT_EQ(t.halfX, c.x) << c.name;
    EXPECT_EQ(t.halfY, c.y) << c.name;
    EXPECT_EQ(t.halfZ, c.z) << c.name;
    EXPECT_EQ(t.none, c.none) << c.name;
  }
}

TEST(GenerateKind, PlacementNeverRemakesWhileOtherPropertiesDo) {
  struct Case {
    const char* name;
    writers::Bytes change;
    bool remakes;
  };
  const std::vector<Case> cases = {
      {"at", nums("at", {kOne, 0, 0}), false},
      {"turn", nums("turn", {45 * kOne}), false},
      {"scale", nums("scale", {2 * kOne}), false},
      {"hidden", nums("hidden", {kOne}), false},
      {"seed", nums("seed", {3 * kOne}), true},
      {"palette", nums("palette", {kOne, 2 * kOne, 3 * kOne}), true},
      {"colour", writers::colour("colour", 1, 2, 3), true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh scene, so every store starts with `finishes` at 1 from its load and
    // the counts compare cleanly.
    Gens g({scatter("a"), scatter("b"), scatter("c")});
    // One step before the change lets the load settle, so the next step reacts only to the
    // property set on "b".
    g.scene.step();
    ASSERT_TRUE(g.set("b", c.change)) << c.name;
    g.scene.step();
    EXPECT_EQ(g.store("a").finishes, 1u) << c.name << ": an earlier generator stays";
    EXPECT_EQ(g.store("b").finishes, c.remakes ? 2u : 1u) << c.name;
    EXPECT_EQ(g.store("c").finishes, c.remakes ? 2u : 1u) << c.name << ": every later one follows";
    // A further step with no change must not make anything again: a changed property causes
    // exactly one remake.
    g.scene.step();
    EXPECT_EQ(g.store("c").finishes, c.remakes ? 2u : 1u) << c.name << ": once";
  }
}

TEST(GenerateKind, TheTerrainItStandsOnRemakesItOnce) {
  Gens g({{"ground", "terrain", "", nums("size", {64 * kOne})},
          scatter("g", names("on", {"ground"}))});
  const gen::GenState& s = g.store();
  ASSERT_EQ(s.finishes, 1u);
  // A generator standing on a terrain records a non-zero key for it; the step that follows, with
  // nothing changed, must leave `finishes` at 1.
  ASSERT_NE(s.terrainKey, 0u);
  g.scene.step();
  ASSERT_EQ(s.finishes, 1u);
  ASSERT_TRUE(g.set("ground", nums("height", {2 * kOne})));
  g.scene.step();
  EXPECT_EQ(s.finishes, 2u);
  ASSERT_TRUE(g.set("ground", nums("at", {kOne, 0, 0})));
  g.scene.step();
  EXPECT_EQ(s.finishes, 3u) << "the key covers all of the terrain's properties";
  // "on" is cleared straight on the entity's props, and two steps run. The single extra finish and
  // the zeroed key show that dropping the terrain remakes once, not once per step.
  ASSERT_TRUE(g.entity().props.clear("on"_h));
  g.scene.step();
  g.scene.step();
  EXPECT_EQ(s.finishes, 4u);
  EXPECT_EQ(s.terrainKey, 0u);
}

// Even after the first generator is deleted, a change to "b" still remakes it, so the walk over
// generators does not depend on the earlier one existing.
TEST(GenerateKind, TheNextGeneratorWalksWhenTheFirstIsGone) {
  Gens g({scatter("a"), scatter("b")});
  ASSERT_TRUE(g.scene.apply(writers::writeOperations({{writers::kDelete, "a"}})));
  ASSERT_TRUE(g.set("b", nums("seed", {5 * kOne})));
  g.scene.step();
  EXPECT_EQ(g.store("b").finishes, 2u);
}

// With the model asset absent, parts still take the model shape and are all counted in
// `modelParts`. Nothing is meshed for them and nothing is drawn, yet `generatedPart` still reports
// part 0, so the parts stay solid.
TEST(GenerateKind, AMissingModelStillMakesSolidModelParts) {
  Gens g({scatter("g", names("model", {"absent"}))});
  const gen::GenState& s = g.store();
  ASSERT_GT(s.count, 0);
  EXPECT_EQ(s.parts[0].shape, gen::kModel);
  EXPECT_EQ(s.modelParts, s.count);
  EXPECT_EQ(s.modelReady, 0);
  EXPECT_EQ(s.chunkCount > 0 ? s.chunks[0].main[3] : 0u, 0u) << "model parts are not meshed";
  EXPECT_EQ(g.draw().instanceCount, 0);
  Vec3 centre, size;
  int kind = -1;
  EXPECT_TRUE(generatedPart(*g.scene.space, g.entity().id, 0, centre, size, kind));
}

}  // namespace zoket::generate_kind_tests
