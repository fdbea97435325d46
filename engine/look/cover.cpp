// Cover shots. A line's shot is worked out once, on the first tick of its stamp, and kept
// relative to the framed head until the conversation asks for another; the side of the line
// is kept for as long as the pair of heads is the same, so the camera never crosses it. The
// search for a clear view is paid once per line: at most about fifty fits and 39 rays.
#include "engine/look/cover.h"

#include "engine/characters/figure.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/look/wide_maths.h"
#include "engine/words/coverage.h"

namespace vk {

using namespace literals;

const Angle kTurns[kTurnCount] = {2731,  -2731,  5461,  -5461,  8192,  -8192,
                                  10923, -10923, 13653, -13653, 16384, -16384};

namespace {

using wide::mul;
using wide::narrow;
using wide::quot;

constexpr Num kApart = 205;         // heads nearer than 0.05 m across stand in one place
constexpr Num kLeastLine = 5;       // a line this short has no direction
constexpr Num kShoulderOut = 2458;  // 0.6 m to the side for the first over-the-shoulder fit
constexpr Num kNearest = 1229;      // 0.3 m
constexpr Num kClearFace = 1843;    // 0.45 m: nothing this near the face can block it
constexpr Num kSideOff = 1352;      // 0.33 half-widths
constexpr Num kOffMiddle = 1802;    // 0.44 half-widths
constexpr Num kLeastGround = 819;   // 0.2 m

// The horizontal unit vector of (x, z), or none when it is shorter than `least`.
bool flatUnit(i64 x, i64 z, Num least, Vec3& out) {
  const i64 len = static_cast<i64>(isqrt64(static_cast<u64>(x * x + z * z)));
  if (len < least) return false;
  out = {narrow(quot(x, len)), 0, narrow(quot(z, len))};
  return true;
}

Vec3 plus(Vec3 a, Vec3 b) {
  return wrapAdd(a, b);
}

Vec3 times(Vec3 v, i64 s) {
  return {low32(mul(v.x, s)), low32(mul(v.y, s)), low32(mul(v.z, s))};
}

i64 distance64(Vec3 a, Vec3 b) {
  const i64 dx = i64{a.x} - b.x, dy = i64{a.y} - b.y, dz = i64{a.z} - b.z;
  return static_cast<i64>(isqrt64(static_cast<u64>(dx * dx + dy * dy + dz * dz)));
}

// A placed live entity's placement.
bool placedLive(const Space& space, u32 id, const Entity*& e, Mat34& m) {
  e = id != 0 ? space.find(id) : nullptr;
  return e != nullptr && e->live != 0 && space.placed(*e, m);
}

// A character's figure, when the entity is a live character whose figure is known.
bool figureOf(const Entity* e, parts::Figure& figure) {
  if (e == nullptr || e->live == 0 || e->kind != "character"_h) return false;
  const TraceKind trace(e->kind);
  return parts::characterFigure(*e, figure);
}

// True when the two entities are the same, or one lies under the other.
bool related(const Space& space, u32 hit, u32 head) {
  const Entity* h = space.find(hit);
  const Entity* e = space.find(head);
  if (h == nullptr || e == nullptr) return hit == head;
  return space.within(*h, head) || space.within(*e, hit);
}

u32 wider(u32 size) {
  switch (size) {
    case "head"_h:
      return "chest"_h;
    case "face"_h:
      return "head"_h;
    case "chest"_h:
      return "waist"_h;
    default:
      return "knees"_h;
  }
}

// The shot being worked out: its heads, directions and the fits it asks for.
struct Cover {
  const Space& space;
  const Props& props;
  Covering& covering;
  Vec3 s;  // the framed head's position
  u32 framedId = 0, otherId = 0;
  bool ots = false;
  bool apart = false;
  Vec3 p;  // toward the camera's side of the line
  bool faceKnown = false;
  Vec3 face;  // the framed head's eyes in the world

  // The fitted eye from this eye toward the framed head.
  bool fit(Vec3 eye, Vec3& fittedEye, Vec3& fittedTarget, Num& distance) const {
    if (!subjectsFit(space, props, eye, s, fittedTarget, distance, nullptr, &covering)) {
      return false;
    }
    const Vec3 dir = normalize(wrapSub(s, eye));
    fittedEye = wrapSub(fittedTarget, times(dir, distance));
    return true;
  }

  static Vec3 lifted(Vec3 v, i64 slope) {
    const i64 len = static_cast<i64>(isqrt64(static_cast<u64>(i64{v.x} * v.x + i64{v.z} * v.z)));
    return {v.x, low32(mul(len, slope)), v.z};
  }

  // Whether the face is seen from the framed head plus v, raised by the slope.
  bool clear(Vec3 v, i64 slope) const {
    Vec3 e, t;
    Num d = 0;
    if (!fit(plus(s, lifted(v, slope)), e, t, d)) return true;
    const Vec3 h = faceKnown ? face : s;
    const i64 gap = distance64(h, e);
    if (gap <= kClearFace) return true;
    const u32 hit = space.ray(e, wrapSub(h, e), narrow(gap - kClearFace), ots ? otherId : framedId,
                              nullptr, nullptr, nullptr);
    if (hit == 0 || related(space, hit, framedId)) return true;
    return otherId != 0 && related(space, hit, otherId);
  }
};

Vec3 turned(Vec3 v, Angle a) {
  const i64 c = cos(a), sn = sin(a);
  return {low32(mul(v.x, c) - mul(v.z, sn)), 0, low32(mul(v.z, c) + mul(v.x, sn))};
}

}  // namespace

bool coverShot(const Space& space, Entity& camera, const parts::Coverage& coverage, Vec3& eye,
               Vec3& target, Covering& covering, CoverSubjects& subjects) {
  CameraState* state = static_cast<CameraState*>(camera.state);
  if (state == nullptr) return false;
  const Props& props = camera.props;
  covering = {};
  subjects = {};
  subjects.head.key = "subjects"_h;
  subjects.head.type = kPropNames;
  covering.subjects = &subjects.head;

  if (coverage.mode == 1) {
    const int n = wide::clamp(coverage.count, 0, 4);
    if (n == 0) return false;
    for (int k = 0; k < n; ++k) subjects.ids[k] = coverage.heads[k];
    subjects.head.count = static_cast<u8>(n);
    covering.framing = "full"_h;
    return true;
  }
  if (coverage.mode < 2 || coverage.mode > 4) return false;
  // A reaction (4) is framed as a single of its subject.

  const Entity* framed = nullptr;
  const Entity* other = nullptr;
  Mat34 framedAt, otherAt;
  if (!placedLive(space, coverage.subject, framed, framedAt)) return false;
  const Vec3 s = framedAt.t;
  const bool otherPlaced = placedLive(space, coverage.listener, other, otherAt);
  const Vec3 o = otherAt.t;
  const bool apart = otherPlaced && distance64({s.x, 0, s.z}, {o.x, 0, o.z}) > kApart;

  // Where the camera stands now.
  Vec3 e0 = eye;
  if (state->framed != 0)
    e0 = wrapSub(state->framedTarget, times(state->direction, state->framedDistance));

  Vec3 d, p;
  if (apart) {
    const bool framedLower = framed->id < other->id;
    const Vec3 lo = framedLower ? s : o, hi = framedLower ? o : s;
    const u32 lower = framedLower ? framed->id : other->id;
    const u32 higher = framedLower ? other->id : framed->id;
    Vec3 a;
    if (!flatUnit(i64{hi.x} - lo.x, i64{hi.z} - lo.z, kLeastLine, a)) a = {0, 0, kOne};
    const u32 pair =
        higher ^ static_cast<u32>(wrapMul(static_cast<i32>(lower), static_cast<i32>(0x9e3779b1u)));
    if (pair != state->coverPair || state->coverSide == 0) {
      state->coverPair = pair;
      const i64 across = i64{a.x} * (i64{e0.z} - lo.z) - i64{a.z} * (i64{e0.x} - lo.x);
      state->coverSide = across < 0 ? -1 : 1;
    }
    flatUnit(i64{o.x} - s.x, i64{o.z} - s.z, 1, d);
    p = {state->coverSide * -a.z, 0, state->coverSide * a.x};
  } else {
    const Vec3 front = rotate(framedAt, {0, 0, kOne});
    if (!flatUnit(front.x, front.z, kLeastLine, d) &&
        !flatUnit(i64{e0.x} - s.x, i64{e0.z} - s.z, kLeastLine, d)) {
      d = {0, 0, kOne};
    }
    p = {wrapNeg(d.z), 0, d.x};
    if (i64{p.x} * (i64{e0.x} - s.x) + i64{p.z} * (i64{e0.z} - s.z) < 0) {
      p = {wrapNeg(p.x), 0, wrapNeg(p.z)};
    }
  }

  // The covering: the framed head alone, at the single's size or one wider.
  subjects.ids[0] = framed->id;
  subjects.head.count = 1;
  u32 size = props.name("framing"_h, 0);
  if (size == 0 || size == "full"_h) size = "head"_h;
  const bool ots = coverage.mode == 3 && apart;
  if (ots) {
    covering.framing = wider(size);
    covering.drop = 2458;
    covering.fill = 2458;
  } else {
    covering.framing = size;
    covering.drop = 3072;
    covering.fill = 3277;
  }

  // The same line again: the stored shot.
  if (state->coverLine != 0 && state->coverLine == coverage.cut + 1) {
    covering.focal = state->coverFocal;
    covering.side = state->coverSideOffset;
    eye = plus(s, state->coverEyeOffset);
    target = s;
    return true;
  }

  Cover cover = {space, props, covering, s,     framed->id, otherPlaced ? other->id : 0u,
                 ots,   apart, p,        false, {}};
  parts::Figure framedFigure;
  if (figureOf(framed, framedFigure) && (framedFigure.found & parts::kFigureEyes) != 0) {
    cover.faceKnown = true;
    cover.face = apply(framedAt, framedFigure.eyes);
  }
  const i64 aspect = space.aspect < kCameraLeastAspect ? kCameraWideAspect : space.aspect;
  Vec3 u;
  if (ots) {
    Vec3 fe, ft;
    Num f = 0;
    if (!cover.fit(plus(s, plus(d, times(p, kShoulderOut))), fe, ft, f)) f = 0;
    const i64 lens =
        wide::clamp(quot(3 * distance64(s, o), f > kNearest ? f : kNearest), kOne, 2 * kOne + 3277);
    const i64 own = props.num("focal"_h, 7094);
    covering.focal = narrow(mul(lens, own > kCameraLeastFocal ? own : kCameraLeastFocal));
    parts::Figure figure;
    i64 c = 0;
    if (figureOf(other, figure)) {
      // The other head's centre and half size, in the world.
      const Num chin = figureChin(figure);
      const bool head = (figure.found & parts::kFigureHead) != 0;
      const Vec3 local = {head ? figure.head.x : figure.top.x,
                          low32((i64{figure.top.y} + chin) / 2),
                          head ? figure.head.z : figure.top.z};
      const Vec3 centre = apply(otherAt, local);
      const i64 r = (i64{figure.top.y} - chin) / 2;
      i64 lo = 410, hi = 12288;
      for (int round = 0; round < 9; ++round) {
        c = (lo + hi) / 2;
        Vec3 fittedEye, fittedTarget;
        Num dist = 0;
        if (!cover.fit(plus(s, plus(d, times(p, c))), fittedEye, fittedTarget, dist)) break;
        const Mat34 look = cameraLook(props, fittedEye, fittedTarget);
        const Vec3 right = {look.m[0], look.m[1], look.m[2]};
        const Vec3 forward = {wrapNeg(look.m[6]), wrapNeg(look.m[7]), wrapNeg(look.m[8])};
        const Vec3 toHead = wrapSub(centre, fittedEye);
        const i64 depth = wide::dot(toHead, forward);
        const i64 w = mul(
            mul(depth > kCameraLeastDepth ? depth : kCameraLeastDepth, quot(3072, covering.focal)),
            aspect);
        const i64 h = quot(wide::dot(toHead, right), w);
        const i64 l = quot(r, w);
        if (round == 0 && covering.side == 0) covering.side = h < 0 ? kSideOff : -kSideOff;
        if ((h < 0 ? -h : h) - l < kOffMiddle) {
          lo = c;
        } else {
          hi = c;
        }
      }
      c = (lo + hi) / 2;
    } else {
      c = quot(mul(kShoulderOut, aspect), covering.focal);
      if (c < kClearFace) c = kClearFace;
    }
    u = plus(d, times(p, c));
  } else {
    u = plus(times(d, 2253), times(p, 3482));  // 0.55 d + 0.85 p
  }

  // The slope that puts the eye at the framed head's eye height.
  i64 t = 0;
  if (cover.faceKnown) {
    const i64 wanted = i64{cover.face.y} + (ots ? 819 : 0);
    const i64 len = static_cast<i64>(isqrt64(static_cast<u64>(i64{u.x} * u.x + i64{u.z} * u.z)));
    for (int pass = 0; pass < 2; ++pass) {
      Vec3 fe, ft;
      Num dist = 0;
      const Vec3 from = plus(s, {u.x, low32(pass == 0 ? 0 : mul(len, t)), u.z});
      if (!cover.fit(from, fe, ft, dist)) break;
      i64 g = distance64({fe.x, 0, fe.z}, {s.x, 0, s.z});
      if (g < kLeastGround) g = kLeastGround;
      t = wide::clamp((pass == 0 ? 0 : t) + quot(wanted - fe.y, g), -1638, 1638);
    }
  }

  // The first direction and slope that give a clear view of the face.
  Vec3 v = u;
  i64 slope = t;
  bool found = cover.clear(u, t);
  const i64 slopes[3] = {wide::clamp(t, -1638, 3686), wide::clamp(t, -2662, 2662) + 1024,
                         wide::clamp(t, -3686, 1638) + 2048};
  for (int pass = 0; pass < 3 && !found; ++pass) {
    if (pass > 0 && cover.clear(u, slopes[pass])) {
      slope = slopes[pass];
      found = true;
      break;
    }
    for (int k = 0; k < kTurnCount && !found; ++k) {
      const Vec3 w = turned(u, kTurns[k]);
      if (apart && wide::dot(w, p) <= 0) continue;
      if (cover.clear(w, slopes[pass])) {
        v = w;
        slope = slopes[pass];
        found = true;
      }
    }
  }
  if (!found) {
    v = u;
    slope = t;
  }

  eye = plus(s, Cover::lifted(v, slope));
  target = s;
  state->coverLine = coverage.cut + 1;
  state->coverEyeOffset = wrapSub(eye, s);
  state->coverFocal = covering.focal;
  state->coverSideOffset = covering.side;
  return true;
}

}  // namespace vk
