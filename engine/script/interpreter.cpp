// The interpreter: `Run::run` carries out a program's instructions on the run's stack, with
// the tick's budget, function frames, list operations and for...of loops. The machine's step
// calls it once for the top level and once for each handler that is due.
//
// Programs come from the compiler, but no instruction stream, whatever its operands, may
// read or write outside the machine's areas: an operand past its area reads 0 and writes
// nothing, a local past the stack's count reads 0, and a jump past the end ends the run.
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"

namespace vk::script {

// Each operation done in place ends with its own jump to the next one where the compiler
// takes the address of a label (GCC and Clang), so that each has its own history in the
// branch predictor; elsewhere they share one switch.
#if defined(__GNUC__)
#define VK_THREADED 1
#define VK_OP(name) \
  case name:        \
    op_##name:
#else
#define VK_THREADED 0
#define VK_OP(name) case name:
#endif

// The budget, then the end of the code, then the instruction: every step counted as the
// machine counts it, whichever way it is dispatched.
#define VK_FETCH()                            \
  if (steps >= kStepBudget) goto outOfBudget; \
  ++steps;                                    \
  if (at >= codeCount) goto finished;         \
  in = code[at];                              \
  next = static_cast<u16>(at + 1)

#if VK_THREADED
#define VK_NEXT()                                       \
  do {                                                  \
    VK_FETCH();                                         \
    goto* kTable[in.op <= kOpCount ? in.op & mask : 0]; \
  } while (0)
#else
#define VK_NEXT() goto top
#endif

namespace {

using namespace literals;

constexpr u32 kMethodPush = "push"_h;
constexpr u32 kMethodPop = "pop"_h;
constexpr u32 kMethodRemove = "remove"_h;
constexpr u32 kMethodRemoveAt = "removeAt"_h;
constexpr u32 kMethodClear = "clear"_h;
constexpr u32 kMethodIndexOf = "indexOf"_h;
constexpr u32 kMethodIncludes = "includes"_h;
constexpr int kMaxMethodArguments = 3;

constexpr char kShared[] = "screen { } code can't change what's shared";
constexpr char kNotList[] = "that isn't a list";

bool truth(const Run& r, const Value& v) {
  switch (v.type) {
    case kNumber:
      return v.payload != 0;
    case kThing:
    case kList:
      return true;
    case kWords:
      return r.words(v.payload).length > 0;
    default:
      return false;
  }
}

// The whole part, rounded toward minus infinity.
i32 indexOf(Num n) {
  return n >> 12;
}

// The operations on two numbers, none of which can fail; false for any other operation.
inline bool numberOperation(u8 op, Num p, Num q, Num& n) {
  switch (op) {
    case kAdd:
      n = wrapAdd(p, q);
      return true;
    case kSubtract:
      n = wrapSub(p, q);
      return true;
    case kMultiply:
      n = mulNum(p, q);
      return true;
    case kLess:
      n = p < q;
      return true;
    case kLessOrEqual:
      n = p <= q;
      return true;
    case kGreater:
      n = p > q;
      return true;
    case kGreaterOrEqual:
      n = p >= q;
      return true;
    case kEqual:
      n = p == q;
      return true;
    case kNotEqual:
      n = p != q;
      return true;
    case kDivide:
      n = quotient(p, q);
      return true;
    case kModulo:
      n = remainder(p, q);
      return true;
    default:
      return false;
  }
}

// A number written into a value as one 8-byte store: a later read of the whole value is
// then served from that store, which two narrower stores (type, payload) would stall.
inline void putNumber(Value* at, Num n) {
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(offsetof(Value, type) == 0 && offsetof(Value, payload) == 4 && kNumber == 0);
    const u64 bits = u64{static_cast<u32>(n)} << 32;
    std::memcpy(static_cast<void*>(at), &bits, sizeof bits);
  } else {
    *at = Value{kNumber, n};
  }
}

// The items of a list, or null when its record does not lie inside the machine's items.
Value* itemsOf(Machine& m, const List& list) {
  if (m.listItems == nullptr || u32{list.first} + list.capacity > m.program.listItems ||
      list.length > list.capacity) {
    return nullptr;
  }
  return m.listItems + list.first;
}

// Keeps a list's non-hole slots in order at its front.
void closeHoles(List& list, Value* slots) {
  int kept = 0;
  for (int s = 0; s < list.length; ++s) {
    if (slots[s].type != kHole) slots[kept++] = slots[s];
  }
  list.length = static_cast<u16>(kept);
  list.hasHoles = 0;
}

}  // namespace

Num quotient(Num p, Num q) {
  return q == 0 ? 0 : divNum(p, q);
}

Num remainder(Num p, Num q) {
  // A dividend of 0 or more over a divisor from 1 to 0x7ffff: the quotient's fraction is
  // below one, so it rounds down to the whole quotient and what is left is the plain
  // remainder, found without the quotient's two 64-bit divisions.
  if (p >= 0 && q >= kOne && q <= 0x7ffff) return p % q;
  if (q == 0) return 0;
  const i64 d = quotient(p, q) & ~i64{0xfff};
  return low32(static_cast<i64>(p) - ((static_cast<i64>(q) * d) >> 12));
}

namespace {

// The interpreter's private state for one run: where locals start and the areas it reads.
struct Engine {
  Run& r;
  Machine& m;
  u16 base = 0;

  Value take() { return r.count > 0 ? r.stack[--r.count] : Value{}; }

  // Takes `n` arguments off the stack into `out`, first argument first; only the first
  // `room` are kept, and arguments missing below the stack's bottom read as number 0.
  void arguments(int n, Value* out, int room) {
    for (int i = 0; i < room; ++i) out[i] = Value{};
    const int bottom = r.count - n;
    for (int i = 0; i < n && i < room; ++i) {
      if (bottom + i >= 0) out[i] = r.stack[bottom + i];
    }
    r.count = bottom > 0 ? bottom : 0;
  }

  Value* local(int b) {
    const int at = base + b;
    return at < r.count ? &r.stack[at] : nullptr;
  }

  Value* items(const List& list) { return itemsOf(m, list); }

  bool screenOwned(int global) const {
    return global >= 0 && global < m.program.globalCount && global < kMaxGlobals &&
           ((m.program.screenGlobals[global >> 6] >> (global & 63)) & 1) != 0;
  }

  // Screen code may change only a list whose declaring global it owns.
  bool mayChange(const Value& l) {
    if (!r.screen || r.listOf(l) == nullptr) return true;
    const ListDeclaration* d = m.program.lists != nullptr ? &m.program.lists[l.payload] : nullptr;
    if (d != nullptr && screenOwned(d->global)) return true;
    r.fail(kShared);
    return false;
  }

  // The slot of the k-th item, counting only non-hole slots when the list has holes; -1.
  int slotOf(const List& list, const Value* slots, i32 k) {
    if (k < 0) return -1;
    if (!list.hasHoles) return k < list.length ? k : -1;
    for (int s = 0; s < list.length; ++s) {
      if (slots[s].type == kHole && k >= 0) continue;
      if (k-- == 0) return s;
    }
    return -1;
  }

  int itemCount(const List& list, const Value* slots) {
    if (!list.hasHoles) return list.length;
    int n = 0;
    for (int s = 0; s < list.length; ++s) n += slots[s].type != kHole;
    return n;
  }

  void add(const Value& x, const Value& y) {
    if (x.type == kWords || y.type == kWords) {
      char ax[kNumberTextBytes], ay[kNumberTextBytes];
      int la = 0, lb = 0;
      const u8* a = r.asWords(x, ax, la);
      const u8* b = r.asWords(y, ay, lb);
      const Value joined = r.scratchWord(a, la, b, lb);
      if (!r.failed) r.push(joined);
      return;
    }
    r.push(Value{kNumber, wrapAdd(r.number(x), r.number(y))});
  }

  void call(int arguments, int function, u16& next) {
    if (m.program.functions == nullptr || function >= m.program.functionCount) {
      Value ignored[1];
      this->arguments(arguments, ignored, 0);
      r.push(Value{});
      return;
    }
    const Function& f = m.program.functions[function];
    if (arguments != f.parameters) return r.fail("a function given the wrong number of things");
    if (r.frameCount >= kMaxFrames) return r.fail("calls too deep (at most 16)");
    r.frames[r.frameCount++] = Run::Frame{next, base};
    const int top = r.count;
    for (int i = f.parameters; i < f.locals; ++i) {
      if (!r.push(Value{})) return;
    }
    base = static_cast<u16>(top > arguments ? top - arguments : 0);
    next = f.first;
  }

  // False when the run ends: a return with no frame open.
  bool leave(bool withValue, u16& next) {
    const Value result = withValue ? take() : Value{};
    if (r.frameCount == 0) return false;
    if (base < r.count) r.count = base;
    const Run::Frame f = r.frames[--r.frameCount];
    next = f.returnTo;
    base = f.base;
    r.push(result);
    return true;
  }

  void listGet() {
    const i32 k = indexOf(r.number(take()));
    const Value l = take();
    List* list = r.listOf(l);
    if (list == nullptr) return r.fail(kNotList);
    Value* slots = items(*list);
    const int s = slots != nullptr ? slotOf(*list, slots, k) : -1;
    r.push(s >= 0 ? slots[s] : Value{});
  }

  void listSet() {
    const Value v = take();
    const i32 k = indexOf(r.number(take()));
    const Value l = take();
    List* list = r.listOf(l);
    if (list == nullptr) return r.fail(kNotList);
    if (!mayChange(l)) return;
    Value* slots = items(*list);
    if (slots == nullptr) return r.fail("past a list's end");
    const int s = slotOf(*list, slots, k);
    if (s >= 0) {
      const Value kept = r.keep(v);
      if (!r.failed) slots[s] = kept;
      return;
    }
    if (k != itemCount(*list, slots) || list->length >= list->capacity) {
      return r.fail("past a list's end");
    }
    const Value kept = r.keep(v);
    if (!r.failed) slots[list->length++] = kept;
  }

  void listMethod(int n, u32 name) {
    if (n > kMaxMethodArguments) return r.fail("too many things given to a list's method");
    Value a[kMaxMethodArguments];
    arguments(n, a, kMaxMethodArguments);
    const Value l = take();
    const bool changes = name == kMethodPush || name == kMethodPop || name == kMethodRemove ||
                         name == kMethodRemoveAt || name == kMethodClear;
    if (changes && !mayChange(l)) return;
    List* list = r.listOf(l);
    if (list == nullptr) return r.fail(kNotList);
    Value* slots = items(*list);
    if (slots == nullptr) return r.fail(kNotList);
    switch (name) {
      case kMethodPush: {
        if (list->length >= list->capacity) {
          return r.fail("a list's full (list(n) says how many it holds)");
        }
        const Value kept = r.keep(a[0]);
        if (r.failed) return;
        slots[list->length++] = kept;
        r.push(Value{kNumber, itemCount(*list, slots) * kOne});
        return;
      }
      case kMethodPop: {
        if (list->openLoops == 0 && list->hasHoles) closeHoles(*list, slots);
        int s = list->length - 1;
        while (s >= 0 && slots[s].type == kHole) --s;
        if (s < 0) {
          r.push(Value{});
          return;
        }
        const Value v = slots[s];
        if (list->openLoops > 0) {
          r.removeAt(*list, s);
        } else {
          --list->length;
        }
        r.push(v);
        return;
      }
      case kMethodRemove:
        for (int s = 0; s < list->length; ++s) {
          if (slots[s].type != kHole && r.equal(slots[s], a[0])) {
            r.removeAt(*list, s);
            break;
          }
        }
        r.push(Value{});
        return;
      case kMethodRemoveAt: {
        const int s = slotOf(*list, slots, indexOf(r.number(a[0])));
        if (s >= 0) r.removeAt(*list, s);
        r.push(Value{});
        return;
      }
      case kMethodClear:
        if (list->openLoops > 0) {
          for (int s = 0; s < list->length; ++s) slots[s] = Value{kHole, 0};
          list->hasHoles = list->length > 0 ? 1 : list->hasHoles;
        } else {
          list->length = 0;
          list->hasHoles = 0;
        }
        r.push(Value{});
        return;
      case kMethodIndexOf:
      case kMethodIncludes: {
        int position = 0, found = -1;
        for (int s = 0; s < list->length && found < 0; ++s) {
          if (slots[s].type == kHole) continue;
          if (r.equal(slots[s], a[0])) found = position;
          ++position;
        }
        if (name == kMethodIncludes) {
          r.push(Value{kNumber, found >= 0 ? 1 : 0});
        } else {
          r.push(Value{kNumber, found * kOne});
        }
        return;
      }
      default:
        r.fail("lists have push, pop, remove, removeAt, clear, indexOf, includes and length");
    }
  }

  void forOfNext(int listLocal, int positionLocal, u16 done, u16& next) {
    const Value* held = local(listLocal);
    List* list = held != nullptr ? r.listOf(*held) : nullptr;
    if (list == nullptr) return r.fail(kNotList);
    Value* at = local(positionLocal);
    Value* slots = items(*list);
    const i32 position = at != nullptr ? at->payload : 0;
    if (at == nullptr || slots == nullptr || position < 0 || position > list->length) {
      next = done;
      return;
    }
    if (position == 0) ++list->openLoops;
    int s = position;
    while (s < list->length && slots[s].type == kHole) ++s;
    if (s >= list->length) {
      next = done;
      return;
    }
    *at = Value{kNumber, s + 1};
    r.push(slots[s]);
  }

  void forOfEnd(int listLocal) {
    const Value* held = local(listLocal);
    List* list = held != nullptr ? r.listOf(*held) : nullptr;
    if (list == nullptr) return;
    if (list->openLoops > 0) --list->openLoops;
    Value* slots = items(*list);
    if (list->openLoops == 0 && list->hasHoles && slots != nullptr) closeHoles(*list, slots);
  }
};

}  // namespace

void Run::run(u16 start, int locals, const Value* first) {
  interpret(start, locals, first);
  // No loop runs over a list once its run is over, also when the run failed or ran out of
  // budget inside one: every list still counted open is closed as a finished loop closes
  // it, so a later run finds its holes gone and its room back.
  if (machine == nullptr || machine->lists == nullptr) return;
  for (int k = 0; k < machine->program.listCount; ++k) {
    List& list = machine->lists[k];
    if (list.openLoops == 0 && list.hasHoles == 0) continue;
    list.openLoops = 0;
    Value* slots = itemsOf(*machine, list);
    if (list.hasHoles && slots != nullptr) closeHoles(list, slots);
  }
}

#if VK_THREADED
// Labels as values are an extension of both compilers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
#endif

void Run::interpret(u16 start, int locals, const Value* first) {
  count = 0;
  frameCount = 0;
  failed = 0;
  if (machine == nullptr) return;
  for (int i = 0; i < locals; ++i) {
    if (!push(i == 0 && first != nullptr ? *first : Value{})) return;
  }
  Machine& m = *machine;
  Engine e{*this, m};
  const Instruction* code = m.program.instructions;
  const int codeCount = code != nullptr ? m.program.instructionCount : 0;
  u16 at = start;
  // Each side spends its own budget; the side does not change during a run.
  i32& spent = screen ? m.screenSteps : m.sharedSteps;

  // The budget, the stack's count and the frame's base live in locals while the loop runs:
  // a value's type is a byte, and a byte store may alias anything, so held in memory they
  // would be reloaded after every push. Before the general path they go back where its
  // members read them, and come back after it.
  i32 steps = spent;
  i32 sp = count;
  u16 base = 0;
  Value* const stk = stack;
  const int globalCount = m.globals != nullptr ? m.program.globalCount : 0;

  // The list a value names when it has no holes, else null.
  const auto plainList = [&](const Value& v) -> List* {
    if (v.type != kList || v.payload < 0 || v.payload >= m.program.listCount ||
        m.lists == nullptr) {
      return nullptr;
    }
    List* list = &m.lists[v.payload];
    return list->hasHoles ? nullptr : list;
  };
  // A number result that lies at stk[top] once pushed, then the instruction at `then`: a
  // test or a store (with the jump back that mostly follows it) is done with it, each
  // counted when the budget has room for it; otherwise the result is pushed.
  const auto settle = [&](Num n, int top, u16 then) {
    if (then < codeCount && steps < kStepBudget) {
      const Instruction& t = code[then];
      if (t.op == kJumpIfFalse) {
        ++steps;
        sp = top;
        at = n != 0 ? static_cast<u16>(then + 1) : static_cast<u16>(t.c);
        return;
      }
      if (t.op == kStoreLocal) {
        ++steps;
        sp = top;
        const int to = base + t.b;
        if (to < sp) putNumber(&stk[to], n);
        at = static_cast<u16>(then + 1);
        if (at < codeCount && code[at].op == kJump && steps < kStepBudget) {
          ++steps;
          at = static_cast<u16>(code[at].c);
        }
        return;
      }
    }
    putNumber(&stk[top], n);
    sp = top + 1;
    at = then;
  };
  Instruction in{};
  u16 next = 0;
#if VK_THREADED
  // One entry for each operation and for 0, which stands for every byte outside them: the
  // operations done in place have their own code, everything else takes the general path.
  // A plain run's mask turns every operation into 0.
  static void* const kTable[kOpCount + 1] = {
      &&general,        &&op_kPushNumber,  &&op_kPushThing, &&general,
      &&op_kLoadGlobal, &&general,         &&op_kLoadLocal, &&op_kStoreLocal,
      &&general,        &&general,         &&general,       &&general,
      &&general,        &&general,         &&general,       &&op_kAdd,
      &&op_kSubtract,   &&op_kMultiply,    &&op_kDivide,    &&op_kModulo,
      &&op_kLess,       &&op_kLessOrEqual, &&op_kGreater,   &&op_kGreaterOrEqual,
      &&op_kEqual,      &&op_kNotEqual,    &&op_kJump,      &&op_kJumpIfFalse,
      &&general,        &&general,         &&op_kPop,       &&op_kDup,
      &&general,        &&op_kCall,        &&op_kReturn,    &&general,
      &&general,        &&op_kListGet,     &&op_kListSet,   &&general,
      &&general,        &&general,         &&general,       &&general,
      &&general};
  static_assert(kEnd == kOpCount);
  const u8 mask = plain ? 0 : 0xff;
#endif
#if VK_THREADED
  VK_NEXT();
#else
top:
  VK_FETCH();
  if (plain) goto general;
#endif
  switch (in.op) {
    VK_OP(kPushNumber)
    if (sp >= kStackValues) goto general;
    // A number as the right operand of the value on top, as in `x % 2 == 0`: done with
    // its operation as a whole while the budget has room for both steps.
    if (sp > 0 && stk[sp - 1].type == kNumber && at + 1 < codeCount && steps < kStepBudget) {
      Num n = 0;
      if (numberOperation(code[at + 1].op, stk[sp - 1].payload, in.c, n)) {
        ++steps;
        settle(n, sp - 1, static_cast<u16>(at + 2));
        VK_NEXT();
      }
    }
    putNumber(&stk[sp++], in.c);
    at = next;
    VK_NEXT();
    VK_OP(kPushThing)
    if (sp >= kStackValues) goto general;
    stk[sp++] = Value{kThing, in.c};
    at = next;
    VK_NEXT();
    VK_OP(kLoadGlobal) {
      if (sp >= kStackValues) goto general;
      const Value g = in.b < globalCount ? m.globals[in.b] : Value{};
      // A list's item by a local that holds a number, as in `xs[i]`: the load, the local
      // and the read as a whole while the budget, the code and the stack have room for
      // them; any other case is left to each step alone.
      if (g.type == kList && steps + 2 <= kStepBudget && at + 2 < codeCount &&
          sp + 2 <= kStackValues && code[at + 1].op == kLoadLocal && code[at + 2].op == kListGet) {
        const int slot = base + code[at + 1].b;
        const List* list = plainList(g);
        const Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
        if (slots != nullptr && slot < sp && stk[slot].type == kNumber) {
          const i32 k = indexOf(stk[slot].payload);
          if (k >= 0 && k < list->length) {
            stk[sp++] = slots[k];
          } else {
            putNumber(&stk[sp++], 0);
          }
          steps += 2;
          at = static_cast<u16>(at + 3);
          VK_NEXT();
        }
      }
      stk[sp++] = g;
      at = next;
      VK_NEXT();
    }
    VK_OP(kLoadLocal) {
      if (sp >= kStackValues) goto general;
      const int slot = base + in.b;
      const Value v = slot < sp ? stk[slot] : Value{};
      // With room in the budget and the code for the longest shape below, and on the stack
      // for both loads, no step of it needs checking on its own: the common case of the
      // careful path that follows, done with fewer tests.
      do {
        if (v.type != kNumber || steps + 4 > kStepBudget || at + 4 >= codeCount ||
            sp + 2 > kStackValues) {
          break;
        }
        const Instruction second = code[at + 1];
        Num w = 0;
        if (second.op == kPushNumber) {
          w = second.c;
        } else if (second.op == kLoadLocal) {
          stk[sp] = v;
          const int other = base + second.b;
          if (other <= sp) {
            if (stk[other].type != kNumber) break;
            w = stk[other].payload;
          }
        } else {
          break;
        }
        const u8 op = code[at + 2].op;
        Num n = 0;
        if (op == kAdd) {
          n = wrapAdd(v.payload, w);
        } else if (op == kLess) {
          n = v.payload < w;
        } else if (!numberOperation(op, v.payload, w, n)) {
          break;
        }
        const Instruction fourth = code[at + 3];
        // Set as a list's item, as in `xs[i] = i * 2`, in shared code, where the list has
        // no holes and the index is a number within the list or just past its end.
        if (fourth.op == kListSet && !screen && sp >= 2 && stk[sp - 1].type == kNumber) {
          List* list = plainList(stk[sp - 2]);
          Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
          const i32 k = indexOf(stk[sp - 1].payload);
          if (slots != nullptr && k >= 0 &&
              (k < list->length || (k == list->length && list->length < list->capacity))) {
            putNumber(&slots[k], n);
            if (k == list->length) ++list->length;
            steps += 3;
            sp -= 2;
            at = static_cast<u16>(at + 4);
            if (code[at].op == kJump) {
              ++steps;
              at = static_cast<u16>(code[at].c);
            }
            VK_NEXT();
          }
        }
        if (fourth.op == kJumpIfFalse) {
          steps += 3;
          at = n != 0 ? static_cast<u16>(at + 4) : static_cast<u16>(fourth.c);
          VK_NEXT();
        }
        if (fourth.op == kStoreLocal) {
          steps += 3;
          const int to = base + fourth.b;
          if (to < sp) putNumber(&stk[to], n);
          at = static_cast<u16>(at + 4);
          if (code[at].op == kJump) {
            ++steps;
            at = static_cast<u16>(code[at].c);
          }
          VK_NEXT();
        }
        steps += 2;
        putNumber(&stk[sp++], n);
        at = static_cast<u16>(at + 3);
        VK_NEXT();
      } while (false);
      // A local, a number or another local, and an operation on both, then often a test
      // or a store: the shape of nearly every condition, counter and sum. Done as a whole
      // while the budget, the code and the stack have room for each step, so every step is
      // counted and checked as if dispatched alone.
      if (v.type == kNumber && sp + 2 <= kStackValues && steps + 2 <= kStepBudget &&
          at + 2 < codeCount) {
        const Instruction& second = code[at + 1];
        Value w{kHole, 0};
        if (second.op == kPushNumber) {
          w = Value{kNumber, second.c};
        } else if (second.op == kLoadLocal) {
          // A local read past the count sees the first one's value, as it would.
          stk[sp] = v;
          const int other = base + second.b;
          w = other <= sp ? stk[other] : Value{};
        }
        Num n = 0;
        if (w.type == kNumber && numberOperation(code[at + 2].op, v.payload, w.payload, n)) {
          steps += 2;
          settle(n, sp, static_cast<u16>(at + 3));
          VK_NEXT();
        }
      }
      stk[sp++] = v;
      at = next;
      VK_NEXT();
    }
    VK_OP(kStoreLocal) {
      const Value v = sp > 0 ? stk[--sp] : Value{};
      const int slot = base + in.b;
      if (slot < sp) stk[slot] = v;
      at = next;
      VK_NEXT();
    }
    VK_OP(kAdd)
    VK_OP(kSubtract)
    VK_OP(kMultiply)
    VK_OP(kDivide)
    VK_OP(kModulo)
    VK_OP(kLess)
    VK_OP(kLessOrEqual)
    VK_OP(kGreater)
    VK_OP(kGreaterOrEqual)
    VK_OP(kEqual)
    VK_OP(kNotEqual) {
      if (sp < 2 || stk[sp - 1].type != kNumber || stk[sp - 2].type != kNumber) goto general;
      Num n = 0;
      numberOperation(in.op, stk[sp - 2].payload, stk[sp - 1].payload, n);
      // With its test or store, as after a list's item or a call: `s += xs[i]`.
      settle(n, sp - 2, next);
      VK_NEXT();
    }
    VK_OP(kJump)
    at = static_cast<u16>(in.c);
    VK_NEXT();
    VK_OP(kJumpIfFalse)
    if (sp < 1 || stk[sp - 1].type != kNumber) goto general;
    --sp;
    at = stk[sp].payload != 0 ? next : static_cast<u16>(in.c);
    VK_NEXT();
    VK_OP(kCall) {
      // The general path takes what fails or would fill the stack.
      const Function* f = m.program.functions != nullptr && in.b < m.program.functionCount
                              ? &m.program.functions[in.b]
                              : nullptr;
      if (f == nullptr || in.a != f->parameters || frameCount >= kMaxFrames) goto general;
      const int added = f->locals > f->parameters ? f->locals - f->parameters : 0;
      if (sp + added > kStackValues) goto general;
      frames[frameCount++] = Frame{next, base};
      const int top = sp;
      for (int i = 0; i < added; ++i) putNumber(&stk[sp++], 0);
      base = static_cast<u16>(top > in.a ? top - in.a : 0);
      at = f->first;
      VK_NEXT();
    }
    VK_OP(kReturn) {
      // The general path ends a run that returns from its outermost code.
      if (frameCount == 0) goto general;
      const int taken = in.a == 1 && sp > 0 ? 1 : 0;
      const int left = base < sp - taken ? base : sp - taken;
      if (left >= kStackValues) goto general;
      const Value result = taken ? stk[sp - 1] : Value{};
      const Frame f = frames[--frameCount];
      sp = left;
      stk[sp++] = result;
      at = f.returnTo;
      base = f.base;
      VK_NEXT();
    }
    VK_OP(kPop)
    if (sp > 0) --sp;
    at = next;
    VK_NEXT();
    VK_OP(kDup)
    if (sp < 1 || sp >= kStackValues) goto general;
    stk[sp] = stk[sp - 1];
    ++sp;
    at = next;
    VK_NEXT();
    VK_OP(kListGet) {
      // An item of a list without holes by a number; the rest takes the general path.
      if (sp < 2 || stk[sp - 1].type != kNumber) goto general;
      const List* list = plainList(stk[sp - 2]);
      const Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
      if (slots == nullptr) goto general;
      const i32 k = indexOf(stk[sp - 1].payload);
      --sp;
      stk[sp - 1] = k >= 0 && k < list->length ? slots[k] : Value{};
      at = next;
      VK_NEXT();
    }
    VK_OP(kListSet) {
      // A value that needs no keeping set or appended by a number, in shared code, on a
      // list without holes; what fails or keeps words takes the general path.
      if (sp < 3 || screen || stk[sp - 2].type != kNumber || stk[sp - 1].type == kWords) {
        goto general;
      }
      List* list = plainList(stk[sp - 3]);
      Value* slots = list != nullptr ? itemsOf(m, *list) : nullptr;
      if (slots == nullptr) goto general;
      const i32 k = indexOf(stk[sp - 2].payload);
      if (k >= 0 && k < list->length) {
        slots[k] = stk[sp - 1];
      } else if (k == list->length && list->length < list->capacity) {
        slots[list->length++] = stk[sp - 1];
      } else {
        goto general;
      }
      sp -= 3;
      at = next;
      VK_NEXT();
    }
    default:
      goto general;
  }

general:
  // The general path.
  count = sp;
  spent = steps;
  e.base = base;
  switch (in.op) {
    case kPushNumber:
      push(Value{kNumber, in.c});
      break;
    case kPushThing:
      push(Value{kThing, in.c});
      break;
    case kPushWords:
      push(Value{kWords, in.c >= 0 ? in.c : 0});
      break;
    case kLoadGlobal:
      push(in.b < m.program.globalCount && m.globals != nullptr ? m.globals[in.b] : Value{});
      break;
    case kStoreGlobal: {
      if (screen && !e.screenOwned(in.b)) {
        fail(kShared);
        break;
      }
      const Value kept = keep(e.take());
      if (!failed && in.b < m.program.globalCount && m.globals != nullptr) {
        m.globals[in.b] = kept;
      }
      break;
    }
    case kLoadLocal: {
      const Value* v = e.local(in.b);
      push(v != nullptr ? *v : Value{});
      break;
    }
    case kStoreLocal: {
      const Value v = e.take();
      if (Value* slot = e.local(in.b)) *slot = v;
      break;
    }
    case kGetProperty: {
      const i32 item = in.b != 0 ? indexOf(number(e.take())) : in.a;
      const Value t = e.take();
      const Value v = property(t, static_cast<u32>(in.c), item);
      if (!failed) push(v);
      break;
    }
    case kSetProperty: {
      const Value v = e.take();
      const i32 item = in.b != 0 ? indexOf(number(e.take())) : in.a;
      const Value t = e.take();
      setProperty(t, static_cast<u32>(in.c), item, v);
      break;
    }
    case kSetPropertyItems: {
      Value items[kMaxPropertyItem + 1];
      e.arguments(in.a, items, kMaxPropertyItem + 1);
      const Value t = e.take();
      for (int k = 0; k < in.a && k <= kMaxPropertyItem && !failed; ++k) {
        setProperty(t, static_cast<u32>(in.c), k, items[k]);
      }
      break;
    }
    case kPushSeconds:
      push(Value{kNumber, space != nullptr ? parts::secondsIn(*space) : 0});
      break;
    case kPushTicks:
      push(Value{kNumber, space != nullptr ? static_cast<i32>(space->tick % 500000) * kOne : 0});
      break;
    case kNegate:
      push(Value{kNumber, wrapNeg(number(e.take()))});
      break;
    case kNot:
      push(Value{kNumber, truth(*this, e.take()) ? 0 : 1});
      break;
    case kAdd: {
      const Value y = e.take();
      const Value x = e.take();
      e.add(x, y);
      break;
    }
    case kSubtract:
    case kMultiply:
    case kDivide:
    case kModulo:
    case kLess:
    case kLessOrEqual:
    case kGreater:
    case kGreaterOrEqual: {
      const Num q = number(e.take());
      const Num p = number(e.take());
      Num n = 0;
      numberOperation(in.op, p, q, n);
      push(Value{kNumber, n});
      break;
    }
    case kEqual:
    case kNotEqual: {
      const Value y = e.take();
      const Value x = e.take();
      const bool same = equal(x, y);
      push(Value{kNumber, (in.op == kEqual) == same ? 1 : 0});
      break;
    }
    case kJump:
      next = static_cast<u16>(in.c);
      break;
    case kJumpIfFalse:
      if (!truth(*this, e.take())) next = static_cast<u16>(in.c);
      break;
    case kAndJump:
    case kOrJump: {
      const bool t = count > 0 && truth(*this, stack[count - 1]);
      if (t == (in.op == kOrJump)) {
        if (count == 0) push(Value{});
        next = static_cast<u16>(in.c);
      } else {
        e.take();
      }
      break;
    }
    case kPop:
      e.take();
      break;
    case kDup:
      push(count > 0 ? stack[count - 1] : Value{});
      break;
    case kDupTwo: {
      const Value x = count > 1 ? stack[count - 2] : Value{};
      const Value y = count > 0 ? stack[count - 1] : Value{};
      if (push(x)) push(y);
      break;
    }
    case kCall:
      e.call(in.a, in.b, next);
      break;
    case kReturn:
      if (!e.leave(in.a == 1, next)) return;
      break;
    case kBuiltin: {
      Value a[kMaxArguments];
      e.arguments(in.b, a, kMaxArguments);
      builtin(in.a, a, in.b);
      break;
    }
    case kListMethod:
      e.listMethod(in.b, static_cast<u32>(in.c));
      break;
    case kListGet:
      e.listGet();
      break;
    case kListSet:
      e.listSet();
      break;
    case kForOfNext:
      e.forOfNext(in.a, in.b, static_cast<u16>(in.c), next);
      break;
    case kForOfEnd:
      e.forOfEnd(in.a);
      break;
    case kServerCall: {
      Value a[kMaxArguments];
      e.arguments(in.b, a, kMaxArguments);
      serverCall(in.b < kMaxArguments ? in.b : kMaxArguments, in.c, a);
      break;
    }
    case kWorldGet:
      worldGet(in.a, in.c);
      break;
    case kWorldSet:
      if (screen) {
        fail(kShared);
        break;
      }
      worldSet(in.a, in.c, e.take());
      break;
    case kEnd:
      return;
    default:
      fail("a step the machine doesn't know");
      return;
  }
  if (failed) return;
  sp = count;
  base = e.base;
  at = next;
  VK_NEXT();
outOfBudget:
  spent = kStepBudget + 1;
  count = sp;
  fail("too much in one tick (a loop that doesn't end?)");
  if (!screen) m.stop = 1;
  return;
finished:
  spent = steps;
  count = sp;
}

#if VK_THREADED
#pragma GCC diagnostic pop
#endif

}  // namespace vk::script
