// Reading hard-surface plans: a typical 200-line plan of lofts, parts and three nested
// blocks, and the worst plan the 20,000-line limit lets through.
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

}  // namespace
