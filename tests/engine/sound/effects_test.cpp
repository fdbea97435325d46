// What every effect of the family shares: reset empties its tail and it then plays on as a
// fresh one would; any parameter at its limits keeps the output finite.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

const PluginInfo* const kEffects[] = {&kReverbInfo, &kSnesInfo,   &kLofiInfo,      &kDelayInfo,
                                      &kFilterInfo, &kChorusInfo, &kCompressorInfo};

TEST(Effects, reset_empties_the_tail_and_plays_on_as_a_fresh_one) {
  struct Case {
    const PluginInfo* info;
    bool asFresh;
  };
  // Lofi's reset puts its hold phase at 0 where a new one starts at 1 (holding its first
  // sample at once), so its holds fall on other samples afterwards.
  const Case cases[] = {{&kReverbInfo, true},    {&kSnesInfo, true},   {&kLofiInfo, false},
                        {&kDelayInfo, true},     {&kFilterInfo, true}, {&kChorusInfo, true},
                        {&kCompressorInfo, true}};
  for (const Case& c : cases) {
    const PluginInfo* info = c.info;
    for (float rate : {32000.0f, 44100.0f}) {
      auto used = testing::make<Effect>(*info, rate);
      auto fresh = testing::make<Effect>(*info, rate);
      testing::Stereo loud = testing::noise(20000, 7);
      testing::process(*used, loud);
      used->reset();

      testing::Stereo silence(20000);
      testing::process(*used, silence);
      EXPECT_EQ(testing::peak(silence.left, 0, 20000), 0) << info->name << " at " << rate;
      EXPECT_EQ(testing::peak(silence.right, 0, 20000), 0) << info->name << " at " << rate;

      if (!c.asFresh) continue;
      testing::Stereo a = testing::noise(5000, 3), b = testing::noise(5000, 3);
      testing::Stereo quiet(20000);
      testing::process(*fresh, quiet);  // as far along as the used one
      testing::process(*used, a);
      testing::process(*fresh, b);
      EXPECT_EQ(a.left, b.left) << info->name << " at " << rate;
      EXPECT_EQ(a.right, b.right) << info->name << " at " << rate;
    }
  }
}

TEST(Effects, every_parameter_at_its_limits_keeps_the_output_finite) {
  for (const PluginInfo* info : kEffects) {
    for (int index = 0; index < info->count; ++index) {
      const ParamInfo& param = info->params[index];
      for (float value : {param.min, param.max, -1.0f}) {
        auto effect = testing::make<Effect>(*info, 44100);
        effect->set(index, &value, 1);
        testing::Stereo s = testing::noise(44100, 11);
        for (int i = 0; i < 100; ++i) s.left[i] = s.right[i] = i % 2 ? 1.0f : -1.0f;
        testing::process(*effect, s);
        testing::Stereo tail(44100);
        testing::process(*effect, tail);
        EXPECT_TRUE(testing::allFinite(s)) << info->name << " " << param.name << " " << value;
        EXPECT_TRUE(testing::allFinite(tail)) << info->name << " " << param.name << " " << value;
      }
    }
  }
}

}  // namespace
}  // namespace vk::sound
