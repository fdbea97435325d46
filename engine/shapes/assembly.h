// The "assembly" kind: vehicles, machines and buildings made of parts. Its plan names one part
// a line; the reader turns the plan (and its kit's) into line records, the kind makes each
// line's parts as child entities through make operations and hangs them on their parent
// parts' sockets, and placement turns each part's own socket onto the one it hangs from.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Entity;
struct Space;

namespace parts {
struct LocalSocket;
}

namespace assembly {

constexpr int kMaxLines = 48;
constexpr int kMaxName = 23;
constexpr int kMaxChoices = 4;
constexpr int kMaxCount = 16;
constexpr int kMostScale = 20000;  // thousandths
constexpr int kMaxChoiceName = 255;
constexpr int kProblemBytes = 112;  // 111 characters and the zero

enum ChoiceKind : u8 { kHullChoice = 0, kBuildChoice = 1, kModelChoice = 2, kSceneChoice = 3 };

// One alternative of what a part is; the name points into the text it was read from.
struct Choice {
  u8 kind = kHullChoice;
  const char* name = nullptr;
  u8 length = 0;
};

// One part line as read.
struct Line {
  const char* lineStart = nullptr;
  const char* textStart = nullptr;
  u8 kit = 0;
  char name[kMaxName + 1] = {};
  u8 nameLength = 0;
  Choice choices[kMaxChoices];
  u8 choiceCount = 0;
  i16 parentLine = -1;
  u32 atSocket = 0;
  u32 bySocket = 0;
  u8 mirror = 0;
  u8 each = 0;
  i32 countLeast = 1, countMost = 1;
  i32 scaleLeast = 1000, scaleMost = 1000;  // thousandths
  i32 chance = 1000;                        // thousandths
  i32 turn = 0;                             // thousandths of a degree
  u32 joint = 0;
  u32 motor = 0;
  Num axis[3] = {};
  Num limits[2] = {};
  Num goal[2] = {};
  u8 axisCount = 0;
  u8 hasLimits = 0;
  u8 goalCount = 0;
  Num strength = 0, motorSpeed = 0, spring = 0, damping = 0;
  u8 hasStrength = 0, hasMotorSpeed = 0, hasSpring = 0, hasDamping = 0;
};

// Reads a kit's text and an assembly's own into one table of lines, keeping the first
// problem of both with the line it belongs to.
struct Reader {
  Line* lines = nullptr;  // room for kMaxLines
  int count = 0;
  const char* message = nullptr;  // the first problem; null while there is none
  // Where it belongs, as a line's first three fields; a null line start means no line.
  const char* problemLine = nullptr;
  const char* problemText = nullptr;
  u8 problemKit = 0;

  explicit Reader(Line* table) : lines(table) {}

  void readText(const char* text, bool kit);
  // One part line; false, with the problem recorded, when it has a mistake.
  bool readLine(const char* line, const char* text, bool kit);
  // Whether the line opens an inline block, with its kind (1 a build) and its name.
  static bool inlineOpens(const char* line, int& build, const char*& nameStart,
                          const char*& nameEnd);
  // The body of the block opened on `line` and the position after its "end" line; with no
  // matching "end", the body and the result run to the text's end.
  static const char* pastInline(const char* line, int build, const char*& bodyStart,
                                const char*& bodyEnd);
  // The index of the first line read whose name is exactly these bytes; -1 when none.
  int lineNamed(const char* name, int length) const;
  // Records the problem unless one is recorded already.
  void fail(const char* line, const char* text, bool kit, const char* why);
};

// The body of the first inline block of that kind and name in `text`; false when none.
bool findInline(const char* text, int build, const char* name, int length, const char*& bodyStart,
                const char*& bodyEnd);

// Writes "kit NAME, " for a kit's line, then "line N: " and the message, cut to 111
// characters and always terminated.
void lineSaid(char buffer[kProblemBytes], const char* lineStart, const char* textStart, u8 kit,
              const Entity& entity, const char* message);

// The hash mix the assembly builds its part ids, fingerprint and seeds with.
constexpr u32 mix(u32 h, u32 v) {
  u32 t = (h * 0x9e3779b1u) ^ ((h << 6) + v + (h >> 2) + 0x7f4a7c15u);
  t ^= t >> 15;
  t *= 0x2c1b3c6du;
  t ^= t >> 12;
  return t;
}

}  // namespace assembly

constexpr int kMaxAssemblyParts = 64;

// One made part.
struct AssemblyPart {
  u32 id = 0;
  u32 kind = 0;
  i16 parent = -1;  // its parent part's index; -1 for the root
  i16 line = 0;
  char name[assembly::kMaxName + 1] = {};
  u8 nameLength = 0;
  u8 mirrored = 0;
  i16 parentSocket = -1;  // among the parent's local sockets
  i16 ownSocket = -1;     // -1: its origin, facing forward
  u32 parentSocketName = 0;
  u32 parentSocketRole = 0;
  Num scale = kOne;
  Num turn = 0;  // degrees
};
static_assert(sizeof(AssemblyPart) == 60);

// The kind's state block.
struct AssemblyState {
  u32 madeFrom = 0;  // the fingerprint of the last remake, 0 before the first
  u32 makes = 0;
  u32 settle = 0;  // placement ticks since the last remake
  AssemblyPart parts[kMaxAssemblyParts];
  i32 partCount = 0;
  u32 ever[kMaxAssemblyParts];  // ids of parts ever made, never emptied
  i32 everCount = 0;
};
static_assert(sizeof(AssemblyState) == 4116);

// Kind hooks.
void assemblyMake(Space& scene, Entity& e);
void assemblyStep(Space& scene, Entity& e, u16 ticks);

// What the assembly is made from: its texts, seed and variant and its kit's; never 0.
u32 madeFrom(const Space& scene, const Entity& e);

// The state of a live, made assembly; null otherwise.
const AssemblyState* madeAssembly(const Entity& e);

// Writes a numbers property unless it holds exactly those values; asks the scene for more
// room once when the buffer is full. Failure is silent.
void putProp(Entity& e, Space& scene, u32 key, const Num* values, int n);

// Puts every part but the root on its parent part's socket.
void place(Space& scene, Entity& assembly);
// The frame, row by row, whose columns are the unit forward, the up made square to it and
// their cross product.
void frameOf(Vec3 forward, Vec3 up, Num frame[9]);

namespace parts {
// The sockets of one entity in its own space: at most `room` (32 at most) filled, how many it
// has returned; -1 when it has none to say.
int localSockets(const Space& scene, const Entity& e, LocalSocket* out, int room);
}  // namespace parts

namespace schema {
constexpr int kAssemblyRows = 11;
extern const PropRow kAssembly[kAssemblyRows];
}  // namespace schema

}  // namespace vk
