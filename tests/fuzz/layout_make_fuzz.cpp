// A level built from its texts: the input is a legend, a map and a room list separated by zero
// bytes, loaded as a layout beside a thing its legend may name and stepped, so that the build,
// the copies and the player at the start all run; every build leaves a problem of at most 94
// bytes.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/world/layout_kind.h"
#include "tests/fuzz/fuzzing.h"
#include "tools/writers/scene_writer.h"

namespace {

std::string_view nextText(const std::uint8_t*& data, std::size_t& size) {
  std::size_t n = 0;
  while (n < size && data[n] != 0) ++n;
  const std::string_view text(reinterpret_cast<const char*>(data), n);
  const std::size_t used = n < size ? n + 1 : n;
  data += used;
  size -= used;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view legend = nextText(data, size);
  const std::string_view map = nextText(data, size);
  const std::string_view rooms = nextText(data, size);
  using writers::text;
  using writers::operator+;
  const writers::Bytes props =
      text("legend", legend) + text("map", map) + text("rooms", rooms) + text("problem", "before");
  fixtures::Scene& scene = fuzzing::scene();
  if (!scene.load({{"level", "layout", "", props},
                   {"monster", "group"},
                   {"lamp", "group", "monster"},
                   {"hero", "character", "", writers::nums("control", {vk::kOne})}},
                  32)) {
    return 0;
  }
  fuzzing::steps(scene, 2);
  const vk::Entity* level = scene.find("level");
  if (level == nullptr) return 0;
  const char* problem = level->props.text(vk::fnv1a("problem"));
  // A problem is there from the start; every build writes a mistake or clears it to a space.
  if (problem == nullptr || problem[0] == 0 ||
      std::strlen(problem) > static_cast<std::size_t>(vk::layout::kProblemBytes)) {
    std::abort();
  }
  return 0;
}
