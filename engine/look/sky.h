// The "sky" kind: the night sky of the scene's calendar moment. Stars fixed on the celestial
// sphere turned to the local sky, the moon as a lit disc in its phase, shooting stars that
// come more often on the nights of the year's meteor showers, and one pale star out of place
// on thin nights or while the scene is uneasy. Also the small calendar functions other kinds
// share: the sky's colours, how full the moon is, and which nights are thin.
#pragma once

#include <cstddef>

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct Moment;

constexpr int kStars = 560;
constexpr int kBrightStars = 39;

// One star on the celestial sphere.
struct Star {
  Vec3 direction;  // unit, equatorial
  u8 brightness;
  u8 tint;     // 0..4
  u8 twinkle;  // phase
  u8 zero;
};
static_assert(sizeof(Star) == 16);

// The sky's state block, zeroed when it is made.
struct SkyState {
  Star* stars;       // kStars in the scene's arena; null when there was no room
  i32 streakTicks;   // of the shooting star in flight, 26 down to 0
  Vec3 streakStart;  // unit, where it starts
  Vec3 streakEnd;    // unit, toward where it goes
};
static_assert(sizeof(SkyState) == 40);

// The kind's hooks.
void skyMake(Space& scene, Entity& sky);
void skyStep(Space& scene, Entity& sky, u16 pressed);
void skyDraw(Space& scene, Entity& sky, Frame& frame, Arena& arena, int mode);

// The 560 stars of a seed: the table's bright stars, then the scatter. A seed of 0 is taken
// as 0x9e3779b9, which xorshift can step.
void scatterStars(Star* stars, u32 seed);

// The sky's gradient at the moment: top and bottom RGB.
void skyColours(const Moment& moment, u8 top[3], u8 bottom[3]);
// 0 at new moon .. 4096 at full.
Num moonFullness(const Moment& moment);
// Near new moon, one day in four by the daily seed, and four dates of the year.
bool thinNight(const Moment& moment);

namespace schema {
constexpr int kSkyRows = 3;
extern const char kSkyHelp[];
extern const PropRow kSky[kSkyRows];
}  // namespace schema

}  // namespace vk
