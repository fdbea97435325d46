// Whatever reaches the screen from outside: any bytes are one record handed to
// `Suite::receive` ("VKW1" envelopes around scenes and operations, bundles, world messages,
// volume, slots), then the suite ticks.
#include "tests/engine/suite/suite_fixture.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Screen& screen = fuzzing::screen();
  if (!screen.start()) return 0;
  const vk::Received r = screen.suite->receive(data, size);
  if (r.result >= 0) screen.step(2);
  return 0;
}
