// Numbers the page engine works in: floats from layout, vertices and parameters, made into
// whole numbers in one place, so no value a page gives (NaN, infinities, 1e30) ever reaches a
// conversion whose result is undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace Rml::Math {

// `value` as an integer of the range lo..hi (which an i32 holds): NaN gives 0 (or the
// nearest bound when 0 lies outside the range), anything else is clamped, then truncated.
// Callers floor, ceil or round first as they need.
inline std::int32_t ToInteger(double value, double lo = std::numeric_limits<std::int32_t>::min(),
                              double hi = std::numeric_limits<std::int32_t>::max()) {
  if (std::isnan(value)) value = 0;
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  return static_cast<std::int32_t>(value);
}

// Rounded half away from zero after the clamp of ToInteger (both bounds whole numbers). No
// call into the maths library: every pixel's colour goes through here.
inline std::int32_t RoundToInteger(double value,
                                   double lo = std::numeric_limits<std::int32_t>::min(),
                                   double hi = std::numeric_limits<std::int32_t>::max()) {
  if (std::isnan(value)) value = 0;
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  const auto whole = static_cast<std::int64_t>(value);  // towards zero
  const double rest = value - static_cast<double>(whole);
  return static_cast<std::int32_t>(whole + (rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0));
}

// The nearest whole number, halves away from zero; NaN and infinities stay as they are.
inline float Round(float value) {
  return std::round(value);
}

}  // namespace Rml::Math
