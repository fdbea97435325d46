// Read-only views of a scene's built music for tools: the lanes JSON the suite appends to its
// timeline JSON, the parts of every sequence (each notes text and each MIDI file track) and
// the notes of one part in beat positions.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

struct NotesPart {
  u32 sequence = 0;
  u32 owner = 0;               // the entity whose notes text it is; 0 for a file track
  const char* text = nullptr;  // null for a file track
  u8 channel = 0;              // 0..15
  u8 track = 0;                // the track byte its events carry
  u32 number = 0;              // 0 for the sequence's own notes, else index + 1
  u32 position = 0;            // the sequence's beat position now, in 960ths
  u32 total = 0;               // the beat position of its end
};

struct NoteShown {
  u32 start = 0;   // beat position
  u32 length = 0;  // 960ths, at least 1
  u8 key = 0;
  u8 velocity = 0;
  u8 channel = 0;  // 0..15
};

namespace music {

constexpr int kMaxNotesShown = 6000;  // notes a lane writes

// Writes JSON into a fixed buffer, always keeping a byte for the terminating zero; what
// does not fit is dropped and clears `ok`.
struct Json {
  char* out = nullptr;
  u64 capacity = 0;
  u64 length = 0;
  bool ok = true;

  void put(char c);
  void raw(const char* text);
  void whole(i64 n);
  void hex(u32 v);
  void thousandths(u64 n);
  void quoted(const char* text);
  void key(const char* name);  // a quoted key and its colon
};

// Appends a lane object, comma first, for every sequence, then a zero; gives the characters
// appended, or `capacity` (and no zero) when they did not all fit.
u64 lanes(const Space& space, char* buffer, u64 capacity);
// The parts of every sequence; gives how many there are, writing at most `capacity`.
int parts(const Space& space, NotesPart* out, int capacity);
// The notes of one part; gives how many there are, writing at most `capacity`.
int fileNotes(const Space& space, const NotesPart& part, NoteShown* out, int capacity);

}  // namespace music
}  // namespace vk
