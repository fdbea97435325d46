// Making a character and the clip services its step and draw share: finding clips by name,
// sampling what plays, and measuring a walk clip's ground speed and where its stride begins.
#include "engine/characters/character.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/characters/character_private.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/words/face.h"

namespace vk::schema {

constexpr char kCharacterHelp[] =
    "A rigged model that plays its clips and blends between them, walks on its own legs, looks "
    "at things, speaks lines with its jaw, takes a talking head's face and acts as it speaks, "
    "listens, stands and walks.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kCharacter[kCharacterRows] = {
    {"model", kTypeChoice, 0, 0, "", "",
     "The model asset's name, built in or received; read when the character is made."},
    {"clip", kTypeChoice, 0, 0, "", "", "The clip it plays standing; a change blends over blend."},
    {"idles", kTypeNames, 0, 0, "", "",
     "Clips it changes among by itself when standing with no clip."},
    {"idleEvery", kTypeNumbers, 0, 0, "", "[8, twice the first]",
     "Seconds between idle changes, least and most."},
    {"blend", kTypeNumber, 0, 0, "", "0.4",
     "Seconds a change of clip blends over (also uneasy and idle changes)."},
    {"speed", kTypeNumber, 0, 0, "", "1", "Playback rate of its clips."},
    {"look", kTypePoint, 0, 0, "camera", "", "Where the look bone turns to."},
    {"lookBone", kTypeChoice, 0, 0, "", "head", "The bone that looks."},
    {"lookAmount", kTypeNumber, 0, 0, "", "0.7", "How far it turns toward the look, 0 to 1."},
    {"breathe", kTypeChoice, 0, 0, "", "", "A bone that rises and settles."},
    {"breatheBy", kTypeNumber, 0, 0, "", "0.0035", "How far the breathing bone rises, in metres."},
    {"breatheEvery", kTypeNumber, 0, 0, "", "3.5", "Seconds a breath takes."},
    {"blink", kTypeNames, 0, 0, "", "",
     "Bones drawn back for a blink when the model has no blink clip."},
    {"blinkBy", kTypeNumber, 0, 0, "", "0.04", "How far back a blink draws them, in metres."},
    {"blinkEvery", kTypeNumbers, 0, 0, "", "[2.5, three times the first]",
     "Seconds between blinks, least and most; the first blink after making comes after the "
     "first number, 3 without one."},
    {"expression", kTypeChoice, 0, 0, "", "",
     "A clip whose first frame is held over the pose on the bones it moves."},
    {"expressionBlend", kTypeNumber, 0, 0, "", "0.3", "Seconds a change of expression takes."},
    {"say", kTypeChoice, 0, 0, "", "", "A spoken-line asset to say when it changes."},
    {"sayAt", kTypeText, 0, 0, "", "", "When to say it, seconds since 1970 as decimal text."},
    {"mouthBone", kTypeChoice, 0, 0, "", "jaw", "The bone that opens as it speaks."},
    {"mouthBy", kTypeNumber, 0, 0, "", "24", "Degrees the mouth opens at full loudness."},
    {"bust", kTypeChoice, 0, 0, "", "",
     "A bone: only it and what hangs from it are shown; read when the character is made."},
    {"uneasy", kTypeChoice, 0, 0, "", "",
     "The clip played while the scene's unease is above 0.05."},
    {"control", kTypeFlag, 0, 0, "", "0", "1: the pad walks it."},
    {"goTo", kTypeVector, 0, 0, "", "", "A point it walks to by itself."},
    {"legs", kTypeChoice, 0, 0, "planted|clip", "planted",
     "Planted feet, or legs as its clips have them; read when the character is made."},
    {"goRun", kTypeFlag, 0, 0, "", "0", "1: it runs to goTo."},
    {"goJump", kTypeWhole, 0, 0, "", "0", "A count: each rise jumps once."},
    {"face", kTypeVector, 0, 0, "", "", "A point it turns toward when not going anywhere."},
    {"once", kTypeChoice, 0, 0, "", "", "A clip played once over what it does."},
    {"onces", kTypeWhole, 0, 0, "", "0", "A count: each rise plays once again from its start."},
    {"onceHold", kTypeFlag, 0, 0, "", "0", "1: once stays at its end until changed."},
    {"goSpeed", kTypeNumber, 0, 0, "", "", "Metres a second to goTo."},
    {"goStuck", kTypeFlag, 0, 0, "", "0",
     "1 while there is no whole way to goTo; written by the screen."},
    {"behave", kTypeChoice, 0, 0, "wander|patrol|chase|flee|follow|guard", "",
     "A behaviour; none: nothing is done."},
    {"target", kTypeChoice, 0, 0, "steered", "",
     "Whom the behaviour is about; steered: the character the scene's player walks."},
    {"route", kTypeNumbers, 0, 3, "", "", "Patrol points [x, y, z, ...]."},
    {"sees", kTypeNumber, 0, 0, "", "0 for chase and follow, else 8",
     "How far it sees its target, in metres; 0 or less: always."},
    {"near", kTypeNumber, 0, 0, "", "2 for follow, else 1.2",
     "Catching distance (chase, guard) or keeping distance (follow), in metres."},
    {"range", kTypeNumber, 0, 0, "", "6 for wander; sees + 2 for guard",
     "Wander radius, or guard's chasing radius about its post, in metres."},
    {"pause", kTypeNumbers, 2, 0, "", "[1, 4] for wander; [0, 0] for patrol",
     "Least and most seconds of a pause."},
    {"seen", kTypeFlag, 0, 0, "", "0", "1 while it sees its target; written by the screen."},
    {"caught", kTypeFlag, 0, 0, "", "0",
     "1 while it has caught its target; written by the screen."},
    {"walkSpeed", kTypeNumber, 0, 0, "", "the walk clip's, else 1.6 times the hip height",
     "Metres a second walking; read when the character is made."},
    {"runSpeed", kTypeNumber, 0, 0, "",
     "the run clip's, else the larger of twice walkSpeed and 3.8 times the hip height",
     "Metres a second running; read when the character is made."},
    {"walkClip", kTypeChoice, 0, 0, "", "walk", "The walk clip."},
    {"runClip", kTypeChoice, 0, 0, "", "run", "The run clip."},
    {"jumpClip", kTypeChoice, 0, 0, "", "jump-start",
     "Played once as it jumps, fitted to its time in the air."},
    {"fallClip", kTypeChoice, 0, 0, "", "fall", "Played falling off an edge."},
    {"landClip", kTypeChoice, 0, 0, "", "jump-land", "Played once as it comes down."},
    {"moveBlend", kTypeNumber, 0, 0, "", "0.25",
     "Seconds starting, stopping, jumping and landing blend over."},
    {"plant", kTypeFlag, 0, 0, "", "0", "1: standing, its feet are put on the ground under them."},
    {"springs", kTypeNumber, 0, 0, "", "1",
     "Share of the loose parts' swing that is shown, 0 to 1; 0 turns them off."},
    {"springBones", kTypeNames, 0, 0, "", "",
     "Bones that hang loose, with everything below them, besides those found by name."},
    {"springStiffness", kTypeNumber, 0, 0, "", "by the part's sort",
     "0 (floppy) to 1 (stiff), for every loose part; below 0 takes the sort's."},
    {"springDamping", kTypeNumber, 0, 0, "", "by the part's sort",
     "0 (bouncing on) to 1 (settling at once), for every loose part."},
    {"springGravity", kTypeNumber, 0, 0, "", "by the part's sort",
     "Share of the Earth's pull on every loose part."},
    {"acting", kTypeNumber, 0, 0, "", "1",
     "Share of the speaking, listening and idle acting, 0 to 1."},
    {"restHand", kTypeChoice, 0, 0, "off|left|right|both", "off",
     "Which hands rest on what it sits on; read only while seated."},
    {"squash", kTypeNumber, 0, 0, "", "1 in the cartoon style, else 0",
     "Squash and stretch, 0 to 2."},
    {"smear", kTypeNumber, 0, 0, "", "1 in the cartoon style, else 0", "Smears, 0 to 2."},
    {"hitHold", kTypeNumber, 0, 0, "", "0.1 in the cartoon style, else 0",
     "Seconds a hard stop is held, at most half a second."},
    {"walkByLook", kTypeNumber, 0, 0, "", "1",
     "How much the cartoon and paper styles show in its walk, 0 to 2."},
    {"footsteps", kTypeChoice, 0, 0, "", "auto",
     "What its steps sound like: auto by what it stands on, off or none for silence, a floor "
     "word (wood, stone, gravel, grass, metal, carpet, snow and their kin), or a library "
     "sound's name."},
    {"bias", kTypeWhole, 0, 0, "", "-16", "A nudge to drawing order copied into its instances."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

using character::narrowed;
using character::stateOf;
using character::validClip;

namespace {

// Scratch poses: main thread only, holding nothing between calls.
LocalPose gMixed;
// footAt and strideSpeed both overwrite gSampled and gPosed, so a pose read from them holds only
// until the next sample.
LocalPose gSampled;
Pose gPosed;
// Holds the rest pose only while characterMake copies it into the state.
LocalPose gRest;

// A seconds value as scene ticks, at least one; in 64 bits.
i32 ticksOf(Num seconds) {
  // Seconds in 4096ths become ticks at 60 a second: 3 s (12288) gives 180 ticks. Anything under
  // one tick, zero or negative included, gives one.
  const i64 ticks = (static_cast<i64>(seconds) * 60) >> 12;
  return static_cast<i32>(clamp64(ticks, 1, kNumMax));
}

// The foot of the walker's leg in the clip's frame, model space.
Vec3 footAt(const Model& model, const Walk::Leg& leg, i32 clip, int frame) {
  // Samples the exact frame with no fraction and poses it in model space, so the foot is measured
  // against the model rather than its parent bone.
  sampleLocal(model, clip, frame, 0, gSampled);
  toModel(model, gSampled, gPosed);
  return gPosed.bones[leg.footBone].t;
}

}  // namespace

u32 clipHash(const ModelAnim& anim) {
  // The name field need not end in a zero byte; its length is capped by the array size before
  // hashing with FNV-1a.
  std::size_t n = 0;
  while (n < sizeof anim.name && anim.name[n] != 0) ++n;
  return fnv1a(anim.name, n);
}

i32 clipNamed(const Model& model, u32 name) {
  // Zero stands for no name and never matches; otherwise the first clip whose name hash matches
  // wins.
  if (name == 0) return -1;
  for (int a = 0; a < model.animCount(); ++a)
    if (clipHash(model.anim(a)) == name) return a;
  return -1;
}

void samplePlaying(const Model& model, const Playing& playing, LocalPose& out) {
  const bool has = validClip(model, playing.clip);
  const i32 frames = has ? model.anim(playing.clip).frames : 0;
  if (frames != 0) {
    Num t = playing.time;
    // A clip played once stops on its last frame instead of running past it; a looping time wraps
    // by the frame modulo.
    if (playing.once == 1) t = std::clamp(t, 0, (frames - 1) * kOne);
    const i32 whole = std::max(0, t >> 12);
    // The whole part of time picks the frame and its low 12 bits the blend toward the next.
    sampleLocal(model, playing.clip, whole % frames, wrapSub(t, wrapShl(whole, 12)), out);
  } else {
    restLocal(model, out);
  }
  // A second clip is mixed in only when there is one, its weight is positive and the main clip is
  // set.
  if (playing.mixClip < 0 || playing.mix <= 0 || playing.clip < 0) return;
  const i32 f1 = frames != 0 ? frames : 1;
  // The mixed clip follows the main clip's progress: time / frames is the share of the cycle in
  // 4096ths, offset by mixPhase and wrapped. A 30-frame main clip at time 15 × 4096 gives phase
  // 2048; a 20-frame mixed clip then gets g = 40960, frame 10 with no fraction.
  const Num phase = wrapAdd(playing.time / f1, playing.mixPhase) & 4095;
  const i32 f2 = validClip(model, playing.mixClip) ? model.anim(playing.mixClip).frames : 0;
  if (f2 != 0) {
    const i32 g = f2 * phase;
    sampleLocal(model, playing.mixClip, (g >> 12) % f2, g & 4095, gMixed);
  } else {
    restLocal(model, gMixed);
  }
  // Each bone moves toward the mixed pose by mix in 4096ths: rotations by normalised lerp,
  // translations linearly in 64 bits before narrowing.
  for (int b = 0; b < model.boneCount(); ++b) {
    out.rotations[b] = nlerp(out.rotations[b], gMixed.rotations[b], playing.mix);
    Vec3& t = out.translations[b];
    const Vec3& m = gMixed.translations[b];
    t.x = low32(t.x + ((static_cast<i64>(m.x) - t.x) * playing.mix >> 12));
    t.y = low32(t.y + ((static_cast<i64>(m.y) - t.y) * playing.mix >> 12));
    t.z = low32(t.z + ((static_cast<i64>(m.z) - t.z) * playing.mix >> 12));
  }
}

Num strideSpeed(const Model& model, const Walk& walk, i32 clip) {
  // Zero means no measure: an invalid clip, no legs, fewer than 4 frames or no frame rate.
  if (!validClip(model, clip) || walk.legCount <= 0) return 0;
  const i32 frames = model.anim(clip).frames, fps = model.anim(clip).fps;
  if (frames < 4 || fps == 0) return 0;
  // Sampling every d-th frame keeps n at 128 or fewer: a 300-frame clip gives d = 3 and n = 100.
  const i32 d = (frames + 127) >> 7;
  const i32 n = frames / d;
  // Only the first two legs are measured.
  const int legs = walk.legCount > 1 ? 2 : 1;
  // At most 128 samples of each leg's foot: its height and how far forward it is.
  Num ys[2][128], zs[2][128];
  for (i32 j = 0; j < n; ++j) {
    sampleLocal(model, clip, j * d, 0, gSampled);
    toModel(model, gSampled, gPosed);
    for (int l = 0; l < legs; ++l) {
      const Vec3 foot = gPosed.bones[walk.legs[l].footBone].t;
      ys[l][j] = foot.y;
      zs[l][j] = foot.z;
    }
  }
  i64 sum = 0, count = 0;
  for (int l = 0; l < legs; ++l) {
    const Num lowest = *std::min_element(ys[l], ys[l] + n);
    const Num highest = *std::max_element(ys[l], ys[l] + n);
    // The lowest fifth of the foot's height range counts as planted.
    const i64 planted = lowest + (static_cast<i64>(highest) - lowest) / 5;
    for (i32 j = 1; j < n; ++j) {
      // A pair of samples counts only when the foot is planted at both and its z falls, so swing
      // frames and forward slides are left out.
      if (ys[l][j - 1] > planted || ys[l][j] > planted || zs[l][j] >= zs[l][j - 1]) continue;
      count += 1;
      // The z drop over d frames, scaled by fps / d, is a distance per second in fixed point.
      sum += (static_cast<i64>(zs[l][j - 1]) - zs[l][j]) * fps / d;
    }
  }
  // Averages the counted steps over both legs together.
  return count == 0 ? 0 : narrowed(sum / count);
}

Num forwardAt(const Model& model, const Walk& walk, i32 clip) {
  if (!validClip(model, clip) || walk.legCount <= 0) return 0;
  const i32 frames = model.anim(clip).frames;
  if (frames == 0) return 0;
  // Starting at −1000 m lets the first frame's z replace it unless lower still; later frames
  // replace it only when strictly farther forward, so ties keep the earliest.
  Num best = -1000 * kOne;
  i32 at = 0;
  for (i32 f = 0; f < frames; ++f) {
    const Num z = footAt(model, walk.legs[0], clip, f).z;
    if (z > best) {
      best = z;
      at = f;
    }
  }
  // The frame as a share of the clip in 4096ths: frame 8 of 32 gives 1024, a quarter in.
  return static_cast<Num>(static_cast<i64>(at) * kOne / frames);
}

void characterMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  CharacterState& s = stateOf(e);
  // Zeroed first, then default-constructed in place, so no field keeps a value from an earlier
  // make.
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  new (&s) CharacterState();
  const Props& props = e.props;

  // The model, bound in place from the library.
  s.library = space.library;
  // Without a library it returns before ready is set.
  if (s.library == nullptr) return;
  // The generation, bytes pointer, size and content hash recorded here let characterKeep tell
  // whether the model asset has since changed.
  s.generation = s.library->generation();
  s.modelName = props.name("model"_h, 0);
  const Asset* asset = s.library->find(s.modelName);
  // A missing asset, a model that fails to open or one without bones leaves an empty model and no
  // ready flag.
  if (asset == nullptr || !s.model.open(asset->bytes, asset->size) || s.model.boneCount() == 0) {
    s.model = Model();
    return;
  }
  s.modelAt = asset->bytes;
  s.modelSize = asset->size;
  s.modelHash = fnv1a(asset->bytes, asset->size);
  const Model& model = s.model;

  s.ready = 1;
  restLocal(model, gRest);
  s.localPose = gRest;
  // fromPose equal to localPose leaves nothing to blend from.
  s.fromPose = gRest;
  toModel(model, s.localPose, s.pose);
  restPose(model, s.restPose);

  // It starts in its clip, without a blend.
  s.lastClip = clipNamed(model, props.name("clip"_h, 0));
  // A named starting clip's first sample is copied into the clip and from poses too, so the first
  // tick does not blend in from rest.
  if (s.lastClip >= 0) {
    s.now.clip = s.lastClip;
    s.now.speed = props.num("speed"_h, kOne);
    samplePlaying(model, s.now, s.localPose);
    s.clipPose = s.localPose;
    s.fromPose = s.localPose;
    toModel(model, s.localPose, s.pose);
  }

  s.idleWait = 0;
  // The first blink comes after blinkEvery's first value, 3 s by default, counted in ticks.
  s.blinkWait = ticksOf(props.at("blinkEvery"_h, 0, 3 * kOne));
  s.blinkClip = clipNamed(model, "blink"_h);
  s.sitClip = clipNamed(model, "sit"_h);

  // walker is set when the walk finder finds legs in the rest pose; legs from clips need both that
  // and "legs" set to clip.
  s.walker = s.walk.find(model, gRest, s.restPose) ? 1 : 0;
  s.legsByClip = s.walker != 0 && props.name("legs"_h, "planted"_h) == "clip"_h ? 1 : 0;
  s.walk.legsClip = s.legsByClip;

  // Speeds: measured from the clips when the legs are the clips', else from the hip height.
  const i32 walkClip = clipNamed(model, props.name("walkClip"_h, "walk"_h));
  const i32 runClip = clipNamed(model, props.name("runClip"_h, "run"_h));
  const i64 hip = s.walk.hipHeight;
  Num w = 0, r = 0;
  if (s.legsByClip != 0) {
    w = strideSpeed(model, s.walk, walkClip);
    r = strideSpeed(model, s.walk, runClip);
  }
  // A measured walk speed counts only above 0.3 m/s. With no measure and a hip of 1 m, walk is
  // 6554 (1.6 m/s) and run is the larger of 13108 and 15565, so 3.8 m/s.
  const Num walkDefault = w > 1229 ? w : narrowed((6554 * hip) >> 12);
  const Num walkSpeed = props.num("walkSpeed"_h, walkDefault);
  // A measured run speed is used only when it beats the walk speed; an explicit runSpeed overrides
  // either way.
  const Num runDefault =
      r > walkSpeed ? r : narrowed(std::max(2 * static_cast<i64>(walkSpeed), (15565 * hip) >> 12));
  s.walk.walkSpeed = walkSpeed;
  s.walk.runSpeed = props.num("runSpeed"_h, runDefault);

  s.goJumps = props.integer("goJump"_h, 0);
  // The phases are where in each clip the first foot is farthest forward, as shares of the clip.
  s.walkPhase = forwardAt(model, s.walk, walkClip);
  s.runPhase = forwardAt(model, s.walk, runClip);
  // bustBone is set only when bust is given, so without it the constructed value stays.
  if (props.find("bust"_h) != nullptr)
    s.bustBone = static_cast<i16>(model.findBone(props.name("bust"_h, 0)));
  // Expressions are numbered from 1 but stored from index 0; a missing clip is stored as -1.
  for (int k = 1; k <= kExpressions; ++k)
    s.expressionClips[k - 1] = clipNamed(model, fnv1a(face::expressionName(k)));

  craft::find(model, s.restPose, props, s.craft);
}

bool characterKeep(Space& space, Entity& e) {
  // Only a ready character state is kept; false tells the caller it has nothing usable.
  if (e.state == nullptr || e.kind != kCharacterKind) return false;
  CharacterState& s = stateOf(e);
  if (s.ready == 0) return false;
  // Without a library, or with its generation unchanged, nothing needs checking.
  if (s.library == nullptr || s.generation == s.library->generation()) return true;
  const Asset* asset = s.library->find(s.modelName);
  // The asset has left the library, so the model is dropped and the character is no longer ready.
  if (asset == nullptr) {
    s.ready = 0;
    s.model = Model();
    return false;
  }
  // Same bytes at the same place with the same hash means the model is unchanged, so only the
  // generation is caught up.
  if (asset->bytes == s.modelAt && asset->size == s.modelSize &&
      fnv1a(asset->bytes, asset->size) == s.modelHash) {
    s.generation = s.library->generation();
    return true;
  }
  // A changed asset remakes the whole character from its properties, resetting everything it was
  // playing.
  characterMake(space, e);
  return s.ready != 0;
}

bool characterCurrent(const CharacterState& s) {
  // True only for a ready character whose library generation has not moved since it was made or
  // kept.
  return s.ready != 0 && s.library != nullptr && s.generation == s.library->generation();
}

}  // namespace vk
