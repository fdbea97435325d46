// The backdrop, light and lamp kinds, checked through the frame they write: the light block
// by day, night and moonlight, the point light's lean at unease, the backdrop's colours and
// the cartoon flattening, and the lamp table's dimming, cones and limits.
#include "engine/look/lights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/look/sky.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk {
namespace {

using namespace literals;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// The y of 2048 is the moon height 0.5 that the "open" case counts; kMoonDown mirrors it below the
// horizon with the same z, so only the moon's side of the horizon differs between the two.
constexpr Vec3 kMoonUp = {0, 2048, 3547};
constexpr Vec3 kMoonDown = {0, -2048, 3547};
// Every draw sets this as the sun's direction, so a light that turns toward the sun is expected to
// report exactly this vector.
constexpr Vec3 kSunUp = {1000, 3900, 800};

// A scene of the rows at a chosen daylight, moon and unease, drawn into its own frame.
struct Lit {
  // Holds the space that is drawn; the fixture below holds the one frame every draw writes into.
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  // EXPECT rather than ASSERT: a failed load is reported, but the case still runs and its frame
  // checks fail as well.
  explicit Lit(const std::vector<writers::EntityRow>& rows) { EXPECT_TRUE(scene.load(rows)); }
  // Clears the frame before each draw so values from an earlier draw cannot pass a check. The
  // frame returned is the fixture's own, so a reference from an earlier draw shows the later
  // draw's values.
  Frame& draw(Num daylight, Vec3 moon = kMoonDown, u16 phase = 32768, i32 unease = 0,
              int mode = 2) {
    Moment& m = scene.space->moment;
    m.daylight = daylight;
    m.moon = moon;
    m.sun = kSunUp;
    m.moonPhase = phase;
    scene.space->unease = unease;
    f.clear();
    scene.space->draw(*f.frame, f.arena, mode);
    return *f.frame;
  }
};

// Formats the first three bytes as "r,g,b" so a failed check prints readable colours.
std::string rgb(const u8* c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Each whole component goes through num, so 200 is stored as the fixed-point 200, not the raw 200.
writers::Bytes colour(std::string_view name, int r, int g, int b) {
  return nums(name, {num(r), num(g), num(b)});
}

TEST(Light, sun_moon_and_ambient_follow_daylight_and_the_moon) {
  struct Case {
    const char* name;
    writers::Bytes props;
    // Here daylight is the value draw passes to the calendar. A "daylight" property on the light
    // itself overrides it, as in the first cases, where the calendar says 4096.
    Num daylight;  // the calendar's
    Vec3 moon;
    const char* ambient;
    const char* directional;
    Vec3 toward;
  };
  // "mix either" lets only one of the sun and moon light the frame, and "toward sky" points the
  // light at whichever body was chosen: kMoonUp below 0.3, kSunUp at 0.3.
  const writers::Bytes either = colour("sun", 200, 0, 0) + colour("moon", 0, 0, 100) +
                                names("mix", {"either"}) + names("toward", {"sky"});
  // This is the direction expected whenever the properties do not steer the light.
  const Vec3 kDefault = {1638, 3277, 1843};
  // Below 0.3: the moon's 100 blue x 2867 >> 12 = 69. At 0.3: the sun's 200 red x 1230 >> 12 = 60.
  // "sum" keeps both. For the clamped ambient, 250 + 20 = 270 becomes 255, 10 + 20 = 30 and 0 + 20
  // = 20. A facing of 90 is expected as yaw(16384) applied to the toward vector.
  const Case cases[] = {
      // The moon through the window at full: A = (4096 - 1229) x 4096 >> 12 = 2867.
      {"either just below 0.3 takes the moon", either + nums("daylight", {1229}), 4096, kMoonUp,
       "0,0,0", "0,0,69", kMoonUp},
      {"either at 0.3 takes the sun", either + nums("daylight", {1230}), 0, kMoonUp, "0,0,0",
       "60,0,0", kSunUp},
      {"sum adds both",
       colour("sun", 200, 0, 0) + colour("moon", 0, 0, 100) + nums("daylight", {1229}), 4096,
       kMoonUp, "0,0,0", "60,0,69", kDefault},
      {"window with the moon down adds nothing at full moon",
       colour("moon", 0, 0, 200) + nums("ambientMoon", {num(40)}) + nums("daylight", {0}), 0,
       kMoonDown, "0,0,0", "0,0,0", kDefault},
      {"window with the moon up", colour("moon", 0, 0, 200) + nums("ambientMoon", {num(40)}), 0,
       kMoonUp, "40,40,40", "0,0,200", kDefault},
      // Open: the moon's height 0.5 gives 6 x 0.5 clamped to 1.
      {"open counts the moon by its height even by day",
       colour("moon", 0, 0, 200) + names("moonlight", {"open"}) + nums("daylight", {num(1)}), 4096,
       kMoonUp, "0,0,0", "0,0,200", kDefault},
      {"open below the horizon", colour("moon", 0, 0, 200) + names("moonlight", {"open"}), 0,
       kMoonDown, "0,0,0", "0,0,0", kDefault},
      {"ambient by day on its base, clamped",
       colour("ambient", 250, 10, 0) + nums("ambientDay", {num(20)}), 4096, kMoonDown, "255,30,20",
       "0,0,0", kDefault},
      {"toward turned by the light's placement",
       nums("toward", {num(2), 0, 0}) + nums("facing", {num(90)}), 4096, kMoonDown, "0,0,0",
       "0,0,0", rotate(compose(yaw(16384), {}), {num(2), 0, 0})},
  };
  // Each case gets a fresh scene holding one light. The direction is checked within 2 units to
  // allow for rounding in the turn.
  for (const Case& c : cases) {
    Lit lit({{"light", "light", "", c.props}});
    Frame& f = lit.draw(c.daylight, c.moon);
    EXPECT_EQ(rgb(f.ambient), c.ambient) << c.name;
    EXPECT_EQ(rgb(f.sunColour), c.directional) << c.name;
    EXPECT_NEAR(f.sun.x, c.toward.x, 2) << c.name;
    EXPECT_NEAR(f.sun.y, c.toward.y, 2) << c.name;
    EXPECT_NEAR(f.sun.z, c.toward.z, 2) << c.name;
  }
}

TEST(Light, style_and_picture_settings_are_clamped_into_the_frame) {
  // Every value here lies outside its range or has a fraction, so each expectation below shows a
  // clamp or a truncation, not a value passed through.
  Lit lit({{"light", "light", "",
            names("style", {"cartoon"}) + nums("exposure", {0}) + nums("fog", {num(9)}) +
                nums("shadows", {num(0.5)}) + nums("traced", {num(-0.5)}) +
                nums("occlusionRadius", {num(10)})}});
  Frame& f = lit.draw(4096);
  EXPECT_EQ(f.look, 2);
  EXPECT_EQ(f.physical, 0);
  EXPECT_EQ(f.ink, 9011);
  // An exposure of 0 rises to 205, the same floor the lamp radius uses below.
  EXPECT_EQ(f.exposure, 205);
  // A fog of 9 and an occlusion radius of 10 both come down to the top of 4.
  EXPECT_EQ(f.fog, num(4));
  EXPECT_EQ(f.occlusionRadius, num(4));
  EXPECT_EQ(f.shadows, 0) << "0.5 has a whole part of 0";
  EXPECT_EQ(f.traced, 1) << "-0.5 has a whole part of -1";
  // No bounce property is given, so 1 here is what the light writes by default.
  EXPECT_EQ(f.bounce, 1);

  // An unrecognised style name falls back to look 0 with no ink, instead of being refused.
  Lit odd({{"light", "light", "", names("style", {"velvet"})}});
  Frame& g = odd.draw(4096);
  EXPECT_EQ(g.look, 0) << "an unknown style is painted";
  EXPECT_EQ(g.ink, 0);
}

TEST(Light, point_light_leans_to_wrong_and_dims_by_day) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num daylight;
    i32 unease;
    const char* colour;
  };
  // The "colour" and "wrong" colours share no channel, so any blend between them shows up in both
  // red and blue.
  const writers::Bytes red = nums("point", {num(1), num(2), num(3)}) + colour("colour", 200, 0, 0) +
                             colour("wrong", 0, 0, 200);
  // Full unease gives half of each: 200 becomes 100 red and 100 blue. Level 5 clamps to 2, and 200
  // x 2 = 400 saturates at 255. A dim of 1 at calendar daylight 2048 halves 200 to 100.
  const Case cases[] = {
      {"calm", red, 4096, 0, "200,0,0"},
      {"full unease is halfway", red, 4096, 4096, "100,0,100"},
      {"level clamps to 2", red + nums("level", {num(5)}), 4096, 0, "255,0,0"},
      {"dim by half a day", red + nums("dim", {num(1)}), 2048, 0, "100,0,0"},
      // 4096 x 1000.0 passes 2^31: a wrapped product would light it.
      {"a large dim puts it out", red + nums("dim", {num(1000)}), 4096, 0, "0,0,0"},
      {"wrong defaults to the colour", nums("point", {0, 0, 0}) + colour("colour", 10, 20, 30),
       4096, 4096, "10,20,30"},
  };
  for (const Case& c : cases) {
    // Every case places the light at x 1, so the "point" property is read as an offset from that
    // place.
    Lit lit({{"light", "light", "", nums("at", {num(1), 0, 0}) + c.props}});
    Frame& f = lit.draw(c.daylight, kMoonDown, 32768, c.unease);
    EXPECT_EQ(rgb(f.pointColour), c.colour) << c.name;
    // With no radius given, every case expects the same point radius of 4.
    EXPECT_EQ(f.pointRadius, num(4)) << c.name;
  }
  Lit placed({{"light", "light", "", nums("at", {num(1), 0, 0}) + red}});
  // (1,0,0) plus the offset (1,2,3) gives (2,2,3).
  EXPECT_EQ(placed.draw(4096).pointPosition, (Vec3{num(2), num(2), num(3)}));
}

TEST(Light, later_lights_write_over_and_no_light_keeps_the_defaults) {
  // Lights are applied in entity order. The second one writes the sun colour but has no point
  // light, so the first one's point light is left as it was.
  Lit two({{"first", "light", "",
            nums("point", {0, num(1), 0}) + colour("colour", 0, 255, 0) + colour("sun", 9, 9, 9)},
           {"second", "light", "", colour("sun", 50, 60, 70)}});
  Frame& f = two.draw(4096);
  EXPECT_EQ(rgb(f.pointColour), "0,255,0") << "the second has no point light";
  EXPECT_EQ(f.pointPosition, (Vec3{0, num(1), 0}));
  EXPECT_EQ(rgb(f.sunColour), "50,60,70");

  // With only a camera and no light, every light and backdrop field must equal a
  // default-constructed Frame, even though daylight, moon and unease are all moved away from the
  // earlier cases.
  Lit none(std::vector<writers::EntityRow>{{"cam", "camera"}});
  Frame& g = none.draw(2048, kMoonUp, 32768, 4096);
  const Frame fresh;
  EXPECT_EQ(rgb(g.ambient), rgb(fresh.ambient));
  EXPECT_EQ(rgb(g.sunColour), rgb(fresh.sunColour));
  EXPECT_EQ(g.sun, fresh.sun);
  EXPECT_EQ(rgb(g.pointColour), rgb(fresh.pointColour));
  EXPECT_EQ(g.pointRadius, fresh.pointRadius);
  EXPECT_EQ(rgb(g.skyTop), rgb(fresh.skyTop));
  EXPECT_EQ(rgb(g.skyBottom), rgb(fresh.skyBottom));
  EXPECT_EQ(g.look, fresh.look);
  EXPECT_EQ(g.exposure, fresh.exposure);
  EXPECT_EQ(g.lampCount, 0);
}

TEST(Backdrop, own_colours_sky_colours_and_the_cartoon_flattening) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    const char* top;
    const char* bottom;
  };
  const writers::Bytes own = colour("top", 0, 0, 90) + colour("bottom", 90, 0, 0);
  // The cartoon look keeps each channel's midpoint and a third of its spread. Red runs 0 to 90, so
  // the midpoint is 45 and a third of the half-spread is 15, which gives 30 on top and 60 on the
  // bottom; blue is the mirror of this. The sky case draws with calendar daylight 4096, while the
  // light fixes 0.
  const Case cases[] = {
      {"own", {{"back", "backdrop", "", own}}, "0,0,90", "90,0,0"},
      {"bottom follows top", {{"back", "backdrop", "", colour("top", 1, 2, 3)}}, "1,2,3", "1,2,3"},
      {"nothing given keeps the frame's", {{"back", "backdrop"}}, "40,60,90", "40,60,90"},
      {"cartoon keeps a third of the spread",
       {{"light", "light", "", names("style", {"cartoon"})}, {"back", "backdrop", "", own}},
       "30,0,60",
       "60,0,30"},
      // The calendar says noon; the light's fixed night does not reach the backdrop.
      {"sky follows the calendar, not the light",
       {{"light", "light", "", nums("daylight", {0})},
        {"back", "backdrop", "", own + nums("sky", {num(1)})}},
       "58,108,196",
       "150,184,226"},
  };
  // Every case draws at calendar noon, so any difference between cases comes from the rows.
  for (const Case& c : cases) {
    Lit lit(c.rows);
    Frame& f = lit.draw(4096);
    EXPECT_EQ(rgb(f.skyTop), c.top) << c.name;
    EXPECT_EQ(rgb(f.skyBottom), c.bottom) << c.name;
  }
}

// A "VKI1" picture with no grid and w x h texels of one shade.
writers::Bytes picture(u16 w, u16 h, u8 shade) {
  writers::Bytes b = {'V', 'K', 'I', '1'};
  // After the tag come four u16 values: two zeros for the absent grid, then the width and the
  // height.
  for (u16 v : {u16{0}, u16{0}, w, h}) writers::putU16(b, v);
  // Four bytes per texel, all set to the shade, so the first pattern byte reads back as that
  // shade.
  b.resize(b.size() + static_cast<size_t>(w) * h * 4, shade);
  return b;
}

TEST(Lamp, dimming_cones_and_clamps) {
  // Each cosine is taken as the sine a quarter turn (16384) further on. The suffix names the angle
  // in degrees that the cone case uses.
  const Num c30 = sin(5461 + 16384), c40 = sin(7282 + 16384);
  const Num c20 = sin(3641 + 16384), c85 = sin(15474 + 16384);
  struct Case {
    const char* name;
    writers::Bytes props;
    Num drawnDaylight;
    u8 spot;
    Num inner, outer, level, radius;
  };
  // A single cone value sets the outer angle to 40, with the inner at three quarters, 30. Dimming
  // is full below 0.2 and out from 0.6, and linear in between: at 0.4 (1638) it is (0.6 - 0.4) /
  // 0.4, half, so the level is 2048. A radius of 0 rises to 205.
  const Case cases[] = {
      {"a bulb", {}, 4096, 0, 4096, 4096, 4096, num(4)},
      {"one cone number is the outer, inner three quarters", nums("cone", {num(40)}), 4096, 1, c30,
       c40, 4096, num(4)},
      {"inner is clamped to the outer", nums("cone", {num(50), num(40)}), 4096, 1, c40, c40, 4096,
       num(4)},
      {"outer at most 85", nums("cone", {num(20), num(100)}), 4096, 1, c20, c85, 4096, num(4)},
      {"a zero direction stays a bulb", nums("cone", {num(40)}) + nums("toward", {0, 0, 0}), 4096,
       0, 4096, 4096, 4096, num(4)},
      {"dim 1 at draw daylight 0.4 is half", nums("dim", {num(1)}), 1638, 0, 4096, 4096, 2048,
       num(4)},
      {"dim 1 is out from 0.6", nums("dim", {num(1)}), 2458, 0, 4096, 4096, 0, num(4)},
      {"dim 1 is full below 0.2", nums("dim", {num(1)}), 819, 0, 4096, 4096, 4096, num(4)},
      {"level clamps to 64", nums("level", {num(100)}), 4096, 0, 4096, 4096, num(64), num(4)},
      {"radius at least 0.05", nums("radius", {0}), 4096, 0, 4096, 4096, 4096, 205},
      {"radius at most 200", nums("radius", {num(1000)}), 4096, 0, 4096, 4096, 4096, num(200)},
  };
  // The lamp dims by the daylight the light fixes, not by the calendar's 4096 passed to draw. This
  // is why drawnDaylight goes into the light's properties.
  for (const Case& c : cases) {
    // The light fixes the drawn daylight; the calendar says noon throughout.
    Lit lit({{"light", "light", "", nums("daylight", {c.drawnDaylight})},
             {"lamp", "lamp", "", nums("at", {num(1), num(2), num(3)}) + c.props}});
    Frame& f = lit.draw(4096);
    ASSERT_EQ(f.lampCount, 1) << c.name;
    const Lamp& l = f.lamps[0];
    EXPECT_EQ(l.spot, c.spot) << c.name;
    EXPECT_EQ(l.inner, c.inner) << c.name;
    EXPECT_EQ(l.outer, c.outer) << c.name;
    EXPECT_EQ(l.intensity, c.level) << c.name;
    EXPECT_EQ(l.radius, c.radius) << c.name;
    EXPECT_EQ(l.position, (Vec3{num(1), num(2), num(3)})) << c.name;
    // No colour is given in any case, so every lamp is expected to be white.
    EXPECT_EQ(rgb(l.colour), "255,255,255") << c.name;
    if (c.spot != 0) {
      // A cone with no "toward" points straight down; only spot lamps are checked for this.
      EXPECT_EQ(l.spotDirection, (Vec3{0, -4096, 0})) << c.name;
    }
  }
}

TEST(Lamp, sixteen_at_most_and_patterns_only_past_the_ps1_look) {
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> lampNames;
  for (int i = 0; i < 17; ++i) lampNames.push_back("lamp" + std::to_string(i));
  // There are seventeen lamps, one more than the table holds. Each sits at x = i, so its position
  // shows which lamps were kept.
  for (int i = 0; i < 17; ++i) {
    rows.push_back(
        {lampNames[i], "lamp", "",
         nums("at", {num(i), 0, 0}) + names("pattern", {"leaves"}) + colour("colour", 10, 20, 30)});
  }
  Lit lit(rows);
  const writers::Bytes leaves = picture(2, 2, 77);
  // The picture is added after the scene has loaded, so the pattern has to be looked up when the
  // lamps are drawn.
  ASSERT_TRUE(lit.scene.library.add("leaves"_h, leaves.data(), leaves.size()));
  const u32 shortBefore = vk::stats.instancesShort;
  Frame& f = lit.draw(4096, kMoonDown, 32768, 0, 1);
  EXPECT_EQ(f.lampCount, 16);
  EXPECT_EQ(f.lamps[15].position.x, num(15)) << "the first sixteen in entity order";
  // Lamps past the sixteenth are dropped without counting toward the instance shortfall.
  EXPECT_EQ(vk::stats.instancesShort, shortBefore);
  EXPECT_EQ(rgb(f.lamps[0].colour), "10,20,30");
  ASSERT_NE(f.lamps[0].pattern, nullptr);
  EXPECT_EQ(f.lamps[0].pattern[0], 77);
  EXPECT_EQ(f.lamps[0].patternWidth, 2);
  EXPECT_EQ(f.lamps[0].patternHeight, 2);

  // This draws into the same frame as f with mode 0, where patterns are left off. After this, f
  // shows these values too.
  Frame& ps1 = lit.draw(4096, kMoonDown, 32768, 0, 0);
  EXPECT_EQ(ps1.lamps[0].pattern, nullptr);
  EXPECT_EQ(ps1.lamps[0].patternWidth, 0);
}

}  // namespace
}  // namespace vk
