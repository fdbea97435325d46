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
  u32 version = 0, size = 0;
  i32 units = 0;
  std::memcpy(&version, p + 4, 4);
  std::memcpy(&size, p + 8, 4);
  std::memcpy(&units, p + 12, 4);
  if (version != 1 || size > length || units <= 0) return false;
  bytes = p;
  return true;
}

}  // namespace vk
