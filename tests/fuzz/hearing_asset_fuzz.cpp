// Hearing analyses "VKH1": any bytes are checked; an analysis taken is read at its first,
// middle and last frames, and a hearing whose library points at the input itself (no copy, so
// a read past it is reported) steps at a tick the input's last bytes choose.
// Fuzz runs in CI: 10000
#include "engine/characters/hearing.h"
#include "engine/core/bytes.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vk::hearing::Track track;
  if (vk::hearing::trackOf(data, size, track)) {
    const vk::u32 last = track.frameCount - 1;
    for (vk::u32 frame : {0u, last / 2, last}) {
      vk::Num out[vk::hearing::kOutputs] = {};
      vk::hearing::outputsAt(track, frame, out);
      fuzzing::touch(out, sizeof out);
    }
  }

  fixtures::Scene& scene = fuzzing::scene();
  scene.library.builtinCount = 0;
  scene.library.add(vk::fnv1a("song#hearing"), data, size);
  if (!scene.load({{"h", "hearing", {}, writers::names("track", {"song#hearing"})}})) return 0;
  scene.space->tick = size >= 4 ? vk::readU32(data + size - 4) % 5184000 : 0;
  fuzzing::steps(scene, 2);
  const vk::Entity* h = scene.find("h");
  if (h != nullptr) fuzzing::touch(h->props.bytes, h->props.used);
  return 0;
}
