// Images of the graphics layer (pictures with their mip chains, render targets, depth maps)
// and the views through which passes and shaders use them.
#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::state;

namespace {

// Only these formats may back a colour or resolve view; depth formats, kDefault and kNone are
// refused.
bool colourFormat(PixelFormat f) {
  return f == PixelFormat::kRgba8 || f == PixelFormat::kRgba16f || f == PixelFormat::kRgba32f;
}

}  // namespace

// Multisampled images become renderbuffers, which passes can draw into but shaders cannot sample;
// all others become 2D textures with every level given. The slot keeps a copy of the description.
Image makeImage(const ImageDesc& desc) {
  auto& s = state();
  if (!s.setUp) return {};
  const auto gl = detail::glFormat(desc.format);
  // A format that `glFormat` maps to internal 0 is refused, and multisampling is allowed only for
  // a single-level render target.
  const bool ok = gl.internal != 0 && desc.width > 0 && desc.height > 0 && desc.levels >= 1 &&
                  desc.levels <= kMaxMipLevels && desc.samples >= 1 &&
                  (desc.samples == 1 || (desc.renderTarget && desc.levels == 1));
  if (!ok) {
    log("renderer: an image (%s) of %dx%d can't be made", desc.label ? desc.label : "", desc.width,
        desc.height);
    return {};
  }
  const std::uint32_t id = s.images.take();
  if (!id) {
    log("renderer: no room for another image (%s)", desc.label ? desc.label : "");
    return {};
  }
  auto* slot = s.images.find(id);
  slot->desc = desc;
  // The slot keeps no pointer into the caller's memory, which may be gone after this call.
  for (auto& level : slot->desc.data) level = nullptr;
  // Drops any earlier pending error, so the check after creation sees only errors from this image.
  glGetError();
  if (desc.samples > 1) {
    glGenRenderbuffers(1, &slot->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, slot->renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, desc.samples, gl.internal, desc.width,
                                     desc.height);
  } else {
    glGenTextures(1, &slot->texture);
    glBindTexture(GL_TEXTURE_2D, slot->texture);
    // Without its level range set to the levels it has, GL samples an incomplete texture
    // as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.levels - 1);
    // Each level halves the one before, never below 1: a 5x3 image of 3 levels has levels of 5x3,
    // 2x1 and 1x1.
    int w = desc.width, h = desc.height;
    for (int level = 0; level < desc.levels; level++) {
      glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(gl.internal), w, h, 0, gl.format,
                   gl.type, desc.data[level]);
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  // Both kinds of object are deleted and the slot is handed back, so a failed creation keeps
  // neither a GL object nor a pool entry.
  if (glGetError() != GL_NO_ERROR) {
    if (slot->texture) glDeleteTextures(1, &slot->texture);
    if (slot->renderbuffer) glDeleteRenderbuffers(1, &slot->renderbuffer);
    s.images.give(id);
    log("renderer: an image (%s) of %dx%d could not be made", desc.label ? desc.label : "",
        desc.width, desc.height);
    return {};
  }
  return {id};
}

bool updateImage(Image image, const void* data) {
  auto* slot = state().images.find(image.id);
  // Renderbuffer images have no texture and are refused; `data` must hold a whole level 0 in the
  // image's format.
  if (!slot || !slot->texture || slot->desc.usage != Usage::kStream || !data) return false;
  const auto gl = detail::glFormat(slot->desc.format);
  glBindTexture(GL_TEXTURE_2D, slot->texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, slot->desc.width, slot->desc.height, gl.format, gl.type,
                  data);
  return true;
}

void destroyImage(Image image) {
  auto& s = state();
  auto* slot = s.images.find(image.id);
  if (!slot) return;
  if (slot->texture) glDeleteTextures(1, &slot->texture);
  if (slot->renderbuffer) glDeleteRenderbuffers(1, &slot->renderbuffer);
  s.images.give(image.id);
}

bool valid(Image image) {
  return state().images.find(image.id) != nullptr;
}

ImageDesc imageDesc(Image image) {
  auto* slot = state().images.find(image.id);
  // An invalid handle gives zero size and kNone, never a stale description.
  return slot ? slot->desc : ImageDesc{.width = 0, .height = 0, .format = PixelFormat::kNone};
}

unsigned glName(Image image) {
  auto* slot = state().images.find(image.id);
  // Whichever GL object the image has: its texture, or for a multisampled image its renderbuffer.
  return slot ? (slot->texture ? slot->texture : slot->renderbuffer) : 0;
}

// A view makes no GL object; it only records which image a pass or shader uses and how. A texture
// view needs a texture, so it refuses multisampled images; a colour view also accepts them; a
// resolve view needs a single-sample target.
View makeView(const ViewDesc& desc) {
  auto& s = state();
  auto* image = s.images.find(desc.image.id);
  if (!image) return {};
  const PixelFormat f = image->desc.format;
  bool fits = false;
  switch (desc.type) {
    case ViewType::kTexture:
      fits = image->texture != 0;
      break;
    case ViewType::kColour:
      fits = colourFormat(f) && image->desc.renderTarget;
      break;
    case ViewType::kResolve:
      fits = colourFormat(f) && image->desc.renderTarget && image->texture != 0;
      break;
    case ViewType::kDepth:
      fits = detail::isDepth(f) && image->desc.renderTarget;
      break;
  }
  if (!fits) {
    log("renderer: a view doesn't fit its image (%s)", image->desc.label ? image->desc.label : "");
    return {};
  }
  const std::uint32_t id = s.views.take();
  if (!id) {
    log("renderer: no room for another view");
    return {};
  }
  // Only the image handle is stored, so destroying the image later makes the view stop resolving
  // through `viewImage`.
  s.views.find(id)->desc = desc;
  return {id};
}

void destroyView(View view) {
  // Nothing in GL to delete, so the slot is just handed back.
  state().views.give(view.id);
}

bool valid(View view) {
  return state().views.find(view.id) != nullptr;
}

namespace detail {

// Null when the view is gone, is of another type, or its image was destroyed after the view was
// made.
ImageSlot* viewImage(View view, ViewType type) {
  auto* v = state().views.find(view.id);
  if (!v || v->desc.type != type) return nullptr;
  return state().images.find(v->desc.image.id);
}

}  // namespace detail

}  // namespace zoket::gfx
