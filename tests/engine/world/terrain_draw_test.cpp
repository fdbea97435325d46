// Drawing terrains: which squares go fine, coarse or not at all by the eye's distance, where
// skirts are needed, the whole meshes from afar, the smallest screens' limits, the keys the
// renderer keeps meshes under and a drape that leaves the pool between a step and a draw.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "engine/world/terrain.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/picture_writer.h"

namespace zoket::terrain_draw_tests {

using namespace vk;
using namespace vk::literals;
using vk::terrain::TerrainSquare;
using vk::terrain::TerrainState;
using writers::Bytes;
using writers::nums;
using writers::operator+;

struct Drawn {
  fixtures::Scene scene{32 << 20, 1 << 20};
  fixtures::FrameFixture f{1 << 20};

  explicit Drawn(const Bytes& props, const std::vector<std::pair<std::string, Bytes>>& put = {}) {
    for (const auto& [name, bytes] : put) {
      EXPECT_TRUE(scene.pool.put(fnv1a(name), bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(scene.load({{"ground", "terrain", "", props}}));
  }
  Entity& entity() { return *scene.find("ground"); }
  const TerrainState& state() { return *static_cast<TerrainState*>(entity().state); }

  // Draws the terrain alone from an eye at `eye` (metres) in the terrain's own frame.
  std::vector<Instance> draw(Vec3 eye, int detail = 2, Num far = 262144) {
    f.clear();
    f.frame->far = far;
    scene.space->drawPlacement = Mat34{};
    scene.space->eye.point = eye;
    terrain::terrainDraw(*scene.space, entity(), *f.frame, f.arena, detail);
    return {f.frame->instances, f.frame->instances + f.frame->instanceCount};
  }
  // The square whose level range an instance draws, and which level; -1 when none.
  std::pair<int, int> squareOf(const Instance& in) {
    const TerrainState& st = state();
    for (int s = 0; s < st.squareCount; ++s) {
      for (int lv = 0; lv < 2; ++lv) {
        if (in.vertices == st.vertices + st.squares[s].vertexStart[lv]) return {s, lv};
      }
    }
    return {-1, -1};
  }
};

Vec3 metres(int x, int y, int z) {
  return {x * kOne, y * kOne, z * kOne};
}

// 256 m of flat ground at 2 m cells: 8 x 8 squares of 32 m, their centres at -112 + 32 k.
Bytes wide(Bytes more = {}) {
  return nums("size", {256 * kOne}, nums("height", {0}, std::move(more)));
}

TEST(TerrainDraw, SquaresGoCoarsePastFarAndSkirtsFollowTheirNeighbours) {
  Drawn d(wide());
  // The eye 24 m above the middle of square (3, 3), seeing 1 km.
  const std::vector<Instance> drawn = d.draw(metres(-16, 24, -16), 2, 1000 * kOne);
  const TerrainState& st = d.state();
  std::vector<int> level(64, -1);
  std::vector<u16> triangles(64, 0);
  for (const Instance& in : drawn) {
    const auto [s, lv] = d.squareOf(in);
    if (s < 0) continue;
    level[s] = lv;
    triangles[s] = in.triangleCount;
  }
  struct Case {
    const char* name;
    int square;
    int level;
    bool skirts;
  };
  const std::vector<Case> cases = {
      {"straight under the eye, among fine neighbours", 3 * 8 + 3, terrain::kFine, false},
      {"40 m off, beside a coarse square", 3 * 8 + 4, terrain::kFine, true},
      {"51 m off", 4 * 8 + 4, terrain::kCoarse, true},
      {"on the region's edge", 3 * 8 + 0, terrain::kCoarse, true},
  };
  for (const Case& c : cases) {
    const TerrainSquare& sq = st.squares[c.square];
    EXPECT_EQ(level[c.square], c.level) << c.name;
    const u32 all = sq.triangleCount[c.level];
    EXPECT_EQ(triangles[c.square], c.skirts ? all : all - sq.skirtTriangleCount[c.level]) << c.name;
  }
  // Seeing 64 m, a square 99 m off is left out.
  for (const Instance& in : d.draw(metres(-16, 24, -16))) EXPECT_NE(d.squareOf(in).first, 3 * 8);

  // Nearest first, each at its own centre.
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(d.squareOf(drawn[0]).first, 3 * 8 + 3);
  const TerrainSquare& under = st.squares[3 * 8 + 3];
  EXPECT_EQ(drawn[0].placement.t.x, under.centreX * 64);
  EXPECT_EQ(drawn[0].placement.t.z, under.centreZ * 64);
}

TEST(TerrainDraw, FarAwayTheWholeMeshesStandIn) {
  Drawn d(wide(nums("water", {kOne})));
  struct Case {
    const char* name;
    Vec3 eye;
    int whole;  // -1: squares
  };
  const TerrainState& st = d.state();
  const std::vector<Case> cases = {
      {"over the ground", metres(0, 10, 0), -1},
      {"49 m off its edge", metres(128 + 49, 0, 0), 0},
      {"past 16 km", metres(128 + 17000, 0, 0), 1},
  };
  for (const Case& c : cases) {
    const std::vector<Instance> drawn = d.draw(c.eye, 2, 100000 * kOne);
    ASSERT_FALSE(drawn.empty()) << c.name;
    if (c.whole < 0) {
      EXPECT_GE(d.squareOf(drawn[0]).first, 0) << c.name;
      continue;
    }
    const terrain::WholeMesh& w = st.whole[c.whole];
    ASSERT_EQ(drawn.size(), 2u) << c.name << ": ground and water";
    EXPECT_EQ(drawn[0].vertices, st.vertices + w.vertexStart) << c.name;
    EXPECT_EQ(drawn[0].triangleCount, w.triangleCount) << c.name;
    EXPECT_EQ(drawn[1].triangleCount, w.waterTriangleCount) << c.name;
    // Shrunk to fit its vertices, scaled back up by the instance.
    EXPECT_GT(w.shrink, 1) << c.name;
    EXPECT_EQ(drawn[0].placement.m[0], w.shrink * kOne) << c.name;
    EXPECT_EQ(drawn[0].placement.t.y, w.centreY * 64) << c.name;
    EXPECT_EQ(drawn[1].opacity, 204) << c.name;
    EXPECT_EQ(drawn[1].waterOpacity, 204) << c.name;
    EXPECT_NE(drawn[1].sea, nullptr) << c.name;
  }
  // Past the view distance nothing is drawn.
  EXPECT_TRUE(d.draw(metres(128 + 30, 0, 0), 2, 20 * kOne).empty());
}

TEST(TerrainDraw, TheSmallestScreensDrawNoSeaNoTextureAndAFewSquares) {
  std::vector<u8> texture;
  for (int k = 0; k < 16; ++k) texture.insert(texture.end(), {10, 20, 30, 255});
  const Bytes picture = writers::writePicture(2, 2, std::vector<u8>(12, 100), 4, 4, texture);
  Drawn d(wide(nums("water", {kOne}, writers::names("drape", {"map"}))), {{"map", picture}});
  ASSERT_NE(d.state().drapeTexture, nullptr);

  const std::vector<Instance> full = d.draw(metres(0, 10, 0), 2);
  bool textured = false, sea = false;
  for (const Instance& in : full) {
    textured = textured || (in.textures != nullptr && in.uv != nullptr);
    sea = sea || in.sea != nullptr;
  }
  EXPECT_TRUE(textured);
  EXPECT_TRUE(sea);

  const std::vector<Instance> small = d.draw(metres(0, 10, 0), 0);
  u32 handed = 0, beforeLast = 0;
  std::set<int> squares;
  for (const Instance& in : small) {
    EXPECT_EQ(in.textures, nullptr);
    EXPECT_EQ(in.uv, nullptr);
    EXPECT_EQ(in.sea, nullptr);
    const int s = d.squareOf(in).first;
    if (s >= 0 && !squares.count(s)) {
      squares.insert(s);
      beforeLast = handed;
    }
    handed += in.triangleCount;
  }
  EXPECT_GT(handed, 2400u);
  EXPECT_LE(beforeLast, 2400u);
  EXPECT_LT(squares.size(), 64u);
}

TEST(TerrainDraw, AFullFrameIsCountedOnceAndStopsTheDraw) {
  Drawn d(wide());
  d.f.clear();
  Frame& frame = *d.f.frame;
  frame.instanceCount = kMaxInstances - 1;
  frame.instancesTouched = kMaxInstances - 1;
  const u32 before = stats.instancesShort;
  d.scene.space->eye.point = metres(0, 10, 0);
  terrain::terrainDraw(*d.scene.space, d.entity(), frame, d.f.arena, 2);
  EXPECT_EQ(frame.instanceCount, kMaxInstances);
  EXPECT_EQ(stats.instancesShort, before + 1);
}

TEST(TerrainDraw, KeysFollowTheMakeAndTheScene) {
  Drawn d(wide(nums("seed", {3 * kOne})));
  const auto keys = [&] {
    std::vector<std::pair<const Vertex*, u32>> out;
    for (const Instance& in : d.draw(metres(0, 10, 0))) out.push_back({in.vertices, in.key});
    return out;
  };
  const auto first = keys();
  ASSERT_FALSE(first.empty());
  for (const auto& [v, key] : first) EXPECT_NE(key, 0u);
  EXPECT_EQ(keys(), first) << "between frames";

  // A remake keeps its arrays and changes every key.
  ASSERT_TRUE(d.scene.apply(
      writers::writeOperations({{writers::kSet, "ground", nums("seed", {7 * kOne})}})));
  d.scene.step();
  EXPECT_EQ(d.state().makes, 2u);
  const auto remade = keys();
  ASSERT_EQ(remade.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(remade[k].first, first[k].first) << k;
    EXPECT_NE(remade[k].second, first[k].second) << k;
  }

  // Another scene in the same arena: a ground of another seed at the same addresses, made
  // once, has keys of its own.
  d.scene.arena.reset(0);
  ASSERT_TRUE(d.scene.load({{"ground", "terrain", "", wide(nums("seed", {9 * kOne}))}}));
  EXPECT_EQ(d.state().makes, 1u);
  const auto other = keys();
  ASSERT_EQ(other.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(other[k].first, first[k].first) << k;
    EXPECT_NE(other[k].second, first[k].second) << k;
  }
}

TEST(TerrainDraw, ADrapeDroppedFromThePoolIsNotReadAndTheNextStepRemakes) {
  std::vector<u8> texture;
  for (int k = 0; k < 64 * 64; ++k) texture.insert(texture.end(), {10, 20, 30, 255});
  const Bytes picture = writers::writePicture(2, 2, std::vector<u8>(12, 100), 64, 64, texture);
  Drawn d(
      wide(writers::names("drape", {"map"},
                          nums("colour", {40 * kOne, 180 * kOne, 40 * kOne}, nums("vary", {0})))),
      {{"map", picture}});
  const TerrainState& st = d.state();
  ASSERT_NE(st.drapeTexture, nullptr);
  EXPECT_EQ(st.vertices[0].r, 10);

  // The pool drops every asset no scene keeps to take one that fills it, over the drape.
  d.scene.pool.keep = [](void*, u32) { return false; };
  const std::vector<u8> filler(d.scene.pool.capacity - 64, 0xEE);
  ASSERT_TRUE(d.scene.pool.put(fnv1a("filler"), filler.data(), filler.size()));
  ASSERT_EQ(d.scene.library.find(fnv1a("map")), nullptr);

  for (const Instance& in : d.draw(metres(0, 10, 0))) {
    EXPECT_EQ(in.textures, nullptr);
    EXPECT_EQ(in.uv, nullptr);
  }
  d.scene.step();
  EXPECT_EQ(st.makes, 2u);
  EXPECT_EQ(st.drapeTexture, nullptr);
  EXPECT_EQ(st.vertices[0].r, 40);
  EXPECT_EQ(st.vertices[0].g, 180);
}

}  // namespace zoket::terrain_draw_tests
