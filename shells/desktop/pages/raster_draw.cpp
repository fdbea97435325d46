// Triangles and clip masks of the page raster: each geometry is rasterised with four samples a
// pixel into per-pixel coverage bits and a colour word, then resolved into the layer (or the
// clip mask) once, so the triangles of one geometry never blend over each other.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/math.h"

namespace zoket::pages {

namespace {

// Set bits of each 4-bit coverage mask.
constexpr std::uint8_t kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The four sample positions inside a pixel, bit by bit.
constexpr float kSampleX[4] = {0.375f, 0.875f, 0.125f, 0.625f};
constexpr float kSampleY[4] = {0.125f, 0.375f, 0.625f, 0.875f};

[[gnu::always_inline]] inline std::uint32_t pack(const Rgba& c) {
  return byteOf(c.r) | byteOf(c.g) << 8 | byteOf(c.b) << 16 | byteOf(c.a) << 24;
}

// One edge's function E(x, y) = a x + b y + c, positive inside, and whether a sample exactly on
// it is inside (so an edge two triangles share gives each sample to one of them).
struct Edge {
  float a, b, c;
  bool ties;
  double perA;  // 1 / a, for the row bounds below, which work in double with wide margins
  float at(float x, float y) const { return a * x + b * y + c; }
  bool inside(float x, float y) const {
    const float e = at(x, y);
    return e > 0 || (e == 0 && ties);
  }
};

// Four samples at once: each lane is the scalar IEEE operation Edge::inside does, in its order.
constexpr Floats kSampleXs = {kSampleX[0], kSampleX[1], kSampleX[2], kSampleX[3]};
constexpr Floats kSampleYs = {kSampleY[0], kSampleY[1], kSampleY[2], kSampleY[3]};

// An edge along one row of samples: b y is the same at every pixel of the row.
struct RowEdge {
  Floats a, by, c;
  Ints ties;
  Ints inside(Floats x) const {
    const Floats e = a * x + by + c;
    return (e > 0) | ((e == 0) & ties);
  }
};

RowEdge rowEdge(const Edge& e, Floats y) {
  const Floats a = {e.a, e.a, e.a, e.a}, b = {e.b, e.b, e.b, e.b}, c = {e.c, e.c, e.c, e.c};
  const std::int32_t t = e.ties ? -1 : 0;
  return {a, b * y, c, Ints{t, t, t, t}};
}

// Bit s set where lane s is.
std::uint32_t laneBits(Ints m) {
#if defined(__SSE2__)
  // The lanes' sign bits in one instruction where the processor has it.
  return static_cast<std::uint32_t>(__builtin_ia32_movmskps(std::bit_cast<Floats>(m)));
#else
  return static_cast<std::uint32_t>((m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8));
#endif
}

Edge edge(float xa, float ya, float xb, float yb) {
  Edge e{ya - yb, xb - xa, xa * yb - xb * ya, false, 0};
  e.ties = e.a > 0 || (e.a == 0 && e.b < 0);
  e.perA = 1.0 / static_cast<double>(e.a);
  return e;
}

// Calls `each(index, bits)` for each pixel of `bounds` that a geometry covered, leaving its
// coverage clean for the next geometry.
// `whole(index)`, where given, takes eight wholly covered pixels from `index` at once.
template <typename Resolve, typename Whole = std::nullptr_t>
void resolve(std::uint8_t* coverage, std::int32_t width, Box bounds, const Resolve& each,
             const Whole& whole = nullptr) {
  constexpr std::uint64_t kWhole = 0x0f0f0f0f0f0f0f0full;
  for (std::int32_t py = bounds.y0; py < bounds.y1; ++py) {
    const std::size_t row = static_cast<std::size_t>(py) * static_cast<std::size_t>(width);
    for (std::int32_t px = bounds.x0; px < bounds.x1; ++px) {
      const std::size_t i = row + static_cast<std::size_t>(px);
      const std::uint8_t bits = coverage[i];
      std::uint64_t eight = 1;
      if (bits == 0) {
        // Past eight uncovered pixels at a time: an opaque fill leaves most of its box so.
        if (px + 8 <= bounds.x1) std::memcpy(&eight, coverage + i, 8);
        if (eight == 0) px += 7;
        continue;
      }
      if constexpr (!std::is_same_v<Whole, std::nullptr_t>) {
        if (bits == 0xf && px + 8 <= bounds.x1) std::memcpy(&eight, coverage + i, 8);
        if (eight == kWhole) {
          std::memset(coverage + i, 0, 8);
          whole(i);
          px += 7;
          continue;
        }
      }
      coverage[i] = 0;
      each(i, bits);
    }
  }
}

// Narrows the columns first..last - 1 of row `y` to those where a sample could lie inside the
// edge, with a margin far beyond the float error of the edge function, so the exact test
// still decides every sample that could be inside; only a triangle's empty corners are skipped.
void narrow(const Edge& e, std::int32_t y, std::int32_t& first, std::int32_t& last) {
  if (e.a == 0 || !std::isfinite(e.a) || !std::isfinite(e.b) || !std::isfinite(e.c)) return;
  const double a = e.a, b = e.b, c = e.c;
  // Where the edge crosses the row's highest and lowest sample lines.
  // Multiplying by a's reciprocal strays from dividing by a few parts in 10^16, nothing
  // beside the margin.
  const double perA = e.perA;
  const double top = -(b * (y + 0.125) + c) * perA, bottom = -(b * (y + 0.875) + c) * perA;
  const double low = std::min(top, bottom), high = std::max(top, bottom);
  const double margin =
      1 + 1e-5 *
              (std::fabs(a) * std::max(std::fabs(low), std::fabs(high)) +
               std::fabs(b) * (std::fabs(static_cast<double>(y)) + 1) + std::fabs(c)) *
              std::fabs(perA);
  if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(margin)) return;
  if (a > 0) {
    // Inside to the right: no sample of a pixel left of here reaches the edge.
    const double from = std::floor(low - margin - 0.875);
    if (from > first) first = static_cast<std::int32_t>(std::min(from, static_cast<double>(last)));
  } else {
    const double to = std::floor(high + margin - 0.125) + 1;
    if (to < last) last = static_cast<std::int32_t>(std::max(to, static_cast<double>(first)));
  }
}

// Narrows the columns first..last - 1 of row `y` to those whose four samples all lie inside the
// edge by a margin far beyond the float error of the edge function (as `narrow` reckons it),
// so the exact test would find each of them inside. Empty when that cannot be told.
void surelyInside(const Edge& e, std::int32_t y, std::int32_t& first, std::int32_t& last) {
  if (!std::isfinite(e.a) || !std::isfinite(e.b) || !std::isfinite(e.c)) {
    last = first;
    return;
  }
  if (e.a == 0) {
    // The same at every column: the samples' own test decides.
    for (int s = 0; s < 4; ++s) {
      if (!e.inside(static_cast<float>(first) + kSampleX[s], static_cast<float>(y) + kSampleY[s])) {
        last = first;
        return;
      }
    }
    return;
  }
  const double a = e.a, b = e.b, c = e.c;
  // The column at which each sample crosses the edge; inside lies beyond the farthest.
  double bound = a > 0 ? -HUGE_VAL : HUGE_VAL;
  for (int s = 0; s < 4; ++s) {
    const double at = -(b * (y + static_cast<double>(kSampleY[s])) + c) * e.perA - kSampleX[s];
    bound = a > 0 ? std::max(bound, at) : std::min(bound, at);
  }
  const double reach =
      std::max(std::fabs(static_cast<double>(first)), std::fabs(static_cast<double>(last))) + 1;
  const double margin =
      1 + 1e-5 *
              (std::fabs(a) * reach + std::fabs(b) * (std::fabs(static_cast<double>(y)) + 1) +
               std::fabs(c)) *
              std::fabs(e.perA);
  if (!std::isfinite(bound) || !std::isfinite(margin)) {
    last = first;
    return;
  }
  if (a > 0) {
    const double from = std::ceil(bound + margin);
    if (from > first) first = static_cast<std::int32_t>(std::min(from, static_cast<double>(last)));
  } else {
    const double to = std::floor(bound - margin) + 1;
    if (to < last) last = static_cast<std::int32_t>(std::max(to, static_cast<double>(first)));
  }
}

// Whether the weighted colour the per-pixel path gives a one-coloured, unprojected triangle
// rounds to that colour's own bytes at every pixel centre of `box`, the weights being the edge
// functions e12, e20 and e01 over `area`. The path normalises the weights by their float sum,
// so the weighted colour is the colour times a sum of weights that is one but for rounding:
// a few units in the last place of each weight's size over the sum's. Bounding those sizes
// over the box (each edge function is largest at a corner; its float error is a few units in
// the last place of its terms) shows the colour within a quarter of a level, so every byte
// rounds back to the colour's. Slivers far from their edges fail the test and keep the path.
bool flatHolds(const Edge& e12, const Edge& e20, const Edge& e01, float area, Box box) {
  constexpr double kUnit = 1.0 / (1 << 24);
  const double xs[2] = {box.x0 + 0.5, box.x1 - 0.5}, ys[2] = {box.y0 + 0.5, box.y1 - 0.5};
  const double reachX = std::max(std::fabs(xs[0]), std::fabs(xs[1]));
  const double reachY = std::max(std::fabs(ys[0]), std::fabs(ys[1]));
  double weights = 0, error = 0;  // sums of the weights' largest sizes and their errors
  double lowest = HUGE_VAL;       // the least exact sum of the three functions
  for (const Edge* e : {&e12, &e20, &e01}) {
    double largest = 0;
    for (double x : xs) {
      for (double y : ys) largest = std::max(largest, std::fabs(e->a * x + e->b * y + e->c));
    }
    const double terms =
        std::fabs(e->a) * reachX + std::fabs(e->b) * reachY + std::fabs(static_cast<double>(e->c));
    weights += largest + 4 * kUnit * terms;
    error += 4 * kUnit * terms;
  }
  for (double x : xs) {
    for (double y : ys) {
      double sum = 0;
      for (const Edge* e : {&e12, &e20, &e01}) sum += e->a * x + e->b * y + e->c;
      lowest = std::min(lowest, sum);
    }
  }
  const double a = area;
  if (!(a > 0) || !std::isfinite(weights) || !std::isfinite(lowest)) return false;
  // The float sum of the weights, at its least: the exact sum less every error.
  const double sum = (lowest - error) / a - 4 * kUnit * weights / a;
  if (!(sum > 0.5)) return false;
  const double ratio = weights / a / sum;
  return 255 * 12 * kUnit * ratio < 0.25;
}

// The four texels a bilinear sample at u, v reads (offsets of their first bytes) and their
// weights.
struct Taps {
  std::size_t at[4];  // x0 y0, x1 y0, x0 y1, x1 y1
  float weight[4];
};

[[gnu::always_inline]] inline Taps taps(const Texture& t, float u, float v) {
  const float sx = u * static_cast<float>(t.width) - 0.5f;
  const float sy = v * static_cast<float>(t.height) - 0.5f;
  const float floorX = std::floor(sx), floorY = std::floor(sy);
  const float fx = sx - floorX, fy = sy - floorY;
  const std::int32_t x0 = Rml::Math::ToInteger(floorX, -1, t.width);
  const std::int32_t y0 = Rml::Math::ToInteger(floorY, -1, t.height);
  const auto column = [&](std::int32_t x) {
    return static_cast<std::size_t>(std::clamp(x, 0, t.width - 1));
  };
  const auto row = [&](std::int32_t y) {
    return static_cast<std::size_t>(std::clamp(y, 0, t.height - 1)) *
           static_cast<std::size_t>(t.width);
  };
  const std::size_t xa = column(x0), xb = column(x0 + 1), ya = row(y0), yb = row(y0 + 1);
  const std::size_t texel = t.alphaOnly != 0 ? 1 : 4;
  return {{(ya + xa) * texel, (ya + xb) * texel, (yb + xa) * texel, (yb + xb) * texel},
          {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}};
}

// The texel at `at` as fractions.
[[gnu::always_inline]] inline Rgba texel(const Texture& t, const std::uint8_t* bytes,
                                         std::size_t at) {
  if (t.alphaOnly != 0) {
    const float v = kFractions[bytes[at]];
    return {v, v, v, v};
  }
  const std::uint8_t* p = bytes + at;
  return {kFractions[p[0]], kFractions[p[1]], kFractions[p[2]], kFractions[p[3]]};
}

[[gnu::always_inline]] inline Rgba sample(const Texture& t, float u, float v) {
  const Taps k = taps(t, u, v);
  const std::uint8_t* bytes = t.bytes();
  const Rgba t00 = texel(t, bytes, k.at[0]), t10 = texel(t, bytes, k.at[1]);
  const Rgba t01 = texel(t, bytes, k.at[2]), t11 = texel(t, bytes, k.at[3]);
  const float w00 = k.weight[0], w10 = k.weight[1], w01 = k.weight[2], w11 = k.weight[3];
  return {t00.r * w00 + t10.r * w10 + t01.r * w01 + t11.r * w11,
          t00.g * w00 + t10.g * w10 + t01.g * w01 + t11.g * w11,
          t00.b * w00 + t10.b * w10 + t01.b * w01 + t11.b * w11,
          t00.a * w00 + t10.a * w10 + t01.a * w01 + t11.a * w11};
}

// pack(g * sample(t, u, v)) for a texture of four bytes a texel: the channels in like lanes,
// each the same operations in the same order as sample and pack give it.
[[gnu::always_inline]] inline std::uint32_t sampleColour(const Texture& t, float u, float v,
                                                         float g) {
  const Taps k = taps(t, u, v);
  const std::uint8_t* bytes = t.bytes();
  const std::uint8_t *p00 = bytes + k.at[0], *p10 = bytes + k.at[1], *p01 = bytes + k.at[2],
                     *p11 = bytes + k.at[3];
  float c[4];
  for (int ch = 0; ch < 4; ++ch) {
    c[ch] = g * (kFractions[p00[ch]] * k.weight[0] + kFractions[p10[ch]] * k.weight[1] +
                 kFractions[p01[ch]] * k.weight[2] + kFractions[p11[ch]] * k.weight[3]);
  }
  return byteOf(c[0]) | byteOf(c[1]) << 8 | byteOf(c[2]) << 16 | byteOf(c[3]) << 24;
}

// For each of `n` samples (texture coordinates and weight g), into `hits`: where the sample
// lands within a ten-thousandth of a texel's centre with g within a ten-thousandth of one (a
// quad drawn texel for pixel, as saved shadows and layers are), the index of that texel;
// otherwise -1. There sampleColour gives exactly the texel: that texel's bilinear weight is at
// least 0.9998 and the others' sum at most 0.0002, so with g the sum lies within 0.0003 of the
// texel's fraction, under a tenth of a level once scaled by 255 (float rounding adds a few
// millionths), and byteOf rounds it back to the texel's own byte. NaN fails every comparison
// and takes the full path. Four samples at a time in vector lanes, the last few one by one.
void texelHits(const Texture& t, const float* us, const float* vs, const float* gs, std::int32_t n,
               std::int32_t* hits) {
  constexpr float kNear = 1e-4f;
  const auto width = static_cast<float>(t.width), height = static_cast<float>(t.height);
  std::int32_t k = 0;
  // Four at a time, each lane as the single sample below.
  for (; k + 4 <= n; k += 4) {
    Floats u, v, g;
    std::memcpy(&u, us + k, sizeof u);
    std::memcpy(&v, vs + k, sizeof v);
    std::memcpy(&g, gs + k, sizeof g);
    const auto magnitude = [](Floats x) {
      return std::bit_cast<Floats>(std::bit_cast<Ints>(x) & 0x7fffffff);
    };
    const Floats sx = u * width - 0.5f, sy = v * height - 0.5f;
    const Ints within = (sx > -0.5f) & (sy > -0.5f) & (sx < width - 0.5f) & (sy < height - 0.5f) &
                        (magnitude(g - 1) <= kNear);
    const Ints ix = __builtin_convertvector(
        std::bit_cast<Floats>(std::bit_cast<Ints>(sx + 0.5f) & within), Ints);
    const Ints iy = __builtin_convertvector(
        std::bit_cast<Floats>(std::bit_cast<Ints>(sy + 0.5f) & within), Ints);
    const Ints near = (magnitude(sx - __builtin_convertvector(ix, Floats)) <= kNear) &
                      (magnitude(sy - __builtin_convertvector(iy, Floats)) <= kNear);
    const Ints hit = within & near;
    const Ints at = ((iy * t.width + ix) & hit) | ~hit;
    std::memcpy(hits + k, &at, sizeof at);
  }
  for (; k < n; ++k) {
    const float sx = us[k] * width - 0.5f;
    const float sy = vs[k] * height - 0.5f;
    // Within the texture (NaN fails here), where truncation rounds down like floor; elsewhere
    // nought stands in, so that no conversion is out of range.
    const bool within = sx > -0.5f && sy > -0.5f && sx < width - 0.5f && sy < height - 0.5f &&
                        std::fabs(gs[k] - 1) <= kNear;
    const auto ix = static_cast<std::int32_t>(within ? sx + 0.5f : 0.0f);
    const auto iy = static_cast<std::int32_t>(within ? sy + 0.5f : 0.0f);
    const bool near = std::fabs(sx - static_cast<float>(ix)) <= kNear &&
                      std::fabs(sy - static_cast<float>(iy)) <= kNear;
    hits[k] = within && near ? iy * t.width + ix : -1;
  }
}

// The pixels first..last - 1 of a row (from `colours` and `coverage` at its start) wholly
// inside a grey triangle not in perspective, textured by `t`: each gets the colour the
// per-pixel path in Raster::cover gives it, with the same operations in the same order. The
// weights and texture coordinates of a run are found first, in a loop of like lanes that a
// compiler may vectorise (each lane's arithmetic is still the IEEE single operation it was,
// in the order it was); where the sum is too small to divide by, the weights are divided by
// one, which leaves every value, NaN and infinity among them, as it was.
void texturedRun(const Texture& t, const Edge& e01, const Edge& e12, const Edge& e20, float by01,
                 float by12, float by20, float area, const float (&grey)[3],
                 const float (&uv)[3][2], std::int32_t first, std::int32_t last,
                 std::uint32_t* colours, std::uint8_t* coverage) {
  constexpr std::int32_t kRun = 64;
  float w0s[kRun], w1s[kRun], w2s[kRun], sums[kRun], us[kRun], vs[kRun], gs[kRun];
  for (std::int32_t start = first; start < last; start += kRun) {
    const std::int32_t n = std::min(kRun, last - start);
    for (std::int32_t k = 0; k < n; ++k) {
      const float fx = static_cast<float>(start + k);
      const float cx = fx + 0.5f;
      const float w0 = (e12.a * cx + by12 + e12.c) / area;
      const float w1 = (e20.a * cx + by20 + e20.c) / area;
      const float w2 = (e01.a * cx + by01 + e01.c) / area;
      const float sum = w0 + w1 + w2;
      w0s[k] = w0;
      w1s[k] = w1;
      w2s[k] = w2;
      sums[k] = std::fabs(sum) > 1e-9f ? sum : 1.0f;
    }
    // Apart from the loop above, so that no compiler sees the division by one and makes the
    // divisions conditional, which would keep it from vectorising them.
    for (std::int32_t k = 0; k < n; ++k) {
      const float w0 = w0s[k] / sums[k], w1 = w1s[k] / sums[k], w2 = w2s[k] / sums[k];
      gs[k] = w0 * grey[0] + w1 * grey[1] + w2 * grey[2];
      us[k] = w0 * uv[0][0] + w1 * uv[1][0] + w2 * uv[2][0];
      vs[k] = w0 * uv[0][1] + w1 * uv[1][1] + w2 * uv[2][1];
    }
    if (t.alphaOnly != 0) {
      for (std::int32_t k = 0; k < n; ++k) {
        const float g = gs[k];
        const Rgba s = sample(t, us[k], vs[k]);
        colours[start + k] = pack({g * s.r, g * s.g, g * s.b, g * s.a});
      }
    } else {
      const std::uint8_t* bytes = t.bytes();
      std::int32_t hits[kRun];
      texelHits(t, us, vs, gs, n, hits);
      for (std::int32_t k = 0; k < n; ++k) {
        if (hits[k] >= 0) {
          const std::uint8_t* p = bytes + static_cast<std::size_t>(hits[k]) * 4;
          colours[start + k] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                               std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        } else {
          colours[start + k] = sampleColour(t, us[k], vs[k], gs[k]);
        }
      }
    }
    std::memset(coverage + start, 0xf, static_cast<std::size_t>(n));
  }
}

// A pixel wholly covered by the premultiplied colour `word` (red in the low byte), laid over
// the layer's pixel at `d`: the bytes the blend of partly covered pixels below rounds to.
[[gnu::always_inline]] inline void layWhole(std::uint8_t* d, std::uint32_t word) {
  // Opaque: the blend leaves exactly the colour's bytes.
  if (word >> 24 == 0xff) {
    for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(word >> (8 * k));
    return;
  }
  if (word == 0) return;  // leaves the pixel as it was
  // In whole numbers; over nothing the blend leaves the colour's bytes.
  std::uint32_t held = 0;
  std::memcpy(&held, d, 4);
  const std::uint32_t blended = held == 0 ? word : blendWord(word, held, 255 - (word >> 24));
  std::memcpy(d, &blended, 4);
}

// A texture can be sampled when it has pixels and all of its bytes.
bool sampleable(const Texture* t) {
  if (t == nullptr || t->width <= 0 || t->height <= 0) return false;
  if (t->data != nullptr) return true;
  const std::uint64_t need = static_cast<std::uint64_t>(t->width) *
                             static_cast<std::uint64_t>(t->height) * (t->alphaOnly != 0 ? 1 : 4);
  return t->pixels.size() >= need;
}

// Where a geometry is a texture drawn texel for pixel: two triangles making up a rectangle
// whose corners lie on whole pixels, its texture exactly as large, white throughout, each
// corner at its own corner of the texture. Gives that rectangle on the page, or an empty box
// when it is not such a quad or the bound below does not hold for it.
//
// Every pixel of the rectangle then comes out of the triangles' path exactly as its texel.
// Coverage: with the corners whole and within 2048 of the origin, a side's edge function at a
// sample is exact or far larger than its rounding, so each sample inside the rectangle is
// inside both sides of its triangle; the shared diagonal is the same function negated in the
// two triangles and its ties go one way, so every sample falls to one of them: all four bits
// are set. Colour: whichever triangle colours a pixel, the texture sample at its centre is
// where the true weights put it, on the texel's centre, but for float rounding, bounded
// below. Where that keeps the sample within 9e-4 of the centre on each axis and the grey
// weight within 1e-5 of one, the texel's bilinear weight is at least (1 - 9e-4)^2, so the
// sample lies within 2 * 9e-4 + 1e-5 of the texel's fraction, plus a few float units: under
// 0.47 of a level once scaled by 255, and the byte rounds back to the texel's own.
Box texelQuad(const Geometry& geometry, float tx, float ty, const Texture& texture) {
  constexpr float kReach = 2048;
  if (geometry.indices.size() != 6 || texture.alphaOnly != 0) return {};
  const auto count = static_cast<std::int64_t>(geometry.vertices.size());
  float xs[6], ys[6];
  for (std::size_t k = 0; k < 6; ++k) {
    const int index = geometry.indices[k];
    if (index < 0 || index >= count) return {};
    const Rml::Vertex& v = geometry.vertices[static_cast<std::size_t>(index)];
    // The very floats the triangles' path places the corners at.
    xs[k] = v.position.x + tx;
    ys[k] = v.position.y + ty;
    if (!(std::fabs(xs[k]) <= kReach && std::fabs(ys[k]) <= kReach) || xs[k] != std::floor(xs[k]) ||
        ys[k] != std::floor(ys[k])) {
      return {};
    }
  }
  const float x0 = *std::min_element(xs, xs + 6), x1 = *std::max_element(xs, xs + 6);
  const float y0 = *std::min_element(ys, ys + 6), y1 = *std::max_element(ys, ys + 6);
  if (x1 - x0 != static_cast<float>(texture.width) ||
      y1 - y0 != static_cast<float>(texture.height)) {
    return {};
  }
  // Each corner as two bits (right, bottom); each triangle must use three different ones, and
  // the corners the two leave out must be opposite, so that they share the diagonal between
  // the other two and make up the rectangle between them.
  int missing[2] = {0, 0};
  for (std::size_t t = 0; t < 2; ++t) {
    int used = 0;
    for (std::size_t k = 3 * t; k < 3 * t + 3; ++k) {
      const Rml::Vertex& v = geometry.vertices[static_cast<std::size_t>(geometry.indices[k])];
      const bool right = xs[k] == x1, bottom = ys[k] == y1;
      if ((!right && xs[k] != x0) || (!bottom && ys[k] != y0) ||
          v.tex_coord.x != (right ? 1.0f : 0.0f) || v.tex_coord.y != (bottom ? 1.0f : 0.0f) ||
          !(v.colour == Rml::ColourbPremultiplied{255, 255, 255, 255})) {
        return {};
      }
      used |= 1 << ((right ? 1 : 0) | (bottom ? 2 : 0));
    }
    if (std::popcount(static_cast<unsigned>(used)) != 3) return {};
    missing[t] = std::countr_zero(static_cast<unsigned>(~used & 15));
  }
  if ((missing[0] ^ missing[1]) != 3) return {};

  // The rounding, triangle by triangle. Their corners are whole and small, so every value
  // here is exact in double. Where the edge functions' terms stay under 2^23 and the area's
  // under 2^24, the path finds each edge function at a pixel centre (a half) exactly and the
  // area exactly: each weight is then its true value to one rounding. A pixel the triangle
  // colours has its centre within a pixel of the triangle, where each true weight lies
  // between -reach and 1 + reach, `reach` being how much a pixel's step moves it, and the
  // weights' sizes sum to at most 1 plus the three reaches. From there: the float sum of the
  // weights is one within `sum`; the normalised weights, summed where a corner's texture
  // coordinate is one, give the coordinate within `coordinate`; scaling it by the texture's
  // side and taking a half round twice more.
  constexpr double kUnit = 1.0 / (1 << 24);
  const double cxs[2] = {x0 + 0.5, x1 - 0.5}, cys[2] = {y0 + 0.5, y1 - 0.5};
  const double reachX = std::max(std::fabs(cxs[0]), std::fabs(cxs[1]));
  const double reachY = std::max(std::fabs(cys[0]), std::fabs(cys[1]));
  for (std::size_t t = 0; t < 2; ++t) {
    const float* px = xs + 3 * t;
    const float* py = ys + 3 * t;
    const double across =
        (static_cast<double>(px[1]) - px[0]) * (static_cast<double>(py[2]) - py[0]);
    const double down = (static_cast<double>(px[2]) - px[0]) * (static_cast<double>(py[1]) - py[0]);
    const double area = std::fabs(across - down);
    constexpr double kWhole = 1 << 24;
    if (!(std::fabs(across) < kWhole && std::fabs(down) < kWhole && area < kWhole && area > 0)) {
      return {};
    }
    double reaches = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // The edge opposite corner k, whose function over the area is corner k's weight.
      const std::size_t i = (k + 1) % 3, j = (k + 2) % 3;
      const double a = static_cast<double>(py[i]) - py[j], b = static_cast<double>(px[j]) - px[i];
      const double c = static_cast<double>(px[i]) * py[j] - static_cast<double>(px[j]) * py[i];
      if (!(std::fabs(a) * reachX + std::fabs(b) * reachY + std::fabs(c) < kWhole / 2)) return {};
      reaches += (std::fabs(a) + std::fabs(b)) / area;
    }
    const double sizes = 1 + reaches;
    const double sum = 1.01 * kUnit * (2 * sizes + 1.5);
    if (!(sum < 0.5)) return {};
    const double coordinate =
        (sum + 2.01 * kUnit * sizes) / (1 - sum) + 2.03 * kUnit * sizes / (1 - sum);
    const double grey = coordinate;  // the same sums, over all three weights
    const double offX =
        coordinate * texture.width + 2.02 * kUnit * texture.width * (1 + coordinate);
    const double offY =
        coordinate * texture.height + 2.02 * kUnit * texture.height * (1 + coordinate);
    if (!(offX <= 9e-4 && offY <= 9e-4 && grey <= 1e-5)) return {};
  }
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
          static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

}  // namespace

// Rasterises the geometry's triangles into the coverage bits and colour words, and gives the
// union of their bounds. The colour of a pixel is the last covering triangle's, at its centre.
Box Raster::cover(const Geometry& geometry, float tx, float ty, const Texture* texture,
                  const Shader* shader, bool white, std::int32_t into) {
  Box bounds;
  if (scissor_.empty()) return bounds;
  if (!sampleable(texture)) texture = nullptr;
  const auto vertexCount = static_cast<std::int64_t>(geometry.vertices.size());
  const std::size_t indexCount = geometry.indices.size() / 3 * 3;
  const float* m = transform_ != nullptr ? transform_->values : nullptr;
  // Written through copies: the loop writes bytes, which could alias any member.
  std::uint32_t* colours = colour_.data();
  std::uint8_t* covered = coverage_.data();
  for (std::size_t t = 0; t < indexCount; t += 3) {
    const Rml::Vertex* v[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      const int index = geometry.indices[t + k];
      if (index < 0 || index >= vertexCount) {
        valid = false;
        break;
      }
      v[k] = &geometry.vertices[static_cast<std::size_t>(index)];
    }
    if (!valid) continue;

    // Positions on the page, with the transform's divide by w.
    float x[3], y[3], invW[3];
    for (int k = 0; k < 3; ++k) {
      const float px = v[k]->position.x + tx, py = v[k]->position.y + ty;
      if (m != nullptr) {
        const float cx = m[0] * px + m[4] * py + m[12];
        const float cy = m[1] * px + m[5] * py + m[13];
        float w = m[3] * px + m[7] * py + m[15];
        if (!(std::fabs(w) > 1e-6f)) w = 1e-6f;
        x[k] = cx / w;
        y[k] = cy / w;
        invW[k] = 1.0f / w;
      } else {
        x[k] = px;
        y[k] = py;
        invW[k] = 1.0f;
      }
      if (!std::isfinite(x[k]) || !std::isfinite(y[k])) valid = false;
    }
    if (!valid) continue;

    // Counter-clockwise on the page, whichever way it was given.
    float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(std::fabs(area) >= 1e-8f)) continue;
    int order[3] = {0, 1, 2};
    if (area < 0) {
      std::swap(x[1], x[2]);
      std::swap(y[1], y[2]);
      std::swap(invW[1], invW[2]);
      std::swap(order[1], order[2]);
      area = -area;
    }

    // Bounds, clamped to the scissor before they become whole numbers.
    const auto clampX = [&](float value) {
      return Rml::Math::ToInteger(
          std::clamp(value, static_cast<float>(scissor_.x0), static_cast<float>(scissor_.x1)));
    };
    const auto clampY = [&](float value) {
      return Rml::Math::ToInteger(
          std::clamp(value, static_cast<float>(scissor_.y0), static_cast<float>(scissor_.y1)));
    };
    const Box box{clampX(std::floor(std::min({x[0], x[1], x[2]}))),
                  clampY(std::floor(std::min({y[0], y[1], y[2]}))),
                  clampX(std::ceil(std::max({x[0], x[1], x[2]}))),
                  clampY(std::ceil(std::max({y[0], y[1], y[2]})))};
    if (box.empty()) continue;

    const Edge e01 = edge(x[0], y[0], x[1], y[1]);
    const Edge e12 = edge(x[1], y[1], x[2], y[2]);
    const Edge e20 = edge(x[2], y[2], x[0], y[0]);

    // What each vertex brings to the colour.
    float colour[3][4], uv[3][2];
    for (int k = 0; k < 3; ++k) {
      const Rml::Vertex& vk = *v[order[k]];
      if (white) {
        colour[k][0] = colour[k][1] = colour[k][2] = colour[k][3] = 1.0f;
      } else {
        colour[k][0] = kFractions[vk.colour.red];
        colour[k][1] = kFractions[vk.colour.green];
        colour[k][2] = kFractions[vk.colour.blue];
        colour[k][3] = kFractions[vk.colour.alpha];
      }
      uv[k][0] = vk.tex_coord.x;
      uv[k][1] = vk.tex_coord.y;
    }

    // A triangle of one colour, untextured and not in perspective, gives that colour to every
    // pixel whose centre it holds: the weights are then each within 0..1 and sum to one, to
    // far less than the half a level that would round a byte otherwise.
    const bool flat = shader == nullptr && texture == nullptr && invW[0] == 1 && invW[1] == 1 &&
                      invW[2] == 1 &&
                      (white || (v[0]->colour == v[1]->colour && v[0]->colour == v[2]->colour));
    const std::uint32_t flatWord = white ? 0xffffffffu
                                         : std::uint32_t{v[0]->colour.red} |
                                               std::uint32_t{v[0]->colour.green} << 8 |
                                               std::uint32_t{v[0]->colour.blue} << 16 |
                                               std::uint32_t{v[0]->colour.alpha} << 24;

    // Where the weights cannot move a byte, a covered pixel takes the colour as it is.
    const bool flatWeights = flat && flatHolds(e12, e20, e01, area, box);

    // Every channel of every vertex alike (white, as textured quads come): one sum serves all.
    bool grey = true;
    for (int k = 0; k < 3; ++k) {
      for (int ch = 0; ch < 4; ++ch) grey = grey && colour[k][ch] == colour[0][0];
    }
    const bool unprojected = invW[0] == 1 && invW[1] == 1 && invW[2] == 1;
    // A grey textured triangle not in perspective (a shadow's or an image's quad): its pixels
    // whose samples are all inside are coloured a run at a time, by the same arithmetic.
    const bool greyTextured = shader == nullptr && texture != nullptr && grey && unprojected;

    for (std::int32_t py = box.y0; py < box.y1; ++py) {
      std::int32_t first = box.x0, last = box.x1;
      for (const Edge* e : {&e01, &e12, &e20}) narrow(*e, py, first, last);
      if (first >= last) continue;  // no sample of the row can be inside
      const float fy = static_cast<float>(py);
      const std::size_t row = static_cast<std::size_t>(py) * static_cast<std::size_t>(width_);
      // The edge functions' row terms at the pixels' centres, summed in the functions' order.
      const float cy = fy + 0.5f;
      const float by12 = e12.b * cy, by20 = e20.b * cy, by01 = e01.b * cy;
      const Floats sy = fy + kSampleYs;
      const RowEdge rowEdges[3] = {rowEdge(e01, sy), rowEdge(e12, sy), rowEdge(e20, sy)};
      // The run of pixels whose samples are all inside: no sample needs testing there, and a
      // flat triangle's colour is known.
      std::int32_t solidFirst = first, solidLast = last;
      for (const Edge* e : {&e01, &e12, &e20}) surelyInside(*e, py, solidFirst, solidLast);
      if (flat && solidFirst < solidLast && into >= 0) {
        // Resolving these would leave exactly the colour's bytes, over whatever the layer
        // held and whatever else of the geometry falls here: it is all this one opaque colour.
        if (into > 0) widen(layers_[into], inks_[into], box);
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(flatWord), static_cast<std::uint8_t>(flatWord >> 8),
            static_cast<std::uint8_t>(flatWord >> 16), static_cast<std::uint8_t>(flatWord >> 24)};
        std::uint8_t* d = layers_[into].data() + (row + solidFirst) * 4;
        const std::uint8_t* clip = clipMask_.data();
        const std::int32_t reference = clipReference_;
        if (clipTest_ == 0) {
          for (std::int32_t n = solidFirst; n < solidLast; ++n, d += 4) std::memcpy(d, bytes, 4);
        } else {
          for (std::size_t i = row + solidFirst; i < row + solidLast; ++i, d += 4) {
            if (clip[i] == reference) std::memcpy(d, bytes, 4);
          }
        }
      } else if (flat && solidFirst < solidLast) {
        std::fill(colours + row + solidFirst, colours + row + solidLast, flatWord);
        std::fill(covered + row + solidFirst, covered + row + solidLast, std::uint8_t{0xf});
      }
      if (greyTextured && solidFirst < solidLast) {
        const float weights[3] = {colour[0][0], colour[1][0], colour[2][0]};
        texturedRun(*texture, e01, e12, e20, by01, by12, by20, area, weights, uv, solidFirst,
                    solidLast, colours + row, covered + row);
      }
      for (std::int32_t px = first; px < last; ++px) {
        const bool solid = px >= solidFirst && px < solidLast;
        if (solid && (flat || greyTextured)) {
          px = solidLast - 1;
          continue;
        }
        const float fx = static_cast<float>(px);
        std::uint32_t bits = 0xf;
        if (!solid) {
          // The four samples side by side, each lane the same operations as Edge::inside.
          const Floats sx = fx + kSampleXs;
          const Ints in = rowEdges[0].inside(sx) & rowEdges[1].inside(sx) & rowEdges[2].inside(sx);
          bits = laneBits(in);
        }
        if (bits == 0) continue;
        const std::size_t i = row + static_cast<std::size_t>(px);
        if (flatWeights) {
          colours[i] = flatWord;
          covered[i] = static_cast<std::uint8_t>(covered[i] | bits);
          continue;
        }

        // Perspective-correct weights at the pixel's centre (a w of 1 multiplies by 1).
        const float cx = fx + 0.5f;
        float w0 = (e12.a * cx + by12 + e12.c) / area;
        float w1 = (e20.a * cx + by20 + e20.c) / area;
        float w2 = (e01.a * cx + by01 + e01.c) / area;
        if (!unprojected) {
          w0 *= invW[0];
          w1 *= invW[1];
          w2 *= invW[2];
        }
        const float sum = w0 + w1 + w2;
        if (std::fabs(sum) > 1e-9f) {
          w0 /= sum;
          w1 /= sum;
          w2 /= sum;
        }
        Rgba c;
        if (shader != nullptr) {
          c = gradientColour(*shader, w0 * uv[0][0] + w1 * uv[1][0] + w2 * uv[2][0],
                             w0 * uv[0][1] + w1 * uv[1][1] + w2 * uv[2][1]);
        } else {
          if (grey) {
            const float g = w0 * colour[0][0] + w1 * colour[1][0] + w2 * colour[2][0];
            c = {g, g, g, g};
          } else {
            c = {w0 * colour[0][0] + w1 * colour[1][0] + w2 * colour[2][0],
                 w0 * colour[0][1] + w1 * colour[1][1] + w2 * colour[2][1],
                 w0 * colour[0][2] + w1 * colour[1][2] + w2 * colour[2][2],
                 w0 * colour[0][3] + w1 * colour[1][3] + w2 * colour[2][3]};
          }
          if (texture != nullptr) {
            const Rgba s = sample(*texture, w0 * uv[0][0] + w1 * uv[1][0] + w2 * uv[2][0],
                                  w0 * uv[0][1] + w1 * uv[1][1] + w2 * uv[2][1]);
            c = {c.r * s.r, c.g * s.g, c.b * s.b, c.a * s.a};
          }
        }
        colours[i] = pack(c);
        covered[i] = static_cast<std::uint8_t>(covered[i] | bits);
      }
    }

    if (bounds.empty()) {
      bounds = box;
    } else {
      bounds = {std::min(bounds.x0, box.x0), std::min(bounds.y0, box.y0),
                std::max(bounds.x1, box.x1), std::max(bounds.y1, box.y1)};
    }
  }
  return bounds;
}

void Raster::draw(const Geometry& geometry, float tx, float ty, const Texture* texture,
                  const Shader* shader, std::int32_t layerIndex) {
  // A saved layer or shadow put back texel for pixel goes straight to the layer, each pixel
  // as the triangles would give it.
  if (shader == nullptr && transform_ == nullptr && sampleable(texture)) {
    const Box quad = texelQuad(geometry, tx, ty, *texture);
    const Box area = intersect(quad, scissor_);
    if (!quad.empty()) {
      if (!area.empty()) blitTexels(quad, area, *texture, layerIndex);
      return;
    }
  }
  // One opaque colour throughout, untextured: its solid insides can go straight to the layer.
  bool opaque = shader == nullptr && !sampleable(texture) && !geometry.vertices.empty() &&
                geometry.vertices[0].colour.alpha == 255;
  for (const Rml::Vertex& v : geometry.vertices) {
    if (!opaque) break;
    opaque = v.colour == geometry.vertices[0].colour;
  }
  const Box bounds = cover(geometry, tx, ty, texture, shader, false, opaque ? layerIndex : -1);
  if (bounds.empty()) return;
  drawnInto(layerIndex, bounds);
  Scratch& layer = layers_[layerIndex];

  // Resolve: the geometry's share of each pixel's samples, over what the layer holds. What the
  // loop reads is copied out first: it writes bytes, which could alias any member.
  const bool test = clipTest_ != 0;
  const std::uint8_t* clip = clipMask_.data();
  const std::int32_t reference = clipReference_;
  const std::uint32_t* colours = colour_.data();
  std::uint8_t* out = layer.data();
  const auto each = [=](std::size_t i, std::uint8_t bits) {
    if (test && clip[i] != reference) return;
    const std::uint32_t word = colours[i];
    std::uint8_t* d = out + i * 4;
    if (bits == 0xf) {
      layWhole(d, word);
      return;
    }
    const float share = static_cast<float>(kCount[bits]) * 0.25f;
    const float s[4] = {share * kFractions[word & 0xff], share * kFractions[word >> 8 & 0xff],
                        share * kFractions[word >> 16 & 0xff], share * kFractions[word >> 24]};
    if (!(s[0] > 0 || s[1] > 0 || s[2] > 0 || s[3] > 0)) return;
    for (int k = 0; k < 4; ++k) {
      d[k] = static_cast<std::uint8_t>(byteOf(s[k] + kFractions[d[k]] * (1 - s[3])));
    }
  };
  // Eight wholly covered pixels at once: blendSpan gives each what layWhole does, since
  // blendWord leaves a pixel under a clear colour as it was and puts an opaque colour, or one
  // over nothing, in place as it is. A clip reference no mask byte can hold passes nothing.
  const bool none = test && (reference < 0 || reference > 255);
  resolve(coverage_.data(), width_, bounds, each, [=](std::size_t i) {
    if (none) return;
    blendSpan(out + i * 4, reinterpret_cast<const std::uint8_t*>(colours + i), out + i * 4,
              test ? clip + i : nullptr, static_cast<std::uint8_t>(reference), 8);
  });
}

void Raster::drawnInto(std::int32_t layerIndex, Box box) {
  if (layerIndex == 0) {
    touched(box);
    inks_[0] = unite(inks_[0], box);
  } else {
    widen(layers_[layerIndex], inks_[layerIndex], box);
  }
}

void Raster::blitTexels(Box quad, Box area, const Texture& texture, std::int32_t layerIndex) {
  drawnInto(layerIndex, area);
  const bool test = clipTest_ != 0;
  // A clip reference no mask byte can hold passes nothing.
  if (test && (clipReference_ < 0 || clipReference_ > 255)) return;
  const std::uint8_t* clip = clipMask_.data();
  const auto reference = static_cast<std::uint8_t>(clipReference_);
  const std::uint8_t* texels = texture.bytes();
  std::uint8_t* out = layers_[layerIndex].data();
  const auto stride = static_cast<std::size_t>(width_);
  const auto across = static_cast<std::size_t>(texture.width);
  for (std::int32_t py = area.y0; py < area.y1; ++py) {
    const std::size_t i = static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(area.x0);
    const std::uint8_t* from = texels + (static_cast<std::size_t>(py - quad.y0) * across +
                                         static_cast<std::size_t>(area.x0 - quad.x0)) *
                                            4;
    // Each pixel as layWhole would lay it (see the resolve above).
    blendSpan(out + i * 4, from, out + i * 4, test ? clip + i : nullptr, reference,
              area.x1 - area.x0);
  }
}

void Raster::mask(Rml::ClipMaskOperation operation, const Geometry& geometry, float tx, float ty) {
  if (operation != Rml::ClipMaskOperation::Intersect) {
    clearBox(clipMask_.data(), width_, clipInk_, 1);
    clipInk_ = {};
  }
  // The shape in opaque white over the whole page, clip test off; a pixel is in the shape when
  // the white it would get over transparent black reaches half (two samples of four).
  const Box savedScissor = scissor_;
  scissor_ = {0, 0, width_, height_};
  const Box bounds = cover(geometry, tx, ty, nullptr, nullptr, true);
  scissor_ = savedScissor;
  clipInk_ = unite(clipInk_, bounds);
  const std::uint32_t* colours = colour_.data();
  std::uint8_t* clip = clipMask_.data();
  resolve(coverage_.data(), width_, bounds, [=](std::size_t i, std::uint8_t bits) {
    const float alpha = static_cast<float>(kCount[bits]) * 0.25f * kFractions[colours[i] >> 24];
    if (byteOf(alpha) < 128) return;
    if (operation == Rml::ClipMaskOperation::Intersect) {
      clip[i] = static_cast<std::uint8_t>(clip[i] + 1);
    } else {
      clip[i] = 1;
    }
  });
  switch (operation) {
    case Rml::ClipMaskOperation::Set:
      clipReference_ = 1;
      break;
    case Rml::ClipMaskOperation::SetInverse:
      clipReference_ = 0;
      break;
    case Rml::ClipMaskOperation::Intersect:
      clipReference_ = clipReference_ + 1;
      break;
  }
}

}  // namespace zoket::pages
