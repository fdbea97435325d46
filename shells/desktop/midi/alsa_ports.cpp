// RtMidi's port objects behind the back-end interface. An error callback on every object keeps
// RtMidi from throwing from inside its own calls; the wrapper turns a reported error into a
// `PortError` once the call returns, so the bridge sees one kind of failure.
#include "shells/desktop/midi/alsa_ports.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <type_traits>

namespace zoket::midi {

namespace {

// libasound prints its errors itself unless told otherwise; the bridge reports them instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

// The error RtMidi reported during the last call, thrown once the call is over.
struct Errors {
  std::string text;

  static void report(RtMidiError::Type type, const std::string& text, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
      std::fprintf(stderr, "MIDI: %s\n", text.c_str());
      return;
    }
    static_cast<Errors*>(user)->text = text;
  }

  void check() {
    if (text.empty()) return;
    std::string t;
    t.swap(text);
    throw PortError(t);
  }
};

// Runs one RtMidi call and throws what it reported or threw as a `PortError`.
template <class F>
auto guarded(Errors& errors, F f) {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      errors.check();
    } else {
      auto result = f();
      errors.check();
      return result;
    }
  } catch (const RtMidiError& e) {
    throw PortError(e.getMessage());
  }
}

// Swallows what is written to it.
struct NullBuffer final : std::streambuf {
  int overflow(int c) override { return traits_type::not_eof(c); }
};

// RtMidi writes a constructor's error to std::cerr before it throws it (no error callback can
// be set yet); the bridge reports the thrown error itself, so the stream is muted meanwhile.
struct MutedCerr {
  NullBuffer sink;
  std::streambuf* was;
  MutedCerr() : was(std::cerr.rdbuf(&sink)) {}
  ~MutedCerr() { std::cerr.rdbuf(was); }
};

template <class Rt>
std::unique_ptr<Rt> make(Errors& errors, auto&&... args) {
  silenceAlsa();
  static std::mutex constructing;
  try {
    std::unique_ptr<Rt> rt;
    {
      std::lock_guard<std::mutex> l(constructing);
      MutedCerr muted;
      rt = std::make_unique<Rt>(RtMidi::LINUX_ALSA, args...);
    }
    rt->setErrorCallback(&Errors::report, &errors);
    return rt;
  } catch (const RtMidiError& e) {
    throw PortError(e.getMessage());
  }
}

class AlsaInput final : public InputPort {
 public:
  AlsaInput(const std::string& client, unsigned queueLimit)
      : rt_(make<RtMidiIn>(errors_, client, queueLimit)) {}

  unsigned count() override {
    return guarded(errors_, [&] { return rt_->getPortCount(); });
  }
  std::string name(unsigned index) override {
    return guarded(errors_, [&] { return rt_->getPortName(index); });
  }
  void open(unsigned index, const std::string& ownName) override {
    guarded(errors_, [&] { rt_->openPort(index, ownName); });
  }
  void close() override {
    guarded(errors_, [&] { rt_->closePort(); });
  }
  void setCallback(InputCallback callback, void* user) override {
    guarded(errors_, [&] { rt_->setCallback(callback, user); });
  }
  void cancelCallback() override {
    guarded(errors_, [&] { rt_->cancelCallback(); });
  }
  void ignoreTypes(bool sysex, bool timing, bool sensing) override {
    guarded(errors_, [&] { rt_->ignoreTypes(sysex, timing, sensing); });
  }

 private:
  Errors errors_;
  std::unique_ptr<RtMidiIn> rt_;
};

class AlsaOutput final : public OutputPort {
 public:
  explicit AlsaOutput(const std::string& client) : rt_(make<RtMidiOut>(errors_, client)) {}

  unsigned count() override {
    return guarded(errors_, [&] { return rt_->getPortCount(); });
  }
  std::string name(unsigned index) override {
    return guarded(errors_, [&] { return rt_->getPortName(index); });
  }
  void open(unsigned index, const std::string& ownName) override {
    guarded(errors_, [&] { rt_->openPort(index, ownName); });
  }
  void close() override {
    guarded(errors_, [&] { rt_->closePort(); });
  }
  void send(const unsigned char* bytes, std::size_t length) override {
    guarded(errors_, [&] { rt_->sendMessage(bytes, length); });
  }

 private:
  Errors errors_;
  std::unique_ptr<RtMidiOut> rt_;
};

struct AlsaPorts final : Ports {
  std::unique_ptr<InputPort> input(const std::string& client, unsigned queueLimit) override {
    return std::make_unique<AlsaInput>(client, queueLimit);
  }
  std::unique_ptr<OutputPort> output(const std::string& client) override {
    return std::make_unique<AlsaOutput>(client);
  }
};

}  // namespace

std::shared_ptr<Ports> alsaPorts() {
  return std::make_shared<AlsaPorts>();
}

}  // namespace zoket::midi
