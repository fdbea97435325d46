// The MIDI port back-end the desktop MIDI bridge runs over: port objects that count, name and
// open the computer's ports, pass input to a callback and send output. The program uses RtMidi
// on ALSA (alsa_ports.h); tests use ports inside the process (in_process_ports.h).
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zoket::midi {

// Every failure of a back-end call; its text is the library's own.
struct PortError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Called on the back-end's input thread, one whole message (or system exclusive) a call, with
// the back-end's time stamp in seconds (which the bridge does not use).
using InputCallback = void (*)(double stamp, std::vector<unsigned char>* bytes, void* user);

// A port object: one client of the back-end that can list the ports and open one of them.
struct Port {
  virtual ~Port() = default;
  virtual unsigned count() = 0;
  virtual std::string name(unsigned index) = 0;
  // Connects the object to port `index`, under `ownName` as the back-end shows our side.
  virtual void open(unsigned index, const std::string& ownName) = 0;
  virtual void close() = 0;
};

struct InputPort : Port {
  virtual void setCallback(InputCallback callback, void* user) = 0;
  // Once this returns, the callback is not running and will not be called again.
  virtual void cancelCallback() = 0;
  // Which message kinds are dropped before the callback.
  virtual void ignoreTypes(bool sysex, bool timing, bool sensing) = 0;
};

struct OutputPort : Port {
  virtual void send(const unsigned char* bytes, std::size_t length) = 0;
};

struct Ports {
  virtual ~Ports() = default;
  // `queueLimit` bounds the messages the back-end holds for an input.
  virtual std::unique_ptr<InputPort> input(const std::string& client, unsigned queueLimit) = 0;
  virtual std::unique_ptr<OutputPort> output(const std::string& client) = 0;
};

}  // namespace zoket::midi
