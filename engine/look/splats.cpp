// Gaussian splats for the renderer: the exponential and square root of their own, the
// sixteen floats of one splat and the counting sort that orders a set back to front.
#include "engine/look/splats.h"

#include <cstring>
#include <limits>

namespace vk::splat {

float expf(float x) {
  if (!(x >= -87.0f)) x = -87.0f;  // NaN too: no float-to-integer conversion of it
  if (x > 88.0f) x = 88.0f;
  const float y = x * 1.442695f;
  float k = static_cast<float>(static_cast<i32>(y));
  if (k > y) k -= 1.0f;
  const float f = (y - k) * 0.6931472f;
  const u32 bits = static_cast<u32>(static_cast<i32>(k) + 127) << 23;
  float two;
  std::memcpy(&two, &bits, sizeof two);
  const float f2 = f * f, f3 = f2 * f, f4 = f3 * f;
  return two * (1.0f + f + f2 / 2.0f + f3 / 6.0f + f4 / 24.0f + f4 * f / 120.0f + f4 * f2 / 720.0f +
                f4 * f3 / 5040.0f + f4 * f4 / 40320.0f);
}

float sqrtf(float x) {
  if (!(x > 0.0f)) return 0.0f;
  u32 bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = bits / 2 + 0x1fbd1df5u;
  float g;
  std::memcpy(&g, &bits, sizeof g);
  for (int i = 0; i < 4; ++i) g = (x / g + g) / 2.0f;
  return g;
}

void texels(const Splat& s, float (&out)[16]) {
  out[0] = s.x;
  out[1] = s.y;
  out[2] = s.z;
  out[3] = s.rgba[3] / 255.0f;
  out[4] = s.rgba[0] / 255.0f;
  out[5] = s.rgba[1] / 255.0f;
  out[6] = s.rgba[2] / 255.0f;
  out[7] = 0;

  float w = (s.rotation[0] - 128) / 128.0f, x = (s.rotation[1] - 128) / 128.0f,
        y = (s.rotation[2] - 128) / 128.0f, z = (s.rotation[3] - 128) / 128.0f;
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float length2 = w * w + x * x + y * y + z * z;
  if (length2 >= 1e-8f) {
    const float n = sqrtf(length2);
    w /= n;
    x /= n;
    y /= n;
    z /= n;
    const float rows[9] = {
        1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    std::memcpy(r, rows, sizeof r);
  }
  // M = R diag(scale); the covariance is M M^T.
  float m[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[3 * i + j] = r[3 * i + j] * s.scale[j];
  }
  auto sigma = [&](int i, int j) {
    return m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
  };
  out[8] = sigma(0, 0);
  out[9] = sigma(0, 1);
  out[10] = sigma(0, 2);
  out[11] = sigma(1, 1);
  out[12] = sigma(1, 2);
  out[13] = sigma(2, 2);
  out[14] = 0;
  out[15] = 0;
}

u32 sort(const Splat* splats, u32 count, const float* row, float near, u32* order, u16* keys,
         u32* counters) {
  if (splats == nullptr || row == nullptr || order == nullptr || keys == nullptr ||
      counters == nullptr || count == 0) {
    return 0;
  }
  // Only a finite depth is in front: an infinite one would stretch the range so far that
  // every other key came out 0 and the set went unsorted.
  auto depthOf = [&](const Splat& s) {
    const float d = -(row[0] * s.x + row[1] * s.y + row[2] * s.z + row[3]);
    return d - d == 0.0f ? d : -std::numeric_limits<float>::infinity();
  };
  bool any = false;
  float farthest = 0, nearest = 0;
  for (u32 i = 0; i < count; ++i) {
    const float d = depthOf(splats[i]);
    if (!(d > near)) continue;
    if (!any || d > farthest) farthest = d;
    if (!any || d < nearest) nearest = d;
    any = true;
  }
  if (!any) return 0;

  std::memset(counters, 0, sizeof(u32) * kSortBuckets);
  const float span = farthest - nearest;
  const float scale = span != 0 ? 65534.0f / span : 0.0f;
  u32 front = 0;
  for (u32 i = 0; i < count; ++i) {
    const float d = depthOf(splats[i]);
    u16 key = 65535;
    if (d > near) {
      float k = (farthest - d) * scale;
      if (!(k >= 0)) k = 0;
      if (k > 65534) k = 65534;
      key = static_cast<u16>(k);
      ++front;
    }
    keys[i] = key;
    ++counters[key];
  }
  u32 start = 0;
  for (u32 b = 0; b < kSortBuckets; ++b) {
    const u32 n = counters[b];
    counters[b] = start;
    start += n;
  }
  for (u32 i = 0; i < count; ++i) {
    if (keys[i] != 65535) order[counters[keys[i]]++] = i;
  }
  return front;
}

}  // namespace vk::splat
