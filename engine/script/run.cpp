// The run's record and its most basic acts: pushing, failing, and turning a words reference
// into bytes. Every reader of words goes through `words`, so no reference, whatever its
// value, reads outside the area it names.
#include "engine/script/run.h"

#include <cstring>
#include <initializer_list>

#include "engine/characters/numbers.h"
#include "engine/core/space.h"

namespace vk::script {

namespace {

constexpr u8 kNothing[1] = {0};

// The entry at `offset` in an area of `size` bytes, or empty words.
Words entry(const u8* area, i64 size, i64 offset) {
  if (area == nullptr || offset < 0 || offset + 2 > size) return {kNothing, 0};
  const int length = area[offset] | (area[offset + 1] << 8);
  if (offset + 2 + length > size) return {kNothing, 0};
  return {area + offset + 2, length};
}

}  // namespace

bool Run::stackFull() {
  fail("too deep (the stack's full)");
  return false;
}

void Run::fail(const char* message, const char* more) {
  failed = 1;
  if (problem == nullptr || problemSize < 2 || problem[0] != 0) return;
  int n = 0;
  for (const char* part : {message, more}) {
    for (const char* p = part; p != nullptr && *p != 0 && n < problemSize - 1; ++p) {
      problem[n++] = *p;
    }
  }
  problem[n] = 0;
}

Words Run::words(i32 reference) const {
  if (machine == nullptr) return {kNothing, 0};
  return wordsOf(*machine, reference);
}

Words wordsOf(const Machine& m, i32 reference) {
  const i64 r = reference;
  if (r >= 0) return entry(m.program.words, m.program.wordsBytes, r);
  if (r >= kKeptLeast) return entry(m.keptWords, m.keptWords ? kKeptWordsBytes : 0, -r - 1);
  return entry(m.scratchWords, m.scratchWords ? m.scratchCapacity : 0, -r + kScratchFirst);
}

Num Run::otherNumber(const Value& v) const {
  if (v.type != kThing || space == nullptr || entity == nullptr) return 0;
  return parts::readNumber(*space, *entity, idOf(v), 0, 0, false);
}

List* Run::listOf(const Value& v) const {
  if (v.type != kList || machine == nullptr || machine->lists == nullptr) return nullptr;
  if (v.payload < 0 || v.payload >= machine->program.listCount) return nullptr;
  return &machine->lists[v.payload];
}

}  // namespace vk::script
