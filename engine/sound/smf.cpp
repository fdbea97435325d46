// Reading Standard MIDI Files in place: the RIFF walk and header checks of `open`, the event
// reader, the measuring pass and the build that merges the tracks in time order. Every read
// of the file's bytes is checked against the end of its chunk; offsets that add a size from
// the file are formed in 64 bits, so no size can wrap a test.
#include "engine/sound/smf.h"

#include <string_view>

#include "engine/core/hash.h"
#include "engine/sound/midi_event.h"

namespace vk::sound {

namespace {

constexpr const char* kNoMthd = "not a MIDI file (no MThd)";
constexpr const char* kHeaderShort = "its header is cut short";
constexpr const char* kUnknownFormat = "an unknown format (not 0, 1 or 2)";
constexpr const char* kDivisionZero = "a division of 0";
constexpr const char* kNoTracks = "no tracks";
constexpr const char* kMoreEvents = "more events than measured";

constexpr u8 kMetaText = 0x01;
constexpr u8 kMetaTrackName = 0x03;
constexpr u8 kMetaMarker = 0x06;
constexpr u8 kMetaCuePoint = 0x07;
constexpr u8 kMetaEndOfTrack = 0x2F;
constexpr u8 kMetaTempo = 0x51;
constexpr u8 kMetaTimeSignature = 0x58;

// The counts of a `SeqData` are 16 bits wide; a room beyond that could not be counted.
constexpr u32 kMaxStored = 0xFFFF;

bool is(const u8* at, const char* id) {
  return at[0] == u8(id[0]) && at[1] == u8(id[1]) && at[2] == u8(id[2]) && at[3] == u8(id[3]);
}
u32 bigEndian32(const u8* at) {
  return u32{at[0]} << 24 | u32{at[1]} << 16 | u32{at[2]} << 8 | at[3];
}
u16 bigEndian16(const u8* at) {
  return static_cast<u16>(at[0] << 8 | at[1]);
}
u32 littleEndian32(const u8* at) {
  return at[0] | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24;
}

// A variable-length number: seven bits a byte, big-endian, at most four bytes.
bool readNumber(const u8*& at, const u8* end, u32& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return false;
    const u8 b = *at++;
    value = value << 7 | (b & 0x7Fu);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool isMeta(const detail::Raw& raw, u8 type) {
  return raw.status == 0xFF && raw.meta == type;
}
bool isCueText(const detail::Raw& raw) {
  return isMeta(raw, kMetaText) || isMeta(raw, kMetaMarker) || isMeta(raw, kMetaCuePoint);
}

// Walks one track's events in file order, calling visit(tick, raw) for each, until the track
// ends, breaks or holds an end-of-track event.
template <typename Visit>
void walkTrack(const SmfTrack& track, Visit&& visit) {
  detail::TrackCursor cursor{track.start, track.start + track.length};
  if (!detail::readDelta(cursor)) return;
  detail::Raw raw;
  while (detail::readEvent(cursor, raw)) {
    visit(cursor.tick, raw);
    if (isMeta(raw, kMetaEndOfTrack) || !detail::readDelta(cursor)) return;
  }
}

// Copies at most `most` characters of a payload, stopping at a NUL; gives how many.
u32 copyText(char* to, const detail::Raw& raw, u32 most) {
  u32 n = 0;
  while (n < most && n < raw.length && raw.bytes[n] != 0) {
    to[n] = static_cast<char>(raw.bytes[n]);
    ++n;
  }
  to[n] = 0;
  return n;
}

}  // namespace

bool SmfReader::open(const void* bytes, u32 byteCount) {
  data = static_cast<const u8*>(bytes);
  size = data != nullptr ? byteCount : 0;
  format = 0;
  declaredTracks = 0;
  division = 0;
  trackCount = 0;
  problem = nullptr;

  // An RMID file: the MIDI data is the body of its "data" chunk.
  if (size >= 20 && is(data, "RIFF") && data[8] == 'R' && data[9] == 'M') {
    u64 at = 12;
    while (at + 8 <= size) {
      const u64 chunk = littleEndian32(data + at + 4);
      if (is(data + at, "data")) {
        const u64 left = size - (at + 8);
        size = static_cast<u32>(chunk < left ? chunk : left);
        data += at + 8;
        break;
      }
      at += 8 + chunk + (chunk & 1);
    }
  }

  if (size < 14 || !is(data, "MThd")) {
    problem = kNoMthd;
    return false;
  }
  const u64 header = bigEndian32(data + 4);
  if (header < 6 || header + 8 > size) {
    problem = kHeaderShort;
    return false;
  }
  format = bigEndian16(data + 8);
  declaredTracks = bigEndian16(data + 10);
  const u16 word = bigEndian16(data + 12);
  division = (word & 0x8000) != 0 ? -i32{word} : i32{word};
  if (format > 2) {
    problem = kUnknownFormat;
    return false;
  }
  if (division == 0) {
    problem = kDivisionZero;
    return false;
  }
  if (header + 16 > size) {
    problem = kNoTracks;
    return false;
  }

  u64 at = 8 + header;
  while (trackCount < kMaxTracks && at + 8 <= size) {
    const u64 left = size - (at + 8);
    const u64 declared = bigEndian32(data + at + 4);
    const u32 length = static_cast<u32>(declared < left ? declared : left);
    if (is(data + at, "MTrk")) tracks[trackCount++] = {data + at + 8, length};
    at += 8 + u64{length};
  }
  if (trackCount == 0) {
    problem = kNoTracks;
    return false;
  }
  return true;
}

namespace detail {

bool readDelta(TrackCursor& cursor) {
  u32 delta = 0;
  if (cursor.at == nullptr || !readNumber(cursor.at, cursor.end, delta)) {
    cursor.done = 1;
    return false;
  }
  const u64 tick = u64{cursor.tick} + delta;
  cursor.tick = tick > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(tick);
  return true;
}

bool readEvent(TrackCursor& cursor, Raw& out) {
  out = Raw{};
  if (cursor.at == nullptr || cursor.at >= cursor.end) return false;
  const u8 first = *cursor.at;
  if (first == 0xF0 || first == 0xF7 || first == 0xFF) {
    const u8* at = cursor.at + 1;
    if (first == 0xFF) {
      if (cursor.end - at < 2) return false;
      out.meta = *at++;
    }
    u32 length = 0;
    if (!readNumber(at, cursor.end, length) || length > u64(cursor.end - at)) return false;
    out.status = first;
    out.bytes = at;
    out.length = length;
    cursor.at = at + length;
    if (first != 0xFF) cursor.running = 0;
    return true;
  }

  const u8* at = cursor.at;
  if (first >= 0x80) {
    cursor.running = first;
    ++at;
  } else if (cursor.running == 0) {
    return false;
  }
  const u8 status = cursor.running;
  const int data = midiLength(status) - 1;
  // A data byte under a status that takes none makes no sense: the track ends there.
  if (first < 0x80 && data == 0) return false;
  if (cursor.end - at < data) return false;
  out.status = status;
  if (data >= 1) out.data1 = at[0] & 0x7F;
  if (data >= 2) out.data2 = at[1] & 0x7F;
  cursor.at = at + data;
  return true;
}

}  // namespace detail

bool smfMeasure(SmfReader& reader, SeqRoom& counts) {
  counts = SeqRoom{};
  for (int t = 0; t < reader.trackCount && t < SmfReader::kMaxTracks; ++t) {
    walkTrack(reader.tracks[t], [&](u32, const detail::Raw& raw) {
      if (raw.status >= 0x90 && raw.status <= 0xEF) {
        if ((raw.status & 0xF0) != 0x90 || raw.data2 != 0) counts.events += 1;
      } else if (isMeta(raw, kMetaTempo)) {
        counts.tempos += 1;
      } else if (isMeta(raw, kMetaTimeSignature)) {
        counts.meters += 1;
      } else if (isCueText(raw)) {
        counts.cues += 1;
      }
    });
  }
  counts.tempos += 1;
  counts.meters += 1;
  return true;
}

bool smfBuild(SmfReader& reader, const SeqRoom& room, SeqEvent* events, SeqTempo* tempos,
              SeqMeter* meters, SeqCue* cues, SeqData& data, detail::TempoMap& map,
              detail::Open* opens, int openCount) {
  const u32 eventRoom = events != nullptr ? room.events : 0;
  const u32 tempoRoom = tempos == nullptr ? 0 : room.tempos < kMaxStored ? room.tempos : kMaxStored;
  const u32 meterRoom = meters == nullptr ? 0 : room.meters < kMaxStored ? room.meters : kMaxStored;
  const u32 cueRoom = cues == nullptr ? 0 : room.cues < kMaxStored ? room.cues : kMaxStored;
  const int trackCount =
      reader.trackCount < SmfReader::kMaxTracks ? reader.trackCount : SmfReader::kMaxTracks;

  // 1. Clear the data; set the map up from the header's division.
  data = SeqData{};
  data.events = events;
  data.tempos = tempos;
  data.meters = meters;
  data.cues = cues;
  map.count = 0;
  map.timecode = 0;
  map.usPerFrame = 0;
  if (reader.division < 0) {
    // The high byte is the frame rate in two's complement (24, 25, 29 for 29.97, or 30),
    // the low byte the ticks of a frame.
    const u16 word = static_cast<u16>(-reader.division);
    const u32 rate = 256u - (word >> 8);
    const u32 low = word & 0xFFu;
    map.timecode = 1;
    map.division = low != 0 ? low : 1;
    map.usPerFrame = 100000000u / (rate == 29 ? 2997u : rate * 100u);
  } else {
    map.division = static_cast<u32>(reader.division);
  }

  // 2. Tempo changes and meters, track by track.
  for (int t = 0; t < trackCount; ++t) {
    walkTrack(reader.tracks[t], [&](u32 tick, const detail::Raw& raw) {
      if (isMeta(raw, kMetaTempo) && raw.length >= 3) {
        const u32 us = u32{raw.bytes[0]} << 16 | u32{raw.bytes[1]} << 8 | raw.bytes[2];
        if (us != 0) map.insert(tick, us);
      } else if (isMeta(raw, kMetaTimeSignature) && raw.length >= 2) {
        if (data.meterCount >= meterRoom) return;
        const SeqMeter meter{map.beatOf(tick), raw.bytes[0],
                             static_cast<u8>(raw.bytes[1] >= 7 ? 4 : 1 << raw.bytes[1])};
        u32 at = data.meterCount;
        while (at > 0 && meters[at - 1].beat > meter.beat) {
          meters[at] = meters[at - 1];
          --at;
        }
        meters[at] = meter;
        data.meterCount += 1;
      }
    });
  }

  // 3 to 5. Finish the map, copy it out, and give a file without meters 4/4.
  map.finish();
  for (int i = 0; i < map.count && data.tempoCount < tempoRoom; ++i) {
    const detail::TempoEntry& e = map.entries[i];
    tempos[data.tempoCount++] = {map.timeOf(e.tick), map.beatOf(e.tick), e.usPerQuarter};
  }
  if (data.meterCount == 0 && meterRoom != 0) meters[data.meterCount++] = SeqMeter{};

  // 6. One cursor a track, at its first event.
  data.trackCount = static_cast<u8>(trackCount < kMaxSeqTracks ? trackCount : kMaxSeqTracks);
  detail::TrackCursor cursors[SmfReader::kMaxTracks];
  for (int t = 0; t < trackCount; ++t) {
    cursors[t] = {reader.tracks[t].start, reader.tracks[t].start + reader.tracks[t].length};
    detail::readDelta(cursors[t]);
  }

  int openUsed = 0;
  const int openRoom = opens != nullptr && openCount > 0 ? openCount : 0;
  auto close = [&](int slot, u32 time) {
    SeqEvent& e = events[opens[slot].event];
    e.duration = time > e.time ? time - e.time : 0;
  };

  // 7. Merge the tracks by tick, the lower track first on a tie.
  u32 lastTick = 0;
  for (;;) {
    int pick = -1;
    for (int t = 0; t < trackCount; ++t) {
      if (cursors[t].done == 0 && (pick < 0 || cursors[t].tick < cursors[pick].tick)) pick = t;
    }
    if (pick < 0) break;
    detail::TrackCursor& cursor = cursors[pick];
    detail::Raw raw;
    if (!detail::readEvent(cursor, raw)) {
      cursor.done = 1;
      continue;
    }
    const u32 tick = cursor.tick;
    if (tick > lastTick) lastTick = tick;
    const u8 track = static_cast<u8>(pick < 31 ? pick : 31);

    if (isMeta(raw, kMetaEndOfTrack)) {
      cursor.done = 1;
      continue;
    }
    if (isMeta(raw, kMetaTrackName) && pick < kMaxSeqTracks && data.trackNames[pick][0] == 0) {
      copyText(data.trackNames[pick], raw, kTrackNameBytes - 1);
    } else if (isCueText(raw) && raw.length > 0 && data.cueCount < cueRoom) {
      SeqCue& cue = cues[data.cueCount++];
      cue = SeqCue{};
      const u32 n = copyText(cue.text, raw, kCueTextBytes - 1);
      cue.time = map.timeOf(tick);
      cue.name = fnv1a(std::string_view(cue.text, n));
      cue.track = track;
    } else if (raw.status >= 0x80 && raw.status <= 0xEF) {
      const u8 kind = raw.status & 0xF0;
      const u8 channel = raw.status & 0x0F;
      const u32 time = map.timeOf(tick);
      const bool noteOff = kind == 0x80 || (kind == 0x90 && raw.data2 == 0);
      if (kind == 0x80 || kind == 0x90) {
        for (int i = 0; i < openUsed; ++i) {
          const detail::Open& o = opens[i];
          if (o.channel == channel && o.note == raw.data1 && o.track == track) {
            close(i, time);
            opens[i] = opens[--openUsed];
            break;
          }
        }
      }
      if (!noteOff) {
        if (data.eventCount >= eventRoom) {
          reader.problem = kMoreEvents;
          return false;
        }
        const u32 index = data.eventCount++;
        events[index] = {time, 0, raw.status, raw.data1, raw.data2, track};
        if (kind == 0x90 && openRoom > 0) {
          const detail::Open note{index, tick, channel, raw.data1, track};
          if (openUsed == openRoom) {
            // The list is full: the oldest slot's note ends here to make room.
            close(0, time);
            opens[0] = opens[openUsed - 1];
            opens[openUsed - 1] = note;
          } else {
            opens[openUsed++] = note;
          }
        }
        if (pick < kMaxSeqTracks && data.trackChannels[pick] == 0) {
          data.trackChannels[pick] = static_cast<u8>(1 + channel);
        }
      }
    }
    detail::readDelta(cursor);
  }

  // 8. Notes still open last to the end; a note at the very end lasts one scene tick.
  const u32 endTime = map.timeOf(lastTick);
  for (int i = 0; i < openUsed; ++i) {
    SeqEvent& e = events[opens[i].event];
    e.duration = e.time < endTime ? endTime - e.time : 256;
  }
  // Durations first, so that the length covers a note that ends one sub-tick after the end.
  u64 length = endTime;
  for (u32 i = 0; i < data.eventCount; ++i) {
    SeqEvent& e = events[i];
    if ((e.status & 0xF0) == 0x90 && e.duration == 0) e.duration = 1;
    const u64 end = u64{e.time} + e.duration;
    if (end > length) length = end;
  }
  data.length = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(length);
  return true;
}

}  // namespace vk::sound
