// The scenes compiled into the program: the 27 built-in scenes, which of them each place shows,
// and the templates the menu offers. The tables are generated at build time from the scene texts
// under assets/scenes by the scene maker; the suite reads them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct BuiltInScene {
  u32 name = 0;                        // FNV-1a 32 of the scene's name
  const unsigned char* data = nullptr; // a "VKS1" compiled scene, aligned to 8
  u64 size = 0;
};

constexpr int kBuiltInCount = 27;
constexpr int kPlaceScenes = 6;
constexpr int kTemplateCount = 12;

extern const BuiltInScene kBuiltIn[kBuiltInCount];
// The name hash of the built-in scene each of places 0 to 5 shows; 0 where a place shows none.
extern const u32 kPlaces[kPlaceScenes];
extern const char* const kTemplates[kTemplateCount];

}  // namespace vk
