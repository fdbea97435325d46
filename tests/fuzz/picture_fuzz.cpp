// Pictures "VKI1": any bytes are an asset that a shape's look names as its texture.
#include "engine/core/parts.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.load({{"camera", "camera"}})) return 0;
  const vk::u32 name = vk::fnv1a("picture");
  if (!scene.pool.put(name, data, size)) return 0;
  const vk::u8* texels = nullptr;
  vk::u16 width = 0, height = 0;
  if (vk::parts::texels(*scene.space, name, texels, width, height)) {
    fuzzing::touch(texels, 4u * width * height);
  }
  return 0;
}
