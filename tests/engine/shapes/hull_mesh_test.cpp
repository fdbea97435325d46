// The coarse mesh of hard-surface shapes: how much each loft and part emits (and that the
// counting pass and the writing pass agree), which way its faces turn under a mirroring
// block, and the clamp of far points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/shapes/hull_mesh.h"
#include "tests/engine/shapes/hull_cases.h"

namespace vk::hulltext::mesh_tests {

namespace {

using testing::readPlan;

// Keeps what the counting pass reported beside what the writing pass wrote, so the two can be
// compared.
struct Mesh {
  u32 countedVertices = 0, countedTris = 0;
  u32 writtenVertices = 0, writtenTris = 0;
  std::vector<Vertex> vertices;
  std::vector<Tri> tris;
};

// Counts, then writes into arrays of the counted size.
Mesh meshOf(const Hull& hull) {
  Mesh m;
  // An Out with no arrays and no room only counts.
  Out count;
  meshAll(count, hull);
  m.countedVertices = count.vertexCount;
  m.countedTris = count.triCount;
  // The arrays are sized to exactly the counted amounts, so any write past the count would land
  // outside them.
  m.vertices.resize(count.vertexCount);
  m.tris.resize(count.triCount);
  Out out;
  out.vertices = m.vertices.data();
  out.tris = m.tris.data();
  out.vertexRoom = count.vertexCount;
  out.triRoom = count.triCount;
  meshAll(out, hull);
  m.writtenVertices = out.vertexCount;
  m.writtenTris = out.triCount;
  return m;
}

Mesh meshOf(const std::string& plan) {
  // readPlan's result is dereferenced without a check, and each plan passed here reads to a hull.
  return meshOf(*readPlan(plan.c_str()));
}

struct CountCase {
  const char* what;
  const char* plan;
  u32 vertices, tris;
};

TEST(HullMesh, each_element_emits_its_counts_and_both_passes_agree) {
  // Circle rings have 16 points. Two circle sections give 32 side vertices plus a 17-vertex cap
  // (ring and middle) at each end, 66 in all, and 32 + 16 + 16 = 64 triangles. A point or
  // zero-size section drops its cap. A box has 6 faces of 4 vertices and 2 triangles each, so rep
  // 3 of it gives 72 and 36. A bevel of 5 counts like 0.1, and a negative bevel gives a plain box.
  // Dropping a cylinder cap removes 12 vertices and 10 triangles.
  const CountCase cases[] = {
      {"two equal circle sections", "section 0 circle 1\nsection 2 circle 1", 66, 64},
      {"a plain box", "box 0 0 0 1 2 3", 24, 12},
      {"a chamfered box", "box 0 0 0 1 2 3 bevel 0.1", 96, 44},
      {"a bevel past half the box", "box 0 0 0 1 2 3 bevel 5", 96, 44},
      {"a negative bevel", "box 0 0 0 1 2 3 bevel -0.1", 24, 12},
      {"a wedge", "wedge 0 0 0 1 1 2 toward left bevel 0.1", 18, 8},
      {"a wing", "wing 0 0 0 2 1", 124, 60},
      {"a swept, cambered wing", "wing 0 0 0 2 1 to 0.5 camber 0.05 sweep 30 dihedral 5", 124, 60},
      {"a point section at the nose: no cap there", "section 0 point\nsection 1 circle 1",
       16 + 16 + 17, 32 + 16},
      {"a section of zero size: no cap there", "section 0 circle 0\nsection 1 circle 1",
       16 + 16 + 17, 32 + 16},
      {"a cylinder", "cyl 0 0 0 1 2", 48, 44},
      {"a cone to nothing: no end cap", "cyl 0 0 0 1 2 x to 0", 36, 34},
      {"a cone to 1 mm: no end cap", "cyl 0 0 0 1 2 to 0.001", 36, 34},
      {"a cylinder of 1 mm: no start cap", "cyl 0 0 0 0.001 2 to 1", 36, 34},
      {"a lathe starting on its axis: triangles, no first disc", "lathe 0 0 0 0 0 1 1 1 2",
       12 * 3 + 12 * 4 + 12, 12 + 24 + 10},
      {"a lathe off its axis: quads and two discs", "lathe 0 0 0 z 1 0 2 1", 48 + 24, 24 + 20},
      {"a square extrusion", "extrude 0 0 0 1 z 0 0 1 0 1 1 0 1", 28, 12},
      {"a self-crossing extrusion keeps the caps cut so far",
       "extrude 0 0 0 1 z 0 0 4 0 4 1 1 1 1 3 3 3 3 -1 0 -1", 32 + 4 * 6, 16 + 4 * 2},
      {"a cut part adds nothing", "cut box 0 0 0 1 1 1", 0, 0},
      {"an added part is meshed", "add box 0 0 0 1 1 1", 24, 12},
      {"copies of a block each mesh", "rep 3 1 0 0\nbox 0 0 0 1 1 1\nend", 72, 36},
      {"an empty plan", "", 0, 0},
  };
  for (const CountCase& c : cases) {
    const auto hull = readPlan(c.plan);
    // Each plan must read without a message, so the counts are never those of a half-read hull.
    EXPECT_EQ(hull->message, nullptr) << c.what << ": " << hull->message;
    const Mesh m = meshOf(*hull);
    EXPECT_EQ(m.countedVertices, c.vertices) << c.what;
    EXPECT_EQ(m.countedTris, c.tris) << c.what;
    // The writing pass must emit exactly what the counting pass reported.
    EXPECT_EQ(m.writtenVertices, m.countedVertices) << c.what;
    EXPECT_EQ(m.writtenTris, m.countedTris) << c.what;
  }
}

TEST(HullMesh, a_point_section_gives_coincident_ring_points_facing_along_the_spine) {
  // Both ends are points, so there are three rings of 16 and no caps. Two spans of 32 triangles
  // give 64.
  const Mesh m = meshOf("section 0 point\nsection 1 circle 1\nsection 2 point");
  ASSERT_EQ(m.vertices.size(), 48u);  // three rings, no caps
  // The nose ring's points all coincide and face -z. The tail ring, at z 2048 (2 m at 1024 per
  // metre), faces +z.
  for (int k = 0; k < 16; ++k) {
    const Vertex& nose = m.vertices[k];
    const Vertex& tail = m.vertices[32 + k];
    EXPECT_EQ(nose.x, m.vertices[0].x);
    EXPECT_EQ(nose.y, m.vertices[0].y);
    EXPECT_EQ(nose.z, 0);
    EXPECT_EQ((std::vector<int>{nose.nx, nose.ny, nose.nz}), (std::vector<int>{0, 0, -127})) << k;
    EXPECT_EQ((std::vector<int>{tail.nx, tail.ny, tail.nz}), (std::vector<int>{0, 0, 127})) << k;
    EXPECT_EQ(tail.z, 2048);
  }
  EXPECT_EQ(m.tris.size(), 64u);
}

TEST(HullMesh, a_rect_section_is_cut_straight_by_its_bevel_and_rounded_by_its_radius) {
  // Ring point 2 lies at 45 degrees: the corner of a 2 m square, or its cut or rounded edge.
  const auto corner = [](const char* plan) {
    const Mesh m = meshOf(plan);
    return std::vector<int>{m.vertices[2].x, m.vertices[2].y};
  };
  const std::vector<int> sharp = corner("section 0 rect 2 2\nsection 1 rect 2 2");
  EXPECT_NEAR(sharp[0], 1024, 2);
  EXPECT_NEAR(sharp[1], 1024, 2);
  // |x| + |y| = 2 - 0.5: 0.75 m each.
  const std::vector<int> cut = corner("section 0 rect 2 2 bevel 0.5\nsection 1 rect 2 2 bevel 0.5");
  EXPECT_NEAR(cut[0], 768, 2);
  EXPECT_NEAR(cut[1], 768, 2);
  // The corner circle of 0.5 m about (0.5, 0.5): 0.5 + 0.354 m each.
  const std::vector<int> round = corner("section 0 rounded 2 2 bevel 0.5\nsection 1 rounded 2 2");
  EXPECT_NEAR(round[0], 874, 2);
  EXPECT_NEAR(round[1], 874, 2);
}

// The winding normal of a triangle, in the mesh's units.
std::vector<i64> windingNormal(const Mesh& m, const Tri& t) {
  // The cross product (b - a) x (c - a). Coordinates are 16-bit, so differences reach 65534 and
  // their products overflow 32 bits; i64 holds them.
  const Vertex& a = m.vertices[t.a];
  const Vertex& b = m.vertices[t.b];
  const Vertex& c = m.vertices[t.c];
  const i64 u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const i64 v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// How many triangles face toward the middle (by their winding, seen from outside), and how
// many face away; degenerate ones count in neither.
std::pair<int, int> facing(const Mesh& m, const i64 middle[3]) {
  int in = 0, out = 0;
  for (const Tri& t : m.tris) {
    const std::vector<i64> n = windingNormal(m, t);
    const Vertex* p[3] = {&m.vertices[t.a], &m.vertices[t.b], &m.vertices[t.c]};
    // Sums the three corners instead of dividing by 3, so the comparison below uses 3 * middle to
    // match.
    const i64 centroid[3] = {p[0]->x + p[1]->x + p[2]->x, p[0]->y + p[1]->y + p[2]->y,
                             p[0]->z + p[1]->z + p[2]->z};
    i64 dot = 0;
    // The dot is positive when the normal points away from the middle, negative when toward it,
    // and zero for degenerate or edge-on triangles.
    for (int k = 0; k < 3; ++k) dot += n[k] * (centroid[k] - 3 * middle[k]);
    if (dot > 0) ++out;
    if (dot < 0) ++in;
  }
  return {in, out};
}

struct MirrorCase {
  const char* what;
  const char* part;  // meshed at x = -1 m unflipped, so at +1 m under "flip x"
  i64 middle[3];     // of the unflipped part, in 1/1024 m
};

TEST(HullMesh, a_flipped_copy_swaps_each_triangles_last_two_corners_and_still_faces_out) {
  // The extrusion's middle z of -171 is the mean of its outline's -0.5, -0.5 and 0.5, which is
  // -1/6 m, times 1024.
  const MirrorCase cases[] = {
      {"box", "box -1 0 0 1 1 1", {-1024, 0, 0}},
      {"chamfered box", "box -1 0 0 1 1 1 bevel 0.2", {-1024, 0, 0}},
      {"wedge", "wedge -1 0 0 1 1 1 toward right", {-1024, 0, 0}},
      {"cylinder", "cyl -1 0 0 1 2 x to 0.5", {-1024, 0, 0}},
      {"loft", "loft -1 0 0\nsection 0 circle 1\nsection 2 rect 1 1 bevel 0.1", {-1024, 0, 1024}},
      {"lathe", "lathe -1 0 0 1 0 1 2", {-1024, 1024, 0}},
      {"extrusion", "extrude -1 0 0 1 y -0.5 -0.5 0.5 -0.5 0 0.5", {-1024, 0, -171}},
      {"wing", "wing -2 0 0 2 1", {-1024, 0, 512}},
  };
  for (const MirrorCase& c : cases) {
    const Mesh plain = meshOf(c.part);
    // The flip block mirrors across x, so each triangle keeps its first corner and swaps the other
    // two to keep its winding outward.
    const Mesh flipped = meshOf(std::string("flip x\n") + c.part + "\nend");
    ASSERT_EQ(plain.tris.size(), flipped.tris.size()) << c.what;
    ASSERT_FALSE(plain.tris.empty()) << c.what;
    for (std::size_t i = 0; i < plain.tris.size(); ++i) {
      EXPECT_EQ(flipped.tris[i].a, plain.tris[i].a) << c.what << " triangle " << i;
      EXPECT_EQ(flipped.tris[i].b, plain.tris[i].c) << c.what << " triangle " << i;
      EXPECT_EQ(flipped.tris[i].c, plain.tris[i].b) << c.what << " triangle " << i;
    }
    const i64 mirrored[3] = {-c.middle[0], c.middle[1], c.middle[2]};
    const auto [plainIn, plainOut] = facing(plain, c.middle);
    const auto [flippedIn, flippedOut] = facing(flipped, mirrored);
    // Neither mesh may have an inward triangle, and more than half of the flipped ones must face
    // out.
    EXPECT_EQ(plainIn, 0) << c.what;
    EXPECT_EQ(flippedIn, 0) << c.what;
    EXPECT_GT(flippedOut, static_cast<int>(flipped.tris.size()) / 2) << c.what;
  }
}

TEST(HullMesh, vertex_normals_turn_with_the_frame_and_match_the_faces) {
  // The box spans x from -1.5 m to -0.5 m. Flipped, its first face lies at 1.5 m, which is 1536
  // units, with nx at the full 127.
  const Mesh m = meshOf("flip x\nbox -1 0 0 1 1 1\nend");
  // The box's first face is its own -x face, which the flip turns to face +x.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m.vertices[k].nx, 127);
    EXPECT_EQ(m.vertices[k].x, 1536);
  }
}

TEST(HullMesh, far_points_are_clamped_to_the_vertex_range_not_wrapped) {
  // At 40 m a box would need 40 * 1024 = 40960 units, more than a 16-bit vertex holds. The plan
  // still reads, with a warning.
  const auto hull = readPlan("box 40 0 0 1 1 1\nbox -40 0 0 1 1 1");
  EXPECT_STREQ(hull->message, "it reaches further than 30 m from its origin");
  const Mesh m = meshOf(*hull);
  ASSERT_EQ(m.vertices.size(), 48u);
  // The first box's 24 vertices clamp to 32767 and the second's to -32767, instead of wrapping to
  // the other sign.
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(m.vertices[i].x, 32767) << i;
    EXPECT_EQ(m.vertices[24 + i].x, -32767) << i;
  }
}

TEST(HullMesh, vertices_take_the_colour_in_force_with_full_alpha) {
  // The box takes 102030 and the loft takes ffeedd: each element gets the colour in force at its
  // line.
  const Mesh m = meshOf(
      "colour 102030\nbox 0 0 0 1 1 1\ncolour ffeedd\nsection 0 circle 1\n"
      "section 1 circle 1");
  // 66 loft vertices, as in the count cases, plus 24 for the box.
  ASSERT_EQ(m.vertices.size(), 66u + 24u);
  // Lofts come first, then parts.
  EXPECT_EQ((std::vector<int>{m.vertices[0].r, m.vertices[0].g, m.vertices[0].b, m.vertices[0].a}),
            (std::vector<int>{0xff, 0xee, 0xdd, 255}));
  EXPECT_EQ((std::vector<int>{m.vertices[66].r, m.vertices[66].g, m.vertices[66].b}),
            (std::vector<int>{0x10, 0x20, 0x30}));
}

TEST(HullMesh, arrays_short_of_the_count_are_written_only_to_their_room) {
  const auto hull = readPlan("box 0 0 0 1 1 1 bevel 0.1");
  // The vectors start zeroed, so untouched elements still read 0.
  std::vector<Vertex> vertices(10);
  std::vector<Tri> tris(5);
  Out out;
  out.vertices = vertices.data();
  out.tris = tris.data();
  // The room is less than the 96 vertices and 44 triangles this bevelled box needs.
  out.vertexRoom = 8;
  out.triRoom = 4;
  meshAll(out, *hull);
  // The counts still reach the full amounts, though only the room was written.
  EXPECT_EQ(out.vertexCount, 96u);
  EXPECT_EQ(out.triCount, 44u);
  EXPECT_EQ(vertices[8].a, 0);  // past the room: untouched
  EXPECT_EQ(tris[4].a, 0);
  EXPECT_EQ(tris[4].b, 0);
}

}  // namespace
}  // namespace vk::hulltext::mesh_tests
