// One-line expressions: any bytes are compiled, and a compiled program is run with a reader
// that answers every name.
#include "engine/script/expr.h"
#include "tests/fuzz/fuzzing.h"

namespace {
vk::Num answer(const void*, const vk::expr::Ref& ref) {
  return static_cast<vk::Num>(sizeof ref) * 4096;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzing::text(data, size);
  static vk::expr::Program program;
  const char* error = nullptr;
  if (!vk::expr::compile(text.c_str(), program, &error)) return 0;
  vk::expr::World world;
  world.seconds = 5 * 4096;
  world.clock = 1 << 12;
  world.reader = answer;
  const vk::Num v = vk::expr::run(program, world);
  fuzzing::touch(&v, sizeof v);
  return 0;
}
