// The effect properties drawn on real pages: gradients as backgrounds and decorators, measured
// in the raster's pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::effects_tests {
namespace {

using page_fixture::page;

bool near(const std::array<int, 4>& got, const std::array<int, 4>& want, int within) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > within) return false;
  }
  return true;
}

std::string show(const std::array<int, 4>& p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]);
}

TEST(PageEffects, gradients_fill_their_boxes) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(
      page("<div id=\"linear\"></div><div id=\"repeat\"></div><div id=\"radial\"></div>"
           "<div id=\"conic\"></div><div id=\"corner\"></div>",
           "div{width:200px;height:40px} body{background:#000}"
           "#linear{background-image:linear-gradient(to right, #000, #fff)}"
           "#repeat{background:repeating-linear-gradient(90deg, #f00 25%, #00f 75%)}"
           "#radial{height:200px;decorator:radial-gradient(circle closest-side, #fff, #000)}"
           "#conic{height:100px;decorator:conic-gradient(#f00, #00f)}"
           "#corner{background-image:linear-gradient(to bottom right, #fff 50%, #000 50%)}"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(engine.frame());
  const auto at = [&](const char* id, int x, int y) {
    const Vector2f o = document->GetElementById(id)->GetAbsoluteOffset();
    return engine.at(static_cast<int>(o.x) + x, static_cast<int>(o.y) + y);
  };
  // Black to white across 200 pixels: grey at the middle column.
  EXPECT_NEAR(at("linear", 100, 20)[0], 128, 3);
  EXPECT_LE(at("linear", 0, 20)[0], 3);
  EXPECT_GE(at("linear", 199, 20)[0], 252);
  // Repeating between 25% and 75%: 80% is drawn as 30%.
  EXPECT_TRUE(near(at("repeat", 160, 20), at("repeat", 60, 20), 2))
      << show(at("repeat", 160, 20)) << " against " << show(at("repeat", 60, 20));
  EXPECT_TRUE(near(at("repeat", 50, 20), {255, 0, 0, 255}, 2)) << show(at("repeat", 50, 20));
  // A circle touching the closest side: white at the centre, black from 100 px out.
  EXPECT_GE(at("radial", 100, 100)[0], 250);
  EXPECT_LE(at("radial", 100, 2)[0], 8);
  EXPECT_LE(at("radial", 5, 5)[0], 3);
  // From the top, clockwise: red just right of straight up, blue just left of it.
  EXPECT_TRUE(near(at("conic", 102, 10), {255, 0, 0, 255}, 8)) << show(at("conic", 102, 10));
  EXPECT_TRUE(near(at("conic", 98, 10), {0, 0, 255, 255}, 8)) << show(at("conic", 98, 10));
  // Towards a corner: the hard edge runs along the other diagonal.
  EXPECT_GE(at("corner", 20, 2)[0], 250);
  EXPECT_LE(at("corner", 190, 38)[0], 5);
  // Nothing changed: the same shaders are drawn, and nothing is replayed.
  EXPECT_FALSE(engine.frame());
}

TEST(PageEffects, gradient_values_are_read_or_refused) {
  struct Case {
    const char* value;
    bool read;
  };
  const Case cases[] = {
      {"linear-gradient(#000, #fff)", true},
      {"linear-gradient(45deg, red, blue 30%, green)", true},
      {"linear-gradient(to top left, red, blue)", true},
      {"linear-gradient(0.25turn, red 10px 20px, blue)", true},
      {"radial-gradient(ellipse 20px 40% at left top, red, blue)", true},
      {"repeating-radial-gradient(circle at 10px, red, blue 5px)", true},
      {"conic-gradient(from 90deg at 25% 75%, red, blue 0.5turn)", true},
      {"none", true},
      {"linear-gradient(to middle, red, blue)", false},
      {"linear-gradient(red, 12)", false},
      {"linear-gradient()", false},
      {"radial-gradient(square, red, blue)", false},
      {"linear-gradient(red, blue", false},
      {"url(picture.png)", false},
      {"conic-gradient(from 1e400deg, red, blue)", false},
  };
  for (const Case& c : cases) {
    Vector<Declaration> out;
    EXPECT_EQ(ParseProperty("background-image", c.value, out), c.read) << c.value;
  }
}

}  // namespace
}  // namespace Rml::effects_tests
