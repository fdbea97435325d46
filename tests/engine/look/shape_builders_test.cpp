// The solids' mesh builders: what each makes in its exact room, which way its triangles and
// normals face, the blended rows of a tiled face, the sphere's pole bands, the cone's apex and
// the rounded box's faces.
#include "engine/look/shape_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/mesh_builder.h"

namespace vk::shape_builders_tests {
namespace {

constexpr u8 kRgb[3] = {200, 100, 50};
// Half sizes in Num of 0.5, 0.75 and 0.375 m, unequal so that a swapped axis shows.
constexpr Vec3 kHalf = {2048, 3072, 1536};

// A builder's output in a room of its own.
struct Built {
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  // Declared after memory, so the vector is built before the arena takes its data pointer.
  Arena arena{memory.data(), memory.size()};
  Dyn dyn;

  // begin reserves room for exactly the given counts. The build runs even if begin fails, and the
  // EXPECT records the failure.
  Built(int vertices, int triangles, const std::function<void(Dyn&)>& build) {
    EXPECT_TRUE(dyn.begin(arena, vertices, triangles));
    build(dyn);
  }
  // Vertices are stored in 1/1024 m; multiplying by 4 gives Num units (1/4096 m) to compare with
  // kHalf.
  Vec3 at(int i) const {
    const Vertex& v = dyn.vertices[i];
    return {v.x * 4, v.y * 4, v.z * 4};
  }
};

i64 dot(const i64* a, const i64* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// (b - a) x (c - a) in 1/1024 m.
void crossOf(const Vertex& a, const Vertex& b, const Vertex& c, i64* out) {
  const i64 u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const i64 v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

TEST(ShapeBuilders, each_fills_exactly_the_room_its_counts_give) {
  struct Case {
    const char* name;
    int vertices, triangles;
    std::function<void(Dyn&)> build;
  };
  // The counts follow fixed patterns. A box of n tiles has 6(n+1)^2 vertices and 12n^2 triangles:
  // 4 tiles give 150 and 192. A sphere of n has (n/2+1)(n+1) vertices and n(n-2) triangles: 16
  // gives 153 and 224.
  const std::vector<Case> cases = {
      {"box of 1 tile", 24, 12, [](Dyn& d) { builders::box(d, kHalf, 1, kRgb); }},
      {"box of 4 tiles", 150, 192, [](Dyn& d) { builders::box(d, kHalf, 4, kRgb); }},
      {"sphere of 8", 45, 48, [](Dyn& d) { builders::sphere(d, kHalf, 8, kRgb); }},
      {"sphere of 16", 153, 224, [](Dyn& d) { builders::sphere(d, kHalf, 16, kRgb); }},
      {"sphere of 32", 561, 960, [](Dyn& d) { builders::sphere(d, kHalf, 32, kRgb); }},
      {"cylinder of 32", 258, 128, [](Dyn& d) { builders::turned(d, kHalf, 32, false, kRgb); }},
      {"cone of 32", 193, 64, [](Dyn& d) { builders::turned(d, kHalf, 32, true, kRgb); }},
      {"gable", 18, 8, [](Dyn& d) { builders::gable(d, kHalf, kRgb); }},
      {"plane of 4 tiles", 25, 32,
       [](Dyn& d) {
         builders::tiled(d, {}, {kHalf.x, 0, 0}, {0, kHalf.y, 0}, {0, 0, kOne}, 4, kRgb, true,
                         nullptr);
       }},
      {"rounded box of 4 cells", 150, 192,
       [](Dyn& d) { builders::roundedBox(d, kHalf, 400, 4, kRgb); }},
      {"rounded box of 8 cells", 486, 768,
       [](Dyn& d) { builders::roundedBox(d, kHalf, 400, 8, kRgb); }},
      {"rounded cylinder of 16 by 3", 136, 224,
       [](Dyn& d) { builders::roundedCylinder(d, kHalf, 400, 16, 3, kRgb); }},
      {"rounded cylinder of 32 by 5", 396, 704,
       [](Dyn& d) { builders::roundedCylinder(d, kHalf, 400, 32, 5, kRgb); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Room to spare shows what the builder makes of itself.
    Built loose(c.vertices + 10, c.triangles + 10, c.build);
    EXPECT_EQ(loose.dyn.vertexCount, c.vertices);
    EXPECT_EQ(loose.dyn.faceCount, c.triangles);
    for (int t = 0; t < loose.dyn.faceCount; ++t) {
      const Tri& tri = loose.dyn.faces[t];
      // Every index must point inside the vertices actually made, not merely inside the room.
      ASSERT_LT(std::max({tri.a, tri.b, tri.c}), loose.dyn.vertexCount) << "triangle " << t;
    }
    // Every normal is a unit vector, within a few hundredths: the rounded box divides short
    // offsets by their fixed-point length.
    for (int i = 0; i < loose.dyn.vertexCount; ++i) {
      const Vertex& v = loose.dyn.vertices[i];
      // Normals are bytes with 127 as unit length, so the squared length is compared with 16129.
      const int squared = v.nx * v.nx + v.ny * v.ny + v.nz * v.nz;
      ASSERT_NEAR(squared, 127 * 127, 1300) << "vertex " << i;
    }
  }
}

TEST(ShapeBuilders, closed_solids_face_outward) {
  struct Case {
    const char* name;
    std::function<void(Dyn&)> build;
  };
  const std::vector<Case> cases = {
      {"box", [](Dyn& d) { builders::box(d, kHalf, 4, kRgb); }},
      {"sphere", [](Dyn& d) { builders::sphere(d, kHalf, 16, kRgb); }},
      {"cylinder", [](Dyn& d) { builders::turned(d, kHalf, 16, false, kRgb); }},
      {"cone", [](Dyn& d) { builders::turned(d, kHalf, 16, true, kRgb); }},
      {"gable", [](Dyn& d) { builders::gable(d, kHalf, kRgb); }},
      {"rounded box", [](Dyn& d) { builders::roundedBox(d, kHalf, 600, 8, kRgb); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ample room, so that no builder is cut short.
    Built b(2000, 2000, c.build);
    for (int t = 0; t < b.dyn.faceCount; ++t) {
      const Tri& tri = b.dyn.faces[t];
      EXPECT_EQ(tri.flags, 0) << "one-sided";
      const Vertex& p = b.dyn.vertices[tri.a];
      i64 facing[3];
      crossOf(p, b.dyn.vertices[tri.b], b.dyn.vertices[tri.c], facing);
      if (facing[0] == 0 && facing[1] == 0 && facing[2] == 0) continue;  // at a pole
      // Seen from outside, counter-clockwise: the winding agrees with the vertex normals and
      // faces away from the middle.
      const i64 normal[3] = {p.nx, p.ny, p.nz};
      EXPECT_GT(dot(facing, normal), 0) << "triangle " << t;
      // Three times the centroid. The solids are built about the origin, so a positive dot with
      // the facing vector means the triangle faces away from the middle.
      const i64 centre[3] = {i64{p.x} + b.dyn.vertices[tri.b].x + b.dyn.vertices[tri.c].x,
                             i64{p.y} + b.dyn.vertices[tri.b].y + b.dyn.vertices[tri.c].y,
                             i64{p.z} + b.dyn.vertices[tri.b].z + b.dyn.vertices[tri.c].z};
      EXPECT_GT(dot(facing, centre), 0) << "triangle " << t;
    }
  }
}

TEST(ShapeBuilders, a_tiled_face_blends_its_rows_up_from_the_bottom_colour) {
  const u8 bottom[3] = {0, 0, 0};
  // Two axes of kOne span the face from -1 to 1 m. The true flag gives two-sided triangles, as the
  // last loop checks, and bottom sets the colour of row 0.
  Built b(25, 32, [&](Dyn& d) {
    builders::tiled(d, {}, {kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, 4, kRgb, true, bottom);
  });
  // Each row adds a quarter of kRgb, truncated: b climbs 0, 12.5, 25, 37.5, 50 and is stored as 0,
  // 12, 25, 37, 50.
  const int rows[5][3] = {{0, 0, 0}, {50, 25, 12}, {100, 50, 25}, {150, 75, 37}, {200, 100, 50}};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Vertices are laid out row by row, five to a row for four tiles.
      const Vertex& v = b.dyn.vertices[i * 5 + j];
      // The 2 m span split into four tiles gives steps of 512 in 1/1024 m.
      EXPECT_EQ(v.y, -1024 + 512 * i) << "row " << i;  // row 0 at the bottom
      EXPECT_EQ(v.x, -1024 + 512 * j) << "column " << j;
      EXPECT_EQ(v.r, rows[i][0]) << "row " << i;
      EXPECT_EQ(v.g, rows[i][1]) << "row " << i;
      EXPECT_EQ(v.b, rows[i][2]) << "row " << i;
    }
  }
  for (int t = 0; t < b.dyn.faceCount; ++t) EXPECT_EQ(b.dyn.faces[t].flags, kTwoSided);
}

TEST(ShapeBuilders, a_spheres_pole_bands_have_one_triangle_a_segment) {
  // Each ring repeats its first point at the seam, so it holds n + 1 vertices; there are n/2 bands
  // between n/2 + 1 rings.
  constexpr int n = 16, ring = n + 1, bands = n / 2;
  Built b(200, 300, [](Dyn& d) { builders::sphere(d, kHalf, n, kRgb); });
  std::vector<int> perBand(bands, 0);
  for (int t = 0; t < b.dyn.faceCount; ++t) {
    const Tri& tri = b.dyn.faces[t];
    // Vertices are stored ring by ring, so a triangle's lowest index divided by the ring size
    // gives its band.
    const int band = std::min({tri.a, tri.b, tri.c}) / ring;
    ASSERT_LT(band, bands);
    ++perBand[band];
  }
  for (int i = 0; i < bands; ++i) {
    // For n = 16, this gives 16 + 16 + 6 * 32 = 224 triangles, the count the room test expects.
    EXPECT_EQ(perBand[i], i == 0 || i == bands - 1 ? n : 2 * n) << "band " << i;
  }
  // The poles are rings of one point.
  for (int j = 0; j < ring; ++j) {
    // Ring 0 is the top pole and ring n/2 the bottom one.
    EXPECT_EQ(b.at(j), (Vec3{0, kHalf.y, 0})) << j;
    EXPECT_EQ(b.at(bands * ring + j), (Vec3{0, -kHalf.y, 0})) << j;
  }
}

TEST(ShapeBuilders, a_cones_top_vertices_are_all_at_the_apex) {
  constexpr int n = 32;
  // 193 vertices and 64 triangles, as in the room test for a cone of 32.
  Built b(193, 64, [](Dyn& d) { builders::turned(d, kHalf, n, true, kRgb); });
  for (int k = 0; k < n; ++k) {
    // Each side segment takes four vertices: the first two on the bottom rim and the last two at
    // the apex.
    EXPECT_EQ(b.at(4 * k + 2), (Vec3{0, kHalf.y, 0})) << "segment " << k;
    EXPECT_EQ(b.at(4 * k + 3), (Vec3{0, kHalf.y, 0})) << "segment " << k;
    EXPECT_EQ(b.at(4 * k).y, -kHalf.y) << "segment " << k;
  }
  // No top cap: nothing after the side and the bottom cap stands at the top.
  for (int i = 4 * n; i < b.dyn.vertexCount; ++i) EXPECT_EQ(b.at(i).y, -kHalf.y) << i;
}

TEST(ShapeBuilders, a_polygon_faces_along_its_normal_whatever_the_order_of_its_points) {
  const Vec3 square[4] = {{0, 0, 0}, {kOne, 0, 0}, {kOne, kOne, 0}, {0, kOne, 0}};
  struct Case {
    const char* name;
    std::vector<int> order;
    Vec3 normal;
  };
  // The same square is given in both windings toward both normals, so the builder must order each
  // triangle by the normal and not by the order of the points.
  const Case cases[] = {
      {"counter-clockwise toward +z", {0, 1, 2, 3}, {0, 0, kOne}},
      {"clockwise toward +z", {3, 2, 1, 0}, {0, 0, kOne}},
      {"counter-clockwise toward -z", {0, 1, 2, 3}, {0, 0, -kOne}},
      {"clockwise toward -z", {0, 3, 2, 1}, {0, 0, -kOne}},
      {"a triangle clockwise toward +z", {2, 1, 0}, {0, 0, kOne}},
      {"a triangle toward -z", {0, 1, 2}, {0, 0, -kOne}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> points;
    for (int i : c.order) points.push_back(square[i]);
    Built b(4, 2, [&](Dyn& d) {
      builders::polygon(d, points.data(), static_cast<int>(points.size()), c.normal, kRgb);
    });
    // A fan from the first point makes two fewer triangles than there are points.
    ASSERT_EQ(b.dyn.faceCount, static_cast<int>(points.size()) - 2);
    for (int t = 0; t < b.dyn.faceCount; ++t) {
      const Tri& tri = b.dyn.faces[t];
      EXPECT_EQ(tri.a, 0) << "fanned from the first point";
      i64 facing[3];
      crossOf(b.dyn.vertices[tri.a], b.dyn.vertices[tri.b], b.dyn.vertices[tri.c], facing);
      // The triangle's facing z must share the sign of the requested normal.
      EXPECT_GT(facing[2] * c.normal.z, 0) << "triangle " << t;
    }
  }
  // Far-apart points still decide the right way: a polygon some 250 km across.
  const Vec3 wide[3] = {{-kNumMax, 0, 0}, {kNumMax, 0, 0}, {0, kNumMax, 0}};
  Built b(3, 1, [&](Dyn& d) { builders::polygon(d, wide, 3, {0, 0, -kOne}, kRgb); });
  // The three points run counter-clockwise seen from +z. Asked to face -z, the builder swaps the
  // last two, so the fan is 0, 2, 1.
  EXPECT_EQ(b.dyn.faces[0].b, 2);
}

TEST(ShapeBuilders, a_rounded_box_face_middle_lies_r_outside_the_inner_box) {
  // Each face is a grid of k by k vertices, and the faces follow one another in kBoxFaces order.
  constexpr int cells = 8, k = cells + 1;
  constexpr Num r = 600;
  // Exactly the room for six faces, so the builder must fit it exactly.
  Built b(6 * k * k, 12 * cells * cells,
          [](Dyn& d) { builders::roundedBox(d, kHalf, r, cells, kRgb); });
  const Num half[3] = {kHalf.x, kHalf.y, kHalf.z};
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE("face " + std::to_string(f));
    const builders::BoxFace& face = builders::kBoxFaces[f];
    // The face's offset plus the middle row and column; with k = 9, index 4 is the centre.
    const int middle = f * k * k + (k / 2) * k + k / 2;
    const Vec3 at = b.at(middle);
    const Vertex& v = b.dyn.vertices[middle];
    const Num got[3] = {at.x, at.y, at.z};
    const i8 normal[3] = {v.nx, v.ny, v.nz};
    for (int axis = 0; axis < 3; ++axis) {
      // The inner half size plus r along the normal (within the fixed-point length's and the
      // vertex's rounding), on the face's middle across it.
      EXPECT_NEAR(got[axis], face.normal[axis] * half[axis], 8) << "axis " << axis;
      EXPECT_EQ(normal[axis], face.normal[axis] * 127) << "axis " << axis;
    }
  }
  // A corner vertex lies r from the inner box's corner.
  const Vec3 corner = b.at(0);
  const Vec3 inner = {kHalf.x - r, kHalf.y - r, kHalf.z - r};
  const i64 dx = std::abs(corner.x) - inner.x, dy = std::abs(corner.y) - inner.y,
            dz = std::abs(corner.z) - inner.z;
  // Rounded to the nearest of the 1/1024 m steps the vertices hold, scaled by 4, hence 12 units of
  // room.
  EXPECT_NEAR(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)), r, 12);
}

}  // namespace
}  // namespace vk::shape_builders_tests
