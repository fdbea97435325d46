// The interpreter's record for one run of a script's code, and what a run does with words,
// lists, things and their properties. The machine's step makes one for each run; nothing
// outside this folder includes it but the tests and benchmarks, which drive its members on
// a prepared machine in a loaded scene.
#pragma once

#include "engine/core/props.h"
#include "engine/script/script.h"
#include "engine/script/words.h"

namespace vk::script {

constexpr int kStackValues = 256;
constexpr int kMaxFrames = 16;
constexpr int kMaxCopies = 64;      // copy slots of one template
constexpr int kMaxArguments = 8;    // arguments a built-in reads
constexpr i32 kStepBudget = 20000;  // operations of one side in one tick

// Words references select one of three areas by their range.
constexpr i32 kKeptLeast = -65535;     // kept words: -65535..-1
constexpr i32 kScratchFirst = -65536;  // scratch words: -65536 and below

// The bytes of a words value, always inside its area; empty words have length 0.
struct Words {
  const u8* bytes = nullptr;
  int length = 0;
};

// The bytes of a words reference of the machine, always inside the area it names: the
// program's words, the kept words or the scratch words; empty words otherwise.
Words wordsOf(const Machine& machine, i32 reference);

// The quotient of two numbers computed in 64 bits, its low 32 bits kept; 0 for a zero
// divisor. The floored remainder takes the quotient rounded down to a whole number d and
// gives p - q * d; 0 for a zero divisor.
Num quotient(Num p, Num q);
Num remainder(Num p, Num q);

// The id of the copy in slot n of a template, alike on every screen.
u32 copyId(u32 templateId, u32 slot);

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

// The whole part of a list's index, rounded toward minus infinity.
inline i32 wholeOf(Num n) {
  return n >> 12;
}

// The items of a list, or null when its record does not lie inside the machine's items.
inline Value* itemsOf(Machine& m, const List& list) {
  if (m.listItems == nullptr || u32{list.first} + list.capacity > m.program.listItems ||
      list.length > list.capacity) {
    return nullptr;
  }
  return m.listItems + list.first;
}

struct Run {
  struct Frame {
    u16 returnTo = 0;
    u16 base = 0;
  };

  Machine* machine = nullptr;
  Space* space = nullptr;
  Entity* entity = nullptr;  // the script's own thing, what `self` and id 0 name
  char* problem = nullptr;   // may be null
  i32 problemSize = 0;       // terminator included
  // Only the values below `count` are ever read: every run starts with an empty stack, so a
  // new record leaves the stack's memory as it finds it rather than clearing 2 KB.
  union {
    Value stack[kStackValues];
  };
  i32 count = 0;
  Frame frames[kMaxFrames];
  i32 frameCount = 0;
  u8 failed = 0;
  u8 screen = 0;  // 1 while code written in screen { } runs
  // Set by the tests that compare the decoded steps with the general path, which then does
  // every operation.
  u8 plain = 0;
  // Where the two properties last read or written as numbers were found, so that
  // `b.turn += 1` finds "turn" once and `o.total = o.total + o.step` finds each of its two
  // once; each trusted only as long as its buffer's layout holds.
  PropHint hints[2];

  // Where the two things last found by id lay in the scene's slots. A slot is trusted only
  // while it lies below the scene's count and holds that id live: a live slot is the one
  // `Space::find` gives for its id (an id is made again only once its slot is dead, and a
  // dead slot stays dead), so a thing deleted, its slot made again under another id, the
  // scene restored or loaded again, all send the lookup back to `find`.
  struct Found {
    const Space* space = nullptr;
    u32 id = 0;
    i32 slot = 0;
  };
  Found found[2];

  // The hint kept for a property name: the one already taken for it, else the older one,
  // emptied and made the newer.
  PropHint& hintFor(u32 name) {
    if (hints[0].key == name) return hints[0];
    if (hints[1].key != name) {
      hints[1] = hints[0];
      hints[0] = PropHint{};
      return hints[0];
    }
    return hints[1];
  }

  Run() {}

  // Runs code from `start` until it ends, fails or spends the tick's budget; `locals`
  // values start the stack, the first of them *first when given, the rest number 0.
  void run(u16 start, int locals, const Value* first);
  // The instructions of `run`, which then closes the lists its loops left open.
  void interpret(u16 start, int locals, const Value* first);
  // The instructions from `start` on the stack as it stands, with the operations decoded
  // ahead (see decoded.cpp); every step counted, checked and done as the general path does.
  void interpretDecoded(u16 start);
  // One instruction by the general path on the stack as it stands and the frame at `base`;
  // `next` is where the code goes on. False when the run ends there: it failed, returned from
  // its outermost code or reached the end.
  bool general(const Instruction& in, u16& next, u16& base);
  // The run has spent the tick's budget: it fails, and shared code stops the tick's runs.
  void outOfBudget();
  // Built-in `row` on `count` arguments (the first `kMaxArguments` of them read); pushes
  // its one result.
  void builtin(int row, const Value* arguments, int count);
  // A call written to the scene's outbox for the service, named by constant words.
  void serverCall(int count, i32 name, const Value* arguments);
  // world.NAME (saved 0) or saved.NAME (saved 1), NAME being constant words.
  void worldGet(int saved, i32 name);
  void worldSet(int saved, i32 name, const Value& v);

  // False, with the run failed, when the stack is full. Inline: every operation pushes.
  bool push(const Value& v) {
    if (count >= kStackValues) return stackFull();
    stack[count++] = v;
    return true;
  }
  bool stackFull();
  // The first failure of a tick reaches the problem text; every failure stops the run.
  void fail(const char* message, const char* more = nullptr);

  // ---- Words and lists ---------------------------------------------------------------
  // The one way from a reference to bytes: empty unless the entry's length and bytes lie
  // wholly inside its area (the program's words, the kept words or the scratch words).
  Words words(i32 reference) const;
  // New words in scratch: a then b, at most 256 bytes.
  Value scratchWord(const u8* a, int aLength, const u8* b, int bLength);
  // The value, with scratch words moved to the kept words so they outlive the run.
  Value keep(const Value& v);
  // The value's text: words in place, a number written into the buffer, else empty.
  const u8* asWords(const Value& v, char (&buffer)[kNumberTextBytes], int& length) const;
  bool equal(const Value& a, const Value& b) const;
  // Takes slot `index` out of the list, or leaves a hole while a loop runs over it.
  void removeAt(List& list, int index);
  // A value as a number: a thing is its number (a drive's result), words and lists are 0.
  Num number(const Value& v) const { return v.type == kNumber ? v.payload : otherNumber(v); }
  Num otherNumber(const Value& v) const;
  // The list a value names, or null when it names none.
  List* listOf(const Value& v) const;

  // ---- Things ------------------------------------------------------------------------
  // The live thing of that id, as `Space::find` gives it, or null: the newer place found
  // first, and only past it the older place and the scene's lookup (`thingAgain`).
  Entity* thingOf(u32 id);
  Entity* thingAgain(u32 id);
  Value property(const Value& target, u32 name, i32 item);
  void setProperty(const Value& target, u32 name, i32 item, const Value& v);
  // The number `property` gives for a thing's numbers record, item by a fixed number: false,
  // having changed nothing but where properties and things were last found, where `property`
  // would give words, look for a player or need a thing that is not there.
  bool numberOf(const Value& target, u32 name, u8 item, Num& out);
  // What `setProperty` does with a number to an item of a numbers record of at most four that
  // keeps its size; false, having written nothing, for any other write.
  bool setNumberOf(const Value& target, u32 name, u8 item, Num value);
  Value make(const Value& target);
  bool copyOf(const Entity& model, u32 id, bool makeIt);
  void remove(const Value& target);
  Vec3 whereIs(u32 id) const;
  bool move(u32 id, Vec3 step, Num radius);
  static Num noise(Num x);
  static Num atan2Turns(Num y, Num x);
  // The entity id a thing value names: 0 stands for the script's own thing.
  u32 idOf(const Value& thing) const {
    const u32 id = static_cast<u32>(thing.payload);
    return id == 0 && entity != nullptr ? entity->id : id;
  }
};

}  // namespace vk::script
