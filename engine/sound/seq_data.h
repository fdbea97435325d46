// A sequence's whole content as one flat, time-sorted record: events, tempo changes, meters
// and cues. The MIDI file and notes readers fill it; the sequence kind plays it and the
// music views read it. Times are sub-ticks (256 to a scene tick, 15360 a second); musical
// positions ("beats") are 960ths of a quarter note.
#pragma once

#include "engine/core/fixed.h"

namespace vk::sound {

constexpr u32 kSubTicksPerSecond = 15360;
constexpr u32 kBeat = 960;  // a quarter note, in the positions of notes and meters
constexpr u32 kDefaultUsPerQuarter = 500000;  // 120 a minute
constexpr int kMaxSeqTracks = 32;
constexpr int kTrackNameBytes = 20;
constexpr int kCueTextBytes = 23;

struct SeqEvent {
  u32 time = 0;      // start, in sub-ticks
  u32 duration = 0;  // a note-on's sounding length (at least 1); 0 for other messages
  u8 status = 0;     // a channel message 0x90..0xEF; note-offs are never stored
  u8 data1 = 0;
  u8 data2 = 0;  // 0 for program change and channel pressure
  u8 track = 0;  // a file's track index (31 for every track from 31), or a lane's byte
};

struct SeqTempo {
  u32 time = 0;  // sub-ticks
  u32 beat = 0;  // 960ths of a quarter note from the start
  u32 usPerQuarter = kDefaultUsPerQuarter;
};

struct SeqMeter {
  u32 beat = 0;  // 960ths of a quarter note
  u8 numerator = 4;
  u8 denominator = 4;  // the note value: 4 for quarter notes
};

struct SeqCue {
  u32 time = 0;  // sub-ticks
  u32 name = 0;  // FNV-1a 32 of `text` (the basis for an empty text)
  u8 track = 0;
  char text[kCueTextBytes] = {};  // at most 22 characters and a NUL
};

// What a caller has room for, and what measuring reports.
struct SeqRoom {
  u32 events = 0;
  u32 tempos = 0;
  u32 meters = 0;
  u32 cues = 0;
};

struct SeqData {
  SeqEvent* events = nullptr;  // sorted by `sortEvents`
  u32 eventCount = 0;
  SeqTempo* tempos = nullptr;  // in time order, the first at time 0
  u16 tempoCount = 0;          // 0: the default tempo throughout
  SeqMeter* meters = nullptr;  // in beat order
  u16 meterCount = 0;          // 0: 4/4 throughout
  SeqCue* cues = nullptr;
  u16 cueCount = 0;
  u32 length = 0;  // sub-ticks: the last event read, or the end of the last note if later
  u8 trackCount = 0;
  char trackNames[kMaxSeqTracks][kTrackNameBytes] = {};
  u8 trackChannels[kMaxSeqTracks] = {};  // 1 + the channel of a track's first message

  // The tempo change in force at `time`: the last whose successor starts after it, so a
  // time before the first change gives the first; the default 120 a minute without any.
  SeqTempo tempoAt(u32 time) const;
  // The position at `time` in 960ths of a quarter note, saturating at 0xFFFFFFFF.
  u32 beatAt(u32 time) const;
  // The meter in force at `beat`, chosen like `tempoAt`; 4/4 without any.
  SeqMeter meterAt(u32 beat) const;
};

namespace detail {

// Sorts by time; at equal times every other message before a note-on, so a program or
// controller is set before the note it shapes; otherwise in the order given (stable).
// `scratch` has room for `count` events.
void sortEvents(SeqEvent* events, u32 count, SeqEvent* scratch);

}  // namespace detail

}  // namespace vk::sound
