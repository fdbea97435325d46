// The libFuzzer entry point of the drawing's art reader: any bytes, up to their first zero, are
// an art text. A reading that leaves the state breaking one of its rules aborts, so the fuzzer
// keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/art_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixtures::Art art;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vk::drawing::Problem& problem = art.read(text.c_str());
  const std::string broken = fixtures::artRulesBroken(*art, problem);
  if (!broken.empty()) {
    std::fprintf(stderr, "art reading broke a rule: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
