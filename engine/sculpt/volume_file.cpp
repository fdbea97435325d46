// Reading, opening and writing ".vkv" volume files. Every header field is assembled from
// single bytes, and every size test is formed in 64 bits against the file's 64-bit length, so
// no field of a hostile file can wrap a check.
#include "engine/sculpt/volume_file.h"

#include <cstdint>

#include "engine/core/arena.h"
#include "engine/core/bytes.h"

namespace vk::volume {

namespace {

constexpr u32 kMagic = 0x31564B56;  // "VKV1"
constexpr i64 kReach = 131072;      // 32 m either way of the middle

// Callers keep only the pointer to these messages, and these arrays have static storage, so a
// Header's message stays valid after read returns.
const char kTooShort[] = "too short to be a volume";
const char kNotVolume[] = "not a volume (VKV1)";
const char kNewer[] = "a volume from a newer Zoket";
const char kBadSize[] = "its grid's size isn't one a volume can be";
const char kBadCells[] = "its cells aren't 1 mm to 1 m";
const char kTooManyKept[] = "more bricks kept than it has";
const char kSizesDisagree[] = "its sizes don't agree";
const char kCut[] = "cut short, or more after it";
const char kTooFar[] = "it reaches more than 32 m from its middle";
const char kTooDetailed[] = "too detailed for this screen";
const char kNoRoom[] = "no room for it on this screen";
const char kBrokenPacking[] = "its packing is broken";
const char kMisaligned[] = "not where it can be read";
const char kBrokenMap[] = "its map is broken";

// Rounds a brick count up to a multiple of 4, so 5 gives 8 and 8 stays 8. The one-byte-a-brick map
// is padded this way so that the stored bricks after it start at a multiple of 4 from the payload.
u64 padded(u64 bricks) {
  return (bricks + 3) & ~u64{3};
}

// 0 for an empty brick, 1 for a full one, 2 for a stored one that is neither all outside nor
// all inside.
u8 mapByte(const Grid& g, u64 n) {
  // A map entry is kEmpty, kFull or a slot index into the store. A stored brick whose distance
  // bytes (those before kColourOffset) are all kOutside counts as empty, and all -kOutside counts
  // as full, so writing drops it and its colours.
  const u32 m = g.map[n];
  if (m == kEmpty) return 0;
  if (m == kFull) return 1;
  const u8* d = g.store + u64(m) * kBrickBytes;
  bool out = true, in = true;
  for (int i = 0; i < kColourOffset; ++i) {
    out = out && static_cast<i8>(d[i]) == kOutside;
    in = in && static_cast<i8>(d[i]) == -kOutside;
  }
  return out ? 0 : in ? 1 : 2;
}

}  // namespace

// Checks run in a fixed order and stop at the first failure, so message names the earliest
// problem. Once the length passes, every field is filled; packed is set only after the magic and
// version pass.
Header read(const void* data, u64 length) {
  Header h;
  const u8* p = static_cast<const u8*>(data);
  // The length is tested first so that every fixed-offset read below stays inside the 48 header
  // bytes.
  if (p == nullptr || length < kHeaderBytes) {
    h.message = kTooShort;
    return h;
  }
  h.magic = readU32(p);
  h.version = readU16(p + 4);
  h.flags = readU16(p + 6);
  h.cellSize = readU32(p + 8);
  h.originX = static_cast<i32>(readU32(p + 12));
  h.originY = static_cast<i32>(readU32(p + 16));
  h.originZ = static_cast<i32>(readU32(p + 20));
  h.bricksX = readU16(p + 24);
  h.bricksY = readU16(p + 26);
  h.bricksZ = readU16(p + 28);
  h.reserved = readU16(p + 30);
  h.kept = readU32(p + 32);
  h.payloadBytes = readU32(p + 36);
  h.unpackedBytes = readU32(p + 40);
  for (int i = 0; i < 4; ++i) h.colour[i] = p[44 + i];
  if (h.magic != kMagic) {
    h.message = kNotVolume;
    return h;
  }
  // Only version 1 is taken, and bytes 6 and 7 read as one u16 must be 0 or 1; any other value
  // counts as a newer format.
  if (h.version != 1 || h.flags >= 2) {
    h.message = kNewer;
    return h;
  }
  h.packed = p[6];
  const u16 sides[3] = {h.bricksX, h.bricksY, h.bricksZ};
  for (u16 s : sides) {
    if (s == 0 || s > kMostBricks) {
      h.message = kBadSize;
      return h;
    }
  }
  if (h.cellSize < 4 || h.cellSize > 4096) {
    h.message = kBadCells;
    return h;
  }
  // Each side is at most kMostBricks here, so this product and the 64-bit size sums below cannot
  // wrap.
  const u64 bricks = u64(h.bricksX) * h.bricksY * h.bricksZ;
  if (h.kept > bricks) {
    h.message = kTooManyKept;
    return h;
  }
  // The unpacked payload must be exactly the padded map plus kept bricks of kBrickBytes each. For
  // example, 2×2×2 bricks with 3 kept give 3·kBrickBytes + 8.
  if (u64(h.unpackedBytes) != u64(h.kept) * kBrickBytes + padded(bricks)) {
    h.message = kSizesDisagree;
    return h;
  }
  // The payload must end exactly at the file's last byte, so trailing bytes are refused just as
  // missing ones are.
  if (length != kHeaderBytes + h.payloadBytes) {
    h.message = kCut;
    return h;
  }
  if (h.packed == 0 && h.payloadBytes != h.unpackedBytes) {
    h.message = kSizesDisagree;
    return h;
  }
  const i64 origins[3] = {h.originX, h.originY, h.originZ};
  for (int a = 0; a < 3; ++a) {
    // A brick spans 8 cells, so the far edge is origin + bricks·8·cellSize. For example, origin
    // -1000 with 10 bricks of cellSize 100 ends at 7000, and both ends must lie within ±kReach.
    const i64 end = origins[a] + i64{sides[a]} * 8 * i64{h.cellSize};
    if (origins[a] < -kReach || origins[a] > kReach || end < -kReach || end > kReach) {
      h.message = kTooFar;
      return h;
    }
  }
  // This test is kept apart from the kMostBricks test and placed last, so a file that passes
  // everything else but is too large here gets its own message.
  for (u16 s : sides) {
    if (s > kShownBricks) {
      h.message = kTooDetailed;
      return h;
    }
  }
  return h;
}

// A file that open accepts has already passed every check in read. Open then tests what the header
// cannot show: room in the arena, the packing and the map bytes themselves.
bool open(const void* data, u64 length, Grid& grid, Arena& arena, const char** problem) {
  auto fail = [&](const char* message) {
    if (problem != nullptr) *problem = message;
    return false;
  };
  const Header h = read(data, length);
  if (h.message != nullptr) return fail(h.message);
  const u8* file = static_cast<const u8*>(data);
  const u64 bricks = u64(h.bricksX) * h.bricksY * h.bricksZ;
  const u64 mapBytes = padded(bricks);

  // The map, 4 bytes a brick, at a multiple of 4.
  if (arena.base == nullptr) return fail(kNoRoom);
  // Map entries are u32, so the map starts at the next multiple of 4. The test is split in two so
  // that start + asked is never formed and cannot wrap.
  const u64 start = (arena.position + 3) & ~u64{3};
  const u64 asked = bricks * 4;
  if (start > arena.capacity || asked > arena.capacity - start) {
    arena.shortfalls += 1;
    arena.bytesShort += asked;
    return fail(kNoRoom);
  }
  u32* map = reinterpret_cast<u32*>(arena.base + start);
  // The arena position moves here, and again for a packed copy, before the later checks. A failure
  // after this leaves those bytes taken, though the grid is untouched.
  arena.position = start + asked;

  const u8* payload = file + kHeaderBytes;
  // A packed payload is unpacked into arena bytes right after the map, and the grid then reads
  // that copy. Unpack must yield exactly unpackedBytes.
  if (h.packed != 0) {
    const u64 want = h.unpackedBytes;
    if (want > arena.capacity - arena.position) {
      arena.shortfalls += 1;
      arena.bytesShort += want;
      return fail(kNoRoom);
    }
    u8* copy = arena.base + arena.position;
    arena.position += want;
    if (!unpack(payload, h.payloadBytes, copy, want)) return fail(kBrokenPacking);
    payload = copy;
  } else if (reinterpret_cast<std::uintptr_t>(payload) % 4 != 0) {
    return fail(kMisaligned);
  }

  // Each map byte of 2 takes the next store slot in file order, so the third stored brick in the
  // file gets slot 2. A 2 past kept, or any byte above 2, breaks the map.
  u32 next = 0;
  for (u64 n = 0; n < bricks; ++n) {
    const u8 b = payload[n];
    if (b == 0) {
      map[n] = kEmpty;
    } else if (b == 1) {
      map[n] = kFull;
    } else if (b == 2 && next < h.kept) {
      map[n] = next++;
    } else {
      return fail(kBrokenMap);
    }
  }
  // The padding bytes between the map and the store must be zero.
  for (u64 n = bricks; n < mapBytes; ++n) {
    if (payload[n] != 0) return fail(kBrokenMap);
  }
  // Fewer 2s than kept would leave stored bricks that no map entry names.
  if (next != h.kept) return fail(kBrokenMap);

  Grid g;
  g.cellSize = static_cast<Num>(h.cellSize);
  g.originX = h.originX;
  g.originY = h.originY;
  g.originZ = h.originZ;
  g.bricksX = h.bricksX;
  g.bricksY = h.bricksY;
  g.bricksZ = h.bricksZ;
  g.map = map;
  // The grid only reads the store of an opened file: room 0 keeps it from being written.
  g.store = const_cast<u8*>(payload + mapBytes);
  g.kept = h.kept;
  g.room = 0;
  g.colourR = h.colour[0];
  g.colourG = h.colour[1];
  g.colourB = h.colour[2];
  g.counter = 2;
  // The dirty range covers the whole grid, so every brick is meshed after opening.
  g.dirtyMin[0] = g.dirtyMin[1] = g.dirtyMin[2] = 0;
  g.dirtyMax[0] = h.bricksX - 1;
  g.dirtyMax[1] = h.bricksY - 1;
  g.dirtyMax[2] = h.bricksZ - 1;
  // The grid is assigned only after every check passes, which is what keeps it untouched on
  // failure.
  grid = g;
  return true;
}

// Counts the bricks that mapByte rates as stored. The result can be smaller than the grid's kept
// when stored bricks have become all outside or all inside.
u64 rawBytes(const Grid& grid) {
  const u64 bricks = grid.bricks();
  u64 kept = 0;
  for (u64 n = 0; n < bricks; ++n) kept += mapByte(grid, n) == 2 ? 1 : 0;
  return kept * kBrickBytes + padded(bricks);
}

u64 write(const Grid& grid, bool packed, u8* out, u64 outLength, u8* scratch, u64 scratchLength) {
  if (out == nullptr || outLength < kHeaderBytes || grid.map == nullptr || grid.bricksX <= 0)
    return 0;
  const u64 bricks = grid.bricks();
  u64 kept = 0;
  for (u64 n = 0; n < bricks; ++n) kept += mapByte(grid, n) == 2 ? 1 : 0;
  const u64 raw = kept * kBrickBytes + padded(bricks);
  // A packed write needs the raw payload plus the packer's table in scratch. An unpacked write
  // puts the payload straight after the header in out.
  if (packed ? scratch == nullptr || scratchLength < raw + kTableBytes || raw > scratchLength
             : outLength - kHeaderBytes < raw) {
    return 0;
  }
  u8* body = packed ? scratch : out + kHeaderBytes;
  const u64 mapBytes = padded(bricks);
  u8* brick = body + mapBytes;
  // The whole padded map is cleared first so its padding bytes are zero, as open demands.
  for (u64 n = 0; n < mapBytes; ++n) body[n] = 0;
  // Stored bricks are copied in map order, which matches how open numbers the store slots from the
  // map.
  for (u64 n = 0; n < bricks; ++n) {
    body[n] = mapByte(grid, n);
    if (body[n] != 2) continue;
    const u8* from = grid.store + u64(grid.map[n]) * kBrickBytes;
    for (int i = 0; i < kBrickBytes; ++i) brick[i] = from[i];
    brick += kBrickBytes;
  }
  u64 payload = raw;
  if (packed) {
    // The table lies right after the payload, moved up to a multiple of 4 when the scratch
    // itself is not at one.
    const u64 skew = (4 - (reinterpret_cast<std::uintptr_t>(scratch + raw) & 3)) & 3;
    if (scratchLength - raw - kTableBytes < skew) return 0;
    u32* table = reinterpret_cast<u32*>(scratch + raw + skew);
    // The returned length becomes payloadBytes in the header; 0 means the stream did not fit in
    // out.
    payload = pack(scratch, raw, out + kHeaderBytes, outLength - kHeaderBytes, table);
    if (payload == 0) return 0;
  }
  // Zeroing first leaves byte 7, the reserved field and byte 47 zero, none of which is written
  // below.
  for (u64 i = 0; i < kHeaderBytes; ++i) out[i] = 0;
  putU32(out, kMagic);
  putU16(out + 4, 1);
  out[6] = packed ? 1 : 0;
  putU32(out + 8, static_cast<u32>(grid.cellSize));
  putU32(out + 12, static_cast<u32>(grid.originX));
  putU32(out + 16, static_cast<u32>(grid.originY));
  putU32(out + 20, static_cast<u32>(grid.originZ));
  putU16(out + 24, static_cast<u32>(grid.bricksX));
  putU16(out + 26, static_cast<u32>(grid.bricksY));
  putU16(out + 28, static_cast<u32>(grid.bricksZ));
  putU32(out + 32, static_cast<u32>(kept));
  putU32(out + 36, static_cast<u32>(payload));
  putU32(out + 40, static_cast<u32>(raw));
  out[44] = grid.colourR;
  out[45] = grid.colourG;
  out[46] = grid.colourB;
  return kHeaderBytes + payload;
}

}  // namespace vk::volume
