// Little-endian reads of received records at any alignment. Every record reader checks its
// offsets against the length first; these only assemble the bytes.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

inline u16 readU16(const u8* p) {
  return static_cast<u16>(p[0] | (p[1] << 8));
}

inline u32 readU32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

// A record's four-letter magic as its first four bytes read little-endian.
constexpr u32 magicOf(const char (&text)[5]) {
  return static_cast<u32>(static_cast<u8>(text[0])) |
         static_cast<u32>(static_cast<u8>(text[1])) << 8 |
         static_cast<u32>(static_cast<u8>(text[2])) << 16 |
         static_cast<u32>(static_cast<u8>(text[3])) << 24;
}

}  // namespace vk
