// Posing a cut-out for one moment: the eye's angle round it chooses the view and whether it is
// turned over; a clip of its poses, or the blend from its previous pose to its current one,
// gives the parts' angles, bends and drawings; its machine then sets what it animates; and the
// hierarchy carries every child with its parent.
#include "engine/art/cutout_pose.h"

#include "engine/art/cutout_kind.h"
#include "engine/art/machines.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"

namespace vk {

using namespace literals;

namespace {

constexpr Num kFrontTo = 92160;          // 22.5 degrees
constexpr Num kThreeQuarterTo = 276480;  // 67.5 degrees
constexpr Num kSideTo = 552960;          // 135 degrees
constexpr Num kShortestLoop = 42;        // about 0.01 s
constexpr Num kShortestSpan = 4;
constexpr Num kShortestBlend = 42;

Num smooth(Num s) {
  return mulNum(mulNum(s, s), 3 * kOne - 2 * s);
}

// Seconds from tick `from` to the held tick (0 when it is later), whole ticks to Num.
i64 secondsSince(u32 from, u32 held) {
  const i64 ticks = held > from ? static_cast<i64>(held) - from : 0;
  return ticks * kOne / 60;
}

Num eyeAngleOf(const Space& space, const Entity& e) {
  Mat34 place;
  if (!space.placed(e, place)) return 0;
  const Vec3 eye = apply(inverse(place), space.eye.point);
  const i64 spread = (eye.x < 0 ? -static_cast<i64>(eye.x) : eye.x) +
                     (eye.z < 0 ? -static_cast<i64>(eye.z) : eye.z);
  if (spread < 5) return 0;
  return joints::atan2Degrees(eye.x, eye.z);
}

int poseNamed(const CutoutRig& rig, u32 name) {
  for (int i = 0; i < rig.poseCount; ++i)
    if (rig.poses[i].name == name) return i;
  return -1;
}

// Step 4a: a clip of the poses at the held tick.
void playClip(const CutoutState& s, const CutoutClip& clip, Num speed, u32 held, Num* angles,
              Num* bends, u32* drawings) {
  if (clip.entryCount == 0) return;
  const ClipEntry* e = s.rig.clipEntries + clip.firstEntry;
  const int n = clip.entryCount;
  i64 t = secondsSince(s.clipTick, held) * speed / kOne;
  const i64 last = e[n - 1].time;
  if (clip.loop && last >= kShortestLoop) {
    i64 passes = t / last;
    if (t < 0 && passes * last != t) --passes;  // the floor
    t -= passes * last;
  }
  int j = -1;
  for (int k = 0; k + 1 < n && j < 0; ++k)
    if (e[k + 1].time > t) j = k;
  if (j < 0 || t <= e[j].time) {
    addPose(s, e[j < 0 ? n - 1 : j].pose, kOne, true, angles, bends, drawings);
    return;
  }
  i64 span = static_cast<i64>(e[j + 1].time) - e[j].time;
  if (span < kShortestSpan) span = kShortestSpan;
  i64 share = (t - e[j].time) * kOne / span;
  share = share < 0 ? 0 : share > kOne ? kOne : share;
  const Num m = smooth(static_cast<Num>(share));
  addPose(s, e[j].pose, kOne - m, m < kOne / 2, angles, bends, drawings);
  addPose(s, e[j + 1].pose, m, m >= kOne / 2, angles, bends, drawings);
}

}  // namespace

void viewFor(Num eyeAngle, u32 view, bool flip, i32& chosen, u8& mirrored) {
  const int fixed = view == 0 ? -1 : viewNamed(view);
  if (fixed >= 0) {
    chosen = fixed;
    mirrored = flip;
    return;
  }
  const i64 a = eyeAngle < 0 ? -static_cast<i64>(eyeAngle) : eyeAngle;
  if (a < kFrontTo) {
    chosen = kFront;
    mirrored = flip;
  } else if (a < kSideTo) {
    chosen = a < kThreeQuarterTo ? kThreeQuarter : kSide;
    mirrored = flip != (eyeAngle > 0);
  } else {
    chosen = kBack;
    mirrored = flip;
  }
}

void addPose(const CutoutState& s, int pose, Num weight, bool dominant, Num* angles, Num* bends,
             u32* drawings) {
  if (pose < 0 || pose >= s.rig.poseCount) return;
  const NamedPose& p = s.rig.poses[pose];
  for (int i = 0; i < p.entryCount; ++i) {
    const PoseEntry& e = s.rig.entries[p.firstEntry + i];
    if (e.flags & kAngleGiven) angles[e.part] = wrapAdd(angles[e.part], mulNum(weight, e.angle));
    if (e.flags & kBendGiven) bends[e.part] = wrapAdd(bends[e.part], mulNum(weight, e.bend));
    if ((e.flags & kDrawingGiven) && dominant) drawings[e.part] = e.drawing;
  }
}

void poseNow(Space& space, Entity& e, CutoutState& s, Arena*, Posed& posed) {
  // 1-2. The eye's angle, the view and the mirror.
  u32 view = 0, clip = 0;
  bool flip = false;
  Num clipSpeed = kOne, poseBlend = kOne / 4;
  {
    const TraceKind trace(0);
    view = e.props.name("view"_h, 0);
    flip = e.props.num("flip"_h, 0) != 0;
    clip = e.props.name("clip"_h, 0);
    clipSpeed = e.props.num("clipSpeed"_h, kOne);
    poseBlend = e.props.num("poseBlend"_h, kOne / 4);
  }
  posed.eyeAngle = eyeAngleOf(space, e);
  viewFor(posed.eyeAngle, view, flip, posed.view, posed.mirrored);
  // 3. Cleared, then the clip or the pose blend.
  Num angles[kMaxCutoutParts] = {}, bends[kMaxCutoutParts] = {};
  u32 drawings[kMaxCutoutParts] = {};
  const u32 held = anim::heldTick(space);
  const CutoutClip* posesClip = nullptr;
  for (int i = 0; i < s.rig.clipCount && !posesClip && clip != 0; ++i)
    if (s.rig.clips[i].name == clip) posesClip = &s.rig.clips[i];
  if (posesClip) {
    playClip(s, *posesClip, clipSpeed, held, angles, bends, drawings);
  } else {
    // A clip the machine plays leaves the pose blend under it; a model's clips are not posed.
    const int previous = poseNamed(s.rig, s.previousPose), current = poseNamed(s.rig, s.pose);
    Num m = kOne;
    if (poseBlend >= kShortestBlend) {
      i64 share = secondsSince(s.poseTick, held) * kOne / poseBlend;
      share = share < 0 ? 0 : share > kOne ? kOne : share;
      m = smooth(static_cast<Num>(share));
    }
    addPose(s, previous, kOne - m, m < kOne / 2, angles, bends, drawings);
    addPose(s, current, m, m >= kOne / 2, angles, bends, drawings);
  }
  // 6. Every part as posed, with nothing moved.
  for (int i = 0; i < s.rig.partCount; ++i) {
    posed.parts[i] = {0, 0, angles[i], bends[i], drawings[i], 0, 0, kOne, kOne, 0};
  }
  // 7. What the machine animates.
  if (s.machineReady && s.machine) {
    CutoutDriven driven{&space, &e, &s, &posed};
    anim::Target target = drivenTarget(driven);
    anim::pose(*s.machine, target);
  }
  // 8. The hierarchy: parents precede their children.
  for (int i = 0; i < s.rig.partCount; ++i) {
    const CutoutPart& part = s.rig.parts[i];
    const PartView& v = part.views[posed.view];
    PosedPart& p = posed.parts[i];
    if (part.parent >= i) {
      p.x = wrapAdd(v.pivotX, p.moveX);
      p.y = wrapAdd(v.pivotY, p.moveY);
      continue;
    }
    const PosedPart& up = posed.parts[part.parent];
    const PartView& upView = s.rig.parts[part.parent].views[posed.view];
    const i64 ox = static_cast<i64>(v.pivotX) - upView.pivotX + p.moveX;
    const i64 oy = static_cast<i64>(v.pivotY) - upView.pivotY + p.moveY;
    const Angle turn = toAngle(up.angle);
    const i64 c = cos(turn), sn = sin(turn);
    p.x = low32(up.x + ((ox * c - oy * sn) >> 12));
    p.y = low32(up.y + ((ox * sn + oy * c) >> 12));
    p.angle = wrapAdd(p.angle, up.angle);
  }
}

}  // namespace vk
