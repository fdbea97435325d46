// The save slots: what the service sent for each slot of the wall (its scene, asset bundles
// and references, and operations since) and the suite's kept-world record, written to files
// as records arrive and replayed into a fresh suite at the next start. The entry names the
// folder, the World replays it, the frame loop keeps, signing out forgets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zoket {

constexpr int kKeptSlots = 17;  // 0 the wall itself, 1 to 16 its tiles
constexpr std::uint64_t kOpsCap = std::uint64_t{1} << 20;
constexpr std::uint64_t kAssetsCap = std::uint64_t{512} << 20;
constexpr std::uint32_t kShortestReplayed = 16;  // records shorter than this are not replayed

struct Kept {
  // Hands one record (4-byte aligned) to the suite; gives its result, -1 when refused.
  using Receive = std::function<std::int32_t(const std::uint8_t* bytes, std::size_t length)>;

  std::string folder;  // empty: nothing is kept or replayed

  // The kept folder of a backend address, made on the way; empty when there is no data folder
  // or it cannot be made.
  static std::string folderFor(const std::string& backend);
  // The host part of a backend address as a folder name ("zoket" when there is none).
  static std::string hostOf(const std::string& backend);

  // Feeds the kept files to the suite in their order; gives how many it took.
  int replay(const Receive& receive);
  // Stores one received message by its keep flag, slot and inner magic.
  void keep(bool keepFlag, std::uint16_t slot, std::uint32_t innerMagic, const std::uint8_t* bytes,
            std::size_t length);
  // Replaces the world file.
  void keepWorld(const std::uint8_t* bytes, std::size_t length);
  // Replaces a whole file atomically (through "path.new"), or appends the bytes so that they
  // are either wholly there or not at all.
  static bool writeAll(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       bool append);
  // Appends one record, its u32 length and then its bytes, wholly or not at all.
  static bool appendRecord(const std::string& path, const std::uint8_t* bytes, std::size_t length);
  // Removes the kept files; the folders stay.
  void forget();

  std::string slotFile(int slot, const char* what) const;
};

}  // namespace zoket
