// Reading hard-surface plans: a typical 200-line plan of lofts, parts and three nested
// blocks, the worst plan the 20,000-line limit lets through, and nested blocks round lines the
// limit does not count (blank lines and long comments), which every copy passes again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/shapes/hull_text.h"
#include "tests/support/hull_plans.h"

namespace {

void readPlan(benchmark::State& state, const std::string& plan) {
  auto hull = std::make_unique<vk::hulltext::Hull>();
  for (auto _ : state) {
    vk::hulltext::read(plan.c_str(), *hull);
    benchmark::DoNotOptimize(hull->solidCount);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plan.size()));
}

void HullReadTypical(benchmark::State& state) {
  readPlan(state, fixtures::hullLongPlan(200));
}
BENCHMARK(HullReadTypical);

void HullReadWorst(benchmark::State& state) {
  readPlan(state, fixtures::hullWorstPlan());
}
BENCHMARK(HullReadWorst)->Unit(benchmark::kMicrosecond);

void HullReadUncounted(benchmark::State& state) {
  std::string plan = "rep 64 0 0 0\nrep 64 0 0 0\nrep 64 0 0 0\n" + std::string(30000, '\n');
  plan += "colour d1432f #" + std::string(30000, '#') + "\nend\nend\nend\n";
  readPlan(state, plan);
}
BENCHMARK(HullReadUncounted)->Unit(benchmark::kMicrosecond);

}  // namespace
