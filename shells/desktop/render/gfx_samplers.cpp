// Samplers of the graphics layer, as GL sampler objects bound beside each texture, so one
// texture can be read with filtering in one draw and by comparison in another.
#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::state;

namespace {

// Turns sampler descriptions into GL sampler objects held in pool slots, with the slot id as the
// handle. glWrap and glMinFilter map the layer's enums to GL values, makeSampler sets the filter,
// wrap and comparison parameters once at creation, and glName gives the GL name for binding, or 0
// for an unknown handle.
GLint glWrap(Wrap wrap) {
  switch (wrap) {
    case Wrap::kRepeat:
      return GL_REPEAT;
    case Wrap::kMirroredRepeat:
      return GL_MIRRORED_REPEAT;
    case Wrap::kClampToEdge:
      return GL_CLAMP_TO_EDGE;
  }
  // A value outside the listed cases clamps to the edge.
  return GL_CLAMP_TO_EDGE;
}

// Every result here is a mipmap mode: a linear min filter with a nearest mip filter gives
// GL_LINEAR_MIPMAP_NEAREST.
GLint glMinFilter(Filter min, Filter mip) {
  if (min == Filter::kLinear) {
    return mip == Filter::kLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  }
  return mip == Filter::kLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

}  // namespace

Sampler makeSampler(const SamplerDesc& desc) {
  auto& s = state();
  if (!s.setUp) return {};
  const std::uint32_t id = s.samplers.take();
  if (!id) {
    log("renderer: no room for another sampler (%s)", desc.label ? desc.label : "");
    return {};
  }
  auto* slot = s.samplers.find(id);
  slot->desc = desc;
  glGenSamplers(1, &slot->name);
  const GLuint n = slot->name;
  glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, glMinFilter(desc.minFilter, desc.mipFilter));
  glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER,
                      desc.magFilter == Filter::kLinear ? GL_LINEAR : GL_NEAREST);
  // Only the S and T wrap modes are set.
  glSamplerParameteri(n, GL_TEXTURE_WRAP_S, glWrap(desc.wrapU));
  glSamplerParameteri(n, GL_TEXTURE_WRAP_T, glWrap(desc.wrapV));
  // kNever switches comparison off entirely rather than choosing a function that always fails. Any
  // other value turns on reference-to-texture comparison with the matching function.
  if (desc.compare == Compare::kNever) {
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  } else {
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC,
                        static_cast<GLint>(detail::glCompare(desc.compare)));
  }
  return {id};
}

void destroySampler(Sampler sampler) {
  auto& s = state();
  auto* slot = s.samplers.find(sampler.id);
  // An unknown or already destroyed handle does nothing.
  if (!slot) return;
  glDeleteSamplers(1, &slot->name);
  s.samplers.give(sampler.id);
}

bool valid(Sampler sampler) {
  return state().samplers.find(sampler.id) != nullptr;
}

unsigned glName(Sampler sampler) {
  auto* slot = state().samplers.find(sampler.id);
  return slot ? slot->name : 0;
}

}  // namespace zoket::gfx
