// Driving built-in sound plugins in tests: making one from its catalogue entry, setting
// parameters by name, sending MIDI, rendering into buffers in engine-sized blocks, and
// measuring what came out (level, frequency).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/sound/plugin.h"

namespace vk::sound::testing {

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(int frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
  int frames() const { return static_cast<int>(left.size()); }
};

inline int paramIndex(const PluginInfo& info, const char* name) {
  for (int i = 0; i < info.count; ++i) {
    if (std::strcmp(info.params[i].name, name) == 0) return i;
  }
  ADD_FAILURE() << info.name << " has no parameter " << name;
  return -1;
}

inline void setParam(Plugin& plugin, const PluginInfo& info, const char* name,
                     std::initializer_list<float> values) {
  std::vector<float> v(values);
  plugin.set(paramIndex(info, name), v.data(), static_cast<int>(v.size()));
}

template <typename T>
std::unique_ptr<T> make(const PluginInfo& info, float rate = 44100, Quality quality = 2) {
  Context context;
  context.rate = rate;
  context.quality = quality;
  return std::unique_ptr<T>(static_cast<T*>(info.create(context)));
}

inline MidiEvent message(u8 status, u8 data1, u8 data2 = 0) {
  MidiEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  e.length = static_cast<u8>(midiLength(status));
  return e;
}
// Channels are numbered 1 to 16 here, as musicians count them.
inline MidiEvent noteOn(int channel, int note, int velocity = 100) {
  return message(static_cast<u8>(0x90 | (channel - 1)), static_cast<u8>(note),
                 static_cast<u8>(velocity));
}
inline MidiEvent noteOff(int channel, int note) {
  return message(static_cast<u8>(0x80 | (channel - 1)), static_cast<u8>(note));
}
inline MidiEvent controller(int channel, int number, int value) {
  return message(static_cast<u8>(0xB0 | (channel - 1)), static_cast<u8>(number),
                 static_cast<u8>(value));
}
inline MidiEvent program(int channel, int number) {
  return message(static_cast<u8>(0xC0 | (channel - 1)), static_cast<u8>(number));
}

// Adds `frames` of the instrument into a fresh buffer, in blocks of at most 256 as the
// engine gives them.
inline Stereo render(Instrument& instrument, int frames) {
  Stereo out(frames);
  for (int done = 0; done < frames;) {
    const int n = frames - done < 256 ? frames - done : 256;
    instrument.render(out.left.data() + done, out.right.data() + done, n);
    done += n;
  }
  return out;
}

// Runs the effect over the buffers in blocks of at most 256.
inline void process(Effect& effect, Stereo& s) {
  for (int done = 0; done < s.frames();) {
    const int n = s.frames() - done < 256 ? s.frames() - done : 256;
    effect.process(s.left.data() + done, s.right.data() + done, n);
    done += n;
  }
}

inline float rms(const std::vector<float>& v, int begin, int end) {
  double sum = 0;
  for (int i = begin; i < end; ++i) sum += static_cast<double>(v[i]) * v[i];
  return end > begin ? static_cast<float>(std::sqrt(sum / (end - begin))) : 0.0f;
}

inline float peak(const std::vector<float>& v, int begin, int end) {
  float p = 0;
  for (int i = begin; i < end; ++i) p = std::fmax(p, std::fabs(v[i]));
  return p;
}

inline bool allFinite(const Stereo& s) {
  for (int i = 0; i < s.frames(); ++i) {
    if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
  }
  return true;
}

// Hz, from the rising zero crossings between `begin` and `end` (interpolated between
// samples); 0 when fewer than two cycles start there.
inline float frequencyOf(const std::vector<float>& v, int begin, int end, float rate) {
  double first = -1, last = -1;
  int cycles = -1;
  for (int i = begin + 1; i < end; ++i) {
    if (v[i - 1] < 0 && v[i] >= 0) {
      const double at = i - 1 + v[i - 1] / (v[i - 1] - v[i]);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  }
  if (cycles < 2) return 0;
  return static_cast<float>(cycles / (last - first) * rate);
}

inline float noteHz(float note) {
  return 440.0f * std::exp2((note - 69) / 12);
}

// Deterministic noise in -0.5 .. 0.5 for effect inputs.
inline Stereo noise(int frames, unsigned seed = 1) {
  Stereo s(frames);
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s.left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    seed = seed * 1664525u + 1013904223u;
    s.right[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  return s;
}

}  // namespace vk::sound::testing

namespace vk::sound::testing {

// The effect's answer to a unit impulse on both sides at frame 0.
inline Stereo impulseResponse(Effect& effect, int frames) {
  Stereo s(frames);
  s.left[0] = 1;
  s.right[0] = 1;
  process(effect, s);
  return s;
}

// The first frame whose magnitude exceeds `floor`, or -1.
inline int firstAbove(const std::vector<float>& v, float floor, int from = 0) {
  for (int i = from; i < static_cast<int>(v.size()); ++i) {
    if (std::fabs(v[i]) > floor) return i;
  }
  return -1;
}

}  // namespace vk::sound::testing
