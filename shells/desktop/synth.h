// The desktop's whole sound: the program's one sound engine and its mixer setup, plus what
// does not go through the engine (the scene's own notes, spoken lines, cues, a five-layer
// ambience and a reverb), mixed with a soft clip. The world feeds it each step on the main
// thread; the audio callback plays it on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/space.h"
#include "engine/sound/engine.h"
#include "engine/sound/midi_event.h"
#include "engine/sound/setup.h"

namespace zoket {

struct Synth {
  static constexpr int kRate = 44100;  // everything here assumes it: 735 frames a tick
  static constexpr int kFramesPerTick = 735;
  static constexpr int kMaxFrames = 1024;  // a block of `renderBlock`
  static constexpr int kVoices = 24;
  static constexpr int kSayingPlayers = 4;
  static constexpr int kCuePlayers = 8;
  static constexpr std::uint32_t kNoteRing = 64;
  static constexpr std::uint32_t kSayingRing = 8;
  static constexpr std::uint32_t kCueRing = 16;
  static constexpr int kReverbLines = 24;
  static constexpr int kLineLength = 1700;
  static constexpr int kLevels = 5;  // fire, wind, crickets, purr, unease
  static constexpr int kMusicBatch = 256;
  // Spoken lines and cues are copied here when queued, so the scene's memory may be reused
  // while they play: 16 MiB of 16-bit samples.
  static constexpr std::uint64_t kStoreSamples = std::uint64_t{8} << 20;

  struct Voice {
    std::uint8_t active = 0;
    std::int32_t timbre = 0;  // 0 piano, 2 bell, anything else a voice
    float frequency = 0;      // Hz
    float loudness = 0;
    float gainLeft = 0;
    float gainRight = 0;
    float spread = 0;  // this voice's random number, -0.5 to 0.5
    float phase[4] = {};
    std::int32_t age = 0;   // frames played
    std::int32_t hold = 0;  // frames held
  };

  // A spoken line or a cue waiting to start, its samples in the store from `start` on.
  struct Line {
    const std::int16_t* samples = nullptr;
    std::uint32_t count = 0;
    std::uint16_t rate = 0;
    std::uint8_t loudness = 255;
    std::int8_t pan = 0;
    std::uint64_t start = 0;
  };

  struct Player {
    const std::int16_t* samples = nullptr;  // null when it plays nothing
    std::uint32_t count = 0;
    std::uint16_t rate = 0;
    float position = 0;  // in source samples
    float step = 0;      // source samples a frame
    float gainLeft = 0;
    float gainRight = 0;
    std::uint64_t start = 0;
  };

  struct DelayLine {
    float buffer[kLineLength] = {};
    std::int32_t size = 1;
    std::int32_t index = 0;
    float store = 0;
  };

  // One writer (the main thread), one reader (the audio thread); counters only grow.
  template <typename T, std::uint32_t N>
  struct Ring {
    T entries[N] = {};
    std::atomic<std::uint32_t> read{0};
    std::atomic<std::uint32_t> write{0};
  };

  Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // ---- Main thread ----
  // Each gives false when the entry was not queued: a full ring or store, no samples or
  // rate, or a cue of loudness 0.
  bool queueNote(const vk::Note& note);
  bool queueSaying(const vk::Saying& saying);
  bool queueCue(const vk::Cue& cue);
  // The five levels 0 to 1, and the volume (0 when the suite is silenced).
  void publish(const float levels[kLevels], float volume);
  void setMuted(bool on);

  // Once per scene step after the suite's step: the heard scene's mixer setup, tick, rate,
  // MIDI events and music volume go to the engine. `Suite` gives soundSetup(setup, serial),
  // musicTick(), musicRate() and musicVolume() (Q12), and music(events, capacity).
  template <typename Suite>
  void takeMusic(Suite& suite) {
    if (suite.soundSetup(*setup, engine.serial())) engine.apply(*setup);
    engine.tick(suite.musicTick(), static_cast<float>(suite.musicRate()) / 4096.0f);
    vk::sound::MidiEvent batch[kMusicBatch];
    for (;;) {
      for (vk::sound::MidiEvent& e : batch) e = vk::sound::MidiEvent();
      const int n = suite.music(batch, kMusicBatch);
      if (n <= 0) break;
      engine.post(batch, n);
    }
    engine.setVolume(static_cast<float>(suite.musicVolume()) / 4096.0f);
  }

  // ---- Audio thread ----
  // The audio callback's work on an interleaved buffer: in chunks of at most 1024 frames,
  // the engine into cleared engine buffers, then `renderBlock`; left into channel 0 and
  // right into channel 1, further channels left as they are.
  void play(float* buffer, int frames, int channels);
  // Writes `frames` (1 to 1024) final frames, reading as many from the engine buffers.
  void renderBlock(float* left, float* right, int frames);
  // One frame of a note voice.
  float sample(Voice& voice);
  // Up to `frames` frames of a note voice into `out`, with unease as heard at each frame;
  // gives the frames written, fewer when the voice ends (the frame it ends on is written).
  int voiceBlock(Voice& voice, const float* unease, float* out, int frames);

  // ---- State, in order of use ----
  vk::sound::Engine engine{static_cast<float>(kRate), vk::sound::kBestQuality};
  std::unique_ptr<vk::sound::Setup> setup;
  float engineLeft[kMaxFrames] = {};
  float engineRight[kMaxFrames] = {};
  Voice voices[kVoices];
  // Combs 0-7 left, 8-15 right; allpasses 16-19 left, 20-23 right.
  DelayLine lines[kReverbLines];
  std::uint8_t reverbReady = 0;
  Ring<vk::Note, kNoteRing> notes;
  Ring<Line, kSayingRing> sayings;
  Ring<Line, kCueRing> cues;
  Player sayingPlayers[kSayingPlayers];
  std::uint32_t sayingNext = 0;
  Player cuePlayers[kCuePlayers];
  std::uint32_t cueNext = 0;
  float cueGain = 0;

  std::atomic<float> levels[kLevels] = {};
  std::atomic<std::uint8_t> muted{0};
  std::atomic<float> volume{1};

  float smoothed[kLevels] = {};
  float master = 0;
  float fireNoise = 0, pop = 0, snap = 0, fireFast = 0, fireSlow = 0;
  float windBand = 0, windLow = 0;
  float purr = 0;
  std::uint32_t seed = 12345;
  std::uint32_t frame = 0;

  // The sample store: the main thread takes room in queue order from `storeHead` on; the
  // audio thread gives it back by publishing the start of the oldest line it still holds.
  std::unique_ptr<std::int16_t[]> store;
  std::uint64_t storeHead = 0;
  std::uint64_t storeTail = 0;
  std::atomic<std::uint64_t> storeQueued{0};  // storeHead, once the lines are in their rings
  std::atomic<std::uint64_t> storeHeld{0};

  // The callback's two blocks, kept here rather than on the audio thread's stack.
  float outLeft[kMaxFrames] = {};
  float outRight[kMaxFrames] = {};
  // A block's unease as heard, one voice's frames, and the voices' sums.
  float unease[kMaxFrames] = {};
  float voiceOut[kMaxFrames] = {};
  float voiceLeft[kMaxFrames] = {};
  float voiceRight[kMaxFrames] = {};

 private:
  bool copyIn(const std::int16_t* samples, std::uint32_t count, Line& line);
  void start(const vk::Note& note);
  float random();
  void ambience(float& left, float& right);
  void reverb(float inLeft, float inRight, float& outLeft, float& outRight);
};

}  // namespace zoket
