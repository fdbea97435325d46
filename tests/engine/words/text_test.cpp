// The text kind in a loaded scene: clock words, alignment, the mode's larger words, the look
// it hands the renderer, its bounds, and the triangle fan the screen kinds share.
#include "engine/words/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "tests/engine/words/small_font.h"
#include "tests/support/scenes.h"

namespace vk {
namespace {

using namespace literals;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// A square glyph one em tall, so its top vertex shows the em.
smallfont::GlyphSpec square(u32 code, i16 advance, i16 height) {
  // The corners are kept in order, so vertex 1 holds the right edge and vertex 2 the top, which is
  // what the tests read.
  return {code,
          advance,
          {{0, 0}, {advance, 0}, {advance, height}, {0, height}},
          {{0, 1, 2}, {0, 2, 3}}};
}

struct TextScene {
  // The regular font has 'a' and 'Z' one em tall. The light font has only 'a', half an em tall.
  smallfont::Built regular = smallfont::build({square('a', 500, 1000), square('Z', 700, 1000)});
  smallfont::Built light = smallfont::build({square('a', 500, 500)});
  fixtures::Scene scene;
  explicit TextScene(writers::Bytes props) {
    // Both fonts are in the library before the load, so the names "font" and "light" can be found.
    scene.library.add("font"_h, regular.data(), regular.bytes);
    scene.library.add("light"_h, light.data(), light.bytes);
    EXPECT_TRUE(scene.load({{"words", "text", "", props}}));
    // Sixty steps run after the load, before any test reads words or draws.
    for (int i = 0; i < 60; ++i) scene.step();
  }
  Entity& entity() { return *scene.find("words"); }
  std::string words() {
    char buffer[kClockRoom];
    const char* w = wordsOf(*scene.space, entity(), buffer);
    // A null result is shown as "(none)", so a missing clock fails with readable text.
    return w == nullptr ? "(none)" : w;
  }
};

struct TextDrawn {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(1 << 16);
  Arena arena{memory.data(), memory.size()};
  TextDrawn(TextScene& w, int mode) {
    clearFrame(*frame);
    textDraw(*w.scene.space, w.entity(), *frame, arena, mode);
  }
  // Returns null unless there is exactly one instance, so tests assert on it before reading
  // vertices.
  const Instance* only() const {
    return frame->instanceCount == 1 ? &frame->instances[0] : nullptr;
  }
};

TEST(TextKind, clock_words_count_down_alike_in_every_zone_and_tell_the_time_and_date) {
  struct Case {
    const char* name;
    i32 zone;
    i32 ahead;  // "ends" this many seconds from the present, UTC
    const char* shown;
  };
  const Case cases[] = {
      {"five minutes, zone -300", -300, 300, "5:00"},
      {"five minutes, zone 0", 0, 300, "5:00"},
      {"five minutes, zone +330", 330, 300, "5:00"},
      {"one second past", 0, -1, "0:00"},
      {"125 seconds", 60, 125, "2:05"},
      {"twelve hours and one ahead", 0, 43201, "0:00"},
  };
  for (const Case& c : cases) {
    Moment m;
    m.hour = 23;
    m.minute = 58;
    m.second = 30;
    m.zone = c.zone;
    // zone is the minutes that local time is ahead of UTC. For 23:58:30 at zone -300, (1438 + 300)
    // × 60 + 30 = 104310 s, which less one day is 17910 s, or 04:58:30 UTC.
    const i64 utc = ((23 * 60 + 58 - c.zone) * 60 + 30 + 86400) % 86400;
    TextScene w(names("clock", {"left"}) +
                nums("ends", {static_cast<Num>(((utc + c.ahead + 86400) % 86400) * 4096)}));
    w.scene.space->moment = m;
    EXPECT_EQ(w.words(), c.shown) << c.name;
  }

  // A "time" clock shows the scene's hour and minute in place of the text property.
  TextScene w(names("clock", {"time"}) + text("text", "ignored"));
  w.scene.space->moment.hour = 7;
  w.scene.space->moment.minute = 3;
  EXPECT_EQ(w.words(), "07:03");

  Moment sunday;
  sunday.weekday = 6;
  sunday.day = 1;
  sunday.month = 5;
  char out[kClockRoom];
  // In this clock text, weekday 6 is Sunday.
  parts::clockText(sunday, "date"_h, out, kClockRoom);
  EXPECT_STREQ(out, "Sunday 1 May");
  // Room for 8 holds seven characters and the terminator, so the date stops at "Sunday ".
  parts::clockText(sunday, "date"_h, out, 8);
  EXPECT_STREQ(out, "Sunday ");
  sunday.hour = 23;
  sunday.minute = 59;
  // Room for 3 keeps the two digits of the hour.
  parts::clockText(sunday, "time"_h, out, 3);
  EXPECT_STREQ(out, "23");
}

TEST(TextKind, aligns_words_and_draws_them_larger_in_mode_zero_from_the_font_asset) {
  {
    TextScene w(text("text", "a") + names("align", {"centre"}) + nums("size", {kOne}));
    TextDrawn d(w, 2);
    ASSERT_NE(d.only(), nullptr);
    // 'a' is 500 of 1000 units wide at size kOne. Centred, it runs from minus to plus a quarter of
    // the size, ±1024 once vertex x is multiplied by 4.
    EXPECT_EQ(d.only()->vertices[0].x * 4, -1024);
    EXPECT_EQ(d.only()->vertices[1].x * 4, 1024);
  }
  {
    TextScene w(text("text", "a") + names("align", {"right"}) + nums("size", {kOne}));
    TextDrawn d(w, 2);
    ASSERT_NE(d.only(), nullptr);
    // Right alignment ends the glyph's right edge at the origin.
    EXPECT_EQ(d.only()->vertices[1].x * 4, 0);
  }
  // Mode 0 always takes "font", 1.35 times larger; mode 2 takes the named one.
  TextScene w(text("text", "a") + names("font", {"light"}) + nums("size", {410}));
  TextDrawn low(w, 0), full(w, 2);
  ASSERT_NE(low.only(), nullptr);
  ASSERT_NE(full.only(), nullptr);
  // Mode 0 uses "font", a full em at 410 × 1.35 ≈ 553. Mode 2 uses light's half em, so 410 / 2 =
  // 205.
  EXPECT_NEAR(low.only()->vertices[2].y * 4, 553, 4);
  EXPECT_NEAR(full.only()->vertices[2].y * 4, 205, 4);  // light's half-em glyph at 0.1
}

TEST(TextKind, hands_the_renderer_its_look_and_draws_nothing_without_glyphs) {
  struct Case {
    const char* name;
    writers::Bytes props;
    int instances;
    u8 flags;
    i16 bias;
    u16 scanlines;
    u8 flicker;
    u8 red;
  };
  // The default flags 3 drop to 1 when additive is 0, flicker 2048 lands as 127, and red stays 230
  // unless a colour is given.
  const Case cases[] = {
      {"the defaults", text("text", "aZ"), 1, 3, -8, 0, 0, 230},
      {"a screen look",
       text("text", "a") + nums("scanlines", {100 * kOne}) + nums("flicker", {2048}), 1, 3, -8, 100,
       127, 230},
      {"solid, nudged, coloured",
       text("text", "a") + nums("additive", {0}) + nums("bias", {5 * kOne}) +
           nums("colour", {10 * kOne, 20 * kOne, 30 * kOne}),
       1, 1, 5, 0, 0, 10},
      {"no glyph the font has", text("text", "\xE2\x82\xAC!"), 0, 0, 0, 0, 0, 0},
      {"empty words", text("text", ""), 0, 0, 0, 0, 0, 0},
      {"no words", nums("size", {kOne}), 0, 0, 0, 0, 0, 0},
      {"a font the library lacks", text("text", "a") + names("font", {"nothing"}), 0, 0, 0, 0, 0,
       0},
      {"not yet shown", text("text", "a") + nums("appear", {100 * kOne}), 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TextScene w(c.props);
    TextDrawn d(w, 2);
    ASSERT_EQ(d.frame->instanceCount, c.instances) << c.name;
    // Cases that expect no instance check only the count.
    if (c.instances == 0) continue;
    const Instance& in = *d.only();
    EXPECT_EQ(in.flags, c.flags) << c.name;
    EXPECT_EQ(in.bias, c.bias) << c.name;
    EXPECT_EQ(in.scanlines, c.scanlines) << c.name;
    EXPECT_EQ(in.flicker, c.flicker) << c.name;
    EXPECT_EQ(in.vertices[0].r, c.red) << c.name;
  }
}

TEST(TextKind, fades_by_darkening_and_bounds_the_words_without_the_mode) {
  // After the scene's sixty steps a two-unit fadeIn is half done, so red is near 230 / 2.
  TextScene w(text("text", "a") + nums("size", {kOne}) + nums("fadeIn", {2 * kOne}));  // half shown
  TextDrawn d(w, 0);
  ASSERT_NE(d.only(), nullptr);
  EXPECT_NEAR(d.only()->vertices[0].r, 230 / 2, 2);
  Vec3 low, high;
  ASSERT_TRUE(textBounds(*w.scene.space, w.entity(), low, high));
  // Bounds come in the size's units. x 2048 is the 500-unit advance and y -1024 the -250 descent,
  // both at 1000 units per em.
  EXPECT_EQ(low, (Vec3{0, -1024, 0}));
  EXPECT_EQ(high, (Vec3{2048, 3482, 0}));

  TextScene hidden(text("text", "a") + nums("appear", {100 * kOne}));
  // A text not yet shown, or one with no words, has no bounds.
  EXPECT_FALSE(textBounds(*hidden.scene.space, hidden.entity(), low, high));
  TextScene empty(text("text", ""));
  EXPECT_FALSE(textBounds(*empty.scene.space, empty.entity(), low, high));
}

TEST(Fan, closes_the_polygon_about_its_centre) {
  std::vector<u8> memory(4096);
  Arena arena(memory.data(), memory.size());
  const Vec3 rim[4] = {{kOne, 0, 0}, {0, kOne, 0}, {-kOne, 0, 0}, {0, -kOne, 0}};
  const u8 red[3] = {255, 0, 0};
  Dyn dyn;
  // The centre becomes vertex 0 and the rim vertices 1 to 4. Each face joins the centre to two
  // neighbours, and the last face wraps back to vertex 1.
  ASSERT_TRUE(parts::fan(dyn, arena, rim, 4, {0, 0, 0}, red));
  ASSERT_EQ(dyn.vertexCount, 5);
  ASSERT_EQ(dyn.faceCount, 4);
  const u16 want[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dyn.faces[i].a, want[i][0]) << i;
    EXPECT_EQ(dyn.faces[i].b, want[i][1]) << i;
    EXPECT_EQ(dyn.faces[i].c, want[i][2]) << i;
  }
  // With no rim points only the centre vertex is left, so this call starts the mesh afresh rather
  // than adding to the first fan.
  ASSERT_TRUE(parts::fan(dyn, arena, rim, 0, {0, 0, 0}, red));
  EXPECT_EQ(dyn.vertexCount, 1);
  EXPECT_EQ(dyn.faceCount, 0);
  Arena none(memory.data(), 8);
  // An 8-byte arena lacks room for the fan, so the call returns false.
  EXPECT_FALSE(parts::fan(dyn, none, rim, 4, {0, 0, 0}, red));
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

TEST(ScreenSchema, choices_and_names_are_stored_as_hashes_and_numbers_are_not) {
  using namespace literals;
  struct Case {
    const char* kind;
    const char* property;
    bool hashed;
  };
  const Case cases[] = {
      {"text", "font", true},     {"text", "clock", true},   {"text", "align", true},
      {"text", "size", false},    {"text", "text", false},   {"qr", "text", false},
      {"menu", "actions3", true}, {"menu", "items3", false},
  };
  // names() is true where a property's values are stored as hashes of names, and false for numbers
  // and free text.
  for (const Case& c : cases)
    EXPECT_EQ(schema::names(fnv1a(c.kind), fnv1a(c.property)), c.hashed)
        << c.kind << " " << c.property;
  // Each kind's schema row must exist and hold this many properties.
  for (const auto& [kind, rows] : {std::pair{"text", 16}, {"qr", 8}, {"menu", 28}}) {
    const schema::KindRow* row = schema::find(kind);
    ASSERT_NE(row, nullptr) << kind;
    EXPECT_EQ(row->count, rows) << kind;
  }
}

}  // namespace
}  // namespace vk
