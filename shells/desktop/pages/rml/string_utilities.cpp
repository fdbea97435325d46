// Reading UTF-8 one code point at a time.
#include "shells/desktop/pages/rml/string_utilities.h"

namespace Rml {

namespace StringUtilities {

// Decodes by lead byte: below 0x80 is the code point itself; C2–DF, E0–EF and F0–F4 take one, two
// or three continuation bytes, each adding six bits; any other lead reads as Replacement.
Character ToCharacter(const char* p, const char* end) {
  if (p == nullptr || p >= end) return Character::Null;
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) return static_cast<Character>(lead);
  int more = 0;
  char32_t value = 0, least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    more = 1;
    value = lead & 0x1f;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    more = 2;
    value = lead & 0x0f;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    more = 3;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return Character::Replacement;
  }
  // The whole sequence must lie before `end`: with more = 2, at least three bytes must remain.
  if (end - p <= more) return Character::Replacement;
  for (int i = 1; i <= more; ++i) {
    const auto next = static_cast<unsigned char>(p[i]);
    if ((next & 0xc0) != 0x80) return Character::Replacement;
    value = (value << 6) | (next & 0x3f);
  }
  // `least` rejects overlong forms: E0 80 80 decodes to 0, below 0x800, so it reads as
  // Replacement.
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return Character::Replacement;
  }
  return static_cast<Character>(value);
}

String ToLower(String text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace StringUtilities

StringIteratorU8& StringIteratorU8::operator++() {
  // Always advances at least one byte before the end, so a Replacement read never stalls the walk.
  if (p_ < end_) ++p_;
  while (p_ < end_ && (static_cast<unsigned char>(*p_) & 0xc0) == 0x80) ++p_;
  return *this;
}

}  // namespace Rml
