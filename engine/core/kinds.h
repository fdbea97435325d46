// The kind registry: every entity names its kind by a name hash, and the registry turns that
// hash into a row of hooks and sizes. The scene calls the hooks and nothing else of a kind;
// each module defines its own kind table in its folder, and `kShelves` lists the 23 of them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Frame;
struct Entity;
struct Arena;

// Every hook may be absent (null): the scene then skips that stage for the kind.
using MakeHook = void (*)(Space&, Entity&);
using StepHook = void (*)(Space&, Entity&, u16 pressed);
using DrawHook = void (*)(Space&, Entity&, Frame&, Arena&, int detail);
using CalmHook = void (*)(Space&, Entity&);
// The entity's box in its own terms; false when it has none yet.
using BoundsHook = bool (*)(const Space&, const Entity&, Vec3& low, Vec3& high);

// Flag bit 0: the kind draws in world terms without its entity's placement and is never
// picked (the sky alone).
constexpr u64 kKindUnplaced = 1;

struct Kind {
  u32 id = 0;          // name hash; a row of 0 ends a table that has no count
  u64 stateBytes = 0;  // the state block each entity gets, zeroed, at make (0: none)
  MakeHook make = nullptr;
  StepHook step = nullptr;
  DrawHook draw = nullptr;
  CalmHook calm = nullptr;  // settles the entity after a jump in time
  u64 flags = 0;
  BoundsHook bounds = nullptr;
  u16 spare = 0;  // property bytes each entity gets beyond those it was made with
};

// One module of the registry: its kind table, the count kept beside it (null when the
// table ends with a row of id 0), and the names a tool shows for it.
struct Shelf {
  const Kind* kinds = nullptr;
  const int* count = nullptr;
  const char* module = nullptr;
  const char* section = nullptr;
};

constexpr int kModules = 23;
constexpr int kModuleSections = 8;
// The most kinds the hello lists.
constexpr int kMaxHelloKinds = 128;

extern const Shelf kShelves[kModules];
extern const char* const kSections[kModuleSections];

// Rows that tests and benchmarks add to the registry, so that the scene's hooks can be
// exercised before the real kinds exist. `findKind` consults them after every module;
// nothing that lists modules or kinds sees them. Null in the program.
struct ExtraKinds {
  const Kind* rows = nullptr;
  int count = 0;
};
extern ExtraKinds extraKinds;

// The row of a kind hash ("hull" is read as "hard-surface", its older name), or null.
const Kind* findKind(u32 kind);

int modules();
const char* moduleName(int module);
int moduleSections();
const char* moduleSectionName(int section);
// The section (0..7) a module is shown under; -1 outside 0..22.
int moduleSection(int module);
// Writes at most `room` of the module's kind hashes in table order; returns how many the
// module has (0 outside 0..22).
int moduleKinds(int module, u32* out, int room);
// Writes at most `room` kind hashes of every module in registry order; returns the total.
int kindNames(u32* out, int room);

// The JSON text the screen sends when it connects: engine, release, schema identifier, the
// kinds it knows and its tier (only the lowercase letters a to z of at most 8 characters;
// no member when null or empty). Returns the characters written before the NUL, or 0 when
// the text did not fit; what fitted stays NUL-terminated.
int hello(char* buffer, int size, const char* tier);

}  // namespace vk
