// Sampling, blending and chaining bone poses. A stored rotation component is a Num as it
// stands; a stored translation in 1/1024 m becomes a Num by times 4. Parents precede their
// children in every opened model, so one pass in index order builds a whole pose.
#include "engine/core/pose.h"

namespace vk {

namespace {

Quat quatOf(const i16 (&r)[4]) {
  return {r[0], r[1], r[2], r[3]};
}

Vec3 translationOf(const i16 (&t)[3]) {
  return {4 * t[0], 4 * t[1], 4 * t[2]};
}

bool validAnim(const Model& model, int anim) {
  return anim >= 0 && anim < model.animCount();
}

// The frame within the loop. A negative frame wraps backwards rather than indexing before
// the keys.
int loopFrame(int frame, int frames) {
  const int f = frame % frames;
  return f < 0 ? f + frames : f;
}

// 4 t0 + ((t1 - t0) x fraction >> 10), the product in 64 bits.
Num between(i16 t0, i16 t1, Num fraction) {
  const i64 step = (static_cast<i64>(t1 - t0) * fraction) >> 10;
  return low32(4 * static_cast<i64>(t0) + step);
}

// from + ((to - from) x weight >> 12), the product in 64 bits.
Num toward(Num from, Num to, Num weight) {
  return low32(from + ((static_cast<i64>(to) - from) * weight >> 12));
}

void sample(const Model& model, int anim, int frame, Num fraction, LocalPose& local) {
  const int frames = model.anim(anim).frames;
  const int f0 = loopFrame(frame, frames);
  const int f1 = (f0 + 1) % frames;  // the last frame blends toward the first
  for (int b = 0; b < model.boneCount(); ++b) {
    const ModelKey& k0 = model.key(anim, f0, b);
    const ModelKey& k1 = model.key(anim, f1, b);
    local.rotations[b] = nlerp(quatOf(k0.rotation), quatOf(k1.rotation), fraction);
    local.translations[b] = {between(k0.translation[0], k1.translation[0], fraction),
                             between(k0.translation[1], k1.translation[1], fraction),
                             between(k0.translation[2], k1.translation[2], fraction)};
  }
}

}  // namespace

void restLocal(const Model& model, LocalPose& local) {
  for (int b = 0; b < model.boneCount(); ++b) {
    local.rotations[b] = quatOf(model.bone(b).rotation);
    local.translations[b] = translationOf(model.bone(b).translation);
  }
}

void toModel(const Model& model, const LocalPose& local, Pose& pose) {
  const int count = model.boneCount();
  for (int b = 0; b < count; ++b) {
    const Mat34 own = compose(local.rotations[b], local.translations[b]);
    const int parent = model.bone(b).parent;
    pose.bones[b] = parent < 0 ? own : pose.bones[parent] * own;
  }
  pose.count = static_cast<u16>(count);
}

void restPose(const Model& model, Pose& pose) {
  LocalPose local;
  restLocal(model, local);
  toModel(model, local, pose);
}

void sampleLocal(const Model& model, int anim, int frame, Num fraction, LocalPose& local) {
  if (!validAnim(model, anim)) {
    restLocal(model, local);
    return;
  }
  sample(model, anim, frame, fraction, local);
}

void animate(const Model& model, int anim, int frame, Num fraction, Pose& pose) {
  LocalPose local;
  sampleLocal(model, anim, frame, fraction, local);
  toModel(model, local, pose);
}

void animateAt(const Model& model, int anim, u32 time, u32 rate, Pose& pose) {
  if (!validAnim(model, anim)) {
    restPose(model, pose);
    return;
  }
  // A rate of 0 measures no time: the first frame.
  if (rate == 0) {
    animate(model, anim, 0, 0, pose);
    return;
  }
  const u32 frames = model.anim(anim).frames, fps = model.anim(anim).fps;
  // Taking the time modulo one loop first keeps e small. A loop that wraps 32 bits to 0
  // is a loop of 2^32 units, which the time cannot reach.
  const u32 loop = rate * frames;
  const u32 e = (loop == 0 ? time : time % loop) * fps;
  const u32 frame = e / rate;
  // In 64 bits: (e mod rate) x 4096 passes 32 bits for rates above 2^20.
  const Num fraction = static_cast<Num>((u64{e % rate} * 4096) / rate);
  animate(model, anim, static_cast<int>(frame % frames), fraction, pose);
}

void blendLocal(LocalPose& into, const LocalPose& from, Num weight, int count) {
  if (count > kMaxBones) count = kMaxBones;
  for (int b = 0; b < count; ++b) {
    into.rotations[b] = nlerp(into.rotations[b], from.rotations[b], weight);
    Vec3& t = into.translations[b];
    const Vec3& f = from.translations[b];
    t = {toward(t.x, f.x, weight), toward(t.y, f.y, weight), toward(t.z, f.z, weight)};
  }
}

void holdLocal(const Model& model, int anim, Num weight, LocalPose& local) {
  if (!validAnim(model, anim) || weight <= 0) return;
  for (int b = 0; b < model.boneCount(); ++b) {
    const ModelKey& key = model.key(anim, 0, b);
    const ModelBone& rest = model.bone(b);
    // A bone within a few units of rest is one the pose leaves alone.
    bool moves = false;
    for (int c = 0; c < 4; ++c) {
      const int d = key.rotation[c] - rest.rotation[c];
      moves = moves || d > 8 || d < -8;
    }
    for (int c = 0; c < 3; ++c) {
      const int d = key.translation[c] - rest.translation[c];
      moves = moves || d > 1 || d < -1;
    }
    if (!moves) continue;
    local.rotations[b] = nlerp(local.rotations[b], quatOf(key.rotation), weight);
    Vec3& t = local.translations[b];
    const Vec3 goal = translationOf(key.translation);
    t = {toward(t.x, goal.x, weight), toward(t.y, goal.y, weight), toward(t.z, goal.z, weight)};
  }
}

}  // namespace vk
