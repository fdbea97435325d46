// Footsteps: the synthesised step sounds, the floor words, the pitch of each step, and what a
// step sounds like on what it stands on or by the walker's own choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/characters/footsteps.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::footsteps_tests {
namespace {

using namespace literals;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

// The 14 sounds are seven floors with two variants each, laid end to end in one table; each must
// sit at its listed start, peak above 500 so it is heard, end below 400 so it fades, and never
// reach -32768.
TEST(StepSounds, hold_fourteen_sounds_back_to_back_within_sixteen_bits) {
  const steps::Sounds& made = steps::sounds();
  EXPECT_EQ(&made, &steps::sounds()) << "made once";
  // Each start adds the previous sound's length, and each length from reference() comes twice: 0
  // and 3500 for the first floor's pair, 7000 and 9400 for the second floor's 2400, and so on.
  const u32 starts[steps::kSounds] = {0,     3500,  7000,  9400,  11800, 15800, 19800,
                                      24200, 28600, 35200, 41800, 44200, 46600, 51000};
  for (int i = 0; i < steps::kSounds; ++i) EXPECT_EQ(made.starts[i], starts[i]) << "sound " << i;
  for (int i = 0; i < steps::kSounds; ++i) {
    // The last sound has no following start, so it ends at kTotal.
    const u32 end = i + 1 < steps::kSounds ? made.starts[i + 1] : steps::kTotal;
    int loudest = 0;
    for (u32 j = made.starts[i]; j < end; ++j) {
      loudest = std::max(loudest, std::abs(static_cast<int>(made.samples[j])));
      // -32767 is the lower clamp in reference(), so -32768 should never appear.
      EXPECT_GE(made.samples[j], -32767);
    }
    EXPECT_GT(loudest, 500) << "sound " << i << " is heard";
    EXPECT_LT(std::abs(static_cast<int>(made.samples[end - 1])), 400) << "sound " << i << " fades";
  }
  // The two variants of a floor differ in pitch.
  EXPECT_NE(std::vector<i16>(made.samples, made.samples + 3500),
            std::vector<i16>(made.samples + 3500, made.samples + 7000));
}

// The step sounds worked out again as plainly as their recipe reads, every value an int64_t.
std::vector<int64_t> reference() {
  // One row per floor: its length in samples and up to three tone frequencies, where a zero
  // frequency never advances its phase.
  const int64_t lengths[7] = {3500, 2400, 4000, 4400, 6600, 2400, 4400};
  const int64_t tones[7][3] = {{95, 410, 0},      {75, 0, 0}, {70, 0, 0}, {60, 0, 0},
                               {610, 1340, 2270}, {62, 0, 0}, {55, 0, 0}};
  // P rises over n samples and T over a samples, then each decays by dn or dt out of 65536 per
  // sample; d2 and d3 decay K and Q, and a zero kills them after the first sample; chance drives
  // crackle events, and zero draws none.
  const int64_t n[7] = {1, 1, 44, 396, 1, 44, 220};
  const int64_t a[7] = {22, 22, 44, 88, 1, 66, 132};
  const int64_t dn[7] = {65111, 65040, 65494, 65487, 64792, 65371, 65499};
  const int64_t dt[7] = {65430, 65350, 65388, 65437, 65515, 65401, 65437};
  const int64_t d2[7] = {65324, 0, 0, 0, 65503, 0, 0};
  const int64_t d3[7] = {0, 65371, 0, 0, 65482, 0, 0};
  const int64_t chance[7] = {0, 0, 120, 12, 0, 0, 260};
  // A 32-bit xorshift step with shifts 13, 17 and 5.
  auto step = [](uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
  };
  // Turns a grain of 0 to 99 into an event length, with floors 2 and 3 using their own scales.
  auto hold = [](int64_t grain, int k) -> int64_t {
    if (k == 2) return grain * 230692 >> 19;
    if (k == 3) return grain * 28842 >> 17;
    return grain * 346038 >> 19;
  };
  std::vector<int64_t> out;
  for (int k = 0; k < 7; ++k) {
    for (int v = 0; v < 2; ++v) {
      const int64_t len = lengths[k];
      uint32_t phaseStep[3], phase[3] = {0, 0, 0};
      for (int t = 0; t < 3; ++t) {
        // Variant 1 raises each tone by 6%, truncated: 410 becomes 434. The phase step
        // f·2^32/22050 gives one cycle every 22050/f samples.
        const int64_t f = tones[k][t] * (v == 0 ? 100 : 106) / 100;
        phaseStep[t] = static_cast<uint32_t>((f << 32) / 22050);
      }
      // The seeds depend on floor and variant, so each of the 14 sounds has its own noise.
      const uint32_t o =
          static_cast<uint32_t>(k) * 7919u + 625341585u + static_cast<uint32_t>(v) * 104729u;
      uint32_t noise = o * 5u + 7u, B = o ^ 0x9e3779b9u, C = o * 11u + 3u;
      int64_t P = 0, T = 0, K = 65536, Q = 65536, w = 0, z = 0, dc = 0, A = 0, left = 0;
      for (int64_t j = 0; j < len; ++j) {
        int64_t s[3];
        for (int t = 0; t < 3; ++t) {
          phase[t] += phaseStep[t];
          s[t] = sin(static_cast<Angle>(phase[t] >> 16));
        }
        // With n = 44, sample 0 gives 65536/44 = 1489 and sample 43 gives the full 65536, after
        // which P decays.
        P = j < n[k] ? (j + 1) * 65536 / n[k] : P * dn[k] >> 16;
        T = j < a[k] ? (j + 1) * 65536 / a[k] : T * dt[k] >> 16;
        // K and Q hold 65536 on the first sample and start decaying on the second.
        if (j > 0) {
          K = K * d2[k] >> 16;
          Q = Q * d3[k] >> 16;
        }
        step(noise);
        // The top 16 noise bits, centred to -32768..32767.
        const int64_t L = static_cast<int64_t>(noise >> 16) - 32768;
        const int64_t remaining = len - j;
        bool inEvent = false;
        if (chance[k] > 0) {
          step(B);
          // An event starts only when none is running, and less often as the sound ends: with
          // chance 120, B%1000 must be below 120 at the start but below 60 halfway, since
          // 50·120/100 is 60.
          if (left == 0 &&
              static_cast<int64_t>(B % 1000) < (remaining * 100 / len) * chance[k] / 100) {
            // The amplitude is 9000 plus 0..16383, and the event lasts 1 + hold + 7 samples.
            A = static_cast<int64_t>(B >> 18) + 9000;
            left = 1 + hold(static_cast<int64_t>((B >> 8) % 100), k) + 7;
          }
          if (left > 0) {
            inEvent = true;
            --left;
          }
        }
        const int64_t amp = inEvent ? A : 0;
        int64_t y = 0;
        // Each floor mixes its tones with noise through its own one-pole filters w and z; L - w
        // keeps the noise above w's cutoff.
        if (k == 0) {
          w += (L - w) * 26000 >> 16;
          y = T * 8 * s[0] / 65536 * 60 / 100 + K * 8 * s[1] / 65536 * 30 / 100 +
              P * w / 65536 * 45 / 100;
        } else if (k == 1) {
          const int64_t hp = L - (w + ((L - w) * 9000 >> 16));
          w = w + ((L - w) * 9000 >> 16);
          step(C);
          z += (static_cast<int64_t>(C >> 16) - z - 32768) * 30000 >> 16;
          y = T * 8 * s[0] / 65536 * 35 / 100 + (P * hp / 65536 * 80) / 100 + Q * z / 655360;
        } else if (k == 2) {
          w += (L - w) * 12000 >> 16;
          y = T * 8 * s[0] / 327680 + (P * (amp * (L - w) / 32768) / 65536 * 75) / 100;
        } else if (k == 3) {
          const int64_t w2 = w + ((L - w) * 9000 >> 16);
          z += (w2 - z) * 1800 >> 16;
          w = w2;
          const int64_t crackle = inEvent ? P * (L * amp / 32768) / 65536 * 18 / 100 : 0;
          y = T * 8 * s[0] / 65536 * 12 / 100 + crackle + (P * (w2 - z) / 65536 * 70) / 100;
        } else if (k == 4) {
          w += (L - w) * 20000 >> 16;
          y = Q * 8 * s[2] / 655360 + K * 8 * s[1] / 65536 * 16 / 100 +
              T * 8 * s[0] / 65536 * 24 / 100 + (P * (L - w) / 65536 * 45) / 100;
        } else if (k == 5) {
          w += (L - w) * 4000 >> 16;
          z += (w - z) * 6000 >> 16;
          y = T * 8 * s[0] / 65536 * 45 / 100 + (P * z / 65536 * 130) / 100;
        } else {
          w += (L - w) * 16000 >> 16;
          z += (w - z) * 3000 >> 16;
          y = T * 8 * s[0] / 65536 * 18 / 100 + (P * (amp * (w - z) / 32768) / 65536 * 85) / 100;
        }
        // Over the last 131 samples y is scaled by remaining/132, from 131/132 down to 1/132,
        // which is why each sound fades.
        const int64_t faded = remaining <= 131 ? y * remaining / 132 : y;
        // dc follows a slow average that is taken away, which keeps the output centred on zero.
        dc += (faded - dc) * 300 >> 16;
        out.push_back(std::clamp<int64_t>(faded - dc, -32767, 32767));
      }
    }
  }
  return out;
}

// Compares every sample with reference() and reports only the first five that differ.
TEST(StepSounds, are_the_recipe_sample_for_sample) {
  const std::vector<int64_t> want = reference();
  ASSERT_EQ(want.size(), static_cast<std::size_t>(steps::kTotal));
  const steps::Sounds& made = steps::sounds();
  int differing = 0;
  for (int i = 0; i < steps::kTotal; ++i) {
    // differing++ runs only when a sample differs, so it counts each mismatch even after five have
    // been reported.
    if (made.samples[i] != want[static_cast<std::size_t>(i)] && differing++ < 5) {
      ADD_FAILURE() << "sample " << i << ": " << made.samples[i] << " not "
                    << want[static_cast<std::size_t>(i)];
    }
  }
  EXPECT_EQ(differing, 0);
}

// Rows are padded to 14 with null pointers; each word's fnv1a hash must map to its row's floor.
TEST(StepSounds, know_exactly_the_floor_words) {
  const char* const words[steps::kFloors][14] = {
      {"wood", "oak-boards", "pale-wood", "bark", "boards", "planks", "floorboards", "parquet",
       "deck", "timber"},
      {"stone", "stone-flags", "brick", "ceramic-tiles", "terracotta", "roof-tiles", "plaster",
       "concrete", "tiles", "tile", "marble", "pavement", "asphalt", "rock"},
      {"gravel", "sand", "dirt", "path", "earth", "mud", "soil"},
      {"grass", "foliage", "lawn", "moss", "leaves"},
      {"metal", "steel", "iron", "chrome", "grate", "grating", "tin"},
      {"carpet", "rug-weave", "rug", "knit", "linen", "felt", "mat", "wool"},
      {"snow", "ice"},
  };
  std::set<u32> seen;
  for (int k = 0; k < steps::kFloors; ++k) {
    for (const char* w : words[k]) {
      if (w == nullptr) continue;
      EXPECT_EQ(steps::floorOf(fnv1a(w)), k) << w;
      seen.insert(fnv1a(w));
    }
  }
  // 10 + 14 + 7 + 5 + 7 + 8 + 2 distinct words make 53.
  EXPECT_EQ(seen.size(), 53u);
  // Each hash in kFloorWords must be one of these words, so the table holds no others.
  for (const steps::FloorWord& w : steps::kFloorWords) EXPECT_EQ(seen.count(w.hash), 1u);
  // Matching is exact: case or plural changes miss, and "auto" and "off" are not floors.
  for (const char* w : {"", "Wood", "woods", "water", "auto", "off", "lava"}) {
    EXPECT_EQ(steps::floorOf(fnv1a(w)), -1) << w;
  }
}

// 20727 and 23373 are 22050 less and more 6%. The same tick, walker id and foot must give the same
// rate.
TEST(Footstep, pitch_varies_within_six_percent_and_repeats_for_the_same_step) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  Entity walker;
  std::set<u16> rates;
  for (u32 n = 0; n < 10000; ++n) {
    // Tick, id and foot are varied together so that many different steps are drawn.
    scene.space->tick = n * 7919u;
    walker.id = 1 + n % 37;
    const int foot = static_cast<int>(n % 5);
    // The count is reset before each call, so each call must add exactly one cue.
    scene.space->cueCount = 0;
    footstep(*scene.space, walker, {}, 0, foot, 982, 3686);
    scene.space->cueCount = 0;
    footstep(*scene.space, walker, {}, 0, foot, 982, 3686);
    ASSERT_EQ(scene.space->cueCount, 1);
    const u16 rate = scene.space->cues[0].saying.rate;
    EXPECT_GE(rate, 20727);
    EXPECT_LE(rate, 23373);
    scene.space->cueCount = 0;
    footstep(*scene.space, walker, {}, 0, foot, 982, 3686);
    ASSERT_EQ(scene.space->cues[0].saying.rate, rate) << "the same step, the same pitch";
    rates.insert(rate);
  }
  // Exactly 13 different rates appear across the 10000 steps.
  EXPECT_EQ(rates.size(), 13u);
}

// An "auto" walker sounds its piece: a texture word, a metallic value, terrain as grass, and
// otherwise stone; a footsteps word overrides the piece, and "off", "none" or a word that is no
// floor is silent.
TEST(Footstep, sounds_the_floor_underfoot_or_the_walkers_own_choice) {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{
      {"boards", "shape", {}, names("texture", {"oak-boards"})},
      {"steel", "shape", {}, nums("metallic", {3277})},
      {"plain", "shape", {}, {}},
      {"ground", "terrain", {}, {}},
      {"auto", "fixture-bare", {}, {}},
      {"gravelly", "fixture-bare", {}, names("footsteps", {"gravel"})},
      {"off", "fixture-bare", {}, names("footsteps", {"off"})},
      {"none", "fixture-bare", {}, names("footsteps", {"none"})},
      {"bell", "fixture-bare", {}, names("footsteps", {"bell"})},
  }));
  const steps::Sounds& made = steps::sounds();
  struct Case {
    const char* walker;
    const char* piece;
    int foot;
    int floor;  // -1: nothing sounds
  };
  const Case cases[] = {
      {"auto", "boards", 0, 0},  {"auto", "boards", 3, 0},     {"auto", "steel", 0, 4},
      {"auto", "ground", 0, 3},  {"auto", "plain", 0, 1},      {"auto", "", 1, 1},
      {"auto", "missing", 0, 1}, {"gravelly", "boards", 0, 2}, {"off", "boards", 0, -1},
      {"none", "", 0, -1},       {"bell", "boards", 0, -1},
  };
  for (const Case& c : cases) {
    Space& space = *scene.space;
    space.cueCount = 0;
    // An empty name becomes piece 0, while "missing" gets an id that no entity holds, and both
    // sound as stone.
    const u32 piece = std::string(c.piece).empty() ? 0 : writers::id(c.piece);
    ASSERT_NE(scene.find(c.walker), nullptr) << c.walker;
    footstep(space, *scene.find(c.walker), {}, piece, c.foot, 982, 3686);
    if (c.floor < 0) {
      EXPECT_EQ(space.cueCount, 0) << c.walker << " on " << c.piece;
      continue;
    }
    ASSERT_EQ(space.cueCount, 1) << c.walker << " on " << c.piece;
    const Saying& s = space.cues[0].saying;
    // The sound is floor·2 + (foot & 1): foot 3 on boards takes sound 1, which starts at 3500.
    EXPECT_EQ(s.samples, made.samples + made.starts[c.floor * 2 + (c.foot & 1)])
        << c.walker << " on " << c.piece;
    EXPECT_EQ(s.count, static_cast<u32>(steps::kLengths[c.floor])) << c.walker << " on " << c.piece;
    // A 0.9 m walker at its walking pace: 0.42 of full loudness, times the floor's share.
    const u32 loud = static_cast<u32>(1720 * steps::kLoudness[c.floor] / 100);
    EXPECT_EQ(space.cues[0].loudness, (loud * 255) >> 12) << c.walker << " on " << c.piece;
  }
  // The first floor's length matches reference().
  EXPECT_EQ(steps::kLengths[0], 3500);

  // The scene keeps eight cues a tick; a ninth step is dropped.
  scene.space->cueCount = 0;
  // Feet 0 to 8 step within one tick, so all nine land in the same tick.
  for (int i = 0; i < 9; ++i) footstep(*scene.space, *scene.find("auto"), {}, 0, i, 982, 3686);
  EXPECT_EQ(scene.space->cueCount, 8);
}

}  // namespace
}  // namespace vk::footsteps_tests
