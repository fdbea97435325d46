// The shell's one large object, as far as the renderer reads it: the views drawn this frame,
// the arena lent to the low-resolution path and the asset pool whose rewrites the caches
// follow. The shell fills it every frame before it calls `Renderer::frame`.
#pragma once

#include "engine/core/arena.h"
#include "engine/core/frame.h"

namespace vk {
struct AssetPool;
}

namespace zoket {

constexpr int kMaxWorldViews = 20;

struct World {
  int viewCount = 0;  // 0 to kMaxWorldViews
  vk::View views[kMaxWorldViews];
  vk::Arena* drawArena = nullptr;
  vk::AssetPool* pool = nullptr;
};

}  // namespace zoket
