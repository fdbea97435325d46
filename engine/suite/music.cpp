// The suite's music: the heard scene's MIDI collected after each tick into the synth queue
// and the MIDI-out queue, MIDI clock when the screen leads it, resets when the heard scene
// changes, live MIDI input, the transport and the notes views. The desktop synth and the
// desktop MIDI ports call these from the main thread.
#include <cstdint>
#include <cstring>

#include "engine/core/hash.h"
#include "engine/sound/mixer_description.h"
#include "engine/sound/music_views.h"
#include "engine/sound/sequence.h"
#include "engine/suite/suite.h"

namespace vk {

namespace {

using namespace literals;

using sound::MidiEvent;

// A note-on with velocity 0 counts as a note-off, as the MIDI standard allows, so both forms sort
// and end notes alike.
bool isNoteOff(const MidiEvent& e) {
  const u8 kind = e.status & 0xF0;
  return kind == 0x80 || (kind == 0x90 && e.data2 == 0);
}

// Whether `a` is collected before `b`: earlier, or at the same time a note-off before
// anything else, so a key struck again in the same instant is not cut by its own end.
bool before(const MidiEvent& a, const MidiEvent& b) {
  // Events are ordered by tick, then by fraction within the tick; only a full tie falls through to
  // the note-off rule.
  if (a.tick != b.tick) return a.tick < b.tick;
  if (a.fraction != b.fraction) return a.fraction < b.fraction;
  return isNoteOff(a) && !isNoteOff(b);
}

// Insertion sort that keeps equal events in their order; a tick's events are mostly ordered.
void sortByTime(MidiEvent* events, int count) {
  // The comparison is strict, so an event never moves past an equal one and ties keep their
  // collected order.
  for (int i = 1; i < count; ++i) {
    const MidiEvent e = events[i];
    int j = i;
    while (j > 0 && before(e, events[j - 1])) {
      events[j] = events[j - 1];
      --j;
    }
    events[j] = e;
  }
}

// Each event built here has track kNoTrack, which marks it as made by the suite and not taken from
// a sequence's track.
MidiEvent message(u8 status, u8 data1, u8 data2, u8 length, u32 tick) {
  MidiEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  e.length = length;
  e.track = sound::kNoTrack;
  e.tick = tick;
  return e;
}

// Room the synth queue leaves for the event: note-ons stop first so note-offs still fit.
bool synthTakes(const Suite& s, const MidiEvent& e) {
  // A note-on needs a velocity above 0; a note-on with velocity 0 is a note-off and may use the
  // whole queue.
  const bool noteOn = (e.status & 0xF0) == 0x90 && e.data2 > 0;
  return s.synthCount < (noteOn ? Suite::kSynthNoteOns : Suite::kSynthQueue);
}

void pushSynth(Suite& s, const MidiEvent& e) {
  s.synthQueue[(s.synthHead + s.synthCount) % Suite::kSynthQueue] = e;
  s.synthCount += 1;
}

// Drains up to `capacity` events from the ring at `head`, advancing head and lowering count as it
// goes; a null or empty output takes nothing and leaves the ring as it was.
int take(const MidiEvent* ring, int size, i32& head, i32& count, MidiEvent* out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  int n = 0;
  while (n < capacity && count > 0) {
    out[n++] = ring[head];
    head = (head + 1) % size;
    count -= 1;
  }
  return n;
}

// The synth starts over from a System Reset at `tick`; every channel of the ports is hushed.
void resetQueues(Suite& s, u32 tick) {
  s.synthHead = 0;
  s.synthCount = 0;
  // Dropping the queued events first makes the 0xFF reset the only event in the synth queue.
  // Status 0xFF is System Reset in MIDI.
  MidiEvent reset = message(0xFF, 0, 0, 1, tick);
  reset.target = 0xFFFF;
  pushSynth(s, reset);
  for (u8 channel = 0; channel < 16; ++channel) {
    // Controller 123 is All Notes Off, sent on each of the 16 channels so no note keeps sounding
    // on the ports.
    s.musicOut(message(static_cast<u8>(0xB0 | channel), 123, 0, 3, tick));
  }
}

void sendClock(Suite& s, Space& space) {
  u32 beat = 0, usPerQuarter = 0, endTick = 0;
  u8 meterBeats = 0, meterValue = 0;
  bool loop = false;
  // Without a musical position (music::position fails) no clock is sent at all.
  if (!music::position(space, beat, usPerQuarter, meterBeats, meterValue, endTick, loop)) return;
  const u32 tick = space.tick;
  // A stopped timeline sends Stop (0xFC) once, only if the clock was running; later calls send
  // nothing until it plays again.
  if (s.timelineOn != 0 && s.timelinePlaying == 0) {
    if (s.clockRunning != 0) s.musicOut(message(0xFC, 0, 0, 1, tick));
    s.clockRunning = 0;
    return;
  }
  const u32 clocks = beat / 40;  // 24 a quarter note of 960
  // The clock resyncs when it has not started, went backwards, or jumped more than 96 clocks (four
  // quarters). Example: beat 1920 gives clocks 48 and a Song Position of 8 sixteenths (data1 8,
  // data2 0), then Start for beat 0 or Continue otherwise.
  if (s.clockRunning == 0 || clocks < s.lastClock || u64{clocks} > u64{s.lastClock} + 96) {
    s.musicOut(message(0xF2, static_cast<u8>((beat / 240) & 0x7F),
                       static_cast<u8>((beat / 30720) & 0x7F), 3, tick));
    s.musicOut(message(beat == 0 ? 0xFA : 0xFB, 0, 0, 1, tick));
    s.clockRunning = 1;
    s.lastClock = clocks;
  }
  // One 0xF8 timing clock goes out per clock passed since the last call; after a resync lastClock
  // already equals clocks, so none are sent that tick.
  for (u32 c = s.lastClock; c < clocks; ++c) s.musicOut(message(0xF8, 0, 0, 1, tick));
  s.lastClock = clocks;
}

}  // namespace

Space* Suite::musicSpace() {
  return heard();
}

void Suite::collectMusic(Space& space) {
  // A different scene, or a tick lower than the last one heard, means the music restarted, so both
  // queues are reset before this tick's events.
  if (&space != lastHeard || space.tick < lastHeardTick) resetQueues(*this, space.tick);
  lastHeard = &space;
  lastHeardTick = space.tick;
  // midiCount is clamped to 0..kMaxMidi before it is used to index the scene's midi array.
  const int count = space.midiCount < 0                 ? 0
                    : space.midiCount > Space::kMaxMidi ? Space::kMaxMidi
                                                        : space.midiCount;
  sortByTime(space.midi, count);
  for (int i = 0; i < count; ++i) {
    const MidiEvent& e = space.midi[i];
    // Every event reaches the MIDI-out queue; only the synth queue can refuse one when it is short
    // of room.
    musicOut(e);
    if (synthTakes(*this, e)) pushSynth(*this, e);
  }
  // Clearing the count keeps the same events from being collected twice.
  space.midiCount = 0;
  // Mode 1 sends clock from the scene; mode 2 is the mode in which midiIn follows incoming clock
  // instead.
  if (midiClock == 1) sendClock(*this, space);
}

int Suite::music(MidiEvent* events, int capacity) {
  Space* s = musicSpace();
  if (timelineOn != 0) {
    // A change in the seek counter or in play state since the last call forces a reset, even
    // though the heard scene is the same.
    if (seekCount != lastSeenSeeks || timelinePlaying != lastSeenPlaying) musicReset = 1;
    lastSeenSeeks = seekCount;
    lastSeenPlaying = timelinePlaying;
  }
  if (musicReset != 0) {
    musicReset = 0;
    if (s != nullptr) {
      // Taking the heard scene as already heard keeps the next collectMusic from resetting the
      // queues a second time.
      lastHeard = s;
      lastHeardTick = s->tick;
    }
    resetQueues(*this, s != nullptr ? s->tick : 0);
    if (timelineOn != 0 && timelinePlaying != 0 && s != nullptr) {
      // Events that music::restrike leaves in the scene's midi list go out at once, unsorted,
      // after the reset event.
      music::restrike(*s);
      const int count = s->midiCount < 0                 ? 0
                        : s->midiCount > Space::kMaxMidi ? Space::kMaxMidi
                                                         : s->midiCount;
      for (int i = 0; i < count; ++i) {
        musicOut(s->midi[i]);
        if (synthCount < kSynthQueue) pushSynth(*this, s->midi[i]);
      }
      s->midiCount = 0;
    }
  }
  return take(synthQueue, kSynthQueue, synthHead, synthCount, events, capacity);
}

bool Suite::soundSetup(sound::Setup& setup, u32 serial) {
  const Space* s = musicSpace();
  if (s == nullptr || music::setupSerial(*s) == serial) return false;
  music::describe(*s, setup);
  return true;
}

u32 Suite::musicTick() {
  const Space* s = musicSpace();
  return s != nullptr ? s->tick : 0;
}

Num Suite::musicRate() const {
  if (timelineOn == 0) return kOne;
  return timelinePlaying != 0 ? playbackRate : 0;
}

Num Suite::musicVolume() const {
  if (settled()) return kOne;
  // fade runs from 0 to 255, so for example fade 128 gives about half of kOne until the suite is
  // settled.
  return static_cast<Num>(i32{fade} * kOne / 255);
}

void Suite::musicOut(const MidiEvent& event) {
  // When the queue is full the oldest event is dropped so the newest always fits.
  if (midiOutCount == kMidiOutQueue) {
    midiOutHead = (midiOutHead + 1) % kMidiOutQueue;
    midiOutCount -= 1;
  }
  midiOutQueue[(midiOutHead + midiOutCount) % kMidiOutQueue] = event;
  midiOutCount += 1;
}

int Suite::midiOut(MidiEvent* events, int capacity) {
  return take(midiOutQueue, kMidiOutQueue, midiOutHead, midiOutCount, events, capacity);
}

void Suite::midiIn(const MidiEvent& event) {
  Space* s = musicSpace();
  // Song Position and real-time messages drive the transport, and only in follow mode (midiClock
  // 2) with the timeline on; otherwise they are ignored.
  if (event.status >= 0xF8 || event.status == 0xF2) {
    if (midiClock != 2 || timelineOn == 0) return;
    switch (event.status) {
      case 0xF2: {
        // Song Position is 14 bits, data1 low and data2 high, counting sixteenths of 240 beat
        // units. Example: data1 8, data2 0 gives beat 1920.
        const u32 beat = (u32{event.data2} * 128 + event.data1) * 240;
        // 0xFFFFFFFF stands for no tick at that beat, and then no seek happens.
        const u32 tick = s != nullptr ? music::tickAtBeat(*s, beat) : 0xFFFFFFFFu;
        if (tick != 0xFFFFFFFFu) seek(tick);
        break;
      }
      case 0xFA:
        seek(0);
        play(true);
        break;
      case 0xFB:
        play(true);
        break;
      case 0xFC:
        play(false);
        break;
      default:
        break;  // timing clock and the rest
    }
    return;
  }
  // Channel messages (up to 0xEF) go to midi(); then, if music::live takes the event, the scene's
  // music is collected at once rather than at the next tick.
  if (event.status <= 0xEF) midi(event.status, event.data1, event.data2);
  if (s == nullptr || !music::live(*s, event)) return;
  if (timelineOn != 0) liveChanged = 1;
  collectMusic(*s);
}

Transport Suite::transport() {
  Transport t;
  Space* s = musicSpace();
  if (s == nullptr) return t;
  t.tick = s->tick;
  if (timelineOn != 0) {
    t.playing = timelinePlaying;
    // Dividing by 16 turns the Num rate into the 1/256ths the field holds.
    t.rate = static_cast<u16>(playbackRate / 16);
  } else {
    t.playing = 1;
    t.rate = 256;
  }
  u32 beat = 0, usPerQuarter = 0, endTick = 0;
  u8 meterBeats = 0, meterValue = 0;
  bool loop = false;
  if (music::position(*s, beat, usPerQuarter, meterBeats, meterValue, endTick, loop)) {
    t.microsecondsPerQuarter = usPerQuarter;
    t.sixteenths = beat / 240;
    t.meterBeats = meterBeats;
    t.meterValue = meterValue;
    t.endTick = endTick;
  }
  // A nonzero film length replaces the music's own end tick.
  const u32 film = filmLength(nullptr);
  if (film != 0) t.endTick = film;
  return t;
}

int Suite::notesParts(NotesPart* parts, int capacity) {
  if (timelineOn == 0 || openScene.arena == nullptr) return 0;
  return music::parts(openScene, parts, capacity);
}

int Suite::fileNotes(const NotesPart& part, NoteShown* shown, int capacity) {
  if (timelineOn == 0 || openScene.arena == nullptr) return 0;
  return music::fileNotes(openScene, part, shown, capacity);
}

bool Suite::setNotes(u32 id, const char* text, void* buffer, u64 capacity) {
  // Notes are only rewritten on the timeline and for an entity that exists in the open scene.
  if (timelineOn == 0 || openScene.arena == nullptr || openScene.find(id) == nullptr) return false;
  const u64 size = notesOperation(id, text, buffer, capacity);
  if (size == 0) return false;
  int problems = 0;
  // The operation is written into the caller's buffer and then applied; success needs it to apply
  // with no problems.
  return timedOps(buffer, size, problems) && problems == 0;
}

u64 notesOperation(u32 id, const char* text, void* buffer, u64 capacity) {
  if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0 || text == nullptr) {
    return 0;
  }
  const u64 n = std::strlen(text);
  // The text block is rounded up to whole 4-byte words. Example: n 5 gives 8 bytes (text, zero,
  // two pad), and n 7 gives 12.
  const u64 record = (n + 5) & ~u64{3};  // the text, its zero and at least one more
  // The operation's length is stored in 16 bits at offset 14, so it must stay below 65535.
  if (capacity < record + 40 || record + 28 >= 65535) return 0;
  u8* p = static_cast<u8*>(buffer);
  // Zeroing the whole record first leaves padding and every field not written below at 0.
  std::memset(p, 0, record + 40);
  auto u16At = [&](u64 at, u64 v) {
    p[at] = static_cast<u8>(v);
    p[at + 1] = static_cast<u8>(v >> 8);
  };
  auto u32At = [&](u64 at, u64 v) {
    u16At(at, v);
    u16At(at + 2, v >> 16);
  };
  std::memcpy(p, "VKO1", 4);
  u16At(4, 1);
  u16At(6, 1);
  u32At(8, record + 40);
  p[12] = 2;  // set
  p[13] = 0;
  u16At(14, record + 28);
  u32At(16, id);
  // kind, parent and ticks stay 0
  u16At(30, 1);
  u32At(32, "notes"_h);
  // The text's length in words is split: its low byte goes here and the rest at offset 38.
  // Example: n 1019 gives 256 words, so byte 36 is 0 and offset 38 holds 1.
  p[36] = static_cast<u8>((n + 5) / 4);
  p[37] = 2;  // text
  u16At(38, (n + 5) >> 10);
  std::memcpy(p + 40, text, n);
  return record + 40;
}

void Suite::rate(Num rate) {
  // The rate is clamped into kMinRate..kMaxRate.
  playbackRate = rate < kMinRate ? kMinRate : rate > kMaxRate ? kMaxRate : rate;
}

}  // namespace vk
