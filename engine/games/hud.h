// The hud kind: a game's numbers over the picture (health with a bar, ammo, coins, keys, a
// timer or any count), a line each, in a built-in font, where its `pin` puts it on the screen.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

// The hud's state: the tick at which a zone of the scene was first seen won (0 before).
struct HudState {
  u32 wonAt = 0;
  u32 unused = 0;
};
static_assert(sizeof(HudState) == 8);

// The most lines a hud shows, and the most bytes of one line.
constexpr int kHudLines = 6;
constexpr int kHudLineBytes = 95;

// Clears the state; without a `pin`, pins itself to the top left over everything.
void hudMake(Space& space, Entity& e);
// Notes the tick at which a zone is first seen won, which stops the timer.
void hudStep(Space& space, Entity& e, u16 pressed);
// Its lines and health bar as one unlit instance in the hud's own space; mode is the view mode.
void hudDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);

namespace parts {

// One line of a hud, as drawn; `fill` is the health bar's 0..4096, or -1 when it has none.
struct HudLine {
  char text[kHudLineBytes + 1] = {};
  i32 fill = -1;
};
// The hud's lines for the counts of its thing, at most kHudLines; gives how many.
int hudLines(Space& space, const Entity& hud, HudLine out[kHudLines]);
// The letter height: ⌊s × V / 2048⌋ with its lowest bit cleared, times 1.35 in mode 0.
Num hudLetterHeight(Num size, Num viewScale, int mode);

}  // namespace parts
}  // namespace vk

namespace vk::schema {
constexpr int kHudRows = 6;
extern const char kHudHelp[];
extern const PropRow kHud[kHudRows];
}  // namespace vk::schema
