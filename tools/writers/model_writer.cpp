// The "VKM1" writer: the header first with zero offsets, then each section, patching its
// offset into the header as it goes.
#include "tools/writers/model_writer.h"

#include <cstring>

#include "engine/core/hash.h"

namespace writers {

namespace {

// Stores the value's two's-complement bits as a little-endian u16, so -1 is written as FF FF.
void putI16(Bytes& out, vk::i16 v) {
  putU16(out, static_cast<std::uint16_t>(v));
}

template <std::size_t N>
void putI16s(Bytes& out, const vk::i16 (&v)[N]) {
  for (vk::i16 x : v) putI16(out, x);
}

// Adds zero bytes up to the next multiple of 4; a size that is already aligned is left alone.
void pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Starts a section: pads to 4 bytes and writes its offset at `field`.
void section(Bytes& out, std::size_t field) {
  // Padding comes first, so the stored offset is the aligned start. After a 40-byte version 2
  // header, the vertices start at 40.
  pad4(out);
  setU32(out, field, static_cast<std::uint32_t>(out.size()));
}

}  // namespace

// Overwrites bytes already in `out`, low byte first. `at + 1` must be below the size, so header
// fields are patched only after the header is allocated.
void setU16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void setU32(Bytes& out, std::size_t at, std::uint32_t v) {
  // The low half goes at `at` and the high half at `at + 2`, which keeps the u32 little-endian.
  setU16(out, at, static_cast<std::uint16_t>(v));
  setU16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}

Bytes writeModel(const ModelSpec& spec) {
  const bool v3 = spec.version == 3;
  // Version 3 gets a 72-byte header and every other version the 40-byte one. All fields start at
  // zero, so the offset of a section that is never written stays 0.
  Bytes out(v3 ? 72 : 40, 0);
  std::memcpy(out.data(), "VKM1", 4);
  setU16(out, 4, static_cast<std::uint16_t>(spec.version));
  setU16(out, 6, 10);
  const auto vertexCount = static_cast<std::uint32_t>(spec.vertices.size());
  const auto triangleCount = static_cast<std::uint32_t>(spec.triangles.size());
  if (v3) {
    setU32(out, vkm::kVertexCount3, vertexCount);
    setU32(out, vkm::kTriangleCount3, triangleCount);
    setU16(out, 52, static_cast<std::uint16_t>(spec.parts.size()));
    setU16(out, 54, static_cast<std::uint16_t>(spec.materials.size()));
    setU16(out, 56, static_cast<std::uint16_t>(spec.textures.size()));
  } else {
    // Version 2 keeps these counts in 16 bits, so a count above 65535 wraps.
    setU16(out, 12, static_cast<std::uint16_t>(vertexCount));
    setU16(out, 14, static_cast<std::uint16_t>(triangleCount));
  }
  setU16(out, vkm::kBoneCount, static_cast<std::uint16_t>(spec.bones.size()));
  setU16(out, 18, static_cast<std::uint16_t>(spec.anims.size()));
  setU16(out, 38, static_cast<std::uint16_t>(spec.height));

  section(out, vkm::kVertices);
  for (const vk::Vertex& v : spec.vertices) {
    // Each vertex is copied as its in-memory bytes, sizeof(vk::Vertex) each, in the host's layout.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
  }
  section(out, vkm::kTriangles);
  for (const vk::Tri& t : spec.triangles) {
    for (std::uint16_t x : {t.a, t.b, t.c, t.flags}) putU16(out, x);
  }
  if (v3) {
    section(out, 48);
    for (std::uint16_t x : spec.uv) putU16(out, x);
  }

  section(out, vkm::kBones);
  for (const ModelBone& b : spec.bones) {
    // Each bone is a 24-byte entry: parent, a zero, four rotation values, three translation
    // values, a zero, then the name hash.
    putI16(out, static_cast<vk::i16>(b.parent));
    putI16(out, 0);
    putI16s(out, b.rotation);
    putI16s(out, b.translation);
    putI16(out, 0);
    putU32(out, vk::fnv1a(b.name));
  }

  section(out, vkm::kAnims);
  // The animation headers come first as 24-byte entries (16-byte name, frames, fps, key offset).
  // Their key offsets are patched once the keys are written.
  const std::size_t animTable = out.size();
  for (const ModelAnim& a : spec.anims) {
    char name[16] = {};
    std::memcpy(name, a.name.data(), a.name.size() < 16 ? a.name.size() : 16);
    out.insert(out.end(), name, name + 16);
    // With no bones the key count is divided by 1. With 3 bones and 30 keys, the frame count is
    // 10.
    const std::size_t bones = spec.bones.empty() ? 1 : spec.bones.size();
    putU16(out, static_cast<std::uint16_t>(a.frames >= 0 ? a.frames : a.keys.size() / bones));
    putU16(out, static_cast<std::uint16_t>(a.fps));
    putU32(out, 0);
  }
  for (std::size_t i = 0; i < spec.anims.size(); ++i) {
    // The key offset sits 20 bytes into entry i, and each key takes 16 bytes.
    section(out, animTable + 24 * i + 20);
    for (const ModelKey& k : spec.anims[i].keys) {
      putI16s(out, k.rotation);
      putI16s(out, k.translation);
      putI16(out, 0);
    }
  }

  if (v3) {
    section(out, vkm::kParts);
    for (const ModelPart& p : spec.parts) {
      // Each part is a 16-byte entry: two u32 starts, then vertex count, triangle count, material
      // and a zero.
      putU32(out, p.firstVertex);
      putU32(out, p.firstTriangle);
      for (std::uint16_t x : {p.vertexCount, p.triangleCount, p.material, std::uint16_t{0}}) {
        putU16(out, x);
      }
    }
    section(out, 64);
    for (const ModelMaterial& m : spec.materials) {
      // Each material is a 20-byte entry: RGBA colour, metallic, roughness, emission, a zero,
      // emissive RGB, a zero, then four texture indices.
      out.insert(out.end(), m.colour, m.colour + 4);
      out.insert(out.end(), {m.metallic, m.roughness, m.emission, 0});
      out.insert(out.end(), m.emissive, m.emissive + 3);
      out.push_back(0);
      putI16s(out, m.textures);
    }
    section(out, 68);
    // Each texture has an 8-byte entry of width, height and texel offset. The offset at +4 is
    // patched as that texture's texels follow.
    const std::size_t textureTable = out.size();
    for (const ModelTexture& t : spec.textures) {
      putU16(out, t.width);
      putU16(out, t.height);
      putU32(out, 0);
    }
    for (std::size_t i = 0; i < spec.textures.size(); ++i) {
      section(out, textureTable + 8 * i + 4);
      out.insert(out.end(), spec.textures[i].texels.begin(), spec.textures[i].texels.end());
    }
  }

  // The trailer starts aligned. With no sockets and `trailer` unset, the file ends here.
  pad4(out);
  if (spec.trailer || !spec.sockets.empty()) {
    for (const ModelSocket& s : spec.sockets) {
      putU32(out, vk::fnv1a(s.name));
      putU32(out, vk::fnv1a(s.role));
      putI16s(out, s.position);
      putI16s(out, s.forward);
      putI16s(out, s.up);
      putU16(out, 0);
    }
    // The 28-byte sockets come first, then their count and the "VKK1" tag, so the tag is the
    // file's last four bytes.
    putU32(out, static_cast<std::uint32_t>(spec.sockets.size()));
    out.insert(out.end(), {'V', 'K', 'K', '1'});
  }
  // The size is patched last, so it counts every section and the trailer.
  setU32(out, vkm::kSize, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace writers
