// Gerstner waves: each water particle turns on a circle as a wave passes, so the crests
// sharpen and the troughs flatten. The wind's eight waves spread about its direction with
// lengths, speeds and heights as shares of a peak wave sized by the wind; a swell may come
// from elsewhere. Every product is a Num product (64-bit intermediate), every sum wraps.
#include "engine/look/sea.h"

#include "engine/physics/player.h"

namespace vk {
namespace sea {

namespace {

constexpr Num kTwoPi = 25736;
constexpr Num kMostWind = 40 * kOne;  // m/s
constexpr Num kLeastLength = 205;     // 0.05 m
constexpr Num kLeastWaveLength = 41;  // 0.01 m
constexpr Num kDeepSpeed = 252471;    // 2 pi g: sqrt(2 pi g / L) radians a second
constexpr Num kPeakOverWind = 35237;  // 0.877 g: the peak's frequency times the wind
constexpr Num kSlowWind = 2049;       // below 0.5 m/s the peak follows its length
constexpr Num kLeastFrequency = 7;    // slower waves stand still
constexpr Num kOverTwoPi = 652;       // 1 / 2 pi
constexpr i32 kTurnsToSpeed = 17476;  // cycles a second to angle units a tick, << 16
constexpr i32 kSwellPhase = 0x2c000000;
constexpr Num kFlattest = 819;  // the normal's least upward part before normalising

Num most(Num a, Num b) {
  return a > b ? a : b;
}

i32 speedOf(Num frequency) {
  if (frequency < kLeastFrequency) return 0;
  return wrapMul(mulNum(frequency, kOverTwoPi), kTurnsToSpeed);
}

}  // namespace

// Length, frequency and amplitude shares of the peak; direction in degrees from the wind;
// phase in angle units / 16.
constexpr Share kShares[8] = {
    {5805, 3441, 467, 0, 532},    {4538, 3891, 700, -17, 2908}, {3715, 4301, 747, 21, 1516},
    {2992, 4792, 521, -32, 3768}, {2351, 5407, 442, 38, 2253},  {1773, 6226, 388, -50, 328},
    {1293, 7291, 312, 57, 2703},  {929, 8602, 237, -68, 1188},
};

void make(Sea& sea, Num windFrom, Num windSpeed, Num waveHeight, Num waveLength, Num swellFrom,
          Num swellHeight, Num swellLength) {
  sea.count = 0;
  for (Sea::Wave& w : sea.waves) w = {};
  const Num v = windSpeed < 0 ? 0 : windSpeed > kMostWind ? kMostWind : windSpeed;
  const Angle a = player::degrees(windFrom);
  const Num sa = sin(a), ca = cos(a);
  sea.windSpeed = v;
  sea.windX = v > 0 ? wrapNeg(sa) : 0;
  sea.windZ = v > 0 ? ca : 0;

  // The wind sea's size: by the wind (1 m high and 41 m long at 7 m/s) unless given.
  const bool given = waveHeight >= 1;
  Num height = waveHeight, length = waveLength;
  if (!given) {
    const Num b = mulNum(v, v);
    height = mulNum(b, 88);
    if (waveLength <= 0) length = b < 248 ? kLeastLength : mulNum(b, 3410);
  } else if (waveLength <= 0) {
    // 64 bits: a height above 13,000 m would carry 38 times it past 32.
    const i64 l = i64{38} * height;
    length = l > kNumMax ? kNumMax : most(static_cast<Num>(l), kLeastLength);
  }
  sea.waveHeight = height;
  sea.waveLength = length;
  const Num peak = v < kSlowWind ? sqrt(divNum(kDeepSpeed, most(length, kLeastLength)))
                                 : divNum(kPeakOverWind, v);
  sea.peakFrequency = peak;

  if (height >= 1 && (given || v > 0)) {
    // Stronger winds make steeper seas: 0.36 of the crest budget in a breeze, 0.70 in a gale.
    const Num strength = v / 15 < kOne ? v / 15 : kOne;
    const Num budget = 1475 + mulNum(strength, 1393);
    for (const Share& s : kShares) {
      Sea::Wave& w = sea.waves[sea.count++];
      const Angle o = player::degrees(s.degrees * kOne);
      const Num co = cos(o), so = sin(o);
      w.dirX = wrapSub(wrapNeg(mulNum(sa, co)), mulNum(ca, so));
      w.dirZ = wrapSub(mulNum(ca, co), mulNum(sa, so));
      w.length = mulNum(length, s.length);
      w.amplitude = mulNum(height, s.amplitude);
      const Num ka = divNum(mulNum(kTwoPi, w.amplitude), most(w.length, kLeastWaveLength));
      w.steepness = ka == 0 ? 0 : divClamp(budget, wrapMul(8, ka), -kNumMax, kOne);
      w.speed = speedOf(mulNum(peak, s.frequency));
      w.phase = wrapShl(s.phase, 20);
    }
  }

  if (swellHeight >= 1 && swellLength >= 1) {
    Sea::Wave& w = sea.waves[sea.count++];
    const Angle b = player::degrees(swellFrom);
    w.dirX = wrapNeg(sin(b));
    w.dirZ = cos(b);
    w.length = swellLength;
    w.amplitude = swellHeight / 2;
    const Num ka = divNum(mulNum(kTwoPi, w.amplitude), swellLength);
    w.steepness = ka == 0 ? 0 : divClamp(1024, ka, -kNumMax, kOne);
    // A swell in a wind sea keeps pace with the wind's peak; alone it runs as deep water does.
    const Num frequency = v <= 2048 || length < 1 ? sqrt(divNum(kDeepSpeed, swellLength))
                                                  : mulNum(peak, sqrt(divNum(length, swellLength)));
    w.speed = speedOf(frequency);
    w.phase = kSwellPhase;
  }
}

Surface moved(const Sea& sea, Num x, Num z, Num calm) {
  Surface s{{x, 0, z}, {0, kOne, 0}};
  const int count = sea.count < 0 ? 0 : sea.count > Sea::kMaxWaves ? Sea::kMaxWaves : sea.count;
  const i32 time = static_cast<i32>(sea.time);
  for (int i = 0; i < count; ++i) {
    const Sea::Wave& w = sea.waves[i];
    if (w.length <= 0) continue;
    // How far along its length the point lies, then the wave's angle there now.
    const Num along = wrapAdd(mulNum(x, w.dirX), mulNum(z, w.dirZ));
    const Num f = divNum(along % w.length, w.length);
    const Angle g = wrapSub(wrapMul(16, f), wrapAdd(wrapMul(w.speed, time), w.phase) >> 16);
    const Num amplitude = mulNum(w.amplitude, calm);
    const Num k = divNum(kTwoPi, w.length);
    const Num sn = sin(g), cs = cos(g);
    s.point.y = wrapAdd(s.point.y, mulNum(amplitude, cs));
    const Num drift = mulNum(mulNum(w.steepness, amplitude), sn);
    s.point.x = wrapSub(s.point.x, mulNum(w.dirX, drift));
    s.point.z = wrapSub(s.point.z, mulNum(w.dirZ, drift));
    const Num slope = mulNum(mulNum(k, amplitude), sn);
    s.normal.x = wrapAdd(s.normal.x, mulNum(w.dirX, slope));
    s.normal.z = wrapAdd(s.normal.z, mulNum(w.dirZ, slope));
    s.normal.y = wrapSub(s.normal.y, mulNum(w.steepness, mulNum(mulNum(k, amplitude), cs)));
  }
  return s;
}

Surface at(const Sea& sea, Num x, Num z, Num depth) {
  // Four times the depth over the peak length; past 32 bits it is past the length too.
  const Num length = most(sea.waveLength, kLeastLength);
  const i64 four = i64{4} * depth;
  const Num calm = four > kNumMax ? kOne
                   : four < 0     ? 0
                                  : divClamp(static_cast<Num>(four), length, 0, kOne);

  // The particle under (x, z) came from elsewhere: two corrections find it closely enough.
  const Surface p1 = moved(sea, x, z, calm);
  const Surface p2 =
      moved(sea, wrapSub(wrapAdd(x, x), p1.point.x), wrapSub(wrapAdd(z, z), p1.point.z), calm);
  const Surface p3 = moved(sea, wrapSub(wrapSub(wrapMul(3, x), p1.point.x), p2.point.x),
                           wrapSub(wrapSub(wrapMul(3, z), p1.point.z), p2.point.z), calm);
  const Num up = most(p3.normal.y, kFlattest);
  return {{x, p3.point.y, z}, normalize({p3.normal.x, up, p3.normal.z})};
}

}  // namespace sea
}  // namespace vk
