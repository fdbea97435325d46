// Instances of the built-in plugins whose sound is not built in yet: each keeps its
// parameters like any plugin and adds nothing, so scenes that name them play silently on
// that strip while everything else of the mixer works.
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

class BareInstrument final : public Instrument {
 public:
  explicit BareInstrument(const PluginInfo& info) { params_.init(info); }
  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  void reset() override {}
  void midi(const MidiEvent&) override {}
  void render(float*, float*, int) override {}
  int voices() const override { return 0; }

 private:
  dsp::Params params_;
};

class BareEffect final : public Effect {
 public:
  explicit BareEffect(const PluginInfo& info) { params_.init(info); }
  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  void reset() override {}
  void process(float*, float*, int) override {}

 private:
  dsp::Params params_;
};

}  // namespace

Plugin* createSampler(const Context&) {
  return new BareInstrument(kSamplerInfo);
}

}  // namespace vk::sound
