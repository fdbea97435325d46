// What a tool sends to steer the timeline: any bytes are a "VKT1" time message handed to
// `Suite::timeMessage`, then the same bytes as a record under the timeline (bare "VKO1"
// operations go into the scene's past), then the suite ticks and describes its timeline.
// Fuzz runs in CI: 500
#include <cstring>
#include <vector>

#include "tests/engine/suite/suite_fixture.h"
#include "tests/fuzz/fuzzing.h"

namespace {

struct Timed {
  fixtures::Screen screen;
  std::vector<vk::u8> memory = std::vector<vk::u8>(8u << 20);
  writers::Bytes films[2];
  bool ok = false;
  int next = 0;

  Timed() {
    for (int i = 0; i < 2; ++i) {
      films[i] = writers::writeScene(
          {{"cam", "camera", {}, writers::nums("loop", {i * vk::kOne})},
           {"a", "shot", "cam", writers::nums("seconds", {vk::kOne})},
           {"b", "shot", "cam",
            writers::nums("dissolve", {2048}, writers::text("label", "b \"two\""))}},
          vk::fnv1a(i == 0 ? "film" : "looping film"));
    }
    ok = screen.start() && screen.suite->timeline(memory.data(), memory.size());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Timed timed;
  if (!timed.ok) return 0;
  vk::Suite& s = *timed.screen.suite;
  // Another film each time, so no input finds the time an earlier one left.
  if (s.receive(timed.films[timed.next].data(), timed.films[timed.next].size()).result != 0) {
    return 0;
  }
  timed.next ^= 1;
  std::vector<vk::u32> aligned((size + 3) / 4 + 1);
  std::memcpy(aligned.data(), data, size);
  s.timeMessage(aligned.data(), size);
  s.receive(aligned.data(), size);
  timed.screen.step(2);
  char text[4096];
  fuzzing::touch(text, s.timelineJson(text, sizeof text));
  vk::Clip clips[4];
  const int n = s.shots(clips, 4);
  for (int i = 0; i < n && i < 4; ++i) {
    if (clips[i].label != nullptr) fuzzing::touch(clips[i].label, std::strlen(clips[i].label));
  }
  return 0;
}
