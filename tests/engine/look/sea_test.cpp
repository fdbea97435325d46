// The sea: its sizes from the wind, the swell, the surface at a point and how it travels,
// calms in shallow water and keeps going past the tick counter's wrap.
#include "engine/look/sea.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vk {
namespace {

// Seven metres a second in Num units, with kOne standing for one metre as the case names read it.
constexpr Num kWindSeven = 7 * kOne;
// A depth so great that at() gives the full wave height; the shallow-water test shows any depth
// past a quarter of the wave length already does.
constexpr Num kDeep = 1000 * kOne;

TEST(SeaRecord, a_fresh_record_is_still_water_of_the_default_colours) {
  const Sea sea;
  // Each field is widened to i64 so one loop can check them all, and the name tells which one
  // failed.
  struct Field {
    const char* name;
    i64 value, expected;
  };
  const Field fields[] = {
      {"count", sea.count, 0},
      {"time", sea.time, 0},
      {"wave height", sea.waveHeight, 0},
      {"wave length", sea.waveLength, 0},
      {"wind x", sea.windX, 0},
      {"wind z", sea.windZ, 0},
      {"wind speed", sea.windSpeed, 0},
      {"peak frequency", sea.peakFrequency, 0},
      {"level", sea.level, 0},
      {"depth", sea.depth, kOne},
      {"clarity", sea.clarity, 3 * kOne},
      {"foam", sea.foam, kOne},
      {"seabed width", sea.seabedWidth, 0},
      {"seabed height", sea.seabedHeight, 0},
      {"extent west", sea.extent[0], 0},
      {"extent north", sea.extent[1], 0},
      {"extent width", sea.extent[2], kOne},
      {"extent depth", sea.extent[3], kOne},
  };
  for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
  const Sea::Wave still;  // every field 0
  // Compares the raw bytes of every wave slot with a default Wave, so every field must match,
  // including any the test does not name.
  for (const Sea::Wave& w : sea.waves) EXPECT_EQ(std::memcmp(&w, &still, sizeof w), 0);
  const u8 shallow[3] = {64, 214, 200}, water[3] = {46, 92, 132}, bed[3] = {214, 200, 160};
  EXPECT_EQ(std::memcmp(sea.shallowColour, shallow, 3), 0);
  EXPECT_EQ(std::memcmp(sea.waterColour, water, 3), 0);
  EXPECT_EQ(std::memcmp(sea.seabedColour, bed, 3), 0);
  EXPECT_EQ(sea.placement, Mat34{});
  EXPECT_EQ(sea.seabedPixels, nullptr);
}

TEST(SeaMake, the_wind_sizes_the_sea) {
  struct Case {
    const char* name;
    Num windFrom, wind, height, length;
    i32 count;
    Num waveHeight, waveLength;
  };
  // 205 is the 0.05 m length of the faint-breeze case; the calm and too-faint cases keep that
  // length even though they make no waves. The 40 and 99 m/s rows match, so the wind is held at 40
  // m/s.
  const Case cases[] = {
      {"calm", 0, 0, 0, 0, 0, 0, 205},
      {"7 m/s: about 1 m high, 41 m long", 0, kWindSeven, 0, 0, 8, 4312, 167090},
      {"40 m/s: v squared passes 32 bits", 0, 40 * kOne, 0, 0, 8, 140800, 5456000},
      {"past 40 m/s is 40 m/s", 0, 99 * kOne, 0, 0, 8, 140800, 5456000},
      {"a faint breeze: ripples 0.05 m long", 0, 819, 0, 0, 8, 3, 205},
      {"too faint for ripples", 0, 400, 0, 0, 0, 0, 205},
      {"a given height, no length: 38 times it", 0, 0, 2 * kOne, 0, 8, 2 * kOne, 76 * kOne},
      {"a given height and length", 0, kWindSeven, kOne, 10 * kOne, 8, kOne, 10 * kOne},
  };
  for (const Case& c : cases) {
    Sea sea;
    // The last three arguments are the swell's direction, height and length; all are zero here, so
    // only the wind sea is made.
    sea::make(sea, c.windFrom, c.wind, c.height, c.length, 0, 0, 0);
    EXPECT_EQ(sea.count, c.count) << c.name;
    EXPECT_EQ(sea.waveHeight, c.waveHeight) << c.name;
    EXPECT_EQ(sea.waveLength, c.waveLength) << c.name;
  }
}

TEST(SeaMake, seven_metres_a_second_from_the_north) {
  Sea sea;
  sea.level = 77;
  sea::make(sea, 0, kWindSeven, 0, 0, 0, 0, 0);
  EXPECT_EQ(sea.peakFrequency, 5033);
  EXPECT_EQ(sea.windSpeed, kWindSeven);
  EXPECT_EQ(sea.windX, 0);
  EXPECT_EQ(sea.windZ, kOne) << "from the north (-z) it blows toward +z";
  EXPECT_EQ(sea.level, 77) << "make leaves the level";
  const Sea::Wave& w = sea.waves[0];
  EXPECT_EQ(w.length, 236806);
  EXPECT_EQ(w.dirX, 0);
  EXPECT_EQ(w.dirZ, kOne);
  EXPECT_EQ(w.phase, 532 << 20);
  EXPECT_GT(w.steepness, 0);
  EXPECT_LE(w.steepness, kOne);
  // The waves spread about the wind: the second turns 17 degrees one way, the third 21 the
  // other.
  EXPECT_EQ(sea.waves[1].dirX, 1198);
  EXPECT_EQ(sea.waves[2].dirX, -1467);
  // Each of the eight wind waves must move, whatever its turn from the wind.
  for (int i = 0; i < 8; ++i) EXPECT_GT(sea.waves[i].speed, 0) << i;

  // From the east it blows toward -x.
  sea::make(sea, 90 * kOne, kWindSeven, 0, 0, 0, 0, 0);
  // Within 6/4096 of -kOne and 4/4096 of zero, which leaves room for fixed-point sine and cosine
  // at 90 degrees.
  EXPECT_LT(sea.windX, -4090);
  EXPECT_LE(std::abs(sea.windZ), 4);
}

TEST(SeaMake, a_swell_needs_both_height_and_length) {
  struct Case {
    const char* name;
    Num wind, swellHeight, swellLength;
    i32 count;
  };
  const Case cases[] = {
      {"no length", 0, 2 * kOne, 0, 0},
      {"no height", 0, 0, 80 * kOne, 0},
      {"alone", 0, 2 * kOne, 80 * kOne, 1},
      {"over a wind sea", kWindSeven, 2 * kOne, 80 * kOne, 9},
      {"no length over a wind sea", kWindSeven, 2 * kOne, 0, 8},
  };
  for (const Case& c : cases) {
    Sea sea;
    // The swell comes from 180 degrees, the south, so it runs toward -z, as the last check of the
    // loop expects.
    sea::make(sea, 0, c.wind, 0, 0, 180 * kOne, c.swellHeight, c.swellLength);
    ASSERT_EQ(sea.count, c.count) << c.name;
    // Without a swell, the count alone is the result, so the wave checks below are skipped.
    if (c.swellHeight == 0 || c.swellLength == 0) continue;
    // The swell is appended after the wind sea: it is index 8 over a wind sea and index 0 alone.
    const Sea::Wave& w = sea.waves[c.count - 1];
    EXPECT_EQ(w.length, c.swellLength) << c.name;
    // The given height is crest to trough, so the amplitude is half of it: 2 m gives 1 m.
    EXPECT_EQ(w.amplitude, c.swellHeight / 2) << c.name;
    EXPECT_EQ(w.phase, 0x2c000000) << c.name;
    EXPECT_LT(w.dirZ, -4090) << c.name << ": from the south it runs north";
  }
}

TEST(SeaAt, a_calm_sea_is_flat_and_faces_up) {
  Sea sea;
  sea::make(sea, 0, 0, 0, 0, 0, 0, 0);
  // A nonzero time shows that the flat answer does not come from time zero.
  sea.time = 1234;
  // The points include the Num extremes, and at() must return them unchanged with zero height.
  const Num points[][2] = {{0, 0}, {-40960, 123456}, {kNumMax, -kNumMax}};
  for (const auto& p : points) {
    const sea::Surface s = sea::at(sea, p[0], p[1], kDeep);
    EXPECT_EQ(s.point, (Vec3{p[0], 0, p[1]}));
    EXPECT_EQ(s.normal, (Vec3{0, kOne, 0}));
  }
}

TEST(SeaAt, shallow_water_calms_the_waves) {
  Sea sea;
  sea::make(sea, 0, kWindSeven, 0, 0, 0, 0, 0);
  sea.time = 300;
  // One more than a quarter of the wave length. At that depth or more, the height equals the
  // height at kNumMax depth, that is, full deep-water height.
  const Num quarter = sea.waveLength / 4 + 1;
  bool waves = false;
  for (Num z = 0; z < 40 * kOne; z += 3 * kOne) {
    // Zero depth flattens the surface entirely, normal included.
    const sea::Surface flat = sea::at(sea, 1000, z, 0);
    EXPECT_EQ(flat.point.y, 0) << z;
    EXPECT_EQ(flat.normal, (Vec3{0, kOne, 0})) << z;
    const sea::Surface full = sea::at(sea, 1000, z, quarter);
    EXPECT_EQ(full.point.y, sea::at(sea, 1000, z, kNumMax).point.y) << z;
    const sea::Surface half = sea::at(sea, 1000, z, quarter / 2);
    // Half the quarter depth gives at most half the full height, with 64 units (about 1.6 cm)
    // allowed for rounding.
    EXPECT_LE(std::abs(half.point.y), std::abs(full.point.y) / 2 + 64) << z;
    // At least one sample must have a nonzero full height, or the checks above would pass on a
    // flat sea.
    waves = waves || full.point.y != 0;
  }
  EXPECT_TRUE(waves);
}

// A lone swell from the north, 40 m long and 2 m high: deep-water waves of that length run
// at 7.9 m/s.
Sea swell() {
  Sea sea;
  // With no wind, the sea holds only the swell, as the swell test's "alone" case counts one wave.
  sea::make(sea, 0, 0, 0, 0, 0, 2 * kOne, 40 * kOne);
  return sea;
}

TEST(SeaAt, a_swell_travels_at_its_speed_the_way_it_runs) {
  Sea sea = swell();
  const Num run = 32358;  // 7.9 m in a second
  Num low = kNumMax, high = -kNumMax;
  for (Num z = 0; z < 40 * kOne; z += 2 * kOne) {
    // The two times are 60 ticks apart, the second that run covers.
    sea.time = 600;
    const Num before = sea::at(sea, 0, z, kDeep).point.y;
    low = before < low ? before : low;
    high = before > high ? before : high;
    sea.time = 660;
    // The height at z + run a second later must equal the height at z now, within 160 units (about
    // 4 cm).
    EXPECT_NEAR(sea::at(sea, 0, z + run, kDeep).point.y, before, 160) << z;
  }
  // The spread over the samples checks that the swell keeps most of its 2 m from crest to trough.
  EXPECT_GT(high - low, 3 * kOne / 2) << "crest to trough near 2 m";
}

TEST(SeaAt, finds_the_height_over_the_point_not_over_the_drifted_particle) {
  Sea sea = swell();
  sea.time = 100;
  for (Num z = 0; z < 40 * kOne; z += 2 * kOne) {
    // moved gives where the water that rests at (0, z) has drifted and how high it stands. at() is
    // then asked at the drifted x and z, so the two heights must agree within 40.
    const sea::Surface particle = sea::moved(sea, 0, z, kOne);
    const sea::Surface over = sea::at(sea, particle.point.x, particle.point.z, kDeep);
    EXPECT_NEAR(over.point.y, particle.point.y, 40) << z;
    // The unit normal leans the way the unnormalised one does.
    const Num l = length(over.normal);
    // The normal from at() is normalised to kOne within 8.
    EXPECT_NEAR(l, kOne, 8) << z;
    EXPECT_EQ(over.normal.z > 0, particle.normal.z > 0) << z;
  }
}

TEST(SeaAt, time_past_the_counters_wrap_moves_on_by_a_tick) {
  Sea sea;
  // Wind from 30 degrees at 40 m/s plus a 3 m, 120 m swell from 200 degrees: the eight wind waves
  // and the swell, nine in all.
  sea::make(sea, 30 * kOne, 40 * kOne, 0, 0, 200 * kOne, 3 * kOne, 120 * kOne);
  ASSERT_EQ(sea.count, 9);
  // Starts 16 ticks before the u32 wrap and ends 16 after. At 0xFFFFFFFF, t + 1 wraps to 0.
  for (u32 t = 0xFFFFFFF0u; t != 0x10u; ++t) {
    sea.time = t;
    const Num now = sea::at(sea, 5 * kOne, -7 * kOne, kDeep).point.y;
    sea.time = t + 1;
    const Num next = sea::at(sea, 5 * kOne, -7 * kOne, kDeep).point.y;
    // A tick moves the height by at most 1/8 m, so a jump at the wrap would fail here.
    EXPECT_LE(std::abs(next - now), kOne / 8) << t;
  }
}

}  // namespace
}  // namespace vk
