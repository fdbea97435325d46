// The sound engine: turns a mixer setup and timed MIDI from the main thread into stereo on
// the audio thread. The desktop synth owns the program's one engine; the main thread applies
// setups, ticks and posts events, the audio thread calls `render`.
#pragma once

#include <cstdint>

#include "engine/sound/midi_event.h"

namespace vk::sound {

struct Setup;

// 0 cheapest to 2 best; plugins choose their cost by it.
using Quality = std::uint8_t;
constexpr Quality kBestQuality = 2;

class Engine {
 public:
  struct Impl;

  struct Stats {
    std::int32_t strips = 0;  // the current graph's strips
    std::int32_t voices = 0;  // sounding voices in the last sub-block
    float load = 0;           // smoothed render time over the time rendered
    Quality quality = kBestQuality;
    std::int32_t delivered = 0;
    std::int32_t dropped = 0;
    std::int32_t late = 0;
    std::uint32_t serial = 0;  // of the last applied setup
  };

  // Seconds on a steady clock; `render` reads it twice a call to measure its load.
  using LoadClock = double (*)(void* user);

  // `rate` in frames a second, 8000 to 192000; an engine made at any other rate (0,
  // negative, NaN, infinite) is refused: it renders nothing.
  Engine(float rate, Quality quality);
  ~Engine();
  bool refused() const;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Main thread (one thread) ----
  // 0 while a newly listed bank waits for the next apply, else the last applied serial.
  std::uint32_t serial() const;
  void apply(const Setup& setup);
  // Once per scene step, before that step's events are posted.
  void tick(std::uint32_t sceneTick, float rate);
  void post(const MidiEvent* events, int count);
  void setVolume(float volume);
  void setAdaptive(bool on);
  void setQuality(Quality quality);
  // Bank names that samplers of the last applied setup need and that are not loaded, cut
  // to 31 characters; gives how many were written.
  int wantedBanks(char (*names)[32], int max) const;
  Stats stats() const;
  // Replaces the steady clock; set it before rendering starts. Null puts the steady clock
  // back.
  void setLoadClock(LoadClock clock, void* user);

  // ---- Any thread ----
  // Lists the SoundFont in `data` under `name` (the engine keeps its own copy of the bytes);
  // false when the bytes are unreadable. A name already listed keeps its first bank.
  bool loadBank(const char* name, const void* data, std::uint64_t size);
  bool hasBank(const char* name) const;
  // Synths of the named bank made ready for new samplers.
  int readySynths(const char* name) const;
  // Empties every bank's stock and keeps it empty while `hold` is set, as when synths are
  // slow to come; false lets the worker refill them.
  void holdStock(bool hold);

  // ---- Audio thread ----
  // Adds `frames` frames (1 or more) into the buffers; never allocates, frees or locks.
  void render(float* left, float* right, int frames);

 private:
  Impl* impl_;
};

}  // namespace vk::sound
