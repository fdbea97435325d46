// The meshes of generated parts and their drawing: big boxes cut into pieces without inner
// faces, bottoms only where a part hovers, bands of windows that fade by day, chunks too large
// for their indices left out, model things drawn at their own scale from a model found again
// whenever the asset pool changes, and mesh keys that never meet another scene's.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "engine/world/solid.h"
#include "tests/engine/world/generate_fixture.h"
#include "tools/writers/model_writer.h"

namespace zoket::generate_mesh_tests {

using namespace vk;
using namespace vk::literals;
using generate_fixture::Gens;
using generate_fixture::partsOf;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// With fill none, the load generates nothing of its own, leaving the store for `fill` to set by
// hand.
writers::EntityRow bare(Bytes more = {}) {
  return {"g", "generate", "", names("fill", {"none"}, std::move(more))};
}

// The main-mesh vertices of a chunk.
std::vector<Vertex> mainOf(const gen::GenState& s, int chunk) {
  const gen::Chunk& c = s.chunks[chunk];
  // `main[0]` is the first vertex of the chunk's main mesh and `main[2]` its vertex count, as the
  // slice taken here uses them.
  return std::vector<Vertex>(s.vertices + c.main[0], s.vertices + c.main[0] + c.main[2]);
}

// Counts the vertices whose normal y equals `ny` and divides by 4, taking each face as a
// four-vertex quad; −127 selects downward faces.
int facesUp(const std::vector<Vertex>& v, int ny) {
  int n = 0;
  for (const Vertex& x : v) n += x.ny == ny ? 1 : 0;
  return n / 4;
}

TEST(GenerateMesh, BigBoxesAreCutWithoutInnerFaces) {
  Gens g({bare()});
  g.fill({gen::part(0, 640, 0, 1280, 640, 256, 0, 0, 0, 0)});
  const gen::GenState& s = g.store();
  // Its square footprint spans 3 x 3 chunks; the pieces lie in the middle row.
  ASSERT_EQ(s.chunkCount, 9);
  // The three widths add up to 2560, twice the half-width of 1280, so the box's full width is
  // split into thirds with the remainder put on the last piece. Vertex x is in sixteenths of a
  // part unit, hence the `* 16`.
  const int widths[3] = {853, 853, 854};
  const int sides[3] = {1, 0, 1};  // x faces: the ends only
  for (int k = 0; k < 3; ++k) {
    const std::vector<Vertex> v = mainOf(s, 3 + k);
    ASSERT_FALSE(v.empty()) << k;
    i32 low = 1 << 30, high = -(1 << 30);
    int xFaces = 0;
    for (const Vertex& x : v) {
      low = std::min<i32>(low, x.x);
      high = std::max<i32>(high, x.x);
      xFaces += x.nx != 0 ? 1 : 0;
    }
    EXPECT_EQ(high - low, widths[k] * 16) << "piece " << k;
    EXPECT_EQ(xFaces / 4, sides[k]) << "piece " << k;
    // Only the middle row of chunks, 3 to 5, holds pieces; the rows 0–2 and 6–8 that the footprint
    // also touches stay empty.
    EXPECT_TRUE(mainOf(s, k).empty() && mainOf(s, 6 + k).empty()) << k;
  }
}

TEST(GenerateMesh, OnlyHoveringPartsHaveABottom) {
  struct Case {
    const char* name;
    i32 bottom;  // u above the kerb
    int bottoms;
  };
  const Case cases[] = {{"resting", 0, 0}, {"16 u up", 16, 0}, {"17 u up", 17, 1}};
  for (const Case& c : cases) {
    Gens g({bare(nums("kerb", {kOne / 8}))});
    // The part's centre sits 64 above its bottom, and its bottom sits `c.bottom` above the 8-unit
    // kerb (1/8 m). A gap of 16 units still counts as resting, so no bottom face is made; 17 units
    // gets one.
    g.fill({gen::part(0, 8 + c.bottom + 64, 0, 64, 64, 64, 0, 0, 0, 0)});
    EXPECT_EQ(facesUp(mainOf(g.store(), 0), -127), c.bottoms) << c.name;
  }
}

// Window quads of a store: rows seen from the part's bottom, in the lit mesh and as dark glass.
struct Windows {
  std::set<int> rows;
  int lit = 0;
};

// `lit` is the number of quads in the window mesh. For each quad's first vertex, `row` turns the
// sixteenth-unit y, relative to the chunk centre, into a height above the part's bottom and
// divides it by the storey height. Vertical main-mesh quads with red below 150 are counted as
// unlit glass.
Windows windowsOf(const gen::GenState& s, const gen::Part& p, i32 storey) {
  Windows w;
  const gen::Chunk& c = s.chunks[0];
  w.lit = static_cast<int>(c.window[2] / 4);
  const auto row = [&](const Vertex* v) {
    const i32 y = c.centreY * 16 + v->y - (p.y - p.halfY) * 16;
    w.rows.insert(y / (storey * 16));
  };
  for (u32 i = 0; i < c.window[2]; i += 4) row(s.vertices + c.window[0] + i);
  for (u32 i = 0; i < c.main[2]; i += 4) {
    const Vertex* v = s.vertices + c.main[0] + i;
    if (v->ny == 0 && v->r < 150) row(v);  // the dark glass
  }
  return w;
}

TEST(GenerateMesh, WindowsComeInRowsOfStoreys) {
  Gens tower({bare(nums("windows", {3 * kOne, kOne * 3 / 10}))});
  const gen::Part p = gen::part(0, 768, 0, 256, 768, 256, 0, 0, 0, 0);
  tower.fill({p});
  const Windows w = windowsOf(tower.store(), p, 192);
  // The tower is 1536 units tall and its storeys are 192, making 8 bands; windows fill rows 1 to 6
  // only.
  EXPECT_EQ(w.rows, (std::set<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_GT(w.lit, 0);

  // A model box 0.3 m tall with storeys of 0.26 m has one row, from the ground.
  Gens small({bare(nums("windows", {1065}))});
  const gen::Part q = gen::part(0, 9, 0, 32, 9, 32, 0, 0, 0, 0);
  small.fill({q});
  EXPECT_EQ(windowsOf(small.store(), q, 16).rows, (std::set<int>{0}));

  // A face 1 m wide with bays of 1.8 m still has one bay a row.
  Gens narrow({bare(nums("windows", {3 * kOne, kOne}))});
  const gen::Part n = gen::part(0, 768, 0, 32, 768, 32, 0, 0, 0, 0);
  narrow.fill({n});
  // The window mesh holds 4 vertices for each of 4 faces × 6 rows × 1 bay, which is 96.
  EXPECT_EQ(narrow.store().chunks[0].window[2], 4u * 6 * 4) << "4 faces, 6 rows, 1 bay";
}

TEST(GenerateMesh, DimWindowsFadeByDay) {
  struct Case {
    const char* name;
    Num dim, daylight;
    bool shown;
    u8 emission;
  };
  // Daylight 819 is dusk. A dim of 1 hides the windows in full day, while a dim of 0 keeps them in
  // full day. Whenever the windows are shown, they are one instance with emission 40.
  const Case cases[] = {
      {"dim 1 at dusk", kOne, 819, true, 40},
      {"dim 1 by day", kOne, kOne, false, 0},
      {"dim 0 by day", 0, kOne, true, 40},
  };
  for (const Case& c : cases) {
    Gens g({bare(nums("windows", {3 * kOne, kOne}) + nums("dim", {c.dim}))});
    g.fill({gen::part(0, 768, 0, 256, 768, 256, 0, 0, 0, 0)});
    const Frame& f = g.draw(2, {0, 0, 30 * kOne}, c.daylight);
    int windows = 0;
    for (i32 i = 0; i < f.instanceCount; ++i) {
      if (f.instances[i].emission != 0 || f.instances[i].emissive[0] != 0) {
        ++windows;
        EXPECT_EQ(f.instances[i].emission, c.emission) << c.name;
      }
    }
    EXPECT_EQ(windows, c.shown ? 1 : 0) << c.name;
  }
}

TEST(GenerateMesh, AChunkTooLargeIsLeftOutWhileItsNeighboursDraw) {
  std::vector<gen::Part> parts;
  // 2916 hovering boxes of 24 vertices in one 16 m square: 69984 vertices.
  for (int i = 0; i < 54; ++i) {
    for (int j = 0; j < 54; ++j)
      parts.push_back(gen::part(i * 16, 40, j * 16, 4, 4, 4, 0, 0, 0, 0));
  }
  // This extra box lies far from the grid of small boxes, so it lands in a second chunk that must
  // still draw. "most" is raised so that all 2917 parts are kept.
  parts.push_back(gen::part(1024 + 512, 40, 0, 64, 4, 64, 0, 0, 0, 0));
  Gens g({bare(nums("most", {4096 * kOne}))});
  g.fill(parts);
  const gen::GenState& s = g.store();
  ASSERT_EQ(s.chunkCount, 2);
  EXPECT_EQ(s.chunks[0].tooLarge, 1);
  EXPECT_EQ(s.chunks[0].main[3], 0u);
  EXPECT_EQ(s.chunks[1].tooLarge, 0);
  const Frame& f = g.draw(2, {0, 0, 0});
  ASSERT_EQ(f.instanceCount, 1);
  EXPECT_EQ(f.instances[0].vertexCount, 24);
  // Still solid where it is not drawn.
  Num height = 0;
  // The oversized chunk is not drawn, yet the ground query still finds the small box tops at 40 +
  // 4 = 44 units, which is 44 * 64 in Num.
  parts::generatedGround(*g.scene.space, g.entity(), {0, 0, 0}, 4 * kOne, kOne, height, nullptr,
                         nullptr);
  EXPECT_EQ(height, 44 * 64);
}

TEST(GenerateMesh, FarChunksDrawTheirLargerPartsFirst) {
  Gens g({bare()});
  g.fill(
      {gen::part(0, 8, 0, 4, 4, 4, 0, 0, 0, 0), gen::part(0, 300, 0, 300, 300, 300, 0, 0, 0, 0)});
  const gen::GenState& s = g.store();
  // The large part's faces come first, so a prefix of them draws it alone.
  EXPECT_EQ(s.chunks[0].mainTiers[0], 10u);
  EXPECT_EQ(s.chunks[0].main[3], 10u + 10u);
  const Frame& near = g.draw(2, {0, 0, 20 * kOne});
  ASSERT_EQ(near.instanceCount, 1);
  EXPECT_EQ(near.instances[0].drawCount, 0) << "near: all of it";
  // At 2000 m, with the drawing distance widened to 4000 m, only that 10-entry prefix is drawn. A
  // draw count of 0 at close range means the whole mesh.
  const Frame& far = g.draw(2, {0, 0, 2000 * kOne}, kOne, 4000 * kOne);
  ASSERT_EQ(far.instanceCount, 1);
  EXPECT_EQ(far.instances[0].drawCount, 10) << "2 km off: the tiers above the smallest";
  // Without widening `far`, the frame's own drawing distance stops short of 2000 m, so nothing is
  // drawn.
  EXPECT_EQ(g.draw(2, {0, 0, 2000 * kOne}).instanceCount, 0) << "past the drawing distance";
}

TEST(GenerateMesh, TheSmallestScreensDrawWithinTheirBudget) {
  Gens g({{"g", "generate", "",
           nums("size", {120 * kOne, 120 * kOne}) + nums("windows", {3 * kOne, kOne / 2})}});
  const auto triangles = [](const Frame& f, bool windows) {
    u32 n = 0;
    for (i32 i = 0; i < f.instanceCount; ++i) {
      if ((f.instances[i].emission != 0) == windows) n += f.instances[i].triangleCount;
    }
    return n;
  };
  // Mode 2 at daylight 0 sets the baseline: more than 2400 non-window triangles, plus lit windows.
  const Frame& modern = g.draw(2, {0, 0, 0}, 0, 200 * kOne);
  const u32 all = triangles(modern, false);
  ASSERT_GT(all, 2400u);
  ASSERT_GT(triangles(modern, true), 0u);
  const Frame& small = g.draw(0, {0, 0, 0}, 0, 200 * kOne);
  const Instance& last = small.instances[small.instanceCount - 1];
  // In mode 0, the triangles of every instance except the last must fit the 2400 budget, and fewer
  // non-window triangles are drawn than in mode 2.
  EXPECT_LE(triangles(small, false) + triangles(small, true) - last.triangleCount, 2400u);
  EXPECT_LT(triangles(small, false), all);
}

// A one-triangle model; `tall` moves its vertices so that two versions differ.
Bytes model(i16 tall = 1024) {
  // The three vertices sit at x 0, 512 and 1024, and only the third's y depends on `tall`. A
  // single root bone with no parent is enough for the writer.
  writers::ModelSpec spec;
  for (int i = 0; i < 3; ++i) {
    Vertex v;
    v.x = static_cast<i16>(512 * i);
    v.y = static_cast<i16>(i == 2 ? tall : 0);
    spec.vertices.push_back(v);
  }
  spec.triangles.push_back({0, 1, 2, 0});
  spec.bones = {{-1, {0, 0, 0, 4096}, {0, 0, 0}, "root"}};
  return writers::writeModel(spec);
}

writers::EntityRow trees(Bytes more = {}) {
  // A 4 m square scattered with 1 × 2 × 1 m things; the tests below expect 4 placements from it.
  return {"g", "generate", "",
          names("pattern", {"scatter"}, names("model", {"tree"}, std::move(more))) +
              nums("size", {4 * kOne, 4 * kOne}) + nums("each", {kOne, 2 * kOne, kOne})};
}

std::vector<Mat34> modelPlacements(Gens& g) {
  const Frame& f = g.draw();
  std::vector<Mat34> out;
  for (i32 i = 0; i < f.instanceCount; ++i) {
    // Only the one-triangle model draws as an instance with exactly one triangle, which separates
    // model placements from the other meshes.
    if (f.instances[i].triangleCount == 1) out.push_back(f.instances[i].placement);
  }
  return out;
}

TEST(GenerateMesh, ModelThingsDrawAtTheirOwnScale) {
  const Bytes m = model();
  Gens one({trees()});
  ASSERT_TRUE(one.scene.pool.put("tree"_h, m.data(), m.size()));
  one.scene.step();
  Gens two({trees(nums("scales", {2 * kOne, 2 * kOne}))});
  ASSERT_TRUE(two.scene.pool.put("tree"_h, m.data(), m.size()));
  two.scene.step();
  const std::vector<Mat34> a = modelPlacements(one), b = modelPlacements(two);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  // Scales of 2 double the placement entry `m[4]` from `kOne` to `2 * kOne`.
  EXPECT_EQ(a[0].m[4], kOne);
  EXPECT_EQ(b[0].m[4], 2 * kOne);
}

TEST(GenerateMesh, TheModelIsFoundAgainWhenThePoolChanges) {
  Gens g({trees()});
  const gen::GenState& s = g.store();
  // The stamp and a hash of the raw part table are taken before any model arrives, so the end of
  // the test can show that the model coming and going never remade the parts.
  const u32 stamp = parts::generatedStamp(g.entity());
  const u32 table = fnv1a(s.parts, sizeof(gen::Part) * s.count);
  ASSERT_EQ(s.modelReady, 0);
  EXPECT_TRUE(modelPlacements(g).empty()) << "not yet received";

  const Bytes first = model(1024);
  ASSERT_TRUE(g.scene.pool.put("tree"_h, first.data(), first.size()));
  // Putting the asset into the pool does not bind it by itself; a scene step is needed before the
  // model draws.
  EXPECT_TRUE(modelPlacements(g).empty()) << "drawn before the next tick binds it";
  g.scene.step();
  ASSERT_EQ(modelPlacements(g).size(), 4u) << "arrived after the scene";
  EXPECT_EQ(g.frame->instances[0].vertices[2].y, 1024);

  const Bytes second = model(2048);
  ASSERT_TRUE(g.scene.pool.put("tree"_h, second.data(), second.size()));
  // Replacing an asset that is already bound shows up at the very next draw, with no step in
  // between, and the new vertex height comes through.
  ASSERT_EQ(modelPlacements(g).size(), 4u) << "replaced, shown at the next draw";
  EXPECT_EQ(g.frame->instances[0].vertices[2].y, 2048);

  // Dropped: an empty asset of the name, and its old room written over.
  ASSERT_TRUE(g.scene.pool.put("tree"_h, nullptr, 0));
  const Bytes junk(second.size(), 0xEE);
  ASSERT_TRUE(g.scene.pool.put("junk"_h, junk.data(), junk.size()));
  // After the asset is emptied and a step runs, nothing is drawn and `modelReady` returns to 0.
  g.scene.step();
  EXPECT_TRUE(modelPlacements(g).empty());
  EXPECT_EQ(s.modelReady, 0);
  EXPECT_EQ(parts::generatedStamp(g.entity()), stamp);
  EXPECT_EQ(fnv1a(s.parts, sizeof(gen::Part) * s.count), table);
}

TEST(GenerateMesh, ASceneLoadedAgainIntoTheSameArenaGetsOtherKeys) {
  const auto keys = [](Gens& g) {
    std::set<u32> out;
    const Frame& f = g.draw();
    for (i32 i = 0; i < f.instanceCount; ++i) out.insert(f.instances[i].key);
    return out;
  };
  const auto scatter = [](Num seed) {
    return std::vector<writers::EntityRow>{
        {"g", "generate", "", names("pattern", {"scatter"}) + nums("seed", {seed})}};
  };
  Gens g(scatter(kOne));
  const std::set<u32> before = keys(g);
  ASSERT_FALSE(before.empty());
  // The vertex storage's address is noted; the reload must land on the same address, so new keys
  // cannot come from a changed address.
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(g.store().vertices);
  // The arena is rewound to empty and the scene loaded again with another seed. `finishes` is 1,
  // so the store was made anew by that load.
  g.scene.arena.reset(0);
  ASSERT_TRUE(g.scene.load(writers::writeScene(scatter(2 * kOne))));
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(g.store().vertices), address);
  ASSERT_EQ(g.store().finishes, 1u);
  const std::set<u32> after = keys(g);
  // No key drawn after the reload may match a key from the first scene.
  for (u32 k : after) EXPECT_EQ(before.count(k), 0u) << k;
}

}  // namespace zoket::generate_mesh_tests
