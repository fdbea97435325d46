// The graphic kind: a card in front of the camera with a page surface on it. Until the pages
// are painted the card is black and additive, so it adds nothing to the picture.
#include "engine/words/graphic.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/core/surfaces.h"
#include "engine/words/wide.h"

namespace vk {

using namespace literals;

namespace schema {

constexpr char kGraphicHelp[] =
    "A page from your library over the picture, as a broadcast's graphics are: a lower third, a "
    "score, a ticker or a whole frame, covering the same share of the screen wherever the "
    "camera goes.";

constexpr PropRow kGraphicProps[kGraphicRows] = {
    {"page", kTypeChoice, 0, 0, "", "", "The library page it shows; none: nothing is shown."},
    {"on", kTypeFlag, 0, 0, "", "1",
     "1 taken (on the screen), 0 cleared; the page sees it as data."},
    {"out", kTypeNumber, 0, 0, "", "1", "Seconds it is still drawn after it is cleared (0 to 30)."},
    {"area", kTypeNumbers, 4, 0, "", "[-1, -1, 1, 1]",
     "Left, bottom, right, top of the screen it covers, each -1 to 1 from the middle."},
    {"across", kTypeWhole, 0, 0, "", "1920 times half the area's width",
     "The page's CSS pixels across the area (16 to 8192)."},
    {"pixels", kTypeWhole, 0, 0, "", "1280",
     "Pixels the longer side is painted with (32 to 2048)."},
    {"label", kTypeText, 0, 0, "", "", "What the operator's graphics panel calls it."},
    {"pressed", kTypeText, 0, 0, "", "",
     "Written by the pages when an element of the page is pressed."},
};

}  // namespace schema

namespace {

constexpr Num kDefaultOut = kOne;
constexpr Num kMostOut = 30 * kOne;
constexpr i64 kMostElapsed = 3600;  // ticks
constexpr i64 kLongAgo = 2147483647;
constexpr Num kLeastDistance = 41;        // 0.01 m
constexpr i64 kGraphicLeastDepth = 1311;  // 0.32 m
constexpr i64 kDepthMargin = 4178;        // 1.02
constexpr u16 kDefaultPixels = 1280;
constexpr i64 kPageAcross = 1920;
constexpr i64 kLeastAcross = 17;
constexpr u8 kCard[3] = {0, 0, 0};
constexpr i16 kBias = -4;

bool isOn(const Entity& e) {
  return e.props.num("on"_h, kOne) != 0;
}

Vec3 times(Vec3 v, i64 k) {
  return {wide::held(wide::mul(v.x, k)), wide::held(wide::mul(v.y, k)),
          wide::held(wide::mul(v.z, k))};
}

}  // namespace

void graphicMake(Space& space, Entity& e) {
  auto* state = static_cast<GraphicState*>(e.state);
  if (state == nullptr) return;
  const bool on = isOn(e);
  state->lastOn = on ? 1 : 0;
  state->cleared = on ? 0 : low32(static_cast<i64>(space.tick) - kLongAgo);
}

void graphicStep(Space& space, Entity& e, u16) {
  auto* state = static_cast<GraphicState*>(e.state);
  if (state == nullptr) return;
  const u8 on = isOn(e) ? 1 : 0;
  if (on == 0 && state->lastOn == 1) state->cleared = static_cast<i32>(space.tick);
  state->lastOn = on;
}

void graphicDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int) {
  const auto* state = static_cast<const GraphicState*>(e.state);
  const Props& p = e.props;
  if (state == nullptr || p.name("page"_h, 0) == 0) return;

  // Cleared: drawn for "out" seconds more, so the page can play its way off.
  const bool on = isOn(e);
  if (!on) {
    const i64 out = clamp64(p.num("out"_h, kDefaultOut), 0, kMostOut);
    const i64 elapsed =
        clamp64(static_cast<u32>(space.tick - static_cast<u32>(state->cleared)), 0, kMostElapsed);
    if (elapsed * kOne >= out * 60) return;
  }

  // The view: its distance, half sizes and twice its aspect.
  const Space::Eye& eye = space.eye;
  const Vec3 ahead = wrapSub(eye.target, eye.point);
  const Num dist = length(ahead);
  if (dist < kLeastDistance) return;
  const i64 hh = eye.halfHeight, hw = eye.halfWidth;
  if (hh < 0) return;
  const i64 g = hh == 0 ? kNumMax : wide::held(divWide(2 * hw, hh));

  // The area, and the card's size in view units: the view is g wide and 2 high.
  i64 edge[4];  // left, bottom, right, top
  const Num defaults[4] = {-kOne, -kOne, kOne, kOne};
  for (int i = 0; i < 4; ++i) edge[i] = clamp64(p.at("area"_h, i, defaults[i]), -kOne, kOne);
  const i64 left = edge[0], bottom = edge[1], right = edge[2], top = edge[3];
  if (left >= right || bottom >= top) return;
  const Num width = wide::held(wide::mul((right - left) / 2, g));
  const Num height = wide::held((top - bottom) & ~i64{1});

  Instance* in = addInstance(frame);
  if (in == nullptr) return;
  i64 across = kPageAcross * (right - left) / 2 / kOne;
  if (across < kLeastAcross) across = 16;
  if (!parts::plain(width, height, kCard, arena, *in) ||
      !parts::page(space, e, width, height, *in, frame, on, kDefaultPixels,
                   static_cast<u16>(across))) {
    frame.instanceCount -= 1;
    return;
  }
  in->flags = kUnlit | kAdditive;
  in->bias = kBias;

  // In front of the camera, a little past its near plane: the card's axes are the eye's own,
  // scaled to the view's half height at that depth.
  const i64 nearer = static_cast<i64>(eye.nearDistance) * 5 / 4;
  const i64 d = (nearer > kGraphicLeastDepth ? nearer : kGraphicLeastDepth) * kDepthMargin / kOne;
  const i64 k = wide::held(divWide(d, dist));
  const i64 s = wide::mul(hh, k);
  const Vec3 x = times(eye.right, s), y = times(eye.up, s), z = times(eye.back, s);
  Mat34 card;
  card.m[0] = x.x, card.m[1] = y.x, card.m[2] = z.x;
  card.m[3] = x.y, card.m[4] = y.y, card.m[5] = z.y;
  card.m[6] = x.z, card.m[7] = y.z, card.m[8] = z.z;
  const Vec3 sideways = times(times(x, g / 2), (left + right) / 2);
  const Vec3 upward = times(y, (bottom + top) / 2);
  card.t = wrapAdd(wrapAdd(wrapAdd(eye.point, times(ahead, k)), sideways), upward);
  // Expressed in the entity's own frame, so that its placement, applied after the hook, puts
  // the card back in front of the camera wherever the entity is.
  in->placement = inverse(space.drawPlacement) * card;
}

}  // namespace vk
