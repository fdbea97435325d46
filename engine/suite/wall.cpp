// The wall's memory, its scenes and their slots, and browsing: loading the wall scene and
// bringing the slots in line with its tiles, scenes sent to slots, moving the focus between
// tiles, opening, closing and changing channel, and the ident that names an opened channel.
#include "engine/suite/wall.h"

#include <cstring>
#include <new>

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

namespace {

constexpr u32 kWallSceneAddend = 0x7f4ab626u;
constexpr u32 kIdentAddend = 0x7f4a7de8u;
constexpr u32 kSlotAddend = 0x7f4a7c15u;
constexpr u32 kSlotStride = 0x9e37u;
constexpr u64 kSmallArena = 4u << 20;
constexpr u64 kIdentBytes = 65536;
constexpr u8 kEaseInOut = 3;

// Destroys the scene and rebuilds it in place as a default one, so a failed load leaves nothing of
// an earlier or half-loaded scene behind.
void wallEmptySpace(Space& s) {
  s.~Space();
  new (&s) Space();
}

// The arena's bytes past its position once aligned to 16.
u64 freeBytes(const Arena& a) {
  // Rounds the position up to 16 before measuring: position 100 and capacity 1000 give 888 bytes,
  // and a position at or past the capacity gives 0.
  const u64 at = (a.position + 15) & ~u64{15};
  return at < a.capacity ? a.capacity - at : 0;
}

// A property set at once: a tween still running on it would undo the change.
void setNow(Space& scene, u32 id, u32 key, const Num* values, int count) {
  // Removes by moving the last tween into the hole, so their order changes; the index does not
  // advance after a removal, so the moved tween is checked too.
  for (int i = 0; i < scene.tweenCount;) {
    if (scene.tweens[i].id == id && scene.tweens[i].key == key) {
      scene.tweens[i] = scene.tweens[--scene.tweenCount];
    } else {
      ++i;
    }
  }
  scene.set(id, key, values, count);
}

constexpr Num kFull[4] = {0, 0, kOne, kOne};

}  // namespace

Wall::Wall() = default;

u32 Wall::seedFor(u32 addend) const {
  return loadSeed(seed, addend);
}

// Stays not ready until every scene and draw arena is taken; a failed call can still leave the
// ident arenas and some earlier arenas taken from the given arena.
bool Wall::init(Arena& given, const Library& lib, Lookup find, const Moment& m, u32 s) {
  arena = &given;
  library = &lib;
  lookup = find;
  moment = m;
  seed = s;
  ready = 0;

  // 1. The ident's two arenas, or neither.
  const u64 room = freeBytes(given);
  // Below 4 MiB of free room each ident arena gets a 64th of it, so 2 MiB free gives 32 KiB each;
  // otherwise each gets 64 KiB.
  const u64 c = (room < kSmallArena ? room / 64 : kIdentBytes) & ~u64{15};
  if (c > 0) {
    const u64 mark = given.mark();
    void* scenePart = given.take(c, 16);
    void* drawPart = scenePart != nullptr ? given.take(c, 16) : nullptr;
    if (scenePart != nullptr && drawPart != nullptr) {
      identArena = Arena(scenePart, c);
      identDraw = Arena(drawPart, c);
    } else {
      // Going back to the mark returns the scene part when the draw part could not be taken, so
      // the ident has both arenas or none.
      given.reset(mark);
    }
  }

  // 2. A 34th of the rest for each scene and draw arena.
  const u64 left = freeBytes(given);
  if (left < kLeastArena) return false;
  // Dividing by 544 and multiplying by 16 gives a 34th of the room rounded down to 16 bytes: 34
  // MiB left gives 1 MiB per arena.
  const u64 u = (left / 544) * 16;

  // 3. The wall scene's, then each slot's.
  Arena* arenas[2 + 2 * kSlots] = {&sceneArena, &drawArena};
  for (int i = 0; i < kSlots; ++i) {
    arenas[2 + 2 * i] = &slots[i].sceneArena;
    arenas[3 + 2 * i] = &slots[i].drawArena;
  }
  for (Arena* a : arenas) {
    void* part = given.take(u, 16);
    if (part == nullptr) return false;
    *a = Arena(part, u);
  }
  ready = 1;
  return true;
}

bool Wall::loadInto(Space& into, Arena& from, const void* data, u64 size, u32 addend) {
  // The arena is emptied before loading, so the scene that was in it is gone even when the new
  // load fails.
  from.reset(0);
  if (data != nullptr && library != nullptr &&
      into.load(from, data, size, *library, moment, seedFor(addend), kExtra)) {
    return true;
  }
  wallEmptySpace(into);
  from.reset(0);
  return false;
}

bool Wall::show(int slot, const void* data, u64 size) {
  if (!inRange(slot) || ready == 0) return false;
  Slot& s = at(slot);
  // Each slot loads with its own seed, its addend offset by its number times the stride, so the
  // same scene sent to two slots runs differently.
  s.running = loadInto(s.scene, s.sceneArena, data, size,
                       kSlotAddend + static_cast<u32>(slot) * kSlotStride)
                  ? 1
                  : 0;
  // A name of 0 marks a sent scene, which load keeps in its slot; the old picture no longer
  // matches the new scene.
  s.hasPicture = 0;
  s.name = 0;
  return s.running != 0;
}

bool Wall::loadBuiltIn(int slot, u32 name) {
  if (!inRange(slot)) return false;
  Slot& s = at(slot);
  // The slot is cleared before the lookup, so a missing or failing built-in scene leaves it
  // stopped.
  s.running = 0;
  s.hasPicture = 0;
  s.name = 0;
  if (name == 0 || lookup == nullptr || ready == 0) return false;
  u64 size = 0;
  const void* data = lookup(name, size);
  if (data == nullptr || !show(slot, data, size)) return false;
  // Set only after show, because show clears the name.
  s.name = name;
  return true;
}

bool Wall::load(const void* data, u64 size) {
  if (ready == 0) return false;
  if (!loadInto(scene, sceneArena, data, size, kWallSceneAddend)) return false;

  // 1. The slots follow their tiles: a sent scene stays, a built-in one follows the tile.
  for (int slot = 1; slot <= kSlots; ++slot) {
    Slot& s = at(slot);
    const Entity* t = tile(slot);
    if (t == nullptr) {
      s.running = 0;
      s.hasPicture = 0;
      s.name = 0;
      continue;
    }
    const u32 wanted = t->props.name("scene"_h, 0);
    // A running sent scene (name 0) is kept; a built-in scene is reloaded only when the tile now
    // wants a different one, and a stopped slot always tries again.
    if (s.running == 0 || (s.name != 0 && s.name != wanted)) loadBuiltIn(slot, wanted);
  }

  // 2. The focus stays on a tile.
  if (tile(focus) == nullptr) {
    i32 lowest = 0;
    // Walking down from the top leaves the smallest slot that has a tile; with none, the first
    // tile's own slot number is taken, whatever it holds.
    for (int slot = kSlots; slot >= 1; --slot) {
      if (tile(slot) != nullptr) lowest = slot;
    }
    if (lowest == 0) {
      const Entity* first = scene.firstOf("tile"_h);
      if (first != nullptr) lowest = first->props.integer("slot"_h, 0);
    }
    focus = lowest;
  }

  // 3. An open or grown slot whose tile went.
  if (open != 0 && tile(open) == nullptr) open = 0;
  if (grown != 0 && tile(grown) == nullptr) {
    grown = 0;
    closingTicks = 0;
  }
  return true;
}

bool Wall::apply(int slot, const void* ops, u64 size, int& problems) {
  problems = 0;
  Space* s = running(slot);
  if (s == nullptr) return false;
  const u32 before = s->problems;
  const bool ok = s->apply(ops, size);
  problems = static_cast<int>(s->problems - before);
  return ok;
}

Space* Wall::running(int slot) {
  if (!inRange(slot) || ready == 0 || at(slot).running == 0) return nullptr;
  return &at(slot).scene;
}

const Entity* Wall::tile(int slot) const {
  if (!inRange(slot) || scene.sceneId == 0) return nullptr;
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    // The first live tile with that slot number wins; a wall with no scene loaded has no tiles.
    if (e.live != 0 && e.kind == "tile"_h && e.props.integer("slot"_h, 0) == slot) return &e;
  }
  return nullptr;
}

Entity* Wall::tile(int slot) {
  return const_cast<Entity*>(static_cast<const Wall*>(this)->tile(slot));
}

bool Wall::rect(int slot, Num out[4]) const {
  const Entity* t = tile(slot);
  if (t == nullptr || t->props.count("rect"_h) < 4) return false;
  for (int i = 0; i < 4; ++i) out[i] = t->props.at("rect"_h, i, 0);
  return true;
}

Num Wall::tileAspect(int slot) const {
  Num r[4];
  if (!rect(slot, r) || r[2] <= 0 || r[3] <= 0) return aspect;
  // Scales the wall's aspect by the rect's width over height: a rect half the screen wide and a
  // quarter tall gives twice the aspect.
  return static_cast<Num>(static_cast<u32>(i64{r[2]} * aspect / r[3]));
}

void Wall::move(int dx, int dy) {
  Num from[4];
  if (!rect(focus, from)) {
    focus = 0;
    for (int slot = kSlots; slot >= 1; --slot) {
      if (tile(slot) != nullptr) focus = slot;
    }
    return;
  }
  // The focused tile's centre; other tiles are scored by their centres' offset from it.
  const i64 cx = i64{from[0]} + (from[2] >> 1);
  const i64 cy = i64{from[1]} + (from[3] >> 1);
  int best = 0;
  i64 bestScore = 0;
  for (int slot = 1; slot <= kSlots; ++slot) {
    Num r[4];
    if (slot == focus || !rect(slot, r)) continue;
    const i64 ox = i64{r[0]} + (r[2] >> 1) - cx;
    const i64 oy = i64{r[1]} + (r[3] >> 1) - cy;
    // With dx set the horizontal move wins; a tile must lie at least 42 ahead, and sideways
    // distance counts double, so 100 ahead and 30 aside scores 160.
    const i64 along = dx != 0 ? ox * dx : oy * dy;
    const i64 across = dx != 0 ? oy : ox;
    if (along < 42) continue;
    const i64 score = along + 2 * (across < 0 ? -across : across);
    if (best == 0 || score < bestScore) {
      best = slot;
      bestScore = score;
    }
  }
  if (best != 0) focus = best;
}

void Wall::openSlot(int slot) {
  if (!inRange(slot) || open != 0) return;
  Num r[4];
  if (!rect(slot, r)) return;
  if (grown != 0) {
    // The tile still shrinking back goes home at once.
    const Entity* before = tile(grown);
    if (before != nullptr) setNow(scene, before->id, "rect"_h, savedRect, 4);
    closingTicks = 0;
    // The rect is read again, since the slot being opened may be the shrinking tile that was just
    // snapped back.
    rect(slot, r);
  }
  // The rect before growing is kept for close and channel to put the tile back.
  std::memcpy(savedRect, r, sizeof savedRect);
  // The tile exists here, since rect succeeded for this slot.
  scene.tween(tile(slot)->id, "rect"_h, kFull, 4, kGrowTicks, kEaseInOut);
  focus = grown = open = slot;
  at(slot).hasPicture = 0;
  ident(slot);
}

void Wall::close() {
  if (open == 0) return;
  identTicks = 0;
  const Entity* t = tile(open);
  // The focus stays on the closed tile; closingTicks counts the shrink, and openSlot snaps the
  // tile home if another opens first.
  if (t != nullptr) scene.tween(t->id, "rect"_h, savedRect, 4, kShrinkTicks, kEaseInOut);
  focus = open;
  open = 0;
  closingTicks = kShrinkTicks;
}

void Wall::channel(int step) {
  if (open == 0 || (step != 1 && step != -1)) return;
  int next = open;
  // At most one full turn, wrapping between 1 and kSlots, stopping at the next slot with a tile;
  // with no other tile the turn ends back at the open slot and nothing changes.
  for (int i = 0; i < kSlots; ++i) {
    next = next + step;
    if (next > kSlots) next = 1;
    if (next < 1) next = kSlots;
    if (tile(next) != nullptr) break;
  }
  if (next == open || tile(next) == nullptr) return;
  const Entity* was = tile(open);
  // The old tile is set back at once, with no tween, before the new one fills the screen.
  if (was != nullptr) setNow(scene, was->id, "rect"_h, savedRect, 4);
  Num r[4];
  if (!rect(next, r)) {
    // A tile without a rect cannot fill the screen: the old one stays open.
    if (was != nullptr) setNow(scene, was->id, "rect"_h, kFull, 4);
    return;
  }
  std::memcpy(savedRect, r, sizeof savedRect);
  setNow(scene, tile(next)->id, "rect"_h, kFull, 4);
  focus = grown = open = next;
  closingTicks = 0;
  at(next).hasPicture = 0;
  ident(next);
}

void Wall::ident(int slot) {
  identTicks = 0;
  if (!inRange(slot) || identArena.capacity == 0 || lookup == nullptr) return;
  u64 size = 0;
  const void* data = lookup("ident"_h, size);
  const Entity* t = tile(slot);
  if (data == nullptr || t == nullptr) return;
  if (!loadInto(identScene, identArena, data, size, kIdentAddend)) return;
  // Two digits with a leading zero: slot 7 becomes "07".
  const char number[3] = {static_cast<char>('0' + slot / 10), static_cast<char>('0' + slot % 10),
                          0};
  identScene.setText("number"_h, "text"_h, number);
  const char* title = t->props.text("title"_h);
  if (title != nullptr) identScene.setText("name"_h, "text"_h, title);
  identTicks = kIdentTicks;
}

bool Wall::look(int slot, int mode, View& view) {
  if (running(slot) == nullptr) return false;
  Slot& s = at(slot);
  s.drawArena.reset(0);
  clearFrame(s.frame);
  s.scene.aspect = aspect;
  s.scene.draw(s.frame, s.drawArena, mode);
  s.frame.fade = 255;
  s.hasPicture = 1;
  // The picture is stamped with the wall's stamp at drawing time.
  s.drawnStamp = stamp;
  view = View{&s.frame, 0, 0, kOne, kOne, 0};
  return true;
}

bool Wall::listening() const {
  if (scene.listening != 0) return true;
  for (const Slot& s : slots) {
    if (s.running != 0 && s.scene.listening != 0) return true;
  }
  return false;
}

bool Wall::note(Note& out) {
  Space* s = running(open);
  // Notes of the open slot's scene come first, then the wall scene's; each call pops the last note
  // held.
  if (s == nullptr || s->noteCount <= 0) s = &scene;
  if (s->noteCount <= 0) return false;
  out = s->notes[--s->noteCount];
  return true;
}

bool Wall::pressed(PressMessage& out) {
  if (pressWaiting == 0) return false;
  // A waiting press is handed out once and then cleared.
  out = press;
  pressWaiting = 0;
  return true;
}

void Wall::calm() {
  if (scene.sceneId != 0) scene.calm();
  for (Slot& s : slots) {
    if (s.running != 0) s.scene.calm();
  }
}

bool Wall::names(u32 name) const {
  if (scene.names(name) || identScene.names(name)) return true;
  for (const Slot& s : slots) {
    if (s.running != 0 && s.scene.names(name)) return true;
  }
  return false;
}

}  // namespace vk
