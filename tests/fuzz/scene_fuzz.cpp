// Compiled scenes "VKS1": any bytes are loaded as a scene, which then runs a few ticks.
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Scene& scene = fuzzing::scene();
  if (scene.load(fuzzing::bytes(data, size))) fuzzing::steps(scene, 3);
  return 0;
}
