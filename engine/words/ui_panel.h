// The "panel" kind: a top panel keeps a `PanelState` from the scene's arena, lays its tree out
// every tick in which it holds buttons, to find them, and every frame lays it out again, records
// every element's box for the panel queries and draws the tree as flat, unlit meshes. The
// label, field, picture, path and chart rows have no hooks: their top panel draws them.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace ui {

// An element's box in panel units: x and y of its top-left corner, its width and height.
struct Box {
  Num x = 0, y = 0, width = 0, height = 0;
};

}  // namespace ui

struct PanelState {
  static constexpr int kMaxNodes = 1024;
  static constexpr int kMaxButtons = 64;
  i32 count = 0;  // nodes recorded by the last draw
  u32 ids[kMaxNodes] = {};
  ui::Box boxes[kMaxNodes];
  // Centres and half sizes in metres in the top panel's own space, x right and y up.
  Num centreX[kMaxNodes] = {};
  Num centreY[kMaxNodes] = {};
  Num halfWidth[kMaxNodes] = {};
  Num halfHeight[kMaxNodes] = {};
  i32 buttons = 0;
  u32 buttonIds[kMaxButtons] = {};
  Num buttonX[kMaxButtons] = {};
  Num buttonY[kMaxButtons] = {};
};

// Receives the records of a top panel that has no state of its own; never read.
extern PanelState unkept;

// The default "unit": 0.003 m a unit.
constexpr Num kDefaultPanelUnit = 12;

// True when the walk up from the entity's parent, through at most 8 groups, meets a panel.
bool nestedPanel(const Space& space, const Entity& e);
// The entity's state, made on first need; null when it is not a top panel or the arena is full.
PanelState* keep(Space& space, Entity& e);

void panelMake(Space& space, Entity& e);
void panelStep(Space& space, Entity& e, u16 input);
void panelDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int viewMode);

namespace schema {
constexpr int kPanelRows = 35;
constexpr int kLabelRows = 11;
constexpr int kFieldRows = 12;
constexpr int kPictureRows = 18;
extern const char kPanelHelp[];
extern const char kFieldHelp[];
extern const char kLabelHelp[];
extern const char kPictureHelp[];
extern const char kPathHelp[];
extern const char kChartHelp[];
extern const PropRow kPanel[kPanelRows];
extern const PropRow kLabel[kLabelRows];
extern const PropRow kField[kFieldRows];
extern const PropRow kPicture[kPictureRows];
}  // namespace schema

}  // namespace vk
