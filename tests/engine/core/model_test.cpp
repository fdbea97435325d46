// "VKM1" models: what opens and what is refused, part views, bone and animation lookups and
// the sockets trailer.
#include "engine/core/model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/hash.h"
#include "tools/writers/model_writer.h"

namespace vk {
namespace {

using writers::Bytes;
using writers::ModelSpec;

Vertex vertexAt(i16 x) {
  Vertex v;
  v.x = x;
  v.a = 255;
  return v;
}

// memcpy reads the field at any offset, with no alignment needed.
u32 field(const Bytes& b, std::size_t at) {
  u32 v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A version 2 model: one bone, four vertices, two triangles.
ModelSpec smallModel() {
  // A triangle is given as three vertex indices and then flags.
  ModelSpec s;
  s.bones = {{.name = "root"}};
  s.vertices = {vertexAt(0), vertexAt(1), vertexAt(2), vertexAt(3)};
  s.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  return s;
}

// A version 3 model of two parts over one material with two textures.
ModelSpec partedModel() {
  ModelSpec s = smallModel();
  s.version = 3;
  s.vertices.push_back(vertexAt(4));
  s.vertices.push_back(vertexAt(5));
  s.vertices.push_back(vertexAt(6));
  s.triangles.push_back({0, 1, 2, 0});
  s.uv.assign(2 * s.vertices.size(), 0);
  // Each uv value equals its own index, so a part's coordinates show which vertex they start from.
  for (std::size_t i = 0; i < s.uv.size(); ++i) s.uv[i] = static_cast<u16>(i);
  s.parts = {{0, 0, 4, 2, 0}, {4, 2, 3, 1, 0}};
  writers::ModelMaterial m;
  m.textures[0] = 1;
  m.textures[3] = 0;
  s.materials = {m};
  s.textures = {{2, 1, Bytes(8, 7)}, {1, 1, Bytes(4, 9)}};
  return s;
}

// Each case builds a model, may patch its bytes, and then opens it. The model keeps its bytes
// exactly when the open succeeds.
TEST(Model, opens_only_what_it_can_prove_in_bounds) {
  struct Case {
    const char* what;
    std::function<ModelSpec()> spec;
    std::function<void(Bytes&)> change;
    bool opens;
  };
  const auto none = [](Bytes&) {};
  const Case cases[] = {
      {"v2 with one bone and nothing else",
       [] {
         ModelSpec s;
         s.bones = {{.name = "root"}};
         return s;
       },
       none, true},
      {"v2 with a mesh", smallModel, none, true},
      {"v3 with parts, materials and textures", partedModel, none, true},
      {"48 bones",
       [] {
         ModelSpec s = smallModel();
         s.bones.resize(48);
         return s;
       },
       none, true},
      {"49 bones",
       [] {
         ModelSpec s = smallModel();
         s.bones.resize(49);
         return s;
       },
       none, false},
      {"no bones",
       [] {
         ModelSpec s = smallModel();
         s.bones.clear();
         return s;
       },
       none, false},
      {"bone 0 with parent 0",
       [] {
         ModelSpec s = smallModel();
         s.bones[0].parent = 0;
         return s;
       },
       none, false},
      {"a bone whose parent follows it",
       [] {
         ModelSpec s = smallModel();
         // Bone b names bone 2 as parent, but bone 2 comes after it.
         s.bones = {{.name = "a"}, {.parent = 2, .name = "b"}, {.parent = 0, .name = "c"}};
         return s;
       },
       none, false},
      {"a v3 part of material 0 with no materials",
       [] {
         ModelSpec s = partedModel();
         s.materials.clear();
         return s;
       },
       none, false},
      {"a v3 triangle index at its part's vertex count",
       [] {
         ModelSpec s = partedModel();
         s.triangles[2].c = 3;
         return s;
       },
       none, false},
      {"a v3 part past the vertices",
       [] {
         ModelSpec s = partedModel();
         s.parts[1].firstVertex = 5;
         return s;
       },
       none, false},
      {"a v3 material naming texture 2 of 2",
       [] {
         ModelSpec s = partedModel();
         s.materials[0].textures[2] = 2;
         return s;
       },
       none, false},
      {"a v3 texture of width 0",
       [] {
         ModelSpec s = partedModel();
         s.textures[1].width = 0;
         return s;
       },
       none, false},
      {"a v3 texture with too few texels",
       [] {
         ModelSpec s = partedModel();
         // A 1 by 900 texture needs 3600 bytes of texels, but only 4 are stored.
         s.textures[1].height = 900;
         return s;
       },
       none, false},
      {"a v3 model without parts",
       [] {
         ModelSpec s = partedModel();
         s.parts.clear();
         return s;
       },
       none, false},
      {"an animation of 0 frames",
       [] {
         ModelSpec s = smallModel();
         s.anims = {{.name = "idle", .fps = 10, .frames = 0, .keys = {}}};
         return s;
       },
       none, false},
      {"an animation of 0 frames a second",
       [] {
         ModelSpec s = smallModel();
         s.anims = {{.name = "idle", .fps = 0, .keys = {{}}}};
         return s;
       },
       none, false},
      {"an animation with too few keys",
       [] {
         ModelSpec s = smallModel();
         s.anims = {{.name = "idle", .fps = 10, .frames = 900, .keys = {{}}}};
         return s;
       },
       none, false},
      {"a v2 triangle index equal to the vertex count",
       [] {
         ModelSpec s = smallModel();
         s.triangles[1].b = 4;
         return s;
       },
       none, false},
      {"a v3 vertex count whose size wraps 32 bits to 0", partedModel,
       [](Bytes& b) { writers::setU32(b, writers::vkm::kVertexCount3, 0x10000000); }, false},
      {"a misaligned section", smallModel,
       [](Bytes& b) {
         // Moving the bone section by 2 leaves its offset off a 4-byte boundary.
         writers::setU32(b, writers::vkm::kBones, field(b, writers::vkm::kBones) + 2);
       },
       false},
      {"a section past the size", smallModel,
       [](Bytes& b) { writers::setU32(b, writers::vkm::kBones, static_cast<u32>(b.size())); },
       false},
      {"a size past the buffer", smallModel,
       [](Bytes& b) { writers::setU32(b, writers::vkm::kSize, static_cast<u32>(b.size() + 4)); },
       false},
      {"a v3 size below its header", partedModel,
       [](Bytes& b) { writers::setU32(b, writers::vkm::kSize, 68); }, false},
      {"version 4", smallModel, [](Bytes& b) { b[4] = 4; }, false},
      {"a wrong mark after the version", smallModel, [](Bytes& b) { b[6] = 11; }, false},
      {"a wrong magic", smallModel, [](Bytes& b) { b[3] = '2'; }, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = writers::writeModel(c.spec());
    c.change(bytes);
    Model m;
    EXPECT_EQ(m.open(bytes.data(), bytes.size()), c.opens) << c.what;
    EXPECT_EQ(m.bytes != nullptr, c.opens) << c.what;
  }
}

TEST(Model, refuses_short_misaligned_and_missing_buffers_and_unbinds) {
  const Bytes good = writers::writeModel(smallModel());
  Model m;
  ASSERT_TRUE(m.open(good.data(), good.size()));
  // Each cut is a buffer exactly its length, so a read past it is the sanitizer's to see:
  // a version 3 header is 72 bytes, and none of it may be read from 40 or 71.
  const Bytes v3 = writers::writeModel(partedModel());
  const struct {
    const Bytes& whole;
    std::size_t length;
  } cuts[] = {{good, 39}, {v3, 39}, {v3, 40}, {v3, 71}};
  for (const auto& cut : cuts) {
    const Bytes exact(cut.whole.begin(), cut.whole.begin() + static_cast<long>(cut.length));
    // Opening the good model first means each failed open has a bound model to unbind.
    ASSERT_TRUE(m.open(good.data(), good.size()));
    EXPECT_FALSE(m.open(exact.data(), exact.size())) << cut.length << " of " << cut.whole.size();
    EXPECT_EQ(m.bytes, nullptr) << "a failed open leaves the model unbound";
  }

  EXPECT_FALSE(m.open(nullptr, 100));
  // The buffer is 4-aligned, so a copy placed at +1 starts on an odd address. The copy stops at
  // 255 bytes to stay inside the buffer.
  alignas(4) u8 shifted[256] = {};
  std::memcpy(shifted + 1, good.data(), good.size() < 255 ? good.size() : 255);
  EXPECT_FALSE(m.open(shifted + 1, good.size()));
}

TEST(Model, parts_view_their_share_of_the_mesh) {
  const Bytes v3 = writers::writeModel(partedModel());
  Model m;
  ASSERT_TRUE(m.open(v3.data(), v3.size()));
  EXPECT_EQ(m.partCount(), 2);
  const Model::Part p = m.part(1);
  EXPECT_EQ(p.vertexCount, 3);
  EXPECT_EQ(p.triangleCount, 1);
  // Part 1 begins at vertex 4, whose x is 4.
  EXPECT_EQ(p.vertices[0].x, 4);
  EXPECT_EQ(p.triangles[0].c, 2);
  ASSERT_NE(p.uv, nullptr);
  EXPECT_EQ(p.uv[0], 8) << "the coordinates of the part's first vertex";
  EXPECT_EQ(m.material(0).textures[0], 1);
  EXPECT_EQ(m.texels(1)[0], 9);
  EXPECT_EQ(m.texture(0).width, 2);

  // A version 2 model has no parts table. part(0) then views the whole mesh with no uv, and it
  // counts as one part.
  const Bytes v2 = writers::writeModel(smallModel());
  ASSERT_TRUE(m.open(v2.data(), v2.size()));
  const Model::Part whole = m.part(0);
  EXPECT_EQ(whole.vertexCount, 4);
  EXPECT_EQ(whole.triangleCount, 2);
  EXPECT_EQ(whole.uv, nullptr);
  EXPECT_EQ(m.partCount(), 1);
}

// findBone matches a name hash and findAnim matches stored text. Both return the first match or
// -1. A stored name of 15 characters ends in a terminator, so it has to match the query exactly. A
// 16-character name has no terminator, so any query whose first 16 characters agree will match it.
TEST(Model, finds_the_first_bone_and_animation_of_a_name) {
  ModelSpec s = smallModel();
  s.height = 1800;
  s.bones = {{.name = "hip"}, {.parent = 0, .name = "leg"}, {.parent = 1, .name = "leg"}};
  // Three keys per animation, the same for every one of them.
  const std::vector<writers::ModelKey> keys(3);
  s.anims = {{.name = "walk", .keys = keys},
             {.name = "fifteen-letters", .keys = keys},  // 15 characters
             {.name = "walk", .keys = keys},
             {.name = "sixteen-letters!", .keys = keys}};  // 16: no terminator
  const Bytes bytes = writers::writeModel(s);
  Model m;
  ASSERT_TRUE(m.open(bytes.data(), bytes.size()));
  EXPECT_EQ(m.height(), 1800);

  struct Case {
    const char* what;
    int got, expected;
  };
  const Case cases[] = {
      {"bone", m.findBone(fnv1a("leg")), 1},
      {"missing bone", m.findBone(fnv1a("arm")), -1},
      {"two animations of one name", m.findAnim("walk"), 0},
      {"15 characters", m.findAnim("fifteen-letters"), 1},
      {"a query beginning with 15 stored characters", m.findAnim("fifteen-letters-and-more"), -1},
      {"a shorter query", m.findAnim("fifteen"), -1},
      {"16 characters match any longer query", m.findAnim("sixteen-letters!?"), 3},
      {"missing animation", m.findAnim("run"), -1},
      {"no name", m.findAnim(nullptr), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The trailer sits at the end of the model: the socket records, then a u32 count, then a four-byte
// magic. sockets() points count records back from the count.
TEST(Model, counts_sockets_only_of_a_valid_trailer) {
  ModelSpec s = smallModel();
  s.sockets = {{.name = "hand", .role = "grip", .position = {1, 2, 3}},
               {.name = "head", .role = "hat", .up = {0, 0, 4096}}};
  Bytes bytes = writers::writeModel(s);
  Model m;
  ASSERT_TRUE(m.open(bytes.data(), bytes.size()));
  ASSERT_EQ(m.socketCount(), 2);
  EXPECT_EQ(m.sockets(), m.bytes + bytes.size() - 8 - 2 * sizeof(ModelSocket));
  const ModelSocket head = m.socket(1);
  EXPECT_EQ(head.name, fnv1a("head"));
  EXPECT_EQ(head.role, fnv1a("hat"));
  EXPECT_EQ(head.up[2], 4096);
  EXPECT_EQ(m.socket(0).position[2], 3);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    int sockets;
  };
  const std::size_t countAt = bytes.size() - 8;
  const Case cases[] = {
      {"a count of 65", [&](Bytes& b) { writers::setU32(b, countAt, 65); }, 0},
      {"more records than the model holds past its header",
       [&](Bytes& b) { writers::setU32(b, countAt, 50); }, 0},
      {"a damaged magic", [&](Bytes& b) { b[b.size() - 1] = '2'; }, 0},
      {"a count of 1", [&](Bytes& b) { writers::setU32(b, countAt, 1); }, 1},
  };
  for (const Case& c : cases) {
    Bytes changed = bytes;
    c.change(changed);
    ASSERT_TRUE(m.open(changed.data(), changed.size())) << c.what;
    EXPECT_EQ(m.socketCount(), c.sockets) << c.what;
  }

  const Bytes plain = writers::writeModel(smallModel());
  ASSERT_TRUE(m.open(plain.data(), plain.size()));
  EXPECT_EQ(m.socketCount(), 0);
  // Without a trailer the count is 0, and sockets() still points 8 bytes before the end.
  EXPECT_EQ(m.sockets(), m.bytes + plain.size() - 8);
  EXPECT_EQ(Model{}.socketCount(), 0) << "unbound";
}

TEST(Model, reads_a_trailer_at_the_least_size_that_holds_one) {
  // No model of 48 bytes opens: its one bone would have to overlap the header. The trailer
  // reader is given such bytes bound directly.
  for (u32 count : {0u, 65u}) {
    // The header holds only the magic, version 2, the mark 10 and a size of 48. Setting bytes
    // directly skips open, which would refuse this model.
    alignas(4) u8 bytes[48] = {'V', 'K', 'M', '1', 2, 0, 10, 0, 48};
    std::memcpy(bytes + 40, &count, 4);
    std::memcpy(bytes + 44, "VKK1", 4);
    Model m;
    m.bytes = bytes;
    EXPECT_EQ(m.socketCount(), 0) << "count " << count;
    // For a refused count, sockets() is placed as if the count were 0, just before the count
    // field.
    EXPECT_EQ(m.sockets(), bytes + 40) << "count " << count;
  }
}

}  // namespace
}  // namespace vk
