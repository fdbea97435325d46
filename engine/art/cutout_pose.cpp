// Posing a cut-out for one moment: the eye's angle round it chooses the view and whether it is
// turned over; a clip of its poses, or the blend from its previous pose to its current one,
// gives the parts' angles, bends and drawings; its machine then sets what it animates; and the
// hierarchy carries every child with its parent.
#include "engine/art/cutout_pose.h"

#include "engine/art/cutout_kind.h"
#include "engine/art/machines.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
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

// A model clip's view of its bones: the horizontal axis of the view in the model's x and z.
struct ModelView {
  const Model& model;
  const Pose& rest;
  const Pose& clip;
  Num a, c;

  // The first later bone whose parent is `bone`, -1 for none.
  int firstChild(int bone) const {
    for (int i = bone + 1; i < model.boneCount(); ++i)
      if (model.bone(i).parent == bone) return i;
    return -1;
  }
  // Toward the child, or along the bone's own up axis, as seen: horizontal and vertical.
  void seen(const Pose& pose, int bone, int child, i64& h, i64& v) const {
    Vec3 d;
    if (child >= 0) {
      const Vec3 from = pose.bones[bone].t, to = pose.bones[child].t;
      d = {wrapSub(to.x, from.x), wrapSub(to.y, from.y), wrapSub(to.z, from.z)};
    } else {
      d = rotate(pose.bones[bone], {0, kOne, 0});
    }
    h = (static_cast<i64>(a) * d.x + static_cast<i64>(c) * d.z) >> 12;
    v = d.y;
  }
  // How far the bone has turned from rest toward up, -180..180 degrees.
  Num angle(int bone, int child) const {
    i64 rh = 0, rv = 0, ch = 0, cv = 0;
    seen(rest, bone, child, rh, rv);
    seen(clip, bone, child, ch, cv);
    const auto spread = [](i64 x, i64 y) { return (x < 0 ? -x : x) + (y < 0 ? -y : y); };
    if (spread(rh, rv) < 8 || spread(ch, cv) < 8) return 0;
    const auto narrow = [](i64 x) { return static_cast<Num>(clamp64(x, -kNumMax, kNumMax)); };
    i64 turn = static_cast<i64>(joints::atan2Degrees(narrow(cv), narrow(ch))) -
               joints::atan2Degrees(narrow(rv), narrow(rh));
    if (turn > 180 * kOne) turn -= 360 * kOne;
    if (turn < -180 * kOne) turn += 360 * kOne;
    return static_cast<Num>(turn);
  }
};

// The animation of the model that the clip names, -1 for none.
int modelClip(const Model& model, u32 clip) {
  for (int i = 0; i < model.animCount(); ++i) {
    const char* name = model.anim(i).name;
    int length = 0;
    while (length < 16 && name[length] != 0) ++length;
    if (fnv1a(std::string_view(name, static_cast<size_t>(length))) == clip) return i;
  }
  return -1;
}

}  // namespace

bool fromModel(const Space& space, const Entity& e, const CutoutState& s, Arena& arena, int view,
               u32 clip, Num clipSpeed, u32 held, Num* angles, Num* bends, Num& rootX, Num& rootY) {
  u32 modelName = 0;
  {
    const TraceKind trace(0);
    modelName = e.props.name("model"_h, 0);
  }
  if (modelName == 0 || space.library == nullptr) return false;
  const Asset* asset = space.library->find(modelName);
  Model model;
  if (asset == nullptr || !model.open(asset->bytes, asset->size) || model.boneCount() < 1 ||
      model.animCount() < 1)
    return false;
  const int anim = modelClip(model, clip);
  if (anim < 0) return false;
  Pose* poses = arena.make<Pose>(2);
  if (poses == nullptr) {
    ++stats.meshRoomShort;
    return false;
  }
  // 1. Rest, and the clip at whole ticks of its own speed.
  const i64 elapsed = held > s.clipTick ? static_cast<i64>(held) - s.clipTick : 0;
  const i64 ticks = static_cast<i64>(clipSpeed) * elapsed >> 12;
  restPose(model, poses[0]);
  animateAt(model, anim,
            static_cast<u32>(ticks < 1            ? 0
                             : ticks > 0xffffffff ? 0xffffffff
                                                  : ticks),
            60, poses[1]);
  // 2. The view's horizontal axis.
  constexpr Num kAxes[kCutoutViews][2] = {{kOne, 0}, {2896, 2896}, {0, kOne}, {-kOne, 0}};
  const ModelView seen{model, poses[0], poses[1], kAxes[view][0], kAxes[view][1]};
  // 3-4. Each part's turn from its bone, and its bend from the bone below.
  Num absolute[kMaxCutoutParts] = {};
  const int bones = model.boneCount() < kMaxBones ? model.boneCount() : kMaxBones;
  for (int i = 0; i < s.rig.partCount; ++i) {
    const CutoutPart& part = s.rig.parts[i];
    const Num up = part.parent < i ? absolute[part.parent] : 0;
    const int bone = part.bone != 0 ? model.findBone(part.bone) : -1;
    if (bone < 0 || bone >= bones) {
      angles[i] = 0;
      absolute[i] = up;
      continue;
    }
    const int child = seen.firstChild(bone);
    absolute[i] = seen.angle(bone, child < bones ? child : -1);
    angles[i] = wrapSub(absolute[i], up);
    if (!part.bend || child < 0 || child >= bones) continue;
    bool childIsPart = false;
    for (int k = 0; k < s.rig.partCount && !childIsPart; ++k)
      childIsPart = s.rig.parts[k].bone != 0 && s.rig.parts[k].bone == model.bone(child).name;
    if (childIsPart) continue;
    const int grandchild = seen.firstChild(child);
    bends[i] = wrapSub(seen.angle(child, grandchild < bones ? grandchild : -1), absolute[i]);
  }
  // 5. The root's move, scaled from the model's height to the rig's.
  int root = model.findBone("hips"_h);
  root = root >= 0 && root < bones ? root : 0;
  i64 top = 0;
  for (int i = 0; i < s.rig.partCount; ++i) {
    const i64 y1 = s.rig.parts[i].views[view].y1;
    top = i == 0 || y1 > top ? y1 : top;
  }
  i64 rigHeight = s.rig.partCount > 0 ? top - s.rig.parts[0].views[view].y0 : 0;
  rigHeight = rigHeight < 0 ? 0 : rigHeight;
  const i64 modelHeight = model.height();
  const i64 k = modelHeight >= 52 && rigHeight > 0 ? rigHeight * 1024 / modelHeight : kOne;
  const Vec3 from = poses[0].bones[root].t, to = poses[1].bones[root].t;
  const i64 dx = static_cast<i64>(to.x) - from.x, dy = static_cast<i64>(to.y) - from.y,
            dz = static_cast<i64>(to.z) - from.z;
  const i64 across = (seen.a * dx + seen.c * dz) >> 12;
  rootX = static_cast<Num>(clamp64(k * across >> 12, -kNumMax, kNumMax));
  rootY = static_cast<Num>(clamp64(k * dy >> 12, -kNumMax, kNumMax));
  return true;
}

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

void poseNow(Space& space, Entity& e, CutoutState& s, Arena* arena, Posed& posed) {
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
  // The root's move, from a model clip's hips.
  Num rootX = 0, rootY = 0;
  bool clipped = posesClip != nullptr;
  if (posesClip) {
    playClip(s, *posesClip, clipSpeed, held, angles, bends, drawings);
  } else if (clip != 0 && arena != nullptr &&
             !(s.machineReady && s.machine && anim::animationNamed(*s.machine, clip) >= 0)) {
    // The arena is set back afterwards: the model's poses are needed only here.
    const u64 mark = arena->mark();
    clipped = fromModel(space, e, s, *arena, posed.view, clip, clipSpeed, held, angles, bends,
                        rootX, rootY);
    arena->reset(mark);
  }
  if (!clipped) {
    // A clip the machine plays leaves the pose blend under it.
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
      p.x = wrapAdd(wrapAdd(v.pivotX, rootX), p.moveX);
      p.y = wrapAdd(wrapAdd(v.pivotY, rootY), p.moveY);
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
