// Footsteps. The fourteen step sounds are worked out in integers, every product and quotient
// in 64 bits: several products of the recipe pass 2^31, and in 32 bits each screen would
// hear a different step.
#include "engine/characters/footsteps.h"

#include <mutex>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"

namespace vk::steps {

// Sample count of each floor's sound, in the Floor order below. Both variants share the length, so
// the table holds 2 × (3500+2400+4000+4400+6600+2400+4400) = 55400 samples, which is kTotal.
const int kLengths[kFloors] = {3500, 2400, 4000, 4400, 6600, 2400, 4400};
// The percent of the step's loudness each floor is cued at; footstep multiplies by it and divides
// by 100.
const int kLoudness[kFloors] = {70, 70, 75, 50, 80, 45, 55};

// Hashed floor words mapped to a floor index 0..6 in the Floor order. It has 53 entries, which
// must equal kWordCount.
const FloorWord kFloorWords[kWordCount] = {
    {fnv1a("wood"), 0},        {fnv1a("oak-boards"), 0},    {fnv1a("pale-wood"), 0},
    {fnv1a("bark"), 0},        {fnv1a("boards"), 0},        {fnv1a("planks"), 0},
    {fnv1a("floorboards"), 0}, {fnv1a("parquet"), 0},       {fnv1a("deck"), 0},
    {fnv1a("timber"), 0},      {fnv1a("stone"), 1},         {fnv1a("stone-flags"), 1},
    {fnv1a("brick"), 1},       {fnv1a("ceramic-tiles"), 1}, {fnv1a("terracotta"), 1},
    {fnv1a("roof-tiles"), 1},  {fnv1a("plaster"), 1},       {fnv1a("concrete"), 1},
    {fnv1a("tiles"), 1},       {fnv1a("tile"), 1},          {fnv1a("marble"), 1},
    {fnv1a("pavement"), 1},    {fnv1a("asphalt"), 1},       {fnv1a("rock"), 1},
    {fnv1a("gravel"), 2},      {fnv1a("sand"), 2},          {fnv1a("dirt"), 2},
    {fnv1a("path"), 2},        {fnv1a("earth"), 2},         {fnv1a("mud"), 2},
    {fnv1a("soil"), 2},        {fnv1a("grass"), 3},         {fnv1a("foliage"), 3},
    {fnv1a("lawn"), 3},        {fnv1a("moss"), 3},          {fnv1a("leaves"), 3},
    {fnv1a("metal"), 4},       {fnv1a("steel"), 4},         {fnv1a("iron"), 4},
    {fnv1a("chrome"), 4},      {fnv1a("grate"), 4},         {fnv1a("grating"), 4},
    {fnv1a("tin"), 4},         {fnv1a("carpet"), 5},        {fnv1a("rug-weave"), 5},
    {fnv1a("rug"), 5},         {fnv1a("knit"), 5},          {fnv1a("linen"), 5},
    {fnv1a("felt"), 5},        {fnv1a("mat"), 5},           {fnv1a("wool"), 5},
    {fnv1a("snow"), 6},        {fnv1a("ice"), 6},
};

// Linear scan, first match wins. The -1 result means an unknown word, and callers fall back on it.
int floorOf(u32 hash) {
  for (const FloorWord& w : kFloorWords)
    if (w.hash == hash) return w.floor;
  return -1;
}

namespace {

// This order must match kLengths, kLoudness, kRecipes, kGrains and the numbers in kFloorWords.
enum Floor { kWood, kStone, kGravel, kGrass, kMetal, kCarpet, kSnow };

// Per floor: three tones in Hz (0 none), the noise and tone attacks in samples, then the
// noise, tone, second and third decays as 16.16 fractions a sample.
struct Recipe {
  int tone[3];
  int noiseAttack, toneAttack;
  i64 noiseDecay, toneDecay, secondDecay, thirdDecay;
};

// A decay of 0 zeroes that envelope from the second sample on. Each floor gives 0 only to
// envelopes its mix below never reads: wood does not read the third, stone does not read the
// second.
constexpr Recipe kRecipes[kFloors] = {
    {{95, 410, 0}, 1, 22, 65111, 65430, 65324, 0},
    {{75, 0, 0}, 1, 22, 65040, 65350, 0, 65371},
    {{70, 0, 0}, 44, 44, 65494, 65388, 0, 0},
    {{60, 0, 0}, 396, 88, 65487, 65437, 0, 0},
    {{610, 1340, 2270}, 1, 1, 64792, 65515, 65503, 65482},
    {{62, 0, 0}, 44, 66, 65371, 65401, 0, 0},
    {{55, 0, 0}, 220, 132, 65499, 65437, 0, 0},
};

// How often grains start (per mille at the start of the sound) and how long they last.
struct Grains {
  i64 chance;
  i64 scale;
  int shift;
};
// Only gravel, grass and snow have grains. The chance is scaled by how much of the sound remains,
// so grains thin out towards its end.
constexpr Grains kGrains[kFloors] = {
    {0, 0, 0}, {0, 0, 0}, {120, 230692, 19}, {12, 28842, 17},
    {0, 0, 0}, {0, 0, 0}, {260, 346038, 19},
};

// A 32-bit xorshift step on a fixed seed, so every screen gets the same samples.
u32 xorshift(u32& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// One pole: the state moves k/65536 of the way to the input.
i64 pole(i64 state, i64 in, i64 k) {
  // For example, k = 32768 moves halfway: state 0 and input 1000 give 500. The shift of a negative
  // product rounds down.
  return state + ((in - state) * k >> 16);
}

}  // namespace

// Writes the fourteen sounds back to back; `at` is the running offset and ends at kTotal.
void make(Sounds& out) {
  u32 at = 0;
  for (int floor = 0; floor < kFloors; ++floor) {
    const Recipe& r = kRecipes[floor];
    const Grains& grains = kGrains[floor];
    const i64 len = kLengths[floor];
    for (u32 variant = 0; variant < 2; ++variant) {
      out.starts[floor * 2 + static_cast<int>(variant)] = at;
      // The second variant is pitched 6% higher, so wood's 95 Hz becomes 95*106/100 = 100 Hz.
      const u32 scale = variant == 0 ? 100 : 106;
      u32 phaseStep[3] = {};
      u32 phase[3] = {};
      for (int t = 0; t < 3; ++t) {
        const u64 hz = static_cast<u64>(r.tone[t]) * scale / 100;
        // The phase step is the fraction of a cycle per sample, scaled to 2^32 so u32 wraparound
        // completes the cycle. Its top 16 bits become the Angle given to sin.
        phaseStep[t] = static_cast<u32>((hz << 32) / kRate);
      }
      // Seeds depend only on floor and variant, so each sound has its own noise and is rebuilt
      // identically every run.
      const u32 o = static_cast<u32>(floor) * 7919u + 625341585u + variant * 104729u;
      u32 noise = o * 5u + 7u;
      u32 events = o ^ 0x9e3779b9u;
      u32 rumble = o * 11u + 3u;
      // The second and third envelopes start at 1.0 in 16.16 and decay from sample 1 on.
      i64 noiseEnv = 0, toneEnv = 0, second = 65536, third = 65536;
      i64 w = 0, z = 0, dc = 0;
      i64 amplitude = 0;
      i64 eventLeft = 0;  // samples of the running grain still to come, this one included
      for (i64 j = 0; j < len; ++j) {
        for (int t = 0; t < 3; ++t) phase[t] += phaseStep[t];
        const i64 s1 = sin(static_cast<Angle>(phase[0] >> 16));
        const i64 s2 = sin(static_cast<Angle>(phase[1] >> 16));
        const i64 s3 = sin(static_cast<Angle>(phase[2] >> 16));
        // Ramps linearly to 65536 over the attack, then decays geometrically. An attack of 1 gives
        // 65536 on the first sample.
        noiseEnv =
            j < r.noiseAttack ? (j + 1) * 65536 / r.noiseAttack : noiseEnv * r.noiseDecay >> 16;
        toneEnv = j < r.toneAttack ? (j + 1) * 65536 / r.toneAttack : toneEnv * r.toneDecay >> 16;
        if (j > 0) {
          second = second * r.secondDecay >> 16;
          third = third * r.thirdDecay >> 16;
        }
        // White noise in -32768..32767 from the generator's top 16 bits.
        const i64 L = static_cast<i64>(xorshift(noise) >> 16) - 32768;
        const i64 remaining = len - j;
        i64 A = 0;
        if (grains.chance > 0) {
          const u32 b = xorshift(events);
          if (eventLeft == 0 &&
              static_cast<i64>(b % 1000) < (remaining * 100 / len) * grains.chance / 100) {
            // Grain amplitude is 9000 plus the top 14 bits, giving 9000..25383.
            amplitude = static_cast<i64>(b >> 18) + 9000;
            // For gravel, 8 + (0..99 × 230692 >> 19) gives grains of 8 to 51 samples.
            eventLeft = ((static_cast<i64>((b >> 8) % 100) * grains.scale) >> grains.shift) + 7 + 1;
          }
          if (eventLeft > 0) {
            A = amplitude;
            --eventLeft;
          }
        }
        const i64 P = noiseEnv, T = toneEnv, K = second, Q = third;
        i64 y = 0;
        switch (floor) {
          case kWood:
            w = pole(w, L, 26000);
            // Keep this operation order: each division truncates, so regrouping would change the
            // samples.
            y = T * 8 * s1 / 65536 * 60 / 100 + K * 8 * s2 / 65536 * 30 / 100 +
                P * w / 65536 * 45 / 100;
            break;
          case kStone: {
            const i64 filtered = pole(w, L, 9000);
            // Noise minus its low-passed self leaves the high part.
            const i64 hp = L - filtered;
            w = filtered;
            // A second noise stream, smoothed into a low rumble weighted by the third envelope.
            z += (static_cast<i64>(xorshift(rumble) >> 16) - z - 32768) * 30000 >> 16;
            y = T * 8 * s1 / 65536 * 35 / 100 + (P * hp / 65536 * 80) / 100 + Q * z / 655360;
            break;
          }
          case kGravel:
            w = pole(w, L, 12000);
            y = T * 8 * s1 / 327680 + (P * (A * (L - w) / 32768) / 65536 * 75) / 100;
            break;
          case kGrass: {
            const i64 w1 = pole(w, L, 9000);
            z = pole(z, w1, 1800);
            w = w1;
            const i64 crackle = A != 0 ? P * (L * A / 32768) / 65536 * 18 / 100 : 0;
            y = T * 8 * s1 / 65536 * 12 / 100 + crackle + (P * (w1 - z) / 65536 * 70) / 100;
            break;
          }
          case kMetal:
            w = pole(w, L, 20000);
            y = Q * 8 * s3 / 655360 + K * 8 * s2 / 65536 * 16 / 100 +
                T * 8 * s1 / 65536 * 24 / 100 + (P * (L - w) / 65536 * 45) / 100;
            break;
          case kCarpet:
            w = pole(w, L, 4000);
            z = pole(z, w, 6000);
            y = T * 8 * s1 / 65536 * 45 / 100 + (P * z / 65536 * 130) / 100;
            break;
          default:  // snow
            w = pole(w, L, 16000);
            z = pole(z, w, 3000);
            y = T * 8 * s1 / 65536 * 18 / 100 + (P * (A * (w - z) / 32768) / 65536 * 85) / 100;
            break;
        }
        // The last 131 samples fade linearly to near zero: with 131 remaining y becomes y*131/132,
        // and with 1 remaining y/132.
        const i64 faded = remaining <= 131 ? y * remaining / 132 : y;
        // dc slowly follows the output, 300/65536 of the way each sample, and is subtracted to
        // remove any offset.
        dc += (faded - dc) * 300 >> 16;
        out.samples[at++] = static_cast<i16>(clamp64(faded - dc, -32767, 32767));
      }
    }
  }
}

const Sounds& sounds() {
  // call_once makes `make` run exactly once, even when threads race on first use.
  static Sounds* made = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    made = new Sounds();  // kept for the life of the process: the audio side copies from it
    make(*made);
  });
  return *made;
}

}  // namespace vk::steps

namespace vk {

using namespace literals;

namespace {

// The floor named by a shape's own look, its material, or its id.
int shapeFloor(const Space& space, const Entity& shape) {
  // The prop kind is swapped for the reads and restored before every return.
  const u32 saved = propTrace.kind;
  propTrace.kind = "shape"_h;
  int k = steps::floorOf(shape.props.name("texture"_h, 0));
  // A metallic value above 2047 counts as metal when the texture names no floor.
  if (k < 0 && shape.props.num("metallic"_h, 0) > 2047) k = 4;
  // Only when the shape's own look decided nothing is its material consulted: first as a floor
  // word, then as a material entity's texture and metallic, and last the shape's id.
  const u32 material = k < 0 ? shape.props.name("material"_h, 0) : 0;
  propTrace.kind = saved;
  if (k >= 0) return k;
  if (material == 0) return steps::floorOf(shape.id);
  k = steps::floorOf(material);
  if (k >= 0) return k;
  const Entity* m = space.find(material);
  if (m == nullptr || m->kind != "material"_h) return steps::floorOf(shape.id);
  propTrace.kind = "material"_h;
  k = steps::floorOf(m->props.name("texture"_h, 0));
  if (k < 0 && m->props.num("metallic"_h, 0) > 2047) k = 4;
  propTrace.kind = saved;
  return k >= 0 ? k : steps::floorOf(shape.id);
}

}  // namespace

void footstep(Space& space, const Entity& walker, Vec3 at, u32 piece, int foot, Num weight,
              Num hipHeight) {
  // "off" and "none" silence steps. "auto" goes by what is underfoot. Any other name is a floor
  // word, or else a cue played instead.
  const u32 mode = walker.props.name("footsteps"_h, "auto"_h);
  if (mode == "off"_h || mode == "none"_h) return;
  const Num size = divClamp(hipHeight, 3686, 1434, 5325);
  const Num loud = static_cast<Num>(clamp64(mulNum(size, wrapAdd(weight >> 1, 1229)), 0, kOne));
  int k = -1;
  if (mode == "auto"_h) {
    const Entity* e = piece != 0 ? space.find(piece) : nullptr;
    if (e != nullptr) {
      if (e->kind == "shape"_h) {
        k = shapeFloor(space, *e);
      } else if (e->kind == "terrain"_h) {
        // Terrain always sounds as grass.
        k = 3;
      } else {
        k = steps::floorOf(e->id);
      }
    }
    // No piece, or no floor found, falls back to stone.
    if (k < 0) k = 1;
  } else {
    k = steps::floorOf(mode);
    if (k < 0) {
      // The name is not a floor word, so it is cued as is, at the foot, with the step's loudness.
      space.cue(mode, loud, &at);
      return;
    }
  }
  const steps::Sounds& made = steps::sounds();
  // Foot parity picks the variant; a landing (foot 0) takes the first.
  const int variant = foot & 1;
  const u32 id = walker.id;
  // Mixes tick, walker id and foot, so pitch varies step to step yet every screen computes the
  // same.
  u32 h = space.tick * 2654435761u + (id << 6) + static_cast<u32>(foot) + (id >> 2) + 2135587861u;
  h ^= id * 2654435761u;
  h ^= h >> 15;
  h *= 739982445u;
  h ^= h >> 12;
  Saying saying;
  saying.samples = made.samples + made.starts[k * 2 + variant];
  saying.count = static_cast<u32>(steps::kLengths[k]);
  // h % 13 gives 94..106% of the rate: 0 gives 20727 and 12 gives 23373 samples a second.
  saying.rate = static_cast<u16>(steps::kRate * (94 + h % 13) / 100);
  // The loudness is scaled by the floor's percent, so metal plays at 80% of `loud`.
  space.cue(saying, loud * steps::kLoudness[k] / 100, &at);
}

}  // namespace vk
