// The line kind: its samples and pieces, a strip that keeps its width and faces up, lying on
// its terrain's ground and following it when the ground is made again.
#include "engine/world/line_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/world/terrain.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace zoket::line_kind_tests {

using namespace vk;
using namespace vk::literals;
using vk::line::LineState;
using writers::Bytes;
using writers::nums;
using writers::operator+;

struct Lines {
  fixtures::Scene scene{16 << 20, 1 << 16};

  explicit Lines(const std::vector<writers::EntityRow>& rows) { EXPECT_TRUE(scene.load(rows)); }
  const LineState& state(const char* name = "line") {
    return *static_cast<LineState*>(scene.find(name)->state);
  }
  u32 samples(const char* name = "line") {
    const LineState& s = state(name);
    u32 n = 0;
    for (u32 k = 0; k < s.pieceCount; ++k) n += s.pieces[k].vertexCount / 2u;
    return s.pieceCount == 0 ? 0 : n - (s.pieceCount - 1);
  }
  void set(const char* name, const Bytes& props) {
    EXPECT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, name, props}})));
  }
};

Bytes points(std::initializer_list<Num> xz, Bytes more = {}) {
  return nums("points", xz, std::move(more));
}

writers::EntityRow ground(Bytes more = {}) {
  return {"ground", "terrain", "", nums("size", {128 * kOne}, std::move(more))};
}

TEST(LineKind, SamplesVerticesAndPieces) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    u32 samples;  // drawn; 0: not asked
    u32 room;     // vertices and triangles the arrays hold
    u32 triangles, pieces;
  };
  const std::vector<Case> cases = {
      {"10 m on 2 m cells",
       {ground(), {"line", "line", "ground", points({0, 0, 10 * kOne, 0})}},
       22,
       88,
       42,
       1},
      // 1024 samples 4.9 m apart, of which the 64 pieces of at most 60 m draw the first 769.
      {"5 km on 4 m cells stops at 1024 samples",
       {ground(nums("size", {512 * kOne}, nums("cell", {4 * kOne}))),
        {"line", "line", "ground", points({-2500 * kOne, 0, 2500 * kOne, 0})}},
       769,
       2 * (1024 + 64),
       2 * 768,
       64},
      // Samples 20 m apart: the first piece holds 60 m of them.
      {"no terrain: 25 m steps",
       {{"other", "line", "", {}},
        {"line", "line", "", points({0, 0, 100 * kOne, 0}, writers::names("on", {"other"}))}},
       6,
       24,
       10,
       2},
      {"fewer than two points",
       {ground(), {"line", "line", "ground", points({0, 0, 10 * kOne})}},
       0,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    Lines l(c.rows);
    const LineState& s = l.state();
    EXPECT_EQ(s.pieceCount, c.pieces) << c.name;
    if (c.samples != 0) {
      EXPECT_EQ(l.samples(), c.samples) << c.name;
    }
    u32 vertices = 0, triangles = 0;
    for (u32 k = 0; k < s.pieceCount; ++k) {
      vertices += s.pieces[k].vertexCount;
      triangles += s.pieces[k].triangleCount;
      // Pieces join: each starts where the one before it ended.
      if (k > 0) {
        const line::LinePiece& before = s.pieces[k - 1];
        const Vertex& end = s.vertices[before.vertexStart + before.vertexCount - 2];
        const Vertex& start = s.vertices[s.pieces[k].vertexStart];
        EXPECT_NEAR(before.centreX + 4 * end.x, s.pieces[k].centreX + 4 * start.x, 4) << c.name;
      }
    }
    if (c.samples != 0) {
      EXPECT_EQ(vertices, 2 * (c.samples + c.pieces - 1)) << c.name;
    }
    EXPECT_EQ(s.vertexRoom, c.room) << c.name;
    EXPECT_EQ(s.triangleRoom, c.room) << c.name;
    EXPECT_EQ(triangles, c.triangles) << c.name;
  }
}

TEST(LineKind, TheStripKeepsItsWidthAndFacesUp) {
  struct Case {
    const char* name;
    Bytes props;
    Num half;
  };
  const std::vector<Case> cases = {
      {"doubled back", points({0, 0, 10 * kOne, 0, 0, 0}), 2048},
      {"bent", points({0, 0, 10 * kOne, 0, 10 * kOne, 10 * kOne, -5 * kOne, 3 * kOne}), 2048},
      {"width 0", points({0, 0, 10 * kOne, 0}, nums("width", {0})), 20},
      {"width 40", points({0, 0, 10 * kOne, 0}, nums("width", {40 * kOne})), 32768},
  };
  for (const Case& c : cases) {
    Lines l({{"line", "line", "", c.props}});
    const LineState& s = l.state();
    ASSERT_GT(s.pieceCount, 0u) << c.name;
    for (u32 k = 0; k < s.pieceCount; ++k) {
      const line::LinePiece& p = s.pieces[k];
      const Vertex* v = s.vertices + p.vertexStart;
      for (u32 j = 0; j + 1 < p.vertexCount; j += 2) {
        // The two edges of a sample lie 2 x half apart, in 1/1024 m.
        const double dx = v[j + 1].x - v[j].x, dz = v[j + 1].z - v[j].z;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), c.half / 2.0, 2.0) << c.name << " " << j;
        EXPECT_EQ(v[j].ny, 127);
      }
      for (u32 t = 0; t < p.triangleCount; ++t) {
        const Tri& tri = s.triangles[p.triangleStart + t];
        const i64 ux = v[tri.b].x - v[tri.a].x, uz = v[tri.b].z - v[tri.a].z;
        const i64 wx = v[tri.c].x - v[tri.a].x, wz = v[tri.c].z - v[tri.a].z;
        EXPECT_GE(uz * wx - ux * wz, 0) << c.name << " triangle " << t;
      }
    }
  }
  // The bounds of a flat strip along x: its half width either side of it, at height 0.
  Lines thin({{"line", "line", "", points({0, 0, 10 * kOne, 0}, nums("width", {0}))}});
  Vec3 low, high;
  ASSERT_TRUE(line::lineBounds(*thin.scene.space, *thin.scene.find("line"), low, high));
  EXPECT_EQ(low.z, -20);
  EXPECT_EQ(high.z, 20);
  EXPECT_EQ(low.y, 0);
  EXPECT_EQ(high.x, 10 * kOne);
}

TEST(LineKind, ItLiesOnItsGroundAndFollowsItsRemakes) {
  // A slope rising 1 m in 8 m eastward; the line across it, raised 0.1 m.
  const Bytes slope = nums("heights", {0, 16 * kOne, 0, 16 * kOne}, nums("across", {2 * kOne}));
  Lines l({ground(slope), {"line", "line", "ground", points({-10 * kOne, 0, 10 * kOne, 0})}});
  const LineState& s = l.state();
  ASSERT_EQ(s.pieceCount, 1u);
  const line::LinePiece& p = s.pieces[0];
  const Vertex& first = s.vertices[p.vertexStart];
  const Vertex& last = s.vertices[p.vertexStart + p.vertexCount - 1];
  // Heights of 8 m (plus the lift) at x = 0, one eighth of a metre more a metre east.
  EXPECT_NEAR((p.centreY + 4 * first.y) / 4096.0, 8.0 - 10.0 / 8 + 0.1, 0.02);
  EXPECT_NEAR((p.centreY + 4 * last.y) / 4096.0, 8.0 + 10.0 / 8 + 0.1, 0.02);
  EXPECT_LT(first.nx, -10) << "the normal leans away from the rise";
  EXPECT_EQ(s.makes, 1u);

  // Moving the line does not make it again; a new seed for its ground does, at its next step.
  l.set("line", nums("at", {0, 0, kOne}));
  l.scene.step();
  EXPECT_EQ(s.makes, 1u);
  l.set("ground", nums("seed", {5 * kOne}));
  l.scene.step();
  EXPECT_EQ(s.makes, 2u);
  l.scene.step();
  EXPECT_EQ(s.makes, 2u);
  // Its own change makes it again too.
  l.set("line", nums("width", {2 * kOne}));
  l.scene.step();
  EXPECT_EQ(s.makes, 3u);
}

TEST(LineKind, OnePieceOneInstanceKeyedByItsMake) {
  Lines l({ground(), {"line", "line", "ground", points({-60 * kOne, 0, 60 * kOne, 0})}});
  fixtures::FrameFixture f;
  Entity& e = *l.scene.find("line");
  const auto draw = [&] {
    f.clear();
    line::lineDraw(*l.scene.space, e, *f.frame, f.arena, 2);
    return std::vector<Instance>(f.frame->instances, f.frame->instances + f.frame->instanceCount);
  };
  const std::vector<Instance> drawn = draw();
  const LineState& s = l.state();
  ASSERT_EQ(drawn.size(), s.pieceCount);
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].bias, 1);
  EXPECT_EQ(drawn[0].placement.t.x, s.pieces[0].centreX);
  EXPECT_EQ(drawn[0].vertices[0].r, 230);
  EXPECT_NE(drawn[0].key, drawn[1].key);
  EXPECT_EQ(draw()[0].key, drawn[0].key);
  l.set("line", nums("colour", {0, 0, 255 * kOne}));
  l.scene.step();
  const std::vector<Instance> again = draw();
  EXPECT_EQ(again[0].vertices[0].b, 255);
  EXPECT_NE(again[0].key, drawn[0].key);
}

}  // namespace zoket::line_kind_tests
