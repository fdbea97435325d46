// The renderer's twenty shader programs: their GLSL for each backend that has them, the
// names of their uniform blocks and textures by slot, and their vertex layouts. The renderer's
// start builds them; `pipe` takes their layouts.
#pragma once

#include "shells/desktop/render/gfx.h"

namespace zoket {

// Uniform block slots, the same in every program.
enum BlockSlot : int {
  kVsParams = 0,
  kFsParams = 1,
  kFsMaterial = 2,
  kFsPost = 3,
  kClayBox = 4,
  kClayParams = 5,
  kSplatParams = 6,
  kFsInk = 7,
};

// Texture slots (and GL texture units), the same in every program that samples the texture.
enum TextureSlot : int {
  kShadowMapSlot = 0,
  kLampMapSlot,
  kPictureSlot,
  kBonesSlot,
  kColourMapSlot,
  kNormalMapSlot,
  kRoughMapSlot,
  kGlowMapSlot,
  kShownSlot,
  kGlowTexSlot,
  kKeptTexSlot,
  kClayOpsSlot,
  kSplatDataSlot,
  kInkDepthSlot,
  kTextureSlots,
};

constexpr const char* kBlockNames[] = {
    "vs_params", "fs_params",   "fs_material",  "fs_post",
    "clay_box",  "clay_params", "splat_params", "fs_ink",
};

constexpr const char* kTextureNames[] = {
    "shadowMap", "lampMap", "picture", "bones",   "colourMap", "normalMap", "roughMap",
    "glowMap",   "shown",   "glowTex", "keptTex", "clayOps",   "splatData", "inkDepth",
};
static_assert(sizeof kTextureNames / sizeof kTextureNames[0] == kTextureSlots);

// The shading model's functions, prepended to every lit program.
extern const char* const kShadingGlsl;

// The program's name, as its labels use it ("prim", "dither", ...).
const char* programName(int program);
// The description of `program` (0 to 19) for `backend`; false when that backend has none.
// `lean` asks for its build with per-pixel light and the wipes held off (for frames that use
// neither); false when the program has no such build.
bool programShader(int backend, int program, gfx::ShaderDesc& out, bool lean = false);
// Whether `program` reads either switch, so that its lean build differs.
bool programHasLean(int program);
// Fills the vertex buffers, attributes and index type of `program`'s pipelines.
void programLayout(int program, gfx::PipelineDesc& desc);

}  // namespace zoket
