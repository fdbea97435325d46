// Layers, filters and shaders of the page raster: compiling the engine's filters and gradient
// shaders from their parameters, compositing one layer onto another through a filter list,
// the three-pass box blur, and the gradient colour that triangles take.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/math.h"

namespace zoket::pages {

namespace {

float fraction(std::uint8_t b) {
  return kFractions[b];
}

std::uint8_t effectByte(float fraction) {
  return static_cast<std::uint8_t>(byteOf(fraction));
}

// Spans of `count` pixels whose clip mask bytes are at `mask`, or which all pass when `mask` is
// null: zeros or the source's bytes into the pixels that pass (blendSpan, beside blendWord,
// blends). Written as selections a pixel at a time, which the compiler runs several at once.
void zeroSpan(std::uint8_t* to, const std::uint8_t* mask, std::uint8_t reference,
              std::int32_t count) {
  if (count <= 0) return;
  if (mask == nullptr) {
    std::memset(to, 0, static_cast<std::size_t>(count) * 4);
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, to + 4 * i, 4);
    word = mask[i] == reference ? 0 : word;
    std::memcpy(to + 4 * i, &word, 4);
  }
}

void copySpan(std::uint8_t* to, const std::uint8_t* from, const std::uint8_t* mask,
              std::uint8_t reference, std::int32_t count) {
  if (count <= 0) return;
  if (mask == nullptr) {
    std::memcpy(to, from, static_cast<std::size_t>(count) * 4);
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t word, source;
    std::memcpy(&word, to + 4 * i, 4);
    std::memcpy(&source, from + 4 * i, 4);
    word = mask[i] == reference ? source : word;
    std::memcpy(to + 4 * i, &word, 4);
  }
}

float floatParameter(const Rml::Dictionary& parameters, const char* name, float fallback) {
  const auto at = parameters.find(name);
  return at == parameters.end() ? fallback : at->second.Get<float>(fallback);
}

Rml::Vector2f vectorParameter(const Rml::Dictionary& parameters, const char* name,
                              Rml::Vector2f fallback) {
  const auto at = parameters.find(name);
  return at == parameters.end() ? fallback : at->second.Get<Rml::Vector2f>(fallback);
}

// A colour matrix with `diagonal` on the diagonal and `offset` in the offset row.
void diagonalMatrix(Filter& f, float diagonal, float offset) {
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 4; ++c) f.matrix[k][c] = 0;
  }
  for (int c = 0; c < 3; ++c) {
    f.matrix[c][c] = diagonal;
    f.matrix[3][c] = offset;
  }
  f.matrix[3][3] = 1;
}

// Rows of a matrix as outputs r, g, b by inputs r, g, b, stored input by output.
void rowsMatrix(Filter& f, const float rows[3][3]) {
  diagonalMatrix(f, 0, 0);
  for (int out = 0; out < 3; ++out) {
    for (int in = 0; in < 3; ++in) f.matrix[in][out] = rows[out][in];
  }
}

// `value` times `amount`, over the identity times 1 - amount: how the grayscale and sepia
// matrices reach their full effect.
void towardsMatrix(Filter& f, const float full[3][3], float amount) {
  float rows[3][3];
  const float rest = 1 - amount;
  for (int out = 0; out < 3; ++out) {
    for (int in = 0; in < 3; ++in) {
      rows[out][in] = full[out][in] + ((out == in ? 1.0f : 0.0f) - full[out][in]) * rest;
    }
  }
  rowsMatrix(f, rows);
}

}  // namespace

// ---- Compiling -------------------------------------------------------------------------

Rml::CompiledFilterHandle Raster::CompileFilter(const Rml::String& name,
                                                const Rml::Dictionary& parameters) {
  Filter f;
  const float value = floatParameter(parameters, "value", 1);
  if (name == "opacity") {
    f.kind = FilterKind::kOpacity;
    f.value = value;
  } else if (name == "blur") {
    f.kind = FilterKind::kBlur;
    f.sigma = floatParameter(parameters, "sigma", 1);
  } else if (name == "drop-shadow") {
    f.kind = FilterKind::kDropShadow;
    f.sigma = floatParameter(parameters, "sigma", 0);
    Rml::Colourb colour{0, 0, 0, 255};
    if (const auto at = parameters.find("color"); at != parameters.end()) {
      colour = at->second.Get<Rml::Colourb>(colour);
    }
    const Rml::ColourbPremultiplied p = colour.ToPremultiplied();
    f.colour = {fraction(p.red), fraction(p.green), fraction(p.blue), fraction(p.alpha)};
    const Rml::Vector2f offset = vectorParameter(parameters, "offset", {0, 0});
    f.offset[0] = offset.x;
    f.offset[1] = offset.y;
  } else if (name == "brightness") {
    f.kind = FilterKind::kColourMatrix;
    diagonalMatrix(f, value, 0);
  } else if (name == "contrast") {
    f.kind = FilterKind::kColourMatrix;
    diagonalMatrix(f, value, 0.5f - 0.5f * value);
  } else if (name == "invert") {
    f.kind = FilterKind::kColourMatrix;
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    diagonalMatrix(f, 1 - 2 * v, v);
  } else if (name == "grayscale") {
    static constexpr float kGray[3][3] = {
        {0.2126f, 0.7152f, 0.0722f}, {0.2126f, 0.7152f, 0.0722f}, {0.2126f, 0.7152f, 0.0722f}};
    f.kind = FilterKind::kColourMatrix;
    towardsMatrix(f, kGray, value);
  } else if (name == "sepia") {
    static constexpr float kSepia[3][3] = {
        {0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
    f.kind = FilterKind::kColourMatrix;
    towardsMatrix(f, kSepia, value);
  } else if (name == "saturate") {
    const float s = value;
    const float rows[3][3] = {{0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s},
                              {0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s},
                              {0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s}};
    f.kind = FilterKind::kColourMatrix;
    rowsMatrix(f, rows);
  } else if (name == "hue-rotate") {
    const float c = std::cos(value), s = std::sin(value);
    const float rows[3][3] = {{0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f,
                               0.072f - c * 0.072f + s * 0.928f},
                              {0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f,
                               0.072f - c * 0.072f - s * 0.283f},
                              {0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f,
                               0.072f + c * 0.928f + s * 0.072f}};
    f.kind = FilterKind::kColourMatrix;
    rowsMatrix(f, rows);
  } else {
    return 0;
  }
  return keep(new Filter(std::move(f)), Kind::kFilter);
}

Rml::CompiledShaderHandle Raster::CompileShader(const Rml::String& name,
                                                const Rml::Dictionary& parameters) {
  Shader s;
  bool repeating = false;
  if (const auto at = parameters.find("repeating"); at != parameters.end()) {
    repeating = at->second.Get<bool>(false);
  }
  if (name == "linear-gradient") {
    const Rml::Vector2f p0 = vectorParameter(parameters, "p0", {0, 0});
    const Rml::Vector2f p1 = vectorParameter(parameters, "p1", {0, 0});
    s.kind = ShaderKind::kLinear;
    s.point[0] = p0.x;
    s.point[1] = p0.y;
    s.a = p1.x - p0.x;
    s.b = p1.y - p0.y;
  } else if (name == "radial-gradient") {
    const Rml::Vector2f centre = vectorParameter(parameters, "center", {0, 0});
    const Rml::Vector2f radius = vectorParameter(parameters, "radius", {1, 1});
    s.kind = ShaderKind::kRadial;
    s.point[0] = centre.x;
    s.point[1] = centre.y;
    s.a = radius.x != 0 ? 1 / radius.x : 0;
    s.b = radius.y != 0 ? 1 / radius.y : 0;
  } else if (name == "conic-gradient") {
    const Rml::Vector2f centre = vectorParameter(parameters, "center", {0, 0});
    const float angle = floatParameter(parameters, "angle", 0);
    s.kind = ShaderKind::kConic;
    s.point[0] = centre.x;
    s.point[1] = centre.y;
    s.a = std::cos(angle);
    s.b = std::sin(angle);
  } else {
    return 0;
  }
  if (repeating) s.kind = static_cast<ShaderKind>(static_cast<std::int32_t>(s.kind) + 3);
  if (const auto at = parameters.find("color_stop_list");
      at != parameters.end() && at->second.GetType() == Rml::Variant::COLORSTOPLIST) {
    for (const Rml::ColorStop& stop : at->second.Get<Rml::ColorStopList>()) {
      s.stopPositions.push_back(stop.position.number);
      s.stopColours.push_back({fraction(stop.color.red), fraction(stop.color.green),
                               fraction(stop.color.blue), fraction(stop.color.alpha)});
    }
  }
  return keep(new Shader(std::move(s)), Kind::kShader);
}

// ---- Gradients -------------------------------------------------------------------------

Rgba gradientColour(const Shader& shader, float u, float v) {
  const float dx = u - shader.point[0], dy = v - shader.point[1];
  const auto kind = static_cast<std::int32_t>(shader.kind);
  float t = 0;
  switch (kind % 3) {
    case 0: {
      const float length = shader.a * shader.a + shader.b * shader.b;
      t = length > 0 ? (dx * shader.a + dy * shader.b) / length : 0;
      break;
    }
    case 1: {
      const float rx = dx * shader.a, ry = dy * shader.b;
      t = std::sqrt(rx * rx + ry * ry);
      break;
    }
    default: {
      constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
      t = std::atan2(-(dx * shader.a + dy * shader.b), dy * shader.a - dx * shader.b) / kTwoPi +
          0.5f;
      break;
    }
  }
  const std::vector<float>& at = shader.stopPositions;
  const std::size_t count = std::min(at.size(), shader.stopColours.size());
  if (kind >= 3 && count >= 2) {
    const float first = at[0], span = at[count - 1] - at[0];
    if (span > 0) t = first + std::fmod(std::fmod(t - first, span) + span, span);
  }
  if (count == 0) return {};
  Rgba c = shader.stopColours[0];
  for (std::size_t i = 1; i < count; ++i) {
    const float p = at[i - 1], q = at[i];
    float d = 0;
    if (q > p) {
      d = std::clamp((t - p) / (q - p), 0.0f, 1.0f);
    } else {
      d = t >= q ? 1.0f : 0.0f;
    }
    const float s = d * d * (3 - 2 * d);
    const Rgba& stop = shader.stopColours[i];
    c = {c.r * (1 - s) + stop.r * s, c.g * (1 - s) + stop.g * s, c.b * (1 - s) + stop.b * s,
         c.a * (1 - s) + stop.a * s};
  }
  return c;
}

// ---- Blur ------------------------------------------------------------------------------

std::int32_t blurBoxWidth(float sigma) {
  const double d = std::floor(static_cast<double>(sigma) * 3 * 2.5066283 / 4 + 0.5);
  const std::int32_t whole = Rml::Math::ToInteger(d, 0, 1 << 30);
  const std::int32_t radius = whole >= 2 ? whole / 2 : 1;
  return 2 * radius + 1;
}

namespace {

// The blur runs its moving averages over many lines at once: a strip of rows (or columns) of
// the area side by side, each position of the strip kLanes floats, one for each channel of each
// line the strip holds. Every lane keeps its own running sum and does exactly the adds, the
// subtract and the divide one line alone would, in the same order, so a lane's results are the
// very floats of a line blurred by itself; side by side they run four at a time in vector
// registers, and four independent sums hide each other's latency.
constexpr std::int32_t kLanes = 16;
constexpr std::int32_t kVectors = kLanes / 4;

Floats splat(float v) {
  return Floats{v, v, v, v};
}

// Four floats as whole numbers 0 .. 255, each as roundByte makes it.
Ints roundWholes(Floats v) {
  v = std::bit_cast<Floats>(std::bit_cast<Ints>(v) & (v > splat(0.0f)));  // NaN too
  const Ints below = v < splat(255.0f);
  v = std::bit_cast<Floats>((std::bit_cast<Ints>(v) & below) |
                            (std::bit_cast<Ints>(splat(255.0f)) & ~below));
  const Ints whole = __builtin_convertvector(v, Ints);
  return whole - (v - __builtin_convertvector(whole, Floats) >= splat(0.5f));  // true is -1
}

// A position's kLanes bytes as floats, and back from whole numbers 0 .. 255: exact either way,
// so the processor's own widening and narrowing serve where it has them.
void toFloats(const std::uint8_t* bytes, Floats* floats) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i low = _mm_unpacklo_epi8(all, zero), high = _mm_unpackhi_epi8(all, zero);
  floats[0] = std::bit_cast<Floats>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
  floats[1] = std::bit_cast<Floats>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
  floats[2] = std::bit_cast<Floats>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
  floats[3] = std::bit_cast<Floats>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
#else
  for (int k = 0; k < kLanes; ++k) floats[k / 4][k % 4] = static_cast<float>(bytes[k]);
#endif
}

void toBytes(const Ints* wholes, std::uint8_t* bytes) {
#if defined(__SSE2__)
  const auto at = [wholes](int k) { return std::bit_cast<__m128i>(wholes[k]); };
  const __m128i all =
      _mm_packus_epi16(_mm_packs_epi32(at(0), at(1)), _mm_packs_epi32(at(2), at(3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), all);
#else
  for (int k = 0; k < kLanes; ++k) bytes[k] = static_cast<std::uint8_t>(wholes[k / 4][k % 4]);
#endif
}

// A strip: `count` positions of kLanes floats, with `radius` + 1 positions before and after that
// the passes fill with the end positions (the line's ends repeat), so the moving average reads
// without a bound check; and the strip's bytes, staged in the same order, so that turning bytes
// into floats and back runs over one contiguous array.
class Strip {
 public:
  // The floats are left unset: every position is written before it is read.
  Strip(std::int32_t count, std::int32_t radius)
      : count_(count),
        radius_(radius),
        a_(new Floats[static_cast<std::size_t>(count + 2 * radius + 2) * kVectors]),
        b_(new Floats[static_cast<std::size_t>(count + 2 * radius + 2) * kVectors]),
        bytes_(static_cast<std::size_t>(count) * kLanes) {}

  // The bytes of position i, kLanes of them, 0 .. count - 1.
  std::uint8_t* bytes(std::int32_t i) {
    return bytes_.data() + static_cast<std::size_t>(i) * kLanes;
  }
  void clearBytes() { std::fill(bytes_.begin(), bytes_.end(), 0); }

  // The three moving averages of 2r + 1 positions over the staged bytes, which become the
  // result.
  void blur() {
    const std::size_t pad = static_cast<std::size_t>(radius_ + 1) * kVectors;
    Floats* from = a_.get() + pad;
    Floats* to = b_.get() + pad;
    for (std::int32_t i = 0; i < count_; ++i)
      toFloats(bytes(i), from + static_cast<std::size_t>(i) * kVectors);
    for (int pass = 0; pass < 3; ++pass) {
      average(from, to);
      std::swap(from, to);
    }
    for (std::int32_t i = 0; i < count_; ++i) {
      Ints wholes[kVectors];
      for (int k = 0; k < kVectors; ++k)
        wholes[k] = roundWholes(from[static_cast<std::size_t>(i) * kVectors + k]);
      toBytes(wholes, bytes(i));
    }
  }

 private:
  // One moving average of 2r + 1 positions from `from` into `to`, ends repeated.
  void average(Floats* from, Floats* to) const {
    const std::int32_t r = radius_, count = count_;
    const Floats width = splat(static_cast<float>(2 * r + 1));
    Floats* last = from + static_cast<std::size_t>(count - 1) * kVectors;
    for (std::int32_t j = 1; j <= r + 1; ++j) {
      std::copy_n(from, kVectors, from - static_cast<std::ptrdiff_t>(j) * kVectors);
      std::copy_n(last, kVectors, last + static_cast<std::ptrdiff_t>(j) * kVectors);
    }
    Floats sum[kVectors] = {};
    for (std::int32_t i = -r; i <= r; ++i) {
      const Floats* in = from + static_cast<std::ptrdiff_t>(i) * kVectors;
      for (int k = 0; k < kVectors; ++k) sum[k] += in[k];
    }
    const Floats* in = from + static_cast<std::ptrdiff_t>(r + 1) * kVectors;
    const Floats* out = from - static_cast<std::ptrdiff_t>(r) * kVectors;
    for (std::int32_t i = 0; i < count; ++i) {
      for (int k = 0; k < kVectors; ++k) to[k] = sum[k] / width;
      for (int k = 0; k < kVectors; ++k) sum[k] += in[k] - out[k];
      to += kVectors;
      in += kVectors;
      out += kVectors;
    }
  }

  std::int32_t count_, radius_;
  std::unique_ptr<Floats[]> a_, b_;
  std::vector<std::uint8_t> bytes_;
};

// Blurs lines of `count` positions, `step` bytes apart along a line, each starting at one of
// `starts`: `kUsed` channels of each, at the byte offsets `channels`, kLanes / kUsed lines a
// strip.
template <int kUsed>
void blurLines(Strip& strip, std::int32_t count, std::size_t step,
               const std::vector<std::uint8_t*>& starts, const int* channels) {
  constexpr std::int32_t kPerStrip = kLanes / kUsed;
  // The byte offset of worked channel c in a pixel.
  const auto channel = [&](int c) {
    if constexpr (kUsed == 4) {
      return c;
    } else {
      return channels[c];
    }
  };
  for (std::size_t n = 0; n < starts.size(); n += kPerStrip) {
    std::uint8_t* line[kPerStrip];
    std::int32_t taken = 0;
    for (; taken < kPerStrip && n + static_cast<std::size_t>(taken) < starts.size(); ++taken) {
      line[taken] = starts[n + static_cast<std::size_t>(taken)];
    }
    if (taken < kPerStrip) strip.clearBytes();
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint8_t* to = strip.bytes(i);
      const std::size_t along = static_cast<std::size_t>(i) * step;
      for (std::int32_t l = 0; l < taken; ++l) {
        const std::uint8_t* p = line[l] + along;
        for (int c = 0; c < kUsed; ++c) to[l * kUsed + c] = p[channel(c)];
      }
    }
    strip.blur();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* from = strip.bytes(i);
      const std::size_t along = static_cast<std::size_t>(i) * step;
      for (std::int32_t l = 0; l < taken; ++l) {
        std::uint8_t* p = line[l] + along;
        for (int c = 0; c < kUsed; ++c) p[channel(c)] = from[l * kUsed + c];
      }
    }
  }
}

// Blurs the lines at `starts`, `kUsed` of the four channels as `used` says.
void blurLines(Strip& strip, std::int32_t count, std::size_t step,
               const std::vector<std::uint8_t*>& starts, const int* channels, int used) {
  switch (used) {
    case 1:
      blurLines<1>(strip, count, step, starts, channels);
      break;
    case 2:
      blurLines<2>(strip, count, step, starts, channels);
      break;
    default:
      blurLines<4>(strip, count, step, starts, channels);
      break;
  }
}

std::uint32_t wordAt(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Writes `word` into `count` pixels from `to` on, a block of sixteen at a time.
void fillWords(std::uint8_t* to, std::uint32_t word, std::int32_t count) {
  std::uint8_t block[64];
  for (int k = 0; k < 16; ++k) std::memcpy(block + 4 * k, &word, 4);
  std::size_t left = static_cast<std::size_t>(count) * 4;
  for (; left >= sizeof block; left -= sizeof block, to += sizeof block) {
    std::memcpy(to, block, sizeof block);
  }
  std::memcpy(to, block, left);
}

// The three box passes of `radius` along every row of `box` (within the image, not empty), then
// down every column of it. Rows outside `rows` (y0 to y1) are all zero, and stay so along.
//
// Only what can hold something is worked: a channel that is zero all over the area (the colour
// of a black shadow), a row that is zero across it, a column that is zero down it. A box pass
// over zeros sums exact zeros, so its running sum, each average and each byte stay exactly 0,
// and a line of zeros comes out as it went in.
//
// A line comes out of the passes as a function of its own bytes alone (each lane works by
// itself), so a line the same as the one before it comes out the same: a shadow's long middle
// has hundreds of like columns, and its flat rows are alike. Those are found before anything is
// written, the others blurred, and the copies made from their blurred twins. Columns are
// compared, and copied, a row at a time, the order the bytes lie in.
void blurArea(std::uint8_t* bytes, std::int32_t width, Box box, std::int32_t radius, Box rows) {
  const std::int32_t across = box.x1 - box.x0, down = box.y1 - box.y0;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::size_t rowSpan = static_cast<std::size_t>(across) * 4;
  const auto pixel = [&](std::int32_t x, std::int32_t y) {
    return bytes + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 4;
  };
  rows = intersect(rows, box);
  if (rows.empty()) return;

  // The channels the area holds and the rows that hold them.
  std::uint32_t held = 0;
  std::vector<std::int32_t> lines;
  for (std::int32_t y = rows.y0; y < rows.y1; ++y) {
    std::uint32_t row = 0;
    const std::uint8_t* p = pixel(box.x0, y);
    for (std::int32_t i = 0; i < across; ++i) row |= wordAt(p + 4 * i);
    held |= row;
    if (row != 0) lines.push_back(y);
  }
  if (held == 0) return;
  // The channels worked, at byte offsets of a pixel: one, two or all four (three take four; a
  // zero channel worked alongside stays zero).
  int channels[4];
  int used = 0;
  for (int k = 0; k < 4; ++k) {
    std::uint8_t b[4];
    std::memcpy(b, &held, 4);
    if (b[k] != 0) channels[used++] = k;
  }
  if (used == 3) {
    used = 4;
    for (int k = 0; k < 4; ++k) channels[k] = k;
  }

  // Along the rows: each unlike the row held before it is blurred, the others copied after.
  std::vector<std::uint8_t*> starts;
  std::vector<std::pair<std::uint8_t*, const std::uint8_t*>> copies;  // to, from
  starts.reserve(static_cast<std::size_t>(std::max(across, down)));
  {
    const std::uint8_t* twin = nullptr;  // the blurred row the last one comes out as
    const std::uint8_t* before = nullptr;
    for (const std::int32_t y : lines) {
      std::uint8_t* row = pixel(box.x0, y);
      if (before != nullptr && std::memcmp(before, row, rowSpan) == 0) {
        copies.emplace_back(row, twin);
      } else {
        starts.push_back(row);
        twin = row;
      }
      before = row;
    }
    Strip strip(across, radius);
    blurLines(strip, across, 4, starts, channels, used);
    for (const auto& [to, from] : copies) std::memcpy(to, from, rowSpan);
  }

  // Down the columns. Which hold something, and which are unlike the column before them (the
  // first is taken as unlike), over the rows that hold anything: the others are zero in every
  // column.
  std::vector<std::uint32_t> column(static_cast<std::size_t>(across), 0);
  std::vector<std::uint32_t> unlike(static_cast<std::size_t>(across), 0);
  unlike[0] = 1;
  for (const std::int32_t y : lines) {
    const std::uint8_t* p = pixel(box.x0, y);
    column[0] |= wordAt(p);
    for (std::int32_t i = 1; i < across; ++i) {
      const std::uint32_t word = wordAt(p + 4 * i);
      column[static_cast<std::size_t>(i)] |= word;
      unlike[static_cast<std::size_t>(i)] |= word ^ wordAt(p + 4 * (i - 1));
    }
  }
  // A run of columns the same as the held column before them: from, to (x offsets), and that
  // column's, whose blurred bytes they take.
  struct Run {
    std::int32_t from, to, twin;
  };
  std::vector<Run> runs;
  starts.clear();
  for (std::int32_t i = 0; i < across; ++i) {
    if (column[static_cast<std::size_t>(i)] == 0) continue;
    if (unlike[static_cast<std::size_t>(i)] != 0) {
      starts.push_back(pixel(box.x0 + i, box.y0));
    } else if (!runs.empty() && runs.back().to == i) {
      runs.back().to = i + 1;
    } else {
      // The first of a run: the column before it is held too, and is blurred.
      runs.push_back({i, i + 1, i - 1});
    }
  }
  Strip strip(down, radius);
  blurLines(strip, down, rowBytes, starts, channels, used);
  if (runs.empty()) return;
  for (std::int32_t y = box.y0; y < box.y1; ++y) {
    std::uint8_t* row = pixel(box.x0, y);
    for (const Run& run : runs) {
      fillWords(row + static_cast<std::size_t>(run.from) * 4,
                wordAt(row + static_cast<std::size_t>(run.twin) * 4), run.to - run.from);
    }
  }
}

bool wholeImage(const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) {
  return bytes.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

}  // namespace

void blur(std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height, Box box,
          float sigma) {
  if (!(sigma >= 0.25f)) return;
  box = intersect(box, {0, 0, width, height});
  if (box.empty() || !wholeImage(bytes, width, height)) return;
  const std::int32_t longer = std::max(box.x1 - box.x0, box.y1 - box.y0);
  blurArea(bytes.data(), width, box, std::min((blurBoxWidth(sigma) - 1) / 2, longer), box);
}

// The blur of the whole page, for scratch that is zero outside `ink`: only `ink` grown by the
// passes' reach is read and written, and gives the box outside which the result is still zero.
// Beside the ink every pixel is zero. A box pass sums exact whole numbers there and its running
// sum stays exactly 0 until the ink comes into reach, so starting the rows and columns a little
// before the ink gives every pass the very sums the whole row gave it. Past the ink the sums
// keep only a rounding remainder, the same at every later pixel, so a pass that stops a little
// after the ink and repeats its end pixel reads what the whole row would have read; and the
// remainder rounds to a zero byte. Three passes each reach the radius, hence the margin.
Box Raster::blurInk(Scratch& bytes, Box ink, float sigma) const {
  if (!(sigma >= 0.25f) || ink.empty()) return ink;
  // The radius a blur of the whole page takes.
  const std::int32_t radius = std::min((blurBoxWidth(sigma) - 1) / 2, std::max(width_, height_));
  const std::int32_t margin = 3 * radius + 2;
  Box box = intersect({ink.x0 - margin, ink.y0 - margin, ink.x1 + margin, ink.y1 + margin},
                      {0, 0, width_, height_});
  const Box rows = ink;
  widen(bytes, ink, box);
  blurArea(bytes.data(), width_, box, radius, rows);
  return box;
}

// ---- Compositing -----------------------------------------------------------------------

// The copy of the source layer is zero outside its ink, and every filter keeps zero pixels zero
// (a blur or shadow widens the ink by its reach), so the filters work on the ink only, and a
// blend changes nothing where the copy is zero: a composite costs what its layer holds, not the
// page.
void Raster::composite(std::int32_t source, std::int32_t destination, Rml::BlendMode mode,
                       const Filter* const* filters, std::uint32_t count) {
  if (scissor_.empty()) return;
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  copy_.resize(pixels * 4);
  copyInk_ = inks_[source];
  {
    const Box& k = copyInk_;
    const Scratch& from = layers_[source];
    for (std::int32_t y = k.y0; y < k.y1; ++y) {
      const std::size_t row = (static_cast<std::size_t>(y) * width_ + k.x0) * 4;
      std::copy_n(from.data() + row, static_cast<std::size_t>(k.x1 - k.x0) * 4, copy_.data() + row);
    }
  }
  const auto each = [this](Box area, const auto& change) {
    for (std::int32_t y = area.y0; y < area.y1; ++y) {
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        change(copy_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4,
               static_cast<std::size_t>(y) * width_ + x);
      }
    }
  };

  for (std::uint32_t n = 0; n < count; ++n) {
    const Filter* f = filters[n];
    if (f == nullptr) continue;
    switch (f->kind) {
      case FilterKind::kOpacity: {
        // A byte's product depends on the byte alone: worked once for each of the 256.
        std::array<std::uint8_t, 256> scaled;
        for (int b = 0; b < 256; ++b) {
          scaled[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(
              Rml::Math::RoundToInteger(static_cast<float>(b) * f->value, 0, 255));
        }
        const Box area = intersect(scissor_, copyInk_);
        for (std::int32_t y = area.y0; y < area.y1; ++y) {
          std::uint8_t* p = copy_.data() + (static_cast<std::size_t>(y) * width_ + area.x0) * 4;
          const std::size_t bytes = static_cast<std::size_t>(area.x1 - area.x0) * 4;
          for (std::size_t k = 0; k < bytes; ++k) p[k] = scaled[p[k]];
        }
        break;
      }
      case FilterKind::kBlur:
        copyInk_ = blurInk(copy_, copyInk_, f->sigma);
        break;
      case FilterKind::kDropShadow:
        dropShadow(*f);
        break;
      case FilterKind::kColourMatrix:
        each(copyInk_, [f](std::uint8_t* p, std::size_t) {
          const float in[4] = {fraction(p[0]), fraction(p[1]), fraction(p[2]), fraction(p[3])};
          for (int c = 0; c < 3; ++c) {
            const float out = f->matrix[0][c] * in[0] + f->matrix[1][c] * in[1] +
                              f->matrix[2][c] * in[2] + f->matrix[3][c] * in[3];
            p[c] = effectByte(std::clamp(out, 0.0f, in[3]));
          }
        });
        break;
      case FilterKind::kMaskImage:
        if (f->mask.size() != copy_.size()) break;
        each(copyInk_, [f](std::uint8_t* p, std::size_t i) {
          // Times 1 every byte stays, times 0 it goes.
          const std::uint8_t alpha = f->mask[i * 4 + 3];
          if (alpha == 255) return;
          if (alpha == 0) {
            std::memset(p, 0, 4);
            return;
          }
          const float m = fraction(alpha);
          for (int k = 0; k < 4; ++k) {
            p[k] = static_cast<std::uint8_t>(
                Rml::Math::RoundToInteger(static_cast<float>(p[k]) * m, 0, 255));
          }
        });
        break;
    }
  }

  if (destination == 0) touched(scissor_);
  const Box drawn = intersect(scissor_, copyInk_);
  const Box held = inks_[destination];
  const bool replace = mode == Rml::BlendMode::Replace;
  const bool clip = clipTest_ != 0;
  // A scratch layer holding nothing takes the copy itself, unless the clip mask leaves some of
  // it out: blended over nothing or put in place, the copy within the scissor is what results,
  // and outside the scissor nothing is, as before. The layer's old bytes become the copy's
  // scratch.
  if (destination != 0 && held.empty() && !clip) {
    std::swap(layers_[destination], copy_);
    inks_[destination] = drawn;
    copyInk_ = {};
    return;
  }
  // Outside the clip mask's ink every mask byte is zero, so with any other reference nothing
  // there passes; a reference no byte holds lets nothing pass anywhere.
  if (clip && (clipReference_ < 0 || clipReference_ > 255)) return;
  const std::uint8_t reference = static_cast<std::uint8_t>(clipReference_);
  const Box clipped = clip && reference != 0 ? clipInk_ : Box{0, 0, width_, height_};
  // Replacing writes the copy's zeros too, but a zero over the destination's zeros changes
  // nothing; blending changes nothing where the copy is zero, and onto a zero pixel leaves
  // exactly the copy's bytes.
  const Box area = intersect(replace ? intersect(scissor_, unite(held, drawn)) : drawn, clipped);
  if (destination == 0) {
    inks_[0] = unite(held, drawn);
  } else {
    widen(layers_[destination], inks_[destination], area);
  }
  Scratch& to = layers_[destination];
  for (std::int32_t y = area.y0; y < area.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    const std::uint8_t* const mask = clip ? clipMask_.data() + row : nullptr;
    const std::uint8_t* const from = copy_.data() + row * 4;
    std::uint8_t* const into = to.data() + row * 4;
    // The row in three spans: before, within and after the span `x0` to `x1`.
    const auto spans = [&](std::int32_t x0, std::int32_t x1, const auto& outside,
                           const auto& within) {
      x0 = std::clamp(x0, area.x0, area.x1);
      x1 = std::clamp(x1, x0, area.x1);
      outside(area.x0, x0);
      within(x0, x1);
      outside(x1, area.x1);
    };
    const auto at = [](auto* bytes, std::int32_t x) {
      return bytes + static_cast<std::size_t>(x) * 4;
    };
    const auto maskAt = [mask](std::int32_t x) { return mask != nullptr ? mask + x : nullptr; };
    const auto zeros = [&](std::int32_t x0, std::int32_t x1) {
      zeroSpan(at(into, x0), maskAt(x0), reference, x1 - x0);
    };
    const auto copies = [&](std::int32_t x0, std::int32_t x1) {
      copySpan(at(into, x0), at(from, x0), maskAt(x0), reference, x1 - x0);
    };
    if (replace) {
      // The copy where it was drawn, zeros elsewhere.
      const bool rowDrawn = y >= drawn.y0 && y < drawn.y1;
      spans(rowDrawn ? drawn.x0 : area.x1, rowDrawn ? drawn.x1 : area.x1, zeros, copies);
    } else {
      // Blended where the destination holds something, written over where it holds nothing.
      const bool rowHeld = y >= held.y0 && y < held.y1;
      spans(rowHeld ? held.x0 : area.x1, rowHeld ? held.x1 : area.x1, copies,
            [&](std::int32_t x0, std::int32_t x1) {
              blendSpan(at(into, x0), at(from, x0), at(into, x0), maskAt(x0), reference, x1 - x0);
            });
    }
  }
}

// The copy's alpha in the shadow's colour, moved by the offset and blurred, under the copy.
void Raster::dropShadow(const Filter& f) {
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  shadow_.resize(pixels * 4);
  const std::int64_t ox = Rml::Math::RoundToInteger(f.offset[0]);
  const std::int64_t oy = Rml::Math::RoundToInteger(f.offset[1]);
  const float colour[4] = {f.colour.r, f.colour.g, f.colour.b, f.colour.a};
  // Where the copy's ink lands once moved; a zero alpha casts nothing.
  const auto moved = [](std::int64_t v, std::int64_t by, std::int32_t side) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v + by, 0, side));
  };
  shadowInk_ = intersect({moved(copyInk_.x0, ox, width_), moved(copyInk_.y0, oy, height_),
                          moved(copyInk_.x1, ox, width_), moved(copyInk_.y1, oy, height_)},
                         {0, 0, width_, height_});
  // A shadow pixel follows from the alpha it is cast by alone: worked once for each of the 256.
  std::array<std::array<std::uint8_t, 4>, 256> cast;
  for (int a = 0; a < 256; ++a) {
    const float alpha = fraction(static_cast<std::uint8_t>(a));
    for (int k = 0; k < 4; ++k) {
      cast[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)] =
          effectByte(std::clamp(colour[k] * alpha, 0.0f, 1.0f));
    }
  }
  for (std::int32_t y = shadowInk_.y0; y < shadowInk_.y1; ++y) {
    const std::int64_t sy = y - oy;
    const std::uint8_t* from =
        copy_.data() +
        (static_cast<std::size_t>(sy) * width_ + static_cast<std::size_t>(shadowInk_.x0 - ox)) * 4;
    std::uint8_t* s = shadow_.data() + (static_cast<std::size_t>(y) * width_ + shadowInk_.x0) * 4;
    for (std::int32_t x = shadowInk_.x0; x < shadowInk_.x1; ++x, from += 4, s += 4) {
      std::memcpy(s, cast[from[3]].data(), 4);
    }
  }
  shadowInk_ = blurInk(shadow_, shadowInk_, f.sigma);
  widen(copy_, copyInk_, shadowInk_);
  for (std::int32_t y = shadowInk_.y0; y < shadowInk_.y1; ++y) {
    const std::size_t row = (static_cast<std::size_t>(y) * width_ + shadowInk_.x0) * 4;
    std::uint8_t* c = copy_.data() + row;
    blendSpan(c, c, shadow_.data() + row, nullptr, 0, shadowInk_.x1 - shadowInk_.x0);
  }
}

}  // namespace zoket::pages
