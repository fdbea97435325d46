// The hello: the short JSON text the screen sends when it connects, saying which engine it
// is and which kinds it knows; the online link sends it as the first message.
#include <string_view>

#include "engine/core/kinds.h"
#include "engine/core/schema.h"

namespace vk {

namespace {

// Writes the hash of one kind as 8 lowercase hexadecimal digits.
void hex8(u32 value, char* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[value & 15u];
    value >>= 4;
  }
}

// Writes characters while they fit, always keeping a byte for the NUL; remembers a miss.
struct Writer {
  char* buffer;
  int size;
  int at = 0;
  bool missed = false;

  void put(char c) {
    if (at + 1 >= size) {
      missed = true;
      return;
    }
    buffer[at++] = c;
  }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
};

}  // namespace

int hello(char* buffer, int size, const char* tier) {
  u32 kinds[kMaxHelloKinds];
  const int count = kindNames(kinds, kMaxHelloKinds);
  if (count > kMaxHelloKinds || size < 1 || !buffer) return 0;

  Writer w{buffer, size};
  w.put(R"({"engine": 7, "release": 5, "schema": ")");
  w.put(schema::kIdentifier);
  w.put(R"(", "kinds": [)");
  for (int i = 0; i < count; ++i) {
    if (i > 0) w.put(", ");
    char digits[8];
    hex8(kinds[i], digits);
    w.put('"');
    w.put(std::string_view(digits, 8));
    w.put('"');
  }
  w.put(']');
  if (tier && tier[0] != '\0') {
    w.put(R"(, "tier": ")");
    for (int i = 0; i < 8 && tier[i] != '\0'; ++i) {
      if (tier[i] >= 'a' && tier[i] <= 'z') w.put(tier[i]);
    }
    w.put('"');
  }
  w.put('}');
  buffer[w.at] = '\0';
  return w.missed ? 0 : w.at;
}

}  // namespace vk
