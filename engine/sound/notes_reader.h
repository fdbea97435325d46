// The notes text, a compact line of music ("tempo=120 o=4 C D E:2 | (kick:1/2 hat)x4"), read
// into the records a MIDI file gives: note-ons with durations, controller, program and bend
// events, tempo changes, meters and cues. The sequence kind reads each lane twice, once to
// count and once into arrays of exactly that size. Positions are 960ths of a beat.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/seq_data.h"
#include "engine/sound/tempo_map.h"

namespace vk::sound {

// A "cue=" setting: its value points into the lane's text.
struct NotesCue {
  u32 at = 0;
  const char* text = nullptr;
  u32 length = 0;
  u8 track = 0;
};

struct NotesReader {
  static constexpr int kMaxDepth = 4;  // groups nest at most this deep
  static constexpr int kMaxChord = 8;  // pitches a note word keeps
  static constexpr u32 kDefaultWordLimit = 1000000;
  // The pitch class of each note letter, A to G.
  static constexpr u8 kPc[7] = {9, 11, 0, 2, 4, 5, 7};

  // The running state of one lane; notes and settings change it.
  struct S {
    const char* text = nullptr;  // the lane's text, for error offsets
    u32 at = 0;                  // position, in 960ths
    u32 length = 960;            // note length, in 960ths
    u8 velocity = 100;
    i8 octave = 4;
    u8 channel = 0;  // 0..15
    u8 track = 0;    // written into every event and cue
    u32 gate = 256;  // the sounding part of each note's length, in 256ths
  };

  SeqEvent* events = nullptr;  // null to count only
  u32 eventRoom = 0;
  u32 eventCount = 0;  // counted even when `events` is null
  NotesCue* cues = nullptr;
  u32 cueRoom = 0;
  u32 cueCount = 0;  // counted even past the room
  SeqMeter* meters = nullptr;
  u32 meterRoom = 0;
  u32 meterCount = 0;                    // counted even past the room
  detail::TempoMap* tempoMap = nullptr;  // null ignores tempo settings
  u32 end = 0;                           // the furthest position a note or rest reached
  const char* message = nullptr;         // the first error
  i32 offset = 0;                        // its word's offset in the lane's text
  // Repeats multiply what a text reads, so a reading has a budget of words: every word read
  // counts, again each time a repeat reads it. Lanes read by one reader share it.
  u32 words = 0;
  u32 wordLimit = kDefaultWordLimit;

  // Reads the text from `begin` to `end`; true when all of it was read, false at the first
  // error. The caller passes the whole lane text and depth 0.
  bool run(S& lane, const char* begin, const char* end, int depth);
  // Reads a number as a fraction: an optional sign, digits, "." and at most five counted
  // decimals, "/" and a non-zero whole number. Digit runs saturate at 2^40.
  bool number(const char*& at, const char* end, i64& numerator, i64& denominator);
  // Applies one setting word; `next` is set to the end of its value.
  bool setting(S& lane, const char* key, const char* equals, const char* end, const char*& next);
  // Reads one pitch (a MIDI number, a note letter with accidentals and octave, or a drum
  // name); gives the note, or -1. `at` moves past the pitch's word.
  int pitch(S& lane, const char*& at, const char* end, bool& drum);
  // Adds one event, or only counts it; false with "too many notes" when the array is full.
  bool emit(S& lane, const char* word, u32 at, u32 duration, u8 status, u8 data1, u8 data2);
  // Whether the key from `from` to `to` is `word`, ignoring the case of the key's letters.
  static bool is(const char* from, const char* to, const char* word);

 private:
  bool fail(const S& lane, const char* word, const char* text);
  bool spend(const S& lane, const char* word);
};

}  // namespace vk::sound
