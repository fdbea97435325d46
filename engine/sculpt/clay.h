// The "clay" kind: smooth shapes read from a few lines of text (the plan), joined or cut in
// order, meshed by every screen the same way and solid where their distance field says.
#pragma once

#include <array>
#include "engine/core/mesh.h"
#include "engine/core/schema.h"
#include "engine/sculpt/clay_view.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace clay {

constexpr int kMaxShapes = 512;                   // from one plan
constexpr int kMaxDents = 64;                     // groups of `smash`
constexpr int kMaxList = kMaxShapes + kMaxDents;  // plan shapes, then dents
constexpr int kMaxLines = 20000;                  // lines run, repeats included
constexpr int kMaxDepth = 6;                      // blocks within blocks
constexpr int kProblemChars = 94;                 // of the problem text
constexpr int kMaxVertices = 60000;               // in one mesh
constexpr int kMaxCells = 166;                    // along one side of the sampling grid
constexpr int kMostCoarsenings = 4;
constexpr Num kStartBlend = 410;   // about 0.1 m
constexpr Num kMostBlend = 16384;  // 4 m
constexpr Num kReach = 122880;     // 30 m: no mesh reaches past it
constexpr Num kLeastCell = 41;     // about 1 cm

// One mesh of a clay; its arrays lie in the scene's arena.
struct Made {
  Vertex* vertices = nullptr;
  Tri* triangles = nullptr;
  u32 vertexCount = 0;
  u32 triangleCount = 0;
  u32 vertexRoom = 0;
  u32 triangleRoom = 0;
};
static_assert(sizeof(Made) == 32);

// A clay's state, in its kind state block.
struct State {
  ClayOp* shapes = nullptr;
  u16 count = 0;
  u16 capacity = 0;
  u8 colours[kClayColours][3] = {};
  Num boxMin[3] = {};  // the sampling box of the last meshing
  Num boxMax[3] = {};
  Num cell = 0;
  Num blend = 0;  // the largest blend of any shape
  i32 samples[3] = {};
  u32 madeFrom = 0;
  u32 remakes = 0;
  Made fine;
  Made coarse;
  ClayView view;
};

constexpr u64 kStateBytes = 272;
static_assert(sizeof(State) == kStateBytes);

// ---- The plan language ------------------------------------------------------------------

// Where a block of lines is placed: each point (x, y, z) becomes
// (xSign * x + x offset, y + y offset, zSign * z + z offset).
struct Place {
  i8 xSign = 1;
  i8 zSign = 1;
  Num x = 0, y = 0, z = 0;
};

// One reading of a plan into a state: counting only, or filling its shape list. Both
// readings define the state's colours.
struct Reader {
  State* state = nullptr;
  bool counting = false;
  u32 names[kClayColours] = {};
  int nameCount = 0;
  int shapes = 0;
  Num blend = kStartBlend;
  const char* mistakeAt = nullptr;  // the start of the line of the first mistake
  const char* message = nullptr;
  int lines = 0;
  bool stopped = false;  // too much to make: nothing more is read

  // Reads lines from `text` to its zero byte, or, above depth 0, to the line `end`; gives
  // where it stopped (after that `end`).
  const char* run(const char* text, const Place& place, int depth);

 private:
  struct Seen {
    const char* open = nullptr;
    const char* close = nullptr;  // null: none
  };
  Seen seen[32];  // the ends of blocks already looked for, by their opening line
  const char* endOf(const char* line);
  void mistake(const char* line, const char* text);
  void shape(const char* line, const char* words, u32 word, bool cut, const Place& place);
};

// The line of a position in a plan, counting from 1.
u32 lineOf(const char* plan, const char* at);
// Writes the clay's `problem`: "line N: message" when the mistake has a place, the message
// alone when not, a single space once mended; only when the text changes.
void tell(Space& space, Entity& e, const char* plan, const char* at, const char* message);

// The first mistake of a plan and its shapes, as a stand-alone check.
struct Checked {
  u32 shapes = 0;
  u32 line = 0;  // of the first mistake, 0 for none
  const char* message = nullptr;
};

// ---- The field and the mesher -------------------------------------------------------------

// What the field gives besides its distance: the colour, each channel a byte times 4096.
struct Sample {
  Num distance = 0;
  i32 r = 0, g = 0, b = 0;
};

Num distanceTo(const ClayOp& op, Vec3 p);
// The combined field of the first `count` shapes, exact where below the cutoff.
Num field(const ClayOp* shapes, int count, const u8 (*colours)[3], Vec3 p, Num cutoff,
          Sample* sample);
Num field(const State& s, Vec3 p, Num cutoff, Sample* sample);
// The unit outward normal at p from central differences of step e.
Vec3 outward(const State& s, Vec3 p, Num e);
// Sets the sampling grid for a detail; false when no shape is joined.
bool grid(State& s, int detail);
// Makes one mesh; false only when the arena has no room. `message` becomes the coarsening's
// note when it is still null and the mesh had to be made coarser.
bool meshAt(Space& space, State& s, int detail, Made& made, const char*& message);

// ---- The kind -------------------------------------------------------------------------------

void clayMake(Space& space, Entity& e);
void clayStep(Space& space, Entity& e, u16 pressed);
void clayDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool clayBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

// The clay's state when e is a live clay with one, else null.
State* stateOf(const Entity& e);

}  // namespace clay

// Reads a plan on its own (counting only) and gives its shape count and first mistake.
clay::Checked readClay(const char* text);

// The clay's distance at a world point, in world metres; false for no such clay.
bool clayDistance(const Space& space, u32 id, Vec3 world, Num& distance);

namespace parts {

// As `clayRay`, against the first n shapes only.
bool clayRayWithin(const Space& space, const Entity& e, Vec3 from, Vec3 direction, Num& best,
                   i32 n);
// The shape count, 0 without a mesh.
i32 clayShapes(const Space& space, const Entity& e);
// The field and, when rgb is given, its colour at a point of the clay's own space.
bool clayLocal(const Entity& e, Vec3 p, Num cutoff, Num& distance, u8* rgb);
// The fine mesh by reference.
bool clayMesh(const Space& space, const Entity& e, Mesh& mesh);
// Remakes now when the properties it is made from changed.
void clayRemake(Space& space, Entity& e);

}  // namespace parts
}  // namespace vk

namespace vk::schema {

constexpr int kClayRows = 17;
extern const char kClayHelp[];
extern const std::array<PropRow, kClayRows> kClay;

}  // namespace vk::schema
