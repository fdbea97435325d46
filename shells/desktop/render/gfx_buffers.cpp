// Vertex and index buffers of the graphics layer: immutable ones made from their contents,
// and stream buffers that the renderer rewrites once a frame.
#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::state;

Buffer makeBuffer(const BufferDesc& desc) {
  auto& s = state();
  if (!s.setUp || desc.size == 0) return {};
  if (desc.usage == Usage::kImmutable && !desc.data) {
    log("renderer: an immutable buffer (%s) needs its contents", desc.label ? desc.label : "");
    return {};
  }
  const std::uint32_t id = s.buffers.take();
  if (!id) {
    log("renderer: no room for another buffer (%s)", desc.label ? desc.label : "");
    return {};
  }
  auto* slot = s.buffers.find(id);
  slot->desc = desc;
  slot->desc.data = nullptr;
  glGenBuffers(1, &slot->name);
  // Buffers go through the array target whatever their type: an index buffer bound to the
  // element target would change the layer's one vertex array.
  glBindBuffer(GL_ARRAY_BUFFER, slot->name);
  glGetError();
  // A stream buffer without contents takes its storage at each update, sized to what is
  // written then: storage made now would only be cleared by the driver and thrown away.
  const bool later = desc.usage == Usage::kStream && !desc.data;
  glBufferData(GL_ARRAY_BUFFER, later ? 0 : static_cast<GLsizeiptr>(desc.size), desc.data,
               desc.usage == Usage::kStream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &slot->name);
    s.buffers.give(id);
    log("renderer: a buffer of %zu bytes could not be made", desc.size);
    return {};
  }
  return {id};
}

bool updateBuffer(Buffer buffer, const void* data, std::size_t size) {
  auto* slot = state().buffers.find(buffer.id);
  if (!slot || slot->desc.usage != Usage::kStream || size > slot->desc.size) return false;
  glBindBuffer(GL_ARRAY_BUFFER, slot->name);
  // New storage of just the bytes written, filled as it is made: a draw still reading the old
  // contents never waits for the write, and no unused tail is cleared by the driver.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, GL_STREAM_DRAW);
  return true;
}

void destroyBuffer(Buffer buffer) {
  auto& s = state();
  auto* slot = s.buffers.find(buffer.id);
  if (!slot) return;
  glDeleteBuffers(1, &slot->name);
  s.buffers.give(buffer.id);
}

bool valid(Buffer buffer) {
  return state().buffers.find(buffer.id) != nullptr;
}

unsigned glName(Buffer buffer) {
  auto* slot = state().buffers.find(buffer.id);
  return slot ? slot->name : 0;
}

}  // namespace zoket::gfx
