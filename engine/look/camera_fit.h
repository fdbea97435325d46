// How much of the world a camera shows at a distance: its focal, the half width and half
// height of its view and the shift that puts its `area` where `align` asks. Cameras, the
// suite's wall of tiles and the numbers that scripts read by name (screen.width) call it.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/props.h"

namespace vk {

struct CameraFit {
  Num focal = 0;
  Num halfWidth = 0;   // metres, at the distance given
  Num halfHeight = 0;  // metres, at the distance given
  Num shiftX = 0;      // sideways, along the camera's right axis
  Num shiftY = 0;      // upward, along the camera's up axis
};

// The view of a camera entity with these properties at that distance on a screen of that
// aspect (width over height). A distance below 0.01 counts as 1 m, an aspect below 0.05 as
// 16:9 and a focal below 0.05 as 0.05.
CameraFit fitCamera(const Props& camera, Num distance, Num aspect);

}  // namespace vk
