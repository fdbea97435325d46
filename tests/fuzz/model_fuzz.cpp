// Models "VKM1" with their "VKK1" socket trailer: any bytes are opened, and an opened model
// is read through every section its header lists.
#include "engine/core/model.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vk::Model m;
  // Bytes that do not open as a model end the input here; everything below relies on an opened
  // model.
  if (!m.open(data, size)) return 0;
  for (int i = 0; i < m.partCount(); ++i) {
    const vk::Model::Part p = m.part(i);
    // Each part's arrays are read over their counted lengths, so a count reaching past the input
    // is reported.
    fuzzing::touch(p.vertices, sizeof(vk::Vertex) * p.vertexCount);
    fuzzing::touch(p.triangles, sizeof(vk::Tri) * p.triangleCount);
    // Texture coordinates are optional, four bytes per vertex.
    if (p.uv != nullptr) fuzzing::touch(p.uv, 4u * p.vertexCount);
  }
  for (int b = 0; b < m.boneCount(); ++b) fuzzing::touch(&m.bone(b), sizeof(vk::ModelBone));
  for (int a = 0; a < m.animCount(); ++a) {
    const vk::ModelAnim& anim = m.anim(a);
    fuzzing::touch(&anim, sizeof anim);
    for (int f = 0; f < anim.frames; ++f) {
      // Keys are read for every frame of every animation and every bone.
      for (int b = 0; b < m.boneCount(); ++b) fuzzing::touch(&m.key(a, f, b), sizeof(vk::ModelKey));
    }
  }
  for (int i = 0; i < m.materialCount(); ++i)
    fuzzing::touch(&m.material(i), sizeof(vk::ModelMaterial));
  for (int t = 0; t < m.textureCount(); ++t) {
    const vk::ModelTexture& tex = m.texture(t);
    // Four bytes per texel: a 16 by 8 texture reads 512 bytes.
    fuzzing::touch(m.texels(t), 4u * tex.width * tex.height);
  }
  for (int s = 0; s < m.socketCount(); ++s) {
    const vk::ModelSocket socket = m.socket(s);
    fuzzing::touch(&socket, sizeof socket);
  }
  // A name lookup over the animation table; its result is not used.
  m.findAnim("walk");
  return 0;
}
