// The drum kit of channel 10: one patch and one pitch per General MIDI drum note, built from
// a short list of drum sounds. Notes the kit does not name play short noise.
#include <iterator>

#include "engine/sound/patches.h"

namespace vk::sound {
namespace {

using voice::Wave;

enum Sound : u8 { thump, click, snare, clap, tom, tick, hiss, crash, ride, bell, other };

// What a drum sound changes of the drum base patch; a pitch below 0 is worked out per note.
struct DrumSound {
  Wave a, b;
  float interval, levelB, decay, sweep, sweepTime, cutoff, resonance, volume;
  u8 shortNoise;
  float pitch;
};

// clang-format off
constexpr DrumSound kSounds[] = {
    // a               b               interval levelB decay  sweep sweepTime cutoff resonance volume short pitch
    {Wave::sine,     Wave::none,     0,    0.5f, 0.28f,  -120, 0.09f, 0,    0.7f, 0.95f, 0, 52},   // thump
    {Wave::noise,    Wave::triangle, 0,    0.6f, 0.05f,  -40,  0.05f, 0,    0.7f, 0.5f,  0, 96},   // click
    {Wave::noise,    Wave::triangle, 0,    0.6f, 0.16f,  -40,  0.05f, 0,    0.7f, 0.5f,  0, 96},   // snare
    {Wave::noise,    Wave::none,     0,    0.5f, 0.12f,  0,    0,     1800, 1.2f, 0.6f,  0, 90},   // clap
    {Wave::triangle, Wave::none,     0,    0.5f, 0.3f,   -30,  0.2f,  0,    0.7f, 0.8f,  0, -1},   // tom
    {Wave::noise,    Wave::none,     0,    0.5f, 0.035f, 0,    0,     0,    0.7f, 0.28f, 0, 120},  // tick
    {Wave::noise,    Wave::none,     0,    0.5f, 0.3f,   0,    0,     0,    0.7f, 0.24f, 0, 120},  // hiss
    {Wave::noise,    Wave::none,     0,    0.5f, 0.9f,   0,    0,     0,    0.7f, 0.26f, 0, 116},  // crash
    {Wave::noise,    Wave::none,     0,    0.5f, 0.45f,  0,    0,     0,    0.7f, 0.16f, 1, 118},  // ride
    {Wave::pulse,    Wave::pulse,    7.1f, 0.8f, 0.2f,   0,    0,     0,    0.7f, 0.25f, 0, 80},   // bell
    {Wave::noise,    Wave::none,     0,    0.5f, 0.08f,  0,    0,     0,    0.7f, 0.25f, 1, -1},   // other
};

struct DrumNote {
  u8 note;
  Sound sound;
};
constexpr DrumNote kKit[] = {
    {35, thump},   // bass drum 2
    {36, thump},   // bass drum 1
    {37, click},   // side stick
    {38, snare},   // snare
    {39, clap},    // hand clap
    {40, snare},   // electric snare
    {41, tom},     // low floor tom
    {42, tick},    // closed hi-hat
    {43, tom},     // high floor tom
    {44, tick},    // pedal hi-hat
    {45, tom},     // low tom
    {46, hiss},    // open hi-hat
    {47, tom},     // low-mid tom
    {48, tom},     // high-mid tom
    {49, crash},   // crash cymbal
    {50, tom},     // high tom
    {51, ride},    // ride cymbal
    {52, crash},   // Chinese cymbal
    {53, ride},    // ride bell
    {55, crash},   // splash cymbal
    {56, bell},    // cowbell
    {57, crash},   // crash cymbal 2
    {59, ride},    // ride cymbal 2
};
// clang-format on

// The toms in order: each sounds 4 semitones above the one before, from 40.
constexpr u8 kTones[] = {41, 43, 45, 47, 48, 50};

Sound soundOf(int note) {
  for (const DrumNote& d : kKit) {
    if (d.note == note) return d.sound;
  }
  return other;
}

}  // namespace

void drumPatch(int note, voice::Patch& patch, float& pitch) {
  voice::Patch p;
  p.wave = Wave::pulse;
  p.waveB = Wave::none;
  p.attack = 0.0005f;
  p.decay = 0.15f;
  p.sustain = 0;
  p.release = 0.05f;
  p.steppedTriangle = 0;

  const Sound which = soundOf(note);
  const DrumSound& s = kSounds[which];
  p.wave = s.a;
  p.waveB = s.b;
  p.interval = s.interval;
  p.levelB = s.levelB;
  p.decay = s.decay;
  p.sweep = s.sweep;
  p.sweepTime = s.sweepTime;
  p.cutoff = s.cutoff;
  p.resonance = s.resonance;
  p.volume = s.volume;
  p.shortNoise = s.shortNoise;
  patch = p;

  pitch = s.pitch;
  if (which == tom) {
    for (int i = 0; i < static_cast<int>(std::size(kTones)); ++i) {
      if (kTones[i] == note) pitch = static_cast<float>(40 + 4 * i);
    }
  } else if (which == other) {
    pitch = static_cast<float>(note + 40);
  }
}

}  // namespace vk::sound
