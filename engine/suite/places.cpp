// The suite's places and the moves between them: entering a place or a built-in scene, going
// by name with a history of where the screen was, jumping, going home and going back. The
// tick, the received records and the menu call them.
#include <new>

#include "engine/core/hash.h"
#include "engine/suite/built_in.h"
#include "engine/suite/suite.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kPlacesOpenExtra = 512;

// The name words of places 0 to 5, by which `enter` names the open scene.
constexpr u32 names[] = {"hearth"_h, "tuxedo"_h, "night"_h, "home"_h, "pair"_h, "wall"_h};

}  // namespace

void Suite::emptyOpen() {
  openScene.~Space();
  new (&openScene) Space();
}

void Suite::intoScene(Space& s) const {
  s.unease = unease;
  s.uneaseTicks = disturbance;
}

bool Suite::loadNamed(u32 name, const Moment& moment) {
  if (openArena == nullptr) return false;
  openArena->reset(openStart);
  u64 size = 0;
  const void* bytes = builtIn(name, size);
  if (bytes == nullptr) return false;
  if (!openScene.load(*openArena, bytes, size, library, moment, openSeed(), kPlacesOpenExtra)) {
    return false;
  }
  place = nextPlace = kElsewhere;
  sent = 1;
  openName = name;
  intoScene(openScene);
  return true;
}

void Suite::enter(int target, const Moment& moment) {
  // 1. Whatever ran beside the old scene ends with it.
  leaving();
  leaveWorld();

  // 2-3. A built-in scene by name, or the home scene in place of a missing wall.
  if (target == kWall && wall == nullptr) {
    if (homeScene != 0) {
      namedScene = homeScene;
      target = kElsewhere;
    } else {
      target = kHome;
    }
  }
  if (target == kElsewhere) {
    if (loadNamed(namedScene, moment)) return;
    target = wall != nullptr ? kWall : kHome;
  }
  if (target < 0 || target >= kElsewhere) target = kHome;

  // 4. One of the fixed places.
  place = nextPlace = static_cast<u8>(target);
  sent = 0;
  openName = names[target];
  if (openArena != nullptr) openArena->reset(openStart);
  if (target == kWall) {
    emptyOpen();
    return;
  }
  u64 size = 0;
  const void* bytes = scene(target, size);
  if (openArena == nullptr || bytes == nullptr ||
      !openScene.load(*openArena, bytes, size, library, moment, openSeed(), kPlacesOpenExtra)) {
    emptyOpen();
  }
  intoScene(openScene);
}

bool Suite::go(u32 name) {
  // 1. The world's slot words come first: the visit moves at the next tick, and a later ask
  // before then replaces this one.
  const int listed =
      world.slotCount < WorldState::kMaxScenes ? world.slotCount : WorldState::kMaxScenes;
  for (int i = 0; i < listed; ++i) {
    if (world.slots[i] == name && name != 0) {
      world.goTo = name;
      return true;
    }
  }
  // 2. "previous" goes back through the history, or home.
  const bool previous = name == "previous"_h;
  u32 target = name;
  if (previous) {
    if (historyCount > 0) {
      target = history[historyCount - 1];
    } else {
      target = wall != nullptr || homeScene != 0 ? "wall"_h : "home"_h;
    }
  }

  // 3. The target's place.
  const int at = placeOf(target);
  if (at < 0) return false;

  // 4. The history.
  if (!previous) {
    if (openName != 0 && openName != target) {
      if (historyCount >= kHistory) {
        for (int i = 1; i < kHistory; ++i) history[i - 1] = history[i];
        historyCount = kHistory - 1;
      }
      history[historyCount++] = openName;
    }
  } else if (historyCount > 0) {
    historyCount -= 1;
  }

  // 5. Where to fade over to; a sent scene over the place itself goes at once.
  if (at == kHome || at == kWall) historyCount = 0;
  nextPlace = static_cast<u8>(at);
  namedScene = target;
  if (at != kElsewhere && at == place && sent != 0) {
    enter(at, clock);
    fade = 0;
  }
  return true;
}

void Suite::jump(int target) {
  target = target < 0 ? 0 : target > kWall ? kWall : target;
  nextPlace = static_cast<u8>(target);
  enter(target, clock);
  fade = 255;
}

int Suite::homeTarget() {
  if (wall != nullptr) return kWall;
  if (homeScene != 0) {
    namedScene = homeScene;
    return kElsewhere;
  }
  return kHome;
}

void Suite::home() {
  const int target = homeTarget();
  if (sent != 0) {
    enter(target, clock);
    fade = 0;
  } else if (place != target) {
    nextPlace = static_cast<u8>(target);
  }
}

int Suite::backTo() {
  return homeTarget();
}

void Suite::back() {
  // 1. The wall itself has nowhere to go back to.
  if (wallMode()) return;

  // 2. The scene's own "links" may say where back goes, or press something.
  const Entity* links = openScene.firstOf("links"_h);
  const u32 to = links != nullptr ? links->props.name("back"_h, 0) : 0;
  if (to != 0) {
    if (to == "leave"_h) return;
    const Entity* e = sent != 0 ? openScene.find(to) : nullptr;
    const u32 action = e != nullptr && e->live != 0 ? e->props.name("action"_h, 0) : 0;
    if (action != 0) {
      openScene.pressFrom(to);
      PressMessage press;
      press.entity = to;
      press.action = action;
      queuePress(press, openScene.tick);
      return;
    }
    if (go(to)) return;
  }

  // 3. A home scene hears that the screen goes back to its start.
  if (homeScene != 0 && wall == nullptr) {
    PressMessage press;
    press.entity = "start"_h;
    press.action = "nav-start"_h;
    queuePress(press, openScene.tick);
    if (place == kElsewhere && openName == homeScene) return;
  }

  // 4. Home.
  const int target = homeTarget();
  if (sent != 0 && place != kElsewhere) {
    enter(target, clock);
    fade = 0;
    return;
  }
  if (place == kHome && sent == 0 && homeScene == 0 && wall == nullptr) return;
  nextPlace = static_cast<u8>(target);
  historyCount = 0;
}

void Suite::leaving() {
  clearViews();
  endRecording(2);
  watching = 0;
  timelineOn = 0;
  if (matchPlaying != 0 && session != nullptr) session->drop();
  matchPlaying = 0;
}

}  // namespace vk
