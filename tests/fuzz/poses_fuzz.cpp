// The libFuzzer entry point of the drawing's poses reader: any bytes, up to their first zero,
// are a poses text read against a small art of parts and bones. A reading that leaves its
// counts or entries outside their arrays aborts, so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/art/drawing_kind.h"
#include "tests/support/art_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixtures::Art art;
  static const bool ready = [] {
    art.read(
        "view 0 0 100 100\npart body\npart arm parent body\nrect 0 0 10 10 fill red\n"
        "bone spine from 0 0 to 0 50\n");
    return art->ready != 0;
  }();
  if (!ready) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vk::drawing::Problem problem = vk::drawing::readPoses(*art, text.c_str());
  const vk::DrawingState& s = *art;
  bool broken = s.poseCount > vk::drawing::kMaxPoses ||
                s.poseEntryCount > vk::drawing::kMaxPoseEntries ||
                (problem.message != nullptr && s.poseCount != 0);
  for (int i = 0; i < s.poseCount && !broken; ++i)
    broken = s.poses[i].firstEntry + s.poses[i].entryCount > s.poseEntryCount;
  for (int i = 0; i < s.poseEntryCount && !broken; ++i)
    broken = s.poseEntries[i].node >= s.nodeCount;
  if (broken) {
    std::fprintf(stderr, "poses reading broke a rule\n");
    std::abort();
  }
  return 0;
}
