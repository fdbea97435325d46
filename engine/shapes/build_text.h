// The toy-block plan language: lines of whole-cell blocks, colours, repeats, mirrors, defs and
// sockets, read into a build's state in place, without allocating. A build is read twice: a
// counting pass that sizes its arrays, then a writing pass that fills them.
#pragma once

#include "engine/core/fixed.h"
#include "engine/shapes/build.h"

namespace vk {

// What a plan makes, without making it.
struct PlanFacts {
  i32 pieces = 0;
  i32 cells = 0;
  i32 line = 0;  // of the first mistake, 0 for none
  i32 minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  i32 unit = 256;
  const char* message = nullptr;
};

// Reads a plan only to sum it up. Not reentrant: it writes one scratch state.
PlanFacts readPlan(const char* text);

namespace build {

constexpr int kMaxDefs = 32;
constexpr int kMaxDepth = 8;
constexpr int kMaxLines = 400000;
// The bytes a pass may read in picture rows and in the words of command lines, counted again
// for every copy: what the line counter does not bound (a row or a word can be as long as the
// text). Far more than any plan reads in the second that the reader took for this much before.
constexpr i64 kMaxWork = i64{1} << 29;
// What a pass remembers of where lines lead, so that the copies of a repeat, a mirror or a
// use jump over the text between counted lines instead of reading it again. Only jumps of at
// least kJumpMemo bytes are kept (shorter ones cost no more to read again than to look up),
// in an open table that takes no more once half full.
constexpr int kMemoSlots = 4096;
constexpr int kJumpMemo = 32;

// The cell size of a plan in 1/1024 m.
i32 readUnit(const char* text);
// The text after the "end" that closes the block opened on `line`, or the text's end.
const char* pastBlock(const char* line);
// The hash of the line's first word; 0 for none or a comment.
u32 firstWord(const char* line);
// 1 plus the newlines before `where`.
int lineOf(const char* text, const char* where);

struct Reader;

// One line's words, found as they are read: the line's newline or the text's zero ends them,
// and the rest of the line is never read. With a reader, a long run of blanks and word is
// read once a pass: the reader remembers where it ends and the word's hash.
struct Words {
  const char* at = nullptr;
  const char* word = nullptr;
  const char* wordEnd = nullptr;
  Reader* reader = nullptr;
  u32 known = 0;  // the word's hash, when `hashed`
  bool hashed = false;
  i64 read = 0;  // bytes read, not counting what the reader remembered

  explicit Words(const char* line);
  bool next();
  bool integer(int& out);
  u32 hash() const;
  bool is(const char* text) const;
};

// Where the lines being read land: a turn-and-mirror matrix on x, z and an offset in cells.
// Offsets are 64-bit: repeats of repeats reach far past 32 bits before the reach refuses them.
struct Place {
  i8 xx = 1, xz = 0, zx = 0, zz = 1;
  i64 ox = 0, oy = 0, oz = 0;
};

// The reading state of one pass.
struct Reader {
  State* state = nullptr;
  const char* text = nullptr;
  u8 counting = 0;
  i32 pieces = 0;
  i32 cells = 0;
  u32 colourNames[kMaxColours] = {};
  u8 letterColours[256] = {};  // 1 + the colour named by that one letter, 0 for none
  i32 colourCount = 0;
  struct Def {
    u32 name = 0;
    const char* body = nullptr;
  };
  Def defs[kMaxDefs];
  i32 defCount = 0;
  const char* where = nullptr;
  const char* message = nullptr;
  i32 lines = 0;
  i64 work = 0;  // bytes of picture rows and command words read, up to kMaxWork
  u8 stop = 0;
  i32 minX = 2147483647, minY = 2147483647, minZ = 2147483647;
  i32 maxX = -2147483647, maxY = -2147483647, maxZ = -2147483647;
  // A counted line (or the text's end) and its first word.
  struct Spot {
    const char* line = nullptr;
    const char* word = nullptr;
  };
  // One remembered jump, or a picture's rows: by the position it starts from and its kind.
  struct Memo {
    u32 key = 0;  // 0 empty; else (offset << 3 | kind) + 1
    u32 a = 0, b = 0, c = 0, d = 0, e = 0;
  };
  Memo memo[kMemoSlots];
  i32 memoCount = 0;

  void run(const char* from, const Place& place, int depth);
  void piece(const Place& place, const char* line, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d,
             u8 shape, u8 colour, u8 way);
  void fill(const Place& place, const char* line, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d,
            u8 colour, int length);
  void cut(const Place& place, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d);
  const char* picture(const Place& place, const char* line, i64 x, i64 y, i64 z, bool top);
  void socketLine(const Place& place, Words& rest, const char* line);
  void mistake(const char* at, const char* text);
  // The first counted line at or after the line start `from`.
  Spot spotAt(const char* from);
  // The counted line after the counted line `line`.
  Spot nextSpot(const char* line);
  // The counted line after the block that `line` opens.
  Spot pastSpot(const char* line);
  Memo* recall(const char* from, u32 kind);
  void remember(const char* from, u32 kind, u32 a, u32 b, u32 c, u32 d = 0, u32 e = 0);
};

}  // namespace build
}  // namespace vk
