// The largest mixer a setup can describe, of plugins that make no sound: 32 strips, 8 buses
// and 8 groups, each with four effects. What rendering it costs is the mixing itself.
#pragma once

#include <cstdint>

#include "engine/core/hash.h"
#include "engine/sound/setup.h"

namespace vk::bare {

// Entity numbers count up from 1 across everything filled here (strip, its effects, next strip,
// then buses and groups with theirs), so each one is distinct.
inline void fillBareMixer(sound::Setup& setup, std::uint32_t serial) {
  constexpr const char* kInstruments[] = {"sampler", "fm", "chip", "basic"};
  constexpr const char* kEffects[] = {"reverb", "snes",   "lofi",      "delay",
                                      "filter", "chorus", "compressor"};
  std::uint32_t entity = 1;
  // Fills every effect slot after the current count and advances the count. The name is picked
  // after `entity` has moved on. For the first strip (entity 1), its first effect gets entity 2
  // and index (3 + 0) % 7 = 3, "delay"; its second gets 3 and (4 + 1) % 7 = 5, "chorus".
  auto effects = [&](sound::EffectSetup* slots, std::uint8_t& count) {
    for (int j = 0; j < sound::kMaxEffects; ++j) {
      sound::EffectSetup& e = slots[count++];
      e = sound::EffectSetup();
      e.entity = entity++;
      e.effect = fnv1a(kEffects[(entity + static_cast<std::uint32_t>(j)) % 7]);
    }
  };
  // The reset zeroes the counts, so the `count++` indexing below starts at slot 0 rather than past
  // earlier contents.
  setup = sound::Setup();
  for (int i = 0; i < sound::kMaxStrips; ++i) {
    sound::StripSetup& s = setup.strips[setup.stripCount++];
    s.entity = entity++;
    s.instrument = fnv1a(kInstruments[i % 4]);
    s.bank = fnv1a("");
    // Pans cycle every five strips: -0.8, -0.4, 0, 0.4, 0.8.
    s.pan = static_cast<float>(i % 5) * 0.4f - 0.8f;
    s.bus = static_cast<std::int8_t>(i % sound::kMaxBuses);
    s.send = 0.3f;
    s.group = static_cast<std::uint8_t>(i % sound::kMaxGroups);
    effects(s.effects, s.effectCount);
  }
  for (int i = 0; i < sound::kMaxBuses; ++i) {
    sound::BusSetup& b = setup.buses[setup.busCount++];
    b.entity = entity++;
    // Bus i feeds group i + 1, and the last bus wraps to group 0.
    b.group = static_cast<std::uint8_t>((i + 1) % sound::kMaxGroups);
    effects(b.effects, b.effectCount);
  }
  for (int i = 0; i < sound::kMaxGroups; ++i) {
    sound::GroupSetup& g = setup.groups[setup.groupCount++];
    g.entity = entity++;
    effects(g.effects, g.effectCount);
  }
  setup.serial = serial;
}

}  // namespace vk::bare
