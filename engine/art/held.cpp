// What cut-outs hold while a scene draws: before the draw, every cut-out's "holds" are posed
// to world matrices at their parts' tips; while it draws, an entity held (or with a held
// ancestor) is placed there instead of at its own place.
#include <cstring>

#include "engine/art/cutout_card.h"
#include "engine/art/cutout_kind.h"
#include "engine/art/cutout_pose.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk {

using namespace literals;

namespace {

constexpr Num kHeldHalfDegree = kOne / 2;
constexpr i64 kHeldShortestLimb = 20;
constexpr int kAncestors = 8;

// The tip of a part as posed, in the figure's frame, and the angle a hold there takes.
struct Tip {
  i64 x, y;
  Num angle;
};

Tip tipOf(const CutoutPart& part, const PartView& v, const PosedPart& p) {
  const i64 vx = static_cast<i64>(v.tipX) - v.pivotX, vy = static_cast<i64>(v.tipY) - v.pivotY;
  const i64 length = static_cast<i64>(isqrt64(static_cast<u64>(vx * vx + vy * vy)));
  i64 ox = vx, oy = vy;
  Num angle = p.angle;
  if (part.bend && (p.bend >= kHeldHalfDegree || p.bend <= -kHeldHalfDegree) &&
      length > kHeldShortestLimb) {
    const i64 beta = (static_cast<i64>(p.bend) + kOne / 2) >> 12;  // whole degrees, halves up
    const Angle turn = toAngle(static_cast<Num>(beta * kOne));
    i64 along = 0, across = 0;
    limbArc(length, length, beta, cos(turn), sin(turn), along, across);
    ox = (along * vx - across * vy) / length;
    oy = (along * vy + across * vx) / length;
    angle = wrapAdd(angle, static_cast<Num>(beta * kOne));
  }
  const Angle turn = toAngle(p.angle);
  const i64 c = cos(turn), s = sin(turn);
  return {p.x + ((ox * c - oy * s) >> 12), p.y + ((ox * s + oy * c) >> 12), angle};
}

Num heldClampNum(i64 v) {
  return static_cast<Num>(v < -kNumMax ? -kNumMax : v > kNumMax ? kNumMax : v);
}

}  // namespace

void Space::holdAll(Arena& arena) {
  held = nullptr;
  heldCount = 0;
  for (int i = 0; i < count; ++i) {
    Entity& e = slots[i];
    if (e.live == 0 || e.kind != "cutout"_h || e.state == nullptr) continue;
    CutoutState& s = *static_cast<CutoutState*>(e.state);
    if (!s.rigReady || s.rig.partCount == 0) continue;
    for (int k = 0;; ++k) {
      const char* hold = nullptr;
      Num layer = 0;
      bool billboard = true;
      {
        const TraceKind trace(0);
        hold = e.props.text("holds"_h, k);
        layer = e.props.num("layer"_h, 82);
        billboard = e.props.num("billboard"_h, kOne) != 0;
      }
      if (!hold) break;
      if (heldCount >= kMaxHeld) return;
      // a-b. The part and the depth.
      TextWord w[kMaxRigWords];
      const int words = wordsOf(hold, hold + std::strlen(hold), w);
      if (words < 2) continue;
      int part = -1;
      for (int p = 0; p < s.rig.partCount && part < 0; ++p)
        if (s.rig.parts[p].name == w[0].hash()) part = p;
      if (part < 0) continue;
      Num depth = kOne;
      if (words >= 4 && w[2].is("depth")) {
        Num d = 0;
        if (w[3].number(d)) depth = d;
      }
      // c. Room for the list at the first item.
      if (!held) {
        held = static_cast<HeldItem*>(arena.take(sizeof(HeldItem) * kMaxHeld, 8));
        if (!held) return;
      }
      // d-e. The holder's place and pose.
      Mat34 place;
      if (!placed(e, place)) continue;
      const u64 mark = arena.mark();
      Posed* posed = static_cast<Posed*>(arena.take(sizeof(Posed), 8));
      if (!posed) continue;
      poseNow(*this, e, s, &arena, *posed);
      const PartView& v = s.rig.parts[part].views[posed->view];
      const bool hidden = (v.flags & kHiddenView) != 0;
      const Tip tip = tipOf(s.rig.parts[part], v, posed->parts[part]);
      const u8 mirrored = posed->mirrored;
      const Num eyeAngle = posed->eyeAngle;
      arena.reset(mark);
      if (hidden) continue;
      // f-h. The tip in the figure's frame, then in the world.
      const Num spacing = layer < 0 ? 0 : layer > kOne ? kOne : layer;
      const Num z = heldClampNum(
          (static_cast<i64>(spacing) * (static_cast<i64>(v.depth) * kOne + depth)) >> 12);
      const Num x = heldClampNum(mirrored ? -tip.x : tip.x);
      const Num angle = mirrored ? -tip.angle : tip.angle;
      Mat34 m = place;
      if (billboard) m = m * compose(yaw(toAngle(eyeAngle)), {});
      m = m * compose(roll(toAngle(angle)), {x, heldClampNum(tip.y), z});
      held[heldCount++] = {w[1].hash(), e.id, m};
    }
  }
}

bool Space::heldBy(const Entity& e, Mat34& out) const {
  if (heldCount == 0 || held == nullptr) return false;
  const Entity* chain[kAncestors + 1];
  const Entity* at = &e;
  for (int n = 0; n <= kAncestors && at != nullptr; ++n) {
    chain[n] = at;
    for (int i = 0; i < heldCount; ++i) {
      if (held[i].held != at->id || held[i].holder == at->id) continue;
      Mat34 m = held[i].tip;
      for (int k = n; k >= 0; --k) m = m * localOf(*chain[k]);
      out = m;
      return true;
    }
    at = at->parent != 0 ? find(at->parent) : nullptr;
  }
  return false;
}

}  // namespace vk
