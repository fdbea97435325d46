// Drawing the suite each frame and listing the views the renderer draws: the open scene, the
// chat strip or the menu band over it, and the two live views, scenes that run beside the
// open scene and are drawn into frames of their own when the open scene shows them.
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/bytes.h"
#include "engine/core/props.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"

namespace vk {

namespace {

constexpr i32 kChatLeft = 2683;
constexpr i32 kChatWidth = 1413;
constexpr int kViewExtra = 512;
constexpr u64 kSceneHead = 20;
constexpr u64 kEntityHead = 16;

u64 upTo(u64 v, u64 to) {
  return (v + to - 1) & ~(to - 1);
}

// A compiled scene checked whole before a live view loads it: every entity and property
// lies within its parent exactly, and every text with values ends in its zero byte.
bool strictScene(const u8* p, u64 size) {
  if (size < kSceneHead || std::memcmp(p, "VKS1", 4) != 0 || readU16(p + 4) != 1) return false;
  const u64 total = readU32(p + 8);
  const u64 head = readU32(p + 16);
  if (total < kSceneHead || total > size) return false;
  if (head % 4 != 0 || head < kSceneHead || head > total) return false;
  u64 off = head;
  while (off < total) {
    if (total - off < kEntityHead) return false;
    const u64 bytes = readU16(p + off + 14);
    if (bytes < kEntityHead || bytes % 4 != 0 || bytes > total - off) return false;
    const u64 end = off + bytes;
    u64 at = off + kEntityHead;
    while (at < end) {
      if (end - at < 8) return false;
      const u8 count = p[at + 4];
      const u8 type = p[at + 5];
      const u16 high = readU16(p + at + 6);
      if (type > kPropText || (high != 0 && type != kPropText)) return false;
      const u64 length = 8 + 4 * u64{count} + 1024 * u64{high};
      if (length > end - at) return false;
      if (type == kPropText && length > 8 && p[at + length - 1] != 0) return false;
      at += length;
    }
    off = end;
  }
  return true;
}

void emptySpace(Space& s) {
  s.~Space();
  new (&s) Space();
}

}  // namespace

void Suite::draw(Frame& frame, Arena& arena, int mode) {
  // 1-2. The screen's aspect, then the overlay: the chat, or else the menu band.
  openScene.aspect = aspect;
  if (chatBox.shown != 0) {
    clearFrame(overlay);
    if (chatBox.loaded != 0) chatScene.draw(overlay, arena, mode);
  } else if (menuWanted()) {
    menuFit();
    clearFrame(overlay);
    menuScene.draw(overlay, arena, mode);
  }

  // 3. The picture fades with the place.
  clearFrame(frame);
  frame.fade = static_cast<u8>(fade < 0 ? 0 : fade > 255 ? 255 : fade);

  // 4. The wall draws its tiles into its own frames.
  if (wall != nullptr && wallMode()) {
    wall->draw(mode);
    return;
  }

  // 5. The open scene, eased from the placements the tick kept, then the live views it shows.
  blend.amount = blendAmount;
  blendAmount = kOne;
  openScene.blend = &blend;
  if (openScene.arena != nullptr) openScene.draw(frame, arena, mode);
  openScene.blend = nullptr;
  drawViews(frame, mode);
}

int Suite::views(Frame& frame, View* out, int capacity) {
  if (out == nullptr || capacity < 1) return 0;
  int n = 0;
  const bool overlaid = chatBox.shown != 0 || menuWanted();
  if (wall != nullptr && wallMode()) {
    const u8 f = static_cast<u8>(fade < 0 ? 0 : fade > 255 ? 255 : fade);
    n = wall->views(out, overlaid ? capacity - 1 : capacity, f);
  } else {
    out[n++] = View{&frame, 0, 0, kOne, kOne, 0};
  }
  if (chatBox.shown != 0) {
    if (n < capacity) {
      const Num s = chatSlide();
      out[n++] = View{&overlay, kChatLeft, s, kChatWidth, kOne - s, 0};
    }
  } else if (menuWanted() && n < capacity) {
    const Num e = menuHeight();
    out[n++] = View{&overlay, 0, kOne - e, kOne, e, 0};
  }
  return n;
}

bool Suite::initViews(Arena& arena) {
  // 1. The memory must hold both slots and leave room for their scenes.
  if (liveViews != nullptr) return true;
  if (openArena == nullptr || &arena == openArena) return false;
  const auto base = reinterpret_cast<std::uintptr_t>(arena.base);
  if (arena.base == nullptr || base % 16 != 0 || arena.position > arena.capacity) return false;
  const u64 first = upTo(arena.position, 8);
  const u64 slots = sizeof(ViewSlot) * kViewSlots;
  if (first > arena.capacity || arena.capacity - first < slots) return false;
  const u64 rest = upTo(first + slots, 16);
  if (rest > arena.capacity || arena.capacity - rest < kViewRoom) return false;

  // 2. The slots, each with a scene arena and a draw arena of a quarter of the rest.
  auto* block = reinterpret_cast<ViewSlot*>(arena.base + first);
  const u64 quarter = ((arena.capacity - rest) / 4) & ~u64{15};
  for (int i = 0; i < kViewSlots; ++i) {
    std::memset(static_cast<void*>(&block[i]), 0, sizeof(ViewSlot));
    ViewSlot* slot = new (&block[i]) ViewSlot();
    slot->sceneArena = Arena(arena.base + rest + quarter * (2 * i), quarter);
    slot->drawArena = Arena(arena.base + rest + quarter * (2 * i + 1), quarter);
  }

  // 3.
  arena.position = rest + 4 * quarter;
  liveViews = block;
  return true;
}

bool Suite::showView(u32 id, const void* bytes, u64 size, Num viewAspect) {
  // 1-3. The view shown afresh, from a scene that passes the strict check.
  dropView(id);
  const auto* p = static_cast<const u8*>(bytes);
  if (openArena == nullptr || p == nullptr || id == 0 || liveViews == nullptr || viewAspect < 1 ||
      reinterpret_cast<std::uintptr_t>(p) % 4 != 0 || size < kSceneHead || !strictScene(p, size)) {
    return false;
  }

  // 4. A free slot.
  ViewSlot* slot = nullptr;
  for (int i = 0; i < kViewSlots && slot == nullptr; ++i) {
    if (liveViews[i].id == 0) slot = &liveViews[i];
  }
  if (slot == nullptr) return false;

  // 5. Its own seed, from the suite's and the view's id.
  slot->scene.aspect = viewAspect;
  const u32 s = seed;
  u32 x = (s * 0x9e3779b1u) ^ (id + s * 64u + s / 4u + 0x7f4a7c15u);
  x ^= x >> 15;
  x *= 0x2c1b3c6du;
  const u32 viewSeed = x ^ (x >> 12);
  slot->sceneArena.reset(0);
  if (!slot->scene.load(slot->sceneArena, p, size, library, clock, viewSeed, kViewExtra)) {
    emptySpace(slot->scene);
    slot->sceneArena.reset(0);
    return false;
  }

  // 6. A live view is never fully shown: it makes no sound.
  slot->scene.quiet = 1;
  slot->aspect = viewAspect;
  slot->id = id;
  slot->stamp = ++viewStamp;
  return true;
}

void Suite::dropView(u32 id) {
  if (id == 0 || liveViews == nullptr) return;
  for (int i = 0; i < kViewSlots; ++i) {
    ViewSlot& slot = liveViews[i];
    if (slot.id != id) continue;
    slot.id = 0;
    slot.stamp = ++viewStamp;
    emptySpace(slot.scene);
    clearFrame(slot.frame);
    slot.sceneArena.reset(0);
    slot.drawArena.reset(0);
  }
}

void Suite::clearViews() {
  if (liveViews == nullptr) return;
  for (int i = 0; i < kViewSlots; ++i) {
    ViewSlot& slot = liveViews[i];
    slot.id = 0;
    slot.stamp = ++viewStamp;
    emptySpace(slot.scene);
    clearFrame(slot.frame);
    slot.sceneArena.reset(0);
    slot.drawArena.reset(0);
  }
}

void Suite::stepViews(const Moment& now) {
  if (liveViews == nullptr) return;
  for (int i = 0; i < kViewSlots; ++i) {
    ViewSlot& slot = liveViews[i];
    if (slot.id == 0) continue;
    slot.scene.quiet = 1;
    slot.scene.sharedInputs = nullptr;  // a live view hears no shared inputs
    slot.scene.step(Pad(), 0, now);
    // Live views make no sound and send nothing.
    slot.scene.noteCount = slot.scene.sayingCount = slot.scene.cueCount = 0;
    slot.scene.outboxUsed = 0;
  }
}

void Suite::drawViews(Frame& frame, int mode) {
  frame.liveViewCount = 0;
  if (liveViews == nullptr) return;
  for (int i = 0; i < kViewSlots; ++i) {
    ViewSlot& slot = liveViews[i];
    if (slot.id == 0) continue;
    bool shown = false;
    for (i32 j = 0; j < frame.instanceCount && !shown; ++j) {
      shown = frame.instances[j].view == slot.id;
    }
    if (!shown) continue;

    slot.drawArena.reset(0);
    clearFrame(slot.frame);
    // The renderer's kept meshes belong to the screen's own frame.
    const KeptMeshes kept = keptMeshes;
    keptMeshes = KeptMeshes();
    slot.scene.draw(slot.frame, slot.drawArena, mode);
    keptMeshes = kept;
    // A live view never shows live views or videos itself.
    for (i32 j = 0; j < slot.frame.instanceCount; ++j) slot.frame.instances[j].view = 0;
    for (i32 j = 0; j < slot.frame.videoCount; ++j) slot.frame.videos[j].surface = 0;

    LiveView* record = addLiveView(frame);
    if (record == nullptr) continue;
    record->id = slot.id;
    record->stamp = slot.stamp;
    record->tick = slot.scene.tick;
    record->frame = &slot.frame;
    record->aspect = slot.aspect;
  }
}

}  // namespace vk
