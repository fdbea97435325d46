// The cat: where it is by the hour, how it settles and sleeps, and its pose each tick from
// three still poses, breathing, blinks, ears, tail and gaze. The model's bytes live in the
// library; a pool that has changed since the binding is noticed by its generation and the
// model found again before any byte is read.
#include "engine/look/cat.h"

#include <cstring>
#include <new>

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/pad.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/look/sky.h"

namespace vk {

using namespace literals;

namespace schema {

const char kCatHelp[] = "The cat, alive: it settles, sleeps, purrs and reacts.";

constexpr PropRow kCat[kCatRows] = {
    {"model", kTypeChoice, 0, 0, "", "cat", "The cat's model in the asset library."},
    {"mood", kTypeChoice, 0, 0, "fireside|cushion|fence", "cushion",
     "How it settles, and what it does when the scene turns uneasy."},
    {"place", kTypeChoice, 0, 0, "hearth|fence|home", "home",
     "Where it belongs: at home it is always here; by the hearth or on the fence only at "
     "some hours."},
    {"here", kTypeFlag, 0, 0, "", "none", "1 or 0: here or away, whatever the hour."},
    {"purr", kTypeWhole, 0, 0, "", "0",
     "How loud it purrs, 0 to 255, while it is here and the scene is at ease."},
    {"bias", kTypeWhole, 0, 0, "", "-16", "Nudges where it falls in the drawing order."},
};

}  // namespace schema

namespace {

// The order must match `CatBone`, since `Cat::bind` stores the bone found for `kBoneNames[i]` at
// `bones[i]`, and the pose code indexes `bones` by those enum values.
constexpr u32 kBoneNames[kCatBones] = {"head"_h, "chest"_h, "eyeL"_h,  "eyeR"_h,  "earL"_h,
                                       "earR"_h, "tail1"_h, "tail2"_h, "tail3"_h, "tail4"_h};

// The block is the entity's state, sized `sizeof(Cat)` by the kind table and built by `catMake`;
// it may be null, which every hook checks first.
Cat* catStateOf(const Entity& e) {
  return static_cast<Cat*>(e.state);
}

u32 generationOf(const Space& space) {
  // With no library the generation is 0, so a cat made without a library keeps matching until one
  // appears.
  return space.library != nullptr ? space.library->generation() : 0;
}

// The hour mix: fixed for each pair of hours of a day, in wrapping 32 bits.
u32 hourMix(u32 seed, i32 hour) {
  // `hour / 2` gives hours 14 and 15 the same value, 7, so every result here stays fixed for a
  // pair of hours on a given day's seed.
  u32 v = seed * 0x9e3779b1u ^ (static_cast<u32>(hour / 2) + seed * 64u + seed / 4u + 0x7f4a7c15u);
  v ^= v >> 15;
  v *= 739982445u;
  v ^= v >> 12;
  return v;
}

// Five chances in eight.
bool chance(const Moment& m) {
  // The low three bits run 0..7, and values 0..4 pass, so five of the eight outcomes are true.
  return (hourMix(m.dailySeed, m.hour) & 7) < 5;
}

bool night(const Moment& m) {
  // Night is hours 0..5 and 23.
  return m.hour < 6 || m.hour > 22;
}

// One step of the entity's seed.
u32 stepSeed(Entity& e) {
  // Callers shift the result right by 8 before taking a remainder, so they use its upper bits.
  Rng rng{e.seed};
  e.seed = rng.step();
  return e.seed;
}

i32 clampi(i64 v, i64 lo, i64 hi) {
  return static_cast<i32>(v < lo ? lo : v > hi ? hi : v);
}

// Whether the cat is here: its `here` when that has a value, else by its place and the hour.
bool hereNow(const Space& space, const Entity& e) {
  Num value = 0;
  // A `here` with a value overrides everything else. Otherwise a home cat, or any cat on a thin
  // night, is present. A hearth or fence cat is present only when `whereIsTheCat` returns its
  // place; 1 means away.
  if (e.props.number("here"_h, value)) return value > 0;
  const u32 place = e.props.name("place"_h, "home"_h);
  if (place == "home"_h || thinNight(space.moment)) return true;
  const int w = whereIsTheCat(space.moment);
  return (w == 0 && place == "hearth"_h) || (w == 2 && place == "fence"_h);
}

const Asset* modelAsset(const Space& space, const Entity& e) {
  if (space.library == nullptr) return nullptr;
  const Asset* a = space.library->find(e.props.name("model"_h, "cat"_h));
  // The result is null when there is no library, no such asset, or an asset without bytes.
  return a != nullptr && a->bytes != nullptr ? a : nullptr;
}

// Binds the model again when the pool changed since: the bytes may have moved or gone. The
// behaviour is kept; the pose is made again from this tick's blend.
void keepBound(const Space& space, const Entity& e, Cat& c) {
  const u32 now = generationOf(space);
  // The generation is recorded before rebinding is tried. If the bind fails, `opened` becomes 0,
  // and `catStep` and `catDraw` then return at their first check.
  if (c.generation == now) return;
  c.generation = now;
  const Asset* a = modelAsset(space, e);
  if (a != nullptr && c.bind(a->bytes, a->size)) {
    toModel(c.model, c.work, c.pose);
  } else {
    c.model.bytes = nullptr;
    c.opened = 0;
  }
}

void turn(LocalPose& local, int bone, Angle yawBy, Angle pitchBy) {
  Quat& q = local.rotations[bone];
  // The yaw and then the pitch are multiplied on after the bone's current local rotation, so the
  // turn adds to the blended pose.
  q = q * yaw(yawBy) * pitch(pitchBy);
}

Num sinOf(u32 angle) {
  // Only the low 16 bits are kept, so a phase such as `rate * ticks` wraps every 65536 units.
  return sin(static_cast<Angle>(angle & 0xffff));
}

}  // namespace

int whereIsTheCat(const Moment& m) {
  const bool lucky = chance(m);
  // For example, at hour 20 on a lucky pair of hours the result is 0, the hearth. At hour 10,
  // unlucky, with daylight 500, the result is 2, the fence. Inside hours 2..16 a lucky pair gives
  // 1.
  const int c = m.daylight >= 1024 || lucky ? 1 : 2;
  return (m.hour >= 2 && m.hour <= 16) || !lucky ? c : 0;
}

bool catAsleep(const Moment& m) {
  // The cat is never asleep by day or on a thin night. On other nights it sleeps when daylight is
  // at least 1024 or the chance passes.
  if (!night(m) || thinNight(m)) return false;
  return m.daylight >= 1024 || chance(m);
}

bool Cat::bind(const void* bytes, u64 length) {
  if (!model.open(bytes, length)) return false;
  // Bones missing from the model are stored as found, and later code skips any index below 0. Only
  // the head and chest are required.
  for (int i = 0; i < kCatBones; ++i) bones[i] = model.findBone(kBoneNames[i]);
  const int sitClip = model.findAnim("sit");
  const int flopClip = model.findAnim("flop");
  if (bones[kHead] < 0 || bones[kChest] < 0 || sitClip < 0 || flopClip < 0) {
    model.bytes = nullptr;
    return false;
  }
  // Frame 0 of each clip becomes a still pose; the three poses are blended every tick in `update`.
  sampleLocal(model, model.findAnim("loaf"), 0, 0, loaf);  // none: the rest pose
  sampleLocal(model, sitClip, 0, 0, sit);
  sampleLocal(model, flopClip, 0, 0, flop);
  return true;
}

bool Cat::init(const void* bytes, u64 length) {
  if (!bind(bytes, length)) return false;
  // A fixed seed of 1 gives a pose before the first step without touching the entity's seed.
  Rng rng{1};
  update(rng);
  return true;
}

void Cat::snap(u8 to) {
  stance = to;
  // The weights are set outright, with no easing, so the first drawn pose already matches the
  // stance.
  sitWeight = to == kSit ? kOne : 0;
  flopWeight = to == kFlop ? kOne : 0;
}

void Cat::update(Rng& rng) {
  ++ticks;

  // Stance weights ease toward the stance over about a second.
  const Num oldSit = sitWeight;
  // The sit weight also decays while the flop weight is above 818, so the cat does not hold both
  // poses.
  const bool leaving = stance != kSit || flopWeight > 818;
  if (leaving) {
    sitWeight = sitWeight * 3953 >> 12;
  } else {
    sitWeight += (kOne - sitWeight) * 143 >> 12;
  }
  // Flopping starts only after the sit weight has fallen to 848. Decaying from 4096 by 3953/4096 a
  // tick, that takes about 44 ticks.
  const Num flopTarget = leaving && oldSit <= 848 && stance == kFlop ? kOne : 0;
  flopWeight += (flopTarget - flopWeight) * 123 >> 12;

  const int count = model.boneCount();
  // Each tick the blend starts from the loaf. A weight of 8 or below is skipped.
  work = loaf;
  if (sitWeight > 8) blendLocal(work, sit, sitWeight, count);
  if (flopWeight > 8) blendLocal(work, flop, flopWeight, count);

  // Breathing, slower asleep.
  const u32 rate = asleep ? 200u : 290u;
  // The chest rises and falls by at most 14 units. The cycle is 65536/200, about 328 ticks,
  // asleep, and about 226 ticks awake.
  work.translations[bones[kChest]].y += sinOf(rate * ticks) * 14 >> 12;

  // Gaze: asleep, the head droops whatever it was turning to, and turns back on waking.
  i32 toYaw = yawTarget, toPitch = pitchTarget;
  // The stored targets are left alone, so the head returns to them on waking.
  if (asleep) {
    toYaw = 0;
    toPitch = -3200;
  } else if (!alert) {
    // About one tick in 420, an idle cat picks a new yaw in -4500..4499 and a pitch in -800..1699.
    if ((rng.step() >> 8) % 420 == 0) {
      toYaw = yawTarget = static_cast<i32>((rng.step() >> 8) % 9000) - 4500;
      toPitch = pitchTarget = static_cast<i32>((rng.step() >> 8) % 2500) - 800;
    }
  }
  // The head closes 1/16 of the gap per tick when alert and 1/32 otherwise.
  yaw += (toYaw - yaw) >> (alert ? 4 : 5);
  pitch += (toPitch - pitch) >> 5;
  turn(work, bones[kHead], yaw, -pitch);

  // Blinks.
  if (blink > 0) --blink;
  if (slowBlink > 0) --slowBlink;
  const i32 before = nextBlink--;
  // `nextBlink` was decremented after the test. Once it reaches 1, a 9-tick blink starts and the
  // next one is 150..529 ticks away.
  if (before <= 1) {
    blink = 9;
    nextBlink = static_cast<i32>((rng.step() >> 8) % 380) + 150;
  }
  Num eye;
  if (slowBlink > 0) {
    const i32 k = slowBlink;
    // A slow blink counts down from 90: it closes over ticks 90..71 (tick 71 gives 3891), stays
    // shut over 70..26, and opens over 25..1.
    eye = k >= 71 ? (90 - k) * kOne / 20 : k >= 26 ? kOne : k * kOne / 25;
  } else if (blink > 0 && !alert) {
    eye = kOne;
  } else {
    eye = asleep ? kOne : 0;
  }
  // The eyes move about 45% of the way each tick. When fully shut they sink by 164 units along z.
  eyeClosure += (eye - eyeClosure) * 1843 >> 12;
  for (int b : {kEyeL, kEyeR}) {
    if (bones[b] >= 0) work.translations[bones[b]].z -= eyeClosure * 164 >> 12;
  }

  // Ears.
  for (int side = 0; side < 2; ++side) {
    const int bone = bones[kEarL + side];
    if (bone < 0) continue;
    i32& c = earTwitch[side];
    if (c > 0) {
      --c;
    } else if ((rng.step() >> 8) % (asleep ? 900u : 500u) == 0) {
      // A twitch lasts 14 ticks. The offset climbs from 0 to a peak of 3500 at c = 7 and falls
      // back. A new twitch starts one check in 900 asleep and one in 500 awake.
      c = 14;
    }
    const i32 n = (c < 8 ? c : 14 - c) * 500;
    turn(work, bone, side == 0 ? -n : n, alert ? 1400 : 0);
  }

  // Tail.
  const u32 phase = (asleep ? 60u : 150u) * ticks & 0xffff;
  const Num amplitude = alert ? 410 : asleep ? 1434 : kOne;
  if (bones[kTail2] >= 0) {
    turn(work, bones[kTail2], (sinOf(phase + 9000) * amplitude >> 12) * 1000 >> 12, 0);
  }
  if (bones[kTail3] >= 0) {
    turn(work, bones[kTail3], (amplitude * sinOf(phase + 18000) >> 12) * 375 >> 10, 0);
  }
  if (bones[kTail4] >= 0) {
    turn(work, bones[kTail4], (amplitude * sinOf(phase + 27000) >> 12) * 125 >> 8, 0);
  }

  // The pose is converted from local to model space, which is the pose drawn and bounded.
  toModel(model, work, pose);
}

void catMake(Space& space, Entity& e) {
  Cat* c = catStateOf(e);
  if (c == nullptr) return;
  // The block is zeroed and then constructed, so every field starts at zero before the defaults
  // below.
  std::memset(static_cast<void*>(c), 0, sizeof(Cat));
  new (c) Cat{};
  for (int& b : c->bones) b = -1;
  c->nextBlink = 120;
  c->generation = generationOf(space);
  const Asset* a = modelAsset(space, e);
  // If the model cannot be bound, `opened` stays 0 and every other hook does nothing.
  if (a == nullptr || !c->init(a->bytes, a->size)) return;
  c->opened = 1;

  c->here = hereNow(space, e) ? 1 : 0;
  if (c->here) space.catPresent = 1;
  // The timer starts between 2400 and 5340 ticks, in steps of 60.
  c->moodTimer = static_cast<i32>((stepSeed(e) >> 8) % 50) * 60 + 2400;

  const u32 mood = e.props.name("mood"_h, "cushion"_h);
  const bool dark = night(space.moment);
  if (mood == "fence"_h) {
    c->snap(kSit);
    c->yawTarget = 1500;
    c->pitchTarget = 225;
  } else if (mood == "fireside"_h) {
    c->snap(dark ? kFlop : kLoaf);
    c->asleep = dark ? 1 : 0;
    c->yawTarget = 0;
    c->pitchTarget = 0;
  } else {
    c->snap(kLoaf);
    // A fireside cat sleeps on any night, while a cushion cat sleeps only on ordinary nights.
    c->asleep = dark && !thinNight(space.moment) ? 1 : 0;
    c->yawTarget = -6200;
    c->pitchTarget = 600;
  }
}

void catStep(Space& space, Entity& e, u16 pressed) {
  Cat* c = catStateOf(e);
  if (c == nullptr || !c->opened) return;
  keepBound(space, e, *c);
  if (!c->opened) return;

  // `here` is recomputed only when the entity carries a `here` prop; otherwise the value set in
  // `catMake` stands.
  if (e.props.find("here"_h) != nullptr) c->here = hereNow(space, e) ? 1 : 0;
  const bool uneasy = space.unease > 205;
  const u32 mood = e.props.name("mood"_h, "cushion"_h);

  // Only the at-ease path raises the scene's purr, keeping the loudest cat present. The update's
  // generator is seeded from the entity and written back, so the seed advances every tick.
  auto finish = [&](bool atEase) {
    if (c->here) {
      space.catPresent = 1;
      if (atEase) {
        const u8 purr = static_cast<u8>(clampi(e.props.integer("purr"_h, 0), 0, 255));
        if (purr > space.purr) space.purr = purr;
      }
    }
    Rng rng{e.seed};
    c->update(rng);
    e.seed = rng.state;
  };

  if (mood == "fence"_h) {
    if (uneasy) {
      c->alert = 1;
      // For example, an occluder at x = 2048 gives a yaw target of -4500.
      c->yawTarget = clampi(i64{space.occluder().x} * -9000 >> 12, -12000, 12000);
      c->pitchTarget = 3800;
      finish(false);
      return;
    }
    if ((stepSeed(e) >> 8) % 500 == 0) {
      c->yawTarget = static_cast<i32>((stepSeed(e) >> 8) % 5000) - 2500;
      c->pitchTarget = static_cast<i32>((stepSeed(e) >> 8) % 1200) + 3000;
    }
  } else if (mood == "fireside"_h) {
    if (uneasy) {
      c->alert = 1;
      c->yawTarget = 0;
      c->pitchTarget = 500;
      finish(false);
      return;
    }
    if (pressed & kPadA) {
      c->yawTarget = 0;
      c->pitchTarget = 300;
    }
  } else {
    if (uneasy) {
      // The head sweeps from the east toward the west as the unease count runs on.
      c->alert = 1;
      c->stance = kLoaf;
      const i64 n = space.uneaseTicks;
      // At 0 unease ticks the result is clamped to -14500, giving -12000. At 660 ticks it is
      // -3500, and at 1320 ticks it is 2500. Later ticks keep turning the head, up to 12000.
      c->yawTarget = clampi(-(1320 - n) * 12000 / 1320, -14500, 9500) + 2500;
      c->pitchTarget = 1700;
      finish(false);
      return;
    }
    const bool settled = night(space.moment) && !thinNight(space.moment);
    c->asleep = settled && c->stance == kLoaf ? 1 : 0;
    const i32 left = c->moodTimer--;
    // A loaf turns into a flop only when the cat is not settled; every other change goes back to
    // the loaf. The timer then runs 1500..2940 ticks after loaf-to-flop, and 3000..7140 ticks
    // otherwise.
    if (left <= 1 || (pressed & kPadC)) {
      const u8 old = c->stance;
      c->stance = old == kLoaf && !settled ? kFlop : kLoaf;
      const u32 s = stepSeed(e) >> 8;
      c->moodTimer = old != kLoaf || settled ? static_cast<i32>(s % 70 + 50) * 60
                                             : static_cast<i32>(s % 25 + 25) * 60;
    }
    if (pressed & kPadA) {
      c->asleep = 0;
      c->yawTarget = -6200;
      c->pitchTarget = 600;
      c->slowBlink = 90;
    }
  }
  finish(true);
}

void catCalm(Space&, Entity& e) {
  Cat* c = catStateOf(e);
  if (c == nullptr) return;
  // `alert` is cleared only here. The step hooks set it, and none of them clear it.
  c->alert = 0;
  c->slowBlink = 90;
}

void catDraw(Space& space, Entity& e, Frame& frame, Arena&, int) {
  Cat* c = catStateOf(e);
  if (c == nullptr || !c->opened) return;
  keepBound(space, e, *c);
  if (!c->opened || !c->here) return;
  Instance* in = addInstance(frame);
  if (in == nullptr) return;  // counted

  // Only the model's first part is drawn.
  const Model::Part mesh = c->model.part(0);
  in->vertices = mesh.vertices;
  in->triangles = mesh.triangles;
  in->vertexCount = mesh.vertexCount;
  in->triangleCount = mesh.triangleCount;
  // The key names the mesh by where it lies and how big it is.
  u8 bytes[12];
  const u64 address = reinterpret_cast<std::uintptr_t>(mesh.vertices);
  // The address is written as 8 little-endian bytes and followed by both counts, so a rebound or
  // resized mesh gets a new key.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  const u16 counts[2] = {mesh.vertexCount, mesh.triangleCount};
  for (int i = 0; i < 2; ++i) {
    bytes[8 + 2 * i] = static_cast<u8>(counts[i]);
    bytes[9 + 2 * i] = static_cast<u8>(counts[i] >> 8);
  }
  const u32 key = fnv1a(bytes, sizeof bytes);
  // 0 is kept out of the key, so a hash of 0 becomes 1.
  in->key = key == 0 ? 1 : key;
  in->bones = c->pose.bones;
  in->boneCount = static_cast<u8>(c->pose.count < kMaxBones ? c->pose.count : kMaxBones);
  in->bias = static_cast<i16>(clampi(e.props.integer("bias"_h, -16), -32768, 32767));
}

bool catBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high) {
  const Cat* c = catStateOf(e);
  if (c == nullptr || !c->opened || !c->here) return false;
  // A const hook cannot rebind. It opens a temporary model and bounds its rest pose by passing no
  // pose.
  if (c->generation != generationOf(space)) {
    // The bound bytes may be gone: the box of the model found now, at rest.
    const Asset* a = modelAsset(space, e);
    Model now;
    if (a == nullptr || !now.open(a->bytes, a->size)) return false;
    return parts::poseBounds(now, nullptr, low, high);
  }
  return parts::poseBounds(c->model, &c->pose, low, high);
}

}  // namespace vk
