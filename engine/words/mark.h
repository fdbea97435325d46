// The "mark" kind: the system's own mark from built-in artwork: the wordmark, whose "o" holds
// the portal (six rounded squares, each smaller, turned further and nearer a white core), or
// the portal alone as a square symbol. A change of palette ripples out from the core, and the
// portal can open out of its core as the mark appears.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace schema {
constexpr int kMarkRows = 16;
extern const char kMarkHelp[];
extern const PropRow kMark[kMarkRows];
}  // namespace schema

// Eight palettes of six colours, the outermost ring first; the core is white in each.
constexpr int kPalettes = 8;
extern const u8 kPortalColours[kPalettes][18];

struct MarkState {
  i32 current = 0;   // palette index
  i32 previous = 0;  // the one it changes from
  i32 changed = 0;   // the tick it last changed
};

// The palettes in force now and seconds since they changed: with "cycle" from the scene's
// time, else from the state.
void markPalettes(const Space& space, const Entity& e, const MarkState& state, i32& current,
                  i32& previous, Num& since);

void markMake(Space& space, Entity& e);
void markStep(Space& space, Entity& e, u16 input);
void markDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool markBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

}  // namespace vk
