// Reading a cut-out's texts at their largest common size: a rig of 48 parts, each with a box
// in every view, a pivot, a tip and four drawings, and poses of every part with clips of them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/art/cutout.h"

namespace {

// Part i's parent is p(i / 2), making a binary tree rooted at p0; for example, p5 hangs from p2.
// Each part gets four boxes, a pivot, a tip and four draw lines.
std::string bigRig() {
  std::string rig;
  for (int i = 0; i < vk::kMaxCutoutParts; ++i) {
    const std::string n = std::to_string(i);
    rig += "part p" + n + (i ? " parent p" + std::to_string(i / 2) : "") + " depth " + n +
           "\nbox -0.1 0 0.1 0.5\nbox three-quarter -0.08 0 0.08 0.5\nbox side -0.05 0 0.05 0.5\n"
           "box back -0.1 0 0.1 0.5\npivot 0 0.5\ntip 0 0\n"
           "draw a" +
           n + "\ndraw b" + n + " as b in side\ndraw c" + n +
           " for winter\n"
           "draw d" +
           n + " in back\n";
  }
  return rig;
}

// Sixteen poses each set every part, with pose q4 giving each part 12 and bend 10. The 8 clips all
// step through q0, q1 and q2.
std::string bigPoses() {
  std::string poses;
  for (int p = 0; p < 16; ++p) {
    poses += "pose q" + std::to_string(p) + ":";
    for (int i = 0; i < vk::kMaxCutoutParts; ++i)
      poses += " p" + std::to_string(i) + " " + std::to_string(p * 3) + " bend 10,";
    poses += "\n";
  }
  for (int c = 0; c < 8; ++c) poses += "clip c" + std::to_string(c) + " loop: q0 0 q1 0.5 q2 1\n";
  return poses;
}

// One rig is reused, and each pass reads the text into it again.
void RigRead(benchmark::State& state) {
  const auto rig = std::make_unique<vk::CutoutRig>();
  const std::string text = bigRig();
  for (auto _ : state) {
    int line = 0;
    // Failure is a nonzero return or a part count other than kMaxCutoutParts.
    if (vk::readRig(*rig, text.c_str(), line) || rig->partCount != vk::kMaxCutoutParts)
      state.SkipWithError("the rig did not read");
    benchmark::DoNotOptimize(rig->drawingCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RigRead);

// The rig is read once before timing because the poses name its parts, so only readPoses is
// measured.
void PosesRead(benchmark::State& state) {
  const auto rig = std::make_unique<vk::CutoutRig>();
  const std::string text = bigPoses();
  int line = 0;
  if (vk::readRig(*rig, bigRig().c_str(), line)) {
    state.SkipWithError("the rig did not read");
    return;
  }
  for (auto _ : state) {
    // Expects one entry per part per pose: 16 x kMaxCutoutParts.
    if (vk::readPoses(*rig, text.c_str(), line) || rig->entryCount != 16 * vk::kMaxCutoutParts)
      state.SkipWithError("the poses did not read");
    benchmark::DoNotOptimize(rig->clipCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PosesRead);

}  // namespace
