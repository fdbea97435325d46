// The scene script: the records the compiler writes and the machine runs, the script kind's
// state, and the calls of its life (compile, prepare, step). The script kind's hooks, the
// scene's name query and the tests call these; the compiler itself is private to this folder.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {
struct Arena;
struct Space;
struct Entity;
}  // namespace vk

namespace vk::schema {
// The script kind's help text and its own property rows: code, problem and sounds.
constexpr int kScriptRows = 3;
extern const char kScriptHelp[];
extern const PropRow kScript[kScriptRows];
}  // namespace vk::schema

namespace vk::script {

// ---- Limits of one script --------------------------------------------------------------
constexpr int kMaxInstructions = 6000;
constexpr int kMaxWordsBytes = 8192;
constexpr int kMaxGlobals = 128;  // hidden globals of lists written in code included
constexpr int kMaxFunctions = 64;
constexpr int kMaxHandlers = 48;
constexpr int kMaxLists = 128;
constexpr int kMaxListItems = 4096;    // all lists' capacities together
constexpr int kMaxLiteralItems = 256;  // items written in one [ ]
constexpr int kMaxLocals = 48;         // slots in use at once in a function or handler
constexpr int kMaxLoops = 8;
constexpr int kMaxBreaks = 32;           // in one loop
constexpr int kMaxExpressionDepth = 32;  // nested expressions
constexpr int kMaxStatementDepth = 256;  // nested statements, so no text exhausts the stack
constexpr int kMaxWordBytes = 256;
constexpr int kMaxWhole = 500000;     // a number's whole part
constexpr int kMaxScreenSet = 32;     // distinct properties screen code sets
constexpr int kMaxPropertyItem = 15;  // a property holds numbers 0..15
constexpr int kMaxMadeKinds = 16;
constexpr int kMaxPlayers = 16;
constexpr int kKeptWordsBytes = 4096;
constexpr int kScratchWordsBytes = 2048;
constexpr int kOperationBytes = 4096;
constexpr int kProblemBytes = 80;  // the problem texts, terminator included

// Which sections of a text are compiled: the screen keeps shared { } and screen { }, the
// server keeps shared { } and server { }.
enum class Side : u8 { screen = 0, server = 1 };

// A compile error: the first one only.
struct Problem {
  char message[96] = {};  // at most 95 characters
  i32 line = 0;           // 1 for the first line; 0 when it belongs to no line
};

// The machine's operations, numbered as every screen numbers them.
enum Op : u8 {
  kPushNumber = 1,
  kPushThing = 2,
  kPushWords = 3,
  kLoadGlobal = 4,
  kStoreGlobal = 5,
  kLoadLocal = 6,
  kStoreLocal = 7,
  kGetProperty = 8,
  kSetProperty = 9,
  kSetPropertyItems = 10,
  kPushSeconds = 11,
  kPushTicks = 12,
  kNegate = 13,
  kNot = 14,
  kAdd = 15,
  kSubtract = 16,
  kMultiply = 17,
  kDivide = 18,
  kModulo = 19,
  kLess = 20,
  kLessOrEqual = 21,
  kGreater = 22,
  kGreaterOrEqual = 23,
  kEqual = 24,
  kNotEqual = 25,
  kJump = 26,
  kJumpIfFalse = 27,
  kAndJump = 28,
  kOrJump = 29,
  kPop = 30,
  kDup = 31,
  kDupTwo = 32,
  kCall = 33,
  kReturn = 34,
  kBuiltin = 35,
  kListMethod = 36,
  kListGet = 37,
  kListSet = 38,
  kForOfNext = 39,
  kForOfEnd = 40,
  kServerCall = 41,
  kWorldGet = 42,
  kWorldSet = 43,
  kEnd = 44,
};
constexpr int kOpCount = 44;

// One instruction; a jump's target is the low 16 bits of c.
struct Instruction {
  u8 op = 0;
  u8 a = 0;
  u16 b = 0;
  i32 c = 0;
};
static_assert(sizeof(Instruction) == 8);

enum ValueType : u8 { kNumber = 0, kThing = 1, kWords = 2, kList = 3, kHole = 4 };

// A value of the machine. Words payloads: 0 and up, the constant words; -65535..-1, the kept
// words at -r-1; -65536 and below, the scratch words at -r-65536.
struct Value {
  u8 type = kNumber;
  i32 payload = 0;
};
static_assert(sizeof(Value) == 8);

enum HandlerType : u8 {
  kOnStart = 1,
  kOnTick = 2,
  kEvery = 3,
  kOnPress = 4,
  kOnKey = 5,
  kOnCue = 6,  // also on enter, through the zone's enter cue
  kOnGesture = 7,
  kOnJoin = 8,
  kOnLeave = 9,
};

struct Handler {
  u8 type = 0;
  u8 side = 0;       // 1 when written inside screen { }
  u8 perPlayer = 0;  // 0 the scene, 1 each player slot, 2 each slot with its number given
  u32 parameter = 0;
  u16 first = 0;
  u16 locals = 0;
};
static_assert(sizeof(Handler) == 12);

struct Function {
  u16 first = 0;
  u8 parameters = 0;
  u8 locals = 0;  // parameters included
};
static_assert(sizeof(Function) == 4);

struct ListDeclaration {
  u16 global = 0;
  u16 capacity = 0;
};
static_assert(sizeof(ListDeclaration) == 4);

struct List {
  u16 first = 0;
  u16 capacity = 0;
  u16 length = 0;  // slots, holes included
  u16 openLoops = 0;
  u8 hasHoles = 0;
};
static_assert(sizeof(List) == 10);

// A compiled script; its tables live in the scene's arena.
struct Program {
  Instruction* instructions = nullptr;
  u8* words = nullptr;  // entries of u16 length and the bytes
  Handler* handlers = nullptr;
  Function* functions = nullptr;
  ListDeclaration* lists = nullptr;
  u16 instructionCount = 0;
  u16 wordsBytes = 0;
  u16 handlerCount = 0;
  u16 functionCount = 0;
  u16 listCount = 0;
  u16 globalCount = 0;
  u16 topStart = 0;
  u32 listItems = 0;
  u8 ok = 0;
  u8 fingers = 0;  // the code names touch
  u32 screenSet[kMaxScreenSet] = {};
  u8 screenSetCount = 0;
  u64 screenGlobals[2] = {};  // bit k: global k was declared inside screen { }
};

// Templates that make copies; the live bits are bytes so the kind state keeps its size.
struct MadeKind {
  u32 templateId = 0;
  u16 count = 0;
  u8 live[8] = {};
};

// A script's running state; the areas it points to come from the scene's arena.
struct Machine {
  Program program;
  Value* globals = nullptr;
  Value* listItems = nullptr;
  List* lists = nullptr;
  u8* keptWords = nullptr;
  u16 keptUsed = 0;
  u16 keptHalf = 0;
  u16 keptHalfSize = 0;
  u8* scratchWords = nullptr;
  u16 scratchUsed = 0;
  u16 scratchCapacity = 0;
  MadeKind made[kMaxMadeKinds] = {};
  u8 madeCount = 0;
  u8* operations = nullptr;
  u32 operationCapacity = 0;
  u32 startTick = 0;
  u16 previousPad = 0;
  u16 previousPlayerPads[kMaxPlayers] = {};
  u16 previousPlayers = 0;
  u32 random = 1;
  Num rayDistance = 0;
  i32 rayPart = -1;
  Num pathLength = 0;
  u32 pathTick = 0;
  u8 pathCount = 0;
  u8 started = 0;
  u8 stop = 0;
  i32 sharedSteps = 0;
  i32 screenSteps = 0;
};

// The script kind's state block.
struct ScriptState {
  u32 codeHash = 0;
  u32 codeLength = 0;
  Machine machine;
  char runProblem[kProblemBytes] = {};
  char shownProblem[kProblemBytes] = {};
};
constexpr u64 kScriptStateBytes = 784;
static_assert(sizeof(ScriptState) <= kScriptStateBytes);

// Compiles the text (null is the empty text). True with `out` filled and ok; false with
// `problem` filled. One caller at a time: the compiler works in one static area.
bool compile(const char* text, u64 length, Side side, Arena& arena, Program& out, Problem& problem);

// A fresh machine for the program; false when the program is not ok or the arena is short.
bool prepare(Machine& machine, const Program& program, Arena& arena);

// One tick of the script: runs the top level and start handlers once, then the tick's
// handlers. A run-time failure writes its message into `problem`.
void step(Machine& machine, Space& space, Entity& entity, char* problem, int problemSize);

// Copies the text and blanks the sections the side does not keep, newlines kept. False
// when a section word lacks its { }, a block lacks its }, or the text does not read.
bool strip(const char* text, u64 length, Side side, char* out);

// What a script tells without running. Each answers for a ready script only (kind "script",
// compiled and prepared); anything else gives false, 0 or the hash unchanged.
// Whether one of its constant words hashes to `name`, so that the scene holds the assets
// a script names wherever its code names them.
bool says(const Entity& e, u32 name);
// Folds what every screen holds alike into `hash`: the random state, the started flag and
// the globals outside screen { }, with their lists and words.
u64 sharedHash(const Entity& e, u64 hash);
// Copies at most `room` of the properties its screen code sets, in the order first
// written; how many were copied.
int looksOf(const Entity& e, u32* out, int room);
// Whether its code names touch or has a gesture handler.
bool listensToFingers(const Entity& e);

int builtinCount();
const char* builtinName(int i);

// The script kind's hooks; the kind registry's row points at them.
void scriptMake(Space& space, Entity& entity);
void scriptStep(Space& space, Entity& entity, u16 pressed);

}  // namespace vk::script

namespace vk::parts {

// 1 to 16 when the hash is that of the name player1 to player16, else 0: a thing so named
// stands for that player.
int playerNumber(u32 hash);

}  // namespace vk::parts
