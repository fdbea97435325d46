// The face language's lookups and pure operations on sets of face values. None allocates and
// none fails except by its stated result; heads, conversations and cut-outs call them.
#include "engine/words/face.h"

namespace vk::face {

namespace {

// The names' hashes, worked out once at compile time: heads look every number property up.
template <int N>
struct Hashes {
  u32 of[N] = {};
};

template <int N>
constexpr Hashes<N> hashesOf(const char* const (&names)[N]) {
  Hashes<N> out;
  for (int i = 0; i < N; ++i) out.of[i] = fnv1a(names[i]);
  return out;
}

constexpr Hashes<kValueCount> kValueHashes = hashesOf(kValueNames);
constexpr Hashes<kExpressionCount> kExpressionHashes = hashesOf(kExpressionNames);
constexpr Hashes<kShapeCount> kShapeHashes = hashesOf(kShapeNames);

template <int N>
int indexOf(const Hashes<N>& hashes, u32 nameHash) {
  for (int i = 0; i < N; ++i) {
    if (hashes.of[i] == nameHash) return i;
  }
  return -1;
}

template <int N>
const char* nameOf(const char* const (&names)[N], int i) {
  return i >= 0 && i < N ? names[i] : "";
}

void addSet(const Set& set, int weight, i16 values[kValueCount]) {
  for (int i = 0; i < set.count; ++i) {
    const Pair& p = set.pairs[i];
    // 64 bits: the weight is any int a caller passes; the sum has no lower bound, but is kept
    // within 16 bits rather than wrapped.
    i64 sum = values[p.value] + ((static_cast<i64>(p.weight) * weight) >> 12);
    if (sum > kOne) sum = kOne;
    if (sum < -32768) sum = -32768;
    values[p.value] = static_cast<i16>(sum);
  }
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// (avg * 4096 - low * 4096) / span, clamped to 0..4096.
i16 rise(int a, int b, int low, int span) {
  const int avg = (a + b) / 2;
  const int w = (avg * 4096 - low * 4096) / span;
  return static_cast<i16>(w < 0 ? 0 : w > kOne ? kOne : w);
}

i16 clampWeight(int w) {
  return static_cast<i16>(w < 0 ? 0 : w > kOne ? kOne : w);
}

}  // namespace

const char* valueName(int i) {
  return nameOf(kValueNames, i);
}

int valueNamed(u32 nameHash) {
  return indexOf(kValueHashes, nameHash);
}

const char* expressionName(int i) {
  return nameOf(kExpressionNames, i);
}

int expressionNamed(u32 nameHash) {
  return indexOf(kExpressionHashes, nameHash);
}

const char* shapeName(int i) {
  return nameOf(kShapeNames, i);
}

int shapeNamed(u32 nameHash) {
  return indexOf(kShapeHashes, nameHash);
}

bool isMouth(int i) {
  return (i >= kJawForward && i <= kMouthUpperUpRight) || i == kTongueOut;
}

void addExpression(int expression, int weight, i16 values[kValueCount]) {
  if (expression < 1 || expression >= kExpressionCount) return;
  addSet(kExpressionSets[expression], weight, values);
}

void addShape(int shape, int weight, i16 values[kValueCount]) {
  if (shape < 1 || shape >= kShapeCount) return;
  addSet(kShapeSets[shape], weight, values);
}

int unitsOf(char c) {
  const u8 b = static_cast<u8>(c);
  switch (b) {
    case '\n':
    case ',':
    case '-':
    case ':':
    case ';':
      return 4;
    case '!':
    case '.':
    case '?':
      return 7;
    default:
      return b >= 0x80 && b <= 0xBF ? 0 : 1;
  }
}

int shapeAt(const char* text, int length, int position) {
  if (text == nullptr || position < 0 || position >= length) return shape::rest;
  const u8 b = static_cast<u8>(text[position]);
  // A character of several bytes sounds open on its first byte and not again.
  if (b >= 0xC0) return shape::aa;
  if (b >= 0x80) return shape::rest;
  const char c = lower(text[position]);
  const char next = position + 1 < length ? lower(text[position + 1]) : 0;
  const char previous = position > 0 ? lower(text[position - 1]) : 0;
  switch (c) {
    case 'a':
      if (next == 'u' || next == 'w') return shape::oh;
      if (next == 'i' || next == 'y') return shape::ee;
      return shape::aa;
    case 'b':
    case 'm':
    case 'p':
      return shape::mm;
    case 'c':
    case 'g':
    case 'j':
    case 'k':
    case 's':
    case 'x':
    case 'z':
      return shape::ss;
    case 'd':
    case 'l':
    case 'n':
    case 'r':
      return shape::ll;
    case 'e':
      return next == 'r' ? shape::oh : shape::ee;
    case 'f':
    case 'v':
      return shape::ff;
    case 'h':
      if (previous == 't') return shape::th;
      if (previous == 'c' || previous == 's') return shape::ss;
      return shape::aa;
    case 'i':
    case 'y':
      return shape::ee;
    case 'o':
      return next == 'u' || next == 'o' || previous == 'o' ? shape::oo : shape::oh;
    case 'q':
    case 'u':
    case 'w':
      return shape::oo;
    case 't':
      return next == 'h' ? shape::th : shape::ll;
    default:
      return shape::rest;
  }
}

void readExpressions(const i16 values[kValueCount], i16 weights[kExpressionCount]) {
  weights[expression::neutral] = 0;
  // Each rises from 0 at its lower point to 1 where the expression's own set puts the value.
  weights[expression::happy] = rise(values[kMouthSmileLeft], values[kMouthSmileRight], 860, 2622);
  weights[expression::sad] = rise(values[kMouthFrownLeft], values[kMouthFrownRight], 1030, 2247);
  weights[expression::angry] = rise(values[kBrowDownLeft], values[kBrowDownRight], 700, 3191);
  weights[expression::surprised] = clampWeight((values[kEyeWideLeft] + values[kEyeWideRight]) / 2);
  weights[expression::thinking] = clampWeight(2 * values[kMouthLeft]);
  weights[expression::sleepy] = rise(values[kEyeSquintLeft], values[kEyeSquintRight], 1440, 1427);
}

}  // namespace vk::face
