// The wall's tick, drawing and listing: the pad browses the tiles or reaches the open one, every
// scene of the wall advances one tick, a disturbance travels round the tiles, the open tile's
// presses are collected; each slot draws at its own rate and the views go from the backdrop at
// the back to the ident in front. The tiles follow the screen.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/look/camera_fit.h"
#include "engine/suite/controls.h"
#include "engine/suite/wall.h"

namespace vk {

using namespace literals;

namespace {

// The disturbance takes 300 ticks to rise at a tile, and each further rank round the wall starts
// 72 ticks later. Ranks past 18 never take part.
constexpr int kRiseTicks = 300;
constexpr int kFallTicks = 360;
constexpr int kRankTicks = 72;
constexpr int kLastRank = 18;
// The default camera's half height at 3 m, as a quotient of numbers.
constexpr i64 kBareHalfHeight = i64{3} * kOne * kOne / 9458;

// Index 0 gives fire, 1 wind and 2 crickets; any other index gives purr.
u8 levelOf(const Space& s, int i) {
  switch (i) {
    case 0:
      return s.fire;
    case 1:
      return s.wind;
    case 2:
      return s.crickets;
    default:
      return s.purr;
  }
}

}  // namespace

// The stamp, moment and aspect are updated even when the wall is not ready, so the draw timing
// keeps counting.
void Wall::step(const Pad& pad, u16 pressedButtons, const Moment& m, Num given) {
  // 1.
  stamp += 1;
  moment = m;
  aspect = given;
  scene.aspect = given;
  identScene.aspect = given;

  // 2-3.
  if (ready == 0 || scene.sceneId == 0) return;
  // Cleared every tick, so press only ever holds this tick's message from the open slot.
  press = PressMessage();

  // 4. Browsing, or the open tile's own buttons.
  u16 tilePressed = 0;
  // While browsing, several arrows in one press each move the focus in turn, and A opens whichever
  // tile the focus reaches.
  if (open == 0) {
    if ((pressedButtons & kPadLeft) != 0) move(-1, 0);
    if ((pressedButtons & kPadRight) != 0) move(1, 0);
    if ((pressedButtons & kPadUp) != 0) move(0, -1);
    if ((pressedButtons & kPadDown) != 0) move(0, 1);
    if ((pressedButtons & kPadA) != 0) openSlot(focus);
  } else {
    const Space* s = running(open);
    // B or Start closes the open tile unless its scene holds those buttons. Left and right change
    // channel only when the scene has no buttons and is not steered. Any other press goes whole to
    // the open slot.
    const bool holding = s != nullptr && controls::holds(*s);
    const bool arrows = s != nullptr && (s->hasButtons != 0 || s->steered != 0);
    if ((pressedButtons & (kPadB | kPadStart)) != 0 && !holding) {
      close();
    } else if (!arrows && (pressedButtons & kPadRight) != 0) {
      channel(1);
    } else if (!arrows && (pressedButtons & kPadLeft) != 0) {
      channel(-1);
    } else {
      tilePressed = pressedButtons;
    }
  }

  // 5.
  if (closingTicks > 0 && --closingTicks == 0) grown = 0;

  // 6. The ident over the opened tile.
  if (identTicks > 0 && identScene.sceneId != 0) {
    // The ident counts down only while its scene is loaded.
    identTicks -= 1;
    place(identScene, aspect);
    identScene.step(Pad(), 0, m);
  }

  // 7. The wall scene itself.
  scene.unease = unease;
  scene.uneaseTicks = uneaseTicks;
  // The wall scene goes quiet while any tile is open. It is stepped with an empty pad and then
  // placed, so its tiles follow this tick's aspect.
  scene.quiet = quiet != 0 || open != 0 ? 1 : 0;
  scene.sharedInputs = hearing;
  scene.step(Pad(), 0, m);
  place(scene, aspect);

  // 8. What the tiles show of their slots.
  for (int slot = 1; slot <= kSlots; ++slot) {
    const Entity* t = tile(slot);
    if (t == nullptr) continue;
    const u32 id = t->id;
    const Num focused = open == 0 && grown == 0 && slot == focus ? kOne : 0;
    const Num signal = at(slot).running != 0 ? kOne : 0;
    // The -1 fallback differs from both 0 and kOne, so a tile lacking the property gets it set.
    // Otherwise a property is written only when its value changes.
    if (t->props.num("focused"_h, -1) != focused) scene.set(id, "focused"_h, &focused, 1);
    if (tile(slot)->props.num("signal"_h, -1) != signal) scene.set(id, "signal"_h, &signal, 1);
  }

  // 9.
  int ranks[kSlots + 1] = {};
  aroundTheWall(ranks);

  // 10. Every running slot, only the open one hearing the pad.
  for (int slot = 1; slot <= kSlots; ++slot) {
    Slot& sl = at(slot);
    if (sl.running == 0 || tile(slot) == nullptr) continue;
    Space& s = sl.scene;
    // While the disturbance ticks, each slot takes its moment from its rank round the wall. A rank
    // it has not reached yet gets unease 0 and keeps its earlier uneaseTicks.
    if (uneaseTicks > 0) {
      Num u = 0;
      int t = 0;
      if (momentFor(ranks[slot], u, t) != 0) {
        s.unease = u;
        s.uneaseTicks = t;
      } else {
        s.unease = 0;
      }
    } else {
      s.unease = unease;
      s.uneaseTicks = uneaseTicks;
    }
    const bool isOpen = slot == open;
    // A slot is quiet unless it is the open one or the growing one.
    s.quiet = quiet != 0 || (!isOpen && slot != grown) ? 1 : 0;
    s.sharedInputs = hearing;
    s.aspect = tileAspect(slot);
    for (int i = 0; i < Space::kMaxPlayers; ++i) {
      PlayerSlot& to = s.players[i];
      // Every slot's players are cleared first, and only the open slot gets copies. The copy
      // leaves out the last name byte, which keeps the value the fresh PlayerSlot gave it.
      to = PlayerSlot();
      if (!isOpen || players == nullptr || players[i].in == 0) continue;
      const PlayerSlot& from = players[i];
      to.pad = from.pad;
      to.in = from.in;
      to.screen = from.screen;
      to.team = from.team;
      std::memcpy(to.name, from.name, PlayerSlot::kNameBytes - 1);
    }
    s.localPlayer = isOpen && players != nullptr ? playerSlot : 0;
    // Closed slots still advance, but with an empty pad and no presses.
    s.step(isOpen ? pad : Pad(), isOpen ? tilePressed : 0, m);
    if (isOpen && s.outgoing.entity != 0) {
      press = PressMessage();
      press.entity = s.outgoing.entity;
      press.action = s.outgoing.action;
      press.tile = static_cast<u32>(slot);
      press.count = s.outgoing.count;
      press.values[0] = s.outgoing.values[0];
      press.values[1] = s.outgoing.values[1];
    }
  }

  // 11.
  pressWaiting = press.entity != 0 ? 1 : 0;

  // 12. The level bytes, blended toward the growing tile's by its width.
  i64 t = 0;
  // t is how far the growing tile's width has gone from its saved width toward the full screen.
  // For example, saved 1024 and now 2560 gives (1536 * 4096) / 3072 = 2048, which is half. The
  // guard savedRect[2] < kOne keeps the divisor above zero.
  Num r[4];
  if (grown != 0 && rect(grown, r) && savedRect[2] < kOne) {
    t = (i64{r[2]} - savedRect[2]) * kOne / (kOne - i64{savedRect[2]});
    t = t < 0 ? 0 : t > kOne ? kOne : t;
  }
  const Space* growing = grown != 0 ? running(grown) : nullptr;
  // Each level is the wall's level times (1 - t) plus the growing slot's level times t, capped at
  // 255.
  for (int i = 0; i < 4; ++i) {
    i64 level = (i64{levelOf(scene, i)} * (kOne - t)) >> 12;
    if (growing != nullptr) level += (i64{levelOf(*growing, i)} * t) >> 12;
    levels[i] = static_cast<u8>(level > 255 ? 255 : level);
  }
  levels[4] = 0;
}

// e = 1320 - uneaseTicks - 72 * rank. For example, with uneaseTicks 1000, rank 2 gives e = 176,
// under 300, so out = 176 * 4096 / 300 = 2402. Rank 5 gives -40, so it returns 0. Once e reaches
// 300, out is whole while uneaseTicks is at least 360 and then falls with it. With no ticks left,
// every rank gets the wall's unease and the function returns 1.
int Wall::momentFor(int rank, Num& out, int& ticks) const {
  const i64 u = uneaseTicks;
  if (u <= 0) {
    out = unease;
    ticks = 0;
    return 1;
  }
  const i64 e = i64{1320} - u - i64{kRankTicks} * rank;
  if (rank > kLastRank || e < 0) {
    out = 0;
    ticks = 0;
    return 0;
  }
  if (e < kRiseTicks) {
    out = static_cast<Num>(e * kOne / kRiseTicks);
  } else {
    out = static_cast<Num>(u >= kFallTicks ? kOne : u * kOne / kFallTicks);
  }
  ticks = static_cast<int>(u);
  return 1;
}

// Orders tiles by a diamond angle round the screen centre, 2048. d = cx * kOne / (|cx| + |cy|)
// runs from -kOne to kOne. Upper tiles take keys 0 to 2kOne from left to right, and lower tiles
// take keys 2kOne to 4kOne from right to left. A tile centred at the top middle gets kOne, and one
// at the exact centre gets 3kOne.
void Wall::aroundTheWall(int ranks[kSlots + 1]) const {
  i64 keys[kSlots + 1] = {};
  int order[kSlots] = {};
  int n = 0;
  for (int slot = 1; slot <= kSlots; ++slot) {
    Num r[4];
    if (!rect(slot, r)) continue;
    const i64 cx = i64{r[0]} + (r[2] >> 1) - 2048;
    const i64 cy = i64{r[1]} + (r[3] >> 1) - 2048;
    const i64 s = (cx < 0 ? -cx : cx) + (cy < 0 ? -cy : cy);
    const i64 d = s == 0 ? 0 : cx * kOne / s;
    keys[slot] = cy < 0 ? kOne + d : 3 * kOne - d;
    // Insertion keeps equal keys in slot order.
    int at = n;
    // The strict > stops the shift at an equal key, which keeps equal keys in slot order.
    while (at > 0 && keys[order[at - 1]] > keys[slot]) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = slot;
    ++n;
  }
  for (int i = 0; i < n; ++i) ranks[order[i]] = i;
}

// Finds the camera's visible half width and half height, then maps each tile's rect, given as
// parts of the screen from the top left, to a world position, scale and height. Without a camera
// it uses a fixed half height, with the half width equal to the half height times the aspect.
void Wall::place(Space& s, Num given) {
  i64 w = 0, h = 0;
  Vec3 centre;
  const Entity* camera = s.firstOf("camera"_h);
  if (camera != nullptr) {
    const Num eyeAt[3] = {camera->props.at("eye"_h, 0, 0), camera->props.at("eye"_h, 1, 0),
                          camera->props.at("eye"_h, 2, 3 * kOne)};
    const Num targetAt[3] = {camera->props.at("target"_h, 0, 0), camera->props.at("target"_h, 1, 0),
                             camera->props.at("target"_h, 2, 0)};
    const Vec3 eye{eyeAt[0], eyeAt[1], eyeAt[2]};
    const Vec3 target{targetAt[0], targetAt[1], targetAt[2]};
    const Num distance =
        length(Vec3{wrapSub(target.x, eye.x), wrapSub(target.y, eye.y), wrapSub(target.z, eye.z)});
    const CameraFit fit = fitCamera(camera->props, distance, given);
    w = fit.halfWidth;
    h = fit.halfHeight;
    centre = {wrapAdd(target.x, fit.shiftX), wrapAdd(target.y, fit.shiftY), target.z};
  } else {
    h = kBareHalfHeight;
    w = (h * given) >> 12;
  }
  for (i32 i = 0; i < s.count; ++i) {
    const Entity& e = s.slots[i];
    if (e.live == 0 || e.kind != "tile"_h || e.props.count("rect"_h) < 4) continue;
    const i64 x = e.props.at("rect"_h, 0, 0), y = e.props.at("rect"_h, 1, 0);
    const i64 rw = e.props.at("rect"_h, 2, 0), rh = e.props.at("rect"_h, 3, 0);
    // x = 0 lands on the left edge and x = kOne on the right. y is flipped because rect y grows
    // downward.
    const Num at[3] = {static_cast<Num>(static_cast<u32>(centre.x + (((2 * x - kOne) * w) >> 12))),
                       static_cast<Num>(static_cast<u32>(centre.y + (((kOne - 2 * y) * h) >> 12))),
                       centre.z};
    const i64 scale = (2 * rw * w) >> 12;
    // tall is the tile's world height over its world width. For example, a rect 0.5 wide and 0.5
    // high on a 16:9 screen gives 9/16, which is 2304. It is 0 when the scale is below 1.
    const i64 tall = scale < 1 ? 0 : ((2 * rh * h) >> 12) * kOne / scale;
    const Num scaled = static_cast<Num>(static_cast<u32>(scale));
    const Num talled = static_cast<Num>(static_cast<u32>(tall));
    const u32 id = e.id;
    s.set(id, "at"_h, at, 3);
    s.set(id, "scale"_h, &scaled, 1);
    s.set(id, "tall"_h, &talled, 1);
  }
}

// The slot's draw arena is reset, so its frame holds only the newest picture. The stamp records
// when that picture was drawn.
void Wall::drawSlot(int slot, int mode) {
  Slot& s = at(slot);
  s.drawArena.reset(0);
  clearFrame(s.frame);
  s.scene.aspect = tileAspect(slot);
  s.scene.draw(s.frame, s.drawArena, mode);
  s.hasPicture = 1;
  s.drawnStamp = stamp;
}

void Wall::draw(int mode) {
  if (ready == 0 || scene.sceneId == 0) return;

  // 1. The wall scene, ten times a second unless the focus or a growing tile asks.
  if (wallDrawn == 0 || grown != 0 || stamp - wallDrawn > kWallRedraw || focus != drawnFocus) {
    drawArena.reset(0);
    clearFrame(frame);
    scene.draw(frame, drawArena, mode);
    wallDrawn = stamp;
    drawnFocus = focus;
  }

  // 2. The ident.
  if (identTicks > 0 && identScene.sceneId != 0) {
    identDraw.reset(0);
    clearFrame(identFrame);
    identScene.draw(identFrame, identDraw, mode);
    identFrame.backdrop = 0;
  }

  // 3. The slots, each at its rate and detail unless it is open or growing.
  for (int slot = 1; slot <= kSlots; ++slot) {
    const Entity* t = tile(slot);
    if (t == nullptr || at(slot).running == 0) continue;
    if (slot == open || slot == grown) {
      drawSlot(slot, mode);
      continue;
    }
    int detail = mode;
    // "hi" gives 2, "mid" gives 1 and any other name gives 0. With no name the draw mode is used.
    // The result is never above the mode.
    const u32 asked = t->props.name("detail"_h, 0);
    if (asked != 0) detail = asked == "hi"_h ? 2 : asked == "mid"_h ? 1 : 0;
    if (detail > mode) detail = mode;
    // A slot with no picture yet draws at once, whatever its rate.
    if (at(slot).hasPicture == 0) {
      drawSlot(slot, detail);
      continue;
    }
    const i64 given = t->props.integer("rate"_h, 8);
    const u32 rate = static_cast<u32>(given < 1 ? 1 : given > 60 ? 60 : given);
    // The rate is clamped to 1 to 60, and the slot draws when (slot * 7 + stamp) is a multiple of
    // 60 / rate. Rate 8 gives 7, so the slot draws every seventh tick.
    if ((static_cast<u32>(slot) * 7 + stamp) % (60 / rate) == 0) drawSlot(slot, detail);
  }
}

// Lists views from back to front. Views past capacity are dropped without notice, and it returns
// how many were written.
int Wall::views(View* out, int capacity, u8 fade) {
  if (ready == 0 || scene.sceneId == 0 || out == nullptr) return 0;
  int n = 0;
  const auto add = [&](const View& v) {
    if (n < capacity) out[n++] = v;
  };
  // At fade 255 a view carries its draw stamp. At any other fade the current stamp is added, so
  // the value changes every tick.
  const auto stampOf = [&](u32 drawn) { return fade == 255 ? drawn : drawn + stamp; };
  Num grownRect[4];
  const bool hasGrownRect = grown != 0 && rect(grown, grownRect);
  // When the open, grown tile fills the whole screen, none of the wall's own views are listed.
  const bool covers = hasGrownRect && grown == open && grownRect[2] >= kOne && grownRect[3] >= kOne;

  // 1. The wall: backdrop, tiles, then the wall scene's chrome over them.
  if (!covers) {
    clearFrame(backdrop);
    std::memcpy(backdrop.skyTop, frame.skyTop, sizeof backdrop.skyTop);
    std::memcpy(backdrop.skyBottom, frame.skyBottom, sizeof backdrop.skyBottom);
    backdrop.fade = fade;
    add(View{&backdrop, 0, 0, kOne, kOne, stampOf(wallDrawn)});
    for (int slot = 1; slot <= kSlots; ++slot) {
      Slot& s = at(slot);
      Num r[4];
      // The growing slot is left out here and added after the wall frame, so it lies over the wall
      // frame.
      if (slot == grown || s.running == 0 || s.hasPicture == 0 || !rect(slot, r)) continue;
      s.frame.fade = fade;
      add(View{&s.frame, r[0], r[1], r[2], r[3], stampOf(s.drawnStamp)});
    }
    // The wall frame goes over the tiles with its backdrop cleared. Its sky colours were already
    // copied into the backdrop view at the back.
    frame.backdrop = 0;
    frame.fade = fade;
    add(View{&frame, 0, 0, kOne, kOne, stampOf(wallDrawn)});
  }

  // 2. The growing or open tile.
  if (hasGrownRect && at(grown).running != 0 && at(grown).hasPicture != 0) {
    Slot& s = at(grown);
    s.frame.fade = fade;
    add(View{&s.frame, grownRect[0], grownRect[1], grownRect[2], grownRect[3],
             stampOf(s.drawnStamp)});
  }

  // 3. The ident in front.
  if (identTicks > 0 && identScene.sceneId != 0 && open != 0) {
    identFrame.fade = fade;
    // The ident goes last, so it lies in front of everything else, and it is listed only while a
    // tile is open.
    add(View{&identFrame, 0, 0, kOne, kOne, fade == 255 ? stamp : 2 * stamp});
  }
  return n;
}

}  // namespace vk
