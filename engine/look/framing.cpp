// Subject framing. The fit gathers the corners of every subject's box in the camera's axes,
// places a first target and distance from their extents and the room, then refines them in
// three rounds against the points' projections, so near and far corners both count. Every
// intermediate is formed in 64 bits; the stored results keep their 32.
#include "engine/look/framing.h"

#include "engine/characters/figure.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/look/cover.h"
#include "engine/look/wide_maths.h"
#include "engine/words/coverage.h"

namespace vk {

using namespace literals;

namespace {

using wide::mul;
using wide::narrow;
using wide::quot;

// Room for twelve subjects' eight corners; past that the fit uses the eight corners of the
// gathered extents instead (see the overflow step).
constexpr int kMaxPoints = 96;
constexpr int kMaxFound = 32;
constexpr int kMaxLevels = 7;                // ancestors a subject may lie under
constexpr Num kLeastRoom = 819;              // 0.2 of the half height
constexpr Num kLeastSize = 205;              // 0.05 m
constexpr Num kFramingLeastDistance = 1229;  // 0.3 m
constexpr Num kLeastScale = 41;              // 0.01
constexpr Num kLeastApart = 3;               // an eye this close to its target looks nowhere
constexpr Num kOrigin = 410;                 // half a subject without a box: 0.1 m
constexpr Num kUpright = 3482;               // 0.85: the fill an upright screen grows toward
constexpr Num kEase = 819;                   // 0.2 of the difference a tick

// A point in the camera's axes.
struct Seen {
  // Coordinates along the camera's right, up and forward axes, kept in 64 bits so sums of Num
  // products do not wrap.
  i64 x, y, z;
};

// Elements 3i to 3i+2 of the matrix, read as one axis.
Vec3 rowOf(const Mat34& m, int i) {
  return {m.m[3 * i], m.m[3 * i + 1], m.m[3 * i + 2]};
}

// The listed id an entity counts for: itself or its nearest listed ancestor within seven
// levels, or -1.
int listedIndex(const Space& space, const Entity& e, const u32* ids, int count) {
  // The entity itself is level 0, so up to eight entities are checked; a missing parent ends the
  // walk with -1, and a duplicated id matches its first listing.
  const Entity* at = &e;
  for (int level = 0; at != nullptr && level <= kMaxLevels; ++level) {
    for (int k = 0; k < count; ++k) {
      if (ids[k] == at->id) return k;
    }
    if (at->parent == 0) return -1;
    at = space.find(at->parent);
  }
  return -1;
}

// The fit's gathered points and extents.
struct Gathered {
  Seen points[kMaxPoints];
  int count = 0;
  bool overflow = false;
  i64 x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
  bool any = false;
  int figures = 0;
  bool eyesKnown = false;
  i64 eyes = 0;  // height of the eyes along the up axis

  // The extents grow even once the point list is full, so they always cover every corner added.
  void add(Seen p) {
    if (!any) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      z0 = z1 = p.z;
      any = true;
    } else {
      x0 = p.x < x0 ? p.x : x0;
      x1 = p.x > x1 ? p.x : x1;
      y0 = p.y < y0 ? p.y : y0;
      y1 = p.y > y1 ? p.y : y1;
      z0 = p.z < z0 ? p.z : z0;
      z1 = p.z > z1 ? p.z : z1;
    }
    if (count < kMaxPoints) {
      points[count++] = p;
    } else {
      overflow = true;
    }
  }
};

struct Axes {
  Vec3 r, u, f;
  Seen seen(Vec3 p) const { return {wide::dot(p, r), wide::dot(p, u), wide::dot(p, f)}; }
};

// Bit 0 of c picks x, bit 1 y and bit 2 z from hi or lo; c = 5 gives (hi.x, lo.y, hi.z).
void addBox(Gathered& g, const Axes& axes, const Mat34& placed, Vec3 lo, Vec3 hi) {
  for (int c = 0; c < 8; ++c) {
    const Vec3 corner = {(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z};
    g.add(axes.seen(apply(placed, corner)));
  }
}

// A subject's box in its own space: the figure above its cut, a shape's size, or its kind's
// bounds.
bool boxOf(const Space& space, const Entity& e, u32 framing, Vec3& lo, Vec3& hi, bool& figure,
           Vec3& eyes, bool& eyesKnown) {
  // A character whose figure, cut or box above the cut cannot be had falls through to its kind's
  // bounds, and then counts as no figure.
  figure = eyesKnown = false;
  const TraceKind trace(e.kind);
  if (framing != "full"_h && e.kind == "character"_h) {
    parts::Figure f;
    Num cut = 0;
    if (parts::characterFigure(e, f) && figureCut(framing, f, cut) &&
        parts::characterAbove(e, cut, lo, hi)) {
      figure = true;
      if ((f.found & parts::kFigureEyes) != 0) {
        eyes = f.eyes;
        eyesKnown = true;
      }
      return true;
    }
  }
  if (e.kind == "shape"_h) {
    const Prop* r = e.props.find("size"_h);
    Num size[3] = {kOne, kOne, kOne};
    // Missing components repeat the last one given: [2] gives 2×2×2, [2, 1] gives 2×1×1; the box
    // is centred on the shape's origin.
    if (r != nullptr && r->type == kPropNumbers && r->count >= 1) {
      for (int i = 0; i < 3; ++i) size[i] = r->nums()[i < r->count ? i : r->count - 1];
    }
    hi = {size[0] / 2, size[1] / 2, size[2] / 2};
    lo = {wrapNeg(hi.x), wrapNeg(hi.y), wrapNeg(hi.z)};
    return true;
  }
  const Kind* kind = findKind(e.kind);
  return kind != nullptr && kind->bounds != nullptr && kind->bounds(space, e, lo, hi);
}

// The result depends on the ids' order, so the same subjects listed in another order give another
// key and the framing snaps instead of easing.
u32 fnvIds(const u32* ids, int count) {
  u32 h = 0x811c9dc5u;
  for (int k = 0; k < count; ++k) {
    h ^= ids[k];
    h = static_cast<u32>(wrapMul(static_cast<i32>(h), 16777619));
  }
  return h;
}

}  // namespace

// Bars narrower than the screen keep a share of its width, wider ones a share of its height: bars
// of 2.39 on a 16:9 screen keep about 1.78/2.39 ≈ 0.74 of the height.
FramingRoom framingRoom(Num aspect, Num bars, Num bottomBand, Num topBand) {
  FramingRoom room;
  const i64 a = aspect < kCameraLeastAspect ? kCameraWideAspect : aspect;
  if (bars >= kCameraBarsOn) {
    const i64 b = bars > kCameraMostBars ? kCameraMostBars : bars;
    if (b < a) {
      room.keptWidth = narrow(quot(b, a));
    } else {
      room.keptHeight = narrow(quot(a, b));
    }
  }
  // Bands are fractions of the full height, so each counts twice in half-heights: a top band of
  // 0.1 brings the top to 0.8.
  const i64 top = kOne - 2 * i64{topBand};
  const i64 bottom = 2 * i64{bottomBand} - kOne;
  room.top = narrow(top < room.keptHeight ? top : room.keptHeight);
  room.bottom = narrow(bottom > -i64{room.keptHeight} ? bottom : -i64{room.keptHeight});
  // Too little room left between the bands pushes the bottom down to 0.2 below the top, even past
  // the bars.
  if (i64{room.top} - room.bottom < kLeastRoom) room.bottom = narrow(i64{room.top} - kLeastRoom);
  return room;
}

// Without a head bone the chin starts 0.14 of the height below the top; known shoulders raise it
// to at least a quarter of the way from shoulders to top.
Num figureChin(const parts::Figure& figure) {
  const i64 top = figure.top.y, base = figure.base.y;
  const i64 h = top - base > kLeastSize ? top - base : kLeastSize;
  const bool head = (figure.found & parts::kFigureHead) != 0;
  const bool shoulders = (figure.found & parts::kFigureShoulders) != 0;
  const i64 s = figure.shoulders.y;
  i64 chin = head ? figure.head.y : top - mul(h, 573);
  if (head && shoulders && s + (top - s) / 4 >= chin) chin = s + (top - s) / 4;
  if ((figure.found & parts::kFigureEyes) != 0) {
    // The eyes mirrored below themselves: a top at 1.8 and eyes at 1.7 give 1.6; with a head bone
    // the lower of this and the chin is kept.
    const i64 m = 2 * i64{figure.eyes.y} - top;
    if (!(head && chin < m)) chin = m;
  }
  return narrow(chin);
}

// With shoulders and hips the cut sits on the spine (head 0.35, chest 0.65 below the shoulders,
// waist 0.12 above the hips); without them at 0.4, 0.52 or 0.72 of the height below the top.
bool figureCut(u32 framing, const parts::Figure& figure, Num& cut) {
  const i64 top = figure.top.y, base = figure.base.y;
  const i64 h = top - base > kLeastSize ? top - base : kLeastSize;
  const bool shoulders = (figure.found & parts::kFigureShoulders) != 0;
  const bool hips = (figure.found & parts::kFigureHips) != 0;
  const i64 s = figure.shoulders.y, hp = figure.hips.y;
  const i64 chin = figureChin(figure);
  const bool bones = shoulders && hips;
  i64 value = 0;
  switch (framing) {
    case "knees"_h:
      value = (figure.found & parts::kFigureKnees) != 0 ? figure.knees.y : top - mul(h, 2949);
      break;
    case "face"_h:
      value = chin - mul(top - chin, 614);
      break;
    case "head"_h:
      value = bones ? s - mul(s - hp, 1434) : top - mul(h, 1229);
      break;
    case "chest"_h:
      value = bones ? s - mul(s - hp, 2662) : top - mul(h, 1638);
      break;
    case "waist"_h:
      value = bones ? hp + mul(s - hp, 492) : top - mul(h, 2130);
      break;
    default:
      return false;
  }
  // No cut rises above 0.08 of the height under the top, nor falls below the base: a 1.8 m figure
  // is never cut above 1.656.
  const i64 highest = top - mul(h, 328);
  cut = narrow(wide::clamp(value, base, highest > base ? highest : base));
  return true;
}

bool subjectsFit(const Space& space, const Props& props, Vec3 eye, Vec3 target, Vec3& fitted,
                 Num& distance, u32* key, const Covering* covering) {
  const Prop* list = covering != nullptr && covering->subjects != nullptr
                         ? covering->subjects
                         : props.find("subjects"_h);
  if (list == nullptr || list->type != kPropNames || list->count < 1) return false;
  const u32* ids = list->names();
  const int listed = list->count;
  {
    // An eye within three Num units of its target gives no look direction, so nothing is fitted.
    const i64 dx = i64{target.x} - eye.x, dy = i64{target.y} - eye.y, dz = i64{target.z} - eye.z;
    if (static_cast<u64>(dx * dx + dy * dy + dz * dz) <= u64{kLeastApart} * kLeastApart) {
      return false;
    }
  }
  const Mat34 look = cameraLook(props, eye, target);
  const Vec3 back = rowOf(look, 2);
  // The look's third row points backward, so it is negated to give the forward axis.
  const Axes axes = {
      rowOf(look, 0), rowOf(look, 1), {wrapNeg(back.x), wrapNeg(back.y), wrapNeg(back.z)}};
  const u32 framing = covering != nullptr && covering->framing != 0
                          ? covering->framing
                          : props.name("framing"_h, "full"_h);

  // The subjects' points.
  Gathered g;
  bool gave[kMaxFound] = {};
  // Every live entity under a listed id adds its own box, so a subject's children widen the set.
  for (int i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0) continue;
    const int at = listedIndex(space, e, ids, listed);
    if (at < 0) continue;
    Mat34 placed;
    if (!space.placed(e, placed)) continue;
    Vec3 lo, hi, eyes;
    bool figure = false, eyesKnown = false;
    if (!boxOf(space, e, framing, lo, hi, figure, eyes, eyesKnown)) continue;
    addBox(g, axes, placed, lo, hi);
    if (at < kMaxFound) gave[at] = true;
    if (figure) {
      ++g.figures;
      if (eyesKnown) {
        g.eyesKnown = true;
        // With several figures the last one's eyes win; they are only used when the set holds one
        // figure.
        g.eyes = axes.seen(apply(placed, eyes)).y;
      }
    }
  }
  // A listed subject with no box of its own still counts, as a 0.2 m cube at its origin.
  for (int k = 0; k < listed && k < kMaxFound; ++k) {
    if (gave[k]) continue;
    const Entity* e = space.find(ids[k]);
    Mat34 placed;
    if (e == nullptr || e->live == 0 || !space.placed(*e, placed)) continue;
    addBox(g, axes, placed, {-kOrigin, -kOrigin, -kOrigin}, {kOrigin, kOrigin, kOrigin});
  }
  if (!g.any) return false;
  if (g.overflow) {
    g.count = 0;
    for (int c = 0; c < 8; ++c) {
      g.points[g.count++] = {(c & 1) ? g.x1 : g.x0, (c & 2) ? g.y1 : g.y0, (c & 4) ? g.z1 : g.z0};
    }
  }

  // A set without a figure is cut as a standing figure without bones.
  bool boxCut = false;
  // A set under 1 m tall with no drop is left uncut; points below the cut are raised to it, so the
  // box ends at the cut.
  if (framing != "full"_h && g.figures == 0) {
    bool cutting = false;
    i64 c = 0;
    if (covering != nullptr && covering->drop > 0) {
      c = g.y1 - covering->drop;
      cutting = true;
    } else if (g.y1 - g.y0 >= kOne) {
      parts::Figure standing;
      standing.top.y = narrow(g.y1);
      standing.base.y = narrow(g.y0);
      Num at = 0;
      cutting = figureCut(framing, standing, at);
      c = at;
    }
    if (cutting && c > g.y0) {
      g.y0 = c;
      for (int k = 0; k < g.count; ++k) g.points[k].y = g.points[k].y < c ? c : g.points[k].y;
      boxCut = true;
    }
  }
  const bool cut = (g.figures > 0 || boxCut) && framing != "full"_h;

  // With one subject, room on the side it faces and its eyes toward the upper third.
  const Num lookRoom = props.num("lookRoom"_h, kOne);
  // Look room only applies to a single listed subject.
  const bool lookRoomOn = listed == 1 && lookRoom > 0;
  i64 s = 0, eyeDrop = 0, eyeWeight = 0;
  if (lookRoomOn) {
    const i64 lr = lookRoom > 2 * kOne ? 2 * kOne : lookRoom;
    const Entity* one = space.find(ids[0]);
    Mat34 placed;
    i64 a = 0;
    const bool found = one != nullptr && one->live != 0 && space.placed(*one, placed);
    if (found) {
      const Vec3 front = rotate(placed, {0, 0, kOne});
      // How far the subject's front points along the screen's right, from -1 to 1; facing fully
      // right with lookRoom 1 gives s = -0.3, placing it left of centre with room on the side it
      // faces.
      a = wide::clamp(wide::dot(front, axes.r), -kOne, kOne);
    }
    s = -mul(mul(a, lr), 1229);
    const i64 tall = g.y1 - g.y0;
    if (!found) {
      eyeDrop = 0;
    } else if (g.figures == 1 && g.eyesKnown) {
      // The eyes' drop below the top is held to 0.6 of the set's height; without known eyes 0.4 of
      // the height, at most 0.11 m.
      eyeDrop = wide::clamp(g.y1 - g.eyes, 0, mul(2458, tall));
    } else {
      const i64 part = mul(1638, tall);
      eyeDrop = part < 451 ? part : 451;
    }
    eyeWeight = lr < kOne ? lr : kOne;
  }

  if (key != nullptr) *key = fnvIds(ids, listed);

  // The room, the fill and the lens.
  Num bottomBand = 0, topBand = 0;
  parts::captionBands(space, bottomBand, topBand);
  const i64 aspect = space.aspect < kCameraLeastAspect ? kCameraWideAspect : space.aspect;
  const FramingRoom r = framingRoom(narrow(aspect), props.num("bars"_h, 0), bottomBand, topBand);
  const i64 w0 = r.keptWidth, top = r.top, bottom = r.bottom, room = top - bottom;
  // The covering's fill is taken as given; the camera's own is held between 0.1 and 1, by default
  // 0.7.
  i64 fill = covering != nullptr && covering->fill > 0
                 ? covering->fill
                 : wide::clamp(props.num("fill"_h, 2867), 410, kOne);
  const i64 headroom = wide::clamp(props.num("headroom"_h, 410), 0, 3686);
  i64 focal = props.num("focal"_h, 7094);
  if (focal < kCameraLeastFocal) focal = kCameraLeastFocal;
  if (covering != nullptr && covering->focal > 0) focal = covering->focal;
  // o is the picture's half height at one unit of depth, as the projections below divide by depth
  // × o.
  const i64 o = quot(3072, focal);
  const i64 hgt = g.y1 - g.y0 > kLeastSize ? g.y1 - g.y0 : kLeastSize;
  const i64 wid = g.x1 - g.x0 > kLeastSize ? g.x1 - g.x0 : kLeastSize;

  // An upright screen whose subjects' height binds fills more of it.
  if (aspect < kOne && fill < kUpright &&
      quot(hgt, mul(room, o)) >= quot(wid, mul(mul(2 * w0, o), aspect))) {
    fill += mul(wide::clamp(mul(kOne - aspect, 9011), 0, kOne), kUpright - fill);
  }
  i64 fv = fill, fh = fill;
  // A cut shot leaves exactly the headroom above the subjects, and a single subject may spread to
  // 1.15 of the width so its height binds.
  if (cut) {
    fv = kOne - headroom;
    fh = listed == 1 ? 4710 : fill;
  }
  const i64 lv = mul(room, fv), lh = mul(2 * w0, fh);

  // The first distance is the larger one that width or height needs, never nearer than 0.3 m.
  i64 d = quot(wid, mul(mul(lh, o), aspect));
  const i64 byHeight = quot(hgt, mul(lv, o));
  if (byHeight > d) d = byHeight;
  if (d < kFramingLeastDistance) d = kFramingLeastDistance;
  i64 share = 0;
  // The share of the spare height that goes above the subjects: a fill of 0.7 with headroom 0.1
  // puts a third of it on top.
  if (!cut && fill < kOne) {
    share = quot(headroom, kOne - fill);
    if (share > kOne) share = kOne;
  }
  i64 tx = (g.x0 + g.x1) / 2, tz = (g.z0 + g.z1) / 2;
  i64 ty = g.y1 - mul(mul(o, d), top - mul(room - quot(hgt, mul(d, o)), share));
  const i64 kMin = d / 4;
  // Measured to the box's middle in depth, so its front stands at about d; never under d/4.
  i64 k = d + (g.z1 - g.z0) / 2;
  if (k < kMin) k = kMin;

  // The points' extents on the screen from (tx, ty, tz) at distance k.
  i64 sx0 = 0, sx1 = 0, sy0 = 0, sy1 = 0;
  // Depth is kept in front of the camera for every corner; a cut shot projects heights at the
  // single distance k, so near and far corners at the cut line land on the same screen row.
  auto extents = [&]() {
    for (int i = 0; i < g.count; ++i) {
      const Seen& p = g.points[i];
      i64 depth = k + p.z - tz;
      if (depth < kCameraLeastDepth) depth = kCameraLeastDepth;
      const i64 sx = quot(p.x - tx, mul(mul(depth, o), aspect));
      const i64 sy = quot(p.y - ty, mul(cut ? k : depth, o));
      if (i == 0 || sx < sx0) sx0 = sx;
      if (i == 0 || sx > sx1) sx1 = sx;
      if (i == 0 || sy < sy0) sy0 = sy;
      if (i == 0 || sy > sy1) sy1 = sy;
    }
  };
  extents();
  // Each round scales k by how far the projected span is from the span allowed and projects again,
  // so perspective from near corners is taken into account.
  for (int round = 0; round < 3; ++round) {
    i64 scale = quot(sy1 - sy0, lv);
    const i64 across = quot(sx1 - sx0, lh);
    if (across > scale) scale = across;
    if (scale < kLeastScale) scale = kLeastScale;
    k = mul(k, scale);
    if (k < kMin) k = kMin;
    extents();

    // v is where the top of the span should sit: for a cut, so that the bottom lands on the room's
    // bottom; otherwise below the top by the headroom's share of the spare height.
    i64 v = cut ? sy1 + (bottom - sy0) : top - mul(room - (sy1 - sy0), share);
    i64 h = 0;
    // The sideways shift may only go as far as keeps the span inside the kept width.
    const i64 spare = w0 - (sx1 - sx0) / 2 > 0 ? w0 - (sx1 - sx0) / 2 : 0;
    if (lookRoomOn) {
      h = wide::clamp(s, -spare, spare);
      const i64 ko = mul(k, o) > 41 ? mul(k, o) : 41;
      // y moves the top so the eyes come toward one third down the room, weighted by lookRoom up
      // to 1.
      const i64 y = mul(top - room / 3 + quot(eyeDrop, ko) - v, eyeWeight);
      const i64 z = v + y;
      // For a cut other than face, the eye-line position is taken only if the span's bottom stays
      // on screen; uncut or face shots take it unless it drops the view while the eyes are in the
      // top quarter.
      if (cut && framing != "full"_h && framing != "face"_h) {
        const i64 y2 = y > 0 || framing == "head"_h ? z : v;
        if (y2 >= (sy1 - sy0) / 2 + bottom) v = y2 < (top > v ? top : v) ? y2 : (top > v ? top : v);
      } else if (!(y <= 0 && 4 * eyeDrop < g.y1 - g.y0)) {
        const i64 lo = v < bottom + (sy1 - sy0) ? v : bottom + (sy1 - sy0);
        const i64 hi = v > top ? v : top;
        v = wide::clamp(z, lo, hi);
      }
    }
    // A cover shot's side places the subjects across, in place of the look room.
    if (covering != nullptr && covering->side != 0) h = wide::clamp(covering->side, -spare, spare);
    // Screen offsets become metres at distance k by multiplying by k × o, and by the aspect
    // across.
    tx += mul(mul(mul(k, o), aspect), (sx0 + sx1) / 2 - h);
    ty += mul(mul(k, o), sy1 - v);
  }

  // The axes are Num unit vectors, so the sum is shifted down 12 bits to give world coordinates.
  const i64 fx = (tx * axes.r.x + ty * axes.u.x + tz * axes.f.x) >> 12;
  const i64 fy = (tx * axes.r.y + ty * axes.u.y + tz * axes.f.y) >> 12;
  const i64 fz = (tx * axes.r.z + ty * axes.u.z + tz * axes.f.z) >> 12;
  fitted = {low32(fx), low32(fy), low32(fz)};
  distance = narrow(k);
  return true;
}

void cameraFrame(Space& space, Entity& camera) {
  CameraState* state = static_cast<CameraState*>(camera.state);
  // A camera without a state block is left alone.
  if (state == nullptr) return;
  Mat34 placed;
  Vec3 eye, target;
  if (!space.placed(camera, placed) || !cameraAim(space, camera, placed, eye, target)) {
    // Clearing framed makes the next fit snap rather than ease from a stale target.
    state->framed = 0;
    state->ownDirection = 0;
    return;
  }
  Vec3 fitted;
  Num distance = 0;
  u32 key = 0;
  bool fit = false;
  u8 own = 0;
  Num focal = 0;
  parts::Coverage coverage;
  // Cover shots apply only to cameras without planned shots; if either the cover shot or its fit
  // fails, the camera's own subjects are fitted instead.
  if (state->hasShots == 0 && parts::coverageFor(space, camera.id, coverage)) {
    CoverSubjects subjects;
    Covering covering;
    if (coverShot(space, camera, coverage, eye, target, covering, subjects) &&
        subjectsFit(space, camera.props, eye, target, fitted, distance, nullptr, &covering)) {
      fit = true;
      own = 1;
      focal = covering.focal;
      // The key is mixed from the coverage's cut, so each new cut of a conversation snaps while
      // one cut eases.
      key = static_cast<u32>(
          wrapMul(static_cast<i32>(coverage.cut + 1), static_cast<i32>(0x9e3779b1u)) ^ 0x5eed);
    }
  }
  if (!fit) fit = subjectsFit(space, camera.props, eye, target, fitted, distance, &key, nullptr);
  if (!fit) {
    state->framed = 0;
    state->ownDirection = 0;
    return;
  }
  // Easing needs the last tick framed, no shot cut, the same subjects or a running shot, the same
  // screen shape and the same kind of framing; anything else snaps.
  const bool ease = state->framed != 0 && state->shotCut == 0 &&
                    (key == state->subjectKey || state->shotIndex >= 0) &&
                    space.aspect == state->framedAspect && own == state->ownDirection;
  if (ease) {
    const Vec3 was = state->framedTarget;
    // Each tick closes 0.2 of the gap: a distance going from 3 m to 4 m reads 3.2, then 3.36, then
    // 3.49.
    state->framedTarget = {
        low32(was.x + ((i64{fitted.x} - was.x) * kEase >> 12)),
        low32(was.y + ((i64{fitted.y} - was.y) * kEase >> 12)),
        low32(was.z + ((i64{fitted.z} - was.z) * kEase >> 12)),
    };
    state->framedDistance =
        low32(state->framedDistance + ((i64{distance} - state->framedDistance) * kEase >> 12));
  } else {
    state->framedTarget = fitted;
    state->framedDistance = distance;
  }
  state->framed = 1;
  state->subjectKey = key;
  state->framedAspect = space.aspect;
  state->ownDirection = own;
  state->framedFocal = own != 0 ? focal : 0;
  // The look direction is from the eye to the target, whatever the fit moved.
  state->direction = normalize(wrapSub(target, eye));
}

}  // namespace vk
