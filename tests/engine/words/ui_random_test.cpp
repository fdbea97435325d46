// Random panel trees laid out, stepped and drawn: deep groups and panels, hidden elements,
// sizes of 0, negative and at the ends of the number range, long texts and more elements than
// a tree holds. Nothing may crash or read astray (the sanitizer builds run this too).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/words/ui.h"
#include "tests/engine/words/panel_scene.h"

namespace vk {
namespace ui_random_tests {

using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

// Runs ten thousand random scenes through load, step, draw, hit and pick from a fixed seed, so any
// failure repeats on the next run. Maker draws sizes from edge values, chooses between no size,
// grow, fit and a number, writes texts that are now and then tens of thousands of bytes, and sets
// random panel properties. Each element hangs under an earlier one, and one PanelScene is reused,
// with its arena reset before each load.
constexpr int kScenes = 10000;
// One more than 1,099 possible elements; the largest scenes pass the 1,024 nodes a tree holds.
constexpr int kMostElements = 1100;

struct Maker {
  std::mt19937 rng{20261215};
  // Returns 0 to n - 1; n must be positive.
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  Num size() {
    // Zero, negative values, both ends of the Num range and a single step probe the layout's
    // arithmetic.
    static const Num kSizes[] = {0, -kOne, kNumMax, -kNumMax, 1, 50 * kOne, 300 * kOne, 12345};
    return kSizes[below(8)];
  }
  writers::Bytes sizeOf(const char* key) {
    // A quarter of the time there is no size, a quarter grow or fit, and half a number.
    switch (below(4)) {
      case 0:
        return {};
      case 1:
        return names(key, {below(2) == 0 ? "grow" : "fit"});
      default:
        return nums(key, {size()});
    }
  }
  std::string words() {
    // One text in 200 runs 20,000 to 59,999 bytes; the rest stay under 40.
    const int length = below(200) == 0 ? 20000 + below(40000) : below(40);
    std::string out;
    for (int i = 0; i < length; ++i) {
      const int r = below(10);
      // A tenth of the bytes are spaces, a tenth newlines, and the rest lower-case letters.
      out += r == 0 ? ' ' : r == 1 ? '\n' : static_cast<char>('a' + below(26));
    }
    return out;
  }
  writers::Bytes props(const std::string& kind) {
    writers::Bytes p = sizeOf("width") + sizeOf("height");
    if (below(10) == 0) p = p + nums("hidden", {kOne});
    if (kind == "panel") {
      static const char* kDirections[] = {"row", "column"};
      static const char* kJustify[] = {"start", "centre", "end", "between"};
      static const char* kAlign[] = {"start", "centre", "end", "stretch"};
      p = p + names("direction", {kDirections[below(2)]}) + names("justify", {kJustify[below(4)]}) +
          names("align", {kAlign[below(4)]});
      if (below(3) == 0) p = p + nums("padding", {size(), size(), size(), size()});
      if (below(3) == 0) p = p + nums("gap", {size()});
      // Column counts reach 69, past the 64 a grid keeps.
      if (below(4) == 0) p = p + nums("columns", {below(70) * kOne});
      if (below(4) == 0) p = p + nums("cell", {size()});
      if (below(5) == 0) p = p + nums("scroll", {size()});
      if (below(5) == 0) p = p + nums("crawl", {size()});
      if (below(5) == 0) p = p + names("scrollFrom", {"end"});
      if (below(3) == 0)
        p = p + nums("fill", {kOne * 200, 0, kOne * 40}) + nums("radius", {size()});
      if (below(4) == 0) p = p + names("action", {"go"});
      if (below(4) == 0) p = p + nums("unit", {size()});
    } else if (kind == "label" || kind == "field") {
      p = p + writers::text("text", words()) + nums("wrap", {below(2) * kOne}) +
          nums("size", {size()}) + nums("active", {below(2) * kOne});
      if (below(3) == 0) p = p + names("align", {below(2) == 0 ? "right" : "centre"});
    } else if (kind == "picture") {
      if (below(2) == 0) p = p + names("image", {"missing"});
    }
    return p;
  }
};

TEST(PanelRandom, lays_out_steps_and_draws_any_tree) {
  static const char* kKinds[] = {"panel",   "panel", "label", "field",
                                 "picture", "group", "path",  "chart"};
  Maker m;
  std::vector<std::string> ids(kMostElements + 1);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = "e" + std::to_string(i);
  panel_scene::PanelScene s({});
  std::vector<std::string> kinds(ids.size());
  for (int scene = 0; scene < kScenes; ++scene) {
    // Mostly small trees, now and then one larger than a tree holds.
    const int count = m.below(40) == 0 ? 1 + m.below(kMostElements) : 1 + m.below(40);
    std::vector<EntityRow> rows;
    for (int i = 0; i < count; ++i) {
      // The first element is always a panel and has no parent, so every scene has a top panel.
      kinds[i] = i == 0 ? "panel" : kKinds[m.below(8)];
      // Each element hangs under an earlier one, so chains grow deep.
      const int parent = i == 0 ? -1 : m.below(4) == 0 ? i - 1 : m.below(i);
      rows.push_back({ids[i], kinds[i],
                      parent < 0 ? std::string_view() : std::string_view(ids[parent]),
                      m.props(kinds[i])});
    }
    // The arena is reset before each load so every scene starts empty instead of piling onto the
    // last one.
    s.scene.arena.reset(0);
    ASSERT_TRUE(s.scene.load(rows)) << "scene " << scene;
    // A random tick lands anywhere in fades, blinks, presses and crawls.
    s.space().tick = static_cast<u32>(m.rng());
    s.scene.step(static_cast<u16>(m.below(32)));
    s.draw(m.below(3));
    u32 id = 0, action = 0;
    // The hit point falls anywhere from -4096 to 4095 on each axis.
    ui::hit(s.space(), m.below(8192) - 4096, m.below(8192) - 4096, 7282, id, action, true);
    Num distance = 100 * kOne;
    // The ray starts at z = 4 and runs along -z, out to a distance of 100.
    ui::pick(s.space(), {0, 0, 4 * kOne}, {0, 0, -kOne}, distance);
  }
}

}  // namespace ui_random_tests
}  // namespace vk
