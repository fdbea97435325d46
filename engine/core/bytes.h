// Little-endian reads and writes of records at any alignment, the one set every record reader
// and writer shares. Every reader checks its offsets against the length first and every writer
// its room; these only assemble and lay out the bytes, the same on any processor.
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

inline u64 readU64(const u8* p) {
  return u64{readU32(p)} | u64{readU32(p + 4)} << 32;
}

inline i32 readI32(const u8* p) {
  return static_cast<i32>(readU32(p));
}

inline void putU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

inline void putU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

inline void putU64(u8* p, u64 v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

inline void putI32(u8* p, i32 v) {
  putU32(p, static_cast<u32>(v));
}

// A record's four-letter magic as its first four bytes read little-endian.
constexpr u32 magicOf(const char (&text)[5]) {
  return static_cast<u32>(static_cast<u8>(text[0])) |
         static_cast<u32>(static_cast<u8>(text[1])) << 8 |
         static_cast<u32>(static_cast<u8>(text[2])) << 16 |
         static_cast<u32>(static_cast<u8>(text[3])) << 24;
}

}  // namespace vk
