// The notes text reader: a recursive scanner over blank-separated words that stops at the
// first error. Numbers from the text saturate at 2^40 and every position, length and tempo
// formed from them is built in 64 bits and saturated, so no text can wrap a count or a time.
#include "engine/sound/notes_reader.h"

#include <string_view>

#include "engine/sound/general_midi.h"

namespace vk::sound {

namespace {

// The messages `fail` records. Each says what the text should have held, and `message` keeps the
// pointer itself, not a copy.
constexpr const char* kNoClose = "a ( with no )";
constexpr const char* kTooDeep = "repeats more than four deep";
constexpr const char* kBadCount = "a repeat's count: )x2 to )x256";
constexpr const char* kNoOpen = "a ) with no (";
constexpr const char* kBadAt = "@ says a beat: @16";
constexpr const char* kNotANote = "not a note, a drum, a rest or a setting";
constexpr const char* kBadLength = "a length in beats after the colon: C4:1/2";
constexpr const char* kBadLoudness = "a loudness after the !: 1 to 127";
constexpr const char* kAfterNote =
    "something after a note that isn't its length (:) or loudness (!)";
constexpr const char* kTooMany = "too many notes";
constexpr const char* kBadTempo = "tempo=BEATS a minute";
constexpr const char* kBadMeter = "meter=3/4";
constexpr const char* kBadProgram = "prog=1 to 128, or a General MIDI name (finger-bass)";
constexpr const char* kNotANumber = "a setting's value is a number";
constexpr const char* kBadD = "d=BEATS";
constexpr const char* kBadChannel = "ch=1 to 16";
constexpr const char* kBadController = "ccN=VALUE: a controller's number, 0 to 119";
constexpr const char* kNotASetting =
    "not a setting (tempo, meter, o, d, v, gate, ch, prog, ccN, vol, pan, bend, cue)";
constexpr const char* kTooLong = "repeats too long (1,000,000 words at most)";

// Every digit run stops at 2^40. So value * 10 + 9 in addDigit, numerator * 960 in position, and n
// * 8191 for bend all stay well inside 64 bits.
constexpr i64 kDigitCap = i64{1} << 40;
constexpr u64 kU32Max = 0xFFFFFFFFu;
// The slowest tempo a MIDI file can state, in microseconds a beat.
constexpr u64 kSlowestTempo = 0xFFFFFF;
constexpr u64 kUsPerMinute = 60000000;

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '|';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isPitchChar(char c) {
  return isLetter(c) || isDigit(c) || c == '-' || c == '#';
}

// Once a value reaches the cap, more digits keep it there, since cap * 10 + digit is never below
// the cap. For example, "99999999999999" reads as 2^40.
i64 addDigit(i64 value, char digit) {
  const i64 next = value * 10 + (digit - '0');
  return next < kDigitCap ? next : kDigitCap;
}

// Digits from `at`, saturating; false when there are none.
bool digits(const char*& at, const char* end, i64& value) {
  // With no digit at `at`, neither `at` nor `value` changes. pitch relies on this to keep the
  // lane's octave when a note letter has no octave digits.
  if (at >= end || !isDigit(*at)) return false;
  value = 0;
  while (at < end && isDigit(*at)) value = addDigit(value, *at++);
  return true;
}

i64 clamp(i64 v, i64 low, i64 high) {
  return v < low ? low : v > high ? high : v;
}
u32 saturate(u64 v) {
  return v > kU32Max ? 0xFFFFFFFFu : static_cast<u32>(v);
}

// numerator / denominator in 960ths, for a non-negative numerator.
u32 position(i64 numerator, i64 denominator) {
  // The denominator is never 0: number starts it at 1 and rejects "/0". For example, 1/2 gives 1 *
  // 960 / 2 = 480, and @16 gives 15360.
  return saturate(static_cast<u64>(numerator) * kBeat / static_cast<u64>(denominator));
}

// The value when the fraction is whole.
bool whole(i64 numerator, i64 denominator, i64& value) {
  // A decimal reads as a fraction, so "3.0" arrives as 30/10 and gives 3. "1.5" (15/10) is not
  // whole and gives false.
  if (numerator % denominator != 0) return false;
  value = numerator / denominator;
  return true;
}

// 60,000,000 x denominator / numerator, limited to what a MIDI file can state. When the
// product passes 64 bits the quotient is above 2^64 / 2^40 = 2^24 anyway, so it is the
// slowest tempo.
u32 usPerBeat(i64 numerator, i64 denominator) {
  const u64 n = static_cast<u64>(numerator), d = static_cast<u64>(denominator);
  // If 60,000,000 x d would pass 64 bits, the result is the slowest tempo. For example, tempo=120
  // gives 60,000,000 x 1 / 120 = 500,000. Callers pass a positive numerator, because tempo rejects
  // n <= 0 first.
  if (d > ~u64{0} / kUsPerMinute) return static_cast<u32>(kSlowestTempo);
  const u64 us = kUsPerMinute * d / n;
  return static_cast<u32>(us < 1 ? 1 : us > kSlowestTempo ? kSlowestTempo : us);
}

}  // namespace

// Only the key's letters are lowered, so `word` must be written in lower case. A key shorter than
// `word` ends the loop with `*word` not zero and gives false.
bool NotesReader::is(const char* from, const char* to, const char* word) {
  for (; from < to; ++from, ++word) {
    if (*word == 0) return false;
    const char c = *from >= 'A' && *from <= 'Z' ? static_cast<char>(*from - 'A' + 'a') : *from;
    if (c != *word) return false;
  }
  return *word == 0;
}

bool NotesReader::fail(const S& lane, const char* word, const char* text) {
  // Only the first error is kept. The false results that unwind through run's recursion then leave
  // `message` and `offset` as they are. With no lane text, the offset is 0.
  if (message == nullptr) {
    message = text;
    const i64 at = lane.text != nullptr ? word - lane.text : 0;
    offset = static_cast<i32>(clamp(at, 0, 0x7FFFFFFF));
  }
  return false;
}

bool NotesReader::spend(const S& lane, const char* word) {
  // Callers return at once on false, so the limit stops repeats from multiplying the work without
  // bound.
  if (words >= wordLimit) return fail(lane, word, kTooLong);
  words += 1;
  return true;
}

// Examples: "1.25" gives 125/100, "-3/4" gives -3/4 and "2.5/3" gives 25/30. Decimals after the
// fifth are skipped without changing the value. On failure `at` does not move.
bool NotesReader::number(const char*& at, const char* end, i64& numerator, i64& denominator) {
  const char* p = at;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p >= end || !(isDigit(*p) || *p == '.')) return false;
  i64 n = 0, d = 1;
  while (p < end && isDigit(*p)) n = addDigit(n, *p++);
  if (p < end && *p == '.') {
    ++p;
    for (int places = 0; p < end && isDigit(*p); ++p) {
      if (places < 5) {
        n = addDigit(n, *p);
        d *= 10;
        ++places;
      }
    }
  }
  if (p < end && *p == '/') {
    ++p;
    i64 below = 0;
    if (!digits(p, end, below) || below == 0) return false;
    // d is at most 10^5 here and `below` at most 2^40, so the product cannot overflow before the
    // cap is applied.
    d = d * below < kDigitCap ? d * below : kDigitCap;
  }
  numerator = negative ? -n : n;
  denominator = d;
  at = p;
  return true;
}

int NotesReader::pitch(S& lane, const char*& at, const char* end, bool& drum) {
  const char* word = at;
  const char* stop = at;
  while (stop < end && isPitchChar(*stop)) ++stop;
  at = stop;
  drum = false;
  if (word == stop) return -1;

  // A word that starts with a digit is only ever a MIDI number, 0 to 127. Something like "60x"
  // gives -1 and is never looked up as a drum.
  if (isDigit(*word)) {
    const char* p = word;
    i64 note = 0;
    digits(p, stop, note);
    return p == stop && note <= 127 ? static_cast<int>(note) : -1;
  }

  // Clearing bit 0x20 upper-cases the letter. For example, "C#4" gives 0 + 1 + 48 + 12 = 61, "Bb3"
  // gives 11 - 1 + 36 + 12 = 58, and "C-1" gives 0. 's' counts as a sharp. Without octave digits
  // the lane's octave is used.
  const char letter = static_cast<char>(*word & ~0x20);
  if (letter >= 'A' && letter <= 'G') {
    i64 note = kPc[letter - 'A'];
    const char* p = word + 1;
    for (; p < stop && (*p == '#' || *p == 's' || *p == 'b'); ++p) note += *p == 'b' ? -1 : 1;
    i64 octave = lane.octave;
    const char* q = p;
    const bool below = q < stop && *q == '-';
    if (below) ++q;
    if (digits(q, stop, octave)) {
      if (below) octave = -octave;
      p = q;
    }
    note += 12 * octave + 12;
    if (p == stop && note >= 0 && note <= 127) return static_cast<int>(note);
  }

  // Not a whole note (such as "clap" or "crash-2"): a drum name, case and all.
  const int hit = gm::drum(std::string_view(word, static_cast<std::size_t>(stop - word)));
  if (hit < 0) return -1;
  drum = true;
  return hit;
}

bool NotesReader::emit(S& lane, const char* word, u32 at, u32 duration, u8 status, u8 data1,
                       u8 data2) {
  // With a null array only the count grows, and the room is never checked. That lets the counting
  // pass size the array for the second pass.
  if (events != nullptr) {
    if (eventCount >= eventRoom) return fail(lane, word, kTooMany);
    events[eventCount] = {at, duration, status, data1, data2, lane.track};
  }
  eventCount += 1;
  return true;
}

bool NotesReader::setting(S& lane, const char* key, const char* equals, const char* end,
                          const char*& next) {
  const char* value = equals + 1;
  const char* stop = value;
  while (stop < end && !isSeparator(*stop)) ++stop;
  next = stop;
  // Events from this setting go on the lane's current channel, masked to 0..15. They take
  // `lane.at` and duration 0, and they do not move the position.
  const u8 channel = lane.channel & 0x0F;

  // The four that take any value text and give their own message.
  if (is(key, equals, "tempo")) {
    const char* p = value;
    i64 n = 0, d = 1;
    if (!number(p, stop, n, d) || p != stop || n <= 0) return fail(lane, key, kBadTempo);
    if (tempoMap != nullptr) tempoMap->insert(lane.at, usPerBeat(n, d));
    return true;
  }
  if (is(key, equals, "meter")) {
    const char* p = value;
    i64 n = 0, d = 0;
    // Only plain digits are read, with no sign or decimals. The meter is 1 to 32 over a power of
    // two from 1 to 32. Meters are counted past the room so that the counting pass learns the
    // size.
    const bool read = digits(p, stop, n) && p < stop && *p++ == '/' && digits(p, stop, d);
    if (!read || n < 1 || n > 32 || (d != 1 && d != 2 && d != 4 && d != 8 && d != 16 && d != 32)) {
      return fail(lane, key, kBadMeter);
    }
    if (meters != nullptr && meterCount < meterRoom) {
      meters[meterCount] = {lane.at, static_cast<u8>(n), static_cast<u8>(d)};
    }
    meterCount += 1;
    return true;
  }
  if (is(key, equals, "cue")) {
    if (cues != nullptr && cueCount < cueRoom) {
      cues[cueCount] = {lane.at, value, static_cast<u32>(stop - value), lane.track};
    }
    cueCount += 1;
    return true;
  }
  if (is(key, equals, "prog")) {
    // A General MIDI name is tried first, then a whole number. For example, prog=1 sends program
    // 0.
    int program = gm::program(std::string_view(value, static_cast<std::size_t>(stop - value)));
    if (program < 0) {
      const char* p = value;
      i64 n = 0, d = 1, w = 0;
      if (!number(p, stop, n, d) || p != stop || !whole(n, d, w) || w < 1 || w > 128) {
        return fail(lane, key, kBadProgram);
      }
      program = static_cast<int>(w - 1);
    }
    return emit(lane, key, lane.at, 0, 0xC0 | channel, static_cast<u8>(program), 0);
  }

  // The rest take one number, the whole of the value.
  enum Key { kO, kD, kV, kGate, kCh, kVol, kPan, kBend, kCc } which;
  i64 controller = 0;
  if (is(key, equals, "o")) {
    which = kO;
  } else if (is(key, equals, "d")) {
    which = kD;
  } else if (is(key, equals, "v")) {
    which = kV;
  } else if (is(key, equals, "gate")) {
    which = kGate;
  } else if (is(key, equals, "ch")) {
    which = kCh;
  } else if (is(key, equals, "vol")) {
    which = kVol;
  } else if (is(key, equals, "pan")) {
    which = kPan;
  } else if (is(key, equals, "bend")) {
    which = kBend;
  } else if (equals - key >= 2 && is(key, key + 2, "cc")) {
    const char* p = key + 2;
    if (p < equals && !isDigit(*p)) return fail(lane, key, kNotASetting);
    const bool read = digits(p, equals, controller);
    if (p != equals) return fail(lane, key, kNotASetting);
    if (!read || controller > 119) return fail(lane, key, kBadController);
    which = kCc;
  } else {
    return fail(lane, key, kNotASetting);
  }

  const char* p = value;
  i64 n = 0, d = 1;
  // For the rest of the settings, the value must be a number and nothing else.
  if (!number(p, stop, n, d) || p != stop) return fail(lane, key, kNotANumber);
  switch (which) {
    case kO: {
      // The division truncates toward zero, so o=4.7 (47/10) sets octave 4. The result is clamped
      // to -1..9.
      const i64 o = n / d;
      lane.octave = static_cast<i8>(o < 0 ? -1 : o > 9 ? 9 : o);
      return true;
    }
    case kD:
      if (n <= 0) return fail(lane, key, kBadD);
      // The length sticks for the following notes. For example, d=1/4 sets 240.
      lane.length = position(n, d);
      return true;
    case kV:
      lane.velocity = static_cast<u8>(clamp(n / d, 1, 127));
      return true;
    case kGate:
      // Gate is a fraction of 1, in 256ths. For example, gate=0.5 gives 5 * 256 / 10 = 128, so
      // notes sound half their length.
      lane.gate = static_cast<u32>(clamp(n * 256 / d, 1, 256));
      return true;
    case kCh: {
      i64 w = 0;
      if (!whole(n, d, w) || w < 1 || w > 16) return fail(lane, key, kBadChannel);
      // The text counts channels 1 to 16; events use 0 to 15.
      lane.channel = static_cast<u8>(w - 1);
      return true;
    }
    case kVol:
      return emit(lane, key, lane.at, 0, 0xB0 | channel, 7, static_cast<u8>(clamp(n / d, 0, 127)));
    case kPan: {
      // pan=0 gives 64, pan=-1 gives 1 and pan=1 gives 127.
      const i64 pan = clamp(n * 63 / d, -64, 63) + 64;
      return emit(lane, key, lane.at, 0, 0xB0 | channel, 10, static_cast<u8>(pan));
    }
    case kBend: {
      // The 14-bit wheel value v + 8192, low seven bits first.
      const i64 wheel = clamp(n * 8191 / d, -8192, 8191) + 8192;
      return emit(lane, key, lane.at, 0, 0xE0 | channel, static_cast<u8>(wheel & 0x7F),
                  static_cast<u8>(wheel >> 7));
    }
    case kCc:
      return emit(lane, key, lane.at, 0, 0xB0 | channel, static_cast<u8>(controller),
                  static_cast<u8>(clamp(n / d, 0, 127)));
  }
  return true;
}

bool NotesReader::run(S& lane, const char* begin, const char* end, int depth) {
  const char* p = begin;
  for (;;) {
    while (p < end && isSeparator(*p)) ++p;
    if (p >= end) return true;
    const char* word = p;
    if (!spend(lane, word)) return false;

    // A group, read count times; each pass spends the group's word again.
    if (*p == '(') {
      const char* close = nullptr;
      int level = 0;
      // The scan counts nested parentheses from this '(' to find its matching ')'. The depth is
      // only checked after a match is found, so an unclosed group reports "no )" first.
      for (const char* q = p; q < end; ++q) {
        if (*q == '(') {
          ++level;
        } else if (*q == ')' && --level == 0) {
          close = q;
          break;
        }
      }
      if (close == nullptr) return fail(lane, word, kNoClose);
      if (depth >= kMaxDepth) return fail(lane, word, kTooDeep);
      const char* after = close + 1;
      // With no "x" or "*" after the ')', a group plays twice. For example, "(C D)x3" spends 1 + 2
      // words on the first pass and 3 on each later pass, 9 in all.
      i64 count = 2;
      if (after < end && (*after == 'x' || *after == '*')) {
        ++after;
        if (!digits(after, end, count) || count < 1 || count > 256) {
          return fail(lane, word, kBadCount);
        }
      }
      for (i64 pass = 0; pass < count; ++pass) {
        if (pass > 0 && !spend(lane, word)) return false;
        if (!run(lane, p + 1, close, depth + 1)) return false;
      }
      p = after;
      continue;
    }
    // A ')' at the start of a word can only be left over, since a group's own ')' is skipped by `p
    // = after`.
    if (*p == ')') return fail(lane, word, kNoOpen);
    if (*p == '@') {
      ++p;
      i64 n = 0, d = 1;
      if (!number(p, end, n, d) || n < 0) return fail(lane, word, kBadAt);
      // '@' sets the position directly, as a beat count. It does not change `this->end`.
      lane.at = position(n, d);
      continue;
    }

    const char* q = p;
    while (q < end && !isSeparator(*q) && *q != '=') ++q;
    // A '=' before the next separator makes the word a setting. setting moves `p` to the end of
    // its value.
    if (q < end && *q == '=') {
      if (!setting(lane, p, q, end, p)) return false;
      continue;
    }

    // A rest is the word "r" alone; otherwise a note of one or more pitches.
    q = p;
    while (q < end && isPitchChar(*q)) ++q;
    int notes[kMaxChord];
    bool drums[kMaxChord];
    int pitches = 0;
    // A rest has no pitches, but it can still take ":" and "!" and it moves the position. For
    // example, "r:2" moves it by 1920.
    if (q - p == 1 && (*p == 'r' || *p == 'R')) {
      p = q;
    } else {
      for (;;) {
        bool drum = false;
        const int note = pitch(lane, p, end, drum);
        if (note < 0) return fail(lane, word, kNotANote);
        // In a chord such as "C4+E4+G4", pitches beyond kMaxChord are still read and checked, but
        // they are dropped.
        if (pitches < kMaxChord) {
          notes[pitches] = note;
          drums[pitches] = drum;
          ++pitches;
        }
        if (p < end && *p == '+') {
          ++p;
          continue;
        }
        break;
      }
    }
    if (p < end && *p == ':') {
      ++p;
      i64 n = 0, d = 1;
      if (!number(p, end, n, d) || n <= 0) return fail(lane, word, kBadLength);
      const u32 length = position(n, d);
      // Like "d=", a length given after ':' sticks for the following notes. It is at least 1.
      lane.length = length != 0 ? length : 1;
    }
    if (p < end && *p == '!') {
      ++p;
      i64 n = 0, d = 1, w = 0;
      if (!number(p, end, n, d) || !whole(n, d, w) || w < 1 || w > 127) {
        return fail(lane, word, kBadLoudness);
      }
      // The loudness also sticks, so it applies to the notes that follow.
      lane.velocity = static_cast<u8>(w);
    }
    if (p < end && !isSeparator(*p)) return fail(lane, word, kAfterNote);

    // The note sounds for length x gate / 256, at least 1. For example, 960 x 128 / 256 = 480.
    const u32 sounding = saturate(u64{lane.length} * lane.gate / 256);
    const u32 duration = sounding != 0 ? sounding : 1;
    for (int i = 0; i < pitches; ++i) {
      // Drums always go out as note-ons on channel 10 (index 9), whatever "ch=" says.
      const u8 status = drums[i] ? 0x99 : static_cast<u8>(0x90 | (lane.channel & 0x0F));
      if (!emit(lane, word, lane.at, duration, status, static_cast<u8>(notes[i]), lane.velocity)) {
        return false;
      }
    }
    // The position moves by the full length, not the sounding part, so a gate below 256 leaves a
    // gap. `this->end` is the member, which the parameter `end` hides.
    lane.at = saturate(u64{lane.at} + lane.length);
    if (lane.at > this->end) this->end = lane.at;
  }
}

}  // namespace vk::sound
