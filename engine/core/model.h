// The "VKM1" model file, bound in place: a mesh, a skeleton of at most 48 bones, looping
// animations and, in version 3, parts with materials and textures, optionally followed by
// a "VKK1" table of sockets. `Model::open` proves every reference in bounds once; readers
// then trust the bytes. Kinds open models from the asset library; poses read them.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"

namespace vk {

constexpr int kMaxBones = 48;
constexpr int kMaxSockets = 64;

// The file's records as they lie in it, little-endian; every section is 4-aligned.
struct ModelBone {
  i16 parent;  // negative for a root, else below the bone's own index
  i16 unused;
  i16 rotation[4];     // x, y, z, w, 4096 = 1
  i16 translation[3];  // relative to the parent, 1/1024 m
  i16 unused2;
  u32 name;  // FNV-1a of the bone's name
};
static_assert(sizeof(ModelBone) == 24);

struct ModelAnim {
  char name[16];  // NUL-padded; 16 characters fill it without a terminator
  u16 frames;
  u16 fps;
  u32 keys;  // offset of frames x bones keys, frame after frame
};
static_assert(sizeof(ModelAnim) == 24);

struct ModelKey {
  i16 rotation[4];
  i16 translation[3];
  i16 unused;
};
static_assert(sizeof(ModelKey) == 16);

struct ModelPart {
  u32 firstVertex;
  u32 firstTriangle;
  u16 vertexCount;
  u16 triangleCount;
  u16 material;
  u16 unused;
};
static_assert(sizeof(ModelPart) == 16);

struct ModelMaterial {
  u8 colour[4];  // tints the colour texture
  u8 metallic;
  u8 roughness;
  u8 emission;
  u8 unused;
  u8 emissive[3];
  u8 unused2;
  i16 textures[4];  // colour, normal, roughness, glow; -1 for none
};
static_assert(sizeof(ModelMaterial) == 20);

struct ModelTexture {
  u16 width;
  u16 height;
  u32 texels;  // offset of width x height RGBA texels
};
static_assert(sizeof(ModelTexture) == 8);

// A socket of the trailer. The trailer ends the model wherever its size says, so a record
// may lie unaligned: read it with `Model::socket`.
struct ModelSocket {
  u32 name;
  u32 role;
  i16 position[3];  // 1/1024 m
  i16 forward[3];   // 4096 = 1
  i16 up[3];
  u16 unused;
};
static_assert(sizeof(ModelSocket) == 28);

struct Model {
  const u8* bytes = nullptr;  // the model's first byte; null while unbound. Owns nothing.

  // One part's mesh (version 2: the whole mesh). Version 3 triangle indices are relative to
  // the part's first vertex.
  struct Part {
    const Vertex* vertices = nullptr;
    const Tri* triangles = nullptr;
    u16 vertexCount = 0;
    u16 triangleCount = 0;
    const u16* uv = nullptr;  // two i16 per vertex, 4096 = 1.0; null in version 2
  };

  // Binds the bytes when every section and reference lies within them; on false the model
  // is unbound. The bytes must outlive the binding.
  bool open(const void* data, u64 length);

  // The rest expect a bound model, except socketCount.
  Part part(int index) const;
  int findBone(u32 name) const;
  // Sockets of a valid "VKK1" trailer; 0 without one or for an unbound model.
  int socketCount() const;
  const u8* sockets() const;
  ModelSocket socket(int index) const;
  // The first animation whose stored name equals `name`, comparing at most 16 characters;
  // -1 when none does.
  int findAnim(const char* name) const;

  int version() const;
  u32 size() const;
  int boneCount() const;
  int animCount() const;
  int partCount() const;  // 1 in version 2
  int materialCount() const;
  int textureCount() const;
  i16 height() const;  // 1/1024 m, written by the model maker
  const ModelBone& bone(int index) const;
  const ModelAnim& anim(int index) const;
  const ModelKey& key(int anim, int frame, int bone) const;
  const ModelPart& partRecord(int index) const;
  const ModelMaterial& material(int index) const;
  const ModelTexture& texture(int index) const;
  const u8* texels(int texture) const;
};

}  // namespace vk
