// Expressions of the script compiler: the precedence levels, the null rules, primaries and
// names, calls of the script's own functions, and the places that statements read, write and
// update. Statements and the top level call `expression` and `chain`.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/script/compiler.h"

namespace vk::script {

using namespace literals;

namespace {

// One operator of a precedence level: its text as the token shows it, and the instruction emitted
// after both operands.
struct Binary {
  const char* text;
  u8 op;
};
constexpr Binary kComparisons[] = {
    {"<", kLess},
    {"<=", kLessOrEqual},
    {">", kGreater},
    {">=", kGreaterOrEqual},
};
constexpr Binary kSums[] = {
    {"+", kAdd},
    {"-", kSubtract},
};
constexpr Binary kProducts[] = {
    {"*", kMultiply},
    {"/", kDivide},
    {"%", kModulo},
};

// The operation of the current token among a level's operators, or 0.
template <int N>
u8 operatorHere(const Compiler& c, const Binary (&table)[N]) {
  for (const Binary& b : table) {
    if (c.is(b.text)) return b.op;
  }
  return 0;
}

// Bytes a name may hold, '$' and digits included; used to tell a hyphen inside a name from a
// minus.
bool nameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

}  // namespace

// ---- Precedence levels -------------------------------------------------------------------

bool Compiler::expression() {
  if (failed) return false;
  // Only this level counts depth, and parentheses, arguments and ternary branches each re-enter
  // it, so deep nesting fails here instead of recursing further.
  if (depth >= kMaxExpressionDepth) {
    fail("too deep");
    return false;
  }
  ++depth;
  conjunction();
  // kOrJump is patched to the end of the right side. The interpreter jumps with a true left value
  // left on the stack and otherwise drops it, so "0 || 5" gives 5 and "3 || x" gives 3 without
  // reading x.
  while (!failed && is("||")) {
    const u16 jump = emit(kOrJump, 0, 0, 0);
    next();
    conjunction();
    patch(jump, instructionCount);
  }
  // "?" is tried only after the whole "||" chain, so "a || b ? c : d" tests a || b; both branches
  // are full expressions, so ternaries nest on either side.
  if (!failed && accept("?")) {
    const u16 otherwise = emit(kJumpIfFalse, 0, 0, 0);
    expression();
    const u16 over = emit(kJump, 0, 0, 0);
    // Without the ":" the compile has failed, so the unpatched jumps are never run.
    if (expect(":", "a ? without its :")) {
      patch(otherwise, instructionCount);
      expression();
      patch(over, instructionCount);
    }
  }
  --depth;
  return !failed;
}

// kAndJump jumps the same way on a false left value, so "0 && x" gives 0 without reading x.
bool Compiler::conjunction() {
  equality();
  while (!failed && is("&&")) {
    const u16 jump = emit(kAndJump, 0, 0, 0);
    next();
    equality();
    patch(jump, instructionCount);
  }
  return !failed;
}

// A side that is exactly the one instruction of a null is taken back out, so comparing with
// null becomes the truth of the other side.
bool Compiler::equality() {
  // start marks where this level's code begins, to tell whether the left side is the lone null
  // push.
  const u16 start = instructionCount;
  comparison();
  bool first = true;
  while (!failed) {
    bool equal;
    if (is("==") || is("===")) {
      equal = true;
    } else if (is("!=") || is("!==")) {
      equal = false;
    } else {
      break;
    }
    next();
    bool leftNull = false;
    // Only the first left side can be null: later left sides are the result of the previous
    // comparison.
    if (first && lastNull == start && instructionCount == start + 1) {
      leftNull = true;
      --instructionCount;
      lastNull = -1;
    }
    first = false;
    const u16 right = instructionCount;
    comparison();
    if (failed) break;
    bool rightNull = false;
    if (lastNull == right && instructionCount == right + 1) {
      rightNull = true;
      --instructionCount;
      lastNull = -1;
    }
    // With both sides null the answer is a constant; with one, the other side's truth decides: "x
    // == null" becomes x, kNot, and "x != null" becomes x, kNot, kNot, which turns x into 1 or 0.
    if (leftNull && rightNull) {
      emit(kPushNumber, 0, 0, equal ? kOne : 0);
    } else if (leftNull || rightNull) {
      emit(kNot, 0, 0, 0);
      if (!equal) emit(kNot, 0, 0, 0);
    } else {
      emit(equal ? kEqual : kNotEqual, 0, 0, 0);
    }
  }
  return !failed;
}

// Left-associative and chainable: "a < b < c" compares the result of a < b with c.
bool Compiler::comparison() {
  sum();
  while (!failed) {
    const u8 op = operatorHere(*this, kComparisons);
    if (op == 0) break;
    next();
    sum();
    emit(op, 0, 0, 0);
  }
  return !failed;
}

// "a - b - c" emits a, b, kSubtract, c, kSubtract.
bool Compiler::sum() {
  product();
  while (!failed) {
    const u8 op = operatorHere(*this, kSums);
    if (op == 0) break;
    next();
    product();
    emit(op, 0, 0, 0);
  }
  return !failed;
}

bool Compiler::product() {
  unary();
  while (!failed) {
    const u8 op = operatorHere(*this, kProducts);
    if (op == 0) break;
    next();
    unary();
    emit(op, 0, 0, 0);
  }
  return !failed;
}

// Prefix operators are counted in a loop and written after their operand, innermost first;
// a run of them never recurses, however long.
bool Compiler::unary() {
  // Nested unary calls share work->prefixes; base keeps the enclosing calls' entries out of this
  // call's reach.
  const int base = prefixCount;
  for (;;) {
    // Increment and decrement are statements only, so they are refused inside an expression.
    if (is("++") || is("--")) {
      fail("++ and -- go on their own line: x++");
      return false;
    }
    // "-!x" stores kNegate then kNot; once x is loaded they come off in reverse, kNot first, so
    // the negation applies to !x.
    if (is("-") || is("!")) {
      if (prefixCount == kMaxInstructions) {
        fail("too long (at most 6000 steps)");
        return false;
      }
      work->prefixes[prefixCount++] = is("-") ? kNegate : kNot;
      next();
    } else if (is("+")) {
      next();
    } else {
      break;
    }
    if (failed) return false;
  }
  Place place;
  chain(place);
  // load() turns a local or global place into a read; for a primary that already pushed its value
  // it emits nothing.
  load(place);
  while (prefixCount > base) emit(work->prefixes[--prefixCount], 0, 0, 0);
  return !failed;
}

// ---- Primaries ---------------------------------------------------------------------------

bool Compiler::chain(Place& place) {
  // Only a local or global name fills place; every other primary pushes its value at once.
  place = Place{};
  // Cleared first so a failed primary leaves no mark.
  bare.set = 0;
  if (failed) return false;
  BareName named;
  bool bareName = false;
  switch (token.kind) {
    case kNumberToken:
      emit(kPushNumber, 0, 0, token.number);
      next();
      break;
    case kWordsToken:
      emit(kPushWords, 0, 0, word(token.words, token.wordsLength));
      next();
      break;
    case kName:
      // Recorded before primaryName() moves past the token.
      named = BareName{1, token.at, token.length, token.line};
      if (!primaryName(place, bareName)) return false;
      break;
    case kEndToken:
      fail("it ends too soon");
      return false;
    default:
      if (accept("(")) {
        expression();
        if (!failed && !accept(")")) fail("a ) missing");
      } else if (is("[")) {
        listHere(-1);
      } else {
        fail("something that isn't a value here");
      }
      break;
  }
  if (failed) return false;
  // The mark belongs to this chain's own primary, not to a name inside its brackets.
  bare = bareName ? named : BareName{};
  // Member access and indexing after a primary are refused.
  while (!failed && (is(".") || is("["))) {
    bare.set = 0;
    fail("not built yet");
  }
  return !failed;
}

bool Compiler::primaryName(Place& place, bool& bareName) {
  const char* name = token.at;
  const int length = token.length;
  const int nameLine = token.line;
  const u32 hash = fnv1a(name, static_cast<std::size_t>(length));
  if (keyword(name, length)) {
    fail("a word that's the language's own here");
    return false;
  }
  // The name is consumed before the checks below, so is(".") and is("(") look at the token after
  // it.
  next();
  if (hash == "true"_h || hash == "false"_h) {
    emit(kPushNumber, 0, 0, hash == "true"_h ? kOne : 0);
    return !failed;
  }
  // A local hides a global of the same name: the global is looked up only when no local is found.
  const int local = findLocal(hash);
  const int global = local < 0 ? findGlobal(hash) : -1;
  const bool declared = local >= 0 || global >= 0;
  // null and undefined are constants only when no variable of that name is declared; lastNull
  // records the push so equality() can take it back out.
  if (!declared && (hash == "undefined"_h || hash == "null"_h)) {
    lastNull = emit(kPushNumber, 0, 0, 0);
    return !failed;
  }
  if (!declared && is(".") &&
      (hash == "Math"_h || hash == "server"_h || hash == "world"_h || hash == "saved"_h)) {
    fail("not built yet");
    return false;
  }
  // A call is resolved by name before locals: "f(1)" calls the function f even when a local f
  // exists.
  if (is("(")) return call(hash, name, length, nameLine);
  if (local >= 0) {
    place.kind = Place::kLocal;
    place.index = locals[local].slot;
    return true;
  }
  if (global >= 0) {
    // Section 0 is shared code, which may not read a global written in screen { }.
    if (section == 0 && work->globalScreen[global]) {
      char shown[kShownName + 3];
      shownName(name, length, kShownName, shown);
      failAt(nameLine, shown, " is written in screen { }: shared code can't use it");
      return false;
    }
    place.kind = Place::kGlobal;
    place.index = static_cast<u16>(global);
    return true;
  }
  // A bare clock is refused; "clock.x" goes on to the thing case below.
  if (hash == "clock"_h && !is(".")) {
    failAt(nameLine, "clock isn't for scripts (it differs from screen to screen): time, or tick");
    return false;
  }
  if (hash == "self"_h) {
    emit(kPushThing, 0, 0, 0);
    return !failed;
  }
  if (hash == "time"_h && !is(".")) {
    emit(kPushSeconds, 0, 0, 0);
    return !failed;
  }
  if (hash == "tick"_h && !is(".")) {
    emit(kPushTicks, 0, 0, 0);
    return !failed;
  }
  const char* after = name + length;
  // A name touching a hyphen and another name byte, as in "ball-body", would read as ball minus
  // body, so it is refused with a hint to use entity("ball-body").
  if (after + 1 < end && after[0] == '-' && nameByte(after[1])) {
    hyphened(name, nameLine);
    return false;
  }
  if (hash == "here"_h && section == 0) {
    failAt(nameLine, "here is this screen's own (each screen's differs): read it in screen { }");
    return false;
  }
  // Any other name is the thing of that name: its id is the name's hash.
  emit(kPushThing, 0, 0, static_cast<i32>(hash));
  // Records that the code names the thing called touch.
  if (hash == "touch"_h) touch = 1;
  bareName = true;
  return !failed;
}

bool Compiler::call(u32 hash, const char* name, int length, int nameLine) {
  const int f = findFunction(hash);
  if (f >= 0) {
    // Screen code calls only functions written in screen { }, and shared code only the others.
    if (section == 1 && !work->functionScreen[f]) {
      failAt(nameLine, "screen { } code calls only functions written in screen { }");
      return false;
    }
    if (section == 0 && work->functionScreen[f]) {
      failAt(nameLine,
             "a function written in screen { } is the screen's: shared code can't call it");
      return false;
    }
    int count = 0;
    // arguments() leaves count values on the stack, the first deepest.
    if (!arguments(count)) return false;
    // More than 255 arguments stay 255, which no function takes, so the call still fails.
    emit(kCall, static_cast<u8>(count < 255 ? count : 255), static_cast<u16>(f), 0);
    return !failed;
  }
  // list(...) is compiled as a list, like "[".
  if (hash == "list"_h) return listHere(-1);
  // A builtin's name is known but its call is refused.
  if (builtin(name, length) >= 0) {
    failAt(nameLine, "not built yet");
    return false;
  }
  char shown[kShownName + 3];
  shownName(name, length, kShownName, shown);
  failAt(nameLine, "no function called ", shown);
  return false;
}

// "f()" gives count 0; a trailing comma as in "f(a,)" fails when the next expression finds ")".
bool Compiler::arguments(int& count) {
  count = 0;
  if (!expect("(", "a ( missing")) return false;
  if (accept(")")) return true;
  for (;;) {
    expression();
    if (failed) return false;
    ++count;
    if (!accept(",")) break;
  }
  return expect(")", "a ) missing");
}

// ---- Places ------------------------------------------------------------------------------

void Compiler::load(const Place& place) {
  switch (place.kind) {
    case Place::kLocal:
      emit(kLoadLocal, 0, place.index, 0);
      break;
    case Place::kGlobal:
      emit(kLoadGlobal, 0, place.index, 0);
      break;
    case Place::kProperty:
      // When dynamic is set, the interpreter takes the item index from the stack instead of
      // place.item.
      emit(kGetProperty, place.item, place.dynamic, static_cast<i32>(place.name));
      break;
    case Place::kItem:
      emit(kListGet, 0, 0, 0);
      break;
    case Place::kWorld:
      // Only the low byte of the index fits the instruction's first operand.
      emit(kWorldGet, static_cast<u8>(place.index & 0xff), 0, static_cast<i32>(place.name));
      break;
    // Any other place emits nothing: its value is already on the stack.
    default:
      break;
  }
}

void Compiler::store(const Place& place) {
  if (place.kind == Place::kValue) {
    fail("that can't be given a value");
    return;
  }
  // Screen code may not change what every screen shares.
  if (section == 1) {
    if (place.kind == Place::kGlobal && !work->globalScreen[place.index]) {
      fail("a name from outside screen { } isn't for screen { }: it changes what's shared");
      return;
    }
    if (place.kind == Place::kItem && place.listGlobal >= 0 &&
        !work->globalScreen[place.listGlobal]) {
      fail("a list from outside screen { } isn't for screen { }: it changes what's shared");
      return;
    }
    if (place.kind == Place::kWorld) {
      fail("world.x and saved.x isn't for screen { }: it changes what's shared");
      return;
    }
    // look() records the property among those screen code sets, and fails past the limit.
    if (place.kind == Place::kProperty && !look(place.name)) return;
  }
  switch (place.kind) {
    case Place::kLocal:
      emit(kStoreLocal, 0, place.index, 0);
      break;
    case Place::kGlobal:
      emit(kStoreGlobal, 0, place.index, 0);
      break;
    case Place::kProperty:
      emit(kSetProperty, place.item, place.dynamic, static_cast<i32>(place.name));
      break;
    case Place::kItem:
      emit(kListSet, 0, 0, 0);
      break;
    case Place::kWorld:
      emit(kWorldSet, static_cast<u8>(place.index & 0xff), 0, static_cast<i32>(place.name));
      break;
    default:
      break;
  }
}

// Duplicates the operands a store to this place consumes: the thing, with its index when dynamic,
// or a list and its index. A statement can then read the place and still write it; locals and
// globals need none.
void Compiler::again(const Place& place) {
  if (place.kind == Place::kProperty) emit(place.dynamic ? kDupTwo : kDup, 0, 0, 0);
  if (place.kind == Place::kItem) emit(kDupTwo, 0, 0, 0);
}

// ---- Helpers -----------------------------------------------------------------------------

u16 Compiler::word(const char* text, int length) {
  // Each pool entry is a two-byte little-endian length followed by the bytes; an equal word
  // already pooled is reused by its offset.
  const u8* pool = work->words;
  u32 at = 0;
  while (at + 2 <= wordsBytes) {
    const u32 n = pool[at] | (u32{pool[at + 1]} << 8);
    if (n == static_cast<u32>(length) && std::memcmp(pool + at + 2, text, n) == 0) {
      return static_cast<u16>(at);
    }
    at += 2 + n;
  }
  // A word that would not fit fails before anything is written.
  if (static_cast<u32>(length) + wordsBytes + 2 > kMaxWordsBytes) {
    fail("too many words");
    return 0;
  }
  if (failed) return 0;
  u8* entry = work->words + wordsBytes;
  entry[0] = static_cast<u8>(length & 0xff);
  entry[1] = static_cast<u8>(length >> 8);
  std::memcpy(entry + 2, text, static_cast<std::size_t>(length));
  const u16 offset = wordsBytes;
  // Into an empty pool "hi" goes at offset 0 as 02 00 'h' 'i', and the next word starts at 4.
  wordsBytes = static_cast<u16>(wordsBytes + 2 + length);
  return offset;
}

void Compiler::hyphened(const char* name, int nameLine) {
  // Takes in the whole hyphened name, "ball-body-2" in full, stopping at a hyphen that no name
  // byte follows.
  const char* p = name;
  while (p < end && (nameByte(*p) || (*p == '-' && p + 1 < end && nameByte(p[1])))) ++p;
  char shown[kShownHyphenName + 3];
  shownName(name, static_cast<int>(p - name), kShownHyphenName, shown);
  // The two fixed parts come to 44 characters, so 48 leaves room for the ending zero after two
  // shown names.
  char message[2 * sizeof shown + 48];
  const char* parts[] = {shown, " reads as a minus: for the thing, entity(\"", shown, "\")"};
  int n = 0;
  for (const char* part : parts) {
    const std::size_t size = std::strlen(part);
    std::memcpy(message + n, part, size);
    n += static_cast<int>(size);
  }
  message[n] = 0;
  failAt(nameLine, message);
}

// The distinct properties screen code sets, at most kMaxScreenSet; setting one again costs
// nothing.
bool Compiler::look(u32 hash) {
  for (int i = 0; i < screenSetCount; ++i) {
    if (screenSet[i] == hash) return true;
  }
  if (screenSetCount == kMaxScreenSet) {
    fail("screen { } code sets at most 32 different properties");
    return false;
  }
  screenSet[screenSetCount++] = hash;
  return true;
}

// A ';' is optional.
void Compiler::semicolon() {
  accept(";");
}

bool Compiler::expect(const char* text, const char* message) {
  if (accept(text)) return true;
  fail(message);
  return false;
}

int Compiler::findLocal(u32 hash) const {
  // Searching from the newest entry, an inner declaration hides an outer one of the same name.
  for (int i = localCount - 1; i >= 0; --i) {
    if (locals[i].hash == hash) return i;
  }
  return -1;
}

}  // namespace vk::script
