// Statements of the script compiler: blocks and their scopes, local declarations, if and
// else, the loops, break, continue and return, assignments and updates. The bodies of
// functions and handlers are compiled here; expressions and places come from expressions.cpp.
#include "engine/core/hash.h"
#include "engine/script/compiler.h"

namespace vk::script {

namespace {

// Pairs each compound assignment token with the arithmetic operation that simple() emits between
// the load and the store.
struct Compound {
  const char* text;
  u8 op;
};
constexpr Compound kCompound[] = {
    {"+=", kAdd}, {"-=", kSubtract}, {"*=", kMultiply}, {"/=", kDivide}, {"%=", kModulo},
};

}  // namespace

// Reset before each function or handler body. largest is the peak number of slots in use, which
// outlives block exits.
void Compiler::clearLocals() {
  localCount = 0;
  slotsInUse = 0;
  largest = 0;
  loopCount = 0;
}

// Slots are stack-like: a closing block lowers slotsInUse, so a later let reuses the slot. With a
// and b declared in a block, they take slots 0 and 1; the next let after the block gets 0 again,
// and largest stays 2. On failure it returns slot 0 with failed set, and callers check failed
// afterwards.
u16 Compiler::addLocal(u32 hash) {
  if (slotsInUse >= kMaxLocals || localCount >= kMaxNamesInScope) {
    fail("too many names in one function (at most 48)");
    return 0;
  }
  const u16 slot = static_cast<u16>(slotsInUse++);
  locals[localCount++] = Local{hash, slot};
  if (slotsInUse > largest) largest = slotsInUse;
  return slot;
}

// Does no capacity check; whileStatement and forStatement test loopCount against kMaxLoops first.
// listSlot is -1 for plain loops and the list's slot for a for-of.
bool Compiler::openLoop(u16 continueAt, i32 listSlot) {
  Loop& loop = loops[loopCount++];
  loop.continueAt = continueAt;
  loop.breakCount = 0;
  loop.listSlot = listSlot;
  return true;
}

// Every break recorded in the innermost loop is patched to jump to exit.
void Compiler::closeLoop(int exit) {
  const Loop& loop = loops[--loopCount];
  for (int i = 0; i < loop.breakCount; ++i) patch(loop.breaks[i], exit);
}

// Before a return, emits a kForOfEnd for every enclosing for-of, innermost first, so leaving by
// return ends each list as done and break do.
void Compiler::closeForOfs() {
  for (int i = loopCount - 1; i >= 0; --i) {
    if (loops[i].listSlot >= 0) emit(kForOfEnd, static_cast<u8>(loops[i].listSlot), 0, 0);
  }
}

bool Compiler::statement() {
  if (failed) return false;
  // Nesting is bounded so that no text, however shaped, exhausts the stack.
  if (statementDepth >= kMaxStatementDepth) {
    fail("too deep");
    return false;
  }
  ++statementDepth;
  // The first token alone picks the statement form; anything unrecognised is compiled as an
  // assignment, update or call by simple().
  if (is("{")) {
    block();
  } else if (accept(";")) {
  } else if (is("let") || is("const") || is("var")) {
    declaration();
  } else if (is("if")) {
    ifStatement();
  } else if (is("while")) {
    whileStatement();
  } else if (is("for")) {
    forStatement();
  } else if (is("return")) {
    returnStatement();
  } else if (is("break")) {
    breakStatement();
  } else if (is("continue")) {
    continueStatement();
  } else if (is("function") || is("on") || is("every")) {
    // function, on and every are accepted only at the top level, never inside a body.
    fail("that goes at the top, not inside");
  } else {
    simple();
    semicolon();
  }
  // Every branch reaches this line, so depth returns to its earlier value even after a failure.
  --statementDepth;
  return !failed;
}

bool Compiler::block() {
  if (!accept("{")) {
    fail("a { missing");
    return false;
  }
  // Names and slots declared inside are dropped when the } is reached, so they go out of scope and
  // their slots are free for reuse.
  const int names = localCount;
  const int slots = slotsInUse;
  while (!failed && !is("}")) {
    if (token.kind == kEndToken) {
      fail("a { without its }");
      return false;
    }
    statement();
  }
  if (failed) return false;
  next();
  localCount = names;
  slotsInUse = slots;
  return !failed;
}

bool Compiler::declaration() {
  for (;;) {
    // The first call skips the let, const or var; later rounds skip the comma.
    next();
    if (token.kind != kName || keyword(token.at, token.length)) {
      fail("a name after let");
      return false;
    }
    const u32 hash = fnv1a(token.at, static_cast<std::size_t>(token.length));
    next();
    // Without an initialiser the local starts as the number 0.
    if (accept("=")) {
      expression();
    } else {
      emit(kPushNumber, 0, 0, 0);
    }
    // Added only now, so the initialiser still sees an outer name of the same spelling.
    const u16 slot = addLocal(hash);
    emit(kStoreLocal, 0, slot, 0);
    if (failed) return false;
    // A comma continues the list, so let a = 1, b = 2 compiles two stores into two slots.
    if (!is(",")) break;
  }
  semicolon();
  return !failed;
}

bool Compiler::ifStatement() {
  // An else-if chain is a loop, not a recursion; the jumps past each else part wait in a
  // chain threaded through their own targets until the end is known.
  i32 pending = -1;
  for (;;) {
    next();
    if (!accept("(")) {
      fail("if is followed by ( )");
      return false;
    }
    expression();
    if (!accept(")")) {
      fail("a ) missing");
      return false;
    }
    // Its target is patched below: after the then part when there is no else, or at the start of
    // the else part.
    const u16 skip = emit(kJumpIfFalse, 0, 0, 0);
    statement();
    if (failed) return false;
    if (!accept("else")) {
      patch(skip, instructionCount);
      break;
    }
    // Each over jump keeps the previous pending index in c. For "if A s1 else if B s2 else s3",
    // over1 holds -1 and over2 holds over1; the loop below walks over2 and then over1, setting
    // both to the end.
    const u16 over = emit(kJump, 0, 0, pending);
    pending = over;
    patch(skip, instructionCount);
    // The next round's next() consumes this if.
    if (is("if")) continue;
    statement();
    break;
  }
  if (failed) return false;
  while (pending >= 0) {
    Instruction& jump = work->instructions[pending];
    pending = jump.c;
    jump.c = instructionCount;
  }
  return true;
}

bool Compiler::whileStatement() {
  if (loopCount == kMaxLoops) {
    fail("loops too deep (at most 8)");
    return false;
  }
  next();
  if (!accept("(")) {
    fail("while is followed by ( )");
    return false;
  }
  // Layout: condition, jump-if-false to the exit, body, jump back to the condition, exit. A
  // continue goes straight back to the condition.
  const u16 condition = instructionCount;
  expression();
  if (!accept(")")) {
    fail("a ) missing");
    return false;
  }
  const u16 exit = emit(kJumpIfFalse, 0, 0, 0);
  openLoop(condition, -1);
  statement();
  emit(kJump, 0, 0, condition);
  // The false exit and all breaks land on the same instruction after the back jump.
  patch(exit, instructionCount);
  closeLoop(instructionCount);
  return !failed;
}

bool Compiler::forStatement() {
  if (loopCount == kMaxLoops) {
    fail("loops too deep (at most 8)");
    return false;
  }
  next();
  if (!accept("(")) {
    fail("for is followed by ( )");
    return false;
  }
  // Names and hidden slots made in the head are released at the end, so they are scoped to the
  // loop.
  const int names = localCount;
  const int slots = slotsInUse;

  bool forOf = false;
  u32 named = 0;
  if (is("let") || is("const") || is("var")) {
    // Looks ahead for "let x of". Anything else rewinds to the let, so declaration() reads the
    // head again from its start.
    const Mark head = mark();
    next();
    if (token.kind == kName) {
      named = fnv1a(token.at, static_cast<std::size_t>(token.length));
      next();
      forOf = is("of");
    }
    if (!forOf) back(head);
  }

  if (forOf) {
    next();
    expression();
    if (!accept(")")) {
      fail("a ) missing");
      return false;
    }
    // Three hidden slots: the list and the index, under hash 0 so that no name finds them, and the
    // item, under the written name.
    const u16 list = addLocal(0);
    const u16 at = addLocal(0);
    const u16 item = addLocal(named);
    emit(kStoreLocal, 0, list, 0);
    emit(kPushNumber, 0, 0, 0);
    emit(kStoreLocal, 0, at, 0);
    // The list's slot goes in a and the index slot in b; its c is patched to done below, so an
    // exhausted list ends the loop. A continue comes back here.
    const u16 nextItem = emit(kForOfNext, static_cast<u8>(list), at, 0);
    emit(kStoreLocal, 0, item, 0);
    openLoop(nextItem, list);
    statement();
    emit(kJump, 0, 0, nextItem);
    // Done and every break close the list, so a loop left either way ends its holes.
    const u16 done = instructionCount;
    patch(nextItem, done);
    emit(kForOfEnd, static_cast<u8>(list), 0, 0);
    // Breaks land on done too, so they also pass through the kForOfEnd.
    closeLoop(done);
  } else {
    if (is("let") || is("const") || is("var")) {
      declaration();
    } else if (!accept(";")) {
      simple();
      if (!accept(";")) {
        fail("a ; missing in for ( ; ; )");
        return false;
      }
    }
    // Layout: init, condition, jump-if-false to the exit, jump to the body, update, jump to the
    // condition, body, jump to the update, exit. The update is written before the body in the
    // text, so the first pass jumps over it.
    const u16 condition = instructionCount;
    i32 exitJump = -1;
    // With no condition there is no exit jump, and the loop is left only by break or return.
    if (!is(";")) {
      expression();
      exitJump = emit(kJumpIfFalse, 0, 0, 0);
    }
    if (!accept(";")) {
      fail("a ; missing in for ( ; ; )");
      return false;
    }
    const u16 toBody = emit(kJump, 0, 0, 0);
    const u16 update = instructionCount;
    if (!is(")")) simple();
    emit(kJump, 0, 0, condition);
    if (!accept(")")) {
      fail("a ) missing");
      return false;
    }
    patch(toBody, instructionCount);
    // A continue in the body goes to the update, which then jumps back to the condition.
    openLoop(update, -1);
    statement();
    emit(kJump, 0, 0, update);
    const u16 exit = instructionCount;
    if (exitJump >= 0) patch(static_cast<u16>(exitJump), exit);
    closeLoop(exit);
  }
  localCount = names;
  slotsInUse = slots;
  return !failed;
}

bool Compiler::returnStatement() {
  const int returnLine = token.line;
  next();
  // A return at the end of its line returns nothing: the next line is a statement.
  const bool value = token.kind != kEndToken && token.line == returnLine && !is(";") && !is("}");
  if (value) expression();
  // The for-of ends are emitted after the value is computed, so the returned value stays on the
  // stack above them.
  closeForOfs();
  // A function returns with a = 1 when a value is given; at the top or in a handler, any value is
  // popped and the run ends.
  if (inFunction) {
    emit(kReturn, value ? 1 : 0, 0, 0);
  } else {
    if (value) emit(kPop, 0, 0, 0);
    emit(kEnd, 0, 0, 0);
  }
  semicolon();
  return !failed;
}

bool Compiler::breakStatement() {
  if (loopCount == 0) {
    fail("break outside a loop");
    return false;
  }
  Loop& loop = loops[loopCount - 1];
  // At most 32 breaks in one loop, because each waits in the loop's breaks array until closeLoop
  // patches it.
  if (loop.breakCount == kMaxBreaks) {
    fail("too many breaks in one loop");
    return false;
  }
  loop.breaks[loop.breakCount++] = emit(kJump, 0, 0, 0);
  next();
  semicolon();
  return !failed;
}

bool Compiler::continueStatement() {
  if (loopCount == 0) {
    fail("continue outside a loop");
    return false;
  }
  // Jumps to the loop's continue point: the condition of a while, the update of a for, and the
  // kForOfNext of a for-of.
  emit(kJump, 0, 0, loops[loopCount - 1].continueAt);
  next();
  semicolon();
  return !failed;
}

bool Compiler::simple() {
  Place place;
  if (!chain(place)) return false;
  // A plain value followed by an assignment or update operator is a name that was never declared
  // with let, and is reported at that name's line.
  if (place.kind == Place::kValue) {
    if (bare.set && (is("=") || is("+=") || is("-=") || is("*=") || is("/=") || is("%=") ||
                     is("++") || is("--"))) {
      failAt(bare.line, "that name isn't made with let (let it = ... at the top, or in here)");
      return false;
    }
    // An expression statement's result is popped so the stack stays balanced.
    emit(kPop, 0, 0, 0);
    return !failed;
  }
  if (accept("=")) {
    // d.at = [x, y, 0] writes items 0 onwards of a property in one step.
    if (is("[") && place.kind == Place::kProperty && !place.dynamic && place.item == 0) {
      next();
      int count = 0;
      while (!failed && !is("]")) {
        if (count == 4) {
          fail("at most 4 numbers in a [ ]");
          return false;
        }
        expression();
        ++count;
        if (!accept(",")) break;
      }
      if (!accept("]")) {
        fail("a ] missing");
        return false;
      }
      // In section 1, a property that look() refuses fails the compile here.
      if (section == 1 && !look(place.name)) return false;
      emit(kSetPropertyItems, static_cast<u8>(count), 0, static_cast<i32>(place.name));
      return !failed;
    }
    expression();
    store(place);
    return !failed;
  }
  // hp[i] -= 1 compiles as: hp[i] prepared again, read, 1 pushed, subtract, stored back. again()
  // comes before load so the place can be both read and written.
  for (const Compound& compound : kCompound) {
    if (accept(compound.text)) {
      again(place);
      load(place);
      expression();
      emit(compound.op, 0, 0, 0);
      store(place);
      return !failed;
    }
  }
  // i++ and i-- follow the same read, change and store path as +=, with kOne as the amount.
  if (is("++") || is("--")) {
    const u8 op = is("++") ? kAdd : kSubtract;
    next();
    again(place);
    load(place);
    emit(kPushNumber, 0, 0, kOne);
    emit(op, 0, 0, 0);
    store(place);
    return !failed;
  }
  // A place with nothing after it is read and the value dropped, so any expression it contains
  // still runs.
  load(place);
  emit(kPop, 0, 0, 0);
  return !failed;
}

}  // namespace vk::script
