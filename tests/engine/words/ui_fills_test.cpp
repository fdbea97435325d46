// The panels' flat shapes in a real mesh builder: counts, round ends, winding, ear cutting and
// what a mesh without room gets.
#include "engine/words/ui_fills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/mesh_builder.h"

namespace vk {
namespace ui_fills_tests {

constexpr u8 kGrey[3] = {100, 110, 120};

struct Mesh {
  std::vector<u8> memory = std::vector<u8>(1 << 16);
  Arena arena{memory.data(), memory.size()};
  Dyn dyn;
  explicit Mesh(int vertices = 400, int faces = 400) { dyn.begin(arena, vertices, faces); }
};

// A triangle as its three corners in mesh units, rotated so the least comes first.
using Corners = std::array<std::array<i16, 2>, 3>;
std::vector<Corners> triangles(const Dyn& dyn) {
  std::vector<Corners> out;
  for (int i = 0; i < dyn.faceCount; ++i) {
    const Tri& t = dyn.faces[i];
    Corners c;
    const u16 index[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) c[k] = {dyn.vertices[index[k]].x, dyn.vertices[index[k]].y};
    std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
    out.push_back(c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

i64 twiceArea(const Corners& c) {
  const i64 v = (i64{c[1][0]} - c[0][0]) * (c[2][1] - c[0][1]) -
                (i64{c[2][0]} - c[0][0]) * (c[1][1] - c[0][1]);
  return v < 0 ? -v : v;
}

TEST(PanelFills, rounded_adds_a_fan_of_four_arcs) {
  for (const auto& [segments, vertices, faces] : {std::array<int, 3>{2, 13, 12}, {8, 37, 36}}) {
    Mesh m;
    ui::rounded(m.dyn, 0, kOne, 2 * kOne, 0, 0, kOne / 4, segments, kGrey);
    EXPECT_EQ(m.dyn.vertexCount, vertices) << segments << " segments";
    EXPECT_EQ(m.dyn.faceCount, faces) << segments << " segments";
  }

  // A radius over half the short side makes round ends: the outline starts halfway up the
  // right edge, and no point leaves the box.
  Mesh round;
  ui::rounded(round.dyn, 0, kOne, 4 * kOne, 0, 0, 5 * kOne, 4, kGrey);
  EXPECT_EQ(round.dyn.vertices[1].y, round.dyn.vertices[0].y);
  EXPECT_EQ(round.dyn.vertices[1].x, 4 * 1024);
  for (int i = 0; i < round.dyn.vertexCount; ++i) {
    EXPECT_LE(round.dyn.vertices[i].y, 1024) << i;
    EXPECT_GE(round.dyn.vertices[i].y, 0) << i;
  }

  // A negative radius acts as none.
  Mesh negative, none;
  ui::rounded(negative.dyn, 0, kOne, kOne, 0, 0, -kOne, 2, kGrey);
  ui::rounded(none.dyn, 0, kOne, kOne, 0, 0, 0, 2, kGrey);
  EXPECT_EQ(triangles(negative.dyn), triangles(none.dyn));
}

TEST(PanelFills, polygons_are_cut_the_same_either_way_round) {
  const Vec3 square[4] = {{0, 0, 0}, {kOne, 0, 0}, {kOne, kOne, 0}, {0, kOne, 0}};
  const Vec3 backwards[4] = {square[3], square[2], square[1], square[0]};
  Mesh a, b;
  ui::fillPolygon(a.dyn, square, 4, kGrey);
  ui::fillPolygon(b.dyn, backwards, 4, kGrey);
  EXPECT_EQ(a.dyn.faceCount, 2);
  EXPECT_EQ(triangles(a.dyn), triangles(b.dyn));

  Mesh three;
  ui::fillPolygon(three.dyn, square, 3, kGrey);
  EXPECT_EQ(three.dyn.faceCount, 1);
  Mesh two;
  ui::fillPolygon(two.dyn, square, 2, kGrey);
  EXPECT_EQ(two.dyn.vertexCount, 0);

  // An L: 2 x 2 with the top-right unit square cut away.
  const Vec3 l[6] = {{0, 0, 0},       {2 * kOne, 0, 0},    {2 * kOne, kOne, 0},
                     {kOne, kOne, 0}, {kOne, 2 * kOne, 0}, {0, 2 * kOne, 0}};
  Mesh ell;
  ui::fillPolygon(ell.dyn, l, 6, kGrey);
  const std::vector<Corners> cut = triangles(ell.dyn);
  ASSERT_EQ(cut.size(), 4u);
  i64 area = 0;
  for (const Corners& c : cut) {
    area += twiceArea(c);
    // No triangle's middle lies in the notch.
    const i64 mx = (i64{c[0][0]} + c[1][0] + c[2][0]), my = (i64{c[0][1]} + c[1][1] + c[2][1]);
    EXPECT_FALSE(mx > 3 * 1024 && my > 3 * 1024) << "a triangle over the notch";
  }
  EXPECT_EQ(area, 2 * 3 * 1024 * 1024) << "the triangles cover the L's three unit squares";

  Mesh tight(5, 5);
  ui::fillPolygon(tight.dyn, l, 6, kGrey);
  EXPECT_EQ(tight.dyn.vertexCount, 0) << "no room for six points: nothing";
}

TEST(PanelFills, strokes_and_discs_need_their_room) {
  Mesh same;
  ui::stroke(same.dyn, {kOne, kOne, 0}, {kOne, kOne, 0}, kOne, kGrey);
  EXPECT_EQ(same.dyn.vertexCount, 0);

  Mesh band;
  ui::stroke(band.dyn, {0, 0, 0}, {2 * kOne, 0, 0}, kOne / 2, kGrey);
  ASSERT_EQ(band.dyn.faceCount, 2);
  EXPECT_EQ(band.dyn.vertices[0].y, 512);
  EXPECT_EQ(band.dyn.vertices[2].y, -512);

  // Room for the stroke and 8 more vertices: the disc needs 9 and is left out.
  Mesh tight(12, 12);
  ui::stroke(tight.dyn, {0, 0, 0}, {kOne, 0, 0}, kOne / 8, kGrey);
  ui::disc(tight.dyn, {0, 0, 0}, kOne, kGrey, 8);
  EXPECT_EQ(tight.dyn.vertexCount, 4);
  EXPECT_EQ(tight.dyn.faceCount, 2);

  Mesh roomy;
  ui::disc(roomy.dyn, {0, 0, 0}, kOne, kGrey, 3);
  EXPECT_EQ(roomy.dyn.vertexCount, 9) << "a disc always has eight sides";
  EXPECT_EQ(roomy.dyn.faceCount, 8);
  EXPECT_EQ(roomy.dyn.vertices[1].x, 1024);
}

}  // namespace ui_fills_tests
}  // namespace vk
