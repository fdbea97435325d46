// The script compiler's record, shared by the files of this folder that make it up: the
// lexer, the top level, statements and expressions. `compile` and `strip` are its callers;
// nothing outside this folder includes it.
#pragma once

#include "engine/script/script.h"

namespace vk::script {

constexpr int kMaxNamesInScope = 96;  // names in scope at once in a function or handler
constexpr int kMessageBytes = 96;
constexpr int kShownName = 36;        // characters of a name quoted in a message
constexpr int kShownHyphenName = 24;  // the same for a name with a minus in it

// The tables a compile fills before its program is copied into the scene's arena. There is
// one, so compiles run one at a time.
struct WorkArea {
  Instruction instructions[kMaxInstructions];
  u8 words[kMaxWordsBytes];
  Handler handlers[kMaxHandlers];
  u32 globals[kMaxGlobals];  // name hashes; 0 for the hidden global of a list in code
  u8 globalScreen[kMaxGlobals];
  u32 functions[kMaxFunctions];
  u8 functionWritten[kMaxFunctions];
  u8 functionScreen[kMaxFunctions];
  Function functionRecords[kMaxFunctions];
  ListDeclaration lists[kMaxLists];
  // Prefix operators read but not yet written, innermost last: each will take an
  // instruction, so more than the instruction limit can never compile.
  u8 prefixes[kMaxInstructions];
};

enum TokenKind : u8 { kEndToken = 0, kName = 1, kNumberToken = 2, kWordsToken = 3, kPunct = 4 };

struct Token {
  u8 kind = kEndToken;
  const char* at = nullptr;
  i32 length = 0;
  i32 line = 1;
  Num number = 0;
  char words[kMaxWordBytes + 1] = {};
  i32 wordsLength = 0;
};

// What an expression names before it is read or written.
struct Place {
  enum Kind : u8 { kValue = 0, kLocal = 1, kGlobal = 2, kProperty = 3, kItem = 4, kWorld = 5 };
  u8 kind = kValue;
  u16 index = 0;
  u32 name = 0;
  u8 item = 0;
  u8 dynamic = 0;
  i16 listGlobal = -1;
};

struct Compiler {
  struct Local {
    u32 hash = 0;  // 0 for a hidden local
    u16 slot = 0;
  };
  struct Loop {
    u16 continueAt = 0;
    u8 breakCount = 0;
    u16 breaks[kMaxBreaks] = {};
    i32 listSlot = -1;  // the list's local of a for ... of loop
  };
  // Where the lexer stands, so a look ahead can go back.
  struct Mark {
    const char* position = nullptr;
    i32 line = 1;
    Token token;
  };

  // Text.
  const char* start = nullptr;
  const char* end = nullptr;
  const char* position = nullptr;
  i32 line = 1;
  // Problem.
  Problem* problem = nullptr;
  u8 failed = 0;
  // Current token.
  Token token;
  // Counts.
  u16 instructionCount = 0;
  u16 wordsBytes = 0;
  u16 handlerCount = 0;
  u16 functionCount = 0;
  u16 listCount = 0;
  u16 globalCount = 0;
  u32 listItems = 0;
  i32 topStart = -1;
  i32 lastLink = -1;
  Side side = Side::screen;
  u8 section = 0;  // 1 inside screen { }
  u8 inFunction = 0;
  // Locals.
  Local locals[kMaxNamesInScope];
  int localCount = 0;  // names in scope
  int slotsInUse = 0;
  int largest = 0;
  Loop loops[kMaxLoops];
  int loopCount = 0;
  int statementDepth = 0;
  // Expression state.
  u8 touch = 0;
  u32 screenSet[kMaxScreenSet] = {};
  u8 screenSetCount = 0;
  int depth = 0;
  i32 lastNull = -1;
  int prefixCount = 0;
  struct BareName {
    u8 set = 0;
    const char* name = nullptr;
    i32 length = 0;
    i32 line = 0;
  } bare;
  WorkArea* work = nullptr;

  // Lexer and failures.
  void begin(const char* text, u64 length);
  void next();
  bool is(const char* text) const;
  bool accept(const char* text);
  void fail(const char* message, const char* more = nullptr);
  void failAt(int atLine, const char* message, const char* more = nullptr);
  Mark mark() const;
  void back(const Mark& m);
  bool isSectionWord() const;

  // Top level.
  bool sideTaken(const char* word, int length) const;
  bool skipBlock();
  bool firstPass();
  bool secondPass();
  bool top();
  bool topDeclaration();
  bool topFunction();
  bool topHandler();
  bool listHere(int global);
  u16 emit(u8 op, u8 a, u16 b, i32 c);
  void patch(u16 at, int target);
  int findGlobal(u32 hash) const;
  int findFunction(u32 hash) const;
  void beginChain(u16& before);
  void endChain(u16 before, u16 codeStart);

  // Statements.
  bool statement();
  bool block();
  bool declaration();
  bool simple();
  bool ifStatement();
  bool whileStatement();
  bool forStatement();
  bool returnStatement();
  bool breakStatement();
  bool continueStatement();
  void closeForOfs();
  u16 addLocal(u32 hash);
  void clearLocals();
  bool openLoop(u16 continueAt, i32 listSlot);
  void closeLoop(int exit);

  // Expressions.
  bool expression();
  bool conjunction();
  bool equality();
  bool comparison();
  bool sum();
  bool product();
  bool unary();
  bool chain(Place& place);
  bool primaryName(Place& place, bool& bareName);
  bool call(u32 hash, const char* name, int length, int nameLine);
  void load(const Place& place);
  void store(const Place& place);
  void again(const Place& place);
  u16 word(const char* text, int length);
  bool arguments(int& count);
  void hyphened(const char* name, int nameLine);
  bool look(u32 hash);
  void semicolon();
  bool expect(const char* text, const char* message);
  int findLocal(u32 hash) const;
};

bool keyword(const char* text, int length);
int builtin(const char* text, int length);
// The name as a message quotes it: at most `limit` characters, then ".." when cut.
void shownName(const char* name, int length, int limit, char* out);

}  // namespace vk::script
