// The interpreter's fast way: each machine's program decoded once into steps kept outside the
// scene, then run by a loop of its own. A decoded step stands for one instruction or for a
// common shape of several (a local with a local or a number and an operation, then its test
// or store and the jump back; a list's item read or set by a local; a thing's property read),
// with its operands and targets worked out ahead, and the code always ends in a step that finishes
// the run. The budget is checked once for all the instructions a step stands for, the end of the
// code never. Whatever a shape's operands hold at run time that the shape does not expect (a value
// that is not a number, a local past the stack, a list with holes, too little room) is left
// to its first instruction alone, and what no fast step knows goes to the general path, so
// every step is counted, checked and done as the general path does it.
//
// The decoded copy is no part of the scene: it is rebuilt whenever the instructions differ
// from those it was made from, so a loaded or restored scene, or code changed in place, never
// runs a stale copy.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/script/run.h"

namespace vk::script {

namespace {

// The decoded steps. Steps 1 to 44 are the instructions alone, numbered as their operations;
// 0 is the general path. The shapes come in families of one step for each operation on two
// numbers, kAdd to kNotEqual in order.
// clang-format off
#define VK_NUMBER_OPERATIONS(X, F)                                                      \
  X(F, kAdd) X(F, kSubtract) X(F, kMultiply) X(F, kDivide) X(F, kModulo) X(F, kLess)    \
  X(F, kLessOrEqual) X(F, kGreater) X(F, kGreaterOrEqual) X(F, kEqual) X(F, kNotEqual)
#define VK_NAME(F, OP) F##_##OP,
// PushLocal, PushNumber: x op y, x op c, the result pushed.
// TestLocal, TestNumber: x op y, x op c, then a jump when the result is 0.
// StoreLocal, StoreNumber: x op y, x op c, the result stored in a local.
// TestTwice: x op1 c1 op c2 and the jump, as in `k * 3 > 10`.
// TestRemainder: x % c1 op c2 and the jump, as in `k % 2 == 0`.
// SetLocal, SetNumber: g[k] = x op y, g[k] = x op c: a global list's item set by a local.
// ItemStore: x op g[k] stored in a local, as in `s += xs[i]`.
// Item: g[k] pushed.
// ThingNumber: a thing's property by a fixed item pushed, as in `self.total`.
enum Kind : u8 {
  kGeneralStep = 0,
  kFinish = kOpCount + 1,
  VK_NUMBER_OPERATIONS(VK_NAME, PushLocal)
  VK_NUMBER_OPERATIONS(VK_NAME, PushNumber)
  VK_NUMBER_OPERATIONS(VK_NAME, TestLocal)
  VK_NUMBER_OPERATIONS(VK_NAME, TestNumber)
  VK_NUMBER_OPERATIONS(VK_NAME, StoreLocal)
  VK_NUMBER_OPERATIONS(VK_NAME, StoreNumber)
  VK_NUMBER_OPERATIONS(VK_NAME, TestTwice)
  VK_NUMBER_OPERATIONS(VK_NAME, TestRemainder)
  VK_NUMBER_OPERATIONS(VK_NAME, SetLocal)
  VK_NUMBER_OPERATIONS(VK_NAME, SetNumber)
  VK_NUMBER_OPERATIONS(VK_NAME, ItemStore)
  kItem,
  kThingNumber,
  kKindCount
};
// clang-format on
#undef VK_NAME

constexpr int kFamily = kNotEqual - kAdd + 1;
static_assert(PushNumber_kAdd == PushLocal_kAdd + kFamily);

// One decoded step. `steps` is what the longest way through it counts, `taken` what it counts
// when its test passes (a jump back after it included).
struct Decoded {
  const void* label = nullptr;  // the kind's code, where labels have addresses
  u8 kind = kGeneralStep;
  u8 steps = 1;
  u8 taken = 1;
  u8 op = 0;       // a twice-tested shape's first operation; a remainder's, its divisor's kind;
                   // a property's item
  u16 x = 0;       // a local, or a list's global
  u16 y = 0;       // a local
  u16 z = 0;       // a local
  u16 target = 0;  // where a failed test goes
  u16 next = 0;    // where the step goes on
  i32 c = 0;       // a number
  i32 d = 0;       // a second number
};

// The kinds of divisor a remainder's step tells apart: of a dividend of 0 or more, a whole
// power of two from 1 to 0x7ffff leaves the dividend's low bits, and any other divisor in
// that range the plain remainder (see `remainder`); the rest take the remainder's own way.
enum Divisor : u8 { kAnyDivisor = 0, kPlainDivisor = 1, kMaskDivisor = 2 };

u8 divisorKind(Num q) {
  if (q < kOne || q > 0x7ffff) return kAnyDivisor;
  return (q & (q - 1)) == 0 ? kMaskDivisor : kPlainDivisor;
}

bool isNumberOperation(u8 op) {
  return op >= kAdd && op <= kNotEqual;
}

// The jumps in a row a step takes in with what comes before them.
constexpr int kJumpsFollowed = 4;

// Decodes `code` into `out`, one step for each instruction and the finishing step after them;
// `labels`, when given, hold each kind's code.
void decode(const Instruction* code, int count, void* const* labels, std::vector<Decoded>& out) {
  out.assign(static_cast<std::size_t>(count) + 1, Decoded{});
  const auto opAt = [&](int i) -> u8 { return i < count ? code[i].op : 0; };
  // A jump's target, the end of the code standing for any place past it.
  const auto place = [count](i32 c) {
    const u16 t = static_cast<u16>(c);
    return static_cast<u16>(t < count ? t : count);
  };
  // Goes on at `i` after `steps` steps, following a jump found there.
  // Goes on at `i` after `steps` steps, following the few jumps found there in a row (as
  // where an if's end meets a loop's), each counted.
  const auto goOn = [&](Decoded& d, int i, int steps) {
    d.next = place(i);
    for (int hop = 0; hop < kJumpsFollowed && opAt(d.next) == kJump; ++hop) {
      d.next = place(code[d.next].c);
      ++steps;
    }
    d.steps = d.taken = static_cast<u8>(steps);
  };
  const auto family = [](int first, u8 op) { return static_cast<u8>(first + (op - kAdd)); };
  for (int i = 0; i < count; ++i) {
    Decoded& d = out[i];
    const Instruction& in = code[i];
    d.kind = in.op <= kOpCount ? in.op : u8{kGeneralStep};
    d.next = static_cast<u16>(i + 1);
    if (in.op == kLoadLocal && (opAt(i + 1) == kLoadLocal || opAt(i + 1) == kPushNumber) &&
        isNumberOperation(opAt(i + 2))) {
      const bool local = opAt(i + 1) == kLoadLocal;
      const u8 op = opAt(i + 2);
      d.x = in.b;
      d.y = code[i + 1].b;
      d.c = code[i + 1].c;
      if (opAt(i + 3) == kJumpIfFalse) {
        d.kind = family(local ? TestLocal_kAdd : TestNumber_kAdd, op);
        d.target = place(code[i + 3].c);
        goOn(d, i + 4, 4);
        d.steps = d.taken > 4 ? d.taken : 4;
      } else if (opAt(i + 3) == kStoreLocal) {
        d.kind = family(local ? StoreLocal_kAdd : StoreNumber_kAdd, op);
        d.z = code[i + 3].b;
        goOn(d, i + 4, 4);
      } else if (!local && opAt(i + 3) == kPushNumber && isNumberOperation(opAt(i + 4)) &&
                 opAt(i + 5) == kJumpIfFalse) {
        d.kind = family(op == kModulo ? TestRemainder_kAdd : TestTwice_kAdd, opAt(i + 4));
        d.op = op;
        if (op == kModulo) d.op = divisorKind(d.c);
        d.d = code[i + 3].c;
        d.target = place(code[i + 5].c);
        goOn(d, i + 6, 6);
        d.steps = d.taken > 6 ? d.taken : 6;
      } else {
        d.kind = family(local ? PushLocal_kAdd : PushNumber_kAdd, op);
        d.next = static_cast<u16>(i + 3);
        d.steps = d.taken = 3;
      }
    } else if (in.op == kLoadLocal && opAt(i + 1) == kLoadGlobal && opAt(i + 2) == kLoadLocal &&
               opAt(i + 3) == kListGet && isNumberOperation(opAt(i + 4)) &&
               opAt(i + 5) == kStoreLocal) {
      d.kind = family(ItemStore_kAdd, opAt(i + 4));
      d.x = code[i + 1].b;
      d.y = code[i + 2].b;
      d.c = in.b;
      d.z = code[i + 5].b;
      goOn(d, i + 6, 6);
    } else if (in.op == kLoadGlobal && opAt(i + 1) == kLoadLocal && opAt(i + 2) == kLoadLocal &&
               (opAt(i + 3) == kLoadLocal || opAt(i + 3) == kPushNumber) &&
               isNumberOperation(opAt(i + 4)) && opAt(i + 5) == kListSet) {
      d.kind = family(opAt(i + 3) == kLoadLocal ? SetLocal_kAdd : SetNumber_kAdd, opAt(i + 4));
      d.x = in.b;
      d.z = code[i + 1].b;
      d.y = code[i + 2].b;
      d.d = code[i + 3].b;
      d.c = code[i + 3].c;
      goOn(d, i + 6, 6);
    } else if (in.op == kPushThing && opAt(i + 1) == kGetProperty && code[i + 1].b == 0) {
      d.kind = kThingNumber;
      d.c = in.c;
      d.d = code[i + 1].c;
      d.op = code[i + 1].a;
      d.next = static_cast<u16>(i + 2);
      d.steps = d.taken = 2;
    } else if (in.op == kLoadGlobal && opAt(i + 1) == kLoadLocal && opAt(i + 2) == kListGet) {
      d.kind = kItem;
      d.x = in.b;
      d.y = code[i + 1].b;
      d.next = static_cast<u16>(i + 3);
      d.steps = d.taken = 3;
    }
  }
  out[count].kind = kFinish;
  if (labels != nullptr) {
    for (Decoded& d : out) d.label = labels[d.kind];
  }
}

// A program's decoded steps, made for one machine from a copy of its instructions.
struct Copy {
  const Machine* owner = nullptr;
  std::vector<Instruction> code;
  std::vector<Decoded> steps;
};

// As many machines as a scene runs at once keep their copies; past that the oldest is
// decoded again when its machine next runs. Each thread has its own.
constexpr int kCopies = 64;
thread_local std::array<Copy, kCopies> copies;
thread_local int oldest = 0;

const Decoded* decodedFor(const Machine& m, void* const* labels) {
  const Instruction* code = m.program.instructions;
  const int count = code != nullptr ? m.program.instructionCount : 0;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Instruction);
  Copy* copy = nullptr;
  for (Copy& c : copies) {
    if (c.owner == &m) {
      copy = &c;
      break;
    }
  }
  if (copy != nullptr && copy->code.size() == static_cast<std::size_t>(count) &&
      (count == 0 || std::memcmp(copy->code.data(), code, bytes) == 0)) {
    return copy->steps.data();
  }
  if (copy == nullptr) {
    copy = &copies[oldest];
    oldest = (oldest + 1) % kCopies;
    copy->owner = &m;
  }
  copy->code.assign(code, code + count);
  decode(copy->code.data(), count, labels, copy->steps);
  return copy->steps.data();
}

// A number written into a value as one 8-byte store: a later read of the whole value is then
// served from that store, which two narrower stores (type, payload) would stall.
inline void putNumber(Value* at, Num n) {
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(offsetof(Value, type) == 0 && offsetof(Value, payload) == 4 && kNumber == 0);
    const u64 bits = u64{static_cast<u32>(n)} << 32;
    std::memcpy(static_cast<void*>(at), &bits, sizeof bits);
  } else {
    *at = Value{kNumber, n};
  }
}

// The number in stack slot `slot`, or false when the slot lies at or past the stack's count
// `sp` or holds something else.
inline bool numberAt(const Value* stk, int sp, int slot, Num& n) {
  if (slot >= sp) return false;
  if constexpr (std::endian::native == std::endian::little) {
    // Read whole, as `putNumber` writes it, so the read is served from that store.
    u64 bits = 0;
    std::memcpy(&bits, static_cast<const void*>(&stk[slot]), sizeof bits);
    if ((bits & 0xff) != kNumber) return false;
    n = static_cast<Num>(static_cast<u32>(bits >> 32));
    return true;
  } else {
    if (stk[slot].type != kNumber) return false;
    n = stk[slot].payload;
    return true;
  }
}

// The list a value names when it has no holes, else null.
List* plainList(Machine& m, const Value& v) {
  if (v.type != kList || v.payload < 0 || v.payload >= m.program.listCount || m.lists == nullptr) {
    return nullptr;
  }
  List* list = &m.lists[v.payload];
  return list->hasHoles ? nullptr : list;
}

// A global list's item by the number k: false, for its instructions one by one, unless the
// global holds a list without holes.
bool itemOf(Machine& m, int globalCount, u16 global, Num k, Value& v) {
  if (global >= globalCount) return false;
  const List* list = plainList(m, m.globals[global]);
  const Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
  if (slots == nullptr) return false;
  const i32 index = wholeOf(k);
  v = index >= 0 && index < list->length ? slots[index] : Value{};
  return true;
}

// A global list's item set by the number k to a number, in shared code: false, for its
// instructions one by one, unless the list has no holes and the index lies within it or just
// past its end with room.
bool setItemOf(Machine& m, int globalCount, u16 global, Num k, Num n) {
  if (global >= globalCount) return false;
  List* list = plainList(m, m.globals[global]);
  Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
  if (slots == nullptr) return false;
  const i32 index = wholeOf(k);
  if (index < 0 || index > list->length || (index == list->length && index >= list->capacity)) {
    return false;
  }
  putNumber(&slots[index], n);
  if (index == list->length) ++list->length;
  return true;
}

}  // namespace

// Each step ends with its own jump to the next one where the compiler takes the address of a
// label (GCC and Clang), so that each has its own history in the branch predictor; elsewhere
// they share one switch.
#if defined(__GNUC__)
#define VK_THREADED 1
#define VK_STEP(name) \
  case name:          \
    step_##name:
#define VK_GO(kind) goto* kSteps[kind]
#define VK_GO_STEP() goto * d->label
// Labels as values are an extension of both compilers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
#else
#define VK_THREADED 0
#define VK_STEP(name) case name:
#define VK_GO_STEP() VK_GO(d->kind)
#define VK_GO(kind)  \
  do {               \
    chosen = (kind); \
    goto top;        \
  } while (0)
#endif

// The next step, when the budget has room for all it may count; else its first instruction
// alone, once the budget is checked for it.
#define VK_NEXT()                                      \
  do {                                                 \
    d = &steps[at];                                    \
    if (spent + d->steps > kStepBudget) goto oneByOne; \
    VK_GO_STEP();                                      \
  } while (0)

void Run::interpretDecoded(u16 start) {
  Machine& m = *machine;
  const Instruction* const code = m.program.instructions;
  const int codeCount = code != nullptr ? m.program.instructionCount : 0;
  // Each side spends its own budget; the side does not change during a run.
  i32& counted = screen ? m.screenSteps : m.sharedSteps;

  // The budget, the stack's count and the frame's base live in locals while the loop runs:
  // a value's type is a byte, and a byte store may alias anything, so held in memory they
  // would be reloaded after every store. Before the general path they go back where its
  // members read them, and come back after it.
  i32 spent = counted;
  int sp = count;
  int base = 0;
  u32 at = start < codeCount ? start : static_cast<u32>(codeCount);
  Value* const stk = stack;
  const int globalCount = m.globals != nullptr ? m.program.globalCount : 0;
  const Decoded* d = nullptr;
  const auto place = [codeCount](u32 t) {
    return t < static_cast<u32>(codeCount) ? t : static_cast<u32>(codeCount);
  };
  // A local's number, or false when the local lies past the stack or holds something else.
  // The stack's count and the frame's base go by value, so they stay in registers.
#define VK_LOCAL(local, n) numberAt(stk, sp, base + (local), n)

#if VK_THREADED
  // clang-format off
  static void* const kSteps[] = {
      &&general, &&step_kPushNumber, &&step_kPushThing, &&general, &&step_kLoadGlobal,
      &&general, &&step_kLoadLocal, &&step_kStoreLocal, &&step_kGetProperty,
      &&step_kSetProperty, &&general,
      &&general, &&general, &&general, &&general,
#define VK_LABEL(F, OP) &&step_##F##_##OP,
      VK_NUMBER_OPERATIONS(VK_LABEL, Alone)
      &&step_kJump, &&step_kJumpIfFalse, &&general, &&general, &&step_kPop, &&step_kDup,
      &&general, &&step_kCall, &&step_kReturn, &&general, &&general, &&step_kListGet,
      &&step_kListSet, &&general, &&general, &&general, &&general, &&general, &&general,
      &&step_kFinish,
      VK_NUMBER_OPERATIONS(VK_LABEL, PushLocal)
      VK_NUMBER_OPERATIONS(VK_LABEL, PushNumber)
      VK_NUMBER_OPERATIONS(VK_LABEL, TestLocal)
      VK_NUMBER_OPERATIONS(VK_LABEL, TestNumber)
      VK_NUMBER_OPERATIONS(VK_LABEL, StoreLocal)
      VK_NUMBER_OPERATIONS(VK_LABEL, StoreNumber)
      VK_NUMBER_OPERATIONS(VK_LABEL, TestTwice)
      VK_NUMBER_OPERATIONS(VK_LABEL, TestRemainder)
      VK_NUMBER_OPERATIONS(VK_LABEL, SetLocal)
      VK_NUMBER_OPERATIONS(VK_LABEL, SetNumber)
      VK_NUMBER_OPERATIONS(VK_LABEL, ItemStore)
      &&step_kItem, &&step_kThingNumber};
  // clang-format on
#undef VK_LABEL
  static_assert(sizeof kSteps / sizeof kSteps[0] == kKindCount);
  static_assert(kJump == kNotEqual + 1 && kEnd == kOpCount && kFinish == kOpCount + 1);
  const Decoded* const steps = decodedFor(m, kSteps);
#else
  const Decoded* const steps = decodedFor(m, nullptr);
#endif
  int chosen = 0;
  VK_NEXT();
#if !VK_THREADED
top:
#endif
  switch (chosen) {
    VK_STEP(kFinish)
    ++spent;
    counted = spent;
    count = sp;
    return;

    // ---- Instructions alone ------------------------------------------------------------
    VK_STEP(kPushNumber)
    if (sp >= kStackValues) goto general;
    ++spent;
    putNumber(&stk[sp++], code[at].c);
    ++at;
    VK_NEXT();
    VK_STEP(kPushThing)
    if (sp >= kStackValues) goto general;
    ++spent;
    stk[sp++] = Value{kThing, code[at].c};
    ++at;
    VK_NEXT();
    VK_STEP(kLoadGlobal) {
      if (sp >= kStackValues) goto general;
      ++spent;
      const u16 g = code[at].b;
      stk[sp++] = g < globalCount ? m.globals[g] : Value{};
      ++at;
      VK_NEXT();
    }
    VK_STEP(kLoadLocal) {
      if (sp >= kStackValues) goto general;
      ++spent;
      const int slot = base + code[at].b;
      const Value v = slot < sp ? stk[slot] : Value{};
      stk[sp++] = v;
      ++at;
      VK_NEXT();
    }
    VK_STEP(kStoreLocal) {
      ++spent;
      const Value v = sp > 0 ? stk[--sp] : Value{};
      const int slot = base + code[at].b;
      if (slot < sp) stk[slot] = v;
      ++at;
      VK_NEXT();
    }
    VK_STEP(kJump)
    ++spent;
    at = place(static_cast<u16>(code[at].c));
    VK_NEXT();
    VK_STEP(kJumpIfFalse)
    if (sp < 1 || stk[sp - 1].type != kNumber) goto general;
    ++spent;
    --sp;
    at = stk[sp].payload != 0 ? at + 1 : place(static_cast<u16>(code[at].c));
    VK_NEXT();
    VK_STEP(kCall) {
      // The general path takes what fails or would fill the stack.
      const Instruction in = code[at];
      const Function* f = m.program.functions != nullptr && in.b < m.program.functionCount
                              ? &m.program.functions[in.b]
                              : nullptr;
      if (f == nullptr || in.a != f->parameters || frameCount >= kMaxFrames) goto general;
      const int added = f->locals > f->parameters ? f->locals - f->parameters : 0;
      if (sp + added > kStackValues) goto general;
      ++spent;
      frames[frameCount++] = Frame{static_cast<u16>(at + 1), static_cast<u16>(base)};
      const int top = sp;
      for (int i = 0; i < added; ++i) putNumber(&stk[sp++], 0);
      base = top > in.a ? top - in.a : 0;
      at = place(f->first);
      VK_NEXT();
    }
    VK_STEP(kReturn) {
      // The general path ends a run that returns from its outermost code.
      if (frameCount == 0) goto general;
      const int taken = code[at].a == 1 && sp > 0 ? 1 : 0;
      const int left = base < sp - taken ? base : sp - taken;
      if (left >= kStackValues) goto general;
      ++spent;
      const Value result = taken ? stk[sp - 1] : Value{};
      const Frame f = frames[--frameCount];
      sp = left;
      stk[sp++] = result;
      at = place(f.returnTo);
      base = f.base;
      VK_NEXT();
    }
    VK_STEP(kPop)
    ++spent;
    if (sp > 0) --sp;
    ++at;
    VK_NEXT();
    VK_STEP(kDup)
    if (sp < 1 || sp >= kStackValues) goto general;
    ++spent;
    stk[sp] = stk[sp - 1];
    ++sp;
    ++at;
    VK_NEXT();
    VK_STEP(kGetProperty) {
      // A thing's number by a fixed item; words, a thing not found and the rest take the
      // general path.
      const Instruction in = code[at];
      Num n = 0;
      if (in.b != 0 || sp < 1 || stk[sp - 1].type != kThing ||
          !numberOf(stk[sp - 1], static_cast<u32>(in.c), in.a, n)) {
        goto general;
      }
      ++spent;
      putNumber(&stk[sp - 1], n);
      ++at;
      VK_NEXT();
    }
    VK_STEP(kSetProperty) {
      // A number written over one of a thing's numbers by a fixed item, in place; every other
      // write takes the general path.
      const Instruction in = code[at];
      if (in.b != 0 || sp < 2 || stk[sp - 1].type != kNumber || stk[sp - 2].type != kThing ||
          !setNumberOf(stk[sp - 2], static_cast<u32>(in.c), in.a, stk[sp - 1].payload)) {
        goto general;
      }
      ++spent;
      sp -= 2;
      ++at;
      VK_NEXT();
    }
    VK_STEP(kListGet) {
      // An item of a list without holes by a number; the rest takes the general path.
      if (sp < 2 || stk[sp - 1].type != kNumber) goto general;
      const List* list = plainList(m, stk[sp - 2]);
      const Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
      if (slots == nullptr) goto general;
      ++spent;
      const i32 k = wholeOf(stk[sp - 1].payload);
      --sp;
      stk[sp - 1] = k >= 0 && k < list->length ? slots[k] : Value{};
      ++at;
      VK_NEXT();
    }
    VK_STEP(kListSet) {
      // A value that needs no keeping set or appended by a number, in shared code, on a list
      // without holes; what fails or keeps words takes the general path.
      if (sp < 3 || screen || stk[sp - 2].type != kNumber || stk[sp - 1].type == kWords) {
        goto general;
      }
      List* list = plainList(m, stk[sp - 3]);
      Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
      if (slots == nullptr) goto general;
      const i32 k = wholeOf(stk[sp - 2].payload);
      if (k >= 0 && k < list->length) {
        slots[k] = stk[sp - 1];
      } else if (k == list->length && list->length < list->capacity) {
        slots[list->length++] = stk[sp - 1];
      } else {
        goto general;
      }
      ++spent;
      sp -= 3;
      ++at;
      VK_NEXT();
    }

    // Two numbers on the stack and their operation.
#define VK_ALONE(F, OP)                                                                     \
  VK_STEP(F##_##OP) {                                                                       \
    if (sp < 2 || stk[sp - 1].type != kNumber || stk[sp - 2].type != kNumber) goto general; \
    ++spent;                                                                                \
    Num n = 0;                                                                              \
    numberOperation(OP, stk[sp - 2].payload, stk[sp - 1].payload, n);                       \
    --sp;                                                                                   \
    putNumber(&stk[sp - 1], n);                                                             \
    ++at;                                                                                   \
    VK_NEXT();                                                                              \
  }
#define Alone_kAdd kAdd
#define Alone_kSubtract kSubtract
#define Alone_kMultiply kMultiply
#define Alone_kDivide kDivide
#define Alone_kModulo kModulo
#define Alone_kLess kLess
#define Alone_kLessOrEqual kLessOrEqual
#define Alone_kGreater kGreater
#define Alone_kGreaterOrEqual kGreaterOrEqual
#define Alone_kEqual kEqual
#define Alone_kNotEqual kNotEqual
    VK_NUMBER_OPERATIONS(VK_ALONE, Alone)
#undef VK_ALONE

    // ---- Shapes ------------------------------------------------------------------------
    // Their operands are read first; any the shape does not expect leave the step to its
    // first instruction alone. The room each needs on the stack is that of its pushes.
#define VK_OPERANDS(OP, LOCAL)                                      \
  Num p = 0, q = 0;                                                 \
  if (sp + 2 > kStackValues || !VK_LOCAL(d->x, p)) goto firstAlone; \
  if (LOCAL) {                                                      \
    if (!VK_LOCAL(d->y, q)) goto firstAlone;                        \
  } else {                                                          \
    q = d->c;                                                       \
  }                                                                 \
  Num n = 0;                                                        \
  numberOperation(OP, p, q, n)

// On to the step after, or where a failed test goes, with the steps each way counts.
#define VK_JUMP_UNLESS(n, failedSteps) \
  do {                                 \
    if ((n) != 0) {                    \
      spent += d->taken;               \
      at = d->next;                    \
    } else {                           \
      spent += (failedSteps);          \
      at = d->target;                  \
    }                                  \
    VK_NEXT();                         \
  } while (0)

#define VK_PUSH(F, OP, LOCAL) \
  VK_STEP(F##_##OP) {         \
    VK_OPERANDS(OP, LOCAL);   \
    putNumber(&stk[sp++], n); \
    spent += 3;               \
    at = d->next;             \
    VK_NEXT();                \
  }
#define VK_TEST(F, OP, LOCAL) \
  VK_STEP(F##_##OP) {         \
    VK_OPERANDS(OP, LOCAL);   \
    VK_JUMP_UNLESS(n, 4);     \
  }
#define VK_STORE(F, OP, LOCAL)           \
  VK_STEP(F##_##OP) {                    \
    VK_OPERANDS(OP, LOCAL);              \
    const int to = base + d->z;          \
    if (to < sp) putNumber(&stk[to], n); \
    spent += d->steps;                   \
    at = d->next;                        \
    VK_NEXT();                           \
  }
#define VK_PUSH_LOCAL(F, OP) VK_PUSH(F, OP, true)
#define VK_PUSH_NUMBER(F, OP) VK_PUSH(F, OP, false)
#define VK_TEST_LOCAL(F, OP) VK_TEST(F, OP, true)
#define VK_TEST_NUMBER(F, OP) VK_TEST(F, OP, false)
#define VK_STORE_LOCAL(F, OP) VK_STORE(F, OP, true)
#define VK_STORE_NUMBER(F, OP) VK_STORE(F, OP, false)
    VK_NUMBER_OPERATIONS(VK_PUSH_LOCAL, PushLocal)
    VK_NUMBER_OPERATIONS(VK_PUSH_NUMBER, PushNumber)
    VK_NUMBER_OPERATIONS(VK_TEST_LOCAL, TestLocal)
    VK_NUMBER_OPERATIONS(VK_TEST_NUMBER, TestNumber)
    VK_NUMBER_OPERATIONS(VK_STORE_LOCAL, StoreLocal)
    VK_NUMBER_OPERATIONS(VK_STORE_NUMBER, StoreNumber)

#define VK_TEST_TWICE(F, OP)                           \
  VK_STEP(F##_##OP) {                                  \
    Num p = 0, first = 0, n = 0;                       \
    if (sp + 2 > kStackValues || !VK_LOCAL(d->x, p)) { \
      goto firstAlone;                                 \
    }                                                  \
    numberOperation(d->op, p, d->c, first);            \
    numberOperation(OP, first, d->d, n);               \
    VK_JUMP_UNLESS(n, 6);                              \
  }
    VK_NUMBER_OPERATIONS(VK_TEST_TWICE, TestTwice)

#define VK_TEST_REMAINDER(F, OP)                                      \
  VK_STEP(F##_##OP) {                                                 \
    Num p = 0, first = 0, n = 0;                                      \
    if (sp + 2 > kStackValues || !VK_LOCAL(d->x, p)) goto firstAlone; \
    if (p >= 0 && d->op == kMaskDivisor) {                            \
      first = p & (d->c - 1);                                         \
    } else if (p >= 0 && d->op == kPlainDivisor) {                    \
      first = p % d->c;                                               \
    } else {                                                          \
      first = remainder(p, d->c);                                     \
    }                                                                 \
    numberOperation(OP, first, d->d, n);                              \
    VK_JUMP_UNLESS(n, 6);                                             \
  }
    VK_NUMBER_OPERATIONS(VK_TEST_REMAINDER, TestRemainder)

    // g[k] = x op y: the global, the index and both operands pushed.
#define VK_SET(F, OP, LOCAL)                                                                     \
  VK_STEP(F##_##OP) {                                                                            \
    Num p = 0, q = 0, n = 0, k = 0;                                                              \
    if (sp + 4 > kStackValues || !VK_LOCAL(d->y, p)) goto firstAlone;                            \
    if (LOCAL) {                                                                                 \
      if (!VK_LOCAL(d->d, q)) goto firstAlone;                                                   \
    } else {                                                                                     \
      q = d->c;                                                                                  \
    }                                                                                            \
    numberOperation(OP, p, q, n);                                                                \
    if (screen || !VK_LOCAL(d->z, k) || !setItemOf(m, globalCount, d->x, k, n)) goto firstAlone; \
    spent += d->steps;                                                                           \
    at = d->next;                                                                                \
    VK_NEXT();                                                                                   \
  }
#define VK_SET_LOCAL(F, OP) VK_SET(F, OP, true)
#define VK_SET_NUMBER(F, OP) VK_SET(F, OP, false)
    VK_NUMBER_OPERATIONS(VK_SET_LOCAL, SetLocal)
    VK_NUMBER_OPERATIONS(VK_SET_NUMBER, SetNumber)

    // x op g[k] into a local: x, the global and the index pushed.
#define VK_ITEM_STORE(F, OP)                                                 \
  VK_STEP(F##_##OP) {                                                        \
    Num p = 0, n = 0, k = 0;                                                 \
    Value v;                                                                 \
    if (sp + 3 > kStackValues || !VK_LOCAL(d->c, p) || !VK_LOCAL(d->y, k) || \
        !itemOf(m, globalCount, d->x, k, v) || v.type != kNumber) {          \
      goto firstAlone;                                                       \
    }                                                                        \
    numberOperation(OP, p, v.payload, n);                                    \
    const int to = base + d->z;                                              \
    if (to < sp) putNumber(&stk[to], n);                                     \
    spent += d->steps;                                                       \
    at = d->next;                                                            \
    VK_NEXT();                                                               \
  }
    VK_NUMBER_OPERATIONS(VK_ITEM_STORE, ItemStore)

    VK_STEP(kItem) {
      Value v;
      Num k = 0;
      if (sp + 2 > kStackValues || !VK_LOCAL(d->y, k) || !itemOf(m, globalCount, d->x, k, v)) {
        goto firstAlone;
      }
      stk[sp++] = v;
      spent += 3;
      at = d->next;
      VK_NEXT();
    }

    VK_STEP(kThingNumber) {
      Num n = 0;
      if (sp >= kStackValues || !numberOf(Value{kThing, d->c}, static_cast<u32>(d->d), d->op, n)) {
        goto firstAlone;
      }
      putNumber(&stk[sp++], n);
      spent += 2;
      at = d->next;
      VK_NEXT();
    }

    default:
      goto general;
  }

oneByOne:
  // Too little budget for the whole step: its first instruction, if the budget has room.
  if (spent >= kStepBudget) {
    count = sp;
    return outOfBudget();
  }
  if (at >= static_cast<u32>(codeCount)) {
    counted = spent + 1;
    count = sp;
    return;
  }
firstAlone:
  VK_GO(code[at].op <= kOpCount ? code[at].op : u8{kGeneralStep});

general:
  // The general path: one instruction, then the decoded steps again.
  {
    ++spent;
    counted = spent;
    count = sp;
    u16 next = static_cast<u16>(at + 1);
    u16 frameBase = static_cast<u16>(base);
    if (!general(code[at], next, frameBase)) return;
    sp = count;
    base = frameBase;
    at = place(next);
    VK_NEXT();
  }
}

#undef VK_LOCAL
#undef VK_JUMP_UNLESS
#undef VK_NEXT
#undef VK_GO
#undef VK_GO_STEP
#undef VK_STEP
#if VK_THREADED
#pragma GCC diagnostic pop
#endif
#undef VK_THREADED

}  // namespace vk::script
