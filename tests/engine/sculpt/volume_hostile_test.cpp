// Hostile volume files: random bytes and good files changed, cut short or lengthened, read and
// opened packed and not, then shown by the sculpt kind from a bundle. Under the sanitizers any
// read or write out of bounds fails the run.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/sculpt/sculpt.h"
#include "engine/sculpt/solid.h"
#include "engine/sculpt/volume_file.h"
#include "tests/support/scenes.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/volume_writer.h"

namespace zoket::volume_hostile_tests {

using namespace vk;
using namespace vk::literals;
using writers::Bytes;

// Every message open may give; a refusal with any other text fails the test.
const std::set<std::string> kMessages = {
    "too short to be a volume",
    "not a volume (VKV1)",
    "a volume from a newer Zoket",
    "its grid's size isn't one a volume can be",
    "its cells aren't 1 mm to 1 m",
    "more bricks kept than it has",
    "its sizes don't agree",
    "cut short, or more after it",
    "it reaches more than 32 m from its middle",
    "too detailed for this screen",
    "no room for it on this screen",
    "its packing is broken",
    "not where it can be read",
    "its map is broken",
};

Bytes sphereFile(bool packed) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 2, 1024);
  const u64 raw = volume::rawBytes(sphere.grid);
  // The grid is 2 bricks a side. out allows an eighth of the raw size plus 64 bytes for packing to
  // grow, and a write that fails leaves the bytes empty.
  Bytes out(48 + raw + raw / 8 + 64), scratch(raw + volume::kTableBytes);
  out.resize(
      volume::write(sphere.grid, packed, out.data(), out.size(), scratch.data(), scratch.size()));
  return out;
}

TEST(VolumeHostile, EveryInputOpensOrSaysOneOfTheMessages) {
  const Bytes good[2] = {sphereFile(false), sphereFile(true)};
  // A fixed seed makes each run's files the same, so a failure can be repeated.
  std::mt19937 random(2026);
  std::vector<u8> memory(1 << 20);
  // A u32 vector gives 4-aligned storage, sized for the larger good file plus room for appended
  // bytes and the 2-byte shift.
  std::vector<u32> home(
      ((good[0].size() > good[1].size() ? good[0].size() : good[1].size()) + 4096) / 4 + 4);
  std::set<std::string> seen;
  int opened = 0;
  for (int i = 0; i < 100000; ++i) {
    Bytes file;
    // One pick in 8 is random bytes; the rest change, cut or lengthen a good file.
    const u32 pick = random() % 8;
    if (pick == 0) {
      file.resize(random() % 200);
      for (u8& b : file) b = static_cast<u8>(random());
    } else {
      file = good[random() % 2];
      const u32 how = random() % 3;
      if (how == 0) {
        // A few bytes changed, mostly in the header and map.
        for (u32 n = 1 + random() % 4; n > 0; --n) {
          // Half the changes land in the first 64 bytes, the header and the start of the map.
          const u64 at = random() % 2 == 0 ? random() % 64 : random() % file.size();
          file[at] = static_cast<u8>(random());
        }
      } else if (how == 1) {
        file.resize(random() % file.size());
      } else {
        for (u32 n = 1 + random() % 64; n > 0; --n) file.push_back(static_cast<u8>(random()));
      }
    }
    // In place from a 4-aligned home, and from two bytes past one.
    const u64 shift = (random() % 2) * 2;
    u8* bytes = reinterpret_cast<u8*>(home.data()) + shift;
    if (!file.empty()) std::memcpy(bytes, file.data(), file.size());
    // A fresh arena for each file means earlier opens cannot use up its memory.
    Arena arena(memory.data(), memory.size());
    volume::Grid g;
    const char* problem = nullptr;
    if (volume::open(bytes, file.size(), g, arena, &problem)) {
      ++opened;
      Vec3 low, high;
      // Touching the opened grid makes the sanitizers check its map and store.
      g.box(low, high);
      g.distance({4096, 4096, 4096});
      continue;
    }
    ASSERT_NE(problem, nullptr) << i;
    ASSERT_EQ(kMessages.count(problem), 1u) << i << ": " << problem;
    seen.insert(problem);
  }
  // Enough files must open, and enough distinct refusals must appear, for the run to have reached
  // deep into open.
  EXPECT_GT(opened, 1000);
  EXPECT_GE(seen.size(), 10u);
}

TEST(VolumeHostile, UnpackingRandomStreamsStaysInItsBuffers) {
  std::mt19937 random(31);
  int decoded = 0;
  for (int i = 0; i < 100000; ++i) {
    // Streams of small tokens, so that matches and runs of 255s come up often.
    std::vector<u8> stream(random() % 64);
    for (u8& b : stream) {
      const u32 r = random();
      // One byte in 8 is 255 and one in 8 is 1; the rest are random.
      b = static_cast<u8>((r & 7) == 0 ? 255 : (r & 7) == 1 ? 1 : r >> 8);
    }
    // Output sizes up to 599 bytes are tried, and unpack is given only length bytes.
    const u64 length = random() % 600;
    std::vector<u8> out(length);
    decoded += volume::unpack(stream.data(), stream.size(), out.data(), length) ? 1 : 0;
  }
  // At least one stream must decode, so the success path runs too.
  EXPECT_GT(decoded, 0);
}

TEST(VolumeHostile, ASculptOfARefusedFileShowsNothingAndSaysWhy) {
  std::mt19937 random(7);
  const Bytes good = sphereFile(true);
  for (int i = 0; i < 300; ++i) {
    Bytes file = good;
    // One header byte is changed, and half the time the file is also cut short.
    file[random() % 48] = static_cast<u8>(random());
    if (random() % 2 == 0) file.resize(random() % file.size());
    fixtures::Scene scene(4 << 20, 1 << 20);
    const Bytes bundle = writers::writeBundle({{"ball", file}});
    ASSERT_EQ(scene.pool.take(bundle.data(), bundle.size()), 0) << i;
    ASSERT_TRUE(scene.load({{"ball", "sculpt", "", writers::names("volume", {"ball"})}}));
    Entity& e = *scene.find("ball");
    // read gives the message expected from the header alone.
    const volume::Header h = volume::read(file.data(), file.size());
    const char* problem = e.props.text("problem"_h);
    if (problem == nullptr) {
      // It opened: no problem written, and something to meet.
      EXPECT_EQ(h.message, nullptr) << i;
      EXPECT_NE(parts::sculptGrid(*scene.space, e), nullptr) << i;
      continue;
    }
    EXPECT_EQ(kMessages.count(problem), 1u) << i << ": " << problem;
    EXPECT_EQ(parts::sculptGrid(*scene.space, e), nullptr) << i;
    EXPECT_EQ(parts::sculptStamp(e), 0u) << i;
    // Faults found only by open, such as a broken map or broken packing, have no read message to
    // compare.
    if (h.message != nullptr) {
      EXPECT_STREQ(problem, h.message) << i;
    }
  }
}

}  // namespace zoket::volume_hostile_tests
