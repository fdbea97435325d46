// A world visit: the world state's stored form, the pack of cached world scenes, and the moves
// between a world's scenes with the loading scene between them. Every scene of the world sees
// the suite's one world state, so world and saved values carry from scene to scene.
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/games/replay.h"
#include "engine/suite/suite.h"

namespace vk {

using namespace literals;

namespace {

constexpr u64 kBlobHead = 12;
constexpr u64 kLoadingWords = 8;  // "Loading "

u64 round4(u64 n) {
  return (n + 3) & ~u64{3};
}

}  // namespace

// ---- The stored form ----------------------------------------------------------------------------

u64 WorldState::write(u8* out, u64 room) const {
  const u64 n = slotCount > kMaxScenes ? kMaxScenes : slotCount;
  const u64 total = kBlobHead + 4 * n + world.used + saved.used;
  if (out == nullptr || room < total) return 0;
  putU16(out, n);
  putU16(out + 2, world.used);
  putU16(out + 4, world.count);
  putU16(out + 6, saved.used);
  putU16(out + 8, saved.count);
  out[10] = savedArrived != 0 ? 1 : 0;
  out[11] = 0;
  u8* p = out + kBlobHead;
  for (u64 i = 0; i < n; ++i, p += 4) Values<64, 4096>::writeU32(p, slots[i]);
  std::memcpy(p, world.data, world.used);
  std::memcpy(p + world.used, saved.data, saved.used);
  return total;
}

bool WorldState::read(const u8* blob, u64 length) {
  // Every check runs before anything is taken: a refused blob changes nothing.
  if (blob == nullptr || length < kBlobHead) return false;
  const u64 n = readU16(blob);
  const u64 a = readU16(blob + 2), aCount = readU16(blob + 4);
  const u64 b = readU16(blob + 6), bCount = readU16(blob + 8);
  if (n > kMaxScenes || length != kBlobHead + 4 * n + a + b) return false;
  const u8* worldItems = blob + kBlobHead + 4 * n;
  const u8* savedItems = worldItems + a;
  if (!Values<64, 4096>::check(worldItems, a, aCount)) return false;
  if (!Values<64, 4096>::check(savedItems, b, bCount)) return false;
  for (u64 i = 0; i < n; ++i) slots[i] = readU32(blob + kBlobHead + 4 * i);
  world.read(worldItems, a, static_cast<u16>(aCount));
  saved.read(savedItems, b, static_cast<u16>(bCount));
  slotCount = static_cast<u16>(n);
  savedArrived = blob[10] != 0 ? 1 : 0;
  goTo = 0;
  toSave.clear();
  return true;
}

// ---- The pack ---------------------------------------------------------------------------------

const WorldEntry* Suite::entryOf(u32 id) const {
  const int n = world.slotCount < WorldState::kMaxScenes ? world.slotCount : WorldState::kMaxScenes;
  for (int i = 0; i < n; ++i) {
    if (entries[i].id == id) return &entries[i];
  }
  return nullptr;
}

const u8* Suite::packFind(u32 id, u32& size) const {
  if (packs == nullptr) return nullptr;
  for (u64 at = 0; at <= packUsed && packUsed - at >= kPackHead;) {
    const u32 length = readU32(packs + at + 4);
    if (readU32(packs + at) == id && length <= packUsed - at - kPackHead) {
      size = length;
      return packs + at + kPackHead;
    }
    at += kPackHead + round4(length);
  }
  return nullptr;
}

void Suite::packDrop(u64 at) {
  u64 length = kPackHead + round4(readU32(packs + at + 4));
  if (length > packUsed - at) length = packUsed - at;
  std::memmove(packs + at, packs + at + length, packUsed - at - length);
  packUsed -= length;
}

bool Suite::packPut(u32 id, const void* bytes, u64 size) {
  // 1. Room for it at all.
  if (packs == nullptr || bytes == nullptr) return false;
  if (size > 0xFFFFFFFFu) return false;
  const u64 need = kPackHead + round4(size);
  if (need > packsSize) return false;

  // 2. An older copy of the same scene goes.
  for (u64 at = 0; at <= packUsed && packUsed - at >= kPackHead;) {
    if (readU32(packs + at) == id) {
      packDrop(at);
      break;
    }
    at += kPackHead + round4(readU32(packs + at + 4));
  }

  // 3. The oldest records make room, one by one.
  while (packUsed + need > packsSize && packUsed >= kPackHead) packDrop(0);
  if (packUsed + need > packsSize) packUsed = 0;

  // 4. The newest record is last.
  u8* p = packs + packUsed;
  Values<64, 4096>::writeU32(p, id);
  Values<64, 4096>::writeU32(p + 4, static_cast<u32>(size));
  std::memset(p + 8, 0, 8);
  std::memcpy(p + kPackHead, bytes, size);
  packUsed += need;
  return true;
}

int Suite::worldFetched() const {
  int fetched = 0;
  u32 size = 0;
  const int n = world.slotCount < WorldState::kMaxScenes ? world.slotCount : WorldState::kMaxScenes;
  for (int i = 0; i < n; ++i) {
    if (packFind(world.slots[i], size) != nullptr) ++fetched;
  }
  return fetched;
}

// ---- Visits -------------------------------------------------------------------------------------

void Suite::leaveWorld() {
  // 1. The visit's own scenes never end it.
  if (entering != 0) return;
  // 2. No world; what was saved, fetched and named stays for a later visit.
  world.slotCount = 0;
  world.goTo = 0;
  world.savedArrived = 0;
  world.world.clear();
  currentScene = 0;
  loadingScene = 0;
  announce = 0;
  recordingGoesOn = 0;
  // 3. Saves still waiting go out at once.
  if (waiting.count > 0) {
    nextSaveTick = ticks;
    saveBackoff = kSaveBackoff;
  }
}

bool Suite::worldEnter(u32 id, const void* scene, u64 size) {
  // 1. The suite records nothing of its own yet; a recording that goes on is told below.
  // 2. The visit puts the scene up itself.
  entering = 1;
  const bool shown = show(scene, size);
  entering = 0;

  // 3-4.
  if (!shown) {
    recordingGoesOn = 0;
    loadingScene = 0;
    return false;
  }
  recordingGoesOn = 0;
  currentScene = id;
  loadingScene = 0;
  world.goTo = 0;
  announce = id;
  openScene.worldState = &world;
  if (openScene.recorder != nullptr) openScene.recorder->world(openScene, 3, world);
  sceneChanged = ticks;
  return true;
}

void Suite::worldLoading(u32 id) {
  // 1-2. A recording does not go on through the loading scene.
  if (openScene.recorder != nullptr) {
    openScene.recorder->went(openScene, id);
    openScene.recorder->end(openScene, 16);
  }
  openScene.recorder = nullptr;
  recordRequested = 0;

  // 3. The loading scene, when there is one.
  u64 size = 0;
  const void* bytes = builtIn("world-loading"_h, size);
  bool shown = false;
  if (bytes != nullptr) {
    entering = 1;
    shown = show(bytes, size);
    entering = 0;
  }

  // 4. It sees no world, and the scene is fetched at once.
  openScene.recorder = nullptr;
  openScene.worldState = nullptr;
  recordRequested = 0;
  currentScene = 0;
  loadingScene = id;
  sceneChanged = ticks;
  nextFetchTick = ticks;
  fetchBackoff = kFetchBackoff;

  // 5. It names the scene it waits for.
  const WorldEntry* entry = entryOf(id);
  if (entry != nullptr && bytes != nullptr && shown) {
    char text[kLoadingWords + sizeof(entry->name) + 1] = "Loading ";
    const u64 n = strnlen(entry->name, sizeof(entry->name));
    std::memcpy(text + kLoadingWords, entry->name, n);
    text[kLoadingWords + n] = 0;
    openScene.setText("words"_h, "text"_h, text);
  }
}

void Suite::worldMove(u32 id) {
  // 1-2. From the pack, when the copy there is the listed one.
  const WorldEntry* entry = entryOf(id);
  u32 size = 0;
  const u8* cached = packFind(id, size);
  if (cached != nullptr) {
    const bool stale = entry != nullptr && entry->hash != 0 &&
                       static_cast<u32>(replay::sceneHash(cached, size)) != entry->hash;
    if (!stale && worldEnter(id, cached, size)) return;
  }
  // 3. Otherwise it is waited for.
  worldLoading(id);
}

void Suite::worldStep() {
  // 1. A move a scene asked for.
  if (world.goTo != 0 && world.slotCount != 0) {
    const u32 to = world.goTo;
    world.goTo = 0;
    worldMove(to);
  }

  // 2. Changes to save join the saves waiting, under names qualified by the world's.
  if (world.toSave.count > 0 && reached(nextMoveTick)) {
    const u64 nameLength = strnlen(worldName, kWorldNameBytes);
    int moved = 0;
    int at = 0;
    for (int i = world.toSave.count; i > 0; --i) {
      const u8* item = world.toSave.data + at;
      const u64 plain = item[14];
      // A qualified name past the key buffer could never be sent: it is dropped.
      if (nameLength + 1 + plain > kKeyBytes - 1) {
        world.toSave.removeAt(at);
        continue;
      }
      char key[kKeyBytes];
      std::memcpy(key, worldName, nameLength);
      key[nameLength] = ':';
      std::memcpy(key + nameLength + 1, item + Values<64, 4096>::kItemHead, plain);
      const int length = static_cast<int>(nameLength + 1 + plain);
      const int textLength = Values<64, 4096>::textLength(item);
      const char* text =
          textLength < 0 ? nullptr : reinterpret_cast<const char*>(Values<64, 4096>::textOf(item));
      if (waiting.set(fnv1a(key, static_cast<std::size_t>(length)), key, length,
                      static_cast<int>(Values<64, 4096>::numberOf(item)), text,
                      textLength < 0 ? 0 : textLength, tagCounter + 1)) {
        tagCounter += 1;
        keptDue = 1;
        world.toSave.removeAt(at);
        ++moved;
      } else {
        at += Values<64, 4096>::sizeAt(item);
      }
    }
    if (moved > 0) {
      const i32 ahead = static_cast<i32>(nextSaveTick - ticks);
      if (passState == -1 && (ahead < 0 || ahead > static_cast<i32>(kSaveBackoff))) {
        nextSaveTick = ticks + kSaveBackoff;
      }
      saveBackoff = kSaveBackoff;
    }
    nextMoveTick = ticks + kMoveEvery;
  }

  // 3. A long wait asks once whether the screen is connected.
  if (loadingScene != 0 && ticks - sceneChanged == kStillLoading) {
    openScene.setText("words"_h, "text"_h, "Still loading: is this screen connected?");
  }
}

}  // namespace vk
