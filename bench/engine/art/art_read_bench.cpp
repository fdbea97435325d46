// Reading a large drawing's art: 190 shapes of 21 segments each (3990 in all), with and
// without the measuring pass that a missing view line costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/art/art_read.h"

namespace {

// Adds a part every 10 shapes (p0..p18). Shape s starts at x = s % 19 * 10, y = s / 19 * 20; for
// example, s = 25 starts at (60, 20). Each path must read as 21 segments.
std::string largeArt(bool view) {
  std::string text = view ? "view -10 -10 210 210\n" : "";
  for (int s = 0; s < 190; ++s) {
    if (s % 10 == 0) text += "part p" + std::to_string(s / 10) + " origin 100 100\n";
    const int x = s % 19 * 10, y = s / 19 * 20;
    text += "path M" + std::to_string(x) + " " + std::to_string(y);
    for (int i = 1; i < 20; ++i) text += " l" + std::to_string(i % 3) + ".5 0.75";
    text += " z fill #3a7 stroke linear 0 0 10 10 red blue 0.5 width 1.5 join round\n";
  }
  return text;
}

void ArtRead(benchmark::State& state) {
  // Arg 1 adds the view line, and Arg 0 leaves it out so reading pays the measuring pass.
  const std::string text = largeArt(state.range(0) != 0);
  const auto drawing = std::make_unique<vk::DrawingState>();
  for (auto _ : state) {
    const vk::drawing::Problem problem = vk::drawing::readArt(*drawing, text.c_str());
    // Marks failure when readArt reports a message or the segment total is not 190 x 21 = 3990.
    if (problem.message || drawing->segmentCount != 3990) state.SkipWithError("art did not read");
    benchmark::DoNotOptimize(drawing->pointX[drawing->pointCount - 1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ArtRead)->Arg(1)->Arg(0)->ArgName("view");

}  // namespace
