// What must hold of any compile, whatever the text: shared by the hostile-input test and the
// libFuzzer entry point. A failure names the first rule a result broke, or is empty.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/script/script.h"

namespace vk::script::fuzzing {

// Counts newlines plus one, stopping at size or a zero byte; a reported line must not pass this
// count.
inline int linesOf(const char* text, std::size_t size) {
  int lines = 1;
  for (std::size_t i = 0; i < size && text[i] != 0; ++i) lines += text[i] == '\n';
  return lines;
}

inline bool isJump(u8 op) {
  // The operations whose c operand is an instruction index.
  return op == kJump || op == kJumpIfFalse || op == kAndJump || op == kOrJump || op == kForOfNext;
}

// Every limit of a program, and every operand its instructions point with.
inline std::string checkProgram(const Program& p) {
  if (p.ok != 1) return "not ok";
  // At least one instruction must exist, since the last must be end.
  if (p.instructionCount < 1 || p.instructionCount > kMaxInstructions) return "instructions";
  if (p.wordsBytes > kMaxWordsBytes) return "words";
  if (p.handlerCount > kMaxHandlers) return "handlers";
  if (p.functionCount > kMaxFunctions) return "functions";
  if (p.listCount > kMaxLists) return "lists";
  if (p.globalCount > kMaxGlobals) return "globals";
  if (p.listItems > kMaxListItems) return "list items";
  if (p.screenSetCount > kMaxScreenSet) return "screen-set";
  if (p.topStart >= p.instructionCount) return "top-level start";
  if (p.instructions[p.instructionCount - 1].op != kEnd) return "last instruction";
  for (int i = 0; i < p.instructionCount; ++i) {
    const Instruction& in = p.instructions[i];
    if (in.op < 1 || in.op > kOpCount) return "operation " + std::to_string(i);
    // A jump may land on instructionCount itself, one past the last instruction.
    if (isJump(in.op) && (in.c < 0 || in.c > p.instructionCount))
      return "jump " + std::to_string(i);
    if ((in.op == kLoadLocal || in.op == kStoreLocal) && in.b >= kMaxLocals) return "local";
    if ((in.op == kLoadGlobal || in.op == kStoreGlobal) && in.b >= p.globalCount) return "global";
    if (in.op == kCall && in.b >= p.functionCount) return "call";
    // At least two bytes from the offset must lie inside the words area.
    if (in.op == kPushWords && (in.c < 0 || in.c + 2 > p.wordsBytes)) return "words offset";
  }
  for (int h = 0; h < p.handlerCount; ++h) {
    const Handler& r = p.handlers[h];
    if (r.type < kOnStart || r.type > kOnLeave) return "handler type";
    if (r.first >= p.instructionCount || r.locals > kMaxLocals) return "handler";
    // An every handler needs a nonzero parameter.
    if (r.type == kEvery && r.parameter == 0) return "interval";
  }
  for (int f = 0; f < p.functionCount; ++f) {
    const Function& r = p.functions[f];
    // Parameters are counted among the locals, so they can't outnumber them.
    if (r.first >= p.instructionCount || r.locals > kMaxLocals || r.parameters > r.locals) {
      return "function";
    }
  }
  u32 items = 0;
  for (int k = 0; k < p.listCount; ++k) {
    const ListDeclaration& d = p.lists[k];
    if (d.global >= p.globalCount || d.capacity < 1 || d.capacity > 256) return "list";
    items += d.capacity;
  }
  // The declared capacities must add up exactly to listItems.
  if (items != p.listItems) return "list items total";
  return "";
}

// Compiles on both sides and prepares in arenas of many sizes; returns what broke, if any.
inline std::string checkText(const char* text, std::size_t size) {
  // One static megabyte serves every call, and each side's arena starts over at its beginning.
  static std::vector<u8> memory(1 << 20);
  for (Side side : {Side::screen, Side::server}) {
    Arena arena(memory.data(), memory.size());
    Program program;
    Problem problem;
    if (!compile(text, size, side, arena, program, problem)) {
      const std::size_t length = strnlen(problem.message, sizeof problem.message);
      if (length == 0 || length > 95) return "message length";
      if (problem.line < 0 || problem.line > linesOf(text, size)) return "line";
      continue;
    }
    const std::string broken = checkProgram(program);
    if (!broken.empty()) return broken;
    // The machine needs at most its areas and three fixed blocks, with padding.
    const u64 used = arena.position;
    // Eight bytes per global and per list item, ten per list, the three fixed blocks and 16 bytes
    // of padding.
    const u64 need = 8 * (program.globalCount + program.listItems) + 10 * program.listCount +
                     kKeptWordsBytes + kScratchWordsBytes + kOperationBytes + 16;
    // Rooms range from none to just short of need and above it. Below need prepare may refuse, but
    // it must never use more than the room; at need or more it must succeed.
    for (u64 room : {u64{0}, u64{1}, need / 3, need / 2, need - 17, need - 1, need, need + 64}) {
      // Placed after what compile used, so prepare's arena doesn't overlap what compile put in the
      // same memory.
      Arena small(memory.data() + used, room);
      Machine machine;
      const bool ok = prepare(machine, program, small);
      // prepare's result must agree with the ok byte it leaves in machine.program.
      if (ok != (machine.program.ok == 1)) return "prepare's ok byte";
      if (ok && small.position > room) return "prepare's room";
      if (room >= need && !ok) return "prepare refused room enough";
    }
  }
  return "";
}

}  // namespace vk::script::fuzzing
