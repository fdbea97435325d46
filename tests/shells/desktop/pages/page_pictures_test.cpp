// Whole pages drawn at 512 x 512 (a ratio of 1) by the page engine through the raster with
// Clear Sans, compared with reference PNGs: text with weight, slant and decoration, rounded
// bordered boxes, flex rows, a table, positioned boxes with z-index and rounded clipping, and
// the effects: gradients, transforms in perspective, opacity, blur, shadows, a mask and an
// outlined text. Pages that once took seconds to paint (shadows, deep layers, full repaints)
// are pinned frame by frame to the exact bytes they gave then.
#include <gtest/gtest.h>

#include <string>

#include "tests/shells/desktop/pages/raster_scripts.h"
#include "tests/shells/desktop/pages/rml/heavy_pages.h"
#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace zoket::pages::page_pictures_tests {
namespace {

// Within a channel of the reference picture, and exactly the bytes of `hash`.
void expectPage(const std::string& name, const std::string& body, const std::string& style,
                std::uint64_t hash) {
  // A default-sized engine; the frame-by-frame test below gives its engines a width and height
  // instead.
  Rml::page_fixture::Engine engine;
  // A failed ASSERT returns from this helper only, so the calling test records the failure and
  // goes on with no further checks of this page.
  ASSERT_NE(engine.load(Rml::page_fixture::page(body, style)), nullptr) << name;
  // One frame lays out and paints the page into the raster before anything is read from it.
  engine.frame();
  // Whatever follows << in gtest is evaluated only on failure, so messages[0] is read only when at
  // least one message exists.
  EXPECT_TRUE(engine.system.messages.empty()) << name << ": " << engine.system.messages[0];
  // The picture is compared with the reference picture filed under the page's name.
  scripts::expectPicture(name, engine.raster);
  // Both hashes go through hashText so that a mismatch prints as readable text rather than as a
  // bare number.
  EXPECT_EQ(scripts::hashText(scripts::pictureHash(engine.raster)), scripts::hashText(hash)) << name;
}

// Text runs with bold, italic, underline and strike-through in a 300px column, a rounded card with
// an orange border, preformatted spaces and centred text.
TEST(PagePictures, text_and_boxes) {
  expectPage("page_text_and_boxes",
             "<h1>Zoket pages</h1><p>Plain, <b>bold</b>, <i>italic</i>, <u>underlined</u> and "
             "<s>struck</s> words that wrap onto a second line in a narrow column.</p>"
             "<div class=\"card\">A rounded card with a border</div>"
             "<pre>  kept   spaces</pre><center>centred</center>",
             "body{background:#203040;padding:8px;width:300px;font-size:18px}"
             ".card{background:#fff;color:#203040;border:3px solid #f80;border-radius:12px;"
             "padding:6px;margin:8px 20px}",
             0x14065dcd05415379ull);
}

// In the first row, free space is shared 1:2:1 by flex-grow. In the wrapping row, 3 × 120px plus 2
// × 6px gaps makes 372px, which fits in 400px, while a fourth box would need 498px. Order -1 moves
// d to the front, so c wraps onto the second line.
TEST(PagePictures, flex_rows) {
  expectPage(
      "page_flex_rows",
      "<div class=\"row\"><div class=\"a\" style=\"flex-grow:1\">1</div>"
      "<div class=\"a\" style=\"flex-grow:2\">2</div><div class=\"a\" "
      "style=\"flex-grow:1\">3</div></div>"
      "<div class=\"row\" style=\"justify-content:space-between;height:60px;align-items:center\">"
      "<div class=\"b\"></div><div class=\"b\" style=\"align-self:flex-end\"></div><div "
      "class=\"b\"></div></div>"
      "<div class=\"row\" style=\"flex-wrap:wrap;gap:6px\"><div class=\"c\">a</div><div "
      "class=\"c\">b</div>"
      "<div class=\"c\">c</div><div class=\"c\" style=\"order:-1\">d</div></div>"
      "<div class=\"row\" style=\"flex-direction:column;width:200px\"><div class=\"a\">x</div>"
      "<div class=\"a\" style=\"align-self:center;width:50px\">y</div></div>",
      "body{background:#111}.row{display:flex;width:400px;margin:6px;background:#333}"
      ".a{background:#4a8;border:1px solid "
      "#fff;height:30px}.b{width:50px;height:20px;background:#e64}"
      ".c{width:120px;height:24px;background:#68f;border-radius:6px}",
             0xcee766dd47e6e53cull);
}

// .back is written first but has z-index 2 against .front's 1, so where they overlap (x 50 to 100,
// y 40 to 70) blue lies over red. .clip's overflow:hidden and 30px radius cut the 200px-wide
// .inner down to 120px with rounded ends.
TEST(PagePictures, tables_positions_and_clips) {
  expectPage(
      "page_tables_positions_and_clips",
      "<table><tr><th>Name</th><th>A longer heading</th></tr><tr><td>x</td><td>y</td></tr></table>"
      "<div class=\"stage\"><div class=\"back\"></div><div class=\"front\"></div>"
      "<div class=\"corner\"></div></div>"
      "<div class=\"clip\"><div class=\"inner\"></div></div>"
      "<span class=\"inl\">inline box</span> <div style=\"display:inline-block;width:40px;"
      "height:40px;background:#0f0;vertical-align:middle\"></div> after",
      "body{background:#eee;color:#000;font-size:16px}table{width:300px;background:#ccc}"
      "td,th{border:1px solid #000;padding:2px}"
      ".stage{position:relative;width:200px;height:100px;background:#ddd;margin:10px}"
      ".back{position:absolute;left:20px;top:20px;width:80px;height:50px;background:#00f;z-index:2}"
      ".front{position:absolute;left:50px;top:40px;width:80px;height:50px;background:#f00;z-index:"
      "1}"
      ".corner{position:absolute;right:0;bottom:0;width:20px;height:20px;background:#080}"
      ".clip{width:120px;height:80px;overflow:hidden;border-radius:30px;background:#fa0;margin:"
      "10px}"
      ".inner{width:200px;height:40px;background:#508}"
      ".inl{background:#ff0;border:2px solid #000;padding:0 4px}",
             0x5be2fbdcb1a90302ull);
}

// Every div is absolutely placed, so each effect sits in its own spot. The half box takes opacity
// 0.5 from its parent, the card is turned 45° about y in the stage's 500px perspective, and the
// blurred box is the 80×80 white square with a 4px blur.
TEST(PagePictures, effects) {
  expectPage(
      "page_effects",
      "<div class=\"linear\"></div><div class=\"conic\"></div><div class=\"turned\"></div>"
      "<div class=\"stage\"><div class=\"card\">3D</div></div>"
      "<div class=\"half\"><div class=\"white\"></div></div>"
      "<div class=\"blurred white\"></div>"
      "<div class=\"shadowed\"></div><div class=\"masked\">Masked</div>"
      "<p class=\"outlined\">Outlined</p>",
      "body{background:#203040;font-size:20px} div{position:absolute}"
      ".linear{left:20px;top:20px;width:200px;height:40px;"
      "background-image:linear-gradient(to right, #000, #fff)}"
      ".conic{left:260px;top:20px;width:100px;height:100px;border-radius:50px;"
      "decorator:repeating-conic-gradient(#f80 0 10%, #08f 10% 20%)}"
      ".turned{left:400px;top:60px;width:100px;height:20px;background:#fc0;"
      "transform:rotate(90deg)}"
      ".stage{left:20px;top:80px;width:200px;height:100px;perspective:500px}"
      ".card{width:200px;height:100px;background:#c03020;transform:rotateY(45deg);"
      "font-size:40px;text-align:center}"
      ".half{left:20px;top:220px;opacity:0.5} .white{width:80px;height:80px;background:#fff}"
      ".blurred{left:140px;top:220px;filter:blur(4px)}"
      ".shadowed{left:260px;top:220px;width:100px;height:80px;background:#eee;border-radius:10px;"
      "box-shadow:10px 10px 0 #000, inset 0 0 12px 2px #08f}"
      ".masked{left:20px;top:350px;width:300px;height:60px;background:#8c4;color:#000;"
      "mask-image:linear-gradient(to right, #000 40%, transparent)}"
      ".outlined{position:absolute;left:320px;top:400px;margin:0;font-size:48px;"
      "font-effect:outline(2px black)}",
             0xe51753afb4b4ff64ull);
}

// Shadows and filters where their blur meets the page's edges, runs off them, or reaches far.
std::string effectsAtTheEdges() {
  // Returns only the page text; the frame-by-frame test draws it at 480 × 300. Box a starts at
  // -6,-4 and box b reaches 20px past the right edge, so their shadows are cut by the page. Box
  // c's 128px shadow reaches farther than the page's height.
  return Rml::page_fixture::page(
      "<div class=\"a\"></div><div class=\"b\"></div><div class=\"c\"></div>"
      "<div class=\"d\">drop</div><div class=\"e\">blur</div><div class=\"f\"></div>"
      "<div class=\"g\"></div><div class=\"h\">far</div>",
      "body{background:#d8d0c0;color:#000;font-size:20px} div{position:absolute}"
      ".a{left:-6px;top:-4px;width:40px;height:30px;background:#c33;"
      "box-shadow:5px 5px 12px #000, -3px 0 4px 3px #00f8}"
      ".b{right:-20px;bottom:-10px;width:70px;height:50px;background:#3c3;border-radius:20px;"
      "box-shadow:0 0 40px 6px rgba(0,0,80,0.7), inset 4px 4px 10px #fff}"
      ".c{left:200px;top:100px;width:60px;height:60px;background:#fff;"
      "box-shadow:0 0 128px #f00}"
      ".d{left:2px;bottom:2px;width:90px;height:40px;background:#48c;"
      "filter:drop-shadow(-8px 6px 5px #000)}"
      ".e{right:0;top:0;width:80px;height:60px;background:#fc4;filter:blur(6px)}"
      ".f{left:120px;top:20px;width:100px;height:80px;backdrop-filter:blur(3px) "
      "grayscale(1);border-radius:12px}"
      ".g{left:300px;top:180px;width:90px;height:90px;opacity:0.6;background:#609;"
      "filter:blur(2px) drop-shadow(4px 4px 0 #0f0);box-shadow:inset 0 0 0 6px #ff0}"
      ".h{left:240px;top:40px;width:50px;height:40px;background:#0aa;"
      "filter:drop-shadow(0 0 60px #f0f) blur(30px)}");
}

// Shadows' textured quads turned, scaled and placed between pixels, and white words over them.
std::string turnedShadows() {
  // Fractional left, top and sizes, such as 20.3px, put the edges of the boxes and shadows between
  // pixels before rotate and scale turn them.
  return Rml::page_fixture::page(
      "<div class=\"a\">white words</div><div class=\"b\"></div><div class=\"c\"></div>"
      "<div class=\"d\">more white words</div>",
      "body{background:#406080;color:#fff;font-size:18px} div{position:absolute}"
      ".a{left:20.3px;top:30.6px;width:150.5px;height:40.2px;background:#a52;"
      "box-shadow:3.5px 4.25px 9px rgba(0,0,0,0.6);transform:rotate(17deg)}"
      ".b{left:230px;top:40px;width:90px;height:70px;background:#2a5;border-radius:14px;"
      "box-shadow:-6px 8px 16px 2px #fd0;transform:scale(1.37, 0.81) rotate(-33deg)}"
      ".c{left:60.5px;top:170.25px;width:200px;height:30px;background:#ddd;"
      "box-shadow:0 10px 24px #0008, 0 0 3px #f00}"
      ".d{left:300px;top:190px;transform:rotate(8deg);text-shadow:2px 2px 3px #000}");
}

// Each case loads one page, draws its frames with the clock moved forward, and chains the frames'
// hashes into one number.
TEST(PagePictures, slow_pages_keep_their_bytes_frame_by_frame) {
  // A page, the engine size it is drawn at, and how many frames are drawn how far apart.
  struct Case {
    const char* name;
    std::string text;
    // Width and height of the engine's page in pixels, and the number of frames drawn.
    int width, height, frames;
    double step;  // page seconds between frames
    // The expected chained hash of all frames, in order.
    std::uint64_t hash;
  };
  using namespace Rml::heavy_pages;
  // With one frame and a step of 0, a page is drawn once at time 0.
  const Case cases[] = {
      {"50 shadowed boxes", shadowedBoxes(50), 2048, 2048, 1, 0, 0xb5ac6cdf4bbe8b2full},
      {"a shadowed bar", shadowedBars(1), 1280, 720, 4, 0.37, 0x685004e2e364c987ull},
      {"ten shadowed bars", shadowedBars(10), 1280, 720, 3, 0.41, 0x07f6c4b8df12b21aull},
      {"an animated background", animatedBackground(), 640, 360, 3, 0.7, 0x17c2bc956275853cull},
      {"a plain page", plainPage(), 2048, 1152, 1, 0, 0xeecfd461f8030db3ull},
      {"200 nested layers", nestedLayers(200), 1280, 720, 1, 0, 0x0dd2f6d26275fa40ull},
      {"effects at the edges", effectsAtTheEdges(), 480, 300, 1, 0, 0xf96171e70d98a2adull},
      {"turned shadows and white words", turnedShadows(), 480, 300, 1, 0, 0x8c0621e0ea3d209eull},
  };
  for (const Case& c : cases) {
    // Each case gets a new clock and engine, so time and layout start fresh for every page.
    Clock clock;
    Rml::page_fixture::Engine engine(c.width, c.height);
    // The clock is installed before the page loads, so both the load and each frame read the time
    // this test sets.
    Rml::SetSystemInterface(&clock);
    // A failed load ends the whole test, not just this case.
    ASSERT_NE(engine.load(c.text), nullptr) << c.name;
    // The running hash starts from this fixed seed and is fed every frame, so a change in any one
    // frame changes the final value.
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (int f = 0; f < c.frames; ++f) {
      // For example, four frames with a step of 0.37 are drawn at 0, 0.37, 0.74 and 1.11 page
      // seconds.
      clock.time = f * c.step;
      engine.frame();
      // Each frame's pixels are folded into the running hash, so the order of the frames counts as
      // well as their contents.
      h = scripts::pictureHash(engine.raster, h);
    }
    // The case name tells which page's bytes moved.
    EXPECT_EQ(scripts::hashText(h), scripts::hashText(c.hash)) << c.name;
  }
}

}  // namespace
}  // namespace zoket::pages::page_pictures_tests
