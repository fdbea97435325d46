// The fixture plugins and the setup builders that sound tests share.
#include "tests/support/sound_fixtures.h"

#include <algorithm>
#include <cmath>

#include "engine/core/hash.h"

namespace vk::sound::fixtures {
namespace {

// The live InstalledFixtures, or null; plugins made while it is null are not tracked.
InstalledFixtures* installed = nullptr;

// clang-format off
constexpr ParamInfo kToneParams[] = {
    {"level", -8, 8, 0, "A constant added to both sides.", nullptr, 1},
    {"many", -1000, 1000, 0, "Values to be given.", nullptr, 32},
    {"shape", 0, 2, 0, "A choice.", "sine|square|saw", 1},
};
// Rows are in parameter index order: "level" is index 0 in kToneParams, as Tone::render reads it,
// and "gain" is index 0 here.
constexpr ParamInfo kGainParams[] = {
    {"gain", -8, 8, 1, "Scales both sides.", nullptr, 1},
};
// clang-format on

Plugin* createTone(const Context& context) {
  // Each create makes a new instance, whose constructor registers it when fixtures are installed.
  return new Tone(context);
}
Plugin* createGain(const Context& context) {
  return new Gain(context);
}

// The 2 in the table must match the number of entries in kFixtures.
const PluginInfo* const kFixtures[] = {&kToneInfo, &kGainInfo};
const PluginTable kFixtureTable = {kFixtures, 2};

template <typename T>
void forget(std::vector<T*>& list, T* item) {
  // Erase-remove drops every copy of the pointer, so a destroyed plugin leaves no entry in the
  // list.
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// The counts 3 and 1 must match the lengths of kToneParams and kGainParams.
const PluginInfo kToneInfo = {"tone", PluginInfo::kInstrument, "", kToneParams, 3, createTone};
const PluginInfo kGainInfo = {"gain", PluginInfo::kEffect, "", kGainParams, 1, createGain};

Tone::Tone(const Context& made) : context(made) {
  // Initialising from the info sets the defaults before any set call.
  params.init(kToneInfo);
  if (installed != nullptr) {
    installed->tones.push_back(this);
    ++installed->made;
  }
}

Tone::~Tone() {
  if (installed != nullptr) {
    forget(installed->tones, this);
    ++installed->destroyed;
  }
}

void Tone::set(int index, const float* values, int count) {
  params.set(index, values, count);
  // Applies the values first, then logs a copy of them, so `sets` holds every call in order.
  sets.push_back({index, std::vector<float>(values, values + count)});
}

void Tone::render(float* left, float* right, int count) {
  // The level is read once a block, so a set made between blocks shows in the next whole block.
  const float level = params.value(0);
  for (int i = 0; i < count; ++i) {
    left[i] += level;
    right[i] += level;
  }
  // frames is the running total that midi stamps onto each heard event.
  frames += static_cast<std::uint64_t>(count);
}

Gain::Gain(const Context&) {
  params.init(kGainInfo);
  if (installed != nullptr) {
    installed->gains.push_back(this);
    ++installed->made;
  }
}

Gain::~Gain() {
  if (installed != nullptr) {
    forget(installed->gains, this);
    ++installed->destroyed;
  }
}

void Gain::set(int index, const float* values, int count) {
  params.set(index, values, count);
  sets.push_back({index, std::vector<float>(values, values + count)});
}

void Gain::process(float* left, float* right, int count) {
  // The gain is read once a block, as the tone's level is.
  const float gain = params.value(0);
  for (int i = 0; i < count; ++i) {
    left[i] *= gain;
    right[i] *= gain;
  }
}

InstalledFixtures::InstalledFixtures() {
  installed = this;
  // Only one can be installed at a time: the global points at a single table, and the destructor
  // clears it.
  extraPlugins = &kFixtureTable;
}

InstalledFixtures::~InstalledFixtures() {
  extraPlugins = nullptr;
  installed = nullptr;
}

// Values are stored as Q12 fixed point, value × 4096 rounded: 1.5 becomes 6144 and -0.25 becomes
// -1024, kept as its two's-complement bit pattern.
ParamValue numbers(Setup& setup, const char* name, const std::vector<float>& values) {
  ParamValue v;
  v.name = fnv1a(name);
  v.kind = ParamValue::kNumbers;
  v.count = static_cast<std::uint8_t>(values.size());
  // values points at the next free pool slot before the loop appends, so the run sits contiguous
  // in the pool.
  v.values = setup.pool + setup.poolUsed;
  for (float f : values) {
    const auto q12 = static_cast<std::int32_t>(std::lround(f * 4096));
    setup.pool[setup.poolUsed++] = static_cast<std::uint32_t>(q12);
  }
  return v;
}

ParamValue names(Setup& setup, const char* name, const std::vector<const char*>& values) {
  ParamValue v;
  v.name = fnv1a(name);
  v.kind = ParamValue::kNames;
  v.count = static_cast<std::uint8_t>(values.size());
  v.values = setup.pool + setup.poolUsed;
  // Choices are stored as fnv1a hashes of their names.
  for (const char* choice : values) setup.pool[setup.poolUsed++] = fnv1a(choice);
  return v;
}

StripSetup& addStrip(Setup& setup, std::uint32_t entity, const char* instrument) {
  // Takes the next strip slot and resets it to defaults before filling it, so nothing from an
  // earlier use remains.
  StripSetup& s = setup.strips[setup.stripCount++];
  s = StripSetup();
  s.entity = entity;
  s.instrument = fnv1a(instrument);
  s.bank = fnv1a("");
  return s;
}

EffectSetup& addEffect(EffectSetup* effects, std::uint8_t& count, std::uint32_t entity,
                       const char* effect) {
  // The array and count are passed in, so the same helper fills whichever effect list the caller
  // hands it; the count is advanced.
  EffectSetup& e = effects[count++];
  e = EffectSetup();
  e.entity = entity;
  e.effect = fnv1a(effect);
  return e;
}

}  // namespace vk::sound::fixtures
