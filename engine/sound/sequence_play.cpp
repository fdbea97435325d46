// One event of a sequence played: the strip that sounds it, the mappings that hear it, the
// transposition and the held notes; live MIDI input through the listening sequence; the
// position the suite's clock and transport read; and the state restored after a reset.
#include <cstdio>
#include <cstring>

#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/sound/general_midi.h"
#include "engine/sound/midi_event.h"
#include "engine/sound/sequence.h"

namespace vk::music {

using namespace literals;

namespace {

// Track index that means the sequence's own strip, the base strip itself.
constexpr int kNoTrack = -1;
// act writes at most this many consecutive values of the target property.
constexpr int kMaxValuesWritten = 4;
// Flag bits ORed into emitted events: silent when a silent mapping heard the note, live for input
// from live, chase for the state that restrike sends again.
constexpr u8 kFlagSilent = 8;
constexpr u8 kFlagLive = 2;
constexpr u8 kFlagChase = 4;
// Zero-based channel 9 is the General MIDI percussion channel, whose keys are never transposed.
constexpr u8 kDrumChannel = 9;

// Pitch-class names that keyFromName joins with an octave, such as "C#4" or "Db4".
constexpr const char* kSharps[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* kFlats[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};

// The strip for the event and the listed track it came from (kNoTrack for the sequence's).
int targetOf(const SequenceState& s, const sound::SeqEvent& e, bool live, int& track) {
  // Note events of a listed track carry 0x80 plus the list index and go straight to that track's
  // strip. kOwnNotes (0xFF) gives index 127, which is never below trackCount, so it stays on the
  // base strip. Live input ignores this branch.
  track = kNoTrack;
  if ((e.track & 0x80) != 0 && !live) {
    const int index = e.track & 0x7F;
    if (index < s.trackCount) track = index;
  } else {
    // Channels become 1..16 to match trackChannel, where 0 means any; the loop stops at the first
    // fitting track. Live input matches by channel alone; file events also need a track without
    // its own notes and a file track equal to the zero-based e.track plus one.
    const int channel = (e.status & 0x0F) + 1;
    for (int i = 0; i < s.trackCount && track == kNoTrack; ++i) {
      const bool channelFits = s.trackChannel[i] == 0 || s.trackChannel[i] == channel;
      if (live) {
        if (channelFits) track = i;
      } else if (s.trackHasNotes[i] == 0 && channelFits &&
                 (s.trackFileTrack[i] == 0 || s.trackFileTrack[i] == e.track + 1)) {
        track = i;
      }
    }
  }
  // With baseStrip 4, list track 2 sounds on strip 7 and unmatched events on strip 4.
  return s.baseStrip + (track == kNoTrack ? 0 : 1 + track);
}

// A "note" property of numbers holds keys with 12 fraction bits: one number is an exact key, two
// are an inclusive range. A text is one name; any other list matches when any of its names
// resolves to the key.
bool hearsKey(const Entity& m, int key) {
  const Prop* p = m.props.find("note"_h);
  if (p == nullptr || p->words() == 0) return false;
  if (p->type == kPropNumbers) {
    const int low = p->nums()[0] >> 12;
    if (p->words() == 1) return key == low;
    const int high = p->nums()[1] >> 12;
    return key >= low && key <= high;
  }
  if (p->type == kPropText) {
    const char* text = m.props.text("note"_h);
    return text != nullptr && keyFromName(fnv1a(text)) == key;
  }
  for (u32 i = 0; i < p->words(); ++i) {
    if (keyFromName(p->names()[i]) == key) return true;
  }
  return false;
}

// Moves the mapping's property between "low" and "high" by u (0..4096).
void act(Space& space, const Entity& m, u32 u, bool struck) {
  // A strike cues "sound" at "volume" clamped to 0..kOne and scaled by u/4096, so u 2048 gives
  // half the volume.
  if (struck) {
    if (const u32 sound = m.props.name("sound"_h, 0)) {
      i64 volume = m.props.num("volume"_h, kOne);
      volume = volume < 0 ? 0 : volume > kOne ? kOne : volume;
      space.cue(sound, static_cast<Num>((u * volume) >> 12), nullptr);
    }
    if (const u32 cue = m.props.name("cue"_h, 0)) space.raiseCue(cue);
  }
  const u32 of = m.props.name("of"_h, 0);
  const u32 prop = m.props.name("prop"_h, 0);
  Entity* target = of != 0 ? space.find(of) : nullptr;
  // Nothing is written without a live "of" entity and a "prop" name.
  if (target == nullptr || target->live == 0 || prop == 0) return;
  // n is the longer of the "low" and "high" lists, clamped to 1..4; a shorter list repeats its
  // last value, and a missing one counts as 0 or kOne. Values go to index, index+1 and so on, with
  // index clamped to 0..15.
  const int lows = m.props.count("low"_h), highs = m.props.count("high"_h);
  int n = lows > highs ? lows : highs;
  n = n < 1 ? 1 : n > kMaxValuesWritten ? kMaxValuesWritten : n;
  int index = m.props.integer("index"_h, 0);
  index = index < 0 ? 0 : index > 15 ? 15 : index;
  for (int i = 0; i < n; ++i) {
    const i64 low = lows == 0 ? 0 : m.props.at("low"_h, i < lows ? i : lows - 1, 0);
    const i64 high = highs == 0 ? kOne : m.props.at("high"_h, i < highs ? i : highs - 1, kOne);
    // Low 100, high 300 and u 2048 give 100 + (200 * 2048 >> 12) = 200.
    const i64 value = low + (((high - low) * u) >> 12);
    parts::writeNumber(*target, prop, static_cast<u8>(index + i), low32(value));
  }
}

// The mappings' turn; true when a silent one heard the note.
bool map(Space& space, const SequenceState& s, const sound::SeqEvent& e) {
  const int type = e.status & 0xF0;
  // Only note-off, note-on and control change reach mappings; the trace kind is set to "mapping"
  // for the loop and restored before returning.
  if (s.mappingCount == 0 || (type != 0x80 && type != 0x90 && type != 0xB0)) return false;
  const u32 traced = propTrace.kind;
  propTrace.kind = "mapping"_h;
  bool silent = false;
  const int channel = (e.status & 0x0F) + 1;
  // Velocity or controller value scaled to 0..4096: 127 gives 4096 and 64 gives 2064.
  const u32 u = static_cast<u32>(e.data2 & 0x7F) * 4096 / 127;
  for (int i = 0; i < s.mappingCount; ++i) {
    const Entity* m = space.find(s.mappingIds[i]);
    if (m == nullptr || m->live == 0) continue;
    const int wantChannel = m->props.integer("channel"_h, 0);
    if (wantChannel != 0 && wantChannel != channel) continue;
    const int wantTrack = m->props.integer("track"_h, 0);
    // A nonzero "track" is a one-based file track, so events from listed note tracks (high bit
    // set) never pass it.
    if (wantTrack != 0 && ((e.track & 0x80) != 0 || wantTrack != e.track + 1)) continue;
    const Prop* cc = m->props.find("cc"_h);
    // Control changes reach only mappings whose first "cc" number is the controller; they move the
    // property without a strike. Mappings with a "cc" ignore notes.
    if (type == 0xB0) {
      if (cc == nullptr || cc->type != kPropNumbers || cc->words() == 0 ||
          (cc->nums()[0] >> 12) != e.data1) {
        continue;
      }
      act(space, *m, u, false);
      continue;
    }
    if (cc != nullptr || !hearsKey(*m, e.data1)) continue;
    // A note-on with velocity 0 counts as a release; on release only "hold" mappings move, back to
    // their low values.
    const bool struck = type == 0x90 && e.data2 > 0;
    if (struck) {
      act(space, *m, u, true);
    } else if (m->props.integer("hold"_h, 0) != 0) {
      act(space, *m, 0, false);
    }
    if (!silent && m->props.integer("silent"_h, 0) != 0) silent = true;
  }
  propTrace.kind = traced;
  return silent;
}

// Data bytes are masked to 7 bits and sub-ticks split into tick and a 16-bit fraction: time 1000
// gives tick 3 and fraction 232 << 8 = 0xE800.
sound::MidiEvent eventAt(u8 status, u8 data1, u8 data2, u32 time) {
  sound::MidiEvent m;
  m.status = status;
  m.data1 = data1 & 0x7F;
  m.data2 = data2 & 0x7F;
  m.length = static_cast<u8>(status < 0x80 ? 0 : sound::midiLength(status));
  m.tick = time >> 8;
  m.fraction = static_cast<u16>((time & 0xFF) << 8);
  return m;
}

}  // namespace

int targetStrip(const SequenceState& s, const sound::SeqEvent& e, bool live) {
  int track = kNoTrack;
  return targetOf(s, e, live, track);
}

bool play(Space& space, Entity& sequence, SequenceState& s, const sound::SeqEvent& e, u32 time,
          bool live, u8 flags) {
  int track = kNoTrack;
  const int target = targetOf(s, e, live, track);
  // Mappings see the untransposed key from e.data1, before transposition below.
  const bool silent = map(space, s, e);

  int key = e.data1 & 0x7F;
  const int type = e.status & 0xF0;
  // Note-off, note-on and aftertouch shift by the sequence's "transpose" plus the track's, clamped
  // to 0..127: key 60 with +5 and -12 becomes 53.
  if (type >= 0x80 && type <= 0xA0 && (e.status & 0x0F) != kDrumChannel) {
    key += sequence.props.integer("transpose"_h, 0);
    if (track != kNoTrack) key += s.trackTranspose[track];
    key = key < 0 ? 0 : key > 127 ? 127 : key;
  }
  sound::MidiEvent out = eventAt(e.status, static_cast<u8>(key), e.data2, time);
  out.flags = static_cast<u8>(flags | (silent ? kFlagSilent : 0));
  out.track = e.track;
  out.target = static_cast<u16>(target);
  // Only note-ons with velocity above 0 enter the held list; everything else is emitted directly.
  if (type != 0x90 || e.data2 == 0) return space.emit(out);

  const u8 channel = e.status & 0x0F;
  // A retrigger of the same strip, channel and key first releases the held copy; removal moves the
  // last entry into its place, so order is not kept.
  for (int i = 0; i < s.heldCount; ++i) {
    const HeldNote& h = s.held[i];
    if (h.target == target && h.channel == channel && h.key == key) {
      release(space, h, time);
      s.held[i] = s.held[--s.heldCount];
      break;
    }
  }
  // With the list full, the note with the earliest end is released to make room.
  if (s.heldCount >= kMaxHeld) {
    int first = 0;
    for (int i = 1; i < s.heldCount; ++i) {
      if (s.held[i].end < s.held[first].end) first = i;
    }
    release(space, s.held[first], time);
    s.held[first] = s.held[--s.heldCount];
  }
  const bool queued = space.emit(out);
  // Live, silent or unqueued notes are not held. The end is at least one sub-tick past time and
  // saturates at the u32 maximum.
  if (!live && queued && !silent) {
    const u64 end = u64{time} + (e.duration < 1 ? 1 : e.duration);
    s.held[s.heldCount++] = {static_cast<u32>(end > 0xFFFFFFFFu ? 0xFFFFFFFFu : end),
                             static_cast<u16>(target), channel, static_cast<u8>(key), e.data2};
  }
  return queued;
}

// Drum names are tried first, then each key's sharp and flat names in exact and lower case, with
// octave key / 12 - 1: "C#4", "c#4", "Db4" and "db4" all give 61. A miss costs 512 hashes.
int keyFromName(u32 hash) {
  for (const sound::gm::Drum& d : sound::gm::kDrums) {
    if (fnv1a(d.name) == hash) return d.note;
  }
  char name[8];
  for (int key = 0; key < 128; ++key) {
    const int octave = key / 12 - 1;
    for (const char* const* names : {kSharps, kFlats}) {
      std::snprintf(name, sizeof name, "%s%d", names[key % 12], octave);
      if (fnv1a(name) == hash) return key;
      for (char* c = name; *c != 0; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
      }
      if (fnv1a(name) == hash) return key;
    }
  }
  return -1;
}

bool live(Space& space, const sound::MidiEvent& input) {
  // layout runs first so each sequence's strips and tracks are current before the event is routed.
  layout(space);
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    if (e.live == 0 || e.state == nullptr || e.kind != "sequence"_h) continue;
    if (e.props.integer("live"_h, 0) == 0) continue;
    sound::SeqEvent event;
    event.status = input.status;
    event.data1 = input.data1;
    event.data2 = input.data2;
    event.track = kLiveTrack;
    play(space, e, *static_cast<SequenceState*>(e.state), event, space.tick * kSubTick, true,
         static_cast<u8>(input.flags | kFlagLive));
    // The first listening sequence in entity order takes the input and true is returned whatever
    // play reports.
    return true;
  }
  return false;
}

namespace {

// The first live sequence with data, in entity order.
Entity* firstPlaying(Space& space) {
  // A sequence counts as playing once it has current data, whatever its scene time.
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    if (e.live == 0 || e.state == nullptr || e.kind != "sequence"_h) continue;
    if (static_cast<SequenceState*>(e.state)->current != nullptr) return &e;
  }
  return nullptr;
}

// Controllers restored after a reset, in the order they are sent again (program after 11).
constexpr u8 kRestored[] = {0, 32, 7, 10, 11, 1, 64, 71, 72, 73, 74, 91, 93};
// Element count, as each entry is one byte.
constexpr int kRestoredCount = sizeof kRestored;
constexpr int kProgramAfter = 5;  // the program goes out after the first five controllers
// The sequence's own strip plus one per listed track.
constexpr int kStrips = kMaxTracks + 1;
// memset with 0xFF makes every i32 in restored equal to -1.
constexpr i32 kUnset = -1;

struct Restored {
  i32 controllers[kStrips][16][kRestoredCount];
  i32 program[kStrips][16];
  i32 bend[kStrips][16];
};
// One file-scope buffer, cleared and refilled for each sequence in turn.
Restored restored;

}  // namespace

void restrike(Space& space) {
  layout(space);
  // Re-sent state is stamped just before the current tick: the previous tick at fraction 0xFF00,
  // or tick 0 at the scene's start.
  const u32 stampTick = space.tick == 0 ? 0 : space.tick - 1;
  const u16 stampFraction = space.tick == 0 ? 0 : 0xFF00;
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    if (e.live == 0 || e.state == nullptr || e.kind != "sequence"_h) continue;
    SequenceState& s = *static_cast<SequenceState*>(e.state);
    const sound::SeqData* d = s.current;
    if (d == nullptr || d->length == 0) continue;
    // p is the position in the sequence, in sub-ticks; looping wraps it, so length 1000 and p 2500
    // give 500.
    i64 p = i64{space.tick} * kSubTick - startOf(e);
    const bool loop = e.props.integer("loop"_h, 0) != 0;
    if (p < 0 || (!loop && p >= d->length)) continue;
    if (loop) p %= d->length;

    std::memset(&restored, 0xFF, sizeof restored);
    // The scan stops at the first event at or after p; the last value per strip and channel wins.
    // Bend keeps 14 bits, so data1 0 and data2 64 give 8192.
    for (u32 k = 0; k < d->eventCount && d->events[k].time < p; ++k) {
      const sound::SeqEvent& ev = d->events[k];
      int track = kNoTrack;
      // Slots are strip offsets from the base strip; events outside the table are skipped.
      const int slot = targetOf(s, ev, false, track) - s.baseStrip;
      if (slot < 0 || slot >= kStrips) continue;
      const int c = ev.status & 0x0F;
      switch (ev.status & 0xF0) {
        case 0xE0:
          restored.bend[slot][c] = ev.data2 * 128 + ev.data1;
          break;
        case 0xC0:
          restored.program[slot][c] = ev.data1;
          break;
        case 0xB0:
          for (int r = 0; r < kRestoredCount; ++r) {
            if (kRestored[r] == ev.data1) restored.controllers[slot][c][r] = ev.data2;
          }
          break;
        default:
          break;
      }
    }
    auto send = [&](u8 status, u8 data1, u8 data2, int slot) {
      sound::MidiEvent m = eventAt(status, data1, data2, 0);
      m.tick = stampTick;
      m.fraction = stampFraction;
      m.flags = kFlagChase;
      m.track = kOwnNotes;
      m.target = static_cast<u16>(s.baseStrip + slot);
      space.emit(m);
    };
    const int slots = 1 + (s.trackCount < kMaxTracks ? s.trackCount : kMaxTracks);
    for (int slot = 0; slot < slots; ++slot) {
      for (int c = 0; c < 16; ++c) {
        const u8 cc = static_cast<u8>(0xB0 | c);
        for (int r = 0; r < kRestoredCount; ++r) {
          // Program changes go out when r reaches 5, after the first five controllers in kRestored
          // and before the rest.
          if (r == kProgramAfter && restored.program[slot][c] != kUnset) {
            send(static_cast<u8>(0xC0 | c), static_cast<u8>(restored.program[slot][c]), 0, slot);
          }
          const i32 v = restored.controllers[slot][c][r];
          if (v != kUnset) send(cc, kRestored[r], static_cast<u8>(v), slot);
        }
        if (restored.bend[slot][c] != kUnset) {
          const i32 b = restored.bend[slot][c];
          // The 14-bit bend is split back into its low and high 7-bit bytes.
          send(static_cast<u8>(0xE0 | c), static_cast<u8>(b & 0x7F),
               static_cast<u8>((b >> 7) & 0x7F), slot);
        }
      }
    }
    // Every held note is struck again on its own strip with its stored velocity.
    for (int h = 0; h < s.heldCount; ++h) {
      const HeldNote& n = s.held[h];
      sound::MidiEvent m = eventAt(static_cast<u8>(0x90 | n.channel), n.key, n.velocity, 0);
      m.tick = stampTick;
      m.fraction = stampFraction;
      m.flags = kFlagChase;
      m.track = kOwnNotes;
      m.target = n.target;
      space.emit(m);
    }
  }
}

bool position(Space& space, u32& beat, u32& usPerQuarter, u8& meterBeats, u8& meterValue,
              u32& endTick, bool& loop) {
  // The first playing sequence drives the clock and transport.
  const Entity* e = firstPlaying(space);
  if (e == nullptr) return false;
  const sound::SeqData& d = *static_cast<const SequenceState*>(e->state)->current;
  const i64 start = startOf(*e);
  i64 h = i64{space.tick} * kSubTick - start;
  if (h < 0) h = 0;
  loop = e->props.integer("loop"_h, 0) != 0;
  if (loop) {
    // Looping wraps the position; otherwise it stays between 0 and the length.
    h = d.length == 0 ? 0 : h % d.length;
  } else if (h > d.length) {
    h = d.length;
  }
  beat = d.beatAt(static_cast<u32>(h));
  usPerQuarter =
      d.tempoCount != 0 ? d.tempoAt(static_cast<u32>(h)).usPerQuarter : sound::kDefaultUsPerQuarter;
  const sound::SeqMeter m = d.meterAt(beat);
  meterBeats = m.numerator;
  meterValue = m.denominator;
  // The end is rounded up to whole ticks: start 512 and length 1000 give (1512 + 255) >> 8 = 6.
  // Looping reports 0.
  endTick = loop ? 0 : static_cast<u32>((i64{d.length} + start + 255) >> 8);
  return true;
}

u32 tickAtBeat(Space& space, u32 beat) {
  const Entity* e = firstPlaying(space);
  // All ones means no sequence plays.
  if (e == nullptr) return 0xFFFFFFFFu;
  const sound::SeqData& d = *static_cast<const SequenceState*>(e->state)->current;
  u64 time = u64{beat} * 8;
  if (d.tempoCount != 0) {
    u32 i = 0;
    while (i + 1 < d.tempoCount && d.tempos[i + 1].beat <= beat) ++i;
    const sound::SeqTempo& t = d.tempos[i];
    const u64 past = beat > t.beat ? beat - t.beat : 0;
    // Past 100 at 500000 microseconds a quarter adds 100 * 500000 * 15 / 937500 = 800 sub-ticks.
    time = t.time + past * t.usPerQuarter * 15 / 937500;
  }
  // Start and offset are each floored to ticks and the sum kept to 24 bits.
  return static_cast<u32>(((startOf(*e) >> 8) + static_cast<i64>(time >> 8)) & 0xFFFFFF);
}

}  // namespace vk::music
