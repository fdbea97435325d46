// The page engine's readers of numbers, two-number vectors and colours, which take filter and
// shader parameters written in a page's style: any text must read or fail, never misbehave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shells/desktop/pages/rml/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double number = 0;
  Rml::Vector2f vector;
  Rml::Colourb colour;
  Rml::ReadNumber(text, number);
  Rml::ReadVector2(text, vector);
  Rml::ReadColour(text, colour);
  const Rml::Variant v(text);
  (void)v.Get<int>();
  (void)v.Get<bool>();
  (void)v.Get<std::int64_t>();
  (void)v.Get<float>();
  return 0;
}
