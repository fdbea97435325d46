// The world link with the service: the calls the screen sends about its world ("world.at",
// "world.fetch", "world.lost", "world.saves"), the five kinds of "VKG1" world message, and the
// kept world record through which saves still waiting survive a restart.
#include "engine/suite/world_link.h"

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/games/replay.h"
#include "engine/suite/suite.h"

namespace vk {

namespace {

using Store = Values<64, 4096>;
using Waiting = Values<64, 12288>;

// Every world message opens with a 16-byte head: the kind at 4, flags at 5, a u16 count at 6, the
// whole length at 8 and a u32 value at 12. The payload follows it.
constexpr u64 kWorldLinkMessageHead = 16;
constexpr u64 kListHead = 68;  // identity and name before a world's entries
// A head of 16 bytes plus one full 4096-byte saved store is the longest saved-values message that
// is taken.
constexpr u64 kSavedMost = 4112;
// A scene message carrying fewer than 8 payload bytes is refused.
constexpr u64 kLeastScene = 8;
constexpr int kLineSlack = 25;  // the call's head, its name and three argument heads
// There is room for a 32-bit number's digits and its sign: "-2147483648" takes 11.
constexpr int kDigits = 12;

// Decimal digits of a number, "-" first when negative; gives how many.
int decimal(i64 value, char* out) {
  char back[kDigits];
  int n = 0;
  // Taking the magnitude as -(value + 1) + 1 never negates the most negative value directly. For
  // -5: -(-4) = 4, then 4 + 1 = 5.
  u64 v = value < 0 ? static_cast<u64>(-(value + 1)) + 1 : static_cast<u64>(value);
  // A do-while runs at least once, so zero still writes "0".
  do {
    back[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  // The digits were collected lowest first and are copied out in reverse. For 120, back holds
  // "021", out gets "120", and 3 is returned.
  int at = 0;
  if (value < 0) out[at++] = '-';
  while (n > 0) out[at++] = back[--n];
  return at;
}

// An unterminated buffer stops at `most` bytes.
int textLength(const char* text, int most) {
  return static_cast<int>(strnlen(text, static_cast<std::size_t>(most)));
}

}  // namespace

// ---- The call builder ---------------------------------------------------------------------------

Call::Call(u8* to, int bytes, const char* name) : buffer(to), room(bytes) {
  // A null name counts as empty. A longer name is cut to 60 bytes.
  const int length = name != nullptr ? textLength(name, kMaxName) : 0;
  // A failed call keeps ok false, so later words() calls do nothing and finish() gives 0.
  if (buffer == nullptr || room < kHead + length) {
    ok = false;
    return;
  }
  // The name goes right after the 8-byte head. The magic, the total and the count are filled in by
  // finish().
  if (length > 0) std::memcpy(buffer + kHead, name, static_cast<std::size_t>(length));
  buffer[6] = static_cast<u8>(length);
  used += length;
}

void Call::words(const void* bytes, int length) {
  if (!ok) return;
  // One bad or oversized argument abandons the whole call rather than sending a partial one.
  if (length < 0 || length > 0xFFFF || used + 3 + length > room) {
    ok = false;
    return;
  }
  // Each argument takes 3 + length bytes: the type byte 2, then the u16 length, then the bytes.
  buffer[used] = 2;
  putU16(buffer + used + 1, static_cast<u64>(length));
  if (length > 0) std::memcpy(buffer + used + 3, bytes, static_cast<std::size_t>(length));
  used += 3 + length;
  count += 1;
}

int Call::finish() {
  // A frame longer than 512 bytes is dropped even when its buffer had room.
  if (!ok || used > kMaxFrame) return 0;
  std::memcpy(buffer, "VKQ1", 4);
  // The total at offset 4 counts the head and the name too.
  putU16(buffer + 4, static_cast<u64>(used));
  buffer[7] = static_cast<u8>(count);
  return used;
}

// ---- Save lines
// -----------------------------------------------------------------------------------

int saveLine(const u8* item, const char* name, int nameLength, const char* text, char* out,
             int room, bool headerOnly) {
  // 1. The tag and the name.
  char digits[kDigits];
  // The item's tag is the u32 at offset 4 of its head.
  const int tagDigits = decimal(Waiting::readU32(item + 4), digits);
  // This reserves the tag, the name, both spaces and the kind letter. For tag 17 and name "gold",
  // it needs 2 + 4 + 3 = 9 bytes.
  if (nameLength < 0 || tagDigits + nameLength + 3 > room) return 0;
  int at = 0;
  std::memcpy(out, digits, static_cast<std::size_t>(tagDigits));
  at += tagDigits;
  out[at++] = ' ';
  if (nameLength > 0) std::memcpy(out + at, name, static_cast<std::size_t>(nameLength));
  at += nameLength;
  out[at++] = ' ';

  // 2. Words, escaped, or a number.
  const int length = Waiting::textLength(item);
  // A text length of -1 marks a number item, which takes the `else` branch.
  if (length >= 0) {
    out[at++] = 'w';
    for (int i = 0; !headerOnly && i < length; ++i) {
      const char c = text[i];
      // A backslash or a newline costs two bytes. Each check also keeps one byte for the closing
      // newline.
      const bool escaped = c == '\\' || c == '\n';
      if (at + (escaped ? 2 : 1) + 1 > room) return 0;
      if (escaped) {
        out[at++] = '\\';
        out[at++] = c == '\n' ? 'n' : '\\';
      } else {
        out[at++] = c;
      }
    }
  } else {
    char number[kDigits];
    // The number is read as signed, so "17 gold n-3\n" is a possible line.
    const int n = decimal(static_cast<i32>(Waiting::readU32(item + 8)), number);
    if (at + 1 + n + 1 > room) return 0;
    out[at++] = 'n';
    std::memcpy(out + at, number, static_cast<std::size_t>(n));
    at += n;
  }

  // 3. The closing newline.
  if (at + 1 > room) return 0;
  out[at++] = '\n';
  return at;
}

// ---- World calls
// ----------------------------------------------------------------------------------

int Suite::worldCall(u8* buffer, int room) {
  const int nameLength = textLength(worldName, kWorldNameBytes);

  // 1. The scene the visit entered.
  if (announce != 0 && nameLength > 0) {
    // announce is cleared before the call is built. The scene is announced at most once, even when
    // no entry matches or the call does not fit.
    const WorldEntry* entry = entryOf(announce);
    announce = 0;
    if (entry != nullptr) {
      Call call(buffer, room, "world.at");
      call.words(worldName, nameLength);
      call.words(entry->name, textLength(entry->name, sizeof(entry->name)));
      const int n = call.finish();
      if (n > 0) return n;
    }
  }

  // 2. A scene the pack lacks.
  if (world.slotCount != 0 && reached(nextFetchTick)) {
    const WorldEntry* target = nullptr;
    bool look = true;
    // A scene being loaded is fetched ahead of any other missing scene.
    if (loadingScene != 0) {
      target = entryOf(loadingScene);
    } else if (packs != nullptr) {
      const int n =
          world.slotCount < WorldState::kMaxScenes ? world.slotCount : WorldState::kMaxScenes;
      // This sums the pack bytes the whole world needs: one pack head per scene plus its size
      // rounded up to 4, so 10 bytes count as 12. Missing scenes are sought only when that total
      // fits packsSize.
      u64 all = 0;
      for (int i = 0; i < n; ++i) all += kPackHead + ((u64{entries[i].size} + 3) & ~u64{3});
      for (int i = 0; look && all <= packsSize && i < n; ++i) {
        u32 size = 0;
        const u8* cached = packFind(entries[i].id, size);
        // A cached scene with a nonzero listed hash that does not match counts as missing.
        if (cached == nullptr || (entries[i].hash != 0 && static_cast<u32>(replay::sceneHash(
                                                              cached, size)) != entries[i].hash)) {
          target = &entries[i];
          look = false;
        }
      }
    }
    if (target != nullptr) {
      // Each fetch waits longer before the next: the backoff doubles up to kMaxFetchBackoff. A
      // scene's arrival resets it.
      nextFetchTick = ticks + fetchBackoff;
      fetchBackoff = fetchBackoff * 2 < kMaxFetchBackoff ? fetchBackoff * 2 : kMaxFetchBackoff;
      Call call(buffer, room, "world.fetch");
      call.words(worldName, nameLength);
      call.words(target->name, textLength(target->name, sizeof(target->name)));
      const int n = call.finish();
      if (n > 0) return n;
    }
  }

  // 3. Changes lost when the world changed under them.
  if (lostCount != 0) {
    char digits[kDigits];
    const int n = decimal(lostCount, digits);
    // The count is cleared before sending. If the call does not fit, that count is not reported
    // again.
    lostCount = 0;
    Call call(buffer, room, "world.lost");
    call.words(lostName, textLength(lostName, kWorldNameBytes));
    call.words(digits, n);
    const int length = call.finish();
    if (length > 0) return length;
  }

  // 4. The saves waiting, one world a frame, until acknowledged.
  if (waiting.count == 0) return 0;
  // While passState is -1, no pass is running. A new pass starts once nextSaveTick is reached.
  if (passState == -1) {
    if (!reached(nextSaveTick)) return 0;
    passState = 0;
    // The pass number wraps from 255 to 1 and skips 0. Items whose mark was reset to 0 therefore
    // always count as unsent.
    savePass = static_cast<u8>(savePass == 255 ? 1 : savePass + 1);
  }
  int first = 0;
  int i = 0;
  // Byte 15 of an item is its mark. This finds the first item not yet sent in this pass and leaves
  // its byte offset in `first`.
  for (; i < waiting.count && waiting.data[first + 15] == savePass; ++i) {
    first += Waiting::sizeAt(waiting.data + first);
  }
  // Every item has been sent this pass. The next pass waits saveBackoff, which doubles up to
  // kMaxSaveBackoff until an acknowledgement resets it.
  if (i == waiting.count) {
    passState = -1;
    nextSaveTick = ticks + saveBackoff;
    saveBackoff = saveBackoff * 2 < kMaxSaveBackoff ? saveBackoff * 2 : kMaxSaveBackoff;
    return 0;
  }
  u8* head = waiting.data + first;
  const char* name = reinterpret_cast<const char*>(head + Waiting::kItemHead);
  const int nameBytes = head[14];
  int prefix = 0;
  while (prefix < nameBytes && name[prefix] != ':') ++prefix;
  const int capped = room < Call::kMaxFrame ? room : Call::kMaxFrame;
  // This is the room left for lines in at most one 512-byte frame. With room 4096 and a prefix of
  // 10, it is 512 - 10 - 25 = 477.
  const int lineRoom = capped - prefix - kLineSlack;

  char lines[Call::kMaxFrame];
  int written = 0;
  for (int at = first, j = i; j < waiting.count; ++j, at += Waiting::sizeAt(waiting.data + at)) {
    u8* item = waiting.data + at;
    const char* itemName = reinterpret_cast<const char*>(item + Waiting::kItemHead);
    const int itemBytes = item[14];
    // Lines are gathered only from unsent items of the same world: the same bytes before a ':' at
    // the same place.
    if (item[15] == savePass || itemBytes <= prefix || itemName[prefix] != ':' ||
        std::memcmp(itemName, name, static_cast<std::size_t>(prefix)) != 0) {
      continue;
    }
    const int n = lineRoom - written <= 0
                      ? 0
                      : saveLine(item, itemName + prefix + 1, itemBytes - prefix - 1,
                                 reinterpret_cast<const char*>(Waiting::textOf(item)),
                                 lines + written, lineRoom - written, false);
    // Gathering stops at the first line that does not fit. Later items wait for another frame of
    // the same pass.
    if (n == 0) break;
    written += n;
    item[15] = savePass;
  }

  const char* text = nullptr;
  int textBytes = 0;
  // Nothing fitted, for example a long text, or a head name with no ':' that the loop skips. The
  // head alone is then sent as a header-only line, with its text as a third argument. It is marked
  // either way.
  if (written == 0) {
    // The ':' is skipped when there is one. Without one, the line's name is empty.
    const int part = prefix < nameBytes ? prefix + 1 : nameBytes;
    written = lineRoom > 0 ? saveLine(head, name + part, nameBytes - part,
                                      reinterpret_cast<const char*>(Waiting::textOf(head)), lines,
                                      lineRoom, true)
                           : 0;
    head[15] = savePass;
    text = reinterpret_cast<const char*>(Waiting::textOf(head));
    textBytes = Waiting::textLength(head) < 0 ? 0 : Waiting::textLength(head);
  }
  Call call(buffer, room, "world.saves");
  call.words(name, prefix);
  call.words(lines, written);
  if (text != nullptr) call.words(text, textBytes);
  return call.finish();
}

// ---- The kept world
// ---------------------------------------------------------------------------------

int Suite::worldKept(u8* buffer, int room) {
  // 1. Only after a change, at most once a second.
  if (keptDue == 0 || !reached(nextKeptTick) || buffer == nullptr) return 0;
  // 2. Whole or not at all.
  const u64 total = kKeptHead + u64{world.saved.used} + waiting.used;
  // The record is written whole or not at all. The stores' sizes keep the total a multiple of 4.
  if (total % 4 != 0 || room < 0 || total > static_cast<u64>(room)) return 0;
  // 3.
  keptDue = 0;
  nextKeptTick = ticks + kKeptEvery;
  // The head is zeroed so that any byte not written below is zero.
  std::memset(buffer, 0, kKeptHead);
  std::memcpy(buffer, "VKG1", 4);
  // Kind 5 is read back by worldMessage: the id at 16, the name at 52, the tag counter at 84, and
  // the stores' sizes and counts at 88 to 95.
  buffer[4] = 5;
  // The total sits at offset 8, as in every world message, so the length check on reading passes.
  Store::writeU32(buffer + 8, static_cast<u32>(total));
  std::memcpy(buffer + 16, worldId, kIdentityBytes);
  std::memcpy(buffer + 52, worldName, kWorldNameBytes);
  Store::writeU32(buffer + 84, tagCounter);
  putU16(buffer + 88, world.saved.used);
  putU16(buffer + 90, world.saved.count);
  putU16(buffer + 92, waiting.used);
  putU16(buffer + 94, waiting.count);
  // The saved store comes first, then the waiting saves, back to back.
  std::memcpy(buffer + kKeptHead, world.saved.data, world.saved.used);
  std::memcpy(buffer + kKeptHead + world.saved.used, waiting.data, waiting.used);
  return static_cast<int>(total);
}

// ---- World messages
// ---------------------------------------------------------------------------------

bool Suite::worldMessage(const void* message, u64 length) {
  const auto* p = static_cast<const u8*>(message);
  // Messages are refused while watching is nonzero.
  if (p == nullptr || length < kWorldLinkMessageHead || watching != 0) return false;
  // The length written at offset 8 must equal the length handed in.
  if (readU32(p + 8) != length) return false;
  const u8 kind = p[4];
  const u8 flags = p[5];
  const u64 count = readU16(p + 6);
  const u32 value = readU32(p + 12);
  const u8* payload = p + kWorldLinkMessageHead;
  const u64 payloadBytes = length - kWorldLinkMessageHead;

  switch (kind) {
    case 1: {
      // The world's scenes.
      if (count < 1 || count > WorldState::kMaxScenes) return false;
      // The payload must hold the list head and 44 bytes per scene. For 3 scenes, that is 68 + 132
      // = 200 bytes.
      if (payloadBytes < kListHead + sizeof(WorldEntry) * count) return false;
      if (std::memcmp(worldId, payload, kIdentityBytes) != 0 ||
          std::memcmp(worldName, payload + kIdentityBytes, kWorldNameBytes) != 0) {
        // Another world: what this screen had not sent of the old one is lost, and said so.
        if (world.toSave.count > 0) {
          // Saves not yet sent for the old world are counted so that worldCall can report them
          // with "world.lost".
          lostCount += world.toSave.count;
          std::memcpy(lostName, worldName, sizeof(lostName));
        }
        world.slotCount = 0;
        world.savedArrived = 0;
        world.goTo = 0;
        world.world.clear();
        world.saved.clear();
        world.toSave.clear();
        packUsed = 0;
        currentScene = 0;
        loadingScene = 0;
      }
      std::memcpy(worldId, payload, kIdentityBytes);
      // The zero written after the copy terminates the id even when all its bytes are used.
      worldId[kIdentityBytes] = 0;
      std::memcpy(worldName, payload + kIdentityBytes, kWorldNameBytes);
      worldName[kWorldNameBytes] = 0;
      // Flag bit 1 drops the visit's values and the pack even when the world is unchanged.
      if (flags & 1) {
        world.world.clear();
        packUsed = 0;
        currentScene = 0;
        loadingScene = 0;
      }
      for (u64 i = 0; i < count; ++i) {
        const u8* e = payload + kListHead + sizeof(WorldEntry) * i;
        WorldEntry& entry = entries[i];
        entry.id = readU32(e);
        entry.size = readU32(e + 4);
        entry.hash = readU32(e + 8);
        std::memcpy(entry.name, e + 12, sizeof(entry.name));
        // A name filling all 32 bytes loses its last byte to the terminator.
        entry.name[sizeof(entry.name) - 1] = 0;
        world.slots[i] = entry.id;
      }
      world.slotCount = static_cast<u16>(count);
      // A fetch may go on the next tick, and saves may go at once. The kept record is marked as
      // due.
      nextFetchTick = ticks + 1;
      fetchBackoff = kFetchBackoff;
      nextSaveTick = ticks;
      saveBackoff = kSaveBackoff;
      keptDue = 1;
      return true;
    }
    case 2: {
      // One scene's compiled bytes.
      if (world.slotCount == 0 || entryOf(value) == nullptr || payloadBytes < kLeastScene) {
        return false;
      }
      packPut(value, payload, payloadBytes);
      // Resetting the fetch timer lets the next missing scene be asked for at once.
      nextFetchTick = ticks;
      fetchBackoff = kFetchBackoff;
      // A scene that is not being loaded, arriving without flag bit 1, is only cached.
      if (value != loadingScene && (flags & 1) == 0) return true;
      if ((flags & 1) && currentScene != 0 && value != loadingScene && sent != 0) return true;
      return worldEnter(value, payload, payloadBytes);
    }
    case 3: {
      // The world's saved values, with this screen's own unacknowledged saves laid over them.
      if (length % 4 != 0 || length > kSavedMost || count > 64) return false;
      if (!world.saved.read(payload, payloadBytes, static_cast<u16>(count))) return false;
      const u64 nameLength = strnlen(worldName, kWorldNameBytes);
      for (int i = 0, at = 0; i < waiting.count; ++i, at += Waiting::sizeAt(waiting.data + at)) {
        const u8* item = waiting.data + at;
        const char* name = reinterpret_cast<const char*>(item + Waiting::kItemHead);
        const u64 bytes = item[14];
        // Waiting names have the form "<world>:<name>". Only this world's saves are laid over the
        // arrived values.
        if (bytes <= nameLength + 1 || name[nameLength] != ':' ||
            std::memcmp(name, worldName, nameLength) != 0) {
          continue;
        }
        const char* plain = name + nameLength + 1;
        const int plainBytes = static_cast<int>(bytes - nameLength - 1);
        const int textBytes = Waiting::textLength(item);
        // The key is the FNV-1a hash of the plain name, and the tag is 0. An item that set()
        // refuses is left out silently.
        world.saved.set(
            fnv1a(plain, static_cast<std::size_t>(plainBytes)), plain, plainBytes,
            static_cast<int>(Waiting::numberOf(item)),
            textBytes < 0 ? nullptr : reinterpret_cast<const char*>(Waiting::textOf(item)),
            textBytes < 0 ? 0 : textBytes, 0);
      }
      world.savedArrived = 1;
      if (openScene.recorder != nullptr) openScene.recorder->world(openScene, 4, world);
      keptDue = 1;
      return true;
    }
    case 4: {
      // Acknowledged saves: the tag at offset 12 and `count` more.
      if (payloadBytes / 4 < count) return false;
      for (u64 t = 0; t <= count; ++t) {
        const u32 tag = t == 0 ? value : readU32(payload + 4 * (t - 1));
        if (tag == 0) continue;
        for (int i = 0, at = 0; i < waiting.count; ++i, at += Waiting::sizeAt(waiting.data + at)) {
          if (Waiting::readU32(waiting.data + at + 4) == tag) {
            // Only the first item with the tag is removed. The loop breaks because removal shifts
            // every later item.
            waiting.removeAt(at);
            keptDue = 1;
            saveBackoff = kSaveBackoff;
            break;
          }
        }
      }
      return true;
    }
    case 5: {
      // The kept world, taken only before any world has been heard of.
      bool named = false;
      for (char c : worldId) named = named || c != 0;
      // A short record, or one arriving after a world is already known, is accepted but ignored,
      // so newer state is never replaced.
      if (length < kKeptHead || world.slotCount != 0 || named) return true;
      const u64 a = readU16(p + 88), aCount = readU16(p + 90);
      const u64 b = readU16(p + 92), bCount = readU16(p + 94);
      // The two store sizes must account for every byte after the head.
      if (kKeptHead + a + b != length) return false;
      if (!world.saved.read(p + kKeptHead, a, static_cast<u16>(aCount))) return false;
      if (!waiting.read(p + kKeptHead + a, b, static_cast<u16>(bCount))) {
        // If the waiting half fails, the saved half just taken is cleared, so neither half is
        // kept.
        world.saved.clear();
        return false;
      }
      std::memcpy(worldId, p + 16, kIdentityBytes);
      worldId[kIdentityBytes] = 0;
      std::memcpy(worldName, p + 52, kWorldNameBytes);
      worldName[kWorldNameBytes] = 0;
      tagCounter = readU32(p + 84);
      for (int i = 0, at = 0; i < waiting.count; ++i, at += Waiting::sizeAt(waiting.data + at)) {
        // Marks are reset to 0, which no pass uses, so every waiting save is sent in the next
        // pass.
        waiting.data[at + 15] = 0;
      }
      nextSaveTick = ticks;
      saveBackoff = kSaveBackoff;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vk
