// The effect properties drawn on real pages: gradients as backgrounds and decorators, opacity,
// filters, backdrop filters and box shadows through layers, and transforms in perspective,
// measured in the raster's pixels; and the pointer finding what a transform moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::effects_tests {
namespace {

using page_fixture::page;

// Loads small pages into a page_fixture::Engine, draws frames and reads the raster back as RGBA
// values with engine.at(x, y), comparing them to the colours each effect should give, within a
// small tolerance. Each test's first frame returns true. A later frame that returns false shows
// that nothing changed and nothing was drawn again. The tests compare whole rectangles between
// frames to show that kept textures redraw the same pixels, and they read
// Work().geometries_compiled to show that a moved box is not rebuilt. The parsing tests pass value
// strings to ParseProperty and compare its result to whether the value should be read.
bool near(const std::array<int, 4>& got, const std::array<int, 4>& want, int within) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > within) return false;
  }
  return true;
}

// Formats a pixel as "r,g,b,a" for the failure messages.
std::string show(const std::array<int, 4>& p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]);
}

// A pixel the page should show, named for the failure message.
struct PixelCase {
  // Label printed, after the frame prefix, when the pixel misses.
  const char* where;
  int x, y;
  // Expected RGBA; expectPixels accepts up to 2 off in each channel.
  std::array<int, 4> want;
};

// Checks every case against the raster with a tolerance of 2 per channel. The frame prefix tells
// which frame failed when the same cases are checked after several frames.
void expectPixels(page_fixture::Engine& engine, const std::vector<PixelCase>& cases,
                  const std::string& frame = {}) {
  for (const PixelCase& c : cases) {
    EXPECT_TRUE(near(engine.at(c.x, c.y), c.want, 2))
        << frame << c.where << ": " << show(engine.at(c.x, c.y));
  }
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
  // The first frame must draw; the last line of the test checks that a second one does not.
  EXPECT_TRUE(engine.frame());
  // Coordinates are relative to the element's top left. The absolute offset is truncated to whole
  // pixels, because the divs stack as blocks and each starts lower than the last.
  const auto at = [&](const char* id, int x, int y) {
    const Vector2f o = document->GetElementById(id)->GetAbsoluteOffset();
    return engine.at(static_cast<int>(o.x) + x, static_cast<int>(o.y) + y);
  };
  // Black to white across 200 pixels: grey at the middle column.
  EXPECT_NEAR(at("linear", 100, 20)[0], 128, 3);
  // The end columns reach the end colours, so the gradient spans exactly the box's 200 px width.
  EXPECT_LE(at("linear", 0, 20)[0], 3);
  EXPECT_GE(at("linear", 199, 20)[0], 252);
  // Repeating between 25% and 75%: 80% is drawn as 30%.
  EXPECT_TRUE(near(at("repeat", 160, 20), at("repeat", 60, 20), 2))
      << show(at("repeat", 160, 20)) << " against " << show(at("repeat", 60, 20));
  // Column 50 is 25% of 200, the first stop itself, so it is pure red.
  EXPECT_TRUE(near(at("repeat", 50, 20), {255, 0, 0, 255}, 2)) << show(at("repeat", 50, 20));
  // A circle touching the closest side: white at the centre, black from 100 px out.
  EXPECT_GE(at("radial", 100, 100)[0], 250);
  // The box is 200 px square with its centre at (100, 100), so the closest side is 100 px away.
  // (100, 2) is 98 px out and nearly black; (5, 5) is about 134 px out, past the circle.
  EXPECT_LE(at("radial", 100, 2)[0], 8);
  EXPECT_LE(at("radial", 5, 5)[0], 3);
  // From the top, clockwise: red just right of straight up, blue just left of it.
  EXPECT_TRUE(near(at("conic", 102, 10), {255, 0, 0, 255}, 8)) << show(at("conic", 102, 10));
  // The centre is (100, 50) in the 100 px tall box. (102, 10) lies just clockwise of straight up,
  // at the start of the sweep, so it is red. (98, 10) lies just before a full turn, at the blue
  // end.
  EXPECT_TRUE(near(at("conic", 98, 10), {0, 0, 255, 255}, 8)) << show(at("conic", 98, 10));
  // Towards a corner: the hard edge runs along the other diagonal.
  EXPECT_GE(at("corner", 20, 2)[0], 250);
  // The stop at 50% towards the bottom right puts the hard edge from top right to bottom left:
  // (20, 2) is on the white, top-left side and (190, 38) is on the black side.
  EXPECT_LE(at("corner", 190, 38)[0], 5);
  // Nothing changed: the same shaders are drawn, and nothing is replayed.
  EXPECT_FALSE(engine.frame());
}

TEST(PageEffects, gradient_values_are_read_or_refused) {
  struct Case {
    const char* value;
    bool read;
  };
  // Keywords, lengths, angles and turns are read. An unknown side or shape, a bare number as a
  // stop, no stops, an unclosed bracket, a url and an angle too large for a double are refused.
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
  // A fresh vector for each value keeps declarations from one case out of the next.
  for (const Case& c : cases) {
    Vector<Declaration> out;
    EXPECT_EQ(ParseProperty("background-image", c.value, out), c.read) << c.value;
  }
}

TEST(PageEffects, layers_apply_opacity_filters_backdrops_and_shadows) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(
      page("<div id=\"half\"><div class=\"white\"></div></div>"
           "<div id=\"blurred\" class=\"white\"></div>"
           "<div id=\"inverted\" class=\"white\"></div>"
           "<div id=\"glass\"></div>"
           "<div id=\"shadowed\" class=\"white\"></div>",
           "body{background:#000} .white{width:60px;height:60px;background:#fff}"
           "#half{opacity:0.5;position:absolute;left:0;top:0}"
           "#blurred{filter:blur(4px);position:absolute;left:100px;top:0}"
           "#inverted{filter:invert(100%);position:absolute;left:200px;top:0}"
           "#glass{backdrop-filter:invert(1);position:absolute;left:300px;top:0;width:40px;"
           "height:40px}"
           "#shadowed{box-shadow:10px 10px 0 #f00;position:absolute;left:100px;top:200px}"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(engine.frame());
  // White at half opacity over the black page gives 128 grey, within 1.
  EXPECT_TRUE(near(engine.at(30, 30), {128, 128, 128, 255}, 1)) << show(engine.at(30, 30));
  // The blurred box's left edge: the columns that are neither black nor white.
  int spread = 0;
  // The blurred box starts at x = 100. Scanning 80..129 at row 30 counts the columns caught
  // between black and white by the blur.
  for (int x = 80; x < 130; ++x) {
    const int v = engine.at(x, 30)[0];
    if (v > 12 && v < 243) ++spread;
  }
  // A 4 px blur is expected to smear the edge over about 12 columns, give or take 2.
  EXPECT_NEAR(spread, 12, 2);
  // The inverted box spans 200..260, so inverted white shows black.
  EXPECT_TRUE(near(engine.at(230, 30), {0, 0, 0, 255}, 1)) << show(engine.at(230, 30));
  // The black page under the glass shows white.
  EXPECT_TRUE(near(engine.at(320, 20), {255, 255, 255, 255}, 1)) << show(engine.at(320, 20));
  // The glass spans 300..340; column 350 lies beyond it and shows the page, still black.
  EXPECT_TRUE(near(engine.at(350, 20), {0, 0, 0, 255}, 1)) << show(engine.at(350, 20));
  // A hard shadow: a band 10 px wide beside and below the box.
  EXPECT_TRUE(near(engine.at(165, 230), {255, 0, 0, 255}, 1)) << show(engine.at(165, 230));
  // The box covers 100..160 by 200..260, and the shadow is the same square moved to 110..170 by
  // 210..270. Column 165 is in the band; 171 is past it.
  EXPECT_TRUE(near(engine.at(171, 230), {0, 0, 0, 255}, 1)) << show(engine.at(171, 230));
  // Row 265 lies below the box but inside the shadow.
  EXPECT_TRUE(near(engine.at(130, 265), {255, 0, 0, 255}, 1)) << show(engine.at(130, 265));
  // The white box is drawn over its own shadow.
  EXPECT_TRUE(near(engine.at(130, 230), {255, 255, 255, 255}, 1)) << show(engine.at(130, 230));
  // Column 105 is left of where the shadow starts at 110.
  EXPECT_TRUE(near(engine.at(105, 265), {0, 0, 0, 255}, 1)) << show(engine.at(105, 265));
  // The next frame draws the shadow from the texture it was saved as; after it nothing
  // changes: the same filters are used, and nothing is replayed.
  EXPECT_TRUE(engine.frame());
  EXPECT_TRUE(near(engine.at(165, 230), {255, 0, 0, 255}, 1)) << show(engine.at(165, 230));
  // A third frame has nothing to draw.
  EXPECT_FALSE(engine.frame());
}

// The pixels of a rectangle of the picture, to compare frames.
std::vector<std::array<int, 4>> pixelsOf(const page_fixture::Engine& engine, int x0, int y0, int x1,
                                         int y1) {
  // Row-major, half-open ranges, so two frames can be compared with one EXPECT_EQ.
  std::vector<std::array<int, 4>> out;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) out.push_back(engine.at(x, y));
  }
  return out;
}

TEST(PageEffects, box_shadows_fall_outside_the_border_box_or_inside_the_padding_box) {
  page_fixture::Engine engine(256, 256);
  ElementDocument* document = engine.load(
      page("<div id=\"outer\"></div><div id=\"inset\"></div><div id=\"soft\"></div>"
           "<div id=\"round\"></div>",
           "body{background:#000} div{position:absolute}"
           "#outer{left:20px;top:20px;width:60px;height:60px;box-shadow:10px 10px 0 #f00}"
           "#inset{left:120px;top:20px;width:80px;height:80px;background:#fff;"
           "box-shadow:inset 10px 10px 0 #00f, 0 0 0 4px #0f0}"
           "#soft{left:20px;top:130px;width:80px;height:80px;background:#fff;"
           "box-shadow:inset 0 0 16px #00f}"
           "#round{left:130px;top:130px;width:80px;height:80px;border-radius:40px;background:#fff;"
           "box-shadow:inset 0 0 0 10px #00f}"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(engine.frame());
  // Outer: box 20..80, shadow 30..90. Inset: box 120..200 by 20..100, blue band 10 px wide on the
  // left and top, green 4 px spread ring at 200..204. Round: box 130..210, with a 10 px ring
  // inside its 40 px radius.
  const std::vector<PixelCase> cases = {
      // A transparent box shows no shadow under itself: the shadow is a 10-px band round it.
      {"outer band right", 85, 50, {255, 0, 0, 255}},
      {"outer band below", 50, 85, {255, 0, 0, 255}},
      {"outer under the box", 50, 50, {0, 0, 0, 255}},
      {"outer under the box near its edge", 78, 78, {0, 0, 0, 255}},
      {"outer past the band", 91, 50, {0, 0, 0, 255}},
      // Inset: the padding box less itself moved 10 px right and down.
      {"inset left band", 125, 60, {0, 0, 255, 255}},
      {"inset top band", 160, 25, {0, 0, 255, 255}},
      {"inset clear of it", 160, 60, {255, 255, 255, 255}},
      {"inset far corner", 198, 98, {255, 255, 255, 255}},
      {"its spread outer ring", 202, 60, {0, 255, 0, 255}},
      {"past the ring", 206, 60, {0, 0, 0, 255}},
      // Blurred inset: deep at the edge, none in the middle.
      {"soft middle", 60, 170, {255, 255, 255, 255}},
      // A round box's inset ring follows its corners and stays inside them.
      {"round ring at the side", 134, 170, {0, 0, 255, 255}},
      {"round middle", 170, 170, {255, 255, 255, 255}},
      {"round outside its corner", 132, 132, {0, 0, 0, 255}},
  };
  const auto check = [&](const char* frame) {
    expectPixels(engine, cases, std::string(frame) + ", ");
    // Blue minus red measures how much blur shadow tints the white. At column 21, next to the soft
    // box's left edge at 20, the tint must be strong. At column 30 it must be weaker by 40 but
    // still present.
    const int edge = engine.at(21, 170)[2] - engine.at(21, 170)[0];
    const int inside = engine.at(30, 170)[2] - engine.at(30, 170)[0];
    EXPECT_GT(edge, 100) << frame;
    EXPECT_GT(edge, inside + 40) << frame;
    EXPECT_GT(inside, 0) << frame;
  };
  check("made");
  // Snapshot of the first frame, to check that the frame drawn from kept textures matches it
  // exactly.
  const auto made = pixelsOf(engine, 0, 0, 256, 256);
  // The next frame draws them from their textures, alike; then nothing is drawn again.
  EXPECT_TRUE(engine.frame());
  check("kept");
  EXPECT_EQ(pixelsOf(engine, 0, 0, 256, 256), made);
  EXPECT_FALSE(engine.frame());
  // Moved, the box takes its kept shadow along without making it again.
  const std::int64_t compiled = engine.context->Work().geometries_compiled;
  document->GetElementById("outer")->SetProperty("transform", "translate(0, 200px)");
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(engine.context->Work().geometries_compiled, compiled);
  // Moved 200 px down, the box spans rows 220..280 and its shadow starts at 230, so (85, 240) is
  // in the right band.
  EXPECT_TRUE(near(engine.at(85, 240), {255, 0, 0, 255}, 2)) << show(engine.at(85, 240));
  EXPECT_TRUE(near(engine.at(50, 240), {0, 0, 0, 255}, 2)) << show(engine.at(50, 240));
  // The box's old place is black again.
  EXPECT_TRUE(near(engine.at(85, 50), {0, 0, 0, 255}, 2)) << show(engine.at(85, 50));
  EXPECT_FALSE(engine.frame());
}

TEST(PageEffects, clips_and_backdrops_keep_round_corners_and_turn_with_their_boxes) {
  page_fixture::Engine engine(256, 256);
  ElementDocument* document = engine.load(
      page("<div id=\"glass\"></div><div id=\"turned\"><div class=\"big\"></div></div>"
           "<div id=\"tilted\"></div>"
           "<div id=\"frame\"><div id=\"spin\"><div class=\"big\"></div></div></div>",
           "body{background:#000} div{position:absolute}"
           "#glass{left:20px;top:20px;width:60px;height:60px;border-radius:20px;"
           "backdrop-filter:invert(1)}"
           "#turned{left:120px;top:20px;width:60px;height:60px;overflow:hidden;"
           "transform:rotate(45deg)}"
           ".big{left:-100px;top:-100px;width:300px;height:300px;background:#f00}"
           "#tilted{left:20px;top:140px;width:60px;height:60px;transform:rotate(45deg);"
           "backdrop-filter:invert(1)}"
           "#frame{left:200px;top:140px;width:50px;height:100px;border-radius:10px;overflow:hidden}"
           "#spin{left:0;top:0;width:50px;height:100px;overflow:hidden;transform:rotate(90deg)}"
           "#spin .big{background:#0f0}"));
  ASSERT_NE(document, nullptr);
  // The result of this first frame is not checked here; only the second frame's result is.
  engine.frame();
  // The turned clip is centred at (150, 50) and its corners reach about 42 px from the centre
  // along the axes. (150, 12) is 38 px above the centre, inside; (125, 25) is 25 + 25 = 50 px away
  // in x plus y, outside. The tilted backdrop is the same diamond about (50, 170). The spin clip,
  // turned about (225, 190), spans 175..275 by 165..215, and the frame cuts it to 200..250.
  const std::vector<PixelCase> cases = {
      {"rounded backdrop inside", 50, 50, {255, 255, 255, 255}},
      {"rounded backdrop near its side", 22, 50, {255, 255, 255, 255}},
      {"outside its rounded corner", 22, 22, {0, 0, 0, 255}},
      {"turned clip at its top corner", 150, 12, {255, 0, 0, 255}},
      {"outside the turned clip", 125, 25, {0, 0, 0, 255}},
      {"turned clip at its middle", 150, 50, {255, 0, 0, 255}},
      {"turned backdrop at its top corner", 50, 132, {255, 255, 255, 255}},
      {"outside the turned backdrop", 25, 145, {0, 0, 0, 255}},
      {"both clips", 225, 190, {0, 255, 0, 255}},
      {"in the frame, out of the turned clip", 225, 150, {0, 0, 0, 255}},
      {"in the turned clip, out of the frame", 253, 190, {0, 0, 0, 255}},
  };
  expectPixels(engine, cases);
  EXPECT_FALSE(engine.frame());
}

TEST(PageEffects, effect_lengths_take_every_unit_a_page_writes) {
  // The third argument makes one dp two pixels, as the case labels show.
  page_fixture::Engine engine(256, 256, 2);
  ElementDocument* document = engine.load(page(
      "<div id=\"shadow\"></div><div id=\"em\"></div><div id=\"vw\"></div>",
      "body{background:#000} div{position:absolute}"
      "#shadow{left:10dp;top:10dp;width:20dp;height:20dp;background:#fff;"
      "box-shadow:5dp 5dp 0 #f00}"
      "#em{left:100px;top:20px;width:20px;height:20px;background:#0f0;font-size:10px;"
      "transform:translateX(2em)}"
      "#vw{left:180px;top:0;width:20px;height:20px;background:#00f;transform:translateY(10vw)}"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // Shadow box: 10 dp to 20 px, width 40 px, so it spans 20..60 and its shadow reaches 70. The em
  // box moves from 100..120 to 120..140. 10vw of 256 px is 25.6, so the blue box spans rows about
  // 25.6..45.6.
  const std::vector<PixelCase> cases = {
      {"5 dp of shadow are 10 px", 65, 40, {255, 0, 0, 255}},
      {"past them", 72, 40, {0, 0, 0, 255}},
      {"moved 2 em of 10 px", 130, 30, {0, 255, 0, 255}},
      {"where it stood", 110, 30, {0, 0, 0, 255}},
      {"moved 10 vw of 256 px", 190, 40, {0, 0, 255, 255}},
      {"above it", 190, 15, {0, 0, 0, 255}},
  };
  expectPixels(engine, cases);
}

TEST(PageEffects, box_shadows_larger_than_the_page_are_drawn_in_place) {
  page_fixture::Engine engine(64, 64);
  ElementDocument* document =
      engine.load(page("<div id=\"big\"></div>",
                       "body{background:#000} #big{position:absolute;left:8px;top:8px;width:40px;"
                       "height:40px;box-shadow:6px 6px 8px 4px #fff, inset 0 0 0 5px #f00}"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(engine.frame());
  // The box spans 8..48. The white shadow, moved 6 px, spread 4 px and blurred 8 px, reaches past
  // the 64 px page; column 52 must still be clearly lit, judged by green.
  EXPECT_GT(engine.at(52, 30)[1], 100) << show(engine.at(52, 30));
  // The box has no background, and the outer shadow is not drawn under it, so its middle stays
  // black.
  EXPECT_TRUE(near(engine.at(30, 30), {0, 0, 0, 255}, 1)) << show(engine.at(30, 30));
  // Column 10 lies in the 5 px red inset ring at 8..13.
  EXPECT_TRUE(near(engine.at(10, 30), {255, 0, 0, 255}, 1)) << show(engine.at(10, 30));
  // The oversized shadow must redraw identically from what was kept, then stop drawing.
  const auto first = pixelsOf(engine, 0, 0, 64, 64);
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(pixelsOf(engine, 0, 0, 64, 64), first);
  EXPECT_FALSE(engine.frame());
}

TEST(PageEffects, a_mask_image_shows_the_box_and_its_content_by_the_mask_alpha) {
  page_fixture::Engine engine(256, 128);
  ElementDocument* document = engine.load(
      page("<div id=\"masked\"><div id=\"inner\"></div></div>",
           "body{background:#000} #masked{position:absolute;left:20px;top:20px;width:200px;"
           "height:40px;background:#fff;mask-image:linear-gradient(to right, #000, transparent)}"
           "#inner{position:absolute;left:0;top:40px;width:200px;height:20px;background:#f00}"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(engine.frame());
  // The mask fades from opaque at the left to transparent at the right of the 200 px box. The
  // column 1 px in is white, the middle column at 120 is half white (128) and the column 2 px from
  // the right end is nearly black. dx moves every sample with the box.
  const auto check = [&](const char* frame, int dx) {
    EXPECT_GE(engine.at(21 + dx, 40)[0], 250) << frame;
    EXPECT_NEAR(engine.at(120 + dx, 40)[0], 128, 4) << frame;
    EXPECT_LE(engine.at(218 + dx, 40)[0], 5) << frame;
    // Content outside the border box is outside the mask.
    EXPECT_LE(engine.at(30 + dx, 70)[0], 1) << frame << ": " << show(engine.at(30 + dx, 70));
  };
  check("made", 0);
  EXPECT_TRUE(engine.frame());
  check("kept", 0);
  EXPECT_FALSE(engine.frame());
  // Moved, it is masked where it now stands.
  document->GetElementById("masked")->SetProperty("left", "30px");
  EXPECT_TRUE(engine.frame());
  check("moved", 10);
  // Without a mask, column 225, near the right end of the moved box, is fully white.
  document->GetElementById("masked")->SetProperty("mask-image", "none");
  engine.frame();
  EXPECT_GE(engine.at(225, 40)[0], 250);
}

TEST(PageEffects, layers_past_the_limit_draw_without_their_effect) {
  page_fixture::Engine engine(64, 64);
  std::string nested = "<div class=\"inner\"></div>";
  // Wraps the white box in 20 layers, 4 more than the limit of 16 named in the warning.
  for (int i = 0; i < 20; ++i) nested = "<div class=\"layer\">" + nested + "</div>";
  ElementDocument* document = engine.load(
      page(nested, ".layer{opacity:0.999} .inner{width:10px;height:10px;background:#fff}"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // Skipped effects still leave the box drawn; 0.999 twenty times barely dims white.
  EXPECT_GE(engine.at(5, 5)[0], 240);
  // One warning for each of the 4 layers past the limit.
  ASSERT_EQ(engine.system.messages.size(), 4u);
  EXPECT_NE(engine.system.messages[0].find("layers nest deeper than 16"), std::string::npos);
  engine.frame();
  // A second frame adds no warnings.
  EXPECT_EQ(engine.system.messages.size(), 4u) << "warned once an element";
}

// The rows and columns of the picture that hold a pixel with red above 128.
struct Extent {
  // Starts beyond any picture so the first red pixel sets every bound. x1 and y1 are exclusive,
  // and x1 of -1 means no red was found.
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
};
// Scans a size by size square from the top left.
Extent redExtent(const page_fixture::Engine& engine, int size) {
  Extent e;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (engine.at(x, y)[0] <= 128) continue;
      e.x0 = std::min(e.x0, x);
      e.y0 = std::min(e.y0, y);
      e.x1 = std::max(e.x1, x + 1);
      e.y1 = std::max(e.y1, y + 1);
    }
  }
  return e;
}

// Counts the red pixels in column x over the first size rows.
int redRun(const page_fixture::Engine& engine, int x, int size) {
  int n = 0;
  for (int y = 0; y < size; ++y) n += engine.at(x, y)[0] > 128 ? 1 : 0;
  return n;
}

TEST(PageEffects, a_rotated_bar_turns_about_its_centre_and_is_hit_where_it_shows) {
  page_fixture::Engine engine(256, 256);
  ElementDocument* document = engine.load(
      page("<div id=\"bar\" press=\"go\"></div>",
           "body{background:#000} #bar{position:absolute;left:78px;top:118px;width:100px;"
           "height:20px;background:#f00;transform:rotate(90deg)}"));
  // The bar spans 78..178 by 118..138, centred at (128, 128). Turned 90 degrees about that centre,
  // it should stand 20 px wide and 100 px tall in the same place.
  ASSERT_NE(document, nullptr);
  engine.frame();
  const Extent e = redExtent(engine, 256);
  EXPECT_NEAR(e.x1 - e.x0, 20, 1);
  EXPECT_NEAR(e.y1 - e.y0, 100, 1);
  EXPECT_NEAR((e.x0 + e.x1) / 2.0, 128, 1);
  EXPECT_NEAR((e.y0 + e.y1) / 2.0, 128, 1);
  // "(null)" marks no element. An empty string means an element without an id was hit, not the
  // bar.
  const auto idAt = [&](float x, float y) {
    Element* found = engine.context->GetElementAtPoint({x, y});
    return found == nullptr ? std::string("(null)") : found->GetId();
  };
  // 40 px below the centre is within the turned bar's half-length of 50.
  EXPECT_EQ(idAt(128, 168), "bar") << "where the turned bar shows";
  EXPECT_EQ(idAt(168, 128), "") << "where the bar lay before it turned";
  // Turned away, the bar is hit nowhere.
  document->GetElementById("bar")->SetProperty("transform", "rotateY(90deg)");
  engine.frame();
  EXPECT_EQ(idAt(128, 128), "");
  EXPECT_EQ(redExtent(engine, 256).x1, -1);
}

TEST(PageEffects, perspective_makes_the_near_edge_taller) {
  page_fixture::Engine engine(400, 400);
  ElementDocument* document = engine.load(
      page("<div id=\"stage\"><div id=\"card\"></div></div>",
           "body{background:#000} #stage{position:absolute;left:100px;top:150px;width:200px;"
           "height:100px;perspective:500px} #card{width:200px;height:100px;background:#f00;"
           "transform:rotateY(45deg)}"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // Rotated about y by 45 degrees and seen from 500 px: an edge at x (from the centre) lies
  // at depth -x sin 45, so it shows at 200 + x cos 45 / w, with height 100 / w, w = 1 + x sin 45
  // / 500.
  const double s = std::sqrt(0.5);
  // s is about 0.7071, so 100 s / 500 is about 0.1414, giving wl ≈ 0.859 for the near left edge
  // and wr ≈ 1.141 for the far right edge.
  const double wl = 1 - 100 * s / 500, wr = 1 + 100 * s / 500;
  // The stage centre is at x = 200, so xl ≈ 200 - 82.4 = 117.6 and xr ≈ 200 + 61.9 = 261.9.
  const double xl = 200 - 100 * s / wl, xr = 200 + 100 * s / wr;
  const Extent e = redExtent(engine, 400);
  EXPECT_NEAR(e.x0, xl, 2);
  EXPECT_NEAR(e.x1, xr, 2);
  // The edge heights are about 116.5 px at xl and 87.6 px at xr; between them the height changes
  // linearly with the column.
  const auto heightAt = [&](double x) {
    return 100 / wl + (x - xl) / (xr - xl) * (100 / wr - 100 / wl);
  };
  // Samples 3 px inside each edge to avoid partly covered columns; the + 0.5 measures at the
  // pixel's centre.
  const int nearX = static_cast<int>(xl) + 3, farX = static_cast<int>(xr) - 3;
  EXPECT_NEAR(redRun(engine, nearX, 400), heightAt(nearX + 0.5), 2);
  EXPECT_NEAR(redRun(engine, farX, 400), heightAt(farX + 0.5), 2);
  // With heights near 116 and 88, the near column must be clearly taller.
  EXPECT_GT(redRun(engine, nearX, 400), redRun(engine, farX, 400) + 20);
}

// The columns from the page's left edge to where ink (anything but the grey page) starts and
// ends, over the rows of the picture.
std::pair<int, int> inkColumns(const page_fixture::Engine& engine, int size) {
  // first = size and last = -1 mean no ink was found. Pixels whose channels differ from the 128
  // grey page by less than 24 in total count as page.
  int first = size, last = -1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const auto p = engine.at(x, y);
      if (std::abs(p[0] - 128) + std::abs(p[1] - 128) + std::abs(p[2] - 128) < 24) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return {first, last};
}

TEST(PageEffects, font_effects_draw_round_the_glyphs) {
  // Each effect gets its own engine. An empty effect writes no font-effect property at all.
  const auto inkOf = [](const std::string& effect) {
    page_fixture::Engine engine(128, 128);
    engine.load(page("<p>I</p>", "body{background:#808080} p{margin:20px;font-size:60px;" +
                                     std::string(effect.empty() ? "" : "font-effect:") + effect +
                                     "}"));
    engine.frame();
    return inkColumns(engine, 128);
  };
  const auto plain = inkOf("");
  const auto outlined = inkOf("outline(2px black)");
  ASSERT_LT(plain.first, plain.second);
  // A 2 px outline widens the glyph's ink by 2 px on each side.
  EXPECT_NEAR(plain.first - outlined.first, 2, 1);
  EXPECT_NEAR(outlined.second - plain.second, 2, 1);
  const auto shadowed = inkOf("shadow(6px 0 red)");
  // A shadow 6 px to the right leaves the left edge and extends the right by 6.
  EXPECT_EQ(shadowed.first, plain.first);
  EXPECT_NEAR(shadowed.second - plain.second, 6, 1);
  const auto glowing = inkOf("glow(1px 4px 0 0 #ff0)");
  // The glow's 4 px blur spreads ink more than 2 px past the plain left edge.
  EXPECT_GT(plain.first - glowing.first, 2);
}

TEST(PageEffects, filter_and_shadow_values_are_read_or_refused) {
  struct Case {
    const char* property;
    const char* value;
    bool read;
  };
  // dp, em, rem, vw and vh are read as lengths; pt is refused in box-shadow. Negative blurs,
  // outlines and perspectives are refused. Very large blurs and outlines are read.
  const Case cases[] = {
      {"filter", "blur(2px) opacity(50%) brightness(1.2) contrast(0.5) invert() grayscale(1)",
       true},
      {"filter", "sepia(1) saturate(2) hue-rotate(90deg) drop-shadow(2px 3px 4px red)", true},
      {"filter", "blur(1e9px)", true},
      {"filter", "none", true},
      {"backdrop-filter", "blur(8px)", true},
      {"filter", "blur(-1px)", false},
      {"filter", "blur(2px", false},
      {"filter", "shimmer(2)", false},
      {"filter", "opacity(1, 2)", false},
      {"filter", "drop-shadow(red)", false},
      {"box-shadow", "10px 10px 0 #000", true},
      {"box-shadow", "1px 2px red, inset 0 0 4px blue, 0 0 2px 3px rgba(0,0,0,0.5)", true},
      {"box-shadow", "none", true},
      {"box-shadow", "10px", false},
      {"box-shadow", "1px 2px -3px red", false},
      {"box-shadow", "inset inset 1px 2px red", false},
      {"mask-image", "linear-gradient(#000, transparent)", true},
      {"mask-image", "none", true},
      {"mask-image", "url(mask.png)", false},
      {"box-shadow", "1em 2dp 3rem 1vh red", true},
      {"box-shadow", "1pt 1pt red", false},
      {"transform", "translate(1vw, 2vh) perspective(10em)", true},
      {"filter", "blur(2dp) drop-shadow(1em 1em red)", true},
      {"background-image", "radial-gradient(circle 2em, red, blue 3dp)", true},
      {"opacity", "0.5", true},
      {"opacity", "50%", true},
      {"opacity", "half", false},
      {"transform", "translate(10px, 50%) rotate(0.25turn) scale(2) skew(10deg, 5deg)", true},
      {"transform", "translate3d(1px, 2px, 3px) rotate3d(1, 1, 0, 45deg) scale3d(1, 2, 3)", true},
      {"transform", "matrix(1, 0, 0, 1, 5, 5) perspective(100px) rotateX(10deg)", true},
      {"transform", "matrix3d(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)", true},
      {"transform", "none", true},
      {"transform", "rotate(10px)", false},
      {"transform", "translatez(50%)", false},
      {"transform", "matrix(1, 0, 0)", false},
      {"transform", "spin(2)", false},
      {"transform-origin", "left top", true},
      {"transform-origin", "10px 20% 5px", true},
      {"transform-origin", "sideways", false},
      {"perspective", "500px", true},
      {"perspective", "none", true},
      {"perspective", "-5px", false},
      {"font-effect", "outline(2px black)", true},
      {"font-effect", "glow(2px 4px 1px 1px #ff0), shadow(-2px 2px red), blur(3dp white)", true},
      {"font-effect", "outline(1e9px red)", true},
      {"font-effect", "none", true},
      {"font-effect", "outline(-2px black)", false},
      {"font-effect", "sparkle(2px)", false},
      {"font-effect", "shadow(2px red)", false},
  };
  // Each declaration goes into a fresh vector, as in the gradient test.
  for (const Case& c : cases) {
    Vector<Declaration> out;
    EXPECT_EQ(ParseProperty(c.property, c.value, out), c.read) << c.property << ": " << c.value;
  }
}

}  // namespace
}  // namespace Rml::effects_tests
