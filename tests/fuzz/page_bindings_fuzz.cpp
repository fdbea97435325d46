// libFuzzer target for binding expressions and `{{ }}` texts: each input line is one text,
// bound in a page as text and in data attributes, under hostile values (NaN, infinities,
// 1e308, a 64 KiB string); every message must start "line L, column C: ".
// Fuzz runs in CI: 500
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/pages/rml/data_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rml::data_run::Runner* runner = new Rml::data_run::Runner();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at <= input.size() && texts.size() < 16) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    texts.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (!runner->run(texts)) std::abort();
  return 0;
}
