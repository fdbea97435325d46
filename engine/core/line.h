// A spoken line "VKP1": a loudness envelope and 16-bit sound, bound in place in the asset
// that holds it. Talking heads and characters open their lines and read the envelope to move
// their mouths; the scene cues the sound of a named line.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Library;

struct Line {
  static constexpr u64 kHeadBytes = 16;

  const u8* envelope = nullptr;  // one loudness 0..255 per value
  u32 envelopeCount = 0;
  u16 envelopeRate = 0;  // values a second
  const i16* sound = nullptr;
  u32 sampleCount = 0;
  u16 soundRate = 0;  // samples a second

  // The asset it was bound from by `bind`, and the pool generation then; 0 when opened from
  // bytes alone.
  u32 name = 0;
  u32 generation = 0;

  // Binds the blob in place; false, leaving the line unbound, when it is not a whole line.
  bool open(const void* blob, u64 size);
  // Finds the named asset in the library and opens it, keeping the name and generation.
  bool bind(const Library& library, u32 asset);
  // After the pool has changed, binds the named asset again (it may have moved or gone);
  // true while the line is bound.
  bool keep(const Library& library);
  void unbind() { *this = Line(); }
  bool bound() const { return envelope != nullptr; }

  // The loudness (0..4096) at a scene tick counted from the line's start, blended between
  // envelope values; false and 0 past the envelope or when unbound.
  bool at(u32 tick, Num& out) const;
};

}  // namespace vk
