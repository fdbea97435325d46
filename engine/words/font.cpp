// Binding a built-in font: only its header is proved here; the glyph records are the text
// code's to read.
#include "engine/words/font.h"

#include <cstdint>
#include <cstring>

namespace vk {

bool Font::open(const void* data, u64 length) {
  bytes = nullptr;
  const auto* p = static_cast<const u8*>(data);
  if (p == nullptr || length < kHeaderBytes) return false;
  if (reinterpret_cast<std::uintptr_t>(p) % 4 != 0) return false;
  if (std::memcmp(p, "VKF1", 4) != 0) return false;
  // The version and the units are 16-bit fields: the glyph count and the ascent follow them.
  u16 version = 0;
  u32 size = 0;
  i16 units = 0;
  std::memcpy(&version, p + 4, 2);
  std::memcpy(&size, p + 8, 4);
  std::memcpy(&units, p + 12, 2);
  if (version != 1 || size > length || units <= 0) return false;
  bytes = p;
  return true;
}

}  // namespace vk
