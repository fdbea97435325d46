// Gaussian splats: the 32-byte splat record (a .splat file is these records back to back),
// the facts of a capture file and a PLY's vertices converted into records, the set a splat
// instance carries, the sixteen floats the splat program reads of one splat, and the
// back-to-front order of a set. The splat kind reads files; the renderer calls `texels` and
// `sort`.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

struct Splat {
  float x = 0, y = 0, z = 0;
  float scale[3] = {};  // standard deviations along the splat's own axes
  u8 rgba[4] = {};
  u8 rotation[4] = {128, 128, 128, 128};  // w, x, y, z, each (q - 128) / 128
};
static_assert(sizeof(Splat) == 32);

// One set of splats on a draw instance. The key stays the same while the data does.
struct Splats {
  const Splat* splats = nullptr;
  u32 count = 0;
  u32 key = 0;
  Vec3 min;  // the set's box, own space
  Vec3 max;
  Num brightness = 4096;
};

// The splat kind's state. A set used in place points into the library's bytes, so the pool's
// generation at its opening is kept: a pool changed since means the set is opened again.
struct SplatState {
  const Splat* splats;  // in the asset's bytes, or in the scene's arena
  u32 count;            // 0: nothing to show
  u32 name;             // the asset it was opened from
  u8 inPlace;           // 1: a .splat asset's own bytes
  u8 opened;            // 1: the name was found at the last opening
  u32 generation;       // the pool's, at an opening in place
  Splats set;
  Vec3 boxMin, boxMax;  // own space
};
static_assert(sizeof(SplatState) == 96);

void splatMake(Space& space, Entity& entity);
void splatStep(Space& space, Entity& entity, u16 pressed);
void splatDraw(Space& space, Entity& entity, Frame& frame, Arena& arena, int mode);
bool splatBounds(const Space& space, const Entity& entity, Vec3& low, Vec3& high);

namespace schema {
constexpr int kSplatRows = 3;
extern const char kSplatHelp[];
extern const PropRow kSplat[kSplatRows];
}  // namespace schema

namespace splat {

constexpr u32 kMaxInPlace = 1048576;   // records of a .splat asset shown
constexpr u32 kMaxConverted = 262144;  // records a PLY is converted into
constexpr u32 kMaxFallback = 2048;     // triangles of the mesh for looks without splats

// Opens the entity's `splat` asset into its state.
void open(Space& space, Entity& entity);

constexpr u32 kSortBuckets = 65536;

// The vertex properties a PLY capture may give, in slot order.
enum Field : u8 {
  kX,
  kY,
  kZ,
  kScale0,
  kScale1,
  kScale2,
  kRot0,
  kRot1,
  kRot2,
  kRot3,
  kOpacity,
  kDc0,
  kDc1,
  kDc2,
  kRed,
  kGreen,
  kBlue,
  kFieldCount
};
extern const char* const kFieldNames[kFieldCount];

// PLY property types by code; 0 is a word it doesn't know.
enum Type : u8 { kUnknown, kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat, kDouble };
extern const u8 kTypeSize[9];
u8 typeOf(const char* word, u32 length);

// The header is looked for within this many bytes.
constexpr u32 kHeaderBytes = 65536;

enum FileKind : u8 { kNothing = 0, kPly = 1, kRecords = 2 };

// What a capture file is, read without copying it.
struct Facts {
  u8 kind = kNothing;
  u32 count = 0;                  // vertices (PLY) or records (.splat)
  const char* problem = nullptr;  // the first thing wrong; null when it can be used
  u32 dataOffset = 0;             // where a PLY's vertices begin
  u32 stride = 0;                 // bytes a PLY vertex
  i32 offsets[kFieldCount];       // of each known property in a vertex, -1 absent
  u8 types[kFieldCount];

  Facts() {
    for (int i = 0; i < kFieldCount; ++i) {
      offsets[i] = -1;
      types[i] = kUnknown;
    }
  }
};

Facts read(const void* bytes, u64 length);
// Converts a PLY's vertices into at most `capacity` records, spread evenly over the file
// when it holds more; the number written (0 for anything but a PLY without a problem).
u32 convert(const void* bytes, u64 length, const Facts& facts, Splat* out, u32 capacity);
// An element count: 1 to 10 digits and at most 0xffffffff, else `ok` is false.
u64 decimal(const char* text, u32 length, bool& ok);

// The float exponential and square root every screen computes the same way.
float expf(float x);
float sqrtf(float x);

// Centre and opacity, colour and 0, then the covariance xx, xy, xz, yy, yz, zz and 0, 0.
void texels(const Splat& splat, float (&out)[16]);

// Orders the splats in front of `near` back to front into `order` and returns their number.
// `row` is the view-space z of the set's x, y, z axes and origin; `keys` holds one entry a
// splat and `counters` kSortBuckets. 0 when a pointer is missing, the set is empty or nothing
// is in front.
u32 sort(const Splat* splats, u32 count, const float* row, float near, u32* order, u16* keys,
         u32* counters);

}  // namespace splat
}  // namespace vk
