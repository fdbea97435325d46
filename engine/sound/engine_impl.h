// The sound engine's state, shared by its main-thread side (apply, tick, post, collect) and
// its audio side (take, schedule, mix). Plugins reach the bank list through `find`. The two
// threads meet only in the message ring, the retired ring and single atomic values.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sound/engine.h"
#include "engine/sound/midi_event.h"
#include "engine/sound/plugin.h"
#include "engine/sound/setup.h"

namespace vk::sound {

struct Engine::Impl final {
  static constexpr std::uint32_t kRingSize = 16384;  // messages, a power of two
  static constexpr std::uint32_t kRetiredSize = 64;  // graphs handed back, a power of two
  // Graphs posted and not yet collected. Below the retired ring's size, so that the audio
  // side always finds room to hand a replaced graph back.
  static constexpr int kMaxInFlight = 48;
  static constexpr int kMaxScheduled = 4096;
  static constexpr int kSubBlock = 256;
  static constexpr std::uint32_t kNoteOnRoom = 256;  // ring entries kept for note-offs
  static constexpr std::uint32_t kDeciding = 0xFFFFFFFFu;
  // A stored value count meaning "the plugin may hold anything": a message carrying its
  // values was lost, so the next apply sends them again.
  static constexpr std::uint8_t kUnsure = 255;
  static constexpr int kLateFrames = 64;
  static constexpr std::size_t kReadySynths = 2;  // the stock each bank keeps

  // ---- The routing graph: built by apply, read only by the audio side ----
  struct Slot {
    Effect* effect = nullptr;
    std::uint8_t bypass = 0;
  };
  struct Strip {
    std::uint32_t entity = 0;
    Instrument* instrument = nullptr;  // never null in a posted graph
    Slot effects[kMaxEffects];
    std::int32_t effectCount = 0;
    float volume = 1;
    float pan = 0;
    float send = 0;
    std::uint8_t mute = 0;
    std::uint8_t direct = 1;
    std::int32_t bus = -1;
    std::int32_t group = 0;
  };
  struct Bus {
    Slot effects[kMaxEffects];
    std::int32_t effectCount = 0;
    float volume = 1;
    std::int32_t group = 0;
  };
  struct Group {
    Slot effects[kMaxEffects];
    std::int32_t effectCount = 0;
    float volume = 1;
  };
  struct Graph {
    std::uint32_t serial = 0;
    Strip strips[kMaxStrips];
    std::int32_t stripCount = 0;
    Bus buses[kMaxBuses];
    std::int32_t busCount = 0;
    Group groups[kMaxGroups];
    std::int32_t groupCount = 0;
  };

  // ---- The message ring ----
  struct TickMessage {
    std::uint32_t tick;
    std::uint32_t step;
    float rate;
  };
  static constexpr int kParamChunk = 8;
  struct ParamsMessage {
    std::uint8_t count;   // values in this entry
    std::uint8_t offset;  // 0 on the first entry of a parameter
    std::uint8_t last;    // 1: hand the assembled values to the plugin
    std::int16_t index;
    Plugin* plugin;
    float values[kParamChunk];
  };
  struct Message {
    enum Kind : std::uint8_t { kMidi = 0, kTick = 1, kGraph = 2, kParams = 3, kVolume = 4 };
    std::uint8_t kind = kMidi;
    union {
      MidiEvent midi;
      TickMessage tick;
      Graph* graph;
      ParamsMessage params;
      float volume;
    };
    Message() : volume(0) {}
  };

  // ---- Main-thread records ----
  struct Owned {
    std::uint32_t key = 0;  // the place in the mixer the instance serves
    std::uint32_t nameHash = 0;
    std::uint32_t bank = 0;
    std::uint8_t bankLoaded = 0;
    Plugin* plugin = nullptr;
    const PluginInfo* info = nullptr;
    // 0 while the newest graph uses it, kDeciding during an apply, otherwise the serial of
    // the first graph that no longer uses it.
    std::uint32_t retired = 0;
    std::uint8_t counts[kMaxParams] = {};  // values last given to each parameter, or kUnsure
    float values[kMaxParams][kMaxValues] = {};
  };
  struct Bank {
    std::uint32_t hash = 0;
    char name[kBankNameSize] = {};
    void* font = nullptr;
    std::vector<void*> ready;  // synths made and not yet taken by a sampler
    std::uint8_t failed = 0;   // the last synth could not be made; retried after a take
  };
  struct Wanted {
    std::uint32_t hash = 0;
    char name[kBankNameSize] = {};
  };

  struct Timed {
    std::uint64_t at = 0;  // the frame at which to deliver
    MidiEvent event;
  };

  Impl(float rate, Quality quality);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The loaded font of the listed bank with that hash, or null; any thread. Plugins reach
  // the bank list through it, by the engine given in their context.
  virtual void* find(std::uint32_t bankHash) const;

  // What `Engine` offers of the bank list (any thread), here so that tests and plugins
  // holding only the Impl reach it too.
  bool loadBank(const char* name, const void* data, std::uint64_t size);
  int readySynths(const char* name) const;
  void holdStock(bool hold);

  // A ready synth of the bank, or null (the worker is asked for more); main thread.
  void* takeSynth(std::uint32_t bankHash);
  // Hands a sampler's synth to the worker, which deletes it; any thread but the audio one.
  void dropSynth(void* synth);
  bool synthReady(std::uint32_t bankHash) const;
  // The worker: deletes dropped synths and keeps every bank's stock full.
  void work();
  void stopWorker();

  // ---- Main thread ----
  void apply(const Setup& setup);
  void collect();
  Plugin* resolve(std::uint32_t key, std::uint32_t nameHash, std::uint32_t bank,
                  const ParamValue* given, int givenCount, std::uint8_t kind);
  void postParams(Owned& record, int index, const float* values, int count);
  bool push(const Message& message);
  std::uint32_t ringFree() const;
  bool listedWithFont(std::uint32_t bankHash) const;
  void want(std::uint32_t bankHash, const char* name);

  // ---- Audio thread ----
  void render(float* left, float* right, int frames);
  void take();
  void schedule(const MidiEvent& event);
  void panic();
  void mix(float* left, float* right, int frames);
  void adapt(int frames);
  void setQualityNow(Quality level);

  // ---- Fixed at construction ----
  float rate;                    // 44100 when the rate asked for was refused
  bool refused;                  // the rate asked for was outside 8000 to 192000
  std::atomic<Quality> ceiling;  // the highest level adaptation may reach
  std::atomic<std::uint8_t> adaptive{1};
  Context context;
  Effect* limiter = nullptr;
  LoadClock loadClock;
  void* loadUser = nullptr;

  // ---- Under the mutex ----
  mutable std::mutex banksLock;
  std::vector<Bank> banks;
  std::atomic<std::uint8_t> banksChanged{0};
  std::vector<void*> doomed;  // synths of destroyed samplers, for the worker to delete
  bool stopping = false;
  bool stockHeld = false;  // the stocks stay empty (a seam for tests)
  std::condition_variable workerWake;
  std::thread worker;

  // ---- Main thread only ----
  std::vector<Owned> owned;
  std::uint32_t appliedSerial = 0;
  std::uint32_t graphCount = 0;
  Graph* latest = nullptr;
  Wanted wanted[kMaxStrips];
  int wantedCount = 0;
  std::uint32_t stepCount = 0;
  int inFlight = 0;

  // ---- The rings ----
  Message ring[kRingSize];
  std::atomic<std::uint32_t> ringWrite{0};  // main
  std::atomic<std::uint32_t> ringRead{0};   // audio
  Graph* retired[kRetiredSize] = {};
  std::atomic<std::uint32_t> retiredWrite{0};  // audio
  std::atomic<std::uint32_t> retiredRead{0};   // main

  // ---- Audio thread only ----
  Graph* current = nullptr;
  Timed scheduled[kMaxScheduled];
  int scheduledFirst = 0;
  int scheduledCount = 0;
  std::uint64_t clock = 0;  // frames rendered since construction
  std::uint8_t synced = 0;
  std::uint32_t lastTick = 0;
  std::uint32_t lastStep = 0;
  std::uint32_t anchorStep = 0;
  double anchorAt = 0;
  double playRate = 1;
  float volumeTarget = 1;
  float volumeNow = 1;
  float area[kMaxValues] = {};  // a parameter's values assembled from params messages
  int areaCount = 0;
  float stripBuffers[kMaxStrips][2][kSubBlock];
  float busBuffers[kMaxBuses][2][kSubBlock];
  float groupBuffers[kMaxGroups][2][kSubBlock];
  float masterBuffers[2][kSubBlock];
  double load = 0;
  std::int32_t calmBlocks = 0;
  std::int32_t holdBlocks = 0;

  // ---- Shared values ----
  std::atomic<Quality> quality;
  std::atomic<std::int32_t> dropped{0};
  std::atomic<std::int32_t> late{0};
  std::atomic<std::int32_t> delivered{0};
  // Statistics, written whole by the audio side; a copy may mix two blocks.
  std::atomic<std::int32_t> statStrips{0};
  std::atomic<std::int32_t> statVoices{0};
  std::atomic<float> statLoad{0};
};

}  // namespace vk::sound
