// The toy-block mesher and the build's drawing: bevelled faces, grooves, pads, tiles and their
// stamps, tiles too big to draw, the low-resolution budget and debris that shrinks away.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"
#include "engine/shapes/sockets.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace vk::build::mesh_tests {

namespace {

struct Meshed {
  fixtures::Scene scene{32 << 20};
  Entity* e = nullptr;

  explicit Meshed(const std::string& plan, const writers::Bytes& more = {}) { load(plan, more); }
  void load(const std::string& plan, const writers::Bytes& more = {}) {
    EXPECT_TRUE(scene.load(writers::writeScene(
        {{"b", "build", "", writers::operator+(writers::text("plan", plan), more)}})));
    e = scene.find("b");
  }
  State& state() const { return *static_cast<State*>(e->state); }
  const Tile& tile(int i) const { return state().tiles[i]; }
  const Vertex* vertices(int i) const { return state().vertices + tile(i).firstVertex; }
};

// Draws the build into a frame of its own; the frame's instances are what it added.
struct Drawn {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(4 << 20);
  Arena arena{memory.data(), memory.size()};

  Drawn(Meshed& m, int mode, Num far = 262144) {
    frame->far = far;
    m.scene.space->drawPlacement = Mat34{};
    buildDraw(*m.scene.space, *m.e, *frame, arena, mode);
  }
};

int withNormal(const Meshed& m, int tile, int nx, int ny, int nz) {
  const Vertex* v = m.vertices(tile);
  int n = 0;
  for (u32 i = 0; i < m.tile(tile).vertexCount; ++i) {
    n += v[i].nx == nx && v[i].ny == ny && v[i].nz == nz ? 1 : 0;
  }
  return n;
}

TEST(BuildMesh, ALoneBoxHasFiveBevelledFacesAndAPad) {
  Meshed m("c r ff0000\nbox 0 0 0 1 1 1 r\n");
  ASSERT_EQ(m.state().tileCount, 1);
  // Five quads; strips on the +x, -x and top faces (10 in all); a pad of 8 points, 10 faces.
  EXPECT_EQ(m.tile(0).vertexCount, 5u * 4 + 3 * 4 + 8);
  EXPECT_EQ(m.tile(0).triangleCount, 5u * 2 + 10 * 2 + 10);
  EXPECT_EQ(withNormal(m, 0, 0, -127, 0), 0) << "no bottom on the ground";
  EXPECT_EQ(withNormal(m, 0, 0, 105, 70), 1) << "one pad";
  EXPECT_EQ(withNormal(m, 0, 0, 0, 127), 4);
  // Every vertex lies on the cell's box: 256/1024 m a side, its tile centred 8 m along x and z.
  for (u32 i = 0; i < m.tile(0).vertexCount; ++i) {
    const Vertex& v = m.vertices(0)[i];
    EXPECT_GE(v.x, -8192);
    EXPECT_LE(v.x, 256 - 8192);
    EXPECT_GE(v.y, -128);
    EXPECT_LE(v.y, 128 + 256 / 14);
    EXPECT_EQ(v.r, m.vertices(0)[0].r);
  }
  // Without pads.
  Meshed bare("c r ff0000\nbox 0 0 0 1 1 1 r\n", writers::nums("pads", {0}));
  EXPECT_EQ(bare.tile(0).vertexCount, 5u * 4 + 3 * 4);
}

// Whether a top-face point of the mesh lies at x (in the build's terms) at the top of layer 0.
bool topPointAt(const Meshed& m, int x) {
  const Tile& t = m.tile(0);
  for (u32 i = 0; i < t.vertexCount; ++i) {
    const Vertex& v = m.vertices(0)[i];
    if (v.ny == 127 && v.nx == 0 && v.y + t.centre[1] == 256 && v.x + t.centre[0] == x) return true;
  }
  return false;
}

TEST(BuildMesh, BlocksSideBySideKeepAGroove) {
  Meshed two("c r ff0000\nbox 0 0 0 1 1 1 r\nbox 1 0 0 1 1 1 r\n");
  Meshed one("c r ff0000\nbox 0 0 0 2 1 1 r\n");
  // The top of the first cell reaches the shared edge only when nothing bevels it.
  EXPECT_FALSE(topPointAt(two, 256));
  EXPECT_TRUE(topPointAt(two, 256 - 256 / 12));
  EXPECT_TRUE(topPointAt(one, 256));
  EXPECT_GT(two.tile(0).triangleCount, one.tile(0).triangleCount);
  // Only box neighbours hide a face; the ball beside the box bevels its +z and -z faces too.
  Meshed ball("c r ff0000\nbox 0 0 0 1 1 1 r\nball 1 0 0 1 1 1 r\n");
  EXPECT_EQ(ball.tile(0).vertexCount, 5u * 4 + 5 * 4 + 8 + 91);
}

TEST(BuildMesh, ShapesHaveTheirCounts) {
  const struct {
    const char* line;
    u32 vertices, triangles;
  } cases[] = {
      {"slope 0 0 0 2 1 1 r e", 18, 8},
      {"cyl 0 0 0 1 2 1 r", 120, 48},
      {"ball 0 0 0 2 2 2 r", 91, 120},
      {"cone 0 0 0 1 2 1 r", 72, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Meshed m(std::string("c r ff0000\n") + c.line);
    EXPECT_EQ(m.tile(0).vertexCount, c.vertices);
    EXPECT_EQ(m.tile(0).triangleCount, c.triangles);
  }
}

TEST(BuildMesh, TilesCoverSixteenMetresEach) {
  // 300 m along x with 1 m cells: 16 columns, the last taking all past 240 m.
  Meshed m("unit 1\nc r ff0000\nbox 0 0 0 1 1 1 r\nbox 299 0 0 1 1 1 r\nbox 100 0 0 1 1 1 r\n");
  EXPECT_EQ(m.state().tileCount, 16);
  EXPECT_GT(m.tile(0).vertexCount, 0u);
  EXPECT_GT(m.tile(6).vertexCount, 0u);
  EXPECT_GT(m.tile(15).vertexCount, 0u);
  EXPECT_EQ(m.tile(15).centre[0], 15 * 16384 + 8192);
}

TEST(BuildMesh, ATileTooBigIsEmptyWhileItsNeighboursDraw) {
  // 41 x 41 lone cells of 40 vertices each in the first tile; one cell in the next.
  Meshed m(
      "unit 0.125\nc r ff0000\nrep 41 2 0 0\nrep 41 0 0 2\nbox 0 0 0 1 1 1 r\nend\nend\n"
      "box 200 0 0 1 1 1 r\n");
  ASSERT_EQ(m.state().tileCount, 2);
  EXPECT_EQ(m.tile(0).tooBig, 1);
  EXPECT_EQ(m.tile(0).vertexCount, 0u);
  EXPECT_EQ(m.tile(1).vertexCount, 40u);
  Drawn d(m, 1);
  ASSERT_EQ(d.frame->instanceCount, 1);
  EXPECT_EQ(d.frame->instances[0].vertexCount, 40);
}

TEST(BuildMesh, TheLowResolutionPathDrawsTheNearestTilesWithinItsBudget) {
  // A lone box in each of 16 x 16 tiles, 40 triangles each.
  Meshed m("unit 1\nc r ff0000\nrep 16 16 0 0\nrep 16 0 0 16\nbox 0 0 0 1 1 1 r\nend\nend\n");
  ASSERT_EQ(m.state().tileCount, 256);
  m.scene.space->eye.point = {0, 0, 0};
  Drawn low(m, 0, 4096 * 1000);
  EXPECT_EQ(low.frame->instanceCount, 2400 / 40 + 1);
  EXPECT_EQ(low.frame->instances[0].placement.t, (Vec3{8192 * 4, 512 * 4, 8192 * 4}))
      << "the nearest tile first";
  Drawn full(m, 1, 4096 * 1000);
  EXPECT_EQ(full.frame->instanceCount, 256);
  // The view distance leaves out tiles past it and 32 m more.
  Drawn near(m, 1, 4096 * 16);
  EXPECT_LT(near.frame->instanceCount, 256);
  EXPECT_GT(near.frame->instanceCount, 4);
}

TEST(BuildMesh, TileStampsDifferForEveryMake) {
  Meshed m("c r ff0000\nbox 0 0 0 1 1 1 r\n");
  const u32 first = Drawn(m, 1).frame->instances[0].key;
  const Vertex* address = m.vertices(0);
  // Another plan with as many triangles, made at the same place in the same arena, as a
  // scene loaded again into its arena is.
  m.scene.arena.reset(0);
  m.load("c r 00ff00\nbox 0 0 0 1 1 1 r\n");
  ASSERT_EQ(m.vertices(0), address);
  const u32 second = Drawn(m, 1).frame->instances[0].key;
  EXPECT_NE(first, second);
  EXPECT_NE(second, 0u);
}

TEST(BuildMesh, DebrisShrinksAwayOverItsLastHalfSecond) {
  Meshed m("c r ff0000\nbox 0 0 0 1 1 1 r\nbox 8 0 0 1 1 1 r\n",
           writers::nums("linger", {4 * kOne}));
  ASSERT_TRUE(smashBuilt(*m.scene.space, m.e->id, {512, 512, 512}, 100));
  // The squared diagonal of the first face, whichever way the piece has turned.
  auto debrisWidth = [&] {
    Drawn d(m, 1);
    const Instance& in = d.frame->instances[d.frame->instanceCount - 1];
    const Vertex& a = in.vertices[0];
    const Vertex& c = in.vertices[2];
    return (a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y) + (a.z - c.z) * (a.z - c.z);
  };
  for (int t = 0; t < 200; ++t) m.scene.step();
  ASSERT_EQ(m.state().debrisCount, 1);
  const int whole = debrisWidth();
  EXPECT_NEAR(whole, 2 * 256 * 256, 2000);
  for (int t = 200; t < 225; ++t) m.scene.step();
  const int shrunk = debrisWidth();
  EXPECT_NEAR(shrunk, whole / 4, 1000) << "half the size halfway through its last 30 ticks";
  for (int t = 225; t < 240; ++t) m.scene.step();
  EXPECT_EQ(m.state().debrisCount, 1);
  m.scene.step();
  EXPECT_EQ(m.state().debrisCount, 0);
}

}  // namespace

}  // namespace vk::build::mesh_tests
