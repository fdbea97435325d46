// The played thing, moved from the pad once a tick after every entity has stepped, its
// screen marks, drawn last in every scene draw, and the rules its movers share with scripts'
// moves: the steepest slope and degrees as angles.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/props.h"

namespace vk {

struct Space;
struct Frame;
struct Arena;

namespace player {

void step(Space& scene, u16 pressed);
// The played preset's screen marks; nothing while no preset draws any.
void draw(Space& scene, Frame& frame, Arena& arena);

// The cosine of the steepest slope a mover may walk up, from its `steepest` (degrees,
// default 50); 0, meaning any slope, from 89 degrees on.
Num steepestUp(const Props& props);

// Degrees to an angle, 65536 / 360 to the degree rounded down.
Angle degrees(Num degrees);

// The played thing's view through the camera `cameraId` when its preset uses that camera:
// eye and target replaced and true. False, leaving them, while nothing is played.
bool view(const Space& scene, u32 cameraId, Vec3& eye, Vec3& target);

}  // namespace player
}  // namespace vk
