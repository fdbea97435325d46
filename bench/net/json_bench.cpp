// Reading a service reply of 64 KiB: the reader's throughput, reported per byte read.
#include <benchmark/benchmark.h>

#include <string>

#include "shells/desktop/net/json.h"

namespace {

// A reply shaped like the service's: objects of strings, numbers and nested lists.
std::string reply(std::size_t size) {
  std::string text = R"({"items": [)";
  for (int i = 0; text.size() < size - 200; ++i) {
    if (i > 0) text += ", ";
    text += R"({"title": "Scene )" + std::to_string(i) + R"( \u00e9\n", "at": )" +
            std::to_string(i) + R"(, "of": 7.25, "tags": ["a", "b", true, null], "id": ")" +
            std::to_string(i * 2654435761u) + R"("})";
  }
  return text + R"(], "ticket": "K1", "now": 1700000000.125})";
}

void parseReply(benchmark::State& state) {
  const std::string text = reply(64 * 1024);
  for (auto _ : state) {
    net::json::Value v = net::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parseReply);

}  // namespace
