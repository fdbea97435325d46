// Whole pages drawn at 512 x 512 (a ratio of 1) by the page engine through the raster with
// Clear Sans, compared with reference PNGs: text with weight, slant and decoration, rounded
// bordered boxes, flex rows, a table, positioned boxes with z-index and rounded clipping, and
// the effects: gradients, transforms in perspective, opacity, blur, shadows, a mask and an
// outlined text.
#include <gtest/gtest.h>

#include <string>

#include "tests/shells/desktop/pages/raster_scripts.h"
#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace zoket::pages::page_pictures_tests {
namespace {

void expectPage(const std::string& name, const std::string& body, const std::string& style) {
  Rml::page_fixture::Engine engine;
  ASSERT_NE(engine.load(Rml::page_fixture::page(body, style)), nullptr) << name;
  engine.frame();
  EXPECT_TRUE(engine.system.messages.empty()) << name << ": " << engine.system.messages[0];
  scripts::expectPicture(name, engine.raster);
}

TEST(PagePictures, text_and_boxes) {
  expectPage("page_text_and_boxes",
             "<h1>Zoket pages</h1><p>Plain, <b>bold</b>, <i>italic</i>, <u>underlined</u> and "
             "<s>struck</s> words that wrap onto a second line in a narrow column.</p>"
             "<div class=\"card\">A rounded card with a border</div>"
             "<pre>  kept   spaces</pre><center>centred</center>",
             "body{background:#203040;padding:8px;width:300px;font-size:18px}"
             ".card{background:#fff;color:#203040;border:3px solid #f80;border-radius:12px;"
             "padding:6px;margin:8px 20px}");
}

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
      ".c{width:120px;height:24px;background:#68f;border-radius:6px}");
}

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
      ".inl{background:#ff0;border:2px solid #000;padding:0 4px}");
}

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
      "font-effect:outline(2px black)}");
}

}  // namespace
}  // namespace zoket::pages::page_pictures_tests
