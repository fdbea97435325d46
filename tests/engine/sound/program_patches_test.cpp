// Basic's programs: every one sounds, stays in range and ends once let go; the families
// that differ in kind (plucked, held, struck) behave as such.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sound/patches.h"
#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

// One pool voice is reused for every program. It is held for half a second (22,050 frames in
// 256-frame blocks), then released by hand: the held flag is cleared and both envelopes let go.
// Three more seconds are then rendered in one call. The voice must be inactive by then, the held
// half must peak between 0.01 and 1.5, and every sample must be finite.
TEST(ProgramPatches, every_program_sounds_within_range_and_ends_after_release) {
  voice::Pool pool;
  pool.make(44100, 1, true);
  const int held = 22050, after = 44100 * 3;
  std::vector<float> left(held + after), right(held + after);
  for (int program = 0; program < kPrograms; ++program) {
    voice::Patch p;
    programPatch(program, p);
    EXPECT_EQ(p.steppedTriangle, 0) << "program " << program + 1;
    voice::Voice& v = pool.voices[0];
    pool.strike(v, p, 0, 60, 127, 0, -1);
    std::fill(left.begin(), left.end(), 0.0f);
    for (int i = 0; i < held; i += 256) pool.render(v, &left[i], &right[i], 256, 0, 1, 0, 0);
    // The release does not go through a note-off. The flag and both envelopes are changed directly
    // on the voice.
    v.held = 0;
    v.amp.letGo();
    v.env.letGo();
    pool.render(v, &left[held], &right[held], after, 0, 1, 0, 0);
    EXPECT_EQ(v.active, 0) << "program " << program + 1 << " still sounds";

    const float top = testing::peak(left, 0, held);
    EXPECT_GT(top, 0.01f) << "program " << program + 1;
    EXPECT_LT(top, 1.5f) << "program " << program + 1;
    for (float s : left) ASSERT_TRUE(std::isfinite(s)) << "program " << program + 1;
  }
}

// Each case gets a fresh pool and three seconds held with no release. A program "holds" when its
// voice is still active and its amp envelope sits in the sustain stage at the end. The numbers are
// 1-based, so programPatch gets number - 1.
TEST(ProgramPatches, families_decay_or_hold_as_their_instruments_do) {
  struct Case {
    int number;  // General MIDI, 1 to 128
    bool holds;  // still sounding at full sustain after two seconds held
  };
  const Case cases[] = {{1, false},   {10, false}, {17, true},  {25, false},  {30, true},
                        {41, true},   {46, false}, {48, false}, {57, true},   {65, true},
                        {74, true},   {81, true},  {89, true},  {105, false}, {110, true},
                        {115, false}, {121, true}};
  for (const Case& c : cases) {
    voice::Patch p;
    programPatch(c.number - 1, p);
    voice::Pool pool;
    pool.make(44100, 1, true);
    voice::Voice& v = pool.voices[0];
    pool.strike(v, p, 0, 60, 100, 0, -1);
    std::vector<float> left(44100 * 3), right(44100 * 3);
    pool.render(v, left.data(), right.data(), static_cast<int>(left.size()), 0, 1, 0, 0);
    const bool holding = v.active && v.amp.stage == dsp::Adsr::kSustain;
    EXPECT_EQ(holding, c.holds) << "program " << c.number;
  }
}

}  // namespace
}  // namespace vk::sound
