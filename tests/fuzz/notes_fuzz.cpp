// Notes texts: any bytes are a sequence's "notes" (and a track's), which the sequence reads,
// builds and plays for a few ticks.
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string notes = fuzzing::text(data, size);
  if (notes.find('\0') != std::string::npos) return 0;  // a text property ends at its first NUL
  fixtures::Scene& scene = fuzzing::scene();
  if (scene.load({{"tune", "sequence", {}, writers::text("notes", notes)},
                  {"bass", "track", "tune", writers::text("notes", notes)}})) {
    fuzzing::steps(scene, 4);
  }
  return 0;
}
