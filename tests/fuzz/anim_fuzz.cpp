// The libFuzzer entry point of the animation machine's reader: the bytes up to the first zero
// are an animations text, the bytes after it a machine text. A reading that leaves the machine
// breaking one of its rules aborts, so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/anim_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto machine = std::make_unique<vk::anim::Machine>();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  const std::string animations = bytes.substr(0, zero);
  const std::string text = zero == std::string::npos ? std::string() : bytes.substr(zero + 1);
  int which = 0, line = 0;
  const char* problem = vk::anim::read(*machine, animations.c_str(), text.c_str(),
                                       fixtures::threeParts(), which, line);
  const std::string broken = fixtures::machineRulesBroken(*machine, problem);
  if (!broken.empty()) {
    std::fprintf(stderr, "a machine reading broke a rule: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
