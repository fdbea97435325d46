// Easing curves for property tweens and the camera's shot moves: a progress of 0..4096
// mapped through one of six curves. Every screen must ease alike, so the curves are integer
// only, each product truncated as a Num product.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

enum EaseCode : u8 {
  kEaseLinear = 0,
  kEaseIn = 1,          // quad in
  kEaseOut = 2,         // quad out
  kEaseSmooth = 3,      // smoothstep
  kEaseAnticipate = 4,  // dips below 0 before rising
  kEaseOvershoot = 5,   // rises above 4096, then settles
  kEaseSpring = 6,      // an elastic spring
};

// 0 at or below 0 and 4096 at or above 4096 for every code; codes above 6 are linear.
Num eased(Num t, u8 code);

}  // namespace vk
