// The suite's hooks for matches, recordings and replays: a due match game replaces the open
// scene, a sent scene is mirrored as a live replay or recorded on request, and a replay can be
// watched in place of running the open scene. The suite decides when each runs; the session,
// recorder and player themselves belong to the game pieces.
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/suite/suite.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kOpenExtra = 512;
constexpr u16 kBackOrStart = kPadB | kPadStart;
constexpr int kFadeIn = 5;
constexpr u64 kReplayLengthAt = 56;  // the replay header's u32 current length

u8 uneaseByte(i32 unease) {
  const i64 v = (i64{unease} * 255) >> 12;
  return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void Suite::endRecording(u16 flags) {
  if (openScene.recorder != &recorder) return;
  recorder.end(openScene, flags);
  openScene.recorder = nullptr;
}

// ---- The match ------------------------------------------------------------------------------

void Suite::matchWith(match::Session* given, void* memory, u64 size) {
  if (session != nullptr && session != given) {
    session->drop();
    matchPlaying = 0;
  }
  session = given;
  auto* bytes = static_cast<u8*>(memory);
  if (bytes != matchMemory || (bytes != nullptr && size != matchSize)) {
    matchMemory = bytes;
    matchSize = bytes != nullptr ? size : 0;
    matchCopy = 0;
  }
  matchWaited = 0;
  if (session == nullptr) matchHere = match::Here();
}

u32 Suite::matchStep() {
  if (session == nullptr) return 0;
  matchHere = session->here;
  // A session that let go of the scene since the last frame leaves it to the suite.
  if (matchPlaying != 0 && session->scene != &openScene) matchPlaying = 0;
  const match::Game* due = session->due();
  if (due == nullptr) {
    matchWaited = 0;
  } else if (!matchStart(static_cast<u32>(due->seed))) {
    matchWaited += 1;
    if (matchWaited > kMatchWaitMost) {
      session->skip();
      matchWaited = 0;
    }
  } else {
    matchWaited = 0;
  }
  // Not playing, the match goes on being confirmed, hashed and sampled all the same.
  return matchPlaying == 0 ? session->step() : 0;
}

bool Suite::matchStart(u32 sceneValue) {
  // 1. Only over a sent scene whose copy is kept, with no replay or timeline running. Without
  // a session there is no game to start.
  if (session == nullptr || sent == 0 || matchCopy == 0 || watching != 0 || timelineOn != 0 ||
      openArena == nullptr) {
    return false;
  }

  // 2. Whatever ran beside the scene ends.
  const Moment start = session->gameStart();
  leaving();
  session->drop();

  // 3-4. The kept copy, seeded by the game.
  openArena->reset(openStart);
  openScene.aspect = aspect;
  if (!openScene.load(*openArena, matchMemory, matchCopy, library, start, sceneValue, kOpenExtra)) {
    matchCopy = 0;
    session->skip();
    enter(place, clock);
    return true;
  }

  // 5. The rest of the memory holds the session's copies of the scene.
  openScene.worldState = &world;
  openScene.unease = 0;
  openScene.uneaseTicks = 0;
  openScene.quiet = 0;
  mirroring = 0;
  fade = 255;
  const u64 room = (matchCopy + 7) & ~u64{7};
  if (room < matchSize && session->play(openScene, matchMemory + room, matchSize - room)) {
    matchPlaying = 1;
  } else {
    session->skip();
  }
  return true;
}

// ---- Recording and mirroring ------------------------------------------------------------------

void Suite::record(void* memory, u64 size) {
  endRecording(2);
  recorder = replay::Recorder();
  recordMemory = static_cast<u8*>(memory);
  recordSize = memory != nullptr ? size : 0;
  recordUsed = 0;
  recordRequested = memory != nullptr && size != 0 ? 1 : 0;
}

u64 Suite::recorded() {
  recordRequested = 0;
  endRecording(1);
  return recordUsed + (recorder.buffer != nullptr ? recorder.end(openScene, 1) : 0);
}

void Suite::mirrorInto(void* memory, u64 size) {
  mirrorMemory = static_cast<u8*>(memory);
  mirrorSize = memory != nullptr ? size & ~u64{3} : 0;
  if (memory == nullptr) mirroring = 0;
}

const void* Suite::mirrored(u64& sceneLength, u64& replayOffset, u64& replayLength,
                            u32& count) const {
  if (mirroring == 0 || mirrorMemory == nullptr || openScene.recorder != &recorder ||
      mirrorOffset + kReplayLengthAt + 4 > mirrorSize) {
    return nullptr;
  }
  sceneLength = mirrorScene;
  replayOffset = mirrorOffset;
  replayLength = readU32(mirrorMemory + mirrorOffset + kReplayLengthAt);
  count = mirrorCount;
  return mirrorMemory;
}

// ---- Watching ---------------------------------------------------------------------------------

bool Suite::watch(const void* scene, u64 sceneSize, const void* replay, u64 replaySize, u8 flags,
                  u32 seed) {
  // 1. Whatever ran ends.
  leaving();
  recordRequested = 0;

  // 2. A replay of this very scene.
  if (!replayPlayer.open(replay, replaySize)) return false;
  if (replayPlayer.sceneHash != replay::sceneHash(scene, sceneSize) || openArena == nullptr) {
    return false;
  }

  // 3. The scene as the replay began it.
  openArena->reset(openStart);
  replayPlayer.screenAspect = (flags & 1) != 0 ? 1 : 0;
  openScene.aspect = (flags & 1) != 0 ? aspect : replayPlayer.aspect;
  const u32 used = (flags & 2) != 0 ? seed : replayPlayer.seed;
  if (!openScene.load(*openArena, scene, sceneSize, library, replayPlayer.start(), used,
                      kOpenExtra)) {
    enter(place, clock);
    return false;
  }
  openScene.sharedInputs = nullptr;

  // 4. No world but the replay's.
  leaveWorld();
  world.slotCount = 0;
  world.world.clear();
  world.saved.clear();
  coverPlace();
  watching = 1;
  watchingLive = 0;
  finished = 0;
  finishResult = 0;
  ticksPerStep = 1;
  watchedHead = 0;
  watchedCount = 0;
  return true;
}

bool Suite::watchLive(const void* scene, u64 sceneSize, const void* replay, u64 replaySize) {
  if (!watch(scene, sceneSize, replay, replaySize, 0, 0)) return false;
  watchingLive = 1;
  return true;
}

void Suite::watchGrown(u64 replaySize) {
  if (watching != 0 && watchingLive != 0) replayPlayer.extend(replaySize);
}

void Suite::unwatch() {
  if (watching == 0) return;
  watching = 0;
  back();
}

void Suite::keepWatched(const PressMessage& press, u32 tick) {
  if (watchedCount == kWatchedPresses) {
    watchedHead = (watchedHead + 1) % kWatchedPresses;
    watchedCount -= 1;
  }
  const int at = (watchedHead + watchedCount) % kWatchedPresses;
  watchedPresses[at] = press;
  watchedTicks[at] = tick;
  watchedCount += 1;
}

bool Suite::watched(PressMessage& out, u32* tick) {
  if (watchedCount <= 0) return false;
  out = watchedPresses[watchedHead];
  if (tick != nullptr) *tick = watchedTicks[watchedHead];
  watchedHead = (watchedHead + 1) % kWatchedPresses;
  watchedCount -= 1;
  return true;
}

int Suite::watchTicks() const {
  if (watchingLive != 0) {
    const i64 lead = i64{replayPlayer.lastTick} - openScene.tick;
    if (lead < 4) return 1;
    return lead < kMostCatchUp ? static_cast<int>(lead) : kMostCatchUp;
  }
  return ticksPerStep < 1 ? 0 : ticksPerStep;
}

void Suite::stepWatching(const Pad& pad, const Moment& now) {
  // 1. The clock and the buttons: B or start leave the replay.
  clock = now;
  ticks += 1;
  const u16 held = static_cast<u16>(pad.buttons | keyButtons());
  if (chatBox.shown != 0) {
    heldBefore = held;
    chatStep(now);
  } else {
    const u16 pressed = static_cast<u16>(held & ~heldBefore);
    heldBefore = held;
    chatStep(now);
    if ((pressed & kBackOrStart) != 0) {
      watching = 0;
      back();
      return;
    }
  }

  // 2.
  fade = static_cast<i16>(fade + kFadeIn > 255 ? 255 : fade + kFadeIn);

  // 3. A wall steps beside the replay, fading with no players, once the wall is built.

  // 4-5. The replay's ticks.
  const int n = watchTicks();
  for (int i = 0; i < n && finished == 0; ++i) {
    if (replayPlayer.screenAspect != 0) openScene.aspect = aspect;
    if (watchingLive != 0 && replayPlayer.ended == 0 && openScene.tick >= replayPlayer.lastTick)
      break;
    Pad tickPad;
    u16 buttons = 0;
    if (!replayPlayer.before(openScene, tickPad, buttons)) {
      finished = 1;
      finishResult = replayPlayer.finish(openScene) ? 1 : 0;
      break;
    }
    keepForBlend();
    openScene.step(tickPad, buttons, replay::clockAt(replayPlayer.start(), openScene.tick + 1));
    collectMusic(openScene);
    // Presses are told, never followed or sent.
    const Space::Outgoing out = openScene.outgoing;
    if (out.entity == 0) continue;
    const Entity* e = openScene.find(out.entity);
    if (e != nullptr && e->props.name("link"_h, 0) != 0) continue;
    PressMessage press;
    press.entity = out.entity;
    press.action = out.action;
    press.count = out.count;
    press.values[0] = out.values[0];
    press.values[1] = out.values[1];
    keepWatched(press, openScene.tick);
  }

  // 6. The level bytes, faded.
  levels[0] = openScene.fire;
  levels[1] = openScene.wind;
  levels[2] = openScene.crickets;
  levels[3] = openScene.purr;
  levels[4] = uneaseByte(openScene.unease);
  fadeLevels();
}

}  // namespace vk
