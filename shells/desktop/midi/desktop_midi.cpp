// The MIDI bridge's state, its ports and threads (start, stop, the input callback and the
// leader thread) and its once-a-frame work with the engine.
#include "shells/desktop/midi/desktop_midi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sound/midi_parser.h"
#include "engine/sound/sync_chase.h"
#include "engine/sound/sync_follower.h"
#include "engine/sound/sync_leader.h"
#include "engine/sound/sync_mailbox.h"
#include "shells/desktop/midi/alsa_ports.h"
#include "shells/desktop/midi/desktop_midi_inside.h"

namespace zoket {

using vk::sound::MidiEvent;

namespace {

// The wire events taken by `take` wait in `pending` and leave it in `beforeStep`; with now at 5.0,
// an event due at 5.008 goes this frame and one due at 5.0081 waits for a later one.
constexpr double kEarly = 0.008;  // wire events due this soon go to the engine this frame
// Delays are tenths of a millisecond; a due time computed from them may land a rounding step
// after the frame's edge it was meant to meet.
constexpr double kRounding = 1e-9;
// `afterStep` reads the engine's output this many events at a time, looping until `midiOut` gives
// none.
constexpr int kOutBatch = 64;
// The most messages one `leader.run` pass may write into the leader thread's buffer.
constexpr int kLeaderSlots = 64;
// How long the leader thread sleeps between checks while not in send mode; `stop` joins it, so it
// waits up to about this long.
constexpr auto kIdleSleep = std::chrono::milliseconds(20);
// The longest the leader thread sleeps in send mode, even when the leader has nothing due sooner.
constexpr double kLeaderWake = 0.005;

// Splits on commas and drops empty pieces without trimming spaces: "a,,b," gives {"a", "b"}, and
// "a, b" gives {"a", " b"}.
std::vector<std::string> splitNames(const char* text) {
  std::vector<std::string> names;
  std::string current;
  for (const char* p = text; *p; ++p) {
    if (*p == ',') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

void sleepFor(double seconds) {
  // The negated test also returns at once for NaN, not only for zero or negative times.
  if (!(seconds > 0)) return;
  std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                std::chrono::duration<double>(seconds));
}

}  // namespace

// ---- Picking ports ----

std::string DesktopMidi::Inside::lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching `tolower` as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A case-blind substring match, so "korg" picks "KORG nanoKEY2"; an empty name in the list matches
// every port, because every string contains the empty string.
bool DesktopMidi::Inside::pickedBy(const std::vector<std::string>& names, const std::string& port) {
  const std::string p = lower(port);
  for (const std::string& n : names) {
    if (p.find(lower(n)) != std::string::npos) return true;
  }
  return false;
}

bool DesktopMidi::Inside::own(const std::string& port) {
  // Case-sensitive, so any port whose name contains "Zoket" is skipped, whoever made it.
  return port.find(kClient) != std::string::npos;
}

bool DesktopMidi::Inside::inputPicked(const std::string& port) const {
  // ALSA's "Midi Through" echoes the screen's own output back; only a name picks it.
  const bool through = lower(port).find("midi through") != std::string::npos;
  // With `allInputs` set, every port except Midi Through is picked; a listed name picks its ports
  // either way.
  return (allInputs && !through) || pickedBy(inputNames, port);
}

// ---- Construction and settings ----

DesktopMidi::Inside::Inside(std::shared_ptr<midi::Ports> p, DesktopMidi::HostClock c)
    : ports(std::move(p)), clock(std::move(c)) {}

// Posts the leader's settings through the mailbox and bumps `settingsCount`, so the leader thread
// configures itself again on its next pass; `& 3` keeps the rate within the four time code rates.
void DesktopMidi::Inside::pushSettings() {
  vk::sound::SyncLeader::Settings s;
  s.clock = sendClock;
  s.mtc = sendMtc;
  s.bpm = bpm;
  s.rate = static_cast<vk::sound::MtcRate>(mtcRate & 3);
  settingsBox.put(s);
  ++settingsCount;
  // The follower is written under its lock because input callbacks feed it on other threads.
  std::lock_guard<std::mutex> l(followerLock);
  follower.bpm = bpm;
  follower.followClock = 1;
  follower.followMtc = 1;
}

double DesktopMidi::steadySeconds() {
  // Seconds since the steady clock's epoch; only differences between two readings mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

DesktopMidi::DesktopMidi()
    : DesktopMidi(
          midi::alsaPorts(), [](const char* name) { return std::getenv(name); },
          &DesktopMidi::steadySeconds) {}

DesktopMidi::DesktopMidi(std::shared_ptr<midi::Ports> ports, Environment environment,
                         HostClock clock)
    : inside_(std::make_unique<Inside>(std::move(ports), std::move(clock))) {
  Inside& in = *inside_;
  // Setting ZOKET_MIDI_IN turns all-inputs off even when it is empty, and then no input is picked
  // by name.
  if (const char* names = environment("ZOKET_MIDI_IN")) {
    in.allInputs = 0;
    in.inputNames = splitNames(names);
  }
  if (const char* names = environment("ZOKET_MIDI_OUT")) in.outputNames = splitNames(names);
  const char* sync = environment("ZOKET_MIDI_SYNC");
  const std::string mode = sync ? sync : "off";
  // A missing or unknown mode means off.
  in.syncMode = mode == "send" ? Inside::kSend : mode == "follow" ? Inside::kFollow : Inside::kOff;
  // Sends the defaults (120 bpm, clock on, time code off) to the leader and follower before
  // anything starts.
  in.pushSettings();
}

DesktopMidi::~DesktopMidi() {
  stop();
}

bool DesktopMidi::on() const {
  return inside_->on.load() != 0;
}

void DesktopMidi::want(bool wanted) {
  // Only the first wish starts the bridge; `stop` clears `wanted`, so a later wish starts it
  // again.
  if (!wanted || inside_->wanted) return;
  inside_->wanted = 1;
  start();
}

// ---- Opening and closing ----

void DesktopMidi::start() {
  Inside& in = *inside_;
  if (in.on) return;
  // Slot 0 keeps a ring but has no source and no port; the index of each later port is the same in
  // `rings`, `sources` and `inputs`.
  in.followSlot = -2;
  in.ownOpen = 0;
  in.problem.clear();
  in.rings.clear();
  in.sources.clear();
  in.rings.push_back(std::make_unique<Inside::Ring>());
  in.sources.push_back(nullptr);
  in.inputs.clear();
  in.inputs.push_back(nullptr);

  const bool following = in.syncMode == Inside::kFollow;
  // A follow name other than "any" or "zoket" is matched against port names, and a port it matches
  // is opened even when it is not picked.
  const bool followsByName = following && in.followName != "any" && in.followName != "zoket";
  int followed = -2;
  try {
    // The probe only lists ports; each opened port gets an input object of its own.
    auto probe = in.ports->input(Inside::kClient, Inside::kQueueLimit);
    const unsigned count = probe->count();
    for (unsigned i = 0; i < count; ++i) {
      const std::string name = probe->name(i);
      if (Inside::own(name)) continue;
      const bool picked = in.inputPicked(name);
      const bool follows = followsByName && Inside::pickedBy({in.followName}, name);
      if (!picked && !follows) continue;
      auto source = std::make_unique<Inside::Source>();
      source->inside = &in;
      source->slot = static_cast<int>(in.rings.size());
      source->picked = picked ? 1 : 0;
      in.rings.push_back(std::make_unique<Inside::Ring>());
      source->ring = in.rings.back().get();
      // When several ports match the follow name, the last one is followed.
      if (follows) followed = source->slot;
      in.sources.push_back(std::move(source));
      in.inputs.push_back(nullptr);
      auto port = in.ports->input(Inside::kClient, Inside::kQueueLimit);
      // Sysex and timing messages are kept because the follower reads clock and time code from
      // them; active sensing is dropped.
      port->ignoreTypes(false, false, true);
      // The `Source` is the callback's user data; it is held by `unique_ptr`, so its address stays
      // fixed while `sources` grows.
      port->setCallback(&Inside::heardBy, in.sources.back().get());
      port->open(i, "Zoket in");
      // The port is stored only after `open` succeeds, so a port that failed to open leaves a null
      // entry, which `stop` skips.
      in.inputs.back() = std::move(port);
    }
    auto outProbe = in.ports->output(Inside::kClient);
    const unsigned outputs = outProbe->count();
    // `outputs` is filled under the lock that every `sendOut` takes.
    std::lock_guard<std::mutex> l(in.outputsLock);
    for (unsigned i = 0; i < outputs; ++i) {
      const std::string name = outProbe->name(i);
      if (Inside::own(name) || !Inside::pickedBy(in.outputNames, name)) continue;
      auto port = in.ports->output(Inside::kClient);
      port->open(i, "Zoket out");
      in.outputs.push_back(std::move(port));
    }
  } catch (const midi::PortError& e) {
    in.problem = e.what();
    if (in.problem.empty()) in.problem = "port error";
    std::fprintf(stderr, "MIDI: %s\n", in.problem.c_str());
  }
  if (following) {
    // "zoket" follows slot 0, whose ring no port feeds here; "any" (-1) follows every picked
    // input.
    if (in.followName == "zoket") followed = 0;
    if (in.followName == "any") followed = -1;
  }
  in.followSlot = followed;

  // `on` is set before the leader thread starts, since `leadLoop` returns as soon as it reads 0.
  in.on = 1;
  in.leader = std::thread(&Inside::leadLoop, &in);
  std::fprintf(stderr, "Zoket: %s\n", summary().c_str());
}

void DesktopMidi::stop() {
  Inside& in = *inside_;
  if (!in.on) return;
  // Clearing `on` and joining the leader before closing ports means no leader send runs while
  // outputs are torn down; callbacks are cancelled before each close.
  in.on = 0;
  if (in.leader.joinable()) in.leader.join();
  for (auto& port : in.inputs) {
    if (!port) continue;
    try {
      port->cancelCallback();
      port->close();
    } catch (const midi::PortError&) {
      // A port that cannot close is freed all the same.
    }
  }
  in.inputs.clear();
  {
    std::lock_guard<std::mutex> l(in.outputsLock);
    in.outputs.clear();
  }
  // Cleared so that `want` or `beforeStep` can start the bridge again later.
  in.wanted = 0;
}

std::string DesktopMidi::summary() const {
  const Inside& in = *inside_;
  if (!in.on) return "MIDI: off";
  if (!in.problem.empty()) return "MIDI: none (" + in.problem + ")";
  int picked = 0;
  // Counts only sources whose messages reach the engine; ports opened only to be followed and the
  // empty slot 0 are left out.
  for (const auto& s : in.sources) picked += s && s->picked ? 1 : 0;
  size_t outputs = 0;
  {
    std::lock_guard<std::mutex> l(in.outputsLock);
    outputs = in.outputs.size();
  }
  // When `ownOpen` is set, one output is taken off the count and named separately.
  if (in.ownOpen && outputs > 0) --outputs;
  std::string line = "MIDI: " + std::to_string(picked) + " in, " + std::to_string(outputs) + " out";
  if (in.ownOpen) line += " (and Zoket's own)";
  if (in.syncMode == Inside::kSend) line += "; sending";
  if (in.syncMode == Inside::kFollow) line += "; following";
  return line;
}

// ---- The input callback and the leader thread ----

void DesktopMidi::Inside::heardBy(double, std::vector<unsigned char>* bytes, void* user) {
  if (bytes == nullptr || bytes->empty() || user == nullptr) return;
  Source& source = *static_cast<Source*>(user);
  Inside& in = *source.inside;
  // The arrival time comes from the host clock; RtMidi's own stamp is ignored.
  const double at = in.clock();
  const int followSlot = in.followSlot.load();
  // A source is followed when it holds the follow slot, or when every picked input is followed and
  // this one is picked.
  const bool followed = followSlot == source.slot || (followSlot == -1 && source.picked);

  struct Out final : vk::sound::MidiParser::Out {
    Inside& in;
    Source& source;
    bool followed;
    double at;
    Out(Inside& i, Source& s, bool f, double a) : in(i), source(s), followed(f), at(a) {}

    void message(const vk::u8* b, int length) override {
      // The follower sees every message from a followed port, clock and transport included, before
      // the engine filter below.
      if (followed) in.follower.message(b, length, at);
      if (!source.picked) return;
      const vk::u8 status = b[0];
      // Drops sysex and system common (F0–F7), F9 and FD–FF; clock and start, continue and stop
      // (F8, FA–FC) go into the ring, where `toEngine` drops them.
      if ((status >= 0xF0 && status <= 0xF7) || status == 0xF9 || status >= 0xFD) return;
      Incoming item;
      item.event.status = status;
      item.event.data1 = length >= 2 ? b[1] : 0;
      item.event.data2 = length >= 3 ? b[2] : 0;
      item.event.length = static_cast<vk::u8>(length);
      item.event.flags = vk::sound::kMidiLive;
      item.event.track = vk::sound::kNoTrack;
      // The target carries the source's slot.
      item.event.target = static_cast<vk::u16>(source.slot);
      item.at = at;
      source.ring->push(item);  // a full ring drops the newest
    }
    void sysex(const vk::u8* b, int length) override {
      if (followed) in.follower.sysex(b, length, at);
    }
  } out(in, source, followed, at);

  // Caps what is parsed at 1 MiB, which also keeps the cast to int from overflowing.
  const int length = static_cast<int>(std::min<size_t>(bytes->size(), 1 << 20));
  // A followed port holds the follower lock for the whole parse, since `message` and `sysex` call
  // into the follower; other ports take no lock.
  if (followed) {
    std::lock_guard<std::mutex> l(in.followerLock);
    source.parser.feed(bytes->data(), length, out);
  } else {
    source.parser.feed(bytes->data(), length, out);
  }
  ++in.heard;
}

int DesktopMidi::Inside::sendOut(const vk::u8* bytes, int length) {
  int took = 0;
  // The lock is held across all sends, so the leader thread's messages and the main thread's
  // events never interleave on a port, and the list cannot change mid-send.
  std::lock_guard<std::mutex> l(outputsLock);
  for (auto& port : outputs) {
    try {
      port->send(bytes, static_cast<size_t>(length));
      ++took;
    } catch (const midi::PortError&) {
      // One failing output does not stop the others.
    }
  }
  return took;
}

void DesktopMidi::Inside::leadLoop(Inside* inside) {
  Inside& in = *inside;
  // The leader lives on this thread only; it is reset while not sending, so it starts afresh when
  // send mode returns.
  vk::sound::SyncLeader leader;
  vk::sound::SyncMessage messages[kLeaderSlots];
  // -1 never equals a count, so the first pass in send mode always configures the leader.
  int seenSettings = -1;
  while (in.on) {
    if (in.syncMode != kSend) {
      leader.reset();
      std::this_thread::sleep_until(std::chrono::steady_clock::now() + kIdleSleep);
      continue;
    }
    const int count = in.settingsCount.load();
    if (count != seenSettings) {
      seenSettings = count;
      leader.configure(in.settingsBox.get());
    }
    const vk::sound::TimelineState timeline = in.timelineBox.get();
    const double now = in.clock();
    // Asks for the messages due from now up to half a millisecond ahead.
    const int n = leader.run(timeline, now, now + 0.0005, messages, kLeaderSlots);
    for (int i = 0; i < n; ++i) {
      in.sendOut(messages[i].bytes, messages[i].length);
      ++in.sent;
    }
    // The thread wakes at the leader's next message or after 5 ms, whichever is sooner, measured
    // again after sending: with now at 10.000, next at 10.002 and sending taking 0.0005 s, it
    // sleeps 0.0015 s.
    const double wake = std::min(now + kLeaderWake, leader.nextAt());
    sleepFor(std::min(wake - in.clock(), kLeaderWake));
  }
}

// ---- Once a frame ----

void DesktopMidi::Inside::toEngine(midi::MidiSuite& suite, MidiEvent event, double at) {
  // The suite moves its controls from `midiIn`, once for each message.
  if (event.status >= 0xF0) return;
  event.flags |= vk::sound::kMidiLive;
  // Using the later of the frame's host time and the arrival time maps an event stamped before the
  // last `afterStep` to that moment rather than into the past.
  const vk::sound::MidiTime t =
      vk::sound::sceneTimeAt(timeline, std::max(timeline.hostSeconds, at));
  event.tick = t.ticks;
  event.fraction = t.fraction;
  suite.midiIn(event);
}

void DesktopMidi::beforeStep(midi::MidiSuite& suite) {
  Inside& in = *inside_;
  // The bridge starts once by itself when the suite has controls that listen to MIDI or a tempo
  // that follows it.
  if ((suite.controllers() & (midi::kControlsListenToMidi | midi::kTempoFollowsMidi)) &&
      !in.wanted) {
    in.wanted = 1;
    start();
  }

  const double now = in.clock();
  // Port rings are emptied first, then pending wire events that are due; the main thread is the
  // only reader of each ring.
  for (auto& ring : in.rings) {
    Inside::Incoming item;
    while (ring->pop(item)) in.toEngine(suite, item.event, item.at);
  }
  while (!in.pending.empty() && in.pending.front().at <= now + kEarly + kRounding) {
    const Inside::Incoming item = in.pending.front();
    in.pending.pop_front();
    in.toEngine(suite, item.event, item.at);
  }

  // The chase runs only in follow mode, with the bridge on and the suite's timeline on.
  if (in.syncMode != Inside::kFollow || !in.on || !suite.timeline().on) return;
  vk::sound::Followed followed;
  {
    // The follower's state is copied under the lock, since input callbacks write it.
    std::lock_guard<std::mutex> l(in.followerLock);
    followed = in.follower.followed;
  }
  const vk::sound::ChaseStep step = in.chase.step(followed, in.timeline, now);
  if (step.seek) {
    // Seconds become ticks at 60 a second, with no going below zero and saturating at the largest
    // u32: 2.5 s seeks to tick 150.
    const double ticks = std::round(std::max(0.0, step.seekTo * 60));
    suite.seek(ticks >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<vk::u32>(ticks));
  }
  if (step.setRate) {
    // A rate below a quarter, or NaN, becomes a quarter; above 2 it is capped at 2, then it is
    // scaled by `kOne`.
    suite.rate(!(step.rate >= 0.25)
                   ? vk::kOne / 4
                   : static_cast<vk::Num>(std::lround(std::min(step.rate, 2.0) * vk::kOne)));
  }
  // If the chase asks for both, the pause comes last and wins.
  if (step.play) suite.play(true);
  if (step.pause) suite.play(false);
}

void DesktopMidi::afterStep(midi::MidiSuite& suite) {
  Inside& in = *inside_;
  const double now = in.clock();
  const midi::SuiteTimeline t = suite.timeline();
  // The snapshot posted here is what the leader thread reads each pass and what maps engine ticks
  // to host times below.
  in.timeline.playing = t.on && t.playing ? 1 : 0;
  in.timeline.sceneSeconds = t.on ? t.tick / 60.0 : 0;
  in.timeline.rate = t.rate / 4096.0;
  in.timeline.hostSeconds = now;
  in.timeline.serial = t.seeks;
  in.timelineBox.put(in.timeline);

  MidiEvent events[kOutBatch];
  for (;;) {
    const int n = suite.midiOut(events, kOutBatch);
    // `i < kOutBatch` keeps a count above the batch size from reading past the array.
    if (n <= 0) break;
    for (int i = 0; i < n && i < kOutBatch; ++i) {
      const MidiEvent& e = events[i];
      // The leader thread sends transport and clock itself in send mode.
      const bool transport = (e.status >= 0xF8 && e.status <= 0xFC) || e.status == 0xF2;
      if (in.syncMode == Inside::kSend && transport) continue;
      if (e.flags & vk::sound::kMidiInternal) continue;
      // Events are sent only while the bridge is on, but are queued for listeners either way.
      if (in.on) {
        in.sendOut(e);
        ++in.sent;
      }
      // An event whose tick maps to a past host time is echoed as due now.
      const double at = std::max(vk::sound::hostTimeOf(in.timeline, {e.tick, e.fraction}), now);
      in.echo(e, at);
    }
  }
  // All of the frame's echoed events leave as one record.
  in.flushEcho();
}

}  // namespace zoket
