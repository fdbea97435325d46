// The sea: up to eight Gerstner waves raised by the wind and one swell, and the water's
// surface at a point and time. Floating things, rides and the terrain's own water read the
// same record so that they agree on the same sea. Integer only: every screen moves alike.
#pragma once

#include <cstddef>

#include "engine/core/fixed.h"

namespace vk {

struct Sea {
  static constexpr int kMaxWaves = 9;  // eight wind waves and a swell

  struct Wave {
    Num dirX = 0;  // unit direction of travel
    Num dirZ = 0;
    Num length = 0;     // metres, crest to crest
    Num amplitude = 0;  // metres, half crest to trough
    Num steepness = 0;  // 0..4096
    i32 speed = 0;      // cycles a second times 17476: (speed x ticks) >> 16 is an angle
    i32 phase = 0;      // an angle times 65536
  };

  i32 count = 0;  // waves in use, 0..9
  Wave waves[kMaxWaves];
  u32 time = 0;        // the tick the sea is sampled at, set by whoever samples it
  Num waveHeight = 0;  // the wind sea's significant height, crest to trough
  Num waveLength = 0;  // its peak wavelength
  Num windX = 0;       // unit direction the wind blows toward; zero in a calm
  Num windZ = 0;
  Num windSpeed = 0;      // metres a second, 0..40
  Num peakFrequency = 0;  // radians a second of the peak wave
  Num level = 0;          // world y of the still surface
  Num depth = 4096;       // the deepest water over the bed
  Num clarity = 12288;    // metres seen through
  Num foam = 4096;        // 0..4
  u8 shallowColour[3] = {64, 214, 200};
  u8 waterColour[3] = {46, 92, 132};
  // Read by the terrain and the renderer alone.
  u8 seabedColour[3] = {214, 200, 160};
  Mat34 placement;                   // the terrain's
  const u8* seabedPixels = nullptr;  // RGBA, null when none
  u16 seabedWidth = 0;
  u16 seabedHeight = 0;
  Num extent[4] = {0, 0, 4096, 4096};  // west, north, width, depth in the terrain's frame
};

static_assert(sizeof(Sea::Wave) == 28);
static_assert(offsetof(Sea, waves) == 4);
static_assert(offsetof(Sea, time) == 256);
static_assert(offsetof(Sea, waveHeight) == 260);
static_assert(offsetof(Sea, waveLength) == 264);
static_assert(offsetof(Sea, windX) == 268);
static_assert(offsetof(Sea, windZ) == 272);
static_assert(offsetof(Sea, windSpeed) == 276);
static_assert(offsetof(Sea, peakFrequency) == 280);
static_assert(offsetof(Sea, level) == 284);
static_assert(offsetof(Sea, depth) == 288);
static_assert(offsetof(Sea, clarity) == 292);
static_assert(offsetof(Sea, foam) == 296);
static_assert(offsetof(Sea, shallowColour) == 300);
static_assert(offsetof(Sea, waterColour) == 303);
static_assert(offsetof(Sea, seabedColour) == 306);

namespace sea {

// One wind wave's share of the peak wave: length, frequency and amplitude as Num, the turn
// from the wind in whole degrees, and the starting phase in angle units / 16.
struct Share {
  Num length;
  Num frequency;
  Num amplitude;
  i32 degrees;
  i32 phase;
};
extern const Share kShares[8];

// A surface point: point.y is the height above the sea's level.
struct Surface {
  Vec3 point;
  Vec3 normal;
};

// Fills the waves and the fields up to the peak frequency from the wind and swell, each
// "from" in compass degrees (-z north, +x east) the way it comes from; speeds in metres a
// second, heights and lengths in metres (0 to size them by the wind). The time, level,
// depth, clarity, foam and colours stay.
void make(Sea& sea, Num windFrom, Num windSpeed, Num waveHeight, Num waveLength, Num swellFrom,
          Num swellHeight, Num swellLength);

// Where the water particle at rest at (x, z) has moved at the sea's time, and the surface's
// normal there, not of unit length; calm (0..4096) scales every amplitude.
Surface moved(const Sea& sea, Num x, Num z, Num calm);

// The surface straight above (x, z) with its unit normal; the waves shrink where the water
// is shallower than a quarter of the peak wavelength.
Surface at(const Sea& sea, Num x, Num z, Num depth);

}  // namespace sea
}  // namespace vk
