// The top of the script compiler: `compile` with its two passes (every top-level name and
// function first, then the code), declarations, functions, handlers, sections, list
// literals and the instruction writer; and `strip`, which blanks the sections a side skips.
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/games/cues.h"
#include "engine/script/compiler.h"

namespace vk::script {

using namespace literals;

namespace {

// The keys a handler may wait for, with their pad bits.
struct Key {
  const char* name;
  u16 bit;
};
// topHandler keeps the bit of whichever entry's name equals the quoted words and treats a
// parameter still 0 afterwards as no match, so every bit here must be nonzero.
constexpr Key kKeys[] = {
    {"a", 0x10},      {"b", 0x20},       {"c", 0x40},    {"d", 0x80},
    {"up", 0x1},      {"down", 0x2},     {"left", 0x4},  {"right", 0x8},
    {"start", 0x400}, {"select", 0x800}, {"l1", 0x100},  {"r1", 0x200},
    {"l2", 0x1000},   {"r2", 0x2000},    {"l3", 0x4000}, {"r3", 0x8000},
};

struct Way {
  const char* name;
  u8 bits;
};
// "any" is 15, the four single ways' bits 1|2|4|8 together; tap, doubletap and hold use 16, 32 and
// 64 in the same gesture parameter, so they never overlap these.
constexpr Way kWays[] = {
    {"up", 1}, {"down", 2}, {"left", 4}, {"right", 8}, {"any", 15},
};

// Compares the token's quoted words, not its source text, and checks lengths first, so "up" never
// matches "upper" and memcmp never reads past either string.
bool wordsAre(const Token& t, const char* text) {
  return std::strlen(text) == static_cast<std::size_t>(t.wordsLength) &&
         std::memcmp(t.words, text, static_cast<std::size_t>(t.wordsLength)) == 0;
}

// Hashes the name's source characters; functions and globals are found by this hash alone, in both
// passes.
u32 hashOf(const Token& t) {
  return fnv1a(t.at, static_cast<std::size_t>(t.length));
}

// The one work area every compile writes into; static storage starts it zeroed.
WorkArea workArea;

}  // namespace

// Called only after isSectionWord matched: shared is compiled on both sides, screen only on the
// screen side, and the remaining six-letter word only on the server side.
bool Compiler::sideTaken(const char* word, int length) const {
  if (length == 6 && std::memcmp(word, "shared", 6) == 0) return true;
  if (length == 6 && std::memcmp(word, "screen", 6) == 0) return side == Side::screen;
  return side == Side::server;
}

// Expects the current token to be the opening {; counts nesting and stops after the matching },
// leaving the token on what follows. For "{ a { } }" open goes 1, 2, 1, 0.
bool Compiler::skipBlock() {
  int open = 0;
  for (;;) {
    // A failure recorded by the lexer while walking ends the skip.
    if (failed) return false;
    if (token.kind == kEndToken) {
      fail("a { without its }");
      return false;
    }
    if (is("{")) {
      ++open;
    } else if (is("}") && --open == 0) {
      next();
      return !failed;
    }
    next();
  }
}

// A linear search over the names recorded so far; -1 tells callers the name was never declared at
// the top.
int Compiler::findGlobal(u32 hash) const {
  for (int i = 0; i < globalCount; ++i) {
    if (work->globals[i] == hash) return i;
  }
  return -1;
}

int Compiler::findFunction(u32 hash) const {
  for (int i = 0; i < functionCount; ++i) {
    if (work->functions[i] == hash) return i;
  }
  return -1;
}

// Returns the index written so a jump can later be patched; after a failure or when full it
// returns the last index instead (0 if none), keeping later patch calls in range.
u16 Compiler::emit(u8 op, u8 a, u16 b, i32 c) {
  const u16 last = instructionCount > 0 ? static_cast<u16>(instructionCount - 1) : 0;
  if (failed) return last;
  // Only the first overflow records the message; every later call returns at the failed check
  // above.
  if (instructionCount >= kMaxInstructions) {
    fail("too long (at most 6000 steps)");
    return last;
  }
  work->instructions[instructionCount] = Instruction{op, a, b, c};
  return instructionCount++;
}

// Sets the c operand, which for jumps is the target; skipped once failed, since `at` may be emit's
// fallback index.
void Compiler::patch(u16 at, int target) {
  if (!failed) work->instructions[at].c = target;
}

// ---- The first pass: names before code -----------------------------------------------

bool Compiler::firstPass() {
  // Braces are counted so that function and let are recognised only at the outer level, never
  // inside a function body; a taken section's own braces are not counted, so its contents count as
  // top level.
  int open = 0;
  bool inSection = false;
  u8 screenSection = 0;
  while (token.kind != kEndToken && !failed) {
    // A section word opens a section only at the outer level and outside another section.
    if (open == 0 && !inSection && isSectionWord()) {
      const char* word = token.at;
      const int length = token.length;
      next();
      if (!is("{")) {
        fail("shared, screen and server are followed by { }");
        break;
      }
      // A section the side does not take is skipped whole, so its names are never recorded;
      // secondPass skips it the same way.
      if (sideTaken(word, length)) {
        inSection = true;
        screenSection = std::memcmp(word, "screen", 6) == 0 ? 1 : 0;
        next();
      } else {
        skipBlock();
      }
      continue;
    }
    // Names declared inside screen { } are marked; compile turns these marks into the program's
    // screenGlobals bits.
    const u8 screenOwned = inSection ? screenSection : 0;
    // Only the name is recorded here; the parameters and body are walked past below, with open
    // counting the body's braces.
    if (open == 0 && is("function")) {
      next();
      if (token.kind != kName) {
        fail("a name after function");
        break;
      }
      const u32 hash = hashOf(token);
      if (findFunction(hash) >= 0) {
        fail("a function named twice");
        break;
      }
      if (functionCount == kMaxFunctions) {
        fail("too many functions (at most 64)");
        break;
      }
      // The work area is reused across compiles, so the written flag is reset; compile checks it
      // once the second pass is done.
      work->functions[functionCount] = hash;
      work->functionWritten[functionCount] = 0;
      work->functionScreen[functionCount] = screenOwned;
      ++functionCount;
      next();
      continue;
    }
    if (open == 0 && (is("let") || is("const") || is("var"))) {
      next();
      for (;;) {
        if (token.kind != kName) {
          fail("a name after let");
          break;
        }
        const u32 hash = hashOf(token);
        if (findGlobal(hash) >= 0) {
          fail("a name used twice at the top");
          break;
        }
        if (globalCount == kMaxGlobals) {
          fail("too many names at the top (at most 128)");
          break;
        }
        work->globals[globalCount] = hash;
        work->globalScreen[globalCount] = screenOwned;
        ++globalCount;
        next();
        // The initialiser is passed over up to what ends it at its own bracket level.
        if (accept("=")) {
          int brackets = 0;
          while (token.kind != kEndToken && !failed) {
            if (brackets == 0) {
              // At bracket level 0 these end the initialiser, including words that begin the next
              // top-level item, so a missing semicolon does not swallow that item.
              if (is(",") || is(";") || is("}") || is("let") || is("const") || is("var") ||
                  is("function") || is("on") || is("every")) {
                break;
              }
              if (isSectionWord()) {
                // The look ahead goes back so the token stream is unchanged; a section word ends
                // the initialiser only when a { follows it.
                const Mark before = mark();
                next();
                const bool section = is("{");
                back(before);
                if (section) break;
              }
            }
            // Counting brackets keeps commas inside them from ending it: in let a = [1, 2], b; the
            // comma at level 1 is passed and the one after ] ends a.
            if (is("(") || is("[") || is("{")) ++brackets;
            if (is(")") || is("]") || is("}")) --brackets;
            next();
          }
        }
        if (!accept(",")) break;
      }
      continue;
    }
    if (is("{")) {
      ++open;
    } else if (is("}")) {
      if (open > 0) {
        --open;
      } else if (inSection) {
        inSection = false;
      }
    }
    next();
  }
  // Reaching the end with any brace or section still open is an error.
  if (!failed && (open > 0 || inSection)) fail("a { without its }");
  return !failed;
}

// ---- The second pass: the code ---------------------------------------------------------

bool Compiler::secondPass() {
  while (token.kind != kEndToken && !failed) {
    if (!isSectionWord()) {
      top();
      continue;
    }
    const char* word = token.at;
    const int length = token.length;
    next();
    if (!is("{")) {
      fail("shared, screen and server are followed by { }");
      break;
    }
    if (!sideTaken(word, length)) {
      skipBlock();
      continue;
    }
    // section stays 1 while a screen section compiles; builtins, server calls and hidden lists
    // read it.
    section = std::memcmp(word, "screen", 6) == 0 ? 1 : 0;
    next();
    // Everything directly inside a section must be a top-level item.
    while (!failed && !is("}")) {
      if (token.kind == kEndToken) {
        fail("a { without its }");
        break;
      }
      top();
    }
    // Consumes the section's closing }.
    next();
    section = 0;
  }
  return !failed;
}

bool Compiler::top() {
  if (is("let") || is("const") || is("var")) return topDeclaration();
  if (is("function")) return topFunction();
  if (is("on") || is("every")) return topHandler();
  fail("at the top: let, function, on or every");
  return false;
}

// The initialisers of top-level declarations form one chain of code, in text order, though
// they lie among functions and handlers: a jump over each, and a link from each to the next.
void Compiler::beginChain(u16& before) {
  // The jump is patched by endChain to land past the initialiser, so straight-line code never runs
  // into it. For let a = 1; function f() { } let b = 2; a's link jumps to b's code, and compile
  // points b's link at the final end.
  before = emit(kJump, 0, 0, 0);
}

void Compiler::endChain(u16 before, u16 codeStart) {
  // The link is emitted first so that `before`, patched to instructionCount, lands just past it.
  const u16 link = emit(kJump, 0, 0, 0);
  patch(before, instructionCount);
  // The first initialiser is where top-level code starts; each later one is reached from the
  // previous link.
  if (lastLink < 0) {
    topStart = codeStart;
  } else {
    patch(static_cast<u16>(lastLink), codeStart);
  }
  lastLink = link;
}

bool Compiler::topDeclaration() {
  next();
  for (;;) {
    if (token.kind != kName) {
      fail("a name after let");
      return false;
    }
    const int global = findGlobal(hashOf(token));
    if (global < 0) {
      fail("a name after let");
      return false;
    }
    next();
    // An initialiser sees no function's locals.
    clearLocals();
    if (accept("=")) {
      bool declareOnly = false;
      if (is("[")) {
        // [ ] declares the list alone; comments between the brackets do not count as empty.
        const char* p = token.at + 1;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
        declareOnly = p < end && *p == ']';
      } else if (is("list")) {
        const Mark before = mark();
        next();
        declareOnly = is("(");
        back(before);
      }
      // A declaration-only list writes no code and so takes no place in the chain: let q =
      // list(24); only records a 24-item list.
      if (declareOnly) {
        listHere(global);
      } else {
        u16 before = 0;
        beginChain(before);
        const u16 codeStart = instructionCount;
        // A non-empty literal fills the global through push instructions, so it is chain code.
        if (is("[")) {
          listHere(global);
        } else {
          expression();
          emit(kStoreGlobal, 0, static_cast<u16>(global), 0);
        }
        endChain(before, codeStart);
      }
    }
    if (failed) return false;
    if (!accept(",")) break;
  }
  semicolon();
  return !failed;
}

bool Compiler::topFunction() {
  next();
  // The function must have been recorded by firstPass; its index there is reused.
  const int f = token.kind == kName ? findFunction(hashOf(token)) : -1;
  if (f < 0) {
    fail("a name after function");
    return false;
  }
  work->functionWritten[f] = 1;
  clearLocals();
  inFunction = 1;
  // The function's entry is the first instruction its body writes.
  const u16 first = instructionCount;
  next();
  if (!accept("(")) {
    fail("a function's ( ) missing");
    return false;
  }
  int parameters = 0;
  if (!is(")")) {
    for (;;) {
      if (token.kind != kName) {
        fail("a name for each thing a function's given");
        return false;
      }
      // Parameters become locals before the body, in the order given.
      addLocal(hashOf(token));
      ++parameters;
      next();
      if (!accept(",")) break;
    }
  }
  if (!accept(")")) {
    fail("a ) missing");
    return false;
  }
  block();
  // A function that ends without return gives 0.
  emit(kPushNumber, 0, 0, 0);
  emit(kReturn, 1, 0, 0);
  // The record holds the entry, the parameter count and largest as the body left it.
  work->functionRecords[f] = Function{first, static_cast<u8>(parameters), static_cast<u8>(largest)};
  inFunction = 0;
  return !failed;
}

bool Compiler::topHandler() {
  Handler h;
  bool takesPlayer = false;
  u32 player = 0;
  if (accept("every")) {
    if (token.kind != kNumberToken) {
      fail("every says how many seconds: every 0.5 { }");
      return false;
    }
    // The seconds times 60, rounded: 64 bits, since 500000 s is 30000000 ticks.
    const i64 interval = (static_cast<i64>(token.number) * 60 + 2048) / 4096;
    h.type = kEvery;
    // Worked number: every 0.5 is 2048, and (122880 + 2048) / 4096 gives 30 ticks; every 0 gives
    // 0, raised to the least interval, 1.
    h.parameter = static_cast<u32>(interval < 1 ? 1 : interval);
    next();
  } else {
    // Passes over on; the event name is kept since several events read quoted words after it.
    next();
    const Token event = token;
    next();
    // Reads the words an event names; false with `message` recorded when there are none.
    auto words = [&](const char* message) {
      if (token.kind == kWordsToken) return true;
      fail(message);
      return false;
    };
    // A non-name leaves no type chosen, so the check below reports it at the event's line.
    if (event.kind != kName) {
      // Falls through to the message below.
    } else if (hashOf(event) == "start"_h) {
      h.type = kOnStart;
    } else if (hashOf(event) == "tick"_h) {
      h.type = kOnTick;
    } else if (hashOf(event) == "press"_h) {
      if (!words("on press says which, in quotes: on press \"keep\" { }")) return false;
      h.type = kOnPress;
      h.parameter = fnv1a(token.words, static_cast<std::size_t>(token.wordsLength));
      next();
    } else if (hashOf(event) == "swipe"_h) {
      if (!words("on swipe says which way, in quotes: on swipe \"up\" { } (up, down, left, "
                 "right or any)")) {
        return false;
      }
      for (const Way& way : kWays) {
        if (wordsAre(token, way.name)) h.parameter = way.bits;
      }
      if (h.parameter == 0) {
        fail("on swipe: up, down, left, right or any");
        return false;
      }
      h.type = kOnGesture;
      next();
    } else if (hashOf(event) == "tap"_h) {
      h.type = kOnGesture;
      h.parameter = 16;
    } else if (hashOf(event) == "doubletap"_h) {
      h.type = kOnGesture;
      h.parameter = 32;
    } else if (hashOf(event) == "hold"_h) {
      h.type = kOnGesture;
      h.parameter = 64;
    } else if (hashOf(event) == "cue"_h) {
      if (!words("on cue says which, in quotes: on cue \"chorus\" { }")) return false;
      h.type = kOnCue;
      h.parameter = fnv1a(token.words, static_cast<std::size_t>(token.wordsLength));
      next();
    } else if (hashOf(event) == "enter"_h) {
      if (!words("on enter says which zone, in quotes: on enter \"gate\" { }")) return false;
      h.type = kOnCue;
      // enter shares the cue handler type; its parameter is enterCue of the zone's hash.
      h.parameter =
          parts::enterCue(fnv1a(token.words, static_cast<std::size_t>(token.wordsLength)));
      next();
    } else if (hashOf(event) == "key"_h) {
      if (!words("on key says which, in quotes: on key \"a\" { }")) return false;
      for (const Key& key : kKeys) {
        if (wordsAre(token, key.name)) h.parameter = key.bit;
      }
      if (h.parameter == 0) {
        fail(
            "on key: a, b, c, d, up, down, left, right, start, select, l1, r1, l2, r2, l3 or "
            "r3");
        return false;
      }
      h.type = kOnKey;
      // key, join and leave may name a player in parentheses.
      takesPlayer = true;
      next();
    } else if (hashOf(event) == "join"_h) {
      h.type = kOnJoin;
      // perPlayer 1 runs per player without a name; 2, set below, means a name was given.
      h.perPlayer = 1;
      takesPlayer = true;
    } else if (hashOf(event) == "leave"_h) {
      h.type = kOnLeave;
      h.perPlayer = 1;
      takesPlayer = true;
    }
    if (h.type == 0) {
      failAt(event.line,
             "on start, on tick, on press \"...\", on key \"...\", on cue \"...\", on enter "
             "\"...\", on swipe \"...\", on tap, on doubletap, on hold, on join or on leave");
      return false;
    }
    if (takesPlayer && accept("(")) {
      // A keyword cannot name the player.
      if (token.kind != kName || keyword(token.at, token.length)) {
        fail("a name for the player's number: on join (p) { }");
        return false;
      }
      player = hashOf(token);
      next();
      if (!accept(")")) {
        fail("a ) missing after the player's name");
        return false;
      }
      h.perPlayer = 2;
    }
  }
  if (failed) return false;
  if (handlerCount == kMaxHandlers) {
    fail("too many handlers (at most 48)");
    return false;
  }
  const int index = handlerCount++;
  // The handler records the section it was written in: 1 inside screen { }.
  h.side = section;
  clearLocals();
  // The player's name becomes the handler's first local.
  if (h.perPlayer == 2) addLocal(player);
  inFunction = 0;
  h.first = instructionCount;
  block();
  // kEnd closes the handler's code; handlers never fall into what follows.
  emit(kEnd, 0, 0, 0);
  h.locals = static_cast<u16>(largest);
  work->handlers[index] = h;
  return !failed;
}

// ---- List literals ---------------------------------------------------------------------

bool Compiler::listHere(int global) {
  accept("list");
  int capacity = 0;
  bool literal = false;
  if (accept("(")) {
    // Num keeps 12 fraction bits: list(24) is 24 << 12 with zero low bits, so n is 24; list(2.5)
    // fails.
    const bool whole = token.kind == kNumberToken && (token.number & 0xfff) == 0;
    const int n = token.number >> 12;
    if (!whole || n < 1 || n > kMaxLiteralItems) {
      fail("list( ) holds 1 to 256: list(24)");
      return false;
    }
    capacity = n;
    next();
    if (!accept(")")) {
      fail("a ) missing");
      return false;
    }
  } else if (is("[")) {
    literal = true;
  } else {
    fail("a [ missing");
    return false;
  }
  int g = global;
  if (global < 0) {
    // A list written in code is one hidden global, emptied each time the code reaches it.
    if (globalCount == kMaxGlobals) {
      fail("too many names and lists (at most 128)");
      return false;
    }
    g = globalCount++;
    // Hash 0 marks the global hidden, so no name lookup finds it.
    work->globals[g] = 0;
    work->globalScreen[g] = section;
  }
  if (listCount == kMaxLists) {
    fail("too many lists (at most 128)");
    return false;
  }
  // Clearing each time the code reaches it keeps a list literal in a loop from growing across
  // runs.
  if (global < 0) {
    emit(kLoadGlobal, 0, static_cast<u16>(g), 0);
    emit(kListMethod, 0, 0, static_cast<i32>("clear"_h));
    emit(kPop, 0, 0, 0);
  }
  if (literal) {
    next();
    int items = 0;
    while (!failed && !is("]")) {
      if (items == kMaxLiteralItems) {
        fail("at most 256 things in a [ ]");
        return false;
      }
      // Each item loads the list, computes the value, pushes it with one argument and pops the
      // push's result.
      emit(kLoadGlobal, 0, static_cast<u16>(g), 0);
      expression();
      emit(kListMethod, 0, 1, static_cast<i32>("push"_h));
      emit(kPop, 0, 0, 0);
      ++items;
      if (!accept(",")) break;
    }
    if (!accept("]")) {
      fail("a ] missing");
      return false;
    }
    const int least = global < 0 ? 16 : 64;
    // Capacity: 64 for [ ]; otherwise the item count, but at least 16 in code or 64 at the top.
    // [1, 2, 3] in code gets 16; 100 items get 100.
    capacity = items == 0 ? 64 : items < least ? least : items;
  }
  // All lists of a program share one item budget.
  if (listItems + static_cast<u32>(capacity) > kMaxListItems) {
    fail("too many lists' items (at most 4096 in all)");
    return false;
  }
  if (failed) return false;
  work->lists[listCount++] = ListDeclaration{static_cast<u16>(g), static_cast<u16>(capacity)};
  listItems += static_cast<u32>(capacity);
  // In code the list itself is left as the expression's value.
  if (global < 0) emit(kLoadGlobal, 0, static_cast<u16>(g), 0);
  return !failed;
}

// ---- compile and strip -----------------------------------------------------------------

bool compile(const char* text, u64 length, Side side, Arena& arena, Program& out,
             Problem& problem) {
  out = Program{};
  problem = Problem{};
  Compiler c;
  // Every compile writes the one static work area, so compiles cannot overlap.
  c.work = &workArea;
  c.problem = &problem;
  c.side = side;
  c.begin(text, length);
  c.next();
  c.firstPass();
  if (!c.failed) {
    // The second pass reads the same text again from its start.
    c.begin(text, length);
    c.next();
    c.secondPass();
  }
  // The top-level chain ends in the program's last instruction.
  if (!c.failed) {
    if (c.lastLink >= 0) c.patch(static_cast<u16>(c.lastLink), c.instructionCount);
    const u16 end = c.emit(kEnd, 0, 0, 0);
    // With no initialisers, top-level code starts at the final end.
    if (c.topStart < 0) c.topStart = end;
  }
  for (int f = 0; f < c.functionCount && !c.failed; ++f) {
    // Every function recorded by firstPass must have had its body compiled by secondPass.
    if (!workArea.functionWritten[f]) c.fail("a function named but not written");
  }
  if (c.failed) return false;

  WorkArea& w = workArea;
  auto* instructions =
      static_cast<Instruction*>(arena.take(sizeof(Instruction) * c.instructionCount, 4));
  // Each block is taken only if the one before it succeeded, so one null check on lists covers all
  // five.
  auto* words = static_cast<u8*>(instructions ? arena.take(c.wordsBytes, 1) : nullptr);
  auto* handlers =
      static_cast<Handler*>(words ? arena.take(sizeof(Handler) * c.handlerCount, 4) : nullptr);
  auto* functions = static_cast<Function*>(
      handlers ? arena.take(sizeof(Function) * c.functionCount, 2) : nullptr);
  auto* lists = static_cast<ListDeclaration*>(
      functions ? arena.take(sizeof(ListDeclaration) * c.listCount, 2) : nullptr);
  if (lists == nullptr) {
    c.failAt(0, "no room for it");
    return false;
  }
  std::memcpy(instructions, w.instructions, sizeof(Instruction) * c.instructionCount);
  std::memcpy(words, w.words, c.wordsBytes);
  std::memcpy(handlers, w.handlers, sizeof(Handler) * c.handlerCount);
  std::memcpy(functions, w.functionRecords, sizeof(Function) * c.functionCount);
  std::memcpy(lists, w.lists, sizeof(ListDeclaration) * c.listCount);

  out.instructions = instructions;
  out.words = words;
  out.handlers = handlers;
  out.functions = functions;
  out.lists = lists;
  out.instructionCount = c.instructionCount;
  out.wordsBytes = c.wordsBytes;
  out.handlerCount = c.handlerCount;
  out.functionCount = c.functionCount;
  out.listCount = c.listCount;
  out.globalCount = c.globalCount;
  out.topStart = static_cast<u16>(c.topStart);
  out.listItems = c.listItems;
  out.fingers = c.touch;
  std::memcpy(out.screenSet, c.screenSet, sizeof out.screenSet);
  out.screenSetCount = c.screenSetCount;
  for (int g = 0; g < c.globalCount; ++g) {
    // One bit per global, 64 to a word: global 70 is bit 6 of word 1.
    if (w.globalScreen[g]) out.screenGlobals[g >> 6] |= u64{1} << (g & 63);
  }
  out.ok = 1;
  return true;
}

// Copies the text into out, whose size must be at least length, then blanks each section this side
// skips, so out keeps the text's length and line numbers.
bool strip(const char* text, u64 length, Side side, char* out) {
  // A null text is treated as empty.
  if (text == nullptr) length = 0;
  if (length > 0) std::memcpy(out, text, length);
  Problem problem;
  Compiler c;
  c.problem = &problem;
  c.side = side;
  c.begin(text, length);
  c.next();
  int open = 0;
  while (c.token.kind != kEndToken && !c.failed) {
    // A taken section's { counts in open, so its contents are passed over and its } closes it like
    // any brace.
    if (open == 0 && c.isSectionWord()) {
      const char* from = c.token.at;
      const char* word = c.token.at;
      const int wordLength = c.token.length;
      c.next();
      // A section word without { makes strip fail.
      if (!c.is("{")) return false;
      if (c.sideTaken(word, wordLength)) {
        ++open;
        c.next();
        continue;
      }
      if (!c.skipBlock()) return false;
      // Up to the first token after the }, newlines kept so lines keep their numbers.
      for (const char* p = from; p < c.token.at; ++p) {
        // out has the text's offsets, so p - text is the same character in out.
        if (*p != '\n') out[p - text] = ' ';
      }
      continue;
    }
    if (c.is("{")) {
      ++open;
    } else if (c.is("}") && open > 0) {
      --open;
    }
    c.next();
  }
  // True only if lexing succeeded and every { was closed.
  return !c.failed && open == 0;
}

}  // namespace vk::script
