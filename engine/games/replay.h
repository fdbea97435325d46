// Replays: the record of one scene running on one screen. A replay holds no pictures, only
// what reached the scene from outside its own step (the pad, touch, players, screen fields,
// operations, presses, calms and world states) and a state hash every 240 ticks, so that
// loading the same scene with the same seed and moment and feeding the records back tick by
// tick gives the same scene again. The recorder writes into a buffer its owner gives; the
// player reads one, bounding every read by the buffer.
#pragma once

#include "engine/core/calendar.h"
#include "engine/core/fixed.h"
#include "engine/core/space.h"

namespace vk {

struct Prop;
struct WorldState;

namespace replay {

constexpr u64 kHeaderBytes = 60;
constexpr u64 kSmallestBuffer = 124;   // a header, the first tick's records and room to end
constexpr u64 kRecordRoom = 38;        // every record's start plus this must fit
constexpr u32 kHashEvery = 240;        // ticks between state-hash events
constexpr u64 kHearingBytes = 40;      // the two hearing records a scene reads
constexpr u64 kMostPropBytes = 65495;  // value bytes of a recordable property change, exclusive

// End flags of the header.
constexpr u16 kEndStopped = 1;
constexpr u16 kEndReplaced = 2;
constexpr u16 kEndFull = 4;
constexpr u16 kEndAssets = 8;
constexpr u16 kEndWent = 16;

// Record kinds, in the lead byte's top three bits.
enum RecordKind : u8 {
  kButtons = 0,
  kLeftStick = 1,
  kPressed = 2,
  kField = 3,
  kOps = 4,
  kEvent = 5,
  kRightStick = 6,
  kTriggers = 7,
};
// Scene-field sub-codes; bit 7 marks one written at a tick boundary.
enum FieldCode : u8 {
  kFieldAspect = 0,
  kFieldUnease = 1,
  kFieldHushed = 2,
  kFieldMicrophone = 3,
  kFieldPlaying = 4,
  kFieldHere = 5,
};
constexpr u8 kAtBoundary = 128;
// Event sub-codes.
enum EventCode : u8 {
  kCalm = 0,
  kPress = 1,
  kStateHash = 2,
  kWorldEntered = 3,
  kWorldMessage = 4,
  kWent = 5,
  kTouch = 6,
  kPlayer = 7,
  kLook = 8,
};

// One hearing record as the host reports it: 40 shared bytes hold two.
struct Hearing {
  u8 valid = 0;
  i32 level = 0, bass = 0, mid = 0, treble = 0;
  bool operator==(const Hearing&) const = default;
};

// The screen fields a scene is given before each tick.
struct Fields {
  Num aspect = 0;
  i32 unease = 0;
  i32 uneaseTicks = 0;
  u8 hushed = 0;
  u8 screen = 0;
  u8 team = 0;
  Hearing hearing[2];  // microphone, then what the screen plays
};

struct Inputs {
  // The 16 player slots, laid out as the scene's.
  struct Players {
    PlayerSlot slots[Space::kMaxPlayers];
    Players();
  };
};

// Writes a replay of a scene into its owner's buffer; never allocates. Every writer does
// nothing while idle, ended or full.
struct Recorder {
  Moment start;          // the tick's moment while recording is made from it
  u8* buffer = nullptr;  // null while nothing is recorded
  u64 capacity = 0;
  u64 length = 0;  // the write position
  u16 flags = 0;   // added to the end flags; bit 3 assets or references arrived
  u8 ended = 0;
  u8 full = 0;
  u8 predicted = 0;  // this tick's unease prediction is made
  u32 lastTick = 0;  // of the last record written

  // What was last written.
  Pad pad;
  Touch touch;
  Inputs::Players players;
  Fields written;
  u16 previousButtons = 0;

  // Starts a replay of the scene in a 4-aligned buffer of at least 124 bytes; false, leaving
  // the recorder idle, when it cannot.
  bool begin(void* buffer, u64 size, const void* scene, u64 sceneSize, u32 seed,
             const Moment& moment, const Space& space);
  // True when n more bytes fit; otherwise the recorder is full.
  bool room(u64 n);
  void varint(u32 value);
  void word(u32 value);
  // The lead byte (and delta varint) of a record of that tick; false when it does not fit.
  bool record(u32 tick, u8 kind);
  // The scene-field records that changed.
  void fields(const Space& scene, bool atBoundary);
  // A tick about to run, at whatever depth.
  void step(const Space& scene, const Pad& pad, u16 pressed);
  // A whole "VKO1" message about to be applied.
  void ops(const Space& scene, const void* message, u64 total);
  // A direct property change as a one-operation message: op 2 set, op 5 append.
  void prop(const Space& scene, u8 op, u32 id, const Prop& record);
  void press(const Space& scene, u32 id);
  void calm(const Space& scene);
  // The world state at a visit's turn: 3 a world scene was entered, 4 saved values arrived.
  void world(const Space& scene, u8 subCode, const WorldState& state);
  // A world visit went on to the scene `sceneId`.
  void went(const Space& scene, u32 sceneId);
  // Finishes the recording; its length in bytes, 0 while nothing is recorded, the same
  // length again once ended.
  u64 end(const Space& scene, u16 endFlags);

 private:
  bool event(const Space& scene, u8 subCode, u64 need);
  void bytes(const void* from, u64 n);
  void zerosTo4();
};

// Plays a replay back into a scene, tick by tick. It only reads; the file may still grow.
struct Player {
  // From the header, for the suite.
  u64 sceneHash = 0;  // of the scene the replay was made from
  u32 seed = 0;
  i32 aspect = 7282;  // the screen's aspect when recording began
  u32 lastTick = 0;   // the last tick written so far
  u32 finalHash = 0;  // 0 until the recording ended whole
  u16 endFlags = 0;
  u8 ended = 0;         // the writing has ended
  u8 screenAspect = 0;  // keep the screen's own aspect, not the replay's

  // The file.
  const u8* file = nullptr;
  u64 size = 0;  // the header's total length
  u64 position = 0;
  u8 failed = 0;
  Moment moment;  // the start

  // The inputs, each at its last recorded value.
  Pad pad;  // buttons and axes; the look values last one tick
  Touch touch;
  Inputs::Players players;
  Fields current;
  u8 hearing[kHearingBytes] = {};  // as the scene reads them
  u16 previousButtons = 0;

  // The record cursor.
  u32 cursorTick = 0;  // of the last record taken
  u32 peekTick = 0;
  u8 peekKind = 0;
  u8 waiting = 0;
  u8 predicted = 0;

  u32 firstDiffering = 0;  // the first tick whose state hash differed, 0 none
  u32 wentTo = 0;          // the world id of the last went event

  // False, holding no file, when the bytes are no replay.
  bool open(const void* bytes, u64 size);
  Moment start() const;
  // More of a live replay has been written.
  void extend(u64 size);
  u32 varint();
  u32 word();
  // The next record's tick and kind, without taking it.
  bool next(u32& tick, u8& kind);
  void predict(Space& scene);
  void apply(Space& scene);
  // The tick's pad and pressed bits, after feeding the scene the tick's records; false at the
  // end, without a file, or when the file is broken.
  bool before(Space& scene, Pad& pad, u16& pressed);
  // A world event: its blob goes to the scene's world state.
  void worldEvent(Space& scene, u8 subCode);
  // A player-slot event into the slots, or only past it when none are given.
  void readPlayer(Inputs::Players* slots);
  // The world state of the last world-entered event read.
  static const WorldState& worldIn();
  // Runs out the file; whether the scene ended in the recorded state.
  bool finish(Space& scene);

 private:
  u8 byte();
  void skip(u64 n);
  // The scene field after its sub-code; false when the code is none.
  bool field(u8 code);
  void take() {
    waiting = 0;
    cursorTick = peekTick;
  }
  // An operations record after its lead byte: applied to the scene.
  void opsRecord(Space& scene);
  // An event after its sub-code; `feeding` while a tick is fed, not while the file runs out.
  void eventRecord(Space& scene, u8 code, u32 tick, bool feeding);
};

// FNV-1a 64 of a compiled scene: a "VKS1" scene of 20 bytes or more is hashed only over the
// length it states (at most what is given), so bytes kept behind it do not change it.
u64 sceneHash(const void* bytes, u64 size);

// FNV-1a 32 of what a scene is: its tick, every live entity's id, kind, parent and property
// records, and a bound world's two value areas and arrived flag. Seeds, kind states and dead
// entities are left out, so it is the same wherever the same records were applied.
u32 stateHash(const Space& scene);

// The start moment advanced by 60 Hz ticks through seconds, minutes, hours and calendar
// days, then resolved: replays and the timeline see the same sky on every run.
Moment clockAt(const Moment& start, u32 ticks);

}  // namespace replay

}  // namespace vk
