// The "graphic" kind: a page over the picture, as a broadcast's graphics are. Each frame it
// puts a card just in front of the camera, sized to its share of the view, and asks for its
// page to be painted on it; once switched off it keeps drawing a while so the page can play
// its way off.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace schema {
constexpr int kGraphicRows = 8;
extern const char kGraphicHelp[];
extern const PropRow kGraphicProps[kGraphicRows];
}  // namespace schema

struct GraphicState {
  i32 cleared = 0;  // the tick at which "on" last went from 1 to 0
  u8 lastOn = 0;
};

void graphicMake(Space& space, Entity& e);
void graphicStep(Space& space, Entity& e, u16 input);
void graphicDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);

}  // namespace vk
