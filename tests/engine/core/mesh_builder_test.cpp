// The frame mesh builder: quantising, room taken from the arena and its shortfalls, shapes
// that fit whole or not at all, and clipping to a rectangle.
#include "engine/core/mesh_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/stats.h"
#include "tests/support/units.h"

namespace vk {
namespace {

// A 64 KiB arena, with a builder whose begin must find room for the given vertex and face counts.
struct Built {
  alignas(16) u8 memory[1 << 16] = {};
  Arena arena{memory, sizeof memory};
  Dyn dyn;
  Built(int vertices, int faces) { EXPECT_TRUE(dyn.begin(arena, vertices, faces)); }
};

// Positions come in 1/4096 m and are stored in 1/1024 m, so a value is shifted right by 2: 4096
// becomes 1024, and -1 becomes -1 because the shift rounds down. Results clamp to ±32767. A unit
// normal maps to ±127, and half of one rounds down: 63.5 becomes 63 and -63.5 becomes -64.
TEST(MeshBuilder, quantises_positions_and_normals) {
  struct Case {
    const char* what;
    Vec3 p, n;
    i16 x, y, z;
    i8 nx, ny, nz;
  };
  const Case cases[] = {
      {"40 m and -40 m clamp, -1/4096 m rounds down",
       {163840, -163840, -1},
       {0, 4096, 0},
       32767,
       -32767,
       -1,
       0,
       127,
       0},
      {"unit normals", {4096, 0, 0}, {4096, 0, -4096}, 1024, 0, 0, 127, 0, -127},
      {"half a unit", {0, 0, 0}, {2048, -2048, 0}, 0, 0, 0, 63, -64, 0},
      {"long normals clamp", {0, 0, 0}, {kNumMax, -kNumMax, 0}, 0, 0, 0, 127, -127, 0},
  };
  for (const Case& c : cases) {
    Built b(1, 0);
    // point returns the index of the vertex it wrote, which is 0 for the first one.
    EXPECT_EQ(b.dyn.point(c.p, c.n, 1, 2, 3), 0) << c.what;
    const Vertex& v = b.dyn.vertices[0];
    EXPECT_EQ(v.x, c.x) << c.what;
    EXPECT_EQ(v.y, c.y) << c.what;
    EXPECT_EQ(v.z, c.z) << c.what;
    EXPECT_EQ(v.nx, c.nx) << c.what;
    EXPECT_EQ(v.ny, c.ny) << c.what;
    EXPECT_EQ(v.nz, c.nz) << c.what;
    EXPECT_EQ(v.bone | v.bone2 | v.weight, 0) << c.what;
    // The three colour bytes are packed into one number so that 1, 2, 3 checks as 10203.
    EXPECT_EQ(v.r * 10000 + v.g * 100 + v.b, 10203) << c.what;
    EXPECT_EQ(v.a, 255) << c.what;
  }
  Built b(1, 0);
  b.dyn.point({0, 0, 0}, 9, 9, 9);
  EXPECT_EQ(b.dyn.vertices[0].ny, 127) << "the form without a normal points up";
}

// A vertex takes 16 bytes and a face 8 bytes, so 5 vertices ask for 80 bytes of the 64. The 4
// faces still take their 32 bytes, which is why position is 32.
TEST(MeshBuilder, begin_without_room_for_the_vertices_still_takes_the_faces) {
  alignas(16) u8 memory[64];
  Arena arena(memory, sizeof memory);
  // stats is shared by every test, so the count is checked against its value on entry.
  const u32 shortBefore = stats.meshRoomShort;
  Dyn dyn;
  EXPECT_FALSE(dyn.begin(arena, 5, 4));  // 80 bytes of vertices cannot fit; 32 of faces can
  EXPECT_EQ(dyn.vertexRoom, 0);
  EXPECT_EQ(dyn.faceRoom, 4);
  EXPECT_EQ(dyn.vertices, nullptr);
  EXPECT_EQ(arena.shortfalls, 1u);
  EXPECT_EQ(arena.bytesShort, 80u);
  EXPECT_EQ(arena.position, 32u);
  EXPECT_EQ(stats.meshRoomShort, shortBefore + 1);

  // Nothing that needs vertices is added, and nothing is written through the null room.
  EXPECT_EQ(dyn.point({kM, kM, kM}, 1, 2, 3), 0);
  dyn.tri({0, 0, 0}, {kM, 0, 0}, {0, kM, 0}, 1, 2, 3);
  EXPECT_EQ(dyn.vertexCount, 0);
  EXPECT_EQ(dyn.faceCount, 0);

  Dyn huge;
  // Past 65535 a vertex cannot be named by a 16-bit index, so begin refuses the room and counts
  // another shortfall.
  EXPECT_FALSE(huge.begin(arena, 70000, 1)) << "more vertices than 16-bit indices reach";
  EXPECT_EQ(huge.vertexRoom, 0);
  EXPECT_EQ(stats.meshRoomShort, shortBefore + 2);
}

// Vertex room is checked for the whole shape before anything is written. Faces are then added
// while room lasts, so a quad with one face of room keeps its 4 vertices and 1 face. A glow of n
// rim points needs n + 1 vertices and n faces, and it adds nothing unless all of them fit.
TEST(MeshBuilder, shapes_fit_whole_or_add_nothing) {
  const Vec3 o{0, 0, 0}, x{kM, 0, 0}, y{0, kM, 0}, xy{kM, kM, 0};
  const u8 red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  struct Case {
    const char* what;
    int vertexRoom, faceRoom;
    std::function<void(Dyn&)> add;
    int vertices, faces;
  };
  const Case cases[] = {
      {"quad with room", 4, 2, [&](Dyn& d) { d.quad(o, x, xy, y, red, blue); }, 4, 2},
      {"quad with room for three vertices", 3, 2, [&](Dyn& d) { d.quad(o, x, xy, y, red, blue); },
       0, 0},
      {"quad with room for one face", 4, 1, [&](Dyn& d) { d.quad(o, x, xy, y, red, blue); }, 4, 1},
      {"tri with room for two vertices", 2, 1, [&](Dyn& d) { d.tri(o, x, y, 1, 2, 3); }, 0, 0},
      {"tri without a face", 3, 0, [&](Dyn& d) { d.tri(o, x, y, 1, 2, 3); }, 3, 0},
      {"glow of 8 in 9 vertices and 8 faces", 9, 8,
       [&](Dyn& d) { EXPECT_EQ(d.glow(o, x, y, 9, 9, 9, 8), 0); }, 9, 8},
      {"glow of 8 in 8 vertices", 8, 8, [&](Dyn& d) { EXPECT_EQ(d.glow(o, x, y, 9, 9, 9, 8), 0); },
       0, 0},
      {"glow of 8 in 7 faces", 9, 7, [&](Dyn& d) { d.glow(o, x, y, 9, 9, 9, 8); }, 0, 0},
      {"glow of 4 in 5 vertices and 4 faces", 5, 4, [&](Dyn& d) { d.glow(o, x, y, 9, 9, 9, 4); }, 5,
       4},
      {"glow of 6 rim points", 20, 20, [&](Dyn& d) { d.glow(o, x, y, 9, 9, 9, 6); }, 0, 0},
      {"point into a full room", 1, 0,
       [&](Dyn& d) {
         // The first point fills the room. The second one adds nothing, and 0 is what it returns.
         d.point(o, 1, 1, 1);
         EXPECT_EQ(d.point(x, 1, 1, 1), 0);
       },
       1, 0},
      {"face into a full room", 0, 1,
       [&](Dyn& d) {
         // face fills the one face slot, so the tri by indices after it finds no room.
         d.face(0, 1, 2);
         d.tri(0, 1, 2);
       },
       0, 1},
  };
  for (const Case& c : cases) {
    Built b(c.vertexRoom, c.faceRoom);
    c.add(b.dyn);
    EXPECT_EQ(b.dyn.vertexCount, c.vertices) << c.what;
    EXPECT_EQ(b.dyn.faceCount, c.faces) << c.what;
  }
}

// The leading point moves the quad's vertices to indices 1 to 4. Vertex 2 takes the first colour,
// vertices 3 and 4 take the second, and the second face is 1, 3, 4.
TEST(MeshBuilder, quad_and_glow_lay_out_their_vertices_and_faces) {
  const u8 red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  Built q(5, 3);
  q.dyn.point({0, 0, 0}, 0, 0, 0);
  q.dyn.quad({0, 0, 0}, {kM, 0, 0}, {kM, kM, 0}, {0, kM, 0}, red, blue);
  EXPECT_EQ(q.dyn.vertices[2].r, 255);
  EXPECT_EQ(q.dyn.vertices[3].b, 255);
  EXPECT_EQ(q.dyn.vertices[4].b, 255);
  const Tri second = q.dyn.faces[1];
  EXPECT_EQ(second.a * 100 + second.b * 10 + second.c, 134);
  EXPECT_EQ(second.flags, kTwoSided);
  q.dyn.face(0, 1, 2);
  EXPECT_EQ(q.dyn.faces[2].flags, 0) << "face is one-sided";

  // The diagonal rim points reach k(u) + k(v) with k(x) = x * 181 >> 8.
  Built g(9, 8);
  // glow returns the index of its centre, which takes the given colour; the rim points are black
  // with alpha 255. The rim steps round from centre + u, through the diagonal at centre + k(u) +
  // k(v), to centre - u at c + 5. In vertex units, 4 kM becomes 4 * 1024.
  const u16 c = g.dyn.glow({4 * kM, 0, 0}, {kM, 0, 0}, {0, kM, 0}, 10, 20, 30, 8);
  const Vertex* v = g.dyn.vertices;
  EXPECT_EQ(v[c].g, 20);
  EXPECT_EQ(v[c + 1].x, 5 * 1024);
  EXPECT_EQ(v[c + 2].x, (4 * kM + (kM * 181 >> 8)) >> 2);
  EXPECT_EQ(v[c + 2].y, (kM * 181 >> 8) >> 2);
  EXPECT_EQ(v[c + 4].x, (4 * kM - (kM * 181 >> 8)) >> 2);  // d2 = k(v) - k(u)
  EXPECT_EQ(v[c + 5].x, 3 * 1024);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(v[c + i].r | v[c + i].g | v[c + i].b, 0) << "rim " << i;
    EXPECT_EQ(v[c + i].a, 255) << "rim " << i;
  }
  // The last fan face closes the ring, joining rim point 8 back to rim point 1.
  const Tri last = g.dyn.faces[7];
  EXPECT_EQ(last.a, c);
  EXPECT_EQ(last.b, c + 8);
  EXPECT_EQ(last.c, c + 1);
}

// A builder holding one triangle of three given vertices after a triangle outside the range.
struct Clipped {
  Built b{32, 16};
  u16 first = 0;
  Clipped() {
    b.dyn.tri({-9 * kM, 0, 0}, {-9 * kM, kM, 0}, {-8 * kM, 0, 0}, 1, 1, 1);
    first = b.dyn.faceCount;
  }
  void add(Vec3 a, Vec3 c, Vec3 d) { b.dyn.tri(a, c, d, 7, 7, 7); }
  // Clips the faces from first onward to the rectangle from (0, 0) to (kM, kM).
  bool clip() { return b.dyn.clip(first, 0, 0, kM, kM); }
};

// Triangles wholly outside are dropped, and the inside one is moved down to index first. No
// vertices are added, because nothing needed cutting.
TEST(MeshBuilder, clip_keeps_drops_and_moves_triangles) {
  Clipped c;
  c.add({-2 * kM, 0, 0}, {-kM, 0, 0}, {-kM, kM, 0});  // left of x0
  c.add({kM / 4, kM / 4, 0}, {kM / 2, kM / 4, 0}, {kM / 4, kM / 2, 0});
  const Tri inside = c.b.dyn.faces[c.first + 1];
  c.add({0, 2 * kM, 0}, {kM, 2 * kM, 0}, {0, 3 * kM, 0});  // above y1
  const u16 vertices = c.b.dyn.vertexCount;
  EXPECT_TRUE(c.clip());
  ASSERT_EQ(c.b.dyn.faceCount, c.first + 1);
  const Tri kept = c.b.dyn.faces[c.first];
  EXPECT_EQ(kept.a, inside.a);
  EXPECT_EQ(kept.b, inside.b);
  EXPECT_EQ(kept.c, inside.c);
  EXPECT_EQ(c.b.dyn.vertexCount, vertices) << "nothing was cut";
  EXPECT_EQ(c.b.dyn.faces[0].a, 0) << "triangles before the range stay";
}

TEST(MeshBuilder, clip_leaves_a_triangle_touching_an_edge_uncut) {
  Clipped c;
  c.add({0, 0, 0}, {kM, kM / 2, 0}, {0, kM, 0});  // two corners and a vertex on x1
  const u16 vertices = c.b.dyn.vertexCount;
  EXPECT_TRUE(c.clip());
  EXPECT_EQ(c.b.dyn.faceCount, c.first + 1);
  EXPECT_EQ(c.b.dyn.vertexCount, vertices);

  Clipped none;
  // When the range is empty, clip succeeds and changes nothing.
  EXPECT_TRUE(none.clip()) << "first equal to the face count";
  EXPECT_EQ(none.b.dyn.faceCount, none.first);
}

// The polygon kept is A, AB cut at x1, two cuts of BC, and CA cut at y1. The new vertices are
// appended after the old ones and joined as a fan from the first.
TEST(MeshBuilder, clip_cuts_a_triangle_across_a_corner_into_a_fan) {
  Clipped c;
  Dyn& d = c.b.dyn;
  // In vertex units (1/1024 m): A (512, 512) inside; B (1536, 256) beyond x1 only; C (256,
  // 1536) beyond y1 only; BC passes inside the corner (1024, 1024), which stays cut off.
  const u16 a = d.point({2048, 2048, 0}, 0, 0, 0);
  const u16 b = d.point({6144, 1024, 0}, 200, 0, 0);
  const u16 cc = d.point({1024, 6144, 0}, 0, 200, 0);
  // point without a normal sets ny to 127. Zeroing it, and setting one other component, makes each
  // blended normal easy to read.
  d.vertices[a].ny = 0;
  d.vertices[b].nx = 100;
  d.vertices[b].ny = 0;
  d.vertices[cc].nz = -100;
  d.vertices[cc].ny = 0;
  d.tri(a, b, cc);
  const u16 before = d.vertexCount;
  EXPECT_TRUE(c.clip());
  ASSERT_EQ(d.faceCount, c.first + 3) << "five vertices make a fan of three";
  ASSERT_EQ(d.vertexCount, before + 5);

  const Vertex* v = d.vertices + before;
  struct Corner {
    i16 x, y;
  };
  // Cuts where t is not whole land a unit off the line: t truncates, then so does each
  // coordinate, toward zero.
  const Corner expected[] = {{512, 512}, {1024, 384}, {1025, 767}, {769, 1023}, {384, 1024}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(v[i].x, expected[i].x) << "vertex " << i;
    EXPECT_EQ(v[i].y, expected[i].y) << "vertex " << i;
  }
  // Halfway along AB and along CA: colour and normal halfway too.
  EXPECT_EQ(v[1].r, 100);
  EXPECT_EQ(v[1].nx, 50);
  EXPECT_EQ(v[4].g, 100);
  EXPECT_EQ(v[4].nz, -50);
  for (int k = 0; k < 3; ++k) {
    const Tri t = d.faces[c.first + k];
    EXPECT_EQ(t.a, before) << k;
    EXPECT_EQ(t.b, before + k + 1) << k;
    EXPECT_EQ(t.c, before + k + 2) << k;
    EXPECT_EQ(t.flags, kTwoSided) << "the flags of the triangle it came from";
  }
}

// The second triangle crosses the rectangle, so the clip needs more faces than the two reserved.
// It returns false and leaves no faces in the range.
TEST(MeshBuilder, clip_reports_what_found_no_room) {
  Built b(16, 2);
  b.dyn.tri({kM / 4, kM / 4, 0}, {kM / 2, kM / 4, 0}, {kM / 4, kM / 2, 0}, 1, 1, 1);
  b.dyn.tri({kM / 4, kM / 4, 0}, {2 * kM, kM / 4, 0}, {kM / 4, 2 * kM, 0}, 1, 1, 1);
  EXPECT_FALSE(b.dyn.clip(0, 0, 0, kM, kM)) << "no spare face for the kept triangle";
  EXPECT_EQ(b.dyn.faceCount, 0);

  // A triangle naming a vertex never written is dropped, not read.
  Built bad(4, 4);
  bad.dyn.point({0, 0, 0}, 1, 1, 1);
  // Vertex 3 lies inside the room, but only vertex 0 was written.
  bad.dyn.face(0, 0, 3);
  EXPECT_TRUE(bad.dyn.clip(0, 0, 0, kM, kM));
  EXPECT_EQ(bad.dyn.faceCount, 0);
}

}  // namespace
}  // namespace vk
