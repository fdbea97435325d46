// Fixture plugins for tests of the sound engine and the desktop synth: an instrument that
// adds a constant level and records what it is told, and an effect that scales by a gain.
// While an `InstalledFixtures` lives, the catalogue finds them as "tone" and "gain".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/plugin.h"
#include "engine/sound/setup.h"

namespace vk::sound::fixtures {

struct Heard {
  std::uint64_t frame = 0;  // frames the instrument had rendered when the event came
  MidiEvent event;
};

struct SetCall {
  int index = 0;
  std::vector<float> values;
};

// "tone": adds "level" to both sides of every frame. Parameters: 0 "level" (-8 to 8),
// 1 "many" (32 values, -1000 to 1000), 2 "shape" (choices "sine|square|saw").
class Tone final : public Instrument {
 public:
  explicit Tone(const Context& context);
  ~Tone() override;
  void set(int index, const float* values, int count) override;
  void reset() override { ++resets; }
  void quality(Quality q) override { qualities.push_back(q); }
  void midi(const MidiEvent& event) override { heard.push_back({frames, event}); }
  void render(float* left, float* right, int count) override;
  int voices() const override { return 1; }

  Context context;
  dsp::Params params;
  std::uint64_t frames = 0;
  std::vector<Heard> heard;
  std::vector<SetCall> sets;
  std::vector<Quality> qualities;
  int resets = 0;
};

// "gain": multiplies both sides by "gain" (-8 to 8, default 1).
class Gain final : public Effect {
 public:
  explicit Gain(const Context& context);
  ~Gain() override;
  void set(int index, const float* values, int count) override;
  void reset() override { ++resets; }
  void quality(Quality q) override { qualities.push_back(q); }
  void process(float* left, float* right, int count) override;

  dsp::Params params;
  std::vector<SetCall> sets;
  std::vector<Quality> qualities;
  int resets = 0;
};

extern const PluginInfo kToneInfo;
extern const PluginInfo kGainInfo;

// Puts the fixtures into the catalogue's lookup and tracks the instances made meanwhile
// (main thread only, as the engine makes and frees plugins there).
struct InstalledFixtures {
  InstalledFixtures();
  ~InstalledFixtures();
  InstalledFixtures(const InstalledFixtures&) = delete;
  InstalledFixtures& operator=(const InstalledFixtures&) = delete;

  std::vector<Tone*> tones;  // live, in the order made
  std::vector<Gain*> gains;
  int made = 0;
  int destroyed = 0;
};

// ---- Setup builders ----

// Number values (as Q12) or choice names, taken from the setup's pool.
ParamValue numbers(Setup& setup, const char* name, const std::vector<float>& values);
ParamValue names(Setup& setup, const char* name, const std::vector<const char*>& values);
// Appends a strip playing `instrument` for `entity`, or an effect to a strip, bus or group.
StripSetup& addStrip(Setup& setup, std::uint32_t entity, const char* instrument);
EffectSetup& addEffect(EffectSetup* effects, std::uint8_t& count, std::uint32_t entity,
                       const char* effect);

}  // namespace vk::sound::fixtures
