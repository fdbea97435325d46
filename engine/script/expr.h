// One-line expressions that kinds such as drive and when compute each tick: a fixed-size
// program compiled once from a short formula, run as a small stack machine in Num, reading
// every name through the caller's reader (engine/characters/numbers.h gives the scene's).
#pragma once

#include "engine/core/fixed.h"

namespace vk::expr {

constexpr int kMaxSteps = 64;
constexpr int kMaxRefs = 8;
constexpr int kMaxText = 240;   // characters
constexpr int kMaxDepth = 24;   // expressions and operands open at once
constexpr int kStackSize = 16;  // values while running
constexpr int kMaxName = 63;    // characters of a name that are hashed
constexpr int kFunctions = 12;

// A name reference: TARGET.PROPERTY.COMPONENT, each name as its FNV-1a hash.
struct Ref {
  u32 target = 0;    // the bare name, the name before the dot or the text in brackets; 0 self
  u32 property = 0;  // 0 for a bare name
  u8 component = 0;  // which number of the property, 0..15
};

enum Op : u8 {
  kNumber = 1,
  kName = 2,
  kTime = 3,
  kClock = 4,
  kNegate = 5,
  kNot = 6,
  kAdd = 7,
  kSubtract = 8,
  kMultiply = 9,
  kDivide = 10,
  kRemainder = 11,
  kLess = 12,
  kLessOrEqual = 13,
  kGreater = 14,
  kGreaterOrEqual = 15,
  kEqual = 16,
  kNotEqual = 17,
  kAnd = 18,
  kOr = 19,
  kJumpIfFalse = 20,
  kJump = 21,
  kCall = 22,
};

struct Step {
  u8 op = 0;
  u8 arg = 0;     // a name's ref, or a call's function
  u16 jump = 0;   // where a jump continues
  i32 value = 0;  // a number, or a call's argument count
};
static_assert(sizeof(Step) == 8);

struct Program {
  Step steps[kMaxSteps];
  Ref refs[kMaxRefs];
  u8 count = 0;
  u8 refCount = 0;
  u8 ok = 0;
};

// What a run reads: the time and clock, and names through the reader (every name 0 without).
struct World {
  Num seconds = 0;
  Num clock = 0;
  Num (*reader)(const void* context, const Ref& ref) = nullptr;
  const void* context = nullptr;
};

struct FnInfo {
  const char* name;
  u8 arguments;
};
extern const FnInfo kFnInfo[kFunctions];

// Compiles the text into the program, first zeroing it. False, with the program unusable
// and *error (when error is not null) the first problem found; *error null on success.
bool compile(const char* text, Program& program, const char** error);

// The value of the program; 0 for one that did not compile. Never fails.
Num run(const Program& program, const World& world);

}  // namespace vk::expr
