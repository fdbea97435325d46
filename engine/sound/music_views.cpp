// The lanes JSON, the notes parts and the notes of one part, read from the sequences'
// built data without changing the scene.
#include "engine/sound/music_views.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/sound/sequence.h"

namespace vk::music {

using namespace literals;

namespace {

// Builds read-only views of the live sequences from their built SequenceState data. lanes() writes
// a JSON lane per sequence with its timing, tempo map, note sources and cues; parts() lists each
// sequence's note texts and file tracks; fileNotes() gives one part's note-ons in beats. Json
// writes into a fixed buffer, and once a character doesn't fit it drops the rest and keeps ok
// false, so lanes() checks only at the end. kUsPerMinute1000 divided by microseconds per quarter
// gives beats a minute in thousandths: 500000 gives 120000, printed 120.000.
constexpr u64 kUsPerMinute1000 = 60000000000ull;

// A note-on with velocity 0 counts as a note-off.
bool isNoteOn(const sound::SeqEvent& e) {
  return (e.status & 0xF0) == 0x90 && e.data2 > 0;
}

const SequenceState* stateOf(const Entity& e) {
  if (e.live == 0 || e.state == nullptr || e.kind != "sequence"_h) return nullptr;
  return static_cast<const SequenceState*>(e.state);
}

// Rounds sub-ticks to the nearest millisecond by adding half a divisor before dividing.
u64 millis(u64 subTicks) {
  return (subTicks * 1000 + sound::kSubTicksPerSecond / 2) / sound::kSubTicksPerSecond;
}

void tempo(Json& j, u32 usPerQuarter) {
  const u64 w = kUsPerMinute1000 / (usPerQuarter != 0 ? usPerQuarter : 1);
  j.thousandths(w);
}

int channelOf(const Entity& e) {
  const int c = e.props.integer("channel"_h, 1);
  return c < 1 ? 1 : c > 16 ? 16 : c;
}

struct Source {
  u8 track = 0;
  const char* name = nullptr;
  u32 id = 0;
  int channel = 0;
  const char* text = nullptr;
};

// Writes one note source's object, or nothing when it has no note-ons, with first keeping the
// commas right across calls. A track byte with bit 7 clear is a file track, shown 1-based. port is
// the strip targetStrip picks for a note-on on the source's channel and track, with channel 0
// probed as 1. counted grows for every note-on, but only the first kMaxNotesShown in the whole
// lane are listed.
void source(Json& j, const SequenceState& s, const sound::SeqData& d, const Source& src, u64 start,
            bool& first, u32& counted, u32& shown) {
  u32 count = 0;
  for (u32 i = 0; i < d.eventCount; ++i) {
    if (isNoteOn(d.events[i]) && d.events[i].track == src.track) ++count;
  }
  if (count == 0) return;
  if (!first) j.put(',');
  first = false;
  const bool file = (src.track & 0x80) == 0;
  j.raw("{");
  j.key("source");
  j.quoted(file ? "file" : "notes");
  if (file) {
    j.put(',');
    j.key("track");
    j.whole(src.track + 1);
  }
  if (src.name != nullptr && src.name[0] != 0) {
    j.put(',');
    j.key("name");
    j.quoted(src.name);
  }
  if (src.id != 0) {
    j.put(',');
    j.key("id");
    j.hex(src.id);
  }
  if (src.channel != 0) {
    j.put(',');
    j.key("channel");
    j.whole(src.channel);
  }
  sound::SeqEvent probe;
  probe.status = static_cast<u8>(0x90 | ((src.channel == 0 ? 1 : src.channel) - 1));
  probe.track = src.track;
  j.put(',');
  j.key("port");
  j.whole(targetStrip(s, probe, false));
  j.put(',');
  j.key("count");
  j.whole(count);
  if (src.text != nullptr) {
    j.put(',');
    j.key("text");
    j.quoted(src.text);
  }
  j.put(',');
  j.key("notes");
  j.put('[');
  bool firstNote = true;
  for (u32 i = 0; i < d.eventCount; ++i) {
    const sound::SeqEvent& e = d.events[i];
    if (!isNoteOn(e) || e.track != src.track) continue;
    ++counted;
    if (shown >= kMaxNotesShown) continue;
    ++shown;
    if (!firstNote) j.put(',');
    firstNote = false;
    j.put('[');
    // Each note is [start, duration, key, velocity, channel 1..16], with times in seconds to three
    // decimals: 1500 ms prints 1.500.
    j.thousandths(millis(start + e.time));
    j.put(',');
    j.thousandths(millis(e.duration));
    j.put(',');
    j.whole(e.data1);
    j.put(',');
    j.whole(e.data2);
    j.put(',');
    j.whole((e.status & 0x0F) + 1);
    j.put(']');
  }
  j.raw("]}");
}

// A sequence with no built data yet gives only id, begin, loop, playing and ready false. Sources
// go file tracks first, then the sequence's own notes, then its tracks' notes, which is the order
// the shown cap cuts in.
void lane(Json& j, const Space& space, const Entity& e, const SequenceState& s) {
  const u64 start = static_cast<u64>(startOf(e));
  j.raw(",{");
  j.key("lane");
  j.quoted("sequence");
  j.put(',');
  j.key("id");
  j.hex(e.id);
  j.put(',');
  j.key("begin");
  j.thousandths(millis(start));
  j.put(',');
  j.key("loop");
  j.raw(e.props.integer("loop"_h, 0) != 0 ? "true" : "false");
  j.put(',');
  j.key("playing");
  j.raw(s.playing != 0 ? "true" : "false");
  const sound::SeqData* d = s.current;
  if (d == nullptr) {
    j.put(',');
    j.key("ready");
    j.raw("false}");
    return;
  }
  j.put(',');
  j.key("length");
  j.thousandths(millis(d->length));
  // The opening tempo and meter are the last entries stamped at time 0, or the defaults when there
  // are none.
  u32 first = sound::kDefaultUsPerQuarter;
  for (u32 i = 0; i < d->tempoCount && d->tempos[i].time == 0; ++i)
    first = d->tempos[i].usPerQuarter;
  j.put(',');
  j.key("tempo");
  tempo(j, first);
  sound::SeqMeter meter;
  for (u32 i = 0; i < d->meterCount && d->meters[i].beat == 0; ++i) meter = d->meters[i];
  j.put(',');
  j.key("meter");
  j.put('[');
  j.whole(meter.numerator);
  j.put(',');
  j.whole(meter.denominator);
  j.put(']');
  j.put(',');
  j.key("tempos");
  j.put('[');
  for (u32 i = 0; i < d->tempoCount; ++i) {
    if (i != 0) j.put(',');
    j.put('[');
    j.thousandths(millis(start + d->tempos[i].time));
    j.put(',');
    tempo(j, d->tempos[i].usPerQuarter);
    j.put(']');
  }
  j.put(']');
  j.put(',');
  j.key("tracks");
  j.put('[');
  bool firstSource = true;
  u32 counted = 0, shown = 0;
  for (u32 t = 0; t < d->trackCount; ++t) {
    source(j, s, *d, {static_cast<u8>(t), d->trackNames[t], 0, d->trackChannels[t], nullptr}, start,
           firstSource, counted, shown);
  }
  if (const char* own = e.props.text("notes"_h)) {
    source(j, s, *d, {kOwnNotes, "notes", e.id, channelOf(e), own}, start, firstSource, counted,
           shown);
  }
  for (int t = 0; t < s.trackCount; ++t) {
    if (s.trackHasNotes[t] == 0) continue;
    const Entity* track = space.find(s.trackIds[t]);
    const int channel = s.trackChannel[t] == 0 ? 1 : s.trackChannel[t];
    source(j, s, *d,
           {static_cast<u8>(kTrackNotes + t), nullptr, s.trackIds[t], channel,
            track != nullptr ? track->props.text("notes"_h) : nullptr},
           start, firstSource, counted, shown);
  }
  j.put(']');
  j.put(',');
  j.key("notes");
  j.whole(counted);
  // shown appears only when the cap left notes out.
  if (shown < counted) {
    j.put(',');
    j.key("shown");
    j.whole(shown);
  }
  j.put(',');
  j.key("cues");
  j.put('[');
  for (u32 i = 0; i < d->cueCount; ++i) {
    if (i != 0) j.put(',');
    j.put('{');
    j.key("name");
    j.quoted(d->cues[i].text);
    j.put(',');
    j.key("start");
    j.thousandths(millis(start + d->cues[i].time));
    j.put('}');
  }
  j.raw("]}");
}

// Gives the play position and the whole length in beats. The position is scene time since the
// sequence's begin, held at 0 before it, wrapped by the length when looping and otherwise held at
// the end. Both are 0 until the data is built.
void positions(const Space& space, const Entity& e, const SequenceState& s, u32& position,
               u32& total) {
  position = total = 0;
  const sound::SeqData* d = s.current;
  if (d == nullptr) return;
  i64 h = i64{space.tick} * kSubTick - startOf(e);
  if (h < 0) h = 0;
  if (e.props.integer("loop"_h, 0) != 0 && d->length != 0) {
    h %= d->length;
  } else if (h > d->length) {
    h = d->length;
  }
  position = d->beatAt(static_cast<u32>(h));
  total = d->beatAt(d->length);
}

}  // namespace

// Keeps one byte back for the terminator lanes() writes; after the first put that doesn't fit,
// every later put is dropped.
void Json::put(char c) {
  if (!ok || length + 1 >= capacity) {
    ok = false;
    return;
  }
  out[length++] = c;
}

void Json::raw(const char* text) {
  while (*text != 0) put(*text++);
}

void Json::whole(i64 n) {
  char digits[24];
  int count = 0;
  // Negating n + 1 and then adding 1 keeps the most negative i64 from overflowing.
  u64 v = n < 0 ? static_cast<u64>(-(n + 1)) + 1 : static_cast<u64>(n);
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) put('-');
  while (count > 0) put(digits[--count]);
}

void Json::hex(u32 v) {
  put('"');
  // Always eight lowercase digits, zero-padded and quoted.
  for (int shift = 28; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 15]);
  put('"');
}

// Prints n thousandths as a decimal: 1234 gives 1.234 and 5 gives 0.005.
void Json::thousandths(u64 n) {
  whole(static_cast<i64>(n / 1000));
  put('.');
  put(static_cast<char>('0' + n / 100 % 10));
  put(static_cast<char>('0' + n / 10 % 10));
  put(static_cast<char>('0' + n % 10));
}

void Json::quoted(const char* text) {
  put('"');
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '"' || *c == '\\') put('\\');
    // Quotes and backslashes are escaped; control characters become spaces.
    put(static_cast<unsigned char>(*c) < 0x20 ? ' ' : *c);
  }
  put('"');
}

void Json::key(const char* name) {
  quoted(name);
  put(':');
}

// Returns the length written, with a terminator after it, or capacity itself when the lanes didn't
// fit, which includes a capacity of 0.
u64 lanes(const Space& space, char* buffer, u64 capacity) {
  Json j{buffer, capacity, 0, true};
  for (i32 i = 0; i < space.count; ++i) {
    const SequenceState* s = stateOf(space.slots[i]);
    if (s != nullptr) lane(j, space, space.slots[i], *s);
  }
  if (!j.ok) return capacity;
  if (capacity > 0) buffer[j.length] = 0;
  return j.length;
}

// Returns every part found, even past capacity, but writes only the first capacity of them, so a
// call with capacity 0 just counts. Per sequence the order is its own notes, its tracks' notes,
// then each file track once the data is built; channels are stored 0-based.
int parts(const Space& space, NotesPart* out, int capacity) {
  int n = 0;
  auto add = [&](const NotesPart& p) {
    if (n < capacity) out[n] = p;
    ++n;
  };
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    const SequenceState* s = stateOf(e);
    if (s == nullptr) continue;
    NotesPart base;
    base.sequence = e.id;
    positions(space, e, *s, base.position, base.total);
    if (const char* own = e.props.text("notes"_h)) {
      NotesPart p = base;
      p.owner = e.id;
      p.text = own;
      p.channel = static_cast<u8>(channelOf(e) - 1);
      p.track = kOwnNotes;
      add(p);
    }
    int index = 0;
    for (i32 k = 0; k < space.count && index < kMaxTracks; ++k) {
      const Entity& t = space.slots[k];
      if (t.live == 0 || t.parent != e.id || t.kind != "track"_h) continue;
      // index counts every live track child, with notes or not, so a part's number is its track's
      // place among its siblings.
      const int at = index++;
      const char* text = t.props.text("notes"_h);
      if (text == nullptr) continue;
      NotesPart p = base;
      p.owner = t.id;
      p.text = text;
      const int c = t.props.integer("channel"_h, 1);
      p.channel = static_cast<u8>((c < 1 ? 1 : c > 16 ? 16 : c) - 1);
      p.track = static_cast<u8>(kTrackNotes + at);
      p.number = static_cast<u32>(at + 1);
      add(p);
    }
    if (s->current == nullptr) continue;
    for (u32 t = 0; t < s->current->trackCount; ++t) {
      NotesPart p = base;
      const u8 c = s->current->trackChannels[t];
      p.channel = static_cast<u8>(c == 0 ? 0 : c - 1);
      p.track = static_cast<u8>(t);
      p.number = t + 1;
      add(p);
    }
  }
  return n;
}

// Like parts(), returns the full count and fills only capacity entries; it gives 0 when the
// sequence is gone or not yet built.
int fileNotes(const Space& space, const NotesPart& part, NoteShown* out, int capacity) {
  const Entity* e = space.find(part.sequence);
  const SequenceState* s = e != nullptr ? stateOf(*e) : nullptr;
  if (s == nullptr || s->current == nullptr) return 0;
  const sound::SeqData& d = *s->current;
  int n = 0;
  for (u32 i = 0; i < d.eventCount; ++i) {
    const sound::SeqEvent& ev = d.events[i];
    if (!isNoteOn(ev) || ev.track != part.track) continue;
    if (n < capacity) {
      NoteShown& note = out[n];
      note.start = d.beatAt(ev.time);
      const u64 end = u64{ev.time} + ev.duration;
      // The end is clamped to 32 bits before beatAt, and a note too short to reach the next beat
      // unit still gets length 1.
      const u32 endBeat = d.beatAt(end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(end));
      note.length = endBeat > note.start ? endBeat - note.start : 1;
      note.key = ev.data1;
      note.velocity = ev.data2;
      note.channel = ev.status & 0x0F;
    }
    ++n;
  }
  return n;
}

}  // namespace vk::music
