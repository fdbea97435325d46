// The wall of tiles: up to sixteen scenes running at once, like a wall of television channels.
// A scene of its own, the wall scene, lays out "tile" entities that say where each channel
// sits on the screen and which slot it shows; each slot runs a scene the service sent or a
// built-in one its tile names. The pad browses the tiles, opens one full screen with an ident
// over it, and changes channel; the suite builds the wall for a brand, feeds it records, steps
// it, draws it and lists its views.
#pragma once

#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/fixed.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/suite/suite.h"

namespace vk {

struct Wall {
  static constexpr int kSlots = 16;
  static constexpr u64 kLeastArena = 0x88000;  // the fewest bytes the scene arenas share
  static constexpr int kIdentTicks = 180;
  static constexpr int kGrowTicks = 30;
  static constexpr int kShrinkTicks = 24;
  static constexpr int kExtra = 512;  // entities each load leaves room for
  static constexpr int kWallRedraw = 5;

  using Lookup = const void* (*)(u32 name, u64& size);

  // One slot's scene and what it drew last.
  struct Slot {
    Arena sceneArena;
    Arena drawArena;
    Space scene;
    Frame frame;
    u32 name = 0;  // the built-in scene shown, 0 for a sent scene or none
    u32 drawnStamp = 0;
    u8 running = 0;
    u8 hasPicture = 0;
  };

  const u8* hearing = nullptr;
  const PlayerSlot* players = nullptr;
  u16 playerSlot = 0;
  i32 unease = 0;
  i32 uneaseTicks = 0;
  u8 quiet = 0;
  i32 aspect = 7282;
  Arena* arena = nullptr;
  Arena sceneArena;
  Arena drawArena;
  Space scene;
  Frame frame;
  Frame backdrop;
  Slot slots[kSlots];  // slots 1 to 16
  const Library* library = nullptr;
  Lookup lookup = nullptr;
  Moment moment;
  u32 seed = 1;
  u32 stamp = 0;
  i32 open = 0;
  i32 focus = 0;
  i32 grown = 0;
  u32 wallDrawn = 0;
  Space identScene;
  Arena identArena;
  Arena identDraw;
  Frame identFrame;
  i32 identTicks = 0;
  i32 drawnFocus = -1;
  i32 closingTicks = 0;
  Num savedRect[4] = {};
  u8 levels[5] = {};
  PressMessage press;
  u8 pressWaiting = 0;
  u8 ready = 0;

  Wall();
  bool init(Arena& arena, const Library& library, Lookup lookup, const Moment& moment, u32 seed);
  bool load(const void* data, u64 size);
  bool loadBuiltIn(int slot, u32 name);
  bool show(int slot, const void* data, u64 size);
  bool apply(int slot, const void* ops, u64 size, int& problems);
  Entity* tile(int slot);
  const Entity* tile(int slot) const;
  bool rect(int slot, Num out[4]) const;
  Num tileAspect(int slot) const;
  void move(int dx, int dy);
  void openSlot(int slot);
  void close();
  void channel(int step);
  void ident(int slot);
  bool look(int slot, int mode, View& view);
  bool listening() const;
  bool note(Note& out);
  bool pressed(PressMessage& out);
  void calm();
  bool names(u32 name) const;
  // Slot 1 to 16's record; the slot must be in range.
  Slot& at(int slot) { return slots[slot - 1]; }
  const Slot& at(int slot) const { return slots[slot - 1]; }
  // The running scene of a slot 1 to 16, or null.
  Space* running(int slot);

  void step(const Pad& pad, u16 pressed, const Moment& moment, Num aspect);
  void draw(int mode);
  int views(View* out, int capacity, u8 fade);
  static void place(Space& scene, Num aspect);
  void aroundTheWall(int ranks[kSlots + 1]) const;
  int momentFor(int rank, Num& unease, int& ticks) const;

  // The seed of a load with that addend.
  u32 seedFor(u32 addend) const;
  // Whether slot is 1 to 16.
  static bool inRange(int slot) { return slot >= 1 && slot <= kSlots; }

 private:
  bool loadInto(Space& into, Arena& from, const void* data, u64 size, u32 addend);
  void drawSlot(int slot, int mode);
};

// The "tile" kind's draw: snow while its slot has no signal, and the focus ring.
void tileDraw(Space& space, Entity& entity, Frame& frame, Arena& arena, int mode);

}  // namespace vk
