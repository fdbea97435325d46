// The camera kind: aiming, rolling and fitting a camera's view into the scene's eye each
// tick, and into the frame's camera and picture settings each draw, with its letterbox bars
// and the iris of a shot change drawn as black geometry close in front of the eye.
#include "engine/look/cameras.h"

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/look/camera_fit.h"
#include "engine/look/framing.h"
#include "engine/look/helpers.h"
#include "engine/look/shots.h"
#include "engine/physics/player.h"
#include "engine/world/solid.h"

namespace vk {

using namespace literals;

namespace {

constexpr Num kCamerasLeastDistance = 41;  // 0.01 m: nearer, the bars and iris have no shape
constexpr Num kMostRoll = 360 * kOne;
constexpr Num kSwayUp = 2458;  // the up drift is 0.6 of the sideways one
constexpr Num kNear = 1024;    // 0.25 m
constexpr Num kFar = 262144;   // 64 m
constexpr Num kLeastFocus = 205;
constexpr Num kMostFocus = 40960000;  // 10 km
constexpr Num kBarsDepth = 1507;      // metres in front of the eye
constexpr Num kBarsSlack = 40;        // a screen this close to the bars' shape draws none
constexpr Num kIrisDepth = 1442;
constexpr Num kBoxHeight = 3277;  // an iris closes on 0.8 of its subject's height
constexpr i16 kBias = -64;
constexpr int kIrisSegments = 64;

Num clampNum(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

Num most(Num a, Num b) {
  return a > b ? a : b;
}

Vec3 scaled(Vec3 v, Num s) {
  return {mulNum(v.x, s), mulNum(v.y, s), mulNum(v.z, s)};
}

Num dot(Vec3 a, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)), mulNum(a.z, b.z));
}

Vec3 row(const Mat34& m, int i) {
  return {m.m[3 * i], m.m[3 * i + 1], m.m[3 * i + 2]};
}

CameraState* stateOf(const Entity& camera) {
  return static_cast<CameraState*>(camera.state);
}

void resetState(Entity& camera) {
  CameraState* state = stateOf(camera);
  if (state == nullptr) return;
  std::memset(static_cast<void*>(state), 0, sizeof(CameraState));
  state->shotIndex = -1;
}

// The first value of a number property, when there is one.
bool number(const Props& props, u32 key, Num& out) {
  const Prop* r = props.find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count < 1) return false;
  out = r->nums()[0];
  return true;
}

// A grade triple: three values as given, one or two as the first for all three.
void triple(const Props& props, u32 key, Num lo, Num hi, Num* out) {
  const Prop* r = props.find(key);
  if (r == nullptr || r->type != kPropNumbers || r->count < 1) return;
  for (int c = 0; c < 3; ++c) out[c] = clampNum(r->nums()[r->count >= 3 ? c : 0], lo, hi);
}

// Degrees to an angle, rounded to the nearest with halves away from zero: 90 is a quarter
// turn exactly, so a rolled picture stays square.
Angle rollAngle(Num degrees) {
  const i64 magnitude = degrees < 0 ? -i64{degrees} : i64{degrees};
  const i64 turned = (4 * magnitude + 45) / 90;  // degrees x 65536 / 360, over 4096
  return static_cast<Angle>(degrees < 0 ? -turned : turned);
}

// The placement that puts what a draw hook adds at the eye, unturned, once the scene has
// applied the camera's own placement to it.
Mat34 atTheEye(const Space& scene) {
  Mat34 eye;
  eye.t = scene.eye.point;
  return inverse(scene.drawPlacement) * eye;
}

// A point `depth` in front of the eye, `x` to its right and `y` above, from the eye.
Vec3 inFront(const Space::Eye& eye, Num depth, Num x, Num y) {
  const Vec3 forward = {wrapNeg(eye.back.x), wrapNeg(eye.back.y), wrapNeg(eye.back.z)};
  return wrapAdd(wrapAdd(scaled(forward, depth), scaled(eye.right, x)), scaled(eye.up, y));
}

// Letterbox bars as two black quads at the bars' depth, top and bottom or at the sides.
void drawBars(Space& scene, Frame& frame, Arena& arena, Num bars, Num distance) {
  const Space::Eye& eye = scene.eye;
  const Num hw = divNum(mulNum(eye.halfWidth, kBarsDepth), distance);
  const Num hh = divNum(mulNum(eye.halfHeight, kBarsDepth), distance);
  const Num shape = divNum(hw, hh);
  const Num off = wrapSub(shape, bars);
  if (off >= -kBarsSlack && off <= kBarsSlack) return;
  Dyn dyn;
  if (!dyn.begin(arena, 8, 4)) return;
  const u8 black[3] = {0, 0, 0};
  // The quads reach past the picture's edges by a fifth.
  const Num w = wrapAdd(hw, hw / 5), h = wrapAdd(hh, hh / 5);
  auto quad = [&](Num x0, Num y0, Num x1, Num y1) {
    dyn.quad(inFront(eye, kBarsDepth, x0, y0), inFront(eye, kBarsDepth, x1, y0),
             inFront(eye, kBarsDepth, x1, y1), inFront(eye, kBarsDepth, x0, y1), black, black);
  };
  if (shape < bars) {
    const Num kept = divNum(hw, bars);
    quad(wrapNeg(w), kept, w, h);
    quad(wrapNeg(w), wrapNeg(h), w, wrapNeg(kept));
  } else {
    const Num kept = mulNum(bars, hh);
    quad(kept, wrapNeg(h), w, h);
    quad(wrapNeg(w), wrapNeg(h), wrapNeg(kept), h);
  }
  Instance* in = parts::addDyn(frame, dyn, kUnlit, kBias);
  if (in != nullptr) in->placement = atTheEye(scene);
}

// Where on the iris's plane it closes: over the subject's box at 0.8 of its height, or its
// origin, seen from the eye; the middle when there is none or it lies behind.
void irisCentre(const Space& scene, u32 id, Num hw, Num hh, Num& cx, Num& cy) {
  cx = cy = 0;
  const Entity* subject = id != 0 ? scene.find(id) : nullptr;
  Mat34 placed;
  if (subject == nullptr || subject->live == 0 || !scene.placed(*subject, placed)) return;
  Vec3 point = placed.t;
  const Kind* kind = findKind(subject->kind);
  if (kind != nullptr && kind->bounds != nullptr) {
    Vec3 lo, hi;
    bool boxed = false;
    {
      const TraceKind trace(subject->kind);
      boxed = kind->bounds(scene, *subject, lo, hi);
    }
    if (boxed) {
      const Num up = mulNum(wrapSub(hi.y, lo.y), kBoxHeight);
      const Vec3 local = {static_cast<Num>((i64{lo.x} + hi.x) / 2), wrapAdd(lo.y, up),
                          static_cast<Num>((i64{lo.z} + hi.z) / 2)};
      point = apply(placed, local);
    }
  }
  const Space::Eye& eye = scene.eye;
  const Vec3 d = wrapSub(point, eye.point);
  const Num depth = wrapNeg(dot(eye.back, d));
  if (depth < kCameraLeastDepth) return;
  cx = clampNum(divNum(mulNum(dot(eye.right, d), kIrisDepth), depth), wrapNeg(hw), hw);
  cy = clampNum(divNum(mulNum(dot(eye.up, d), kIrisDepth), depth), wrapNeg(hh), hh);
}

// The iris: a ring of 64 quads from a circle round its centre out past the picture's
// corners, or one quad over everything once it has closed.
void drawIris(Space& scene, const CameraState& state, Frame& frame, Arena& arena, Num distance) {
  const Space::Eye& eye = scene.eye;
  const Num hw = divNum(mulNum(eye.halfWidth, kIrisDepth), distance);
  const Num hh = divNum(mulNum(eye.halfHeight, kIrisDepth), distance);
  Num cx = 0, cy = 0;
  irisCentre(scene, state.irisCentre, hw, hh, cx, cy);
  const Num corner =
      length({wrapAdd(hh, cy < 0 ? wrapNeg(cy) : cy), wrapAdd(hw, cx < 0 ? wrapNeg(cx) : cx), 0});
  // 1 - 1.12 n / 255 of the way to the farthest corner, and a little past it.
  const i64 open = kOne - i64{state.irisAmount} * 112 * kOne / 25500;
  const i64 inner = open <= 0 ? 0 : ((open * corner) >> 12) * 2089 / 2048;
  const Num outer = wrapMul(4, wrapAdd(hw, hh));

  Dyn dyn;
  if (!dyn.begin(arena, 260, 130)) return;
  const u8 black[3] = {0, 0, 0};
  const Vec3 centre = inFront(eye, kIrisDepth, cx, cy);
  if (inner > 2) {
    const Num r = static_cast<Num>(inner);
    auto at = [&](Angle a, Num radius) {
      const Vec3 out = wrapAdd(scaled(eye.right, cos(a)), scaled(eye.up, sin(a)));
      return wrapAdd(centre, scaled(out, radius));
    };
    for (int i = 0; i < kIrisSegments; ++i) {
      const Angle a0 = i * 1024, a1 = a0 + 1024;
      dyn.quad(at(a0, r), at(a0, outer), at(a1, outer), at(a1, r), black, black);
    }
  } else {
    const Vec3 across = scaled(eye.right, outer), up = scaled(eye.up, outer);
    dyn.quad(wrapSub(wrapSub(centre, across), up), wrapSub(wrapAdd(centre, across), up),
             wrapAdd(wrapAdd(centre, across), up), wrapAdd(wrapSub(centre, across), up), black,
             black);
  }
  Instance* in = parts::addDyn(frame, dyn, kUnlit, kBias);
  if (in != nullptr) in->placement = atTheEye(scene);
}

// The picture settings a draw starts from, then the camera's own.
void readPicture(const Props& props, Frame& frame) {
  frame.grain = clampNum(props.num("grain"_h, 0), 0, kOne);
  frame.aberration = clampNum(props.num("aberration"_h, 0), 0, kOne);
  frame.vignette = clampNum(props.num("vignette"_h, 0), 0, kOne);
  frame.streaks = clampNum(props.num("streaks"_h, 0), 0, kOne);
  frame.flares = clampNum(props.num("flares"_h, 0), 0, kOne);
  const u8 streak[3] = {150, 180, 255};
  std::memcpy(frame.streakColour, streak, 3);
  props.rgb("streakColour"_h, frame.streakColour);
  for (int c = 0; c < 3; ++c) {
    frame.lift[c] = 0;
    frame.gamma[c] = kOne;
    frame.gain[c] = kOne;
  }
  triple(props, "lift"_h, -2048, 2048, frame.lift);
  triple(props, "gamma"_h, 819, 5 * kOne, frame.gamma);
  triple(props, "gain"_h, 0, 4 * kOne, frame.gain);
  frame.saturation = clampNum(props.num("saturation"_h, kOne), 0, 3 * kOne);
  frame.contrast = clampNum(props.num("contrast"_h, kOne), 819, 3 * kOne);
  frame.aperture = clampNum(props.num("aperture"_h, 0), 0, kOne);
  const Num bars = props.num("bars"_h, 0);
  frame.bars = bars >= kCameraBarsOn ? (bars > kCameraMostBars ? kCameraMostBars : bars) : 0;
  std::memset(frame.veil, 0, sizeof frame.veil);
  frame.crossfade = frame.keep = frame.wipe = frame.wipeProgress = frame.seed = 0;
}

// Metres from the eye that are sharp: `focusOn`'s depth, `focus`, or the target's distance.
Num focusOf(const Space& scene, const Props& props) {
  const Space::Eye& eye = scene.eye;
  Num focus = 0;
  const u32 on = props.name("focusOn"_h, 0);
  const Entity* subject = on != 0 ? scene.find(on) : nullptr;
  Mat34 placed;
  if (subject != nullptr && subject->live != 0 && scene.placed(*subject, placed)) {
    focus = wrapNeg(dot(eye.back, wrapSub(placed.t, eye.point)));
  } else if (!number(props, "focus"_h, focus)) {
    focus = length(wrapSub(eye.target, eye.point));
  }
  return clampNum(focus, kLeastFocus, kMostFocus);
}

// True while the camera waits for its shots' begin and another placed camera does not.
bool givesWay(const Space& scene, const Entity& camera) {
  const CameraState* state = stateOf(camera);
  if (state == nullptr || state->waiting == 0) return false;
  for (int i = 0; i < scene.count; ++i) {
    const Entity& other = scene.slots[i];
    if (&other == &camera || other.live == 0 || other.kind != "camera"_h) continue;
    const CameraState* theirs = stateOf(other);
    Mat34 placed;
    if (theirs != nullptr && theirs->waiting == 0 && scene.placed(other, placed)) return true;
  }
  return false;
}

}  // namespace

void cameraMake(Space& scene, Entity& camera) {
  resetState(camera);
  cameraShots(scene, camera);
  cameraFrame(scene, camera);
}

void cameraStep(Space& scene, Entity& camera, u16) {
  cameraShots(scene, camera);
  cameraFrame(scene, camera);
}

bool cameraAim(const Space& scene, const Entity& camera, const Mat34& placement, Vec3& eye,
               Vec3& target) {
  const Props& props = camera.props;
  if (props.find("eye"_h) != nullptr) {
    eye = props.vec3("eye"_h, kCameraEye);
    target = props.vec3("target"_h, kCameraTarget);
  } else {
    eye = {};
    target = {0, 0, -kOne};
  }
  eye = apply(placement, eye);
  target = apply(placement, target);

  u32 follow = props.name("follow"_h, 0);
  if (follow == "steered"_h) follow = scene.steered;
  const Entity* followed = follow != 0 ? scene.find(follow) : nullptr;
  Mat34 placed;
  if (followed != nullptr && followed->live != 0 && scene.placed(*followed, placed)) {
    eye = wrapAdd(eye, placed.t);
    target = wrapAdd(target, placed.t);
  }
  return !player::view(scene, camera.id, eye, target);
}

Mat34 cameraLook(const Props& camera, Vec3 eye, Vec3 target) {
  Mat34 m = lookAt(eye, target);
  const Num roll = camera.num("roll"_h, 0);
  if (roll == 0) return m;
  const Angle a = rollAngle(clampNum(roll, -kMostRoll, kMostRoll));
  const Num c = cos(a), s = sin(a);
  for (int i = 0; i < 3; ++i) {
    const Num right = m.m[i], up = m.m[3 + i];
    m.m[i] = wrapSub(mulNum(c, right), mulNum(s, up));
    m.m[3 + i] = wrapAdd(mulNum(s, right), mulNum(c, up));
  }
  const Num x = m.t.x, y = m.t.y;
  m.t.x = wrapSub(mulNum(c, x), mulNum(s, y));
  m.t.y = wrapAdd(mulNum(s, x), mulNum(c, y));
  return m;
}

void cameraView(Space& scene, const Entity& camera, Frame* frame) {
  const Props& props = camera.props;
  Vec3 eye, target;
  const bool own = cameraAim(scene, camera, scene.drawPlacement, eye, target);
  const Mat34 level = cameraLook(props, eye, target);
  const Vec3 right = row(level, 0), up = row(level, 1);

  const CameraState* state = stateOf(camera);
  Num focal = 0, halfWidth = 0, halfHeight = 0;
  if (own && state != nullptr && state->framed != 0 &&
      (props.find("subjects"_h) != nullptr || state->ownDirection != 0)) {
    // The framing's target and distance, along its own direction or the camera's.
    const Vec3 direction =
        state->ownDirection != 0 ? state->direction : normalize(wrapSub(target, eye));
    target = state->framedTarget;
    eye = wrapSub(target, scaled(direction, state->framedDistance));
    focal = state->ownDirection != 0 && state->framedFocal > 0
                ? state->framedFocal
                : most(props.num("focal"_h, 7094), kCameraLeastFocal);
    halfHeight = divNum(state->framedDistance, divNum(focal, 3072));
    halfWidth =
        mulNum(scene.aspect < kCameraLeastAspect ? kCameraWideAspect : scene.aspect, halfHeight);
  } else {
    const CameraFit fit = fitCamera(props, length(wrapSub(target, eye)), scene.aspect);
    const Vec3 shift = wrapAdd(scaled(right, fit.shiftX), scaled(up, fit.shiftY));
    eye = wrapAdd(eye, shift);
    target = wrapAdd(target, shift);
    focal = fit.focal;
    halfWidth = fit.halfWidth;
    halfHeight = fit.halfHeight;
  }

  // The holding hand drifts the eye, never what it looks at; the angles wrap, so the drifts
  // repeat about every 99 s and 64 s.
  const Num sway = props.num("sway"_h, 0);
  const i32 t = static_cast<i32>(scene.tick);
  const Num across = mulNum(sway, sin(wrapMul(t, 11)));
  const Num lift = mulNum(mulNum(kSwayUp, sway), sin(wrapAdd(wrapMul(t, 17), 9000)));
  const Vec3 swayed = wrapAdd(eye, wrapAdd(scaled(right, across), scaled(up, lift)));
  const Mat34 m = cameraLook(props, swayed, target);

  Space::Eye& e = scene.eye;
  e.right = row(m, 0);
  e.up = row(m, 1);
  e.back = row(m, 2);
  e.point = swayed;
  e.target = target;
  e.focal = scene.focalScale = focal;
  e.halfWidth = scene.screenScaleX = halfWidth;
  e.halfHeight = scene.screenScaleY = halfHeight;
  scene.lookPoint = target;

  // Seen from high over a terrain, the near plane moves out to a tenth of the way to it.
  const Num far = props.num("far"_h, kFar);
  Num near = props.num("near"_h, kNear);
  Num d = length(wrapSub(target, swayed));
  bool answered = false;
  for (int i = 0; i < scene.count && d > i64{10} * near; ++i) {
    const Entity& other = scene.slots[i];
    if (other.live == 0 || other.kind != "terrain"_h) continue;
    Num clearance = 0;
    if (parts::terrainClearance(scene, other, swayed, clearance)) {
      answered = true;
      if (clearance < d) d = clearance;
    }
  }
  if (answered) {
    const Num pushed = d / 10 < far / 16 ? d / 10 : far / 16;
    near = most(near, pushed);
  }
  e.nearDistance = scene.viewNear = near;

  if (frame != nullptr) {
    frame->view = m;
    frame->focal = focal;
    frame->near = near;
    frame->far = far;
  }
}

void cameraDraw(Space& scene, Entity& camera, Frame& frame, Arena& arena, int mode) {
  if (givesWay(scene, camera)) return;
  cameraView(scene, camera, &frame);
  const Props& props = camera.props;
  readPicture(props, frame);
  frame.focusDistance = focusOf(scene, props);

  const CameraState* state = stateOf(camera);
  if (state != nullptr) {
    std::memcpy(frame.veil, state->fadeColour, 3);
    frame.veil[3] = state->fadeAmount;
    frame.crossfade = state->dissolveAmount;
    frame.keep = state->dissolveHold;
    frame.wipe = state->wipeKind;
    frame.wipeProgress = state->wipeProgress;
    frame.seed = state->wipeVariation;
    if (state->fadeAmount != 0) {
      frame.fade = static_cast<u8>((255 - state->fadeAmount) * frame.fade / 255);
    }
  }

  // The renderer letterboxes the modern look itself; the lower looks get the bars as
  // geometry. The iris is geometry in every look.
  const Num distance = length(wrapSub(scene.eye.target, scene.eye.point));
  if (distance <= kCamerasLeastDistance) return;
  if (frame.bars != 0 && (mode == 0 || mode == 1))
    drawBars(scene, frame, arena, frame.bars, distance);
  if (state != nullptr && state->irisAmount > 0) drawIris(scene, *state, frame, arena, distance);
}

namespace parts {

void lookThroughCameras(Space& scene) {
  for (i32 i = scene.nextOf(Space::kSoughtCameras, -1); i >= 0;
       i = scene.nextOf(Space::kSoughtCameras, i)) {
    const Entity& camera = scene.slots[i];
    if (camera.live == 0 || camera.kind != "camera"_h) continue;
    Mat34 placed;
    if (!scene.placed(camera, placed)) continue;
    scene.drawPlacement = placed;
    const TraceKind trace(camera.kind);
    cameraView(scene, camera, nullptr);
  }
  scene.seeFromOutside(nullptr);
}

}  // namespace parts
}  // namespace vk
