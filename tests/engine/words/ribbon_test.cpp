// The ribbon kind: the month's colour through the month and the day, the meshes of both
// styles in each view mode, the same ribbon on two screens, and the backdrop it tints.
#include "engine/words/ribbon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "tests/engine/words/screen_scene.h"

namespace vk {
namespace ribbon_tests {

using namespace literals;
using screen_scene::ScreenScene;
using screen_scene::shownNow;
using writers::names;
using writers::nums;
using writers::operator+;

// Each case loads a fresh ribbon and only then sets the month, day and daylight, so the load
// itself never sees them.
TEST(Ribbon, colour_follows_the_month_the_day_and_the_daylight) {
  struct Case {
    const char* name;
    int month, day;
    Num daylight;
    u8 want[3];
  };
  // The March pair shows the colour moving through the month. The last of December leans toward
  // January's colour, zero daylight gives a night colour, and month 14 is read as December.
  const Case cases[] = {
      {"the 1st of March", 3, 1, kOne, {110, 175, 70}},
      {"the 31st of March, nearly April", 3, 31, kOne, {221, 126, 161}},
      {"the 31st of December, toward January", 12, 31, kOne, {200, 195, 210}},
      {"a June night", 6, 1, 0, {93, 60, 115}},
      {"a month past December counts as December", 14, 1, kOne, {200, 60, 70}},
  };
  for (const Case& c : cases) {
    ScreenScene s;
    ASSERT_TRUE(s.scene.load({{"r", "ribbon", "", shownNow()}}));
    s.space().moment.month = c.month;
    s.space().moment.day = c.day;
    s.space().moment.daylight = c.daylight;
    u8 got[3];
    ribbonColourOf(s.space(), s.entity("r"), got);
    // Comparing three-byte strings makes a failure print all three channels at once.
    EXPECT_EQ(std::string(got, got + 3), std::string(c.want, c.want + 3)) << c.name;
  }
  // A stated colour takes the place of the month's, and 10 and 30 whole units come out as the
  // bytes 10 and 30.
  ScreenScene given;
  ASSERT_TRUE(given.scene.load(
      {{"r", "ribbon", "", shownNow() + nums("colour", {10 * kOne, 20 * kOne, 30 * kOne})}}));
  u8 got[3];
  ribbonColourOf(given.space(), given.entity("r"), got);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[2], 30);
}

TEST(Ribbon, meshes_are_sized_by_style_mode_and_counts) {
  struct Case {
    const char* name;
    writers::Bytes props;
    int mode;
    int vertices, triangles;
  };
  // With no sparks the ribbon has 390 + 2 × 9 vertices and 512 + 16 triangles. 30 sparks are drawn
  // as 24, which add 48 × 9 vertices and 48 × 8 triangles, making 840 and 912. Waves strips are
  // capped at 6 pieces of 147 vertices and 192 triangles, and 0 strips still draws one.
  const Case cases[] = {
      {"glow, mode 2", {}, 2, 570, 672},
      {"glow, mode 1", {}, 1, 298, 336},
      {"glow, mode 0", {}, 0, 202, 208},
      {"30 sparks draw 24", nums("sparks", {30 * kOne}), 2, 390 + 50 * 9, 48 * 8 + 512 + 16},
      {"no sparks", nums("sparks", {0}), 2, 390 + 2 * 9, 512 + 16},
      {"waves, 9 strips draw 6", names("style", {"waves"}) + nums("strips", {9 * kOne}), 2, 6 * 147,
       6 * 192},
      {"waves, 0 strips draw 1", names("style", {"waves"}) + nums("strips", {0}), 0, 51, 64},
  };
  for (const Case& c : cases) {
    ScreenScene s;
    ASSERT_TRUE(s.scene.load({{"r", "ribbon", "", shownNow() + c.props}})) << c.name;
    // Every case is drawn at the same tick, so the counts differ only by style, mode and
    // properties.
    s.stepTo(90);
    const Frame& f = s.draw(c.mode);
    ASSERT_EQ(f.instanceCount, 1) << c.name;
    const Instance& in = f.instances[0];
    EXPECT_EQ(in.vertexCount, c.vertices) << c.name;
    EXPECT_EQ(in.triangleCount, c.triangles) << c.name;
    // These flags and this bias hold in every case here, whatever the style or the mode.
    EXPECT_EQ(in.flags, kUnlit | kAdditive) << c.name;
    EXPECT_EQ(in.bias, 8) << c.name;
  }
}

TEST(Ribbon, two_screens_draw_the_same_bytes_at_the_same_tick) {
  for (const char* style : {"glow", "waves"}) {
    ScreenScene a, b;
    const writers::Bytes props = shownNow() + names("style", {style});
    ASSERT_TRUE(a.scene.load({{"r", "ribbon", "", props}}));
    ASSERT_TRUE(b.scene.load({{"r", "ribbon", "", props}}));
    // Two scenes loaded from the same bytes and stepped to the same tick must give byte-identical
    // vertices and triangles.
    a.stepTo(4321);
    b.stepTo(4321);
    const Instance& x = a.draw().instances[0];
    const Instance& y = b.draw().instances[0];
    ASSERT_EQ(x.vertexCount, y.vertexCount) << style;
    ASSERT_EQ(x.triangleCount, y.triangleCount) << style;
    EXPECT_EQ(std::memcmp(x.vertices, y.vertices, x.vertexCount * sizeof(Vertex)), 0) << style;
    EXPECT_EQ(std::memcmp(x.triangles, y.triangles, x.triangleCount * sizeof(Tri)), 0) << style;
    // The picture moves with the tick.
    b.stepTo(4400);
    // x still points into a's own frame, which b's later draw does not touch, so it can be
    // compared with b's new mesh.
    const Instance& later = b.draw().instances[0];
    EXPECT_NE(std::memcmp(x.vertices, later.vertices, x.vertexCount * sizeof(Vertex)), 0) << style;
  }
}

TEST(Ribbon, every_point_stays_within_its_reach) {
  // Across its width and a little past it; above and below by the broad glows' reach.
  for (const char* style : {"glow", "waves"}) {
    ScreenScene s;
    ASSERT_TRUE(s.scene.load(
        {{"r", "ribbon", "", shownNow() + names("style", {style}) + nums("sparks", {24 * kOne})}}));
    // The tick is set directly, every 97 ticks below 4000, and all three modes are drawn at each
    // one, with 24 sparks so the spark pieces are checked too.
    for (u32 tick = 0; tick < 4000; tick += 97) {
      s.space().tick = tick;
      for (int mode = 0; mode < 3; ++mode) {
        const Instance& in = s.draw(mode).instances[0];
        for (int i = 0; i < in.vertexCount; ++i) {
          const Vertex& v = in.vertices[i];
          // Vertex units are 1/1024 m: 5 m wide, 0.22 m high.
          ASSERT_LE(std::abs(v.x), 3200) << style << " tick " << tick << " mode " << mode;
          ASSERT_LE(std::abs(v.y), 800) << style << " tick " << tick << " mode " << mode;
        }
      }
    }
  }
}

TEST(Ribbon, tints_the_backdrop_even_while_hidden) {
  const writers::Bytes colour = nums("colour", {200 * kOne, 100 * kOne, 40 * kOne});
  ScreenScene hidden;
  // An appear time of 100 units keeps the ribbon hidden, yet the frame's sky colours are still
  // written.
  ASSERT_TRUE(hidden.scene.load({{"r", "ribbon", "", colour + nums("appear", {100 * kOne})}}));
  const Frame& f = hidden.draw();
  EXPECT_EQ(f.instanceCount, 0);
  EXPECT_EQ(std::string(f.skyTop, f.skyTop + 3), std::string("\x06\x03\x01", 3));
  EXPECT_EQ(std::string(f.skyBottom, f.skyBottom + 3), std::string(3, '\0'));

  ScreenScene shown;
  ASSERT_TRUE(shown.scene.load({{"r", "ribbon", "", colour + shownNow()}}));
  const Frame& g = shown.draw();
  // 0.03 + 0.22 of the colour above, 0.05 below.
  EXPECT_EQ(g.skyTop[0], (200 * (901 + 123)) >> 12);
  EXPECT_EQ(g.skyBottom[0], (200 * 205) >> 12);

  ScreenScene untouched;
  // With backdrop 0 the sky stays as a newly made FrameHead has it.
  ASSERT_TRUE(untouched.scene.load({{"r", "ribbon", "", colour + nums("backdrop", {0})}}));
  const Frame& h = untouched.draw();
  const FrameHead fresh;
  EXPECT_EQ(std::string(h.skyTop, h.skyTop + 3), std::string(fresh.skyTop, fresh.skyTop + 3));
}

}  // namespace ribbon_tests
}  // namespace vk
