// Match records "VM??" fed to a session playing a small scene: the first byte sets the
// session's budget, then each record is framed as a byte of steps and a u16 length, and the
// session takes it and plays the steps with changing pads before the next. An input too short
// for a frame is handed over whole as one record, so every input feeds at least one.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/games/match.h"
#include "tests/fuzz/fuzzing.h"
#include "tools/writers/scene_writer.h"

namespace match_session_fuzz {

using namespace vk;

constexpr char kCode[] =
    "let total = 0\n"
    "on tick { total = total + player1.x + player2.a * 3\n"
    "  self.total = total\n"
    "  if (player3.in) make(\"box\") }\n";

struct Match {
  writers::Bytes scene =
      writers::writeScene({{"sum", "script", {}, writers::texts("code", {kCode})},
                           {"box", "shape", {}, writers::nums("size", {kOne})}});
  fixtures::Scene playing{1 << 21};
  std::vector<u8> copies = std::vector<u8>(24u << 20);
  std::unique_ptr<match::Session> session = std::make_unique<match::Session>();
};

void drain(match::Session& s) {
  u8 out[4096];
  for (u64 n; (n = s.outgoing(out, sizeof out)) != 0;) fuzzing::touch(out, n);
}

}  // namespace match_session_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace match_session_fuzz;
  static Match* m = new Match;
  m->session = std::make_unique<match::Session>();
  m->playing.arena.reset(0);
  m->playing.space = std::make_unique<Space>();
  if (!m->playing.load(m->scene, 64)) std::abort();

  match::Welcome w;
  w.screen = 1;
  w.startTick = 1;
  w.startTime = 1765000000000;
  w.inputDelay = size > 1 ? data[1] % 4 : 0;
  w.memberCount = 2;
  w.members[0] = {.slot = 1, .screen = 1, .team = 1, .name = "one"};
  w.members[1] = {.slot = 2, .screen = 2, .team = 2, .name = "two"};
  const u8 b = size > 0 ? data[0] : 0;
  const match::Session::Budget budget{(b & 7u) | (b >> 3 & 3u) << 16 | (b >> 5 & 3u) << 24,
                                      static_cast<u16>(b >> 7 ? 4 : 0)};
  match::Session& s = *m->session;
  if (!s.begin(*m->playing.space, m->copies.data(), m->copies.size(), w, Moment(), budget)) {
    std::abort();
  }

  if (size < 5) {
    s.received(data, size);
    s.step();
  } else {
    data += 2;
    size -= 2;
    for (u32 frame = 0; size >= 3; ++frame) {
      const u8 steps = data[0];
      const std::size_t length = readU16(data + 1) < size - 3 ? readU16(data + 1) : size - 3;
      // Exactly as long as the record, so a read past it is reported.
      const std::vector<u8> record(data + 3, data + 3 + length);
      s.received(record.data(), record.size());
      data += 3 + length;
      size -= 3 + length;
      for (int i = 0; i < steps % 4; ++i) {
        Pad pad;
        pad.buttons = static_cast<u16>(frame * 7 + i);
        pad.leftX = static_cast<i8>(steps);
        s.local(1, pad);
        if ((steps & 0x80) != 0) s.local(s.head + 1, 1, pad);
        s.step();
        drain(s);
      }
    }
  }
  drain(s);
  fuzzing::sink = fuzzing::sink + static_cast<std::uint32_t>(match::hash(*m->playing.space));
  return 0;
}
