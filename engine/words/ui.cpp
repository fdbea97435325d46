// The panel queries. Dot products are sums of `vk::Num` products kept in 64 bits, as are the
// projections of `hit` and the distance of `pick`, so far-off panels never wrap into view.
#include "engine/words/ui.h"

#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"

namespace vk::ui {

using namespace literals;

namespace {

constexpr u16 kSelect = kPadA;
// Along the way a candidate must lie further than this (4/4096 m) to be moved to.
constexpr i64 kLeastAlong = 4;
constexpr Num kLeastAspect = 204;
constexpr Num kWideAspect = 7282;  // 16:9
// A corner nearer the eye's plane than this (about 0.01 m) rules its node out.
constexpr i64 kNearestDepth = -41;
// A ray whose z in the panel's space is within this of 0 runs along it.
constexpr Num kFlatRay = 3;

struct Candidate {
  u32 id = 0;
  u32 action = 0;
  Vec3 position;
  u8 focus = 0;
};

Candidate candidates[kMaxCandidates];

i64 product(i64 a, i64 b) {
  return (a * b) >> 12;
}

i64 dot(Vec3 a, Vec3 b) {
  return product(a.x, b.x) + product(a.y, b.y) + product(a.z, b.z);
}

Num sat(i64 v) {
  return static_cast<Num>(v < -kNumMax ? -kNumMax : v > kNumMax ? kNumMax : v);
}

u32 actionOf(const Entity& e) {
  TraceKind trace("panel"_h);
  const u32 own = e.props.name("action"_h, 0);
  return own != 0 ? own : e.props.name("link"_h, 0);
}

// The state of a live top panel, or null.
const PanelState* stateOf(const Entity& e) {
  if (e.live == 0 || e.kind != "panel"_h || e.state == nullptr) return nullptr;
  return *static_cast<PanelState* const*>(e.state);
}

const Entity* livePanel(const Space& scene, u32 id) {
  const Entity* e = scene.find(id);
  return e != nullptr && e->live != 0 && e->kind == "panel"_h ? e : nullptr;
}

}  // namespace

void navigate(Space& scene, u16 keys) {
  // Gather the buttons of every top panel, placed in the world.
  int count = 0;
  for (i32 i = scene.nextOf(Space::kSoughtPanels, -1); i >= 0 && count < kMaxCandidates;
       i = scene.nextOf(Space::kSoughtPanels, i)) {
    const Entity& e = scene.slots[i];
    const PanelState* s = stateOf(e);
    Mat34 m;
    if (s == nullptr || s->buttons <= 0 || !scene.placed(e, m)) continue;
    for (int b = 0; b < s->buttons && b < PanelState::kMaxButtons && count < kMaxCandidates; ++b) {
      const Entity* button = livePanel(scene, s->buttonIds[b]);
      if (button == nullptr) continue;
      const u32 action = actionOf(*button);
      if (action == 0) continue;
      Candidate& c = candidates[count++];
      c.id = button->id;
      c.action = action;
      c.position = apply(m, {s->buttonX[b], s->buttonY[b], 0});
      TraceKind trace("panel"_h);
      c.focus = button->props.num("focus"_h, 0) != 0 ? 1 : 0;
    }
  }

  scene.hasButtons = count > 0 ? 1 : 0;
  if (count == 0) {
    scene.focusedPanel = 0;
    return;
  }

  // The current button: the focused one, else the first marked to take focus, else the first.
  int current = -1;
  for (int j = 0; j < count; ++j) {
    if (candidates[j].id == scene.focusedPanel) current = j;
  }
  for (int j = 0; j < count && current < 0; ++j) {
    if (candidates[j].focus != 0) current = j;
  }
  if (current < 0) current = 0;
  scene.focusedPanel = candidates[current].id;

  // The way the arrows point, in the eye's right and up.
  const int h = ((keys & kPadRight) != 0 ? 1 : 0) - ((keys & kPadLeft) != 0 ? 1 : 0);
  const int v = ((keys & kPadUp) != 0 ? 1 : 0) - ((keys & kPadDown) != 0 ? 1 : 0);
  const Vec3 right = scene.eye.right, up = scene.eye.up;
  Vec3 way, side;
  bool moves = true;
  if (h != 0) {
    way = h > 0 ? right : Vec3{wrapNeg(right.x), wrapNeg(right.y), wrapNeg(right.z)};
    side = up;
  } else if (v != 0) {
    way = v > 0 ? up : Vec3{wrapNeg(up.x), wrapNeg(up.y), wrapNeg(up.z)};
    side = right;
  } else {
    moves = false;
  }

  // Move to the nearest button that way, a sideways step counting twice.
  if (moves) {
    const Vec3 from = candidates[current].position;
    int best = -1;
    i64 bestScore = 0;
    for (int j = 0; j < count; ++j) {
      if (j == current) continue;
      const Vec3 d = wrapSub(candidates[j].position, from);
      const i64 along = dot(d, way);
      if (along <= kLeastAlong) continue;
      const i64 across = dot(d, side);
      const i64 score = along + 2 * (across < 0 ? -across : across);
      if (best < 0 || score < bestScore) best = j, bestScore = score;
    }
    if (best >= 0) {
      current = best;
      scene.focusedPanel = candidates[best].id;
    }
  }

  // Select presses the focused button.
  if ((keys & kSelect) != 0) {
    const Candidate& c = candidates[current];
    scene.pressed.entity = c.id;
    scene.pressed.tick = scene.tick;
    scene.pressed.action = c.action;
    scene.outgoing.entity = c.id;
    scene.outgoing.action = c.action;
    scene.outgoing.count = 0;
  }
}

bool hit(const Space& scene, Num x, Num y, Num aspect, u32& id, u32& action, bool controls) {
  id = action = 0;
  const Num a = aspect <= kLeastAspect ? kWideAspect : aspect;
  const Num sy = divNum(wrapMul(scene.eye.focal, 4), 3 * kOne);
  const Num sx = divNum(sy, a);
  const Space::Eye& eye = scene.eye;
  u64 bestArea = 0;

  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    const PanelState* s = stateOf(e);
    Mat34 m;
    if (s == nullptr || !scene.placed(e, m)) continue;
    for (int k = 0; k < s->count && k < PanelState::kMaxNodes; ++k) {
      const Entity* node = livePanel(scene, s->ids[k]);
      if (node == nullptr) continue;
      const u32 own = actionOf(*node);
      TraceKind trace("panel"_h);
      const bool control = controls && (node->props.find("pad"_h) != nullptr ||
                                        node->props.find("stick"_h) != nullptr);
      if ((own == 0 && !control) || node->props.num("hidden"_h, 0) != 0) continue;

      // The corners on the screen, each in front of the eye.
      i64 low[2] = {0, 0}, high[2] = {0, 0};
      bool seen = true;
      for (int corner = 0; corner < 4 && seen; ++corner) {
        const Num cx = (corner & 1) != 0 ? wrapAdd(s->centreX[k], s->halfWidth[k])
                                         : wrapSub(s->centreX[k], s->halfWidth[k]);
        const Num cy = (corner & 2) != 0 ? wrapAdd(s->centreY[k], s->halfHeight[k])
                                         : wrapSub(s->centreY[k], s->halfHeight[k]);
        const Vec3 d = wrapSub(apply(m, {cx, cy, 0}), eye.point);
        const i64 depth = dot(d, eye.back);
        if (depth >= kNearestDepth) {
          seen = false;
          break;
        }
        const i64 at[2] = {sat(divWide(product(sat(dot(d, eye.right)), sx), -depth)),
                           sat(divWide(product(sat(dot(d, eye.up)), sy), -depth))};
        for (int axis = 0; axis < 2; ++axis) {
          if (corner == 0 || at[axis] < low[axis]) low[axis] = at[axis];
          if (corner == 0 || at[axis] > high[axis]) high[axis] = at[axis];
        }
      }
      if (!seen || x < low[0] || x > high[0] || y < low[1] || y > high[1]) continue;
      const u64 area = static_cast<u64>(high[1] - low[1]) * static_cast<u64>(high[0] - low[0]);
      if (id == 0 || area < bestArea) {
        id = node->id;
        action = own;
        bestArea = area;
      }
    }
  }
  return id != 0;
}

u32 pick(const Space& scene, Vec3 origin, Vec3 direction, Num& distance) {
  u32 found = 0;
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    const PanelState* s = stateOf(e);
    Mat34 m;
    if (s == nullptr || s->count <= 0 || !scene.placed(e, m) || parts::shown(scene, e) <= 0) {
      continue;
    }
    // The ray in the panel's own space, where the panel is the plane z = 0.
    const Mat34 inv = inverse(m);
    const Vec3 o = apply(inv, origin), d = rotate(inv, direction);
    if (d.z >= -kFlatRay && d.z <= kFlatRay) continue;
    const i64 t = divNum64(wrapNeg(o.z), d.z);
    if (t < 0 || t >= distance) continue;
    const i64 px = o.x + product(t, d.x), py = o.y + product(t, d.y);

    int best = -1;
    i64 bestArea = 0;
    for (int k = 0; k < s->count && k < PanelState::kMaxNodes; ++k) {
      const i64 dx = px - s->centreX[k], dy = py - s->centreY[k];
      if ((dx < 0 ? -dx : dx) > s->halfWidth[k] || (dy < 0 ? -dy : dy) > s->halfHeight[k]) continue;
      const i64 area = static_cast<i64>(s->halfWidth[k]) * s->halfHeight[k];
      if (best < 0 || area < bestArea) best = k, bestArea = area;
    }
    if (best >= 0) {
      distance = static_cast<Num>(t);
      found = s->ids[best];
    }
  }
  return found;
}

bool placed(const Space& scene, u32 id, Box& box) {
  for (i32 i = 0; i < scene.count; ++i) {
    const PanelState* s = stateOf(scene.slots[i]);
    if (s == nullptr) continue;
    for (int k = 0; k < s->count && k < PanelState::kMaxNodes; ++k) {
      if (s->ids[k] != id) continue;
      box = s->boxes[k];
      return true;
    }
  }
  return false;
}

}  // namespace vk::ui
