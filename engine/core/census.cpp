// The lists of the entities that the scene's own machinery seeks every tick. A scene of a
// thousand shapes holds a camera, perhaps a vehicle and a played thing: walking every slot for
// them, once for each seeker, would cost more than stepping the shapes themselves.
#include <algorithm>

#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk {

using namespace literals;

namespace {

// The groups of a kind alone.
struct KindGroup {
  u32 kind;
  Space::Sought group;
};
constexpr KindGroup kKindGroups[] = {
    {"camera"_h, Space::kSoughtCameras},
    {"shot"_h, Space::kSoughtShots},
    {"conversation"_h, Space::kSoughtConversations},
    {"panel"_h, Space::kSoughtPanels},
};

void enter(Space::Census& c, Space::Sought group, i32 slot) {
  i32& n = c.listed[group];
  if (n < 0) return;
  if (n == Space::Census::kMaxListed) {
    n = -1;
    return;
  }
  c.slots[group][n++] = slot;
}

}  // namespace

void Space::takeCensus() const {
  // Lookups while the trace is installed would be reported; the seekers then walk every slot.
  if (propTrace.hook != nullptr) return;
  Census& c = census;
  if (c.taken != soughtAdded || c.walked > count) {
    c.taken = soughtAdded;
    c.walked = 0;
    for (i32& n : c.listed) n = 0;
  }
  for (; c.walked < count; ++c.walked) {
    const Entity& e = slots[c.walked];
    if (e.live == 0) continue;
    const i32 slot = c.walked;
    for (const KindGroup& k : kKindGroups) {
      if (e.kind == k.kind) enter(c, k.group, slot);
    }
    if (e.kind == "bone"_h || e.props.find("joint"_h) != nullptr) enter(c, kSoughtJoints, slot);
    if (e.props.find("drive"_h) != nullptr || e.props.find("dropped"_h) != nullptr) {
      enter(c, kSoughtVehicles, slot);
    }
    if (e.props.find("player"_h) != nullptr) enter(c, kSoughtPlayers, slot);
  }
}

i32 Space::nextOf(Sought group, i32 after) const {
  const i32 from = after < 0 ? 0 : after + 1;
  if (propTrace.hook == nullptr) {
    takeCensus();
    const i32 n = census.listed[group];
    if (n >= 0) {
      const i32* list = census.slots[group];
      const i32* at = std::lower_bound(list, list + n, from);
      return at != list + n ? *at : -1;
    }
  }
  return from < count ? from : -1;
}

}  // namespace vk
