// Pipelines of the graphics layer: a shader with its vertex layout, depth, blend and target
// formats. GL keeps none of this as an object, so applying a pipeline sets the state.
#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::state;

// Checks a pipeline description against the shader it names and its vertex buffers, then stores a
// resolved copy in a pool slot whose id is the handle, with a zero id on any failure. The other
// functions find that slot by id to free it, test it, or return its stored description.
Pipeline makePipeline(const PipelineDesc& desc) {
  auto& s = state();
  if (!s.setUp) return {};
  auto* shader = s.shaders.find(desc.shader.id);
  if (!shader) return {};
  std::uint32_t attributes = 0;
  for (int i = 0; i < kMaxAttributes; i++) {
    const Attribute& a = desc.attributes[i];
    // An attribute with no format is skipped, so gaps in the array are allowed and leave their bit
    // clear.
    if (a.format == VertexFormat::kNone) continue;
    if (a.buffer < 0 || a.buffer >= kMaxVertexBuffers || desc.buffers[a.buffer].stride <= 0 ||
        a.offset < 0) {
      log("renderer: a pipeline (%s) has a vertex input without its buffer",
          desc.label ? desc.label : "");
      return {};
    }
    // One bit per used attribute: attributes 0 and 2 give a mask of 0b101, which is 5.
    attributes |= 1u << i;
  }
  const std::uint32_t id = s.pipelines.take();
  if (!id) {
    log("renderer: no room for another pipeline (%s)", desc.label ? desc.label : "");
    return {};
  }
  auto* slot = s.pipelines.find(id);
  slot->desc = desc;
  // Default formats are replaced by the swapchain's here, so the stored description always names
  // concrete formats.
  if (desc.colourFormat == PixelFormat::kDefault) slot->desc.colourFormat = s.desc.swapchainColour;
  if (desc.depth.format == PixelFormat::kDefault) slot->desc.depth.format = s.desc.swapchainDepth;
  // This runs after the line above, so having no colour targets wins over the swapchain default.
  if (desc.colours == 0) slot->desc.colourFormat = PixelFormat::kNone;
  slot->attributeMask = attributes;
  for (int i = 0; i < kMaxUniformBlocks; i++) {
    // A block the shader lacks has size 0 and keeps its bit clear.
    if (shader->blockSizes[i] > 0) slot->blockMask |= 1u << i;
  }
  return {id};
}

void destroyPipeline(Pipeline pipeline) {
  auto& s = state();
  // The current pipeline is cleared so it never names a freed slot.
  if (s.pipeline == pipeline.id) s.pipeline = 0;
  s.pipelines.give(pipeline.id);
}

bool valid(Pipeline pipeline) {
  return state().pipelines.find(pipeline.id) != nullptr;
}

PipelineDesc pipelineDesc(Pipeline pipeline) {
  auto* slot = state().pipelines.find(pipeline.id);
  return slot ? slot->desc : PipelineDesc{};
}

}  // namespace zoket::gfx
