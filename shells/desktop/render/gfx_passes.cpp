// Passes and drawing in the graphics layer: attachments, load and store actions, viewport and
// scissor from the top left, pipeline state, bindings, uniforms and draws.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::ImageSlot;
using detail::state;

namespace {

// Names formats for the log line of a pipeline that does not fit its pass; "?" covers values
// outside the enum.
const char* formatName(PixelFormat f) {
  switch (f) {
    case PixelFormat::kDefault:
      return "default";
    case PixelFormat::kNone:
      return "none";
    case PixelFormat::kRgba8:
      return "RGBA8";
    case PixelFormat::kRgba16f:
      return "RGBA16F";
    case PixelFormat::kRgba32f:
      return "RGBA32F";
    case PixelFormat::kDepth32f:
      return "depth 32F";
    case PixelFormat::kDepthStencil:
      return "depth-stencil";
  }
  return "?";
}

// An attachment point holds a renderbuffer or a texture, never both, so the other kind is detached
// first; a null image detaches both.
void attachImage(GLenum point, const ImageSlot* image) {
  if (!image) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
  } else if (image->renderbuffer) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, image->renderbuffer);
  } else {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, image->texture, 0);
  }
}

// Binds `framebuffer` with the attachments' images; false when a view is gone, does not fit
// or the images differ in size or samples.
bool attach(GLuint framebuffer, const Attachments& a, ImageSlot*& colour, ImageSlot*& depth) {
  // An id of 0 means no attachment; a non-zero id that does not resolve to a view of the right
  // type fails the pass, and so does a pass with no attachment at all.
  colour = a.colour.id ? detail::viewImage(a.colour, ViewType::kColour) : nullptr;
  depth = a.depth.id ? detail::viewImage(a.depth, ViewType::kDepth) : nullptr;
  if ((a.colour.id && !colour) || (a.depth.id && !depth) || (!colour && !depth)) return false;
  // Colour and depth must match in width, height and samples.
  if (colour && depth &&
      (colour->desc.width != depth->desc.width || colour->desc.height != depth->desc.height ||
       colour->desc.samples != depth->desc.samples)) {
    return false;
  }
  // One framebuffer serves every pass; its attachments are replaced each time it is bound here.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  attachImage(GL_COLOR_ATTACHMENT0, colour);
  // The depth-stencil point is both the depth and the stencil point: empty it first.
  attachImage(GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
  // kDepthStencil goes to the combined point so its stencil is attached too; kDepth32f goes to the
  // depth point alone.
  if (depth) {
    const bool stencil = depth->desc.format == PixelFormat::kDepthStencil;
    attachImage(stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);
  }
  // A depth-only pass names no colour buffer to draw into or read from.
  const GLenum draw = colour ? GL_COLOR_ATTACHMENT0 : GL_NONE;
  glDrawBuffers(1, &draw);
  glReadBuffer(draw);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// glClear rather than glClearBuffer: Mesa's offscreen window surfaces ignore the latter on
// the default framebuffer.
void clear(const PassAction& action, bool colour, PixelFormat depth) {
  // glClear obeys the scissor, so a rectangle left by an earlier draw would leave part of the
  // target uncleared; callers turn the test back on.
  glDisable(GL_SCISSOR_TEST);
  GLbitfield mask = 0;
  if (colour && action.colourLoad == Load::kClear) {
    // glClear also obeys the write masks, which a pipeline may have turned off (depth writes
    // especially), so the masks are opened before clearing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float* c = action.clearColour;
    glClearColor(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (depth != PixelFormat::kNone && action.depthLoad == Load::kClear) {
    glDepthMask(GL_TRUE);
    glClearDepth(action.clearDepth);
    mask |= GL_DEPTH_BUFFER_BIT;
    // Only a stencil-carrying format clears stencil, always to 0.
    if (depth == PixelFormat::kDepthStencil) {
      glStencilMask(0xff);
      glClearStencil(0);
      mask |= GL_STENCIL_BUFFER_BIT;
    }
  }
  // Load and kDontCare both leave the contents alone, so a pass that clears nothing makes no GL
  // call here.
  if (mask) glClear(mask);
}

// Puts off the clears of the pass's multisampled attachments (see `ImageSlot`): a frame that
// draws nothing into its multisampled scene need neither clear nor resolve it.
PassAction putOffClears(const PassAction& action, ImageSlot* colour, ImageSlot* depth) {
  // Only renderbuffer attachments, the multisampled ones, are put off; single-sample textures are
  // cleared at once. The pending clear is kept on the image slot, so it outlives the pass.
  PassAction now = action;
  if (colour && colour->renderbuffer && action.colourLoad == Load::kClear) {
    colour->clearPending = true;
    std::copy_n(action.clearColour, 4, colour->clearColour);
    now.colourLoad = Load::kLoad;
  }
  if (depth && depth->renderbuffer && action.depthLoad == Load::kClear) {
    depth->clearPending = true;
    depth->clearDepth = action.clearDepth;
    now.depthLoad = Load::kLoad;
  }
  return now;
}

// The put-off clears of the open pass's attachments, before anything is drawn into them.
void settleClears() {
  // Runs from `applyPipeline`, so the clear happens only once something is about to be drawn. An
  // attachment with nothing pending is given kLoad and left as it is.
  auto& s = state();
  ImageSlot* colour = s.pass.colourImage;
  ImageSlot* depth = s.pass.depthImage;
  const bool colourPending = colour && colour->clearPending;
  const bool depthPending = depth && depth->clearPending;
  if (!colourPending && !depthPending) return;
  PassAction action;
  action.colourLoad = colourPending ? Load::kClear : Load::kLoad;
  if (colourPending) std::copy_n(colour->clearColour, 4, action.clearColour);
  action.depthLoad = depthPending ? Load::kClear : Load::kLoad;
  if (depthPending) action.clearDepth = depth->clearDepth;
  clear(action, colour != nullptr, s.pass.depthFormat);
  // The clear turned the scissor test off; turning it on again lets the scissor rectangle already
  // set limit the draws.
  glEnable(GL_SCISSOR_TEST);
  if (colour) colour->clearPending = false;
  if (depth) depth->clearPending = false;
}

// Forgets the pipeline and bindings, so each pass must apply its own before drawing; viewport and
// scissor start as the whole target.
void openPass(int width, int height) {
  auto& s = state();
  s.pass.open = true;
  s.pass.width = width;
  s.pass.height = height;
  s.pipeline = 0;
  s.bindingsOk = false;
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  glEnable(GL_SCISSOR_TEST);
}

// The pass clock's wall reading.
double wallNow() {
  // Steady-clock seconds; only differences between two readings are used.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Work given before the pass is not the pass's: wait for it before the clock starts.
void startClock() {
  auto& s = state();
  if (!s.clockOn) return;
  glFinish();
  s.clockCpu = cpuSeconds();
  s.clockWall = wallNow();
}

void stopClock() {
  auto& s = state();
  if (!s.clockOn) return;
  glFinish();
  // Records the target with the CPU and wall seconds since `startClock`; the wait before it puts
  // the pass's driver work inside the wall time.
  s.passTimes.push_back({s.pass.clockTarget, cpuSeconds() - s.clockCpu, wallNow() - s.clockWall});
}

// A label "scene" of 640x480 with 4 samples resolving into "colour" gives "scene 640x480 x4 into
// colour".
std::string clockTarget(const ImageSlot* image, const ImageSlot* resolve) {
  if (!image) return "broken";
  const ImageDesc& d = image->desc;
  std::string out = d.label ? d.label : "unnamed";
  out += ' ' + std::to_string(d.width) + 'x' + std::to_string(d.height);
  if (d.samples > 1) out += " x" + std::to_string(d.samples);
  if (resolve)
    out += std::string(" into ") + (resolve->desc.label ? resolve->desc.label : "unnamed");
  return out;
}

}  // namespace

// User plus system time of the whole process, adding whole seconds and microseconds apart: 2 s
// 700000 µs of user and 1 s 500000 µs of system give 3 + 1.2 = 4.2.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void clockPasses(bool on) {
  auto& s = state();
  s.clockOn = on;
  // Turning the clock off also drops the times not yet taken.
  if (!on) s.passTimes.clear();
}

std::vector<PassTime> takePassTimes() {
  std::vector<PassTime> out;
  // The swap hands over the times and leaves the list empty for the next ones.
  out.swap(state().passTimes);
  return out;
}

bool beginPass(const PassAction& action, const Attachments& attachments) {
  auto& s = state();
  if (!s.setUp) return false;
  // The earlier pass is ended properly, with its resolve and its clock reading, before the new one
  // replaces it.
  if (s.pass.open) {
    log("renderer: a pass began before the last one ended");
    endPass();
  }
  // Clears every pointer and format of the last pass before anything reads them.
  s.pass = {};
  startClock();
  ImageSlot* colour = nullptr;
  ImageSlot* depth = nullptr;
  ImageSlot* resolve = nullptr;
  bool ok = attach(s.passFramebuffer, attachments, colour, depth);
  // A resolve view needs a multisampled colour attachment of the same size and format.
  if (ok && attachments.resolve.id) {
    resolve = detail::viewImage(attachments.resolve, ViewType::kResolve);
    ok = resolve && colour && colour->desc.samples > 1 &&
         resolve->desc.width == colour->desc.width && resolve->desc.height == colour->desc.height &&
         resolve->desc.format == colour->desc.format;
  }
  if (s.clockOn) s.pass.clockTarget = ok ? clockTarget(colour ? colour : depth, resolve) : "broken";
  if (!ok) {
    // The pass still opens, so that its draws are skipped and its end is balanced.
    log("renderer: a pass has attachments that can't be drawn into");
    // `applyPipeline` returns at once on a broken pass, leaving no pipeline, so `draw` skips
    // everything until `endPass`.
    s.pass.open = true;
    s.pass.broken = true;
    s.pipeline = 0;
    return false;
  }
  const ImageSlot* any = colour ? colour : depth;
  s.pass.colourFormat = colour ? colour->desc.format : PixelFormat::kNone;
  s.pass.depthFormat = depth ? depth->desc.format : PixelFormat::kNone;
  // Colour and depth agree on samples (checked in `attach`), so either one gives the pass's count.
  s.pass.samples = any->desc.samples;
  // A non-zero resolve texture makes `endPass` resolve into it.
  if (resolve) s.pass.resolveTexture = resolve->texture;
  s.pass.colourImage = colour;
  s.pass.depthImage = depth;
  // Clears single-sample attachments now; the multisampled ones wait for the first pipeline.
  clear(putOffClears(action, colour, depth), colour != nullptr, s.pass.depthFormat);
  openPass(any->desc.width, any->desc.height);
  return true;
}

// The default framebuffer's formats and samples come from the set-up description, and its clears
// are never put off. A width or height of 0 or less becomes 1.
void beginSwapchainPass(const PassAction& action, int width, int height) {
  auto& s = state();
  if (!s.setUp) return;
  if (s.pass.open) endPass();
  s.pass = {};
  startClock();
  if (s.clockOn) {
    s.pass.clockTarget = "window " + std::to_string(width) + 'x' + std::to_string(height);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  s.pass.colourFormat = s.desc.swapchainColour;
  s.pass.depthFormat = s.desc.swapchainDepth;
  s.pass.samples = s.desc.swapchainSamples;
  clear(action, true, s.pass.depthFormat);
  openPass(width > 0 ? width : 1, height > 0 ? height : 1);
}

void endPass() {
  auto& s = state();
  if (!s.pass.open) return;
  // The resolve texture is attached to the resolve framebuffer only for this copy and detached
  // afterwards.
  if (s.pass.resolveTexture) {
    // Both the blit and glClearBuffer obey the scissor, which must not cut the resolve short.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.resolveFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           s.pass.resolveTexture, 0);
    const GLenum draw = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &draw);
    const ImageSlot* colour = s.pass.colourImage;
    // A colour clear still pending means nothing was drawn, so the resolve is cleared directly and
    // the blit skipped. The flag stays set, so a later pass that loads the image settles the clear
    // first.
    if (colour && colour->clearPending) {
      // Every sample holds the clear, and so does their resolve.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearBufferfv(GL_COLOR, 0, colour->clearColour);
    } else {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, s.passFramebuffer);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      // Source and destination are the same size, so the blit only resolves the samples and never
      // scales.
      glBlitFramebuffer(0, 0, s.pass.width, s.pass.height, 0, 0, s.pass.width, s.pass.height,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.resolveFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }
  stopClock();
  // Binding 0 to both targets also drops the read binding made for the blit.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // With the pass closed, viewport, scissor and pipeline calls return at once until the next pass
  // begins.
  s.pass = {};
  s.pipeline = 0;
  s.bindingsOk = false;
}

// Builds the attachments on the spare read framebuffer and detaches them again, so no image stays
// referenced. Refused while a pass is open, because binding another framebuffer would take the
// open pass's place.
bool attachmentsComplete(const Attachments& attachments) {
  auto& s = state();
  if (!s.setUp || s.pass.open) return false;
  ImageSlot* colour = nullptr;
  ImageSlot* depth = nullptr;
  const bool ok = attach(s.readFramebuffer, attachments, colour, depth);
  attachImage(GL_COLOR_ATTACHMENT0, nullptr);
  attachImage(GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

int maxSamples() {
  // Stays 1 if the query writes nothing.
  GLint samples = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &samples);
  return samples;
}

int maxImageSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

void applyViewport(int x, int y, int width, int height) {
  const auto& pass = state().pass;
  if (!pass.open) return;
  // GL counts y from the bottom: in a 720-high pass a rectangle at y 0 and 100 high becomes GL y
  // 620.
  glViewport(x, pass.height - y - height, width, height);
}

void applyScissor(int x, int y, int width, int height) {
  const auto& pass = state().pass;
  if (!pass.open) return;
  glEnable(GL_SCISSOR_TEST);
  // Negative sizes become 0, since GL rejects them, and a size of 0 scissors every draw away.
  glScissor(x, pass.height - y - height, width > 0 ? width : 0, height > 0 ? height : 0);
}

namespace {

GLenum glFactor(BlendFactor f) {
  switch (f) {
    case BlendFactor::kZero:
      return GL_ZERO;
    case BlendFactor::kOne:
      return GL_ONE;
    case BlendFactor::kSrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::kOneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

}  // namespace

void applyPipeline(Pipeline pipeline) {
  auto& s = state();
  // Cleared before any check, so a pipeline that fails to apply leaves nothing drawable, and
  // uniforms given for the last pipeline no longer count.
  s.pipeline = 0;
  s.bindingsOk = false;
  s.uniformMask = 0;
  if (!s.pass.open || s.pass.broken) return;
  // The first pipeline of a pass triggers the put-off clears, before anything it draws.
  settleClears();
  auto* p = s.pipelines.find(pipeline.id);
  auto* shader = p ? s.shaders.find(p->desc.shader.id) : nullptr;
  if (!shader) return;
  const PipelineDesc& d = p->desc;
  // With checks off, a pipeline that does not fit the pass is applied anyway.
  if (s.desc.checks && (d.colourFormat != s.pass.colourFormat ||
                        d.depth.format != s.pass.depthFormat || d.samples != s.pass.samples)) {
    log("renderer: a pipeline (%s: %s, %s, %d samples) doesn't fit the pass (%s, %s, %d "
        "samples)",
        d.label ? d.label : "", formatName(d.colourFormat), formatName(d.depth.format), d.samples,
        formatName(s.pass.colourFormat), formatName(s.pass.depthFormat), s.pass.samples);
    return;
  }
  glUseProgram(shader->program);
  // GL writes no depth while the test is off, so a pipeline that writes depth keeps the test on
  // even when it compares with kAlways.
  if (d.depth.compare == Compare::kAlways && !d.depth.write) {
    glDisable(GL_DEPTH_TEST);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(detail::glCompare(d.depth.compare));
  }
  glDepthMask(d.depth.write ? GL_TRUE : GL_FALSE);
  if (d.depth.bias != 0 || d.depth.slopeBias != 0) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // glPolygonOffset takes the slope factor first and the constant units second.
    glPolygonOffset(d.depth.slopeBias, d.depth.bias);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  if (d.blend.on) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(glFactor(d.blend.srcRgb), glFactor(d.blend.dstRgb),
                        glFactor(d.blend.srcAlpha), glFactor(d.blend.dstAlpha));
  } else {
    glDisable(GL_BLEND);
  }
  // Clears only turn writes on, so pipelines always leave all colour channels writable.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Set last, so every early return above leaves no pipeline.
  s.pipeline = pipeline.id;
}

namespace {

struct GlAttribute {
  GLint size;
  GLenum type;
  bool normalised;
  bool integer;
};

// Integer formats go through glVertexAttribIPointer so the shader gets integers; normalised ones
// are scaled into floats. kNone gives size 0.
GlAttribute glAttribute(VertexFormat f) {
  switch (f) {
    case VertexFormat::kFloat1:
      return {1, GL_FLOAT, false, false};
    case VertexFormat::kFloat2:
      return {2, GL_FLOAT, false, false};
    case VertexFormat::kFloat3:
      return {3, GL_FLOAT, false, false};
    case VertexFormat::kFloat4:
      return {4, GL_FLOAT, false, false};
    case VertexFormat::kShort2n:
      return {2, GL_SHORT, true, false};
    case VertexFormat::kShort4n:
      return {4, GL_SHORT, true, false};
    case VertexFormat::kByte4n:
      return {4, GL_BYTE, true, false};
    case VertexFormat::kUbyte4n:
      return {4, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::kShort2:
      return {2, GL_SHORT, false, true};
    case VertexFormat::kShort4:
      return {4, GL_SHORT, false, true};
    case VertexFormat::kByte4:
      return {4, GL_BYTE, false, true};
    case VertexFormat::kUbyte4:
      return {4, GL_UNSIGNED_BYTE, false, true};
    case VertexFormat::kNone:
      break;
  }
  return {0, GL_FLOAT, false, false};
}

}  // namespace

// Each check that fails returns with `bindingsOk` false, so draws are skipped, though state
// applied before the failure stays. Vertex buffers come first, then the index buffer, then
// textures.
void applyBindings(const Bindings& b) {
  auto& s = state();
  s.bindingsOk = false;
  auto* p = s.pipelines.find(s.pipeline);
  auto* shader = p ? s.shaders.find(p->desc.shader.id) : nullptr;
  if (!shader) return;
  const PipelineDesc& d = p->desc;

  for (int i = 0; i < kMaxAttributes; i++) {
    if (!(p->attributeMask & (1u << i))) continue;
    const Attribute& a = d.attributes[i];
    auto* buffer = s.buffers.find(b.vertexBuffers[a.buffer].id);
    if (!buffer || buffer->desc.type != BufferType::kVertex) return;
    const GlAttribute g = glAttribute(a.format);
    // The buffer's offset plus the attribute's, passed as a pointer because the buffer is bound.
    const auto offset = static_cast<std::uintptr_t>(b.vertexOffsets[a.buffer] + a.offset);
    glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
    const auto location = static_cast<GLuint>(i);
    const GLsizei stride = d.buffers[a.buffer].stride;
    if (g.integer) {
      glVertexAttribIPointer(location, g.size, g.type, stride, reinterpret_cast<void*>(offset));
    } else {
      glVertexAttribPointer(location, g.size, g.type, g.normalised ? GL_TRUE : GL_FALSE, stride,
                            reinterpret_cast<void*>(offset));
    }
    glVertexAttribDivisor(location, d.buffers[a.buffer].perInstance ? 1 : 0);
    // The mask of enabled arrays spares calls for arrays already on; the loop after it turns off
    // those the new pipeline does not use.
    if (!(s.enabledAttributes & (1u << i))) glEnableVertexAttribArray(location);
  }
  for (int i = 0; i < kMaxAttributes; i++) {
    if ((s.enabledAttributes & (1u << i)) && !(p->attributeMask & (1u << i))) {
      glDisableVertexAttribArray(static_cast<GLuint>(i));
    }
  }
  s.enabledAttributes = p->attributeMask;

  // The index buffer goes to the element target only here, with the pipeline's vertex array set
  // up; its offset is kept for `draw`.
  if (d.index == IndexType::kUint16) {
    auto* index = s.buffers.find(b.indexBuffer.id);
    if (!index || index->desc.type != BufferType::kIndex || b.indexOffset < 0) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index->name);
    s.indexOffset = static_cast<std::size_t>(b.indexOffset);
  }

  for (int i = 0; i < kMaxTextures; i++) {
    // Only textures the shader uses are needed, each on unit i with sampler i.
    if (!(shader->textureMask & (1u << i))) continue;
    const ImageSlot* image = detail::viewImage(b.textures[i], ViewType::kTexture);
    auto* sampler = s.samplers.find(b.samplers[i].id);
    if (!image || !sampler) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, image->texture);
    glBindSampler(static_cast<GLuint>(i), sampler->name);
  }
  s.bindingsOk = true;
}

namespace {

// Moves the uniform space into larger storage, keeping this frame's blocks where they were and
// the blocks given since the pipeline was applied bound, so the frame draws on unchanged.
void growUniforms(std::size_t needed) {
  // Capacity doubles, or grows to `needed` when more, up to the frame limit: 64 KiB with 70 KiB
  // needed becomes 128 KiB. The used bytes are copied so earlier offsets still hold, and the
  // current slots are rebound because their ranges named the deleted buffer.
  auto& s = state();
  const std::size_t capacity =
      std::min(s.desc.uniformBytes, std::max(needed, 2 * s.uniformCapacity));
  GLuint grown = 0;
  glGenBuffers(1, &grown);
  glBindBuffer(GL_COPY_WRITE_BUFFER, grown);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
  if (s.uniformUsed > 0) {
    glBindBuffer(GL_COPY_READ_BUFFER, s.uniformBuffer);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                        static_cast<GLsizeiptr>(s.uniformUsed));
  }
  glDeleteBuffers(1, &s.uniformBuffer);
  s.uniformBuffer = grown;
  s.uniformCapacity = capacity;
  for (int slot = 0; slot < kMaxUniformBlocks; slot++) {
    if ((s.uniformMask & (1u << slot)) == 0) continue;
    glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), grown,
                      static_cast<GLintptr>(s.uniformAt[slot]),
                      static_cast<GLsizeiptr>(s.uniformSize[slot]));
  }
}

}  // namespace

void applyUniforms(int slot, const void* data, std::size_t size) {
  auto& s = state();
  auto* p = s.pipelines.find(s.pipeline);
  auto* shader = p ? s.shaders.find(p->desc.shader.id) : nullptr;
  if (!shader || slot < 0 || slot >= kMaxUniformBlocks || !data) return;
  const auto needed = static_cast<std::size_t>(shader->blockSizes[slot]);
  if (needed == 0) return;
  // A block smaller than the shader reads is refused; a larger one is copied whole.
  if (size < needed) {
    log("renderer: uniform block %d got %zu bytes, the shader (%s) reads %zu", slot, size,
        p->desc.label ? p->desc.label : "", needed);
    return;
  }
  if (s.uniformsFull) return;
  // Rounds the next offset up to the alignment: 300 bytes used with an alignment of 256 starts the
  // block at 512.
  const std::size_t offset = (s.uniformUsed + s.uniformAlign - 1) / s.uniformAlign * s.uniformAlign;
  if (offset + size > s.desc.uniformBytes) {
    log("renderer: this frame's uniforms outgrew %zu bytes; its later draws are skipped",
        s.desc.uniformBytes);
    // Once set, `draw` draws nothing while the flag stays set.
    s.uniformsFull = true;
    return;
  }
  if (offset + size > s.uniformCapacity) growUniforms(offset + size);
  glBindBuffer(GL_UNIFORM_BUFFER, s.uniformBuffer);
  glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                  data);
  glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), s.uniformBuffer,
                    static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
  // Kept so `growUniforms` can rebind this slot if the storage moves.
  s.uniformAt[slot] = offset;
  s.uniformSize[slot] = size;
  s.uniformUsed = offset + size;
  s.uniformMask |= 1u << slot;
}

void draw(int first, int count, int instances) {
  auto& s = state();
  if (!s.bindingsOk || s.uniformsFull || first < 0 || count <= 0 || instances <= 0) return;
  auto* p = s.pipelines.find(s.pipeline);
  // Each block slot the pipeline reads must have been given since the pipeline was applied.
  if (!p || (p->blockMask & ~s.uniformMask) != 0) return;
  if (p->desc.index == IndexType::kUint16) {
    // Offsets count bytes, 2 per 16-bit index: an index offset of 64 with `first` 10 starts at
    // byte 84.
    const std::uintptr_t offset = s.indexOffset + static_cast<std::size_t>(first) * 2;
    glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(offset),
                            instances);
  } else {
    glDrawArraysInstanced(GL_TRIANGLES, first, count, instances);
  }
}

}  // namespace zoket::gfx
