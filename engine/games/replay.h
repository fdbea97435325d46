// The replay recorder a scene may carry, the replay player, the match session and the replay
// clock. The scene tells the recorder of every change made from outside it before the change
// is made. Recording, playing replays and matches are built with the game pieces: until then
// this build cannot record (`Recorder::begin` is false), opens no replay and plays no match,
// and the suite's hooks stay idle. The scene hash names a compiled scene in replays and in a
// world's list of scenes.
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
  Moment start;          // the tick's moment while recording is made from it
  u8* buffer = nullptr;  // null while nothing is recorded
  u64 capacity = 0;
  u64 length = 0;
  u32 flags = 0;  // added to the end flags; bit 3 assets or references arrived
  u8 ended = 0;

  // Starts a replay of the scene in a 4-aligned buffer of at least 124 bytes; false when it
  // cannot, as in this build always.
  bool begin(void* buffer, u64 size, const void* scene, u64 sceneSize, u32 seed,
             const Moment& moment, const Space& space);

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
  // Finishes the recording; its length in bytes, 0 while nothing is recorded, the same
  // length again once ended.
  u64 end(const Space& scene, u16 endFlags);
  // The world state at a visit's turn: 3 a world scene was entered, 4 saved values arrived.
  void world(const Space& scene, u8 subCode, const WorldState& state);
};

// Plays a replay back into a scene, tick by tick.
struct Player {
  u64 sceneHash = 0;  // of the scene the replay was made from
  u32 seed = 0;
  i32 aspect = 7282;
  u32 lastTick = 0;     // the last tick written so far
  u8 ended = 0;         // the writing has ended
  u8 screenAspect = 0;  // the suite draws at the screen's aspect, not the replay's

  // False when the bytes are no replay this build can play, as in this build always.
  bool open(const void* bytes, u64 size);
  Moment start() const;
  // More of a live replay has been written.
  void extend(u64 size);
  // The tick's pad and buttons, after feeding the scene the tick's records; false at the end.
  bool before(Space& scene, Pad& pad, u16& buttons);
  // Whether the scene's state at the end matches the replay's.
  bool finish(Space& scene);
  // A world event: its blob goes to the scene's world state.
  void worldEvent(Space& scene, u8 subCode);
};

// FNV-1a 64 of a compiled scene: a "VKS1" scene of 20 bytes or more is hashed only over the
// length it states (at most what is given), so bytes kept behind it do not change it.
u64 sceneHash(const void* bytes, u64 size);

// The start moment advanced by 60 Hz ticks through seconds, minutes, hours and calendar
// days, then resolved: replays and the timeline see the same sky on every run.
Moment clockAt(const Moment& start, u32 ticks);

}  // namespace replay

namespace match {

// A game queued to start: its scene value seeds the game's scene.
struct Game {
  u32 scene = 0;
};

// A rollback match between screens. The suite binds one and steps it; while a game plays the
// session steps the bound scene itself.
struct Session {
  u16 localPlayer = 0;     // this screen's player slot
  Space* scene = nullptr;  // the bound scene; null once the session lets go of it
  u32 skipped = 0;         // due games dropped unplayed

  void drop();
  // The game that starts right after the confirmed tick, or null.
  const Game* due() const;
  Moment gameStart() const;
  // Binds the scene and memory for its copies; false when it cannot, as in this build always.
  bool play(Space& scene, u8* memory, u64 size);
  void skip();
  void step();
};

}  // namespace match
}  // namespace vk
