// Handing 10,000 functions from another thread to the main thread and running them in `poll`.
#include <benchmark/benchmark.h>

#include <thread>

#include "shells/desktop/net/layer.h"

namespace {

void postFromAnotherThread(benchmark::State& state) {
  constexpr int kFunctions = 10000;
  net::start();
  for (auto _ : state) {
    int ran = 0;
    std::thread poster([&ran] {
      for (int i = 0; i < kFunctions; ++i) net::toMain([&ran] { ++ran; });
    });
    while (ran < kFunctions) net::poll();
    poster.join();
  }
  net::stop();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFunctions);
}
BENCHMARK(postFromAnotherThread)->UseRealTime();

}  // namespace
