// The tempo map of one build: tempo changes by file tick, with the running microsecond sums
// that turn a tick into sub-ticks. The MIDI file reader fills it from the file, the notes
// reader from "tempo=" settings (its ticks are then 960ths of a beat); the sequence kind
// keeps one for all its builds.
#pragma once

#include "engine/core/fixed.h"

namespace vk::sound::detail {

struct TempoEntry {
  u32 tick = 0;
  u32 usPerQuarter = 0;
  i64 sum = 0;  // ticks times microseconds per quarter, summed up to `tick`
};

struct TempoMap {
  static constexpr int kMaxEntries = 512;

  TempoEntry entries[kMaxEntries] = {};  // sorted by tick
  i32 count = 0;
  u32 division = 960;  // ticks a quarter; for time-code timing, ticks a frame (at least 1)
  u8 timecode = 0;     // 1: time-code timing
  u64 usPerFrame = 0;  // time-code timing only

  // Adds a change in tick order, replacing the tempo of an entry at the same tick. False,
  // changing nothing, when the map is full.
  bool insert(u32 tick, u32 usPerQuarter);
  // Puts 120 a minute at tick 0 when no entry is there (a full map loses its last entry),
  // then forms the sums. Call once after the last insert.
  void finish();
  // The time of a tick in sub-ticks, to the nearest one, saturating at 0xFFFFFFFF.
  u32 timeOf(u32 tick) const;
  // The position of a tick in 960ths of a quarter note, truncated, saturating.
  u32 beatOf(u32 tick) const;
};

}  // namespace vk::sound::detail
