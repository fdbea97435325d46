// The "character" kind: a rigged model that plays its clips, blends between them, walks on its
// own legs when they are found, looks, speaks, takes a talking head's face and is acted on
// when drawn. This holds its per-entity state, its schema rows, its making and the small clip
// services its step and draw share.
#pragma once

#include "engine/characters/behave.h"
#include "engine/characters/craft.h"
#include "engine/characters/nav.h"
#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/line.h"
#include "engine/core/model.h"
#include "engine/core/parts.h"
#include "engine/core/pose.h"
#include "engine/core/schema.h"

namespace vk::schema {
constexpr int kCharacterRows = 65;
extern const char kCharacterHelp[];
extern const PropRow kCharacter[kCharacterRows];
}  // namespace vk::schema

namespace vk {

struct Space;
struct Entity;
struct Library;
struct Frame;
struct Arena;

// The kind's id: its name hashed.
constexpr u32 kCharacterKind = fnv1a("character");

// One clip playing.
struct Playing {
  i32 clip = -1;     // -1 none
  i32 mixClip = -1;  // mixed in step with `clip` (the run clip while walking), -1 none
  Num time = 0;      // frames, 4096 a frame
  Num mix = 0;       // weight of `mixClip`
  Num speed = kOne;  // playback rate
  Num mixPhase = 0;  // offset of `mixClip`'s cycle against `clip`'s, 0..1
  u8 once = 0;       // played once and held at its last frame
  u8 done = 0;       // a `once` clip has reached its last frame
};

// Motion states.
enum Motion : u8 {
  kStanding = 0,
  kMoving = 1,
  kJumping = 2,
  kFalling = 3,
  kLanding = 4,
  kUneasy = 5,
  kOnce = 6,
};

constexpr int kFaceValues = 52;
constexpr int kExpressions = 6;  // happy, sad, angry, surprised, thinking, sleepy

struct CharacterState {
  Model model;
  Pose pose;      // the tick's pose in the model's space
  Pose restPose;  // drawn instances skin against it
  LocalPose fromPose;
  LocalPose clipPose;
  LocalPose localPose;
  Playing now;
  Playing before;  // what plays underneath while a blend runs
  u8 fromLive = 0;
  u8 motion = kStanding;
  i32 motionTicks = 0;
  i32 airborneTicks = 0;
  u8 wentUp = 0;
  Num walkPhase = 0;  // where in the walk clip's cycle the first leg's foot is farthest ahead
  Num runPhase = 0;
  i32 lastClip = -1;
  Num idleBlend = 1638;  // 0.4 s
  i32 expression = -1;
  i32 expressionBefore = -1;
  i32 expressionLeft = 0;
  i32 expressionTicks = 1;
  i32 blinkClip = -1;
  i32 sitClip = -1;
  u32 sayName = 0;
  i32 sayStarted = 0;
  u32 saySeconds = 0;
  u32 sayMillis = 0;
  Line line;
  u8 speaking = 0;
  u8 sayPending = 0;
  i32 blendLeft = 0;
  i32 blendTicks = 1;
  i32 idleWait = 0;
  i32 blinkWait = 0;
  i32 blinkLeft = 0;
  Quat gaze;
  Walk walk;
  Way way;
  Behave behave;
  u8 goStuck = 0;
  i32 goJumps = 0;
  u32 onceName = 0;
  i32 onceCount = 0;
  u8 walker = 0;      // legs were found
  u8 legsByClip = 0;  // "legs" is "clip"
  u8 ready = 0;       // the model was made; nothing else of the kind runs while 0
  i16 face[kFaceValues] = {};
  i32 expressionClips[kExpressions] = {-1, -1, -1, -1, -1, -1};
  u8 faceGiven = 0;
  u8 shown = 1;
  u8 posed = 0;
  i16 bustBone = -1;
  parts::HeldPose held;
  Num loudness = 0;
  // The model lies in the scene's library, which a received bundle may change: it is bound
  // again when the library's generation differs from the one it was bound at, and kept when
  // the same bytes still lie at the same place.
  const Library* library = nullptr;
  u32 generation = 0;
  u32 modelName = 0;
  const u8* modelAt = nullptr;
  u64 modelSize = 0;
  u32 modelHash = 0;  // FNV-1a of the model's bytes
  craft::State craft;
};

// The make hook: binds "model" and finds the clips, legs, speeds and acting body.
void characterMake(Space& space, Entity& entity);

// Called first by the kind's step and draw. After the library has changed, finds "model" again:
// the same bytes at the same place change nothing, other bytes make the character again, and a
// model that has gone leaves it not ready for good. True while the character is ready.
bool characterKeep(Space& space, Entity& entity);

// True when the state's model bytes may be read: ready, and the library unchanged since the
// model was bound. Services without a scene to rebind through ask it.
bool characterCurrent(const CharacterState& state);

// The kind's step hook: behaviour, steering, walking, the motion state, clips and blends, the
// feet, the look, bone entities and the bust, leaving the tick's pose in the state.
void characterStep(Space& space, Entity& entity, u16 pressed);

// The kind's draw hook: the model's parts skinned by the tick's pose as the acting leaves it.
// Nothing while it is not ready or not the level its head shows, nor while the player's view
// looks out through it.
void characterDraw(Space& space, Entity& entity, Frame& frame, Arena& arena, int viewMode);

// The kind's bounds hook: the box of the posed model, while it is ready and shown.
bool characterBounds(const Space& space, const Entity& entity, Vec3& low, Vec3& high);

// Dresses the state's local pose after its clips: expression, a given face, the "say" line
// with its jaw, breathing and blinking. Appends the line's samples to the tick's sayings.
void characterDress(Space& space, Entity& entity, CharacterState& state);

// The look turn of a bone toward the entity's "look": identity for no bone, no "look", an
// unplaced entity, a target at the bone or one nearly straight behind.
Quat characterGaze(Space& space, Entity& entity, const CharacterState& state, i32 bone);

// The FNV-1a hash of an animation record's name: up to its first zero byte or all 16 bytes.
u32 clipHash(const ModelAnim& anim);

// The first animation whose name hashes to `name`; -1 for none or a zero hash.
i32 clipNamed(const Model& model, u32 name);

// What the playing shows now, as a local pose.
void samplePlaying(const Model& model, const Playing& playing, LocalPose& out);

// The speed (m/s) at which the clip's planted feet travel back; 0 when it cannot be measured.
Num strideSpeed(const Model& model, const Walk& walk, i32 clip);

// The cycle phase (0..1) at which the first leg's foot is farthest ahead.
Num forwardAt(const Model& model, const Walk& walk, i32 clip);

}  // namespace vk
