// Scene scripts: any bytes are compiled, the program is checked against every limit and
// operand rule, and a script entity with that code runs a few ticks.
#include <cstdio>
#include <cstdlib>

#include "tests/engine/script/fuzz/compile_checks.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string code = fuzzing::text(data, size);
  const std::string broken = vk::script::fuzzing::checkText(code.data(), code.size());
  if (!broken.empty()) {
    std::fprintf(stderr, "compile broke a rule: %s\n", broken.c_str());
    std::abort();
  }
  if (code.find('\0') != std::string::npos) return 0;  // a text property ends at its first NUL
  fixtures::Scene& scene = fuzzing::scene();
  if (scene.load({{"camera", "camera"},
                  {"box", "shape"},
                  {"brain", "script", "box", writers::text("code", code)}})) {
    fuzzing::steps(scene, 4);
  }
  return 0;
}
