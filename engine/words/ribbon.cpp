// The ribbon kind. Every formula is integer: a product of two fractions is their 64-bit
// product shifted right 12, a share c / n is c * 4096 / n, and a colour times fractions is
// its bytes times their product; the sparks' lives come from u32 mixing of the tick.
#include "engine/words/ribbon.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/words/wide.h"

namespace vk {

using namespace literals;

namespace schema {

constexpr char kRibbonHelp[] =
    "Light across the screen in the colour of the month, brighter by day: a hairline with a "
    "glow and rising sparks, or a few bands that swing. It can tint the backdrop too.";

// The defaults written in these rows match the constants below, which are the values used when a
// property is absent; the row count must equal kRibbonRows.
constexpr PropRow kRibbon[kRibbonRows] = {
    {"style", kTypeChoice, 0, 0, "glow|waves", "glow", "Which ribbon."},
    {"width", kTypeNumber, 0, 0, "", "5", "How wide, in metres."},
    {"height", kTypeNumber, 0, 0, "", "0.22",
     "How far it moves (glow: and how high its sparks go)."},
    {"sparks", kTypeWhole, 0, 0, "", "9", "Glow: sparks at once (0 to 24)."},
    {"sparkColour", kTypeColour, 0, 0, "", "[232, 169, 90]", "Glow: the sparks' colour."},
    {"colour", kTypeColour, 0, 0, "", "", "Its colour instead of the month's."},
    {"strips", kTypeWhole, 0, 0, "", "3", "Waves: how many (1 to 6)."},
    {"thickness", kTypeNumber, 0, 0, "", "0.12", "Waves: how thick each is."},
    {"backdrop", kTypeFlag, 0, 0, "", "1", "1: it colours what is behind everything too."},
    {"appear", kTypeNumber, 0, 0, "", "0", "When it comes, in scene seconds."},
    {"fadeIn", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to come."},
    {"until", kTypeNumber, 0, 0, "", "", "When it goes, in scene seconds; none: it stays."},
    {"fadeOut", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to go."},
    {"bias", kTypeWhole, 0, 0, "", "8", "Drawing-order nudge on screens without a depth buffer."},
};

}  // namespace schema

namespace ribbonColour {
// The table is indexed by month minus one. ribbonColourOf also reads the entry after the current
// month, wrapping from December to January.
const u8 month[12][3] = {
    {200, 200, 215}, {215, 195, 90},  {110, 175, 70}, {225, 125, 165},
    {50, 160, 70},   {170, 110, 210}, {40, 175, 195}, {50, 100, 210},
    {140, 80, 200},  {205, 140, 50},  {160, 95, 60},  {200, 60, 70},
};
}  // namespace ribbonColour

namespace {

constexpr Num kDefaultWidth = 5 * kOne;
constexpr Num kDefaultHeight = 901;     // 0.22
constexpr Num kDefaultThickness = 492;  // 0.12
constexpr int kDefaultSparks = 9;
// Sparks and strips are clamped to these limits, which also caps the vertex counts that ribbonDraw
// reserves.
constexpr int kMostSparks = 24;
constexpr int kDefaultStrips = 3;
constexpr int kMostStrips = 6;
constexpr int kRibbonDefaultBias = 8;
constexpr u8 kDefaultSpark[3] = {232, 169, 90};
constexpr u8 kBlack = 0;

constexpr i64 kNight = 2253;        // 0.55: the light at night
constexpr i64 kDayExtra = 1843;     // 0.45 more by full day
constexpr i64 kSkyTopBase = 123;    // 0.03
constexpr i64 kSkyTopShown = 901;   // 0.22
constexpr i64 kSkyBottom = 205;     // 0.05
constexpr i64 kLighten = 1843;      // 45 % toward white
constexpr i64 kSparkToward = 1229;  // 30 %

// The value is clamped before narrowing, so overshoots saturate at 0 or 255 instead of wrapping.
u8 byte(i64 v) {
  return static_cast<u8>(clamp64(v, 0, 255));
}

// Each byte times a fraction (4096 = 1), held to 0..255.
void times(const u8* rgb, i64 k, u8* out) {
  for (int c = 0; c < 3; ++c) out[c] = byte((rgb[c] * k) >> 12);
}

// Each channel moves share/4096 of the way toward target. A spark channel of 232 moved toward
// white by 1229 gives 232 + (23 * 1229 >> 12) = 238.
void toward(const u8* rgb, const u8* target, i64 share, u8* out) {
  for (int c = 0; c < 3; ++c) out[c] = byte(rgb[c] + (((target[c] - rgb[c]) * share) >> 12));
}

// Only the low 16 bits are kept as the angle, so large products of the tick wrap around instead of
// leaving the Angle's range.
Num sinOf(i64 angle) {
  return sin(static_cast<Angle>(angle & 0xFFFF));
}

// The result depends on x alone, so every screen at the same tick computes the same sparks.
u32 mix(u32 x) {
  x ^= x >> 15;
  x *= 739982445u;
  x ^= x >> 12;
  return x;
}

// The three points of a column, black above and below its coloured middle.
void column(Dyn& dyn, i64 x, i64 y, i64 h, i64 z, const u8* rgb) {
  // In additive drawing, black adds nothing, so the band fades to nothing at h above and below the
  // middle point.
  dyn.point({wide::held(x), wide::held(y + h), wide::held(z)}, kBlack, kBlack, kBlack);
  dyn.point({wide::held(x), wide::held(y), wide::held(z)}, rgb[0], rgb[1], rgb[2]);
  dyn.point({wide::held(x), wide::held(y - h), wide::held(z)}, kBlack, kBlack, kBlack);
}

// Four triangles from the column at `a` to the next.
void join(Dyn& dyn, u16 a) {
  // Points come three per column (top, middle, bottom), so a+3 to a+5 belong to the next column.
  // The four triangles fill the top-middle and middle-bottom strips, which means a column must
  // follow the one at a.
  const auto at = [a](int k) { return static_cast<u16>(a + k); };
  dyn.tri(at(0), at(3), at(1));
  dyn.tri(at(1), at(3), at(4));
  dyn.tri(at(1), at(4), at(2));
  dyn.tri(at(2), at(4), at(5));
}

// The share c / n of the way along, from -0.5 to 0.5, times the width.
i64 across(i64 width, i64 c, i64 n) {
  // c = 0 gives -width/2 and c = n gives +width/2. For width 20480, n 16 and c 4: 4 * 4096 / 16 -
  // 2048 = -1024, and times the width that is -5120.
  return wide::mul(width, c * kOne / n - kOne / 2);
}

void drawGlow(const Space& space, const Entity& e, Dyn& dyn, const u8* colour, Num shown,
              int mode) {
  const Props& p = e.props;
  const i64 width = p.num("width"_h, kDefaultWidth), height = p.num("height"_h, kDefaultHeight);
  const u32 tick = space.tick;
  // These column and rim counts must match what ribbonDraw reserved for the same mode.
  const i64 n = mode == 0 ? 16 : mode == 1 ? 32 : 64;
  const int rim = mode == 2 ? 8 : 4;
  // Sparks are clamped exactly as in ribbonDraw, which reserved room for this many.
  const int sparks =
      static_cast<int>(clamp64(p.integer("sparks"_h, kDefaultSparks), 0, kMostSparks));

  // Two broad glows under the line.
  const i64 below = -wide::mul(height, 1638), back = -819;
  u8 tint[3];
  // Each glow's brightness is the colour times a share times shown, so it fades with the entity.
  times(colour, wide::mul(983, shown), tint);
  // The two glow centres swing sideways on sines of the tick at different rates and phases, so
  // they drift apart and back together.
  dyn.glow({wide::held(-wide::mul(width, 410) + wide::mul(wide::mul(width, 492), sinOf(tick * 5u))),
            wide::held(below), wide::held(back)},
           {wide::held(wide::mul(width, 1393)), 0, 0}, {0, wide::held(wide::mul(height, 11469)), 0},
           tint[0], tint[1], tint[2], rim);
  times(colour, wide::mul(696, shown), tint);
  dyn.glow({wide::held(wide::mul(width, 328) +
                       wide::mul(wide::mul(width, 492), sinOf(tick * 8u + 30000u))),
            wide::held(below), wide::held(back)},
           {wide::held(wide::mul(width, 1065)), 0, 0}, {0, wide::held(wide::mul(height, 9011)), 0},
           tint[0], tint[1], tint[2], rim);

  // A soft band, then the hairline, along the line.
  u8 light[3];
  for (int c = 0; c < 3; ++c) light[c] = byte(colour[c] + (((255 - colour[c]) * kLighten) >> 12));
  // A slow pulse of 3482 ± 614 (out of 4096) is multiplied into every column's brightness.
  const i64 breath = 3482 + wide::mul(614, sinOf(tick * 9u));
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 draws the broad soft band; pass 1 draws the lightened hairline, which is thinner in
    // modes other than 0.
    const i64 h = pass == 0 ? 287 : mode == 0 ? 57 : 25;
    const i64 brightness = pass == 0 ? 901 : kOne;
    const u8* base = pass == 0 ? colour : light;
    const u16 first = dyn.vertexCount;
    for (i64 c = 0; c <= n; ++c) {
      // s runs over half a turn across the width, so s * s is 0 at both ends and full in the
      // middle, and the band tapers to black at its ends.
      const i64 s = sinOf(c * 32768 / n);
      const i64 w = wide::mul(wide::mul(wide::mul(wide::mul(s, s), shown), breath), brightness);
      // Each column's height follows a sine along the line whose phase slides with the tick, which
      // makes a travelling wave.
      const i64 y = wide::mul(wide::mul(height, 492), sinOf(c * 32768 / n + tick * 7u));
      u8 rgb[3];
      times(base, w, rgb);
      column(dyn, across(width, c, n), y, h, 0, rgb);
    }
    // n + 1 columns give n joins. first is read before the pass, so each pass joins only its own
    // columns.
    for (i64 c = 0; c < n; ++c) join(dyn, static_cast<u16>(first + 3 * c));
  }

  // Sparks, each living from the tick alone.
  u8 spark[3] = {kDefaultSpark[0], kDefaultSpark[1], kDefaultSpark[2]};
  p.rgb("sparkColour"_h, spark);
  const u8 white[3] = {255, 255, 255};
  u8 outer[3], inner[3];
  toward(spark, colour, kSparkToward, outer);
  toward(spark, white, kSparkToward, inner);
  const i64 base = mode == 0 ? 98 : 49;
  // A spark's life of 360 to 659 ticks and its start offset depend only on its index. u / life
  // counts the lives it has completed, so cycle changes once per life, and r then picks a fresh
  // place, rise and brightness for that life.
  for (u32 i = 0; i < static_cast<u32>(sparks); ++i) {
    const u32 k = i * 0x9E3779B1u;
    const u32 a = 0x7F4B6D31u + 64u * i + i / 4u, b = 0x7F4AD631u + 64u * i + i / 4u;
    const u32 life = mix(k ^ b) % 300u + 360u;
    const u32 u = tick + mix(a ^ k) % life;
    const u32 cycle = 977u * i + u / life;
    const u32 r = mix((cycle * 64u + cycle / 4u + 0x7F4AD7BCu) ^ (cycle * 0x9E3779B1u));
    // age climbs from 0 to just under 4096 over each life. age * 8 then stays below 32768, so
    // sinOf rises and falls back to 0 across the life, and the spark brightens and fades out.
    const i64 age = static_cast<i64>(u % life) * kOne / life;
    // The spark is spread over 3277/4096 of the width according to r, plus a small wobble from the
    // tick.
    const i64 x =
        wide::mul(wide::mul(3277, width), static_cast<i64>(r % 1000u) * kOne / 1000 - kOne / 2) +
        wide::mul(123, sinOf(u * 40u + r));
    const i64 rise = 4915 + static_cast<i64>((r >> 10) % 100u) * kOne / 100;
    // The spark starts at 819/4096 of the height and climbs by rise times age.
    const i64 y = wide::mul(height, wide::mul(rise, age) + 819);
    // The glow shrinks as the spark ages, down to 1 - 1638/4096 of its starting size at the end of
    // its life.
    const i64 d = wide::mul(base, kOne - wide::mul(1638, age));
    const i64 g =
        wide::mul(wide::mul(shown, sinOf(age * 8)), 2458 + 41 * static_cast<i64>((r >> 20) % 40u));
    u8 rgb[3];
    times(outer, wide::mul(1434, g), rgb);
    // Each spark gets two glows. The outer one is four times as wide and dimmed by 1434/4096 at z
    // 41; the inner one, in the whiter colour, sits at z 49.
    dyn.glow({wide::held(x), wide::held(y), 41}, {wide::held(4 * d), 0, 0},
             {0, wide::held(4 * d), 0}, rgb[0], rgb[1], rgb[2], rim);
    times(inner, g, rgb);
    dyn.glow({wide::held(x), wide::held(y), 49}, {wide::held(d), 0, 0}, {0, wide::held(d), 0},
             rgb[0], rgb[1], rgb[2], rim);
  }
}

void drawWaves(const Space& space, const Entity& e, Dyn& dyn, const u8* colour, Num shown, i64 n,
               i64 strips) {
  const Props& p = e.props;
  const i64 width = p.num("width"_h, kDefaultWidth), height = p.num("height"_h, kDefaultHeight);
  const i64 thickness = p.num("thickness"_h, kDefaultThickness);
  const u32 tick = space.tick;
  for (i64 j = 0; j < strips; ++j) {
    const i64 z = -328 * j;
    // Later strips are dimmer and further back. With 3 strips, strip j has fade (1 - j/4) * shown
    // and lies at z = -328 * j.
    const i64 fade = wide::mul(kOne - j * kOne / (strips + 1), shown);
    const u32 uj = static_cast<u32>(j);
    // Each strip has three phases that move with the tick at their own rates and directions. The
    // u32 sums may wrap, since sinOf reads only their low 16 bits.
    const u32 p1 = 9000u * uj + (11u * uj + 37u) * tick;
    const u32 p2 = 23000u * uj - (7u * uj + 23u) * tick;
    const u32 p3 = 15000u * uj + (5u * uj + 13u) * tick;
    const u16 first = dyn.vertexCount;
    for (i64 c = 0; c <= n; ++c) {
      const i64 t = c * 65536 / n;
      // y adds two sines of different wavelengths along the strip, and h breathes between
      // thickness * (2253 ± 1843) / 4096.
      const i64 y = wide::mul(height, wide::mul(2458, sinOf(p1 + (j + 1) * t / 2)) +
                                          wide::mul(1638, sinOf(p2 + (j + 3) * t / 4)));
      const i64 h = wide::mul(thickness, 2253 + wide::mul(1843, sinOf(p3 + t)));
      u8 rgb[3];
      // A sine over half a turn tapers each strip to black at both ends.
      times(colour, wide::mul(sinOf(c * 32768 / n), fade), rgb);
      column(dyn, across(width, c, n), y, h, z, rgb);
    }
    for (i64 c = 0; c < n; ++c) join(dyn, static_cast<u16>(first + 3 * c));
  }
}

}  // namespace

// The month is clamped so the table index stays in range. f = (day - 1) / 31 of 4096, so on day 16
// f = 1981 and the colour is about halfway to the next month's. A daylight of 0 gives kNight and a
// daylight of 4096 gives 4096. rgb is read last so that a given colour stands in for the computed
// one.
void ribbonColourOf(const Space& space, const Entity& e, u8 out[3]) {
  const Moment& now = space.moment;
  const int m = static_cast<int>(clamp64(now.month, 1, 12));
  const u8* self = ribbonColour::month[m - 1];
  const u8* next = ribbonColour::month[m % 12];
  const i64 f = (static_cast<i64>(now.day) * kOne - kOne) / 31;
  const i64 light = wide::mul(now.daylight, kDayExtra) + kNight;
  for (int c = 0; c < 3; ++c) {
    const i64 blended = clamp64(self[c] + wide::mul(next[c] - self[c], f), 0, 255);
    out[c] = byte(wide::mul(blended, light));
  }
  e.props.rgb("colour"_h, out);
}

void ribbonDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  u8 colour[3];
  ribbonColourOf(space, e, colour);
  const Num shown = parts::shown(space, e);
  const Props& p = e.props;

  // The backdrop follows the ribbon even while it is hidden.
  if (p.num("backdrop"_h, kOne) != 0) {
    const i64 top = wide::mul(shown, kSkyTopShown) + kSkyTopBase,
              bottom = wide::mul(shown, kSkyBottom);
    times(colour, top, frame.skyTop);
    times(colour, bottom, frame.skyBottom);
  }
  if (shown <= 0) return;

  Dyn dyn;
  // Any style other than waves draws the glow.
  if (p.name("style"_h, "glow"_h) == "waves"_h) {
    const i64 strips = clamp64(p.integer("strips"_h, kDefaultStrips), 1, kMostStrips);
    const i64 n = mode == 0 ? 16 : mode == 1 ? 28 : 48;
    // Each strip needs n + 1 columns of 3 points and 4n triangles, matching drawWaves. Mode 1 with
    // 3 strips reserves 261 points and 336 triangles.
    if (!dyn.begin(arena, static_cast<int>((3 * n + 3) * strips), static_cast<int>(4 * n * strips)))
      return;
    drawWaves(space, e, dyn, colour, shown, n, strips);
  } else {
    const i64 sparks = clamp64(p.integer("sparks"_h, kDefaultSparks), 0, kMostSparks);
    const i64 columns = mode == 0 ? 102 : mode == 1 ? 198 : 390;
    const i64 rim = mode == 2 ? 8 : 4;
    const i64 n = mode == 0 ? 16 : mode == 1 ? 32 : 64;
    // columns is 6n + 6, the points of the two passes. Each of the 2 + 2 * sparks glows takes rim
    // + 1 points and rim triangles, and the two passes take 8n triangles.
    if (!dyn.begin(arena, static_cast<int>(columns + (2 * sparks + 2) * (rim + 1)),
                   static_cast<int>(2 * sparks * rim + 8 * n + 2 * rim)))
      return;
    drawGlow(space, e, dyn, colour, shown, mode);
  }
  // The bias is clamped before narrowing to i16, so large whole numbers saturate instead of
  // wrapping.
  const i16 bias =
      static_cast<i16>(clamp64(p.integer("bias"_h, kRibbonDefaultBias), -32768, 32767));
  parts::addDyn(frame, dyn, kUnlit | kAdditive, bias);
}

}  // namespace vk
