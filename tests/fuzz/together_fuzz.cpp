// Shared presence's records as the service relays them: the input is a run of records, each a
// byte choosing "VRW1", "VRJ1", "VRL1" or "VRP1", a u16 length and that many bytes after the
// magic, handed to `Suite::receive` on a scene with a together entity in a world and a played
// character. The suite ticks after positions and says its own presence after each record.
#include <cstring>
#include <vector>

#include "tests/engine/suite/suite_fixture.h"
#include "tests/fuzz/fuzzing.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/scene_writer.h"

// Fuzz runs in CI: 500

namespace {

using writers::operator+;

const writers::Bytes& pip() {
  static const writers::Bytes bundle =
      writers::writeBundle({{"pip", writers::writeModel(writers::crewSpec())}});
  return bundle;
}

const writers::Bytes& scene() {
  static const writers::Bytes bytes = writers::writeScene(
      {{"together", "together", "", writers::text("world", "w-1")},
       {"me", "character", "",
        writers::names("model", {"pip"}) + writers::names("player", {"third-person"}) +
            writers::names("legs", {"clip"})},
       {"player-3", "door", "", {}}},
      vk::fnv1a("presence"));
  return bytes;
}

constexpr char kMagics[4][5] = {"VRW1", "VRJ1", "VRL1", "VRP1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Screen& screen = fuzzing::screen();
  if (!screen.start() || screen.receive(pip()).result != 0 || screen.receive(scene()).result != 0)
    return 0;
  vk::u8 own[20];
  while (size >= 3) {
    const int which = data[0] & 3;
    std::size_t length = static_cast<std::size_t>(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    if (length > size) length = size;
    // A record exactly its length in memory of its own, so a read past it is reported.
    std::vector<std::uint8_t> record(4 + length);
    std::memcpy(record.data(), kMagics[which], 4);
    if (length > 0) std::memcpy(record.data() + 4, data, length);
    data += length;
    size -= length;
    const vk::Received r = screen.receive(record);
    // Every presence record of a whole length is taken, whatever it holds.
    if (record.size() >= 8 && r.result != 0) __builtin_trap();
    if (which == 3) screen.step(1);
    if (screen.suite->player(own)) fuzzing::touch(own, sizeof own);
  }
  return 0;
}
