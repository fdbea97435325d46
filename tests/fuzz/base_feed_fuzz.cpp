// The base library's list ("base.json") as the scanner reads it.
#include <cstdint>

#include "shells/desktop/base_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zoket::BaseFeed feed;
  feed.load(data, size);
  return 0;
}
