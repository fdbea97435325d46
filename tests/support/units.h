// The tests' own units: a metre in scene units, and the sound tests' sample rate.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
inline constexpr Num kM = 4096;  // one metre
}  // namespace vk

namespace vk::sound {
inline constexpr float kRate = 44100;
}  // namespace vk::sound
