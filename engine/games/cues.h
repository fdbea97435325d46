// Cues that game pieces raise in their scene for others to hear: a zone's enter cue, which
// zones raise when something comes in and scripts' enter handlers wait for.
#pragma once

#include "engine/core/fixed.h"

namespace vk::parts {

// The cue a zone raises from its own id; bit 0 is always set, so it is never 0.
constexpr u32 enterCue(u32 zone) {
  return ((zone ^ 0x656e7472u) * 16777619u) | 1u;
}

}  // namespace vk::parts
