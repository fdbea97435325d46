// Keys a thing holds, one text of its `keys` property each, and hurting its health, which
// nothing takes until health pieces exist.
#include "engine/games/keys.h"

#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::parts {

using namespace literals;

bool hurt(Space&, u32, Num, u32) {
  return false;
}

void checkpoint(Space&, u32, Vec3) {}

bool hasKey(const Space& scene, u32 id, const char* name, int length) {
  const Entity* e = scene.find(id);
  if (e == nullptr || e->live == 0 || length < 0) return false;
  const u32 wanted = fnv1a(name != nullptr ? name : "", static_cast<std::size_t>(length));
  const int held = e->props.texts("keys"_h);
  for (int i = 0; i < held; ++i) {
    const char* key = e->props.text("keys"_h, i);
    if (key == nullptr) continue;
    const std::size_t n = std::strlen(key);
    if (n == static_cast<std::size_t>(length) && fnv1a(key, n) == wanted) return true;
  }
  return false;
}

}  // namespace vk::parts

namespace vk::parts {

void carry(Space&, Entity&, Num, Vec3&, bool&, Num&, Num, Num) {}

}  // namespace vk::parts
