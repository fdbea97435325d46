// JSON from the service: any bytes are parsed, and the value is written back out.
#include "shells/desktop/net/json.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const net::json::Value v = net::json::parse(fuzzing::text(data, size));
  net::json::integer(v, -1000, 1000, 0);
  net::json::seconds(v, 0, 3600, 1);
  return 0;
}
