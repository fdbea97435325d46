// Taps, fingers and gestures. A tap presses what lies under a point of the picture: an item of
// the menu band, a page, a pictured page or a panel item of a sent scene. Fingers held on the
// screen hold panel items that are on-screen sticks and buttons, which make the finger pad
// once a tick; the gestures watch the same fingers for the open scene's scripts.
//
// Points are -4096..4096 across the picture, y up. Mappings of points, drags and sums are taken
// in 64 bits (a touch shell may pass any point and aspect); an i32 result keeps its low 32 bits.
#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/pick.h"
#include "engine/core/surfaces.h"
#include "engine/look/pictures.h"
#include "engine/script/script.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "engine/words/ui.h"

namespace vk {

using namespace literals;

namespace {

constexpr i64 kEdge = kOne;         // the picture's edge from its middle
constexpr i64 kHalfPage = 2048;     // a pictured page's edge from its middle, in 1/4096
constexpr Num kTallPicture = 2304;  // 9:16, an image whose picture is not known
constexpr Num kDefaultReach = 573;  // a stick's drag to full push, in screen heights
constexpr Num kLeastReach = 82;
constexpr i32 kLeastAspect = 206;  // smaller aspects keep the last one
constexpr i32 kStickFull = 127;
constexpr u8 kTriggerFull = 255;
constexpr i32 kMenuShowTicks = 180;

i64 clampEdge(i64 v) {
  return v < -kEdge ? -kEdge : v > kEdge ? kEdge : v;
}

i8 axis(i64 v) {
  const i64 a = (v * kStickFull) >> 12;
  return static_cast<i8>(a < -kStickFull ? -kStickFull : a > kStickFull ? kStickFull : a);
}

// Asks the pages layer to press a page; the text it gives is cut short at the buffer's end
// whatever it wrote.
bool pressPage(u32 page, Num u, Num v, char (&text)[PagePresses::kTextBytes]) {
  text[0] = 0;
  const bool pressed =
      pagePresses.press(pagePresses.context, page, u, v, text, PagePresses::kTextBytes);
  text[PagePresses::kTextBytes - 1] = 0;
  return pressed;
}

// Sets a property of a named entity; a panel that names none has nothing to move.
void setOf(Space& s, u32 id, u32 key, const Num* values, int count) {
  if (id != 0) s.set(id, key, values, count);
}

}  // namespace

bool Suite::tap(Num x, Num y, Num given) {
  // The menu band: a tap in it chooses an item and keeps the band; above it closes an open
  // menu, while a band that only shows its timer lets the tap go on.
  if (menuBand.loaded != 0 && chatBox.shown == 0 &&
      (menuBand.shown != 0 || menuBand.hideTimer > 0)) {
    aspect = given;
    const i64 band = menuHeight();
    if (y <= 2 * band - kEdge) {
      const Num my = low32((i64{y} + kEdge - band) * kOne / band);
      u32 entity = 0, action = 0;
      if (ui::hit(menuScene, x, my, menuScene.aspect, entity, action, false) && action != 0) {
        menuScene.pressed.entity = entity;
        menuDo(action);
      }
      menuBand.hideTimer = kMenuShowTicks;
      return true;
    }
    if (menuBand.shown != 0) {
      menu(false);
      return true;
    }
  }

  // The wall: a tap opens the tile under it, or presses an item of the open tile's scene.
  if (wall != nullptr && wallMode()) {
    const int open = wall->open;
    if (open == 0) {
      const i64 px = (i64{x} >> 1) + 2048;
      const i64 py = (i64{kOne} - y) >> 1;
      for (int slot = 1; slot <= Wall::kSlots; ++slot) {
        Num r[4];
        if (!wall->rect(slot, r)) continue;
        if (r[0] <= px && px <= i64{r[0]} + r[2] && r[1] <= py && py <= i64{r[1]} + r[3]) {
          wall->openSlot(slot);
          return true;
        }
      }
      return false;
    }
    Space* tile = wall->running(open);
    u32 entity = 0, action = 0;
    if (tile == nullptr || !ui::hit(*tile, x, y, given, entity, action, false)) return false;
    tile->pressed.entity = entity;
    tile->pressed.tick = tile->tick;
    PressMessage press;
    press.entity = entity;
    press.action = action;
    press.tile = static_cast<u32>(open);
    queuePress(press, tile->tick);
    return true;
  }

  // A watched replay takes no taps; only a sent scene takes them.
  if (watching != 0 || sent == 0) return false;
  Space& s = openScene;
  PressMessage press;
  char text[PagePresses::kTextBytes] = {};
  u32 pageEntity = 0;

  // The graphic pages, the last entity first.
  if (pagePresses.press != nullptr) {
    for (i32 i = s.count - 1; i >= 0 && pageEntity == 0; --i) {
      const Entity& e = s.slots[i];
      if (e.live == 0 || e.kind != "graphic"_h) continue;
      const u32 page = e.props.name("page"_h, 0);
      if (page == 0 || e.props.num("on"_h, kOne) == 0) continue;
      const i64 x0 = clampEdge(e.props.at("area"_h, 0, -kOne));
      const i64 y0 = clampEdge(e.props.at("area"_h, 1, -kOne));
      const i64 x1 = clampEdge(e.props.at("area"_h, 2, kOne));
      const i64 y1 = clampEdge(e.props.at("area"_h, 3, kOne));
      if (x0 >= x1 || y0 >= y1 || x < x0 || x > x1 || y < y0 || y > y1) continue;
      const Num u = low32((x - x0) * kOne / (x1 - x0));
      const Num v = low32((y1 - y) * kOne / (y1 - y0));
      if (pressPage(parts::pageId(e.id, s.sceneId, page), u, v, text)) pageEntity = e.id;
    }
  }

  // The pictured page: an image showing a page, where the pick meets it.
  if (pagePresses.press != nullptr && pageEntity == 0) {
    Pick p;
    const Entity* e = s.pick(x, y, given, p) ? s.find(p.id) : nullptr;
    Mat34 m;
    const u32 page = e != nullptr && e->kind == "image"_h ? e->props.name("page"_h, 0) : 0;
    if (page != 0 && s.placed(*e, m)) {
      const i64 w = e->props.at("size"_h, 0, kOne);
      i64 h = (w * kTallPicture) >> 12;
      Num ratio = 0;
      if (e->props.count("size"_h) >= 2) {
        h = e->props.at("size"_h, 1, 0);
      } else if (parts::pictureShape(s, e->props.name("image"_h, 0), ratio)) {
        h = (w * ratio) >> 12;
      }
      if (w > 0 && h > 0) {
        const Vec3 local = apply(inverse(m), p.at);
        const i64 lx = i64{local.x} * kOne / w, ly = i64{local.y} * kOne / h;
        if (lx >= -kHalfPage && lx <= kHalfPage && ly >= -kHalfPage && ly <= kHalfPage &&
            pressPage(parts::pageId(e->id, s.sceneId, page), low32(lx + kHalfPage),
                      low32(kHalfPage - ly), text)) {
          pageEntity = e->id;
        }
      }
    }
  }

  // A page press: the page's entity keeps the pressed words, whose hash is the action.
  if (pageEntity != 0) {
    s.setText(pageEntity, "pressed"_h, text);
    s.pressFrom(pageEntity);
    press.entity = pageEntity;
    press.action = fnv1a(text, std::strlen(text));
    queuePress(press, s.tick);
    return true;
  }

  // Otherwise a panel item of the scene.
  u32 entity = 0, action = 0;
  if (!ui::hit(s, x, y, given, entity, action, false)) return false;
  s.pressFrom(entity);
  press.entity = entity;
  press.action = action;
  queuePress(press, s.tick);
  return true;
}

bool Suite::pick(Num x, Num y, Num given, Pick& out) {
  out = Pick();
  if (wall != nullptr && wallMode()) {
    if (wall->open == 0) return wall->scene.pick(x, y, given, out);
    Space* tile = wall->running(wall->open);
    if (tile == nullptr) return false;
    const bool hit = tile->pick(x, y, given, out);
    out.slot = static_cast<u16>(wall->open);
    return hit;
  }
  return openScene.pick(x, y, given, out);
}

void Suite::touch(u32 finger, Num x, Num y, u8 phase, Num given) {
  if (given >= kLeastAspect) touchAspect = given;
  Finger* slot = nullptr;
  for (Finger& f : fingers) {
    if (f.down != 0 && f.id == finger) slot = &f;
  }

  // A move or a leave of a finger that holds a slot.
  if (phase != kFingerDown) {
    if (slot == nullptr) return;
    slot->x = x;
    slot->y = y;
    if (phase == kFingerLeaves) slot->down = 0;
    return;
  }

  // A finger going down: its own slot, else the first free; an eleventh is ignored.
  if (slot == nullptr) {
    for (Finger& f : fingers) {
      if (f.down == 0) {
        slot = &f;
        break;
      }
    }
  }
  if (slot == nullptr) return;
  *slot = Finger{.id = finger, .held = 0, .startX = x, .startY = y, .x = x, .y = y, .down = 1};

  // It holds an on-screen stick or button under it, or else it taps.
  u32 entity = 0, action = 0;
  if (sent != 0 && watching == 0 && ui::hit(openScene, x, y, touchAspect, entity, action, true) &&
      action == 0) {
    slot->held = entity;
    return;
  }
  tap(x, y, given);
}

void Suite::gesture(u32 finger, Num x, Num y, u8 phase, Num given) {
  if (sent == 0 || watching != 0 || chatBox.shown != 0) return;
  gestures.finger(finger, x, y, phase, given);
}

bool Suite::takesFingers() const {
  if (sent == 0 || watching != 0) return false;
  for (i32 i = 0; i < openScene.count; ++i) {
    const Entity& e = openScene.slots[i];
    if (e.live != 0 && e.kind == "script"_h && script::listensToFingers(e)) return true;
  }
  return false;
}

bool Suite::holdsAt(Num x, Num y, Num given) const {
  if (sent == 0 || watching != 0) return false;
  u32 entity = 0, action = 0;
  return ui::hit(openScene, x, y, given, entity, action, true) && action == 0;
}

void Suite::holdFingers() {
  fingerPad = Pad();
  Space& s = openScene;
  for (i32 i = 0; i < s.count; ++i) {
    // A panel that is an on-screen pad button or stick, and the finger holding it.
    const Entity& e = s.slots[i];
    if (e.live == 0 || e.kind != "panel"_h) continue;
    const u32 padName = e.props.name("pad"_h, 0);
    const u32 stickName = e.props.name("stick"_h, 0);
    if (padName == 0 && stickName == 0) continue;
    const u32 id = e.id;
    const u32 base = e.props.name("base"_h, 0);
    const u32 thumb = e.props.name("thumb"_h, 0);
    const Num given = e.props.num("reach"_h, kDefaultReach);
    const i64 reach = given < kLeastReach ? kLeastReach : given;
    const int restCount = e.props.count("rest"_h);
    const Num rest[2] = {e.props.at("rest"_h, 0, 0), e.props.at("rest"_h, 1, 0)};
    const Finger* holder = nullptr;
    for (const Finger& f : fingers) {
      if (f.down != 0 && f.held == id) holder = &f;
    }
    const bool held = holder != nullptr;

    // The stick's push: the drag in screen heights over the reach, at most 1 long.
    i64 sx = 0, sy = 0;
    if (held && stickName != 0) {
      const i64 dx = ((i64{holder->x} - holder->startX) * touchAspect) >> 13;
      const i64 dy = (i64{holder->y} - holder->startY) >> 1;
      sx = low32(dx * kOne / reach);
      sy = low32(dy * kOne / reach);
      const i64 l = length(Vec3{low32(sx), low32(sy), 0});
      if (l > kOne) {
        sx = low32(sx * kOne / l);
        sy = low32(sy * kOne / l);
      }
      if (stickName == "right"_h) {
        fingerPad.rightX = axis(sx);
        fingerPad.rightY = axis(sy);
      } else {
        fingerPad.leftX = axis(sx);
        fingerPad.leftY = axis(sy);
      }
    }

    // A held pad button, its trigger full.
    if (held && padName != 0) {
      fingerPad.buttons |= controls::padBit(padName);
      if (padName == "l2"_h) fingerPad.leftTrigger = kTriggerFull;
      if (padName == "r2"_h) fingerPad.rightTrigger = kTriggerFull;
    }

    // "touched" and "push", written only when they change.
    const bool wasTouched = e.props.num("touched"_h, 0) != 0;
    if (held != wasTouched) {
      const Num touched = held ? kOne : 0;
      s.set(id, "touched"_h, &touched, 1);
    }
    if (stickName != 0) {
      const Num push[2] = {low32(sx), low32(sy)};
      if (e.props.count("push"_h) != 2 || e.props.at("push"_h, 0, 0) != push[0] ||
          e.props.at("push"_h, 1, 0) != push[1]) {
        s.set(id, "push"_h, push, 2);
      }
    }

    // The base sits under the finger's start and the thumb under the push; a stick with a
    // rest point goes back to it when let go.
    if (held) {
      const i64 up = ((sy * reach) >> 11) & ~i64{1};
      const i64 across = (((sx * reach) >> 11) & ~i64{1}) * kOne / touchAspect;
      const Num basePin[2] = {holder->startX, holder->startY};
      const Num thumbPin[2] = {low32(holder->startX + across), low32(holder->startY + up)};
      setOf(s, base, "pin"_h, basePin, 2);
      setOf(s, thumb, "pin"_h, thumbPin, 2);
    } else if (stickName != 0 && restCount >= 2 && wasTouched) {
      setOf(s, base, "pin"_h, rest, 2);
      setOf(s, thumb, "pin"_h, rest, 2);
    }

    // Base and thumb show under a finger, or always when the stick rests somewhere.
    if (held || wasTouched) {
      const Num hidden = (held && stickName != 0) || restCount >= 2 ? 0 : kOne;
      setOf(s, base, "hidden"_h, &hidden, 1);
      setOf(s, thumb, "hidden"_h, &hidden, 1);
    }
  }
}

}  // namespace vk
