// The parameter store every built-in plugin embeds: defaults, clamping, choices and limits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/sound/plugin.h"

namespace vk::sound {
namespace {

// Scans the plugin's parameter table for `name` and returns its index, or -1 when no entry
// matches, so the test below finds every index by name.
int indexOf(const PluginInfo& info, const char* name) {
  for (int i = 0; i < info.count; ++i) {
    if (std::strcmp(info.params[i].name, name) == 0) return i;
  }
  return -1;
}

// All cases run in order on one store, so each sees what the previous left. The three bad-index
// cases check duty just after "count 0" restored it, so any stray write would show as a value
// other than 0.5 or a count other than 0.
TEST(Params, set_clamps_numbers_keeps_choices_and_restores_defaults) {
  const int duty = indexOf(kChipInfo, "duty");
  const int wave = indexOf(kChipInfo, "wave");
  const int arp = indexOf(kChipInfo, "arp");
  const int table = indexOf(kChipInfo, "table");

  dsp::Params p;
  p.init(kChipInfo);
  EXPECT_EQ(p.counts[duty], 0);
  EXPECT_FLOAT_EQ(p.value(duty), 0.5f);
  EXPECT_FLOAT_EQ(p.values[table][31], 8);

  struct Case {
    const char* what;
    int index;
    std::vector<float> given;
    int count;
    int checked;
    float expected;
    int expectedCount;
  };
  const Case cases[] = {
      {"a number above its range", duty, {1.2f}, 1, duty, 0.95f, 1},
      {"a number below its range", duty, {-3}, 1, duty, 0.05f, 1},
      {"a choice past the last is kept", wave, {7}, 1, wave, 7, 1},
      {"count 0 restores the default", duty, {}, 0, duty, 0.5f, 0},
      {"several values, each clamped", arp, {4, 30, -30}, 3, arp, 4, 3},
      {"index 40 changes nothing", 40, {1}, 1, duty, 0.5f, 0},
      {"a negative index changes nothing", -1, {1}, 1, duty, 0.5f, 0},
      {"an index past the plugin's own changes nothing", 21, {1}, 1, duty, 0.5f, 0},
  };
  for (const Case& c : cases) {
    p.set(c.index, c.given.data(), c.count);
    EXPECT_FLOAT_EQ(p.value(c.checked), c.expected) << c.what;
    EXPECT_EQ(p.counts[c.checked], c.expectedCount) << c.what;
  }
  // The arp values 30 and -30 read back as 24 and -24, so each value of a multi-value set is
  // clamped on its own.
  EXPECT_FLOAT_EQ(p.values[arp][1], 24);
  EXPECT_FLOAT_EQ(p.values[arp][2], -24);

  std::vector<float> forty(40, 3);
  // Forty values are given to the table, whose default already has a 32nd entry (8 at index 31),
  // and the count stops at 32.
  p.set(table, forty.data(), 40);
  EXPECT_EQ(p.counts[table], 32);
}

}  // namespace
}  // namespace vk::sound
