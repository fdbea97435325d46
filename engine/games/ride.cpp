// The "ride" kind: cabins, chairs, boats and trains that go along a route by themselves. Where a
// ride is comes from the scene's tick alone, so every screen shows it in the same place without
// anything being sent; what it looks like is its children. Afloat over water it draws a foam
// wake behind it.
#include "engine/games/ride.h"

#include <algorithm>

#include "engine/characters/numbers.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/pieces.h"
#include "engine/look/sea.h"
#include "engine/physics/joints.h"
#include "engine/world/sea.h"

namespace vk::schema {

constexpr char kRideHelp[] =
    "Goes along a route by itself, round and round, in the same place on every screen: a cabin "
    "on its cable, a chair, a boat, a train. It looks like its children. Afloat, it draws a "
    "foam wake on the water behind it.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kRide[kRideRows] = {
    {"route", kTypeNumbers, 0, 3, "", "",
     "The points it goes along, in its parent's terms (64 at most), straight from each to the "
     "next."},
    {"speed", kTypeNumber, 0, 0, "", "5",
     "Metres a second along the route; the sign does not count."},
    {"start", kTypeNumber, 0, 0, "", "0",
     "How far along it is as the scene begins, 0 to 1 of one period."},
    {"loop", kTypeChoice, 0, 0, "round|back|again", "round",
     "round: from the last point back to the first; back: there and back again; again: back at "
     "the first at once."},
    {"face", kTypeFlag, 0, 0, "", "1", "1: its turn follows the way it is going (+z forward)."},
    {"wake", kTypeNumbers, 0, 0, "", "[12, 1.5]",
     "Afloat: the length (at most 30) and width (at most 8) of its foam wake, metres; 0 long: "
     "none."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

constexpr Num kSpeed = 20480;        // 5 m/s
constexpr i64 kSlowest = 41;         // units a second below which a ride goes no slower
constexpr i64 kFineSpeed = 0x7ffff;  // above this the fraction is formed from S / 4096
constexpr i64 kFineLeg = 0x7ffff;    // likewise for the fraction along a leg
constexpr i64 kStill = 5;            // a heading shorter than this (|x| + |z|) has no way

// The wake.
constexpr Num kWakeLength = 49152;    // 12 m
constexpr Num kWakeWidth = 6144;      // 1.5 m
constexpr Num kLongestWake = 122880;  // 30 m
constexpr Num kWidestWake = 32768;    // 8 m
constexpr Num kShortestWake = 410;    // 0.1 m
constexpr Num kSlowestWake = 205;     // 0.05 m/s
constexpr int kRows = 24;
constexpr int kColumns = 9;
constexpr int kWakeVertices = kRows * kColumns;                   // 216
constexpr int kWakeTriangles = (kRows - 1) * (kColumns - 1) * 2;  // 368
constexpr i64 kSpread = 1448;  // tan 19.5 degrees: how fast the wake widens going back
constexpr i64 kAcross[kColumns] = {-4096, -3604, -2949, -1229, 0, 1229, 2949, 3604, 4096};
constexpr i16 kWakeBias = -16;
constexpr u8 kWakeFlags = kAdditive | kWake;
static_assert(kWakeVertices * sizeof(Vertex) == 3456);
static_assert(kWakeTriangles * sizeof(Tri) == 2944);

RideState& rideStateOf(Entity& e) {
  return *static_cast<RideState*>(e.state);
}

i64 rideMagnitude(i64 v) {
  return v < 0 ? -v : v;
}

// The route's values, read whole (its count may pass 255), or null without a numbers route.
const Num* routeOf(const Entity& e, u32& words) {
  const Prop* p = e.props.find("route"_h);
  if (p == nullptr || p->type != kPropNumbers) return nullptr;
  words = p->words();
  return p->nums();
}

Vec3 pointOf(const Num* values, i64 i) {
  return {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
}

// The speed a ride goes at, in units a second: |speed|, and S, which is never below 41.
struct Pace {
  i64 s = 0;
  i64 S = 0;
};

Pace paceOf(const Entity& e) {
  Pace p;
  p.s = rideMagnitude(e.props.num("speed"_h, kSpeed));
  p.S = p.s >= 42 ? p.s : kSlowest;
  return p;
}

// Seconds (a Num, in 64 bits) to go `distance` at the pace: whole seconds times 4096 plus the
// fraction, formed from S / 4096 for fast rides so that r x 4096 stays small.
i64 secondsFor(i64 distance, const Pace& p) {
  const i64 q = distance / p.S, r = distance % p.S;
  const i64 frac = p.s <= kFineSpeed ? r * 4096 / p.S : r / (p.S / 4096);
  return q * 4096 + frac;
}

// Ticks in a time of seconds times 4096, formed in 64 bits.
i64 ticksIn(i64 seconds) {
  return seconds / 4096 * 60 + seconds % 4096 * 60 / 4096;
}

// x clamped to lo..hi.
i64 clampTo(i64 x, i64 lo, i64 hi) {
  return std::min(std::max(x, lo), hi);
}

}  // namespace

void rideMake(Space&, Entity& e) {
  rideStateOf(e) = RideState{};
}

void rideWhere(const Space& space, const Entity& e, const RideState& s, int ticksBack,
               Vec3& position, Vec3& heading) {
  position = {};
  heading = {};
  u32 words = 0;
  const Num* values = routeOf(e, words);
  if (values == nullptr || s.legs <= 0 || s.total <= 0 || s.points <= 0 || s.points > kRidePoints ||
      s.legs > s.points || words / 3 < static_cast<u32>(s.points)) {
    return;
  }
  const Pace pace = paceOf(e);
  const u32 loop = e.props.name("loop"_h, "round"_h);

  // One pass, in ticks; the way back of "back" takes as long again. Periods are 64-bit, as a
  // slow long route may take more than 2^31 ticks.
  i64 P = ticksIn(secondsFor(s.total, pace));
  if (P < 2) P = 1;
  const i64 period = loop == "back"_h ? 2 * P : P;

  const i64 start = clampTo(e.props.num("start"_h, 0), 0, kOne);
  const i64 low = period % 64;
  const i64 Q = period % (i64{1} << 25) - low;
  const u32 offset = static_cast<u32>(Q * start / 4096 + low * start / 4096);
  i64 g = static_cast<i64>(static_cast<u32>(space.tick + offset)) % period;
  if (ticksBack != 0) {
    const i64 back = ((i64{ticksBack} % period) + period) % period;
    g = (g + period - back) % period;
  }
  const bool forward = g < P;
  const i64 secs = forward ? g : period - g;

  const i64 t = secs / 60 * 4096 + secs % 60 * 4096 / 60;
  // S x t stays near 4096 x total; a product past 64 bits is past the end anyway.
  i64 d = t > INT64_MAX / pace.S ? s.total : pace.S * t / 4096;
  d = clampTo(d, 0, s.total);

  int leg = s.legs - 1;
  for (int i = 0; i + 1 < s.legs; ++i) {
    if (d > s.leg[i]) {
      d -= s.leg[i];
      continue;
    }
    leg = i;
    break;
  }
  const Vec3 from = pointOf(values, leg);
  const Vec3 to = pointOf(values, (leg + 1) % s.points);
  const i64 L = s.leg[leg];
  i64 f = 0;
  if (L > kFineLeg) {
    f = d / L * 4096 + d % L / (L / 4096);
  } else if (L > 0) {
    f = d * 4096 / L;
  }
  f = clampTo(f, 0, kOne);
  const auto along = [f](Num a, Num b) { return static_cast<Num>(a + ((f * (i64{b} - a)) >> 12)); };
  position = {along(from.x, to.x), along(from.y, to.y), along(from.z, to.z)};
  heading = forward ? wrapSub(to, from) : wrapSub(from, to);
}

void rideStep(Space& space, Entity& e, u16) {
  RideState& s = rideStateOf(e);
  u32 words = 0;
  const Num* values = routeOf(e, words);
  if (values == nullptr) return;

  u32 hash = 0;
  for (u32 i = 0; i < words; ++i) hash = hash * 31u + static_cast<u32>(values[i]);
  if (static_cast<i64>(words) != s.values || hash != s.routeHash) {
    s = RideState{};
    s.routeHash = hash;
    // A route has at most 65535 values, so its count fits.
    s.values = static_cast<i32>(words);
    s.points = static_cast<i32>(std::min<u32>(words / 3, kRidePoints));
    const u32 loop = e.props.name("loop"_h, "round"_h);
    if (words >= 6) s.legs = loop == "back"_h || loop == "again"_h ? s.points - 1 : s.points;
    // Summed in 64 bits and held at the largest Num, so a route of far-apart points never
    // wraps to a negative length.
    i64 total = 0;
    for (int i = 0; i < s.legs; ++i) {
      s.leg[i] = length(wrapSub(pointOf(values, (i + 1) % s.points), pointOf(values, i)));
      total = std::min<i64>(total + s.leg[i], kNumMax);
    }
    s.total = static_cast<Num>(total);
  }
  if (s.legs <= 0 || s.total <= 0) return;

  Vec3 position, heading;
  rideWhere(space, e, s, 0, position, heading);
  parts::putVec3(space, e, "at"_h, position);
  if (e.props.integer("face"_h, 1) != 0 &&
      rideMagnitude(heading.x) + rideMagnitude(heading.z) >= kStill) {
    parts::putComponent(space, e, "turn"_h, 0, joints::atan2Degrees(heading.x, heading.z));
  }
}

namespace {

// The noise's lattice value at a corner, 0..4095; its products wrap in 32 bits.
u32 lattice(u32 i, u32 j) {
  u32 a = (i + 0x7f4bf80fu) ^ 0xb415b0cau;
  a ^= a >> 15;
  a *= 0x2c1b3c6du;
  a ^= a >> 12;
  u32 w = (j * 0x9e3779b1u + a * 64u + a / 4u + 0x7f4a7c15u) ^ (a * 0x9e3779b1u);
  w ^= w >> 15;
  w *= 0x2c1b3c6du;
  return w >> 20;
}

// The foam's noise at a world point, in cells of 1.5 m, 819..4915.
i64 foamNoise(i64 x, i64 z) {
  const i64 u = (x * 2731) >> 12, v = (z * 2731) >> 12;
  const u32 i = static_cast<u32>(u >> 12), j = static_cast<u32>(v >> 12);
  const i64 fu = u & 4095, fv = v & 4095;
  const i64 l00 = lattice(i, j), l10 = lattice(i + 1, j);
  const i64 l01 = lattice(i, j + 1), l11 = lattice(i + 1, j + 1);
  const i64 near = l00 + (((l10 - l00) * fu) >> 12);
  const i64 far = l01 + (((l11 - l01) * fu) >> 12);
  const i64 n = near + (((far - near) * fv) >> 12);
  return clampTo((n * 5734) >> 12, 819, 4915);
}

// The weight of each column of one row B, from the row's fade and the sea's foam.
void columnWeights(int B, i64 F, i64 out[kColumns]) {
  const i64 K = 4096 - i64{B} * 4096 / (kRows - 1);
  const i64 c = std::min<i64>(3 * K, 4096) * K / 4096 * F;
  const i64 N = (clampTo(4 * K, 1638, 5734) - 1638) * (K * K / 4096) / 4096 * F / 4096;
  out[0] = out[8] = 0;
  out[1] = out[7] = c / 4096 * 3482 / 4096;
  out[2] = out[6] = N * 614 / 4096 + c / 16384;
  out[3] = out[5] = 2253 * N / 4096;
  out[4] = 3277 * N / 4096;
}

u8 foamGrey(i64 noise, i64 weight) {
  return static_cast<u8>(clampTo((noise - 819) * weight / 4096 * 255 / 4096, 0, 255));
}

// Where the ride was `distance` back along its path, with its heading, in world terms.
void backAlong(const Space& space, const Entity& e, const RideState& s, const Mat34& parent,
               const Pace& pace, i64 distance, Vec3& point, Vec3& heading) {
  const i64 ticks = secondsFor(distance, pace) * 60 / 4096;
  Vec3 p, h;
  rideWhere(space, e, s, static_cast<int>(ticks), p, h);
  point = apply(parent, p);
  heading = rotate(parent, h);
}

i16 unitsOf(i64 v) {
  return static_cast<i16>(clampTo(v >> 2, -32767, 32767));
}

}  // namespace

void rideDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int) {
  const RideState& s = rideStateOf(e);
  if (e.props.integer("afloat"_h, 0) == 0 || s.legs <= 0 || s.total <= 0) return;
  const Num rawLength = e.props.at("wake"_h, 0, kWakeLength);
  const Num rawWidth = e.props.at("wake"_h, 1, kWakeWidth);
  const Pace pace = paceOf(e);
  if (pace.s < kSlowestWake || rawLength < kShortestWake) return;
  const i64 length = clampTo(rawLength, 0, kLongestWake);
  const i64 width = clampTo(rawWidth, 0, kWidestWake);

  Mat34 parent;
  if (e.parent != 0) {
    const Entity* p = space.find(e.parent);
    if (p != nullptr && !space.placed(*p, parent)) return;
  }
  Vec3 here, ahead;
  rideWhere(space, e, s, 0, here, ahead);
  const Vec3 W = apply(parent, here);

  Sea sea;
  Vec3 local;
  Num depth = 0;
  if (!parts::seaUnder(space, W, sea, local, depth) || depth <= 0) return;

  auto* vertices = static_cast<Vertex*>(arena.take(kWakeVertices * sizeof(Vertex), 2));
  if (vertices == nullptr) return;
  auto* triangles = static_cast<Tri*>(arena.take(kWakeTriangles * sizeof(Tri), 2));
  if (triangles == nullptr) return;

  const i64 F = sea.foam;
  const i64 lift = std::max<i64>(sea.waveHeight / 4, 82);
  for (int B = 0; B < kRows; ++B) {
    const i64 C = length * B / (kRows - 1);
    Vec3 point, heading;
    backAlong(space, e, s, parent, pace, C, point, heading);
    i64 fx = 0, fz = kOne;
    const i64 hx = heading.x, hz = heading.z;
    if (rideMagnitude(hx) + rideMagnitude(hz) >= kStill) {
      // Each square is below 2^62, so the sum fits a u64.
      const i64 l =
          static_cast<i64>(isqrt64(static_cast<u64>(hx * hx) + static_cast<u64>(hz * hz)));
      fx = hx * 4096 / l;
      fz = hz * 4096 / l;
    }
    const i64 acrossX = fz, acrossZ = -fx;
    const i64 half = width / 2 + C * kSpread / 4096;
    i64 weights[kColumns];
    columnWeights(B, F, weights);
    for (int k = 0; k < kColumns; ++k) {
      const i64 o = half * kAcross[k] / 4096;
      const Num x = low32(point.x + ((o * acrossX) >> 12));
      const Num z = low32(point.z + ((o * acrossZ) >> 12));
      const sea::Surface surface = sea::at(sea, x, z, depth);
      const i64 y = i64{sea.level} + lift + surface.point.y;
      const u8 g = foamGrey(foamNoise(x, z), weights[k]);
      Vertex& v = vertices[B * kColumns + k];
      v = Vertex{};
      v.x = unitsOf(i64{x} - W.x);
      v.y = unitsOf(y - W.y);
      v.z = unitsOf(i64{z} - W.z);
      v.ny = 127;
      v.r = v.g = v.b = g;
      v.a = 255;
    }
  }
  int t = 0;
  for (int B = 0; B + 1 < kRows; ++B) {
    for (int k = 0; k + 1 < kColumns; ++k) {
      const auto a = static_cast<u16>(B * kColumns + k);
      triangles[t++] = {a, static_cast<u16>(a + 1), static_cast<u16>(a + kColumns + 1), 1};
      triangles[t++] = {a, static_cast<u16>(a + kColumns + 1), static_cast<u16>(a + kColumns), 1};
    }
  }

  if (Cable* cable = addCable(frame)) {
    cable->points = kCablePoints;
    for (int k = 0; k < kCablePoints; ++k) {
      const i64 D = k * length / (kCablePoints - 1);
      Vec3 point, heading;
      backAlong(space, e, s, parent, pace, D, point, heading);
      cable->x[k] = point.x;
      cable->z[k] = point.z;
      cable->halfWidth[k] = static_cast<Num>(width / 2 + D * kSpread / 4096);
    }
    cable->length = static_cast<Num>(length);
    cable->width = static_cast<Num>(width);
    cable->foam = sea.foam;
  }

  Instance* in = addInstance(frame);
  if (in == nullptr) return;
  in->vertices = vertices;
  in->triangles = triangles;
  in->vertexCount = kWakeVertices;
  in->triangleCount = kWakeTriangles;
  in->flags = kWakeFlags;
  in->bias = kWakeBias;
  in->metallic = 0;
  in->roughness = 255;
  in->opacity = 255;
  // The scene multiplies in the ride's own placement after this hook; undoing it leaves the
  // wake at W in world terms.
  Mat34 atW;
  atW.t = W;
  in->placement = inverse(space.drawPlacement) * atW;
}

}  // namespace vk
