// The libFuzzer entry point of the cut-out's rig and poses reader: the bytes up to the first
// zero are a rig text, the bytes after it a poses text. A reading that leaves the tables
// breaking one of their rules aborts, so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/rig_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto rig = std::make_unique<vk::CutoutRig>();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  const std::string rigText = bytes.substr(0, zero);
  const std::string poses = zero == std::string::npos ? std::string() : bytes.substr(zero + 1);
  int line = 0;
  if (!vk::readRig(*rig, rigText.c_str(), line)) vk::readPoses(*rig, poses.c_str(), line);
  const std::string broken = fixtures::rigRulesBroken(*rig);
  if (!broken.empty()) {
    std::fprintf(stderr, "a rig reading broke a rule: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
