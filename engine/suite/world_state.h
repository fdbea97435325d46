// What a scene sees of its world: the world's scenes, whether its saved values arrived, the
// place a scene asked to go to, and three stores of keyed values. The suite owns it and
// points its scenes at it; scripts and game pieces read and write it through that pointer.
#pragma once

#include <cstring>

#include "engine/core/fixed.h"

namespace vk {

// An ordered store of at most `MaxItems` keyed items packed back to back into N bytes; an
// item set again moves to the end. Each item: u32 key, u32 tag, i32 number, u16 text length
// (0xFFFF for none), u8 name length, u8 mark, the name, the text, zeros to a multiple of 4.
template <int MaxItems, int N>
struct Values {
  static constexpr int kItemHead = 16;
  static constexpr int kMaxText = 256;
  static constexpr u16 kNoText = 0xFFFF;

  u8 data[N] = {};
  u16 used = 0;
  u16 count = 0;

  static u32 readU32(const u8* p) {
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
  }
  static void writeU32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
  }
  // An item's size from the head at p.
  static int sizeAt(const u8* p) {
    const int text = p[12] | p[13] << 8;
    return (p[14] + (text == kNoText ? 0 : text) + 19) & ~3;
  }

  // The item with the key, or null.
  const u8* find(u32 key) const {
    for (int at = 0, i = 0; i < count; ++i, at += sizeAt(data + at)) {
      if (readU32(data + at) == key) return data + at;
    }
    return nullptr;
  }
  static Num numberOf(const u8* item) { return static_cast<Num>(readU32(item + 8)); }
  // The text's length, or -1 when the item has none.
  static int textLength(const u8* item) {
    const int text = item[12] | item[13] << 8;
    return text == kNoText ? -1 : text;
  }
  static const u8* textOf(const u8* item) { return item + kItemHead + item[14]; }

  // Stores the item; a null text is no text. False, changing nothing, when the name is not 1
  // to 255 bytes, the text passes 256 bytes, or the store has no room.
  bool set(u32 key, const char* name, int nameLength, int number, const char* text, int textLength,
           u32 tag) {
    if (nameLength < 1 || nameLength > 255 || name == nullptr) return false;
    if (text != nullptr && (textLength < 0 || textLength > kMaxText)) return false;
    const int textBytes = text != nullptr ? textLength : 0;
    const int size = (nameLength + textBytes + 19) & ~3;
    int at = 0, i = 0;
    for (; i < count && readU32(data + at) != key; ++i) at += sizeAt(data + at);
    if (i < count) {
      const int old = sizeAt(data + at);
      if (used - old + size > N) return false;
      std::memmove(data + at, data + at + old, static_cast<std::size_t>(used - at - old));
      used = static_cast<u16>(used - old);
      --count;
    } else if (used + size > N || count >= MaxItems) {
      return false;
    }
    u8* p = data + used;
    std::memset(p, 0, static_cast<std::size_t>(size));
    writeU32(p, key);
    writeU32(p + 4, tag);
    writeU32(p + 8, static_cast<u32>(number));
    const u16 stored = text != nullptr ? static_cast<u16>(textLength) : kNoText;
    p[12] = static_cast<u8>(stored);
    p[13] = static_cast<u8>(stored >> 8);
    p[14] = static_cast<u8>(nameLength);
    std::memcpy(p + kItemHead, name, static_cast<std::size_t>(nameLength));
    if (textBytes > 0)
      std::memcpy(p + kItemHead + nameLength, text, static_cast<std::size_t>(textBytes));
    used = static_cast<u16>(used + size);
    ++count;
    return true;
  }

  // Whether `length` bytes of `items` hold exactly `count` whole items as this store lays
  // them out: every offset and size is checked against the length before it is read.
  static bool check(const u8* items, u64 length, u64 count) {
    if (length % 4 != 0 || length > N || count > MaxItems) return false;
    if (count == 0) return length == 0;
    if (items == nullptr) return false;
    u64 at = 0;
    for (u64 i = 0; i < count; ++i) {
      if (length - at < kItemHead) return false;
      const u8* p = items + at;
      const int text = p[12] | p[13] << 8;
      if (p[14] < 1 || (text > kMaxText && text != kNoText)) return false;
      const u64 size = static_cast<u64>(sizeAt(p));
      if (size > length - at) return false;
      at += size;
    }
    return at == length;
  }

  // Takes `count` items stored byte for byte; false, changing nothing, when they do not check.
  bool read(const u8* items, u64 length, u16 itemCount) {
    if (!check(items, length, itemCount)) return false;
    if (length > 0) std::memcpy(data, items, static_cast<std::size_t>(length));
    used = static_cast<u16>(length);
    count = itemCount;
    return true;
  }

  void clear() {
    used = 0;
    count = 0;
  }

  // Removes the item at byte offset `at`; later items move down.
  void removeAt(int at) {
    const int size = sizeAt(data + at);
    std::memmove(data + at, data + at + size, static_cast<std::size_t>(used - at - size));
    used = static_cast<u16>(used - size);
    --count;
  }
};

// One scene of a world as the world's scene list gives it, 44 bytes as on the wire.
struct WorldEntry {
  u32 id = 0;    // the scene's slot word
  u32 size = 0;  // bytes of the compiled scene
  u32 hash = 0;  // low 32 bits of the scene hash; 0: not checked
  char name[32] = {};
};
static_assert(sizeof(WorldEntry) == 44);

struct WorldState {
  static constexpr int kMaxScenes = 32;
  u32 slots[kMaxScenes] = {};  // the name hashes of the world's scenes, in its order
  u16 slotCount = 0;           // 0: there is no world
  u8 savedArrived = 0;         // 1 once the world's saved values arrived
  u32 goTo = 0;                // a slot word a scene asked to move to, 0 for none
  Values<64, 4096> world;      // kept for the length of a visit
  Values<64, 4096> saved;      // kept across visits
  Values<64, 4096> toSave;     // every write to saved, until sent

  // The stored form that replays carry: u16 slot count, the two stores' bytes and counts, the
  // arrived flag and a zero byte, then the slot words and both stores' items. Its length, or
  // 0 with nothing written when `room` is smaller.
  u64 write(u8* out, u64 room) const;
  // Takes a stored form whole, or changes nothing and gives false.
  bool read(const u8* blob, u64 length);
};

}  // namespace vk
