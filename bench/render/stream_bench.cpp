// Bytes per second into the frame's stream: every view's vertex and instance records go
// through Renderer::put once a frame before the one upload.
#include <benchmark/benchmark.h>

#include <vector>

#include "shells/desktop/render/renderer.h"

namespace {

using zoket::HdVertex;
using zoket::InstanceData;
using zoket::Renderer;

// A frame of many small runs (pictures, surfaces) and a few large ones (the triangle lists),
// into a stream kept from the frame before, as the renderer keeps it.
void PutFrame(benchmark::State& state) {
  const std::vector<HdVertex> triangles(static_cast<std::size_t>(state.range(0)));
  const std::vector<InstanceData> instances(64);
  Renderer r;
  std::size_t bytes = 0;
  for (auto _ : state) {
    r.stream.clear();
    for (int run = 0; run < 4; run++) benchmark::DoNotOptimize(r.put(triangles));
    for (int run = 0; run < 200; run++) benchmark::DoNotOptimize(r.put(instances));
    bytes += r.stream.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(PutFrame)->Arg(3 * 1000)->Arg(3 * 10000);

}  // namespace
