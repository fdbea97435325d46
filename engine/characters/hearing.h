// The hearing analysis asset "VKH1" as the hearing kind reads it, in place: frames a second,
// bytes a frame, the frame count, the frames (level, bass, mid, treble, then bytes it does not
// read), padding to a whole word, then one beat bit a frame in little-endian words. The
// heightmap asset shares the magic; only a hearing's "track" makes an asset this one.
#pragma once

#include "engine/core/fixed.h"

namespace vk::hearing {

constexpr u64 kHeaderBytes = 12;
constexpr u16 kLeastFrameBytes = 4;
// What a hearing writes each tick: level, bass, mid, treble, beat and beats.
constexpr int kOutputs = 6;

// A usable analysis, pointing into the asset's bytes.
struct Track {
  const u8* frames = nullptr;  // frameCount x bytesPerFrame bytes
  const u8* beats = nullptr;   // ceil(frameCount / 32) words
  u32 frameCount = 0;
  u16 fps = 0;
  u16 bytesPerFrame = 0;
};

// True, filling `out`, when the bytes are an analysis whose frames and beat words all lie
// inside them. Sizes are worked in 64 bits: a stated frame count times the bytes a frame
// must not wrap past a check.
bool trackOf(const u8* bytes, u64 size, Track& out);

// The outputs at a frame below the frame count: the four bands as 0..4096, the beat falling
// from 4096 over a quarter second after the latest beat, and the beats up to and with it
// times 4096 (wrapping in 32 bits).
void outputsAt(const Track& track, u32 frame, Num out[kOutputs]);

}  // namespace vk::hearing
