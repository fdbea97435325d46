// The long determinism run, by hand: every reference scene stepped 100,000 ticks with the
// shared pad from the shared start, one line a scene of its scene hash and its state hash (the
// pile's rigid-world digest) at ticks 1,000, 10,000 and 100,000, then the whole run recorded
// and played back into a fresh copy. `./dev determinism` runs it from four trees and compares
// their lines. Exits 1 when a replay does not end in its recorded state.
//   determinism_hashes [TICKS] [SCENE]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/writers/reference_run.h"

namespace {

using vk::u32;
using vk::u64;

constexpr u64 kReplayBytes = 16 << 20;

}  // namespace

int main(int argc, char** argv) {
  const u32 ticks = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  const std::string only = argc > 2 ? argv[2] : "";
  const u32 marks[] = {1000, 10000, 100000};
  int failed = 0;
  std::vector<u32> memory(kReplayBytes / 4);
  for (const writers::ReferenceScene& scene : writers::referenceScenes()) {
    if (!only.empty() && scene.name != only) continue;
    writers::ReferenceRun run;
    if (!run.load(scene)) {
      std::printf("%s load failed\n", scene.name.c_str());
      failed = 1;
      continue;
    }
    std::printf("%s scene %016llx", scene.name.c_str(),
                static_cast<unsigned long long>(
                    vk::replay::sceneHash(scene.bytes.data(), scene.bytes.size())));
    vk::replay::Recorder recorder;
    recorder.begin(memory.data(), kReplayBytes, scene.bytes.data(), scene.bytes.size(),
                   writers::kReferenceSeed, writers::referenceStart(), *run.space);
    run.space->recorder = &recorder;
    for (u32 t = 1; t <= ticks; ++t) {
      run.step();
      for (const u32 mark : marks) {
        if (t == mark) {
          std::printf(" %u %llx", mark, static_cast<unsigned long long>(run.hash()));
        }
      }
    }
    const u64 length = recorder.end(*run.space, vk::replay::kEndStopped);
    run.space->recorder = nullptr;

    writers::ReferenceRun played;
    vk::replay::Player player;
    u32 fed = 0;
    if (played.load(scene) && player.open(memory.data(), length)) {
      while (played.play(player)) fed += 1;
    }
    const bool whole = recorder.full == 0 && fed == ticks && player.firstDiffering == 0 &&
                       player.finish(*played.space);
    if (whole) {
      std::printf(" replay ok\n");
    } else {
      std::printf(" replay differs-at-%u\n",
                  player.firstDiffering != 0 ? player.firstDiffering : fed);
      failed = 1;
    }
    std::fflush(stdout);
  }
  return failed;
}
