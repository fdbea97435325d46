// Random paths and charts in random panel trees, with random ribbons, marks and graphics,
// drawn in every view mode: values of 0, negative and at the ends of the number range, long
// lists, long labels. Nothing may crash or read astray (the sanitizer builds run this too).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tests/engine/words/panel_scene.h"

namespace vk {
namespace screens_random_tests {

using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

// Ten thousand scenes come from one seeded generator, so every run draws the same sequence and a
// failure's scene number replays it.
constexpr int kScenes = 10000;
constexpr char kPage[] = "<p>page</p>";

struct Maker {
  std::mt19937 rng{20261216};
  // Returns a draw in 0..n-1 by modulo, so n must be positive.
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  Num value() {
    static const Num kValues[] = {0,         -kOne,     kNumMax, -kNumMax,  1,
                                  50 * kOne, -3 * kOne, 12345,   360 * kOne};
    // One value in four is a raw 32-bit draw cast to Num. The rest are picked from the table of
    // zero, the range ends, the smallest step and a few whole numbers.
    return below(4) == 0 ? static_cast<Num>(rng()) : kValues[below(9)];
  }
  // A list of numbers: usually short, now and then past what is read.
  writers::Bytes list(const char* key, int most) {
    // One list in six has exactly `most` entries, and the rest have 0 to 11.
    const int count = below(6) == 0 ? most : below(12);
    std::vector<Num> v(count);
    for (Num& n : v) n = value();
    writers::Bytes out;
    writers::putRecord(out, fnv1a(key), 0, v.data(), static_cast<u32>(v.size()));
    return out;
  }
  writers::Bytes maybe(const char* key) {
    // The property is present one time in three; otherwise no bytes are added and it is left out.
    return below(3) == 0 ? nums(key, {value()}) : writers::Bytes{};
  }
  writers::Bytes colour(const char* key) {
    return below(2) == 0 ? nums(key, {value(), value(), value()}) : writers::Bytes{};
  }
  std::string labels() {
    std::string out;
    // One run in twenty is 3000 characters long, and the rest are under 80.
    for (int i = 0, n = below(20) == 0 ? 3000 : below(80); i < n; ++i) {
      // Of each eight draws, one gives '|', one gives a byte from 0x80 to 0xFF, and six give a
      // lower-case letter.
      const int r = below(8);
      out += r == 0   ? '|'
             : r == 1 ? static_cast<char>(0x80 + below(128))
                      : static_cast<char>('a' + below(26));
    }
    return out;
  }

  writers::Bytes path() {
    return list("points", 400) + (below(2) == 0 ? list("arc", 6) : writers::Bytes{}) +
           maybe("closed") + colour("stroke") + colour("fill") + maybe("thickness") +
           maybe("width") + maybe("height");
  }
  writers::Bytes chart() {
    static const char* kTypes[] = {"bar", "line", "area", "pie", "donut", "other"};
    // "other" stands beside the named chart types, and each of the two value lists may reach 100
    // entries.
    writers::Bytes p = names("type", {kTypes[below(6)]}) + list("values", 100);
    if (below(2) == 0) p = p + list("values2", 100);
    if (below(2) == 0) p = p + writers::text("labels", labels());
    if (below(3) == 0) p = p + list("colours", 40);
    return p + maybe("min") + maybe("max") + maybe("grid") + maybe("gap") + maybe("hole") +
           maybe("thickness") + maybe("labelSize") + colour("colour") + maybe("width") +
           maybe("height");
  }
  writers::Bytes ribbon() {
    return names("style", {below(2) == 0 ? "glow" : "waves"}) + maybe("width") + maybe("height") +
           maybe("sparks") + maybe("strips") + maybe("thickness") + maybe("backdrop") +
           colour("colour") + colour("sparkColour") + maybe("appear") + maybe("until") +
           maybe("bias");
  }
  writers::Bytes mark() {
    static const char* kPalettes[] = {"purple", "night", "signal", "nothing"};
    static const char* kAlign[] = {"left", "centre", "right"};
    return names("palette", {kPalettes[below(4)]}) + names("align", {kAlign[below(3)]}) +
           maybe("size") + maybe("symbol") + maybe("cycle") + maybe("open") + maybe("sparkIn") +
           maybe("additive") + maybe("appear") + colour("colour");
  }
  writers::Bytes graphic() {
    writers::Bytes p = maybe("on") + maybe("out") + maybe("across") + maybe("pixels");
    // A page is named three times in four. A quarter of those name "missing", which the library
    // never holds, while "card" is added before the loop.
    if (below(4) != 0) p = p + names("page", {below(4) == 0 ? "missing" : "card"});
    if (below(2) == 0) p = p + nums("area", {value(), value(), value(), value()});
    return p;
  }
};

TEST(ScreensRandom, draws_any_path_chart_ribbon_mark_and_graphic) {
  Maker m;
  panel_scene::PanelScene s({});
  s.scene.library.add(fnv1a("card"), kPage, sizeof kPage);
  for (int scene = 0; scene < kScenes; ++scene) {
    std::vector<EntityRow> rows = {
        {"top", "panel", "",
         m.maybe("unit") + (m.below(3) == 0 ? nums("clip", {kOne}) : writers::Bytes{})},
        {"inner", "panel", "top", m.maybe("width") + m.maybe("scroll")},
        {"path", "path", m.below(2) == 0 ? "top" : "inner", m.path()},
        {"chart", "chart", m.below(2) == 0 ? "top" : "inner", m.chart()},
        {"ribbon", "ribbon", "", m.ribbon()},
        {"mark", "mark", "", m.mark()},
        {"graphic", "graphic", "", m.graphic()},
    };
    // Resetting the scene arena before each load keeps ten thousand loads inside its memory.
    s.scene.arena.reset(0);
    ASSERT_TRUE(s.scene.load(rows)) << "scene " << scene;
    // A month from -2 to 13 and a day from -4 to 35 reach past both ends of the calendar, and the
    // daylight can be any value.
    s.space().moment.month = m.below(16) - 2;
    s.space().moment.day = m.below(40) - 4;
    s.space().moment.daylight = m.value();
    // A random tick followed by one step runs every kind from an arbitrary point in time.
    s.space().tick = static_cast<u32>(m.rng());
    s.scene.step();
    if (m.below(2) == 0) {
      s.space().outside.on = 1;
      // Half the scenes turn the outside view on, with an eye at a random point whose coordinates
      // are each shifted right by 8.
      s.space().outside.view = lookAt({m.value() >> 8, m.value() >> 8, m.value() >> 8}, {});
      s.space().outside.nearDistance = m.value();
    }
    // Nothing is asserted about the drawing; the test only needs a draw in a random mode to
    // finish.
    s.draw(m.below(3));
  }
}

}  // namespace screens_random_tests
}  // namespace vk
