// The programs' uniform blocks as the renderer fills them: laid out byte for byte as the
// GLSL declares them (std140, row-major matrices), so each is uploaded as it is.
#pragma once

#include <cstddef>

#include "shells/desktop/render/mat4.h"

namespace zoket {

using Float4 = float[4];

// Float4 is a plain array, so it cannot be assigned from a brace list after it is declared; this
// helper fills its four lanes in order, x to w.
inline void setFloat4(Float4& to, float x, float y, float z, float w) {
  to[0] = x;
  to[1] = y;
  to[2] = z;
  to[3] = w;
}

// The assert below fixes the size at 272 bytes: the nine vec4s take 144, which leaves 128 for the
// two matrices.
struct VsParams {
  Mat4 viewProj;
  // Starts as the identity, so a draw that never sets `world` still transforms by `viewProj`
  // alone.
  Mat4 world = kIdentity;
  Float4 material = {}, emissiveIn = {}, skin = {}, ambient = {}, toward = {}, directional = {},
         point = {}, pointColor = {}, vopts = {};
};
// Fails the build when a field is added, removed or resized here and not in the GLSL block.
static_assert(sizeof(VsParams) == 272);

// Sizes `lampAt` and `lampColour`; the offset asserts below depend on it: 144 + 16 × 16 puts
// `lampColour` at 400, and 400 + 256 puts `counts` at 656.
constexpr int kMaxLamps = 16;
// Three cascade matrices take 768 + 3 × 64 = 960 bytes; five vec4s more put `looks` at 1040, and
// it ends the block at 1056.
constexpr int kCascades = 3;

// Nine vec4s come first, 9 × 16 = 144 bytes, which is where the assert below expects `lampAt`.
struct FsParams {
  Float4 ambient = {}, toward = {}, directional = {}, point = {}, pointColor = {}, eye = {},
         opts = {}, skyTop = {}, skyBottom = {};
  Float4 lampAt[kMaxLamps] = {};
  Float4 lampColour[kMaxLamps] = {};
  Float4 counts = {}, fog = {}, fogColour = {};
  // Sits at 704 because `counts`, `fog` and `fogColour` add 48 bytes to 656.
  Mat4 viewProjInv;
  Mat4 shadowViewProj[kCascades];
  Float4 shadow = {}, shadowSplits = {}, shadowBias = {}, shadowNormal = {}, lampShadowOf = {},
         looks = {};
};
static_assert(sizeof(FsParams) == 1056);
static_assert(offsetof(FsParams, lampAt) == 144 && offsetof(FsParams, lampColour) == 400);
static_assert(offsetof(FsParams, counts) == 656 && offsetof(FsParams, viewProjInv) == 704);
static_assert(offsetof(FsParams, shadowViewProj) == 768 && offsetof(FsParams, looks) == 1040);

struct FsMaterial {
  Float4 has = {}, mapColour = {}, mean = {}, surfacing = {};
};
static_assert(sizeof(FsMaterial) == 64);

struct FsPost {
  Float4 post = {}, stride = {}, veil = {}, finish = {}, wipe = {};
};
static_assert(sizeof(FsPost) == 80);

struct ClayBox {
  Mat4 clayWorld;
  Float4 clayLo = {}, clayHi = {};
};
static_assert(sizeof(ClayBox) == 96);

struct ClayParams {
  Mat4 clayViewProj, clayInverse, clayToWorld, clayNormal;
  Float4 boxLo = {}, boxHi = {}, clayMat = {}, clayEmissive = {}, clayInfo = {};
};
static_assert(sizeof(ClayParams) == 336);

struct SplatParams {
  Mat4 splatView, splatProj;
  Float4 splatScreen = {};
};
static_assert(sizeof(SplatParams) == 144);

struct FsInk {
  Float4 inkParams = {}, inkColour = {}, inkView = {}, inkMore = {};
};
static_assert(sizeof(FsInk) == 64);

}  // namespace zoket
