// The conversation lines language ("who [tags]: words", show lines and pauses) read into a
// table of entries, a table of cues and one buffer of the words with the tags taken out; and
// the word-times text that says when each word of a spoken line begins. Conversations read
// their lines with it; a speaking head reads word times.
#pragma once

#include "engine/core/fixed.h"

namespace vk::face {

constexpr int kMaxLines = 512;      // entries
constexpr int kMaxLineBytes = 960;  // words of one said line, tags removed
constexpr int kMaxCast = 64;
constexpr int kMaxWordTimes = 320;
// A tag's or a pause line's whole seconds stop at 609; a pause is at most 36,594 ticks.
constexpr int kMaxPauseWhole = 60;

enum SaidKind : u8 { kSaidLine = 0, kShowLine = 1, kPauseLine = 2 };
constexpr u8 kNobody = 255;  // a show line's second head when it names one

// One entry. The words offsets and cue fields are 32 bits: the words of every said line
// share one buffer, which passes 65,535 bytes long before the line limit.
struct Said {
  u8 kind = kSaidLine;
  u8 first = 0;   // speaker, or first head up
  u8 second = 0;  // second head up, kNobody for none
  u8 unused = 0;
  u16 ticks = 0;  // pause after a said line (its pause tags summed, wrapping), or a pause's
  u32 start = 0;  // its words in the buffer
  u32 end = 0;
  u32 firstCue = 0;
  u32 cueCount = 0;
  u16 number = 0;  // among the said lines, from 0
};

// Cue codes besides the expressions 0..6.
enum CueCode : u8 {
  kLookAhead = 20,
  kLookLeft = 21,
  kLookRight = 22,
  kLookUp = 23,
  kLookDown = 24,
  kFast = 25,
  kSlow = 26,
};

struct Cue {
  u16 position = 0;  // byte offset in the line's words where the tag stands
  u8 code = 0;
};

struct LinesRead {
  Said* entries = nullptr;
  Cue* cues = nullptr;
  char* words = nullptr;
  i32 entryCount = 0;
  i32 cueCount = 0;
  i32 wordsLength = 0;
};

struct LinesFacts {
  i32 entries = 0;
  i32 line = 0;  // of the first error, from 1
  u32 cast = 0;  // the count given, or the names collected
  const char* message = nullptr;
};

// Reads lines. Without a `read` it only counts (entries into the facts, word bytes and cues
// into the last two); with one whose arrays hold those counts it also fills them. A cast of
// ids (FNV-1a of the names) is matched when given; otherwise names are collected.
void readLinesInto(const char* text, const u32* cast, int castCount, LinesRead* read,
                   LinesFacts& facts, int& wordsBytes, int& cueCount);
// The facts of a counting pass (null reads as empty).
LinesFacts readLines(const char* text, const u32* cast, int castCount);
// One bracketed group without its brackets: a cue per tag at the position (written when
// `read` is given), pauses added to the ticks (wrapping); false with the message on a bad tag.
bool readTags(const char* from, const char* to, LinesRead* read, u16 position, int& cueCount,
              u16& pauseTicks, const char*& message);

// The words of a line: runs of bytes other than space, tab, line feed and carriage return.
int wordCount(const char* text, int length);
// Reads word times for a line of `words` words into `times` (ticks from the line's start, each
// at least the one before, at most 65535): at most words + 1 and at most 320 numbers. The
// count read, 0 when the text is malformed and is to be ignored.
int readWordTimes(const char* text, int words, u16 times[kMaxWordTimes]);

}  // namespace vk::face
