// The graphics layer's own state: its pools of GL objects and what the open pass and the
// applied pipeline are. Private to the gfx_*.cpp files.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shells/desktop/render/gfx.h"

namespace zoket::gfx::detail {

// The uniform space made at setup; it doubles when a frame needs more.
constexpr std::size_t kUniformStart = std::size_t{1} << 20;

// A fixed pool of slots. A handle id is (generation << 16) | (slot + 1), so a destroyed
// slot's old handles stop resolving once the slot is reused or freed.
template <typename T>
struct Pool {
  std::vector<T> items;
  std::vector<std::uint16_t> generations;
  std::vector<bool> used;
  std::vector<std::uint32_t> free;  // slots, the next one to give last

  void init(int size) {
    items.assign(size, T{});
    generations.assign(size, 1);
    used.assign(size, false);
    free.clear();
    for (int i = size - 1; i >= 0; i--) free.push_back(static_cast<std::uint32_t>(i));
  }
  // The new slot's id, or 0 when the pool is full.
  std::uint32_t take() {
    if (free.empty()) return 0;
    const std::uint32_t slot = free.back();
    free.pop_back();
    used[slot] = true;
    items[slot] = T{};
    return (static_cast<std::uint32_t>(generations[slot]) << 16) | (slot + 1);
  }
  T* find(std::uint32_t id) {
    const std::uint32_t slot = (id & 0xffff) - 1;
    if (id == 0 || slot >= items.size() || !used[slot]) return nullptr;
    if (generations[slot] != id >> 16) return nullptr;
    return &items[slot];
  }
  void give(std::uint32_t id) {
    if (!find(id)) return;
    const std::uint32_t slot = (id & 0xffff) - 1;
    used[slot] = false;
    generations[slot] =
        static_cast<std::uint16_t>(generations[slot] == 0xffff ? 1 : generations[slot] + 1);
    free.push_back(slot);
  }
};

struct BufferSlot {
  GLuint name = 0;
  BufferDesc desc;
};

struct ImageSlot {
  GLuint texture = 0;       // single-sample images
  GLuint renderbuffer = 0;  // multisampled images, only ever attached
  ImageDesc desc;
  // A multisampled image's clear is put off until something is drawn into it: until then it
  // holds nothing but this clear, and resolving it is clearing its resolve target.
  bool clearPending = false;
  float clearColour[4] = {};
  float clearDepth = 1;
};

struct ViewSlot {
  ViewDesc desc;
};

struct SamplerSlot {
  GLuint name = 0;
  SamplerDesc desc;
};

struct ShaderSlot {
  GLuint program = 0;
  int blockSizes[kMaxUniformBlocks] = {};
  std::uint32_t textureMask = 0;  // texture slots the program samples
};

struct PipelineSlot {
  PipelineDesc desc;
  std::uint32_t attributeMask = 0;
  std::uint32_t blockMask = 0;  // uniform slots the shader reads
};

struct PassState {
  bool open = false;
  bool broken = false;  // its attachments could not be drawn into: its draws are skipped
  int width = 0, height = 0;
  PixelFormat colourFormat = PixelFormat::kNone;
  PixelFormat depthFormat = PixelFormat::kNone;
  int samples = 1;
  GLuint resolveTexture = 0;  // resolved into at the end of the pass
  ImageSlot* colourImage = nullptr;
  ImageSlot* depthImage = nullptr;
  std::string clockTarget;  // what the pass clock names it by, when the clock is on
};

struct State {
  bool setUp = false;
  Desc desc;
  Pool<BufferSlot> buffers;
  Pool<ImageSlot> images;
  Pool<ViewSlot> views;
  Pool<SamplerSlot> samplers;
  Pool<ShaderSlot> shaders;
  Pool<PipelineSlot> pipelines;
  GLuint vertexArray = 0;
  GLuint passFramebuffer = 0;
  GLuint resolveFramebuffer = 0;
  GLuint readFramebuffer = 0;
  GLuint uniformBuffer = 0;
  std::size_t uniformAlign = 256;
  std::size_t uniformUsed = 0;
  std::size_t uniformCapacity = 0;  // the storage made so far, grown up to `desc.uniformBytes`
  std::size_t uniformAt[kMaxUniformBlocks] = {};    // where each slot's block was last bound
  std::size_t uniformSize[kMaxUniformBlocks] = {};  // and its size
  bool uniformsFull = false;  // this frame ran out: its later draws are skipped
  std::string shaderLog;

  bool clockOn = false;
  double clockCpu = 0, clockWall = 0;  // at the open pass's beginning
  std::vector<PassTime> passTimes;

  PassState pass;
  std::uint32_t pipeline = 0;     // the applied pipeline, 0 when none or refused
  std::uint32_t uniformMask = 0;  // slots given since the pipeline was applied
  std::uint32_t enabledAttributes = 0;
  bool bindingsOk = false;
  GLenum indexType = 0;
  std::size_t indexOffset = 0;
};

State& state();

// GL enums of the layer's formats.
struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  int bytesPerTexel = 0;  // of the data the layer takes
};
GlFormat glFormat(PixelFormat format);
bool isDepth(PixelFormat format);
GLenum glCompare(Compare compare);

// Resolves a view to its image, or null when either is gone.
ImageSlot* viewImage(View view, ViewType type);

}  // namespace zoket::gfx::detail
