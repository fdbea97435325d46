// The mark's built-in artwork, made at build time by the font maker from a bold face: the
// wordmark as one glyph "w" of two small fonts (coarse for the lowest view mode, fine for the
// others), and the portal's rings inside the counter of its "o" and as a square symbol.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

constexpr int kRings = 6;
constexpr int kRingValues = 6;  // centre x, centre y, half width, half height, radius, turn

alignas(8) extern const u8 kMarkCoarse[];
extern const u32 kMarkCoarseBytes;
alignas(8) extern const u8 kMarkFine[];
extern const u32 kMarkFineBytes;
// Thousandths of an em, the outermost ring first and the core last.
extern const i16 kMarkPortal[kRings][kRingValues];
extern const i16 kMarkSymbol[kRings][kRingValues];
// Left, bottom, right and top of the counter the portal sits in, in the fonts' units.
extern const i16 kMarkCounter[4];

}  // namespace vk
