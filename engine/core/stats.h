// Global counters of everything that ran short. They only ever rise; the shell shows them
// and tests read them to see that a limit was met and counted rather than crossed.
#pragma once

#include <cstdint>

namespace vk {

struct Stats {
  std::uint32_t instancesShort = 0;   // draw instances that did not fit in a frame
  std::uint32_t meshRoomShort = 0;    // meshes that found no room in the frame's arena
  std::uint32_t piecesShort = 0;      // ground pieces that did not fit in the grid
  std::uint32_t debrisShort = 0;      // smashed blocks past a build's debris room
  std::uint32_t bodiesShort = 0;      // round bodies past the tick's limit
  std::uint32_t tweensShort = 0;      // tweens past the scene's limit
  std::uint32_t arenaShortfalls = 0;  // scene arena requests that did not fit
  std::uint32_t kilobytesShort = 0;   // their sizes, in KiB, a part KiB counting whole

  // The renderer's per-frame counts; each frame rolls them into `drawnBefore` and zeroes them.
  struct Drawn {
    std::uint32_t draws = 0;
    std::uint32_t instances = 0;
    std::uint32_t triangles = 0;
    std::uint32_t passes = 0;
    std::uint32_t meshHits = 0;
    std::uint32_t uploads = 0;
    std::uint64_t uploadedBytes = 0;
  };
  Drawn drawn;
  Drawn drawnBefore;
  std::uint32_t culledFromViews = 0;    // instances culled from views, only rising
  std::uint32_t culledFromShadows = 0;  // and from shadow passes
};

extern Stats stats;

}  // namespace vk
