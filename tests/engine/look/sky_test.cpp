// The sky kind and its calendar functions: the sky's colours, the moon's fullness and thin
// nights; the stars a seed makes and the arena's refusal; shooting stars by night, by the
// button and by the showers' odds; and what a draw puts in its one mesh.
#include "engine/look/sky.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/look/lights.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace vk {
namespace {

using namespace literals;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Formats the first three bytes as "r,g,b" so colours can be compared as strings.
std::string triple(const u8* c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

u32 xorshift(u32 s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

TEST(SkyCalendar, colours_fullness_and_thin_nights) {
  struct Colours {
    Num daylight;
    bool fullMoonUp;
    const char* top;
    const char* bottom;
  };
  // The rows are full day, night, half daylight, and night with a full moon up.
  const Colours colours[] = {
      {4096, false, "58,108,196", "150,184,226"},
      {0, false, "3,5,16", "10,14,34"},
      {2048, false, "30,46,97", "193,118,78"},
      {0, true, "10,12,30", "20,24,52"},
  };
  for (const Colours& c : colours) {
    Moment m;
    m.daylight = c.daylight;
    // Phase 32768 is the full moon, as moonFullness confirms below. A positive moon y puts the
    // moon above the horizon.
    m.moonPhase = c.fullMoonUp ? 32768 : 0;
    m.moon = c.fullMoonUp ? Vec3{0, 2048, 3547} : Vec3{0, -2048, 3547};
    u8 top[3], bottom[3];
    skyColours(m, top, bottom);
    EXPECT_EQ(triple(top), c.top) << c.daylight << " " << c.fullMoonUp;
    EXPECT_EQ(triple(bottom), c.bottom) << c.daylight << " " << c.fullMoonUp;
  }

  Moment m;
  m.moonPhase = 0;
  EXPECT_EQ(moonFullness(m), 0);
  m.moonPhase = 32768;
  EXPECT_EQ(moonFullness(m), 4096);

  struct Thin {
    int month, day;
    u16 phase;
    u32 seed;
    bool thin;
  };
  // The June 2 rows fix the phase edges: phases 3999 and 61537 are thin, while 4000 and 61536
  // (4000 short of 65536) are not. The other rows vary the date and the daily seed.
  const Thin thins[] = {
      {10, 31, 32768, 1, true}, {3, 15, 20000, 2, true},   {6, 2, 3999, 1, true},
      {6, 2, 61537, 1, true},   {6, 2, 4000, 1, false},    {6, 2, 61536, 3, false},
      {6, 2, 20000, 4, true},   {10, 30, 32768, 1, false},
  };
  for (const Thin& t : thins) {
    Moment n;
    n.month = t.month;
    n.day = t.day;
    n.moonPhase = t.phase;
    n.dailySeed = t.seed;
    EXPECT_EQ(thinNight(n), t.thin) << t.month << "-" << t.day << " P " << t.phase;
  }
}

// A scene holding one sky, its moment and eye set by hand.
struct SkyScene {
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  // Sets a June night with the moon below the horizon, and moves the eye off the origin so
  // placement at eye.point can be checked.
  explicit SkyScene(writers::Bytes props = {}) {
    EXPECT_TRUE(scene.load({{"sky", "sky", "", std::move(props)}}));
    Space& s = *scene.space;
    s.moment.month = 6;
    s.moment.day = 2;
    s.moment.dailySeed = 1;
    s.moment.moonPhase = 16384;
    s.moment.moon = {0, -4096, 0};  // down: no disc
    s.moment.daylight = 0;
    s.eye.right = {kOne, 0, 0};
    s.eye.up = {0, kOne, 0};
    s.eye.point = {num(1), num(2), num(3)};
  }
  Entity& sky() { return *scene.find("sky"); }
  SkyState& state() { return *static_cast<SkyState*>(sky().state); }
  Space& space() { return *scene.space; }
  // Clears the fixture before each draw, so the counts come from that draw alone.
  Frame& draw(int mode = 2) {
    f.clear();
    scene.space->draw(*f.frame, f.arena, mode);
    return *f.frame;
  }
  // The sky's one instance.
  const Instance& drawn(int mode = 2) {
    Frame& frame = draw(mode);
    // The sky puts everything it draws into a single instance.
    EXPECT_EQ(frame.instanceCount, 1);
    return frame.instances[0];
  }
};

TEST(SkyStars, a_seed_makes_the_stars_and_a_full_arena_makes_none) {
  SkyScene zero(nums("seed", {0}));
  std::vector<Star> expected(kStars), other(kStars);
  // These are the star sets expected for a seed of 0 and for no seed at all, as the messages below
  // state.
  scatterStars(expected.data(), 0x9e3779b9u);
  scatterStars(other.data(), 20901);
  const Star* made = zero.state().stars;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::memcmp(made, expected.data(), sizeof(Star) * kStars), 0)
      << "seed 0 is taken as 0x9e3779b9";
  SkyScene plain;
  EXPECT_EQ(std::memcmp(plain.state().stars, other.data(), sizeof(Star) * kStars), 0)
      << "20901 when there is no seed";
  EXPECT_NE(std::memcmp(made, other.data(), sizeof(Star) * kStars), 0);

  EXPECT_EQ(made[0].direction, equatorial(18432, -3040));
  EXPECT_EQ(made[0].brightness, 254);
  std::set<int> tints;
  // From kBrightStars on, every star has a brightness of 64 to 199 and a unit direction within 8,
  // and five different tints appear among them.
  for (int i = kBrightStars; i < kStars; ++i) {
    EXPECT_GE(made[i].brightness, 64) << i;
    EXPECT_LE(made[i].brightness, 199) << i;
    EXPECT_NEAR(length(made[i].direction), kOne, 8) << i;
    tints.insert(made[i].tint);
  }
  EXPECT_EQ(tints.size(), 5u);

  // An arena that cannot hold the 8960 bytes: counted there, and nothing drawn.
  u8 little[64];
  // skyMake is run again with a 64-byte arena and the old arena is put back afterwards. The failed
  // allocation leaves stars null and is counted once, with the full 8960 bytes short.
  Arena tiny(little, sizeof little);
  Arena* own = zero.space().arena;
  zero.space().arena = &tiny;
  skyMake(zero.space(), zero.sky());
  zero.space().arena = own;
  EXPECT_EQ(zero.state().stars, nullptr);
  EXPECT_EQ(tiny.shortfalls, 1u);
  EXPECT_EQ(tiny.bytesShort, 8960u);
  // With no stars, the sky adds no instance at all.
  EXPECT_EQ(zero.draw().instanceCount, 0);
}

TEST(SkyStep, shooting_stars_by_night_by_button_and_by_the_showers_odds) {
  SkyScene s;
  Entity& sky = s.sky();
  SkyState& st = s.state();

  // Daylight 1024: none starts, and the seed is not stepped.
  s.space().moment.daylight = 1024;
  // In daylight no streak starts and the seed does not advance.
  u32 before = sky.seed;
  s.scene.step(0x10);
  EXPECT_EQ(st.streakTicks, 0);
  EXPECT_EQ(sky.seed, before);
  // A streak already flying still counts down one tick per step, even by day.
  st.streakTicks = 10;
  s.scene.step(0x10);
  EXPECT_EQ(st.streakTicks, 9) << "one in flight finishes";

  // A dark night: the button starts one at once; a second press changes nothing.
  st.streakTicks = 0;
  s.space().moment.daylight = 0;
  before = sky.seed;
  s.scene.step(0x10);
  // A dark night plus the button starts a streak of 26 ticks.
  EXPECT_EQ(st.streakTicks, 26);
  u32 seven = before;
  for (int i = 0; i < 7; ++i) seven = xorshift(seven);
  EXPECT_EQ(sky.seed, seven) << "once for the odds, six times for the streak";
  EXPECT_NEAR(length(st.streakStart), kOne, 8);
  EXPECT_NEAR(length(st.streakEnd), kOne, 8);
  EXPECT_GT(st.streakStart.y, st.streakEnd.y) << "it falls";
  // This copy checks that a second press leaves a running streak alone: its start point is the
  // same and the seed does not move.
  const SkyState flying = st;
  s.scene.step(0x10);
  EXPECT_EQ(st.streakTicks, 25);
  EXPECT_EQ(st.streakStart, flying.streakStart);
  EXPECT_EQ(sky.seed, seven);

  // The odds: seeds whose next step divides by 420 but not by 2600, and by 2600.
  u32 shower = 0, every = 0;
  // Searches upward from seed 1 for one seed whose next step, shifted down 8 bits, divides by 420
  // but not 2600, and another that divides by 2600.
  for (u32 x = 1; shower == 0 || every == 0; ++x) {
    const u32 r = xorshift(x) >> 8;
    if (shower == 0 && r % 420 == 0 && r % 2600 != 0) shower = x;
    if (every == 0 && r % 2600 == 0) every = x;
  }
  struct Case {
    int month, day;
    u32 seed;
    bool starts;
  };
  // With the shower seed, a streak starts on Aug 12 and Dec 14 but not on Mar 1 or Jan 5. The 2600
  // seed starts one on Mar 1.
  const Case cases[] = {
      {8, 12, shower, true},  {3, 1, shower, false}, {3, 1, every, true},
      {12, 14, shower, true}, {1, 5, shower, false},
  };
  for (const Case& c : cases) {
    st.streakTicks = 0;
    s.space().moment.month = c.month;
    s.space().moment.day = c.day;
    sky.seed = c.seed;
    s.scene.step();
    EXPECT_EQ(st.streakTicks, c.starts ? 26 : 0) << c.month << "-" << c.day;
    // The seed steps once when no streak starts and seven times when one does.
    EXPECT_EQ(sky.seed,
              c.starts
                  ? xorshift(xorshift(xorshift(xorshift(xorshift(xorshift(xorshift(c.seed)))))))
                  : xorshift(c.seed))
        << c.month << "-" << c.day;
  }
}

TEST(SkyDraw, one_additive_mesh_at_the_eye_with_fewer_stars_in_lower_looks) {
  SkyScene s(nums("bias", {num(-5)}));
  s.space().moment.hour = 23;
  // The fields set after resolve keep the moon below the horizon and the night dark, whatever
  // resolve gave them.
  resolve(s.space().moment);
  s.space().moment.moon = {0, -4096, 0};
  s.space().moment.daylight = 0;
  s.space().moment.dailySeed = 1;
  s.space().moment.moonPhase = 16384;

  int counts[3];
  // Modes 0 to 2 draw more stars in turn, each star being five vertices and four triangles, so
  // dividing the vertex count by 5 counts stars.
  for (int mode = 0; mode < 3; ++mode) {
    const Instance& in = s.drawn(mode);
    // Stars alone: five vertices and four triangles each.
    EXPECT_EQ(in.vertexCount % 5, 0) << mode;
    EXPECT_EQ(in.triangleCount, in.vertexCount / 5 * 4) << mode;
    counts[mode] = in.vertexCount / 5;
  }
  EXPECT_LE(counts[0], 120);
  EXPECT_LE(counts[1], 300);
  EXPECT_LT(counts[0], counts[1]);
  EXPECT_LT(counts[1], counts[2]);

  const Instance& in = s.drawn();
  EXPECT_EQ(in.flags, 3);
  EXPECT_EQ(in.bias, -5);
  EXPECT_EQ(in.placement.t, s.space().eye.point);
  // Moving the eye moves only the placement and leaves the vertices byte for byte the same, so the
  // mesh is built around the eye and placed there.
  const std::vector<Vertex> here(in.vertices, in.vertices + in.vertexCount);
  s.space().eye.point = {num(-7), num(4), num(20)};
  const Instance& moved = s.drawn();
  EXPECT_EQ(moved.placement.t, (Vec3{num(-7), num(4), num(20)}));
  ASSERT_EQ(moved.vertexCount, here.size());
  EXPECT_EQ(std::memcmp(moved.vertices, here.data(), here.size() * sizeof(Vertex)), 0);

  // By day nothing of the stars shows; the pale star comes on thin nights.
  s.space().moment.daylight = 4096;
  EXPECT_EQ(s.drawn().vertexCount, 0);
  s.space().moment.daylight = 0;
  // October 31 is a thin night in the calendar test, and here it adds exactly one star's five
  // vertices.
  s.space().moment.month = 10;
  s.space().moment.day = 31;
  EXPECT_EQ(s.drawn().vertexCount, here.size() + 5);
}

TEST(SkyDraw, unease_blots_the_stars_near_the_occluder) {
  // Find an hour at which some drawn star lies within the occluder's reach.
  SkyScene s;
  s.space().uneaseTicks = 600;
  const Vec3 occluder = s.space().occluder();
  const Num dome = 0x1f000;
  // Counts the drawn stars whose first vertex points within reach of the occluder: a dot product,
  // shifted back by 12 bits, of at least 4066.
  auto near = [&](const Instance& in) {
    int n = 0;
    for (int i = 0; i < in.vertexCount; i += 5) {
      const Vertex& v = in.vertices[i];
      const Vec3 d = normalize({v.x * 4, v.y * 4, v.z * 4});
      n += (static_cast<i64>(d.x) * occluder.x + static_cast<i64>(d.y) * occluder.y +
            static_cast<i64>(d.z) * occluder.z) >>
           12 >= 4066;
    }
    (void)dome;
    return n;
  };
  bool found = false;
  // hour/24 runs from 0 to 5, so the search covers every hour of January, March, May, July,
  // September and November.
  for (int hour = 0; hour < 24 * 6 && !found; ++hour) {
    Moment& m = s.space().moment;
    m.month = 1 + hour / 24 % 12 * 2;
    m.hour = hour % 24;
    resolve(m);
    m.moon = {0, -4096, 0};
    m.daylight = 0;
    m.dailySeed = 1;
    m.moonPhase = 16384;
    // Each hour is drawn clear first, and only an hour that has near stars is redrawn with unease.
    s.space().uneaseTicks = 0;
    const int clear = near(s.drawn());
    if (clear == 0) continue;
    found = true;
    s.space().uneaseTicks = 600;
    const Instance& blotted = s.drawn();
    EXPECT_EQ(near(blotted), 0) << "hour " << hour;
    // Unease removes only the stars near the occluder; the rest are still drawn.
    EXPECT_GT(blotted.vertexCount, 0);
  }
  EXPECT_TRUE(found);
}

// The moon's disc by day: no stars, no halo, only its vertices.
struct Disc {
  std::vector<Vertex> vertices;
  Vec3 centre;
};

// Full daylight removes the stars, and the moon placed above the horizon draws as the disc alone.
Disc moonAt(u16 phase, int mode = 2) {
  SkyScene s;
  Moment& m = s.space().moment;
  m.daylight = 4096;
  m.moon = {0, 2048, 3547};
  m.moonPhase = phase;
  const Instance& in = s.drawn(mode);
  Disc d;
  d.vertices.assign(in.vertices, in.vertices + in.vertexCount);
  return d;
}

TEST(SkyDraw, the_moon_is_lit_by_its_phase) {
  // The disc has 81 vertices in mode 2 and 21 in mode 0.
  ASSERT_EQ(moonAt(0).vertices.size(), 81u);
  ASSERT_EQ(moonAt(0, 0).vertices.size(), 21u);
  // G = 1434 by day: dark (7, 9, 14), midpoint (45, 44, 43). The limb is the terminator at
  // new and full moon, where the table's rounding leaves it within one of the midpoint.
  const std::vector<Vertex> newMoon = moonAt(0).vertices, fullMoon = moonAt(32768).vertices;
  for (size_t i = 0; i < newMoon.size(); ++i) {
    const Vertex& v = newMoon[i];
    if (i < 61) {
      EXPECT_EQ(triple(&v.r), "7,9,14") << "new moon, vertex " << i;
    } else {
      EXPECT_LE(v.r, 46) << i;
      EXPECT_LE(v.g, 45) << i;
      EXPECT_LE(v.b, 44) << i;
    }
  }
  for (size_t i = 0; i < fullMoon.size(); ++i) {
    const Vertex& v = fullMoon[i];
    // Only the limb vertices, index 61 onward, get the one unit of slack.
    const int slack = i < 61 ? 0 : 1;
    EXPECT_GE(v.r, 45 - slack) << "full moon, vertex " << i;
    EXPECT_GE(v.g, 44 - slack) << i;
    EXPECT_GE(v.b, 43 - slack) << i;
  }
  // Waxing and waning light opposite sides: the right of the disc, then the left.
  auto side = [](const Disc& d) {
    // Vertex 0 is taken as the disc's centre. The result is the red summed right of it minus the
    // red summed left of it.
    const Vertex& c = d.vertices[0];
    int right = 0, left = 0;
    for (const Vertex& v : d.vertices) {
      if (v.x > c.x) right += v.r;
      if (v.x < c.x) left += v.r;
    }
    return right - left;
  };
  // Phase 16384 lights the right of the disc and 49152 lights the left.
  EXPECT_GT(side(moonAt(16384)), 0);
  EXPECT_LT(side(moonAt(49152)), 0);
}

// Every property the kinds read is one of their own rows or a common one.
TEST(SkySchema, the_kinds_read_only_their_rows) {
  // The set is static so the captureless lambda can reach it while serving as the trace hook.
  static std::set<std::pair<u32, u32>> read;
  read.clear();
  propTrace.hook = [](u32 kind, u32 key) { read.insert({kind, key}); };
  {
    fixtures::Scene scene;
    // Every kind gets the same set of properties, so a read of any key by any kind would be
    // traced.
    const writers::Bytes everything = nums("cone", {num(40)}) + nums("point", {0, 0, 0}) +
                                      nums("daylight", {0}) + names("toward", {"sky"}) +
                                      names("pattern", {"none"}) + nums("sky", {0}) +
                                      nums("seed", {num(3)});
    ASSERT_TRUE(scene.load({{"sky", "sky", "", everything},
                            {"light", "light", "", everything},
                            {"lamp", "lamp", "", everything},
                            {"backdrop", "backdrop", "", everything}}));
    // Night, unease and the button-press step bring the night, unease and button paths into the
    // trace.
    scene.space->moment.daylight = 0;
    scene.space->unease = 100;
    scene.step(0x10);
    fixtures::FrameFixture f;
    scene.space->draw(*f.frame, f.arena, 2);
  }
  propTrace.hook = nullptr;

  int commonCount = 0;
  const schema::PropRow* common = schema::common(commonCount);
  int seen = 0;
  for (const char* kind : {"sky", "light", "lamp", "backdrop"}) {
    const schema::KindRow* row = schema::find(kind);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->help, nullptr);
    EXPECT_GT(std::strlen(row->help), 0u) << kind;
    // Each traced key of this kind must match one of its own rows or one of the common rows.
    for (const auto& [k, key] : read) {
      if (k != fnv1a(kind)) continue;
      ++seen;
      bool known = false;
      for (int i = 0; i < row->count; ++i) known |= fnv1a(row->rows[i].name) == key;
      for (int i = 0; i < commonCount; ++i) known |= fnv1a(common[i].name) == key;
      EXPECT_TRUE(known) << kind << " reads a property without a row: " << key;
    }
  }
  // More than 40 checked reads show the loop was not vacuous. The counts below then pin each
  // kind's rows.
  EXPECT_GT(seen, 40);
  EXPECT_EQ(schema::find("light")->count, 33);
  EXPECT_EQ(schema::find("lamp")->count, 10);
  EXPECT_EQ(schema::find("backdrop")->count, 3);
  EXPECT_EQ(schema::find("sky")->count, 3);
  EXPECT_TRUE(schema::names("light"_h, "style"_h));
  EXPECT_TRUE(schema::names("lamp"_h, "pattern"_h));
  EXPECT_EQ(findKind("sky"_h)->stateBytes, 40u);
}

}  // namespace
}  // namespace vk
