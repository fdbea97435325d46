// Gaussian splats as the renderer draws them: the 32-byte splat record, the set a splat
// instance carries, the sixteen floats the splat program reads of one splat, and the
// back-to-front order of a set. The renderer calls `texels` and `sort`.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Splat {
  float x = 0, y = 0, z = 0;
  float scale[3] = {};  // standard deviations along the splat's own axes
  u8 rgba[4] = {};
  u8 rotation[4] = {128, 128, 128, 128};  // w, x, y, z, each (q - 128) / 128
};
static_assert(sizeof(Splat) == 32);

// One set of splats on a draw instance. The key stays the same while the data does.
struct Splats {
  const Splat* splats = nullptr;
  u32 count = 0;
  u32 key = 0;
  Vec3 min;  // the set's box, own space
  Vec3 max;
  Num brightness = 4096;
};

namespace splat {

constexpr u32 kSortBuckets = 65536;

// The float exponential and square root every screen computes the same way.
float expf(float x);
float sqrtf(float x);

// Centre and opacity, colour and 0, then the covariance xx, xy, xz, yy, yz, zz and 0, 0.
void texels(const Splat& splat, float (&out)[16]);

// Orders the splats in front of `near` back to front into `order` and returns their number.
// `row` is the view-space z of the set's x, y, z axes and origin; `keys` holds one entry a
// splat and `counters` kSortBuckets. 0 when a pointer is missing, the set is empty or nothing
// is in front.
u32 sort(const Splat* splats, u32 count, const float* row, float near, u32* order, u16* keys,
         u32* counters);

}  // namespace splat
}  // namespace vk
