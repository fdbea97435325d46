// libFuzzer target for page documents and their style sheets: the input is read as a whole
// page, then (wrapped in a page) as a style sheet and as a style attribute, each styled, laid
// out and drawn at 64 x 64; every message must start "line L, column C: ".
// Fuzz runs in CI: 500
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/shells/desktop/pages/rml/page_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rml::page_run::Runner* runner = new Rml::page_run::Runner();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string body = "<div class=a><p id=b>x <span>y</span></p></div>";
  if (!runner->run(text)) std::abort();
  if (!runner->run("<rml><head><style>" + text + "</style></head><body>" + body +
                   "</body></rml>")) {
    std::abort();
  }
  std::string attribute = text;
  for (char& c : attribute) {
    if (c == '"') c = '\'';
  }
  if (!runner->run("<body><div style=\"" + attribute + "\">" + body + "</div></body>"))
    std::abort();
  return 0;
}
