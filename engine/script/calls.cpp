// Calls the script compiler writes besides the script's own functions: the built-ins with
// their argument counts, `entity` known while compiling, `Math`, calls to the server, and
// the world's values. Screen code may call none that changes what every screen shares.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/script/compiler.h"

namespace vk::script {

using namespace literals;

namespace {

constexpr int kEntityRow = 18;
constexpr int kPlayerRow = 51;
constexpr int kSendRow = 14;
constexpr int kMaxServerName = 60;
constexpr int kMaxServerArguments = 6;
constexpr int kMaxValueName = 32;

// The built-ins that change what every screen shares, by row.
constexpr int kSharedChanges[] = {14, 15, 16, 22, 24, 26, 35, 36, 38, 40, 41, 42};

// What follows Math., with the built-in each calls.
struct MathName {
  const char* name;
  u8 row;
};
constexpr MathName kMath[] = {
    {"min", 0},     {"max", 1}, {"abs", 11}, {"floor", 9},  {"round", 13}, {"sqrt", 12},
    {"random", 22}, {"sin", 6}, {"cos", 7},  {"atan2", 21}, {"ceil", 9},
};

constexpr Num kPi = 12868;
constexpr Num kTurnsPerRadian = 652;    // 4096 / 2 pi
constexpr Num kRadiansPerTurn = 25736;  // 2 pi

bool changesShared(int row) {
  for (int r : kSharedChanges) {
    if (r == row) return true;
  }
  return false;
}

bool named(const Token& t, const char* name) {
  return std::strlen(name) == static_cast<std::size_t>(t.length) &&
         std::memcmp(t.at, name, static_cast<std::size_t>(t.length)) == 0;
}

}  // namespace

void Compiler::sharedChange(const char* name) {
  fail(name, " isn't for screen { }: it changes what's shared");
}

bool Compiler::builtinCall(int row, const char* name, int length) {
  int count = 0;
  if (!arguments(count)) return false;
  int fewest = 0, most = 0;
  builtinRange(row, fewest, most);
  if (row == kSendRow && (count < 1 || count > 3)) {
    fail("send takes an action, and up to two numbers");
    return false;
  }
  char shown[kShownName + 3];
  shownName(name, length, kShownName, shown);
  if (count < fewest || count > most) {
    fail("the wrong number of things given to ", shown);
    return false;
  }
  if (section == 1 && changesShared(row)) {
    sharedChange(shown);
    return false;
  }
  emit(kBuiltin, static_cast<u8>(row), static_cast<u16>(count), 0);
  if (row == kPlayerRow) playerMark = 1;
  return !failed;
}

// entity("door") is the thing named door, known now; any other argument is looked up as
// the code runs.
bool Compiler::entityCall() {
  if (!expect("(", "a ( missing")) return false;
  if (token.kind == kWordsToken) {
    const Mark literal = mark();
    const u32 hash = fnv1a(token.words, static_cast<std::size_t>(token.wordsLength));
    next();
    if (accept(")")) {
      emit(kPushThing, 0, 0, static_cast<i32>(hash));
      return !failed;
    }
    back(literal);
  }
  expression();
  if (!expect(")", "a ) missing")) return false;
  emit(kBuiltin, kEntityRow, 1, 0);
  return !failed;
}

// The current token is the . after Math.
bool Compiler::math() {
  next();
  if (token.kind != kName) {
    fail("a name after Math.");
    return false;
  }
  if (named(token, "PI")) {
    next();
    emit(kPushNumber, 0, 0, kPi);
    return !failed;
  }
  const MathName* found = nullptr;
  for (const MathName& m : kMath) {
    if (named(token, m.name)) found = &m;
  }
  if (found == nullptr) {
    fail("Math has min, max, abs, floor, ceil, round, sqrt, random, sin, cos, atan2 and PI here");
    return false;
  }
  next();
  int count = 0;
  if (!arguments(count)) return false;
  int fewest = 0, most = 0;
  builtinRange(found->row, fewest, most);
  if (count < fewest || count > most) {
    fail("the wrong number of things given to Math.", found->name);
    return false;
  }
  if (section == 1 && found->row == 22) {
    fail("Math.random() isn't for screen { }: it changes what's shared");
    return false;
  }
  const u8 n = static_cast<u8>(count);
  if (found->row == 6 || found->row == 7) {
    // Radians to turns, which the built-ins take.
    emit(kPushNumber, 0, 0, kTurnsPerRadian);
    emit(kMultiply, 0, 0, 0);
    emit(kBuiltin, found->row, n, 0);
  } else if (found->row == 21) {
    emit(kBuiltin, found->row, n, 0);
    emit(kPushNumber, 0, 0, kRadiansPerTurn);
    emit(kMultiply, 0, 0, 0);
  } else if (std::strcmp(found->name, "ceil") == 0) {
    emit(kNegate, 0, 0, 0);
    emit(kBuiltin, found->row, n, 0);
    emit(kNegate, 0, 0, 0);
  } else {
    emit(kBuiltin, found->row, n, 0);
  }
  return !failed;
}

// server.a.b(...): the dotted name is one words constant, at most 60 letters.
bool Compiler::serverCall() {
  next();
  if (token.kind != kName) {
    fail("server. is followed by a method's name: server.save(x)");
    return false;
  }
  char name[kMaxServerName + 1];
  int length = 0;
  for (;;) {
    if (length + token.length > kMaxServerName) {
      fail("a method's name is at most 60 letters");
      return false;
    }
    std::memcpy(name + length, token.at, static_cast<std::size_t>(token.length));
    length += token.length;
    next();
    if (!is(".")) break;
    next();
    if (token.kind != kName) {
      fail("a method's name missing after .");
      return false;
    }
    if (length + 1 > kMaxServerName) {
      fail("a method's name is at most 60 letters");
      return false;
    }
    name[length++] = '.';
  }
  const u16 offset = word(name, length);
  int count = 0;
  if (!arguments(count)) return false;
  if (count > kMaxServerArguments) {
    fail("at most 6 things go with a call to the server");
    return false;
  }
  if (section == 1) {
    sharedChange("server.NAME()");
    return false;
  }
  emit(kServerCall, 0, static_cast<u16>(count), offset);
  return !failed;
}

// world.NAME and saved.NAME, when nothing follows the name that makes it a thing's property
// or a call; otherwise the token goes back and world is the thing named so.
bool Compiler::valueHere(u32 hash, Place& place) {
  const Mark before = mark();
  next();
  if (token.kind == kName) {
    const Token value = token;
    next();
    if (!is(".") && !is("[") && !is("(")) {
      if (value.length > kMaxValueName) {
        fail("a value's name is at most 32 letters");
        return true;
      }
      place.kind = Place::kWorld;
      place.index = hash == "saved"_h ? 1 : 0;
      place.name = word(value.at, value.length);
      return true;
    }
  }
  back(before);
  return false;
}

}  // namespace vk::script
