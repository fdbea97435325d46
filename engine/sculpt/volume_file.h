// The ".vkv" volume file ("VKV1"): a 48-byte header, then a payload of a brick map and the
// stored bricks, packed as an LZ4 block or not. Reading checks the header and says what is
// wrong in the words the screen shows; opening fills a grid, taking its memory from an arena.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sculpt/volume_grid.h"

namespace vk {
struct Arena;
}

namespace vk::volume {

constexpr u64 kHeaderBytes = 48;
constexpr u64 kTableBytes = 16384;  // the packer's hash table: 4096 u32 entries
constexpr int kMostBricks = 64;     // a side, as the file allows
constexpr int kShownBricks = 48;    // a side, as this screen takes

// The header as read, with the first thing wrong with the file (null when it is fine).
struct Header {
  const char* message = nullptr;
  u32 magic = 0;
  u16 version = 0;
  u16 flags = 0;  // bytes 6 and 7 as one u16
  u32 cellSize = 0;
  i32 originX = 0, originY = 0, originZ = 0;
  u16 bricksX = 0, bricksY = 0, bricksZ = 0;
  u16 reserved = 0;
  u32 kept = 0;
  u32 payloadBytes = 0;
  u32 unpackedBytes = 0;
  u8 colour[4] = {};  // red, green, blue, byte 47
  u8 packed = 0;      // byte 6; 0 when the magic or version was refused
};

Header read(const void* data, u64 length);
// Fills the grid from the file, the map (and a packed file's payload) taken from the arena;
// an unpacked payload is read where it lies, so those bytes must outlive the grid. On failure
// the message goes to problem (when given) and the grid is untouched.
bool open(const void* data, u64 length, Grid& grid, Arena& arena, const char** problem);
// The unpacked payload bytes `write` would give for the grid.
u64 rawBytes(const Grid& grid);
// The file's length, or 0 when it could not be written. Packing needs scratch of the
// unpacked size plus kTableBytes.
u64 write(const Grid& grid, bool packed, u8* out, u64 outLength, u8* scratch, u64 scratchLength);

// LZ4 block packing with one hash probe a position over a caller's 4096-entry table; 0 when
// the stream did not fit.
u64 pack(const u8* input, u64 inputLength, u8* out, u64 outLength, u32* table);
// True only when the stream decodes into exactly outputLength bytes.
bool unpack(const u8* input, u64 inputLength, u8* output, u64 outputLength);

}  // namespace vk::volume
