// The volume payload's packing: the LZ4 block format, written by our own encoder with fixed
// choices (a 4096-entry table, one probe a position, no skipping) and read by a decoder that
// checks every count against what remains, so no sum can wrap and nothing runs past a buffer.
#include "engine/sculpt/volume_file.h"

namespace vk::volume {

namespace {

constexpr u32 kEmptySlot = 0xFFFFFFFF;
constexpr int kSlots = 4096;
constexpr u64 kFarthest = 65535;

u32 read32(const u8* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

u32 slotOf(const u8* p) {
  return (read32(p) * 0x9E3779B1u) >> 20;
}

// The bounded output: a byte that does not fit is dropped and marks the overflow.
struct Writer {
  u8* out = nullptr;
  u64 capacity = 0;
  u64 position = 0;
  bool overflow = false;

  void put(u8 b) {
    if (position < capacity) {
      out[position++] = b;
    } else {
      overflow = true;
    }
  }

  void length(u64 n) {
    while (n >= 255) {
      put(255);
      n -= 255;
    }
    put(static_cast<u8>(n));
  }

  void sequence(const u8* literals, u64 literalCount, u64 offset, u64 matchLength) {
    const u64 m = matchLength == 0 ? 0 : matchLength - 4;
    const u8 high = static_cast<u8>(literalCount >= 15 ? 15 : literalCount);
    const u8 low = static_cast<u8>(matchLength == 0 ? 0 : m >= 15 ? 15 : m);
    put(static_cast<u8>(high << 4 | low));
    if (literalCount >= 15) length(literalCount - 15);
    for (u64 i = 0; i < literalCount && !overflow; ++i) put(literals[i]);
    if (matchLength == 0) return;
    put(static_cast<u8>(offset));
    put(static_cast<u8>(offset >> 8));
    if (m >= 15) length(m - 15);
  }
};

// Reads a continued length: adds bytes while they are 255; false when the input ends first.
bool more(const u8* in, u64 length, u64& at, u64& n) {
  for (;;) {
    if (at >= length) return false;
    const u8 b = in[at++];
    n += b;
    if (b != 255) return true;
  }
}

}  // namespace

u64 pack(const u8* input, u64 inputLength, u8* out, u64 outLength, u32* table) {
  for (int i = 0; i < kSlots; ++i) table[i] = kEmptySlot;
  Writer w{out, outLength, 0, false};
  u64 anchor = 0;
  if (inputLength >= 4) {
    u64 j = 0;
    while (!w.overflow) {
      const u32 slot = slotOf(input + j);
      const u32 c = table[slot];
      table[slot] = static_cast<u32>(j);
      const bool match =
          c != kEmptySlot && j - c <= kFarthest && read32(input + c) == read32(input + j);
      if (!match) {
        if (j + 5 > inputLength) break;
        ++j;
        continue;
      }
      u64 n = 4;
      while (j + n < inputLength && input[c + n] == input[j + n]) ++n;
      w.sequence(input + anchor, j - anchor, j - c, n);
      const u64 e = j + n;
      if (e >= 2 && e + 2 <= inputLength) table[slotOf(input + e - 2)] = static_cast<u32>(e - 2);
      anchor = e;
      if (e + 4 > inputLength) break;
      j = e;
    }
  }
  if (anchor < inputLength || inputLength == 0)
    w.sequence(input + anchor, inputLength - anchor, 0, 0);
  return w.overflow ? 0 : w.position;
}

bool unpack(const u8* input, u64 inputLength, u8* output, u64 outputLength) {
  if (inputLength == 0) return outputLength == 0;
  u64 at = 0, made = 0;
  while (at < inputLength) {
    const u8 token = input[at++];
    u64 literals = token >> 4;
    if (literals == 15 && !more(input, inputLength, at, literals)) return false;
    if (literals > inputLength - at || literals > outputLength - made) return false;
    for (u64 i = 0; i < literals; ++i) output[made + i] = input[at + i];
    at += literals;
    made += literals;
    if (at == inputLength) break;
    if (inputLength - at < 2) return false;
    const u64 offset = u64(input[at]) | u64(input[at + 1]) << 8;
    at += 2;
    u64 n = (token & 15) + 4;
    if (n == 19 && !more(input, inputLength, at, n)) return false;
    if (offset == 0 || offset > made || n > outputLength - made) return false;
    for (u64 i = 0; i < n; ++i, ++made) output[made] = output[made - offset];
  }
  return made == outputLength;
}

}  // namespace vk::volume
