// The "lamp" kind: one record of the frame's lamp table, dimmed by the drawn daylight, a bulb
// or, with a cone, a spotlight along its own `toward`.
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/lights.h"

namespace vk {

using namespace literals;

namespace {

constexpr Num kDusk = 819;         // 0.2: full below
constexpr Num kDuskSpan = 1638;    // out from 0.6 up
constexpr Num kLeastRadius = 205;  // the renderer's shadows need a reach above 0
constexpr Num kMostRadius = 200 * kOne;
constexpr Num kLeastSpot = 5;  // about 0.001: a shorter direction leaves a bulb

i64 clampWide(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

Num clamped(const Props& p, u32 key, Num otherwise, Num lo, Num hi) {
  return static_cast<Num>(clampWide(p.num(key, otherwise), lo, hi));
}

}  // namespace

void lampDraw(Space& scene, Entity& lamp, Frame& frame, Arena&, int mode) {
  // The seventeenth and later lamps of a frame are dropped.
  if (frame.lampCount >= kMaxLamps) return;
  Lamp* out = addLamp(frame);
  if (out == nullptr) return;
  *out = Lamp{};
  const Props& p = lamp.props;
  out->position = scene.drawPlacement.t;
  p.rgb("colour"_h, out->colour);

  // Out by day: smoothstep over drawn daylight 0.2..0.6, scaled by `dim`.
  const i64 s =
      clampWide(((static_cast<i64>(scene.drawnDaylight) - kDusk) * kOne) / kDuskSpan, 0, kOne);
  const i64 dim = clamped(p, "dim"_h, 0, 0, kOne);
  const i64 smooth = ((0x3000 - 2 * s) * ((s * ((s * dim) >> 12)) >> 12)) >> 12;
  const i64 factor = kOne - smooth;
  const i64 level = clamped(p, "level"_h, kOne, 0, 64 * kOne);
  out->intensity = static_cast<Num>((level * (factor > 0 ? factor : 0)) >> 12);

  out->radius = clamped(p, "radius"_h, 4 * kOne, kLeastRadius, kMostRadius);
  out->shadows = p.integer("shadows"_h, 0) != 0 ? 1 : 0;
  out->haze = clamped(p, "haze"_h, kOne, 0, 16 * kOne);
  out->softness = clamped(p, "softness"_h, kOne, 0, 4 * kOne);
  if (mode != 0) {
    const u32 pattern = p.name("pattern"_h, 0);
    if (pattern != 0) {
      const u8* texels = nullptr;
      u16 width = 0, height = 0;
      if (parts::texels(scene, pattern, texels, width, height)) {
        out->pattern = texels;
        out->patternWidth = width;
        out->patternHeight = height;
      }
    }
  }

  // The cone: [outer] or [inner, outer] half-angles in degrees.
  const int cones = p.count("cone"_h);
  if (cones <= 0) return;
  const i64 outer = clampWide(p.at("cone"_h, cones >= 2 ? 1 : 0, 30 * kOne), kOne, 85 * kOne);
  const i64 inner = cones >= 2 ? clampWide(p.at("cone"_h, 0, 0), 0, outer) : (outer * 3072) >> 12;
  const Vec3 direction = rotate(scene.drawPlacement, p.vec3("toward"_h, {0, -kOne, 0}));
  if (length(direction) < kLeastSpot) return;
  out->spot = 1;
  out->spotDirection = normalize(direction);
  // Degrees to a rounded angle, in 64 bits: a 30 degree cone's products pass 2^31.
  const i64 a = (((inner * 372827) >> 11) + 2048) >> 12;
  const i64 b = (((outer * 745654) >> 12) + 2048) >> 12;
  out->inner = sin(static_cast<Angle>(a + 16384));
  out->outer = sin(static_cast<Angle>(b + 16384));
}

namespace schema {

constexpr char kLampHelp[] = "A light at a point.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kLamp[kLampRows] = {
    {"colour", kTypeColour, 0, 0, "", "[255, 240, 220]", "Its light's colour."},
    {"level", kTypeNumber, 0, 0, "", "1", "How bright it is, 0 to 64."},
    {"dim", kTypeNumber, 0, 0, "", "0",
     "How much daylight puts it out, 0 to 1: at 1 it is out from daylight 0.6 up and full "
     "from 0.2 down."},
    {"radius", kTypeNumber, 0, 0, "", "4", "Metres it reaches, 0.05 to 200."},
    {"shadows", kTypeFlag, 0, 0, "", "0", "1: it casts shadows."},
    {"haze", kTypeNumber, 0, 0, "", "1", "How strongly it lights fog, 0 to 16."},
    {"softness", kTypeNumber, 0, 0, "", "1", "How soft its shadows' edges are, 0 to 4."},
    {"pattern", kTypeChoice, 0, 0, "", "", "A picture it casts, by name (not in the PS1 look)."},
    {"cone", kTypeNumbers, 0, 0, "", "",
     "A spotlight: [outer] or [inner, outer] half-angles in degrees; outer 1 to 85, inner 0.75 "
     "of it when not given."},
    {"toward", kTypeVector, 0, 0, "", "[0, -1, 0]", "Where a spotlight points, in its own space."},
};

}  // namespace schema
}  // namespace vk
