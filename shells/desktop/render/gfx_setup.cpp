// Setting the graphics layer up and down, its log, and the conversions of its formats to GL.
// The shell sets it up once the window's context exists and shuts it down before the
// context goes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {
namespace detail {

State& state() {
  static State s;
  return s;
}

GlFormat glFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgba8:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case PixelFormat::kRgba16f:
      return {GL_RGBA16F, GL_RGBA, GL_FLOAT, 16};
    case PixelFormat::kRgba32f:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
    case PixelFormat::kDepth32f:
      return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
    case PixelFormat::kDepthStencil:
      return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
    default:
      return {};
  }
}

bool isDepth(PixelFormat format) {
  return format == PixelFormat::kDepth32f || format == PixelFormat::kDepthStencil;
}

GLenum glCompare(Compare compare) {
  switch (compare) {
    case Compare::kNever:
      return GL_NEVER;
    case Compare::kLess:
      return GL_LESS;
    case Compare::kLessEqual:
      return GL_LEQUAL;
    case Compare::kEqual:
      return GL_EQUAL;
    case Compare::kGreaterEqual:
      return GL_GEQUAL;
    case Compare::kGreater:
      return GL_GREATER;
    case Compare::kNotEqual:
      return GL_NOTEQUAL;
    case Compare::kAlways:
      return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

}  // namespace detail

using detail::state;

void log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (state().desc.log) {
    state().desc.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

bool setup(const Desc& desc) {
  auto& s = state();
  if (s.setUp) shutdown();
  s.desc = desc;
  if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
    log("renderer: OpenGL 3.3 core is needed, this context has %d.%d", epoxy_gl_version() / 10,
        epoxy_gl_version() % 10);
    return false;
  }
  s.buffers.init(desc.buffers);
  s.images.init(desc.images);
  s.views.init(desc.views);
  s.samplers.init(desc.samplers);
  s.shaders.init(desc.shaders);
  s.pipelines.init(desc.pipelines);

  // The core profile draws nothing without a vertex array, even with no vertex buffers.
  glGenVertexArrays(1, &s.vertexArray);
  glBindVertexArray(s.vertexArray);
  glGenFramebuffers(1, &s.passFramebuffer);
  glGenFramebuffers(1, &s.resolveFramebuffer);
  glGenFramebuffers(1, &s.readFramebuffer);

  GLint align = 256;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
  s.uniformAlign = static_cast<std::size_t>(align > 0 ? align : 256);
  // The uniform space starts small and grows when a frame needs more: the driver clears all
  // the storage it makes, and most frames use a small part of the most they may.
  glGenBuffers(1, &s.uniformBuffer);
  glBindBuffer(GL_UNIFORM_BUFFER, s.uniformBuffer);
  s.uniformCapacity = std::min(desc.uniformBytes, detail::kUniformStart);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(s.uniformCapacity), nullptr,
               GL_STREAM_DRAW);
  s.uniformUsed = 0;
  s.uniformsFull = false;

  // The programs write display values themselves; nothing converts to sRGB on the way out.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  s.pass = {};
  s.pipeline = 0;
  s.enabledAttributes = 0;
  s.setUp = true;
  return true;
}

void shutdown() {
  auto& s = state();
  if (!s.setUp) return;
  for (std::size_t i = 0; i < s.shaders.items.size(); i++) {
    if (s.shaders.used[i]) glDeleteProgram(s.shaders.items[i].program);
  }
  for (std::size_t i = 0; i < s.samplers.items.size(); i++) {
    if (s.samplers.used[i]) glDeleteSamplers(1, &s.samplers.items[i].name);
  }
  for (std::size_t i = 0; i < s.images.items.size(); i++) {
    if (!s.images.used[i]) continue;
    if (s.images.items[i].texture) glDeleteTextures(1, &s.images.items[i].texture);
    if (s.images.items[i].renderbuffer) glDeleteRenderbuffers(1, &s.images.items[i].renderbuffer);
  }
  for (std::size_t i = 0; i < s.buffers.items.size(); i++) {
    if (s.buffers.used[i]) glDeleteBuffers(1, &s.buffers.items[i].name);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glDeleteBuffers(1, &s.uniformBuffer);
  glDeleteFramebuffers(1, &s.passFramebuffer);
  glDeleteFramebuffers(1, &s.resolveFramebuffer);
  glDeleteFramebuffers(1, &s.readFramebuffer);
  glDeleteVertexArrays(1, &s.vertexArray);
  s = detail::State{};
}

bool isSetUp() {
  return state().setUp;
}

int backend() {
  return kBackendOpenGL;
}

void commit() {
  auto& s = state();
  s.uniformUsed = 0;
  s.uniformsFull = false;
}

}  // namespace zoket::gfx
