// libFuzzer target for a when's texts: the input, split at newlines, is its "if", then up to
// seven "then" texts and three "with" texts after a line "--". The when steps with a press and
// a cue about, so every trigger and every write is reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/characters/reactive.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using writers::operator+;
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size && lines.size() <= 12; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else if (data[i] != 0) {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<std::string> then, with;
  bool withs = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] == "--") {
      withs = true;
    } else {
      (withs ? with : then).push_back(lines[i]);
    }
  }
  auto texts = [](const char* name, const std::vector<std::string>& list) {
    writers::Bytes out;
    std::vector<std::uint8_t> payload;
    for (const std::string& t : list) {
      payload.insert(payload.end(), t.begin(), t.end());
      payload.push_back(0);
    }
    if (payload.empty()) return out;
    while (payload.size() % 4 != 0) payload.push_back(0);
    writers::putRecord(out, vk::fnv1a(name), vk::kPropText, payload.data(),
                       static_cast<std::uint32_t>(payload.size() / 4));
    return out;
  };
  const writers::Bytes props = writers::text("if", lines[0]) + texts("then", then) +
                               texts("with", with) + writers::names("press", {"go"}) +
                               writers::names("send", {"told"}) + writers::nums("every", {2048});
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.load({{"a", "group", {}, writers::nums("x", {4096})},
                   {"b", "group", {}, writers::text("text", "none")},
                   {"w", "when", {}, props}})) {
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    scene.space->pressed = {1, scene.space->tick, vk::fnv1a("go")};
    scene.step();
  }
  const vk::Entity* w = scene.find("w");
  if (w != nullptr) fuzzing::touch(w->state, sizeof(vk::WhenState));
  fuzzing::touch(&scene.space->outgoing, sizeof scene.space->outgoing);
  return 0;
}
