// Drawing a character: the tick's pose, acted on for this frame, skins each part of its model;
// and what the step and the draw share of its look, the turn of its look bone toward the point
// or the camera it looks at.
#include <algorithm>

#include "engine/characters/character.h"
#include "engine/characters/character_private.h"
#include "engine/characters/craft_drawn.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/physics/player.h"

namespace vk {

using namespace literals;

Quat characterGaze(Space& space, Entity& e, const CharacterState& s, i32 bone) {
  const Quat none;
  if (bone < 0 || bone >= s.pose.count || e.props.find("look"_h) == nullptr) return none;
  Mat34 placement;
  if (!space.placed(e, placement)) return none;
  const Vec3 target =
      e.props.name("look"_h, 0) == "camera"_h ? space.eye.point : e.props.vec3("look"_h, {});
  const Vec3 local = apply(inverse(placement), target);
  const Vec3 d = wrapSub(local, s.pose.bones[bone].t);
  if (length(d) < 42) return none;
  const Vec3 n = normalize(d);
  // Nearly straight behind, the shortest arc has no steady axis: no turn at all.
  if (n.z < -4014) return none;
  const Num f = kOne + n.z;
  const Num l = sqrt(mulNum(f, f) + mulNum(n.y, n.y) + mulNum(n.x, n.x));
  if (l <= 0) return none;
  const Quat turn = {divNum(wrapNeg(n.y), l), divNum(n.x, l), 0, divNum(f, l)};
  const Num amount = std::clamp(e.props.num("lookAmount"_h, 2867), 0, kOne);
  return nlerp(none, turn, amount);
}

namespace {

constexpr i32 kDefaultBias = -16;

// Scratch for the look laid on before the first step: main thread only, holding nothing
// between calls.
LocalPose gLooking;

// The player's view looks out through this character, so its body would fill the picture.
bool lookedThrough(const Space& space, const Entity& e) {
  return space.played == e.id &&
         (space.playMode == kPlayFirstPerson || space.playMode == kPlayTactical) &&
         space.followingCamera != 0 && space.cameraSet == 1;
}

// The other speaker's head in world terms: the look bone of the first ready, shown and posed
// character it shows, else the head entity itself.
bool otherHeadAt(const Space& space, u32 head, Vec3& at) {
  const Entity* h = head != 0 ? space.find(head) : nullptr;
  Mat34 placed;
  if (h == nullptr || h->live == 0 || !space.placed(*h, placed)) return false;
  at = placed.t;
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& c = space.slots[i];
    if (c.live == 0 || c.kind != kCharacterKind || c.parent != head || c.state == nullptr) continue;
    const auto& cs = *static_cast<const CharacterState*>(c.state);
    if (cs.shown == 0 || cs.posed == 0 || !characterCurrent(cs)) continue;
    const TraceKind trace(c.kind);
    const int bone = cs.model.findBone(c.props.name("lookBone"_h, "head"_h));
    if (bone < 0 || bone >= cs.pose.count || bone >= kMaxBones || !space.placed(c, placed))
      continue;
    at = apply(placed, cs.pose.bones[bone].t);
    return true;
  }
  return true;
}

// What the character does this frame, as the acting reads it.
craft::Doing doingOf(const Entity& e, const CharacterState& s) {
  const Props& props = e.props;
  craft::Doing doing;
  const player::Preset preset = player::presetOf(props);
  const bool steered =
      s.walker == 1 && props.num("seated"_h, 0) == 0 && preset != kPlayTactical &&
      (props.num("control"_h, 0) != 0 || preset != kPlayNone || props.find("goTo"_h) != nullptr);
  if (steered) doing.walk = &s.walk;
  doing.moving = s.motion != kStanding ? 1 : 0;
  doing.playing = s.now.clip >= 0 && (s.now.once == 0 || s.now.done == 0) ? 1 : 0;
  doing.seated =
      s.sitClip >= 0 && s.now.clip == s.sitClip && (s.motion == kStanding || s.motion == kOnce) ? 1
                                                                                                : 0;
  return doing;
}

}  // namespace

void characterDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int viewMode) {
  if (!characterKeep(space, e)) return;
  CharacterState& s = character::stateOf(e);
  if (s.shown == 0 || lookedThrough(space, e)) return;
  const Model& model = s.model;
  const Props& props = e.props;

  // Before its first step it already looks.
  if (s.posed == 0 && props.find("look"_h) != nullptr) {
    const i32 bone = model.findBone(props.name("lookBone"_h, "head"_h));
    if (bone >= 0 && bone < kMaxBones) {
      gLooking = s.localPose;
      gLooking.rotations[bone] = characterGaze(space, e, s, bone) * gLooking.rotations[bone];
      toModel(model, gLooking, s.pose);
    }
  }

  // What it says: its head's speech, else its own line.
  craft::Speech speech;
  const bool headed = s.faceGiven == 1 && craft::headSpeech(space, e.parent, speech);
  if (!headed && s.speaking == 1) {
    speech = craft::Speech();
    speech.speaking = 1;
    speech.level = s.loudness;
    speech.seed = s.sayName;
  }
  Vec3 other;
  const bool hasOther = speech.other != 0 && otherHeadAt(space, speech.other, other);

  const craft::Doing doing = doingOf(e, s);
  const Pose& drawn =
      craft::drawn(space, e, model, s.pose, s.restPose, s.craft, speech,
                   hasOther ? &other : nullptr, s.walker == 1 ? s.walk.hipHeight : 0, doing);

  const int parts = model.version() == 3 ? model.partCount() : 1;
  const i32 bias = std::clamp<i32>(props.integer("bias"_h, kDefaultBias), -32768, 32767);
  for (int part = 0; part < parts; ++part) {
    Instance* in = addInstance(frame);
    if (in == nullptr) continue;  // counted by the frame
    parts::modelPart(model, part, *in, arena, viewMode != 0);
    in->bones = parts::held(space, s.held, drawn).bones;
    in->bind = s.restPose.bones;
    in->boneCount = static_cast<u8>(std::min<int>(s.pose.count, kMaxBones));
    in->bias = static_cast<i16>(bias);
  }
}

bool characterBounds(const Space&, const Entity& e, Vec3& low, Vec3& high) {
  if (e.state == nullptr || e.kind != kCharacterKind) return false;
  const auto& s = *static_cast<const CharacterState*>(e.state);
  if (s.ready != 1 || s.shown == 0 || !characterCurrent(s)) return false;
  return parts::poseBounds(s.model, &s.pose, low, high);
}

}  // namespace vk
