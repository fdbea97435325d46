// A sculpture written as one binary glTF 2.0 file (GLB), so it can leave the screen as an
// ordinary 3D model: every piece becomes part of one mesh, "sculpture", of one material,
// "clay". Floats are made bit by bit from the fixed-point numbers, so every screen writes the
// same bytes.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"

namespace vk::volume {

// One piece of the sculpture: its mesh, and where it stands (metres).
struct Part {
  Mesh mesh;
  Mat34 place;
};

constexpr u64 kGlbTextBytes = 2048;  // the JSON part's most

// Writes the file into out and gives its length; 0, for a file not written, when there is no
// triangle, a triangle names a vertex past its own piece's, the JSON part passes its most, or
// the file does not fit outLength or a 32-bit length.
u64 glb(const Part* parts, int count, u8* out, u64 outLength);

// The module's pieces its tests check on their own.
namespace glb_detail {
// The bits of the float n / 4096, made from the integer: exact below 2^24, truncated beyond.
u32 floatBits(Num n);
// The exact decimal of n / 4096 into text (at most 24 characters); gives its length.
int decimal(Num n, char* text);
}  // namespace glb_detail

}  // namespace vk::volume
