// The libFuzzer entry point of the cut-out's rig and poses reader: the bytes up to the first
// zero are a rig text, the bytes after it a poses text. A reading that leaves a count past its
// cap, an index outside its table or a box out of order aborts, so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/art/cutout.h"

namespace {

bool broken(const vk::CutoutRig& r) {
  if (r.partCount > vk::kMaxCutoutParts || r.drawingCount > vk::kMaxCutoutDrawings ||
      r.poseCount > vk::kMaxNamedPoses || r.entryCount > vk::kMaxPoseEntries ||
      r.clipCount > vk::kMaxCutoutClips || r.clipEntryCount > vk::kMaxClipEntries)
    return true;
  for (int i = 0; i < r.partCount; ++i) {
    const vk::CutoutPart& p = r.parts[i];
    if (p.parent != vk::kNoParentPart && p.parent >= i) return true;
    for (const vk::PartView& v : p.views)
      if (v.x0 > v.x1 || v.y0 > v.y1 || v.depth < -vk::kDeepest || v.depth > vk::kDeepest)
        return true;
  }
  for (int i = 0; i < r.drawingCount; ++i)
    if (r.drawings[i].part >= r.partCount || r.drawings[i].view >= vk::kCutoutViews) return true;
  for (int i = 0; i < r.poseCount; ++i)
    if (r.poses[i].firstEntry + r.poses[i].entryCount > r.entryCount) return true;
  for (int i = 0; i < r.entryCount; ++i)
    if (r.entries[i].part >= r.partCount) return true;
  for (int i = 0; i < r.clipCount; ++i)
    if (r.clips[i].firstEntry + r.clips[i].entryCount > r.clipEntryCount) return true;
  for (int i = 0; i < r.clipEntryCount; ++i)
    if (r.clipEntries[i].pose >= r.poseCount) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto rig = std::make_unique<vk::CutoutRig>();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  const std::string rigText = bytes.substr(0, zero);
  const std::string poses = zero == std::string::npos ? std::string() : bytes.substr(zero + 1);
  int line = 0;
  if (!vk::readRig(*rig, rigText.c_str(), line)) vk::readPoses(*rig, poses.c_str(), line);
  if (broken(*rig)) {
    std::fprintf(stderr, "a rig reading broke a rule\n");
    std::abort();
  }
  return 0;
}
