// What the played thing's movers share inside the player module.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/pad.h"

namespace vk {

struct Space;
struct Entity;

namespace player {

// Pad buttons the movers read for what they do.
constexpr u16 kJump = kPadA;
constexpr u16 kWalk = kPadR1, kRun = kPadR1 | kPadR2, kCrouch = kPadL3;

// Forward and side from the arrows and, out of its dead zone, the left stick: each
// -4096..4096.
void padInput(const Pad& pad, Num& forward, Num& side);

// The tactical mover: one tick of the played entity as a body, from the pad.
void moveTactical(Space& scene, Entity& mover, u16 pressed);

}  // namespace player
}  // namespace vk
