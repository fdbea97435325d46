// The window's icons at three sizes, RGBA rows from the top, painted at build time by the
// picture maker from assets/icon.picture. The desktop shell hands them to its window.
#pragma once

namespace zoket {

extern const unsigned char kIcon16[16 * 16 * 4];
extern const unsigned char kIcon32[32 * 32 * 4];
extern const unsigned char kIcon64[64 * 64 * 4];

}  // namespace zoket
