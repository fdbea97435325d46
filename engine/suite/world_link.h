// The world link's outgoing pieces: the builder of a "VKQ1" call to the server and the line of
// one waiting save. The suite's world calls use them; they stand here so they can be checked
// alone.
#pragma once

#include "engine/core/fixed.h"
#include "engine/suite/world_state.h"

namespace vk {

// A "VKQ1" call: the name at offset 8 and its length at 6, then words arguments. A call that
// does not fit its room is abandoned; one past 512 bytes is never finished.
struct Call {
  static constexpr int kMaxName = 60;
  static constexpr int kMaxFrame = 512;
  static constexpr int kHead = 8;

  u8* buffer = nullptr;
  int room = 0;
  int used = kHead;
  int count = 0;
  bool ok = true;

  Call(u8* buffer, int room, const char* name);
  // Appends a words argument: type 2, u16 length, the bytes.
  void words(const void* bytes, int length);
  // The frame's length with its magic, total and count written, or 0 when it cannot go.
  int finish();
};

// One save line, "<tag> <name> n<number>\n" or "<tag> <name> w<text>\n" with "\" and newlines
// escaped; with `headerOnly` a text item's line stops after "w". `item` is the item's head in
// its store. Its length, 0 when it does not fit the room.
int saveLine(const u8* item, const char* name, int nameLength, const char* text, char* out,
             int room, bool headerOnly);

}  // namespace vk
