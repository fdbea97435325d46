// The "light" kind: the frame's light block. The look style and its picture settings, an
// ambient colour lifted by day and by moonlight, a directional light from the sun and moon
// of the moment, and one point light that leans toward its `wrong` colour as unease rises.
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/lights.h"
#include "engine/look/sky.h"

namespace vk {

using namespace literals;

namespace {

// Fractions here are in 4096ths, so 1230 is about 0.3 and 9011 about 2.2, the cartoon ink width
// the schema gives.
constexpr Num kTwilight = 1230;  // 0.3: below it the moon lights the scene
constexpr Num kCartoonInk = 9011;

// Clamps in 64 bits before narrowing, so an out-of-range number is pinned to lo..hi instead of
// wrapping.
Num lightClamped(const Props& p, u32 key, Num otherwise, Num lo, Num hi) {
  return static_cast<Num>(clamp64(p.num(key, otherwise), lo, hi));
}

// A flag that is absent reads as 1, so these features stay on unless set to 0.
u8 flag(const Props& p, u32 key) {
  return p.integer(key, 1) != 0 ? 1 : 0;
}

// Saturates to 0..255, so sums and products past a byte clip instead of wrapping.
u8 byte(i64 v) {
  return static_cast<u8>(clamp64(v, 0, 255));
}

// Tells a given daylight, even 0, from an absent one; any other type also counts as absent, and
// the calendar's daylight is used.
bool hasNumber(const Props& p, u32 key) {
  const Prop* r = p.find(key);
  return r != nullptr && r->type == kPropNumbers && r->count >= 1;
}

}  // namespace

// Writes only into the frame's light block; the arena and mode are not used.
void lightDraw(Space& scene, Entity& light, Frame& frame, Arena&, int) {
  const Props& p = light.props;
  const Moment& moment = scene.moment;

  // The style and its picture settings.
  const u32 style = p.name("style"_h, "painted"_h);
  // An unknown style name leaves look at 0, the painted style.
  u8 look = 0;
  if (style == "physical"_h) look = 1;
  if (style == "cartoon"_h) look = 2;
  if (style == "paper"_h) look = 3;
  frame.look = look;
  frame.physical = look == 1 ? 1 : 0;
  // The style picks the default ink: about 2.2 for cartoon, 1 for paper, 0 otherwise, and then it
  // is clamped to 0..8.
  const Num ink = look == 2 ? kCartoonInk : look == 3 ? kOne : 0;
  frame.ink = lightClamped(p, "ink"_h, ink, 0, 8 * kOne);
  p.rgb("inkColour"_h, frame.inkColour);
  frame.detail = lightClamped(p, "textureDetail"_h, 0, 0, kOne);
  // The floor of 205 keeps exposure at 0.05 or more.
  frame.exposure = lightClamped(p, "exposure"_h, kOne, 205, 16 * kOne);
  frame.fog = lightClamped(p, "fog"_h, 0, 0, 4 * kOne);
  frame.fogHeight = lightClamped(p, "fogHeight"_h, 0, 0, 1000 * kOne);
  frame.fogGlow = lightClamped(p, "fogGlow"_h, kOne, 0, 16 * kOne);
  frame.reflectRoom = lightClamped(p, "reflectRoom"_h, 0, 0, kOne);
  // These match the schema's default fog colour; rgb then reads `fogColour` over them.
  frame.fogColour[0] = 120;
  frame.fogColour[1] = 126;
  frame.fogColour[2] = 140;
  p.rgb("fogColour"_h, frame.fogColour);
  frame.shadows = flag(p, "shadows"_h);
  frame.traced = flag(p, "traced"_h);
  frame.bounce = flag(p, "bounce"_h);
  frame.beams = flag(p, "beams"_h);
  frame.softness = lightClamped(p, "softness"_h, kOne, 0, 4 * kOne);
  frame.occlusion = lightClamped(p, "occlusion"_h, 0, 0, kOne);
  // 2048 is 0.5 m, and the floor of 205 is 0.05 m.
  frame.occlusionRadius = lightClamped(p, "occlusionRadius"_h, 2048, 205, 4 * kOne);

  // This light's daylight, and the moonlight it lets in.
  const i64 d =
      hasNumber(p, "daylight"_h) ? lightClamped(p, "daylight"_h, 0, 0, kOne) : moment.daylight;
  const i64 full = moonFullness(moment);
  const i64 height = moment.moon.y;
  i64 moonlight = 0;
  // With full fullness and moon.y at 341, 6 × 341 = 2046, so moonlight is 2046, about half; it is
  // full from moon.y 683 up.
  if (p.name("moonlight"_h, "window"_h) == "open"_h) {
    // Counts as the moon climbs to about 10 degrees.
    moonlight = (full * clamp64(6 * height, 0, kOne)) >> 12;
  } else if (height > 0) {
    // Through glass, fading as the day comes.
    moonlight = ((kOne - d) * full) >> 12;
  }

  u8 base[3] = {0, 0, 0};
  p.rgb("ambient"_h, base);
  // Both products carry 24 fraction bits, so the shift gives whole colour steps: ambientDay 40
  // (163840) at daylight 0.5 (2048) gives 2048 × 163840 >> 24 = 20.
  const i64 lift =
      ((d * p.num("ambientDay"_h, 0)) >> 24) + ((moonlight * p.num("ambientMoon"_h, 0)) >> 24);
  for (int c = 0; c < 3; ++c) frame.ambient[c] = byte(base[c] + lift);

  u8 sun[3] = {0, 0, 0}, moon[3] = {0, 0, 0};
  p.rgb("sun"_h, sun);
  p.rgb("moon"_h, moon);
  // Any mix other than `either` sums sun and moon.
  const bool either = p.name("mix"_h, "sum"_h) == "either"_h;
  for (int c = 0; c < 3; ++c) {
    const i64 bySun = byte((sun[c] * d) >> 12);
    const i64 byMoon = byte((moon[c] * moonlight) >> 12);
    if (either) {
      // `either` picks one source by the twilight line: at daylight 0.25 (1024), below 1230, the
      // moon's colour is used.
      frame.sunColour[c] = static_cast<u8>(d >= kTwilight ? bySun : byMoon);
    } else {
      frame.sunColour[c] = byte(bySun + byMoon);
    }
  }

  const Prop* toward = p.find("toward"_h);
  // Without `toward`, frame.sun keeps whatever an earlier light wrote.
  if (toward != nullptr) {
    if (p.name("toward"_h, 0) == "sky"_h) {
      // The same twilight line as `either` chooses which body the light comes from.
      frame.sun = d >= kTwilight ? moment.sun : moment.moon;
    } else {
      // Only rotated, since a direction takes no translation; an unreadable vector falls back to
      // the current frame.sun.
      frame.sun = rotate(scene.drawPlacement, p.vec3("toward"_h, frame.sun));
    }
  }

  // The point light; a light without one leaves what an earlier light wrote.
  const Prop* point = p.find("point"_h);
  if (point == nullptr) return;
  // A position, so `apply` places it with the full placement, not just the rotation.
  frame.pointPosition = apply(scene.drawPlacement, p.vec3("point"_h, Vec3{}));
  frame.pointRadius = p.num("radius"_h, 4 * kOne);
  // The dim is not clamped: its product is taken in 64 bits and H clamped after.
  const i64 level = clamp64(p.num("level"_h, kOne), 0, 2 * kOne);
  // With daylight 1 and dim 1, strength is level × (4096 − 4096) = 0, so the point light is out by
  // day; a larger product makes strength negative, and byte then clips the colour to 0.
  const i64 strength = (level * (kOne - ((d * p.num("dim"_h, 0)) >> 12))) >> 12;
  u8 colour[3] = {255, 255, 255};
  p.rgb("colour"_h, colour);
  // Starting `wrong` from the colour means no lean when `wrong` is not set.
  u8 wrong[3] = {colour[0], colour[1], colour[2]};
  p.rgb("wrong"_h, wrong);
  // Half the unease sets how far the colour leans toward `wrong`.
  const i64 lean = scene.unease >> 1;
  for (int c = 0; c < 3; ++c) {
    // Colour 200, wrong 100 and lean 2048 give 200 + (−100 × 2048 >> 12) = 150.
    const i64 leaned = clamp64(colour[c] + (((wrong[c] - colour[c]) * lean) >> 12), 0, 255);
    // The leaned colour is then scaled by strength, so a dimmed light fades every channel alike.
    frame.pointColour[c] = byte((leaned * strength) >> 12);
  }
}

namespace schema {

// The row table's length is fixed by kLightRows (33) in lights.h, which must change with any row
// added here.
constexpr char kLightHelp[] =
    "How the scene is lit, through the day: ambient, a sun and moon, and a lamp or fire.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kLight[kLightRows] = {
    {"style", kTypeChoice, 0, 0, "painted|physical|cartoon|paper", "painted",
     "The look: painted, physical (lit as light really falls), cartoon (flat, inked) or paper "
     "(cut out, moving in steps)."},
    {"ink", kTypeNumber, 0, 0, "", "2.2 in cartoon, 1 in paper, else 0",
     "Width of the outlines, 0 to 8."},
    {"inkColour", kTypeColour, 0, 0, "", "[24, 18, 28]", "The outlines' colour."},
    {"textureDetail", kTypeNumber, 0, 0, "", "0", "How much surface detail shows, 0 to 1."},
    {"exposure", kTypeNumber, 0, 0, "", "1", "How bright the picture is taken, 0.05 to 16."},
    {"fog", kTypeNumber, 0, 0, "", "0", "How thick the fog is, 0 to 4."},
    {"fogHeight", kTypeNumber, 0, 0, "", "0",
     "Metres up to which the fog lies; 0 fills the whole sky, at most 1000."},
    {"fogGlow", kTypeNumber, 0, 0, "", "1", "How much the fog glows around lights, 0 to 16."},
    {"reflectRoom", kTypeNumber, 0, 0, "", "0",
     "How much shiny things reflect the room around them, 0 to 1."},
    {"fogColour", kTypeColour, 0, 0, "", "[120, 126, 140]", "The fog's colour."},
    {"shadows", kTypeFlag, 0, 0, "", "1", "1: things cast shadows."},
    {"traced", kTypeFlag, 0, 0, "", "1", "1: shadows and reflections traced where it can."},
    {"bounce", kTypeFlag, 0, 0, "", "1", "1: light bounces off what it falls on."},
    {"beams", kTypeFlag, 0, 0, "", "1", "1: light shows as beams in the fog."},
    {"softness", kTypeNumber, 0, 0, "", "1", "How soft shadow edges are, 0 to 4."},
    {"occlusion", kTypeNumber, 0, 0, "", "0", "How dark corners and creases get, 0 to 1."},
    {"occlusionRadius", kTypeNumber, 0, 0, "", "0.5",
     "Metres around a point that darken its corners, 0.05 to 4."},
    {"daylight", kTypeNumber, 0, 0, "", "the calendar's",
     "A fixed daylight, 0 (night) to 1 (day), in place of the clock's."},
    {"ambient", kTypeColour, 0, 0, "", "[0, 0, 0]", "Light that comes from everywhere."},
    {"ambientDay", kTypeNumber, 0, 0, "", "0", "Added to the ambient light by day."},
    {"ambientMoon", kTypeNumber, 0, 0, "", "0", "Added to the ambient light by moonlight."},
    {"sun", kTypeColour, 0, 0, "", "[0, 0, 0]", "The sun's colour at full day."},
    {"moon", kTypeColour, 0, 0, "", "[0, 0, 0]", "The moon's colour at full moon."},
    {"mix", kTypeChoice, 0, 0, "sum|either", "sum",
     "sum: sun and moon light together; either: the sun by day, the moon by night."},
    {"moonlight", kTypeChoice, 0, 0, "window|open", "window",
     "window: moonlight through glass whenever the moon is up; open: it grows as the moon "
     "climbs."},
    {"toward", kTypePoint, 0, 0, "sky", "",
     "Where the sun or moon light comes from, in its own space; sky: the real sun or moon."},
    {"point", kTypeVector, 0, 0, "", "", "A lamp or fire at this point, in its own space."},
    {"radius", kTypeNumber, 0, 0, "", "4", "Metres the point light reaches."},
    {"colour", kTypeColour, 0, 0, "", "[255, 255, 255]", "The point light's colour."},
    {"wrong", kTypeColour, 0, 0, "", "the colour",
     "The colour the point light leans to when something is wrong."},
    {"dim", kTypeNumber, 0, 0, "", "0", "How much daylight dims the point light."},
    {"level", kTypeNumber, 0, 0, "", "1", "How bright the point light is, 0 to 2."},
    {"steps", kTypeWhole, 0, 0, "", "12 in paper, else every frame",
     "Poses drawn a second, as stop motion; 0 every frame, at most 60."},
};

}  // namespace schema
}  // namespace vk
