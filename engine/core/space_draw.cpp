// Drawing a scene into a frame: the light the whole scene shares, the cameras, then every
// other kind's draw hook with its entity's placement, the giving-way groups and the played
// thing's marks; and the outside view that overrides the scene's cameras. The suite and the
// wall call `draw` once per view and frame.
#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/space.h"
#include "engine/physics/player.h"

namespace vk {

using namespace literals;

namespace {

constexpr u64 kRangeBytes = 16384;
static_assert(kRangeBytes == Space::kMaxGivingWayRanges * sizeof(Space::GivingWayRange));
// A group is the entity itself or one of this many ancestors.
constexpr int kGroupAncestors = 8;
constexpr Num kLeastFocal = 205;
constexpr Num kLeastNear = 41;
constexpr Num kMostTint = 8192;

Num clampNum(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The scene light: the last light in entity order wins each setting it gives.
void settleLight(Space& s) {
  for (int i = 0; i < s.count; ++i) {
    const Entity& e = s.slots[i];
    if (e.live == 0 || e.kind != "light"_h) continue;
    Num v = 0;
    if (e.props.number("daylight"_h, v)) s.drawnDaylight = clampNum(v, 0, kOne);
    const Prop* style = e.props.find("style"_h);
    s.lightStyle =
        style != nullptr && style->type == kPropNames && style->count >= 1 ? style->names()[0] : 0;
    s.poseRate = s.lightStyle == "paper"_h ? 12 : 0;
    if (e.props.number("steps"_h, v)) s.poseRate = clampNum(v >> 12, 0, 60);
  }
}

// The id of the entity's giving-way group: itself or its nearest ancestor with "giveWay".
u32 groupOf(const Space& s, const Entity& e) {
  const Entity* at = &e;
  for (int up = 0; at != nullptr && up <= kGroupAncestors; ++up) {
    if (at->props.find("giveWay"_h) != nullptr) return at->id;
    if (at->parent == 0) return 0;
    at = s.find(at->parent);
    if (at != nullptr && at->live == 0) at = nullptr;
  }
  return 0;
}

u8 tinted(u8 c, Num strength, u8 tint) {
  const i64 v = static_cast<i64>(c) * strength * tint / (255 * 4096);
  return static_cast<u8>(v > 255 ? 255 : v);
}

}  // namespace

void Space::draw(Frame& frame, Arena& frameArena, int detail) {
  drawing = 1;
  heldCount = 0;
  forgetFloats();
  drawnDaylight = moment.daylight;
  poseRate = 0;
  lightStyle = 0;
  settleLight(*this);

  // Giving way is on while some entity has the property and the ranges find room.
  GivingWayRange* ranges = nullptr;
  int rangeCount = 0;
  for (int i = 0; i < count; ++i) {
    if (slots[i].live != 0 && slots[i].props.find("giveWay"_h) != nullptr) {
      ranges = static_cast<GivingWayRange*>(frameArena.take(kRangeBytes, 4));
      break;
    }
  }
  if (ranges == nullptr) shownLastCount = 0;

  // The cameras first, as they set the frame's camera; then everything else.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      seeFromOutside(&frame);
      holdAll(frameArena);
    }
    for (int i = 0; i < count; ++i) {
      Entity& e = slots[i];
      if (e.live == 0 || (e.kind == "camera"_h) != (pass == 0)) continue;
      const Kind* kind = findKind(e.kind);
      if (kind == nullptr || kind->draw == nullptr) continue;
      const bool sky = (kind->flags & kKindUnplaced) != 0;
      if (sky && outside.on != 0 && outside.bare != 0) continue;

      Mat34 place;
      if (!placedAsStepped(e, place)) continue;
      if (!heldBy(e, place)) floatOn(e, place);
      drawPlacement = sky ? Mat34{} : place;
      const Mat34 back = inverse(drawPlacement);
      drawRight = rotate(back, eye.right);
      drawUp = rotate(back, eye.up);

      const int first = frame.instanceCount;
      {
        TraceKind trace(e.kind);
        kind->draw(*this, e, frame, frameArena, detail);
      }
      const int end = frame.instanceCount;
      // Hooks draw in the entity's own space; skies draw around the camera.
      if (!sky) {
        for (int k = first; k < end; ++k) {
          frame.instances[k].placement = place * frame.instances[k].placement;
        }
      }
      if (pass == 1 && ranges != nullptr && end > first && rangeCount < kMaxGivingWayRanges) {
        const u32 group = groupOf(*this, e);
        if (group != 0) {
          ranges[rangeCount++] = {group, static_cast<u16>(first), static_cast<u16>(end)};
        }
      }
    }
  }

  if (rangeCount > 0) giveWay(frame, frameArena, ranges, rangeCount);
  player::draw(*this, frame, frameArena);

  if (outside.on != 0) {
    if (outside.bare != 0) {
      frame.backdrop = 0;
      frame.fog = 0;
      frame.occlusion = 0;
    }
    const Num s = clampNum(outside.tintStrength, 0, kMostTint);
    for (int c = 0; c < 3; ++c) {
      frame.ambient[c] = tinted(frame.ambient[c], s, outside.tint[c]);
      frame.sunColour[c] = tinted(frame.sunColour[c], s, outside.tint[c]);
    }
  }
  drawing = 0;
}

void Space::seeFromOutside(Frame* frame) {
  if (outside.on == 0) return;
  const Mat34& view = outside.view;
  eye.right = {view.m[0], view.m[1], view.m[2]};
  eye.up = {view.m[3], view.m[4], view.m[5]};
  eye.back = {view.m[6], view.m[7], view.m[8]};
  eye.point = inverse(view).t;
  const Num focal = outside.focal < kLeastFocal ? kLeastFocal : outside.focal;
  const Num nearest = outside.nearDistance < kLeastNear ? kLeastNear : outside.nearDistance;
  eye.focal = focalScale = focal;
  eye.nearDistance = viewNear = nearest;
  lookPoint = wrapSub(eye.point, eye.back);
  // Pins and facing hooks aim at the eye's target: keep it on the outside view's line.
  eye.target = lookPoint;
  screenScaleY = divNum(kOne, static_cast<Num>(static_cast<i64>(focal) * 4 / 3));
  screenScaleX = mulNum(screenScaleY, aspect);
  // The half extents at a metre, where the target lies: what is pinned to the screen is
  // placed by them.
  eye.halfWidth = screenScaleX;
  eye.halfHeight = screenScaleY;
  if (frame == nullptr) return;

  frame->view = view;
  frame->focal = focal;
  frame->near = outside.nearDistance;
  frame->far = outside.farDistance;
  // A plain picture: the grading a new frame starts with.
  frame->grain = frame->aberration = frame->vignette = frame->streaks = frame->flares = 0;
  const u8 streak[3] = {150, 180, 255};
  std::memcpy(frame->streakColour, streak, 3);
  for (int c = 0; c < 3; ++c) {
    frame->lift[c] = 0;
    frame->gamma[c] = kOne;
    frame->gain[c] = kOne;
  }
  frame->saturation = kOne;
  frame->contrast = kOne;
  frame->focusDistance = kOne;
  frame->aperture = 0;
}

}  // namespace vk
