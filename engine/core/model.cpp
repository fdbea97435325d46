// Opening "VKM1" models in place and reading them. Every size test is done in 64 bits: a
// count from the file times its record size can pass 32 bits and wrap a check to nothing.
#include "engine/core/model.h"

#include <cstring>

namespace vk {

namespace {

// kHeader2 and kHeader3 are the header lengths of versions 2 and 3. The u16 at offset 6 must equal
// kFormatMark.
constexpr u8 kMagic[4] = {'V', 'K', 'M', '1'};
constexpr u8 kSocketsMagic[4] = {'V', 'K', 'K', '1'};
constexpr u64 kHeader2 = 40;
constexpr u64 kHeader3 = 72;
constexpr u16 kFormatMark = 10;

// Copies rather than casts, so the field need not be aligned.
u16 u16At(const u8* p, u64 at) {
  u16 v;
  std::memcpy(&v, p + at, 2);
  return v;
}

u32 u32At(const u8* p, u64 at) {
  u32 v;
  std::memcpy(&v, p + at, 4);
  return v;
}

// A section of `bytes` at `offset`: 4-aligned and wholly within the model's size.
bool fits(u32 offset, u64 bytes, u32 size) {
  // Offset is checked against size first, so size - offset cannot wrap. Offset 100 with size 120
  // admits at most 20 bytes.
  return offset % 4 == 0 && offset <= size && size - offset >= bytes;
}

template <typename T>
const T* at(const u8* model, u32 offset) {
  return reinterpret_cast<const T*>(model + offset);
}

// Header fields of either version.
struct Header {
  u16 version;
  u32 size;
  u32 vertexCount, triangleCount;
  u16 boneCount, animCount;
  u32 vertices, triangles, bones, anims;
  // These defaults give a version 2 model one part, no uv section, no materials and no textures.
  u32 uv = 0;
  u16 partCount = 1, materialCount = 0, textureCount = 0;
  u32 parts = 0, materials = 0, textures = 0;
};

Header readHeader(const u8* p) {
  Header h;
  h.version = u16At(p, 4);
  h.size = u32At(p, 8);
  // Version 3 keeps its counts in 32-bit fields at 40 and 44; version 2 keeps them in u16 fields
  // at 12 and 14.
  h.vertexCount = h.version == 3 ? u32At(p, 40) : u16At(p, 12);
  h.triangleCount = h.version == 3 ? u32At(p, 44) : u16At(p, 14);
  h.boneCount = u16At(p, 16);
  h.animCount = u16At(p, 18);
  h.vertices = u32At(p, 20);
  h.triangles = u32At(p, 24);
  h.bones = u32At(p, 28);
  h.anims = u32At(p, 32);
  if (h.version == 3) {
    h.uv = u32At(p, 48);
    h.partCount = u16At(p, 52);
    h.materialCount = u16At(p, 54);
    h.textureCount = u16At(p, 56);
    h.parts = u32At(p, 60);
    h.materials = u32At(p, 64);
    h.textures = u32At(p, 68);
  }
  return h;
}

// Each triangle's three indices must be below `vertices`.
bool indicesBelow(const Tri* tris, u64 count, u64 vertices) {
  for (u64 i = 0; i < count; ++i) {
    if (tris[i].a >= vertices || tris[i].b >= vertices || tris[i].c >= vertices) return false;
  }
  return true;
}

// The version 3 sections: parts, materials and textures, and every reference among them.
bool partsInBounds(const u8* p, const Header& h) {
  // Each vertex has 4 bytes of uv, two u16 values.
  if (!fits(h.uv, u64{h.vertexCount} * 4, h.size)) return false;
  if (h.partCount < 1 || !fits(h.parts, u64{h.partCount} * sizeof(ModelPart), h.size)) {
    return false;
  }
  if (!fits(h.materials, u64{h.materialCount} * sizeof(ModelMaterial), h.size)) return false;
  if (!fits(h.textures, u64{h.textureCount} * sizeof(ModelTexture), h.size)) return false;

  const Tri* tris = at<Tri>(p, h.triangles);
  for (int i = 0; i < h.partCount; ++i) {
    const ModelPart& part = at<ModelPart>(p, h.parts)[i];
    // The sums are taken in 64 bits, so a first index plus a count cannot wrap past the total.
    if (u64{part.firstVertex} + part.vertexCount > h.vertexCount) return false;
    if (u64{part.firstTriangle} + part.triangleCount > h.triangleCount) return false;
    if (part.material >= h.materialCount) return false;
    // A part's indices count from its own first vertex, so they are checked against the part's
    // vertex count.
    if (!indicesBelow(tris + part.firstTriangle, part.triangleCount, part.vertexCount)) {
      return false;
    }
  }
  for (int i = 0; i < h.materialCount; ++i) {
    for (i16 texture : at<ModelMaterial>(p, h.materials)[i].textures) {
      // -1 is the only negative texture index allowed.
      if (texture < -1 || texture >= h.textureCount) return false;
    }
  }
  for (int i = 0; i < h.textureCount; ++i) {
    const ModelTexture& t = at<ModelTexture>(p, h.textures)[i];
    if (t.width == 0 || t.height == 0) return false;
    if (!fits(t.texels, u64{t.width} * t.height * 4, h.size)) return false;
  }
  return true;
}

}  // namespace

// Clears `bytes` first, so a failed open leaves the model unopened. The 4-alignment lets the
// records be read in place through `at`.
bool Model::open(const void* data, u64 length) {
  bytes = nullptr;
  const auto* p = static_cast<const u8*>(data);
  if (p == nullptr || reinterpret_cast<std::uintptr_t>(p) % 4 != 0) return false;
  if (length < kHeader2 || std::memcmp(p, kMagic, 4) != 0) return false;
  // The version says how long the header is: every field is read only once the buffer is
  // known to hold the whole of it.
  const u16 version = u16At(p, 4);
  if (version != 2 && version != 3) return false;
  if (version == 3 && length < kHeader3) return false;
  const Header h = readHeader(p);
  // The stated size may be shorter than the buffer. Every later check is made against it, not
  // against length.
  if (u16At(p, 6) != kFormatMark || h.size > length) return false;
  // At least one bone is required. Each animation's keys are frames times bones.
  if (h.boneCount < 1 || h.boneCount > kMaxBones) return false;
  if (h.version == 3 && h.size < kHeader3) return false;

  if (!fits(h.vertices, u64{h.vertexCount} * sizeof(Vertex), h.size)) return false;
  if (!fits(h.triangles, u64{h.triangleCount} * sizeof(Tri), h.size)) return false;
  if (!fits(h.bones, u64{h.boneCount} * sizeof(ModelBone), h.size)) return false;
  if (!fits(h.anims, u64{h.animCount} * sizeof(ModelAnim), h.size)) return false;

  if (h.version == 3) {
    if (!partsInBounds(p, h)) return false;
  } else if (!indicesBelow(at<Tri>(p, h.triangles), h.triangleCount, h.vertexCount)) {
    // Every reader trusts a version 2 mesh's indices too.
    return false;
  }

  // An animation with zero frames or zero fps is refused. Its keys, frames * bones records, must
  // fit.
  for (int i = 0; i < h.animCount; ++i) {
    const ModelAnim& a = at<ModelAnim>(p, h.anims)[i];
    if (a.frames == 0 || a.fps == 0) return false;
    if (!fits(a.keys, u64{a.frames} * h.boneCount * sizeof(ModelKey), h.size)) return false;
  }
  for (int j = 0; j < h.boneCount; ++j) {
    // Each bone's parent index must be below its own. Walking from first to last then meets
    // parents before children, and no chain can loop.
    if (at<ModelBone>(p, h.bones)[j].parent >= j) return false;
  }
  bytes = p;
  return true;
}

// These accessors read the header straight from `bytes`, so they need a successful open first.
int Model::version() const {
  return u16At(bytes, 4);
}

u32 Model::size() const {
  return u32At(bytes, 8);
}

int Model::boneCount() const {
  return u16At(bytes, 16);
}

int Model::animCount() const {
  return u16At(bytes, 18);
}

// A version 2 model counts as one part with no materials or textures.
int Model::partCount() const {
  return version() == 3 ? u16At(bytes, 52) : 1;
}

int Model::materialCount() const {
  return version() == 3 ? u16At(bytes, 54) : 0;
}

int Model::textureCount() const {
  return version() == 3 ? u16At(bytes, 56) : 0;
}

i16 Model::height() const {
  return static_cast<i16>(u16At(bytes, 38));
}

const ModelBone& Model::bone(int index) const {
  return at<ModelBone>(bytes, u32At(bytes, 28))[index];
}

const ModelAnim& Model::anim(int index) const {
  return at<ModelAnim>(bytes, u32At(bytes, 32))[index];
}

// Keys are stored frame by frame, one per bone. With 3 bones, frame 2 and bone 1 give key 7.
const ModelKey& Model::key(int a, int frame, int b) const {
  return at<ModelKey>(bytes, anim(a).keys)[frame * boneCount() + b];
}

const ModelPart& Model::partRecord(int index) const {
  return at<ModelPart>(bytes, u32At(bytes, 60))[index];
}

const ModelMaterial& Model::material(int index) const {
  return at<ModelMaterial>(bytes, u32At(bytes, 64))[index];
}

const ModelTexture& Model::texture(int index) const {
  return at<ModelTexture>(bytes, u32At(bytes, 68))[index];
}

const u8* Model::texels(int index) const {
  return bytes + texture(index).texels;
}

// For version 2 the index is ignored and the whole mesh is returned without uv.
Model::Part Model::part(int index) const {
  const Header h = readHeader(bytes);
  Part part;
  if (h.version != 3) {
    part.vertices = at<Vertex>(bytes, h.vertices);
    part.triangles = at<Tri>(bytes, h.triangles);
    part.vertexCount = static_cast<u16>(h.vertexCount);
    part.triangleCount = static_cast<u16>(h.triangleCount);
    return part;
  }
  const ModelPart& r = partRecord(index);
  part.vertices = at<Vertex>(bytes, h.vertices) + r.firstVertex;
  part.triangles = at<Tri>(bytes, h.triangles) + r.firstTriangle;
  // The uv pointer is advanced by firstVertex * 2 u16 values, which is 4 bytes per vertex.
  part.uv = at<u16>(bytes, h.uv) + u64{r.firstVertex} * 2;
  part.vertexCount = r.vertexCount;
  part.triangleCount = r.triangleCount;
  return part;
}

int Model::findBone(u32 name) const {
  for (int i = 0; i < boneCount(); ++i) {
    if (bone(i).name == name) return i;
  }
  return -1;
}

// The socket trailer sits at the end of the stated size: the records, then a u32 count, then the
// 4-byte tag. The minimum of 48 is the 40-byte header plus those 8 bytes. Any mismatch gives 0
// sockets.
int Model::socketCount() const {
  if (bytes == nullptr) return 0;
  const u32 total = size();
  if (total < 48 || std::memcmp(bytes + total - 4, kSocketsMagic, 4) != 0) return 0;
  const u32 count = u32At(bytes, total - 8);
  // The records must not reach into the first 40 bytes.
  if (count > kMaxSockets || total - 48 < u64{count} * sizeof(ModelSocket)) return 0;
  return static_cast<int>(count);
}

const u8* Model::sockets() const {
  if (bytes == nullptr) return nullptr;
  // The records end 8 bytes before the end of the model.
  return bytes + size() - 8 - socketCount() * sizeof(ModelSocket);
}

ModelSocket Model::socket(int index) const {
  ModelSocket s;
  // Copied out, since the records' offset carries no alignment guarantee.
  std::memcpy(&s, sockets() + index * sizeof(ModelSocket), sizeof s);
  return s;
}

int Model::findAnim(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < animCount(); ++i) {
    // The comparison stops at the field's size, so a name that fills the field needs no
    // terminating zero.
    if (std::strncmp(anim(i).name, name, sizeof(ModelAnim::name)) == 0) return i;
  }
  return -1;
}

}  // namespace vk
