// The replay recorder a scene may carry, and the replay clock. The scene tells the recorder
// of every change made from outside it before the change is made; recording itself is
// built with the replays, so for now the recorder keeps only its start moment. The scene hash
// names a compiled scene in replays and in a world's list of scenes.
#pragma once

#include "engine/core/calendar.h"
#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Pad;
struct Prop;
struct WorldState;

namespace replay {

struct Recorder {
  Moment start;  // the tick's moment while recording is made from it

  // A whole "VKO1" message about to be applied.
  void ops(const Space& scene, const void* message, u64 total);
  // A direct property change: op 2 set (text and names), op 5 append.
  void prop(const Space& scene, u8 op, u32 id, const Prop& record);
  void press(const Space& scene, u32 id);
  void calm(const Space& scene);
  // A tick about to run, at whatever depth.
  void step(const Space& scene, const Pad& pad, u16 pressed);
  // A world visit went on to the scene `sceneId`.
  void went(const Space& scene, u32 sceneId);
  // Finishes the recording; its length in bytes, 0 while nothing is recorded.
  u64 end(const Space& scene, u16 endFlags);
  // The world state at a visit's turn: 3 a world scene was entered, 4 saved values arrived.
  void world(const Space& scene, u8 subCode, const WorldState& state);
};

// FNV-1a 64 of a compiled scene: a "VKS1" scene of 20 bytes or more is hashed only over the
// length it states (at most what is given), so bytes kept behind it do not change it.
u64 sceneHash(const void* bytes, u64 size);

// The start moment advanced by 60 Hz ticks through seconds, minutes, hours and calendar
// days, then resolved: replays and the timeline see the same sky on every run.
Moment clockAt(const Moment& start, u32 ticks);

}  // namespace replay
}  // namespace vk
