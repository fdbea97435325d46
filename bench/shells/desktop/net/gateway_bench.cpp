// Records through the gateway link: 1,000 records of 1 KiB sent by the service double over the
// WebSocket, taken from the hub as the shell's frame takes them, and acknowledged back until the
// double has every acknowledgement.
#include <benchmark/benchmark.h>

#include <string>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/uplink.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/service_double.h"

namespace {

void recordsToTheirAcknowledgements(benchmark::State& state) {
  constexpr int kRecords = 1000;
  net::testing::ServiceDouble service;
  if (!service.running()) {
    state.SkipWithError("the service double did not start");
    return;
  }
  net::start();
  net::testing::HubDouble hub;
  {
    Uplink link(service.url(""), &hub, "hi");
    link.token = [] { return std::string("T1"); };
    link.start();
    if (!net::testing::pollUntil([&] { return link.confirmed != 0; })) {
      state.SkipWithError("the gateway link did not connect");
    } else {
      int acknowledged = 0;
      for (auto _ : state) {
        service.command(R"({"do": "gw", "size": 1024, "magic": "VKS1", "count": )" +
                        std::to_string(kRecords) + "}");
        for (int taken = 0; taken < kRecords;) {
          net::poll();
          net::testing::HubDouble::Message message;
          while (hub.next(message)) {
            net::testing::HubDouble::acknowledge(*message.connection, 0);
            ++taken;
          }
        }
        acknowledged += kRecords;
        service.command(R"({"do": "wait", "for": "message", "magic": "VKA1", "count": )" +
                        std::to_string(acknowledged) + "}");
      }
      state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
    }
  }
  net::stop();
}
BENCHMARK(recordsToTheirAcknowledgements)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
