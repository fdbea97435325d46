// Opening spoken lines and reading their envelopes. Every size test is done in 64 bits, so
// a stated count too large for the blob cannot wrap past the check.
#include "engine/core/line.h"

#include <cstdint>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/library.h"

namespace vk {

// Unbinds first, so every false return leaves the line empty. The blob is a 16-byte head (the tag,
// sound rate, envelope rate, sample count, value count), then the envelope bytes padded to a
// multiple of 4, then the samples read in place as i16. This is why the start must be 2-aligned.
bool Line::open(const void* blob, u64 size) {
  unbind();
  const auto* p = static_cast<const u8*>(blob);
  if (p == nullptr || size < kHeadBytes || reinterpret_cast<std::uintptr_t>(p) % 2 != 0) {
    return false;
  }
  if (std::memcmp(p, "VKP1", 4) != 0) return false;
  const u16 sRate = readU16(p + 4), eRate = readU16(p + 6);
  const u32 samples = readU32(p + 8), values = readU32(p + 12);
  if (sRate == 0 || eRate == 0) return false;
  // Rounds the value count up to a multiple of 4: for example, 5 values take 8 bytes. The samples
  // that follow then start at an even offset.
  const u64 padded = (u64{values} + 3) & ~u64{3};
  // The subtraction cannot wrap, because size was already checked to be at least kHeadBytes.
  if (size - kHeadBytes < padded) return false;
  if (size - kHeadBytes - padded < 2 * u64{samples}) return false;

  envelope = p + kHeadBytes;
  envelopeCount = values;
  envelopeRate = eRate;
  sound = reinterpret_cast<const i16*>(p + kHeadBytes + padded);
  sampleCount = samples;
  soundRate = sRate;
  return true;
}

bool Line::bind(const Library& library, u32 asset) {
  const Asset* a = library.find(asset);
  if (a == nullptr || !open(a->bytes, a->size)) {
    unbind();
    return false;
  }
  name = asset;
  generation = library.generation();
  return true;
}

bool Line::keep(const Library& library) {
  if (name == 0 || generation == library.generation()) return bound();
  return bind(library, name);
}

bool Line::at(u32 tick, Num& out) const {
  out = 0;
  if (!bound()) return false;
  // A tick is 1/60 s. At 30 values a second, tick 3 gives s = 90, value 1 and f = 30 * 4096 / 60 =
  // 2048, halfway to value 2.
  const u32 s = tick * envelopeRate;
  const u32 i = s / 60;
  if (i >= envelopeCount) return false;
  const i32 a = envelope[i] << 12;
  // The last value blends toward 0, not toward itself.
  const i32 b = i + 1 < envelopeCount ? envelope[i + 1] << 12 : 0;
  const i32 f = static_cast<i32>(((s % 60) << 12) / 60);
  const i32 v = a + static_cast<i32>((static_cast<i64>(b - a) * f) >> 12);
  // a and b are 4096 times 0..255, so dividing by 255 maps 255 to 4096.
  out = v / 255;
  return true;
}

}  // namespace vk
