// The "menu" kind: a console-style menu, a row of categories along x and under the chosen
// one a column of its items, moved with the pad's arrows and chosen with select. Choosing an
// item hands its action's name to the suite through `Space::goRequest`.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace schema {
constexpr int kMenuRows = 28;
extern const char kMenuHelp[];
extern const PropRow kMenu[kMenuRows];
}  // namespace schema

constexpr int kMenuCategories = 8;  // categories beyond these are neither drawn nor reached

struct MenuState {
  i32 category = 0;
  i32 item[kMenuCategories] = {};
  Num categoryScroll = 0;                // 4096 a category
  Num itemScroll[kMenuCategories] = {};  // 4096 an item
};
static_assert(sizeof(MenuState) == 18 * sizeof(i32));

void menuMake(Space& space, Entity& e);
void menuStep(Space& space, Entity& e, u16 pressed);
void menuDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);

}  // namespace vk
