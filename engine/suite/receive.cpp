// Every record the screen receives, from the gateway, the local port or the kept slot files,
// dispatched by its magic: envelopes for wall slots and the chat, scenes, operations, asset
// bundles and references, and the small control records. Also showing a sent scene, adding
// built-in assets, the asset references and handing over the chat's sent line.
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"

namespace vk {

namespace {

// Envelope layout as read here: magic at 0, slot at 4, flags at 6 (bit 0 asks for the record to be
// kept), sequence at 8 and inner length at 12, with the inner record starting at byte 16.
constexpr u64 kEnvelopeHead = 16;
// An inner record shorter than this is rejected before its magic is read, in both the chat and the
// wall envelopes.
constexpr u64 kInnerLeast = 8;
// Lies above kLastSlot, so a chat envelope can never pass as a wall slot; it is also tested first.
constexpr u16 kChatSlot = 100;
// Slots 0 to 16 are accepted: 0 addresses the wall's own scene, the others its tiles.
constexpr u16 kLastSlot = 16;
constexpr u32 kChatAddend = 0x7f4b40bcu;
constexpr int kChatExtra = 160;
constexpr int kReceiveOpenExtra = 512;
constexpr u32 kAssetsArrived = 8;  // the recording's flag word: assets arrived during it

constexpr u32 kWrap = magicOf("VKW1");
constexpr u32 kOps = magicOf("VKO1");
constexpr u32 kScene = magicOf("VKS1");
constexpr u32 kBundle = magicOf("VKL1");
constexpr u32 kRefs = magicOf("VKR1");
constexpr u32 kWorld = magicOf("VKG1");
constexpr u32 kVolume = magicOf("VKV1");
constexpr u32 kOpenSlot = magicOf("VKN1");
constexpr u32 kMode = magicOf("VKD1");

// Operations on a scene: how many more it refused, or -1 when it refused the whole record.
i32 applyTo(Space& scene, const void* bytes, u64 size) {
  // Counts the refusals this one call adds; the unsigned subtraction still gives the right count
  // if the counter wraps (before 5, after 7 gives 2).
  const u32 before = scene.problems;
  const bool ok = scene.apply(bytes, size);
  const u32 grown = scene.problems - before;
  // A failed apply that added no problem refused the record as a whole; otherwise the count is
  // clamped so it never reads as -1.
  if (!ok && grown == 0) return -1;
  return grown > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(grown);
}

}  // namespace

Received Suite::receive(const void* data, u64 size) {
  return dispatch(data, size, false);
}

Received Suite::receiveKept(const void* data, u64 size) {
  return dispatch(data, size, true);
}

Received Suite::dispatch(const void* data, u64 size, bool kept) {
  // 1. Only whole, aligned records.
  Received r;
  const auto* p = static_cast<const u8*>(data);
  // Null, misaligned or shorter-than-a-magic-and-word input returns the untouched Received.
  if (p == nullptr || reinterpret_cast<std::uintptr_t>(p) % 4 != 0 || size < 8) return r;
  const u32 m = readU32(p);

  // 2. The chat's envelope.
  if (m == kWrap && size >= kEnvelopeHead && readU16(p + 4) == kChatSlot) {
    r.slot = kChatSlot;
    // Since size is at least 16 here, size - kEnvelopeHead cannot underflow in the bound below.
    const u64 length = readU32(p + 12);
    if (chatBox.loaded == 0 || length < kInnerLeast || length > size - kEnvelopeHead) return r;
    const u8* inner = p + kEnvelopeHead;
    r.inner = readU32(inner);
    if (r.inner == kOps) {
      r.result = applyTo(chatScene, inner, length);
    } else if (r.inner == kScene) {
      // The chat arena is emptied before the new chat scene loads into it.
      chatArena.reset(0);
      const bool loaded = chatScene.load(chatArena, inner, length, library, clock,
                                         sceneSeed(kChatAddend), kChatExtra);
      r.result = loaded ? 0 : -1;
      chatBox.loaded = loaded ? 1 : 0;
      if (loaded) {
        chatLoaded();
      } else {
        // A scene that failed half-way is never stepped or drawn.
        chatScene.~Space();
        new (&chatScene) Space();
        chatArena.reset(0);
        chatBox.shown = 0;
        chatBox.slide = 0;
        chatBox.aside = 0;
      }
      // Runs whether or not the load succeeded.
      chatActive();
    }
    return r;
  }

  // 3. Shared presence: taken whatever it holds, since the service relays it unasked.
  if (m == kPresenceWelcome || m == kPresenceJoin || m == kPresenceLeave ||
      m == kPresencePositions) {
    // Every presence record reports 0, whatever together did with it.
    together(m, p, size);
    r.result = 0;
    return r;
  }

  // 4. Envelopes for the wall's slots.
  if (m == kWrap) {
    if (size < kEnvelopeHead) return r;
    const u64 length = readU32(p + 12);
    const u16 slot = readU16(p + 4);
    // Too long, too short or above slot 16 returns before slot, sequence or inner are filled in;
    // with no wall, they are filled but the result stays unset.
    if (length > size - kEnvelopeHead || length < kInnerLeast || slot > kLastSlot) return r;
    r.slot = slot;
    r.sequence = readU32(p + 8);
    r.inner = readU32(p + kEnvelopeHead);
    if (wall == nullptr) return r;
    const u8* inner = p + kEnvelopeHead;
    if (r.inner == kBundle || r.inner == kRefs) {
      // Assets are the screen's, whichever slot they came with; the slot only keeps them.
      r.result = takeAssets(r.inner, inner, length);
    } else if (r.inner == kOps) {
      // Slot 0 operations go straight to the wall scene; other slots go through the wall, which
      // reports its own refusal count.
      if (slot == 0) {
        r.result = applyTo(wall->scene, inner, length);
      } else {
        int problems = 0;
        const bool ok = wall->apply(slot, inner, length, problems);
        r.result = !ok && problems == 0 ? -1 : problems;
      }
    } else if (r.inner == kScene) {
      const bool ok = slot == 0 ? wall->load(inner, length) : wall->show(slot, inner, length);
      r.result = ok ? 0 : -1;
      // A scene shown in the slot that is open pushes a visible chat aside.
      if (ok && slot != 0 && chatBox.shown != 0 && wall->open == slot) chatBox.aside = 1;
    }
    // Kept only when not wholly refused and the sender set flag bit 0.
    r.keep = r.result != -1 && (readU16(p + 6) & 1) != 0 ? 1 : 0;
    return r;
  }

  // 5-6. Bare records.
  r = dispatchBare(m, p, size, r, kept);
  // 7. Only enveloped records are kept.
  r.keep = 0;
  return r;
}

Received Suite::dispatchBare(u32 m, const u8* p, u64 size, Received r, bool kept) {
  switch (m) {
    case kVolume: {
      const i32 value = static_cast<i16>(readU16(p + 4));
      const u16 flags = readU16(p + 6);
      // Value is signed thousandths; the reply rounds back with (v*1000+2048)>>12, so when kOne is
      // 4096, value 500 gives 2048 and reads back as 500.
      const i32 given = value * kOne / 1000;
      auto clampVolume = [](i32 v) { return v < 0 ? 0 : v > kOne ? kOne : v; };
      // Flags apply in order: 1 sets, 2 adds and unmutes, 4 mutes, 8 unmutes, so 4 and 8 together
      // leave it unmuted.
      if (flags & 1) volume = clampVolume(given);
      if (flags & 2) {
        volume = clampVolume(volume + given);
        muted = 0;
      }
      if (flags & 4) muted = 1;
      if (flags & 8) muted = 0;
      // Muted sits above bit 16; the low part is the volume in thousandths.
      r.result = muted * 65536 + ((volume * 1000 + 2048) >> 12);
      return r;
    }
    case kOpenSlot: {
      const u16 slot = readU16(p + 4);
      // Slot 0 needs no tile; any other slot must exist on the wall.
      if (wall == nullptr || slot > kLastSlot || (slot != 0 && wall->tile(slot) == nullptr)) {
        return r;
      }
      // Switching to the wall happens at once, with fade 255, rather than at the next tick.
      if (!wallMode()) {
        nextPlace = kWall;
        enter(kWall, clock);
        fade = 255;
      }
      // Only one slot is open at a time; asking for slot 0 closes any open one and opens none.
      if (wall->open != 0 && wall->open != slot) wall->close();
      if (slot != 0) {
        wall->openSlot(slot);
        if (chatBox.shown != 0) chatBox.aside = 1;
      }
      r.result = 0;
      return r;
    }
    case kRefs:
    case kBundle:
      r.result = takeAssets(m, p, size);
      return r;
    case kMode: {
      const u8 mode = p[4];
      const u16 flags = readU16(p + 6);
      // A mode above 2 is ignored; the reply 256 + mode always reports the mode now in force.
      if ((flags & 1) && mode <= 2) recordMode = mode;
      if (flags & 2) firstCount += 1;
      if (flags & 4) secondCount += 1;
      r.result = 256 + recordMode;
      return r;
    }
    case kWorld:
      // The kept world comes only from this screen's own file.
      r.inner = kWorld;
      // A world record whose byte 4 is 5 is refused unless it came through receiveKept.
      if (p[4] == 5 && !kept) return r;
      r.result = worldMessage(p, size) ? 0 : -1;
      return r;
    case kOps: {
      // While watching, operations are dropped with the result unset.
      if (watching != 0) return r;
      if (timelineOn == 0) {
        // In wall mode the wall scene takes them, otherwise the open scene.
        r.result = applyTo(wall != nullptr && wallMode() ? wall->scene : openScene, p, size);
        return r;
      }
      // Under the timeline the operations join the scene's past.
      int refused = 0;
      const bool applied = timedOps(p, size, refused);
      // As in applyTo: -1 only when nothing applied and nothing was counted.
      r.result = !applied && refused == 0 ? -1 : refused;
      return r;
    }
    case kScene:
      if (recordMode == 1) firstCount += 1;
      if (!show(p, size)) return r;
      // Reports the arena's shortfalls, masked so the result is never negative.
      r.result = openArena != nullptr ? static_cast<i32>(openArena->shortfalls & 0x7FFFFFFF) : 0;
      if (chatBox.shown != 0) chatBox.aside = 1;
      return r;
    default:
      return r;
  }
}

i32 Suite::takeAssets(u32 m, const u8* p, u64 size) {
  // Marked only while the open scene records into this suite's recorder.
  if (openScene.recorder == &recorder) recorder.flags |= kAssetsArrived;
  if (m == kRefs) return refsMessage(p, size);
  if (library.pool == nullptr) return -1;
  const int missed = library.pool->take(p, size);
  return missed < 0 ? -1 : missed;
}

bool Suite::show(const void* bytes, u64 size) {
  // 1-2. A re-sent scene under the timeline keeps its time.
  leaveWorld();
  // The scene's name word is read at byte 12; a re-send under the timeline keeps the old seed,
  // moment and tick.
  const u32 name = size >= 20 ? readU32(static_cast<const u8*>(bytes) + 12) : 0;
  const bool keepTime = timelineOn != 0 && name == keptHash;
  // Taken before leaving and the load reset the scene.
  const u32 keptTick = openScene.tick;

  // 3. The old scene and whatever ran beside it end.
  leaving();
  // leaveWorld and leaving have already run even when there is no arena.
  if (openArena == nullptr) return false;

  // 4. A fresh arena and seed.
  openArena->reset(openStart);
  openArena->shortfalls = 0;
  openArena->bytesShort = 0;
  shortCounted = 0;
  bytesCounted = 0;
  const u32 loadSeed = keepTime ? keptSeed : openSeed();
  const Moment& moment = keepTime ? timelineMoment : clock;
  openScene.aspect = aspect;

  // 5. The scene, or the place again.
  if (!openScene.load(*openArena, bytes, size, library, moment, loadSeed, kReceiveOpenExtra)) {
    // On failure the current place is entered again from the clock.
    enter(place, clock);
    return false;
  }

  // 6. A copy for a match, a mirror or a requested recording; the sent scene covers the place
  // it came to.
  countShort();
  // Copied only when the scene fits in half of the match memory.
  if (matchMemory != nullptr && matchSize / 2 >= size) {
    std::memcpy(matchMemory, bytes, size);
    matchCopy = size;
  } else {
    matchCopy = 0;
  }
  // Mirroring and a requested recording never both begin, since the mirror needs recordRequested
  // to be 0.
  if (recordRequested == 0 && timelineWanted == 0 && mirrorMemory != nullptr &&
      mirrorSize / 2 >= size) {
    mirroring = 0;
    std::memcpy(mirrorMemory, bytes, size);
    // The recording starts at the next 4-byte boundary after the copy: a 22-byte scene puts it at
    // 24.
    const u64 at = (size + 3) & ~u64{3};
    if (recorder.begin(mirrorMemory + at, mirrorSize - at, bytes, size, loadSeed, moment,
                       openScene)) {
      openScene.recorder = &recorder;
      mirroring = 1;
      mirrorCount += 1;
      mirrorScene = size;
      mirrorOffset = at;
    }
  }
  if (recordRequested != 0) {
    // The request is used up even when begin fails or recordUsed has passed recordSize.
    recordRequested = 0;
    if (recordUsed <= recordSize &&
        recorder.begin(recordMemory + recordUsed, recordSize - recordUsed, bytes, size, loadSeed,
                       moment, openScene)) {
      openScene.recorder = &recorder;
    }
  }
  // Must follow the recorder set-up, since it marks the scene as sent and settles place and fade.
  coverPlace();
  intoScene(openScene);

  // 7. The timeline begins, back at the kept tick for a re-sent scene.
  if (timelineWanted != 0 && openScene.recorder == nullptr) {
    if (!keepTime) {
      timelineMoment = clock;
      timelinePlaying = 1;
      playbackRate = kOne;
      rateFraction = 0;
    }
    keptSeed = loadSeed;
    keptHash = name;
    // Seeks to the kept tick only when timedBegin succeeds for a re-sent scene.
    if (timedBegin() && keepTime) seek(keptTick);
  }
  return true;
}

void Suite::coverPlace() {
  openScene.worldState = &world;
  sent = 1;
  // A zero openName means go() pushes no history entry for a sent scene.
  openName = 0;
  // A named scene's kElsewhere becomes the wall, or home without one.
  if (place == kElsewhere) place = wall != nullptr ? kWall : kHome;
  nextPlace = place;
  fade = 255;
}

int Suite::addBuiltIn(const void* bundle, u64 size) {
  const auto* p = static_cast<const u8*>(bundle);
  if (p == nullptr || size < 8 || std::memcmp(p, "VKL1", 4) != 0) return -1;
  const u32 n = readU32(p + 4);
  u64 off = 8;
  u32 missed = 0;
  for (u32 i = 0; i < n; ++i) {
    const u64 left = size - off;
    // Each entry is hash, length, then bytes padded to 4; a truncated entry counts it and all
    // after it as missed.
    if (left < 8 || left - 8 < readU32(p + off + 4)) {
      missed += n - i;
      break;
    }
    const u32 asset = readU32(p + off);
    const u32 length = readU32(p + off + 4);
    bool replaced = false;
    for (u32 j = 0; j < library.builtinCount; ++j) {
      if (library.builtins[j].name == asset) {
        // The built-in is repointed into the bundle's own memory, so the bundle must stay in place
        // while the library uses it.
        library.builtins[j].bytes = p + off + 8;
        library.builtins[j].size = length;
        replaced = true;
        break;
      }
    }
    if (!replaced && !library.add(asset, p + off + 8, length)) missed += 1;
    // Length 5 steps 8 + 8 = 16 bytes; the step is clamped to size below.
    const u64 step = 8 + ((u64{length} + 3) & ~u64{3});
    off = step <= left ? off + step : size;
  }
  return missed > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(missed);
}

int Suite::refsMessage(const void* data, u64 size) {
  const auto* p = static_cast<const u8*>(data);
  if (p == nullptr || size < 8) return -1;
  const u32 n = readU32(p + 4);
  u64 off = 8;
  for (u32 i = 0; i < n; ++i) {
    // The head: hash, second word and the name's length.
    if (off > size || size - off < 9) return -1;
    const u32 asset = readU32(p + off);
    const u32 second = readU32(p + off + 4);
    const u32 nameLength = p[off + 8];
    // Lengths strictly below the buffer sizes leave at least one byte after each copy.
    if (nameLength >= AssetRef::kNameBytes) return -1;
    off += 9;
    if (size - off < u64{nameLength} + 2) return -1;
    const u8* nameBytes = p + off;
    off += nameLength;
    const u32 textLength = readU16(p + off);
    off += 2;
    if (textLength >= AssetRef::kTextBytes || size - off < textLength) return -1;
    const u8* textBytes = p + off;
    off += textLength;
    off = (off + 3) & ~u64{3};

    // Empty entries are parsed but not stored.
    if (asset == 0 || nameLength == 0 || textLength == 0) continue;
    // When the list is full, the oldest entry is dropped.
    if (refCount >= kMaxRefs) {
      for (int j = 1; j < kMaxRefs; ++j) refList[j - 1] = refList[j];
      refCount = kMaxRefs - 1;
    }
    AssetRef& ref = refList[refCount++];
    ref = AssetRef();
    ref.asset = asset;
    ref.second = second;
    std::memcpy(ref.name, nameBytes, nameLength);
    std::memcpy(ref.text, textBytes, textLength);
  }
  return 0;
}

// Hands out the oldest entries first and shifts the rest down.
int Suite::refs(AssetRef* out, int max) {
  if (out == nullptr || max <= 0) return 0;
  const int n = max < refCount ? max : refCount;
  for (int i = 0; i < n; ++i) out[i] = refList[i];
  for (int i = n; i < refCount; ++i) refList[i - n] = refList[i];
  refCount -= n;
  return n;
}

int Suite::said(char* out, int capacity) {
  if (out == nullptr || capacity < 1 || chatBox.length <= 0) return 0;
  // Copies at most capacity - 1 bytes and a terminator; capacity 4 with a 10-byte line gives 3,
  // and the rest is cleared.
  const int n = chatBox.length < capacity - 1 ? chatBox.length : capacity - 1;
  std::memcpy(out, chatBox.line, static_cast<u64>(n));
  out[n] = 0;
  chatBox.length = 0;
  chatBox.line[0] = 0;
  return n;
}

}  // namespace vk
