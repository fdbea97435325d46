// Where a cut-out's parts are at one moment: the view it is seen in and whether it is turned
// over, and every part's pivot, angle, bend, drawing, scale and opacity after its clip or pose
// blend, its animation machine and the part hierarchy. Worked out afresh by each caller.
#pragma once

#include "engine/art/cutout.h"

namespace vk {

struct Space;
struct Entity;
struct Arena;
struct CutoutState;

struct PosedPart {
  Num x, y;         // the pivot in the figure's frame after the hierarchy, metres
  Num angle;        // degrees, absolute after the hierarchy
  Num bend;         // degrees
  u32 poseDrawing;  // 0 none
  Num moveX, moveY;
  Num scale;
  Num opacity;
  u32 drawingOverride;  // set by the machine, 0 none
};

struct Posed {
  i32 view;
  u8 mirrored;
  Num eyeAngle;  // degrees of the eye round the figure from its forward direction
  PosedPart parts[kMaxCutoutParts];
};

// Fills `posed` for the scene's tick, pose rate and eye. The arena is for a model's clips
// (given when drawing and placing held entities).
void poseNow(Space& space, Entity& e, CutoutState& s, Arena* arena, Posed& posed);
// Adds a pose's angles and bends (per part) with a weight, and its drawings when dominant;
// nothing for a pose index of -1.
void addPose(const CutoutState& s, int pose, Num weight, bool dominant, Num* angles, Num* bends,
             u32* drawings);
// The view and mirror for an eye angle, a "view" choice (a name hash, 0 auto) and "flip".
void viewFor(Num eyeAngle, u32 view, bool flip, i32& chosen, u8& mirrored);

}  // namespace vk
