// Shape meshes: pieces to vertices and triangles, cell sizes, vertex colours and bones, the
// stroke's place in front of its fill, the retries of a shape too big for the scratch and the
// stamp. The view -16 -16 16 16 makes a board unit an art unit with y turned up.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/art/geometry.h"
#include "engine/core/arena.h"
#include "engine/core/mesh_builder.h"
#include "tests/support/art_texts.h"

namespace vk::drawing {
namespace {

using fixtures::Art;

constexpr Num kUnit = kOne;

struct Meshes {
  Art art;
  std::vector<u8> memory = std::vector<u8>(4 << 20);
  Arena arena{memory.data(), memory.size()};

  void read(const std::string& lines) {
    const Problem& p = art.read(("view -16 -16 16 16\n" + lines).c_str());
    ASSERT_EQ(p.message, nullptr) << lines.substr(0, 80) << ": " << art.message();
  }
  MeshJob job(int shape) const {
    MeshJob j;
    j.state = art.state.get();
    j.shape = &art->shapes[shape];
    j.order = shape;
    j.layerStep = kUnit / 64;
    j.tolerance = kUnit / 16;
    j.width = j.shape->width;
    j.trimStart = j.shape->trimStart;
    j.trimEnd = j.shape->trimEnd;
    j.trimOffset = j.shape->trimOffset;
    j.fill = j.shape->fill;
    j.stroke = j.shape->stroke;
    return j;
  }
  MeshResult build(const MeshJob& j, Dyn& out) { return buildMesh(arena, j, out); }
};

// The area of the mesh's triangles in square board units (vertices are in 1/1024).
double meshArea(const Dyn& d) {
  double total = 0;
  for (int i = 0; i < d.faceCount; ++i) {
    const Vertex &a = d.vertices[d.faces[i].a], &b = d.vertices[d.faces[i].b],
                 &c = d.vertices[d.faces[i].c];
    total += std::abs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y)) / 2;
  }
  return total / (1024.0 * 1024.0);
}

TEST(ArtMesh, solid_rectangle_is_one_piece_and_keeps_only_its_mesh) {
  Meshes m;
  m.read("rect 0 -10 10 10 fill #102030");
  Dyn d;
  const u64 before = m.arena.mark();
  ASSERT_EQ(m.build(m.job(0), d), MeshResult::kMesh);
  EXPECT_EQ(d.vertexCount, 4);
  EXPECT_EQ(d.faceCount, 2);
  // The scratch is given back: the mesh lies where the work began.
  EXPECT_EQ(reinterpret_cast<u8*>(d.vertices), m.memory.data() + before);
  EXPECT_EQ(m.arena.mark() - before, 4u * sizeof(Vertex) + 2u * sizeof(Tri));
  for (int i = 0; i < 4; ++i) {
    const Vertex& v = d.vertices[i];
    EXPECT_EQ(v.r, 0x10);
    EXPECT_EQ(v.g, 0x20);
    EXPECT_EQ(v.b, 0x30);
    EXPECT_EQ(v.a, 255);
    EXPECT_EQ(v.nz, 127);
    EXPECT_EQ(v.weight, 0);
    EXPECT_EQ(v.bone, v.bone2);
  }
  EXPECT_NEAR(meshArea(d), 100, 0.01);
}

TEST(ArtMesh, gradients_colour_vertices_by_cells) {
  Meshes m;
  m.read(
      "rect 0 -10 32 10 fill linear 0 0 8 0 #000000 #ff0000\n"
      "circle 0 0 5 fill radial 0 0 5 #00ff00\n");
  EXPECT_EQ(cellSize(*m.art, m.art->shapes[0], m.art->shapes[0].fill), kUnit);
  Dyn d;
  ASSERT_EQ(m.build(m.job(0), d), MeshResult::kMesh);
  std::set<int> xs;
  const Num originX = m.art->nodes[m.art->shapes[0].part].originX;
  for (int i = 0; i < d.vertexCount; ++i) {
    const Vertex& v = d.vertices[i];
    const Num x = v.x * 4 + originX;  // board units again
    xs.insert(x);
    // Red rises with x up to 8 and stays there; every vertex sits on a unit line.
    EXPECT_EQ(x % kUnit, 0) << i;
    const int unit = x / kUnit;
    EXPECT_NEAR(v.r, unit >= 8 ? 255 : unit * 255 / 8, 1) << unit;
  }
  EXPECT_EQ(xs.size(), 33u);
  Dyn r;
  ASSERT_EQ(m.build(m.job(1), r), MeshResult::kMesh);
  for (int i = 0; i < r.vertexCount; ++i) EXPECT_EQ(r.vertices[i].g, 255);
}

TEST(ArtMesh, bound_bones_weigh_vertices) {
  Meshes m;
  m.read(
      "part body\nbone left from -10 0 to -2 0\nbone right from 2 0 to 10 0\n"
      "rect -10 -2 20 4 fill red bind left\n"
      "rect -10 -2 20 4 fill red bind left right\n");
  const Shape& one = m.art->shapes[0];
  const Shape& two = m.art->shapes[1];
  const u8 left = one.boundBones[0], right = two.boundBones[1];
  u8 a, b, w;
  pointBones(*m.art, one, {5 * kUnit, 0}, a, b, w);
  EXPECT_EQ(a, left);
  EXPECT_EQ(b, left);
  EXPECT_EQ(w, 0);
  pointBones(*m.art, two, {0, kUnit}, a, b, w);
  EXPECT_EQ(w, 127);
  pointBones(*m.art, two, {-9 * kUnit, 0}, a, b, w);
  EXPECT_EQ(a, left);
  EXPECT_EQ(b, right);
  EXPECT_LT(w, 10);
  pointBones(*m.art, two, {9 * kUnit, 0}, a, b, w);
  EXPECT_EQ(a, right);
  // The mesh of a bound shape is cut into cells of a quarter of its shortest bone, and its
  // vertices are placed from the origin of their first bone.
  Dyn d;
  ASSERT_EQ(m.build(m.job(1), d), MeshResult::kMesh);
  EXPECT_EQ(d.vertexCount, 10 * 2 * 4);  // cells of 2 over 20 by 4
  for (int i = 0; i < d.vertexCount; ++i) {
    const Vertex& v = d.vertices[i];
    const ArtNode& bone = m.art->nodes[v.bone];
    const double x = v.x / 1024.0 + bone.originX / double(kUnit);
    EXPECT_GE(x, -10.01);
    EXPECT_LE(x, 10.01);
  }
}

TEST(ArtMesh, strokes_lie_half_a_step_in_front_and_at_least_two_tolerances_wide) {
  Meshes m;
  m.read("rect 0 -10 10 10 fill #ff0000 stroke #0000ff 1\nline 0 0 10 0 stroke #0000ff 0.001\n");
  Dyn d;
  MeshJob j = m.job(0);
  j.order = 3;
  ASSERT_EQ(m.build(j, d), MeshResult::kMesh);
  int fills = 0, strokes = 0;
  for (int i = 0; i < d.vertexCount; ++i) {
    const Vertex& v = d.vertices[i];
    if (v.r == 255) {
      ++fills;
      EXPECT_EQ(v.z, 3 * (kUnit / 64) / 4);
    } else {
      ++strokes;
      EXPECT_EQ(v.z, (3 * (kUnit / 64) + kUnit / 128) / 4);
    }
  }
  EXPECT_EQ(fills, 4);
  EXPECT_GT(strokes, 16);
  Dyn thin;
  ASSERT_EQ(m.build(m.job(1), thin), MeshResult::kMesh);
  EXPECT_NEAR(meshArea(thin), 10 * 2.0 / 16, 0.01);
}

TEST(ArtMesh, overflowing_shape_draws_its_last_try_and_the_next_draws_as_usual) {
  Meshes m;
  // 1,100 small triangles: more subpaths than an outline holds at any tolerance.
  std::string path = "path";
  for (int i = 0; i < 1100; ++i) {
    const double x = -15 + (i % 40) * 0.75, y = -15 + (i / 40) * 0.75;
    path += " M " + std::to_string(x) + " " + std::to_string(y) + " l 0.5 0 l 0 0.5";
  }
  m.read(path + " fill red\nrect 0 0 1 1 fill blue\n");
  Dyn big, next;
  ASSERT_EQ(m.build(m.job(0), big), MeshResult::kMesh);
  EXPECT_NEAR(meshArea(big), 1024 * 0.125, 0.5);  // the subpaths that fit
  ASSERT_EQ(m.build(m.job(1), next), MeshResult::kMesh);
  EXPECT_EQ(next.faceCount, 2);
  // Short of room for the scratch: counted, and this entity draws no more.
  Arena small{m.memory.data(), 1 << 20};
  Dyn none;
  EXPECT_EQ(buildMesh(small, m.job(1), none), MeshResult::kStop);
  EXPECT_EQ(small.mark(), 0u);
}

TEST(ArtMesh, stamp_follows_what_the_mesh_depends_on) {
  Meshes m;
  m.read("part a origin 1 1\nrect 0 -10 10 10 fill red stroke blue 1\n");
  const u32 base = meshStamp(m.job(0));
  EXPECT_NE(base, 0u);
  EXPECT_EQ(meshStamp(m.job(0)), base);
  struct Case {
    const char* name;
    void (*change)(MeshJob&, DrawingState&);
  };
  const Case cases[] = {
      {"point", [](MeshJob&, DrawingState& s) { s.pointX[s.shapes[0].firstPoint] += 1; }},
      {"fill", [](MeshJob& j, DrawingState&) { j.fill.colour[0] ^= 1; }},
      {"width", [](MeshJob& j, DrawingState&) { j.width += 1; }},
      {"tolerance", [](MeshJob& j, DrawingState&) { j.tolerance += 1; }},
      {"order", [](MeshJob& j, DrawingState&) { j.order += 1; }},
      {"mode", [](MeshJob& j, DrawingState&) { j.mode = 2; }},
      {"part origin", [](MeshJob&, DrawingState& s) { s.nodes[0].originX += 1; }},
      {"trim", [](MeshJob& j, DrawingState&) { j.trimEnd -= 1; }},
  };
  for (const Case& c : cases) {
    Meshes changed;
    changed.read("part a origin 1 1\nrect 0 -10 10 10 fill red stroke blue 1\n");
    MeshJob j = changed.job(0);
    c.change(j, *changed.art);
    EXPECT_NE(meshStamp(j), base) << c.name;
  }
  // What only moves, turns or fades the part leaves the stamp.
  m.art->nodes[0].rotation = 45 * kUnit;
  m.art->nodes[0].opacity = kUnit / 2;
  m.art->nodes[0].x = 7 * kUnit;
  EXPECT_EQ(meshStamp(m.job(0)), base);
}

}  // namespace
}  // namespace vk::drawing
