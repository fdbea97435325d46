// Standard MIDI Files: any bytes are the asset a sequence names as its "midi", which the
// sequence measures, builds and plays for a few ticks.
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.pool.put(vk::fnv1a("song"), data, size)) return 0;
  if (scene.load({{"song", "sequence", {}, writers::names("midi", {"song"})}})) {
    fuzzing::steps(scene, 4);
  }
  return 0;
}
