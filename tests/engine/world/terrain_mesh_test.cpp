// The terrain's meshes and colours as a make leaves them: squares and their levels, skirts,
// side pieces under tall edges, whole meshes, water and the colour of every point.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/world/terrain.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/picture_writer.h"

namespace zoket::terrain_mesh_tests {

using namespace vk;
using namespace vk::literals;
using vk::terrain::TerrainSquare;
using vk::terrain::TerrainState;
using writers::Bytes;
using writers::nums;
using writers::operator+;

struct Ground {
  fixtures::Scene scene{16 << 20, 1 << 20};

  explicit Ground(const Bytes& props, const std::vector<std::pair<std::string, Bytes>>& put = {}) {
    for (const auto& [name, bytes] : put) {
      EXPECT_TRUE(scene.pool.put(fnv1a(name), bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(scene.load({{"ground", "terrain", "", props}}));
  }
  Entity& entity() { return *scene.find("ground"); }
  TerrainState& state() { return *static_cast<TerrainState*>(entity().state); }
  terrain::Says says() {
    terrain::Says s;
    terrain::read(entity().props, s, scene.space.get());
    return s;
  }
  const Vertex& vertex(u32 at) { return state().vertices[at]; }
};

constexpr i64 kPinnedFactor = 4212;

Bytes flat(Bytes more = {}) {
  return nums("height", {0}, std::move(more));
}

// A ramp rising 8/64 m a 2 m cell eastward, from 0 at the west edge to 4 m at the east.
Bytes ramp(Bytes more = {}) {
  return nums("heights", {0, 4 * kOne, 0, 4 * kOne}, nums("across", {2 * kOne}, std::move(more)));
}

TEST(TerrainMesh, SquaresAndWholeMeshesOfTheGrid) {
  struct Case {
    const char* name;
    Bytes props;
    int across, cells, squaresAcross, squares;
    int whole0Step, whole0Side, whole1Step, whole1Side;
  };
  const std::vector<Case> cases = {
      {"64 m at 2 m", flat(), 33, 16, 2, 4, 4, 9, 16, 3},
      {"1024 m at 8 m", flat(nums("size", {1024 * kOne}, nums("cell", {8 * kOne}))), 129, 4, 32,
       1024, 4, 33, 16, 9},
      {"2 m at 2 m", flat(nums("size", {2 * kOne})), 2, 16, 1, 1, 4, 2, 16, 2},
  };
  for (const Case& c : cases) {
    Ground g(c.props);
    const TerrainState& st = g.state();
    EXPECT_EQ(st.grid.across, c.across) << c.name;
    EXPECT_EQ(terrain::squareCells(st.grid.cell), c.cells) << c.name;
    EXPECT_EQ(st.squaresAcross, c.squaresAcross) << c.name;
    EXPECT_EQ(st.squareCount, c.squares) << c.name;
    EXPECT_EQ(st.whole[0].step, c.whole0Step) << c.name;
    EXPECT_EQ(st.whole[0].gridVertexCount, c.whole0Side * c.whole0Side) << c.name;
    EXPECT_EQ(st.whole[1].step, c.whole1Step) << c.name;
    EXPECT_EQ(st.whole[1].gridVertexCount, c.whole1Side * c.whole1Side) << c.name;
    // The squares cover the grid once: each starts where its western and northern ones end.
    for (int s = 0; s < st.squareCount; ++s) {
      const TerrainSquare& sq = st.squares[s];
      EXPECT_EQ(sq.firstColumn, c.cells * (s % st.squaresAcross)) << c.name << " square " << s;
      EXPECT_EQ(sq.lastColumn, std::min(sq.firstColumn + c.cells, c.across - 1)) << c.name;
    }
  }
}

TEST(TerrainMesh, FineAndCoarseLevelsOfAFullSquareArePinned) {
  Ground g(flat());
  const TerrainSquare& sq = g.state().squares[0];
  // Fine: 17 x 17 points, 16 x 16 quads, three skirt vertices a point of the four sides and
  // four triangles between neighbours. Coarse: every fourth point, 5 x 5.
  EXPECT_EQ(sq.gridVertexCount[terrain::kFine], 17u * 17u);
  EXPECT_EQ(sq.vertexCount[terrain::kFine], 17u * 17u + 4u * 17u * 3u);
  EXPECT_EQ(sq.triangleCount[terrain::kFine], 16u * 16u * 2u + 4u * 16u * 4u);
  EXPECT_EQ(sq.skirtTriangleCount[terrain::kFine], 4u * 16u * 4u);
  EXPECT_EQ(sq.gridVertexCount[terrain::kCoarse], 5u * 5u);
  EXPECT_EQ(sq.vertexCount[terrain::kCoarse], 5u * 5u + 4u * 5u * 3u);
  EXPECT_EQ(sq.triangleCount[terrain::kCoarse], 4u * 4u * 2u + 4u * 4u * 4u);
  EXPECT_EQ(sq.skirtTriangleCount[terrain::kCoarse], 4u * 4u * 4u);

  // Every triangle of a level indexes its own range, and the flat grid faces up.
  const TerrainState& st = g.state();
  for (int lv = 0; lv < 2; ++lv) {
    const Vertex* v = st.vertices + sq.vertexStart[lv];
    for (u32 t = 0; t < sq.triangleCount[lv]; ++t) {
      const Tri& tri = st.triangles[sq.triangleStart[lv] + t];
      ASSERT_LT(tri.a, sq.vertexCount[lv]);
      ASSERT_LT(tri.b, sq.vertexCount[lv]);
      ASSERT_LT(tri.c, sq.vertexCount[lv]);
      if (t >= sq.triangleCount[lv] - sq.skirtTriangleCount[lv]) continue;
      const i64 ux = v[tri.b].x - v[tri.a].x, uz = v[tri.b].z - v[tri.a].z;
      const i64 wx = v[tri.c].x - v[tri.a].x, wz = v[tri.c].z - v[tri.a].z;
      EXPECT_GT(uz * wx - ux * wz, 0) << "level " << lv << " triangle " << t;
    }
  }
}

TEST(TerrainMesh, SkirtsFaceOutwardAndFadeToTheSideColour) {
  // Level ground 10 m up, so the skirts reach down to the origin.
  Ground g(nums("heights", {10 * kOne, 10 * kOne, 10 * kOne, 10 * kOne},
                nums("colour", {100 * kOne, 200 * kOne, 40 * kOne}, nums("vary", {0}))));
  const TerrainState& st = g.state();
  const TerrainSquare& sq = st.squares[0];
  const Vertex* v = st.vertices + sq.vertexStart[terrain::kFine];
  // The north side's first point: ground, then two vertices of the side colour facing -z.
  const u32 first = sq.gridVertexCount[terrain::kFine];
  EXPECT_EQ(v[first].r, 100);
  EXPECT_EQ(v[first + 1].nz, -127);
  EXPECT_EQ(v[first + 1].r, 75);
  EXPECT_EQ(v[first + 1].g, 150);
  EXPECT_EQ(v[first + 2].b, 30);
  // Each skirt triangle's normal (by its winding) points the way its vertices face.
  for (u32 t = sq.triangleCount[0] - sq.skirtTriangleCount[0]; t < sq.triangleCount[0]; ++t) {
    const Tri& tri = st.triangles[sq.triangleStart[0] + t];
    const Vertex &a = v[tri.a], &b = v[tri.b], &c = v[tri.c];
    const i64 u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const i64 n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                      u[0] * w[1] - u[1] * w[0]};
    const Vertex& side = b.nx != 0 || b.nz != 0 ? b : c;
    EXPECT_GT(n[0] * side.nx + n[2] * side.nz, 0) << "skirt triangle " << t;
  }
}

TEST(TerrainMesh, TallGroundKeepsSkirtsShortAndAddsSidePieces) {
  // Every point at the highest ground, 256 m (300 m asked): 3 x 3 squares of 16 cells.
  Ground g(
      nums("size", {96 * kOne}, nums("heights", {300 * kOne, 300 * kOne, 300 * kOne, 300 * kOne})));
  const TerrainState& st = g.state();
  ASSERT_EQ(st.squareCount, 9);
  for (int s = 0; s < st.squareCount; ++s) {
    const TerrainSquare& sq = st.squares[s];
    EXPECT_EQ(sq.highest, terrain::kMaxHeight);
    EXPECT_EQ(sq.skirtBottom, terrain::kMaxHeight - 3968) << s;
    EXPECT_EQ(sq.sidePieces, s == 4 ? 0 : (sq.skirtBottom + 3967) / 3968) << s;
    for (int lv = 0; lv < 2; ++lv) {
      for (u32 k = 0; k < sq.vertexCount[lv]; ++k) {
        const Vertex& v = st.vertices[sq.vertexStart[lv] + k];
        const i64 y = static_cast<i64>(sq.centreY) * 16 + v.y;
        ASSERT_GE(y, static_cast<i64>(sq.skirtBottom) * 16) << s;
        ASSERT_LE(std::abs(v.y), 32767);
      }
    }
  }
  // The corner square's pieces reach from its skirts down to the terrain's origin.
  const TerrainSquare& corner = st.squares[0];
  EXPECT_EQ(corner.sideBits, terrain::kWest | terrain::kNorth);
  i32 ax, az, bx, bz, top, bottom;
  terrain::pieceShape(st.grid, corner, terrain::kWest, 0, ax, az, bx, bz, top, bottom);
  EXPECT_EQ(top, corner.skirtBottom);
  EXPECT_EQ(ax, st.grid.west);
  EXPECT_EQ(bx, st.grid.west);
  EXPECT_EQ(bz - az, 16 * st.grid.cell);
  terrain::pieceShape(st.grid, corner, terrain::kNorth, corner.sidePieces - 1, ax, az, bx, bz, top,
                      bottom);
  EXPECT_EQ(bottom, 0);
  EXPECT_GT(top, 0);
}

TEST(TerrainMesh, WaterOverTheWholeGridIsSharedAndFullyOpaqueWhereDeepest) {
  Ground g(flat(nums("water", {kOne})));
  const TerrainState& st = g.state();
  EXPECT_EQ(st.waterRise, 2);
  // 2 m cells: water points a cell apart (step 4 quarter cells), so 17 x 17 a fine square.
  for (int s = 0; s < st.squareCount; ++s) {
    const TerrainSquare& sq = st.squares[s];
    EXPECT_EQ(sq.waterVertexCount[terrain::kFine], 17u * 17u) << s;
    EXPECT_EQ(sq.waterTriangleCount[terrain::kFine], 16u * 16u * 2u) << s;
    EXPECT_EQ(sq.waterVertexCount[terrain::kCoarse], 5u * 5u) << s;
    EXPECT_EQ(sq.waterTriangleCount[terrain::kCoarse], 4u * 4u * 2u) << s;
    // Fully submerged squares of one shape share the first one's triangles.
    EXPECT_EQ(sq.waterTriangleStart[terrain::kFine], st.squares[0].waterTriangleStart[0]) << s;
    const Vertex& w = st.vertices[sq.waterVertexStart[terrain::kFine]];
    EXPECT_EQ(w.ny, 127);
    EXPECT_EQ(w.a, 255) << "every point is as deep as the deepest";
  }
  EXPECT_GT(st.whole[0].waterTriangleCount, 0);
}

TEST(TerrainMesh, APartlyDrySquareHasWaterOnlyWhereTheGroundDips) {
  // Water at 2 m over a ramp from 0 to 4 m: the western squares lie under it (their highest
  // point is at the level), the eastern ones only along their western column of quads.
  Ground g(ramp(nums("water", {2 * kOne})));
  const TerrainState& st = g.state();
  ASSERT_EQ(st.squareCount, 4);
  for (int s = 0; s < 4; ++s) {
    const TerrainSquare& sq = st.squares[s];
    const bool west = s % 2 == 0;
    EXPECT_EQ(sq.waterTriangleCount[terrain::kFine], west ? 512u : 16u * 2u) << s;
    EXPECT_EQ(sq.waterTriangleCount[terrain::kCoarse], west ? 32u : 4u * 2u) << s;
  }
  // Alpha: 32 at the shore line (the middle column), 255 at the deepest (west edge), fading
  // out above the shore.
  const TerrainSquare& west = st.squares[0];
  const Vertex* w = st.vertices + west.waterVertexStart[terrain::kFine];
  EXPECT_EQ(w[0].a, 255);
  EXPECT_EQ(w[16].a, 32);
  const TerrainSquare& east = st.squares[1];
  const Vertex* e = st.vertices + east.waterVertexStart[terrain::kFine];
  EXPECT_EQ(e[0].a, 32);
  EXPECT_LT(e[1].a, 32);
  EXPECT_EQ(e[16].a, 0);
  // Deeper water takes more of the deep colour.
  EXPECT_LT(std::abs(w[0].g - 92), std::abs(w[15].g - 92));
}

TEST(TerrainColours, ThePointsTakeTheirRules) {
  // A 3 x 3 grid of one height, whose middle point is coloured.
  struct Case {
    const char* name;
    Bytes props;
    i32 water;
    i32 height;
    u8 rgb[3];
  };
  const std::vector<Case> cases = {
      {"4.4 m over water at 4 m is sand", {}, 256, 281, {196, 180, 132}},
      {"4.6 m over water at 4 m is grass", {}, 256, 294, {88, 128, 70}},
      {"snow above its level", nums("snow", {10 * kOne}), -1, 640, {238, 241, 245}},
      {"no water and no sand is grass", {}, -1, 0, {88, 128, 70}},
      {"sand up to its height without water", nums("sand", {kOne}), -1, 64, {196, 180, 132}},
      {"a short palette keeps the later colours",
       nums("palette", {1, 2, 3, 4, 5}),
       -1,
       0,
       {88, 128, 70}},
      {"one colour", nums("colour", {1 * kOne, 2 * kOne, 3 * kOne}), -1, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Ground g(c.props + nums("vary", {0}) + nums("size", {4 * kOne}));
    TerrainState st = g.state();
    std::vector<i16> heights(9, static_cast<i16>(c.height));
    st.heights = heights.data();
    const terrain::Colours colours = terrain::coloursOf(g.entity().props, st.grid, c.water);
    u8 rgb[3];
    terrain::colourAt(colours, g.says(), st, 1, 1, rgb);
    EXPECT_EQ(rgb[0], c.rgb[0]) << c.name;
    EXPECT_EQ(rgb[1], c.rgb[1]) << c.name;
    EXPECT_EQ(rgb[2], c.rgb[2]) << c.name;
  }
}

TEST(TerrainColours, RockByTheRiseOverTwoCells) {
  Ground g(nums("vary", {0}) + nums("size", {4 * kOne}));
  const terrain::Colours colours = terrain::coloursOf(g.entity().props, g.state().grid, -1);
  // 0.9 m a metre over two 2 m cells: 3.6 m, 230 sixty-fourths (3687 x 2 x 128 >> 12).
  EXPECT_EQ(colours.rockLimit, 230);
  EXPECT_EQ(colours.sand, -1);
  EXPECT_EQ(colours.vary, 0);
  TerrainState st = g.state();
  for (const auto& [rise, rock] : std::vector<std::pair<int, bool>>{{230, false}, {231, true}}) {
    // The middle point of a slope along x rising `rise` from its west to its east neighbour.
    std::vector<i16> heights = {0, static_cast<i16>(rise / 2), static_cast<i16>(rise),
                                0, static_cast<i16>(rise / 2), static_cast<i16>(rise),
                                0, static_cast<i16>(rise / 2), static_cast<i16>(rise)};
    st.heights = heights.data();
    u8 rgb[3];
    terrain::colourAt(colours, g.says(), st, 1, 1, rgb);
    EXPECT_EQ(rgb[0], rock ? 122 : 88) << rise;
  }
  const terrain::Colours defaults = terrain::coloursOf(Props{}, g.state().grid, 256);
  EXPECT_EQ(defaults.sand, 256 + 32);
  EXPECT_EQ(defaults.vary, 246);
  EXPECT_EQ(defaults.snow, -1);
}

TEST(TerrainColours, OneColourButOnThePaths) {
  // A path along z through x = 0, 3 m wide: the points within 1.5 m of it take the path's
  // colour, all others the one colour.
  Ground g(flat(nums("colour", {40 * kOne, 180 * kOne, 40 * kOne},
                     nums("vary", {0}, nums("paths", {0, -40 * kOne, 0, 40 * kOne})))));
  const TerrainState& st = g.state();
  const TerrainSquare& sq = st.squares[0];
  const Vertex* v = st.vertices + sq.vertexStart[terrain::kFine];
  int path = 0, ground = 0;
  for (u32 k = 0; k < sq.gridVertexCount[0]; ++k) {
    const i32 x = sq.centreX * 16 + v[k].x;  // 1/1024 m
    if (std::abs(x) <= 1536) {
      EXPECT_EQ(v[k].r, 152) << k;
      EXPECT_EQ(v[k].g, 124) << k;
      path += 1;
    } else {
      EXPECT_EQ(v[k].r, 40) << k;
      EXPECT_EQ(v[k].g, 180) << k;
      ground += 1;
    }
  }
  EXPECT_EQ(path, 17);
  EXPECT_EQ(ground, 17 * 16);
}

TEST(TerrainColours, TheVariationOfAPointIsPinned) {
  Ground g(nums("colour", {200 * kOne, 100 * kOne, 0}, nums("size", {16 * kOne})));
  const TerrainState& st = g.state();
  const terrain::Colours colours = terrain::coloursOf(g.entity().props, st.grid, -1);
  // factor = (pointHash(0x5A11E, 3, 5) mod 493) - 246 + 4096.
  const i64 factor = static_cast<i64>(terrain::pointHash(0x5A11E, 3, 5) % 493u) - 246 + 4096;
  EXPECT_EQ(factor, kPinnedFactor);
  u8 rgb[3];
  terrain::colourAt(colours, g.says(), st, 3, 5, rgb);
  EXPECT_EQ(rgb[0], (200 * kPinnedFactor) >> 12);
  EXPECT_EQ(rgb[1], (100 * kPinnedFactor) >> 12);
  EXPECT_EQ(rgb[2], 0);
}

TEST(TerrainColours, ADrapeSpreadsOverTheWholeRegion) {
  const std::vector<u8> corners = {250, 0, 0, 0, 250, 0, 0, 0, 250, 250, 250, 250};
  std::vector<u8> texture;
  for (int k = 0; k < 16; ++k) texture.insert(texture.end(), {10, 20, 30, 255});
  struct Case {
    const char* name;
    Bytes picture;
    bool textured;
  };
  const std::vector<Case> cases = {
      {"colour grid", writers::writePicture(2, 2, corners), false},
      {"texture", writers::writePicture(2, 2, corners, 4, 4, texture), true},
      {"a 1-wide texture is not one", writers::writePicture(2, 2, corners, 1, 16, texture), false},
      {"a cut texture is not one",
       [&] {
         Bytes b = writers::writePicture(2, 2, corners, 4, 4, texture);
         b.pop_back();
         return b;
       }(),
       false},
  };
  for (const Case& c : cases) {
    Ground g(nums("size", {128 * kOne}, nums("cell", {kOne}, writers::names("drape", {"map"}))),
             {{"map", c.picture}});
    const TerrainState& st = g.state();
    ASSERT_EQ(st.grid.across, 129) << c.name;
    EXPECT_EQ(st.drapeTexture != nullptr, c.textured) << c.name;
    EXPECT_EQ(st.textureCoordinates != nullptr, c.textured) << c.name;
    // The four corners of the region, each from its own square's fine level.
    const int across = st.squaresAcross;
    const struct {
      int square, column, row;
      const u8* rgb;
    } points[] = {{0, 0, 0, &corners[0]},
                  {across - 1, 16, 0, &corners[3]},
                  {st.squareCount - across, 0, 16, &corners[6]},
                  {st.squareCount - 1, 16, 16, &corners[9]}};
    for (const auto& p : points) {
      const TerrainSquare& sq = st.squares[p.square];
      const Vertex& v = st.vertices[sq.vertexStart[0] + p.row * 17 + p.column];
      const u8 want[3] = {c.textured ? u8{10} : p.rgb[0], c.textured ? u8{20} : p.rgb[1],
                          c.textured ? u8{30} : p.rgb[2]};
      EXPECT_EQ(v.r, want[0]) << c.name << " square " << p.square;
      EXPECT_EQ(v.g, want[1]) << c.name << " square " << p.square;
      EXPECT_EQ(v.b, want[2]) << c.name << " square " << p.square;
    }
    if (!c.textured) continue;
    // Half a texel in from each edge.
    const u16* uv = st.textureCoordinates + 2 * st.squares[0].vertexStart[0];
    EXPECT_EQ(uv[0], 4096 / 8);
    EXPECT_EQ(uv[1], 4096 / 8);
    const TerrainSquare& last = st.squares[st.squareCount - 1];
    const u16* end = st.textureCoordinates + 2 * (last.vertexStart[0] + 16 * 17 + 16);
    EXPECT_EQ(end[0], 4096 - 4096 / 8);
    EXPECT_EQ(end[1], 4096 - 4096 / 8);
  }
}

TEST(TerrainMesh, WithoutArenaRoomNothingIsDrawnButTheGroundStands) {
  fixtures::Scene scene{256 << 10};
  ASSERT_TRUE(scene.load({{"ground", "terrain", "", flat(nums("size", {256 * kOne}))}}));
  const auto& st = *static_cast<TerrainState*>(scene.find("ground")->state);
  EXPECT_NE(st.heights, nullptr);
  EXPECT_EQ(st.squareCount, 0);
  EXPECT_GT(scene.arena.shortfalls, 0u);
}

}  // namespace zoket::terrain_mesh_tests
