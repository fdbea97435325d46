// The shape kind: what each solid costs by view mode, how its size, rounding, corners and
// glows are read, its look from a material and its own properties, the keys of its meshes,
// the renderer's kept meshes and pages laid over it.
#include "engine/look/shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/look/shape_builders.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk::shapes_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A one-texel "VKI1" picture with a texture part.
Bytes texture() {
  Bytes b = {'V', 'K', 'I', '1'};
  for (int v : {1, 1, 1, 1}) writers::putU16(b, static_cast<std::uint16_t>(v));
  b.insert(b.end(), {9, 9, 9, 0, 9, 9, 9, 255});
  return b;
}

const Bytes kPage = {'<', 'p', '>', 'h', 'i', '<', '/', 'p', '>'};

// A scene of shapes (and whatever else a test adds), with a texture "tex" and a page "pg" in
// its library, and a frame to draw into.
struct ShapeScene {
  fixtures::Scene scene{1 << 20, 1 << 16};
  fixtures::FrameFixture f{4 << 20};
  // Kept as a member, so its bytes live as long as the fixture.
  Bytes picture = texture();

  // The texture and page are put into the library before the rows load.
  explicit ShapeScene(const std::vector<writers::EntityRow>& rows) {
    EXPECT_TRUE(scene.pool.put("tex"_h, picture.data(), picture.size()));
    EXPECT_TRUE(scene.pool.put("pg"_h, kPage.data(), kPage.size()));
    EXPECT_TRUE(scene.load(rows));
  }
  explicit ShapeScene(const Bytes& props)
      : ShapeScene(std::vector<writers::EntityRow>{{"s", "shape", "", props}}) {}

  // Draws the entity alone, as the scene's draw calls its hook; its instance, or null.
  const Instance* draw(int mode = 2, const char* name = "s") {
    // Clearing first makes instance 0 the one this draw added.
    f.clear();
    parts::drawShape(*scene.space, *scene.find(name), *f.frame, f.arena, mode);
    return f.frame->instanceCount > 0 ? &f.frame->instances[0] : nullptr;
  }
  Entity& entity(const char* name = "s") { return *scene.find(name); }
};

// The box around an instance's vertices, in 1/1024 m.
struct Extent {
  // The bounds start at the far ends, so the first vertex sets both.
  int lo[3] = {32767, 32767, 32767};
  int hi[3] = {-32767, -32767, -32767};
};
Extent extentOf(const Instance& in) {
  Extent e;
  for (int i = 0; i < in.vertexCount; ++i) {
    const int p[3] = {in.vertices[i].x, in.vertices[i].y, in.vertices[i].z};
    for (int a = 0; a < 3; ++a) {
      e.lo[a] = std::min(e.lo[a], p[a]);
      e.hi[a] = std::max(e.hi[a], p[a]);
    }
  }
  return e;
}

// Counts are compared first, so the byte comparisons never read past the shorter mesh.
bool sameMesh(const Instance& a, const Instance& b) {
  return a.vertexCount == b.vertexCount && a.triangleCount == b.triangleCount &&
         std::memcmp(a.vertices, b.vertices, a.vertexCount * sizeof(Vertex)) == 0 &&
         std::memcmp(a.triangles, b.triangles, a.triangleCount * sizeof(Tri)) == 0;
}

// A kept-mesh hook for the length of a test: answers with the given counts and logs the keys.
struct Keeping {
  bool answer = true;
  u16 vertices = 77, triangles = 55;
  std::vector<u32> asked;

  // Installs a global hook with this object as its context. Only one Keeping may live at a time,
  // since each replaces the hook.
  Keeping() {
    keptMeshes.context = this;
    // A lambda without captures becomes a plain function pointer; it recovers the Keeping from the
    // context, logs every key asked and answers only while answer is set.
    keptMeshes.has = [](void* c, u32 key, u16& v, u16& t) {
      auto* k = static_cast<Keeping*>(c);
      k->asked.push_back(key);
      if (!k->answer) return false;
      v = k->vertices;
      t = k->triangles;
      return true;
    };
  }
  // Resets the global hook, so later tests build their meshes again.
  ~Keeping() { keptMeshes = {}; }
};

// Four corners of three numbers each: (0,1,0), (-1,1,0), (-1,0,0) and (0,0,0).
const Bytes kCorners = nums("corners", {0, num(1), 0, num(-1), num(1), 0, num(-1), 0, 0, 0, 0, 0});

TEST(ShapeKind, counts_and_room_by_shape_and_view_mode) {
  struct Case {
    const char* name;
    Bytes props;
    int mode;
    int vertices, triangles;  // made
    int roomVertices, roomTriangles;
  };
  const Bytes round = nums("round", {num(0.1)});
  const Bytes cartoonGlow =
      names("shape", {"glow"}) + nums("size", {num(1), num(1)}) + colour("colour", 200, 100, 50);
  // Room can exceed what is made. A sphere of n reserves n^2 triangles (64 for 8) but makes n(n-2)
  // (48). A cone takes the cylinder's room. A quad takes the glow's room of 9 and 8. Mode 0 gives
  // a box 4 tiles a side, and modes 1 and 2 give one tile.
  const std::vector<Case> cases = {
      {"box, mode 0", {}, 0, 150, 192, 150, 192},
      {"box, mode 1", {}, 1, 24, 12, 24, 12},
      {"box, mode 2", {}, 2, 24, 12, 24, 12},
      {"rounded box, mode 0 is square", round, 0, 150, 192, 150, 192},
      {"rounded box, mode 1", round, 1, 150, 192, 150, 192},
      {"rounded box, mode 2", round, 2, 486, 768, 486, 768},
      {"sphere, mode 0", names("shape", {"sphere"}), 0, 45, 48, 45, 64},
      {"sphere, mode 1", names("shape", {"sphere"}), 1, 153, 224, 153, 256},
      {"sphere, mode 2", names("shape", {"sphere"}), 2, 561, 960, 561, 1024},
      {"cylinder, mode 2", names("shape", {"cylinder"}), 2, 258, 128, 258, 128},
      {"cone, mode 2", names("shape", {"cone"}), 2, 193, 64, 258, 128},
      {"rounded cylinder, mode 1", names("shape", {"cylinder"}) + round, 1, 136, 224, 136, 224},
      {"rounded cylinder, mode 2", names("shape", {"cylinder"}) + round, 2, 396, 704, 396, 704},
      {"a rounded cone is a cone", names("shape", {"cone"}) + round, 2, 193, 64, 258, 128},
      {"gable", names("shape", {"gable"}), 1, 18, 8, 18, 8},
      {"plane, mode 0", names("shape", {"plane"}), 0, 25, 32, 25, 32},
      {"plane, mode 2", names("shape", {"plane"}), 2, 4, 2, 4, 2},
      {"quad", names("shape", {"quad"}) + kCorners, 2, 4, 2, 9, 8},
      {"glow, mode 0", names("shape", {"glow"}), 0, 5, 4, 9, 8},
      {"glow, mode 2", names("shape", {"glow"}), 2, 9, 8, 9, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeScene s(c.props);
    s.f.clear();
    // The arena's advance across the draw measures the room reserved.
    const u64 before = s.f.arena.position;
    shapeDraw(*s.scene.space, s.entity(), *s.f.frame, s.f.arena, c.mode);
    ASSERT_EQ(s.f.frame->instanceCount, 1);
    const Instance& in = s.f.frame->instances[0];
    EXPECT_EQ(in.vertexCount, c.vertices);
    EXPECT_EQ(in.triangleCount, c.triangles);
    EXPECT_EQ(s.f.arena.position - before, static_cast<u64>(c.roomVertices) * sizeof(Vertex) +
                                               static_cast<u64>(c.roomTriangles) * sizeof(Tri));
    // Planes, quads and glows are two-sided; the others are one-sided.
    const bool twoSided = std::string(c.name).rfind("plane", 0) == 0 ||
                          std::string(c.name) == "quad" ||
                          std::string(c.name).rfind("glow", 0) == 0;
    for (int t = 0; t < in.triangleCount; ++t) {
      ASSERT_EQ(in.triangles[t].flags, twoSided ? kTwoSided : 0) << "triangle " << t;
    }
  }

  // A cartoon light's glow in the higher modes, and the plain spot in mode 0.
  ShapeScene s(cartoonGlow);
  s.scene.space->lightStyle = "cartoon"_h;
  for (int mode : {0, 1}) {
    s.f.clear();
    shapeDraw(*s.scene.space, s.entity(), *s.f.frame, s.f.arena, mode);
    ASSERT_EQ(s.f.frame->instanceCount, 1);
    const Instance& in = s.f.frame->instances[0];
    EXPECT_EQ(in.vertexCount, mode == 0 ? 5 : 73) << mode;
    EXPECT_EQ(in.triangleCount, mode == 0 ? 4 : 72) << mode;
    // clear resets the arena, so the position is the whole room: 16 bytes a vertex and 8 a
    // triangle. Mode 0 takes the glow's 9 and 8, and mode 1 takes exactly 73 and 72.
    EXPECT_EQ(s.f.arena.position, mode == 0 ? 9u * 16 + 8 * 8 : 73u * 16 + 72 * 8) << mode;
  }
  // A flat core at 0.3 of the colour out to half the size, then a ring at 0.14 of it from
  // there out to 0.8 of the size, along the camera's right (x here).
  const Vertex* v = s.f.frame->instances[0].vertices;
  const struct {
    int index, x;
    u8 r, g, b;
  } points[] = {
      {0, 0, 60, 30, 15}, {1, 256, 60, 30, 15}, {25, 256, 27, 13, 6}, {26, 409, 27, 13, 6}};
  for (const auto& p : points) {
    EXPECT_EQ(v[p.index].x, p.x) << p.index;
    EXPECT_EQ(v[p.index].y, 0) << p.index;
    EXPECT_EQ(v[p.index].r, p.r) << p.index;
    EXPECT_EQ(v[p.index].g, p.g) << p.index;
    EXPECT_EQ(v[p.index].b, p.b) << p.index;
  }
}

TEST(ShapeKind, size_reads_one_number_as_a_metre_cube_and_two_as_width_and_height) {
  struct Case {
    const char* name;
    Bytes props;
    int half[3];  // in 1/1024 m
  };
  // One number gives the same 1 m cube as none. With two, the depth keeps its 1 m.
  const Case cases[] = {
      {"no size", {}, {512, 512, 512}},
      {"one number", nums("size", {num(2)}), {512, 512, 512}},
      {"two numbers", nums("size", {num(2), num(3)}), {1024, 1536, 512}},
      {"three numbers", nums("size", {num(2), num(3), num(4)}), {1024, 1536, 2048}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeScene s(c.props);
    // The mode-2 box is 24 vertices at its exact corners, so its extent equals the half sizes.
    const Instance* in = s.draw(2);
    ASSERT_NE(in, nullptr);
    const Extent e = extentOf(*in);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(e.lo[a], -c.half[a]) << "axis " << a;
      EXPECT_EQ(e.hi[a], c.half[a]) << "axis " << a;
    }
  }
}

TEST(ShapeKind, rounding_is_held_to_098_of_the_smallest_half_size) {
  // `round` 5 on a 1 m box: radius 2007.
  ShapeScene s(nums("round", {num(5)}));
  const Instance* in = s.draw(2);
  ASSERT_NE(in, nullptr);
  // A separate arena for the reference meshes, so the drawn instance stays untouched.
  std::vector<u8> memory(1 << 16);
  Arena arena(memory.data(), memory.size());
  // 0.98 of the 2048 half size is 2007.04. Only the exact 2007 may give the same mesh; 2006 and
  // 2008 must differ.
  for (Num r : {2007, 2006, 2008}) {
    Dyn dyn;
    ASSERT_TRUE(dyn.begin(arena, 486, 768));
    const u8 rgb[3] = {200, 200, 205};
    // The 1 m box's half size in Num, 8 cells as mode 2 uses, and the starting colour from the
    // look test.
    builders::roundedBox(dyn, {2048, 2048, 2048}, r, 8, rgb);
    Instance built;
    built.vertices = dyn.vertices;
    built.triangles = dyn.faces;
    built.vertexCount = dyn.vertexCount;
    built.triangleCount = dyn.faceCount;
    EXPECT_EQ(sameMesh(*in, built), r == 2007) << r;
  }
  // Rounding of 2/4096 m or less keeps the edges square; negative rounding too.
  for (Num r : {2, 0, -100}) {
    ShapeScene square(nums("round", {r}));
    const Instance* q = square.draw(2);
    ASSERT_NE(q, nullptr);
    // 24 vertices means the plain one-tile box.
    EXPECT_EQ(q->vertexCount, 24) << r;
  }
}

TEST(ShapeKind, a_name_outside_the_eight_draws_a_box) {
  ShapeScene box(Bytes{});
  ShapeScene other(names("shape", {"teapot"}));
  for (int mode : {0, 2}) {
    const Instance* a = box.draw(mode);
    const Instance* b = other.draw(mode);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(sameMesh(*a, *b)) << mode;
    // An unknown name must give the box's key too, so the two can share a kept mesh.
    EXPECT_EQ(a->key, b->key) << "the same mesh, the same key";
  }
}

TEST(ShapeKind, a_quad_needs_twelve_corner_numbers_and_faces_along_its_diagonals_cross) {
  // Eleven numbers: nothing drawn, the room still taken.
  ShapeScene few(names("shape", {"quad"}) +
                 nums("corners", {0, num(1), 0, num(-1), num(1), 0, num(-1), 0, 0, 0, 0}));
  // The quad's room of 9 vertices and 8 triangles is reserved before the corners are checked.
  EXPECT_EQ(few.draw(2), nullptr);
  EXPECT_EQ(few.f.arena.position, 9u * 16 + 8 * 8);

  // A leaning quad: the normal is the unit vector of (c2 - c0) x (c3 - c1).
  const Bytes corners = nums("corners", {num(1), num(1), num(1), num(-1), num(1), num(1), num(-1),
                                         num(-1), 0, num(1), num(-1), 0});
  ShapeScene s(names("shape", {"quad"}) + corners + colour("colour", 250, 0, 0) +
               colour("bottom", 0, 0, 250));
  const Instance* in = s.draw(2);
  ASSERT_NE(in, nullptr);
  // (c2 - c0) = (-2, -2, -1), (c3 - c1) = (2, -2, -1): cross = (0, -4, 8), unit (0, -0.447, 0.894).
  for (int i = 0; i < 4; ++i) {
    const Vertex& v = in->vertices[i];
    EXPECT_EQ(v.nx, 0) << i;
    // 0.447 and 0.894 of 127 are about 57 and 113.
    EXPECT_NEAR(v.ny, -57, 1) << i;
    EXPECT_NEAR(v.nz, 113, 1) << i;
    // The first two corners take the colour and the last two take the bottom colour.
    EXPECT_EQ(v.r, i < 2 ? 250 : 0) << i;
    EXPECT_EQ(v.b, i < 2 ? 0 : 250) << i;
  }
  EXPECT_EQ(in->triangles[0].a, 0);
  EXPECT_EQ(in->triangles[0].b, 1);
  EXPECT_EQ(in->triangles[0].c, 2);
  EXPECT_EQ(in->triangles[1].b, 2);
  EXPECT_EQ(in->triangles[1].c, 3);
  // The key hashes the four vertices' bytes, so it changes with the corners, the normal and the
  // colours.
  EXPECT_EQ(in->key, fnv1a(in->vertices, 4 * sizeof(Vertex)));
  EXPECT_EQ(in->flags & kKeyedMesh, kKeyedMesh);
}

TEST(ShapeKind, a_glow_faces_the_camera_and_spans_its_size) {
  ShapeScene s(names("shape", {"glow"}) + nums("size", {num(2), num(1)}) +
               colour("colour", 240, 200, 100));
  // With the camera's right along -z and up along +y, the glow lies in the y-z plane, flat in x.
  s.scene.space->drawRight = {0, 0, -kOne};
  s.scene.space->drawUp = {0, kOne, 0};
  const Instance* in = s.draw(2);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->vertices[0].r, 240);  // the centre in the colour
  EXPECT_EQ(in->vertices[1].r, 0);    // the rim black
  const Extent e = extentOf(*in);
  EXPECT_EQ(e.lo[0], 0);
  EXPECT_EQ(e.hi[0], 0);
  // A width of 2 m spans ±1024 along the camera's right.
  EXPECT_EQ(e.lo[2], -1024);
  EXPECT_EQ(e.hi[2], 1024);
  EXPECT_EQ(e.hi[1], 512);
  // Exactly these two flags, so a glow is not keyed.
  EXPECT_EQ(in->flags, kUnlit | kAdditive);
  EXPECT_EQ(in->key, 0u);
}

TEST(ShapeKind, the_look_starts_plain_takes_a_material_and_its_own_values_win) {
  // The material's colour and a metallic of 1, which is stored as 255.
  const Bytes bright = colour("colour", 10, 20, 30) + nums("metallic", {num(1)});
  struct Case {
    const char* name;
    Bytes props;
    u8 rgb[3];
    u8 metallic, roughness, opacity;
  };
  // An opacity of 0.5 becomes 127, since 0.5 of 255 is truncated. A name that finds no material,
  // or finds another kind of entity, leaves the starting look.
  const Case cases[] = {
      {"the starting look", {}, {200, 200, 205}, 0, 140, 255},
      {"a live material", names("material", {"mat"}), {10, 20, 30}, 255, 140, 255},
      {"its own colour wins",
       names("material", {"mat"}) + colour("colour", 1, 2, 3),
       {1, 2, 3},
       255,
       140,
       255},
      {"an unknown material",
       names("material", {"nothing"}) + nums("opacity", {num(0.5)}),
       {200, 200, 205},
       0,
       140,
       127},
      {"an entity that is not a material",
       names("material", {"other"}),
       {200, 200, 205},
       0,
       140,
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeScene s(std::vector<writers::EntityRow>{{"mat", "material", "", bright},
                                                 {"other", "group", "", bright},
                                                 {"s", "shape", "", c.props}});
    const Instance* in = s.draw(1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->vertices[0].r, c.rgb[0]);
    EXPECT_EQ(in->vertices[0].g, c.rgb[1]);
    EXPECT_EQ(in->vertices[0].b, c.rgb[2]);
    EXPECT_EQ(in->metallic, c.metallic);
    EXPECT_EQ(in->roughness, c.roughness);
    EXPECT_EQ(in->opacity, c.opacity);
    EXPECT_EQ(in->flags, kKeyedMesh);
  }
}

TEST(ShapeKind, textures_bind_in_the_higher_modes_and_never_to_a_glow) {
  struct Case {
    const char* name;
    const char* shape;
    int mode;
    bool bound;
  };
  const Case cases[] = {
      {"box, mode 0", "box", 0, false},  {"box, mode 1", "box", 1, true},
      {"box, mode 2", "box", 2, true},   {"quad, mode 0", "quad", 0, false},
      {"quad, mode 2", "quad", 2, true}, {"glow, mode 2", "glow", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The corners are given in every case so that the quad can be built; the box and the glow
    // ignore them.
    ShapeScene s(names("shape", {c.shape}) + kCorners + names("texture", {"tex"}) +
                 nums("metallic", {num(1)}) + nums("tiling", {num(2)}));
    const Instance* in = s.draw(c.mode);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->surface != nullptr, c.bound);
    // A tiling of 2 is passed on only with a bound texture, and is 0 otherwise.
    EXPECT_EQ(in->tiling, c.bound ? num(2) : 0);
    EXPECT_EQ(in->metallic, 255) << "the material values always";
  }
}

TEST(ShapeKind, the_key_follows_what_the_mesh_depends_on) {
  const Bytes base = colour("colour", 90, 80, 70);
  // Two separate scenes with the same properties give the same key, so the key comes from the
  // mesh's inputs and not from the entity.
  ShapeScene a(base), b(base);
  const Instance* first = a.draw(2);
  ASSERT_NE(first, nullptr);
  const u32 key = first->key;
  EXPECT_NE(key, 0u);
  EXPECT_EQ(first->flags & kKeyedMesh, kKeyedMesh);
  const Instance* second = b.draw(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->key, key) << "two identical shapes";

  struct Case {
    const char* name;
    Bytes props;
    int mode;
    bool changes;
  };
  // Size, shape, rounding, mode and colours change the mesh and so its key. Metallic, texture and
  // opacity are set on the instance and leave the key.
  const Case cases[] = {
      {"size", base + nums("size", {num(1), num(2), num(1)}), 2, true},
      {"shape", base + names("shape", {"sphere"}), 2, true},
      {"round", base + nums("round", {num(0.1)}), 2, true},
      {"view mode", base, 1, true},
      {"colour", colour("colour", 90, 80, 71), 2, true},
      {"bottom colour", base + colour("bottom", 0, 0, 0), 2, true},
      {"metallic", base + nums("metallic", {num(1)}), 2, false},
      {"texture", base + names("texture", {"tex"}), 2, false},
      {"opacity", base + nums("opacity", {num(0.5)}), 2, false},
  };
  for (const Case& c : cases) {
    ShapeScene s(c.props);
    const Instance* in = s.draw(c.mode);
    ASSERT_NE(in, nullptr) << c.name;
    EXPECT_EQ(in->key != key, c.changes) << c.name;
  }

  ShapeScene glow(names("shape", {"glow"}));
  const Instance* g = glow.draw(2);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->key, 0u);
  EXPECT_EQ(g->flags & kKeyedMesh, 0);
}

TEST(ShapeKind, a_kept_mesh_is_drawn_from_its_key_without_building) {
  ShapeScene s(names("texture", {"tex"}) + nums("metallic", {num(1)}) + nums("bias", {num(-3)}));
  // The first draw, before the hook exists, builds the mesh and reports the key to ask for.
  const u32 key = s.draw(2)->key;
  Keeping keeping;
  const Instance* in = s.draw(2);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(keeping.asked, std::vector<u32>{key});
  // A kept mesh leaves the arrays null and takes its counts from the hook's 77 and 55.
  EXPECT_EQ(in->vertices, nullptr);
  EXPECT_EQ(in->triangles, nullptr);
  EXPECT_EQ(in->vertexCount, 77);
  EXPECT_EQ(in->triangleCount, 55);
  EXPECT_EQ(in->key, key);
  EXPECT_EQ(in->flags, kKeyedMesh);
  EXPECT_EQ(in->bias, -3);
  EXPECT_NE(in->surface, nullptr);
  EXPECT_EQ(in->metallic, 255);
  // A kept mesh reserves nothing in the arena.
  EXPECT_EQ(s.f.arena.position, 0u) << "no room taken";

  // Not asked in mode 0, nor for a glow or a quad; a mesh not kept is built.
  keeping.asked.clear();
  // Mode 0 builds the four-tile box of 150 vertices without asking.
  EXPECT_EQ(s.draw(0)->vertexCount, 150);
  for (const char* shape : {"glow", "quad"}) {
    ShapeScene other(names("shape", {shape}) + kCorners);
    EXPECT_NE(other.draw(2)->vertices, nullptr) << shape;
  }
  EXPECT_TRUE(keeping.asked.empty());
  keeping.answer = false;
  // When the hook answers no, the one-tile box is built after one question.
  EXPECT_EQ(s.draw(2)->vertexCount, 24);
  EXPECT_EQ(keeping.asked.size(), 1u);
}

TEST(ShapeKind, a_page_is_laid_over_a_shape_built_every_frame_and_never_over_another_kind) {
  Keeping keeping;
  ShapeScene s(std::vector<writers::EntityRow>{
      {"s", "shape", "", names("page", {"pg"})},
      {"body", "group", "", names("page", {"pg"}) + names("shape", {"sphere"})},
      {"q", "shape", "", names("shape", {"quad"}) + kCorners + names("page", {"pg"})}});
  // Two frames, each built again and given the page.
  for (int frame = 0; frame < 2; ++frame) {
    const Instance* in = s.draw(2);
    ASSERT_NE(in, nullptr) << frame;
    EXPECT_NE(in->vertices, nullptr) << "built, frame " << frame;
    EXPECT_NE(in->page, 0u) << frame;
    EXPECT_NE(in->uv, nullptr) << frame;
    EXPECT_EQ(s.f.frame->pageCount, 1) << frame;
  }
  EXPECT_TRUE(keeping.asked.empty()) << "a shape with a page never asks";

  // Another kind drawn as a shape asks for its mesh and gets no page.
  keeping.answer = false;
  // A group with a sphere shape goes through the same draw; with the hook answering no, it builds
  // the mode-2 sphere of 561 vertices.
  const Instance* body = s.draw(2, "body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->vertexCount, 561);
  EXPECT_EQ(body->page, 0u);
  EXPECT_EQ(s.f.frame->pageCount, 0);
  EXPECT_EQ(keeping.asked.size(), 1u);

  // A quad's page goes on its front; the page layer declines in mode 0.
  EXPECT_NE(s.draw(2, "q")->page, 0u);
  EXPECT_EQ(s.draw(0, "q")->page, 0u);
}

TEST(ShapeKind, flat_sizes_draw_finite_vertices) {
  struct Case {
    const char* name;
    Bytes props;
  };
  const Case cases[] = {
      {"a cylinder of no height", names("shape", {"cylinder"}) + nums("size", {num(1), 0, num(1)})},
      {"a rounded cylinder of no width", names("shape", {"cylinder"}) +
                                             nums("size", {0, num(1), num(1)}) +
                                             nums("round", {num(0.1)})},
      {"a sphere of no depth", names("shape", {"sphere"}) + nums("size", {num(1), num(1), 0})},
      {"a rounded box of no height", nums("size", {num(1), 0, num(1)}) + nums("round", {num(0.1)})},
      {"a gable of nothing", names("shape", {"gable"}) + nums("size", {0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeScene s(c.props);
    for (int mode : {0, 1, 2}) {
      const Instance* in = s.draw(mode);
      ASSERT_NE(in, nullptr) << mode;
      ASSERT_GT(in->vertexCount, 0) << mode;
      const Extent e = extentOf(*in);
      for (int a = 0; a < 3; ++a) {
        // A zero size on one axis must still keep every vertex within the 1 m shape.
        EXPECT_GE(e.lo[a], -512) << mode << " axis " << a;
        EXPECT_LE(e.hi[a], 512) << mode << " axis " << a;
      }
      for (int i = 0; i < in->vertexCount; ++i) {
        const Vertex& v = in->vertices[i];
        // A normal must not collapse on the flat axis: its length stays above 100 of 127.
        ASSERT_GT(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 100 * 100) << mode << " vertex " << i;
      }
    }
  }
}

TEST(ShapeKind, a_full_frame_drops_the_shape_and_counts_it) {
  ShapeScene s(Bytes{});
  s.f.clear();
  // The frame is filled to its limit, so the shape is dropped and counted in stats.instancesShort.
  s.f.frame->instanceCount = kMaxInstances;
  const u32 before = stats.instancesShort;
  shapeDraw(*s.scene.space, s.entity(), *s.f.frame, s.f.arena, 2);
  EXPECT_EQ(s.f.frame->instanceCount, kMaxInstances);
  EXPECT_EQ(stats.instancesShort, before + 1);

  // A short arena draws nothing.
  s.f.clear();
  // 100 bytes is less than the one-tile box's 24 * 16 + 12 * 8 = 480, so the reservation fails and
  // is counted in shortfalls.
  s.f.arena.capacity = 100;
  shapeDraw(*s.scene.space, s.entity(), *s.f.frame, s.f.arena, 2);
  EXPECT_EQ(s.f.frame->instanceCount, 0);
  EXPECT_GT(s.f.arena.shortfalls, 0u);
}

TEST(ShapeKind, the_scene_draws_its_shapes_placed) {
  ShapeScene s(nums("at", {num(3), 0, 0}));
  s.f.clear();
  s.scene.space->draw(*s.f.frame, s.f.arena, 2);
  int shapes = 0;
  for (int i = 0; i < s.f.frame->instanceCount; ++i) {
    const Instance& in = s.f.frame->instances[i];
    // The scene may draw other instances, so only the 24-vertex mode-2 box is taken as the shape.
    if (in.vertexCount != 24) continue;
    ++shapes;
    // The at property of 3 m becomes the placement's translation.
    EXPECT_EQ(in.placement.t.x, num(3));
  }
  EXPECT_EQ(shapes, 1);
}

}  // namespace
}  // namespace vk::shapes_tests
