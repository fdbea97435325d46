// Words and lists at run time: words made in scratch during a run, kept words in two halves
// that a compaction swaps when one fills, values written as words, equality, and taking an
// item out of a list. Runs call these from their operations and built-ins.
#include <cstring>

#include "engine/core/space.h"
#include "engine/script/run.h"

namespace vk::script {

namespace {

void putLength(u8* at, int length) {
  at[0] = static_cast<u8>(length & 0xff);
  at[1] = static_cast<u8>(length >> 8);
}

bool isKept(const Value& v) {
  return v.type == kWords && v.payload < 0 && v.payload >= kKeptLeast;
}

// Copies the kept words of every stored value out of the half that stops being current, in
// the order every screen keeps: globals, all list item slots, the run's stack. Each value is
// copied by itself. A value whose entry finds no room, or that points anywhere but the old
// half, becomes the number 0, so no value refers to the half that is not current. True when
// every value kept its words.
bool compact(Run& run) {
  Machine& m = *run.machine;
  const int size = m.keptHalfSize;
  const int old = m.keptHalf;
  m.keptHalf = static_cast<u16>(old ^ 1);
  m.keptUsed = 0;
  bool whole = true;
  const auto move = [&](Value& v) {
    if (!isKept(v)) return;
    const i64 offset = -static_cast<i64>(v.payload) - 1;
    const Words w = run.words(v.payload);
    const bool inOld = offset >= i64{old} * size && offset < i64{old + 1} * size;
    if (!inOld || m.keptUsed + w.length + 2 > size) {
      v = Value{};
      whole = false;
      return;
    }
    const int at = m.keptHalf * size + m.keptUsed;
    putLength(m.keptWords + at, w.length);
    std::memmove(m.keptWords + at + 2, w.bytes, static_cast<std::size_t>(w.length));
    v.payload = -at - 1;
    m.keptUsed = static_cast<u16>(m.keptUsed + w.length + 2);
  };
  for (int g = 0; m.globals != nullptr && g < m.program.globalCount; ++g) move(m.globals[g]);
  for (u32 i = 0; m.listItems != nullptr && i < m.program.listItems; ++i) move(m.listItems[i]);
  for (int i = 0; i < run.count; ++i) move(run.stack[i]);
  return whole;
}

}  // namespace

int numberText(Num v, char (&out)[kNumberTextBytes]) {
  // Hundredths, rounded with halves up; |v| is taken in 64 bits so -2^31 has one.
  const i64 magnitude = v < 0 ? -static_cast<i64>(v) : v;
  const i64 h = (magnitude * 100 + 2048) >> 12;
  char digits[kNumberTextBytes];
  int n = 0;
  i64 whole = h / 100;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  int length = 0;
  if (v < 0 && h != 0) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  const int hundredths = static_cast<int>(h % 100);
  if (hundredths != 0) {
    out[length++] = '.';
    out[length++] = static_cast<char>('0' + hundredths / 10);
    if (hundredths % 10 != 0) out[length++] = static_cast<char>('0' + hundredths % 10);
  }
  out[length] = 0;
  return length;
}

Value Run::scratchWord(const u8* a, int aLength, const u8* b, int bLength) {
  if (aLength < 0 || a == nullptr) aLength = 0;
  if (bLength < 0 || b == nullptr) bLength = 0;
  const int total = aLength + bLength;
  const int n = total < kMaxWordBytes ? total : kMaxWordBytes;
  Machine& m = *machine;
  if (m.scratchWords == nullptr || m.scratchUsed + n + 2 > m.scratchCapacity) {
    fail("too many words made in one go");
    return Value{};
  }
  const int at = m.scratchUsed;
  u8* out = m.scratchWords + at;
  const int first = aLength < n ? aLength : n;
  putLength(out, n);
  if (first > 0) std::memmove(out + 2, a, static_cast<std::size_t>(first));
  if (n > first) std::memmove(out + 2 + first, b, static_cast<std::size_t>(n - first));
  m.scratchUsed = static_cast<u16>(at + n + 2);
  return Value{kWords, -at + kScratchFirst};
}

Value Run::keep(const Value& v) {
  if (v.type != kWords || v.payload > kScratchFirst) return v;
  Machine& m = *machine;
  const Words w = words(v.payload);
  if (m.keptWords == nullptr || m.keptHalfSize == 0) {
    fail("too many words kept");
    return Value{};
  }
  if (m.keptUsed + w.length + 2 > m.keptHalfSize && !compact(*this)) {
    fail("too many words kept");
    return Value{};
  }
  if (m.keptUsed + w.length + 2 > m.keptHalfSize) {
    fail("too many words kept");
    return Value{};
  }
  // Scratch is never compacted, so the bytes are still where they were.
  const int at = m.keptHalf * m.keptHalfSize + m.keptUsed;
  putLength(m.keptWords + at, w.length);
  std::memmove(m.keptWords + at + 2, w.bytes, static_cast<std::size_t>(w.length));
  m.keptUsed = static_cast<u16>(m.keptUsed + w.length + 2);
  return Value{kWords, -at - 1};
}

const u8* Run::asWords(const Value& v, char (&buffer)[kNumberTextBytes], int& length) const {
  if (v.type == kWords) {
    const Words w = words(v.payload);
    length = w.length;
    return w.bytes;
  }
  buffer[0] = 0;
  length = v.type == kNumber ? numberText(v.payload, buffer) : 0;
  return reinterpret_cast<const u8*>(buffer);
}

bool Run::equal(const Value& a, const Value& b) const {
  if (a.type == kWords && b.type == kWords) {
    const Words x = words(a.payload), y = words(b.payload);
    return x.length == y.length &&
           std::memcmp(x.bytes, y.bytes, static_cast<std::size_t>(x.length)) == 0;
  }
  if (a.type == kThing && b.type == kThing) return idOf(a) == idOf(b);
  if (a.type == kList || b.type == kList) {
    return a.type == kList && b.type == kList && a.payload == b.payload;
  }
  if (a.type == kWords || b.type == kWords) return false;
  return number(a) == number(b);
}

void Run::removeAt(List& list, int index) {
  const Machine& m = *machine;
  if (index < 0 || index >= list.length || m.listItems == nullptr ||
      u32{list.first} + list.length > m.program.listItems) {
    return;
  }
  Value* items = m.listItems + list.first;
  if (items[index].type == kHole) return;
  if (list.openLoops > 0) {
    items[index] = Value{kHole, 0};
    list.hasHoles = 1;
    return;
  }
  std::memmove(items + index, items + index + 1, sizeof(Value) * (list.length - index - 1u));
  --list.length;
}

}  // namespace vk::script
