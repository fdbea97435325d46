/*
 * Checks that volume files are read and opened as the format expects. read judges the 48-byte
 * header and reports the first fault as a fixed message. open then builds a Grid over an Arena: it
 * points into the file's own bytes when the file is unpacked and 4-aligned, and unpacks into the
 * arena when it is packed. write turns a Grid back into file bytes. Files come from the writers
 * helpers, with each case changing one thing in a good file, and messages are compared as text
 * through said so that a null, meaning no fault, prints readably.
 */
#include "engine/sculpt/volume_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "tools/writers/volume_writer.h"

namespace zoket::volume_file_tests {

using namespace vk;
using writers::Bytes;
using writers::VolumeHeader;

// Null stands for no fault; mapping it to "(fine)" lets EXPECT_EQ compare text instead of pointers
// and print something readable when a check fails.
std::string said(const char* message) {
  return message == nullptr ? "(fine)" : message;
}

// A file of one stored brick at brick 1 of 2 x 1 x 1, the other brick full.
Bytes twoBricks(VolumeHeader h = {}) {
  // The file has two bricks along x and the map {1, 2} with one solid brick. The map's 2 bytes pad
  // to 4, so the payload after the 48-byte header is 4 + 640 = 644 bytes, which is why the store
  // lies at file + 52 in the open test.
  h.bricks[0] = 2;
  return writers::writeVolume(h, {1, 2}, {writers::solidBrick(-20, 0x1234)});
}

// memory is declared before arena so that it already exists when arena is built over it; swapping
// them would build the arena over a vector not yet made.
struct Opened {
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena arena{memory.data(), memory.size()};
  volume::Grid grid;
  const char* problem = nullptr;
  bool ok = false;
  // open returns false and sets problem to the message on refusal; problem stays null on success,
  // as the open test checks.
  Opened(const u8* data, u64 size) { ok = volume::open(data, size, grid, arena, &problem); }
  explicit Opened(const Bytes& file) : Opened(file.data(), file.size()) {}
};

TEST(VolumeFile, ReadSaysTheFirstThingWrongInTheHeader) {
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // Each case starts from the default header of a good two-brick file and changes one field, so
  // the expected message is the one for that field alone.
  auto with = [](auto change) {
    VolumeHeader h;
    change(h);
    return twoBricks(h);
  };
  // One byte fewer or one byte more than the header's payload size must both be refused with the
  // same message.
  Bytes cut = twoBricks();
  cut.pop_back();
  Bytes longer = twoBricks();
  longer.push_back(0);
  // This header claims 4 unpacked bytes with nothing kept. With payload 0 the sizes conflict. With
  // payload 4 they agree, but the 48-byte file lacks those 4 bytes, which shows that sizes are
  // checked before length.
  VolumeHeader sizes;
  sizes.payloadBytes = 0;
  sizes.unpackedBytes = 4;
  sizes.kept = 0;
  VolumeHeader sizes4 = sizes;
  sizes4.payloadBytes = 4;
  // The end cases trace the 32 m limit in units of 1/4096 m, where 131072 is 32 m. Two bricks of 8
  // cells of 82 units reach 1312 units, so an origin of 131072 - 1312 ends exactly at 32 m and is
  // accepted, while one unit more is refused. In bytes 6-7, only byte 6 = 1 with byte 7 = 0 is
  // accepted besides zeros.
  const std::vector<Case> cases = {
      {"nothing", {}, "too short to be a volume"},
      {"47 bytes", Bytes(47, 0), "too short to be a volume"},
      {"magic", with([](VolumeHeader& h) { h.magic[3] = '2'; }), "not a volume (VKV1)"},
      {"version", with([](VolumeHeader& h) { h.version = 2; }), "a volume from a newer Zoket"},
      {"bytes 6-7 = 0, 1", with([](VolumeHeader& h) { h.byte7 = 1; }),
       "a volume from a newer Zoket"},
      {"bytes 6-7 = 2, 0", with([](VolumeHeader& h) { h.packed = 2; }),
       "a volume from a newer Zoket"},
      {"no bricks", with([](VolumeHeader& h) { h.bricks[1] = 0; }),
       "its grid's size isn't one a volume can be"},
      {"65 bricks", with([](VolumeHeader& h) { h.bricks[2] = 65; }),
       "its grid's size isn't one a volume can be"},
      {"cell 3", with([](VolumeHeader& h) { h.cellSize = 3; }), "its cells aren't 1 mm to 1 m"},
      {"cell 4097", with([](VolumeHeader& h) { h.cellSize = 4097; }),
       "its cells aren't 1 mm to 1 m"},
      {"kept 3 of 2", with([](VolumeHeader& h) { h.kept = 3; }), "more bricks kept than it has"},
      {"unpacked off", with([](VolumeHeader& h) { h.unpackedBytes = 640; }),
       "its sizes don't agree"},
      {"cut short", cut, "cut short, or more after it"},
      {"one more", longer, "cut short, or more after it"},
      {"48 bytes, payload 0", writers::writeVolume(sizes, {}, {}), "its sizes don't agree"},
      {"48 bytes, payload 4", writers::writeVolume(sizes4, {}, {}), "cut short, or more after it"},
      {"origin past 32 m", with([](VolumeHeader& h) { h.origin[1] = 131073; }),
       "it reaches more than 32 m from its middle"},
      {"end past 32 m", with([](VolumeHeader& h) { h.origin[0] = 131072 - 2 * 8 * 82 + 1; }),
       "it reaches more than 32 m from its middle"},
      {"end at 32 m", with([](VolumeHeader& h) { h.origin[0] = 131072 - 2 * 8 * 82; }), nullptr},
      {"bytes 6-7 = 1, 0 (packed flag alone)", with([](VolumeHeader& h) { h.packed = 1; }),
       nullptr},
      {"fine", twoBricks(), nullptr},
  };
  // Each case is read on its own, and the case name tags any failure.
  for (const Case& c : cases) {
    EXPECT_EQ(said(volume::read(c.file.data(), c.file.size()).message), said(c.message)) << c.name;
  }
  // A null pointer is refused as too short, whatever size is passed.
  EXPECT_EQ(said(volume::read(nullptr, 100).message), "too short to be a volume");
}

TEST(VolumeFile, FarReachingAndTooDetailedGridsAreRefused) {
  VolumeHeader h;
  // 64 bricks of 8 one-metre cells reach 512 m along x, far past 32 m.
  h.cellSize = 4096;
  h.bricks[0] = 64;
  const Bytes far = writers::writeVolume(h, std::vector<u8>(64, 0), {});
  EXPECT_EQ(said(volume::read(far.data(), far.size()).message),
            "it reaches more than 32 m from its middle");

  VolumeHeader edge;
  edge.cellSize = 4096;
  // An offset of -131072 plus 8 bricks x 8 cells x 4096 = 262144 units lands on +131072, so the
  // limit includes its end.
  edge.origin[2] = -131072;
  edge.bricks[2] = 8;  // -32 m to +32 m exactly
  const Bytes fits = writers::writeVolume(edge, std::vector<u8>(8, 0), {});
  EXPECT_EQ(volume::read(fits.data(), fits.size()).message, nullptr);

  // 49 bricks in y pass the header checks but are more than this screen may open. read still fills
  // the fields: 49 map bytes padded to 52, the default cell size 82 and the default colour, so a
  // caller can show what the file was.
  VolumeHeader big;
  big.bricks[1] = 49;
  const Bytes detailed = writers::writeVolume(big, std::vector<u8>(49, 0), {});
  const volume::Header read = volume::read(detailed.data(), detailed.size());
  EXPECT_EQ(said(read.message), "too detailed for this screen");
  EXPECT_EQ(read.bricksY, 49);
  EXPECT_EQ(read.unpackedBytes, 52u);
  EXPECT_EQ(read.cellSize, 82u);
  EXPECT_EQ(read.colour[0], 226);
  // open refuses with the same message that read gave.
  Opened opened(detailed);
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(said(opened.problem), "too detailed for this screen");
}

TEST(VolumeFile, OpenFillsTheGridFromAnUnpackedOrPackedFile) {
  VolumeHeader h;
  // An origin of -4096 is -1 m along x, and colour[0] 10 must reach the grid's colourR.
  h.origin[0] = -4096;
  h.colour[0] = 10;
  const Bytes file = twoBricks(h);
  Opened a(file);
  ASSERT_TRUE(a.ok) << said(a.problem);
  EXPECT_EQ(a.problem, nullptr);
  // Brick 0 is full, so it reads -127; cell (8, 3, 3) lies in brick 1, the stored solid brick of
  // value -20.
  EXPECT_EQ(a.grid.value(0, 0, 0), -127);
  EXPECT_EQ(a.grid.value(8, 3, 3), -20);
  EXPECT_EQ(a.grid.colour(9, 0, 0), 0x1234);
  EXPECT_EQ(a.grid.colourR, 10);
  // A grid over the file's bytes has no spare slots. The counter of 2 and the dirty box up to
  // brick (1, 0) show that open marked the whole grid changed.
  EXPECT_EQ(a.grid.room, 0u);
  EXPECT_EQ(a.grid.counter, 2u);
  EXPECT_EQ(a.grid.dirtyMax[0], 1);
  EXPECT_EQ(a.grid.dirtyMax[1], 0);
  EXPECT_EQ(a.grid.originX, -4096);
  // In place: the bricks are the file's own bytes.
  EXPECT_EQ(a.grid.store, file.data() + 48 + 4);
  // Brick 1 is already stored, yet writable refuses it because room is 0.
  EXPECT_EQ(a.grid.writable(1, 0, 0), volume::kEmpty);

  // The same payload packed opens the same, and the file may then lie anywhere.
  const Bytes raw(file.begin() + 48, file.end());
  // pack takes a 4096-entry u32 table and an output buffer with 64 bytes of slack past the raw
  // size, and its return is the stream's length.
  std::vector<u32> table(4096);
  Bytes stream(raw.size() + 64);
  stream.resize(volume::pack(raw.data(), raw.size(), stream.data(), stream.size(), table.data()));
  // twoBricks took h by value, so bricks[0] = 2 must be set again here.
  h.packed = 1;
  h.bricks[0] = 2;
  const Bytes packed = writers::writeVolume(h, {1, 2}, {writers::solidBrick(-20, 0x1234)}, &stream);
  // odd holds the packed file 2 bytes into a vector's storage; a packed file is unpacked into the
  // arena, so its address does not matter.
  std::vector<u8> odd(file.size() + packed.size() + 2);
  std::memcpy(odd.data() + 2, packed.data(), packed.size());
  Opened b(odd.data() + 2, packed.size());
  ASSERT_TRUE(b.ok) << said(b.problem);
  EXPECT_EQ(b.grid.value(8, 3, 3), -20);
  EXPECT_EQ(b.grid.colour(9, 0, 0), 0x1234);

  // Unpacked at an address 2 past a multiple of 4 cannot be read in place.
  std::memcpy(odd.data() + 2, file.data(), file.size());
  Opened c(odd.data() + 2, file.size());
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(said(c.problem), "not where it can be read");
}

TEST(VolumeFile, BrokenMapsAndPackingAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // Two bricks with one kept. A map byte of 3 is refused, the number of 2s must equal kept, and
  // the padding up to 4 bytes must be zero.
  VolumeHeader keptOne;
  keptOne.bricks[0] = 2;
  keptOne.kept = 1;
  VolumeHeader packed;
  packed.packed = 1;
  const Bytes brick = writers::solidBrick(3, 0);
  // A stream that unpack rejects, placed under a packed header.
  Bytes badStream = {0x10, 2, 0x09, 0x00};
  const std::vector<Case> cases = {
      {"map byte 3", writers::writeVolume(keptOne, {3, 1}, {brick}), "its map is broken"},
      {"padding not 0", writers::writeVolume(keptOne, {2, 1, 0, 5}, {brick}), "its map is broken"},
      {"fewer 2s than kept", writers::writeVolume(keptOne, {0, 1}, {brick}), "its map is broken"},
      {"more 2s than kept", writers::writeVolume(keptOne, {2, 2}, {brick}), "its map is broken"},
      {"packing broken", writers::writeVolume(packed, {0}, {}, &badStream),
       "its packing is broken"},
  };
  for (const Case& c : cases) {
    Opened o(c.file);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(said(o.problem), said(c.message)) << c.name;
  }
}

TEST(VolumeFile, AnArenaWithoutRoomIsCountedOnce) {
  // 100 bytes of stream claiming 40 MB unpacked, in a 1 MB arena.
  VolumeHeader h;
  // 48^3 = 110592 map bytes plus 62500 kept bricks of 640 bytes gives 40,110,592 unpacked bytes,
  // about 40 MB. The file itself is 48 + 100 = 148 bytes and the arena only 1 MiB.
  h.packed = 1;
  h.bricks[0] = h.bricks[1] = h.bricks[2] = 48;
  h.kept = 62500;
  h.unpackedBytes = 62500 * 640 + 48 * 48 * 48;
  const Bytes stream(100, 0);
  const Bytes file = writers::writeVolume(h, {}, {}, &stream);
  ASSERT_EQ(file.size(), 148u);
  // open asks the arena once for the whole unpacked size before unpacking, so exactly one
  // shortfall of that many bytes is recorded.
  Opened o(file);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(said(o.problem), "no room for it on this screen");
  EXPECT_EQ(o.arena.shortfalls, 1u);
  EXPECT_EQ(o.arena.bytesShort, u64{h.unpackedBytes});

  // A default Arena has no memory, and even the small unpacked file needs some, so it is refused.
  Arena none;
  volume::Grid g;
  const char* problem = nullptr;
  const Bytes fine = twoBricks();
  EXPECT_FALSE(volume::open(fine.data(), fine.size(), g, none, &problem));
  EXPECT_EQ(said(problem), "no room for it on this screen");
  // Four bytes is too little as well, and the failed open leaves g as it was.
  u8 tiny[4];
  Arena small(tiny, sizeof tiny);
  EXPECT_FALSE(volume::open(fine.data(), fine.size(), g, small, &problem));
  EXPECT_EQ(small.shortfalls, 1u);
  EXPECT_EQ(g.map, nullptr);  // untouched on failure
}

TEST(VolumeFile, WrittenGridsOpenAgainAndRawBytesMatch) {
  writers::SphereGrid sphere;
  // The grid is 5 bricks a side. The slot appended below holds one brick whose bytes are all -127,
  // and the resize can move store, so grid.store is pointed at it again.
  writers::sphereGrid(sphere, 5, 2048);
  // One stored brick all inside and one all outside are written as full and empty.
  const u32 before = sphere.grid.kept;
  sphere.store.resize(sphere.store.size() + volume::kBrickBytes, static_cast<u8>(-127));
  sphere.grid.store = sphere.store.data();
  // Map index 62 = 2 + 5 * (2 + 5 * 2), which is brick (2, 2, 2).
  ASSERT_EQ(sphere.map[62], volume::kFull);  // the middle brick
  // The middle brick now points at the appended all-inside brick, and kept grows to count it.
  sphere.map[62] = before;
  sphere.grid.kept = before + 1;
  ASSERT_LT(sphere.map[0], before);  // a corner brick, stored, now all outside
  // A brick's first 512 bytes are its cell values; setting them all to 127 makes the corner brick
  // all outside.
  for (int i = 0; i < 512; ++i) sphere.store[sphere.map[0] * volume::kBrickBytes + i] = 127;
  // write turns both bricks into full and empty map entries, so of the before + 1 stored bricks,
  // before - 1 remain.
  const u32 last = before - 1;
  const u64 raw = volume::rawBytes(sphere.grid);
  // 125 map bytes pad to 128, plus 640 bytes per remaining brick.
  EXPECT_EQ(raw, u64{last} * 640 + 128);

  for (const bool pack : {false, true}) {
    // out allows 1024 bytes past the header and raw size for packing to grow; scratch holds the
    // raw bytes plus the packing table.
    std::vector<u8> out(48 + raw + 1024), scratch(raw + volume::kTableBytes);
    const u64 n =
        volume::write(sphere.grid, pack, out.data(), out.size(), scratch.data(), scratch.size());
    ASSERT_GT(n, 48u) << pack;
    out.resize(n);
    const volume::Header h = volume::read(out.data(), n);
    EXPECT_EQ(h.message, nullptr) << pack;
    EXPECT_EQ(h.kept, last);
    EXPECT_EQ(h.unpackedBytes, raw);
    // Byte 6 is the packed flag.
    EXPECT_EQ(out[6], pack ? 1 : 0);
    if (!pack) {
      // Unpacked, the map follows the header: the middle brick is written as 1, full, and the
      // corner as 0, empty.
      EXPECT_EQ(out[48 + 62], 1);
      EXPECT_EQ(out[48], 0);
    }
    Opened o(out);
    ASSERT_TRUE(o.ok) << said(o.problem);
    EXPECT_EQ(o.grid.cellSize, sphere.grid.cellSize);
    EXPECT_EQ(o.grid.originZ, sphere.grid.originZ);
    for (int z = 0; z < 40; ++z) {
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
          ASSERT_EQ(o.grid.value(x, y, z), sphere.grid.value(x, y, z)) << x << " " << y << " " << z;
          // Full and empty bricks keep no colours of their own, so colours are compared only in
          // bricks stored in the reopened grid.
          if (o.grid.map[(x >> 3) + 5 * ((y >> 3) + 5 * (z >> 3))] >= volume::kFull) continue;
          ASSERT_EQ(o.grid.colour(x, y, z), sphere.grid.colour(x, y, z))
              << x << " " << y << " " << z;
        }
      }
    }
  }
  // Too little room in either buffer gives 0.
  std::vector<u8> out(48 + raw - 1), scratch(raw + volume::kTableBytes - 1);
  EXPECT_EQ(volume::write(sphere.grid, false, out.data(), out.size(), nullptr, 0), 0u);
  out.resize(48 + raw + 1024);
  EXPECT_EQ(
      volume::write(sphere.grid, true, out.data(), out.size(), scratch.data(), scratch.size()), 0u);
  // A default grid also gives 0.
  EXPECT_EQ(volume::write(volume::Grid{}, false, out.data(), out.size(), nullptr, 0), 0u);
}

}  // namespace zoket::volume_file_tests
