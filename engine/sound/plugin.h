// Instruments and effects as plugins: the small virtual interface the sound engine calls on
// the audio thread, the static descriptions that scenes and tools read, the parameter store
// every built-in plugin embeds, and the catalogue of the twelve built-in plugins.
#pragma once

#include <cstdint>

#include "engine/sound/engine.h"
#include "engine/sound/midi_event.h"

namespace vk::sound {

// The output rates the engine and every plugin handle, in frames a second; the program
// itself always opens 44100.
constexpr float kMinRate = 8000;
constexpr float kMaxRate = 192000;
constexpr float kDefaultRate = 44100;

// True for a rate within 8000 to 192000; false for 0, negatives, NaN and infinities.
constexpr bool usableRate(float rate) {
  return rate >= kMinRate && rate <= kMaxRate;
}

// What a factory gets; the engine copies it for each instance.
struct Context {
  float rate = 44100;
  Quality quality = kBestQuality;  // the engine's level when the instance is made
  Engine::Impl* engine = nullptr;  // finds loaded banks; may be null
  std::uint32_t bank = 0;          // the bank an instrument should play; 0 for effects
};

class Plugin {
 public:
  virtual ~Plugin() {}
  // `count` values for the parameter at `index`; 0 returns it to its default. On the main
  // thread before the instance is in a graph, afterwards only on the audio thread.
  virtual void set(int index, const float* values, int count) = 0;
  // Stop every sound at once and clear running state (the engine's panic).
  virtual void reset() = 0;
  virtual void quality(Quality) {}
};

class Instrument : public Plugin {
 public:
  // One message, at the frame where it belongs.
  virtual void midi(const MidiEvent& event) = 0;
  // Adds `frames` (1 to 256) frames into the buffers; never clears them.
  virtual void render(float* left, float* right, int frames) = 0;
  virtual int voices() const = 0;
  virtual void bankChanged() {}
};

class Effect : public Plugin {
 public:
  virtual void process(float* left, float* right, int frames) = 0;
};

constexpr int kMaxParams = 32;  // parameters of one plugin that are used
constexpr int kMaxValues = 32;  // values of one parameter

struct ParamInfo {
  const char* name = "";  // its FNV-1a is what a ParamValue carries
  float min = 0;
  float max = 0;
  float defaultValue = 0;  // for a parameter with choices, the position of the default
  const char* about = "";
  const char* choices = nullptr;  // "a|b|c", a value being a position; null for a number
  std::uint8_t count = 1;         // values it takes, up to 32
};

struct PluginInfo {
  static constexpr std::uint8_t kInstrument = 0;
  static constexpr std::uint8_t kEffect = 1;

  const char* name = "";
  std::uint8_t kind = kInstrument;
  const char* about = "";
  const ParamInfo* params = nullptr;
  std::int32_t count = 0;  // at most 32 are used
  // Never gives null; an instrument's factory gives an Instrument, an effect's an Effect.
  Plugin* (*create)(const Context& context) = nullptr;
};

// The rate a plugin runs at: its context's, or 44100 when that is not a usable rate, so
// no factory sizes a line or steps a phase by a rate it cannot handle.
constexpr float rateOf(const Context& context) {
  return usableRate(context.rate) ? context.rate : kDefaultRate;
}

namespace dsp {

// The parameter store of every built-in plugin: up to 32 values for each of up to 32
// parameters; a count of 0 means "the default".
struct Params {
  float values[kMaxParams][kMaxValues] = {};
  std::uint8_t counts[kMaxParams] = {};
  const PluginInfo* info = nullptr;

  void init(const PluginInfo& plugin);
  // Clamps each value to the parameter's range unless it has choices; an index outside
  // the plugin's parameters changes nothing.
  void set(int index, const float* given, int count);
  float value(int index) const { return values[index][0]; }
};

}  // namespace dsp

extern const PluginInfo kSamplerInfo;
extern const PluginInfo kFmInfo;
extern const PluginInfo kChipInfo;
extern const PluginInfo kBasicInfo;
extern const PluginInfo kReverbInfo;
extern const PluginInfo kSnesInfo;
extern const PluginInfo kLofiInfo;
extern const PluginInfo kDelayInfo;
extern const PluginInfo kFilterInfo;
extern const PluginInfo kChorusInfo;
extern const PluginInfo kCompressorInfo;
extern const PluginInfo kLimiterInfo;

// The catalogue entry whose name hashes to `nameHash`, or null.
const PluginInfo* findPlugin(std::uint32_t nameHash);
// The twelve built-in plugins, instruments first.
const PluginInfo* const* plugins(int& count);
// The catalogue JSON with a NUL; its length when all of it fitted in `size`, else 0 with a
// NUL-terminated prefix (nothing written when `size` is 0).
std::uint64_t pluginsJson(char* out, std::uint64_t size);

// Plugins that tests add to what `findPlugin` finds; null in the program, and never seen
// by `plugins` or `pluginsJson`.
struct PluginTable {
  const PluginInfo* const* entries = nullptr;
  int count = 0;
};
extern const PluginTable* extraPlugins;

}  // namespace vk::sound
