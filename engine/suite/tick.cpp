// The suite's 60 Hz tick, in its fixed order, and what it leaves for the shell: presses,
// notes, spoken lines, cues, the five level bytes, the volume, an unmatched go target and the
// open scene's controls description. The shell steps it and collects these after each step.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kStartHold = 60;  // ticks: a second of start held leaves a scene that holds all
constexpr int kTickFadeIn = 5;
constexpr int kFadeOut = 7;

u8 larger(u8 a, u8 b) {
  return a > b ? a : b;
}

u8 levelByte(i64 v) {
  return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Whether a text holds something other than blanks.
bool blank(const char* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  }
  return true;
}

bool openPlace(int place) {
  return place == Suite::kHearth || place == Suite::kTuxedo || place == Suite::kNight ||
         place == Suite::kElsewhere;
}

}  // namespace

void Suite::step(const Pad& given, const Moment& now) {
  // 1-2. Shortfalls, the pad and the live views.
  countShort();
  Pad pad = given;
  stepViews(now);

  // 3-4. A bound match, then a watched replay, which runs the rest of the tick itself.
  matchStep();
  if (watching != 0) {
    stepWatching(pad, now);
    return;
  }

  // 5. The clock.
  clock = now;
  ticks += 1;

  // 6. The world visit and the fingers' pad.
  if (watching == 0) worldStep();
  holdFingers();

  // 7. The gestures reach a sent scene while the chat is closed; a match game sees none.
  openScene.touch = sent != 0 && chatBox.shown == 0 ? gestures.step() : Touch();
  if (matchPlaying != 0) openScene.touch = Touch();

  // 8. The finger pad, unless the screen is a controller, and the keys' stick join the pad.
  if (controllerMode == 0) {
    pad.buttons |= fingerPad.buttons;
    if (fingerPad.leftX != 0 || fingerPad.leftY != 0) {
      pad.leftX = fingerPad.leftX;
      pad.leftY = fingerPad.leftY;
    }
    if (fingerPad.rightX != 0 || fingerPad.rightY != 0) {
      pad.rightX = fingerPad.rightX;
      pad.rightY = fingerPad.rightY;
    }
    pad.leftTrigger = larger(pad.leftTrigger, fingerPad.leftTrigger);
    pad.rightTrigger = larger(pad.rightTrigger, fingerPad.rightTrigger);
  }
  keyStick(pad);

  // 9. Held and newly pressed buttons.
  const u16 held = static_cast<u16>(pad.buttons | keyButtons());
  const u16 pressed = static_cast<u16>(held & ~heldBefore);
  heldBefore = held;

  // 10. The overlays take the buttons before the scenes do.
  u16 sceneHeld = 0, scenePressed = 0;
  if (chatBox.shown == 0) {
    const bool used = menuKeys(pressed);
    if (!used && menuBand.shown == 0 && chatBox.shown == 0) {
      sceneHeld = held;
      scenePressed = pressed;
    }
  }

  // 11.
  chatStep(now);
  menuStep(now);

  // 12. Whether the scene the pad goes to takes every button.
  const bool isSettled = settled();
  const Space* padScene = wallMode()                      ? heard()
                          : sent != 0 || openPlace(place) ? &openScene
                                                          : nullptr;
  holds = isSettled && padScene != nullptr && controls::holds(*padScene) ? 1 : 0;

  // 13. Start held for a second leaves such a scene, once.
  // The count stops past the second, so a start held for ever never wraps it.
  startHeld = (held & kPadStart) == 0 ? 0 : startHeld <= kStartHold ? startHeld + 1 : startHeld;
  if (startHeld == kStartHold && holds != 0) {
    if (wall != nullptr && wallMode()) {
      wall->close();
    } else {
      back();
    }
  }

  // 14. Back.
  if (holds == 0 && settled() && (scenePressed & (kPadB | kPadStart)) != 0) back();

  // 15. The scene's links to the left and right, unless its arrows move among its buttons.
  const bool worldLinks = place >= kHome && place <= kWall && sent != 0 && world.slotCount != 0;
  if (settled() && (openPlace(place) || worldLinks) && openScene.padMoved == 0 &&
      openScene.hasButtons == 0) {
    const Entity* links = openScene.firstOf("links"_h);
    if (links != nullptr) {
      const u32 right = links->props.name("right"_h, 0);
      const u32 left = links->props.name("left"_h, 0);
      if ((scenePressed & kPadRight) != 0) {
        go(right);
      } else if ((scenePressed & kPadLeft) != 0) {
        go(left);
      }
    }
  }

  // 16. The fade over to the next place.
  if (settled()) {
    fade = static_cast<i16>(fade + kTickFadeIn > 255 ? 255 : fade + kTickFadeIn);
  } else {
    fade = static_cast<i16>(fade - kFadeOut);
    if (fade <= 0) {
      fade = 0;
      enter(nextPlace, now);
    }
  }

  // 17. D disturbs the places that can be disturbed.
  const bool disturbable = place != kHome && place != kPair;
  if ((scenePressed & kPadD) != 0 && disturbable && holds == 0 && disturbance <= 0) {
    disturbance = kDisturbance;
  }

  // 18. Unease, and calm once the disturbance ends.
  bool calming = false;
  if (disturbance > 0) {
    disturbance -= 1;
    unease = uneaseLevel(disturbance);
    calming = disturbance == 0;
  }

  // 19. The wall, whenever there is one; in wall mode it alone has the buttons.
  const bool steady = settled();
  const bool walled = wall != nullptr && wallMode();
  if (wall != nullptr) {
    const bool browsing = walled && steady;
    wall->unease = unease;
    wall->uneaseTicks = disturbance;
    wall->quiet = browsing && fade == 255 ? 0 : 1;
    if (calming) wall->calm();
    wall->hearing = shared;
    wall->players = browsing ? players : nullptr;
    wall->playerSlot = localPlayer;
    Pad wallPad;
    if (browsing) {
      wallPad = pad;
      wallPad.buttons = sceneHeld;
    }
    wall->step(wallPad, browsing ? scenePressed : 0, now, aspect);
    if (walled) {
      PressMessage press;
      while (wall->pressed(press)) queuePress(press, ticks);
      Space* heardTile = heard();
      if (heardTile != nullptr) collectMusic(*heardTile);
      for (int i = 0; i < 4; ++i) levels[i] = wall->levels[i];
      levels[4] = levelByte((i64{unease} * 255) >> 12);
    }
  }

  // 20. Outside wall mode, the open scene, with the players round the screen: under the timeline
  // only when it takes the pad; while a match game plays the session steps it.
  bool stepped = !walled && openScene.arena != nullptr;
  if (stepped && matchPlaying != 0 && session != nullptr) {
    openScene.aspect = aspect;
    session->step();
    if (session->scene != &openScene) matchPlaying = 0;
    collectMusic(openScene);
  } else if (stepped) {
    const bool withPlayers = timelineOn == 0 || takesPad();
    for (int i = 0; i < Space::kMaxPlayers; ++i) {
      PlayerSlot& to = openScene.players[i];
      const PlayerSlot& from = players[i];
      to = PlayerSlot();
      if (from.in == 0 || !withPlayers) continue;
      to.pad = from.pad;
      to.in = from.in;
      to.screen = from.screen;
      to.team = from.team;
      std::memcpy(to.name, from.name, PlayerSlot::kNameBytes - 1);
      to.name[PlayerSlot::kNameBytes - 1] = 0;
    }
    openScene.localPlayer = localPlayer;
    Pad scenePad = pad;
    scenePad.buttons = sceneHeld;
    if (timelineOn != 0) {
      stepped = timedStep(scenePad, steady ? scenePressed : 0);
      // A paused scene makes no music, but a MIDI clock the screen leads must hear it stop.
      if (timelineOn != 0 && timelinePlaying == 0 && midiClock == 1 && musicSpace() == &openScene) {
        collectMusic(openScene);
      }
    } else {
      openScene.unease = unease;
      openScene.uneaseTicks = disturbance;
      openScene.quiet = steady && fade == 255 ? 0 : 1;
      if (calming) openScene.calm();
      openScene.sharedInputs = shared;
      openScene.aspect = aspect;
      keepForBlend();
      openScene.step(scenePad, steady ? scenePressed : 0, now);
      if (musicSpace() == &openScene) collectMusic(openScene);
    }
  }

  // 21. The scene's press, and where it asked to go.
  if (stepped) {
    const Space::Outgoing out = openScene.outgoing;
    if (out.entity != 0) {
      const Entity* e = openScene.find(out.entity);
      const u32 link = e != nullptr ? e->props.name("link"_h, 0) : 0;
      if (link != 0) {
        go(link);
      } else if (sent != 0) {
        PressMessage press;
        press.entity = out.entity;
        press.action = out.action;
        press.count = out.count;
        press.values[0] = out.values[0];
        press.values[1] = out.values[1];
        queuePress(press, openScene.tick);
      }
    }
    const u32 request = openScene.goRequest;
    if (request != 0 && !go(request)) goTarget = request;
  }

  // 22. The level bytes, outside wall mode; under the timeline no unease, and silence while
  // it is paused.
  if (!walled) {
    const bool quietTimeline = timelineOn != 0 && timelinePlaying == 0;
    levels[0] = quietTimeline ? 0 : openScene.fire;
    levels[1] = quietTimeline ? 0 : openScene.wind;
    levels[2] = quietTimeline ? 0 : openScene.crickets;
    levels[3] = quietTimeline ? 0 : openScene.purr;
    levels[4] = timelineOn != 0 ? 0 : levelByte((i64{unease} * 255) >> 12);
  }

  // 23. The first four fade with the place.
  fadeLevels();

  // 24.
  describePlaying();
}

void Suite::fadeLevels() {
  const i64 f = i64{fade < 0 ? 0 : fade} * kOne / 255;
  for (int i = 0; i < 4; ++i) levels[i] = levelByte((levels[i] * f) >> 12);
}

void Suite::queuePress(const PressMessage& press, u32 tick) {
  const int at = pressCount < kMaxPresses ? pressCount++ : kMaxPresses - 1;
  presses[at] = press;
  pressTicks[at] = tick;
}

bool Suite::takePress(PressMessage& out) {
  u32 tick = 0;
  return takePress(out, tick);
}

bool Suite::takePress(PressMessage& out, u32& tick) {
  if (pressCount <= 0) return false;
  out = presses[0];
  tick = pressTicks[0];
  for (int i = 1; i < pressCount; ++i) {
    presses[i - 1] = presses[i];
    pressTicks[i - 1] = pressTicks[i];
  }
  pressCount -= 1;
  return true;
}

Space* Suite::heard() {
  if (watching != 0) return nullptr;
  if (wallMode()) return wall != nullptr ? wall->running(wall->open) : nullptr;
  return openScene.arena != nullptr ? &openScene : nullptr;
}

bool Suite::note(Note& out) {
  if (wallMode()) return wall != nullptr && wall->note(out);
  Space* s = heard();
  if (s == nullptr || s->noteCount <= 0) return false;
  out = s->notes[--s->noteCount];
  return true;
}

bool Suite::saying(Saying& out) {
  Space* s = heard();
  if (s == nullptr || s->sayingCount <= 0) return false;
  out = s->sayings[--s->sayingCount];
  return true;
}

bool Suite::cue(Cue& out) {
  Space* s = heard();
  if (s == nullptr || s->cueCount <= 0) return false;
  out = s->cues[--s->cueCount];
  return true;
}

void Suite::louder(int thousandths) {
  const i64 v = i64{volume} + i64{thousandths} * kOne / 1000;
  volume = static_cast<i32>(v < 0 ? 0 : v > kOne ? kOne : v);
  muted = 0;
}

bool Suite::listening(Listening& out) {
  // 1. The heard scene: the place decides once settled or fully shown.
  out = Listening();
  const Space* s = nullptr;
  if (fade == 255 || settled()) {
    if (wallMode()) {
      s = wall != nullptr ? wall->running(wall->open) : nullptr;
    } else if (openScene.arena != nullptr) {
      s = &openScene;
    }
  }

  // 2. Its first visible station or media that has something to play.
  if (s != nullptr) {
    for (i32 i = 0; i < s->count; ++i) {
      const Entity& e = s->slots[i];
      if (e.live == 0 || (e.kind != "station"_h && e.kind != "media"_h)) continue;
      if (e.props.integer("hidden"_h, 0) != 0) continue;
      if (e.kind == "station"_h) {
        out.station = e.props.text("station"_h);
        if (out.station == nullptr) continue;
      } else {
        const char* media = e.props.text("media"_h);
        out.source = e.props.text("src"_h);
        if (media == nullptr || out.source == nullptr) {
          out.source = nullptr;
          continue;
        }
        out.loop = e.props.integer("loop"_h, 1) != 0 ? 1 : 0;
      }
      const Num v = e.props.num("volume"_h, kOne);
      out.volume = v < 0 ? 0 : v > kOne ? kOne : v;
      return true;
    }
  }

  // 3. Otherwise the wall's own radio.
  out = Listening();
  if (wall == nullptr || wall->scene.sceneId == 0) return false;
  const Space& w = wall->scene;
  for (i32 i = 0; i < w.count; ++i) {
    const Entity& e = w.slots[i];
    if (e.live == 0 || e.kind != "radio"_h || e.props.integer("hidden"_h, 0) != 0) continue;
    const char* station = e.props.text("station"_h);
    const char* source = e.props.text("src"_h);
    if (!blank(station)) {
      out.station = station;
    } else if (!blank(source)) {
      out.source = source;
      out.loop = 1;
      const char* began = e.props.text("began"_h);
      if (!blank(began)) out.began = began;
    } else {
      continue;
    }
    out.radio = 1;
    out.paused = e.props.integer("paused"_h, 0) != 0 ? 1 : 0;
    const char* title = e.props.text("title"_h);
    if (!blank(title)) out.title = title;
    const Num v = e.props.num("volume"_h, kOne);
    out.volume = v < 0 ? 0 : v > kOne ? kOne : v;
    return true;
  }
  return false;
}

const char* Suite::station(Num& level) {
  Listening l;
  if (!listening(l) || l.station == nullptr) {
    level = 0;
    return nullptr;
  }
  level = l.volume;
  return l.station;
}

void Suite::describePlaying() {
  if (!settled()) return;
  const Space* described = wallMode()                      ? heard()
                           : sent != 0 || openPlace(place) ? &openScene
                                                           : nullptr;
  char text[kLayoutBytes];
  const std::size_t length = controls::describe(described, text, sizeof text);
  if (length == 0) return;
  const u32 hash = fnv1a(text, length);
  if (hash == layoutHash) return;
  std::memcpy(remoteLayout, text, length + 1);
  layoutHash = hash;
}

void Suite::keepForBlend() {
  blend.records = blendRecords;
  blend.capacity = kBlendRecords;
  if (openScene.arena != nullptr) openScene.keepForBlend(blend);
}

}  // namespace vk
