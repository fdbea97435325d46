// Operation records "VKO1": any bytes are applied to a small live scene, which then ticks.
#include "tests/fuzz/fuzzing.h"
#include "tools/writers/props_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Scene& scene = fuzzing::scene();
  const bool loaded = scene.load({{"camera", "camera"},
                                  {"box", "shape", {}, writers::nums("at", {0, 4096, 0})},
                                  {"label", "text", "box", writers::text("text", "hello")}});
  if (!loaded) return 0;
  if (scene.space->apply(data, size)) fuzzing::steps(scene, 2);
  return 0;
}
