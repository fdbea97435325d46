// The MIDI bridge's side of "VMD1" wire records: events from tools and the service, port list
// and listen requests, settings, and the echo of the engine's MIDI output to listeners.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/sound/midi_wire.h"
#include "shells/desktop/midi/desktop_midi_inside.h"
#include "shells/desktop/net/json.h"

namespace zoket {

using vk::sound::MidiEvent;

namespace {

// The answer code for a record that is unreadable or not allowed from its sender.
constexpr int kRefused = -1;

std::string jsonBool(bool b) {
  return b ? "true" : "false";
}

// The value goes in unquoted, so callers pass JSON text already formed.
std::string member(const char* name, const std::string& value) {
  return net::json::quote(name) + ": " + value;
}

// "%g" whatever the program's locale: six significant digits, a point for the decimals.
std::string bpmText(double bpm) {
  char buffer[32];
  // Six significant digits: 120 gives "120" and 133.33333 gives "133.333".
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, bpm, std::chars_format::general, 6);
  return std::string(buffer, end.ptr);
}

// Items that are not strings are skipped.
std::vector<std::string> strings(const net::json::Value& array) {
  std::vector<std::string> out;
  for (const auto& item : array.items) {
    if (item.kind == net::json::Kind::String) out.push_back(item.text);
  }
  return out;
}

bool holds(const net::json::Value& array, const char* text) {
  for (const auto& item : array.items) {
    if (item.kind == net::json::Kind::String && item.text == text) return true;
  }
  return false;
}

}  // namespace

int DesktopMidi::Inside::sendOut(const MidiEvent& e) {
  // Only events of one to three bytes are sent; any other length reaches no output, which `take`
  // counts as lost.
  if (e.length < 1 || e.length > 3) return 0;
  const vk::u8 bytes[3] = {e.status, e.data1, e.data2};
  return sendOut(bytes, e.length);
}

void DesktopMidi::Inside::echo(const MidiEvent& e, double at) {
  // Nothing is queued without listeners, and at most 512 events a frame are kept; later ones are
  // dropped.
  if (listeners.empty() || echoEvents.size() >= kMaxEcho) return;
  echoEvents.push_back(e);
  echoTimes.push_back(at);
}

void DesktopMidi::Inside::flushEcho() {
  if (echoEvents.empty()) return;
  std::vector<vk::u32> delays(echoEvents.size());
  for (size_t i = 0; i < echoEvents.size(); ++i) {
    // Rounded, so that a time a rounding step short of a tenth of a millisecond keeps it.
    const double d = std::round((echoTimes[i] - echoTimes[0]) * 10000);
    // Negative or NaN delays become 0 and long ones stop at 65535, about 6.5 s.
    delays[i] = !(d > 0) ? 0 : d > 65535 ? 65535 : static_cast<vk::u32>(d);
  }
  std::vector<vk::u8> record(vk::sound::kMidiWireHeader +
                             vk::sound::kMidiWireEvent * echoEvents.size());
  const int size = vk::sound::midiWireWrite(record.data(), static_cast<int>(record.size()),
                                            vk::sound::kMidiWireEvents, vk::sound::kMidiWireNoAck,
                                            echoEvents.data(), delays.data(),
                                            static_cast<int>(echoEvents.size()));
  // The queue is emptied before sending, and listeners are pruned even when the write gave no
  // record.
  echoEvents.clear();
  echoTimes.clear();
  std::vector<std::weak_ptr<midi::Peer>> kept;
  for (auto& weak : listeners) {
    const auto peer = weak.lock();
    if (!peer || !peer->open()) continue;  // a listener that went away is dropped
    if (size > 0) peer->reply(record.data(), static_cast<std::uint64_t>(size));
    kept.push_back(weak);
  }
  listeners.swap(kept);
}

std::string DesktopMidi::portsJson() const {
  const Inside& in = *inside_;
  // Ports are listed only while the bridge is on; when off, both lists are empty.
  const bool isOn = in.on != 0;
  const auto list = [&](bool inputs) {
    std::string out = "[";
    if (!isOn) return out + "]";
    bool first = true;
    try {
      std::unique_ptr<midi::Port> probe;
      if (inputs) {
        probe = in.ports->input(Inside::kClient, Inside::kQueueLimit);
      } else {
        probe = in.ports->output(Inside::kClient);
      }
      const unsigned count = probe->count();
      for (unsigned i = 0; i < count; ++i) {
        const std::string name = probe->name(i);
        if (Inside::own(name)) continue;
        const bool picked = inputs ? in.inputPicked(name) : Inside::pickedBy(in.outputNames, name);
        if (!first) out += ", ";
        first = false;
        // The port's name is also its id, and "on" says whether the current settings pick it.
        out += "{" + member("name", net::json::quote(name)) + ", " +
               member("id", net::json::quote(name)) + ", " + member("on", jsonBool(picked)) + "}";
      }
    } catch (const midi::PortError&) {
      // A probe that fails ends its list.
    }
    return out + "]";
  };
  std::string send = "[";
  if (in.sendClock) send += "\"clock\"";
  // With both on this gives ["clock", "mtc"].
  if (in.sendMtc) send += std::string(in.sendClock ? ", " : "") + "\"mtc\"";
  send += "]";
  static constexpr const char* kSync[] = {"off", "send", "follow"};
  static constexpr const char* kMtc[] = {"24", "25", "29.97", "30"};
  const int mode = in.syncMode.load();

  std::vector<std::string> members;
  members.push_back(member("platform", "\"linux\""));
  members.push_back(member("midi", isOn ? "\"on\"" : "\"off\""));
  if (!in.problem.empty()) members.push_back(member("problem", net::json::quote(in.problem)));
  members.push_back(member("inputs", list(true)));
  members.push_back(member("outputs", list(false)));
  members.push_back(member("virtual", isOn && in.ownOpen ? "\"Zoket\"" : "null"));
  members.push_back(member("allInputs", jsonBool(in.allInputs)));
  members.push_back(member("send", send));
  members.push_back(member("follow", net::json::quote(in.followName)));
  members.push_back(
      member("sync", std::string("\"") + kSync[mode >= 0 && mode <= 2 ? mode : 0] + "\""));
  members.push_back(member("mtc", std::string("\"") + kMtc[in.mtcRate & 3] + "\""));
  members.push_back(member("bpm", bpmText(in.bpm)));
  members.push_back(member("heard", std::to_string(in.heard.load())));
  members.push_back(member("sent", std::to_string(in.sent.load())));
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + members[i];
  return out + "}";
}

bool DesktopMidi::take(const std::shared_ptr<midi::Peer>& from, const void* bytes,
                       std::uint64_t size) {
  Inside& in = *inside_;
  // Anything not starting with "VMD1" is left for other handlers; a "VMD1" record that will not
  // parse is refused but still counts as taken.
  if (bytes == nullptr || size < 4 || std::memcmp(bytes, "VMD1", 4) != 0) return false;
  vk::sound::MidiWireRead record;
  if (!vk::sound::midiWireRead(bytes, size, record)) {
    if (from) midi::acknowledge(*from, kRefused);
    return true;
  }
  // A peer that is not local is the gateway; it may not change settings or start the bridge by
  // sending events.
  const bool gateway = from && !from->local();
  const bool ack = (record.flags & vk::sound::kMidiWireNoAck) == 0;

  switch (record.type) {
    case vk::sound::kMidiWirePorts: {
      if (from) {
        const std::string json = portsJson();
        from->reply(json.data(), json.size());
      }
      return true;
    }
    case vk::sound::kMidiWireListen: {
      if (!from) return true;
      // The sender and any expired listeners are removed first; a count of 1 then adds it back
      // once, and any other count leaves it unsubscribed.
      std::vector<std::weak_ptr<midi::Peer>> kept;
      for (auto& weak : in.listeners) {
        const auto peer = weak.lock();
        if (peer && peer != from) kept.push_back(weak);
      }
      in.listeners.swap(kept);
      if (record.count == 1) in.listeners.push_back(from);
      if (ack) midi::acknowledge(*from, 0);
      return true;
    }
    case vk::sound::kMidiWireSettings: {
      if (gateway) {
        midi::acknowledge(*from, kRefused);
        return true;
      }
      using net::json::Kind;
      // The body is parsed as JSON; each member that is missing or of another kind leaves its
      // setting as it was.
      const net::json::Value json = net::json::parse(
          std::string_view(reinterpret_cast<const char*>(record.body), record.count));
      if (const auto& v = json["inputs"]; v.kind == Kind::String) {
        // "all" turns all-inputs on; any other string turns it off and keeps the names already
        // set.
        in.allInputs = v.text == "all" ? 1 : 0;
      } else if (v.kind == Kind::Array) {
        in.allInputs = 0;
        in.inputNames = strings(v);
      }
      if (const auto& v = json["outputs"]; v.kind == Kind::Array) in.outputNames = strings(v);
      if (const auto& v = json["virtual"]; v.kind == Kind::Bool) in.virtualPort = v.boolean;
      if (const auto& v = json["sync"]; v.kind == Kind::String) {
        in.syncMode = v.text == "send"     ? Inside::kSend
                      : v.text == "follow" ? Inside::kFollow
                                           : Inside::kOff;
        // Changing the mode clears the chase's running state, so following starts afresh.
        in.chase.integral = 0;
        in.chase.jumpsSeen = 0;
        in.chase.started = 0;
      }
      if (const auto& v = json["send"]; v.kind == Kind::Array) {
        in.sendClock = holds(v, "clock");
        in.sendMtc = holds(v, "mtc");
      }
      if (const auto& v = json["mtc"]; v.kind == Kind::String) {
        in.mtcRate = v.text == "24"      ? vk::sound::kMtc24
                     : v.text == "29.97" ? vk::sound::kMtcDrop
                     : v.text == "30"    ? vk::sound::kMtc30
                                         : vk::sound::kMtc25;
      }
      if (const auto& v = json["follow"]; v.kind == Kind::String) in.followName = v.text;
      // `v.number == v.number` rejects NaN; other values are held to 20–400 bpm.
      if (const auto& v = json["bpm"]; v.kind == Kind::Number && v.number == v.number) {
        in.bpm = std::clamp(v.number, 20.0, 400.0);
      }
      in.pushSettings();
      const auto& run = json["on"];
      const bool wasOn = in.on != 0;
      // Without a boolean "on" the bridge keeps its state, but a running bridge is always
      // restarted so new port choices take effect.
      const bool shouldRun = run.kind == Kind::Bool ? run.boolean : wasOn;
      if (wasOn) stop();
      if (shouldRun) start();
      if (from) {
        const std::string reply = portsJson();
        from->reply(reply.data(), reply.size());
      }
      return true;
    }
    default:
      break;
  }

  // Events. The answer counts those that did not go where the flags sent them, so a tool
  // learns of events it lost.
  const vk::u8 where = record.flags & 3;
  const bool toOutputs = (where & 2) != 0;
  const bool toEngine = where != 2;
  // A local sender aiming at outputs starts the bridge.
  if (toOutputs && !in.on && !gateway) start();
  const double now = in.clock();
  std::int32_t missed = 0;
  for (vk::u32 i = 0; i < record.count; ++i) {
    MidiEvent e;
    vk::u32 delay = 0;
    if (!record.event(static_cast<int>(i), e, delay)) {
      ++missed;
      continue;
    }
    // Delays are tenths of a millisecond from now: a delay of 250 is due 25 ms later.
    const double due = now + delay / 10000.0;
    bool lost = false;
    if (toEngine) {
      // The queue holds at most 4096 events; beyond that the event is lost for the engine.
      if (in.pending.size() < Inside::kMaxPending) {
        auto at = std::upper_bound(in.pending.begin(), in.pending.end(), due,
                                   [](double t, const Inside::Incoming& p) { return t < p.at; });
        in.pending.insert(at, {e, due});
      } else {
        lost = true;
      }
    }
    if (toOutputs) {
      if (in.on) {
        // `sent` counts each attempt, even when no output took it.
        ++in.sent;
        if (in.sendOut(e) == 0) lost = true;
      } else {
        lost = true;
      }
      // Listeners get the event even when it was lost for the outputs.
      in.echo(e, due);
    }
    if (lost) ++missed;
  }
  // The count answered includes unreadable events and those lost to the engine or the outputs.
  if (ack && from) midi::acknowledge(*from, missed);
  return true;
}

}  // namespace zoket
