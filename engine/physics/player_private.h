// What the played thing's movers share inside the player module.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;
struct Pad;

namespace player {

// Pad buttons the movers read.
constexpr u16 kUp = 0x1, kDown = 0x2, kLeft = 0x4, kRight = 0x8, kJump = 0x10;
constexpr u16 kWalk = 0x200, kRun = 0x2200, kCrouch = 0x4000;

// Forward and side from the arrows and, out of its dead zone, the left stick: each
// -4096..4096.
void padInput(const Pad& pad, Num& forward, Num& side);

// The tactical mover: one tick of the played entity as a body, from the pad.
void moveTactical(Space& scene, Entity& mover, u16 pressed);

}  // namespace player
}  // namespace vk
