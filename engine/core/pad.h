// One tick's input from a pad, and the bits of its buttons. Every source of input (the
// shell's game pads and keys, the fingers, replays, matches) writes the same bits, and every
// kind that answers a button reads them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

// One tick's input. The first 8 bytes travel; the pointer movement is kept only under the
// tactical preset.
struct Pad {
  u16 buttons = 0;
  i8 leftX = 0, leftY = 0;
  i8 rightX = 0, rightY = 0;
  u8 leftTrigger = 0, rightTrigger = 0;
  i16 mouseX = 0, mouseY = 0;  // in quarter points
};
static_assert(sizeof(Pad) == 12);

// The buttons' bits in `Pad::buttons`: the arrows, the four face buttons, the shoulders and
// triggers, start and select, and the sticks pressed in.
constexpr u16 kPadUp = 0x0001;
constexpr u16 kPadDown = 0x0002;
constexpr u16 kPadLeft = 0x0004;
constexpr u16 kPadRight = 0x0008;
constexpr u16 kPadA = 0x0010;
constexpr u16 kPadB = 0x0020;
constexpr u16 kPadC = 0x0040;
constexpr u16 kPadD = 0x0080;
constexpr u16 kPadL1 = 0x0100;
constexpr u16 kPadR1 = 0x0200;
constexpr u16 kPadStart = 0x0400;
constexpr u16 kPadSelect = 0x0800;
constexpr u16 kPadL2 = 0x1000;
constexpr u16 kPadR2 = 0x2000;
constexpr u16 kPadL3 = 0x4000;
constexpr u16 kPadR3 = 0x8000;

}  // namespace vk
