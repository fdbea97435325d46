// What a character makes of a model: any bytes that open as a model have their legs, clips,
// stride speeds, stride phases and acting body found, and their clips sampled while mixed.
#include "engine/characters/character.h"
#include "engine/characters/craft.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vk::LocalPose rest, local;
  static vk::Pose restModel;
  static vk::Walk walk;
  static vk::craft::State craft;
  vk::Model m;
  if (!m.open(data, size) || m.boneCount() == 0) return 0;
  vk::restLocal(m, rest);
  vk::toModel(m, rest, restModel);
  walk = vk::Walk();
  walk.find(m, rest, restModel);
  const vk::i32 walkClip = vk::clipNamed(m, vk::fnv1a("walk"));
  const vk::i32 runClip = vk::clipNamed(m, vk::fnv1a("run"));
  vk::strideSpeed(m, walk, walkClip);
  vk::strideSpeed(m, walk, runClip);
  vk::forwardAt(m, walk, walkClip);
  vk::forwardAt(m, walk, runClip);
  vk::Playing playing;
  playing.clip = walkClip >= 0 ? walkClip : 0;
  playing.mixClip = m.animCount() - 1;
  playing.mix = 2048;
  playing.time = static_cast<vk::Num>(size * 1531);
  playing.mixPhase = 1000;
  vk::samplePlaying(m, playing, local);
  playing.once = 1;
  vk::samplePlaying(m, playing, local);
  craft = vk::craft::State();
  vk::craft::find(m, restModel, vk::Props(), craft);
  return 0;
}
