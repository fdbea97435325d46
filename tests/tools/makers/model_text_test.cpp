// The model maker's reading: what it writes opens as a model, keys rest where a frame is
// silent, pieces sit in their bone's space, and a bad text stops at its line.
#include "tools/makers/model_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/model.h"

namespace {

struct OpenedModel {
  std::vector<std::uint64_t> words;  // 8-aligned, as the readers want
  vk::Model model;
  bool ok = false;

  explicit OpenedModel(const std::string& text) {
    const std::vector<std::uint8_t> bytes = makers::compileModel("m.model", text);
    words.resize(bytes.size() / 8 + 1);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    ok = model.open(words.data(), bytes.size());
  }
};

std::string modelError(const std::string& text) {
  try {
    makers::compileModel("m.model", text);
  } catch (const makers::MakeError& e) {
    return e.what();
  }
  return "";
}

const char kTwoBones[] =
    "model m 2\n"
    "bone root - at 0 0.5 0\n"
    "bone arm root at 0.25 0 0 turn 90 0 0\n"
    "box root at 0 0 0 size 0.5 1 0.5 colour 10 20 30\n"
    "ball arm at 0.125 0 0 size 0.2 0.2 0.2 colour 200 0 0\n";

TEST(ModelText, writes_a_version_2_model_that_opens) {
  OpenedModel m(std::string(kTwoBones) +
                "clip wave 12\n  frame\n    key arm turn 0 0 45\n  frame\n");
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.model.version(), 2);
  EXPECT_EQ(m.model.boneCount(), 2);
  EXPECT_EQ(m.model.bone(1).parent, 0);
  EXPECT_EQ(m.model.bone(1).translation[0], 256);  // 0.25 m in 1/1024 m
  const vk::Model::Part part = m.model.part(0);
  // A plain box is 6 faces of 4 corners; a ball 9 rings of 13.
  EXPECT_EQ(part.vertexCount, 24 + 9 * 13);
  for (int t = 0; t < part.triangleCount; ++t) {
    const vk::Tri& tri = part.triangles[t];
    ASSERT_LT(std::max({tri.a, tri.b, tri.c}), part.vertexCount);
  }
  // The box's top face, in its bone's space: 0.5 m up is 512.
  int top = -1000;
  for (int v = 0; v < 24; ++v) top = std::max<int>(top, part.vertices[v].y);
  EXPECT_EQ(top, 512);
  // The ball is on the arm, about its own centre.
  EXPECT_EQ(part.vertices[24].bone, 1);
  EXPECT_EQ(part.vertices[24].x, 128);  // its top pole: 0.125 m along x
  // From y -0.5 (the box's foot at the root, 0.5 m up) to 1.0.
  EXPECT_EQ(m.model.height(), 1024);

  const int wave = m.model.findAnim("wave");
  ASSERT_EQ(wave, 0);
  EXPECT_EQ(m.model.anim(0).frames, 2);
  EXPECT_EQ(m.model.anim(0).fps, 12);
  // The root is at rest in both frames; the arm turns in the first and rests in the second.
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(m.model.key(wave, frame, 0).translation[1], 512);
    EXPECT_EQ(m.model.key(wave, frame, 1).translation[0], 256);
  }
  EXPECT_NE(m.model.key(wave, 0, 1).rotation[2], m.model.bone(1).rotation[2]);
  EXPECT_EQ(m.model.key(wave, 1, 1).rotation[1], m.model.bone(1).rotation[1]);
}

TEST(ModelText, faces_point_out_of_the_piece) {
  // Each triangle's winding agrees with its vertices' normals: counter-clockwise from outside.
  for (const char* piece : {"box root at 0 0 0 size 1 1 1 colour 1 1 1",
                            "box root at 0 0 0 size 1 1 1 colour 1 1 1 round 0.2",
                            "ball root at 0 0 0 size 1 1 1 colour 1 1 1",
                            "cylinder root at 0 0 0 size 1 1 1 colour 1 1 1"}) {
    OpenedModel m(std::string("model m 2\nbone root - at 0 0 0\n") + piece + "\n");
    ASSERT_TRUE(m.ok) << piece;
    const vk::Model::Part part = m.model.part(0);
    for (int t = 0; t < part.triangleCount; ++t) {
      const vk::Vertex& a = part.vertices[part.triangles[t].a];
      const vk::Vertex& b = part.vertices[part.triangles[t].b];
      const vk::Vertex& c = part.vertices[part.triangles[t].c];
      const long ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const long vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
      const long nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      const long along =
          nx * (a.nx + b.nx + c.nx) + ny * (a.ny + b.ny + c.ny) + nz * (a.nz + b.nz + c.nz);
      EXPECT_GT(along, 0) << piece << " triangle " << t;
    }
  }
}

TEST(ModelText, writes_version_3_parts_materials_textures_and_sockets) {
  OpenedModel m(
      "model m 3\n"
      "texture chequer 4 4\n"
      "  checker 2 255 255 255 0 0 0\n"
      "material plain colour 200 200 200\n"
      "material glowing colour 255 120 40 emission 255 255 120 40 texture chequer\n"
      "bone root - at 0 0 0\n"
      "part body plain\n"
      "box root at 0 0.5 0 size 1 1 1 colour 255 255 255\n"
      "part flame glowing\n"
      "ball root at 0 1.2 0 size 0.3 0.3 0.3 colour 255 255 255\n"
      "socket seat sit at 0 1 0 forward 0 0 2\n");
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.model.version(), 3);
  EXPECT_EQ(m.model.partCount(), 2);
  EXPECT_EQ(m.model.materialCount(), 2);
  EXPECT_EQ(m.model.textureCount(), 1);
  // Version 3 triangles count from their part's first vertex.
  const vk::Model::Part flame = m.model.part(1);
  EXPECT_EQ(flame.vertexCount, 9 * 13);
  EXPECT_NE(flame.uv, nullptr);
  for (int t = 0; t < flame.triangleCount; ++t) {
    EXPECT_LT(std::max({flame.triangles[t].a, flame.triangles[t].b, flame.triangles[t].c}),
              flame.vertexCount);
  }
  ASSERT_EQ(m.model.socketCount(), 1);
  EXPECT_EQ(m.model.socket(0).name, vk::fnv1a("seat"));
  EXPECT_EQ(m.model.socket(0).role, vk::fnv1a("sit"));
  EXPECT_EQ(m.model.socket(0).position[1], 1024);
  EXPECT_EQ(m.model.socket(0).forward[2], 4096);  // made unit length
}

TEST(ModelText, stops_at_the_first_error_with_its_line) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"bone root - at 0 0 0\n", "m.model:1: the text starts with: model <name> <version>"},
      {"model m 4\n", "m.model:1: 4 is outside 2..3"},
      {"model m 2\nbone a b at 0 0 0\n", "m.model:2: no bone b before it"},
      {"model m 2\nbone a - at 0 0 0\nbone a - at 0 0 0\n", "m.model:3: bone a is named twice"},
      {"model m 2\nbone a - at 0 0 0\nbox b at 0 0 0 size 1 1 1 colour 1 1 1\n",
       "m.model:3: no bone of that name"},
      {"model m 2\nbone a - at 0 0 0\nbox a at 0 0 0 size 1 0 1 colour 1 1 1\n",
       "m.model:3: a size above 0"},
      {"model m 2\nbone a - at 0 0 0\nbox a at 40 0 0 size 1 1 1 colour 1 1 1\n",
       "m.model:3: a position beyond 32 m"},
      {"model m 2\nbone a - at 0 0 0\nbox a at 0 0 0 size 1 1 1 colour 1 1 256\n",
       "m.model:3: 256 is outside 0..255"},
      {"model m 2\nbone a - at 0 0 0\npart p x\n", "m.model:3: parts need version 3"},
      {"model m 3\nbone a - at 0 0 0\nbox a at 0 0 0 size 1 1 1 colour 1 1 1\n",
       "m.model:3: a piece of version 3 is in a part"},
      {"model m 2\nbone a - at 0 0 0\nkey a turn 0 0 0\n", "m.model:3: a key belongs to a frame"},
      {"model m 2\nbone a - at 0 0 0\nbox a at 0 0 0 size 1 1 1 colour 1 1 1\nclip c 30\n",
       "m.model:4: clip c has no frames"},
      {"model m 2\nbone a - at 0 0 0\n", "m.model:2: a model has at least one piece"},
  };
  for (const Case& c : cases) EXPECT_EQ(modelError(c.text), c.error) << c.text;
}

TEST(ModelText, makes_the_same_bytes_from_the_same_text) {
  const std::string text =
      std::string(kTwoBones) + "clip c 30\n  frame\n    key arm turn 10 20 30\n";
  EXPECT_EQ(makers::compileModel("a", text), makers::compileModel("b", text));
}

}  // namespace
