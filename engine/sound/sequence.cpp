// The sequence kind's tick: the layout of the scene's music strips, the fingerprint that
// says when the music must be built again, the build from a MIDI file and notes texts into
// the scene's arena, and the playing of each tick's window with loops and cues.
#include "engine/sound/sequence.h"

#include <cstdio>
#include <cstring>

#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/sound/notes_reader.h"
#include "engine/sound/smf.h"

namespace vk {

using namespace literals;

namespace music {
namespace {

// The 32-bit FNV prime. `Fnv` starts from the 32-bit FNV offset basis and applies
// xor-then-multiply, which is FNV-1a.
constexpr u32 kFnvPrime = 16777619u;
// `mix()` multiplies by this value between the parts of the fingerprint.
constexpr u32 kSequenceMix = 0x502c3f11u;
// These bytes are hashed in place of a property that isn't there.
constexpr u8 kAbsent[4] = {0xB9, 0x79, 0x37, 0x9E};
constexpr int kQuoted = 12;  // characters of a failing word a problem quotes
// A problem text is cut to at most 95 characters, or to the capacity less one if that is smaller.
constexpr int kProblemLimit = 95;
// A 4/4 bar is 3840 960ths.
constexpr u32 kBar44 = 4 * sound::kBeat;

// Shared by every build; one build runs at a time, on the main thread.
sound::detail::TempoMap tempoMap;
// These are `smfBuild`'s working state, shared like `tempoMap`.
sound::detail::Open opens[sound::detail::Open::kCount];

struct Fnv {
  u32 h = 0x811c9dc5u;
  void byte(u8 b) { h = (h ^ b) * kFnvPrime; }
  void bytes(const void* p, u64 n) {
    for (u64 i = 0; i < n; ++i) byte(static_cast<const u8*>(p)[i]);
  }
  // The bytes are hashed in memory order, so the hash depends on the machine's byte order.
  void word(u32 v) { bytes(&v, 4); }
  void mix() { h *= kSequenceMix; }
};

// A text's characters, then 1 when it exists, then the mixing multiplication.
void hashText(Fnv& f, const char* text) {
  if (text != nullptr) {
    f.bytes(text, std::strlen(text));
    // An empty text hashes as xor 1 then mix, while a missing one only mixes, so the two give
    // different fingerprints.
    f.h ^= 1;
  }
  f.mix();
}

void hashProp(Fnv& f, const Entity& e, u32 key) {
  const Prop* p = e.props.find(key);
  if (p == nullptr) {
    f.bytes(kAbsent, 4);
    return;
  }
  f.word(key);
  f.h ^= p->type;
  f.mix();
  f.bytes(p->payload(), 4u * p->words());
}

// A file's content hash is cached in `s` and is computed again only when the library's generation
// or the asset's bytes pointer changes. Between such changes only the midi name, the pointer and
// the size are hashed afresh.
u32 fingerprintOf(const Space& space, const Entity& e, SequenceState& s) {
  Fnv f;
  const u32 midi = e.props.name("midi"_h, 0);
  f.word(midi);
  const Asset* asset = midi != 0 && space.library != nullptr ? space.library->find(midi) : nullptr;
  if (asset != nullptr) {
    // Only the low 32 bits of the address are hashed. The same file reloaded at another address
    // still changes the fingerprint.
    f.word(static_cast<u32>(reinterpret_cast<uintptr_t>(asset->bytes)));
    f.word(static_cast<u32>(asset->size));
    const u32 generation = space.library->generation();
    if (generation != s.assetGeneration || asset->bytes != s.assetBytes) {
      Fnv content;
      content.bytes(asset->bytes, asset->size);
      s.assetHash = content.h;
      s.assetGeneration = generation;
      s.assetBytes = asset->bytes;
    }
    f.word(s.assetHash);
  }
  hashText(f, e.props.text("notes"_h));
  for (u32 key : {"tempo"_h, "meter"_h, "channel"_h}) hashProp(f, e, key);
  // This uses the track list `layout` made, which `sequenceStep` runs just before this.
  for (int i = 0; i < s.trackCount; ++i) {
    f.word(s.trackIds[i]);
    const Entity* t = space.find(s.trackIds[i]);
    hashText(f, t != nullptr ? t->props.text("notes"_h) : nullptr);
    f.word(static_cast<u32>(static_cast<i32>(s.trackChannel[i])));
  }
  return f.h;
}

int clampInt(i64 v, int low, int high) {
  // The clamp happens in i64 before narrowing, so a huge property doesn't wrap into range.
  return static_cast<int>(v < low ? low : v > high ? high : v);
}

Num bpmOf(const Entity& e, int index) {
  return e.props.at("tempo"_h, index, 120 * kOne);
}

// The problem text of a notes text that failed at `offset`.
void notesProblem(char* out, int capacity, const char* message, const char* text, i32 offset) {
  char quoted[kQuoted + 1] = {};
  const char* at = text + offset;
  int n = 0;
  // At most 12 characters are quoted, stopping at a space or at the end.
  while (n < kQuoted && at[n] != 0 && at[n] != ' ') {
    quoted[n] = at[n];
    ++n;
  }
  char whole[256];
  std::snprintf(whole, sizeof whole, "its notes: %s (at \"%s\")", message, quoted);
  const int limit = capacity - 1 < kProblemLimit ? capacity - 1 : kProblemLimit;
  // The size `limit` + 1 lets `snprintf` write `limit` characters and a NUL. With capacity 50 the
  // cut is at 49; with 200 it is at 95.
  std::snprintf(out, static_cast<std::size_t>(limit) + 1, "%s", whole);
}

struct Lane {
  const char* text = nullptr;
  u8 channel = 0;
  u8 track = kOwnNotes;
};

struct Lanes {
  // One lane for the sequence's own notes and one for each track.
  Lane lanes[1 + kMaxTracks];
  int count = 0;
};

Lanes lanesOf(const Space& space, const Entity& e, const SequenceState& s) {
  Lanes l;
  if (const char* own = e.props.text("notes"_h)) {
    // The channel property, 1..16 with a default of 1, is stored 0-based.
    l.lanes[l.count++] = {
        own, static_cast<u8>(clampInt(e.props.integer("channel"_h, 1), 1, 16) - 1), kOwnNotes};
  }
  for (int i = 0; i < s.trackCount; ++i) {
    if (s.trackHasNotes[i] == 0) continue;
    const Entity* t = space.find(s.trackIds[i]);
    const char* text = t != nullptr ? t->props.text("notes"_h) : nullptr;
    if (text == nullptr) continue;  // gone since the layout
    // A track channel of 0, meaning none given in `layout`, plays on channel 1.
    const int channel = s.trackChannel[i] == 0 ? 1 : s.trackChannel[i];
    l.lanes[l.count++] = {text, static_cast<u8>(channel - 1), static_cast<u8>(kTrackNotes + i)};
  }
  return l;
}

// Reads every lane with one reader, so the lanes share its budget of words; false with the
// problem text at the first failure.
bool readLanes(const Lanes& lanes, sound::NotesReader& reader, char* problem, int capacity) {
  reader.wordLimit = kNotesWords;
  for (int i = 0; i < lanes.count; ++i) {
    const Lane& lane = lanes.lanes[i];
    sound::NotesReader::S s;
    s.text = lane.text;
    s.channel = lane.channel;
    s.track = lane.track;
    if (!reader.run(s, lane.text, lane.text + std::strlen(lane.text), 0)) {
      // A reader that fails without a message still yields "can't be read".
      notesProblem(problem, capacity, reader.message ? reader.message : "can't be read", lane.text,
                   reader.offset);
      return false;
    }
  }
  return true;
}

template <typename T>
T* grow(Arena& arena, T*& array, u32& room, u64 n) {
  // An existing array with enough room is kept. Otherwise the new one has `n` + `n`/4 + 4 records,
  // so 100 needed gives 129. When the allocation fails or `want` exceeds 32 bits, null is returned
  // and `array` and `room` stay as they were.
  if (array != nullptr && room >= n) return array;
  const u64 want = n + n / 4 + 4;
  if (want > 0xFFFFFFFFu) return nullptr;
  T* fresh = arena.make<T>(want);
  if (fresh == nullptr) return nullptr;
  array = fresh;
  room = static_cast<u32>(want);
  return array;
}

// At least one record of room, so an empty array is still a place to point.
template <typename T>
T* scratch(Arena& arena, u64 n) {
  return arena.make<T>(n < 1 ? 1 : n);
}

// The time in sub-ticks of a position in 960ths; with a file, moved to its division first.
u32 timeAt(u64 position, bool file) {
  // With a file, the tempo map counts in the file's division. For example, 480 960ths at division
  // 96 become 48 before `timeOf` gives sub-ticks.
  const u64 p = file ? position * tempoMap.division / sound::kBeat : position;
  return tempoMap.timeOf(p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p));
}

void emitOff(Space& space, const HeldNote& h, u32 time) {
  sound::MidiEvent e;
  e.status = static_cast<u8>(0x80 | (h.channel & 0x0F));
  e.data1 = h.key & 0x7F;
  // The note-off is sent with velocity 64.
  e.data2 = 64;
  e.length = 3;
  e.track = kOwnNotes;
  e.target = h.target;
  // The sub-ticks are split into a tick (256 sub-ticks each) and a 16-bit fraction. For example,
  // 1000 gives tick 3 and fraction 232 << 8 = 59392.
  e.tick = time >> 8;
  e.fraction = static_cast<u16>((time & 0xFF) << 8);
  space.emit(e);
}

void releaseAll(Space& space, SequenceState& s, u32 time) {
  for (int i = 0; i < s.heldCount; ++i) emitOff(space, s.held[i], time);
  // Every held note is released at the same time, and the list is emptied.
  s.heldCount = 0;
}

bool sameText(const Entity& e, u32 key, const char* text) {
  const Prop* p = e.props.find(key);
  const u64 n = std::strlen(text);
  // A stored text of `n` characters takes (`n` + 4) / 4 words for its NUL. For example, 3
  // characters take 1 word and 4 take 2. The padding after the text must be zero as well.
  if (p == nullptr || p->type != kPropText || p->words() != (n + 4) / 4) return false;
  const u8* bytes = p->payload();
  if (std::memcmp(bytes, text, n) != 0) return false;
  for (u64 i = n; i < 4u * p->words(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

u32 barOf(const sound::SeqMeter& m) {
  // 3/4 gives 3 x 3840 / 4 = 2880, as does 6/8. A denominator of 0 counts as 1.
  const u32 den = m.denominator != 0 ? m.denominator : 1;
  return m.numerator * kBar44 / den;
}

}  // namespace

void release(Space& space, const HeldNote& note, u32 time) {
  emitOff(space, note, time);
}

bool scorePlaysInstrument(const Entity& score) {
  return score.props.find("instrument"_h) != nullptr;
}

void layout(Space& space) {
  // The field holds tick + 1, so a zeroed field never matches tick 0. Layout runs once per tick,
  // however many sequences call it.
  if (space.musicLayoutTick == space.tick + 1) return;
  space.musicLayoutTick = space.tick + 1;
  // Strips are numbered in slot order: one for a score that plays an instrument, one for each
  // sequence, then one for each of its tracks.
  u32 counter = 0;
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    if (e.live == 0 || e.state == nullptr) continue;
    if (e.kind == "score"_h) {
      auto& score = *static_cast<ScoreState*>(e.state);
      score.playsInstrument = scorePlaysInstrument(e) ? 1 : 0;
      if (score.playsInstrument != 0) score.strip = static_cast<i16>(counter++);
      continue;
    }
    if (e.kind != "sequence"_h) continue;
    auto& s = *static_cast<SequenceState*>(e.state);
    s.baseStrip = static_cast<u16>(counter++);
    s.trackCount = s.mappingCount = 0;
    for (i32 j = 0; j < space.count; ++j) {
      const Entity& c = space.slots[j];
      if (c.live == 0 || c.parent != e.id) continue;
      // Mappings past `kMaxMappings` are ignored.
      if (c.kind == "mapping"_h && s.mappingCount < kMaxMappings) {
        s.mappingIds[s.mappingCount++] = c.id;
      } else if (c.kind == "track"_h) {
        // The strip is counted before the cap test, so tracks past `kMaxTracks` still take a
        // number even though they aren't listed.
        ++counter;
        if (s.trackCount >= kMaxTracks) continue;
        const int t = s.trackCount++;
        s.trackIds[t] = c.id;
        // Channel 0 means none was given; 1..16 are kept.
        s.trackChannel[t] = static_cast<u8>(clampInt(c.props.integer("channel"_h, 0), 0, 16));
        s.trackFileTrack[t] = static_cast<u8>(clampInt(c.props.integer("track"_h, 0), 0, 127));
        s.trackHasNotes[t] = c.props.text("notes"_h) != nullptr ? 1 : 0;
        s.trackTranspose[t] = static_cast<i8>(clampInt(c.props.integer("transpose"_h, 0), -48, 48));
      }
    }
  }
}

void sequenceTempo(const Entity& e, sound::detail::TempoMap& map) {
  if (map.count >= sound::detail::TempoMap::kMaxEntries) return;
  const int n = e.props.count("tempo"_h);
  // A single value is a tempo for the whole sequence. Its integer part is clamped to 10..600, so
  // 120 gives 500000 microseconds a quarter.
  if (n <= 1) {
    const int bpm = clampInt(bpmOf(e, 0) >> 12, 10, 600);
    map.insert(0, static_cast<u32>(60000000 / bpm));
    return;
  }
  // Otherwise the values are (beat, bpm) pairs, and an odd last value is ignored.
  for (int i = 0; i + 1 < n; i += 2) {
    if (map.count >= sound::detail::TempoMap::kMaxEntries) return;
    const i64 beat = e.props.at("tempo"_h, i, 0);
    i64 bpm = bpmOf(e, i + 1);
    bpm = bpm < 10 * kOne ? 10 * kOne : bpm > 600 * kOne ? 600 * kOne : bpm;
    // The bpm keeps its 12 fractional bits here, and the x 4096 cancels them, so 120 still gives
    // 500000.
    const u64 us = u64{60000000} * 4096 / static_cast<u64>(bpm);
    // The beat is in quarters with 12 fractional bits. Beat 2 gives 1920 960ths, and a negative
    // beat starts at 0.
    const i64 tick = beat <= 0 ? 0 : (beat * sound::kBeat) >> 12;
    map.insert(static_cast<u32>(tick > 0xFFFFFFFF ? 0xFFFFFFFF : tick), static_cast<u32>(us));
  }
}

i64 startOf(const Entity& e) {
  // `begin` is multiplied by 60 and rounded to whole ticks, so 1.5 gives 90 ticks. A negative
  // result starts at 0.
  const i64 ticks = (i64{e.props.num("begin"_h, 0)} * 60 + 2048) >> 12;
  return (ticks < 0 ? 0 : ticks) * kSubTick;
}

bool build(Space& space, Entity& e, SequenceState& s, char* problem, int capacity) {
  // 1.
  const u32 windowStart = space.tick == 0 ? 0 : (space.tick - 1) * kSubTick;
  // Notes still held from the old data end at the start of this tick's window.
  releaseAll(space, s, windowStart);
  problem[0] = 0;
  // This stays null until the build succeeds, so a failed build plays nothing.
  s.current = nullptr;
  // 2.
  if (space.arena == nullptr) return false;
  Arena& arena = *space.arena;

  // 3.
  sound::SmfReader reader;
  sound::SeqRoom file;
  const u32 midi = e.props.name("midi"_h, 0);
  const bool hasFile = midi != 0;
  if (hasFile) {
    const Asset* asset = space.library != nullptr ? space.library->find(midi) : nullptr;
    if (asset == nullptr) return false;  // it waits
    // This first pass over the file only counts its records.
    if (asset->size > 0xFFFFFFFFu || !reader.open(asset->bytes, static_cast<u32>(asset->size)) ||
        !sound::smfMeasure(reader, file)) {
      std::snprintf(problem, static_cast<std::size_t>(capacity), "its MIDI file: %s",
                    reader.problem != nullptr ? reader.problem : "can't be read");
      return false;
    }
  }

  // 4-6.
  const Lanes lanes = lanesOf(space, e, s);
  // The tempo map is reset and filled from the properties, and the measuring pass places notes
  // with it.
  tempoMap = sound::detail::TempoMap();
  sequenceTempo(e, tempoMap);
  sound::NotesReader measure;
  measure.tempoMap = &tempoMap;
  // A reader with no arrays only counts events, meters and cues.
  if (!readLanes(lanes, measure, problem, capacity)) return false;

  // 7.
  const u64 total = u64{file.events} + measure.eventCount;
  if (total > kMaxEvents) {
    std::snprintf(problem, static_cast<std::size_t>(capacity), "too many events (65,536 at most)");
    return false;
  }

  // 8.
  if (s.data == nullptr) s.data = arena.make<sound::SeqData>();
  if (s.data == nullptr) return false;
  sound::SeqData& d = *s.data;
  d = sound::SeqData();
  const u64 events = total < 1 ? 1 : total;
  // Tempos and meters get one extra place, so the default meter added in step 12 always fits. Cues
  // get at least 1.
  if (!grow(arena, s.events, s.eventRoom, events) ||
      !grow(arena, s.tempos, s.tempoRoom, u64{file.tempos} + tempoMap.count + 1) ||
      !grow(arena, s.meters, s.meterRoom, u64{file.meters} + measure.meterCount + 1) ||
      !grow(arena, s.cues, s.cueRoom,
            u64{file.cues} + measure.cueCount < 1 ? 1 : u64{file.cues} + measure.cueCount)) {
    return false;
  }
  // The scratch arrays sit above the mark and are dropped at the end or on failure. The grown
  // arrays below it persist between builds.
  const u64 mark = arena.mark();
  // Each scratch array at its own type's alignment: a notes cue holds a pointer.
  auto* notes = scratch<sound::SeqEvent>(arena, measure.eventCount);
  auto* noteCues = scratch<sound::NotesCue>(arena, measure.cueCount);
  auto* noteMeters = scratch<sound::SeqMeter>(arena, measure.meterCount);
  auto* sortRoom = scratch<sound::SeqEvent>(arena, events);
  if (notes == nullptr || noteCues == nullptr || noteMeters == nullptr || sortRoom == nullptr) {
    arena.reset(mark);
    return false;
  }

  // 9.
  const sound::SeqRoom room{s.eventRoom, s.tempoRoom, s.meterRoom, s.cueRoom};
  if (!hasFile) {
    // The map is rebuilt from the properties alone before the second pass, which is given it
    // again.
    tempoMap = sound::detail::TempoMap();
    sequenceTempo(e, tempoMap);
    d.events = s.events;
    d.tempos = s.tempos;
    d.meters = s.meters;
    d.cues = s.cues;
  } else if (!sound::smfBuild(reader, room, s.events, s.tempos, s.meters, s.cues, d, tempoMap,
                              opens, sound::detail::Open::kCount)) {
    arena.reset(mark);
    return false;
  }

  // 10.
  sound::NotesReader second;
  second.events = notes;
  second.eventRoom = measure.eventCount;
  second.cues = noteCues;
  second.cueRoom = measure.cueCount;
  second.meters = noteMeters;
  second.meterRoom = measure.meterCount;
  // With a file, the notes reader gets no tempo map. Its positions are later turned into time by
  // the file's map through `timeAt`.
  second.tempoMap = hasFile ? nullptr : &tempoMap;
  if (!readLanes(lanes, second, problem, capacity)) {
    arena.reset(mark);
    return false;
  }
  if (!hasFile) tempoMap.finish();

  // 11.
  for (u32 i = 0; i < second.eventCount && d.eventCount < s.eventRoom; ++i) {
    const sound::SeqEvent& n = notes[i];
    sound::SeqEvent out = n;
    const u32 start = timeAt(n.time, hasFile);
    // The duration is taken as end minus start after both are converted, so rounding stays
    // consistent. A note-on is kept at least 1 long, as `SeqEvent` requires.
    const u32 end = timeAt(u64{n.time} + n.duration, hasFile);
    out.time = start;
    out.duration = end - start;
    if ((n.status & 0xF0) == 0x90 && out.duration == 0) out.duration = 1;
    d.events[d.eventCount++] = out;
  }

  // 12.
  if (!hasFile) {
    for (int i = 0; i < tempoMap.count && d.tempoCount < s.tempoRoom; ++i) {
      const sound::detail::TempoEntry& t = tempoMap.entries[i];
      d.tempos[d.tempoCount++] = {tempoMap.timeOf(t.tick), t.tick, t.usPerQuarter};
    }
    // The meter property's first two values are the numerator and denominator, each clamped to
    // 1..32. This meter is stored at beat 0, ahead of any meters from the notes.
    if (e.props.count("meter"_h) >= 2) {
      sound::SeqMeter m;
      m.numerator = static_cast<u8>(clampInt(e.props.at("meter"_h, 0, 4 * kOne) >> 12, 1, 32));
      m.denominator = static_cast<u8>(clampInt(e.props.at("meter"_h, 1, 4 * kOne) >> 12, 1, 32));
      d.meters[d.meterCount++] = m;
    }
    for (u32 i = 0; i < second.meterCount && d.meterCount < s.meterRoom; ++i) {
      d.meters[d.meterCount++] = noteMeters[i];
    }
    if (d.meterCount == 0) d.meters[d.meterCount++] = sound::SeqMeter{};
  }

  // 13.
  for (u32 i = 0; i < second.cueCount && d.cueCount < s.cueRoom; ++i) {
    const sound::NotesCue& c = noteCues[i];
    sound::SeqCue& out = d.cues[d.cueCount++];
    // The record is blanked first, so a text cut to 22 characters still ends with a NUL.
    out = sound::SeqCue();
    out.time = timeAt(c.at, hasFile);
    out.track = c.track;
    const u32 n = c.length < sound::kCueTextBytes - 1 ? c.length : sound::kCueTextBytes - 1;
    std::memcpy(out.text, c.text, n);
    out.name = fnv1a(out.text);
  }
  // An insertion sort by time only moves later-timed cues, so cues at equal times keep their
  // order.
  for (u32 i = 1; i < d.cueCount; ++i) {
    const sound::SeqCue c = d.cues[i];
    u32 j = i;
    for (; j > 0 && d.cues[j - 1].time > c.time; --j) d.cues[j] = d.cues[j - 1];
    d.cues[j] = c;
  }

  // 14.
  sound::detail::sortEvents(d.events, d.eventCount, sortRoom);

  // 15.
  u64 length = d.length;
  if (lanes.count > 0) {
    const u64 end = timeAt(second.end, hasFile);
    if (end > length) length = end;
  }
  for (u32 i = 0; i < d.eventCount; ++i) {
    const u64 end = u64{d.events[i].time} + d.events[i].duration;
    if (end > length) length = end;
  }
  if (length > 0xFFFFFFFFu) length = 0xFFFFFFFFu;

  // 16. A loop rounds up to a whole bar, unless that would more than double it.
  if (e.props.integer("loop"_h, 0) != 0 && length != 0) {
    d.length = static_cast<u32>(length);
    sound::SeqMeter first;
    // The last meter at beat 0 is used, or 4/4 if there is none.
    for (u32 i = 0; i < d.meterCount && d.meters[i].beat == 0; ++i) first = d.meters[i];
    const u32 bar = barOf(first);
    if (bar != 0) {
      // The last sounding position is `length` - 1, so data ending exactly on a bar stays there.
      // Last 3839 gives a bar end of 3840, and 3840 gives 7680.
      const u64 last = d.beatAt(static_cast<u32>(length - 1));
      const u64 barEnd = (last / bar + 1) * bar;
      const u64 endTime = timeAt(barEnd, hasFile);
      // The length is rounded up only if the bar end adds less than the length itself.
      if (endTime > length && endTime - length < length) length = endTime;
    }
  }

  // 17.
  d.length = static_cast<u32>(length);
  // This drops the scratch arrays and keeps the built data.
  arena.reset(mark);
  s.current = &d;
  return true;
}

}  // namespace music

using music::SequenceState;

void sequenceMake(Space&, Entity& e) {
  *static_cast<SequenceState*>(e.state) = SequenceState();
}

void sequenceStep(Space& space, Entity& e, u16) {
  auto& s = *static_cast<SequenceState*>(e.state);
  music::layout(space);

  // Build when the inputs changed; one that gave a problem waits for a change.
  const u32 fingerprint = music::fingerprintOf(space, e, s);
  // A build runs when the fingerprint changes, or when the last attempt neither succeeded nor
  // failed with a problem text.
  if (fingerprint != s.fingerprint || (s.built == 0 && s.failed == 0)) {
    char problem[music::kProblemBytes];
    const bool ok = music::build(space, e, s, problem, music::kProblemBytes);
    s.built = ok ? 1 : 0;
    s.failed = !ok && problem[0] != 0 ? 1 : 0;
    if (ok || s.failed != 0) {
      s.fingerprint = fingerprint;
      // The problem text is written only when it differs, so an unchanged text isn't written on
      // every build.
      if (!music::sameText(e, "problem"_h, problem)) space.setText(e.id, "problem"_h, problem);
    }
  }

  const sound::SeqData* d = s.current;
  // Each tick plays the window [`now` - `kSubTick`, `now`).
  const i64 now = i64{space.tick} * music::kSubTick;
  const i64 windowStart = now - music::kSubTick;
  const i64 start = music::startOf(e);
  const bool loop = e.props.integer("loop"_h, 0) != 0;

  // 1. Held notes that ended.
  for (int i = 0; i < s.heldCount;) {
    const music::HeldNote h = s.held[i];
    if (h.end < now) {
      // A note whose end came before this window is released at the window's start.
      const i64 at = h.end > windowStart ? i64{h.end} : windowStart;
      music::release(space, h, static_cast<u32>(at < 0 ? 0 : at));
      // The last held note moves into this place and `i` stays, so that note is checked next.
      s.held[i] = s.held[--s.heldCount];
    } else {
      ++i;
    }
  }

  // 2.
  bool played = false;
  const i64 w = d != nullptr ? d->length : 0;
  // Playback needs the start to be passed and a nonzero length, and either looping or the window
  // still overlapping the data.
  if (d != nullptr && now > start && w != 0 && (loop || windowStart < start + w)) {
    played = true;
    i64 y = windowStart > start ? windowStart : start;
    while (y < now) {
      // `z` is the position in the data, and `span` ends at the window's end or the data's end,
      // whichever comes first. With w 1000 and a window of 990..1100, a loop plays 990..1000 and
      // then 0..100.
      const i64 z = loop ? (y - start) % w : y - start;
      const i64 span = now - y < w - z ? now - y : w - z;
      u32 lo = 0, hi = d->eventCount;
      // This finds the first event at or after `z`.
      while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (d->events[mid].time < z) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      for (u32 i = lo; i < d->eventCount && d->events[i].time < z + span; ++i) {
        const i64 at = y + (d->events[i].time - z);
        music::play(space, e, s, d->events[i], static_cast<u32>(at), false, 0);
      }
      for (u32 i = 0; i < d->cueCount; ++i) {
        if (d->cues[i].time >= z && d->cues[i].time < z + span) space.raiseCue(d->cues[i].name);
      }
      y += span;
      // On reaching the data's end, every held note is released at the loop point.
      if (z + span >= w) music::releaseAll(space, s, static_cast<u32>(y));
      if (!loop && y - start >= w) break;
    }
  }

  // 3-5.
  s.playing = played ? 1 : 0;
  if (d == nullptr) {
    parts::writeNumber(e, "playing"_h, 0, 0);
    return;
  }
  // This is the playhead in the data: 0 before the start, wrapped when looping, held at the end
  // otherwise.
  i64 h = now - start < 0 ? 0 : now - start;
  if (w == 0) {
    h = 0;
  } else if (loop) {
    h %= w;
  } else if (h > w) {
    h = w;
  }
  const u32 t = d->beatAt(static_cast<u32>(h));
  // A bar of 0 counts as 1, so the divisions below never divide by zero.
  const u32 bar = music::barOf(d->meterAt(t)) != 0 ? music::barOf(d->meterAt(t)) : 1;
  // Beats are in 4096ths. For example, t 1440 gives 4096 + (480 x 4473925 >> 20) = 4096 + 2048 =
  // 6144.
  const u64 beats = u64{t / sound::kBeat} * 4096 + ((u64{t % sound::kBeat} * 4473925) >> 20);
  const u64 bars = u64{t / bar} * 4096;
  // A bar shorter than four 960ths has no phase.
  const u64 phase = bar < 4 ? 0 : (u64{(t % bar) / 4} * 4096) / (bar / 4);
  parts::writeNumber(e, "beats"_h, 0, low32(static_cast<i64>(beats)));
  parts::writeNumber(e, "bar"_h, 0, low32(static_cast<i64>(bars)));
  parts::writeNumber(e, "barPhase"_h, 0, static_cast<Num>(phase));
  // `playing` is 1 (`kOne`) only on a tick that played part of the data.
  parts::writeNumber(e, "playing"_h, 0, played ? kOne : 0);
}

}  // namespace vk
