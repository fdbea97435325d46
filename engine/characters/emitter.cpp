// The "emitter" kind: particles that start in a box, drift and fade, all in fixed point from
// the entity's own seed, drawn as one mesh of glows facing the eye.
#include "engine/characters/emitter.h"

#include <cstdint>
#include <cstring>

#include "engine/characters/rng.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"

namespace vk::schema {

constexpr char kEmitterHelp[] =
    "Small glowing particles sent up from a box (sparks, flames, dust, fireflies), or with fixed "
    "lights scattered once that never move, like a town's lights seen out of focus. The same "
    "particles on every screen.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kEmitter[kEmitterRows] = {
    {"rate", kTypeNumber, 0, 0, "", "20", "Particles a second."},
    {"life", kTypeNumbers, 0, 0, "", "[0.8, the first]",
     "Seconds each lives, least and most; each picks its own between them."},
    {"most", kTypeWhole, 0, 0, "", "60",
     "Slots for particles, 1 to 2000, read when it is made. When all are busy no more start."},
    {"from", kTypeVector, 3, 0, "", "[0.1, 0.02, 0.1]",
     "Half-size of the box they start in, around its origin, metres."},
    {"velocity", kTypeVector, 3, 0, "", "[0, 0.5, 0]", "Starting velocity, metres a second."},
    {"jitter", kTypeVector, 3, 0, "", "[0.1, 0.2, 0.1]",
     "Spread of the starting velocity on each axis, metres a second."},
    {"gravity", kTypeVector, 3, 0, "", "[0, 0, 0]",
     "Added to the velocity each second, metres a second per second."},
    {"pull", kTypeNumber, 0, 0, "", "0", "Lean toward the middle, in x and z."},
    {"wander", kTypeNumber, 0, 0, "", "0", "Random drift, metres a second per second."},
    {"drag", kTypeNumber, 0, 0, "", "1",
     "Share of the speed kept each second, 0 to 1 (1 keeps all)."},
    {"size", kTypeNumbers, 0, 0, "", "[0.05, the first]",
     "Metres across, at first and at last (for fixed lights, the least and most)."},
    {"colours", kTypeNumbers, 0, 3, "", "[255, 214, 130, 255, 120, 30, 60, 12, 4]",
     "Three colours [r, g, b] over the life, channels 0 to 255."},
    {"additive", kTypeFlag, 0, 0, "", "1",
     "Glow: added to what is behind, fading to 40 % over the life."},
    {"twinkle", kTypeNumber, 0, 0, "", "0", "Seconds a twinkle takes; 0 steady."},
    {"dark", kTypeFlag, 0, 0, "", "0",
     "Shown only after dark, brighter the darker it is (level does not apply)."},
    {"warm", kTypeFlag, 0, 0, "", "0", "Shown only in the warm months."},
    {"burst", kTypeWhole, 0, 0, "", "0",
     "Particles sent at once when the pad's a button (cross) is pressed."},
    {"level", kTypeNumber, 0, 0, "", "1", "Brightness, 0 to 4."},
    {"stretch", kTypeNumber, 0, 0, "", "1", "Height over width of each glow."},
    {"fixed", kTypeFlag, 0, 0, "", "0",
     "Lights scattered once over the box that never move or age, each its own size."},
    {"palette", kTypeNumbers, 0, 3, "", "",
     "Colours [r, g, b] each particle picks one of at random, channels 0 to 255; they win over "
     "colours."},
    {"lit", kTypeFlag, 0, 0, "", "0", "With additive: drawn lit by the light round it."},
    {"bias", kTypeWhole, 0, 0, "", "-4", "Drawing-order nudge on the low-resolution path."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

// 68/4096 s stands for a tick, just under 1/60 s.
constexpr i64 kEmitterTickNum = 68;
// The pad's a button (cross).
// A made emitter is pre-run for its longest life, at most ten seconds.
constexpr i64 kMostPreRun = 600;
// Least and most life, seconds: 0.8.
constexpr Num kLife = 3277;
constexpr Num kSize = 205;  // 0.05 m
constexpr Num kMostLevel = 4 * kOne;
// Below this brightness (0.02) nothing is drawn.
constexpr i64 kFaintest = 83;
// 2.2: the summer factor's fourfold less this is the warm months' brightness.
constexpr i64 kWarmFrom = 9012;
// An additive particle keeps 1 - 0.6 of its light at its end.
constexpr i64 kFade = 2458;

constexpr Vec3 kFrom = {410, 82, 410};
constexpr Vec3 kVelocity = {0, 2048, 0};
constexpr Vec3 kJitter = {410, 819, 410};

constexpr u8 kColours[3][3] = {{255, 214, 130}, {255, 120, 30}, {60, 12, 4}};

EmitterState& emitterStateOf(Entity& e) {
  return *static_cast<EmitterState*>(e.state);
}

bool on(const Props& p, u32 key) {
  return p.num(key, 0) != 0;
}

// A numbers record, or null.
const Prop* numbers(const Props& p, u32 key) {
  const Prop* r = p.find(key);
  return r != nullptr && r->type == kPropNumbers ? r : nullptr;
}

// A colour channel from a number's whole part, clamped to 0..255.
i64 channel(Num v) {
  return clamp64(v >> 12, 0, 255);
}

// One axis's new velocity: a tick of gravity and the share of the speed kept; the products in
// 64 bits, the sum wrapping.
Num moved(Num velocity, Num gravity, i64 keep) {
  return wrapAdd(low32((gravity * kEmitterTickNum) >> 12), low32((keep * velocity) >> 12));
}

// A tick's worth of a rate a second.
Num perTick(i64 v) {
  return low32((v * kEmitterTickNum) >> 12);
}

Vec3 scaled(Vec3 v, i64 by) {
  return {low32((v.x * by) >> 12), low32((v.y * by) >> 12), low32((v.z * by) >> 12)};
}

u8 lit(i64 c, i64 f) {
  const i64 v = (c * f) >> 12;
  return static_cast<u8>(v > 255 ? 255 : v < 0 ? 0 : v);
}

}  // namespace

bool emit(Entity& e, EmitterState& s, const Props& p) {
  const int most = s.most < 0 ? 0 : s.most > kMostParticles ? kMostParticles : s.most;
  int slot = 0;
  while (slot < most && s.particles[slot].life != 0) ++slot;
  if (slot == most) return false;

  Rng rng{e.seed};
  Particle& q = s.particles[slot];
  const Vec3 from = p.vec3("from"_h, kFrom);
  q.at.x = rng.spread(from.x);
  q.at.y = rng.spread(from.y);
  q.at.z = rng.spread(from.z);
  const Vec3 v = p.vec3("velocity"_h, kVelocity), jitter = p.vec3("jitter"_h, kJitter);
  q.velocity.x = wrapAdd(v.x, rng.spread(jitter.x));
  q.velocity.y = wrapAdd(v.y, rng.spread(jitter.y));
  q.velocity.z = wrapAdd(v.z, rng.spread(jitter.z));

  const i64 lo = p.at("life"_h, 0, kLife), hi = p.at("life"_h, 1, static_cast<Num>(lo));
  const i64 seconds = lo + ((static_cast<i64>(rng.step() >> 20) * (hi - lo)) >> 12);
  q.life = static_cast<i16>(clamp64((seconds * 60) >> 12, 1, kLongestLife));
  q.age = 0;

  q.twinklePhase = static_cast<u8>(rng.step() >> 8);
  const Prop* palette = numbers(p, "palette"_h);
  const u32 groups = palette != nullptr && palette->count >= 3 ? palette->count / 3u : 1u;
  q.palettePick = static_cast<u8>((rng.step() >> 8) % (groups < 255 ? groups : 255));
  q.sizePick = static_cast<u8>(rng.step() >> 8);
  e.seed = rng.state;
  return true;
}

void emitterMake(Space& space, Entity& e) {
  EmitterState& s = emitterStateOf(e);
  // Zeroed whole, padding too, so two emitters made alike hold the same bytes.
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.most = static_cast<i32>(clamp64(e.props.integer("most"_h, 60), 1, kMostParticles));
  s.carry = 0;

  if (!on(e.props, "fixed"_h)) {
    const Num longest = e.props.at("life"_h, 1, e.props.at("life"_h, 0, kLife));
    const i64 n = clamp64((static_cast<i64>(longest) * 60) >> 12, 1, kMostPreRun);
    for (i64 i = 0; i < n; ++i) emitterTick(space, e, 0);
    return;
  }
  for (int i = 0; i < s.most; ++i) emit(e, s, e.props);
  for (int i = 0; i < s.most; ++i) {
    s.particles[i].life = kLongestLife;
    s.particles[i].age = 0;
  }
}

void emitterStep(Space& space, Entity& e, u16 pressed) {
  emitterTick(space, e, pressed);
}

void emitterTick(Space&, Entity& e, u16 pressed) {
  const Props& p = e.props;
  if (on(p, "fixed"_h)) return;
  EmitterState& s = emitterStateOf(e);

  // Held in 64 bits: a rate below zero only ever takes from the carry, which stops at the
  // least a Num holds rather than wrap round into a flood.
  const i64 owed = static_cast<i64>(s.carry) + p.num("rate"_h, 20 * kOne) / 60;
  s.carry = static_cast<Num>(clamp64(owed, INT32_MIN, INT32_MAX));
  while (s.carry >= kOne) {
    // No slot frees within the tick: once one start finds none, none of the rest would.
    if (!emit(e, s, p)) {
      s.carry &= kOne - 1;
      break;
    }
    s.carry -= kOne;
  }
  if ((pressed & kPadA) != 0) {
    const int burst = p.integer("burst"_h, 0);
    for (int i = 0; i < burst; ++i) {
      if (!emit(e, s, p)) break;
    }
  }

  const Num drag = p.num("drag"_h, kOne);
  const i64 loss = drag < 0 ? kOne : drag > kOne ? 0 : kOne - drag;
  const i64 keep = kOne - ((loss * kEmitterTickNum) >> 12);
  const Vec3 g = p.vec3("gravity"_h, {});
  const i64 pull = p.num("pull"_h, 0), wander = p.num("wander"_h, 0);
  Rng rng{e.seed};

  const int most = s.most < 0 ? 0 : s.most > kMostParticles ? kMostParticles : s.most;
  for (int i = 0; i < most; ++i) {
    Particle& q = s.particles[i];
    if (q.life == 0) continue;
    q.age = static_cast<i16>(q.age + 1);
    if (q.age >= q.life) {
      q.life = 0;
      continue;
    }
    Vec3& v = q.velocity;
    v = {moved(v.x, g.x, keep), moved(v.y, g.y, keep), moved(v.z, g.z, keep)};
    if (pull > 0) {
      v.x = wrapSub(v.x, perTick((q.at.x * pull) >> 12));
      v.z = wrapSub(v.z, perTick((q.at.z * pull) >> 12));
    }
    if (wander > 0) {
      const Num w = static_cast<Num>(wander);
      v.x = wrapAdd(v.x, perTick(rng.spread(w)));
      v.y = wrapAdd(v.y, perTick(rng.spread(w)));
      v.z = wrapAdd(v.z, perTick(rng.spread(w)));
    }
    q.at = wrapAdd(q.at, {perTick(v.x), perTick(v.y), perTick(v.z)});
  }
  e.seed = rng.state;
}

void emitterDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int viewMode) {
  const Props& p = e.props;
  const EmitterState& s = emitterStateOf(e);

  i64 light = 0;
  if (on(p, "dark"_h)) {
    const i64 dark = kOne - clamp64(space.drawnDaylight, 0, kOne);
    light = (dark * dark) >> 12;
  } else {
    light = clamp64(p.num("level"_h, kOne), 0, kMostLevel);
  }
  if (on(p, "warm"_h)) {
    const i64 season = clamp64(4 * static_cast<i64>(space.moment.summer) - kWarmFrom, 0, kOne);
    light = (light * season) >> 12;
  }
  if (light < kFaintest) return;

  // The PS1 look draws every second slot, with glows of four rim points.
  const bool low = viewMode == 0;
  const int step = low ? 2 : 1;
  const int most = s.most < 0 ? 0 : s.most > kMostParticles ? kMostParticles : s.most;
  const int n = low ? (most + 1) / 2 : most;
  const int rim = viewMode == 2 ? 8 : 4;
  Dyn dyn;
  if (!dyn.begin(arena, (n + 1) * (rim + 1), (n + 1) * rim)) return;

  i64 colours[3][3];
  const Prop* given = numbers(p, "colours"_h);
  for (int c = 0; c < 3; ++c) {
    const bool read = given != nullptr && given->count >= 3 * (c + 1);
    for (int k = 0; k < 3; ++k) {
      colours[c][k] = read ? channel(given->nums()[3 * c + k]) : kColours[c][k];
    }
  }
  const Prop* palette = numbers(p, "palette"_h);
  const bool picks = palette != nullptr && palette->count >= 3;
  const int groups = picks ? (palette->count / 3 < 255 ? palette->count / 3 : 255) : 1;

  const bool fixed = on(p, "fixed"_h);
  const bool additive = p.num("additive"_h, kOne) != 0;
  const bool fades = additive && !fixed;
  const Num twinkle = p.num("twinkle"_h, 0);
  const i64 period = clamp64((static_cast<i64>(twinkle) * 60) >> 12, 1, INT32_MAX);
  const i64 beat = static_cast<i64>(space.tick % static_cast<u64>(period)) * 65536 / period;
  const i64 lo = p.at("size"_h, 0, kSize), hi = p.at("size"_h, 1, static_cast<Num>(lo));
  const i64 stretch = p.num("stretch"_h, kOne);

  for (int i = 0; i < most; i += step) {
    const Particle& q = s.particles[i];
    if (q.life <= 0) continue;
    i64 d = light;
    if (twinkle > 0) {
      const i64 wave = sin(static_cast<Angle>((beat + q.twinklePhase * 256) & 0xFFFF));
      d = (light * clamp64(2 * wave, 0, kOne)) >> 12;
    }
    const i64 gone = static_cast<i64>(q.age) * kOne / q.life;
    const i64 f = fades ? ((kOne - ((gone * kFade) >> 12)) * d) >> 12 : d;

    i64 c[3];
    if (picks) {
      const int g = q.palettePick % groups;
      for (int k = 0; k < 3; ++k) c[k] = channel(palette->nums()[3 * g + k]);
    } else {
      const bool early = gone < kOne / 2;
      const i64(&a)[3] = early ? colours[0] : colours[1];
      const i64(&b)[3] = early ? colours[1] : colours[2];
      const i64 t = early ? 2 * gone : 2 * gone - kOne;
      for (int k = 0; k < 3; ++k) c[k] = clamp64(a[k] + (((b[k] - a[k]) * t) >> 12), 0, 255);
    }

    // Held to what a Num holds, so the axes' products stay within 64 bits.
    const i64 size =
        clamp64(fixed ? lo + q.sizePick * (hi - lo) / 255 : lo + (((hi - lo) * gone) >> 12),
                INT32_MIN, INT32_MAX);
    const i64 height = clamp64((size * stretch) >> 12, INT32_MIN, INT32_MAX);
    dyn.glow(q.at, scaled(space.drawRight, size), scaled(space.drawUp, height), lit(c[0], f),
             lit(c[1], f), lit(c[2], f), rim);
  }

  const u8 flags = !additive        ? kUnlit
                   : on(p, "lit"_h) ? static_cast<u8>(kUnlit | kAdditive | kLit)
                                    : static_cast<u8>(kUnlit | kAdditive);
  const i64 bias = clamp64(p.integer("bias"_h, -4), INT16_MIN, INT16_MAX);
  parts::addDyn(frame, dyn, flags, static_cast<i16>(bias));
}

}  // namespace vk
