// The envelope: instant stages, the 60 dB falls, and release from wherever it is.
#include "engine/sound/adsr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vk::sound::dsp {
namespace {

Adsr started(float a, float d, float s, float r) {
  Adsr env;
  env.rate = 44100;
  env.start(a, d, s, r);
  return env;
}

TEST(Adsr, attack_zero_is_full_on_the_first_sample) {
  Adsr env = started(0, 0.1f, 0.5f, 0.1f);
  EXPECT_FLOAT_EQ(env.next(), 1);
  EXPECT_EQ(env.stage, Adsr::kDecay);
}

TEST(Adsr, decay_zero_with_sustain_zero_is_idle_on_the_second_sample) {
  Adsr env = started(0, 0, 0, 0.1f);
  EXPECT_FLOAT_EQ(env.next(), 1);
  EXPECT_FLOAT_EQ(env.next(), 0);
  EXPECT_EQ(env.stage, Adsr::kIdle);
}

TEST(Adsr, rises_in_its_attack_time_and_falls_sixty_decibels_in_its_decay) {
  Adsr env = started(0.01f, 0.1f, 0, 0.1f);
  int samples = 1;
  while (env.next() < 1) ++samples;
  EXPECT_NEAR(samples, 441, 1);

  // After the decay time the level is about 0.001 of full.
  for (int i = 0; i < 4410 - 1; ++i) env.next();
  EXPECT_NEAR(env.next(), 0.001f, 0.0002f);

  // Sustain reached: it holds there.
  Adsr held = started(0, 0.01f, 0.4f, 0.1f);
  for (int i = 0; i < 4410; ++i) held.next();
  EXPECT_EQ(held.stage, Adsr::kSustain);
  EXPECT_FLOAT_EQ(held.next(), 0.4f);
}

TEST(Adsr, release_starts_from_the_current_level_in_any_stage) {
  struct Case {
    const char* stage;
    int samples;  // before letting go
  };
  const Case cases[] = {{"attack", 100}, {"decay", 600}, {"sustain", 20000}};
  for (const Case& c : cases) {
    Adsr env = started(0.005f, 0.05f, 0.5f, 0.2f);
    float level = 0;
    for (int i = 0; i < c.samples; ++i) level = env.next();
    env.letGo();
    EXPECT_EQ(env.stage, Adsr::kRelease) << c.stage;
    const float first = env.next();
    EXPECT_LT(first, level) << c.stage;
    EXPECT_NEAR(first, level * std::exp(-6.9f / (0.2f * 44100)), 1e-6f) << c.stage;
  }

  // An idle envelope stays idle; an instant release ends on the next sample.
  Adsr idle;
  idle.letGo();
  EXPECT_EQ(idle.stage, Adsr::kIdle);
  Adsr quick = started(0, 0.1f, 0.5f, 0);
  quick.next();
  quick.letGo();
  EXPECT_FLOAT_EQ(quick.next(), 0);
  EXPECT_EQ(quick.stage, Adsr::kIdle);
}

}  // namespace
}  // namespace vk::sound::dsp
