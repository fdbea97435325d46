// The "sky" kind: stars made once from a table of real bright stars and a seeded scatter,
// turned to the local sky of the moment each draw; the moon's lit disc and halo; shooting
// stars started by the entity's seed word or the pad's first face button; and the pale star
// of thin and uneasy nights. All of it is one unlit, additive mesh placed at the eye.
#include "engine/look/sky.h"

#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"

namespace vk {

using namespace literals;

namespace {

// The brightest stars and those of the best-known figures: right ascension and declination
// as angles, and brightness.
struct BrightStar {
  // An angle in the same units as declination, passed with it to equatorial() to give the star's
  // fixed direction.
  i16 rightAscension;
  i16 declination;
  // Copied straight into Star::brightness, which sets the glow's size and strength in skyDraw.
  u8 brightness;
  // Every row of kBright holds 0 here.
  u8 zero;
};

// Star i for i below kBrightStars takes row i, so this table's length and kBrightStars must agree.
constexpr BrightStar kBright[kBrightStars] = {
    {18432, -3040, 254, 0},  {-26597, 3495, 220, 0},   {-14691, 7063, 218, 0},
    {14418, 8374, 217, 0},   {14309, -1493, 215, 0},   {20890, 947, 210, 0},
    {16166, 1347, 207, 0},   {-11332, 1620, 200, 0},   {12561, 3004, 198, 0},
    {-28890, -2039, 195, 0}, {-20507, -4806, 195, 0},  {21190, 5097, 191, 0},
    {-2840, -5389, 191, 0},  {-9039, 8247, 189, 0},    {27689, 2185, 186, 0},
    {20698, 5807, 181, 0},   {6909, 16257, 171, 0},    {14800, 1147, 179, 0},
    {15101, -55, 166, 0},    {15292, -218, 178, 0},    {15510, -346, 175, 0},
    {15838, -1766, 168, 0},  {30201, 11250, 175, 0},   {30119, 10267, 161, 0},
    {32495, 9776, 161, 0},   {-32058, 10377, 139, 0},  {-30310, 10194, 175, 0},
    {-28945, 9994, 166, 0},  {-27880, 8975, 173, 0},   {1857, 10286, 166, 0},
    {410, 10759, 163, 0},    {2594, 11050, 166, 0},    {3905, 10959, 154, 0},
    {5216, 11596, 137, 0},   {10349, 4387, 149, 0},    {-9912, 7336, 166, 0},
    {-12261, 5097, 144, 0},  {-31539, -11487, 199, 0}, {17476, -9594, 235, 0},
};

// Picked by Star::tint, which scatterStars draws as a value from 0 to 4; skyDraw still takes it
// modulo 5.
constexpr u8 kTints[5][3] = {
    {255, 255, 255}, {255, 236, 210}, {214, 228, 255}, {255, 214, 180}, {236, 240, 255},
};

// The same number as the schema's default for "seed".
constexpr u32 kDefaultSeed = 20901;
// Stands in for a seed of 0, because xorshift maps 0 to 0 and every star would then fall in the
// same place.
constexpr u32 kZeroSeed = 0x9e3779b9u;
constexpr Num kDome = 0x1f000;  // 31 m: the vertex format reaches 32
// A shooting star's life; skyStep counts it down once a tick and starts no other until it reaches
// 0.
constexpr i32 kStreakTicks = 26;
constexpr Num kStreakStartsBelow = 1024;
constexpr u16 kFirstButton = kPadA;
// One chance in this many per dark tick on a shower night, against one in kOdds on other nights.
constexpr int kShowerOdds = 420;
constexpr int kOdds = 2600;

// The peak nights of the year's meteor showers: month and day.
constexpr u8 kShowerNights[][2] = {
    {1, 3}, {1, 4}, {4, 22}, {8, 11}, {8, 12}, {8, 13}, {11, 17}, {11, 18}, {12, 13}, {12, 14},
};
constexpr u8 kThinDates[][2] = {{3, 15}, {8, 20}, {10, 31}, {12, 21}};

// The 13, 17, 5 shift generator: any non-zero state gives a non-zero state, and 0 stays 0.
u32 xorshift(u32 s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

u8 skyByte(i64 v) {
  return static_cast<u8>(clamp64(v, 0, 255));
}

Vec3 skyScaled(Vec3 v, Num s) {
  return {mulNum(v.x, s), mulNum(v.y, s), mulNum(v.z, s)};
}

Num skyDot(Vec3 a, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)), mulNum(a.z, b.z));
}

// Linear search of month and day pairs; the year is not compared.
bool onDate(const Moment& m, const u8 (*dates)[2], int count) {
  for (int i = 0; i < count; ++i) {
    if (m.month == dates[i][0] && m.day == dates[i][1]) return true;
  }
  return false;
}

// The point a fraction of the way from start toward end, back on the sphere.
Vec3 along(const SkyState& st, i64 fraction) {
  // The fraction is in parts of 4096 (the >>12): 0 gives the start, 4096 the end, 2048 the chord's
  // midpoint, which normalize pushes back out onto the sphere.
  const Vec3 d = wrapSub(st.streakEnd, st.streakStart);
  const Vec3 at = {low32(st.streakStart.x + ((d.x * fraction) >> 12)),
                   low32(st.streakStart.y + ((d.y * fraction) >> 12)),
                   low32(st.streakStart.z + ((d.z * fraction) >> 12))};
  return normalize(at);
}

// The moon's disc: rings about the centre lit by the phase, coloured from dark to bright.
void drawMoonDisc(Dyn& dyn, const Space& scene, Vec3 centre, i64 light, int mode) {
  const Moment& m = scene.moment;
  const int segments = mode == 0 ? 10 : 20;
  const int rings = mode == 0 ? 2 : 4;
  const int vertices = 1 + rings * segments;
  const int faces = segments + (rings - 1) * segments * 2;
  // Mode 0 needs 21 vertices and 30 faces, other modes 81 and 140; without room for all of them
  // the disc is left out.
  if (dyn.vertexCount + vertices > dyn.vertexRoom || dyn.faceCount + faces > dyn.faceRoom) return;
  const i64 c = cos(m.moonPhase);
  // The phase read as signed picks the lit side: from 0 up to half a turn lights +x, the other
  // half lights -x.
  const bool waxing = static_cast<i16>(m.moonPhase) >= 0;
  const Vec3 right = scene.eye.right, up = scene.eye.up;

  auto vertex = [&](Num x, Num y) {
    // The half-width of the unit disc at height y; the terminator sits at that width times the
    // phase's cosine.
    const i64 h =
        sqrt(static_cast<Num>(clamp64(kOne - ((static_cast<i64>(y) * y) >> 12), 0, kOne)));
    // Multiplying by 6 sharpens the edge, and the clamp plus 2048 turns it into a lit share from 0
    // to 4096.
    const i64 lit = clamp64(((waxing ? x : -x) - ((h * c) >> 12)) * 6, -2048, 2048) + 2048;
    const u8 r = skyByte(((((lit * 214) >> 12) + 22) * light) >> 12);
    const u8 g = skyByte(((((lit * 204) >> 12) + 26) * light) >> 12);
    const u8 b = skyByte(((((lit * 168) >> 12) + 40) * light) >> 12);
    // The disc's radius is half the length of the eye's right and up vectors.
    const Vec3 at = wrapAdd(centre, wrapAdd(skyScaled(right, x / 2), skyScaled(up, y / 2)));
    return dyn.point(at, r, g, b);
  };

  // The centre goes first and each ring's vertices follow in order, which is what `at` counts on.
  const u16 first = vertex(0, 0);
  for (int ring = 1; ring <= rings; ++ring) {
    const Num q = ring * kOne / rings;
    for (int k = 0; k < segments; ++k) {
      const Angle b = k * 65536 / segments;
      vertex(mulNum(cos(b), q), mulNum(sin(b), q));
    }
  }
  auto at = [&](int ring, int k) {
    // The modulo closes each ring by joining its last segment back to its first vertex.
    return static_cast<u16>(first + 1 + (ring - 1) * segments + k % segments);
  };
  for (int k = 0; k < segments; ++k) dyn.tri(first, at(1, k), at(1, k + 1));
  // Each band between neighbouring rings is filled as two triangles per segment.
  for (int ring = 1; ring < rings; ++ring) {
    for (int k = 0; k < segments; ++k) {
      dyn.tri(at(ring, k), at(ring + 1, k), at(ring + 1, k + 1));
      dyn.tri(at(ring, k), at(ring + 1, k + 1), at(ring, k + 1));
    }
  }
}

}  // namespace

Num moonFullness(const Moment& moment) {
  // Adding a quarter turn makes this (1 - cos phase) / 2: phase 0 gives 0, half a turn gives kOne.
  return (kOne - sin(moment.moonPhase + 16384)) >> 1;
}

bool thinNight(const Moment& moment) {
  // Phases within about 4000 of 0 on either side wrap around the 16-bit turn, so both ends count
  // as thin.
  if (moment.moonPhase <= 3999 || moment.moonPhase >= 61537) return true;
  if ((moment.dailySeed & 3u) == 0) return true;
  return onDate(moment, kThinDates, sizeof(kThinDates) / sizeof(kThinDates[0]));
}

void skyColours(const Moment& moment, u8 top[3], u8 bottom[3]) {
  const i64 d = moment.daylight;
  // d times (kOne - d) peaks at mid daylight: d = 2048 gives (2048 * 2048) >> 10 = 4096, and the
  // mask clears the two low bits.
  const i64 twilight = (((kOne - d) * d) >> 10) & ~i64{3};
  const i64 t1 = (twilight * 2458) >> 12, t2 = (twilight * 3482) >> 12;
  // The moon adds light only while it is above the horizon, in step with its fullness and the
  // dark.
  const i64 moon = moment.moon.y <= 0 ? 0 : (moonFullness(moment) * (kOne - d)) >> 12;
  struct Channel {
    int base, byDay, target, moon;
  };
  constexpr Channel kTop[3] = {{3, 55, 30, 7}, {5, 103, 40, 7}, {16, 180, 92, 14}};
  constexpr Channel kBottom[3] = {{10, 140, 214, 10}, {14, 170, 122, 10}, {34, 192, 70, 18}};
  // Each channel starts from a daylight blend of base and byDay, is pulled toward target by the
  // twilight share, and then gains the moon's light.
  auto channel = [&](const Channel& c, i64 pull) {
    const i64 base = clamp64(c.base + ((c.byDay * d) >> 12), 0, 255);
    const i64 pulled = clamp64(base + (((c.target - base) * pull) >> 12), 0, 255);
    return skyByte(pulled + ((c.moon * moon) >> 12));
  };
  for (int i = 0; i < 3; ++i) {
    top[i] = channel(kTop[i], t1);
    bottom[i] = channel(kBottom[i], t2);
  }
}

void scatterStars(Star* stars, u32 seed) {
  // The sequence of draws is fixed, so a seed always gives the same sky; adding a draw would move
  // every later star.
  u32 s = seed == 0 ? kZeroSeed : seed;
  for (int i = 0; i < kStars; ++i) {
    Star& star = stars[i];
    star = Star{};
    if (i < kBrightStars) {
      star.direction = equatorial(kBright[i].rightAscension, kBright[i].declination);
      star.brightness = kBright[i].brightness;
    } else {
      // Uniform over the sphere: an even height and an even turn about the pole.
      s = xorshift(s);
      // s >> 20 keeps 12 bits (0 to 4095); doubling and taking away kOne spreads the height evenly
      // along the pole.
      const i64 z = static_cast<i64>(s >> 20) * 2 - kOne;
      const i64 r = sqrt(static_cast<Num>(kOne - ((z * z) >> 12)));
      s = xorshift(s);
      const Angle a = static_cast<Angle>(s >> 16);
      star.direction = {low32((r * cos(a)) >> 12), low32((r * sin(a)) >> 12), static_cast<Num>(z)};
      s = xorshift(s);
      // v from 0 to 5 (6 in 100) gives 150 to 199, v from 6 to 29 gives 105 to 144, and the rest
      // get 64 to 103.
      const u32 v = (s >> 8) % 100;
      s = xorshift(s);
      const u32 w = s >> 8;
      star.brightness = static_cast<u8>(v <= 5    ? 150 + w % 50
                                        : v <= 29 ? 105 + w % 40
                                                  : 64 + w % 40);
    }
    // Tint and twinkle are drawn for every star, the table's stars included.
    s = xorshift(s);
    star.tint = static_cast<u8>((s >> 8) % 5);
    s = xorshift(s);
    star.twinkle = static_cast<u8>((s >> 8) & 255);
  }
}

void skyMake(Space& scene, Entity& sky) {
  SkyState& st = *static_cast<SkyState*>(sky.state);
  st = SkyState{};
  // Without an arena, or when take returns null, stars stays null and skyDraw draws nothing.
  st.stars = scene.arena != nullptr
                 ? static_cast<Star*>(scene.arena->take(sizeof(Star) * kStars, 4))
                 : nullptr;
  if (st.stars == nullptr) return;

  // The seed is read only here, so later changes to it have no effect until the sky is made again.
  scatterStars(st.stars, static_cast<u32>(sky.props.integer("seed"_h, kDefaultSeed)));
}

void skyStep(Space& scene, Entity& sky, u16 pressed) {
  SkyState& st = *static_cast<SkyState*>(sky.state);
  if (st.streakTicks > 0) --st.streakTicks;
  if (scene.moment.daylight >= kStreakStartsBelow || st.streakTicks > 0) return;

  const int count = sizeof(kShowerNights) / sizeof(kShowerNights[0]);
  const u32 odds = onDate(scene.moment, kShowerNights, count) ? kShowerOdds : kOdds;
  sky.seed = xorshift(sky.seed);
  // A press of the first button starts a streak whatever the odds, but only when it is dark enough
  // and no streak is running.
  if ((pressed & kFirstButton) == 0 && (sky.seed >> 8) % odds != 0) return;

  st.streakTicks = kStreakTicks;
  const u32 s1 = xorshift(sky.seed), s2 = xorshift(s1), s3 = xorshift(s2);
  // Subtracting 4096 * 2253 centres the sum of two 12-bit draws on zero, so starts gather about x
  // = 0.
  const i64 startX = ((static_cast<i64>((s1 >> 20) + (s2 >> 20)) * 2253) - 0x8cd000) >> 12;
  const i64 startY = ((static_cast<i64>(s3 >> 20) * 1434) >> 12) + 1843;
  st.streakStart = normalize({static_cast<Num>(startX), static_cast<Num>(startY), 3277});
  const u32 s4 = xorshift(s3), s5 = xorshift(s4), s6 = xorshift(s5);
  const i64 endX =
      st.streakStart.x + ((static_cast<i64>((s4 >> 20) + (s5 >> 20)) * 1229 - 0x4cd000) >> 12);
  // The end always lies lower than the start, by at least 492 before normalizing.
  const i64 endY = st.streakStart.y - ((static_cast<i64>(s6 >> 20) * 737) >> 12) - 492;
  st.streakEnd = normalize({static_cast<Num>(endX), static_cast<Num>(endY), st.streakStart.z});
  // Keeping the last draw lets the next roll carry on the same chain.
  sky.seed = s6;
}

void skyDraw(Space& scene, Entity& sky, Frame& frame, Arena& arena, int mode) {
  const SkyState& st = *static_cast<const SkyState*>(sky.state);
  if (st.stars == nullptr) return;
  const int n = mode == 0 ? 120 : mode == 1 ? 300 : kStars;
  Dyn dyn;
  // If the arena cannot hold the vertices and faces, nothing is drawn this frame.
  if (!dyn.begin(arena, 5 * n + 80, 4 * n + 80)) return;

  const Moment& m = scene.moment;
  const Num dome = sky.props.num("dome"_h, kDome);
  const Vec3 right = scene.eye.right, up = scene.eye.up;
  const i64 dark = kOne - m.daylight;
  const i64 night = (dark * dark) >> 12;
  const bool blotted = scene.uneaseTicks > 0;
  const Vec3 occluder = blotted ? scene.occluder() : Vec3{};

  for (int i = 0; i < n; ++i) {
    const Star& star = st.stars[i];
    const Vec3 d = skyDirection(m, star.direction);
    // Only directions with y of at least 82 and z of at least 819 are drawn.
    if (d.y < 82 || d.z < 819) continue;
    // Stars fade in near the horizon: at y of 512 or more the factor is full.
    const i64 altitude = clamp64(8 * static_cast<i64>(d.y), 0, kOne);
    const u32 angle = (star.twinkle + 150u) * scene.tick + star.twinkle * 256u;
    // This stays between about 2294 and 4096, so a star dims by at most roughly 44 % as it
    // twinkles.
    const i64 twinkle = ((sin(static_cast<Angle>(angle & 0xFFFFu)) * 901) >> 12) + 3195;
    i64 light = (((altitude * night) >> 12) * twinkle) >> 12;
    if (blotted) {
      const i64 near = skyDot(d, occluder);
      // At a dot of 4063 or more the star is gone; each step below adds 90, so by 4017 it is at
      // full strength.
      light = (light * clamp64((4063 - near) * 90, 0, kOne)) >> 12;
    }
    if (light < 123) continue;
    // Brightness 255 gives 1685; mode 0 scales that by 0x14cd / 4096, about 1.3.
    Num size = star.brightness * 5 + 410;
    if (mode == 0) size = (size * 0x14cd) >> 12;
    const i64 strength = light * star.brightness / 255;
    const u8* tint = kTints[star.tint % 5];
    dyn.glow(skyScaled(d, dome), skyScaled(right, size), skyScaled(up, size),
             skyByte((tint[0] * strength) >> 12), skyByte((tint[1] * strength) >> 12),
             skyByte((tint[2] * strength) >> 12), 4);
  }

  // The pale star, fixed in the scene's frame, pulsing about every 45 seconds.
  if (night > 2048 && (thinNight(m) || scene.unease > 0)) {
    const u32 pulse = scene.tick * 24u + 16384u;
    // The pulse term runs from 0 to 4096 before scaling, and unease adds on top of it.
    const i64 g = ((static_cast<i64>(scene.unease) * 2253) >> 12) +
                  (((2048 - sin(static_cast<Angle>(pulse & 0xFFFFu)) / 2) * 1843) >> 12);
    // This direction is not passed through skyDirection, so the pale star holds still while the
    // others turn.
    const Vec3 at = {mulNum(dome, -688), mulNum(dome, 2408), mulNum(dome, 3240)};
    dyn.glow(at, skyScaled(right, 819), skyScaled(up, 819), skyByte((g * 170) >> 12),
             skyByte((g * 255) >> 12), skyByte((g * 190) >> 12), 4);
  }

  // The shooting star: a bright head narrowing to a dark tail.
  if (st.streakTicks > 0 && dyn.vertexCount + 3 <= dyn.vertexRoom && dyn.faceCount < dyn.faceRoom) {
    // f falls from kOne to near 0 over the streak; at half its life the head is at the chord's
    // midpoint.
    const i64 f = static_cast<i64>(st.streakTicks) * kOne / kStreakTicks;
    const Vec3 head = skyScaled(along(st, kOne - f), dome);
    // The tail starts at the start point and only begins to move once f drops below 2867.
    const Vec3 tail = skyScaled(along(st, f < 2867 ? 2867 - f : 0), dome);
    const Vec3 width = skyScaled(up, 246);
    const u16 a = dyn.point(wrapAdd(head, width), 255, 250, 230);
    const u16 b = dyn.point(wrapSub(head, width), 255, 250, 230);
    const u16 c = dyn.point(tail, 0, 0, 0);
    dyn.tri(a, b, c);
  }

  // The moon, when it is up or just below the horizon and toward the front.
  if (m.moon.y >= -204 && m.moon.z >= 411) {
    const Vec3 centre = skyScaled(m.moon, dome);
    // The disc keeps a floor of 1434 even in daylight and gets brighter as night deepens.
    const i64 light = ((night * 2662) >> 12) + 1434;
    const i64 full = moonFullness(m);
    // The halo is drawn only when the night and the fullness are both past their thresholds.
    if (night >= 820 && full >= 615) {
      dyn.glow(centre, skyScaled(right, 9830), skyScaled(up, 9830), skyByte((full * 34) >> 12),
               skyByte((full * 38) >> 12), skyByte((full * 52) >> 12), 8);
    }
    drawMoonDisc(dyn, scene, centre, light, mode);
  }

  // addDyn may return null, so the placement below is set only when an instance was made.
  Instance* in = parts::addDyn(frame, dyn, kUnlit | kAdditive,
                               static_cast<i16>(sky.props.integer("bias"_h, 0)));
  // The sky keeps its distance wherever the camera goes.
  if (in != nullptr) in->placement.t = scene.eye.point;
}

namespace schema {

// The help shown for the kind.
constexpr char kSkyHelp[] =
    "The night sky: the stars where they really are, the moon as it really is, and shooting "
    "stars.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kSky[kSkyRows] = {
    {"dome", kTypeNumber, 0, 0, "", "31",
     "Metres away that the stars and moon are drawn; at most about 32."},
    {"seed", kTypeWhole, 0, 0, "", "20901",
     "Scatters the fainter stars, read when it is made; 0 is taken as another seed."},
    {"bias", kTypeWhole, 0, 0, "", "0", "Nudges where it falls in the drawing order."},
};

}  // namespace schema
}  // namespace vk
