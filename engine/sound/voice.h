// The voice pool: the small subtractive synthesiser under the chip and basic instruments.
// Thirty-two voices, each playing one note of a Patch with two oscillators, an amplitude
// envelope, a filter envelope on a resonant low-pass, sweep, arpeggio, vibrato and glide.
// Everything runs on the audio thread inside an instrument's calls; only `make` allocates.
#pragma once

#include <memory>

#include "engine/core/fixed.h"
#include "engine/sound/adsr.h"
#include "engine/sound/channels.h"
#include "engine/sound/midi_event.h"
#include "engine/sound/svf.h"

namespace vk::sound::voice {

enum class Wave : u8 { pulse, triangle, saw, noise, wavetable, sine, pluck, none };

constexpr int kMaxArp = 8;
constexpr int kTablePoints = 32;

// The recipe of a sound; times in seconds, pitches in semitones.
struct Patch {
  Wave wave = Wave::pulse;  // oscillator A
  Wave waveB = Wave::none;  // oscillator B, added to A
  float duty = 0.5f;        // the pulse's time at +1, a fraction of its period
  float interval = 0;       // oscillator B's pitch above A
  float levelB = 0.5f;
  float attack = 0.002f, decay = 0.15f, sustain = 0.6f, release = 0.08f;
  float cutoff = 0;  // Hz; 0 or less: no filter
  float resonance = 0.7f;
  float envAmount = 0;  // octaves the filter envelope moves the cutoff
  float envAttack = 0.002f, envDecay = 0.3f, envSustain = 0, envRelease = 0.2f;
  float keyTrack = 0;   // octaves of cutoff per octave away from note 60
  float sweep = 0;      // semitones a second
  float sweepTime = 0;  // 0 or less: for ever
  float vibrato = 0;    // semitones either way
  float vibratoRate = 5.5f;
  float vibratoDelay = 0.2f;
  float arp[kMaxArp] = {};
  i32 arpCount = 0;  // 0: no arpeggio
  float arpRate = 50;
  i32 steps = 0;  // loudness in so many steps; 0: smooth
  u8 shortNoise = 0;
  u8 steppedTriangle = 1;          // the triangle in 16 levels
  float table[kTablePoints] = {};  // centred on 7.5, on a 0 to 15 scale
  i32 tableLength = 0;             // 0: the wavetable wave plays a sine
  float volume = 0.5f;
  float damping = 0.5f;  // the plucked string's, 0 to 1
  float noiseRate = 1;   // noise clock per hertz of pitch, x8; 0 or less: 12,000 Hz
};

constexpr int kStringLength = 2048;  // floats of pluck memory a voice

// One sounding note.
struct Voice {
  u8 active = 0;     // sounds
  u8 held = 0;       // its key is down, or the pedal holds it
  u8 sustained = 0;  // its key was released under the pedal
  u8 channel = 0;
  u8 note = 0;
  float velocity = 1;  // (velocity / 127) squared
  u32 stamp = 0;       // the pool's strike count when struck; larger is newer
  float pitch = 60;    // the sounding pitch as a note number; glides toward `target`
  float target = 60;
  float phaseA = 0, phaseB = 0;
  float time = 0;  // seconds since the strike
  dsp::Adsr amp, env;
  dsp::Svf filter;
  u16 lfsr = 1;  // the noise shift register
  float noisePhase = 0;
  float noiseValue = 0;    // held between clocks
  float* pluck = nullptr;  // its string memory, or null
  i32 period = 0;          // samples in the string
  i32 cursor = 0;
  u32 seed = 0;
  const Patch* patch = nullptr;  // owned by the instrument
  float pan = 0;                 // fixed at the strike
  float frequency = 440;         // Hz, refreshed every 16 samples
  u32 counter = 0;               // samples rendered since the strike
};

struct Pool {
  static constexpr int kVoices = 32;
  static constexpr int kRefresh = 16;  // samples between pitch and filter recomputes
  static constexpr int kPluckFloats = kVoices * kStringLength;

  Voice voices[kVoices];
  std::unique_ptr<float[]> pluck;  // 65,536 floats, voice i at 2,048 x i; or none
  i32 count = 8;                   // voices new notes may take, 1 to 32
  u32 strikes = 0;
  float rate = 44100;

  // Main thread: every voice to its defaults, the pluck memory allocated when asked.
  void make(float sampleRate, int voiceCount, bool withPluck);
  void setCount(int voiceCount);
  // Silence at once.
  void reset();

  // Starts `note` on `v`. A `glideFrom` of 0 or more is a legato note: it only glides from
  // there, keeping envelopes, phases and time.
  void strike(Voice& v, const Patch& p, u8 channel, u8 note, int velocity, float pan,
              float glideFrom);
  // Adds up to `frames` samples of `v`; `bend` and `vibrato` in semitones, `glide` seconds.
  void render(Voice& v, float* left, float* right, int frames, float bend, float gain,
              float vibrato, float glide);

  // The voice a new note takes among the first `count`: a free one, else the quietest
  // released one, else the oldest strike.
  Voice& choose();
  // Note-offs, the pedal let up, and controllers 120 (sound off), 121 and 123 (notes
  // off), after `channels` has seen `e`. Note-ons are the instrument's.
  void follow(const MidiEvent& e, const Channels& channels);
  int sounding() const;
};

// One sample of wave `w` at phase `t` (0 to 1) rising by `dt` a sample.
float osc(Voice& v, Wave w, float t, float dt, const Patch& p, float frequency, float rate);

}  // namespace vk::sound::voice
