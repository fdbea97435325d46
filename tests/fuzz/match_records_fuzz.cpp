// Match records "VM??": any bytes are read as each of the eight records. A record read is
// written again and read back, and that must give the same bytes a second time: what a reader
// accepts, its writer can send.
#include <cstdlib>
#include <cstring>

#include "engine/games/match_records.h"
#include "tests/fuzz/fuzzing.h"

namespace match_records_fuzz {

constexpr vk::u64 kRoom = 4096;  // more than the longest record, a welcome of 32 long names

template <typename R>
void readAndWrite(const std::uint8_t* data, std::size_t size) {
  R record;
  if (!vk::match::read(data, size, record)) return;
  static vk::u8 first[kRoom], second[kRoom];
  const vk::u64 n = vk::match::write(first, kRoom, record);
  if (n == 0) std::abort();
  R again;
  if (!vk::match::read(first, n, again)) std::abort();
  if (vk::match::write(second, kRoom, again) != n || std::memcmp(first, second, n) != 0) {
    std::abort();
  }
  fuzzing::touch(first, n);
}

}  // namespace match_records_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace match_records_fuzz;
  fuzzing::sink = fuzzing::sink + vk::match::kindOf(data, size);
  readAndWrite<vk::match::Welcome>(data, size);
  readAndWrite<vk::match::Inputs>(data, size);
  readAndWrite<vk::match::Order>(data, size);
  readAndWrite<vk::match::Join>(data, size);
  readAndWrite<vk::match::Leave>(data, size);
  readAndWrite<vk::match::Hash>(data, size);
  readAndWrite<vk::match::Desync>(data, size);
  readAndWrite<vk::match::Game>(data, size);
  if (size >= vk::match::kWirePadBytes) {
    const vk::Pad pad = vk::match::padAt(data);
    vk::u8 out[vk::match::kWirePadBytes];
    vk::match::putPad(out, pad);
    if (std::memcmp(out, data, sizeof out) != 0) std::abort();
  }
  return 0;
}
