// The Standard MIDI File reader (plain, or inside a RIFF "RMID" wrapper): `open` finds the
// header and the track chunks, `smfMeasure` counts what the file holds so the sequence kind
// can take exactly that room from the scene arena, and `smfBuild` fills a `SeqData`. It
// works in place on the asset's bytes and allocates nothing.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/seq_data.h"
#include "engine/sound/tempo_map.h"

namespace vk::sound {

struct SmfTrack {
  const u8* start = nullptr;  // the body of an "MTrk" chunk
  u32 length = 0;
};

struct SmfReader {
  static constexpr int kMaxTracks = 64;

  const u8* data = nullptr;  // the MIDI data (a RIFF file's "data" chunk body)
  u32 size = 0;
  u16 format = 0;
  u16 declaredTracks = 0;  // the header's count; the chunks found are what counts
  i32 division = 0;        // ticks a quarter, or the negated word for time-code timing
  SmfTrack tracks[kMaxTracks] = {};
  i32 trackCount = 0;
  const char* problem = nullptr;  // the first failure's text

  // True when the bytes are a MIDI file with at least one track chunk.
  bool open(const void* bytes, u32 size);
};

namespace detail {

// Reads one track. `tick` adds the delta times and saturates at 0xFFFFFFFF.
struct TrackCursor {
  const u8* at = nullptr;
  const u8* end = nullptr;
  u32 tick = 0;
  u8 running = 0;  // running status, 0 for none
  u8 done = 0;     // the track is finished or broken
};

// One event as read: 0xF0 or 0xF7 for system exclusive, 0xFF for meta, else the message's
// status with its data bytes.
struct Raw {
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
  u8 meta = 0;
  const u8* bytes = nullptr;  // a meta or system-exclusive payload
  u32 length = 0;
};

// A note-on waiting for its note-off. The caller gives a table of them.
struct Open {
  static constexpr int kCount = 256;

  u32 event = 0;  // index into the event array
  u32 tick = 0;
  u8 channel = 0;
  u8 note = 0;
  u8 track = 0;
};

// Reads the event at the cursor; its delta time is already consumed. False at the end of
// the track or on broken data.
bool readEvent(TrackCursor& cursor, Raw& out);

// Reads a delta time and adds it to the cursor's tick; false, marking the cursor done, at
// the end of the track or on a broken number.
bool readDelta(TrackCursor& cursor);

}  // namespace detail

// Counts the stored events, tempo changes, meters and cues, plus one tempo and one meter
// for the defaults. Always true.
bool smfMeasure(SmfReader& reader, SeqRoom& counts);

// Fills `data` and the four arrays, which have room for the counts in `room`. False, with
// "more events than measured" in the reader's problem, only when the file holds more
// stored events than `room.events`.
bool smfBuild(SmfReader& reader, const SeqRoom& room, SeqEvent* events, SeqTempo* tempos,
              SeqMeter* meters, SeqCue* cues, SeqData& data, detail::TempoMap& map,
              detail::Open* opens, int openCount);

}  // namespace vk::sound
