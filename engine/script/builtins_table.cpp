// The built-in functions a script may call, by row: the row number is the built-in's index
// in the `builtin` instruction, so the order is every screen's. The compiler checks calls
// against the argument counts; the language's own words are listed here too.
#include <cstring>

#include "engine/script/compiler.h"

namespace vk::script {

namespace {

// One row: the name the compiler matches, and the fewest and most arguments a call may pass.
struct Builtin {
  const char* name;
  u8 fewest;
  u8 most;
};

// The order gives the row numbers that Run::builtin switches on and that kSharedRows lists.
// Inserting or reordering rows changes the meaning of every later row.
constexpr Builtin kBuiltins[] = {
    {"min", 2, 2},        {"max", 2, 2},         {"clamp", 3, 3},    {"mix", 3, 3},
    {"step", 2, 2},       {"smooth", 3, 3},      {"sin", 1, 1},      {"cos", 1, 1},
    {"noise", 1, 1},      {"floor", 1, 1},       {"mod", 2, 2},      {"abs", 1, 1},
    {"sqrt", 1, 1},       {"round", 1, 1},       {"send", 1, 3},     {"make", 1, 1},
    {"remove", 1, 1},     {"exists", 1, 1},      {"entity", 1, 1},   {"text", 1, 1},
    {"list", 1, 1},       {"atan2", 2, 2},       {"random", 0, 0},   {"dist", 2, 2},
    {"ray", 7, 8},        {"rayDistance", 0, 0}, {"move", 4, 5},     {"sound", 1, 3},
    {"parts", 1, 1},      {"partX", 2, 2},       {"partY", 2, 2},    {"partZ", 2, 2},
    {"partSize", 3, 3},   {"partKind", 2, 2},    {"rayPart", 0, 0},  {"smash", 5, 5},
    {"go", 1, 1},         {"loaded", 0, 0},      {"pathTo", 4, 5},   {"pathLength", 0, 0},
    {"reachable", 6, 7},  {"hurt", 2, 2},        {"heal", 2, 2},     {"hasKey", 2, 2},
    {"rooms", 1, 1},      {"roomX", 2, 2},       {"roomY", 2, 2},    {"roomZ", 2, 2},
    {"roomSize", 3, 3},   {"roomKind", 2, 2},    {"heightAt", 2, 2}, {"player", 1, 1},
    {"jointAngle", 1, 2}, {"setJoint", 2, 3},    {"socketX", 2, 2},  {"socketY", 2, 2},
    {"socketZ", 2, 2},    {"socketWay", 3, 3},   {"socketUp", 3, 3}, {"push", 4, 7},
    {"sockets", 1, 2},    {"socketAt", 4, 4},
};
constexpr int kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];
// Guards the table's size against an added or lost row, which would leave it out of step with the
// run's switch and kSharedRows.
static_assert(kBuiltinCount == 62);

// Words reserved by the language, matched by their exact text.
constexpr const char* kKeywords[] = {
    "break", "const", "continue", "else", "for", "function", "if", "let", "return", "var", "while",
};

// text need not end in a null. The lengths are compared first, so "mi" doesn't match "min".
bool same(const char* name, const char* text, int length) {
  return std::strlen(name) == static_cast<std::size_t>(length) &&
         std::memcmp(name, text, static_cast<std::size_t>(length)) == 0;
}

}  // namespace

int builtinCount() {
  return kBuiltinCount;
}

// Null for any index outside the table.
const char* builtinName(int i) {
  return i >= 0 && i < kBuiltinCount ? kBuiltins[i].name : nullptr;
}

// A linear search by exact name, giving -1 when no built-in has that name.
int builtin(const char* text, int length) {
  for (int i = 0; i < kBuiltinCount; ++i) {
    if (same(kBuiltins[i].name, text, length)) return i;
  }
  return -1;
}

// True only for the eleven words in kKeywords.
bool keyword(const char* text, int length) {
  for (const char* k : kKeywords) {
    if (same(k, text, length)) return true;
  }
  return false;
}

}  // namespace vk::script
