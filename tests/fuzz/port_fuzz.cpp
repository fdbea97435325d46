// The local port's bytes: any stream is split by the port's framing, fed in uneven pieces
// and with a small budget as a starved reader would be, and each whole frame goes to
// `Suite::receive` as the frame loop hands it over.
#include <cstring>
#include <vector>

#include "shells/desktop/link.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixtures::Screen& screen = fuzzing::screen();
  if (!screen.start()) return 0;
  zoket::Link::Framer framer;
  std::size_t at = 0, piece = 1;
  int frames = 0;
  while (at < size && !framer.broken) {
    const std::size_t length = std::min(piece, size - at);
    std::vector<std::uint8_t> frame;
    bool whole = false;
    const std::size_t used = framer.feed(data + at, length, 1 + piece % 7 * 3000, frame, whole);
    if (used == 0 && !framer.broken) break;  // never: every feed moves on
    at += used;
    piece = piece * 3 % 1021 + 1;
    if (!whole) continue;
    std::vector<std::uint32_t> words((frame.size() + 3) / 4);
    if (!frame.empty()) std::memcpy(words.data(), frame.data(), frame.size());
    screen.suite->receive(words.data(), frame.size());
    if (++frames % 4 == 0) screen.step();
  }
  if (framer.started()) fuzzing::touch(framer.body.data(), framer.body.size());
  return 0;
}
