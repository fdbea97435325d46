// The voice pool: making and silencing voices, striking a note, rendering one voice, and the
// voice management the chip and basic instruments share (which voice a note takes, note-offs,
// the sustain pedal, sound off and notes off).
#include <cmath>

#include "engine/sound/voice.h"

namespace vk::sound::voice {
namespace {

constexpr float kVoicePoolTwoPi = 6.28318530717959f;
constexpr float kTopFrequency = 8;  // times the rate

// Equal temperament from note 69 at 440 Hz: note 81 gives 880 Hz, note 57 gives 220 Hz, and
// fractional notes give the pitches between.
float noteHz(float note) {
  return 440 * std::exp2((note - 69) / 12);
}

// The next value of a voice's generator, -1 to 1.
float nextRandom(u32& seed) {
  // A linear congruential step that wraps modulo 2^32, so each voice's sequence follows only from
  // its seed.
  seed = seed * 1664525u + 1013904223u;
  // Read as a signed 32-bit value and scaled by 2^-31, the result runs from -1 up to just under 1.
  return static_cast<float>(static_cast<i32>(seed)) * (1.0f / 2147483648.0f);
}

// Phase wraps only once it reaches 1. Subtracting the floor rather than 1 still lands in [0, 1)
// when a step exceeds a whole cycle, which the frequency cap of 8 times the rate allows.
void wrap(float& phase) {
  if (phase >= 1) phase -= std::floor(phase);
}

// Clearing `held` lets `choose` take the voice as a released one, and clearing `sustained` keeps a
// later pedal release from letting it go twice.
void letGo(Voice& v) {
  v.held = 0;
  v.sustained = 0;
  v.amp.letGo();
  v.env.letGo();
}

}  // namespace

// The rate is stored before the loop because each voice's envelopes copy it. Each voice gets its
// own 2,048-float slice and its own seed: voice 0 gets 1234 and voice 1 gets 9153.
void Pool::make(float sampleRate, int voiceCount, bool withPluck) {
  rate = sampleRate;
  setCount(voiceCount);
  strikes = 0;
  if (withPluck) {
    pluck = std::make_unique<float[]>(kPluckFloats);  // zeroed
  } else {
    pluck.reset();
  }
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices[i];
    v = Voice{};
    v.amp.rate = rate;
    v.env.rate = rate;
    v.pluck = pluck ? pluck.get() + i * kStringLength : nullptr;
    v.seed = 1234u + 7919u * static_cast<u32>(i);
  }
}

void Pool::setCount(int voiceCount) {
  // Out-of-range counts are clamped: 0 or below gives 1, and 40 gives 32.
  count = voiceCount < 1 ? 1 : voiceCount > kVoices ? kVoices : voiceCount;
}

// Envelopes are forced idle at level 0 rather than released, so the sound stops at once and
// `choose` sees these voices as free. Phases, pitch and patch stay until the next strike.
void Pool::reset() {
  for (Voice& v : voices) {
    v.active = 0;
    v.held = 0;
    v.sustained = 0;
    v.amp.stage = dsp::Adsr::kIdle;
    v.amp.level = 0;
  }
}

void Pool::strike(Voice& v, const Patch& p, u8 channel, u8 note, int velocity, float pan,
                  float glideFrom) {
  v.active = 1;
  v.held = 1;
  v.sustained = 0;
  v.channel = channel;
  v.note = note;
  const float loud = velocity / 127.0f;
  // Squaring the scaled velocity shapes loudness: velocity 64 gives 0.504, which squares to 0.254.
  v.velocity = loud * loud;
  v.stamp = ++strikes;
  v.target = note;
  v.patch = &p;
  v.pan = pan;
  v.pitch = glideFrom >= 0 ? glideFrom : note;
  // `target` is already the new note, so `render` glides the pitch from `glideFrom` toward it.
  if (glideFrom >= 0) return;  // legato: only the pitch moves

  v.time = 0;
  v.counter = 0;
  v.phaseA = 0;
  v.phaseB = 0.25f;
  v.lfsr = 1;
  v.amp.start(p.attack, p.decay, p.sustain, p.release);
  v.env.start(p.envAttack, p.envDecay, p.envSustain, p.envRelease);
  v.filter.clear();

  if (v.pluck != nullptr && (p.wave == Wave::pluck || p.waveB == Wave::pluck)) {
    // The period is samples per cycle, clamped to the string's length. At 44,100 Hz, note 69 gives
    // 100 samples, while note 0 (8.2 Hz) would need 5,391 and is held at 2,047.
    const int period = static_cast<int>(rate / noteHz(note));
    v.period = period < 2 ? 2 : period > kStringLength - 1 ? kStringLength - 1 : period;
    // Brighter noise for harder notes.
    const float b = v.velocity * v.velocity * 0.7f + 0.3f;
    float y = 0;
    for (int i = 0; i < v.period; ++i) {
      // This is a one-pole smoothing of the noise: b = 1 keeps raw noise, and smaller b fills the
      // string with duller noise.
      y += (nextRandom(v.seed) - y) * b;
      v.pluck[i] = y;
    }
    v.cursor = 0;
  }
}

void Pool::render(Voice& v, float* left, float* right, int frames, float bend, float gain,
                  float vibratoExtra, float glide) {
  if (!v.active) return;
  const Patch& p = *v.patch;
  // This is a per-sample glide coefficient. A 0.1 s glide at 44,100 Hz gives about 0.000227; a
  // glide of 0 or less jumps straight to the target.
  const float c = glide > 0 ? 1 - std::exp(-1 / (glide * rate)) : 1.0f;
  // This is equal-power panning: pan 0 gives 0.707 to each side, and pan -1 gives 1 to the left
  // and 0 to the right.
  const float gL = std::sqrt((1 - v.pan) / 2);
  const float gR = std::sqrt((1 + v.pan) / 2);
  const float loudness = p.volume * v.velocity * gain;
  const float depth = p.vibrato + vibratoExtra;
  const bool string = p.wave == Wave::pluck && v.pluck != nullptr;
  // Each string sample becomes the average of itself and its neighbour, scaled by the damping.
  // Damping 0.5 gives 0.49775, so each pass loses about 0.45% besides the smoothing.
  const float decayFactor = 0.5f * (0.9995f - 0.008f * p.damping);
  // A sweep upward for ever would take the frequency to infinity, and the noise clock with
  // it; far above every pitch a note, bend and arpeggio reach, it stops rising.
  const float top = kTopFrequency * rate;
  // Worked out once here, not each sample: the same quotients and products every time.
  const float tick = 1 / rate;
  const float ratioB = p.waveB != Wave::none ? std::exp2(p.interval / 12) : 0.0f;
  // These steps carry over from the last refresh, since a block may start between refreshes.
  float dt = v.frequency / rate;
  float dtB = v.frequency * ratioB / rate;

  for (int i = 0; i < frames; ++i) {
    v.pitch += (v.target - v.pitch) * c;
    // The counter starts at 0, so the first sample after a strike always refreshes.
    const bool refresh = v.counter % kRefresh == 0;
    ++v.counter;
    if (refresh) {
      float P = v.pitch + bend;
      if (p.sweep != 0) P += p.sweep * (p.sweepTime > 0 ? std::fmin(p.sweepTime, v.time) : v.time);
      // The arpeggio steps `arpRate` times a second, cycling through its entries: at 50 a second
      // with 3 entries, each lasts 20 ms.
      if (p.arpCount > 0) P += p.arp[static_cast<int>(v.time * p.arpRate) % p.arpCount];
      if (depth > 0 && v.time > p.vibratoDelay) {
        // The vibrato starts at phase zero when its delay ends, so the pitch does not jump.
        P += depth * std::sin(kVoicePoolTwoPi * p.vibratoRate * (v.time - p.vibratoDelay));
      }
      v.frequency = std::fmin(noteHz(P), top);
      dt = v.frequency / rate;
      dtB = v.frequency * ratioB / rate;
    }
    const float f = v.frequency;

    // Oscillator A; the string keeps the pitch it was plucked at.
    float out;
    if (string) {
      out = v.pluck[v.cursor];
      const int next = v.cursor + 1 == v.period ? 0 : v.cursor + 1;
      v.pluck[v.cursor] = (v.pluck[next] + out) * decayFactor;
      v.cursor = next;
    } else {
      out = osc(v, p.wave, v.phaseA, dt, p, f, rate);
    }
    if (p.waveB != Wave::none) {
      const float fB = f * ratioB;
      out += osc(v, p.waveB, v.phaseB, dtB, p, fB, rate) * p.levelB;
      v.phaseB += dtB;
      wrap(v.phaseB);
    }
    v.phaseA += dt;
    wrap(v.phaseA);

    if (p.cutoff > 0) {
      // The filter envelope advances every sample even though the cutoff retunes only every 16, so
      // its timing matches the amplitude envelope's.
      const float e = v.env.next();
      if (refresh) {
        // The cutoff follows the glided pitch, not the bend or sweep. For example, cutoff 1,000
        // with env 1, envAmount 2, pitch 72 and keyTrack 1 gives 1,000 × 2^3 = 8,000 Hz.
        const float fc = p.cutoff * std::exp2(e * p.envAmount + (v.pitch - 60) * p.keyTrack / 12);
        v.filter.tune(fc, p.resonance, rate);
      }
      out = v.filter.lowpass(out);
    }

    float a = v.amp.next();
    // The sample on which the envelope goes idle is not added, and the voice stops partway through
    // the block.
    if (v.amp.stage == dsp::Adsr::kIdle) {
      v.active = 0;
      return;
    }
    // Rounding up keeps any non-zero level audible: with 4 steps, 0.3 becomes 0.5.
    if (p.steps > 0) a = std::ceil(a * p.steps) / p.steps;

    const float s = out * a * loudness;
    left[i] += s * gL;
    right[i] += s * gR;
    v.time += tick;
  }
}

// Only the first `count` voices are candidates. A pedal-sustained voice still counts as held, so
// it is taken only when the oldest strike is needed.
Voice& Pool::choose() {
  for (int i = 0; i < count; ++i) {
    if (!voices[i].active) return voices[i];
  }
  Voice* quietest = nullptr;
  for (int i = 0; i < count; ++i) {
    Voice& v = voices[i];
    if (!v.held && (quietest == nullptr || v.amp.level < quietest->amp.level)) quietest = &v;
  }
  if (quietest != nullptr) return *quietest;
  Voice* oldest = &voices[0];
  for (int i = 1; i < count; ++i) {
    if (voices[i].stamp < oldest->stamp) oldest = &voices[i];
  }
  return *oldest;
}

void Pool::follow(const MidiEvent& e, const Channels& channels) {
  const u8 channel = e.status & 15;
  // System messages carry no channel and are ignored.
  if (e.status >= 0xF0) return;
  if (isNoteOff(e)) {
    // `channels` has already seen this event, so the pedal state is current.
    const bool pedal = channels[channel].sustain != 0;
    for (Voice& v : voices) {
      if (!v.active || !v.held || v.channel != channel || v.note != e.data1) continue;
      if (pedal) {
        v.sustained = 1;
      } else {
        letGo(v);
      }
    }
    return;
  }
  if ((e.status & 0xF0) != 0xB0) return;
  switch (e.data1) {
    case 64:
    case 121:  // resetting the controllers lets the pedal up too
      // `channels` has already applied the event, so a pedal that is still down (a press) changes
      // nothing. Otherwise every voice on the channel that waits on the pedal is released.
      if (channels[channel].sustain != 0) return;
      for (Voice& v : voices) {
        if (v.active && v.sustained && v.channel == channel) letGo(v);
      }
      return;
    case 120:
      for (Voice& v : voices) {
        // Sound off cuts voices without a release tail.
        if (v.active && v.channel == channel) v.active = 0;
      }
      return;
    case 123:
      // Notes off releases even pedal-held voices, whatever the pedal state.
      for (Voice& v : voices) {
        if (v.active && v.channel == channel) letGo(v);
      }
      return;
    default:
      return;
  }
}

int Pool::sounding() const {
  int n = 0;
  // All 32 voices are counted, not just the first `count`.
  for (const Voice& v : voices) n += v.active;
  return n;
}

}  // namespace vk::sound::voice
