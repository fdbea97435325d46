// Posing a model's bones from the bone entities inside the entity that shows it: their joints
// turn or slide bones in the bones' own frames, their reach bends a limb of two bones to a
// point, their look or aim turns a chain of bones toward a point, and where each bone ends up
// is written back on its bone entity. Every step is integer arithmetic in the model's terms,
// so every screen poses the same bones alike.
#include "engine/physics/bones.h"

#include "engine/core/hash.h"
#include "engine/core/pose.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "engine/physics/joints_private.h"

namespace vk::joints {

using namespace literals;

namespace {

constexpr Num kLookCone = 80 * kOne;  // degrees
constexpr Num kMaxCone = 180 * kOne;
constexpr Num kNoLimit = -8192;  // a cosine no direction falls below
constexpr Num kCentimetre = 41;
constexpr Num kShortest = 4;  // a bone this long or longer can be bent
constexpr int kLookChain = 3;

// Bone b and every bone below it: a parent precedes its children, so one pass in index order
// finds them all.
struct Marks {
  u8 mark[kMaxBones] = {};

  Marks(const Model& model, int b) {
    const int n = model.boneCount() < kMaxBones ? model.boneCount() : kMaxBones;
    for (int i = b; i < n; ++i) {
      const int p = model.bone(i).parent;
      mark[i] = i == b ? 1 : (p >= 0 && p < i) ? mark[p] : 0;
    }
  }
};

bool inPose(const Pose& pose, int b) {
  return b >= 0 && b < pose.count && b < kMaxBones;
}

int parentOf(const Model& model, const Pose& pose, int b) {
  if (!inPose(pose, b) || b >= model.boneCount()) return -1;
  return model.bone(b).parent;
}

Num clampNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

// The square of a length, formed in 64 bits before its shift: limbs of 16 m pass 32 bits.
i64 square(Num v) {
  return (i64{v} * v) >> 12;
}

Mat34 turnOnly(const Mat34& m) {
  Mat34 r = m;
  r.t = {};
  return r;
}

Mat34 transposed(const Mat34& m) {
  Mat34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = m.m[3 * j + i];
  }
  return r;
}

// Turns bone b and its descendants by R about the pivot; R's translation is not used.
void turnBoneBy(const Model& model, Pose& pose, int b, const Mat34& turn, Vec3 pivot) {
  if (!inPose(pose, b)) return;
  const Marks marks(model, b);
  const Mat34 r = turnOnly(turn);
  for (int i = b; i < pose.count && i < kMaxBones; ++i) {
    if (marks.mark[i] == 0) continue;
    Mat34& bone = pose.bones[i];
    const Vec3 t = wrapAdd(pivot, rotate(r, wrapSub(bone.t, pivot)));
    bone = r * bone;
    bone.t = t;
  }
}

void turnAbout(const Model& model, Pose& pose, int b, Quat q) {
  turnBoneBy(model, pose, b, compose(q, {}), pose.bones[b].t);
}

// The part of v square to the unit vector n.
Vec3 squareTo(Vec3 v, Vec3 n) {
  return wrapSub(v, scaled(n, dot(n, v)));
}

// The bone's rotation as a unit quaternion with w not negative, the same bits on every screen.
Quat quatOf(const Mat34& m) {
  const Num* r = m.m;
  const Num tr = wrapAdd(wrapAdd(r[0], r[4]), r[8]);
  Num x, y, z, w;
  if (tr > 0) {
    const Num s = 2 * sqrt(wrapAdd(tr, kOne));
    w = s >> 2;
    x = divNum(wrapSub(r[7], r[5]), s);
    y = divNum(wrapSub(r[2], r[6]), s);
    z = divNum(wrapSub(r[3], r[1]), s);
  } else if (r[0] > r[4] && r[0] > r[8]) {
    const Num s = 2 * sqrt(wrapAdd(wrapSub(wrapSub(r[0], r[4]), r[8]), kOne));
    x = s >> 2;
    y = divNum(wrapAdd(r[1], r[3]), s);
    z = divNum(wrapAdd(r[2], r[6]), s);
    w = divNum(wrapSub(r[7], r[5]), s);
  } else if (r[8] < r[4]) {
    const Num s = 2 * sqrt(wrapAdd(wrapSub(wrapSub(r[4], r[0]), r[8]), kOne));
    y = s >> 2;
    x = divNum(wrapAdd(r[1], r[3]), s);
    z = divNum(wrapAdd(r[5], r[7]), s);
    w = divNum(wrapSub(r[2], r[6]), s);
  } else {
    const Num s = 2 * sqrt(wrapAdd(wrapSub(wrapSub(r[8], r[0]), r[4]), kOne));
    z = s >> 2;
    x = divNum(wrapAdd(r[2], r[6]), s);
    y = divNum(wrapAdd(r[5], r[7]), s);
    w = divNum(wrapSub(r[3], r[1]), s);
  }
  if (w < 0) {
    x = wrapNeg(x);
    y = wrapNeg(y);
    z = wrapNeg(z);
    w = wrapNeg(w);
  }
  // The squares' sum in 64 bits: a matrix that is no rotation can give large parts.
  const Num size = sqrt(clampNum(square(x) + square(y) + square(z) + square(w)));
  if (size < 1) return {};
  return {divNum(x, size), divNum(y, size), divNum(z, size), divNum(w, size)};
}

// A bone joint's offset, in the bone's own frame and about the bone's own origin.
void applyJoint(const Model& model, Pose& pose, int b, const Props& props) {
  if (props.find("joint"_h) == nullptr) return;
  Def def;
  if (!read(props, def) || def.type == kFixed) return;
  const Num at0 = props.at("jointAt"_h, 0, 0), at1 = props.at("jointAt"_h, 1, 0);
  const Vec3 axis = normalize(rotate(pose.bones[b], def.axis));
  switch (def.type) {
    case kSlider:
      moveBone(model, pose, b, scaled(axis, at0));
      break;
    case kHinge:
    case kWheel:
      turnAbout(model, pose, b, about(axis, at0));
      break;
    case kBall: {
      const Vec3 across = normalize(rotate(pose.bones[b], def.across));
      turnAbout(model, pose, b, about(axis, at0) * about(across, at1));
      break;
    }
    default:
      break;
  }
}

// The bend a reach keeps when no pole is given: the middle joint's offset from the line from
// the root to the end.
Vec3 presentBend(const Model& model, const Pose& pose, int b, Vec3 pole) {
  const int knee = parentOf(model, pose, b);
  const int hip = parentOf(model, pose, knee);
  if (length(pole) > 3 || knee < 0 || hip < 0) return pole;
  const Vec3 h = pose.bones[hip].t;
  const Vec3 e = normalize(wrapSub(pose.bones[b].t, h));
  return squareTo(wrapSub(pose.bones[knee].t, h), e);
}

// Reach, look and aim, each toward its target brought into the model's terms.
void applyReachAndAim(const Space& space, const Model& model, Pose& pose, int b, const Props& props,
                      const Mat34& toModel, Num amount) {
  Vec3 t;
  if (targetOf(space, props, "reach"_h, t)) {
    const Vec3 pole = presentBend(model, pose, b, props.vec3("pole"_h, {}));
    reach(model, pose, b, apply(toModel, t), pole, amount, props.integer("keep"_h, 1) != 0);
  }
  const bool look = props.find("look"_h) != nullptr;
  if (targetOf(space, props, look ? "look"_h : "aim"_h, t)) {
    aim(model, pose, b, apply(toModel, t), props.vec3("forward"_h, {0, 0, kOne}),
        props.vec3("up"_h, {0, kOne, 0}), props.integer("chain"_h, look ? kLookChain : 1),
        props.num("cone"_h, look ? kLookCone : 0), amount);
  }
}

void writeBack(Props& props, const Mat34& bone) {
  const Num at[3] = {bone.t.x, bone.t.y, bone.t.z};
  store(props, "at"_h, at, 3);
  const Quat q = quatOf(bone);
  const Num rotation[4] = {q.x, q.y, q.z, q.w};
  store(props, "rotation"_h, rotation, 4);
}

// The model entity's bone entities, in cache order when the bone cache is current for this
// scene and tick (so that bones made later in the tick wait for the next), else in entity
// order; at most kMaxBoneEntities.
int boneEntities(Space& space, u32 id, Entity* (&found)[kMaxBoneEntities]) {
  int count = 0;
  auto take = [&](int index) {
    if (index < 0 || index >= space.count) return;
    Entity& e = space.slots[index];
    if (e.live != 0 && e.kind == "bone"_h && e.parent == id) found[count++] = &e;
  };
  if (gRig.current(space)) {
    for (int k = 0; k < gRig.count && count < kMaxBoneEntities; ++k) {
      if (gRig.bones[k].parent == id) take(gRig.bones[k].index);
    }
  } else {
    for (int i = 0; i < space.count && count < kMaxBoneEntities; ++i) take(i);
  }
  return count;
}

}  // namespace

void turnBone(const Model& model, Pose& pose, int bone, Quat turn, Vec3 pivot) {
  turnBoneBy(model, pose, bone, compose(turn, {}), pivot);
}

void moveBone(const Model& model, Pose& pose, int bone, Vec3 by) {
  if (!inPose(pose, bone)) return;
  const Marks marks(model, bone);
  for (int i = bone; i < pose.count && i < kMaxBones; ++i) {
    if (marks.mark[i] != 0) pose.bones[i].t = wrapAdd(pose.bones[i].t, by);
  }
}

bool reach(const Model& model, Pose& pose, int c, Vec3 target, Vec3 pole, Num amount, bool keep) {
  const int m = parentOf(model, pose, c);
  const int r = parentOf(model, pose, m);
  if (m < 0 || r < 0) return false;
  const Vec3 rootAt = pose.bones[r].t, middleAt = pose.bones[m].t, endAt = pose.bones[c].t;
  const Num l1 = length(wrapSub(middleAt, rootAt)), l2 = length(wrapSub(endAt, middleAt));
  if (l1 < kShortest || l2 < kShortest) return false;

  // The goal, blended from where the end is toward the target.
  const Num a = amount < 0 ? 0 : amount > kOne ? kOne : amount;
  const Vec3 goal = wrapAdd(endAt, scaled(wrapSub(target, endAt), a));
  const Vec3 d = wrapSub(goal, rootAt);
  const Num span = length(d);
  if (span <= 3) return false;
  const Vec3 n = scaled(d, divNum(kOne, span));

  // Never folded flat, never quite straight.
  const i64 limb = i64{l1} + l2;
  const i64 lo = (l1 > l2 ? i64{l1} - l2 : i64{l2} - l1) + ((limb * 82) >> 12);
  const i64 hi = (limb * 4092) >> 12;
  const u32 d32 = static_cast<u32>(span);
  const u32 k32 = d32 < static_cast<u32>(lo)
                      ? static_cast<u32>(lo)
                      : (d32 < static_cast<u32>(hi) ? d32 : static_cast<u32>(hi));
  const Num k = clampNum(k32);

  // How far along n the middle joint's foot lies, and how far off the line the joint sits.
  const i64 l1sq = square(l1);
  const Num a1 = divNum(clampNum(l1sq + square(k) - square(l2)), clampNum(2 * i64{k}));
  const Num h = sqrt(clampNum(l1sq - square(a1) < 0 ? 0 : l1sq - square(a1)));

  // Which way the middle bends: the pole, else as it is bent now, else toward +z.
  Vec3 p = squareTo(pole, n);
  if (length(p) < kCentimetre) p = squareTo(wrapSub(middleAt, rootAt), n);
  if (length(p) < kCentimetre) p = squareTo({0, 0, kOne}, n);
  p = normalize(p);

  const Mat34 saved = pose.bones[c];
  const Quat q1 = drive::onto(normalize(wrapSub(middleAt, rootAt)),
                              normalize(wrapAdd(scaled(n, a1), scaled(p, h))));
  turnBoneBy(model, pose, r, compose(q1, {}), rootAt);

  const Vec3 middle = pose.bones[m].t;
  const Quat q2 = drive::onto(normalize(wrapSub(pose.bones[c].t, middle)),
                              normalize(wrapSub(wrapAdd(rootAt, scaled(n, k)), middle)));
  turnBoneBy(model, pose, m, compose(q2, {}), middle);

  if (keep) {
    const Mat34& now = pose.bones[c];
    turnBoneBy(model, pose, c, turnOnly(saved) * transposed(now), now.t);
  }
  return true;
}

bool aim(const Model& model, Pose& pose, int b, Vec3 target, Vec3 forward, Vec3 up, int chain,
         Num cone, Num amount) {
  if (!inPose(pose, b)) return false;
  forward = normalize(forward);
  const Vec3 f0 = normalize(rotate(pose.bones[b], forward));

  int bones[kMaxAimChain];
  int k = 0;
  for (int i = b; i >= 0 && k < kMaxAimChain && (k == 0 || k < chain);
       i = parentOf(model, pose, i)) {
    bones[k++] = i;
  }

  const Num a = amount < 0 ? 0 : amount > kOne ? kOne : amount;
  Num cc = kNoLimit, sc = 0;
  if (cone > 0) {
    const Angle angle = toAngle(cone < kMaxCone ? cone : kMaxCone);
    cc = cos(angle);
    sc = sin(angle);
  }

  // The topmost bone first, each taking its share of what is left: a third, a half, the rest.
  for (int j = k; j >= 1; --j) {
    const Vec3 dv = wrapSub(target, pose.bones[b].t);
    if (length(dv) < 4) return false;
    Vec3 dir = normalize(dv);
    const Num along = dot(dir, f0);
    if (along < cc) {
      // The edge of the cone nearest the target.
      const Vec3 e = wrapSub(dir, scaled(f0, along));
      const Vec3 side = length(e) < 5 ? Vec3{kOne, 0, 0} : normalize(e);
      dir = wrapAdd(scaled(f0, cc), scaled(side, sc));
    }
    if (a < kOne) dir = normalize(wrapAdd(f0, scaled(wrapSub(dir, f0), a)));
    const Vec3 now = normalize(rotate(pose.bones[b], forward));
    turnAbout(model, pose, bones[j - 1], nlerp(Quat{}, drive::onto(now, dir), kOne / j));
  }

  // Upright: turn out the roll, as far as the amount asks.
  const Vec3 f = normalize(rotate(pose.bones[b], forward));
  const Vec3 u = rotate(pose.bones[b], normalize(up));
  const Vec3 upright = squareTo(u, f);
  const Vec3 w{wrapNeg(mulNum(f.x, f.y)), wrapSub(kOne, mulNum(f.y, f.y)),
               wrapNeg(mulNum(f.z, f.y))};
  if (length(upright) > 410 && length(w) > 410) {
    turnAbout(model, pose, b, nlerp(Quat{}, drive::onto(normalize(upright), normalize(w)), a));
  }
  return true;
}

void pose(Space& space, const Entity& modelEntity, const Model& model, Pose& pose) {
  if (model.bytes == nullptr || model.boneCount() < 1) return;
  Mat34 placement;
  const bool placed = space.placed(modelEntity, placement);
  const Mat34 toModel = placed ? inverse(placement) : Mat34{};

  Entity* found[kMaxBoneEntities];
  const int count = boneEntities(space, modelEntity.id, found);
  for (int i = 0; i < count; ++i) {
    Entity& e = *found[i];
    const TraceKind trace(e.kind);
    const int b = model.findBone(e.props.name("bone"_h, 0));
    if (!inPose(pose, b)) continue;
    applyJoint(model, pose, b, e.props);
    const Num amount = e.props.num("amount"_h, kOne);
    if (amount > 0 && placed) applyReachAndAim(space, model, pose, b, e.props, toModel, amount);
    writeBack(e.props, pose.bones[b]);
  }
}

}  // namespace vk::joints

namespace vk::schema {

constexpr char kBoneHelp[] =
    "One bone of the rigged model shown by the thing it is in (a mesh or a character): a joint "
    "on it turns or slides the bone, reach bends the two bones above it so that it gets to a "
    "point, look or aim turns it toward one. Where the bone ends up is written on it (at, "
    "rotation), so whatever is put inside it rides on the bone: a lamp on a head, a sword in a "
    "hand. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kBone[kBoneRows] = {
    {"bone", kTypeChoice, 0, 0, "", "",
     "Which bone of the model it is, by the bone's name (hand, head, shin...). A name the model "
     "does not have: the bone entity does nothing."},
    {"reach", kTypePoint, 0, 0, "", "",
     "A point [x, y, z], a thing or the word camera: the two bones above this one bend so that "
     "it gets there (a hand to a door handle, a foot to a step). Too far: the limb stretches "
     "toward it, almost straight."},
    {"pole", kTypeVector, 0, 0, "", "as it is bent now",
     "Reach: which way the middle joint (an elbow, a knee) bends, in the model's terms: [0, 0, 1] "
     "bends it forward."},
    {"keep", kTypeFlag, 0, 0, "", "1",
     "Reach: 1 keeps this bone turned as it was (a foot stays flat); 0 lets it turn with the bone "
     "above."},
    {"look", kTypePoint, 0, 0, "", "",
     "A point, a thing or the word camera for the bone (a head) to look at, shared with the bones "
     "above it and kept upright. Over aim when both are given."},
    {"chain", kTypeWhole, 0, 0, "", "1 (with look: 3)",
     "Look and aim: how many bones share the turn, this one and those above it, up to 8; the "
     "topmost turns least."},
    {"cone", kTypeNumber, 0, 0, "", "0, any (with look: 80)",
     "Look and aim: the most it turns away from where its animation points it, degrees. 0: as "
     "far as it takes."},
    {"up", kTypeVector, 0, 0, "", "[0, 1, 0]",
     "Look and aim: which way is up in the bone's own terms; it is kept as near the model's up "
     "as it can be."},
    {"amount", kTypeNumber, 0, 0, "", "1",
     "How much of its reach, look or aim it takes, 0 to 1: 0.5 goes half way from where the "
     "animation has it."},
};

}  // namespace vk::schema
