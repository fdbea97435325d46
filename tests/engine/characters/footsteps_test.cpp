// Footsteps: the synthesised step sounds, the floor words, the pitch of each step, and what a
// step sounds like on what it stands on or by the walker's own choice.
#include <gtest/gtest.h>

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

TEST(StepSounds, hold_fourteen_sounds_back_to_back_within_sixteen_bits) {
  const steps::Sounds& made = steps::sounds();
  EXPECT_EQ(&made, &steps::sounds()) << "made once";
  const u32 starts[steps::kSounds] = {0,     3500,  7000,  9400,  11800, 15800, 19800,
                                      24200, 28600, 35200, 41800, 44200, 46600, 51000};
  for (int i = 0; i < steps::kSounds; ++i) EXPECT_EQ(made.starts[i], starts[i]) << "sound " << i;
  for (int i = 0; i < steps::kSounds; ++i) {
    const u32 end = i + 1 < steps::kSounds ? made.starts[i + 1] : steps::kTotal;
    int loudest = 0;
    for (u32 j = made.starts[i]; j < end; ++j) {
      loudest = std::max(loudest, std::abs(static_cast<int>(made.samples[j])));
      EXPECT_GE(made.samples[j], -32767);
    }
    EXPECT_GT(loudest, 500) << "sound " << i << " is heard";
    EXPECT_LT(std::abs(static_cast<int>(made.samples[end - 1])), 400) << "sound " << i << " fades";
  }
  // The two variants of a floor differ in pitch.
  EXPECT_NE(std::vector<i16>(made.samples, made.samples + 3500),
            std::vector<i16>(made.samples + 3500, made.samples + 7000));
}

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
  EXPECT_EQ(seen.size(), 53u);
  for (const steps::FloorWord& w : steps::kFloorWords) EXPECT_EQ(seen.count(w.hash), 1u);
  for (const char* w : {"", "Wood", "woods", "water", "auto", "off", "lava"}) {
    EXPECT_EQ(steps::floorOf(fnv1a(w)), -1) << w;
  }
}

TEST(Footstep, pitch_varies_within_six_percent_and_repeats_for_the_same_step) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  Entity walker;
  std::set<u16> rates;
  for (u32 n = 0; n < 10000; ++n) {
    scene.space->tick = n * 7919u;
    walker.id = 1 + n % 37;
    const int foot = static_cast<int>(n % 5);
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
  EXPECT_EQ(rates.size(), 13u);
}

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
    const u32 piece = std::string(c.piece).empty() ? 0 : writers::id(c.piece);
    ASSERT_NE(scene.find(c.walker), nullptr) << c.walker;
    footstep(space, *scene.find(c.walker), {}, piece, c.foot, 982, 3686);
    if (c.floor < 0) {
      EXPECT_EQ(space.cueCount, 0) << c.walker << " on " << c.piece;
      continue;
    }
    ASSERT_EQ(space.cueCount, 1) << c.walker << " on " << c.piece;
    const Saying& s = space.cues[0].saying;
    EXPECT_EQ(s.samples, made.samples + made.starts[c.floor * 2 + (c.foot & 1)])
        << c.walker << " on " << c.piece;
    EXPECT_EQ(s.count, static_cast<u32>(steps::kLengths[c.floor])) << c.walker << " on " << c.piece;
    // A 0.9 m walker at its walking pace: 0.42 of full loudness, times the floor's share.
    const u32 loud = static_cast<u32>(1720 * steps::kLoudness[c.floor] / 100);
    EXPECT_EQ(space.cues[0].loudness, (loud * 255) >> 12) << c.walker << " on " << c.piece;
  }
  EXPECT_EQ(steps::kLengths[0], 3500);

  // The scene keeps eight cues a tick; a ninth step is dropped.
  scene.space->cueCount = 0;
  for (int i = 0; i < 9; ++i) footstep(*scene.space, *scene.find("auto"), {}, 0, i, 982, 3686);
  EXPECT_EQ(scene.space->cueCount, 8);
}

}  // namespace
}  // namespace vk::footsteps_tests
