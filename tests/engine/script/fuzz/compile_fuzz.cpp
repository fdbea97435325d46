// The libFuzzer entry point of the script compiler: any bytes are a script text. Built only
// by hand, with clang and -DZOKET_FUZZ=ON; a broken rule aborts so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/engine/script/fuzz/compile_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string broken =
      vk::script::fuzzing::checkText(reinterpret_cast<const char*>(data), size);
  if (!broken.empty()) {
    std::fprintf(stderr, "compile broke a rule: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
