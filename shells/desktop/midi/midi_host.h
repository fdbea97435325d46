// How the MIDI bridge reaches the engine: the suite's MIDI host (live input in, the scene's
// MIDI out, the clock choice and the transport) and the few timeline operations that MIDI
// transport and sync drive. `MidiHostOf` forwards both to a suite; tests give their own.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/midi_event.h"
#include "engine/suite/music.h"

namespace vk::sound {

struct MidiHost {
  // 0 none, 1 the screen leads MIDI clock, 2 it obeys MIDI transport.
  using Clock = u8;

  // Where the heard scene's music stands: playing, tick, end tick, tempo, position, rate, meter.
  using Transport = vk::Transport;

  virtual ~MidiHost() = default;
  virtual void midiIn(const MidiEvent& event) = 0;
  // Takes up to `room` events of the scene's MIDI output, oldest first.
  virtual int midiOut(MidiEvent* out, int room) = 0;
  virtual void setClock(Clock clock) = 0;
  virtual Clock clock() const = 0;
  virtual Transport transport() const = 0;
};

}  // namespace vk::sound

namespace zoket::midi {

// Bits of `MidiSuite::controllers`.
constexpr vk::u32 kControlsListenToMidi = 1;
constexpr vk::u32 kTempoFollowsMidi = 4;

// The timeline as the bridge reads it after a frame's steps.
struct SuiteTimeline {
  bool on = false;
  bool playing = false;
  vk::u32 tick = 0;         // the open scene's tick
  vk::Num rate = vk::kOne;  // music rate, Q12
  vk::i32 seeks = 0;        // the suite's count of seeks
};

struct MidiSuite : vk::sound::MidiHost {
  virtual vk::u32 controllers() const = 0;
  virtual SuiteTimeline timeline() const = 0;
  virtual bool seek(vk::u32 tick) = 0;
  virtual void rate(vk::Num rate) = 0;
  virtual void play(bool playing) = 0;
};

// Forwards to a suite. A new one is made for each call into the bridge, so it never outlives
// the suite it points at. This template is the one place that names the suite's members.
template <class Suite>
struct MidiHostOf final : MidiSuite {
  Suite& suite;
  explicit MidiHostOf(Suite& s) : suite(s) {}

  void midiIn(const vk::sound::MidiEvent& event) override { suite.midiIn(event); }
  int midiOut(vk::sound::MidiEvent* out, int room) override { return suite.midiOut(out, room); }
  void setClock(Clock clock) override { suite.midiClock = clock; }
  Clock clock() const override { return suite.midiClock; }
  Transport transport() const override { return suite.transport(); }
  vk::u32 controllers() const override { return suite.controllers(); }
  SuiteTimeline timeline() const override {
    SuiteTimeline t;
    t.on = suite.timelineOn != 0;
    t.playing = suite.timelinePlaying != 0;
    t.tick = suite.openScene.tick;
    t.rate = suite.playbackRate;
    t.seeks = suite.seekCount;
    return t;
  }
  bool seek(vk::u32 tick) override { return suite.seek(tick); }
  void rate(vk::Num rate) override { suite.rate(rate); }
  void play(bool playing) override { suite.play(playing); }
};

}  // namespace zoket::midi
