// The desktop synth: note voices of the scene's three timbres, spoken lines and cues played
// from the synth's own copy of their samples, the ambience of fire, wind, crickets, purr
// and unease, a Freeverb-shaped reverb, and the final mix with the engine's output.
#include "shells/desktop/synth.h"

#include <cmath>
#include <cstring>

#include "engine/sound/denormals.h"

namespace zoket {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kEnded = 0.0006f;  // a voice below this, after its first 0.1 s, ends
constexpr float kEndAfter = 0.1f;

// Piano and bell: four decaying sine partials.
struct Partials {
  float ratio[4];
  float decay[4];  // seconds: e^(-t/d)
  float weight[4];
  float attack;  // seconds
  float peak;
};
// clang-format off
constexpr Partials kPartials[] = {
    {{1, 2.001f, 3.004f, 4.01f}, {3.4f, 2.2f, 1.3f, 0.8f}, {1, 0.42f, 0.16f, 0.06f}, 0.012f, 0.5f},  // piano
    {{1, 2.76f, 5.4f, 8.93f},    {3.6f, 2, 1.1f, 0.5f},    {1, 0.5f, 0.22f, 0.1f},   0.003f, 0.34f}, // bell
};
// clang-format on
constexpr float kVoiceRatios[3] = {1, 1.0032f, 0.9971f};

// Reverb line lengths in frames: 8 left combs, 8 right, 4 left allpasses, 4 right.
// clang-format off
constexpr std::int32_t kLineSizes[Synth::kReverbLines] = {
    1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
    1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640,
    556, 441, 341, 225,
    579, 464, 364, 248,
};
// clang-format on

float clampPan(std::int8_t pan) {
  // The records say -64 to 64; past that a side's gain would be the root of a negative.
  return pan < -64 ? -1.0f : pan > 64 ? 1.0f : static_cast<float>(pan) / 64;
}

// Three pulses early in each cycle of x.
double chirp(double x) {
  const double phase = x - std::floor(x);
  if (phase >= 0.24) return 0;
  const double c = std::sin(phase / 0.24 * 3 * 3.14159);
  return c * c * std::fabs(c);
}

template <typename T, std::uint32_t N>
bool hasRoom(const Synth::Ring<T, N>& ring) {
  return ring.write.load(std::memory_order_relaxed) - ring.read.load(std::memory_order_acquire) < N;
}

template <typename T, std::uint32_t N>
void push(Synth::Ring<T, N>& ring, const T& entry) {
  const std::uint32_t w = ring.write.load(std::memory_order_relaxed);
  ring.entries[w % N] = entry;
  ring.write.store(w + 1, std::memory_order_release);
}

// Interpolated sample at the player's position, advancing it; false once it has ended.
bool readPlayer(Synth::Player& p, float& value) {
  const auto k = static_cast<std::uint32_t>(p.position);
  if (p.samples == nullptr || static_cast<std::uint64_t>(k) + 1 >= p.count) {
    p.samples = nullptr;
    return false;
  }
  const float a = p.samples[k];
  const float b = p.samples[k + 1];
  value = ((b - a) * (p.position - static_cast<float>(k)) + a) / 32768.0f;
  p.position += p.step;
  return true;
}

}  // namespace

Synth::Synth()
    : setup(std::make_unique<vk::sound::Setup>()),
      // Left unwritten: only what a line copies in is ever read.
      store(new std::int16_t[kStoreSamples]) {}

// ---- Main thread ----

bool Synth::copyIn(const std::int16_t* samples, std::uint32_t count, Line& line) {
  const std::uint64_t held = storeHeld.load(std::memory_order_acquire);
  if (held > storeTail) storeTail = held;
  // A line stays whole: one that would cross the end of the store starts at its beginning.
  std::uint64_t at = storeHead;
  const std::uint64_t offset = at % kStoreSamples;
  if (offset + count > kStoreSamples) at += kStoreSamples - offset;
  if (at + count - storeTail > kStoreSamples) return false;
  std::int16_t* into = store.get() + at % kStoreSamples;
  if (count > 0) std::memcpy(into, samples, count * sizeof(std::int16_t));
  storeHead = at + count;
  line.samples = into;
  line.count = count;
  line.start = at;
  return true;
}

bool Synth::queueNote(const vk::Note& note) {
  if (!hasRoom(notes)) return false;
  push(notes, note);
  return true;
}

bool Synth::queueSaying(const vk::Saying& saying) {
  if (saying.samples == nullptr || saying.rate == 0 || !hasRoom(sayings)) return false;
  Line line;
  line.rate = saying.rate;
  if (!copyIn(saying.samples, saying.count, line)) return false;
  push(sayings, line);
  storeQueued.store(storeHead, std::memory_order_release);
  return true;
}

bool Synth::queueCue(const vk::Cue& cue) {
  const vk::Saying& s = cue.saying;
  if (s.samples == nullptr || s.rate == 0 || cue.loudness == 0 || !hasRoom(cues)) return false;
  Line line;
  line.rate = s.rate;
  line.loudness = cue.loudness;
  line.pan = cue.pan;
  if (!copyIn(s.samples, s.count, line)) return false;
  push(cues, line);
  storeQueued.store(storeHead, std::memory_order_release);
  return true;
}

void Synth::publish(const float values[kLevels], float newVolume) {
  for (int i = 0; i < kLevels; ++i) levels[i].store(values[i], std::memory_order_relaxed);
  volume.store(newVolume, std::memory_order_relaxed);
}

void Synth::setMuted(bool on) {
  muted.store(on ? 1 : 0, std::memory_order_relaxed);
}

// ---- Audio thread ----

void Synth::play(float* buffer, int frames, int channels) {
  if (buffer == nullptr || frames < 1 || channels < 1) return;
  for (int done = 0; done < frames;) {
    const int n = frames - done < kMaxFrames ? frames - done : kMaxFrames;
    for (int i = 0; i < n; ++i) engineLeft[i] = engineRight[i] = 0;
    engine.render(engineLeft, engineRight, n);
    renderBlock(outLeft, outRight, n);
    float* out = buffer + static_cast<std::ptrdiff_t>(done) * channels;
    for (int i = 0; i < n; ++i, out += channels) {
      out[0] = outLeft[i];
      if (channels > 1) out[1] = outRight[i];
    }
    done += n;
  }
}

float Synth::random() {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
}

void Synth::start(const vk::Note& note) {
  Voice* v = nullptr;
  for (Voice& candidate : voices) {
    if (candidate.active == 0) {
      v = &candidate;
      break;
    }
  }
  if (v == nullptr) {  // all sound: the oldest gives way
    v = &voices[0];
    for (Voice& candidate : voices) {
      if (candidate.age > v->age) v = &candidate;
    }
  }
  const float p = clampPan(note.pan) * 0.7f;
  v->active = 1;
  v->timbre = note.voice;
  v->frequency = 440.0f * std::pow(2.0f, (static_cast<float>(note.pitch) - 69) / 12);
  const float velocity = static_cast<float>(note.velocity) / 127;
  v->loudness = velocity * velocity;
  v->gainLeft = std::sqrt((1 - p) * 0.5f);
  v->gainRight = std::sqrt((1 + p) * 0.5f);
  v->hold = static_cast<std::int32_t>(note.length) * kFramesPerTick;
  for (float& phase : v->phase) phase = 0;
  v->age = 0;
  v->spread = random() * 0.5f;
}

float Synth::sample(Voice& v) {
  float value = 0;
  voiceBlock(v, &smoothed[4], &value, 1);
  return value;
}

namespace {

// Frames over which a voice holds its pitch, waver and vibrato: under a millisecond, far
// shorter than any of their swings.
constexpr int kRun = 32;

// A sine and its cosine turned on by a fixed angle each frame: an oscillator for the length
// of a run, started from its exact phase at the run's start.
struct Turning {
  float s, c, ds, dc;
  void start(float phase, float by) {
    s = std::sin(phase);
    c = std::cos(phase);
    ds = std::sin(by);
    dc = std::cos(by);
  }
  void turn() {
    const float next = s * dc + c * ds;
    c = c * dc - s * ds;
    s = next;
  }
};

// The phase itself still moves on frame by frame, so that each run starts exactly.
void advance(float& phase, float by) {
  phase += by;
  if (phase >= kTwoPi) phase = std::fmod(phase, kTwoPi);
}

}  // namespace

int Synth::voiceBlock(Voice& v, const float* unease, float* out, int frames) {
  const float r = v.spread;
  const bool partials = v.timbre == 0 || v.timbre == 2;
  const Partials& p = kPartials[v.timbre == 0 ? 0 : 1];
  const float h = static_cast<float>(v.hold) / kRate;
  int done = 0;
  while (done < frames && v.active != 0) {
    const int run = frames - done < kRun ? frames - done : kRun;
    const float t0 = static_cast<float>(v.age) / kRate;
    // Unease makes every note waver, by up to 1.4 %.
    const float w =
        kTwoPi * v.frequency * (1 + unease[done] * 0.014f * std::sin((0.9f + r) * t0 + 9 * r));
    Turning osc[4];
    if (partials) {
      // Each partial's decay e^(-t/d) a frame at a time: one factor a frame from its value at
      // the run's start.
      float decay[4], fall[4], by[4];
      for (int k = 0; k < 4; ++k) {
        decay[k] = p.weight[k] * std::exp(-t0 / p.decay[k]);
        fall[k] = std::exp(-1 / (p.decay[k] * kRate));
        by[k] = w * p.ratio[k] / kRate;
        osc[k].start(v.phase[k], by[k]);
      }
      for (int i = 0; i < run; ++i) {
        const float t = static_cast<float>(v.age) / kRate;
        float sum = 0;
        float envelope = 0;
        for (int k = 0; k < 4; ++k) {
          sum += decay[k] * osc[k].s;
          envelope += decay[k];
          decay[k] *= fall[k];
          osc[k].turn();
          advance(v.phase[k], by[k]);
        }
        const float value = (t < p.attack ? t / p.attack * p.peak : p.peak) * sum;
        out[done + i] = value * v.loudness;
        ++v.age;
        if (t > kEndAfter && envelope < kEnded) {
          v.active = 0;
          return done + i + 1;
        }
      }
    } else {
      const float vibrato = 1 + std::fmin(t0 / 3, 1.0f) * 0.004f * std::sin(31 * t0 + 4 * r);
      float by[3];
      for (int k = 0; k < 3; ++k) {
        by[k] = w * vibrato / kRate * kVoiceRatios[k];
        osc[k].start(v.phase[k], by[k]);
      }
      // After the hold, e^(-(t - h) / 2.6) a frame at a time from its value where the run
      // first reaches it.
      const float fall = std::exp(-1 / (2.6f * kRate));
      float decay = -1;
      for (int i = 0; i < run; ++i) {
        const float t = static_cast<float>(v.age) / kRate;
        float e;
        if (t < 2.4f) {
          e = t / 2.4f;
        } else if (t < h) {
          e = 1;
        } else {
          decay = decay < 0 ? std::exp(-(t - h) / 2.6f) : decay * fall;
          e = decay;
        }
        float sum = 0;
        for (int k = 0; k < 3; ++k) {
          // sin φ, 2φ, 3φ and 5φ from the one turning sine and cosine.
          const float s1 = osc[k].s, c1 = osc[k].c;
          const float s2 = 2 * s1 * c1, c2 = c1 * c1 - s1 * s1;
          const float s3 = s2 * c1 + c2 * s1, c3 = c2 * c1 - s2 * s1;
          const float s5 = s3 * c2 + c3 * s2;
          sum += s1 + 0.3f * s2 + 0.16f * s3 + 0.05f * s5;
          osc[k].turn();
          advance(v.phase[k], by[k]);
        }
        out[done + i] = e * e * 0.12f * sum * v.loudness;
        ++v.age;
        if (t > kEndAfter && (t < h ? 1.0f : e) < kEnded) {
          v.active = 0;
          return done + i + 1;
        }
      }
    }
    done += run;
  }
  return done;
}

void Synth::ambience(float& left, float& right) {
  // Phases of the slow and the high tones are worked in double precision: in single
  // precision sin(26703.54 t) would lose its pitch within minutes.
  const double t = static_cast<double>(frame) / kRate;

  // Fire: a low rumble, flicker, pops and rare snaps.
  if (const float a = smoothed[0]; a > 0.002f) {
    fireNoise = fireNoise * 0.995f + random() * 0.005f;
    const float flicker = 0.7f + 0.3f * static_cast<float>(std::sin(1.7 * t) * std::sin(0.63 * t));
    if (random() > 1 - 0.0014f * a) pop = std::fabs(random()) * 0.75f + 0.25f;
    if (random() > 1 - 0.00006f * a) snap = std::fabs(random()) * 0.4f + 0.6f;
    pop *= 0.9935f;
    snap *= 0.9988f;
    const float n = random();
    fireFast += (n - fireFast) * 0.35f;
    fireSlow += (n - fireSlow) * 0.05f;
    const float v =
        (static_cast<float>(std::sin((frame % 9973) * 0.37)) * 0.4f * pop + 0.5f) * 0.3f;
    const float x = snap * fireSlow * 0.7f + fireNoise * 5 * flicker + (n - fireFast) * pop * 0.5f;
    left += (1 - v) * a * x * 0.42f;
    right += (v + 0.7f) * a * x * 0.42f;
  }

  // Wind: band-passed noise whose band drifts, in gusts.
  if (const float a = smoothed[1]; a > 0.002f) {
    const auto k =
        static_cast<float>(0.024 + 0.011 * std::sin(0.23 * t) + 0.006 * std::sin(0.071 * t + 1));
    const float n = random();
    windBand += k * (n - windLow - 0.6f * windBand);
    windLow += k * windBand;
    const auto g = static_cast<float>(0.55 + 0.45 * std::sin(2 * std::sin(0.11 * t) + 0.31 * t));
    left += a * windBand * g * 0.5f;
    right += (1.1f - 0.5f * g) * a * windBand * 0.5f;
  }

  // Crickets: three chirping tones.
  if (const float a = smoothed[2]; a > 0.002f) {
    const double x1 = std::sin(26703.54 * t) * chirp(0.83 * t) * a * 0.035;
    const double x2 = std::sin(28776.99 * t) * chirp(1.07 * t + 0.37) * a * 0.035;
    const double x3 = std::sin(24630.088 * t) * chirp(0.71 * t + 0.74) * a * 0.035 * 0.5;
    left += static_cast<float>(0.75 * x1 + 0.25 * x2 + x3);
    right += static_cast<float>(0.25 * x1 + 0.75 * x2 + x3);
  }

  // Purr: a pulse 25.5 times a second.
  if (const float a = smoothed[3]; a > 0.002f) {
    const double cycle = 25.5 * t;
    const auto h = static_cast<float>(std::exp(-5 * (cycle - std::floor(cycle))));
    purr += (h * random() - purr) * 0.035f;
    const float x = a * purr * (0.45f * static_cast<float>(std::sin(2.3 * t)) + 0.55f) * 2.6f;
    left += x;
    right += x;
  }

  // Unease: a beating hum near 41 Hz with a fifth above.
  if (const float a = smoothed[4]; a > 0.002f) {
    const auto x = static_cast<float>(
        a * a * (std::sin(258.86725 * t) + std::sin(263.26547 * t) + 0.4 * std::sin(386.4159 * t)) *
        0.11);
    left += x;
    right += x;
  }
}

void Synth::reverb(float inLeft, float inRight, float& outLeftSide, float& outRightSide) {
  if (reverbReady == 0) {
    for (int i = 0; i < kReverbLines; ++i) lines[i].size = kLineSizes[i];
    reverbReady = 1;
  }
  const float input[2] = {(inLeft + 0.3f * inRight) * 0.03f, (inRight + 0.3f * inLeft) * 0.03f};
  float out[2];
  for (int side = 0; side < 2; ++side) {
    float x = 0;
    for (int c = 0; c < 8; ++c) {
      DelayLine& d = lines[side * 8 + c];
      const float y = d.buffer[d.index];
      d.store = y * 0.72f + d.store * 0.28f;
      d.buffer[d.index] = d.store * 0.9f + input[side];
      d.index = d.index + 1 == d.size ? 0 : d.index + 1;
      x += y;
    }
    for (int a = 0; a < 4; ++a) {
      DelayLine& d = lines[16 + side * 4 + a];
      const float y = d.buffer[d.index];
      d.buffer[d.index] = y * 0.5f + x;
      d.index = d.index + 1 == d.size ? 0 : d.index + 1;
      x = y - x;
    }
    out[side] = x;
  }
  outLeftSide = out[0];
  outRightSide = out[1];
}

void Synth::renderBlock(float* left, float* right, int frames) {
  if (left == nullptr || right == nullptr || frames < 1) return;
  if (frames > kMaxFrames) frames = kMaxFrames;  // the engine buffers hold no more
  vk::sound::FlushDenormals flush;
  // Lines queued before this reading are in their rings by now; those queued after start
  // in the store at or past it.
  const std::uint64_t queued = storeQueued.load(std::memory_order_acquire);

  // 1. Notes, oldest first.
  std::uint32_t r = notes.read.load(std::memory_order_relaxed);
  for (const std::uint32_t w = notes.write.load(std::memory_order_acquire); r != w; ++r) {
    start(notes.entries[r % kNoteRing]);
  }
  notes.read.store(r, std::memory_order_release);

  // 2. Sayings, round robin over their players.
  r = sayings.read.load(std::memory_order_relaxed);
  for (const std::uint32_t w = sayings.write.load(std::memory_order_acquire); r != w; ++r) {
    const Line& line = sayings.entries[r % kSayingRing];
    Player& p = sayingPlayers[sayingNext++ % kSayingPlayers];
    p = {line.samples, line.count, line.rate, 0, static_cast<float>(line.rate) / kRate, 0, 0,
         line.start};
  }
  sayings.read.store(r, std::memory_order_release);

  // 3. Cues likewise, with their loudness and pan.
  r = cues.read.load(std::memory_order_relaxed);
  for (const std::uint32_t w = cues.write.load(std::memory_order_acquire); r != w; ++r) {
    const Line& line = cues.entries[r % kCueRing];
    Player& p = cuePlayers[cueNext++ % kCuePlayers];
    const float l = static_cast<float>(line.loudness) / 255;
    const float pan = clampPan(line.pan) * 0.8f;
    p = {line.samples,
         line.count,
         line.rate,
         0,
         static_cast<float>(line.rate) / kRate,
         std::sqrt((1 - pan) * 0.5f) * l * 1.41f,
         std::sqrt((1 + pan) * 0.5f) * l * 1.41f,
         line.start};
  }
  cues.read.store(r, std::memory_order_release);

  // 4. Frame by frame.
  float targets[kLevels];
  for (int i = 0; i < kLevels; ++i) targets[i] = levels[i].load(std::memory_order_relaxed);
  const float heard =
      muted.load(std::memory_order_relaxed) != 0 ? 0.0f : volume.load(std::memory_order_relaxed);
  // Unease as heard, frame by frame, ahead of the voices that waver with it.
  for (int i = 0; i < frames; ++i) {
    smoothed[4] += (targets[4] - smoothed[4]) * 0.0002f;
    unease[i] = smoothed[4];
  }
  // The voices, each a block at a time, summed in voice order frame by frame.
  for (int i = 0; i < frames; ++i) voiceLeft[i] = voiceRight[i] = 0;
  for (Voice& v : voices) {
    if (v.active == 0) continue;
    const int n = voiceBlock(v, unease, voiceOut, frames);
    for (int i = 0; i < n; ++i) {
      voiceLeft[i] += voiceOut[i] * v.gainLeft;
      voiceRight[i] += voiceOut[i] * v.gainRight;
    }
  }
  for (int i = 0; i < frames; ++i) {
    for (int k = 0; k < 4; ++k) smoothed[k] += (targets[k] - smoothed[k]) * 0.0004f;
    smoothed[4] = unease[i];
    master += (heard - master) * 0.001f;

    float ambLeft = 0, ambRight = 0;
    ambience(ambLeft, ambRight);

    float spoken = 0;
    for (Player& p : sayingPlayers) {
      float value;
      if (readPlayer(p, value)) spoken += value;
    }
    float cueLeft = 0, cueRight = 0;
    for (Player& p : cuePlayers) {
      float value;
      if (readPlayer(p, value)) {
        cueLeft += value * p.gainLeft;
        cueRight += value * p.gainRight;
      }
    }

    float revLeft, revRight;
    reverb(ambLeft * 0.15f + voiceLeft[i], ambRight * 0.15f + voiceRight[i], revLeft, revRight);

    left[i] = std::tanh(
        0.9f * (master * (engineLeft[i] + ambLeft + 0.55f * voiceLeft[i] + 0.6f * revLeft) +
                cueGain * (spoken + cueLeft)));
    right[i] = std::tanh(
        0.9f * (master * (engineRight[i] + ambRight + 0.55f * voiceRight[i] + 0.6f * revRight) +
                cueGain * (spoken + cueRight)));

    cueGain += (0.9f * heard - cueGain) * 0.001f;
    ++frame;
  }

  // Give back the store's room behind the oldest line still playing.
  std::uint64_t oldest = queued;
  for (const Player& p : sayingPlayers) {
    if (p.samples != nullptr && p.start < oldest) oldest = p.start;
  }
  for (const Player& p : cuePlayers) {
    if (p.samples != nullptr && p.start < oldest) oldest = p.start;
  }
  storeHeld.store(oldest, std::memory_order_release);
}

}  // namespace zoket
