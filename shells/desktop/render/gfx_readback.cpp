// Reading images and the default framebuffer back to memory, for screenshots and tests.
// GL gives a drawn picture's rows bottom-up; this is the one place that turns them.
#include <cstring>

#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::state;

namespace {

// Copies image levels and the back buffer into caller vectors sized exactly for the level, then
// reverses the row order for images used as render targets and always for the back buffer.
// flipRows swaps the top and bottom rows through one spare row. levelOf checks the handle and
// level and halves the size once per level. Each reader returns false without reading when the
// handle, level, format or size is not one it accepts.
template <typename T>
void flipRows(std::vector<T>& data, int rowLength, int rows) {
  std::vector<T> row(static_cast<std::size_t>(rowLength));
  // Rows meet in the middle, so an odd middle row stays put and one row or none swaps nothing.
  for (int top = 0, bottom = rows - 1; top < bottom; top++, bottom--) {
    T* a = data.data() + static_cast<std::size_t>(top) * rowLength;
    T* b = data.data() + static_cast<std::size_t>(bottom) * rowLength;
    std::memcpy(row.data(), a, sizeof(T) * rowLength);
    std::memcpy(a, b, sizeof(T) * rowLength);
    std::memcpy(b, row.data(), sizeof(T) * rowLength);
  }
}

// The level's size, or false when the image cannot be read at that level.
bool levelOf(const detail::ImageSlot* image, int level, int& w, int& h) {
  if (!image || !image->texture || level < 0 || level >= image->desc.levels) return false;
  w = image->desc.width;
  h = image->desc.height;
  for (int i = 0; i < level; i++) {
    // Each level halves and rounds down, never below 1: a 5x3 image at level 2 goes 5→2→1 wide and
    // 3→1→1 high.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return true;
}

}  // namespace

bool readPixels(Image image, std::vector<std::uint8_t>& out, int level) {
  const auto* slot = state().images.find(image.id);
  int w = 0, h = 0;
  if (!levelOf(slot, level, w, h) || slot->desc.format != PixelFormat::kRgba8) return false;
  // Four bytes per RGBA8 pixel, zero-filled before the driver writes.
  out.assign(static_cast<std::size_t>(w) * h * 4, 0);
  glFinish();  // llvmpipe has handed back a target's previous contents without it
  // With a pack buffer bound, GL would take out.data() as an offset into it, so the pack binding
  // is cleared first.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, slot->texture);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // The row length is counted in elements of the vector, here bytes: w * 4.
  if (slot->desc.renderTarget) flipRows(out, w * 4, h);
  return true;
}

bool readFloats(Image image, std::vector<float>& out, int level) {
  const auto* slot = state().images.find(image.id);
  int w = 0, h = 0;
  if (!levelOf(slot, level, w, h)) return false;
  const PixelFormat f = slot->desc.format;
  const bool depth = detail::isDepth(f);
  if (!depth && f != PixelFormat::kRgba16f && f != PixelFormat::kRgba32f) return false;
  // Depth formats come back as one float per pixel and colour as four; for depth-stencil only the
  // depth is read.
  const int channels = depth ? 1 : 4;
  out.assign(static_cast<std::size_t>(w) * h * channels, 0.0f);
  glFinish();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, slot->texture);
  glGetTexImage(GL_TEXTURE_2D, level, depth ? GL_DEPTH_COMPONENT : GL_RGBA, GL_FLOAT, out.data());
  if (slot->desc.renderTarget) flipRows(out, w * channels, h);
  return true;
}

bool readSwapchain(int width, int height, int channels, std::vector<std::uint8_t>& out) {
  if (!state().setUp || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
    return false;
  }
  // Rows are tight even for three channels because setup sets the pack alignment to 1: a width of
  // 5 in RGB gives 15-byte rows.
  out.assign(static_cast<std::size_t>(width) * height * channels, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The caller supplies the size; the back buffer of the default framebuffer is read from its
  // bottom-left corner.
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
  flipRows(out, width * channels, height);
  return true;
}

}  // namespace zoket::gfx
