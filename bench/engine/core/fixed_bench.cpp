// Calls per second of the maths in the engine's inner loops.
#include <benchmark/benchmark.h>

#include "engine/core/fixed.h"

namespace {

using namespace vk;

// Inputs vary with the loop so that nothing folds to a constant.
template <typename F>
void run(benchmark::State& state, F f) {
  // The input starts at 1 and advances after each call by a wrapping linear congruential step: 1
  // becomes 1103515245 + 12345 = 1103527590.
  i32 i = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(i));
    i = wrapAdd(wrapMul(i, 1103515245), 12345);
  }
  state.SetItemsProcessed(state.iterations());
}

void Sin(benchmark::State& s) {
  run(s, [](i32 i) { return sin(i); });
}
void Sqrt(benchmark::State& s) {
  // Clearing the sign bit keeps the input non-negative.
  run(s, [](i32 i) { return sqrt(i & 0x7FFFFFFF); });
}
void Length(benchmark::State& s) {
  run(s, [](i32 i) { return length({i, i >> 3, i >> 7}); });
}
void Normalize(benchmark::State& s) {
  // z is fixed at 4096, so the vector is never zero.
  run(s, [](i32 i) { return normalize({i >> 4, i >> 9, 4096}); });
}
void Nlerp(benchmark::State& s) {
  // i & 4095 keeps the blend weight within 0 to 4095.
  run(s, [](i32 i) { return nlerp(yaw(i), pitch(i >> 3), i & 4095); });
}
void Compose(benchmark::State& s) {
  run(s, [](i32 i) { return compose({i & 4095, 0, 0, 4096}, {i, i, i}); });
}
void Product(benchmark::State& s) {
  // a is built once, outside the loop, so each call times one compose and one product.
  const Mat34 a = compose(yaw(0x1234), {1, 2, 3});
  run(s, [&](i32 i) { return a * compose({0, i & 4095, 0, 4096}, {}); });
}
void Apply(benchmark::State& s) {
  const Mat34 a = compose(yaw(0x1234), {1, 2, 3});
  run(s, [&](i32 i) { return apply(a, {i, i >> 2, i >> 4}); });
}
void Inverse(benchmark::State& s) {
  // The timing covers the compose as well as the inverse.
  run(s, [](i32 i) { return inverse(compose(yaw(i), {i, 0, 0})); });
}
void LookAt(benchmark::State& s) {
  run(s, [](i32 i) { return lookAt({i >> 8, 4096, 0}, {0, 0, -4096}); });
}

BENCHMARK(Sin);
BENCHMARK(Sqrt);
BENCHMARK(Length);
BENCHMARK(Normalize);
BENCHMARK(Nlerp);
BENCHMARK(Compose);
BENCHMARK(Product);
BENCHMARK(Apply);
BENCHMARK(Inverse);
BENCHMARK(LookAt);

}  // namespace
