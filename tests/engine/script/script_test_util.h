// Helpers the script tests share: compile a text into a scratch arena, and write a
// program's instructions as a line of text ("pushNumber 0, storeLocal 0, ...") so that a
// test states the expected code the way a reader reads it.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/arena.h"
#include "engine/script/script.h"

namespace vk::script::testing {

struct Compiled {
  bool ok = false;
  Program program;
  Problem problem;
  std::string message() const { return problem.message; }
};

// Compiles into an arena that every call starts afresh.
inline Compiled compileText(std::string_view text, Side side = Side::screen) {
  alignas(8) static u8 memory[1 << 20];
  Arena arena(memory, sizeof memory);
  Compiled out;
  out.ok = compile(text.data(), text.size(), side, arena, out.program, out.problem);
  return out;
}

// Operands shown per operation: a, b and c as flags 1, 2 and 4.
struct OpName {
  const char* name;
  u8 shown;
};
constexpr OpName kOpNames[kOpCount + 1] = {
    {"?", 0},
    {"pushNumber", 4},
    {"pushThing", 4},
    {"pushWords", 4},
    {"loadGlobal", 2},
    {"storeGlobal", 2},
    {"loadLocal", 2},
    {"storeLocal", 2},
    {"getProperty", 7},
    {"setProperty", 7},
    {"setPropertyItems", 5},
    {"pushSeconds", 0},
    {"pushTicks", 0},
    {"negate", 0},
    {"not", 0},
    {"add", 0},
    {"subtract", 0},
    {"multiply", 0},
    {"divide", 0},
    {"modulo", 0},
    {"less", 0},
    {"lessOrEqual", 0},
    {"greater", 0},
    {"greaterOrEqual", 0},
    {"equal", 0},
    {"notEqual", 0},
    {"jump", 4},
    {"jumpIfFalse", 4},
    {"andJump", 4},
    {"orJump", 4},
    {"pop", 0},
    {"dup", 0},
    {"dupTwo", 0},
    {"call", 3},
    {"return", 1},
    {"builtin", 3},
    {"listMethod", 6},
    {"listGet", 0},
    {"listSet", 0},
    {"forOfNext", 7},
    {"forOfEnd", 1},
    {"serverCall", 6},
    {"worldGet", 5},
    {"worldSet", 5},
    {"end", 0},
};

inline std::string listing(const Instruction* code, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    const Instruction& in = code[i];
    const OpName& op = kOpNames[in.op <= kOpCount ? in.op : 0];
    if (!out.empty()) out += ", ";
    out += op.name;
    if (op.shown & 1) out += " " + std::to_string(in.a);
    if (op.shown & 2) out += " " + std::to_string(in.b);
    if (op.shown & 4) out += " " + std::to_string(in.c);
  }
  return out;
}

inline std::string listing(const Program& p) {
  return listing(p.instructions, 0, p.instructionCount);
}

// Names repeated: "let a0 = 0\nlet a1 = 0\n..." and the like.
inline std::string repeated(std::string_view pattern, int count, std::string_view joiner = "\n") {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string line(pattern);
    for (std::size_t at; (at = line.find('#')) != std::string::npos;) {
      line.replace(at, 1, std::to_string(i));
    }
    if (i > 0) out += joiner;
    out += line;
  }
  return out;
}

}  // namespace vk::script::testing
