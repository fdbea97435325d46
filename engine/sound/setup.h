// The whole mixer of the heard scene as one fixed-size record: strips, buses, groups, their
// effects and every plugin parameter value. The music code fills it, the desktop synth owns
// it, and the sound engine reads it once in `Engine::apply`, keeping nothing that points in.
#pragma once

#include <cstdint>

namespace vk::sound {

constexpr int kMaxStrips = 32;
constexpr int kMaxBuses = 8;
constexpr int kMaxGroups = 8;
constexpr int kMaxEffects = 4;       // on each strip, bus and group
constexpr int kMaxParamValues = 24;  // on each strip and each effect
constexpr int kPoolWords = 1024;
constexpr int kBankNameSize = 32;  // 31 characters and a NUL

// One plugin parameter as the scene gives it.
struct ParamValue {
  static constexpr std::uint8_t kNumbers = 0;  // Q12 fixed point, 4096 = 1.0
  static constexpr std::uint8_t kNames = 1;    // FNV-1a hashes of choice names

  std::uint32_t name = 0;  // FNV-1a of the parameter's name
  std::uint8_t kind = kNumbers;
  std::uint8_t count = 0;  // the engine uses at most 32
  // In the Setup's pool or in the scene's own property data; readable until `apply` returns.
  const std::uint32_t* values = nullptr;
};

struct EffectSetup {
  std::uint32_t entity = 0;  // the effect entity, part of the instance key
  std::uint32_t effect = 0;  // FNV-1a of the effect plugin's name
  std::uint8_t bypass = 0;   // 1: kept in its slot with its state, not run
  ParamValue params[kMaxParamValues];
  std::uint8_t paramCount = 0;
};

struct StripSetup {
  std::uint32_t entity = 0;      // the entity the strip plays for; keys its instrument
  std::uint32_t instrument = 0;  // FNV-1a of the instrument's name; unknown plays as "sampler"
  std::uint32_t patch = 0;       // the patch's parameters arrive in `params`
  std::uint32_t bank = 0;        // FNV-1a of `bankName` (the FNV basis for an empty name)
  char bankName[kBankNameSize] = {};
  ParamValue params[kMaxParamValues];
  std::uint8_t paramCount = 0;
  EffectSetup effects[kMaxEffects];
  std::uint8_t effectCount = 0;
  float volume = 1;         // 0 to 2 from the scene
  float pan = 0;            // -1 left to 1 right
  std::uint8_t mute = 0;    // 1: rendered but not heard
  std::int8_t bus = -1;     // -1: no send
  float send = 0;           // gain of the send into `bus`
  std::uint8_t direct = 1;  // 0: heard only through its bus
  std::uint8_t group = 0;
};

struct BusSetup {
  std::uint32_t entity = 0;
  EffectSetup effects[kMaxEffects];
  std::uint8_t effectCount = 0;
  float volume = 1;
  std::uint8_t group = 0;
};

// A sequence or a score with its own instrument.
struct GroupSetup {
  std::uint32_t entity = 0;
  EffectSetup effects[kMaxEffects];
  std::uint8_t effectCount = 0;
  float volume = 1;
};

struct Setup {
  std::uint32_t serial = 0;       // the scene's setup serial this record was filled for
  StripSetup strips[kMaxStrips];  // a MidiEvent's `target` indexes this order
  std::uint8_t stripCount = 0;
  BusSetup buses[kMaxBuses];
  std::uint8_t busCount = 0;
  GroupSetup groups[kMaxGroups];
  std::uint8_t groupCount = 0;  // the engine adds one when there is none
  std::uint32_t pool[kPoolWords] = {};
  std::uint16_t poolUsed = 0;
};

}  // namespace vk::sound
