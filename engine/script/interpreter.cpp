// The interpreter: `Run::run` carries out a program's instructions on the run's stack, with
// the tick's budget, function frames, list operations and for...of loops. The machine's step
// calls it once for the top level and once for each handler that is due.
//
// Programs come from the compiler, but no instruction stream, whatever its operands, may
// read or write outside the machine's areas: an operand past its area reads 0 and writes
// nothing, a local past the stack's count reads 0, and a jump past the end ends the run.

#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"

namespace vk::script {

namespace {

using namespace literals;

// List methods are matched by the hash of their name, carried in the instruction's third operand.
constexpr u32 kMethodPush = "push"_h;
constexpr u32 kMethodPop = "pop"_h;
constexpr u32 kMethodRemove = "remove"_h;
constexpr u32 kMethodRemoveAt = "removeAt"_h;
constexpr u32 kMethodClear = "clear"_h;
constexpr u32 kMethodIndexOf = "indexOf"_h;
constexpr u32 kMethodIncludes = "includes"_h;
// listMethod refuses a call with more arguments than this.
constexpr int kMaxMethodArguments = 3;

constexpr char kInterpreterShared[] = "screen { } code can't change what's shared";
constexpr char kNotList[] = "that isn't a list";

// A thing or a list is true even when empty, words are true when they have a character, and any
// other type, the empty Value included, is false.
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

// Keeps a list's non-hole slots in order at its front.
void closeHoles(List& list, Value* slots) {
  int kept = 0;
  for (int s = 0; s < list.length; ++s) {
    if (slots[s].type != kHole) slots[kept++] = slots[s];
  }
  // The order is kept: [A, hole, B] becomes [A, B] with length 2.
  list.length = static_cast<u16>(kept);
  list.hasHoles = 0;
}

}  // namespace

// A zero divisor gives 0 instead of failing.
Num quotient(Num p, Num q) {
  return q == 0 ? 0 : divNum(p, q);
}

Num remainder(Num p, Num q) {
  // A dividend of 0 or more over a divisor from 1 to 0x7ffff: the quotient's fraction is
  // below one, so it rounds down to the whole quotient and what is left is the plain
  // remainder, found without the quotient's two 64-bit divisions.
  if (p >= 0 && q >= kOne && q <= 0x7ffff) return p % q;
  // Only reached when the fast path above did not apply.
  if (q == 0) return 0;
  // d is the quotient with its low 12 bits cleared, its whole part; what is left is p minus q·d,
  // shifted back by 12.
  const i64 d = quotient(p, q) & ~i64{0xfff};
  return low32(static_cast<i64>(p) - ((static_cast<i64>(q) * d) >> 12));
}

namespace {

// The interpreter's private state for one run: where locals start and the areas it reads.
struct Engine {
  Run& r;
  Machine& m;
  // Where the current frame's locals start; call() and leave() change it, and general() copies it
  // back after each step.
  u16 base = 0;

  // An empty stack gives an empty Value rather than failing.
  Value take() { return r.count > 0 ? r.stack[--r.count] : Value{}; }

  // Takes `n` arguments off the stack into `out`, first argument first; only the first
  // `room` are kept, and arguments missing below the stack's bottom read as number 0.
  void arguments(int n, Value* out, int room) {
    for (int i = 0; i < room; ++i) out[i] = Value{};
    // With count 5, n 2 and room 3: bottom is 3, out gets stack[3] and stack[4], and count becomes
    // 3.
    const int bottom = r.count - n;
    for (int i = 0; i < n && i < room; ++i) {
      if (bottom + i >= 0) out[i] = r.stack[bottom + i];
    }
    r.count = bottom > 0 ? bottom : 0;
  }

  // A local at or past the stack's top is null, so a step naming it reads 0 and writes nothing.
  Value* local(int b) {
    const int at = base + b;
    return at < r.count ? &r.stack[at] : nullptr;
  }

  Value* items(const List& list) { return itemsOf(m, list); }

  // One bit per global, 64 to a word: global 70 is bit 6 of word 1.
  bool screenOwned(int global) const {
    return global >= 0 && global < m.program.globalCount && global < kMaxGlobals &&
           ((m.program.screenGlobals[global >> 6] >> (global & 63)) & 1) != 0;
  }

  // Screen code may change only a list whose declaring global it owns.
  bool mayChange(const Value& l) {
    // Shared code may change any list; a value that isn't a list passes here and the caller
    // refuses it.
    if (!r.screen || r.listOf(l) == nullptr) return true;
    // A list value's payload is its index, which also finds its declaration.
    const ListDeclaration* d = m.program.lists != nullptr ? &m.program.lists[l.payload] : nullptr;
    if (d != nullptr && screenOwned(d->global)) return true;
    r.fail(kInterpreterShared);
    return false;
  }

  // The slot of the k-th item, counting only non-hole slots when the list has holes; -1.
  int slotOf(const List& list, const Value* slots, i32 k) {
    if (k < 0) return -1;
    if (!list.hasHoles) return k < list.length ? k : -1;
    // For slots [A, hole, B], k = 1 passes A, skips the hole and returns slot 2.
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
    // Words on either side join as text, a number turned into its text; otherwise the two numbers
    // add with wrapping.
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
    // An unknown function takes its arguments off and gives an empty Value, without failing.
    if (m.program.functions == nullptr || function >= m.program.functionCount) {
      Value ignored[1];
      this->arguments(arguments, ignored, 0);
      r.push(Value{});
      return;
    }
    const Function& f = m.program.functions[function];
    if (arguments != f.parameters) return r.fail("a function given the wrong number of things");
    if (r.frameCount >= kMaxFrames) return r.fail("calls too deep (at most 16)");
    // The frame keeps where to continue and the caller's base, for leave() to restore.
    r.frames[r.frameCount++] = Run::Frame{next, base};
    const int top = r.count;
    // Locals past the parameters start empty on top of the arguments.
    for (int i = f.parameters; i < f.locals; ++i) {
      if (!r.push(Value{})) return;
    }
    // With count 5, two arguments and four locals: two empties take count to 7 and base is 3, so
    // locals 0 and 1 are the arguments.
    base = static_cast<u16>(top > arguments ? top - arguments : 0);
    next = f.first;
  }

  // False when the run ends: a return with no frame open.
  bool leave(bool withValue, u16& next) {
    // The result is taken before the stack is cut back to base.
    const Value result = withValue ? take() : Value{};
    if (r.frameCount == 0) return false;
    // Cutting back to base drops the callee's arguments and locals along with anything above them.
    if (base < r.count) r.count = base;
    const Run::Frame f = r.frames[--r.frameCount];
    next = f.returnTo;
    base = f.base;
    r.push(result);
    return true;
  }

  // The index is the whole part of the number; a missing item gives an empty Value.
  void listGet() {
    const i32 k = wholeOf(r.number(take()));
    const Value l = take();
    List* list = r.listOf(l);
    if (list == nullptr) return r.fail(kNotList);
    Value* slots = items(*list);
    const int s = slots != nullptr ? slotOf(*list, slots, k) : -1;
    r.push(s >= 0 ? slots[s] : Value{});
  }

  void listSet() {
    const Value v = take();
    const i32 k = wholeOf(r.number(take()));
    const Value l = take();
    List* list = r.listOf(l);
    if (list == nullptr) return r.fail(kNotList);
    if (!mayChange(l)) return;
    Value* slots = items(*list);
    if (slots == nullptr) return r.fail("past a list's end");
    const int s = slotOf(*list, slots, k);
    if (s >= 0) {
      // keep() runs before the write, which happens only if it did not fail.
      const Value kept = r.keep(v);
      if (!r.failed) slots[s] = kept;
      return;
    }
    // Only the slot just past the last item appends: with three items, index 3 adds a fourth while
    // capacity allows, and index 4 fails.
    if (k != itemCount(*list, slots) || list->length >= list->capacity) {
      return r.fail("past a list's end");
    }
    const Value kept = r.keep(v);
    if (!r.failed) slots[list->length++] = kept;
  }

  void listMethod(int n, u32 name) {
    if (n > kMaxMethodArguments) return r.fail("too many things given to a list's method");
    Value a[kMaxMethodArguments];
    // The arguments come off first, leaving the list as the value beneath them.
    arguments(n, a, kMaxMethodArguments);
    const Value l = take();
    // Only the changing methods need mayChange; indexOf and includes read any list.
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
        // push gives the new item count as a number.
        r.push(Value{kNumber, itemCount(*list, slots) * kOne});
        return;
      }
      case kMethodPop: {
        // With no loop open, holes close first so the last slot is the last item; inside a loop
        // the item is taken through removeAt instead of shortening the list.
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
          // Only the first equal item is removed.
          if (slots[s].type != kHole && r.equal(slots[s], a[0])) {
            r.removeAt(*list, s);
            break;
          }
        }
        r.push(Value{});
        return;
      case kMethodRemoveAt: {
        const int s = slotOf(*list, slots, wholeOf(r.number(a[0])));
        if (s >= 0) r.removeAt(*list, s);
        r.push(Value{});
        return;
      }
      case kMethodClear:
        // While a loop is open, every slot becomes a hole, so the loop's position stays valid and
        // it finds no more items; the holes close when the last loop ends.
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
        // position counts only real items, the same index listGet would use.
        int position = 0, found = -1;
        for (int s = 0; s < list->length && found < 0; ++s) {
          if (slots[s].type == kHole) continue;
          if (r.equal(slots[s], a[0])) found = position;
          ++position;
        }
        if (name == kMethodIncludes) {
          // includes pushes payload 1 or 0, as kNot and kEqual do.
          r.push(Value{kNumber, found >= 0 ? 1 : 0});
        } else {
          // indexOf gives -kOne when nothing is found.
          r.push(Value{kNumber, found * kOne});
        }
        return;
      }
      default:
        r.fail("lists have push, pop, remove, removeAt, clear, indexOf, includes and length");
    }
  }

  // The position local holds the slot just after the last item given, starting at 0, as a plain
  // count rather than a Num.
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
    // The first step opens a loop on the list, so changes during it leave holes instead of moving
    // items.
    if (position == 0) ++list->openLoops;
    // For slots [A, hole, B]: position 0 gives A and stores 1; position 1 skips the hole, gives B
    // and stores 3; position 3 is past the items and jumps to done.
    int s = position;
    while (s < list->length && slots[s].type == kHole) ++s;
    if (s >= list->length) {
      next = done;
      return;
    }
    *at = Value{kNumber, s + 1};
    r.push(slots[s]);
  }

  // The last open loop to end closes the list's holes.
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

void Run::interpret(u16 start, int locals, const Value* first) {
  // Each run starts with an empty stack, no frames and no failure.
  count = 0;
  frameCount = 0;
  failed = 0;
  if (machine == nullptr) return;
  for (int i = 0; i < locals; ++i) {
    // Local 0 may start as *first and the rest start empty; a full stack ends the run before any
    // step.
    if (!push(i == 0 && first != nullptr ? *first : Value{})) return;
  }
  // Unless plain is set, the decoded path runs instead.
  if (!plain) return interpretDecoded(start);
  // The general path alone, one step at a time: the record every faster way is held to.
  const Program& p = machine->program;
  const int codeCount = p.instructions != nullptr ? p.instructionCount : 0;
  // Each side spends its own budget; the side does not change during a run.
  i32& spent = screen ? machine->screenSteps : machine->sharedSteps;
  u16 at = start;
  u16 base = 0;
  for (;;) {
    // The budget is checked and spent before each step, also for the step that finds the code's
    // end.
    if (spent >= kStepBudget) return outOfBudget();
    ++spent;
    // Running off the end of the code ends the run without failing.
    if (at >= codeCount) return;
    u16 next = static_cast<u16>(at + 1);
    if (!general(p.instructions[at], next, base)) return;
    at = next;
  }
}

// The count is set past the budget, so a later run on this side stops at its first step until the
// count is reset.
void Run::outOfBudget() {
  (screen ? machine->screenSteps : machine->sharedSteps) = kStepBudget + 1;
  fail("too much in one tick (a loop that doesn't end?)");
  // Only shared code running out stops the machine; screen code only fails.
  if (!screen) machine->stop = 1;
}

bool Run::general(const Instruction& in, u16& next, u16& base) {
  Machine& m = *machine;
  // Built for each step with the frame's base, which is copied back at the end.
  Engine e{*this, m, base};
  switch (in.op) {
    case kPushNumber:
      push(Value{kNumber, in.c});
      break;
    case kPushThing:
      push(Value{kThing, in.c});
      break;
    case kPushWords:
      // A negative word offset reads as offset 0.
      push(Value{kWords, in.c >= 0 ? in.c : 0});
      break;
    case kLoadGlobal:
      push(in.b < m.program.globalCount && m.globals != nullptr ? m.globals[in.b] : Value{});
      break;
    case kStoreGlobal: {
      // Screen code may store only into globals it owns; the check comes before the value is
      // taken.
      if (screen && !e.screenOwned(in.b)) {
        fail(kInterpreterShared);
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
      // With b set, the item index was pushed after the thing and comes off first; otherwise it is
      // the constant a.
      const i32 item = in.b != 0 ? wholeOf(number(e.take())) : in.a;
      const Value t = e.take();
      const Value v = property(t, static_cast<u32>(in.c), item);
      if (!failed) push(v);
      break;
    }
    case kSetProperty: {
      const Value v = e.take();
      const i32 item = in.b != 0 ? wholeOf(number(e.take())) : in.a;
      const Value t = e.take();
      setProperty(t, static_cast<u32>(in.c), item, v);
      break;
    }
    case kSetPropertyItems: {
      Value items[kMaxPropertyItem + 1];
      // in.a values, item 0 deepest; more than kMaxPropertyItem + 1 are taken off but only that
      // many are set.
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
      // The tick is kept below 500000 before scaling into a Num.
      push(Value{kNumber, space != nullptr ? static_cast<i32>(space->tick % 500000) * kOne : 0});
      break;
    case kNegate:
      push(Value{kNumber, wrapNeg(number(e.take()))});
      break;
    case kNot:
      // Pushes payload 1 or 0, not kOne.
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
      // The right operand is popped first.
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
      // Pushes 1 when the outcome matches the operation asked: kNotEqual on different values gives
      // 1.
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
      // kOrJump jumps on a true value and kAndJump on a false one, leaving that value as the
      // result; otherwise it is popped and the right side runs. An empty stack counts as false and
      // gets an empty Value pushed when jumping.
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
      // a = 1 returns with a value; a return with no frame open ends the run.
      if (!e.leave(in.a == 1, next)) return false;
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
      // The count passed on is clamped to kMaxArguments, the most a holds.
      serverCall(in.b < kMaxArguments ? in.b : kMaxArguments, in.c, a);
      break;
    }
    case kWorldGet:
      worldGet(in.a, in.c);
      break;
    case kWorldSet:
      if (screen) {
        fail(kInterpreterShared);
        break;
      }
      worldSet(in.a, in.c, e.take());
      break;
    case kEnd:
      // kEnd ends the run without failing.
      return false;
    default:
      fail("a step the machine doesn't know");
      return false;
  }
  // call() and leave() may have moved the base.
  base = e.base;
  // Any failure during the step ends the run.
  return failed == 0;
}

}  // namespace vk::script
