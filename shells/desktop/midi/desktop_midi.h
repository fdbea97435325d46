// The desktop screen's MIDI bridge: opens the computer's MIDI ports, feeds what they play to the
// engine and its control entities, sends the engine's MIDI out, takes "VMD1" wire records from
// the local port and the gateway link, echoes MIDI output to listeners, and leads or follows
// MIDI clock and time code. The shell makes one when the window exists, offers it every inbound
// record first (`take`) and calls `beforeStep` and `afterStep` once a frame around the steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shells/desktop/midi/midi_host.h"
#include "shells/desktop/midi/peer.h"
#include "shells/desktop/midi/ports.h"

namespace zoket {

class DesktopMidi {
 public:
  // Reads the environment (the program passes `std::getenv`).
  using Environment = std::function<const char*(const char*)>;
  // Host time in seconds on a steady clock; called from the main thread, the leader thread and
  // the input callbacks at once.
  using HostClock = std::function<double()>;

  static double steadySeconds();

  // The program's bridge: RtMidi on ALSA, the process environment, the steady clock.
  DesktopMidi();
  DesktopMidi(std::shared_ptr<midi::Ports> ports, Environment environment, HostClock clock);
  ~DesktopMidi();
  DesktopMidi(const DesktopMidi&) = delete;
  DesktopMidi& operator=(const DesktopMidi&) = delete;

  void start();
  void stop();
  bool on() const;
  void want(bool wanted);
  std::string summary() const;
  std::string portsJson() const;

  void beforeStep(midi::MidiSuite& suite);
  void afterStep(midi::MidiSuite& suite);
  // True when the record was a MIDI wire record (handled, refused or answered); replies go to
  // `from` when there is one.
  bool take(const std::shared_ptr<midi::Peer>& from, const void* bytes, std::uint64_t size);

  struct Inside;

 private:
  std::unique_ptr<Inside> inside_;
};

}  // namespace zoket
