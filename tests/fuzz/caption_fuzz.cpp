// libFuzzer target for a caption's words: the input, split at zero bytes, is its "text", "who",
// "soundCaption" and "line". The caption pages, turns its pages and is drawn in every look.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/words/caption.h"
#include "tests/engine/words/small_font.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using writers::operator+;
  // The font is built once for all runs. It holds glyphs for printable ASCII and three further
  // code points.
  static const smallfont::Built font = [] {
    std::vector<smallfont::GlyphSpec> glyphs;
    for (vk::u32 c = 0x20; c < 0x7F; ++c) glyphs.push_back({c, static_cast<vk::i16>(300 + c)});
    glyphs.push_back({0x2026, 900});
    glyphs.push_back({0x266A, 600});
    glyphs.push_back({0x266B, 600});
    return smallfont::build(glyphs);
  }();
  // Zero bytes split the input into the four texts. Anything after a fourth zero is dropped.
  std::vector<std::string> parts(4);
  std::size_t part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (++part == parts.size()) break;
      continue;
    }
    parts[part] += static_cast<char>(data[i]);
  }
  fixtures::Scene& scene = fuzzing::scene();
  // The library is emptied on each run, so the font is added to it only once.
  scene.library = vk::Library();
  scene.library.add(vk::fnv1a("font"), font.data(), font.bytes);
  // The settings that are not text come from the input's size. For example, its parity chooses
  // paging or cutting, and size % 7 gives the whole number of lines.
  const writers::Bytes props = writers::text("text", parts[0]) + writers::text("who", parts[1]) +
                               writers::text("soundCaption", parts[2]) +
                               writers::text("line", parts[3]) +
                               writers::names("overflow", {size % 2 ? "page" : "cut"}) +
                               writers::nums("lines", {static_cast<vk::Num>((size % 7) << 12)}) +
                               writers::nums("width", {static_cast<vk::Num>(size * 97 % 4096)}) +
                               writers::nums("timed", {static_cast<vk::Num>((size / 2 % 2) << 12)});
  if (!scene.load({{"eye", "camera", "", writers::nums("eye", {0, 0, 3 * vk::kOne})},
                   {"cap", "caption", "", props}})) {
    return 0;
  }
  // The frame and its memory are kept between runs. The arena restarts at the beginning of that
  // memory on each tick.
  static std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  static std::vector<vk::u8> memory(1 << 20);
  for (int tick = 0; tick < 3; ++tick) {
    scene.step();
    vk::Arena arena(memory.data(), memory.size());
    vk::clearFrame(*frame);
    scene.space->draw(*frame, arena, tick);
    int from = 0, to = 0;
    // A page that starts after it ends is treated as a broken rule.
    if (vk::parts::captionPage(*scene.space, writers::id("cap"), from, to) && from > to)
      std::abort();
  }
  return 0;
}
