// The MIDI bridge's state, shared by its files in this folder only: the ports and their input
// rings, the sync state and its locks, the timed wire events and the listeners.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sound/midi_event.h"
#include "engine/sound/midi_parser.h"
#include "engine/sound/sync_chase.h"
#include "engine/sound/sync_follower.h"
#include "engine/sound/sync_leader.h"
#include "engine/sound/sync_mailbox.h"
#include "engine/sound/sync_timeline.h"
#include "shells/desktop/midi/desktop_midi.h"
#include "shells/desktop/midi/spsc_ring.h"

namespace zoket {

struct DesktopMidi::Inside {
  static constexpr const char* kClient = "Zoket";
  static constexpr unsigned kQueueLimit = 100;
  static constexpr std::uint32_t kRingItems = 4096;
  static constexpr size_t kMaxPending = 4096;
  static constexpr size_t kMaxEcho = 512;

  // Sync modes.
  static constexpr int kOff = 0;
  static constexpr int kSend = 1;
  static constexpr int kFollow = 2;

  // A message from a port or a wire record, with the host time it arrived or is due.
  struct Incoming {
    vk::sound::MidiEvent event;
    double at = 0;
  };
  using Ring = midi::SpscRing<Incoming, kRingItems>;

  struct Source {
    Inside* inside = nullptr;
    int slot = 0;
    vk::u8 picked = 0;  // its messages go to the engine; 0 when opened only to be followed
    Ring* ring = nullptr;
    vk::sound::MidiParser parser;
  };

  Inside(std::shared_ptr<midi::Ports> ports, DesktopMidi::HostClock clock);

  std::shared_ptr<midi::Ports> ports;
  DesktopMidi::HostClock clock;

  std::vector<std::unique_ptr<Ring>> rings;  // by slot; slot 0 is the screen's own
  vk::sound::Mailbox<vk::sound::TimelineState> timelineBox;
  std::mutex followerLock;         // guards `follower`
  mutable std::mutex outputsLock;  // guards `outputs` and every send to them
  vk::sound::SyncFollower follower;
  std::atomic<int> syncMode{kOff};
  std::atomic<int> followSlot{-2};  // -2 none, -1 every picked input, else a slot
  std::atomic<vk::u8> on{0};
  std::atomic<int> heard{0};
  std::atomic<int> sent{0};
  vk::sound::Mailbox<vk::sound::SyncLeader::Settings> settingsBox;
  std::atomic<int> settingsCount{0};
  std::thread leader;
  std::vector<std::unique_ptr<midi::InputPort>> inputs;  // by slot
  std::vector<std::unique_ptr<midi::OutputPort>> outputs;
  std::vector<std::unique_ptr<Source>> sources;  // by slot
  vk::u8 allInputs = 1;
  vk::u8 virtualPort = 1;  // wanted, though no own port is ever opened
  vk::u8 wanted = 0;
  vk::u8 ownOpen = 0;
  std::string problem;
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  vk::sound::MtcRate mtcRate = vk::sound::kMtc25;
  vk::u8 sendClock = 1;
  vk::u8 sendMtc = 0;
  double bpm = 120;
  std::string followName = "any";
  vk::sound::SyncChase chase;
  vk::sound::TimelineState timeline;
  std::deque<Incoming> pending;  // in due order
  std::vector<std::weak_ptr<midi::Peer>> listeners;
  std::vector<vk::sound::MidiEvent> echoEvents;
  std::vector<double> echoTimes;

  static std::string lower(std::string text);
  // Any of the names, lower-cased, occurs in the port's name, lower-cased.
  static bool pickedBy(const std::vector<std::string>& names, const std::string& port);
  // The screen's own ports are never opened or listed.
  static bool own(const std::string& port);
  bool inputPicked(const std::string& port) const;

  void pushSettings();
  static void leadLoop(Inside* inside);
  static void heardBy(double stamp, std::vector<unsigned char>* bytes, void* user);

  // Sends to every output; gives how many took it.
  int sendOut(const vk::u8* bytes, int length);
  int sendOut(const vk::sound::MidiEvent& e);
  void toEngine(midi::MidiSuite& suite, vk::sound::MidiEvent event, double at);
  void echo(const vk::sound::MidiEvent& e, double at);
  void flushEcho();
};

}  // namespace zoket
