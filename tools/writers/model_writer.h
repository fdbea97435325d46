// Writes "VKM1" model files (version 2 or 3, with an optional "VKK1" sockets trailer) from a
// plain description. It writes what it is given without judging it, so tests can make
// broken models as easily as the model maker makes good ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "tools/writers/props_writer.h"

namespace writers {

struct ModelBone {
  int parent = -1;  // negative for a root
  vk::i16 rotation[4] = {0, 0, 0, 4096};
  vk::i16 translation[3] = {0, 0, 0};  // 1/1024 m
  std::string name;                    // stored as its FNV-1a hash
};

struct ModelKey {
  vk::i16 rotation[4] = {0, 0, 0, 4096};
  vk::i16 translation[3] = {0, 0, 0};
};

struct ModelAnim {
  std::string name;  // the first 16 characters are stored
  int fps = 30;
  int frames = -1;             // -1: the keys given, divided by the bone count
  std::vector<ModelKey> keys;  // frame after frame, one a bone
};

struct ModelPart {
  std::uint32_t firstVertex = 0;
  std::uint32_t firstTriangle = 0;
  std::uint16_t vertexCount = 0;
  std::uint16_t triangleCount = 0;
  std::uint16_t material = 0;
};

struct ModelMaterial {
  std::uint8_t colour[4] = {255, 255, 255, 255};
  std::uint8_t metallic = 0;
  std::uint8_t roughness = 140;
  std::uint8_t emission = 0;
  std::uint8_t emissive[3] = {0, 0, 0};
  vk::i16 textures[4] = {-1, -1, -1, -1};  // colour, normal, roughness, glow
};

struct ModelTexture {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> texels;  // RGBA, rows one after another
};

struct ModelSocket {
  std::string name;  // stored as FNV-1a hashes
  std::string role;
  vk::i16 position[3] = {0, 0, 0};
  vk::i16 forward[3] = {0, 0, 4096};
  vk::i16 up[3] = {0, 4096, 0};
};

struct ModelSpec {
  int version = 2;
  vk::i16 height = 0;  // 1/1024 m
  std::vector<vk::Vertex> vertices;
  std::vector<vk::Tri> triangles;
  std::vector<std::uint16_t> uv;  // two a vertex (version 3)
  std::vector<ModelBone> bones;
  std::vector<ModelAnim> anims;
  std::vector<ModelPart> parts;  // version 3
  std::vector<ModelMaterial> materials;
  std::vector<ModelTexture> textures;
  bool trailer = false;  // write a sockets trailer even with no sockets
  std::vector<ModelSocket> sockets;
};

// The whole file. Sections follow the header in the order vertices, triangles, texture
// coordinates, bones, animations and their keys, parts, materials, textures and texels,
// sockets; each 4-aligned.
Bytes writeModel(const ModelSpec& spec);

// Offsets of header fields, for fixtures that change one after writing.
namespace vkm {
constexpr std::size_t kSize = 8;
constexpr std::size_t kBoneCount = 16;
constexpr std::size_t kVertices = 20;
constexpr std::size_t kTriangles = 24;
constexpr std::size_t kBones = 28;
constexpr std::size_t kAnims = 32;
constexpr std::size_t kVertexCount3 = 40;
constexpr std::size_t kTriangleCount3 = 44;
constexpr std::size_t kParts = 60;
}  // namespace vkm

void setU16(Bytes& out, std::size_t at, std::uint16_t v);
void setU32(Bytes& out, std::size_t at, std::uint32_t v);

}  // namespace writers
