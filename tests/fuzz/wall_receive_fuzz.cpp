// Whatever reaches a branded screen from outside, where the wall takes the records: any bytes
// are one record handed to `Suite::receive` (envelopes to the wall's slots and its own scene,
// slots to open, bare operations in wall mode), then the suite ticks. Each input makes the
// screen and its wall afresh, so CI tries fewer of them.
#include <memory>

#include "engine/suite/wall.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/fuzz/fuzzing.h"

// Fuzz runs in CI: 150

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Screen& screen = fuzzing::screen();
  // The wall's memory is kept between inputs, as the screen's is: the suite lays it out anew.
  static std::vector<std::uint8_t>* wallMemory =
      new std::vector<std::uint8_t>(sizeof(vk::Wall) + (std::size_t{24} << 20));
  screen.assets.brand = "brackenhall";
  screen.assets.wall = wallMemory->data();
  screen.assets.wallSize = wallMemory->size();
  screen.suite = std::make_unique<vk::Suite>();
  if (!screen.start() || screen.suite->wall == nullptr) return 0;
  const vk::Received r = screen.suite->receive(data, size);
  if (r.result >= 0) screen.step(2);
  return 0;
}
